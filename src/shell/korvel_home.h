#pragma once
// The home: the composition root of a signed-in (or demo) session. It owns the per-home
// services, restores the account's settings and saved setup in a fixed order, and frees
// everything in a fixed order when disposed. Every await of the load is followed by a check
// that the home is still shown and still belongs to the active account.

#include "base/clock.h"
#include "base/completer.h"
#include "base/json.h"
#include "creation/creation_setup.h"
#include "shell/home_seams.h"
#include "shell/home_tick.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace korvel {

inline const QString restoreFailedText = QStringLiteral(
    "Could not restore the saved setup. Restart the app before creating or resuming a slideshow. Existing saved "
    "projects are kept.");
inline const QString layoutRestoreFailedText =
    QStringLiteral("Could not restore the saved setup. Restart the app to change its layout.");

// The home's fields, the creation setup's among them; changed only through
// KorvelHome::changeState.
struct HomeState : CreationSetup {
  bool dashboard = true;
  int tab = 0;
  QString projectId;  // the open project's id, empty for none; follows `project`
  int projectApprovals = 0;
  bool busy = false;
  QString busyLabel = QStringLiteral("Working…");
  QString error;
  QString restoreError;
  bool connected = false;
  bool layoutReloadPending = false;
  int pageGeneration = 0;
  QString syncStatus;
  Json config;  // the last "/config" reply, null for none
  bool settingsOpen = false;
  bool foreground = true;
  bool openingShare = false;
  int cloudChanges = 0;
  // The page's place beyond the tab and stage (home_pages.h keeps their history).
  std::optional<QString> section;  // the dashboard section
  bool batchSection = false;
  bool exporting = false;
  bool importingOwnPhotos = false;  // the own-photo flow runs
  bool submittingBatch = false;     // a batch confirmation runs
  std::optional<std::pair<QString, QString>> selectedReviewPhoto;  // project id, slide id
  std::optional<QString> horizontalReviewProject;
};

// Told around every state change of the home, before and after it is applied.
class HomeStateObserver {
 public:
  virtual ~HomeStateObserver() = default;
  virtual void beforeChange() = 0;
  virtual void afterChange() = 0;
};

// What the controllers of one home reach of it.
class HomeCore {
 public:
  virtual ~HomeCore() = default;
  virtual const HomeState& state() const = 0;
  virtual void changeState(const std::function<void(HomeState&)>& change) = 0;
  // Shown and not disposed.
  virtual bool mounted() const = 0;
  virtual bool currentWorkspace() const = 0;
  virtual std::shared_ptr<PreferenceStore> preferences() const = 0;
  virtual BatchQueuePort* batchQueue() const = 0;
  virtual OverlayTasksPort* overlayTasks() const = 0;
  virtual GenerationSubmissionsPort* generationSubmissions() const = 0;
  virtual PhotoApprovalWritesPort* approvalWrites() const { return nullptr; }
  // The busy-guarded user step: one at a time; a failure becomes the visible error.
  virtual Task<> action(QString label, std::function<Task<>()> body) = 0;
  // A 2,600 ms toast while the home is shown.
  virtual void notice(const QString& message, const QString& detail = {}) = 0;
  // The saved setup's restore has not ended yet.
  virtual bool draftRestorePending() const = 0;
  // The open project is being re-read. Nothing shows it, so it is no change of the home: a read
  // that finds the record as it was changes nothing at all.
  bool projectFetching() const { return projectFetching_; }
  virtual void setProjectFetching(bool on) { projectFetching_ = on; }

 private:
  bool projectFetching_ = false;
};

inline const QString skippedActionText =
    QStringLiteral("This step did not run because the connection changed. Try again.");

class HomeConnectionController;
class HomeCreation;
class HomeReviewPolling;
class HomeReview;
class HomeReviewActions;

struct HomeContext {
  HomeSession session;
  HomeNeighbours neighbours;
  // The connection controller; when given it is also the home's connection, and the home makes
  // the tick controller over it.
  std::shared_ptr<HomeConnectionController> connectionController;
  TickContext tick;
  std::shared_ptr<HomeTick> tickController;
  // The creation controllers; when given they take the load's draft and presets steps.
  std::shared_ptr<HomeCreation> creation;
  // The open project's polling; when given, the tick polls through it.
  std::shared_ptr<HomeReviewPolling> reviewPolling;
  // The review screen's host; the home attaches itself to it.
  std::shared_ptr<HomeReview> review;
  // The review's export, Text & Arrows opening, photo text editor and post text.
  std::shared_ptr<HomeReviewActions> reviewActions;
  Clock* clock = nullptr;
  std::function<std::shared_ptr<PreferenceStore>()> openPreferences;
  std::function<std::int64_t()> scopeGeneration;
  // One line per step of insertion, load and dispose ("insert 3", "load 9", "dispose 15").
  std::function<void(const QString&)> trace;
  // The page history's recorder (HomePages); none records nothing.
  std::shared_ptr<HomeStateObserver> stateObserver;
};

class KorvelHome : public QObject, public HomeCore {
  Q_OBJECT
 public:
  explicit KorvelHome(HomeContext context, QObject* parent = nullptr);
  ~KorvelHome() override;

  // First insertion into the view tree; runs once.
  void insert();
  // Completes when the load ends; never fails.
  Task<> load();
  // The fixed load order; stops quietly at a failed check, fails with the first unexpected error.
  Task<> loadKorvelState();
  void dispose();

  bool currentWorkspace() const override;
  bool shown() const { return shown_; }
  bool mounted() const override { return shown_ && !disposed_; }
  const HomeState& state() const override { return state_; }
  // The one way to change the home.
  void changeState(const std::function<void(HomeState&)>& change) override;
  std::shared_ptr<PreferenceStore> preferences() const override { return preferences_; }
  BatchQueuePort* batchQueue() const override { return batchQueue_.get(); }
  OverlayTasksPort* overlayTasks() const override { return overlayTasks_.get(); }
  GenerationSubmissionsPort* generationSubmissions() const override { return generationSubmissions_.get(); }
  PhotoApprovalWritesPort* approvalWrites() const override { return approvalWrites_.get(); }
  Task<> action(QString label, std::function<Task<>()> body) override;
  // The export's action: busy and exporting start in one change and end in one, so the views
  // follow one each; exporting stays after the action while `goesOn` says so.
  Task<> exportAction(QString label, std::function<Task<>()> body, std::function<bool()> goesOn);
  void notice(const QString& message, const QString& detail = {}) override;
  // Microseconds since the epoch, "-", and a secure random number below 2^30.
  QString newId() const;
  HomeConnectionController* connectionController() const { return context_.connectionController.get(); }
  HomeCreation* creation() const { return context_.creation.get(); }
  HomeReview* review() const { return context_.review.get(); }
  HomeReviewActions* reviewActions() const { return context_.reviewActions.get(); }
  HomeStateObserver* stateObserver() const { return context_.stateObserver.get(); }
  HomeTick* tickController() const { return context_.tickController.get(); }
  HomeReviewPolling* reviewPolling() const { return context_.reviewPolling.get(); }
  // The visible error is a connectivity failure.
  bool backendUnavailable() const;

  // Completes exactly once: true when the saved setup is restored, false when it will not be.
  Completer<bool> draftRestored() const { return draftRestored_; }
  bool draftRestorePending() const override { return !draftRestored_.isCompleted(); }
  // A poll that waited for the read under way asks again once it ends.
  void setProjectFetching(bool on) override;
  // What the layout tile shows above it once the restore ended; empty while it is usable.
  QString layoutPreferenceMessage() const;
  bool layoutPreferenceEnabled() const;

  void remoteSettingsChanged(const QString& workspaceId);
  void layoutPreferenceChanged();

  void approvalFailed(const ApprovalFailed& failure);
  void approvalSaved(const ApprovalSaved& saved);

 Q_SIGNALS:
  void stateChanged();

 private:
  void trace(const QString& line) const;
  Task<> runAction(QString label, std::function<Task<>()> body, bool exporting, std::function<bool()> goesOn);
  bool check(const std::shared_ptr<bool>& alive) const { return *alive && currentWorkspace(); }

  HomeContext context_;
  HomeNeighbours& n_;
  HomeState state_;
  std::int64_t scopeGeneration_;
  bool shown_ = true;
  bool inserted_ = false;
  bool disposed_ = false;
  bool restoredTrue_ = false;
  std::shared_ptr<PreferenceStore> preferences_;
  Completer<bool> draftRestored_;
  std::shared_ptr<BatchQueuePort> batchQueue_;
  std::shared_ptr<PhotoApprovalWritesPort> approvalWrites_;
  std::shared_ptr<OverlayTasksPort> overlayTasks_;
  std::shared_ptr<GenerationSubmissionsPort> generationSubmissions_;
  std::unique_ptr<Timer> tickTimer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  int approvalWarnings_ = 0;
};

// The root view's one home. A new account key (account id and generation) disposes the old
// home, and every service it owns, before the new home is inserted; the same key keeps it.
class HomeSlot {
 public:
  using Factory = std::function<std::unique_ptr<KorvelHome>()>;
  KorvelHome* show(const QString& key, const Factory& make);
  KorvelHome* home() const { return home_.get(); }
  void clear();

 private:
  QString key_;
  std::unique_ptr<KorvelHome> home_;
};

}  // namespace korvel
