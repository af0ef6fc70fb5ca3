#pragma once
// The drop-in pill shared by the toast and the floating notice: its entrance run on the
// injectable clock, and the touch thresholds both use.

#include "base/clock.h"

#include <functional>
#include <memory>

namespace korvel {

namespace pill {
inline constexpr Duration holdDelay = std::chrono::milliseconds(220);
inline constexpr double dragUpLimit = -56;   // logical pixels, negative is up
inline constexpr double dragDownLimit = 14;
inline constexpr double holdBreakOffset = -8;
inline constexpr double dismissOffset = -20;
inline constexpr double dismissVelocity = -180;  // pixels per second
inline constexpr double holdCancelMove = -3;
}  // namespace pill

// The entrance value t from 0 (out of sight) to 1 (in place), run linearly over its duration;
// the views draw their curves over t. A reverse run calls its action when it reaches 0, unless
// a forward run interrupted it.
class PillEntrance {
 public:
  PillEntrance(Clock& clock, Duration forward, Duration reverse);

  double value() const;
  bool reversing() const { return target_ == 0.0 && value() > 0.0; }
  bool running() const;
  // Runs forward from `from` (or from where it stands when that is greater).
  void runForward(double from = 0.0);
  void runReverse(std::function<void()> done);
  // Zero durations: every run ends where it starts.
  void setReducedMotion(bool reduced) { reducedMotion_ = reduced; }

 private:
  Clock& clock_;
  Duration forward_, reverse_;
  bool reducedMotion_ = false;
  double from_ = 0.0, target_ = 0.0;
  Duration start_{0}, span_{0};
  std::unique_ptr<Timer> done_;
};

// The window-wide drag rule: the new offset within the limits.
double clampedDragOffset(double offset, double movement);

// How the pill stands at entrance value t (0 out of sight, 1 in place): its vertical shift before
// the drag offset, its scale and opacity. `entering` picks the drop-in curves, else the lift-out.
struct PillPose {
  double shift = 0, scale = 1, opacity = 1;
};
PillPose pillPose(double t, bool entering, bool reducedMotion);
// The pill's width for its maximum width and the window's.
double pillWidth(double maxWidth, double windowWidth);
// A cubic Bezier easing from (0,0) to (1,1) through (x1,y1) and (x2,y2), at progress x.
double cubicEase(double x1, double y1, double x2, double y2, double x);

}  // namespace korvel
