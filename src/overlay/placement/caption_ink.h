#pragma once
// The ink of a measured caption: one rectangle per laid-out line, in the caption's own frame
// (origin at its centre, axes turned with it), and what placement asks of it. Arrows attach to
// and keep clear of the ink, not of the caption's bounding box. Px on the 1080 × 1920 canvas;
// a positive angle turns clockwise on the screen.

#include "overlay/model/callout_layout.h"
#include "overlay/model/photo_callout.h"
#include "overlay/placement/callout_placement.h"
#include "overlay/solver/feature_geometry_intersections.h"

#include <QPointF>
#include <QRectF>

#include <optional>
#include <vector>

namespace korvel::placement {

inline constexpr double kTailAnchorOffset = 11.5;
inline constexpr double kFacingAnchorOffset = 14;
inline constexpr double kFacingBand = 15;

class CaptionInk {
 public:
  // `layout` is calloutLayout(callout, 1080 × 1920).
  CaptionInk(const PhotoCallout& callout, const CalloutLayout& layout);
  // An ink of given parts: the rotation in degrees, the lines in the caption's frame.
  CaptionInk(QPointF center, double degrees, QRectF bounds, std::vector<QRectF> lines);

  QPointF center() const { return center_; }
  double angle() const { return angle_; }
  // The layout's bounds: the rotated block's box with its padding, on the canvas.
  const QRectF& bounds() const { return bounds_; }
  const std::vector<QRectF>& lines() const { return lines_; }

  QPointF world(QPointF local) const;
  QPointF local(QPointF world) const;

  // The shortest distance to a line rectangle (0 inside one); +infinity without lines.
  double distance(QPointF point) const;
  // Candidate tails 11.5 px outside the lines on the sides that face the point, nearest first.
  std::vector<QPointF> tailAnchors(QPointF point) const;
  // The point 14 px beyond the middle of the outermost edge on the side facing the point.
  std::optional<CaptionFacingAnchor> facingAnchor(QPointF point) const;
  // One closed polygon per line grown by `grow` px; empty without lines.
  FeaturePath outline(double grow) const;

 private:
  QPointF center_;
  double degrees_;
  double angle_;
  double cos_;
  double sin_;
  QRectF bounds_;
  std::vector<QRectF> lines_;
};

// Both filled shapes share area: strictly overlapping bounds first, then the outlines.
bool intersects(const FeaturePath& a, const FeaturePath& b);
// A path holding the rectangle and nothing else.
FeaturePath rectangle(const QRectF& r);
// The drawn arrow on the 1080 × 1920 canvas; `arrowWidth` a fraction of the width.
FeaturePath arrowShape(const CalloutArrow& arrow, double arrowWidth);

}  // namespace korvel::placement
