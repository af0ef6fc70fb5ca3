/*
 * Computes how the pill moves, without drawing anything. PillEntrance derives a linear value
 * between 0 and 1 from the clock whenever it is asked, and pillPose turns that value into shift,
 * scale and opacity through Bezier curves. The only timer is the one that reports the end of a
 * reverse run.
 */
#include "shell/island_pill.h"

#include <algorithm>

namespace korvel {

PillEntrance::PillEntrance(Clock& clock, Duration forward, Duration reverse)
    : clock_(clock), forward_(forward), reverse_(reverse), done_(clock.createTimer()) {}

double PillEntrance::value() const {
  if (span_.count() <= 0) return target_;
  const double fraction = std::clamp(double((clock_.monotonic() - start_).count()) / double(span_.count()), 0.0, 1.0);
  return from_ + (target_ - from_) * fraction;
}

bool PillEntrance::running() const {
  return span_.count() > 0 && clock_.monotonic() - start_ < span_;
}

// Stopping the timer first drops the action of an interrupted reverse run. value() must be read
// before target_, start_ and span_ change, since it is computed from them. The span shrinks with
// the way left: from 0.25 with a 400 ms entrance it is 300 ms, and after 150 ms the value is
// 0.625.
void PillEntrance::runForward(double from) {
  done_->stop();
  from_ = std::max(from, value());
  from_ = std::clamp(from_, 0.0, 1.0);
  target_ = 1.0;
  start_ = clock_.monotonic();
  span_ = reducedMotion_ ? Duration(0) : Duration(std::int64_t((1.0 - from_) * double(forward_.count())));
}

void PillEntrance::runReverse(std::function<void()> done) {
  done_->stop();
  from_ = value();
  target_ = 0.0;
  start_ = clock_.monotonic();
  span_ = reducedMotion_ ? Duration(0) : Duration(std::int64_t(from_ * double(reverse_.count())));
  // With nothing to run, the action is called before this method returns, so callers must be ready
  // for that.
  if (span_.count() <= 0) {
    if (done) done();
    return;
  }
  done_->start(span_, false, std::move(done));
}

double clampedDragOffset(double offset, double movement) {
  // The sum is clamped, so overshoot is not remembered: -50 moved by -10 gives -56, and a
  // following +6 gives -50.
  return std::clamp(offset + movement, pill::dragUpLimit, pill::dragDownLimit);
}

double cubicEase(double x1, double y1, double x2, double y2, double x) {
  x = std::clamp(x, 0.0, 1.0);
  if (x == 0.0 || x == 1.0) return x;
  auto at = [](double a, double b, double s) { return 3 * a * (1 - s) * (1 - s) * s + 3 * b * (1 - s) * s * s + s * s * s; };
  // x(s) rises monotonically for control points within [0, 1]: bisection finds s.
  double lo = 0, hi = 1, s = x;
  for (int i = 0; i < 48; ++i) {
    s = (lo + hi) / 2;
    if (at(x1, x2, s) < x) lo = s;
    else hi = s;
  }
  return at(y1, y2, s);
}

namespace {
// Stretches a part of the run to 0..1, so 0.28 within 0 to 0.56 gives 0.5. The end must be greater
// than the beginning.
double interval(double t, double begin, double end) { return std::clamp((t - begin) / (end - begin), 0.0, 1.0); }
double easeInCubic(double x) { return cubicEase(0.55, 0.055, 0.675, 0.19, x); }
double easeOutCubic(double x) { return cubicEase(0.215, 0.61, 0.355, 1.0, x); }
}  // namespace

// Both curve sets meet at t = 1 in the resting pose, so a lift-out from rest starts without a
// jump. On the way out t falls, and the pill is already invisible at 0.28.
PillPose pillPose(double t, bool entering, bool reducedMotion) {
  t = std::clamp(t, 0.0, 1.0);
  if (reducedMotion) return {0, 1, t > 0 ? 1.0 : 0.0};
  PillPose pose;
  if (entering) {
    pose.shift = (1 - cubicEase(0.16, 1.0, 0.3, 1.0, t)) * -86;
    pose.scale = 0.88 + 0.12 * cubicEase(0.2, 1.08, 0.32, 1.0, interval(t, 0, 0.85));
    pose.opacity = easeOutCubic(interval(t, 0, 0.56));
  } else {
    pose.shift = (1 - cubicEase(0.4, 0.0, 0.2, 1.0, t)) * -86;
    pose.scale = 0.88 + 0.12 * easeInCubic(interval(t, 0.15, 1));
    pose.opacity = easeInCubic(interval(t, 0.28, 1));
  }
  return pose;
}

double pillWidth(double maxWidth, double windowWidth) {
  // A maximum of 400 in a window of 360 gives 324; a window of 200 gives 180, the lower limit.
  return std::max(168.0, std::clamp(std::min(maxWidth, windowWidth - 36), 180.0, 440.0));
}

}  // namespace korvel
