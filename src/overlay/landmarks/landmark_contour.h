#pragma once
// Polygons on the 1080 × 1920 canvas that the landmark fitter tests points, rays and arrow
// outlines against: product outlines, rectangles made polygons, arrow ribbons and caption ink.
// A contour is immutable and shared by pointer between the candidates of one fit.
//
// Three rectangle rules live in the landmark fitter, each with its own name:
// - pxContains / pxOverlaps: half-open containment and overlap of positive area (touching is none);
// - closed slabs in rayEntryRect (landmark_rays.h): edges included;
// - LandmarkContour::contains: the bounds inflated by 0.0001, then the even-odd test.

#include "base/json.h"

#include <QPointF>
#include <QPolygonF>
#include <QRectF>

#include <memory>
#include <optional>
#include <vector>

namespace korvel {

// Half-open: left ≤ x < right and top ≤ y < bottom.
inline bool pxContains(const QRectF& r, QPointF p) {
  return r.left() <= p.x() && p.x() < r.right() && r.top() <= p.y() && p.y() < r.bottom();
}
// A shared area of positive size; touching edges do not overlap.
inline bool pxOverlaps(const QRectF& a, const QRectF& b) {
  return a.right() > b.left() && b.right() > a.left() && a.bottom() > b.top() && b.bottom() > a.top();
}
// Every side moved outwards by `by` px.
inline QRectF pxGrown(const QRectF& r, double by) { return r.adjusted(-by, -by, by, by); }
// Larger left and top, smaller right and bottom; may be empty or inverted.
inline QRectF pxIntersection(const QRectF& a, const QRectF& b) {
  const double l = std::max(a.left(), b.left());
  const double t = std::max(a.top(), b.top());
  return QRectF(QPointF(l, t), QPointF(std::min(a.right(), b.right()), std::min(a.bottom(), b.bottom())));
}
// The area of a non-empty intersection, else 0.
inline double pxOverlapArea(const QRectF& a, const QRectF& b) {
  const QRectF i = pxIntersection(a, b);
  return i.width() > 0 && i.height() > 0 ? i.width() * i.height() : 0.0;
}
// A unit rectangle scaled to the canvas by both corners.
QRectF pxRect(const QRectF& unitRect);

class LandmarkContour {
 public:
  // `points` must not be empty.
  explicit LandmarkContour(std::vector<QPointF> points);
  explicit LandmarkContour(const QPolygonF& polygon);
  // Vertices (left, top), (right, top), (right, bottom), (left, bottom).
  static LandmarkContour rect(const QRectF& r);

  const std::vector<QPointF>& points() const { return points_; }
  // Smallest and largest x and y of the vertices.
  const QRectF& bounds() const { return bounds_; }

  bool contains(QPointF p) const;
  // Crossing or touching edges, or one inside the other.
  bool intersects(const LandmarkContour& other) const;
  // 0 when `origin` is contained, else rayBoundary.
  std::optional<double> rayEntry(QPointF origin, QPointF direction) const;
  // Distance (px along the normalised direction) to the nearest edge crossing; none for a
  // direction shorter than 0.001 or no crossing.
  std::optional<double> rayBoundary(QPointF origin, QPointF direction) const;
  double distanceToEdge(QPointF p) const;

 private:
  std::vector<QPointF> points_;
  QRectF bounds_;
};

using LandmarkContourRef = std::shared_ptr<const LandmarkContour>;

namespace landmark_detail {
// Even-odd rule to the right, no box test: left and top edges of an axis-aligned box are inside.
bool insidePolygon(QPointF p, const std::vector<QPointF>& points);
bool edgeHitsBox(QPointF a, QPointF b, const QRectF& box);
// Boxes that only touch count.
bool boxesTouch(const QRectF& r1, const QRectF& r2);
// False only when c and d lie on one side of line ab, beyond 0.0000001.
bool differentSides(QPointF a, QPointF b, QPointF c, QPointF d);
// One entry of "product_outlines": 4 to 10 points [x, y], each finite within 0..1.
LandmarkContourRef readOutline(const Json& value);
}  // namespace landmark_detail

// One entry per product region (a contour or null), or none when the value is not a list of
// exactly `count` entries.
std::optional<std::vector<LandmarkContourRef>> readLandmarkOutlines(const Json& value, std::size_t count);

}  // namespace korvel
