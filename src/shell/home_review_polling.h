#pragma once
// The home as the open-project polling sees it: the review's polling members over HomeState and
// the connection controller, and the listeners it keeps on the home's approval writes, overlay
// tasks and generation requests.

#include "base/clock.h"
#include "review/review_polling.h"

#include <functional>
#include <memory>

namespace korvel {

class HomeConnectionController;
class HomeCore;

struct HomeReviewPollingContext {
  Clock* clock = nullptr;
  // A scroll less than 180 ms ago; none: the scroll activity of the views.
  std::function<bool()> recentlyScrolled;
  // The milestones store's observe; none records nothing.
  std::function<void(const Json& projects)> observeMilestones;
};

class HomeReviewPolling final : public ReviewPollHost {
 public:
  explicit HomeReviewPolling(HomeReviewPollingContext context = {});
  ~HomeReviewPolling() override;

  // The home and its connection; set before the home is inserted, cleared when it goes.
  void attach(HomeCore* home, HomeConnectionController* connection);
  ReviewPolling& polling() { return polling_; }
  // Starts a poll nobody waits for.
  void poll();

  // When the home is first shown: the approval and overlay-task listeners.
  void homeShown();
  // During the load, once the generation requests exist.
  void generationsReady();
  // The home's disposal: every listener goes, the pending overlay refresh with them.
  void dispose();

  // ---- ReviewPollHost ----
  bool mounted() const override;
  const Json& project() const override;
  int stage() const override;
  bool busy() const override;
  bool settingsOpen() const override;
  bool dashboardShown() const override;
  bool connected() const override;
  bool refreshInFlight() const override;
  void setRefreshInFlight(bool inFlight) override;
  void replaceProject(Json record, bool markConnected) override;
  void markDisconnected() override;
  void rebuild() override;
  std::shared_ptr<KorvelApi> api() const override;
  QString workspaceScope() const override;
  bool approvalPending(const QString& projectId) const override;
  std::int64_t approvalChanges() const override;
  std::optional<ReviewOverlayTask> overlayTask(const QString& projectId) const override;
  void observeMilestones(const Json& projects) override;
  void recordDirectConnectionHealth(bool healthy, std::optional<QString> failure) override;
  bool connectivityFailure(const QString& text) const override;
  void requestNetworkSync() override;
  void updateConnectionHeader() override;
  bool recentlyScrolled() const override;
  void notice(const QString& message) override;

 private:
  HomeReviewPollingContext context_;
  HomeCore* home_ = nullptr;
  HomeConnectionController* connection_ = nullptr;
  ReviewPolling polling_;
};

}  // namespace korvel
