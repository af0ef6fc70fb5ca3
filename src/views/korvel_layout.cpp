/*
 * Pure functions that turn sizes, flags and an animation value into layout numbers, keeping no
 * state.
 */
#include "views/korvel_layout.h"

#include <algorithm>
#include <cmath>

namespace korvel {

std::chrono::milliseconds KorvelLayout::motionDuration(bool reduceMotion, std::chrono::milliseconds duration) {
  return reduceMotion ? std::chrono::milliseconds(0) : duration;
}

int KorvelLayout::gridColumns(int maximum, double width, double tileWidth, double spacing) {
  const double raw = std::floor((width + spacing) / (tileWidth + spacing));
  // Keeps the bounds in order for a `maximum` below 2, as std::clamp requires.
  const int upper = std::max(2, maximum);
  if (!std::isfinite(raw)) return 2;
  // A width of 500 with tiles of 160 and spacing 12 gives 512 / 172, so 2 columns.
  return static_cast<int>(std::clamp(raw, 2.0, static_cast<double>(upper)));
}

double KorvelLayout::textScaleFactor(double scaledFourteen) {
  return scaledFourteen > 0 && std::isfinite(scaledFourteen) ? scaledFourteen / 14.0 : 1.0;
}

bool KorvelLayout::editorBackdropFades(bool active, double cover, bool reduceMotion) {
  return active && !reduceMotion && std::isfinite(cover) && cover > 0;
}

double KorvelLayout::editorBackdropOpacity(bool active, double cover, bool reduceMotion) {
  if (!editorBackdropFades(active, cover, reduceMotion)) return 1;
  // At cover 0.23 u is 0.5 and the opacity 0.125; from 0.46 on it is 0.
  const double u = 1 - std::min(1.0, cover / 0.46);
  return u * u * u;  // 1 - easeOutCubic
}

}  // namespace korvel
