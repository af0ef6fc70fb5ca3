#pragma once
// Layout functions that several screens share.

#include <chrono>

namespace korvel {

struct KorvelLayout {
  // No motion when the platform asks to reduce it, else the duration unchanged.
  static std::chrono::milliseconds motionDuration(bool reduceMotion, std::chrono::milliseconds duration);
  // floor((width + spacing) / (tileWidth + spacing)), held between 2 and `maximum`.
  static int gridColumns(int maximum, double width, double tileWidth, double spacing = 12);
  // The text scaler's size for 14, over 14 (1 at the standard size).
  static double textScaleFactor(double scaledFourteen);
};

}  // namespace korvel
