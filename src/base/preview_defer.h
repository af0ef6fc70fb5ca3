#pragma once
// When a scroll moves too fast for previews: views inside it hold their preview work back.

#include "base/clock.h"

#include <algorithm>
#include <chrono>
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

// Content counts as standing still once it has not moved this long; its speed is measured over
// at least a frame.
inline constexpr Duration kContentMotionQuiet = std::chrono::milliseconds(100);
inline constexpr Duration kContentMotionFrame = std::chrono::milliseconds(16);

// How fast a scroll view's content moves, whatever moves it: a fling tells its own speed, but a
// drag of a scroll bar, keys held down or positions set one after another tell none. The speed
// is the distance between the last two positions over the time between them; a move from
// standing still is a jump, not a speed, so it never holds anything back.
class ContentMotion {
 public:
  // The content is at `position` (logical pixels along one axis) now, by the app clock.
  void moved(double position) {
    const Duration now = appClock().monotonic();
    if (placed_ && position == position_) return;
    if (placed_ && now - movedAt_ < kContentMotionQuiet)
      speed_ = std::abs(position - position_) / (double(std::max(kContentMotionFrame, now - movedAt_).count()) / 1e6);
    else
      speed_ = 0;
    placed_ = true;
    position_ = position;
    movedAt_ = now;
  }
  // Logical pixels a second; none once the content stood still kContentMotionQuiet.
  double speed() const { return placed_ && appClock().monotonic() - movedAt_ < kContentMotionQuiet ? speed_ : 0; }
  // How long until the content counts as standing still, should it not move again.
  Duration stillIn() const {
    return std::max(Duration(0), kContentMotionQuiet - (appClock().monotonic() - movedAt_));
  }

 private:
  double position_ = 0;
  bool placed_ = false;
  double speed_ = 0;
  Duration movedAt_{0};
};

}  // namespace korvel
