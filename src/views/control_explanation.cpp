/*
 * Decides from a control's kind and handlers whether it counts as disabled, then whether the
 * wrapper explains it. A text field goes by its enabled setting instead of a handler.
 */
#include "views/control_explanation.h"

namespace korvel {

bool controlDisabled(ControlKind kind, const ControlHandlers& h) {
  switch (kind) {
    case ControlKind::PushButton:
    case ControlKind::IconButton:
    case ControlKind::InputChip:
    case ControlKind::ActionChip:
      return !h.press;
    case ControlKind::DropdownField:
    case ControlKind::SwitchRow:
    case ControlKind::CheckboxRow:
    case ControlKind::Slider:
      return !h.change;
    case ControlKind::FilterChip:
    case ControlKind::ChoiceChip:
      return !h.selection;
    case ControlKind::TapArea:
      // Either gesture alone keeps the area enabled.
      return !h.tap && !h.longPress;
    case ControlKind::TextField:
      return h.enabled.has_value() && !*h.enabled;
    case ControlKind::Other:
      return false;
  }
  return false;
}

ExplanationPlan explanationPlan(bool disabled, bool forced, bool showReason) {
  ExplanationPlan plan;
  plan.explained = forced || disabled;
  // showReason prints nothing by itself: an enabled, unforced control gets no line.
  plan.line = plan.explained && showReason;
  return plan;
}

}  // namespace korvel
