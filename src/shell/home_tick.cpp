/*
 * Runs the home's periodic duties and answers changes between foreground and background. Each tick
 * reads the home's state and the connection's, then starts the duties that are due: opening
 * pending items, polling, the pairing check, processing refresh, connection checks and
 * reconnecting. These are detached, so their failures do not reach the tick. Coming to the
 * foreground starts much of the same work at once, while pausing or hiding stops the linked
 * library, discovery and reconnection.
 */
#include "shell/home_tick.h"

#include "base/task_failures.h"
#include "shell/connection_controller.h"

namespace korvel {

namespace {
void detach(Task<> task) { ignoringFailure(std::move(task)); }
Task<> dropResult(Task<bool> task) { co_await std::move(task); }

// Both times are microseconds and the division drops the fraction: 11'999'999 gives 11, so the
// 12-second reconnect still waits for a later tick.
std::int64_t wholeSecondsSince(std::optional<std::int64_t> since, std::int64_t now) {
  // Nothing yet counts as long ago, so the first tick qualifies.
  if (!since) return std::numeric_limits<std::int64_t>::max();
  return (now - *since) / 1'000'000;
}
}  // namespace

HomeTick::HomeTick(TickContext context, HomeConnectionController& connection, HomeCore& home, QObject* parent)
    : QObject(parent), context_(std::move(context)), connection_(connection), home_(home) {
  // Starting from the present moment keeps the first catch-up poll from counting the clock's whole
  // past as waiting time.
  pollClock_ = now();
}

HomeTick::~HomeTick() {
  *alive_ = false;
  // Leaves no lifecycle connection behind that could call into a destroyed tick.
  unregisterLifecycle();
}

std::int64_t HomeTick::now() const { return (context_.clock ? *context_.clock : appClock()).monotonic().count(); }

void HomeTick::pollProject() {
  pollClock_ = now();
  if (context_.pollProject) context_.pollProject();
}

void HomeTick::run() {
  if (context_.userActive && context_.userActive()) return;
  const HomeState& s = home_.state();
  auto api = connection_.api();
  const bool fg = s.foreground;

  // A busy home or open settings hold back both openings, and a share being opened holds back the
  // progress one, so the two do not compete for the page.
  if (fg && !s.busy && !s.settingsOpen) {
    if (context_.openPendingProductShare) context_.openPendingProductShare();
    if (!s.openingShare && context_.openPendingProgress) context_.openPendingProgress();
  }

  // With the change feed online its callback polls; the tick only catches up every 8 s.
  const bool review = context_.reviewShown ? context_.reviewShown() : !s.dashboard && s.stage == kReviewStage;
  // pollClock_ is only the fallback when the context gives no measure of its own. With the feed
  // online, 7'900'000 microseconds is still too early and 8'000'000 polls.
  const std::int64_t sincePoll = context_.sinceLastPoll ? context_.sinceLastPoll() : now() - pollClock_;
  if (!api->liveChanges || (fg && review && sincePoll >= 8'000'000)) pollProject();

  detach(connection_.checkPairing());

  auto linked = connection_.linked();
  if (fg && !s.settingsOpen && linked) {
    // Without an open project, as on the dashboard, the refresh gets no project id.
    std::optional<QString> project;
    if (!s.dashboard && !s.projectId.isEmpty()) project = s.projectId;
    detach(linked->refreshProcessing(project));
  }

  const HomeState& after = home_.state();
  // An account session is checked every 30 seconds, others every 5. Because ticks are 2 seconds
  // apart, a 5-second interval really comes due on about the third tick.
  const std::int64_t interval = connection_.accountSession() ? 30 : 5;
  // Only a connection without a local store counts as direct, and it needs a token or the default
  // server as its base.
  const bool direct = !api->localStore && (!api->token.empty() || api->base == kDefaultServer.toStdString());
  if (after.foreground && !after.settingsOpen && !after.busy && !connection_.connecting() &&
      !connection_.probingDirect() && direct &&
      wholeSecondsSince(connection_.lastConnectionCheck(), now()) >= interval) {
    // A lost connection gets the full check; a working one without a linked library gets only the
    // health probe.
    if (!after.connected) {
      detach(dropResult(connection_.connection(true)));
    } else if (!connection_.linked()) {
      detach(connection_.probeDirectConnectionHealth());
    }
  }

  if (home_.state().foreground && !home_.state().settingsOpen &&
      wholeSecondsSince(connection_.lastReconnect(), now()) >= 12) {
    detach(connection_.reconnectMac());
  }
}

// Inactive still counts as foreground. A background state other than paused or hidden changes only
// the foreground flags and leaves the linked library and discovery running.
void HomeTick::lifecycleChanged(AppLifecycleState state) {
  if (!home_.mounted()) return;
  const bool fg = state == AppLifecycleState::resumed || state == AppLifecycleState::inactive;
  home_.changeState([fg](HomeState& s) { s.foreground = fg; });
  if (context_.setWorkBudgetForeground) context_.setWorkBudgetForeground(fg);
  CloudServices* cloud = connection_.cloud();
  if (cloud) cloud->setForeground(fg);
  if (fg && cloud && cloud->hasExportLedger()) {
    detach(cloud->retryOutbox());
    detach(cloud->refreshLedger());
  }
  if (fg && !home_.state().settingsOpen) {
    if (context_.openPendingProductShare) context_.openPendingProductShare();
    detach(connection_.reconnectMac(true));
    if (auto linked = connection_.linked()) linked->resume();
    if (home_.overlayTasks()) home_.overlayTasks()->resume();
    if (auto device = connection_.device()) {
      auto linked = connection_.linked();
      // The linked library's own device client takes precedence over the connection's API, and the
      // device works only for a client it says it handles.
      auto client = linked && linked->deviceClient() ? linked->deviceClient() : connection_.api();
      if (client && device->handles(*client)) {
        device->work();
        device->workLayouts();
      }
    }
    if (connection_.linked() || connection_.api()->remoteWorkspace) detach(dropResult(connection_.connection(true)));
  }
  if (!fg && (state == AppLifecycleState::paused || state == AppLifecycleState::hidden)) {
    if (auto linked = connection_.linked()) linked->pause();
    if (context_.stopDiscovery) context_.stopDiscovery();
    connection_.endReconnection();
  }
}

void HomeTick::registerLifecycle() {
  // A second registration would run every lifecycle reaction twice.
  if (lifecycle_) return;
  lifecycle_ = connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, this,
                       [this](AppLifecycleState state) { lifecycleChanged(state); });
}

void HomeTick::unregisterLifecycle() {
  if (lifecycle_) disconnect(lifecycle_);
  lifecycle_ = {};
}

}  // namespace korvel
