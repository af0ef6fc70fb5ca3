#include "shell/route_transitions.h"

#include "shell/photo_editor_route.h"

#include <algorithm>

namespace korvel {

namespace {
double easeOutCubic(double t) {
  const double u = 1 - std::clamp(t, 0.0, 1.0);
  return 1 - u * u * u;
}
}  // namespace

RouteTransitionStyle routeTransitionStyle(const RouteOptions& options, bool reducedMotion) {
  if (reducedMotion || options.kind != RouteKind::Page) return RouteTransitionStyle::none;
  if (options.photoEditor) return RouteTransitionStyle::photoEditor;
  return options.creationPage && options.fade ? RouteTransitionStyle::fade : RouteTransitionStyle::slideFade;
}

RouteFrame routeFrame(RouteTransitionStyle style, double t) {
  if (style == RouteTransitionStyle::none) return {};
  if (style == RouteTransitionStyle::photoEditor) return {photoEditorChromeOpacity(t), 0.0};
  const double e = easeOutCubic(t);
  return {e, style == RouteTransitionStyle::slideFade ? kPageSlideFraction * (1 - e) : 0.0};
}

int routeTransitionMs(RouteTransitionStyle style, bool closing) {
  if (style == RouteTransitionStyle::photoEditor) return closing ? kPhotoEditorReverseMs : kPhotoEditorTransitionMs;
  return kPageTransitionMs;
}

KorvelRouteTransitions::KorvelRouteTransitions(KorvelRouteStack& stack, Clock& clock, bool reducedMotion, QObject* parent)
    : QObject(parent), stack_(&stack), clock_(clock), reducedMotion_(reducedMotion) {
  const auto routes = stack.routes();
  if (!routes.empty()) root_ = routes.front();
  for (std::size_t i = 1; i < routes.size(); ++i) {
    order_.push_back(routes[i]);
    if (const RouteOptions* o = stack.options(routes[i])) styles_[routes[i]] = routeTransitionStyle(*o, false);
  }
  stack.setAnimated(true);
  stack.setClosingTransition([this](RouteId route) { return closing(route); });
  connect(&stack, &KorvelRouteStack::routeReplaced, this, [this](int o, int n) { replaced(o, n); });
  connect(&stack, &KorvelRouteStack::routePushed, this, [this](int route) { pushed(route); });
  connect(&stack, &KorvelRouteStack::routeClosing, this, [this](int route) {
    closeStarts(route);
    Q_EMIT orderChanged();
  });
}

KorvelRouteTransitions::~KorvelRouteTransitions() {
  motions_.clear();
  if (!stack_) return;
  stack_->setClosingTransition(nullptr);
  stack_->setAnimated(false);
  // Whoever awaits a closing route hears that it is gone.
  const auto closing = closingRoutes_;
  closingRoutes_.clear();
  for (RouteId route : closing) stack_->closingFinished(route);
}

void KorvelRouteTransitions::setReducedMotion(bool on) {
  if (on == reducedMotion_) return;
  reducedMotion_ = on;
  if (!on) return;
  std::vector<RouteId> running;
  for (const auto& [route, m] : motions_) running.push_back(route);
  for (RouteId route : running) {
    auto it = motions_.find(route);
    if (it == motions_.end()) continue;
    if (it->second.closing) drop(route);
    else settle(route);
  }
  Q_EMIT orderChanged();
  tellClosed();
  Q_EMIT frame();
}

bool KorvelRouteTransitions::closing(RouteId route) const {
  return std::find(closingRoutes_.begin(), closingRoutes_.end(), route) != closingRoutes_.end();
}

double KorvelRouteTransitions::valueOf(const Motion& m) const {
  const double elapsed = double((clock_.monotonic() - m.start).count()) / 1000.0;
  const double f = m.ms <= 0 ? 1.0 : std::clamp(elapsed / m.ms, 0.0, 1.0);
  return m.from + (m.to - m.from) * f;
}

double KorvelRouteTransitions::value(RouteId route) const {
  auto it = motions_.find(route);
  return it == motions_.end() ? 1.0 : valueOf(it->second);
}

RouteFrame KorvelRouteTransitions::frameOf(RouteId route) const {
  auto it = motions_.find(route);
  if (it == motions_.end()) return {};
  return routeFrame(it->second.style, valueOf(it->second));
}

double KorvelRouteTransitions::coverValue(RouteId route) const {
  auto at = std::find(order_.begin(), order_.end(), route);
  if (at == order_.end()) return 0;
  for (auto it = at + 1; it != order_.end(); ++it) {
    const RouteId above = *it;
    const auto motion = motions_.find(above);
    // A replaced route kept under its replacement is not over anything of its own.
    if (closing(above) && motion == motions_.end()) continue;
    const auto style = styles_.find(above);
    const bool page = (style != styles_.end() && style->second != RouteTransitionStyle::none) ||
                      (motion != motions_.end() && motion->second.closing);
    return page ? value(above) : 0.0;
  }
  return 0;
}

bool KorvelRouteTransitions::touchGuard(RouteId route) const {
  auto it = motions_.find(route);
  return it != motions_.end() && it->second.style == RouteTransitionStyle::photoEditor;
}

void KorvelRouteTransitions::advance() {
  if (animating()) Q_EMIT frame();
}

void KorvelRouteTransitions::replaced(RouteId oldRoute, RouteId newRoute) {
  replacing_[newRoute] = oldRoute;
  auto at = std::find(order_.begin(), order_.end(), oldRoute);
  order_.insert(at == order_.end() ? order_.end() : at + 1, newRoute);
}

void KorvelRouteTransitions::pushed(RouteId route) {
  if (!stack_) return;
  if (root_ == 0) {
    root_ = route;
    return;
  }
  if (!replacing_.count(route)) order_.push_back(route);
  const RouteOptions* options = stack_->options(route);
  const RouteTransitionStyle style = options ? routeTransitionStyle(*options, reducedMotion_) : RouteTransitionStyle::none;
  styles_[route] = options ? routeTransitionStyle(*options, false) : RouteTransitionStyle::none;
  if (style != RouteTransitionStyle::none) {
    Motion& m = motions_[route];
    m.style = style;
    m.from = 0;
    m.to = 1;
    m.start = clock_.monotonic();
    m.ms = routeTransitionMs(style, false);
    m.done = clock_.createTimer();
    m.done->start(std::chrono::milliseconds(int(m.ms)), false, [this, route] { settle(route); });
  }
  Q_EMIT orderChanged();
  Q_EMIT frame();
}

bool KorvelRouteTransitions::closeStarts(RouteId route) {
  // A replaced route stays under its replacement while that one comes in.
  for (const auto& [newRoute, oldRoute] : replacing_) {
    if (oldRoute != route) continue;
    styles_.erase(route);
    if (motions_.count(newRoute)) {
      closingRoutes_.push_back(route);
      return true;
    }
    replacing_.erase(newRoute);
    order_.erase(std::remove(order_.begin(), order_.end(), route), order_.end());
    return false;
  }
  // The route on top of the live stack, before this one left it.
  RouteId top = 0;
  for (auto it = order_.rbegin(); it != order_.rend(); ++it)
    if (!closing(*it)) {
      top = *it;
      break;
    }
  const auto styleIt = styles_.find(route);
  const RouteTransitionStyle style = styleIt == styles_.end() || reducedMotion_ ? RouteTransitionStyle::none : styleIt->second;
  if (styleIt != styles_.end()) styles_.erase(styleIt);
  const double now = value(route);
  releaseReplaced(route);
  const bool popped = stack_ && stack_->popping();
  if (!popped || route != top || style == RouteTransitionStyle::none || now <= 0) {
    motions_.erase(route);
    order_.erase(std::remove(order_.begin(), order_.end(), route), order_.end());
    return false;
  }
  Motion& m = motions_[route];
  m.style = style;
  m.from = now;
  m.to = 0;
  m.start = clock_.monotonic();
  m.ms = now * routeTransitionMs(style, true);
  m.closing = true;
  m.done = clock_.createTimer();
  m.done->start(std::chrono::microseconds(std::int64_t(m.ms * 1000)), false, [this, route] {
    drop(route);
    Q_EMIT orderChanged();
    tellClosed();
  });
  closingRoutes_.push_back(route);
  Q_EMIT frame();
  return true;
}

void KorvelRouteTransitions::settle(RouteId route) {
  motions_.erase(route);
  releaseReplaced(route);
  Q_EMIT frame();
}

void KorvelRouteTransitions::releaseReplaced(RouteId newRoute) {
  auto it = replacing_.find(newRoute);
  if (it == replacing_.end()) return;
  const RouteId oldRoute = it->second;
  replacing_.erase(it);
  if (closing(oldRoute)) {
    drop(oldRoute);
    Q_EMIT orderChanged();
    tellClosed();
  }
}

void KorvelRouteTransitions::drop(RouteId route) {
  motions_.erase(route);
  order_.erase(std::remove(order_.begin(), order_.end(), route), order_.end());
  const bool wasClosing = closing(route);
  closingRoutes_.erase(std::remove(closingRoutes_.begin(), closingRoutes_.end(), route), closingRoutes_.end());
  if (wasClosing) closed_.push_back(route);
}

void KorvelRouteTransitions::tellClosed() {
  // Told once the view has let the route go: what a waiter then releases (the route's model) is
  // no longer read by a view still standing.
  const std::vector<RouteId> closed = std::move(closed_);
  closed_.clear();
  if (!stack_) return;
  for (RouteId route : closed) stack_->closingFinished(route);
}

}  // namespace korvel
