/*
 * Turns a release of the card rail into an outcome: release() asks target() for a card edge, then
 * returns the default SnapRelease when there is none, rests when the edge is close enough, or
 * fills in a spring.
 */
#include "dashboard/home_card_snap.h"

#include <algorithm>
#include <cmath>

namespace korvel {

std::optional<double> HomeCardSnapPhysics::target(const SnapPosition& position, double velocity) const {
  const double p = position.pixels, min = position.minExtent, max = position.maxExtent;
  if (p < min || p > max || max <= min || itemExtent <= 0) return std::nullopt;
  if ((velocity > 0 && p >= max) || (velocity < 0 && p <= min)) return std::nullopt;
  // With 200 px cards, min 0 and p at 240, the ratio 1.2 rounds to 1; a velocity of 600 makes it
  // 1.7, which rounds to 2, and -600 makes it 0.7, which rounds to 1.
  const double bias = std::abs(velocity) > kCardSnapToleranceVelocity ? (velocity > 0 ? 0.5 : -0.5) : 0.0;
  const double index = std::round((p - min) / itemExtent + bias);
  // The nearest multiple of the card width can lie past the end of the rail, hence the clamp.
  return std::clamp(min + index * itemExtent, min, max);
}

SnapRelease HomeCardSnapPhysics::release(const SnapPosition& position, double velocity) const {
  SnapRelease release;
  const std::optional<double> to = target(position, velocity);
  if (!to) return release;
  if (std::abs(*to - position.pixels) <= kCardSnapToleranceDistance) {
    release.kind = SnapRelease::Kind::Rest;
    return release;
  }
  release.kind = SnapRelease::Kind::Spring;
  release.spring.from = position.pixels;
  release.spring.to = *to;
  release.spring.velocity = std::clamp(velocity, -kCardSnapMaxVelocity, kCardSnapMaxVelocity);
  if (reduceMotion) {
    release.spring.stiffness = 6000;
    release.spring.damping = 155;
  } else {
    // A spring of mass 0.5, stiffness 100 and damping ratio 1.1, per unit mass.
    release.spring.stiffness = 200;
    release.spring.damping = 1.1 * 2 * std::sqrt(100 * 0.5) / 0.5;
  }
  return release;
}

}  // namespace korvel
