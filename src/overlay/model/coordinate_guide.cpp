/*
 * Shrinks a photo to fit optional limits, overlays grid lines with outlined labels, and encodes
 * the result as PNG. The size and font are settled before a short-lived worker starts, and the
 * worker then does the drawing and encoding from its own captured values. Label text and positions
 * are computed apart from the painting, which depends on their order: labels for one grid index
 * must sit next to each other.
 */
#include "overlay/model/coordinate_guide.h"

#include "runtime/short_lived_worker.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

namespace korvel {

namespace {

constexpr QRgb kGridColour = 0xFFC8B43C;
constexpr QRgb kLabelColour = 0xFFFFEB3B;
constexpr int kLabelPixelSize = 10;
constexpr double kHaloWidth = 3;

}  // namespace

QSize coordinateGuideSize(QSize photo, CoordinateGuideLimits limits) {
  // Also keeps the divisions below away from zero; the default QSize returned here counts as
  // empty, which the renderer rejects.
  if (photo.isEmpty()) return {};
  double maxWidth = limits.maxWidth.value_or(photo.width());
  double maxHeight = limits.maxHeight.value_or(photo.height());
  // For a 4000 × 3000 photo with only maxHeight 1500, the ratios are 1, 0.5 and 1, giving 2000 ×
  // 1500.
  double scale = std::min({maxWidth / photo.width(), maxHeight / photo.height(), 1.0});
  return QSize(int(std::round(photo.width() * scale)), int(std::round(photo.height() * scale)));
}

std::vector<CoordinateGuideLabel> coordinateGuideLabels(QSize guide, bool thousandths) {
  const double w = guide.width(), h = guide.height();
  std::vector<CoordinateGuideLabel> labels;
  for (int i = 1; i <= 9; ++i) {
    if (thousandths) {
      QString text = QString::number(i * 100);
      labels.push_back({text, QPointF(w * i / 10 + 2, 1)});
      labels.push_back({text, QPointF(2, h * i / 10 + 1)});
    } else {
      // On a 1000 × 500 guide, i = 3 and j = 7 give "0.3,0.7" at (302, 352), just right of and
      // below the crossing.
      for (int j = 1; j <= 9; ++j)
        labels.push_back({QString::number(i / 10.0, 'f', 1) + ',' + QString::number(j / 10.0, 'f', 1),
                          QPointF(w * i / 10 + 2, h * j / 10 + 2)});
    }
  }
  return labels;
}

QFont coordinateGuideFont() {
  QFont font = QGuiApplication::font();
  font.setPixelSize(kLabelPixelSize);
  return font;
}

QImage drawCalloutCoordinateGuide(const QImage& photo, bool thousandths, QSize size, const QFont& font) {
  const double w = size.width(), h = size.height();
  QImage guide(size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialized pixels, which would show through the photo's transparent
  // parts.
  guide.fill(Qt::transparent);
  QPainter painter(&guide);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRectF(0, 0, w, h), photo);

  const double ascent = QFontMetricsF(font).ascent();
  const QPen grid(QColor::fromRgba(kGridColour), 1);
  const QPen halo(Qt::black, kHaloWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  const std::vector<CoordinateGuideLabel> labels = coordinateGuideLabels(size, thousandths);
  // 18 / 9 = 2 labels per index in thousandths, 81 / 9 = 9 otherwise.
  const std::size_t perLine = labels.size() / 9;

  for (int i = 1; i <= 9; ++i) {
    // Crisp one-pixel lines: the grid must read exactly, not as a blurred pair of columns.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(grid);
    painter.drawLine(QPointF(w * i / 10, 0), QPointF(w * i / 10, h));
    painter.drawLine(QPointF(0, h * i / 10), QPointF(w, h * i / 10));

    painter.setRenderHint(QPainter::Antialiasing, true);
    for (std::size_t k = (i - 1) * perLine; k < i * perLine; ++k) {
      QPainterPath text;
      // addText positions the baseline, so the ascent turns the label's top into one.
      text.addText(labels[k].topLeft + QPointF(0, ascent), font, labels[k].text);
      // The halo straddles the outline and covers part of the glyph, so the fill must come second.
      painter.strokePath(text, halo);
      painter.fillPath(text, QColor::fromRgba(kLabelColour));
    }
  }
  painter.end();
  return guide;
}

Task<QByteArray> renderCalloutCoordinateGuide(QImage photo, bool thousandths, CoordinateGuideLimits limits) {
  // Read before the photo is moved into the closure.
  const QSize size = coordinateGuideSize(photo.size(), limits);
  if (size.isEmpty()) throw std::runtime_error("Could not draw the coordinate guide: the photo is empty.");
  // Drawing the labels and the PNG encoding take tens of milliseconds: off the UI thread.
  std::function<QByteArray()> work = [photo = std::move(photo), thousandths, size, font = coordinateGuideFont()] {
    const QImage guide = drawCalloutCoordinateGuide(photo, thousandths, size, font);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!guide.save(&buffer, "PNG") || png.isEmpty()) throw std::runtime_error("Could not render the coordinate guide.");
    return png;
  };
  co_return co_await runInShortLivedWorker<QByteArray>("Korvel coordinate guide", std::move(work));
}

}  // namespace korvel
