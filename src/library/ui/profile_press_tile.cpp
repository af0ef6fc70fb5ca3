/*
 * Passes a tile's gestures on as signals: the setters and press announce only a real change of
 * state, while tap and hold store nothing.
 */
#include "library/ui/profile_press_tile.h"

namespace korvel {

void ProfilePressTileState::setHoldable(bool on) {
  if (holdable_ == on) return;
  holdable_ = on;
  Q_EMIT changed();
}

void ProfilePressTileState::setReduceMotion(bool on) {
  if (reduceMotion_ == on) return;
  reduceMotion_ = on;
  Q_EMIT changed();
}

void ProfilePressTileState::press(bool down) {
  if (pressed_ == down) return;
  pressed_ = down;
  Q_EMIT changed();
}

void ProfilePressTileState::tap() { Q_EMIT tapped(); }

void ProfilePressTileState::hold(double x, double y, double width, double height) {
  // On a tile that is not holdable the gesture is dropped.
  if (holdable_) Q_EMIT held(QRectF(x, y, width, height));
}

}  // namespace korvel
