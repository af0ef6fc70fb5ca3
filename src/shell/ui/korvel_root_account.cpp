// The root view's cloud area: the account's cloud services and milestones for the home, and its
// account screens: the credit badge's connection sheet and the account page with
// its cloud photos and cloud generation dialog, each on the root's route stack.

#include "shell/ui/korvel_root.h"
#include "shell/ui/korvel_root_parts.h"

#include "base/task_failures.h"
#include "library/korvel_milestones.h"
#include "shell/cloud_workspace_services.h"

#include "base/named_channel.h"
#include "cloud/account_gate.h"
#include "cloud/account_page.h"
#include "cloud/account_pages.h"
#include "cloud/account_port.h"
#include "cloud/cloud_session.h"
#include "creation/ui/creation_views.h"

#include <QJSValue>
#include <QTimer>

namespace korvel {

namespace {

Task<> openAccountInBrowser() {
  CloudSession& session = CloudSession::instance();
  auto account = std::make_shared<CloudSessionAccount>(&session, session.messenger());
  co_await account->openAccountPage();
}

// Waits until `route` has closed and its view has let go of what it reads.
Task<> untilClosed(QPointer<KorvelRootState> root, RouteHost::RouteId route) {
  if (!root) co_return;
  auto waiting = root->stack().result(route);
  co_await std::move(waiting);
  if (root) {
    auto closing = root->stack().closed(route);
    co_await std::move(closing);
  }
}

void popIfOnTop(KorvelRootState* root, RouteHost::RouteId route) {
  const auto routes = root->stack().routes();
  if (!routes.empty() && routes.back() == route) root->stack().pop(QVariant());
}

Task<> showPhotosOn(QPointer<KorvelRootState> root, std::shared_ptr<CloudPhotosModel> photos) {
  if (!root) co_return;
  const QVariant component = root->appComponent(QStringLiteral("CloudPhotosPage.qml"));
  if (component.isNull()) co_return;
  RouteOptions options;
  options.kind = RouteKind::Page;
  options.name = "cloud-photos";
  const RouteHost::RouteId id = root->stack().push(
      options, QVariantMap{{"component", component},
                           {"properties", QVariantMap{{"photos", QVariant::fromValue<QObject*>(photos.get())}}}});
  QObject::connect(photos.get(), &CloudPhotosModel::closeRequested, root, [r = root.data(), id] { popIfOnTop(r, id); });
  // "Saved photo" above the grid, with the same image.
  CloudPhotosModel* model = photos.get();
  photos->showPhoto = [root, model](int index) {
    if (!root) return;
    const QVariant page = root->appComponent(QStringLiteral("CloudSavedPhotoPage.qml"));
    if (page.isNull()) return;
    RouteOptions o;
    o.kind = RouteKind::Page;
    o.name = "cloud-saved-photo";
    const RouteHost::RouteId photo = root->stack().push(
        o, QVariantMap{{"component", page},
                       {"properties", QVariantMap{{"photos", QVariant::fromValue<QObject*>(model)}, {"index", index}}}});
    auto* link = new QObject(model);
    QObject::connect(model, &CloudPhotosModel::photoCloseRequested, link, [r = root.data(), photo, link] {
      if (r) popIfOnTop(r, photo);
      link->deleteLater();
    });
  };
  co_await untilClosed(root, id);
  // A "Saved photo" left open above goes with the grid.
  if (root) {
    const auto routes = root->stack().routes();
    for (RouteHost::RouteId r : routes)
      if (r > id) {
        Task<> removing = root->stack().remove(r);
        co_await std::move(removing);
      }
  }
}

Task<bool> askBetaOn(QPointer<KorvelRootState> root, QPointer<AccountPageState> page, BetaDialog dialog) {
  if (!root || !page) co_return false;
  const QVariant component = root->appComponent(QStringLiteral("CloudGenerationDialog.qml"));
  if (component.isNull()) co_return false;
  auto route = std::make_shared<CreationDialogRoute>();
  RouteOptions options;
  options.kind = RouteKind::Dialog;
  options.name = "cloud-generation";
  options.maxWidth = 480;
  const RouteHost::RouteId id = root->stack().push(
      options, QVariantMap{{"component", component},
                           {"properties", QVariantMap{{"route", QVariant::fromValue<QObject*>(route.get())},
                                                      {"page", QVariant::fromValue<QObject*>(page.data())},
                                                      {"allowanceLine", dialog.allowanceLine},
                                                      {"jobs", dialog.jobs},
                                                      {"canRequest", dialog.canRequest},
                                                      {"note", dialog.note}}}});
  QObject::connect(route.get(), &CreationDialogRoute::finished, root, [r = root.data(), id](const QVariant& result) {
    const QVariant value =
        result.metaType() == QMetaType::fromType<QJSValue>() ? result.value<QJSValue>().toVariant() : result;
    const auto routes = r->stack().routes();
    if (!routes.empty() && routes.back() == id) r->stack().pop(value);
  });
  auto waiting = root->stack().result(id);
  const std::optional<QVariant> answer = co_await std::move(waiting);
  if (root) {
    auto closing = root->stack().closed(id);
    co_await std::move(closing);
  }
  co_return answer && answer->toBool();
}

}  // namespace

QObject* KorvelRootState::cloudStatus() const {
  AccountPort* session = gate_ ? gate_->session() : nullptr;
  if (!session) return nullptr;
  auto* status = qobject_cast<CloudStatusState*>(cloudStatus_.data());
  const QVariant of = QVariant::fromValue<QObject*>(session);
  if (!status || status->property("korvelSession") != of) {
    // Made once per session; the badge and the sheet share it.
    auto* self = const_cast<KorvelRootState*>(this);
    if (status) status->deleteLater();
    status = new CloudStatusState(session, self);
    status->setProperty("korvelSession", of);
    QPointer<KorvelRootState> root(self);
    status->onShowSheet = [root] {
      if (root) root->showCloudStatus();
    };
    status->onCloseSheet = [root] {
      if (root && root->cloudStatusRoute_) popIfOnTop(root, *root->cloudStatusRoute_);
    };
    self->cloudStatus_ = status;
  }
  return status;
}

Task<> KorvelRootState::showCloudStatus() {
  QObject* status = cloudStatus();
  if (!status || cloudStatusRoute_) co_return;
  const QVariant component = appComponent(QStringLiteral("CloudStatusRoute.qml"));
  if (component.isNull()) co_return;
  RouteOptions options;
  options.kind = RouteKind::Sheet;
  options.name = "cloud-status";
  options.scrollControlled = true;
  options.maxWidth = 680;
  // The device list loads while the sheet shows the one it has.
  static_cast<CloudStatusState*>(status)->opened();
  const RouteHost::RouteId id = routeStack_->push(
      options, QVariantMap{{"component", component}, {"properties", QVariantMap{{"status", QVariant::fromValue(status)}}}});
  cloudStatusRoute_ = id;
  QPointer<KorvelRootState> self(this);
  co_await untilClosed(self, id);
  if (self && self->cloudStatusRoute_ == id) self->cloudStatusRoute_.reset();
}

Task<> KorvelRootState::showAccountPage() {
  const QVariant component = appComponent(QStringLiteral("CloudAccountPage.qml"));
  if (component.isNull()) co_return;
  QPointer<KorvelRootState> self(this);
  // Its own client to the account web host, with the trust the session's client has.
  CloudSessionOptions shipped = CloudSession::shippedOptions();
  AccountPageOptions o;
  o.origin = shipped.origin;
  o.client = shipped.client;
  o.keychain = sessionKeychainOf(CloudSession::instance());
  o.openInBrowser = [] { return openAccountInBrowser(); };
  o.showPhotos = [self](std::shared_ptr<CloudPhotosModel> photos) { return showPhotosOn(self, std::move(photos)); };
  auto page = std::make_shared<AccountPageState>(std::move(o));
  QPointer<AccountPageState> pageRef(page.get());
  page->setObjectName(QStringLiteral("accountPageState"));
  // The beta dialog reads the page's own fields.
  const std::function<Task<bool>(BetaDialog)> ask = [self, pageRef](BetaDialog dialog) {
    return askBetaOn(self, pageRef, std::move(dialog));
  };
  page->setBetaDialog(ask);
  RouteOptions options;
  options.kind = RouteKind::Page;
  options.name = "cloud-account";
  const RouteHost::RouteId id = routeStack_->push(
      options, QVariantMap{{"component", component},
                           {"properties", QVariantMap{{"page", QVariant::fromValue<QObject*>(page.get())}}}});
  connect(page.get(), &AccountPageState::closeRequested, this, [this, id] { popIfOnTop(this, id); });
  page->start();
  co_await untilClosed(self, id);
}

// Milestones: the home hands every fresh copy of a project to the account's tracker, which it took
// when it was made; a failure to record is logged and the home goes on.
namespace {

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

}  // namespace

// A project list as the home holds one: a list, or a listing's `projects`.
std::function<void(const Json&)> root_parts::milestoneObserver(std::shared_ptr<KorvelMilestones> tracker) {
  return [tracker](const Json& projects) {
    const Json& list = projects.is_object() ? field(projects, "projects") : projects;
    std::vector<Json> records;
    for (const Json& project : arr(list))
      if (project.is_object()) records.push_back(project);
    if (records.empty()) return;
    ignoringFailure(observeMilestonesLogged(tracker, std::move(records)));
  };
}

// The account's cloud services for the connection: its workspace, origin and configuration.
void root_parts::addCloudServices(ConnectionContext& c) {
  CloudSession& account = CloudSession::instance();
  c.cloud = std::make_shared<CloudWorkspaceServices>([] { return CloudSession::instance().refresh(); });
  c.cloudOrigin = QString::fromStdString(account.origin());
  c.cloudConfig = account.config();
}

}  // namespace korvel
