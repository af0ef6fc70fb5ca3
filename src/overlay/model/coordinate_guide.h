#pragma once
// The coordinate guide shown to the AI beside each clean photo: the photo with a labelled
// 10 × 10 grid, so that positions can be named in the photo's own coordinates.

#include "base/task.h"

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QPointF>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

namespace korvel {

struct CoordinateGuideLimits {
  std::optional<double> maxHeight = std::nullopt;  // pixels; the photo's own height when absent
  std::optional<double> maxWidth = std::nullopt;
};

// The guide's pixel size: the photo scaled down to fit the limits, never enlarged.
QSize coordinateGuideSize(QSize photo, CoordinateGuideLimits limits = {});

struct CoordinateGuideLabel {
  QString text;
  QPointF topLeft;
};
// Thousandths along the top and left edges (18 labels), else tenths at every grid crossing (81),
// in drawing order.
std::vector<CoordinateGuideLabel> coordinateGuideLabels(QSize guide, bool thousandths);

// The font of the labels: the application font at its label size. Read on the UI thread, then
// handed to the thread that draws.
QFont coordinateGuideFont();

// The guide drawn at `size` (premultiplied alpha, transparent where the photo is). Pure drawing on
// an image, so any thread may call it.
QImage drawCalloutCoordinateGuide(const QImage& photo, bool thousandths, QSize size, const QFont& font);

// The guide as PNG bytes, drawn and encoded in a short-lived worker. The caller keeps the photo.
Task<QByteArray> renderCalloutCoordinateGuide(QImage photo, bool thousandths, CoordinateGuideLimits limits = {});

}  // namespace korvel
