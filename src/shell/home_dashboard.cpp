/*
 * Assembles what the dashboard is given and keeps its model alive between builds.
 * homeDashboardConfiguration turns the home state, connection and callbacks into one
 * configuration, and HomeDashboardSlot::present either feeds it to the existing model or builds a
 * new one when the key differs. HomeExportLibrary opens the export history once and shares it
 * among callers, and NavigationDashboardPort passes the dashboard's moves to the navigation
 * controller, if there is one.
 */
#include "shell/home_dashboard.h"

#include "api/korvel_api.h"
#include "base/completer.h"
#include "library/export_history.h"
#include "shell/connection_controller.h"
#include "shell/korvel_navigation.h"

namespace korvel {

// Shared by overlapping opens. While one runs, only opening is set; after success only history is;
// after a failure neither is, which is the starting state again.
struct HomeExportLibraryState {
  std::shared_ptr<ExportHistory> history;
  std::optional<Completer<std::shared_ptr<ExportHistory>>> opening;
};

namespace {


// A finished task for callbacks that must return something to await when there is nothing to do.
Task<> nothing() { co_return; }

// A move the dashboard asked for runs on; its failure is the controller's to show.
Task<> ignoring(Task<> task) {
  // The navigation methods below drop the returned task, so an exception left in it would reach
  // nobody.
  try {
    co_await std::move(task);
  } catch (...) {
  }
}

Task<std::shared_ptr<ExportHistory>> openDefault() {
  auto opening = ExportHistory::open();
  std::shared_ptr<ExportHistory> history = co_await std::move(opening);
  co_return history;
}

}  // namespace

HomeExportLibrary::HomeExportLibrary(Opener opener)
    : opener_(std::make_shared<Opener>(opener ? std::move(opener) : Opener(openDefault))),
      state_(std::make_shared<HomeExportLibraryState>()) {}

Task<std::shared_ptr<ExportHistory>> HomeExportLibrary::open() { return openOn(opener_, state_); }

// Takes both shared pointers by value so that they live in the coroutine frame: an open still
// running keeps its opener and state even if the library object is destroyed meanwhile.
Task<std::shared_ptr<ExportHistory>> HomeExportLibrary::openOn(std::shared_ptr<Opener> opener,
                                                               std::shared_ptr<HomeExportLibraryState> state) {
  if (state->history) co_return std::as_const(state->history);
  // A second call during a running open waits for that result instead of opening the history
  // again, and receives the same failure if it fails.
  if (state->opening) {
    auto waiting = state->opening->wait();
    std::shared_ptr<ExportHistory> shared = co_await std::move(waiting);
    co_return shared;
  }
  // The local handle stays usable for completing the waiters after the shared one has been reset.
  Completer<std::shared_ptr<ExportHistory>> opening;
  state->opening = opening;
  try {
    auto running = (*opener)();
    std::shared_ptr<ExportHistory> history = co_await std::move(running);
    // The state is settled before the waiters are told, so one that calls open again at once finds
    // the history.
    state->history = history;
    state->opening.reset();
    opening.complete(history);
    co_return history;
  } catch (...) {
    // A failed open is tried again by the next call.
    state->opening.reset();
    // Waiters get the exception through the completer, while the rethrow gives it to the caller
    // that started the open. The reset comes first so that a waiter retrying at once starts a new
    // open rather than joining the failed one.
    opening.fail(std::current_exception());
    throw;
  }
}

DashboardConfiguration homeDashboardConfiguration(HomeCore& home, HomeConnectionController& connection,
                                                  const HomeBuild& build, const HomeDashboardCalls& calls,
                                                  const HomeDashboardParts& parts) {
  const HomeState& s = home.state();
  DashboardConfiguration c;
  c.batchQueue = parts.batchQueue;
  c.overlayTasks = parts.overlayTasks;
  c.onBatchCreate = calls.beginBatchCreation;
  c.composeBatch = calls.composeBatch;
  // Creating a batch overrides the remembered section.
  c.initialSection = s.creatingBatch ? std::optional<QString>(QStringLiteral("Batch")) : parts.section;
  c.initialTab = s.tab;
  c.onPageChanged = calls.pageChanged;
  c.api = connection.api();
  auto linked = connection.linked();
  if (linked && !linked->syncStatus().isEmpty()) c.syncStatus = linked->syncStatus();
  // Blocked by old requests of the direct back end: no library yet, the home says why.
  else if (!linked && connection.legacyRecoveryPending() && !s.syncStatus.isEmpty()) c.syncStatus = s.syncStatus;
  // The callbacks keep plain pointers to the build and the controller, so both must outlive each
  // configuration made here.
  const HomeBuild* builder = &build;
  c.connectionWarning = [builder](const Json& project) { return builder->projectWarning(project); };
  // Adding the two counters lets a change in either move the revision: 3 linked changes and 2
  // cloud changes give 5, and without a linked library the result is 2.
  c.libraryRevision = (linked ? linked->changeCount() : 0) + s.cloudChanges;
  c.online = s.connected;
  c.busy = s.busy;
  c.hasDraft = s.workflowDraftKept;
  if (!s.error.isEmpty()) c.headerError = s.error;
  c.onCreate = calls.beginCreation;
  c.onResumeDraft = calls.resumeDraft;
  c.onOpenProject = calls.openDashboardProject;
  // Copied because calls is only a reference and the callback outlives this function. The check
  // matters too, as calling an empty std::function throws.
  auto open = calls.openDashboardProject;
  c.onShowProject = [open](Json project, std::optional<QString> target) -> Task<> {
    return open ? open(std::move(project), std::move(target), false) : nothing();
  };
  c.onExportBatchProject = calls.exportBatchProject;
  HomeConnectionController* controller = &connection;
  c.onSettings = [controller] { return controller->settings(); };
  c.onRetryConnections = [controller] { return controller->retryConnections(); };
  if (auto library = parts.exportLibrary) c.openExportLibrary = [library] { return library->open(); };
  c.exportLedger = parts.exportLedger;
  c.onFirstViewReady = calls.finishStartup;
  // The opened project's photos warm while the dashboard is idle; the services are asked at each
  // call because the media cache changes with the account.
  c.warmOpenedMedia = [controller](std::function<bool()> idle) -> Task<> {
    CloudServices* cloud = controller->cloud();
    return cloud ? cloud->warmOpened(std::move(idle)) : nothing();
  };
  c.hasOpenedWork = [controller] {
    CloudServices* cloud = controller->cloud();
    return cloud && cloud->hasOpenedWork();
  };
  return c;
}

NavigationDashboardPort::NavigationDashboardPort(KorvelNavigationController* navigation) : navigation_(navigation) {}

int NavigationDashboardPort::currentTab() const { return navigation_ ? navigation_->tab() : 0; }

bool NavigationDashboardPort::canGoBack() const { return navigation_ && navigation_->canGoBack(); }

void NavigationDashboardPort::back() {
  if (navigation_) ignoring(navigation_->back());
}

void NavigationDashboardPort::select(int tab, std::optional<QString> section) {
  if (navigation_) ignoring(navigation_->select(tab, std::move(section)));
}

void NavigationDashboardPort::update(bool creating, bool busy, std::optional<QString> section, int tab, int unread) {
  if (navigation_) navigation_->update(creating, busy, std::move(section), tab, false, unread);
}

HomeDashboardSlot::~HomeDashboardSlot() { dispose(); }

// With an unchanged key the model stays and only its configuration is replaced; the services
// passed in are then not used, so new services need a new key. The returned reference is valid
// until the next key change or dispose.
DashboardModel& HomeDashboardSlot::present(const QString& key, DashboardConfiguration configuration,
                                           DashboardServices services) {
  if (model_ && key == key_) {
    model_->reconfigure(std::move(configuration));
    return *model_;
  }
  // Must come before the new key is stored, because dispose clears key_ whenever a model exists.
  dispose();
  key_ = key;
  // Kept aside because the configuration is moved into the model on the next line.
  std::shared_ptr<KorvelApi> api = configuration.api;
  model_ = std::make_unique<DashboardModel>(std::move(configuration), std::move(services));
  // The stored view state is handed over before the model is shown.
  if (api) model_->viewStateStoreChanged(viewState(api->imageCacheScope()));
  model_->show();
  return *model_;
}

// One store per scope, created on first use. The stores survive dispose, so returning to an
// earlier scope finds its store again for as long as the slot lives.
std::shared_ptr<PreferenceStore> HomeDashboardSlot::viewState(const std::string& scope) {
  auto& store = stores_[scope];
  if (!store) store = std::make_shared<ViewStateStore>();
  return store;
}

// Does nothing without a model, so calling it again, or from the destructor afterwards, is
// harmless.
void HomeDashboardSlot::dispose() {
  if (!model_) return;
  model_->dispose();
  model_.reset();
  key_.clear();
}

}  // namespace korvel
