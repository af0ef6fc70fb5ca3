/*
 * Checks two pure decisions about controls. controlDisabled tells from a control's kind and
 * handlers whether it can't be used, and explanationPlan then decides whether to explain that and
 * whether to add a visible line. Both are tested as tables, with one row per combination of
 * inputs.
 */
#include "views/control_explanation.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// Starts from default handlers and lets the caller set one member, so each value below differs
// from the default in a single place.
ControlHandlers with(void (*set)(ControlHandlers&)) {
  ControlHandlers h;
  set(h);
  return h;
}

TEST(ControlExplanation, EveryKindOfTheTableGivesItsVerdict) {
  struct Case {
    const char* name;
    ControlKind kind;
    ControlHandlers handlers;
    bool disabled;
  };
  // Leaves enabled unset, which is a third state besides on and off: a text field counts as usable
  // when unset.
  const ControlHandlers none;
  const auto press = with([](ControlHandlers& h) { h.press = true; });
  const auto change = with([](ControlHandlers& h) { h.change = true; });
  const auto selection = with([](ControlHandlers& h) { h.selection = true; });
  const auto tap = with([](ControlHandlers& h) { h.tap = true; });
  const auto longPress = with([](ControlHandlers& h) { h.longPress = true; });
  const auto off = with([](ControlHandlers& h) { h.enabled = false; });
  const auto on = with([](ControlHandlers& h) { h.enabled = true; });
  // A kind looks only at its own handler, so a button with a change handler or a filter chip with
  // a press handler is still disabled. A tap area needs either tap or long-press. An unknown kind
  // is never reported as disabled, even when switched off, since nothing is known about how it
  // works.
  const Case cases[] = {
      {"button with handler", ControlKind::PushButton, press, false},
      {"button without", ControlKind::PushButton, none, true},
      {"button with only a change handler", ControlKind::PushButton, change, true},
      {"icon button with", ControlKind::IconButton, press, false},
      {"icon button without", ControlKind::IconButton, none, true},
      {"drop-down with", ControlKind::DropdownField, change, false},
      {"drop-down without", ControlKind::DropdownField, press, true},
      {"switch row with", ControlKind::SwitchRow, change, false},
      {"switch row without", ControlKind::SwitchRow, none, true},
      {"checkbox row with", ControlKind::CheckboxRow, change, false},
      {"checkbox row without", ControlKind::CheckboxRow, none, true},
      {"input chip with", ControlKind::InputChip, press, false},
      {"input chip without", ControlKind::InputChip, selection, true},
      {"action chip with", ControlKind::ActionChip, press, false},
      {"action chip without", ControlKind::ActionChip, none, true},
      {"filter chip with", ControlKind::FilterChip, selection, false},
      {"filter chip with only a press", ControlKind::FilterChip, press, true},
      {"choice chip with", ControlKind::ChoiceChip, selection, false},
      {"choice chip without", ControlKind::ChoiceChip, none, true},
      {"tap area with tap", ControlKind::TapArea, tap, false},
      {"tap area with only long-press", ControlKind::TapArea, longPress, false},
      {"tap area with neither", ControlKind::TapArea, press, true},
      {"text field unset", ControlKind::TextField, none, false},
      {"text field on", ControlKind::TextField, on, false},
      {"text field off", ControlKind::TextField, off, true},
      {"slider with", ControlKind::Slider, change, false},
      {"slider without", ControlKind::Slider, none, true},
      {"unknown kind without anything", ControlKind::Other, none, false},
      {"unknown kind switched off", ControlKind::Other, off, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(controlDisabled(c.kind, c.handlers), c.disabled);
  }
}

TEST(ControlExplanation, AnEnabledControlIsLeftAloneUnlessForced) {
  struct Case {
    bool disabled, forced, showReason;
    bool explained, line;
  };
  // A control is explained when it is disabled or forced, and the line needs showReason as well.
  // So true, false, true gives both, while false, false, true gives neither.
  const Case cases[] = {
      {false, false, true, false, false},  // enabled: no tooltip, hint or line even when asked for
      {false, false, false, false, false},
      {true, false, false, true, false},
      {true, false, true, true, true},
      {false, true, false, true, false},  // a forced tile that still has its handler
      {false, true, true, true, true},
  };
  for (const auto& c : cases) {
    const auto plan = explanationPlan(c.disabled, c.forced, c.showReason);
    // These rows have no name, so the three inputs are printed to identify the one that failed.
    EXPECT_EQ(plan.explained, c.explained) << c.disabled << c.forced << c.showReason;
    EXPECT_EQ(plan.line, c.line) << c.disabled << c.forced << c.showReason;
  }
}

}  // namespace
}  // namespace korvel
