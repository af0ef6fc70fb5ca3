#pragma once
// Boxes of a photo in fractions of its width and height (origin top left, y downwards), and the
// few comparisons the reply checks make on them. Each comparison is written out in the one form
// its rule states: the tolerances sit on a fixed side, so a case right at the edge rounds the
// same way on every machine. No comparison here serves two rules.

#include <string>
#include <utility>
#include <vector>

namespace korvel::planning {

struct Box {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;

  double width() const { return right - left; }
  double height() const { return bottom - top; }
  double area() const { return width() * height(); }
  double centreX() const { return (left + right) / 2; }
  double centreY() const { return (top + bottom) / 2; }

  friend bool operator==(const Box&, const Box&) = default;
};

// The boxes of a photo's product units by owner id, in the order the owners first appear.
using OwnerBoxes = std::vector<std::pair<std::string, Box>>;

// The box of an owner, or null.
inline const Box* findOwner(const OwnerBoxes& owners, const std::string& id) {
  for (const auto& [key, box] : owners) {
    if (key == id) return &box;
  }
  return nullptr;
}

// The two share an area; touching edges do not overlap.
inline bool overlaps(const Box& a, const Box& b) {
  return a.right > b.left && b.right > a.left && a.bottom > b.top && b.bottom > a.top;
}

// Half-open: the right and bottom edges are outside.
inline bool holdsPoint(const Box& b, double x, double y) {
  return b.left <= x && x < b.right && b.top <= y && y < b.bottom;
}

// The point lies in the box widened by d on every side, all edges inside.
inline bool reachesPoint(const Box& b, double x, double y, double d) {
  return b.left - d <= x && x <= b.right + d && b.top - d <= y && y <= b.bottom + d;
}

// Outer holds inner with a slack of 0.000001 given to the inner box on every side.
inline bool holdsWithin(const Box& outer, const Box& inner) {
  constexpr double slack = 0.000001;
  return outer.left <= inner.left + slack && outer.top <= inner.top + slack &&
         outer.right >= inner.right - slack && outer.bottom >= inner.bottom - slack;
}

// Inner lies inside outer widened by 0.000001. The same bound as holdsWithin but with the slack on
// the outer box, which rounds differently at the edge; the evidence checks are stated this way.
inline bool insideWithin(const Box& inner, const Box& outer) {
  constexpr double slack = 0.000001;
  return inner.left >= outer.left - slack && inner.top >= outer.top - slack &&
         inner.right <= outer.right + slack && inner.bottom <= outer.bottom + slack;
}

// Inner lies inside outer, all edges inclusive, no tolerance.
inline bool liesInside(const Box& inner, const Box& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

inline Box grown(const Box& b, double d) { return Box{b.left - d, b.top - d, b.right + d, b.bottom + d}; }

// May be empty or inverted when the two do not overlap.
inline Box intersection(const Box& a, const Box& b) {
  return Box{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
             a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
}

// Intersection over union; 0 for boxes that do not overlap.
inline double overlapRatio(const Box& a, const Box& b) {
  if (!overlaps(a, b)) return 0;
  const double shared = intersection(a, b).area();
  return shared / (a.area() + b.area() - shared);
}

}  // namespace korvel::planning
