#pragma once
// An arrow's line, sampled where its drawing samples the shaft, to settle outline tests against
// rectangles without drawing the arrow. The drawn outline lies within a known reach of the line
// (the shaft's pressure at each sample, the head's wings around their control points), so:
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
#include <span>

namespace korvel::feature_solver {

class FeatureArrowLine {
 public:
  static constexpr int kSamples = 57;  // as the artwork samples its shaft

  // `width`: the arrow's width as a fraction of the canvas width, as it is drawn.
  FeatureArrowLine(const CalloutArrow& arrow, double width);

  // The outline certainly overlaps the rectangle.
  bool deepIn(const QRectF& r) const { return deepIn(Frame{}, std::span(&r, 1), 0); }
  // The outline certainly shares no area with the rectangle.
  bool apartFrom(const QRectF& r) const { return apartFrom(Frame{}, std::span(&r, 1), 0); }

  // The same against a caption's text line boxes as rotatedLinePolygonPath outlines them: each
  // grown by `growth`, turned by `degrees` about `centre`.
  bool deepInLines(QPointF centre, std::span<const QRectF> lineBoxes, double degrees, double growth) const;
  bool apartFromLines(QPointF centre, std::span<const QRectF> lineBoxes, double degrees, double growth) const;

 private:
  // Canvas points in a rectangle's own frame: turned back about its centre.
  struct Frame {
    QPointF centre;
    double cs = 1, sn = 0;
    QPointF local(QPointF p) const {
      const QPointF d = p - centre;
      return QPointF(d.x() * cs + d.y() * sn, d.y() * cs - d.x() * sn);
    }
  };
  static Frame turned(QPointF centre, double degrees);
  bool deepIn(const Frame& frame, std::span<const QRectF> rects, double growth) const;
  bool apartFrom(const Frame& frame, std::span<const QRectF> rects, double growth) const;

  std::array<QPointF, kSamples> line_;
  std::array<double, kSamples> half_;  // the shaft's half width at each sample
  // Each wing's curve lies in the triangle of its ends and control point: wing, control, tip.
  std::array<QPointF, 5> head_;
  bool hasHead_ = false;
  double wingHalf_ = 0;
  bool finite_ = false;
};

}  // namespace korvel::feature_solver
