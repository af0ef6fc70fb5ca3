#pragma once
// The geometry of a batch card's photo prints: the project's photos as small overlapping prints,
// tilted alternately left and right. Up to seven fill the strip's width with a margin of 7 at
// both ends; each further print adds one step of sideways scrolling.

#include <string>
#include <vector>

namespace korvel {

struct PhotoPrint {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  double rotation = 0;  // radians, about the print's centre
};

struct PhotoPrintsGeometry {
  static constexpr double kHeight = 87;
  static constexpr double kMargin = 7;
  static constexpr double kOverlap = 9;
  static constexpr double kInset = 5;  // above and below each print
  static constexpr int kVisible = 7;

  int visible = 0;
  double printWidth = 0;
  double step = 0;
  double contentWidth = 0;
  double contentHeight = kHeight;
  std::vector<PhotoPrint> prints;
};

// For an available width and a slide count (the card builds no strip without slides; a count
// below one is taken as one).
PhotoPrintsGeometry photoPrintsGeometry(double width, int count);

// Keys and labels of the strip and its prints.
std::string photoPrintsScrollKey(const std::string& projectId);
std::string photoPrintKey(const std::string& projectId, const std::string& slideId);
std::string photoPrintLabel(int index, int count);

}  // namespace korvel
