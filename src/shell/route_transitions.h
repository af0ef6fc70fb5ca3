#pragma once
// The page-route transitions of the root route stack, on the clock. A pushed page fades in while
// it slides from 3.5 % of its width on the right into place; a creation page that asks to fade
// only fades; the page it covers does not move. A popped page runs the same way back from where
// it stands, and the stack keeps it until then. Sheets and dialogs draw their own entrance, and a
// removed route (closing pages to switch screens), or any route while motion is reduced, goes at
// once. A replaced route stays drawn under its replacement until that one has come in.
//
// The draw order lists every route to draw above the root page, bottom first, including the
// closing ones; the view samples `frameOf` on every frame while `animating`.

#include "base/clock.h"
#include "shell/route_stack.h"

#include <QObject>
#include <QPointer>
#include <map>
#include <memory>
#include <vector>

namespace korvel {

// The route's animation; the page moves by this fraction of its width.
inline constexpr int kPageTransitionMs = 300;
inline constexpr double kPageSlideFraction = 0.035;

enum class RouteTransitionStyle { none, slideFade, fade, photoEditor };
RouteTransitionStyle routeTransitionStyle(const RouteOptions& options, bool reducedMotion);

// What a route's view shows for its animation value `t` (0 gone, 1 in place).
struct RouteFrame {
  double opacity = 1;
  double offsetX = 0;  // a fraction of the route's width, to the right
};
RouteFrame routeFrame(RouteTransitionStyle style, double t);
// How long a route of the style comes in, and goes back from fully in.
int routeTransitionMs(RouteTransitionStyle style, bool closing);

class KorvelRouteTransitions final : public QObject {
  Q_OBJECT
 public:
  using RouteId = RouteHost::RouteId;
  KorvelRouteTransitions(KorvelRouteStack& stack, Clock& clock, bool reducedMotion, QObject* parent = nullptr);
  ~KorvelRouteTransitions() override;

  // Reduced motion ends every running transition at once.
  void setReducedMotion(bool on);
  bool reducedMotion() const { return reducedMotion_; }

  // Routes to draw above the root page, bottom first; closing ones stay until they are gone.
  const std::vector<RouteId>& drawOrder() const { return order_; }
  bool closing(RouteId route) const;
  // The animation value now: 1 for a route at rest.
  double value(RouteId route) const;
  RouteFrame frameOf(RouteId route) const;
  // The animation value of the page route drawn next above `route` (a route pushed over it, or
  // one leaving it): 0 with none above, or when the next one above is a sheet or dialog.
  double coverValue(RouteId route) const;
  // The route takes no touches now: a photo editor route while it moves, either way.
  bool touchGuard(RouteId route) const;
  bool animating() const { return !motions_.empty(); }
  // The view's frame: tells it to sample again while something moves.
  void advance();

 Q_SIGNALS:
  void orderChanged();
  void frame();

 private:
  struct Motion {
    RouteTransitionStyle style = RouteTransitionStyle::none;
    double from = 0, to = 1;
    Duration start{};
    double ms = 0;
    bool closing = false;
    std::unique_ptr<Timer> done;
  };
  void pushed(RouteId route);
  void replaced(RouteId oldRoute, RouteId newRoute);
  bool closeStarts(RouteId route);
  void settle(RouteId route);
  void drop(RouteId route);
  void tellClosed();
  void releaseReplaced(RouteId newRoute);
  double valueOf(const Motion& m) const;

  QPointer<KorvelRouteStack> stack_;
  Clock& clock_;
  bool reducedMotion_;
  RouteId root_ = 0;  // the root page, never drawn here
  std::vector<RouteId> order_;
  std::map<RouteId, Motion> motions_;
  std::map<RouteId, RouteTransitionStyle> styles_;  // of routes on the stack
  std::map<RouteId, RouteId> replacing_;  // new route -> the old one it hides until it is in
  std::vector<RouteId> closingRoutes_;
  std::vector<RouteId> closed_;  // dropped, their stack not told yet
};

}  // namespace korvel
