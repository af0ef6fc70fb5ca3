/*
 * Maps a key event to at most one action through early returns, undo and redo first because the
 * plain arrows accept no modifier.
 */
#include "views/korvel_keyboard.h"

namespace korvel {

KeyboardAction keyboardAction(int key, Qt::KeyboardModifiers modifiers, bool press, bool autoRepeat,
                              bool focusInTextOrSlider, KeyboardHandlers handlers) {
  if (!press || autoRepeat || focusInTextOrSlider) return KeyboardAction::None;
  const bool command = modifiers & (Qt::ControlModifier | Qt::MetaModifier);
  const bool alt = modifiers & Qt::AltModifier;
  const bool shift = modifiers & Qt::ShiftModifier;
  // Shift chooses redo, and the one `undo` flag allows both; without it the shortcut falls to the
  // next line and gives None.
  if (!alt && command && key == Qt::Key_Z && handlers.undo) return shift ? KeyboardAction::Redo : KeyboardAction::Undo;
  if (command || alt || shift) return KeyboardAction::None;
  if (handlers.step && key == Qt::Key_Left) return KeyboardAction::StepBack;
  if (handlers.step && key == Qt::Key_Right) return KeyboardAction::StepForward;
  if (handlers.verticalStep && key == Qt::Key_Up) return KeyboardAction::StepUp;
  if (handlers.verticalStep && key == Qt::Key_Down) return KeyboardAction::StepDown;
  return KeyboardAction::None;
}

}  // namespace korvel
