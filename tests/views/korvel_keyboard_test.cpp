/*
 * Checks which action a key event leads to, as one table over the pure function keyboardAction.
 * The result depends on the key, its modifiers, whether it is a press or a repeat, whether a text
 * field has the focus, and which handlers the view offers; whatever does not match gives None, so
 * the event stays free for others.
 */
#include "views/korvel_keyboard.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(KorvelKeyboard, ShortcutsStepsAndWhatIsLeftAlone) {
  const KeyboardHandlers all{true, true, true};
  // The third flag covers undo and the second the vertical steps; a shortcut whose handler is
  // absent gives None.
  const KeyboardHandlers noUndo{true, true, false};
  struct Case {
    const char* name;
    int key;
    Qt::KeyboardModifiers mods;
    bool press, repeat, focus;
    KeyboardHandlers handlers;
    KeyboardAction action;
  };
  // Control and Meta both serve as the shortcut modifier, Shift turns undo into redo, and an added
  // Alt cancels it. Arrows step only without modifiers.
  const Case cases[] = {
      {"control z", Qt::Key_Z, Qt::ControlModifier, true, false, false, all, KeyboardAction::Undo},
      {"command shift z", Qt::Key_Z, Qt::MetaModifier | Qt::ShiftModifier, true, false, false, all,
       KeyboardAction::Redo},
      {"alt command z", Qt::Key_Z, Qt::MetaModifier | Qt::AltModifier, true, false, false, all, KeyboardAction::None},
      {"control z without undo", Qt::Key_Z, Qt::ControlModifier, true, false, false, noUndo, KeyboardAction::None},
      {"left", Qt::Key_Left, Qt::NoModifier, true, false, false, all, KeyboardAction::StepBack},
      {"right", Qt::Key_Right, Qt::NoModifier, true, false, false, all, KeyboardAction::StepForward},
      {"up", Qt::Key_Up, Qt::NoModifier, true, false, false, all, KeyboardAction::StepUp},
      {"down", Qt::Key_Down, Qt::NoModifier, true, false, false, all, KeyboardAction::StepDown},
      {"shift left", Qt::Key_Left, Qt::ShiftModifier, true, false, false, all, KeyboardAction::None},
      {"left held", Qt::Key_Left, Qt::NoModifier, true, true, false, all, KeyboardAction::None},
      {"left released", Qt::Key_Left, Qt::NoModifier, false, false, false, all, KeyboardAction::None},
      {"left in a text field", Qt::Key_Left, Qt::NoModifier, true, false, true, all, KeyboardAction::None},
      {"control z in a text field", Qt::Key_Z, Qt::ControlModifier, true, false, true, all, KeyboardAction::None},
      {"up without vertical steps", Qt::Key_Up, Qt::NoModifier, true, false, false, KeyboardHandlers{true, false, true},
       KeyboardAction::None},
      {"other key", Qt::Key_A, Qt::NoModifier, true, false, false, all, KeyboardAction::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keyboardAction(c.key, c.mods, c.press, c.repeat, c.focus, c.handlers), c.action) << c.name;
  }
}

}  // namespace
}  // namespace korvel
