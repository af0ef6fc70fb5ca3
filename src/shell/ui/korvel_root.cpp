// The root view: it builds the account's home once, in the order its services depend on each
// other, wires each area's screens to it, and takes them down again in the reverse order.

#include "shell/ui/korvel_root.h"
#include "shell/ui/korvel_root_parts.h"
#include "export/save_file_chooser.h"

#include "base/allocator_tuning.h"
#include "base/task_failures.h"
#include "batches/batch_composer.h"
#include "batches/batch_queue.h"
#include "dashboard/dashboard_batch_review.h"
#include "device_backend/background_leases.h"
#include "creation/generation_submissions.h"
#include "review/ui/shot_edit_form.h"
#include "cloud/account_gate.h"
#include "cloud/preference_scope.h"
#include "linking/screen_awake.h"
#include "overlay_tasks/overlay_settings.h"
#include "overlay_tasks/overlay_tasks.h"
#include "creation/product_choices.h"
#include "creation/product_first_layout_setting.h"
#include "creation/reference_selection_sheet.h"
#include "creation/ui/creation_views.h"
#include "shell/home_adapters.h"
#include "shell/home_creation.h"
#include "shell/home_review_polling.h"
#include "shell/home_workflow.h"
#include "shell/home_review.h"
#include "shell/home_review_actions.h"
#include "export/caption_sheet.h"
#include "shell/ui/library_prompts.h"
#include "shell/ui/overlay_settings_view.h"
#include "shell/ui/profile_prompts.h"
#include "export/export_copy_dialog.h"
#include "export/ui/folder_dialog_chooser.h"
#include "photos/own_photo_import_sheet.h"
#include "photos/ui/approval_views.h"
#include "review/ui/review_view_model.h"
#include "views/ui/korvel_photo_provider.h"
#include <QQmlEngine>
#include <algorithm>
#include "cloud/cloud_session.h"
#include "views/live_progress.h"
#include "shell/korvel_toast.h"
#include "shell/ui/route_photo_editors.h"
#include "editors/tiktok_editor_setting.h"
#include "editors/ui/tiktok_editor_setting_tile.h"
#include "shell/connection_controller.h"
#include "shell/ui/korvel_launch.h"
#include "views/editor_shortcuts.h"
#include "cloud/account_port.h"
#include "linking/korvel_diagnostics.h"
#include "cloud/ui/velto_wall.h"
#include "dashboard/dashboard_adapters.h"
#include "demo/korvel_showcase_backend.h"
#include "library/creator_profile_store.h"
#include "library/korvel_milestones.h"
#include "library/project_archive_screen.h"
#include "dashboard/personal_library_page.h"
#include "library/version_views.h"
#include "base/platform/app_lifecycle.h"
#include "base/platform/platform_plugins.h"
#include "runtime/work_budget.h"
#include <QDir>
#include <QDebug>
#include <QGuiApplication>
#include <QJSValue>
#include <QQmlComponent>
#include <QThreadPool>
#include <QTimer>

namespace korvel {

namespace {

// The window's logical width, which decides the review's view width; the page may be narrower
// beside the dashboard's rail.
double displayWidthOf(const QQuickWindow* window, double pageWidth) {
  return window && window->width() > 0 ? window->width() : pageWidth;
}

KorvelRootState::ContextMaker& contextMaker() {
  static KorvelRootState::ContextMaker maker;
  return maker;
}

// The App's home context: every neighbour the home needs, given here once. The connection and the
// draft steps come from the controller and the creation, and the share inbox with the creation.
HomeContext defaultContext(const HomeSession& session, std::function<std::int64_t()> generation, RouteHost& routes,
                           KorvelRootState* owner) {
  HomeContext context;
  context.session = session;
  context.neighbours.modelSetting = overlayModelSettingPort(OverlayModelSetting::instance());
  context.neighbours.placementSetting = overlayPlacementSettingPort(OverlayPlacementSetting::instance());
  context.neighbours.screenAwake = screenAwakePort(ScreenAwake::instance());
  context.neighbours.layoutSetting = productFirstLayoutPort(ProductFirstLayoutSetting::current());
  context.neighbours.tiktokSetting = tiktokEditorSettingPort([] { return TiktokEditorSetting::instance(); });
  // No client of the home's own yet: nothing to detach.
  context.neighbours.liveProgress = liveProgressPort(LiveSlideshowProgress::instance(), {});
  context.neighbours.toast = [](const QString& message, bool warning) {
    ToastOptions options;
    options.type = warning ? KorvelToastType::warning : KorvelToastType::info;
    KorvelToast::show(message, options);
  };
  context.neighbours.log = [](const QString& line) { qInfo().noquote() << "Korvel home:" << line; };
  context.clock = &appClock();
  ConnectionContext connection = root_parts::appConnectionContext(session, routes, owner);
  // Milestones: this account's tracker, for the connection's refreshes and the open project's polls.
  const std::shared_ptr<KorvelMilestones> milestones = KorvelMilestones::current();
  const auto observeMilestones = root_parts::milestoneObserver(milestones);
  auto madeController = std::make_shared<std::weak_ptr<HomeConnectionController>>();
  QPointer<KorvelRootState> root(owner);
  connection.observeMilestones = observeMilestones;
  connection.recordProjectMilestones = [root, madeController, observeMilestones] {
    KorvelHome* home = root ? root->home() : nullptr;
    if (!home || home->connectionController() != madeController->lock().get()) return;
    if (home->state().project.is_object()) observeMilestones(Json::array({home->state().project}));
  };
  context.connectionController = std::make_shared<HomeConnectionController>(std::move(connection));
  *madeController = context.connectionController;
  std::weak_ptr<HomeConnectionController> controller = context.connectionController;
  context.neighbours.makeGenerationSubmissions = [controller] {
    auto held = controller.lock();
    return generationSubmissionsPort(std::make_shared<GenerationSubmissions>(held ? held->api() : KorvelApi::create()));
  };
  context.neighbours.makeBatchQueue = [controller](std::optional<QString> accountId) {
    auto held = controller.lock();
    return batchQueuePort(std::make_shared<BatchQueue>(held ? held->api() : KorvelApi::create(), std::move(accountId),
                                                       BackgroundGeneration::sharedCoordinator()));
  };
  // One task service and one set of approval writes per home, over the home's own client.
  context.neighbours.makeOverlayTasks = [controller] {
    auto held = controller.lock();
    return overlayTasksPort(std::make_shared<OverlayTasks>(held ? held->api() : KorvelApi::create()));
  };
  context.neighbours.makeApprovalWrites = [controller](std::function<void(ApprovalFailed)> failed,
                                                       std::function<void(ApprovalSaved)> saved) {
    auto held = controller.lock();
    return std::make_shared<PhotoApprovalWritesAdapter>(held ? held->api() : KorvelApi::create(), std::move(failed),
                                                        std::move(saved));
  };
  context.tick.clock = &appClock();
  HomeReviewPollingContext polling;
  polling.clock = &appClock();
  polling.observeMilestones = observeMilestones;
  context.reviewPolling = std::make_shared<HomeReviewPolling>(std::move(polling));
  // The work budget follows the application's foreground (resumed or inactive).
  context.tick.setWorkBudgetForeground = [](bool foreground) { KorvelWorkBudget::instance().setForeground(foreground); };
  context.neighbours.setWorkBudgetForeground = context.tick.setWorkBudgetForeground;
  context.openPreferences = captureKorvelPreferences();
  context.scopeGeneration = std::move(generation);
  return context;
}

}  // namespace

QVariant KorvelRootState::appComponent(const QString& file) {
  if (auto it = appComponents_.find(file); it != appComponents_.end()) return it->second;
  QQmlEngine* engine = qmlEngine(this);
  if (!engine) return {};
  auto* component = new QQmlComponent(engine, QUrl(QStringLiteral("qrc:/qt/qml/Korvel/") + file), this);
  if (component->isError()) {
    qWarning().noquote() << "Korvel:" << file << "cannot be shown:" << component->errorString();
    delete component;
    return {};
  }
  const QVariant made = QVariant::fromValue<QObject*>(component);
  appComponents_[file] = made;
  return made;
}

Task<> KorvelRootState::presentModal(QString file, std::shared_ptr<ModalViewModel> model) {
  const QVariant component = appComponent(file);
  if (component.isNull() || !model) co_return;
  RouteOptions options;
  const bool sheet = file.endsWith(QLatin1String("Sheet.qml"));
  options.kind = sheet ? RouteKind::Sheet : RouteKind::Dialog;
  options.name = file.toStdString();
  options.scrollControlled = sheet;
  if (!sheet) options.maxWidth = 760;
  const RouteHost::RouteId id = routeStack_->push(
      options, QVariantMap{{"component", component},
                           {"properties", QVariantMap{{"model", QVariant::fromValue<QObject*>(model.get())}}}});
  model->setShown(true);
  // A choice closes the view; one made from a dialog above it takes it away from under that.
  connect(model.get(), &ModalViewModel::closeRequested, this, [this, id] {
    const auto routes = routeStack_->routes();
    if (!routes.empty() && routes.back() == id) routeStack_->pop(QVariant());
    else if (std::find(routes.begin(), routes.end(), id) != routes.end()) ignoringFailure(routeStack_->remove(id));
  });
  QPointer<KorvelRootState> self(this);
  auto waiting = routeStack_->result(id);
  co_await std::move(waiting);
  // The view reads its model until its closing transition has ended.
  if (self) {
    auto closing = self->routeStack_->closed(id);
    co_await std::move(closing);
  }
  model->setShown(false);
}

namespace {

// The root view that showed the slot's home last: only it disposes the home when it goes.
KorvelRootState* slotOwner = nullptr;

}  // namespace

HomeSlot& KorvelRootState::homeSlot() {
  static HomeSlot slot;
  return slot;
}

void KorvelRootState::setContextMaker(ContextMaker maker) { contextMaker() = std::move(maker); }

HomeSession homeSessionOf(const AccountGateState& gate) {
  HomeSession session;
  const AccountPort* account = gate.session();
  if (!account) return session;
  if (account->accountId()) session.accountId = QString::fromStdString(*account->accountId());
  if (account->token()) session.token = QString::fromStdString(*account->token());
  if (account->demo()) session.kind = HomeSessionKind::demo;
  else if (account->token()) session.kind = HomeSessionKind::cloud;
  return session;
}

KorvelRootState::KorvelRootState(QObject* parent) : QObject(parent), routeStack_(std::make_unique<KorvelRouteStack>()) {
  // The home page is the stack's root route, which nothing pops; QML draws it as the home.
  RouteOptions home;
  home.name = "home";
  routeStack_->push(home, QVariant());
  // Every page route comes in and leaves with the same transition (none with reduced motion).
  transitions_ = std::make_unique<KorvelRouteTransitions>(*routeStack_, appClock(), veltoReducedMotion());
  connect(routeStack_.get(), &KorvelRouteStack::routesChanged, this, &KorvelRootState::connectionPageShownChanged);
  connect(routeStack_.get(), &KorvelRouteStack::routesChanged, this, &KorvelRootState::noteHomeAtRest);
  // What an announcement told, for the next change of the home to compare with; not read while the
  // root is taken down, which announces too, when the account's session may be gone.
  connect(this, &KorvelRootState::homeChanged, this, [this] {
    if (*alive_) announcedFacts_ = homeFacts();
    else announcedFacts_.reset();
  });
  connect(this, &KorvelRootState::homeChanged, this, &KorvelRootState::noteHomeAtRest);
  connect(transitions_.get(), &KorvelRouteTransitions::frame, this, [this] {
    if (window_ && transitions_->animating()) window_->update();
  });
  auto alive = alive_;
  navigation_ = std::make_unique<KorvelNavigationController>(*routeStack_, appClock(), [this, alive](std::function<void()> f) {
    if (*alive) afterFrame(std::move(f));
  });
  // Every route's content reaches the navigation through its scope.
  routeModel_ = std::make_unique<KorvelRouteModel>(*routeStack_, *transitions_, navigation_.get());
  routeModel_->setAfterFrame([this, alive](std::function<void()> f) {
    if (*alive) afterFrame(std::move(f));
  });
  navigation_->dropFocus = [this] {
    if (window_ && window_->activeFocusItem()) window_->activeFocusItem()->setFocus(false);
  };
  host_ = std::make_unique<KorvelNavigationHostState>(navigation_.get());
  RouteExportNavigatorContext exportRoutes;
  exportRoutes.component = [this](const QString& file) { return appComponent(file); };
  exportRoutes.settledCreationDock = [this] { return navigation_->hasSettledCreationDock(); };
  exportRoutes.afterFrame = [this, alive](std::function<void()> f) {
    if (*alive) afterFrame(std::move(f));
  };
  exportRoutes.collectNextTurn = [this] {
    QMetaObject::invokeMethod(this, [this] {
      if (QQmlEngine* engine = qmlEngine(this)) engine->collectGarbage();
    }, Qt::QueuedConnection);
  };
  exportNavigator_ = std::make_unique<RouteExportNavigator>(*routeStack_, std::move(exportRoutes));
  startup_ = std::make_unique<KorvelStartupController>(appClock());
  connect(startup_.get(), &KorvelStartupController::changed, this, [this] {
    startupRebuilt();
    rebuild();
  });
}

KorvelRootState::~KorvelRootState() {
  *alive_ = false;
  // Whoever awaits a dialog of the root resumes now, while the root is whole: a pointer to the root
  // is cleared only after its members are gone, and an awaiter resumed then used freed memory.
  routeStack_->closeAll();
  dropHomeWiring();
  // The home and every service it owns go with the root view, before the route stack; a home
  // that a newer root view already replaced is gone.
  if (slotOwner == this) {
    slotOwner = nullptr;
    if (home_ && homeSlot().home() == home_) homeSlot().clear();
  }
  // The host owns the controller for disposal.
  navigation_->dispose();
}

QObject* KorvelRootState::gate() const { return gate_; }

void KorvelRootState::setGate(QObject* gate) {
  auto* state = qobject_cast<AccountGateState*>(gate);
  if (state == gate_) return;
  if (gate_) disconnect(gate_, nullptr, this, nullptr);
  gate_ = state;
  if (gate_) connect(gate_, &AccountGateState::rebuilt, this, &KorvelRootState::homeChanged);
  Q_EMIT gateChanged();
  showHome();
}

void KorvelRootState::setWithoutAccount(bool on) {
  if (on == withoutAccount_) return;
  withoutAccount_ = on;
  Q_EMIT gateChanged();
  showHome();
}

void KorvelRootState::componentComplete() {
  complete_ = true;
  showHome();
}

QString KorvelRootState::accountName() const { return gate_ ? gate_->accountName() : QString(); }

void KorvelRootState::showHome() {
  // One home per root view: the gate builds a new root view for a new key.
  if (!complete_ || home_ || (!gate_ && !withoutAccount_)) return;
  HomeSession session;
  QString keyText = QStringLiteral("no-account");
  std::function<std::int64_t()> generation = [] { return std::int64_t(0); };
  if (gate_) {
    const auto key = gate_->rootKey();
    if (!key) return;
    session = homeSessionOf(*gate_);
    QPointer<AccountGateState> gate = gate_;
    generation = [gate, at = key->generation]() -> std::int64_t {
      return gate && gate->rootKey() ? gate->rootKey()->generation : at + 1;
    };
    keyText = gate_->rootKeyText();
  }
  home_ = homeSlot().show(keyText, [&]() -> std::unique_ptr<KorvelHome> {
    HomeContext context = contextMaker() ? contextMaker()(session) : defaultContext(session, generation, *routeStack_, this);
    if (!context.scopeGeneration) context.scopeGeneration = generation;
    if (!context.creation) addCreation(context, session);
    if (!context.review) context.review = root_parts::makeReview(context, session, navigation_.get(), this);
    if (!exportLibrary_) exportLibrary_ = std::make_shared<HomeExportLibrary>();
    if (!context.reviewActions) context.reviewActions = root_parts::makeReviewActions(this, context, folderChooser_, exportLibrary_);
    if (!context.stateObserver) {
      pages_ = root_parts::makePages(context.connectionController, navigation_.get(), context.clock, context.creation,
                         context.reviewActions);
      context.stateObserver = pages_;
    }
    return std::make_unique<KorvelHome>(std::move(context));
  });
  slotOwner = this;
  loaded_ = false;
  // Before anything else reacts to a change of the home: the opened record reaches the media cache,
  // so a review built on the same change (through the root's bindings or its own rebuild) shows
  // its photos at their review paths from the start instead of starting downloads of full-size
  // originals that the next build drops.
  if (home_) {
    connect(home_, &KorvelHome::stateChanged, this, [this] {
      if (build_) build_->reviewMedia(displayWidthOf(window_, pageWidth_), window_ ? window_->effectiveDevicePixelRatio() : 1.0);
    });
  }
  if (home_ && home_->review()) attachReviewModel();
  if (home_) {
    connect(home_, &KorvelHome::stateChanged, this, &KorvelRootState::homeStateChanged);
    followLoad(this, home_, home_->draftRestored());
    wireHome();
  }
  Q_EMIT homeChanged();
}

Task<> KorvelRootState::followLoad(QPointer<KorvelRootState> self, KorvelHome* home, Completer<bool> restored) {
  try {
    co_await restored.wait();
  } catch (...) {
  }
  if (!self || self->home_ != home) co_return;
  self->loaded_ = true;
  // The build shows nothing while the saved setup is restored: its end is a change of what it
  // shows, whether or not the home's state changes after it.
  self->rebuild();
  Q_EMIT self->homeChanged();
}

void KorvelRootState::setWindow(QQuickWindow* window) {
  if (window == window_) return;
  if (window_) disconnect(window_, nullptr, this, nullptr);
  window_ = window;
  // The transitions sample the clock on every frame while a route moves.
  if (window_) {
    connect(window_, &QQuickWindow::afterAnimating, this, [this] {
      if (transitions_->animating()) transitions_->advance();
    });
    // The keys always have somewhere to go: when the focused item went (its page closed, it was
    // hidden or disabled, focus was dropped) and nothing, the window or only a scope around this
    // session's view holds them, the view takes them, so Tab, Esc, Alt+Left and a sheet that opens
    // find the keyboard.
    const auto reclaimKeys = [this] {
      QPointer<QQuickWindow> window = window_;
      QPointer<QQuickItem> view = qobject_cast<QQuickItem*>(parent());
      QTimer::singleShot(0, this, [window, view] {
        if (!window) return;
        QQuickItem* focused = window->activeFocusItem();
        const bool inView = view && view->window() == window;
        if (inView && (!focused || focused == view || focused->isAncestorOf(view))) {
          if (focused != view) view->forceActiveFocus();
        } else if (!focused && window->contentItem()) {
          window->contentItem()->forceActiveFocus();
        }
      });
    };
    connect(window_, &QQuickWindow::activeFocusItemChanged, this, reclaimKeys);
    reclaimKeys();
  }
  Q_EMIT windowChanged();
}

// A second after the last page or the review left: the return's transition and the home's first
// frames are done by then, and a user who just came back reads rather than scrolls.
constexpr auto kFreedMemoryDelay = std::chrono::seconds(1);

KorvelRootState::HomeFacts KorvelRootState::homeFacts() const {
  return {homeError(), accountName(), reviewShown(), accountSession()};
}

void KorvelRootState::homeStateChanged() {
  if (announcedFacts_ == homeFacts()) {
    noteHomeAtRest();
    return;
  }
  Q_EMIT homeChanged();
}

void KorvelRootState::noteHomeAtRest() {
  if (routeStack_->count() > 1 || reviewShown()) {
    awayFromHome_ = true;
    if (freedMemoryTimer_) freedMemoryTimer_->stop();
    return;
  }
  // A page still sliding out is not gone yet; the home's own changes while the user stays do not
  // push the release further out.
  if (!home_ || !awayFromHome_ || !routeStack_->closing().empty()) return;
  if (freedMemoryTimer_ && freedMemoryTimer_->isActive()) return;
  if (!freedMemoryTimer_) freedMemoryTimer_ = appClock().createTimer();
  auto alive = alive_;
  freedMemoryTimer_->start(kFreedMemoryDelay, false, [this, alive] {
    if (!*alive) return;
    awayFromHome_ = false;
    // Trimming walks the whole heap: a worker does it, not the UI thread.
    QThreadPool::globalInstance()->start([] { returnFreedMemory(); });
  });
}

void KorvelRootState::afterFrame(std::function<void()> callback) {
  // After the window's next frame, not a zero timer; without a window there is no frame to wait for.
  if (!window_) {
    QTimer::singleShot(0, this, std::move(callback));
    return;
  }
  connect(window_, &QQuickWindow::frameSwapped, this, std::move(callback), Qt::SingleShotConnection);
  window_->update();
}

void KorvelRootState::setPageWidth(double width) {
  if (width == pageWidth_) return;
  pageWidth_ = width;
  rebuild();
}

void KorvelRootState::startupRebuilt() {
  if (startup_->finished()) KorvelLaunchLayer::destinationReadyOf();
}

QString KorvelRootState::page() const {
  switch (built_.page) {
    case HomePage::empty:
      return QStringLiteral("empty");
    case HomePage::dashboard:
      return QStringLiteral("dashboard");
    case HomePage::workflow:
      return QStringLiteral("workflow");
  }
  return {};
}

bool KorvelRootState::accountSession() const {
  const AccountPort* account = gate_ ? gate_->session() : nullptr;
  return account && account->token() && account->accountId();
}

void KorvelRootState::wireHome() {
  KorvelHome* home = home_;
  HomeConnectionController* connection = home ? home->connectionController() : nullptr;
  if (!home || !connection) return;
  wireCreationPages(home, connection);
  if (pages_) pages_->attach(home);
  wireConnectionHeader(home, connection);
  auto alive = alive_;
  build_ = std::make_unique<HomeBuild>(*home, *connection, [this, alive](std::function<void()> f) {
    if (*alive) afterFrame(std::move(f));
  });
  build_->setStartup(startup_.get());
  wireDashboard(home);
  wireConnectionBadge();
  wireWorkflow(home, connection);
  wireEditors(home);
  // A home that a newer root view replaced takes its wiring with it.
  connect(home, &QObject::destroyed, this, [this] { dropHomeWiring(); });
  connect(home, &KorvelHome::stateChanged, this, &KorvelRootState::rebuild);
  rebuild();
}

void KorvelRootState::dropHomeWiring() {
  if (home_) {
    if (HomeConnectionController* connection = home_->connectionController()) connection->setHeaderHooks({});
  }
  badge_.reset();
  const bool hadWorkflow = workflow_ != nullptr;
  workflow_.reset();
  workflowPort_.reset();
  layoutControl_.reset();
  overlaySettings_.reset();
  editorTile_.reset();
  if (reviewHost_) reviewHost_->onPreview = nullptr;
  review_.reset();
  reviewHost_.reset();
  discoverPage_.reset();
  productPage_.reset();
  // The view first, then the dashboard, before the build its configuration reads.
  const bool hadDashboard = dashboardView_ != nullptr;
  dashboardBatchReview_.reset();
  dashboardView_.reset();
  dashboardSlot_.reset();
  dashboardParts_ = {};
  build_.reset();
  header_.reset();
  if (pages_) pages_->attach(nullptr);
  navigation_->onNavigate = nullptr;
  navigation_->onBackToPreviousPage = nullptr;
  navigation_->actionDestination = nullptr;
  navigation_->onOpenConnections = nullptr;
  navigation_->onRetryConnections = nullptr;
  if (hadDashboard || hadWorkflow) Q_EMIT homeChanged();
}

void KorvelRootState::rebuild() {
  if (!build_ || !home_) return;
  // Build step 2: the navigation's callbacks.
  HomePages* pages = pages_.get();
  ConnectionHeader* header = header_.get();
  auto alive = alive_;
  if (pages) {
    navigation_->onNavigate = [pages, alive](int tab, std::optional<QString> section) -> Task<> {
      if (!*alive) co_return;
      co_await pages->navigateKorvel(tab, std::move(section));
    };
    navigation_->onBackToPreviousPage = [pages, alive]() -> Task<> {
      if (!*alive) co_return;
      co_await pages->backToPreviousPage();
    };
  }
  navigation_->actionDestination = [header](const QString& path) { return header->actionDestination(path); };
  const double dpr = window_ ? window_->effectiveDevicePixelRatio() : 1.0;
  const HomeBuildResult before = built_;
  built_ = build_->build(pageWidth_, displayWidthOf(window_, pageWidth_), dpr);
  if (built_.page == HomePage::dashboard) presentDashboard();
  if (workflow_) workflow_->refresh();
  if (before.page != built_.page || before.transitionKey != built_.transitionKey || before.stageName != built_.stageName)
    Q_EMIT pageChanged();
  // The review opening hides the side rail now, not after the frame: the review is then built
  // once, at the width it stays at, instead of at the narrower width first.
  if (before.page != built_.page && reviewShown()) updateNavigation();
  // The post-frame step, once per frame.
  if (postFramePending_) return;
  postFramePending_ = true;
  afterFrame([this, alive] {
    if (!*alive) return;
    postFramePending_ = false;
    postFrame();
  });
}

void KorvelRootState::registerPhotoClient(const std::shared_ptr<KorvelApi>& api) {
  QQmlEngine* engine = qmlEngine(this);
  if (KorvelPhotoProvider* provider = engine ? KorvelPhotoProvider::of(engine) : nullptr; provider && api)
    provider->connections().add(api);
}

void KorvelRootState::postFrame() {
  if (!home_ || !home_->mounted() || !header_) return;
  header_->updateConnectionHeader();
  if (pages_) navigation_->updateBackAvailability(pages_->history().canGoBack());
  updateNavigation();
}

void KorvelRootState::updateNavigation() {
  if (!home_ || !home_->mounted()) return;
  const HomeState& s = home_->state();
  const bool workflow = !s.dashboard;
  std::optional<QString> section;
  if (!workflow) section = s.batchSection ? std::optional<QString>(QStringLiteral("Batch")) : s.section;
  navigation_->update(workflow && s.stage <= 3, s.busy && !s.exporting, section, workflow ? 2 : s.tab,
                      workflow /* the product-first layout is off until its setting lands */);
}

}  // namespace korvel
