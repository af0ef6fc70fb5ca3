#pragma once
// Callout measurement on the 1080-unit reference canvas, the caption safe regions that keep
// automatic captions clear of the TikTok interface, and the safety rule for arrow points.

#include "overlay/model/photo_callout.h"

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class QPainter;

namespace korvel {

inline constexpr double kReferenceCanvasWidth = 1080;
inline constexpr double kCaptionLineHeight = 1.12;
// Automatic captions never wrap wider than this fraction of the frame.
inline constexpr double kAutomaticMaxLineWidth = 0.68;
inline const QSizeF kPortraitFrame{1080, 1920};

// Caption text laid out with the caption style (the caption font in bold, line height 1.12,
// centred lines), in reference units, with its top-left corner at the origin. Copies are cheap;
// layouts of one text, size and width are shared per thread.
class CalloutTextPainter {
 public:
  CalloutTextPainter() = default;

  // Width: the single-line width capped at the maximum line width; height: all its lines.
  QSizeF size() const { return size_; }
  // The whole-number font size actually used.
  int fontSize() const { return pixelSize_; }
  double maxLineWidth() const { return maxLineWidth_; }
  int lineCount() const { return lineCount_; }
  const QString& text() const { return text_; }

  // The glyph outlines, lines centred within size().width().
  QPainterPath glyphs() const;
  // The same, one path a glyph.
  std::vector<QPainterPath> glyphOutlines() const;
  // Fills the glyphs with `fill` at `origin`.
  void paint(QPainter& painter, QPointF origin, const QBrush& fill) const;
  // Strokes the glyphs with round joins at `origin`.
  void paintOutline(QPainter& painter, QPointF origin, const QColor& colour, double strokeWidth) const;

 private:
  friend CalloutTextPainter layoutCalloutText(const QString&, double, double);
  QString text_;
  int pixelSize_ = 0;
  double maxLineWidth_ = 0;
  int lineCount_ = 0;
  QSizeF size_;
};

// Lays `text` out with the caption style at `fontSize` rounded (halves away from zero) and
// wrapped at `maxLineWidth`. A font size that rounds to zero gives an empty block.
CalloutTextPainter layoutCalloutText(const QString& text, double fontSize, double maxLineWidth);

// One measured callout.
struct CalloutLayout {
  QPointF center;       // frame units, after any safe-region adjustment
  double rotation = 0;  // radians
  double fontSize = 0;  // frame units, before rounding
  double scale = 1;     // frame width / 1080
  CalloutTextPainter painter;  // reference units

  QSizeF textSize() const { return painter.size() * scale; }
  // The axis-aligned rectangle, in frame units, holding the rotated caption and its padding.
  QRectF bounds() const;
  // Hit test for the editors: the text block with 10 frame units of slack, along the caption's axes.
  bool contains(QPointF point) const;
};

CalloutLayout calloutLayout(const PhotoCallout& callout, QSizeF frame);
// How many callouts calloutLayout has measured on this thread, for benchmarks.
std::int64_t calloutLayoutCount();

// One laid-out line of a caption block, in reference units relative to the block's top left.
struct CalloutTextLine {
  double left = 0;      // lines are centred in the block
  double baseline = 0;
  double ascent = 0;
  double width = 0;
  double height = 0;    // the line height (1.12 font sizes)
  // The characters on the line (UTF-16 units, a line break counted as one character, "\r\n"
  // included): positions in calloutLayoutText(text).
  int start = 0;
  int length = 0;
};
// The widest word (run of characters that are not white space) of `text`, each laid out alone
// at `fontSize` and at most the automatic line width wide; 0 without words. `measured`, when
// given, counts the words laid out.
double widestCalloutWord(const QString& text, double fontSize, int* measured = nullptr);
// The text as the caption layout holds it: every line break ("\r\n", "\n" or "\r") one character.
QString calloutLayoutText(const QString& text);
// The lines of `text` as layoutCalloutText lays them out at the same size and width.
std::vector<CalloutTextLine> calloutTextLines(const QString& text, double fontSize, double maxLineWidth);
// The ink box of each line, in the block's own frame with its middle at the origin: the line's
// box (from its ascent down one line height) grown by 0.06 font sizes on every side. blockSize:
// the laid-out block (CalloutTextPainter::size); fontSize: the size the block was laid out at.
std::vector<QRectF> calloutLineBoxes(const std::vector<CalloutTextLine>& lines, QSizeF blockSize, double fontSize);

// The reference canvas of a frame: 1080 wide, its height scaled alike.
QSizeF referenceCanvas(QSizeF frame);

// The tall region left of the action rail, then the wide band above it.
std::array<QRectF, 2> captionSafeRegions(QSizeF size);

struct MeasuredCaptionPlacement {
  QRectF bounds;
  QPointF center;
};
// Places a measured caption on the 1080 × 1920 frame: nearest safe centre, else the desired one.
MeasuredCaptionPlacement placeMeasuredCaption(QSizeF textSize, QPointF desired, double fontSize, double degrees);

// Inside the arrow-point safe area of the portrait frame (unit coordinates).
bool calloutArrowPointIsSafe(QPointF unitPoint);

inline QPointF photoPoint(QPointF unitPoint, QSizeF frame) {
  return QPointF(unitPoint.x() * frame.width(), unitPoint.y() * frame.height());
}

namespace detail {
// The rotated text block's bounding box plus 0.08 font sizes of padding on each side.
QRectF captionBounds(QPointF center, QSizeF textSize, double fontSize, double angle);
// The centre nearest `desired` at which the caption's bounds fit a safe region, or none.
std::optional<QPointF> safeCaptionCenter(QSizeF textSize, QPointF desired, QSizeF canvas, double fontSize,
                                         double angle);
}  // namespace detail

}  // namespace korvel
