/*
 * Measures caption text, moves captions into the safe regions of a frame and builds the glyph
 * outlines for painting. calloutLayout works on a canvas of fixed reference width, so line breaks
 * do not depend on the frame's size, and scales the centre and font size back at the end.
 * Measurement, line list and outlines share one font and one set of wrapping options, which keeps
 * their lines in agreement. Their results are cached per thread under the text, the whole pixel
 * size and the line width.
 */
#include "overlay/model/callout_layout.h"

#include "base/assets.h"
#include "base/text_units.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QPainter>
#include <QRawFont>
#include <QRegularExpression>
#include <QTextLayout>
#include <QTextLine>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace korvel {

namespace {

// Wider than any caption, within the text engine's fixed-point range.
constexpr double kUnboundedLineWidth = 1.0e6;
// Measurements repeat by the thousand in a solver pass; a bounded cache per thread keeps them
// cheap. Glyph outlines are far larger and only painting needs them, so fewer are kept.
constexpr std::size_t kMeasureCacheLimit = 4096;
constexpr std::size_t kGlyphCacheLimit = 128;
constexpr double kShrinkFactor = 0.94;
constexpr double kHitSlack = 10;

// Holds every input of a measurement that can vary; font family, weight and line height are fixed.
// Anything new that changes the layout must join the key and its hash, or stale results will be
// returned.
struct TextKey {
  QString text;
  int pixelSize;
  double maxLineWidth;
  bool operator==(const TextKey&) const = default;
};

struct TextKeyHash {
  std::size_t operator()(const TextKey& k) const {
    return qHashMulti(0, k.text, k.pixelSize, k.maxLineWidth);
  }
};

struct Measure {
  QSizeF size;
  int lines = 0;
};

template <typename V>
using TextCache = std::unordered_map<TextKey, V, TextKeyHash>;

// A full cache is emptied as a whole, since no order of use is kept. That ends references into it,
// so callers hand out copies.
template <typename V>
void remember(TextCache<V>& cache, const TextKey& key, const V& value, std::size_t limit) {
  if (cache.size() >= limit) cache.clear();
  cache.emplace(key, value);
}

// The fonts are registered before the family is asked for by name. The pixel size must be above
// zero, which the callers check first.
QFont captionFont(int pixelSize) {
  registerApplicationFonts();
  QFont font(QString::fromUtf8(kCalloutFontFamily));
  font.setWeight(QFont::Bold);
  font.setPixelSize(pixelSize);
  // Unhinted metrics scale linearly, so a layout measures the same at every size it is drawn.
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

// The pair "\r\n" is replaced first; otherwise it would turn into two line breaks. It shrinks to
// one unit, so offsets in the result can differ from those in the original text.
QString withLineSeparators(const QString& text) {
  QString s = text;
  s.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
  s.replace(QChar('\n'), QChar::LineSeparator);
  s.replace(QChar('\r'), QChar::LineSeparator);
  return s;
}

struct Lines {
  double widest = 0;
  int count = 0;
};

// A line takes its share of the text when its width is set, so that must happen before its natural
// width is read or the next line is created. Starting a layout again discards the earlier lines,
// which lets callers run this twice on one layout.
Lines layOut(QTextLayout& layout, double lineWidth) {
  Lines result;
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(lineWidth);
    result.widest = std::max(result.widest, double(line.naturalTextWidth()));
    ++result.count;
  }
  layout.endLayout();
  return result;
}

// A word wider than the line is broken inside rather than left to overflow. Lines start at the
// left because callers centre them by their own offsets.
void prepare(QTextLayout& layout, const QString& text, int pixelSize) {
  layout.setText(withLineSeparators(text));
  layout.setFont(captionFont(pixelSize));
  QTextOption option(Qt::AlignLeft);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setTextDirection(Qt::LeftToRight);
  layout.setTextOption(option);
}

Measure measure(const TextKey& key) {
  QTextLayout layout;
  prepare(layout, key.text, key.pixelSize);
  Lines single = layOut(layout, kUnboundedLineWidth);
  Measure m;
  m.lines = single.count;
  // The first pass breaks only at the text's own line breaks. Only when that is too wide does a
  // second pass count the wrapped lines, and the block then takes the full permitted width: with a
  // widest line of 900 and a limit of 700 it is 700 wide, even if no wrapped line fills it.
  if (single.widest > key.maxLineWidth) m.lines = layOut(layout, key.maxLineWidth).count;
  m.size = QSizeF(std::min(single.widest, key.maxLineWidth), m.lines * kCaptionLineHeight * key.pixelSize);
  return m;
}

// One outline a glyph, each where the layout places it.
std::vector<QPainterPath> buildGlyphs(const TextKey& key, double blockWidth) {
  QTextLayout layout;
  prepare(layout, key.text, key.pixelSize);
  QFontMetricsF metrics(layout.font());
  double lineHeight = kCaptionLineHeight * key.pixelSize;
  // The line's extra height is shared above and below the glyphs in proportion to ascent and descent.
  double baseline = metrics.ascent() * lineHeight / (metrics.ascent() + metrics.descent());

  std::vector<QPainterPath> outlines;
  layout.beginLayout();
  for (int i = 0;; ++i) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(key.maxLineWidth);
    // A line is positioned by its top, so its own ascent is taken off to put the baseline where it
    // belongs. With ascent 40, descent 10 and a line height of 60 the baseline is 48, so the first
    // line's top is at 8 and the second's at 68.
    line.setPosition(QPointF(0, i * lineHeight + baseline - line.ascent()));
  }
  layout.endLayout();
  for (int i = 0; i < layout.lineCount(); ++i) {
    QTextLine line = layout.lineAt(i);
    // Centres the line in the block: a 300 wide line in a 400 wide block moves right by 50. The
    // vertical place is already in the run's positions.
    QPointF offset((blockWidth - line.naturalTextWidth()) / 2, 0);
    for (const QGlyphRun& run : line.glyphRuns()) {
      QRawFont font = run.rawFont();
      QList<quint32> glyphs = run.glyphIndexes();
      QList<QPointF> positions = run.positions();
      for (qsizetype g = 0; g < glyphs.size() && g < positions.size(); ++g) {
        QPainterPath glyph = font.pathForGlyph(glyphs[g]);
        // Glyphs such as spaces have no outline to draw.
        if (glyph.isEmpty()) continue;
        glyph.translate(positions[g] + offset);
        glyph.setFillRule(Qt::WindingFill);
        outlines.push_back(std::move(glyph));
      }
    }
  }
  return outlines;
}

QRectF centredRect(QPointF center, double width, double height) {
  return QRectF(center.x() - width / 2, center.y() - height / 2, width, height);
}

// Like std::clamp, but sound when rounding leaves the bounds a hair apart the wrong way.
double clampTo(double value, double low, double high) { return std::min(std::max(value, low), high); }

}  // namespace

// ---- text painter

CalloutTextPainter layoutCalloutText(const QString& text, double fontSize, double maxLineWidth) {
  CalloutTextPainter painter;
  painter.text_ = text;
  // Sizes are measured in whole pixels, so 47.4 and 47 share one cache entry and one result.
  painter.pixelSize_ = int(std::round(fontSize));
  painter.maxLineWidth_ = maxLineWidth;
  // The text engine refuses sizes below one pixel; such a caption takes no room.
  if (painter.pixelSize_ <= 0) {
    painter.pixelSize_ = 0;
    return painter;
  }
  thread_local TextCache<Measure> cache;
  TextKey key{text, painter.pixelSize_, maxLineWidth};
  auto it = cache.find(key);
  Measure m;
  if (it != cache.end()) {
    m = it->second;
  } else {
    m = measure(key);
    remember(cache, key, m, kMeasureCacheLimit);
  }
  painter.size_ = m.size;
  painter.lineCount_ = m.lines;
  return painter;
}

// The text that a CalloutTextLine's start and length index into. For "a\r\nb" the second line
// starts at 2 here, not at 3 as in the original.
QString calloutLayoutText(const QString& text) { return withLineSeparators(text); }

// Adds to `measured` rather than setting it, so the caller must initialise it. Each word is
// measured under the automatic line width, so the result cannot exceed that width; blank text
// gives 0.
double widestCalloutWord(const QString& text, double fontSize, int* measured) {
  static const QRegularExpression kSpace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
  double widest = 0;
  for (const QString& word : text.split(kSpace, Qt::SkipEmptyParts)) {
    if (measured) ++*measured;
    widest = std::max(widest, layoutCalloutText(word, fontSize, kAutomaticMaxLineWidth * kReferenceCanvasWidth).size().width());
  }
  return widest;
}

// Positions count from the block's top left corner, with each line centred in the measured block
// width.
std::vector<CalloutTextLine> calloutTextLines(const QString& text, double fontSize, double maxLineWidth) {
  const int pixelSize = int(std::round(fontSize));
  if (pixelSize <= 0 || text.isEmpty()) return {};
  thread_local TextCache<std::vector<CalloutTextLine>> cache;
  TextKey key{text, pixelSize, maxLineWidth};
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  const double blockWidth = layoutCalloutText(text, fontSize, maxLineWidth).size().width();
  QTextLayout layout;
  prepare(layout, text, pixelSize);
  QFontMetricsF metrics(layout.font());
  const double lineHeight = kCaptionLineHeight * pixelSize;
  const double baseline = metrics.ascent() * lineHeight / (metrics.ascent() + metrics.descent());
  // Unbroken text stays on one line exactly when it fits, as in the measurement.
  std::vector<CalloutTextLine> lines;
  const bool wraps = layOut(layout, kUnboundedLineWidth).widest > maxLineWidth;
  layout.beginLayout();
  for (int i = 0;; ++i) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(wraps ? maxLineWidth : kUnboundedLineWidth);
    const double width = line.naturalTextWidth();
    lines.push_back({(blockWidth - width) / 2, i * lineHeight + baseline, double(line.ascent()), width, lineHeight,
                     line.textStart(), line.textLength()});
  }
  layout.endLayout();
  remember(cache, key, lines, kMeasureCacheLimit);
  return lines;
}

// Moves the boxes' origin from the block's corner to its centre and widens each side by 6% of the
// font size. In a 400 wide block at font size 50, a line with left 50 and width 300 spans -153 to
// 153.
std::vector<QRectF> calloutLineBoxes(const std::vector<CalloutTextLine>& lines, QSizeF blockSize, double fontSize) {
  const double g = 0.06 * fontSize;
  std::vector<QRectF> boxes;
  boxes.reserve(lines.size());
  for (const CalloutTextLine& l : lines) {
    const QRectF box(l.left - blockSize.width() / 2, l.baseline - l.ascent - blockSize.height() / 2, l.width, l.height);
    boxes.push_back(QRectF(QPointF(box.left() - g, box.top() - g), QPointF(box.right() + g, box.bottom() + g)));
  }
  return boxes;
}

std::vector<QPainterPath> CalloutTextPainter::glyphOutlines() const {
  if (pixelSize_ <= 0 || text_.isEmpty()) return {};
  thread_local TextCache<std::vector<QPainterPath>> cache;
  TextKey key{text_, pixelSize_, maxLineWidth_};
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  if (cache.size() >= kGlyphCacheLimit) cache.clear();
  // The block width needs no place in the key, because the measurement derives it from the same
  // three fields.
  return cache.emplace(key, buildGlyphs(key, size_.width())).first->second;
}

QPainterPath CalloutTextPainter::glyphs() const {
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  for (const QPainterPath& glyph : glyphOutlines()) path.addPath(glyph);
  return path;
}

// Glyph by glyph: the rasteriser takes a whole line at once (and far more its outline's stroke,
// about five times) much longer than its glyphs one after another. Glyphs seldom overlap, so the
// fill is the same pixels either way.
void CalloutTextPainter::paint(QPainter& painter, QPointF origin, const QBrush& fill) const {
  for (const QPainterPath& glyph : glyphOutlines()) painter.fillPath(glyph.translated(origin), fill);
}

// Neighbouring glyphs' outlines overlap a little; drawn one after another only the soft edge
// pixels where two outlines cross come out a shade apart from one stroke of the whole line.
void CalloutTextPainter::paintOutline(QPainter& painter, QPointF origin, const QColor& colour,
                                      double strokeWidth) const {
  const std::vector<QPainterPath> outlines = glyphOutlines();
  if (outlines.empty()) return;
  // A stroke is centred on the outline, so half its width falls inside the glyph, where a fill
  // painted afterwards covers it.
  const QPen pen(colour, strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  for (const QPainterPath& glyph : outlines) painter.strokePath(glyph.translated(origin), pen);
}

// ---- layout

QRectF CalloutLayout::bounds() const { return detail::captionBounds(center, textSize(), fontSize, rotation); }

// Turns the point back by the caption's angle and tests it against an upright box with 10 units of
// slack on each side. For a 100 × 20 text turned by 90°, a point 30 below the centre becomes x =
// 30, y = 0 and hits. The right and bottom edges are excluded.
bool CalloutLayout::contains(QPointF point) const {
  QPointF d = point - center;
  double c = std::cos(rotation), s = std::sin(rotation);
  double x = d.x() * c + d.y() * s;
  double y = -d.x() * s + d.y() * c;
  QSizeF size = textSize();
  double halfWidth = (size.width() + 2 * kHitSlack) / 2;
  double halfHeight = (size.height() + 2 * kHitSlack) / 2;
  return x >= -halfWidth && x < halfWidth && y >= -halfHeight && y < halfHeight;
}

// Keeps the frame's proportions: at twice the reference width, a height of 1000 becomes 500. The
// frame's width must be above zero, as it is divided by.
QSizeF referenceCanvas(QSizeF frame) {
  double scale = frame.width() / kReferenceCanvasWidth;
  return QSizeF(kReferenceCanvasWidth, frame.height() / scale);
}

namespace {
thread_local std::int64_t measuredCallouts = 0;
}  // namespace

// Counts this thread's calls of calloutLayout; the shrinking steps inside one call add nothing.
std::int64_t calloutLayoutCount() { return measuredCallouts; }

// A manually placed caption keeps its centre, size and full width. Others have their width capped
// and their centre moved into a safe region; with preserveFontSize they are only moved, and stay
// at the desired centre if no region can hold them.
CalloutLayout calloutLayout(const PhotoCallout& callout, QSizeF frame) {
  ++measuredCallouts;
  double scale = frame.width() / kReferenceCanvasWidth;
  QSizeF canvas = referenceCanvas(frame);
  double fontSize = callout.size() * kReferenceCanvasWidth;
  double maxLineWidth =
      (callout.manualPlacement() ? callout.width() : std::min(callout.width(), kAutomaticMaxLineWidth)) *
      kReferenceCanvasWidth;
  QString text = qtext(callout.text());
  CalloutTextPainter painter = layoutCalloutText(text, fontSize, maxLineWidth);
  QPointF desired(callout.x() * kReferenceCanvasWidth, callout.y() * canvas.height());
  double angle = callout.rotation() * M_PI / 180;

  QPointF center = desired;
  if (!callout.manualPlacement()) {
    if (callout.preserveFontSize()) {
      center = detail::safeCaptionCenter(painter.size(), desired, canvas, fontSize, angle).value_or(desired);
    } else {
      // Each round starts again from the desired centre and measures anew, because smaller letters
      // may need fewer lines.
      for (;;) {
        auto safe = detail::safeCaptionCenter(painter.size(), desired, canvas, fontSize, angle);
        if (safe) {
          center = *safe;
          break;
        }
        // An empty block fits any region, so the loop has ended by the time the size rounds to zero.
        if (painter.fontSize() <= 0) break;
        // The unrounded size is what shrinks. Shrinking the whole pixel size would stall, as 8 ×
        // 0.94 = 7.52 rounds back to 8.
        fontSize *= kShrinkFactor;
        painter = layoutCalloutText(text, fontSize, maxLineWidth);
      }
    }
  }
  // The painter stays at reference size, so drawing it on the frame needs the scale passed along
  // here.
  return CalloutLayout{center * scale, angle, fontSize * scale, scale, painter};
}

// A tall column and a wider, lower band that share their top left corner. At 1080 × 1920 the
// column spans x 54 to 810 and y 422.4 to 1574.4, the band x 54 to 1026 and y 422.4 to 729.6.
std::array<QRectF, 2> captionSafeRegions(QSizeF size) {
  double w = size.width(), h = size.height();
  return {QRectF(QPointF(0.05 * w, 0.22 * h), QPointF(0.75 * w, 0.82 * h)),
          QRectF(QPointF(0.05 * w, 0.22 * h), QPointF(0.95 * w, 0.38 * h))};
}

// Expects a size measured in pixels of the portrait frame and never shrinks the text. If no region
// can hold the caption, the result stands at the desired centre, so its bounds may lie outside the
// regions.
MeasuredCaptionPlacement placeMeasuredCaption(QSizeF textSize, QPointF desired, double fontSize, double degrees) {
  double angle = degrees * M_PI / 180;
  QPointF center = detail::safeCaptionCenter(textSize, desired, kPortraitFrame, fontSize, angle).value_or(desired);
  return {detail::captionBounds(center, textSize, fontSize, angle), center};
}

// Takes fractions of the frame. The limits lie 0.01 to 0.02 outside the caption regions, so an
// arrow may reach slightly further than a caption.
bool calloutArrowPointIsSafe(QPointF p) {
  // Every comparison with NaN is false, so the range test alone would pass it.
  if (!std::isfinite(p.x()) || !std::isfinite(p.y())) return false;
  if (p.y() < 0.21 || p.y() > 0.83 || p.x() < 0.04 || p.x() > 0.96) return false;
  // Excludes the lower right part, with its edges still allowed: (0.8, 0.5) fails while (0.8,
  // 0.39) passes.
  return !(p.y() > 0.39 && p.x() > 0.77);
}

namespace detail {

// The upright box around the turned text, with absolute values so that it holds for any angle. The
// padding is a total, half of it on each side: 400 × 100 at 90° and font size 50 gives 108 × 408.
QRectF captionBounds(QPointF center, QSizeF size, double fontSize, double angle) {
  double c = std::fabs(std::cos(angle)), s = std::fabs(std::sin(angle));
  double padding = 0.16 * fontSize;
  return centredRect(center, size.width() * c + size.height() * s + padding,
                     size.height() * c + size.width() * s + padding);
}

// Finds the centre nearest to the desired one at which the turned box lies within a single region,
// or none if it fits neither. On 1080 × 1920, a 200 × 100 box wanted at (760, 600) would move to x
// = 710 in the column but can stay put in the band, so the band wins.
std::optional<QPointF> safeCaptionCenter(QSizeF textSize, QPointF desired, QSizeF canvas, double fontSize,
                                         double angle) {
  QRectF box = captionBounds(QPointF(0, 0), textSize, fontSize, angle);
  double bw = box.width(), bh = box.height();
  std::optional<QPointF> best;
  double bestDistance = 0;
  for (const QRectF& region : captionSafeRegions(canvas)) {
    // Besides rejecting the region, this keeps the lower clamp bound from exceeding the upper one
    // by more than rounding.
    if (bw > region.width() || bh > region.height()) continue;
    QPointF candidate(clampTo(desired.x(), region.left() + bw / 2, region.right() - bw / 2),
                      clampTo(desired.y(), region.top() + bh / 2, region.bottom() - bh / 2));
    QPointF d = candidate - desired;
    double distance = d.x() * d.x() + d.y() * d.y();
    // Squared distances are enough for comparing, and on a tie the earlier region, the column, is
    // kept.
    if (!best || distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace detail

}  // namespace korvel
