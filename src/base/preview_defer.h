#pragma once
// When a scroll moves too fast for previews: views inside it hold their preview work back.

#include <cmath>
#include <vector>

namespace korvel {

// Speed (logical pixels per second) above which a scroll view asks previews inside it to wait.
inline constexpr double kPreviewDeferVelocity = 1500;

// True when one of the enclosing scroll views, innermost first, moves faster than the threshold.
inline bool previewDeferred(const std::vector<double>& scrollSpeeds) {
  for (double speed : scrollSpeeds)
    if (std::abs(speed) > kPreviewDeferVelocity) return true;
  return false;
}

}  // namespace korvel
