/*
 * Decides where the review's scrolling comes to rest between its start and a snap offset. A drag
 * records its starting side and last direction, context() packs these up, and the pure functions
 * snapRelease and snapBoundary turn them into a spring, a rest or a stopped move. Wheel input has
 * no release, so a timer stands in for it and settleWheel moves the port. Both paths share
 * forward_, startedPastSnap_ and snapOffset_, so the anchor must be measured before either of them
 * can give a useful target.
 */
#include "views/review_snap.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace korvel {

namespace {

constexpr double kPositionTolerance = 0.001;
constexpr double kVelocityTolerance = 0.01;

// The roots of r² + c·r + k = 0 (unit mass); the springs here are damped at least critically.
std::pair<double, double> roots(const SnapSpring& s) {
  // With stiffness 440 and damping 42 the value under the root is 1764 − 1760 = 4, so the roots
  // are −20 and −22. With 10000 and 200 it is 0 and both are −100. The maximum keeps a negative
  // value from becoming NaN.
  const double d = std::sqrt(std::max(s.damping * s.damping - 4 * s.stiffness, 0.0));
  return {(-s.damping + d) / 2, (-s.damping - d) / 2};
}

// The bounds stop every move; a position already beyond a bound may only come back.
double platformBoundary(const SnapPosition& p, double newValue) {
  if (newValue < p.pixels && p.pixels <= p.minExtent) return newValue - p.pixels;
  if (p.maxExtent <= p.pixels && p.pixels < newValue) return newValue - p.pixels;
  if (newValue < p.minExtent && p.minExtent < p.pixels) return newValue - p.minExtent;
  if (p.pixels < p.maxExtent && p.maxExtent < newValue) return newValue - p.maxExtent;
  return 0;
}

SnapSpring springTo(double from, double to, double velocity, bool reducedMotion) {
  SnapSpring s;
  s.from = from;
  s.to = to;
  s.stiffness = reducedMotion ? 10000 : 440;
  s.damping = reducedMotion ? 200 : 42;
  double v = std::clamp(velocity, -kSnapMaxSpringVelocity, kSnapMaxSpringVelocity);
  // A spring damped at least critically still crosses its target once when it starts towards it
  // faster than its faster decay rate times the distance; within that no snap overshoots.
  const double towards = to - from;
  // The second root is the faster one: at −22 and a distance of 100 the limit is 2200. Speed away
  // from the target is not limited here, as it only delays the return.
  const double limit = -roots(s).second * std::abs(towards);
  if (towards * v > 0 && std::abs(v) > limit) v = std::copysign(limit, v);
  s.velocity = v;
  return s;
}

}  // namespace

// x(t) − to = A·e^(r1·t) + B·e^(r2·t), or (A + B·t)·e^(r·t) when the roots meet.
double SnapSpring::positionAt(double t) const {
  const auto [r1, r2] = roots(*this);
  const double x0 = from - to;
  // Roots this close would make the division below blow up, so the formula for a double root is
  // used. Both forms give `from` at t = 0.
  if (r1 - r2 < 1e-9) return to + (x0 + (velocity - r1 * x0) * t) * std::exp(r1 * t);
  const double b = (velocity - r1 * x0) / (r2 - r1);
  return to + (x0 - b) * std::exp(r1 * t) + b * std::exp(r2 * t);
}

double SnapSpring::velocityAt(double t) const {
  const auto [r1, r2] = roots(*this);
  const double x0 = from - to;
  if (r1 - r2 < 1e-9) {
    const double c2 = velocity - r1 * x0;
    return (c2 + r1 * (x0 + c2 * t)) * std::exp(r1 * t);
  }
  const double b = (velocity - r1 * x0) / (r2 - r1);
  return r1 * (x0 - b) * std::exp(r1 * t) + r2 * b * std::exp(r2 * t);
}

bool SnapSpring::doneAt(double t) const {
  // Both tests are needed: near the target but still moving is not at rest, nor is a slow start
  // far from it.
  return std::abs(positionAt(t) - to) < kPositionTolerance && std::abs(velocityAt(t)) < kVelocityTolerance;
}

double snapTarget(const SnapPosition& p, const SnapContext& c) {
  // std::clamp needs its lower bound not above its upper one, so content with a maximum below the
  // minimum gives the minimum.
  return std::clamp(c.snapOffset, p.minExtent, std::max(p.minExtent, p.maxExtent));
}

SnapRelease snapRelease(const SnapPosition& p, double velocity, const SnapContext& c) {
  SnapRelease release;
  // Already at the start and not heading forward: there is nothing to snap, and the release goes
  // back as constructed.
  if (p.pixels <= p.minExtent + 0.5 && velocity <= 0) return release;
  double target = snapTarget(p, c);
  // A scroll that began past the snap stops at it and does not run on to the start; a new drag
  // from there is needed for that.
  if (c.startedPastSnap && target > 0 && p.pixels <= target + 0.5 && velocity <= 0) {
    release.kind = SnapRelease::Kind::Rest;
    return release;
  }
  const bool inRange = p.pixels >= p.minExtent && p.pixels <= p.maxExtent;
  if (target > 0 && inRange && p.pixels >= 0 && p.pixels <= target + 0.5) {
    // A slow release says little about intent, so the last drag direction decides; a faster one
    // goes by the sign of its velocity. Released at 120 with a target of 300, a slow forward drag
    // springs to 300 and a backward one to the minimum extent.
    const bool forward = std::abs(velocity) <= kSnapSlowVelocity ? c.forward : velocity > 0;
    if (!forward) target = p.minExtent;
    if (std::abs(target - p.pixels) >= 0.5) {
      release.kind = SnapRelease::Kind::Spring;
      release.spring = springTo(p.pixels, target, velocity, c.reducedMotion);
    } else if (!forward) {
      release.kind = SnapRelease::Kind::Rest;
    }
  }
  return release;
}

double snapBoundary(const SnapPosition& p, double newValue, const SnapContext& c) {
  const double target = snapTarget(p, c);
  // Holds a backward move at the target: with a target of 300, going from 320 to 280 returns −20,
  // which leaves the position at 300.
  if (c.startedPastSnap && target > 0 && p.pixels >= target && newValue < target) return newValue - target;
  return platformBoundary(p, newValue);
}

void ReviewSnapScrollState::setSnap(bool snap) {
  snap_ = snap;
  // A settle still waiting must not move the view after snapping is turned off.
  if (!snap && wheelTimer_) wheelTimer_->stop();
}

void ReviewSnapScrollState::setMeasuredAnchor(double anchorOffset, double gap) {
  snapOffset_ = std::max(0.0, anchorOffset - gap);
}

SnapContext ReviewSnapScrollState::context() const {
  SnapContext c;
  c.snapOffset = snapOffset_;
  c.forward = forward_;
  c.startedPastSnap = startedPastSnap_;
  c.reducedMotion = reducedMotion_;
  return c;
}

// Belongs at the start of a drag, before the position moves, because it records which side of the
// snap the drag came from.
void ReviewSnapScrollState::dragStarted(double pixels) { startedPastSnap_ = pixels > snapOffset_ + kSnapPastSlack; }

void ReviewSnapScrollState::dragUpdated(double delta) {
  // A zero delta keeps the last real direction, which snapRelease falls back on.
  if (delta != 0) forward_ = delta > 0;
}

void ReviewSnapScrollState::wheel(double delta) {
  if (!snap_ || delta == 0) return;
  // Only the first notch of a burst records the starting side. Asked before the timer is started
  // below, since afterwards a settle would be pending.
  if (!wheelPending() && port_.attached()) startedPastSnap_ = port_.position().pixels > snapOffset_ + kSnapPastSlack;
  forward_ = delta > 0;
  if (!wheelTimer_) wheelTimer_ = appClock().createTimer();
  wheelTimer_->start(std::chrono::milliseconds(kSnapWheelSettleMs), false, [this] { settleWheel(); });
}

void ReviewSnapScrollState::settleWheel() {
  // Snapping or the port may have gone since the timer was started.
  if (!snap_ || !port_.attached()) return;
  const SnapPosition p = port_.position();
  double target = std::clamp(snapOffset_, 0.0, std::max(0.0, p.maxExtent));
  // Only a position strictly between the start and the target needs settling. A target of 0 leaves
  // no such position.
  if (p.pixels <= 0 || p.pixels >= target) return;
  // Goes back to the start only when the burst began before the snap and last turned backward;
  // otherwise it settles on the target.
  if (!startedPastSnap_ && !forward_) target = 0;
  if (reducedMotion_)
    port_.jumpTo(target);
  else
    port_.animateTo(target, kSnapWheelMoveMs);
}

double reviewDetailsScale(double offset, double revealOffset, bool hasOnePosition, bool reducedMotion) {
  if (reducedMotion) return 1.0;
  // The lower limit of 1 avoids a division by zero. Halfway, t = 0.5 eases to 0.875 and the scale
  // is 0.996875; without a single position it stays at 0.975.
  const double t = hasOnePosition ? std::clamp(offset / std::max(revealOffset, 1.0), 0.0, 1.0) : 0.0;
  const double eased = 1 - std::pow(1 - t, 3);
  return 0.975 + 0.025 * eased;
}

// The floor is 1 here and not 0 as in setMeasuredAnchor, because this offset serves as a divisor.
double reviewRevealOffset(double anchorOffset, double gap) { return std::max(1.0, anchorOffset - gap); }

}  // namespace korvel
