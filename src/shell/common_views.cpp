#include "shell/common_views.h"

namespace korvel {

std::optional<KorvelKeyAction> korvelKeyAction(const KorvelKeyEvent& e, const KorvelKeyboardHandlers& h) {
  if (!h.enabled || !e.press || e.autoRepeat) return std::nullopt;
  // Typing and slider keys are never taken.
  if (e.inTextOrSlider) return std::nullopt;
  if (!e.alt && e.command && e.key == KorvelKey::z && h.onUndo) return KorvelKeyAction{KorvelKeyAction::undo, 0, e.shift};
  if (e.command || e.alt || e.shift) return std::nullopt;
  if ((e.key == KorvelKey::left || e.key == KorvelKey::right) && h.onStep)
    return KorvelKeyAction{KorvelKeyAction::step, e.key == KorvelKey::left ? -1 : 1, false};
  if ((e.key == KorvelKey::up || e.key == KorvelKey::down) && h.onVerticalStep)
    return KorvelKeyAction{KorvelKeyAction::verticalStep, e.key == KorvelKey::up ? -1 : 1, false};
  return std::nullopt;
}

bool StageTransitionRule::rebuilt(const QVariant& stageKey) {
  if (!key_) {
    key_ = stageKey;
    return false;
  }
  if (*key_ == stageKey) return false;
  key_ = stageKey;
  return true;
}

ToneColours toneColours(KorvelBadgeTone tone) {
  switch (tone) {
    case KorvelBadgeTone::neutral:
      return {0xFFF3EDE9, 0xFF635E57, 0xFFE8E2DA};
    case KorvelBadgeTone::primary:
      return {0xFFF3EFFF, 0xFF2A126D, 0xFFE9DEFF};
    case KorvelBadgeTone::success:
      return {0xFFE7F6EE, 0xFF188656, 0xFFC5EBDA};
    case KorvelBadgeTone::warning:
      return {0xFFFFF3E2, 0xFFB86B11, 0xFFF7DFBA};
  }
  return {0xFFF3EDE9, 0xFF635E57, 0xFFE8E2DA};
}

}  // namespace korvel
