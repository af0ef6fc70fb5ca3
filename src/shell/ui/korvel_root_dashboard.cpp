// The root view's dashboard area: the pages' history, the dashboard's calls and services, its
// batch review and the library pages it opens.

#include "shell/ui/korvel_root.h"
#include "shell/ui/korvel_root_parts.h"

#include "base/platform/standard_folders.h"
#include "shell/account_export_ledger.h"

#include "base/allocator_tuning.h"
#include "base/task_failures.h"
#include "batches/batch_composer.h"
#include "batches/batch_queue.h"
#include "dashboard/dashboard_batch_review.h"
#include "creation/generation_submissions.h"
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

// Resumed or inactive: the application is on screen. Read from the one lifecycle the home's
// tick and the work budget follow, so the dashboard never disagrees with them.
bool applicationInForeground() {
  const AppLifecycleState state = AppLifecycle::instance().state();
  return state == AppLifecycleState::resumed || state == AppLifecycleState::inactive;
}

}  // namespace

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

std::shared_ptr<HomePages> root_parts::makePages(std::shared_ptr<HomeConnectionController> connection,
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
  if (!folderChooser_) folderChooser_ = std::make_shared<root_parts::RootFolderChooser>(this);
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
  // A creation covers the dashboard inside the home, without a route of its own.
  services.routeIsCurrent = [navigation, root] {
    return navigation->onlyHome() && (!root || !root->home_ || root->home_->state().dashboard);
  };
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
    if (!root) return root_parts::noExportCopy();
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
    auto prompts = std::make_shared<RootLibraryPrompts>(this, root_parts::captionSheetOpener(self));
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
  model.routeShown();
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

// The dashboard's slot, its parts from the home, and its refresh on a return to the foreground.
void KorvelRootState::wireDashboard(KorvelHome* home) {
  dashboardSlot_ = std::make_unique<HomeDashboardSlot>();
  // The home's lifecycle handler: the dashboard refreshes on its return to the foreground.
  {
    QPointer<KorvelRootState> self(this);
    connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, home, [self] {
      if (DashboardModel* model = self ? self->dashboardModel() : nullptr) model->lifecycleChanged(applicationInForeground());
    });
    // A page over the dashboard closed: what it held back refreshes.
    connect(navigation_.get(), &KorvelNavigationController::changed, home, [self] {
      if (DashboardModel* model = self ? self->dashboardModel() : nullptr) model->routeShown();
    });
  }
  dashboardParts_ = {};
  dashboardParts_.batchQueue = dashboardBatchQueue(home->batchQueue());
  dashboardParts_.exportLibrary = exportLibrary_ ? exportLibrary_ : std::make_shared<HomeExportLibrary>();
}

}  // namespace korvel
