#pragma once
// What a route's content reaches of the navigation around it, since a route's view is made apart
// from the shell's own pages: the ordinary connection badge (a component of the root view), the
// creation dock (made when the content first asks for it, registered with the navigation while
// it lives) and the animation value of the page route pushed over it (0 to 1; it runs back when
// that page leaves).
//
// The route host sets it on a route's view that declares `property var routeScope`.

#include "shell/korvel_navigation.h"
#include "views/ui/creation_dock_view.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace korvel {

class KorvelRouteScope final : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the route host for each route")
  Q_PROPERTY(QVariant connectionBadge READ connectionBadge NOTIFY connectionBadgeChanged)
  Q_PROPERTY(korvel::CreationDockView* creationDock READ creationDock CONSTANT)
  Q_PROPERTY(double coverProgress READ coverProgress NOTIFY coverProgressChanged)
  // The app bar's back button: shown while the navigation can go back, greyed while it is blocked.
  Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY navigationChanged)
  Q_PROPERTY(bool backBlocked READ backBlocked NOTIFY navigationChanged)

 public:
  // Without a controller the route stands outside the navigation: it has no dock.
  KorvelRouteScope(KorvelNavigationController* navigation, bool reduceMotion, QObject* parent = nullptr);
  ~KorvelRouteScope() override;

  QVariant connectionBadge() const { return badge_; }
  void setConnectionBadge(const QVariant& component);
  CreationDockView* creationDock();
  bool hasCreationDock() const { return dock_ != nullptr; }
  double coverProgress() const { return cover_; }
  void setCoverProgress(double value);
  bool canGoBack() const { return navigation_ && navigation_->canGoBack(); }
  bool backBlocked() const { return !navigation_ || navigation_->blocked(); }
  // The app's back action, as the system back does it (an open editor's close handler first).
  Q_INVOKABLE void goBack();

 Q_SIGNALS:
  void connectionBadgeChanged();
  void coverProgressChanged();
  void navigationChanged();

 private:
  class Port;
  QPointer<KorvelNavigationController> navigation_;
  bool reduceMotion_;
  QVariant badge_;
  std::unique_ptr<Port> port_;
  std::unique_ptr<CreationDockView> dock_;
  double cover_ = 0;
};

}  // namespace korvel
