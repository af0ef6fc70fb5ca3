#pragma once
// A cheap exact overlap test for the outlines the solver compares: caption boxes, rotated text
// line boxes and arrow ribbons, all closed polygons of straight edges filled with the winding
// rule. It settles the clear cases itself (edges that keep apart, edges that cross cleanly, one
// outline lying inside the other) and leaves touching, nearly touching and curved outlines to
// the platform's boolean intersection, which it agrees with wherever it answers.

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace korvel::feature_solver {

// The straight edges of a path's subpaths, each subpath closed as filling closes it.
class OutlinePolygons {
 public:
  struct Edge {
    QPointF p;
    QPointF q;
    double left() const { return std::min(p.x(), q.x()); }
    double right() const { return std::max(p.x(), q.x()); }
    double top() const { return std::min(p.y(), q.y()); }
    double bottom() const { return std::max(p.y(), q.y()); }
  };

  explicit OutlinePolygons(const QPainterPath& path);
  // The polygons points[0, ends[0]), points[ends[0], ends[1]), ...: the same edges as the path
  // that adds each of them as a polygon and closes it, when closing adds a line back to the
  // first point (the last point differs from the first clearly) or nothing (they are equal).
  OutlinePolygons(const QPointF* points, const std::size_t* ends, std::size_t count);

  // False when the path holds curves: then nothing here can answer for it.
  bool straight() const { return straight_; }
  const std::vector<Edge>& edges() const { return edges_; }
  // The first edge of each subpath that has edges, in order; the last entry is edges().size().
  const std::vector<std::size_t>& contourStarts() const { return contourStarts_; }
  // The box around every edge; empty without edges.
  const QRectF& bounds() const { return bounds_; }
  // Set for a path that is exactly one axis-aligned rectangle of positive size.
  bool isRectangle() const { return isRectangle_; }

  // The winding number of the outline around a point that lies on none of its edges.
  int winding(QPointF point) const;
  // No edge comes within `clearance` of the point.
  bool clearOf(QPointF point, double clearance) const;

  // A run of consecutive edges with the box around them (the extremes of the edges' own
  // boxes), so that a test can pass over a run far from its point or box in one comparison.
  struct Run {
    double left, top, right, bottom;
    std::uint32_t begin, end;
  };
  // Empty for outlines of few edges.
  const std::vector<Run>& runs() const { return runs_; }

 private:
  void add(QPointF p, QPointF q) {
    if (p != q) edges_.push_back({p, q});
  }
  // Points a coordinate apart by more than 1e-6, that coordinate below 1e5 in size: QPointF's
  // comparison (within rounding) cannot call them equal, so p != q holds without asking it.
  static bool clearlyApart(QPointF p, QPointF q) {
    // Without short cuts: the answer is nearly always yes, and one branch on it is cheaper.
    return ((std::abs(p.x() - q.x()) > 1e-6) & (std::abs(p.x()) < 1e5)) |
           ((std::abs(p.y() - q.y()) > 1e-6) & (std::abs(p.y()) < 1e5));
  }
  void finish();

  std::vector<Edge> edges_;
  std::vector<Run> runs_;
  std::vector<std::size_t> contourStarts_;
  QRectF bounds_;
  bool straight_ = true;
  bool isRectangle_ = false;
};

enum class OutlineOverlap { apart, overlapping, undecided };

// Whether the filled areas of two outlines share area, when that is clear: edges farther apart
// than a hundredth of a pixel, or a witness point inside both a thousandth of a pixel from every
// edge. Touching or nearly touching edges, curves and empty outlines give undecided.
OutlineOverlap outlineOverlap(const OutlinePolygons& a, const OutlinePolygons& b);

}  // namespace korvel::feature_solver
