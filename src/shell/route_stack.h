#pragma once
// The root view's one route stack: a model of pages and popups that QML renders and the
// navigation observes. Push awaits a result, pop gives one, remove and replace await the closing
// transition, and owners may refuse the back action.

#include "base/completer.h"
#include "views/route_host.h"

#include <QObject>
#include <QVariant>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace korvel {

class KorvelRouteStack : public QObject, public RouteHost {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY routesChanged)
  Q_PROPERTY(bool immersive READ immersive NOTIFY routesChanged)

 public:
  explicit KorvelRouteStack(QObject* parent = nullptr);
  ~KorvelRouteStack() override;
  // As the stack's owner ends: every route closes without a result and whoever awaits one hears so
  // at once, as when the stack goes; the views are not told.
  void closeAll();
  // True once closeAll ran: whoever it resumes lets go at once, as nothing turns after it.
  bool ending() const { return ending_; }

  RouteId push(RouteOptions options, QVariant content) override;
  Task<std::optional<QVariant>> result(RouteId route) override;
  Task<> closed(RouteId route) override;
  Task<> remove(RouteId route) override;
  void setBackRefused(const void* owner, bool refused) override;

  // Pops the top route with `value`; false when only the root page is left.
  bool pop(std::optional<QVariant> value = std::nullopt);
  // The platform back action: pops the top route unless some owner refuses or only the root is left.
  Q_INVOKABLE bool back();
  // The new route takes the old one's place; the old one closes without a result.
  RouteId replace(RouteId route, RouteOptions options, QVariant content);

  // With a view attached, a closing route waits for the view's closingFinished; without one it
  // is gone at once.
  void setAnimated(bool animated) { animated_ = animated; }
  // Asked after routeClosing, while animated: whether this route's view runs a closing transition;
  // when it answers false the route is gone at once. Without one every closing route waits.
  void setClosingTransition(std::function<bool(RouteId)> animates) { animates_ = std::move(animates); }
  Q_INVOKABLE void closingFinished(int route);

  int count() const { return int(routes_.size()); }
  std::vector<RouteId> routes() const;
  std::vector<RouteId> closing() const;
  const RouteOptions* options(RouteId route) const;
  QVariant content(RouteId route) const;
  bool immersive() const;
  // Some owner refuses, or the top route's own check does.
  bool backRefused() const;
  // True while a pop (not a removal or replacement) closes the top route.
  bool popping() const { return popping_; }

 Q_SIGNALS:
  void routesChanged();
  void routePushed(int route);
  void routeClosing(int route);
  // Sent before the new route's routePushed and the old one's routeClosing.
  void routeReplaced(int oldRoute, int newRoute);

 private:
  struct Route {
    RouteId id;
    RouteOptions options;
    QVariant content;
    Completer<std::optional<QVariant>> result;
    Completer<void> closed;
  };
  void close(RouteId route, std::optional<QVariant> value);
  void finish(RouteId route);

  RouteId nextId_ = 1;
  bool waitsForView(RouteId route) const { return animated_ && (!animates_ || animates_(route)); }
  bool animated_ = false;
  bool popping_ = false;
  bool ending_ = false;
  std::function<bool(RouteId)> animates_;
  std::vector<Route> routes_;          // bottom first
  std::map<RouteId, Route> closing_;   // off the stack, transition running
  std::map<RouteId, Completer<void>> finished_;  // closed routes awaited later
  std::set<const void*> refusers_;
};

}  // namespace korvel
