/*
 * Shows sheets and dialogs as QML items and turns their signals into results that can be awaited.
 * push makes the item, registers its route and connects a relay; popped then completes the result,
 * and finished ends the route. A route is registered only until it finishes, while its outcome
 * stays, so result and closed can be awaited before or after the end.
 */
#include "views/ui/quick_route_host.h"

#include "base/api_exception.h"

#include <QJSValue>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

namespace korvel {
namespace {

QVariant plain(const QVariant& value) {
  // A script value becomes an ordinary variant, so waiters need not handle QJSValue.
  if (value.metaType() == QMetaType::fromType<QJSValue>()) return value.value<QJSValue>().toVariant();
  return value;
}

}  // namespace

QuickRouteHost::QuickRouteHost(QQmlEngine* engine, QQuickItem* container, QObject* parent)
    : QObject(parent), engine_(engine), container_(container) {}

QuickRouteHost::~QuickRouteHost() {
  // Emptied first, so that a signal arriving while items are deleted and waiters resume finds no
  // route.
  auto routes = std::move(routes_);
  routes_.clear();
  for (auto& [id, route] : routes) {
    delete route.item.data();
    route.result.complete(std::nullopt);
    route.closed.complete();
  }
}

QQmlComponent* QuickRouteHost::routeComponent() {
  if (component_ == nullptr) {
    component_ = new QQmlComponent(engine_, QUrl(QStringLiteral("qrc:/qt/qml/Korvel/KorvelApprovalSheetRoute.qml")),
                                   QQmlComponent::PreferSynchronous, this);
  }
  return component_;
}

RouteHost::RouteId QuickRouteHost::push(RouteOptions options, QVariant content) {
  auto* sheet = qobject_cast<QQmlComponent*>(content.value<QObject*>());
  if (sheet == nullptr || container_ == nullptr) throw ApiException("The sheet could not be shown.");
  QQmlComponent* component = routeComponent();
  if (!component->isReady()) throw ApiException("The sheet could not be shown: " + component->errorString().toStdString());
  QQmlContext* context = qmlContext(container_) != nullptr ? qmlContext(container_) : engine_->rootContext();
  // A maxWidth of 0 or less becomes 1e6, while 480 stays 480. Refusals made earlier are passed in
  // here, because setBackRefused updates only routes already registered.
  QObject* made = component->createWithInitialProperties(
      {{QStringLiteral("sheet"), QVariant::fromValue(sheet)},
       {QStringLiteral("routeName"), QString::fromStdString(options.name)},
       {QStringLiteral("maxWidth"), options.maxWidth > 0 ? options.maxWidth : 1e6},
       {QStringLiteral("dismissible"), options.barrierDismissible},
       {QStringLiteral("barrierLabel"), options.barrierLabel},
       {QStringLiteral("centred"), options.kind == RouteKind::Dialog},
       {QStringLiteral("backRefused"), !refusing_.empty()}},
      context);
  auto* item = qobject_cast<QQuickItem*>(made);
  if (item == nullptr) {
    delete made;
    throw ApiException("The sheet could not be shown: " + component->errorString().toStdString());
  }
  // The checks that throw come before this line, so a refused push leaves no route or outcome
  // behind.
  const RouteId id = next_++;
  Route& route = routes_[id];
  route.options = std::move(options);
  route.item = item;
  // Relies on copies of a completer sharing one state: completing the route's copy wakes those
  // waiting on this one.
  outcomes_[id] = Outcome{route.result, route.closed};
  item->setParentItem(container_);
  auto* relay = new RouteRelay(
      [this, id](QVariant result, bool hasResult) {
        auto it = routes_.find(id);
        if (it == routes_.end()) return;
        it->second.result.complete(hasResult ? std::optional<QVariant>(plain(result)) : std::nullopt);
      },
      [this, id] { finish(id); }, item);
  // Connected by name, since these signals are declared in QML, and before show, so that none sent
  // during it is missed.
  connect(item, SIGNAL(popped(QVariant, bool)), relay, SLOT(popped(QVariant, bool)));
  connect(item, SIGNAL(finished()), relay, SLOT(finished()));
  QMetaObject::invokeMethod(item, "show");
  Q_EMIT routesChanged();
  return id;
}

void QuickRouteHost::finish(RouteId id) {
  auto it = routes_.find(id);
  if (it == routes_.end()) return;
  Route route = std::move(it->second);
  // Taken out before anything is signalled, so a repeated finish does nothing.
  routes_.erase(it);
  // Deferred, because this runs inside the item's own signal.
  if (route.item) route.item->deleteLater();
  route.result.complete(std::nullopt);
  Q_EMIT routesChanged();
  // Completed last, so those waiting for the close find the route already gone.
  route.closed.complete();
}

Task<std::optional<QVariant>> QuickRouteHost::result(RouteId route) {
  auto it = outcomes_.find(route);
  if (it == outcomes_.end()) co_return std::nullopt;
  // A copy, so the wait does not depend on the map entry.
  Completer<std::optional<QVariant>> answer = it->second.result;
  co_return co_await answer.wait();
}

Task<> QuickRouteHost::closed(RouteId route) {
  auto it = outcomes_.find(route);
  if (it == outcomes_.end()) co_return;
  Completer<void> done = it->second.closed;
  co_await done.wait();
}

Task<> QuickRouteHost::remove(RouteId route) {
  auto it = routes_.find(route);
  // Only asks the item to dismiss itself; the wait below ends when the item reports finished, or
  // at once for a route already closed or unknown.
  if (it != routes_.end() && it->second.item) QMetaObject::invokeMethod(it->second.item, "dismiss");
  co_await closed(route);
}

// Back stays refused until the last owner lifts it: with A and B refusing, A's release changes
// nothing. One owner refusing twice counts once.
void QuickRouteHost::setBackRefused(const void* owner, bool refused) {
  if (refused) {
    refusing_.insert(owner);
  } else {
    refusing_.erase(owner);
  }
  for (auto& [id, route] : routes_)
    if (route.item) route.item->setProperty("backRefused", !refusing_.empty());
}

bool QuickRouteHost::immersive() const {
  for (const auto& [id, route] : routes_)
    if (route.options.immersive) return true;
  return false;
}

QQuickItem* QuickRouteHost::routeItem(RouteId route) const {
  auto it = routes_.find(route);
  // Also null when the item was deleted before its route finished.
  return it == routes_.end() ? nullptr : it->second.item.data();
}

}  // namespace korvel
