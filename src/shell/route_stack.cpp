#include "shell/route_stack.h"

#include <algorithm>

namespace korvel {

KorvelRouteStack::KorvelRouteStack(QObject* parent) : QObject(parent) {}

KorvelRouteStack::~KorvelRouteStack() { closeAll(); }

void KorvelRouteStack::closeAll() {
  // Whoever still awaits a route hears that it closed without a result. Those resume at once and
  // may pop or remove routes: the routes leave the stack before anyone hears of them.
  ending_ = true;
  auto routes = std::move(routes_);
  auto closing = std::move(closing_);
  routes_.clear();
  closing_.clear();
  for (auto& route : routes) {
    route.result.complete(std::nullopt);
    route.closed.complete();
  }
  for (auto& [id, route] : closing) route.closed.complete();
}

RouteHost::RouteId KorvelRouteStack::push(RouteOptions options, QVariant content) {
  const RouteId id = nextId_++;
  routes_.push_back(Route{id, std::move(options), std::move(content), {}, {}});
  Q_EMIT routePushed(id);
  Q_EMIT routesChanged();
  return id;
}

Task<std::optional<QVariant>> KorvelRouteStack::result(RouteId route) {
  for (const auto& r : routes_)
    if (r.id == route) return r.result.wait();
  if (auto it = closing_.find(route); it != closing_.end()) return it->second.result.wait();
  Completer<std::optional<QVariant>> none;
  none.complete(std::nullopt);
  return none.wait();
}

Task<> KorvelRouteStack::closed(RouteId route) {
  for (const auto& r : routes_)
    if (r.id == route) return r.closed.wait();
  if (auto it = closing_.find(route); it != closing_.end()) return it->second.closed.wait();
  Completer<void> done;
  done.complete();
  return done.wait();
}

Task<> KorvelRouteStack::remove(RouteId route) {
  auto wait = closed(route);
  close(route, std::nullopt);
  return wait;
}

void KorvelRouteStack::setBackRefused(const void* owner, bool refused) {
  if (refused) {
    refusers_.insert(owner);
  } else {
    refusers_.erase(owner);
  }
}

bool KorvelRouteStack::pop(std::optional<QVariant> value) {
  if (routes_.size() <= 1) return false;
  popping_ = true;
  close(routes_.back().id, std::move(value));
  popping_ = false;
  return true;
}

bool KorvelRouteStack::backRefused() const {
  if (!refusers_.empty()) return true;
  if (routes_.empty() || !routes_.back().options.mayPop) return false;
  return !routes_.back().options.mayPop();
}

bool KorvelRouteStack::back() {
  if (backRefused()) return false;
  return pop();
}

RouteHost::RouteId KorvelRouteStack::replace(RouteId route, RouteOptions options, QVariant content) {
  auto it = std::find_if(routes_.begin(), routes_.end(), [route](const Route& r) { return r.id == route; });
  if (it == routes_.end()) return push(std::move(options), std::move(content));
  const RouteId id = nextId_++;
  Route old = std::move(*it);
  *it = Route{id, std::move(options), std::move(content), {}, {}};
  auto answered = old.result;
  const RouteId oldId = old.id;
  closing_.emplace(oldId, std::move(old));
  answered.complete(std::nullopt);
  Q_EMIT routeReplaced(oldId, id);
  Q_EMIT routePushed(id);
  Q_EMIT routeClosing(oldId);
  Q_EMIT routesChanged();
  if (!waitsForView(oldId)) finish(oldId);
  return id;
}

void KorvelRouteStack::close(RouteId route, std::optional<QVariant> value) {
  auto it = std::find_if(routes_.begin(), routes_.end(), [route](const Route& r) { return r.id == route; });
  if (it == routes_.end()) return;
  Route leaving = std::move(*it);
  routes_.erase(it);
  // Closing before anyone hears the result: whoever then waits for the route's end waits for its
  // view to go, not for nothing.
  auto answered = leaving.result;
  closing_.emplace(route, std::move(leaving));
  answered.complete(std::move(value));
  if (!closing_.count(route)) {
    Q_EMIT routesChanged();
    return;
  }
  Q_EMIT routeClosing(route);
  Q_EMIT routesChanged();
  if (!waitsForView(route)) finish(route);
}

void KorvelRouteStack::closingFinished(int route) { finish(route); }

void KorvelRouteStack::finish(RouteId route) {
  auto it = closing_.find(route);
  if (it == closing_.end()) return;
  auto closedLatch = it->second.closed;
  closing_.erase(it);
  Q_EMIT routesChanged();
  closedLatch.complete();
}

std::vector<RouteHost::RouteId> KorvelRouteStack::routes() const {
  std::vector<RouteId> ids;
  for (const auto& r : routes_) ids.push_back(r.id);
  return ids;
}

std::vector<RouteHost::RouteId> KorvelRouteStack::closing() const {
  std::vector<RouteId> ids;
  for (const auto& [id, r] : closing_) ids.push_back(id);
  return ids;
}

const RouteOptions* KorvelRouteStack::options(RouteId route) const {
  for (const auto& r : routes_)
    if (r.id == route) return &r.options;
  return nullptr;
}

QVariant KorvelRouteStack::content(RouteId route) const {
  for (const auto& r : routes_)
    if (r.id == route) return r.content;
  return {};
}

bool KorvelRouteStack::immersive() const {
  return std::any_of(routes_.begin(), routes_.end(), [](const Route& r) { return r.options.immersive; });
}

}  // namespace korvel
