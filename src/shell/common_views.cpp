/*
 * Decides when a stage animation replays and which colours a badge tone gets.
 */
#include "shell/common_views.h"

namespace korvel {

bool StageTransitionRule::rebuilt(const QVariant& stageKey) {
  if (!key_) {
    key_ = stageKey;
    return false;
  }
  // Keys A, A, B give false, false, true.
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
  // Reached only by a value outside the enum, which gets the neutral colours.
  return {0xFFF3EDE9, 0xFF635E57, 0xFFE8E2DA};
}

}  // namespace korvel
