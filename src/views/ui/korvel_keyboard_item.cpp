#include "views/ui/korvel_keyboard_item.h"

#include "views/korvel_keyboard.h"
#include "views/ui/view_rules.h"

#include <QKeyEvent>
#include <QMetaMethod>
#include <QQuickWindow>

namespace korvel {

bool insideTextOrSlider(const QQuickItem* item) {
  for (; item != nullptr; item = item->parentItem()) {
    const ControlKind kind = controlKindOf(item);
    if (kind == ControlKind::TextField) {
      // A read-only text (selectable terms, for instance) leaves the keys to the screen.
      const QVariant readOnly = item->property("readOnly");
      if (!readOnly.isValid() || !readOnly.toBool()) return true;
    }
    if (kind == ControlKind::Slider) return true;
  }
  return false;
}

KorvelKeyboardItem::KorvelKeyboardItem(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemIsFocusScope);
  setActiveFocusOnTab(false);
}

void KorvelKeyboardItem::setActive(bool value) {
  if (active_ == value) return;
  active_ = value;
  Q_EMIT activeChanged();
}

void KorvelKeyboardItem::setAutofocus(bool value) {
  if (autofocus_ == value) return;
  autofocus_ = value;
  if (value && isComponentComplete()) forceActiveFocus();
  Q_EMIT autofocusChanged();
}

void KorvelKeyboardItem::componentComplete() {
  QQuickItem::componentComplete();
  if (autofocus_) forceActiveFocus();
}

bool KorvelKeyboardItem::handles(Handler handler) const {
  switch (handler) {
    case Handler::Step:
      return isSignalConnected(QMetaMethod::fromSignal(&KorvelKeyboardItem::step));
    case Handler::VerticalStep:
      return isSignalConnected(QMetaMethod::fromSignal(&KorvelKeyboardItem::verticalStep));
    case Handler::History:
      return isSignalConnected(QMetaMethod::fromSignal(&KorvelKeyboardItem::history));
  }
  return false;
}

void KorvelKeyboardItem::keyPressEvent(QKeyEvent* event) {
  event->ignore();
  if (!active_) return;
  const QQuickItem* focused = window() != nullptr ? window()->activeFocusItem() : nullptr;
  KeyboardHandlers handlers;
  handlers.step = handles(Handler::Step);
  handlers.verticalStep = handles(Handler::VerticalStep);
  handlers.undo = handles(Handler::History);
  const auto action = keyboardAction(event->key(), event->modifiers() & ~Qt::KeypadModifier, true,
                                     event->isAutoRepeat(), insideTextOrSlider(focused), handlers);
  switch (action) {
    case KeyboardAction::None:
      return;
    case KeyboardAction::Undo:
      Q_EMIT history(false);
      break;
    case KeyboardAction::Redo:
      Q_EMIT history(true);
      break;
    case KeyboardAction::StepBack:
      Q_EMIT step(-1);
      break;
    case KeyboardAction::StepForward:
      Q_EMIT step(1);
      break;
    case KeyboardAction::StepUp:
      Q_EMIT verticalStep(-1);
      break;
    case KeyboardAction::StepDown:
      Q_EMIT verticalStep(1);
      break;
  }
  event->accept();
}

}  // namespace korvel
