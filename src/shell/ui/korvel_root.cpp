#include "shell/ui/korvel_root.h"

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
#include "overlay/tasks/overlay_settings.h"
#include "overlay/tasks/overlay_tasks.h"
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
#include "export/save_file_chooser.h"
#include "photos/own_photo_import_sheet.h"
#include "photos/ui/approval_views.h"
#include "review/ui/review_view_model.h"
#include "views/ui/korvel_photo_provider.h"
#include <QQmlEngine>
#include <algorithm>
#include "cloud/cloud_session.h"
#include "shell/home_stand_ins.h"
#include "views/live_progress.h"
#include "shell/korvel_toast.h"
#include "shell/ui/route_photo_editors.h"
#include "editors/tiktok_editor_setting.h"
#include "editors/ui/tiktok_editor_setting_tile.h"
#include "overlay/tasks/overlay_settings.h"
#include "shell/connection_controller.h"
#include "shell/ui/korvel_launch.h"
#include "views/editor_shortcuts.h"
#include "cloud/account_port.h"
#include "linking/korvel_diagnostics.h"
#include "cloud/ui/velto_wall.h"
#include "cloud/cloud_session.h"
#include "dashboard/dashboard_adapters.h"
#include "demo/korvel_showcase_backend.h"
#include "library/creator_profile_store.h"
#include "library/korvel_milestones.h"
#include "library/project_archive_screen.h"
#include "dashboard/personal_library_page.h"
#include "base/platform/standard_folders.h"
#include "library/version_views.h"
#include "base/platform/app_lifecycle.h"
#include "base/platform/platform_plugins.h"
#include "runtime/work_budget.h"
#include "linked_library/legacy_library_guard.h"
#include "shell/connection_adapters.h"
#include "shell/linked_header_library.h"
#include "shell/cloud_workspace_services.h"

#include <QDir>

#include <QDebug>
#include <QGuiApplication>
#include <QJSValue>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QThreadPool>
#include <QTimer>

namespace korvel {

// The connection controller's neighbours in the App: the device library, the root's routes,
// the keychain, the account's session and where the process runs.
ConnectionContext appConnectionContext(const HomeSession& session, RouteHost& routes, KorvelRootState* owner);

namespace {

// The window's logical width, which decides the review's view width; the page may be narrower
// beside the dashboard's rail.
double displayWidthOf(const QQuickWindow* window, double pageWidth) {
  return window && window->width() > 0 ? window->width() : pageWidth;
}

// Resumed or inactive: the application is on screen. Read from the one lifecycle the home's
// tick and the work budget follow, so the dashboard never disagrees with them.
bool applicationInForeground() {
  const AppLifecycleState state = AppLifecycle::instance().state();
  return state == AppLifecycleState::resumed || state == AppLifecycleState::inactive;
}

KorvelRootState::ContextMaker& contextMaker() {
  static KorvelRootState::ContextMaker maker;
  return maker;
}

// The platform's keychain, looked up at each use: where none is registered, that one read or
// write fails and the controller goes on without a stored token.
class PlatformKeychain final : public SecureStore {
 public:
  Task<std::optional<QByteArray>> read(QString service, QString account, SecureReadOptions options) override {
    auto store = PlatformPlugins::instance().secureStore();
    auto reading = store->read(std::move(service), std::move(account), options);
    std::optional<QByteArray> value = co_await std::move(reading);
    co_return value;
  }
  Task<> write(QString service, QString account, QByteArray secret) override {
    auto store = PlatformPlugins::instance().secureStore();
    auto writing = store->write(std::move(service), std::move(account), std::move(secret));
    co_await std::move(writing);
  }
  Task<> remove(QString service, QString account) override {
    auto store = PlatformPlugins::instance().secureStore();
    auto removing = store->remove(std::move(service), std::move(account));
    co_await std::move(removing);
  }
};

Task<> showAccountConnection(QPointer<KorvelRootState> root) {
  if (!root) co_return;
  auto showing = root->showCloudStatus();
  co_await std::move(showing);
}

// The connection pages as the root view's routes: each is the root's KorvelConnectionRoute with
// the page's name and model, and the root that pops it when the page finishes.
std::shared_ptr<ConnectionPages> connectionPages(RouteHost& routes, KorvelRootState* owner) {
  QPointer<KorvelRootState> root(owner);
  auto pages = std::make_shared<RouteConnectionPages>(routes, [root](const QString& page, QObject* model) {
    const QVariantMap properties{{QStringLiteral("page"), page},
                                 {QStringLiteral("model"), QVariant::fromValue(model)},
                                 {QStringLiteral("owner"), QVariant::fromValue<QObject*>(root.data())}};
    return QVariant(QVariantMap{{QStringLiteral("component"), root ? root->connectionRoute() : QVariant()},
                                {QStringLiteral("properties"), properties}});
  });
  pages->setAccountConnection([root] { return showAccountConnection(root); });
  return pages;
}

// The properties of a route's content when it is a connection page.
QVariantMap connectionPageProperties(const QVariant& content) {
  if (content.metaType() != QMetaType::fromType<QVariantMap>()) return {};
  const QVariantMap properties = content.toMap().value(QStringLiteral("properties")).toMap();
  return properties.contains(QStringLiteral("page")) ? properties : QVariantMap();
}

// Milestones: the home hands every fresh copy of a project to the account's tracker, which it took
// when it was made; a failure to record is logged and the home goes on.
Task<> observeMilestonesLogged(std::shared_ptr<KorvelMilestones> tracker, std::vector<Json> projects) {
  try {
    auto observing = tracker->observe(std::move(projects));
    co_await std::move(observing);
  } catch (const std::exception& error) {
    qInfo().noquote() << "Korvel home: milestones not recorded:" << error.what();
  } catch (...) {
    qInfo().noquote() << "Korvel home: milestones not recorded";
  }
}

// A project list as the home holds one: a list, or a listing's `projects`.
std::function<void(const Json&)> milestoneObserver(std::shared_ptr<KorvelMilestones> tracker) {
  return [tracker](const Json& projects) {
    const Json& list = projects.is_object() ? field(projects, "projects") : projects;
    std::vector<Json> records;
    for (const Json& project : arr(list))
      if (project.is_object()) records.push_back(project);
    if (records.empty()) return;
    ignoringFailure(observeMilestonesLogged(tracker, std::move(records)));
  };
}

HomeContext defaultContext(const HomeSession& session, std::function<std::int64_t()> generation, RouteHost& routes,
                           KorvelRootState* owner) {
  HomeContext context;
  context.session = session;
  context.neighbours = inertHomeNeighbours();
  // The neighbours already in the code base take their stand-ins' places.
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
  ConnectionContext connection = appConnectionContext(session, routes, owner);
  // Milestones: this account's tracker, for the connection's refreshes and the open project's polls.
  const std::shared_ptr<KorvelMilestones> milestones = KorvelMilestones::current();
  const auto observeMilestones = milestoneObserver(milestones);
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

ConnectionContext appConnectionContext(const HomeSession& session, RouteHost& routes, KorvelRootState* owner) {
  ConnectionContext c;
  c.session = session;
  c.clock = &appClock();
  c.keychain = std::make_shared<PlatformKeychain>();
  // Captured now: the library keeps this account's preferences after a switch.
  auto preferences = captureKorvelPreferences();
  c.device = std::make_shared<MobileKorvelBackend>(
      [preferences](std::shared_ptr<KorvelApi> device, QString sourceId) -> std::shared_ptr<LinkedLibrary> {
        auto library = std::make_shared<LinkedKorvel>(std::move(device), sourceId.toStdString(),
                                                      LinkedKorvelOptions{.openPreferences = preferences, .diagnostics = nullptr});
        return std::make_shared<LinkedKorvelLibrary>(std::move(library));
      });
  c.hasLegacyDesktopRecovery = hasLegacyDesktopRecovery;
  c.pages = connectionPages(routes, owner);
  c.nasStore = std::make_shared<NasConnectionStore>();  // the remembered NAS joins the linked library
  CloudSession& account = CloudSession::instance();
  c.cloud = std::make_shared<CloudWorkspaceServices>([] { return CloudSession::instance().refresh(); });
  c.cloudOrigin = QString::fromStdString(account.origin());
  c.cloudConfig = account.config();
  c.place.workingDirectory = QDir::currentPath();
  c.place.executableDirectory = QCoreApplication::applicationDirPath();
  c.place.environment = [](const char* name) { return qEnvironmentVariable(name); };
  c.configuredImageProviders = [](const Json& config) { return korvel::configuredImageProviders(config); };
  return c;
}

Task<> KorvelRootState::enableLayoutControl(QPointer<KorvelRootState> self, KorvelHome* home,
                                           Completer<bool> restored) {
  bool ok = false;
  try {
    ok = co_await restored.wait();
  } catch (...) {
  }
  if (!self || self->home_ != home || !self->layoutControl_) co_return;
  self->layoutControl_->restored(ok, home->state().restoreError);
}

namespace {

// The presets' dialogs on this root view's route stack.
class RoutePresetDialogs final : public CreativePresetsDialogs {
 public:
  explicit RoutePresetDialogs(QPointer<KorvelRootState> root) : root_(std::move(root)) {}
  Task<std::optional<PresetsDialogResult>> choosePreset() override {
    if (!root_) return []() -> Task<std::optional<PresetsDialogResult>> { co_return std::nullopt; }();
    return root_->choosePreset();
  }
  Task<std::optional<QString>> askPresetName() override {
    if (!root_) return []() -> Task<std::optional<QString>> { co_return std::nullopt; }();
    return root_->askPresetName();
  }

 private:
  QPointer<KorvelRootState> root_;
};

// The reference screens on this root view's route stack.
class RouteReferenceScreens final : public ReferenceScreens {
 public:
  explicit RouteReferenceScreens(QPointer<KorvelRootState> root) : root_(std::move(root)) {}
  Task<std::optional<QStringList>> selectReferences(Json project) override {
    if (!root_) co_return std::nullopt;
    auto showing = root_->showReferenceSheet(std::move(project));
    std::optional<QStringList> keys = co_await std::move(showing);
    co_return keys;
  }
  Task<std::optional<ReferenceViewsAnswer>> referenceViews(ReferenceViewsInputs inputs) override {
    if (!root_) co_return std::nullopt;
    auto showing = root_->showReferenceViews(std::move(inputs));
    std::optional<ReferenceViewsAnswer> answer = co_await std::move(showing);
    co_return answer;
  }
  Task<std::optional<bool>> productFacts(std::shared_ptr<QString> facts) override {
    if (!root_) co_return std::nullopt;
    auto showing = root_->showProductFacts(std::move(facts));
    std::optional<bool> answer = co_await std::move(showing);
    co_return answer;
  }

 private:
  QPointer<KorvelRootState> root_;
};

}  // namespace

namespace {

Task<bool> noConnection() { co_return false; }

// The home as the review sees it, over the connection controller, the creation and the navigation.
std::shared_ptr<HomeReview> makeReview(const HomeContext& context, const HomeSession& session,
                                       KorvelNavigationController* navigation, KorvelRootState* owner) {
  HomeReviewContext review;
  std::weak_ptr<HomeConnectionController> connection = context.connectionController;
  review.api = [connection]() -> std::shared_ptr<KorvelApi> {
    auto controller = connection.lock();
    return controller ? controller->api() : nullptr;
  };
  review.linkedLibrary = [connection] {
    auto controller = connection.lock();
    return controller && controller->linked() != nullptr;
  };
  review.demoSession = [kind = session.kind] { return kind == HomeSessionKind::demo; };
  std::weak_ptr<HomeCreation> creation = context.creation;
  review.productFirstLayout = [creation] {
    auto held = creation.lock();
    return held && held->productFirstLayout();
  };
  review.controlReason = [creation] {
    auto held = creation.lock();
    return held ? held->controlReason() : QString();
  };
  review.actionDestination = [navigation](const QString& path) -> std::optional<KorvelActionDestination> {
    if (!navigation || !navigation->actionDestination) return std::nullopt;
    auto destination = navigation->actionDestination(path);
    if (destination.label.isEmpty()) return std::nullopt;
    return destination;
  };
  review.connection = [connection]() -> Task<bool> {
    auto controller = connection.lock();
    return controller ? controller->connection() : noConnection();
  };
  review.channels = [] { return CloudSession::instance().messenger(); };
  review.media = [connection]() -> ReviewMediaPort* {
    auto controller = connection.lock();
    CloudServices* cloud = controller ? controller->cloud() : nullptr;
    return cloud ? cloud->reviewMedia() : nullptr;
  };
  QPointer<KorvelRootState> root = owner;
  review.askShotEdit = [root](ShotEditDialog dialog) -> Task<std::optional<ShotEditAnswer>> {
    if (!root) return []() -> Task<std::optional<ShotEditAnswer>> { co_return std::nullopt; }();
    return root->askShotEdit(std::move(dialog));
  };
  review.ask = [root](CreationQuestion question) -> Task<std::optional<int>> {
    if (!root) return []() -> Task<std::optional<int>> { co_return std::nullopt; }();
    return root->askCreationQuestion(std::move(question));
  };
  review.askName = [root](QString current) -> Task<std::optional<QString>> {
    if (!root) return []() -> Task<std::optional<QString>> { co_return std::nullopt; }();
    return root->askName(std::move(current));
  };
  review.askVersion = [root](VersionCompareDialog dialog) -> Task<std::optional<int>> {
    if (!root) return []() -> Task<std::optional<int>> { co_return std::nullopt; }();
    return root->askVersion(std::move(dialog));
  };
  review.askGrowth = [root](GrowthDialog dialog) -> Task<std::optional<GrowthAnswer>> {
    if (!root) return []() -> Task<std::optional<GrowthAnswer>> { co_return std::nullopt; }();
    return root->askGrowth(std::move(dialog));
  };
  review.askRepair = [root](ProportionRepairDialog dialog) -> Task<std::optional<Json>> {
    if (!root) return []() -> Task<std::optional<Json>> { co_return std::nullopt; }();
    return root->askRepair(std::move(dialog));
  };
  review.showBatchSection = [root] {
    if (root) root->showBatchSection();
  };
  return std::make_shared<HomeReview>(std::move(review));
}

}  // namespace

QObject* KorvelRootState::review() const { return review_.get(); }

bool KorvelRootState::reviewShown() const {
  if (!home_ || !review_) return false;
  const HomeState& s = home_->state();
  return !s.dashboard && s.stage == 4 && s.project.is_object();
}

std::shared_ptr<HomePages> makePages(std::shared_ptr<HomeConnectionController> connection,
                                     KorvelNavigationController* navigation, Clock* clock,
                                     std::weak_ptr<HomeCreation> creation, std::weak_ptr<HomeReviewActions> actions);

namespace {

Task<> noExportCopy() { co_return; }

// The desktop's folder dialog, opened over the root view that is still there.
class RootFolderChooser final : public FolderChooser {
 public:
  explicit RootFolderChooser(KorvelRootState* root) : root_(root) {}
  Task<std::optional<QString>> chooseFolder(QString acceptLabel) override {
    if (!root_) co_return std::nullopt;
    auto choosing = root_->chooseFolder(std::move(acceptLabel));
    std::optional<QString> folder = co_await std::move(choosing);
    co_return folder;
  }

 private:
  QPointer<KorvelRootState> root_;
};

Task<std::optional<std::string>> noSheetAnswer() { co_return std::nullopt; }

}  // namespace

// The review's export, Text & Arrows opening, editor host and post text over this root view's
// routes, folder dialog and the home's client.
std::shared_ptr<HomeReviewActions> makeReviewActions(KorvelRootState* root, const HomeContext& home,
                                                     std::shared_ptr<FolderChooser>& folderChooser,
                                                     std::shared_ptr<HomeExportLibrary> library) {
  HomeReviewActionsContext c;
  std::weak_ptr<HomeConnectionController> connection = home.connectionController;
  c.api = [connection]() -> std::shared_ptr<KorvelApi> {
    auto controller = connection.lock();
    return controller ? controller->api() : nullptr;
  };
  c.photoView = [connection](const std::string& asset) {
    auto controller = connection.lock();
    const auto api = controller ? controller->api() : nullptr;
    return api && !asset.empty() ? korvelPhotoUrl(api->imageCacheScope(), 0, asset).toString() : QString();
  };
  c.navigator = root->exportNavigator();
  c.exportLibrary = std::move(library);
  // Milestones: a record the review's actions re-read goes to the account's tracker.
  {
    const auto observe = milestoneObserver(KorvelMilestones::current());
    c.recordProjectMilestones = [observe](const Json& record) { observe(Json::array({record})); };
  }
  if (!folderChooser) folderChooser = std::make_shared<RootFolderChooser>(root);
  c.exportServices.folderChooser = folderChooser.get();
  // Every export of a cloud slideshow is recorded in the account's ledger, when the home has one.
  c.exportServices.ledger = [connection]() -> std::shared_ptr<ExportLedgerPort> {
    auto controller = connection.lock();
    CloudServices* cloud = controller ? controller->cloud() : nullptr;
    return cloud ? cloud->exportLedger() : nullptr;
  };
  QPointer<KorvelRootState> self(root);
  c.openingServices.approvedPhotoSheet = [self](std::string route, ApprovedPhotoSheetModel sheet) {
    if (!self) return noSheetAnswer();
    return self->showApprovedPhotoSheet(std::move(route), sheet);
  };
  // The post copy sheet, and "Ready to post" with the post text through the export's copy dialog,
  // whose missing-copy round opens the same sheet.
  CaptionSheetOpener sheet = [self](std::shared_ptr<KorvelApi> api, Json project, bool generateIfMissing) {
    ActionDestinationResolver destination = [self](const QString& path) -> std::optional<KorvelActionDestination> {
      if (!self || !self->navigation().actionDestination) return std::nullopt;
      return self->navigation().actionDestination(path);
    };
    return showCaptionSheet(self ? self->exportNavigator() : nullptr, std::move(api), std::move(project),
                            generateIfMissing, std::move(destination));
  };
  c.exportServices.captionSheet = [sheet](std::shared_ptr<KorvelApi> api, Json project) {
    return sheet(std::move(api), std::move(project), false);
  };
  c.exportServices.showExportCopy = [self, sheet](ExportCopy copy, std::optional<QString> message,
                                                  std::shared_ptr<KorvelApi> api, std::string projectId) -> Task<> {
    if (!self) return noExportCopy();
    std::optional<std::string> id;
    if (!projectId.empty()) id = std::move(projectId);
    return showExportCopyDialog(self->exportNavigator(), std::move(copy), std::move(message), std::move(api),
                                std::move(id), sheet);
  };
  c.openingServices.toast = [](OverlayKorvelToast t) {
    ToastOptions options;
    if (!t.detail.isEmpty()) options.detail = t.detail;
    if (!t.details.isEmpty()) options.details = t.details;
    options.duration = t.duration;
    options.type = t.type == QLatin1String("success")   ? KorvelToastType::success
                   : t.type == QLatin1String("warning") ? KorvelToastType::warning
                   : t.type == QLatin1String("error")   ? KorvelToastType::error
                                                        : KorvelToastType::info;
    KorvelToast::show(t.title, options);
  };
  c.editorRoutes = std::make_shared<RoutePhotoEditors>(root);
  // Read each time the host builds an editor: a turn of the switch reaches the next one.
  c.tiktokEditor = [] { return TiktokEditorSetting::instance()->enabled(); };
  c.ask = [self](CreationQuestion question) -> Task<std::optional<int>> {
    if (!self) return []() -> Task<std::optional<int>> { co_return std::nullopt; }();
    return self->askCreationQuestion(std::move(question));
  };
  return std::make_shared<HomeReviewActions>(std::move(c));
}

void KorvelRootState::setRouteBadge(const QVariant& component) { routeModel_->setConnectionBadge(component); }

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

// Library sheets and dialogs on this root view's route stack.
class RouteModalPresenter final : public ModalPresenter {
 public:
  explicit RouteModalPresenter(KorvelRootState* root) : root_(root) {}
  Task<> present(QString component, std::shared_ptr<ModalViewModel> model) override {
    if (!root_) co_return;
    auto presenting = root_->presentModal(std::move(component), std::move(model));
    co_await std::move(presenting);
  }

 private:
  QPointer<KorvelRootState> root_;
};

}  // namespace

Task<std::optional<std::string>> KorvelRootState::showApprovedPhotoSheet(std::string route, ApprovedPhotoSheetModel sheet) {
  const QVariant component = appComponent(QStringLiteral("ApprovedPhotoSheet.qml"));
  if (component.isNull()) co_return std::nullopt;
  auto state = std::make_shared<ApprovedPhotoSheetState>();
  state->setApprovedCount(sheet.approved);
  state->setFinishedCount(sheet.finished);
  const RouteHost::RouteId id = routeStack_->push(
      approvalSheetRoute(route),
      QVariantMap{{"component", component}, {"properties", QVariantMap{{"sheet", QVariant::fromValue<QObject*>(state.get())}}}});
  connect(state.get(), &ApprovedPhotoSheetState::answered, this, [this, id](const QString& choice) {
    const auto routes = routeStack_->routes();
    if (!routes.empty() && routes.back() == id) routeStack_->pop(QVariant(choice));
  });
  QPointer<KorvelRootState> self(this);
  auto answering = routeStack_->result(id);
  const std::optional<QVariant> answer = co_await std::move(answering);
  // The sheet's view reads its state until its closing transition has ended.
  if (self) {
    auto closing = self->routeStack_->closed(id);
    co_await std::move(closing);
  }
  if (!answer) co_return std::nullopt;
  co_return answer->toString().toStdString();
}

SaveFileChooser* KorvelRootState::saveChooser() {
  if (!saveFolders_) saveFolders_ = std::make_shared<RootFolderChooser>(this);
  if (!saveChooser_) saveChooser_ = std::make_unique<FolderSaveChooser>(saveFolders_.get());
  return saveChooser_.get();
}

Task<std::optional<QString>> KorvelRootState::chooseFolder(QString acceptLabel) {
  QQmlEngine* engine = qmlEngine(this);
  if (!engine || !window_) co_return std::nullopt;
  if (!folderDialog_) folderDialog_ = std::make_unique<FolderDialogChooser>(engine, window_);
  auto choosing = folderDialog_->chooseFolder(std::move(acceptLabel));
  std::optional<QString> folder = co_await std::move(choosing);
  co_return folder;
}

namespace {

// What the share opening flow reads of this root view: the home's lifecycle, the route stack
// above it, the page key, and the import dialog.
class RootSharePlace final : public ProductSharePlace {
 public:
  explicit RootSharePlace(KorvelRootState* root) : root_(root) {}
  bool foreground() const override {
    KorvelHome* home = root_ ? root_->home() : nullptr;
    return home && home->state().foreground;
  }
  bool exporting() const override {
    KorvelHome* home = root_ ? root_->home() : nullptr;
    return home && home->state().exporting;
  }
  bool homeOnTop() const override { return root_ && root_->homeOnTop(); }
  Task<std::optional<bool>> closePages() override {
    if (!root_) co_return std::nullopt;
    auto closing = root_->closeHomePages();
    const bool closed = co_await std::move(closing);
    co_return closed;
  }
  QString currentPageKey() const override { return root_ ? root_->homePageKey() : QString(); }
  Task<> nextTurn() override {
    Completer<void> turned;
    QTimer::singleShot(0, [turned] { turned.complete(); });
    auto waiting = turned.wait();
    co_await std::move(waiting);
  }
  Task<std::optional<Json>> showSharedProductImport(QString url, SharedProductLoader loader) override {
    if (!root_) co_return std::nullopt;
    auto showing = root_->showSharedProductImport(std::move(url), std::move(loader));
    std::optional<Json> product = co_await std::move(showing);
    co_return product;
  }

 private:
  QPointer<KorvelRootState> root_;
};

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
  exportNavigator_ = std::make_unique<RouteExportNavigator>(*routeStack_, std::move(exportRoutes));
  startup_ = std::make_unique<KorvelStartupController>(appClock());
  connect(startup_.get(), &KorvelStartupController::changed, this, [this] {
    startupRebuilt();
    rebuild();
  });
}

KorvelRootState::~KorvelRootState() {
  *alive_ = false;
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

bool KorvelRootState::connectionPageShown() const {
  for (const RouteHost::RouteId id : routeStack_->routes()) {
    if (!connectionPageProperties(routeStack_->content(id)).isEmpty()) return true;
  }
  return false;
}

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
    if (!context.creation) {
      HomeCreationContext creation;
      std::weak_ptr<HomeConnectionController> connection = context.connectionController;
      creation.api = [connection]() -> std::shared_ptr<KorvelApi> {
        auto controller = connection.lock();
        return controller ? controller->api() : nullptr;
      };
      creation.layout = context.neighbours.layoutSetting;
      QPointer<KorvelRootState> self(this);
      creation.ask = [self](CreationQuestion question) -> Task<std::optional<int>> {
        if (!self) return []() -> Task<std::optional<int>> { co_return std::nullopt; }();
        return self->askCreationQuestion(std::move(question));
      };
      creation.accountSignedIn = !session.token.isEmpty() && session.accountId.has_value();
      creation.presetDialogs = std::make_shared<RoutePresetDialogs>(self);
      creation.referenceScreens = std::make_shared<RouteReferenceScreens>(self);
      creation.importOwnPhotos = [self](Json product, Json settings,
                                        std::function<bool()> unchanged) -> Task<std::optional<Json>> {
        if (!self) return []() -> Task<std::optional<Json>> { co_return std::nullopt; }();
        return self->showOwnPhotoSheet(std::move(product), std::move(settings), std::move(unchanged));
      };
      // This desktop build serves no share channel: the inbox stays empty and the flow idle.
      auto inbox = std::make_shared<ProductShareInbox>(nullptr);
      creation.shareInbox = inbox;
      creation.sharePlace = std::make_shared<RootSharePlace>(this);
      context.neighbours.shareInbox = shareInboxPort(inbox);
      context.creation = std::make_shared<HomeCreation>(std::move(creation));
      std::weak_ptr<HomeCreation> made = context.creation;
      if (!context.tick.openPendingProductShare)
        context.tick.openPendingProductShare = [made] {
          if (auto held = made.lock()) held->shares().openPendingProductShare();
        };
    }
    if (!context.review) context.review = makeReview(context, session, navigation_.get(), this);
    if (!exportLibrary_) exportLibrary_ = std::make_shared<HomeExportLibrary>();
    if (!context.reviewActions) context.reviewActions = makeReviewActions(this, context, folderChooser_, exportLibrary_);
    if (!context.stateObserver) {
      pages_ = makePages(context.connectionController, navigation_.get(), context.clock, context.creation,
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
  if (home_ && home_->review()) {
    reviewHost_ = home_->review()->shared_from_this();
    review_ = std::make_unique<ReviewViewModel>(reviewHost_);
    ReviewViewModel* model = review_.get();
    reviewHost_->onPreview = [model](QString path, QString title, Json slide) {
      model->showPreview(path, title, slide);
    };
    connect(home_, &KorvelHome::stateChanged, model, [this] {
      if (!reviewShown()) return;
      HomeConnectionController* connection = home_ ? home_->connectionController() : nullptr;
      if (connection) registerPhotoClient(connection->api());
      review_->rebuild();
    });
  }
  if (home_) {
    connect(home_, &KorvelHome::stateChanged, this, &KorvelRootState::homeChanged);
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
  Q_EMIT self->homeChanged();
}

std::shared_ptr<HomePages> makePages(std::shared_ptr<HomeConnectionController> connection,
                                     KorvelNavigationController* navigation, Clock* clock,
                                     std::weak_ptr<HomeCreation> creation, std::weak_ptr<HomeReviewActions> actions) {
  HomePagesContext c;
  // The open targets of a dashboard project: a photo's text editor, Text & Arrows, the caption sheet.
  c.editPhotoText = [actions](QString slideId) -> Task<> {
    auto held = actions.lock();
    if (!held) return []() -> Task<> { co_return; }();
    for (const Json& slide : arr(field(held->project(), "slides")))
      if (text(slide, "id") == slideId.toStdString()) return held->editPhotoText(slide);
    return []() -> Task<> { co_return; }();
  };
  c.openOverlayKorvel = [actions]() -> Task<> {
    auto held = actions.lock();
    if (!held) return []() -> Task<> { co_return; }();
    return held->openOverlayKorvel();
  };
  c.openCaption = [actions]() -> Task<> {
    auto held = actions.lock();
    if (!held) return []() -> Task<> { co_return; }();
    return held->openCaption();
  };
  c.saveDraft = [creation] {
    if (auto held = creation.lock()) held->draft().saveDraft();
  };
  c.waitForLocalDraft = [creation]() -> Task<bool> {
    auto held = creation.lock();
    if (!held) return []() -> Task<bool> { co_return false; }();
    return held->draft().waitForLocalDraft();
  };
  c.beginCreation = [creation]() -> Task<> {
    auto held = creation.lock();
    if (!held) return []() -> Task<> { co_return; }();
    return held->starts().beginCreation(std::nullopt);
  };
  c.beginBatchCreation = [creation]() -> Task<> {
    auto held = creation.lock();
    if (!held) return []() -> Task<> { co_return; }();
    return held->requests().beginBatchCreation();
  };
  std::weak_ptr<HomeConnectionController> weak = connection;
  c.api = [weak]() -> std::shared_ptr<KorvelApi> {
    auto controller = weak.lock();
    return controller ? controller->api() : KorvelApi::create();
  };
  c.draftWorkspace = [weak]() -> QString {
    auto controller = weak.lock();
    return controller ? draftWorkspaceOf(*controller->api()) : QString();
  };
  QPointer<KorvelNavigationController> nav = navigation;
  c.navigation = [nav] { return nav.data(); };
  c.record = [](const std::string& name, const Json& fields) {
    if (auto log = KorvelDiagnostics::current()) log->record(name, fields);
  };
  c.clock = clock;
  return std::make_shared<HomePages>(std::move(c));
}

void KorvelRootState::finishConnectionPage(QObject* model, const QVariant& result) {
  const QVariant value = result.metaType() == QMetaType::fromType<QJSValue>() ? result.value<QJSValue>().toVariant() : result;
  // After the input event that finished the page: a route taken away during its own delivery
  // hands the rest of that press to the page under it.
  QPointer<QObject> page(model);
  QTimer::singleShot(0, this, [this, page, value] {
    const auto ids = routeStack_->routes();
    // Only the top route answers; a page below it closed already or is about to.
    if (ids.size() < 2 || !page) return;
    const QVariantMap properties = connectionPageProperties(routeStack_->content(ids.back()));
    if (properties.value(QStringLiteral("model")).value<QObject*>() == page.data()) routeStack_->pop(value);
  });
}

Task<std::optional<int>> KorvelRootState::askCreationQuestion(CreationQuestion question) {
  if (creationQuestion_.isNull()) co_return std::nullopt;
  auto route = std::make_shared<CreationQuestionRoute>();
  route->setQuestion(question.title, question.text, question.buttons, question.emphasised, question.keys);
  RouteOptions options;
  options.kind = RouteKind::Dialog;
  options.name = "creation-question";
  options.maxWidth = 460;
  // The dialog reads its question from the route's properties; the map keeps it alive meanwhile.
  const RouteHost::RouteId id = routeStack_->push(
      options, QVariantMap{{"component", creationQuestion_},
                           {"properties", QVariantMap{{"question", QVariant::fromValue<QObject*>(route.get())}}}});
  creationQuestions_[id] = route;
  connect(route.get(), &CreationQuestionRoute::answered, this, [this, id](int index) {
    const auto routes = routeStack_->routes();
    if (!routes.empty() && routes.back() == id) routeStack_->pop(QVariant(index));
  });
  QPointer<KorvelRootState> self(this);
  auto waiting = routeStack_->result(id);
  const std::optional<QVariant> answer = co_await std::move(waiting);
  if (self) self->creationQuestions_.erase(id);
  if (!answer || !answer->canConvert<int>()) co_return std::nullopt;
  co_return answer->toInt();
}

Task<std::optional<int>> KorvelRootState::showFollowUpForm(QVariant component, std::shared_ptr<FollowUpForm> form,
                                                            std::string name, double maxWidth) {
  if (component.isNull()) co_return std::nullopt;
  RouteOptions options;
  options.kind = RouteKind::Dialog;
  options.name = std::move(name);
  options.maxWidth = maxWidth;
  const RouteHost::RouteId id = routeStack_->push(
      options, QVariantMap{{"component", component},
                           {"properties", QVariantMap{{"form", QVariant::fromValue<QObject*>(form.get())}}}});
  creationQuestions_[id] = form;
  connect(form.get(), &FollowUpForm::answered, this, [this, id](int code) {
    const auto routes = routeStack_->routes();
    if (!routes.empty() && routes.back() == id) routeStack_->pop(QVariant(code));
  });
  QPointer<KorvelRootState> self(this);
  auto waiting = routeStack_->result(id);
  const std::optional<QVariant> answer = co_await std::move(waiting);
  // The form outlives the closing animation a little, as the dialog's fields still read it.
  if (self) QTimer::singleShot(400, self, [self, id] { if (self) self->creationQuestions_.erase(id); });
  if (!answer || !answer->canConvert<int>() || answer->toInt() < 0) co_return std::nullopt;
  co_return answer->toInt();
}

Task<std::optional<QString>> KorvelRootState::askName(QString current) {
  auto form = std::make_shared<RenameForm>(std::move(current));
  auto showing = showFollowUpForm(renameDialog_, form, "rename-project", 468);
  const std::optional<int> code = co_await std::move(showing);
  if (!code) co_return std::nullopt;
  co_return form->name();
}

Task<std::optional<int>> KorvelRootState::askVersion(VersionCompareDialog dialog) {
  HomeReview* host = home_ ? home_->review() : nullptr;
  const QString scope = host ? QString::fromStdString(host->fields().imageCacheScope) : QString();
  auto form = std::make_shared<VersionsForm>(std::move(dialog), scope);
  auto showing = showFollowUpForm(versionsDialog_, form, "compare-versions", 728);
  const std::optional<int> code = co_await std::move(showing);
  co_return code;
}

Task<std::optional<GrowthAnswer>> KorvelRootState::askGrowth(GrowthDialog dialog) {
  auto form = std::make_shared<GrowthForm>(std::move(dialog));
  auto showing = showFollowUpForm(growthDialog_, form, "grow-project", 488);
  const std::optional<int> code = co_await std::move(showing);
  if (!code) co_return std::nullopt;
  co_return form->answer();
}

Task<std::optional<Json>> KorvelRootState::askRepair(ProportionRepairDialog dialog) {
  auto form = std::make_shared<RepairForm>(std::move(dialog));
  auto showing = showFollowUpForm(repairDialog_, form, "photo-repair", 568);
  const std::optional<int> code = co_await std::move(showing);
  if (!code) co_return std::nullopt;
  co_return form->result();
}

Task<std::optional<QString>> KorvelRootState::askPlacementNotes(int engine, int photoCount) {
  QVariantMap properties{{"engine", engine}, {"photoCount", photoCount}};
  auto showing = showCreationDialog(placementNotesDialog_, std::move(properties), nullptr, "placement-notes", 460);
  const std::optional<QVariant> answer = co_await std::move(showing);
  if (!answer || answer->metaType() != QMetaType::fromType<QString>()) co_return std::nullopt;
  co_return answer->toString();
}

void KorvelRootState::showBatchSection() {
  if (!home_ || !pages_ || home_->state().busy) return;
  home_->changeState([](HomeState& s) { s.batchSection = true; });
  pages_->returnToDashboard();
}

Task<std::optional<ShotEditAnswer>> KorvelRootState::askShotEdit(ShotEditDialog dialog) {
  if (shotEditDialog_.isNull()) co_return std::nullopt;
  auto form = std::make_shared<ShotEditForm>();
  form->open(dialog);
  RouteOptions options;
  options.kind = RouteKind::Dialog;
  options.name = "shot-edit";
  options.maxWidth = 528;
  const RouteHost::RouteId id = routeStack_->push(
      options, QVariantMap{{"component", shotEditDialog_},
                           {"properties", QVariantMap{{"form", QVariant::fromValue<QObject*>(form.get())}}}});
  creationQuestions_[id] = form;
  connect(form.get(), &ShotEditForm::answered, this, [this, id](bool saved) {
    const auto routes = routeStack_->routes();
    if (!routes.empty() && routes.back() == id) routeStack_->pop(QVariant(saved));
  });
  QPointer<KorvelRootState> self(this);
  auto waiting = routeStack_->result(id);
  const std::optional<QVariant> answer = co_await std::move(waiting);
  std::optional<ShotEditAnswer> result;
  if (answer && answer->toBool()) result = ShotEditAnswer{form->title(), form->prompt()};
  // The form outlives the closing animation a little, as the dialog's fields still read it.
  if (self) QTimer::singleShot(400, self, [self, id] { if (self) self->creationQuestions_.erase(id); });
  co_return result;
}

Task<std::optional<QVariant>> KorvelRootState::showCreationDialog(QVariant component, QVariantMap properties,
                                                                   std::shared_ptr<QObject> model, std::string name,
                                                                   double maxWidth) {
  if (component.isNull()) co_return std::nullopt;
  auto route = std::make_shared<CreationDialogRoute>();
  properties.insert(QStringLiteral("route"), QVariant::fromValue<QObject*>(route.get()));
  RouteOptions options;
  options.kind = RouteKind::Dialog;
  options.name = std::move(name);
  options.maxWidth = maxWidth;
  const RouteHost::RouteId id =
      routeStack_->push(options, QVariantMap{{"component", component}, {"properties", properties}});
  // The route and its model live while the dialog is shown.
  creationQuestions_[id] = route;
  if (model) creationDialogModels_[id] = std::move(model);
  connect(route.get(), &CreationDialogRoute::finished, this, [this, id](const QVariant& result) {
    const QVariant value =
        result.metaType() == QMetaType::fromType<QJSValue>() ? result.value<QJSValue>().toVariant() : result;
    const auto routes = routeStack_->routes();
    if (!routes.empty() && routes.back() == id) routeStack_->pop(value);
  });
  QPointer<KorvelRootState> self(this);
  auto waiting = routeStack_->result(id);
  std::optional<QVariant> answer = co_await std::move(waiting);
  if (self) {
    self->creationQuestions_.erase(id);
    self->creationDialogModels_.erase(id);
  }
  co_return answer;
}

Task<std::optional<PresetsDialogResult>> KorvelRootState::choosePreset() {
  HomeCreation* creation = home_ ? home_->creation() : nullptr;
  if (!creation) co_return std::nullopt;
  auto model = std::make_shared<CreativePresetsDialogModel>();
  model->attach(creation, &creation->presets());
  QPointer<KorvelRootState> self(this);
  QPointer<KorvelHome> home = home_;
  auto showing = showCreationDialog(presetsDialog_, {{"model", QVariant::fromValue<QObject*>(model.get())}}, model,
                                    "creative-presets", 460);
  const std::optional<QVariant> answer = co_await std::move(showing);
  if (!self || !home || !answer) co_return std::nullopt;
  const QString result = answer->toString();
  if (result == QLatin1String("save")) co_return PresetsDialogResult{true, Json()};
  if (result.isEmpty()) co_return std::nullopt;  // "Close"
  // The row tapped, by its name, from the list as it stands now.
  for (const Json& preset : arr(home->state().creativePresets))
    if (text(preset, "name") == result.toStdString()) co_return PresetsDialogResult{false, preset};
  co_return std::nullopt;
}

Task<std::optional<QString>> KorvelRootState::askPresetName() {
  auto form = std::make_shared<SavePresetForm>();
  if (home_ && home_->state().busy) form->setBusyReason(home_->creation() ? home_->creation()->controlReason() : QString());
  QPointer<KorvelRootState> self(this);
  auto showing = showCreationDialog(presetNameDialog_, {{"form", QVariant::fromValue<QObject*>(form.get())}}, form,
                                    "save-creative-preset", 420);
  const std::optional<QVariant> answer = co_await std::move(showing);
  if (!self || !answer || !answer->toBool()) co_return std::nullopt;
  co_return form->name();
}

Task<std::optional<Json>> KorvelRootState::showSharedProductImport(QString url, SharedProductLoader loader) {
  if (sharedImport_.isNull()) co_return std::nullopt;
  auto state = std::make_shared<SharedProductImportState>(std::move(url), std::move(loader));
  auto view = std::make_shared<SharedProductImportView>();
  view->setState(state);
  RouteOptions options;
  options.kind = RouteKind::Dialog;
  options.name = "shared-product-import";
  options.barrierDismissible = false;
  options.maxWidth = 460;
  const RouteHost::RouteId id = routeStack_->push(
      options, QVariantMap{{"component", sharedImport_},
                           {"properties", QVariantMap{{"model", QVariant::fromValue<QObject*>(view.get())}}}});
  sharedImports_[id] = view;
  QPointer<KorvelRootState> self(this);
  // The route leaving by any other way closes the dialog without a product.
  auto ended = routeStack_->result(id);
  [](Task<std::optional<QVariant>> ending, std::shared_ptr<SharedProductImportState> held) -> Task<> {
    co_await std::move(ending);
    held->close();
  }(std::move(ended), state);
  state->load();
  auto answering = state->result();
  std::optional<Json> product = co_await std::move(answering);
  if (self) {
    const auto routes = self->routeStack_->routes();
    if (!routes.empty() && routes.back() == id) self->routeStack_->pop(QVariant());
    self->sharedImports_.erase(id);
  }
  co_return product;
}

std::shared_ptr<KorvelApi> KorvelRootState::referenceApi() {
  HomeConnectionController* connection = home_ ? home_->connectionController() : nullptr;
  if (!connection) return nullptr;
  auto api = connection->api();
  registerPhotoClient(api);
  return api;
}

Task<std::optional<QStringList>> KorvelRootState::showReferenceSheet(Json project) {
  auto api = referenceApi();
  if (referenceSheet_.isNull() || !api) co_return std::nullopt;
  PhotoFileChooser* files = photoFileChooser();
  const QVariant component = referenceSheet_;
  auto content = [component](QObject* sheet) -> QVariant {
    return QVariantMap{{"component", component}, {"properties", QVariantMap{{"sheet", QVariant::fromValue(sheet)}}}};
  };
  const QString scope = QString::fromStdString(api->imageCacheScope());
  auto showing = showReferenceSelectionSheet(routeStack_.get(), std::move(content), api, scope, std::move(project),
                                             files);
  std::optional<QStringList> keys = co_await std::move(showing);
  co_return keys;
}

PhotoFileChooser* KorvelRootState::photoFileChooser() {
  if (photoChooser_) return photoChooser_;
  if (!photoFiles_) photoFiles_ = std::make_unique<PhotoFileDialogChooser>(qmlEngine(this), window_.data());
  return photoFiles_.get();
}

Task<std::optional<Json>> KorvelRootState::showOwnPhotoSheet(Json product, Json settings,
                                                            std::function<bool()> isCurrent) {
  auto api = referenceApi();
  if (ownPhotoSheet_.isNull() || !api) co_return std::nullopt;
  PhotoFileChooser* files = photoFileChooser();
  const QVariant component = ownPhotoSheet_;
  auto content = [component](QObject* sheet) -> QVariant {
    return QVariantMap{{"component", component}, {"properties", QVariantMap{{"sheet", QVariant::fromValue(sheet)}}}};
  };
  // The sheet can outlive the home whose wizard opened it (the route stack is the root's): a home
  // that went is never current, and its test is not called again.
  QPointer<KorvelHome> home = home_;
  std::function<bool()> current = [home, isCurrent = std::move(isCurrent)] { return home && isCurrent && isCurrent(); };
  // The demo's library lives in memory and takes no photos: the sheet says so instead of sending.
  QString refusal = api->base == kShowcaseBase ? own_photo_sheet_text::kDemoRefusal : QString();
  auto showing = showOwnPhotoImportSheet(routeStack_.get(), std::move(content), api, std::move(product),
                                         std::move(settings), current, files, std::move(refusal));
  std::optional<Json> project = co_await std::move(showing);
  // The wizard moved on while the import finished: it applies nothing, so say where the photos went.
  if (project && !current()) {
    ToastOptions options;
    options.type = KorvelToastType::info;
    KorvelToast::show(QStringLiteral("Your photos are saved as a slideshow in your library."), options);
  }
  co_return project;
}

Task<> KorvelRootState::showBatchComposer(std::shared_ptr<BatchQueue> queue, std::function<void()> onQueued) {
  const QVariant component = appComponent(QStringLiteral("BatchComposerSheet.qml"));
  if (component.isNull() || !queue || !home_) co_return;
  auto content = [component](QObject* sheet) -> QVariant {
    return QVariantMap{{"component", component}, {"properties", QVariantMap{{"sheet", QVariant::fromValue(sheet)}}}};
  };
  QPointer<KorvelRootState> self(this);
  BatchComposerEnvironment env;
  env.api = home_->connectionController()->api();
  env.compositionV2 = [] { return OverlayPlacementSetting::instance()->enabled(); };
  env.ask = [self](CreationQuestion question) -> Task<std::optional<int>> {
    if (!self) return []() -> Task<std::optional<int>> { co_return std::nullopt; }();
    return self->askCreationQuestion(std::move(question));
  };
  env.onQueued = std::move(onQueued);
  auto showing = korvel::showBatchComposer(routeStack_.get(), std::move(content), std::move(queue), std::move(env));
  co_await std::move(showing);
}

Task<std::optional<ReferenceViewsAnswer>> KorvelRootState::showReferenceViews(ReferenceViewsInputs inputs) {
  auto api = referenceApi();
  const QString scope = api ? QString::fromStdString(api->imageCacheScope()) : QString();
  auto model = std::make_shared<ReferenceViewsDialogModel>(inputs, scope);
  auto showing = showCreationDialog(referenceViews_, {{"model", QVariant::fromValue<QObject*>(model.get())}}, model,
                                    "reference-views", 600);
  const std::optional<QVariant> answer = co_await std::move(showing);
  if (!answer) co_return std::nullopt;
  if (answer->toString() == QLatin1String("use_main")) co_return ReferenceViewsAnswer::useMain;
  if (answer->toString() == QLatin1String("automatic")) co_return ReferenceViewsAnswer::automaticViews;
  co_return std::nullopt;
}

Task<std::optional<bool>> KorvelRootState::showProductFacts(std::shared_ptr<QString> facts) {
  auto form = std::make_shared<ProductFactsForm>(facts ? *facts : QString());
  auto showing = showCreationDialog(productFacts_, {{"form", QVariant::fromValue<QObject*>(form.get())}}, form,
                                    "product-facts", 500);
  const std::optional<QVariant> answer = co_await std::move(showing);
  if (!answer || answer->metaType() != QMetaType::fromType<bool>()) co_return std::nullopt;
  if (facts) *facts = form->text();
  co_return answer->toBool();
}

bool KorvelRootState::homeOnTop() const { return routeStack_->routes().size() <= 1; }

Task<bool> KorvelRootState::closeHomePages() {
  auto closing = navigation_->closePages();
  const bool closed = co_await std::move(closing);
  co_return closed;
}

QString KorvelRootState::homePageKey() const {
  if (!pages_) return {};
  const KorvelPageKey key = pages_->currentPage().key();
  return QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
      .arg(key.scope, key.dashboard ? QStringLiteral("1") : QStringLiteral("0"), QString::number(key.tab),
           key.section.value_or(QStringLiteral("-")), QString::number(key.stage),
           QString::fromStdString(key.projectId.value_or("-")), QString::fromStdString(key.productId.value_or("-")));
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

Task<> KorvelRootState::showEditorShortcuts() {
  const QVariant component = shortcutsDialog_;
  auto content = [component](QObject* dialog) -> QVariant {
    return QVariantMap{{"component", component}, {"properties", QVariantMap{{"dialog", QVariant::fromValue(dialog)}}}};
  };
  auto showing = showKorvelEditorShortcuts(*routeStack_, std::move(content));
  co_await std::move(showing);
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
  if (HomeCreation* creation = home->creation()) {
    discoverPage_ = std::make_unique<DesktopDiscoverPageModel>();
    discoverPage_->attach(creation, &creation->discovery(), &creation->product(), productFirstSetup(*creation));
    productPage_ = std::make_unique<ProductPageView>();
    productPage_->attach(creation, &creation->product());
    productPage_->onReviewReferences = [creation] { (void)creation->references().editReferenceViews(false); };
    // Demo and stored product pictures load through the client that serves the creation.
    const auto photoScope = [connection] {
      const auto api = connection->api();
      return api ? QString::fromStdString(api->imageCacheScope()) : QString();
    };
    discoverPage_->photoScopeOf = photoScope;
    productPage_->photoScopeOf = photoScope;
    connect(home, &KorvelHome::stateChanged, this, [this] {
      if (discoverPage_) discoverPage_->refresh();
      if (productPage_) productPage_->refresh();
    });
  }
  if (pages_) pages_->attach(home);
  // The layout setting's listener: the home rebuilds and, on the workflow page, saves the draft.
  connect(ProductFirstLayoutSetting::current().get(), &ProductFirstLayoutSetting::changed, home,
          [home] { home->layoutPreferenceChanged(); });
  const HomeSession session = gate_ ? homeSessionOf(*gate_) : HomeSession();
  ConnectionHeaderContext h;
  h.navigation = [this] { return navigation_.get(); };
  h.home = home;
  h.api = [connection] { return connection->api(); };
  // One adapter per opened library, so the header's cached project labels survive between frames.
  h.library = [connection, held = std::make_shared<std::shared_ptr<LinkedHeaderLibrary>>()] {
    auto* linked = dynamic_cast<LinkedKorvelLibrary*>(connection->linked().get());
    if (!linked) return std::shared_ptr<HeaderLibrary>();
    if (!*held || (*held)->library() != linked->library()) *held = std::make_shared<LinkedHeaderLibrary>(linked->library());
    return std::shared_ptr<HeaderLibrary>(*held);
  };
  h.activeTasks = [] { return std::vector<HeaderTask>(); };
  h.checkingPairing = [connection] { return connection->checkingPairing(); };
  h.directHealth = [connection] { return connection->directHealth(); };
  h.record = [](const std::string& name, const Json& fields) {
    if (auto log = KorvelDiagnostics::current()) log->record(name, fields);
  };
  h.settings = [connection] { return connection->settings(); };
  h.retryConnections = [connection] { return connection->retryConnections(); };
  h.session = session.kind;
  h.pointAtDemo = [connection] { connection->pointAtDemo(); };
  header_ = std::make_unique<ConnectionHeader>(std::move(h));
  ConnectionHeader* header = header_.get();
  connection->setHeaderHooks({[header] { header->updateConnectionHeader(); },
                              [header](std::optional<ConnectionPeerHealth>) { header->updateConnectionHealth(); }});
  auto alive = alive_;
  build_ = std::make_unique<HomeBuild>(*home, *connection, [this, alive](std::function<void()> f) {
    if (*alive) afterFrame(std::move(f));
  });
  build_->setStartup(startup_.get());
  dashboardSlot_ = std::make_unique<HomeDashboardSlot>();
  // The home's lifecycle handler: the dashboard refreshes on its return to the foreground.
  {
    QPointer<KorvelRootState> self(this);
    connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, home, [self] {
      if (DashboardModel* model = self ? self->dashboardModel() : nullptr) model->lifecycleChanged(applicationInForeground());
    });
  }
  dashboardParts_ = {};
  dashboardParts_.batchQueue = dashboardBatchQueue(home->batchQueue());
  dashboardParts_.exportLibrary = exportLibrary_ ? exportLibrary_ : std::make_shared<HomeExportLibrary>();
  badge_ = std::make_unique<KorvelConnectionBadgeState>(navigation_.get(), accountSession(), appClock(),
                                                        veltoReducedMotion());
  badge_->showSheet = [this] {
    if (badgeSheet_.isNull()) return;
    RouteOptions sheet;
    sheet.kind = RouteKind::Sheet;
    sheet.name = "connection-quick-status";
    sheet.scrollControlled = true;
    // The sheet reads the badge it was opened from.
    badgeSheetRoute_ = routeStack_->push(
        sheet, QVariantMap{{"component", badgeSheet_},
                           {"properties", QVariantMap{{"badge", QVariant::fromValue<QObject*>(badge_.get())}}}});
  };
  badge_->closeSheet = [this] {
    if (badgeSheetRoute_) routeStack_->remove(*badgeSheetRoute_);
    badgeSheetRoute_.reset();
  };
  badge_->toast = [](const QString& message, const QString& detail, const QString& details, int ms) {
    ToastOptions options;
    options.type = KorvelToastType::warning;
    options.detail = detail;
    options.details = details;
    options.duration = std::chrono::milliseconds(ms);
    KorvelToast::show(message, options);
  };
  wireWorkflow(home, connection);
  // A home that a newer root view replaced takes its wiring with it.
  connect(home, &QObject::destroyed, this, [this] { dropHomeWiring(); });
  connect(home, &KorvelHome::stateChanged, this, &KorvelRootState::rebuild);
  rebuild();
}

void KorvelRootState::wireWorkflow(KorvelHome* home, HomeConnectionController* connection) {
  HomeCreation* creation = home->creation();
  if (!creation) return;
  HomeWorkflowContext w;
  w.home = home;
  w.connection = connection;
  w.navigation = navigation_.get();
  ConnectionHeader* header = header_.get();
  w.destination = [header](const QString& path) { return header->actionDestination(path); };
  std::weak_ptr<HomePages> pages = pages_;
  w.backToPreviousPage = [pages] {
    if (auto held = pages.lock()) held->backToPreviousPage();
  };
  // The review decides its own layout; before it shows, the product-first setting stands in.
  w.horizontalReview = [this, creation] {
    if (review_ && reviewShown()) return review_->horizontal();
    return creation->productFirstLayout();
  };
  workflowPort_ = std::make_unique<HomeWorkflowPort>(std::move(w));
  layoutControl_ = std::make_unique<LayoutPreferenceControl>(ProductFirstLayoutSetting::current(),
                                                             [](const LayoutTileToast& t) {
                                                               ToastOptions options;
                                                               options.type = KorvelToastType::error;
                                                               options.detail = t.message;
                                                               options.details = t.detail;
                                                               options.duration = std::chrono::milliseconds(t.durationMs);
                                                               KorvelToast::show(t.title, options);
                                                             });
  enableLayoutControl(this, home, home->draftRestored());
  overlaySettings_ = std::make_unique<KorvelOverlaySettingsState>();
  editorTile_ = std::make_unique<TiktokEditorSettingTileState>([](const QString& title, const QString& detail) {
    ToastOptions options;
    options.type = KorvelToastType::error;
    options.detail = detail;
    KorvelToast::show(title, options);
  });
  workflow_ = std::make_unique<CreationWorkflowView>();
  workflow_->setRequests(&creation->requests());
  std::weak_ptr<HomeReview> reviewHost = reviewHost_;
  workflow_->storyboard()->onEditShot = [reviewHost](int index) {
    if (auto held = reviewHost.lock()) ignoringFailure(editShot(*held, index, false));
  };
  workflow_->attach(creation, &creation->draft(), &creation->scenes(), &creation->starts(), &creation->presets(),
                    workflowPort_.get());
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
  // The post-frame step, once per frame.
  if (postFramePending_) return;
  postFramePending_ = true;
  afterFrame([this, alive] {
    if (!*alive) return;
    postFramePending_ = false;
    postFrame();
  });
}

HomeDashboardCalls KorvelRootState::dashboardCalls() {
  HomeDashboardCalls calls;
  KorvelStartupController* startup = startup_.get();
  calls.finishStartup = [startup] { startup->finish(); };
  QPointer<KorvelHome> home = home_;
  calls.beginBatchCreation = [home] {
    if (home && home->creation()) ignoringFailure(home->creation()->requests().beginBatchCreation());
  };
  // The dashboard's create buttons and the quick tour's "Let’s create": a new slideshow's setup.
  calls.beginCreation = [home](std::optional<QString> scene) -> Task<> {
    if (!home || !home->creation()) return []() -> Task<> { co_return; }();
    return home->creation()->starts().beginCreation(std::move(scene));
  };
  {
    QPointer<KorvelRootState> root(this);
    calls.composeBatch = [root](std::shared_ptr<BatchQueue> queue, std::function<void()> onQueued) -> Task<> {
      if (!root) return []() -> Task<> { co_return; }();
      return root->showBatchComposer(std::move(queue), std::move(onQueued));
    };
  }
  std::weak_ptr<HomePages> weakPages = pages_;
  calls.openDashboardProject = [weakPages](Json project, std::optional<QString> target, bool openEditor) -> Task<> {
    auto pages = weakPages.lock();
    if (!pages) return []() -> Task<> { co_return; }();
    return pages->openDashboardProject(std::move(project), std::move(target), openEditor);
  };
  // "Export slideshow" of an account slideshow: the review's batch export of that project.
  calls.exportBatchProject = [home](Json project) -> Task<> {
    if (!home || !home->reviewActions()) return []() -> Task<> { co_return; }();
    return home->reviewActions()->exportBatchProject(std::move(project));
  };
  // The dashboard moved on its own (a section opened or closed): the home follows after this
  // step, so a report made while the dashboard is presented never re-enters the build.
  QPointer<KorvelRootState> self(this);
  calls.pageChanged = [self](int tab, std::optional<QString> section) {
    QTimer::singleShot(0, self, [self, tab, section] {
      if (!self || !self->home_ || !self->home_->mounted()) return;
      const HomeState& s = self->home_->state();
      const bool batch = section == QStringLiteral("Batch");
      if (s.tab == tab && s.batchSection == batch && (batch || s.section == section)) return;
      self->home_->changeState([&](HomeState& st) {
        st.tab = tab;
        st.batchSection = batch;
        st.section = batch ? std::nullopt : section;
      });
    });
  };
  return calls;
}

namespace {

// The dashboard's yes/no questions in the App's question dialog: "Cancel", then the action.
Task<bool> askDashboardQuestion(QPointer<KorvelRootState> root, DashboardQuestion question) {
  if (!root) co_return false;
  CreationQuestion asked{question.title, question.text, {QStringLiteral("Cancel"), question.confirm}, 1,
                         {QString(), question.confirmKey}};
  auto asking = root->askCreationQuestion(std::move(asked));
  const std::optional<int> answer = co_await std::move(asking);
  co_return answer == 1;
}

}  // namespace

namespace {

// Personal library: the pages the library's "Manage" menu opens on this root view.
class RootPageOpener final : public DashboardPageOpener {
 public:
  explicit RootPageOpener(KorvelRootState* root) : root_(root) {}
  bool hasPersonalLibrary() const override { return true; }
  bool hasArchive() const override { return true; }
  Task<> openArchive(std::shared_ptr<KorvelApi> api) override {
    if (!root_) co_return;
    auto showing = root_->showProjectArchive(std::move(api));
    co_await std::move(showing);
  }
  Task<> openPersonalLibrary() override {
    if (!root_) co_return;
    auto showing = root_->showPersonalLibrary();
    co_await std::move(showing);
  }

 private:
  QPointer<KorvelRootState> root_;
};

}  // namespace

Task<> KorvelRootState::showPersonalLibrary() {
  const QVariant component = appComponent(QStringLiteral("CloudPersonalLibraryPage.qml"));
  if (component.isNull()) co_return;
  if (!folderChooser_) folderChooser_ = std::make_shared<RootFolderChooser>(this);
  CloudPersonalLibraryContext context;
  try {
    context.documents = PlatformPlugins::instance().folders()->documents();
  } catch (const MissingPlugin&) {
    // no documents folder: its library is left out
  }
  context.executableDirectory = QCoreApplication::applicationDirPath();
  context.folderChooser = folderChooser_;
  auto page = std::make_shared<CloudPersonalLibraryPage>(std::move(context));
  RouteOptions options;
  options.kind = RouteKind::Page;
  options.name = "cloud-personal-library";
  const RouteHost::RouteId id = routeStack_->push(
      options, QVariantMap{{"component", component},
                           {"properties", QVariantMap{{"page", QVariant::fromValue<QObject*>(page.get())}}}});
  connect(page.get(), &CloudPersonalLibraryPage::closeRequested, this, [this, id] {
    const auto routes = routeStack_->routes();
    if (!routes.empty() && routes.back() == id) routeStack_->pop(QVariant());
  });
  ignoringFailure(page->load());
  QPointer<KorvelRootState> self(this);
  auto waiting = routeStack_->result(id);
  co_await std::move(waiting);
  // The page reads its model until its closing transition has ended.
  if (self) {
    auto closing = self->routeStack_->closed(id);
    co_await std::move(closing);
  }
}

Task<> KorvelRootState::showProjectArchive(std::shared_ptr<KorvelApi> api) {
  const QVariant component = appComponent(QStringLiteral("ProjectArchivePage.qml"));
  if (component.isNull() || !api) co_return;
  QPointer<KorvelRootState> self(this);
  ProjectArchiveContext context;
  context.api = std::move(api);
  context.demoBase = kShowcaseBase;
  context.confirm = [self](ArchiveQuestion question) -> Task<bool> {
    return askDashboardQuestion(self, DashboardQuestion{question.title, question.text, question.confirm,
                                                        question.confirmKey});
  };
  auto page = std::make_shared<ProjectArchiveScreen>(std::move(context));
  RouteOptions options;
  options.kind = RouteKind::Page;
  options.name = "project-archive";
  const RouteHost::RouteId id = routeStack_->push(
      options, QVariantMap{{"component", component},
                           {"properties", QVariantMap{{"page", QVariant::fromValue<QObject*>(page.get())}}}});
  connect(page.get(), &ProjectArchiveScreen::closeRequested, this, [this, id] {
    const auto routes = routeStack_->routes();
    if (!routes.empty() && routes.back() == id) routeStack_->pop(QVariant());
  });
  ignoringFailure(page->load());
  auto waiting = routeStack_->result(id);
  co_await std::move(waiting);
  // The page reads its model until its closing transition has ended.
  if (self) {
    auto closing = self->routeStack_->closed(id);
    co_await std::move(closing);
  }
}

namespace {

// The dashboard's notifications as the App's toast.
class ToastPort final : public DashboardToasts {
 public:
  void show(DashboardToast toast) override {
    ToastOptions options;
    options.type = toast.type == DashboardToast::Type::error     ? KorvelToastType::error
                   : toast.type == DashboardToast::Type::warning ? KorvelToastType::warning
                   : toast.type == DashboardToast::Type::success ? KorvelToastType::success
                                                                 : KorvelToastType::info;
    options.detail = toast.detail;
    options.details = toast.details;
    options.icon = toast.icon;
    options.duration = std::chrono::milliseconds(toast.durationMs);
    KorvelToast::show(toast.message, options);
  }
};

}  // namespace

DashboardServices KorvelRootState::dashboardServices() {
  DashboardServices services;
  QPointer<KorvelRootState> root(this);
  // The Inbox's history sheet on this view's route stack; its toasts.
  services.routes = [root]() -> RouteHost* { return root ? &root->stack() : nullptr; };
  services.component = [root](const QString& file) { return root ? root->appComponent(file) : QVariant(); };
  services.toasts = std::make_shared<ToastPort>();
  services.ask = [root](DashboardQuestion question) { return askDashboardQuestion(root, std::move(question)); };
  services.creatorProfile = std::make_shared<CreatorProfilePort>(CreatorProfileStore::instance());
  // Milestones: restored at start; the Inbox reads its activities and its notifications switch.
  services.milestones = std::make_shared<MilestonesPort>(KorvelMilestones::current());
  services.pages = std::make_shared<RootPageOpener>(this);
  services.session = std::make_shared<CloudSessionPort>(CloudSession::instance());
  services.openAccountPage = [root] { if (root) root->openAccountPage(); };
  services.navigation = std::make_shared<NavigationDashboardPort>(navigation_.get());
  KorvelNavigationController* navigation = navigation_.get();
  services.routeIsCurrent = [navigation] { return navigation->onlyHome(); };
  services.dropFocus = [navigation] {
    if (navigation->dropFocus) navigation->dropFocus();
  };
  services.demoProjectIds = [] {
    std::vector<std::string> ids;
    for (const Json* project : KorvelShowcaseBackend::instance().activeProjects()) ids.push_back(text(*project, "id"));
    return ids;
  };
  services.demoSampleExports = [] { return KorvelShowcaseBackend::instance().sampleExports(); };
  // The account exports panel: its ZIPs go where the save dialog answers, its post text to the copy dialog.
  services.cloudExports.saveChooser = saveChooser();
  services.cloudExports.showCopy = [root](ExportCopy copy) -> Task<> {
    if (!root) return noExportCopy();
    HomeConnectionController* connection = root->home_ ? root->home_->connectionController() : nullptr;
    return showExportCopyDialog(root->exportNavigator(), std::move(copy), std::nullopt,
                                connection ? connection->api() : nullptr, std::nullopt, {});
  };
  // The dashboard's own dialogs, and the quick tour that opens by itself at start-up.
  if (!modalPresenter_) modalPresenter_ = std::make_shared<RouteModalPresenter>(this);
  services.modals = modalPresenter_;
  services.openTutorial = [root] {
    if (DashboardModel* model = root ? root->dashboardModel() : nullptr) ignoringFailure(model->tutorial());
  };
  services.log = [](const QString& line) { qInfo().noquote() << "Korvel dashboard:" << line; };
  services.foreground = [] { return applicationInForeground(); };
  services.loadTiktokSetting = [](std::shared_ptr<PreferenceStore> preferences) {
    Task<> loading = TiktokEditorSetting::instance()->load(std::move(preferences));
    (void)loading;  // runs to its end; a failed read keeps the value
  };
  {
    // The library pages' dialogs, and the shell's cover network test for the idle warm-up.
    QPointer<KorvelRootState> self(this);
    CaptionSheetOpener sheet = [self](std::shared_ptr<KorvelApi> api, Json project, bool generateIfMissing) {
      ActionDestinationResolver destination = [self](const QString& path) -> std::optional<KorvelActionDestination> {
        if (!self || !self->navigation().actionDestination) return std::nullopt;
        return self->navigation().actionDestination(path);
      };
      return showCaptionSheet(self ? self->exportNavigator() : nullptr, std::move(api), std::move(project),
                              generateIfMissing, std::move(destination));
    };
    auto prompts = std::make_shared<RootLibraryPrompts>(this, std::move(sheet));
    prompts->scope = [self]() -> QString {
      HomeConnectionController* connection = self && self->home_ ? self->home_->connectionController() : nullptr;
      auto api = connection ? connection->api() : nullptr;
      return api ? QString::fromStdString(api->imageCacheScope()) : QString();
    };
    services.prompts = std::move(prompts);
    services.profilePrompts = std::make_shared<RootProfilePrompts>(this);
    services.privacyAccount = []() -> std::optional<ProfilePrivacyAccount> {
      const CloudSession& session = CloudSession::instance();
      if (session.demo() || !session.token() || !session.accountId()) return std::nullopt;
      const QString who = session.name() ? QString::fromStdString(*session.name()) : QString();
      const QString model = QString::fromStdString(OverlayModelSetting::instance()->selected());
      return ProfilePrivacyAccount{
          who.isEmpty() ? QStringLiteral("your Korvel account's cloud workspace")
                        : QStringLiteral("the cloud workspace of your Korvel account (%1)").arg(who),
          model.isEmpty() ? QStringLiteral("the text model your Text & Arrows setting names") : model};
    };
    services.previews.coverNetworkAllowed = [] { return coverNetworkAllowed(CloudSession::instance().messenger()); };
  }
  return services;
}

DashboardBatchReviewEnvironment KorvelRootState::batchReviewEnvironment() {
  DashboardBatchReviewEnvironment env;
  QPointer<KorvelRootState> self(this);
  env.location = [self]() -> std::shared_ptr<BatchReviewLocation> {
    return self && self->home_ && self->home_->review() ? self->home_->review()->batchReviewLocation() : nullptr;
  };
  env.confirm = [self](ReplanQuestion question) -> Task<bool> {
    return askDashboardQuestion(self, DashboardQuestion{question.title, question.text,
                                                        QStringLiteral("Start new plan"),
                                                        QStringLiteral("confirm-batch-replan")});
  };
  env.placementEngine = [] { return OverlayModelSetting::instance()->engine(); };
  env.placementNotes = [self](std::int64_t photos) -> Task<std::optional<QString>> {
    if (!self) return []() -> Task<std::optional<QString>> { co_return std::nullopt; }();
    const int engine = OverlayModelSetting::instance()->engine();
    return self->askPlacementNotes(engine, static_cast<int>(std::clamp<std::int64_t>(photos, 1, 1000)));
  };
  env.session = [] {
    const CloudSession& session = CloudSession::instance();
    return ReviewSession{session.generation(), session.token().has_value() && session.accountId().has_value()};
  };
  env.ask = [self](CreationQuestion question) -> Task<std::optional<int>> {
    if (!self) return []() -> Task<std::optional<int>> { co_return std::nullopt; }();
    return self->askCreationQuestion(std::move(question));
  };
  env.chooseVersion = [self](ProjectList versions) -> Task<std::optional<ProjectRef>> {
    if (!self || !self->dashboardView_ || !self->dashboardView_->versionChooser())
      return []() -> Task<std::optional<ProjectRef>> { co_return std::nullopt; }();
    return self->dashboardView_->versionChooser()(std::move(versions));
  };
  return env;
}

void KorvelRootState::registerPhotoClient(const std::shared_ptr<KorvelApi>& api) {
  QQmlEngine* engine = qmlEngine(this);
  if (KorvelPhotoProvider* provider = engine ? KorvelPhotoProvider::of(engine) : nullptr; provider && api)
    provider->connections().add(api);
}

void KorvelRootState::presentDashboard() {
  HomeConnectionController* connection = home_ ? home_->connectionController() : nullptr;
  if (!dashboardSlot_ || !connection) return;
  registerPhotoClient(connection->api());  // the recent tiles' covers
  const HomeState& s = home_->state();
  dashboardParts_.section = s.batchSection ? std::optional<QString>(QStringLiteral("Batch")) : s.section;
  dashboardParts_.overlayTasks = home_->overlayTasks() ? home_->overlayTasks()->service() : nullptr;
  dashboardParts_.exportLedger = connection->cloud() ? connection->cloud()->exportLedger() : nullptr;
  DashboardModel* before = dashboardSlot_->dashboard();
  // The services reach only a new dashboard.
  const bool same = before && dashboardSlot_->key() == built_.dashboardKey;
  DashboardModel& model = dashboardSlot_->present(
      built_.dashboardKey, homeDashboardConfiguration(*home_, *connection, *build_, dashboardCalls(), dashboardParts_),
      same ? DashboardServices() : dashboardServices());
  if (&model == before && dashboardView_) return;
  // Another back end made a new dashboard: a new view over it.
  const double width = dashboardView_ ? dashboardView_->width() : 0;
  dashboardBatchReview_.reset();
  dashboardView_ = std::make_unique<DashboardView>(&model);
  if (width > 0) dashboardView_->setWidth(width);
  dashboardBatchReview_ = std::make_unique<DashboardBatchReview>(&model, batchReviewEnvironment());
  dashboardView_->setBatchReview(dashboardBatchReview_.get());
  if (!modalPresenter_) modalPresenter_ = std::make_shared<RouteModalPresenter>(this);
  std::weak_ptr<ModalPresenter> presenter = modalPresenter_;
  QPointer<KorvelRootState> self(this);
  dashboardView_->setVersionChooser([presenter, self](ProjectList versions) {
    HomeConnectionController* connection = self && self->home_ ? self->home_->connectionController() : nullptr;
    auto api = connection ? connection->api() : nullptr;
    const std::string scope = api ? api->imageCacheScope() : std::string();
    PhotoBuilder photo = [scope](const Json&, const Json& slide) {
      const std::string asset = text(slide, "asset");
      return asset.empty() || scope.empty() ? QString() : korvelPhotoUrl(scope, 0, asset).toString();
    };
    return chooseProjectVersion(presenter.lock(), std::move(versions), std::move(photo));
  });
  Q_EMIT homeChanged();
}

void KorvelRootState::postFrame() {
  if (!home_ || !home_->mounted() || !header_) return;
  header_->updateConnectionHeader();
  if (pages_) navigation_->updateBackAvailability(pages_->history().canGoBack());
  const HomeState& s = home_->state();
  const bool workflow = !s.dashboard;
  std::optional<QString> section;
  if (!workflow) section = s.batchSection ? std::optional<QString>(QStringLiteral("Batch")) : s.section;
  navigation_->update(workflow && s.stage <= 3, s.busy && !s.exporting, section, workflow ? 2 : s.tab,
                      workflow /* the product-first layout is off until its setting lands */);
}

}  // namespace korvel
