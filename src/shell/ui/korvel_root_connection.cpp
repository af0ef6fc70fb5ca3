// The root view's connection area: the controller's neighbours in the App, the connection pages
// as routes, the connection header and the badge with its quick status sheet.

#include "shell/ui/korvel_root.h"
#include "shell/ui/korvel_root_parts.h"
#include "cloud/account_gate.h"

#include "base/allocator_tuning.h"
#include "batches/batch_composer.h"
#include "batches/batch_queue.h"
#include "creation/generation_submissions.h"
#include "cloud/preference_scope.h"
#include "linking/screen_awake.h"
#include "overlay_tasks/overlay_settings.h"
#include "overlay_tasks/overlay_tasks.h"
#include "creation/product_choices.h"
#include "creation/product_first_layout_setting.h"
#include "creation/reference_selection_sheet.h"
#include "creation/ui/creation_views.h"
#include "shell/home_creation.h"
#include "shell/home_review_polling.h"
#include "shell/home_workflow.h"
#include "shell/home_review.h"
#include "shell/home_review_actions.h"
#include "shell/ui/library_prompts.h"
#include "shell/ui/profile_prompts.h"
#include "export/export_copy_dialog.h"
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
#include "shell/connection_controller.h"
#include "shell/ui/korvel_launch.h"
#include "views/editor_shortcuts.h"
#include "cloud/account_port.h"
#include "linking/korvel_diagnostics.h"
#include "cloud/ui/velto_wall.h"
#include "demo/korvel_showcase_backend.h"
#include "library/creator_profile_store.h"
#include "library/korvel_milestones.h"
#include "library/project_archive_screen.h"
#include "dashboard/personal_library_page.h"
#include "base/platform/app_lifecycle.h"
#include "base/platform/platform_plugins.h"
#include "runtime/work_budget.h"
#include "linked_library/legacy_library_guard.h"
#include "shell/connection_adapters.h"
#include <QDir>
#include <QDebug>
#include <QGuiApplication>
#include <QJSValue>
#include <QQmlComponent>
#include <QThreadPool>
#include <QTimer>

namespace korvel {

namespace {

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

}  // namespace

ConnectionContext root_parts::appConnectionContext(const HomeSession& session, RouteHost& routes, KorvelRootState* owner) {
  ConnectionContext c;
  c.session = session;
  c.clock = &appClock();
  c.keychain = std::make_shared<PlatformKeychain>();
  c.device = std::make_shared<MobileKorvelBackend>(root_parts::linkedLibraryMaker());
  c.hasLegacyDesktopRecovery = hasLegacyDesktopRecovery;
  c.pages = connectionPages(routes, owner);
  c.nasStore = std::make_shared<NasConnectionStore>();  // the remembered NAS joins the linked library
  root_parts::addCloudServices(c);
  c.place.workingDirectory = QDir::currentPath();
  c.place.executableDirectory = QCoreApplication::applicationDirPath();
  c.place.environment = [](const char* name) { return qEnvironmentVariable(name); };
  c.configuredImageProviders = [](const Json& config) { return korvel::configuredImageProviders(config); };
  return c;
}

void KorvelRootState::setRouteBadge(const QVariant& component) { routeModel_->setConnectionBadge(component); }

bool KorvelRootState::connectionPageShown() const {
  for (const RouteHost::RouteId id : routeStack_->routes()) {
    if (!connectionPageProperties(routeStack_->content(id)).isEmpty()) return true;
  }
  return false;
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

// The connection header over the home's controller, which tells it when to update.
void KorvelRootState::wireConnectionHeader(KorvelHome* home, HomeConnectionController* connection) {
  const HomeSession session = gate_ ? homeSessionOf(*gate_) : HomeSession();
  ConnectionHeaderContext h;
  h.navigation = [this] { return navigation_.get(); };
  h.home = home;
  h.api = [connection] { return connection->api(); };
  h.library = root_parts::headerLibraryOf(connection);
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
}

// The connection badge, with its quick status sheet on the route stack.
void KorvelRootState::wireConnectionBadge() {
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
}

}  // namespace korvel
