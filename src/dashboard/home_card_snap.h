#pragma once
// The home rail's card snapping: a release settles on the nearest card edge, a fling one card
// further in its direction, with the spring of the review snap view.

#include "views/review_snap.h"

#include <optional>

namespace korvel {

inline constexpr double kCardSnapToleranceVelocity = 50;  // px/s: slower releases carry no bias
inline constexpr double kCardSnapToleranceDistance = 0.5;
inline constexpr double kCardSnapMaxVelocity = 1300;

struct HomeCardSnapPhysics {
  double itemExtent = 0;  // card width plus gap
  bool reduceMotion = false;

  // The offset a release at `velocity` settles on; none where the plain physics decides.
  std::optional<double> target(const SnapPosition& position, double velocity) const;
  SnapRelease release(const SnapPosition& position, double velocity) const;
};

}  // namespace korvel
