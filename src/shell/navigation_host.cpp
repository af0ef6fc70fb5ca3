/*
 * Decides which navigation chrome is shown and how much room it takes. The layout is a pure
 * function of a set of facts; the state object collects those facts from the controller and the
 * window sizes on each read and caches no result. One changed signal covers all of its inputs, so
 * bindings on it read everything again.
 */
#include "shell/navigation_host.h"

#include <algorithm>
#include <cmath>

namespace korvel {

NavigationLayout navigationLayout(const NavigationFacts& f) {
  NavigationLayout l;
  l.wide = f.width >= kWideNavigationWidth;
  l.keyboard = f.keyboardInset > 0;
  // An open editor overrides both creation cases. Creation focus counts only while home is the
  // only page, whereas a creation page on the stack counts by itself.
  l.creationOwned = !f.editor && ((f.creationFocus && f.onlyHome) || f.creationPage);
  l.showBar = !(l.wide || l.keyboard || l.creationOwned || f.immersive || f.popupOnTop);
  l.floating = l.showBar && !f.editor;
  l.collapse = l.creationOwned && !l.keyboard && !f.immersive && !f.popupOnTop;
  l.railHidden = l.creationOwned || f.immersive;
  return l;
}

double floatingBarClearance(bool floating, double bottomSafeInset) {
  return bottomSafeInset + (floating ? kFloatingBarHeight : kBarClearanceWithoutBar);
}

double floatingBarHeightOnly(bool floating) { return floating ? kFloatingBarHeight : 0; }

BottomBarMotion bottomBarMotion(double progress, double availableWidth) {
  const double p = std::clamp(progress, 0.0, 1.0);
  BottomBarMotion m;
  // The phases overlap: opacity is full at 0.28, and the items begin to show at 0.35.
  m.opacity = std::clamp(p / 0.28, 0.0, 1.0);
  m.reveal = std::clamp((p - 0.35) / 0.65, 0.0, 1.0);
  // Cubic ease in and out. At progress 0.5 it gives 0.5, so with 420 or more available the width
  // is 54 + 366 * 0.5 = 237.
  const double e = p < 0.5 ? 4 * p * p * p : 1 - std::pow(-2 * p + 2, 3) / 2;
  m.width = 54 + (std::min(availableWidth, 420.0) - 54) * e;
  m.itemsPresent = m.reveal > 0.02;
  return m;
}

QString tabLabel(int index, bool creating) {
  switch (index) {
    case 0:
      return QStringLiteral("Home");
    case 1:
      return QStringLiteral("Slideshows");
    case 2:
      return creating ? QStringLiteral("Current slideshow") : QStringLiteral("Create slideshow");
    case 3:
      return QStringLiteral("Inbox");
    case 4:
      return QStringLiteral("Profile");
  }
  return {};
}

KorvelNavigationHostState::KorvelNavigationHostState(KorvelNavigationController* controller, QObject* parent)
    : QObject(parent), controller_(controller) {
  if (controller_) connect(controller_, &KorvelNavigationController::changed, this, &KorvelNavigationHostState::changed);
}

void KorvelNavigationHostState::setWidth(double width) {
  // Writing the same value emits nothing, which keeps bindings from being evaluated again for no
  // change.
  if (width == width_) return;
  width_ = width;
  Q_EMIT changed();
}

void KorvelNavigationHostState::setKeyboardInset(double inset) {
  if (inset == keyboard_) return;
  keyboard_ = inset;
  Q_EMIT changed();
}

void KorvelNavigationHostState::setBottomSafeInset(double inset) {
  if (inset == safe_) return;
  safe_ = inset;
  Q_EMIT changed();
}

NavigationLayout KorvelNavigationHostState::layout() const {
  NavigationFacts f;
  f.width = width_;
  f.keyboardInset = keyboard_;
  // Without a controller the defaults stand: no editor, only home on the stack, nothing immersive,
  // so the sizes alone decide.
  if (controller_) {
    f.editor = controller_->hasEditor();
    f.creationFocus = controller_->creationFocus();
    f.onlyHome = controller_->onlyHomePage();
    f.creationPage = controller_->creationPageOnStack();
    f.immersive = controller_->immersive();
    f.popupOnTop = controller_->popupOnTop();
  }
  return navigationLayout(f);
}

QString KorvelNavigationHostState::unreadText() const {
  const int unread = controller_ ? controller_->unread() : 0;
  if (unread <= 0) return {};
  // 99 is shown as "99" and 100 as "99+"; zero or less gives an empty text.
  return unread <= 99 ? QString::number(unread) : QStringLiteral("99+");
}

}  // namespace korvel
