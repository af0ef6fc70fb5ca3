/*
 * Turns JSON rect maps into rectangles, or into nothing when a member breaks the rules, and tests
 * how rectangles meet. The ownership test combines the intersection defined here with the solver's
 * inflate, containment and area helpers.
 */
#include "overlay/fit/feature_rect_checks.h"

#include "overlay/solver/feature_rects.h"

#include <algorithm>
#include <cmath>

namespace korvel::fit_detail {

namespace {

// One millionth over the unit square absorbs the rounding of rectangles written as x and width.
constexpr double kUnitSlack = 1.000001;
constexpr double kOwnerReach = 0.012;
constexpr double kOwnerCover = 0.8;

std::optional<double> finiteNumber(const Json& map, const char* key) {
  const Json& v = field(map, key);
  if (!v.is_number()) return std::nullopt;
  const double d = v.get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

}  // namespace

std::optional<QRectF> validFeatureRect(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto x = finiteNumber(value, "x");
  const auto y = finiteNumber(value, "y");
  const auto width = finiteNumber(value, "width");
  const auto height = finiteNumber(value, "height");
  if (!x || !y || !width || !height) return std::nullopt;
  if (!(*x >= 0 && *y >= 0 && *width > 0 && *height > 0)) return std::nullopt;
  // With x 0.9 and width 0.2 the right edge is 1.1 and the map is refused; an edge at 1.0000005
  // passes and stays unclipped, so callers can see values just above 1.
  if (!(*x + *width <= kUnitSlack && *y + *height <= kUnitSlack)) return std::nullopt;
  // Built from its edges, as every other rectangle here, so that equal edges compare equal.
  return feature_solver::rectFromEdges(*x, *y, *x + *width, *y + *height);
}

std::optional<QRectF> intersection(const QRectF& a, const QRectF& b) {
  const double left = std::max(a.left(), b.left());
  const double top = std::max(a.top(), b.top());
  const double right = std::min(a.right(), b.right());
  const double bottom = std::min(a.bottom(), b.bottom());
  // Strict comparison: rectangles that only share an edge or a corner have no intersection, so a
  // returned one has a positive width and height.
  if (!(left < right) || !(top < bottom)) return std::nullopt;
  return feature_solver::rectFromEdges(left, top, right, bottom);
}

bool hasProductOwner(const QRectF& target, const std::vector<QRectF>& productRegions) {
  using namespace feature_solver;
  const QPointF targetCentre = centreOf(target);
  const QRectF reach = grown(target, kOwnerReach);
  for (const QRectF& region : productRegions) {
    if (containsPoint(grown(region, kOwnerReach), targetCentre)) return true;
    const auto shared = intersection(region, target);
    // Serves a target that spreads over a small region while its own centre lies elsewhere. The
    // share is measured against the region, not the target: a region of area 0.010 is owned with
    // 0.009 covered, but not with 0.007.
    if (shared && containsPoint(reach, centreOf(region)) && area(*shared) >= kOwnerCover * area(region)) return true;
  }
  return false;
}

Json rectMap(const QRectF& r) {
  return Json{{"x", r.left()}, {"y", r.top()}, {"width", r.width()}, {"height", r.height()}};
}

}  // namespace korvel::fit_detail
