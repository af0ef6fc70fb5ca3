#pragma once
// Rectangle rules of the feature-map solver, on the 1080 × 1920 reference canvas (origin top
// left, y downwards). QRectF holds the rectangles; its own contains/intersects are not used,
// because the solver's containment is half-open and touching edges never overlap.

#include <QPointF>
#include <QRectF>

#include <algorithm>

namespace korvel::feature_solver {

inline constexpr double kCanvasWidth = 1080;
inline constexpr double kCanvasHeight = 1920;

inline QRectF rectFromEdges(double left, double top, double right, double bottom) {
  return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// A unit rectangle in canvas pixels.
inline QRectF pixels(const QRectF& unit) {
  return rectFromEdges(unit.left() * kCanvasWidth, unit.top() * kCanvasHeight, unit.right() * kCanvasWidth,
                       unit.bottom() * kCanvasHeight);
}

// Half-open: left and top belong to the rectangle, right and bottom do not.
inline bool containsPoint(const QRectF& r, QPointF p) {
  return r.left() <= p.x() && p.x() < r.right() && r.top() <= p.y() && p.y() < r.bottom();
}

// Each starts strictly before the other ends on both axes; touching edges do not overlap.
inline bool overlaps(const QRectF& a, const QRectF& b) {
  return a.right() > b.left() && b.right() > a.left() && a.bottom() > b.top() && b.bottom() > a.top();
}

// Inner lies within outer, all four sides inclusive.
inline bool liesWithin(const QRectF& inner, const QRectF& outer) {
  return inner.left() >= outer.left() && inner.top() >= outer.top() && inner.right() <= outer.right() &&
         inner.bottom() <= outer.bottom();
}

// Every side moved outwards by d (inwards for a negative d).
inline QRectF grown(const QRectF& r, double d) {
  return rectFromEdges(r.left() - d, r.top() - d, r.right() + d, r.bottom() + d);
}

inline double area(const QRectF& r) { return r.width() * r.height(); }

// Clamps without the ordering precondition of std::clamp: the low bound wins.
inline double clampTo(double value, double low, double high) { return std::max(low, std::min(value, high)); }

}  // namespace korvel::feature_solver
