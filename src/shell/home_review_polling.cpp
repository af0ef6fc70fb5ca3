/*
 * Gives the open-project polling its view of the home and the connection, and wakes it when
 * approval writes, overlay tasks or generation requests change. The order of calls is attach, then
 * homeShown and generationsReady as those stores come to exist, and dispose while the home is
 * still attached. Both pointers are borrowed, and each member checks its own before use, so a poll
 * that ends after detaching changes nothing in the home.
 */
#include "shell/home_review_polling.h"

#include "api/korvel_api.h"
#include "base/task_failures.h"
#include "overlay_tasks/overlay_task.h"
#include "shell/connection_controller.h"
#include "shell/home_creation.h"
#include "shell/korvel_home.h"
#include "views/scroll_activity.h"

namespace korvel {

namespace {
const Json noProject;
}  // namespace

// polling_ is declared after context_ in the class, so the clock can already be read here. Without
// one the application's clock is used.
HomeReviewPolling::HomeReviewPolling(HomeReviewPollingContext context)
    : context_(std::move(context)), polling_(*this, context_.clock ? *context_.clock : appClock()) {}

// Stops the polling only. The listeners hold a plain pointer to this object, so dispose() has to
// have removed them before it is destroyed.
HomeReviewPolling::~HomeReviewPolling() { polling_.dispose(); }

void HomeReviewPolling::attach(HomeCore* home, HomeConnectionController* connection) {
  home_ = home;
  connection_ = connection;
}

// The task's failure is swallowed, since no caller waits for it.
void HomeReviewPolling::poll() { ignoringFailure(polling_.poll()); }

void HomeReviewPolling::homeShown() {
  if (!home_) return;
  if (auto* writes = home_->approvalWrites()) writes->setChangeListener([this] { polling_.approvalWritesChanged(); });
  if (auto* tasks = home_->overlayTasks()) tasks->setChangeListener([this] { polling_.overlayTasksChanged(); });
}

// Kept apart from homeShown because the generation requests come into being during the load;
// called before that, it installs nothing.
void HomeReviewPolling::generationsReady() {
  if (!home_) return;
  if (auto* generations = home_->generationSubmissions()) {
    generations->setChangeListener([this] { polling_.generationSubmissionChanged(); });
  }
}

// The polling stops even without a home, but the listeners are reached through home_: after
// attach(nullptr, nullptr) this would return early and leave them set.
void HomeReviewPolling::dispose() {
  polling_.dispose();
  if (!home_) return;
  if (auto* writes = home_->approvalWrites()) writes->setChangeListener({});
  if (auto* tasks = home_->overlayTasks()) tasks->setChangeListener({});
  if (auto* generations = home_->generationSubmissions()) generations->setChangeListener({});
}

bool HomeReviewPolling::mounted() const { return home_ && home_->mounted(); }
const Json& HomeReviewPolling::project() const { return home_ ? home_->state().project : noProject; }
int HomeReviewPolling::stage() const { return home_ ? home_->state().stage : 0; }
bool HomeReviewPolling::busy() const { return home_ && home_->state().busy; }
bool HomeReviewPolling::settingsOpen() const { return home_ && home_->state().settingsOpen; }
// With no home this answers true, unlike the other flags here, which answer false.
bool HomeReviewPolling::dashboardShown() const { return !home_ || home_->state().dashboard; }
bool HomeReviewPolling::connected() const { return home_ && home_->state().connected; }
bool HomeReviewPolling::refreshInFlight() const { return home_ && home_->projectFetching(); }

// The flag is kept in the home and not in the polling, so refreshInFlight also reports a project
// fetch that other code marked there.
void HomeReviewPolling::setRefreshInFlight(bool inFlight) {
  if (home_) home_->setProjectFetching(inFlight);
}

// False for markConnected leaves the connected flag as it was; only markDisconnected clears it.
// Unlike the replaceProject of HomeReviewActions, this one leaves projectId alone and writes an
// equal record again.
void HomeReviewPolling::replaceProject(Json record, bool markConnected) {
  if (!home_) return;
  home_->changeState([&](HomeState& s) {
    s.project = std::move(record);
    if (markConnected) s.connected = true;
  });
}

void HomeReviewPolling::markDisconnected() {
  if (home_) home_->changeState([](HomeState& s) { s.connected = false; });
}

// An empty change: no field differs, but the home still goes through its usual state change.
void HomeReviewPolling::rebuild() {
  if (home_) home_->changeState([](HomeState&) {});
}

std::shared_ptr<KorvelApi> HomeReviewPolling::api() const { return connection_ ? connection_->api() : nullptr; }

QString HomeReviewPolling::workspaceScope() const {
  auto client = api();
  return client ? draftWorkspaceOf(*client) : QStringLiteral("|null");
}

bool HomeReviewPolling::approvalPending(const QString& projectId) const {
  auto* writes = home_ ? home_->approvalWrites() : nullptr;
  return writes && writes->pendingFor(projectId);
}

std::int64_t HomeReviewPolling::approvalChanges() const {
  auto* writes = home_ ? home_->approvalWrites() : nullptr;
  return writes ? writes->revision() : 0;
}

// A snapshot of the task's values, which doesn't follow the task afterwards. A task without a
// request id gets an empty string, while no task at all gives no value.
std::optional<ReviewOverlayTask> HomeReviewPolling::overlayTask(const QString& projectId) const {
  auto* tasks = home_ ? home_->overlayTasks() : nullptr;
  auto task = tasks ? tasks->taskFor(projectId) : nullptr;
  if (!task) return std::nullopt;
  return ReviewOverlayTask{task->requestId.value_or(std::string()), task->status, task->saved, task->active()};
}

void HomeReviewPolling::observeMilestones(const Json& projects) {
  if (context_.observeMilestones) context_.observeMilestones(projects);
}

void HomeReviewPolling::recordDirectConnectionHealth(bool healthy, std::optional<QString> failure) {
  if (connection_) connection_->recordDirectConnectionHealth(healthy, std::move(failure));
}

// Without a connection controller no text counts as a connectivity failure.
bool HomeReviewPolling::connectivityFailure(const QString& text) const {
  return connection_ && connection_->connectivityFailure(text);
}

void HomeReviewPolling::requestNetworkSync() {
  if (connection_) connection_->requestNetworkSync();
}

void HomeReviewPolling::updateConnectionHeader() {
  if (connection_) connection_->updateConnectionHeader();
}

// The hook replaces the views' own scroll activity; the two are never combined.
bool HomeReviewPolling::recentlyScrolled() const {
  return context_.recentlyScrolled ? context_.recentlyScrolled() : KorvelScrollActivity::active();
}

void HomeReviewPolling::notice(const QString& message) {
  if (home_) home_->notice(message);
}

}  // namespace korvel
