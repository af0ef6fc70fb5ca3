#pragma once
// Rectangle reading and tests that the fit files share. Unit coordinates of the photo; the
// containment, overlap, inside and inflate rules are the solver's (overlay/solver/feature_rects.h).
// Not a public interface: other floors use the fit operations built on these.

#include "base/json.h"

#include <QPointF>
#include <QRectF>

#include <optional>
#include <vector>

namespace korvel::fit_detail {

// A feature's rect map {x, y, width, height}: every member a finite number, x and y at least 0, width
// and height positive, and the right and bottom edges at most one millionth past the unit square.
// The rectangle is (x, y, x + width, y + height), not clipped; anything else gives none.
std::optional<QRectF> validFeatureRect(const Json& value);

// The target belongs to a product region: the region grown by 0.012 holds the target's centre, or the
// two meet, the target grown by 0.012 holds the region's centre and their intersection covers at least
// 0.8 of the region.
bool hasProductOwner(const QRectF& target, const std::vector<QRectF>& productRegions);

// The midpoint of the edges.
inline QPointF centreOf(const QRectF& r) { return QPointF((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2); }

// Equal only when all four edges are exactly equal (QRectF's own == is fuzzy).
inline bool sameEdges(const QRectF& a, const QRectF& b) {
  return a.left() == b.left() && a.top() == b.top() && a.right() == b.right() && a.bottom() == b.bottom();
}

// The larger left and top and the smaller right and bottom; none when that leaves nothing.
std::optional<QRectF> intersection(const QRectF& a, const QRectF& b);

// The rect map of a rectangle: x and y its left and top edges, width right - left, height bottom - top.
Json rectMap(const QRectF& r);

}  // namespace korvel::fit_detail
