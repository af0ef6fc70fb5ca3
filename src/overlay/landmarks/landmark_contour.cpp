/*
 * Turns unit-square outlines from JSON into canvas-pixel polygons and answers the geometric
 * questions asked of them: point inside, overlap, ray distance and distance to the border. The
 * reading functions check the input and build shared contours; the constructor stores the vertices
 * and derives their bounds once. The queries use those bounds or per-edge box tests to discard
 * hopeless cases before the exact arithmetic. Every loop joins the last vertex back to the first,
 * so an outline needs no repeated closing point.
 */
#include "overlay/landmarks/landmark_contour.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace korvel {

namespace {

constexpr double kContainSlack = 0.0001;
constexpr double kShortestDirection = 0.001;
// The compared value is the edge length in px times the sine of its angle to the ray, so a
// zero-length edge is skipped as well as a parallel one.
constexpr double kParallel = 0.0000001;
constexpr double kSideTolerance = 0.0000001;

QRectF boundsOf(const std::vector<QPointF>& points) {
  double left = points.front().x(), right = left, top = points.front().y(), bottom = top;
  for (const QPointF& p : points) {
    left = std::min(left, p.x());
    right = std::max(right, p.x());
    top = std::min(top, p.y());
    bottom = std::max(bottom, p.y());
  }
  return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// Cross product of ab and ar: its sign tells on which side of line ab the point r lies, and 0
// means on the line.
double side(QPointF a, QPointF b, QPointF r) {
  return (b.x() - a.x()) * (r.y() - a.y()) - (b.y() - a.y()) * (r.x() - a.x());
}

}  // namespace

QRectF pxRect(const QRectF& unitRect) {
  return QRectF(QPointF(unitRect.left() * 1080, unitRect.top() * 1920),
                QPointF(unitRect.right() * 1080, unitRect.bottom() * 1920));
}

// Bounds start from the first vertex, so an empty list has no valid result.
LandmarkContour::LandmarkContour(std::vector<QPointF> points) : points_(std::move(points)) {
  assert(!points_.empty());
  bounds_ = boundsOf(points_);
}

LandmarkContour::LandmarkContour(const QPolygonF& polygon)
    : LandmarkContour(std::vector<QPointF>(polygon.begin(), polygon.end())) {}

LandmarkContour LandmarkContour::rect(const QRectF& r) {
  return LandmarkContour(std::vector<QPointF>{r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()});
}

bool LandmarkContour::contains(QPointF p) const {
  return pxContains(pxGrown(bounds_, kContainSlack), p) && landmark_detail::insidePolygon(p, points_);
}

bool LandmarkContour::intersects(const LandmarkContour& other) const {
  using namespace landmark_detail;
  if (!boxesTouch(bounds_, other.bounds_)) return false;
  const std::size_t n = points_.size();
  const std::size_t m = other.points_.size();
  for (std::size_t i = 0; i < n; ++i) {
    const QPointF a = points_[i];
    const QPointF b = points_[(i + 1) % n];
    if (!edgeHitsBox(a, b, other.bounds_)) continue;
    for (std::size_t k = 0; k < m; ++k) {
      const QPointF c = other.points_[k];
      const QPointF d = other.points_[(k + 1) % m];
      const QRectF box(QPointF(std::min(c.x(), d.x()), std::min(c.y(), d.y())),
                       QPointF(std::max(c.x(), d.x()), std::max(c.y(), d.y())));
      // The box test settles edges on one line, where all four side values are 0 and
      // differentSides alone would accept them. Edges (0,0)-(10,0) and (20,0)-(30,0) are refused
      // because both ends of the first lie left of x = 20.
      if (edgeHitsBox(a, b, box) && differentSides(a, b, c, d) && differentSides(c, d, a, b)) return true;
    }
  }
  // With no edges meeting, the polygons are either apart or nested, so one vertex of each decides.
  return insidePolygon(points_.front(), other.points_) || insidePolygon(other.points_.front(), points_);
}

std::optional<double> LandmarkContour::rayEntry(QPointF origin, QPointF direction) const {
  if (contains(origin)) return 0.0;
  return rayBoundary(origin, direction);
}

// Solves origin + t·u = a + s·e for each edge and keeps the smallest t ≥ 0 with s in 0..1. For the
// square (0,0)-(10,10), origin (-5,5) and direction (2,0), the left edge gives t = 5 and the right
// edge 15, so the result is 5. From inside the polygon this is the way out, which is why rayEntry
// tests containment first.
std::optional<double> LandmarkContour::rayBoundary(QPointF origin, QPointF direction) const {
  const double length = std::hypot(direction.x(), direction.y());
  if (length < kShortestDirection) return std::nullopt;
  const QPointF u = direction / length;
  std::optional<double> best;
  const std::size_t n = points_.size();
  for (std::size_t i = 0; i < n; ++i) {
    const QPointF a = points_[i];
    const QPointF e = points_[(i + 1) % n] - a;
    const double f = u.x() * e.y() - u.y() * e.x();
    if (f == 0 || std::abs(f) < kParallel) continue;
    const double t = ((a.x() - origin.x()) * e.y() - (a.y() - origin.y()) * e.x()) / f;
    if (t < 0) continue;
    const double s = ((a.x() - origin.x()) * u.y() - (a.y() - origin.y()) * u.x()) / f;
    if (s < 0 || s > 1) continue;
    if (!best || t < *best) best = t;
  }
  return best;
}

double LandmarkContour::distanceToEdge(QPointF p) const {
  double best = std::numeric_limits<double>::infinity();
  const std::size_t n = points_.size();
  for (std::size_t i = 0; i < n; ++i) {
    const QPointF a = points_[i];
    const QPointF e = points_[(i + 1) % n] - a;
    const double length = e.x() * e.x() + e.y() * e.y();
    QPointF nearest = a;
    // `length` is the squared edge length; a repeated vertex makes it 0, and the distance is then
    // taken to that vertex instead of dividing by zero.
    if (length != 0) {
      const double s = std::clamp(((p.x() - a.x()) * e.x() + (p.y() - a.y()) * e.y()) / length, 0.0, 1.0);
      nearest = a + s * e;
    }
    const QPointF d = p - nearest;
    best = std::min(best, d.x() * d.x() + d.y() * d.y());
  }
  return std::sqrt(best);
}

namespace landmark_detail {

bool insidePolygon(QPointF p, const std::vector<QPointF>& points) {
  bool inside = false;
  std::size_t j = points.size() - 1;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const QPointF a = points[i];
    const QPointF b = points[j];
    // The one strict comparison on both ends counts a vertex shared by two edges consistently and
    // skips horizontal edges, so the division below cannot be by zero.
    if ((a.y() > p.y()) != (b.y() > p.y())) {
      const double crossing = (b.x() - a.x()) * (p.y() - a.y()) / (b.y() - a.y()) + a.x();
      if (p.x() < crossing) inside = !inside;
    }
    j = i;
  }
  return inside;
}

// A quick filter on the edge's own bounding box: a slanted edge passing just outside a corner
// still returns true.
bool edgeHitsBox(QPointF a, QPointF b, const QRectF& box) {
  if (a.x() < box.left() && b.x() < box.left()) return false;
  if (a.x() > box.right() && b.x() > box.right()) return false;
  if (a.y() < box.top() && b.y() < box.top()) return false;
  if (a.y() > box.bottom() && b.y() > box.bottom()) return false;
  return true;
}

bool boxesTouch(const QRectF& r1, const QRectF& r2) {
  return r1.right() >= r2.left() && r1.left() <= r2.right() && r1.bottom() >= r2.top() && r1.top() <= r2.bottom();
}

bool differentSides(QPointF a, QPointF b, QPointF c, QPointF d) {
  const double sc = side(a, b, c);
  const double sd = side(a, b, d);
  const bool sameSide = (sc > kSideTolerance && sd > kSideTolerance) || (sc < -kSideTolerance && sd < -kSideTolerance);
  return !sameSide;
}

LandmarkContourRef readOutline(const Json& value) {
  if (!value.is_array() || value.size() < 4 || value.size() > 10) return nullptr;
  std::vector<QPointF> points;
  points.reserve(value.size());
  for (const Json& point : value) {
    if (!point.is_array() || point.size() != 2) return nullptr;
    double xy[2];
    for (int k = 0; k < 2; ++k) {
      const Json& v = point[k];
      if (!v.is_number()) return nullptr;
      const double d = v.get<double>();
      if (!std::isfinite(d) || d < 0 || d > 1) return nullptr;
      xy[k] = d;
    }
    points.emplace_back(xy[0] * 1080, xy[1] * 1920);
  }
  return std::make_shared<const LandmarkContour>(std::move(points));
}

}  // namespace landmark_detail

std::optional<std::vector<LandmarkContourRef>> readLandmarkOutlines(const Json& value, std::size_t count) {
  if (!value.is_array() || value.size() != count) return std::nullopt;
  std::vector<LandmarkContourRef> outlines;
  outlines.reserve(count);
  // A malformed entry is kept as null, so index i still means product i.
  for (const Json& entry : value) outlines.push_back(landmark_detail::readOutline(entry));
  return outlines;
}

}  // namespace korvel
