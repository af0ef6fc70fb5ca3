#pragma once
// Whole-list forms of the rectangle rules, for the solvers' run and feature lists. Canvas pixels
// unless named unit.

#include "overlay/solver/feature_rects.h"

#include <QRectF>

#include <vector>

namespace korvel::feature_solver {

// The same four edges, exactly.
inline bool sameEdges(const QRectF& a, const QRectF& b) {
  return a.left() == b.left() && a.top() == b.top() && a.right() == b.right() && a.bottom() == b.bottom();
}

// Each unit rectangle in canvas pixels, in order.
inline std::vector<QRectF> inPixels(const std::vector<QRectF>& units) {
  std::vector<QRectF> out;
  out.reserve(units.size());
  for (const QRectF& u : units) out.push_back(pixels(u));
  return out;
}

// Each rectangle grown by d, in order.
inline std::vector<QRectF> grownAll(const std::vector<QRectF>& rects, double d) {
  std::vector<QRectF> out;
  out.reserve(rects.size());
  for (const QRectF& r : rects) out.push_back(grown(r, d));
  return out;
}

inline void appendRects(std::vector<QRectF>& to, const std::vector<QRectF>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

}  // namespace korvel::feature_solver
