#pragma once
// Reading the landmark reply's thousandths into unit coordinates, and the polygon tests that contact
// validation shares. Reply points are [y, x] and boxes [top, left, bottom, right], integers 0..1000;
// everything returned is in unit coordinates with points as (x, y). Nothing here throws: malformed input
// reads as none or as an empty outline.

#include "base/json.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

namespace korvel::landmark_detail {

struct UnitPoint {
  double x = 0.0;
  double y = 0.0;
};

// Left and top edges and strictly positive extents.
struct UnitRect {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  double right() const { return x + width; }
  double bottom() const { return y + height; }
  UnitPoint centre() const { return {x + width / 2, y + height / 2}; }
};

// A simple polygon of 4 to 10 distinct points, closed implicitly; empty when the reply's was refused.
using UnitOutline = std::vector<UnitPoint>;

// `count` values each an integer as parsed (500.0 is not one) in 0..1000, divided by 1000, in reply order.
std::optional<std::vector<double>> coordinates(const Json& value, std::size_t count);
// A point read as [y, x] and returned as (x, y).
std::optional<UnitPoint> replyPoint(const Json& value);
// A box of positive height and width; extents are differences of the divided values.
std::optional<UnitRect> landmarkRect(const Json& value);
// A list of at most `most` boxes, all readable; an empty list reads as empty.
std::optional<std::vector<UnitRect>> rects(const Json& value, std::size_t most);
// The number box of a print landmark when its mark holds every number of the caption, the evidence
// quotes every number of the mark and the box lies within the landmark box grown by 0.01.
std::optional<UnitRect> quantityBox(std::string_view caption, std::string_view evidence, const Json& landmark,
                                    const UnitRect& box);
// The unit's outline, or empty when it is not a simple ring of 4 to 10 distinct points near its body
// enclosing at least 12 % of the body (and at least 0.0001).
UnitOutline unitOutline(const Json& value, const UnitRect& body);

// Inline: contact validation runs these thousands of times per reply.
inline double side(const UnitPoint& a, const UnitPoint& b, const UnitPoint& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

inline bool onEdge(const UnitPoint& a, const UnitPoint& b, const UnitPoint& p) {
  return std::abs(side(a, b, p)) <= 1e-10 && std::min(a.x, b.x) - 1e-9 <= p.x && p.x <= std::max(a.x, b.x) + 1e-9 &&
         std::min(a.y, b.y) - 1e-9 <= p.y && p.y <= std::max(a.y, b.y) + 1e-9;
}

// Even-odd to the right with the boundary inside; an empty outline holds nothing.
inline bool withinOutline(const UnitPoint& p, const UnitOutline& outline) {
  bool inside = false;
  const std::size_t n = outline.size();
  for (std::size_t i = 0; i < n; ++i) {
    const UnitPoint& a = outline[i];
    const UnitPoint& b = outline[i + 1 == n ? 0 : i + 1];
    if (onEdge(a, b, p)) return true;
    // Half-open: an edge counts only when exactly one end lies below p, so level edges never count.
    if ((a.y > p.y) != (b.y > p.y)) {
      const double crossing = (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x;
      if (p.x < crossing) inside = !inside;
    }
  }
  return inside;
}

// Inclusive on all four sides.
inline bool insideRect(const UnitPoint& p, const UnitRect& r) {
  return r.x <= p.x && p.x <= r.right() && r.y <= p.y && p.y <= r.bottom();
}

Json rectJson(const UnitRect& r);
Json pointJson(const UnitPoint& p);
Json outlineJson(const UnitOutline& outline);

}  // namespace korvel::landmark_detail
