#pragma once
// The measured rules of the small shared views: the button pair's stacking, the photo
// placeholder's two forms and the fanned strip's geometry.

#include <QFont>
#include <QString>
#include <QStringList>

namespace korvel {

inline constexpr double kButtonPairGap = 8;
inline constexpr double kButtonPairMinHeight = 52;

// Widest label on one line in the given font, rounded up to whole pixels; 0 for no labels.
double widestLabelWidth(const QStringList& labels, const QFont& font);
// Side by side while each half of the width, less the gap, holds the widest label and its padding.
bool buttonPairSideBySide(double width, double widestLabel, double labelPadding, bool alwaysSideBySide);
// The font the pair measures with: the large label style at the given text scale.
QFont buttonPairLabelFont(double textScale = 1.0);

inline constexpr const char* kImageUnavailable = "Image unavailable";

struct PlaceholderLayout {
  bool withText = false;  // icon, gap of 8 and the text; else the icon alone with a tooltip
  double iconSize = 24;
  double textMaxWidth = 0;
};
// textHeight: the height of "Image unavailable" laid out within textMaxWidth.
PlaceholderLayout photoPlaceholderLayout(double width, double height, double textHeight);
double photoPlaceholderTextMaxWidth(double width);
// The text's height at size 11 within the width allowed.
double photoPlaceholderTextHeight(double maxWidth, double textScale = 1.0);

struct FannedStripGeometry {
  double extent = 48;      // one item's width
  double endPadding = 0;   // lets the last photo scroll to the start
  double height = 0;
};
FannedStripGeometry fannedStripGeometry(double width);
int fannedStripCurrent(double scrollOffset, double extent, int count);
QString fannedStripLabel(int current, int count);
QString fannedStripOpenLabel(int index, int count);
// Alternating tilt: odd items turn one way, even ones the other.
double fannedStripTilt(int index);

}  // namespace korvel
