/*
 * Works out label widths, stacking, placeholder forms and fanned-strip positions as plain
 * functions of sizes and fonts. They keep no state between calls. Text is measured by one function
 * and its size handed to another that chooses the layout.
 */
#include "views/small_views.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace korvel {

double widestLabelWidth(const QStringList& labels, const QFont& font) {
  const QFontMetricsF metrics(font);
  double widest = 0;
  for (const auto& label : labels) widest = std::max(widest, metrics.horizontalAdvance(label));
  return std::ceil(widest);
}

bool buttonPairSideBySide(double width, double widestLabel, double labelPadding, bool alwaysSideBySide) {
  if (alwaysSideBySide) return true;
  // A width of 208 leaves halves of 100: a label of 76 with 24 of padding fits, one of 77 does
  // not.
  return (width - kButtonPairGap) / 2 >= widestLabel + labelPadding;
}

QFont buttonPairLabelFont(double textScale) {
  QFont font(QStringLiteral("Inter"));
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(14 * textScale))));
  font.setWeight(QFont::Medium);
  return font;
}

double photoPlaceholderTextMaxWidth(double width) { return std::max(width - 24, 0.0); }

double photoPlaceholderTextHeight(double maxWidth, double textScale) {
  QFont font(QStringLiteral("Inter"));
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(11 * textScale))));
  const QFontMetricsF metrics(font);
  // The box is a million units tall so that only the width constrains the wrapped text.
  const QRectF box = metrics.boundingRect(QRectF(0, 0, std::max(maxWidth, 1.0), 1e6),
                                          Qt::AlignHCenter | Qt::TextWordWrap, QString::fromUtf8(kImageUnavailable));
  return box.height();
}

PlaceholderLayout photoPlaceholderLayout(double width, double height, double textHeight) {
  PlaceholderLayout layout;
  layout.textMaxWidth = photoPlaceholderTextMaxWidth(width);
  layout.withText = width >= 48 && height >= textHeight + 56;
  // Without text the icon shrinks to the shorter side: a 40 by 18 box gets 18.
  layout.iconSize = layout.withText ? 24 : std::clamp(std::min(width, height), 0.0, 24.0);
  return layout;
}

FannedStripGeometry fannedStripGeometry(double width) {
  FannedStripGeometry g;
  g.extent = std::clamp(0.37 * width, 48.0, 176.0);
  // At width 300 the extent is 111, the padding 189 and the height 162.
  g.endPadding = std::clamp(width - g.extent, 0.0, std::max(width, 0.0));
  g.height = 4.0 / 3.0 * g.extent + 14;
  return g;
}

int fannedStripCurrent(double scrollOffset, double extent, int count) {
  if (count < 1 || extent <= 0) return 0;
  const double index = std::round(scrollOffset / extent);
  return static_cast<int>(std::clamp(index, 0.0, static_cast<double>(count - 1)));
}

QString fannedStripLabel(int current, int count) {
  const int c = std::clamp(current, 0, std::max(count - 1, 0));
  return QStringLiteral("Photo %1 of %2").arg(c + 1).arg(count);
}

QString fannedStripOpenLabel(int index, int count) {
  return QStringLiteral("Open photo %1 of %2").arg(index + 1).arg(count);
}

// Testing against 0 also catches negative odd indexes, whose remainder is -1.
double fannedStripTilt(int index) { return index % 2 != 0 ? 0.052 : -0.052; }

}  // namespace korvel
