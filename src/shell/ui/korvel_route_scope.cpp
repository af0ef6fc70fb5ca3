/*
 * Connects a route's view to the navigation controller, and tells the view when that controller
 * changes. The controller is held weakly, so every forwarded call checks for it first and falls
 * back to a neutral answer or does nothing once it is gone. The creation dock is built on first
 * request over a port handed to it as a raw pointer, so the port has to outlive the dock.
 */
#include "shell/ui/korvel_route_scope.h"

namespace korvel {

// The controller for the dock, as long as it is there: a route's view may outlive the root view's
// navigation when the window closes.
class KorvelRouteScope::Port final : public CreationNavigationPort {
 public:
  explicit Port(QPointer<KorvelNavigationController> navigation) : navigation_(std::move(navigation)) {}
  // With the controller gone the dock reads not blocked, tab 0 and nothing unread.
  bool blocked() const override { return navigation_ && navigation_->blocked(); }
  int currentTab() const override { return navigation_ ? navigation_->currentTab() : 0; }
  int unreadCount() const override { return navigation_ ? navigation_->unreadCount() : 0; }
  void select(int tab) override {
    if (navigation_) navigation_->select(tab);
  }
  void setCreationDockMounted(const void* token, bool mounted) override {
    if (navigation_) navigation_->setCreationDockMounted(token, mounted);
  }
  void setCreationDockSettled(const void* token, bool settled) override {
    if (navigation_) navigation_->setCreationDockSettled(token, settled);
  }
  bool hasSettledCreationDock() const override { return navigation_ && navigation_->hasSettledCreationDock(); }
  bool hasActiveOtherCreationDock() const override {
    return navigation_ && navigation_->hasActiveOtherCreationDock();
  }
  void setCloseCreationMenu(std::function<void()> close) override {
    if (navigation_) navigation_->setCloseCreationMenu(std::move(close));
  }

 private:
  QPointer<KorvelNavigationController> navigation_;
};

KorvelRouteScope::KorvelRouteScope(KorvelNavigationController* navigation, bool reduceMotion, QObject* parent)
    : QObject(parent), navigation_(navigation), reduceMotion_(reduceMotion) {
  if (navigation_)
    connect(navigation_.data(), &KorvelNavigationController::changed, this, &KorvelRouteScope::navigationChanged);
}

void KorvelRouteScope::goBack() {
  // A back request while navigation is blocked is dropped, not kept for later.
  if (navigation_ && !navigation_->blocked()) navigation_->goBack();
}

KorvelRouteScope::~KorvelRouteScope() {
  // The dock leaves the controller's registry before its port goes.
  dock_.reset();
}

void KorvelRouteScope::setConnectionBadge(const QVariant& component) {
  badge_ = component;
  Q_EMIT connectionBadgeChanged();
}

CreationDockView* KorvelRouteScope::creationDock() {
  // A dock already made is returned even after the controller has gone; without a controller none
  // is made and the result is null.
  if (dock_ || !navigation_) return dock_.get();
  port_ = std::make_unique<Port>(navigation_);
  dock_ = std::make_unique<CreationDockView>(port_.get(), reduceMotion_);
  // The dock greys out and closes its pill when navigation becomes blocked.
  CreationDockView* dock = dock_.get();
  // The dock is the connection's context object, so the connection ends with it and the captured
  // raw pointer is not used afterwards.
  connect(navigation_.data(), &KorvelNavigationController::changed, dock, [dock] { dock->navigationChanged(); });
  return dock;
}

void KorvelRouteScope::setCoverProgress(double value) {
  // A repeated value sends no signal, so bindings are not run again for nothing.
  if (value == cover_) return;
  cover_ = value;
  Q_EMIT coverProgressChanged();
}

}  // namespace korvel
