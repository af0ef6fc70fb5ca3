#pragma once
// An arrow's line, sampled where its drawing samples the shaft, to settle outline tests against
// rectangles without drawing the arrow. The drawn outline lies within a known reach of the line
// (each shaft and wing sample's pressure), so:
// - a line point deeper than that reach inside a shape puts an edge of the outline inside it,
//   and an outline fills some area beside each of its edges: they overlap;
// - a line whose every stretch, grown by its reach, keeps clear of a shape gives an outline
//   that keeps clear of it: they share no area.
// Either answer is the one the exact outline test gives; anything closer is left to it. A pixel
// of margin on each side absorbs rounding.

#include "overlay/model/photo_callout.h"

#include <QPointF>
#include <QRectF>

#include <array>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace korvel::feature_solver {

enum class LineVerdict { overlapping, apart, unsettled };

class FeatureArrowLine {
  struct Box {
    double left, top, right, bottom;
  };
  // Canvas points in a rectangle's own frame: turned back about its centre.
  struct Frame {
    QPointF centre;
    double cs = 1, sn = 0;
    bool turned = false;
    QPointF local(QPointF p) const {
      if (!turned) return p;
      const QPointF d = p - centre;
      return QPointF(d.x() * cs + d.y() * sn, d.y() * cs - d.x() * sn);
    }
  };

 public:
  static constexpr int kSamples = 57;  // as the artwork samples its shaft
  static constexpr int kRun = 8;        // stretches of line looked at together
  static constexpr int kRuns = (kSamples - 1) / kRun;

  // A caption's text line boxes as rotatedLinePolygonPath outlines them: each grown by `growth`,
  // turned by `degrees` about `centre`. Worked out once for all the routes from one caption.
  class Lines {
   public:
    Lines(QPointF centre, std::span<const QRectF> lineBoxes, double degrees, double growth);

   private:
    friend class FeatureArrowLine;
    struct Line {
      Box rect;    // in the caption's frame
      Box around;  // on the canvas, the box around the turned rectangle
      bool usable;
    };
    Frame frame_;
    std::vector<Line> lines_;
    // On the canvas, the box around every usable line's box; empty when none is usable.
    Box around_{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  };

  // `width`: the arrow's width as a fraction of the canvas width, as it is drawn.
  FeatureArrowLine(const CalloutArrow& arrow, double width);

  // Whether the outline of `arrow` drawn `width` wide overlaps the lines, or the rectangle, as
  // shown by the few samples the tests look at first; false says nothing. Needs no head and no
  // line, for routes that most often are turned down by one of these.
  static bool quicklyOverlaps(const CalloutArrow& arrow, double width, const Lines& lines);
  static bool quicklyOverlaps(const CalloutArrow& arrow, double width, const QRectF& rect);
  // The same for any of the rectangles.
  static bool quicklyOverlapsAny(const CalloutArrow& arrow, double width, std::span<const QRectF> rects);

  // A box holding every point of the drawn outline; none for an arrow with undefined values.
  std::optional<QRectF> outlineBounds() const;
  // Whether some point of the drawn outline lies where `clear(p, reach)` shows that every point
  // within `reach` of `p` lies: tested at each sample, whose outline points lie within its reach.
  // Runs whose bound `within(box)` shows on the other side are passed over.
  template <typename Clear, typename Within>
  bool outlineLeaves(Clear clear, Within within) const;
  // What a caller knows of the shapes a test is given: `shallow` when quicklyOverlaps showed them
  // clear of the first samples' depth, so that the test need not look at those samples again.
  enum class Known { nothing, shallow };
  // The drawn outline against a rectangle on the canvas.
  LineVerdict against(const QRectF& r, Known known = Known::nothing) const;
  // The same against a caption's text line boxes as rotatedLinePolygonPath outlines them: each
  // grown by `growth`, turned by `degrees` about `centre`.
  LineVerdict againstLines(QPointF centre, std::span<const QRectF> lineBoxes, double degrees, double growth) const;
  LineVerdict againstLines(const Lines& lines, Known known = Known::nothing) const;

 private:
  // `rect` in the frame, `around` the box around it on the canvas; `head` in the frame.
  LineVerdict judge(const Box& rect, const Box& around, const Frame& frame, const QPointF* head, Known known) const;
  // One wing of the head, from its wing point `w` by its control point `c` to the tip `t`, all
  // in the rectangle's frame.
  LineVerdict judgeWing(const Box& rect, QPointF w, QPointF c, QPointF t) const;
  Box reachBox(const QPointF* hull, const QPointF* head) const;
  // Sample `i` on the canvas, and the distance from it within which its outline points lie.
  QPointF samplePoint(int i) const;
  double sampleReach(int i) const;
  // Samples run `k` on first need: most routes are settled by the first runs a test reaches.
  void sample(int k) const;

  // The line lies in the triangle of its start, control point and end.
  std::array<QPointF, 3> hull_;
  // Each wing's curve lies in the triangle of its ends and control point: wing, control, tip.
  std::array<QPointF, 5> head_;
  bool hasHead_ = false;
  double base_ = 0;      // the half widths are the pressures times this
  double wingHalf_ = 0;  // the wings' largest half width
  double shaftHalf_ = 0;  // the shaft's largest half width
  bool finite_ = false;
  Box reach_{0, 0, 0, 0};  // on the canvas: the box any point of the outline lies in, when finite
  CalloutArrow arrow_;
  mutable unsigned sampled_ = 0;  // a bit per run
  mutable std::array<QPointF, kSamples> line_;
  // Runs of kRun stretches with the box around their points grown by their reach: a run whose
  // box keeps clear of a shape needs no look at its points.
  mutable std::array<Box, kRuns> runs_;
  // Boxes holding each run, grown by its reach, found without its samples: a run whose bound
  // keeps clear of a shape is never sampled.
  void boundRuns() const;
  mutable bool bounded_ = false;
  mutable std::array<Box, kRuns> bounds_;
};

template <typename Clear, typename Within>
bool FeatureArrowLine::outlineLeaves(Clear clear, Within within) const {
  if (!finite_) return false;
  boundRuns();
  for (int k = 0; k < kRuns; ++k) {
    const Box& b = bounds_[k];
    if (within(QRectF(QPointF(b.left, b.top), QPointF(b.right, b.bottom)))) continue;
    for (int i = k * kRun; i <= (k + 1) * kRun; ++i) {
      if (clear(samplePoint(i), sampleReach(i))) return true;
    }
  }
  return false;
}

}  // namespace korvel::feature_solver
