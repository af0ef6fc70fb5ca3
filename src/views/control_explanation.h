#pragma once
// When a wrapped control counts as disabled, and so carries the reason it cannot be used.

#include <optional>

namespace korvel {

enum class ControlKind {
  PushButton,     // text, filled, elevated or outlined button, with or without icon
  IconButton,
  DropdownField,
  SwitchRow,
  CheckboxRow,
  InputChip,
  ActionChip,
  FilterChip,
  ChoiceChip,
  TapArea,
  TextField,
  Slider,
  Other,          // a kind the rules do not know: never explained unless forced
};

// What a control was built with. `enabled` is a text field's own setting; unset counts as on.
struct ControlHandlers {
  bool press = false;
  bool change = false;
  bool selection = false;
  bool tap = false;
  bool longPress = false;
  std::optional<bool> enabled;
};

bool controlDisabled(ControlKind kind, const ControlHandlers& handlers);

// How the wrapper is built: an enabled control is left alone; otherwise it gets the tooltip and
// hint, and the printed line when asked for.
struct ExplanationPlan {
  bool explained = false;
  bool line = false;
};
ExplanationPlan explanationPlan(bool disabled, bool forced, bool showReason);

inline constexpr int kExplanationTooltipDelayMs = 250;
inline constexpr int kExplanationTooltipTimeoutMs = 5000;
inline constexpr int kExplanationLineGap = 6;

}  // namespace korvel
