#pragma once
// On a photo of one product unit, a caption that repeats printed words is often paired with a
// contact patch on those very words, so the arrow tip would cover what the caption names. This
// rewrites the feature map so that such features first offer small standoff patches just outside the
// nearest edge of their target. Pure: the feature map is read, never changed. Not a public interface:
// the pass schedule uses it for its recovery pass.

#include "base/json.h"

#include <optional>

namespace korvel::fit_detail {

// Standoff box around a standoff point, unit coordinates (17.28 × 23.04 px).
inline constexpr double kStandoffHalfWidth = 0.008;
inline constexpr double kStandoffHalfHeight = 0.006;
// A contact patch nearer than this to its target's edge gets a standoff, px (included).
inline constexpr double kStandoffReach = 20;

// A copy of the feature map whose changed features carry their standoff patches first among their
// alternate contact patches (at most three in all), or none when no feature changed. Malformed input
// never fails: it leaves features unchanged or gives none.
std::optional<Json> singleUnitStandoffs(const Json& featureMap);

}  // namespace korvel::fit_detail
