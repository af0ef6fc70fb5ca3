#pragma once
// The key rule of the photo editors and the batch review: arrow-key stepping and the undo and
// redo shortcuts, never taken from a focused text field or slider.

#include <Qt>

namespace korvel {

enum class KeyboardAction { None, Undo, Redo, StepBack, StepForward, StepUp, StepDown };

// Which handlers the screen gave; an action without its handler is not taken.
struct KeyboardHandlers {
  bool step = false;
  bool verticalStep = false;
  bool undo = false;
};

KeyboardAction keyboardAction(int key, Qt::KeyboardModifiers modifiers, bool press, bool autoRepeat,
                              bool focusInTextOrSlider, KeyboardHandlers handlers);

}  // namespace korvel
