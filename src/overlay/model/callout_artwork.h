#pragma once
// The drawable arrow of a callout: a brush-like ribbon along the curve and two curved wings at
// the tip. Its outline points are the arrow's true shape for every safety and collision test.

#include "overlay/model/photo_callout.h"

#include <QPainterPath>
#include <QPointF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace korvel {

struct CalloutArrowArtwork {
  // One to three closed ribbon polygons: the shaft, then the wings. Filled with the winding
  // rule, so where they overlap no holes are cut.
  QPainterPath path;
  // Every outline point of those polygons, in frame units, in the order they were generated.
  std::vector<QPointF> points;
};

using RibbonContours = std::vector<std::vector<QPointF>>;

// The outline points of an arrow's ribbon polygons, one polygon after the other, without the
// path: for outline tests that read only the points or the edges.
struct CalloutArrowRibbons {
  std::vector<QPointF> points;
  // One past each polygon's last point; `count` of them are used (1 or 3).
  std::size_t ends[3] = {0, 0, 0};
  std::size_t count = 0;

  // The artwork's path: each polygon added and closed, filled with the winding rule.
  QPainterPath path() const;
};

// The head the artwork draws at an arrow's tip (points on the frame): two wings, each a curve
// from its wing point through its control point to the tip. None when the arrow gives no
// direction to point it in.
struct CalloutArrowHead {
  QPointF wing[2];
  QPointF control[2];
};
std::optional<CalloutArrowHead> calloutArrowHead(QPointF start, QPointF control, QPointF tip, double frameWidth,
                                                 double arrowWidth);

// The points of calloutArrowArtwork's polygons, exactly as it makes them.
CalloutArrowRibbons calloutArrowRibbons(const CalloutArrow& arrow, QSizeF frame, double arrowWidth);

// The artwork of `arrow` on a frame; `ribbonContours`, when given, receives each polygon.
CalloutArrowArtwork calloutArrowArtwork(const CalloutArrow& arrow, QSizeF frame, double arrowWidth,
                                        RibbonContours* ribbonContours = nullptr);

// A generated callout lies wholly in the safe zone of the 1080 × 1920 frame: its caption in a
// caption safe region and every outline point of its arrow a safe arrow point. A record outside
// the callout rules raises their FormatException.
bool generatedCalloutFitsSafeZone(const PhotoCallout& callout);
// Its two halves, for callers that try many arrows on one caption: the caption's bounds, measured
// where it stands, inside one caption safe region; every outline point (px of the 1080 × 1920
// frame) a safe arrow point.
bool generatedCaptionFitsSafeZone(const PhotoCallout& callout);
bool arrowPointsAreSafe(const std::vector<QPointF>& points);

namespace detail {
// Half-width factors along the shaft (57 samples) and along each wing (21 samples).
const std::vector<double>& shaftPressure();
const std::vector<double>& wingPressure();
}  // namespace detail

}  // namespace korvel
