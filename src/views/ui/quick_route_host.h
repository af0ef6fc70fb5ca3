#pragma once
// The route host over a Qt Quick window: sheets and dialogs as KorvelApprovalSheetRoute items in
// the window's overlay. Pages belong to the app's route stack and are not shown here.

#include "base/completer.h"
#include "views/route_host.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <functional>
#include <map>
#include <set>

class QQmlEngine;
class QQmlComponent;

namespace korvel {

// Receives one route item's QML signals for the host.
class RouteRelay : public QObject {
  Q_OBJECT
 public:
  RouteRelay(std::function<void(QVariant, bool)> popped, std::function<void()> finished, QObject* parent)
      : QObject(parent), popped_(std::move(popped)), finished_(std::move(finished)) {}
 public Q_SLOTS:
  void popped(const QVariant& result, bool hasResult) { popped_(result, hasResult); }
  void finished() { finished_(); }

 private:
  std::function<void(QVariant, bool)> popped_;
  std::function<void()> finished_;
};

class QuickRouteHost : public QObject, public RouteHost {
  Q_OBJECT
 public:
  QuickRouteHost(QQmlEngine* engine, QQuickItem* container, QObject* parent = nullptr);
  ~QuickRouteHost() override;

  // `content` holds the sheet's QQmlComponent.
  RouteId push(RouteOptions options, QVariant content) override;
  Task<std::optional<QVariant>> result(RouteId route) override;
  Task<> closed(RouteId route) override;
  Task<> remove(RouteId route) override;
  void setBackRefused(const void* owner, bool refused) override;

  // True while an immersive route is anywhere on the stack.
  bool immersive() const;
  int routeCount() const { return int(routes_.size()); }
  // The route's item (its content is the `content` property); null once it has closed.
  QQuickItem* routeItem(RouteId route) const;

 Q_SIGNALS:
  void routesChanged();

 private:
  struct Route {
    RouteOptions options;
    QPointer<QQuickItem> item;
    Completer<std::optional<QVariant>> result;
    Completer<void> closed;
  };
  QQmlComponent* routeComponent();
  void finish(RouteId id);

  QQmlEngine* engine_;
  QPointer<QQuickItem> container_;
  QQmlComponent* component_ = nullptr;
  std::map<RouteId, Route> routes_;
  struct Outcome {
    Completer<std::optional<QVariant>> result;
    Completer<void> closed;
  };
  std::map<RouteId, Outcome> outcomes_;  // kept after the route left, for late waiters
  std::set<const void*> refusing_;
  RouteId next_ = 1;
};

}  // namespace korvel
