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
  // The screen behind the photo editor while the editor's route comes in over it (`cover`, its
  // animation value 0 to 1) or leaves: hidden after the first 46 % of the way in, back during the
  // last part of the way out. Unchanged when not active, with nothing over it, or with motion reduced.
  static bool editorBackdropFades(bool active, double cover, bool reduceMotion);
  static double editorBackdropOpacity(bool active, double cover, bool reduceMotion);
};

}  // namespace korvel
