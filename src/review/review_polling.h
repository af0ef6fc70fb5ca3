#pragma once
// Keeps the open project current while the back end still works on it: a re-read from the
// home's tick (and the cloud change feed), a debounced re-read after Text & Arrows progress, and
// the rebuilds that approval writes and generation requests ask for. A reply replaces the record
// only when nothing changed it locally while the request was out, so a re-read never undoes an
// approval, an edit or an action's own reply.

#include "base/clock.h"
#include "base/json.h"
#include "base/task.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace korvel {

class KorvelApi;

inline const QString kProjectGoneText =
    QStringLiteral("This slideshow is no longer in this library. Your other slideshows are kept.");

// What the overlay refresh reads of the open project's Text & Arrows task.
struct ReviewOverlayTask {
  std::string requestId;
  std::string status;
  std::int64_t saved = 0;  // drafts saved so far
  bool active = false;
};

// The home as polling sees it: the members it reads and writes, and the services it calls.
class ReviewPollHost {
 public:
  virtual ~ReviewPollHost() = default;
  // Shown and not disposed.
  virtual bool mounted() const = 0;
  // The open project record; null when none is open.
  virtual const Json& project() const = 0;
  virtual int stage() const = 0;
  virtual bool busy() const = 0;
  virtual bool settingsOpen() const = 0;
  virtual bool dashboardShown() const = 0;
  virtual bool connected() const = 0;
  // Keeps the re-reads of the open project one at a time (shared with the linked library's).
  virtual bool refreshInFlight() const = 0;
  virtual void setRefreshInFlight(bool inFlight) = 0;
  // Rebuilds with `record` as the open project, and the connected flag set when asked.
  virtual void replaceProject(Json record, bool markConnected) = 0;
  // Rebuilds with the connected flag cleared.
  virtual void markDisconnected() = 0;
  virtual void rebuild() = 0;
  virtual std::shared_ptr<KorvelApi> api() const = 0;
  // The workspace id of the client, else its base address and certificate pin.
  virtual QString workspaceScope() const = 0;
  virtual bool approvalPending(const QString& projectId) const = 0;
  // Grows with every change of a pending approval.
  virtual std::int64_t approvalChanges() const = 0;
  virtual std::optional<ReviewOverlayTask> overlayTask(const QString& projectId) const = 0;
  // Hands project records to the milestones store; may throw.
  virtual void observeMilestones(const Json& projects) = 0;
  virtual void recordDirectConnectionHealth(bool healthy, std::optional<QString> failure) = 0;
  virtual bool connectivityFailure(const QString& text) const = 0;
  virtual void requestNetworkSync() = 0;
  virtual void updateConnectionHeader() = 0;
  // A scroll event came less than 180 ms ago.
  virtual bool recentlyScrolled() const = 0;
  virtual void notice(const QString& message) = 0;
};

class ReviewPolling {
 public:
  ReviewPolling(ReviewPollHost& host, Clock& clock);
  ~ReviewPolling();
  ReviewPolling(const ReviewPolling&) = delete;
  ReviewPolling& operator=(const ReviewPolling&) = delete;

  // One re-read of the open project; completes when done and never throws.
  Task<> poll();
  // Microseconds since the home was made or a poll last passed the activity test.
  std::int64_t sinceLastPoll() const;
  void recordProjectMilestones(const Json& project);

  // The listeners of the home's overlay tasks, approval writes and generation requests.
  void overlayTasksChanged();
  void approvalWritesChanged();
  void generationSubmissionChanged();

  // A change of the home: leaving a project that stopped polling lets it poll again once reopened;
  // a poll that came while a read was under way runs once that read is done.
  void homeChanged();
  // The read under way ended (its end is no change of the home).
  void readEnded();
  // Cancels the pending overlay refresh; nothing runs afterwards.
  void dispose();

  // Whether the open project still has work the back end is doing.
  static bool hasActivity(const Json& project);
  // The project id as text: a text, or an integer in decimal; empty for anything else.
  static QString projectIdText(const Json& project);

 private:
  struct Gone {
    QString scope, projectId;
  };
  static Task<> pollOn(ReviewPolling* self, std::shared_ptr<bool> alive);
  static Task<> overlayRefreshOn(ReviewPolling* self, std::shared_ptr<bool> alive, QString projectId, QString scope,
                                 QString signature);
  void overlayTimerFired();
  bool stoppedFor(const QString& scope, const QString& projectId) const;

  ReviewPollHost& host_;
  Clock& clock_;
  std::int64_t stopwatch_ = 0;
  std::unique_ptr<Timer> overlayTimer_;
  std::unique_ptr<Timer> repollTimer_;
  bool repollWanted_ = false;  // a poll came while a read was under way
  QString armedProject_, armedScope_, armedSignature_;
  std::map<QString, QString> lastOverlayTask_;  // <scope>|<project id> -> <request_id>|<status>|<saved>
  std::optional<Gone> gone_;
  bool disposed_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvel
