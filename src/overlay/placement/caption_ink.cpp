/*
 * Measures a caption's text lines as rotated boxes and uses them to find distances, arrow
 * attachment points and overlaps. A canvas point is first turned into the caption's own frame,
 * with the centre at the origin and the lines upright, so that plain box arithmetic works; results
 * are then turned back to the canvas. Overlap tests instead compare outlines already on the
 * canvas. The free functions at the end lay a callout out, build the ink from that layout and ask
 * it the question.
 */
#include "overlay/placement/caption_ink.h"

#include "base/text_units.h"
#include "overlay/solver/feature_geometry.h"
#include "overlay/solver/feature_rects.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

namespace korvel {

namespace placement {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kInkContactGrowth = 0.5;

double sign(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

bool blank(const PhotoCallout& callout) { return trimText(callout.text()).empty(); }

}  // namespace

// The lines are broken again with the painter's own text, font size and line width, so the boxes
// follow the wrapping that is painted.
CaptionInk::CaptionInk(const PhotoCallout& callout, const CalloutLayout& layout)
    : CaptionInk(layout.center, callout.rotation(), layout.bounds(),
                 calloutLineBoxes(calloutTextLines(layout.painter.text(), layout.painter.fontSize(),
                                                   layout.painter.maxLineWidth()),
                                  layout.painter.size(), layout.fontSize)) {}

// Members are initialised in the order the class declares them, so `angle_` must be declared
// before `cos_` and `sin_`, which are computed from it.
CaptionInk::CaptionInk(QPointF center, double degrees, QRectF bounds, std::vector<QRectF> lines)
    : center_(center),
      degrees_(degrees),
      // As the layout measures it, so the outline and the anchors turn alike.
      angle_(degrees * std::numbers::pi / 180),
      cos_(std::cos(angle_)),
      sin_(std::sin(angle_)),
      bounds_(bounds),
      lines_(std::move(lines)) {}

// Turns first, then moves to the centre. At 90 degrees the local point (10, 0) lands 10 px below
// the centre, as y grows downwards.
QPointF CaptionInk::world(QPointF p) const {
  return center_ + QPointF(p.x() * cos_ - p.y() * sin_, p.x() * sin_ + p.y() * cos_);
}

// The exact inverse of world: it moves first, then turns the other way. Change the two together.
QPointF CaptionInk::local(QPointF p) const {
  const QPointF d = p - center_;
  return QPointF(d.x() * cos_ + d.y() * sin_, -d.x() * sin_ + d.y() * cos_);
}

// Gives 0 for a point inside a line and infinity when there are no lines.
double CaptionInk::distance(QPointF point) const {
  const QPointF q = local(point);
  // Squared distances, one root at the end: this runs for every sample of every candidate arrow.
  double best = kInfinity;
  for (const QRectF& r : lines_) {
    // Clamping finds the nearest point of the box. For a box of 0 to 100 by 0 to 20 and the point
    // (103, 24), the offsets are 3 and 4, so the distance is 5.
    const double dx = q.x() - feature_solver::clampTo(q.x(), r.left(), r.right());
    const double dy = q.y() - feature_solver::clampTo(q.y(), r.top(), r.bottom());
    best = std::min(best, dx * dx + dy * dy);
  }
  return std::sqrt(best);
}

std::vector<QPointF> CaptionInk::tailAnchors(QPointF point) const {
  const QPointF q = local(point);
  struct Candidate {
    QPointF at;
    double squared;
  };
  std::vector<Candidate> candidates;
  auto add = [&](double x, double y) {
    // Measured to the offset anchor, not to the line's edge. Turning does not change lengths, so
    // sorting in the local frame also holds on the canvas.
    const double dx = x - q.x(), dy = y - q.y();
    candidates.push_back({QPointF(x, y), dx * dx + dy * dy});
  };
  // Each line is taken by itself: a point off a corner gets two candidates from it, and a point
  // within it gets none.
  for (const QRectF& r : lines_) {
    const double cx = feature_solver::clampTo(q.x(), r.left(), r.right());
    const double cy = feature_solver::clampTo(q.y(), r.top(), r.bottom());
    if (q.y() < r.top()) add(cx, r.top() - kTailAnchorOffset);
    if (q.y() > r.bottom()) add(cx, r.bottom() + kTailAnchorOffset);
    if (q.x() < r.left()) add(r.left() - kTailAnchorOffset, cy);
    if (q.x() > r.right()) add(r.right() + kTailAnchorOffset, cy);
  }
  // Stable, so equally near candidates keep the order of the lines and the result repeats from run
  // to run.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.squared < b.squared; });
  std::vector<QPointF> anchors;
  anchors.reserve(candidates.size());
  for (const Candidate& c : candidates) anchors.push_back(world(c.at));
  return anchors;
}

std::optional<CaptionFacingAnchor> CaptionInk::facingAnchor(QPointF point) const {
  if (lines_.empty()) return std::nullopt;
  const QPointF q = local(point);
  QRectF united = lines_.front();
  // The side is chosen from the box around all the lines, so one short line cannot decide it.
  for (const QRectF& r : lines_) {
    united = feature_solver::rectFromEdges(std::min(united.left(), r.left()), std::min(united.top(), r.top()),
                                           std::max(united.right(), r.right()), std::max(united.bottom(), r.bottom()));
  }
  // Top or bottom is chosen only when the point lies beyond the box by more than the band;
  // otherwise the anchor goes to the left or right, even for a point over the text.
  const bool vertical = q.y() > united.bottom() + kFacingBand || q.y() < united.top() - kFacingBand;
  const QPointF d = vertical ? QPointF(0, sign(q.y())) : QPointF(sign(q.x()), 0);
  // Happens when the point is exactly on the caption's vertical axis and not far enough above or
  // below: neither side is nearer.
  if (d.x() == 0 && d.y() == 0) return std::nullopt;
  // Left and top edges are negated so that a larger value is further out in all four directions: a
  // left edge at -80 gives 80 and beats one at -50.
  auto extent = [&](const QRectF& r) {
    if (vertical) return d.y() > 0 ? r.bottom() : -r.top();
    return d.x() > 0 ? r.right() : -r.left();
  };
  const QRectF* outermost = &lines_.front();
  for (const QRectF& r : lines_) {
    // A strict comparison keeps the first of equally far lines.
    if (extent(r) > extent(*outermost)) outermost = &r;
  }
  const QRectF& r = *outermost;
  const QPointF edge = vertical ? QPointF(r.center().x(), d.y() > 0 ? r.bottom() : r.top())
                                : QPointF(d.x() > 0 ? r.right() : r.left(), r.center().y());
  // A direction is only turned; passing it through world would add the centre to it.
  const QPointF direction(d.x() * cos_ - d.y() * sin_, d.x() * sin_ + d.y() * cos_);
  return CaptionFacingAnchor{direction, world(edge + kFacingAnchorOffset * d)};
}

FeaturePath CaptionInk::outline(double grow) const {
  return feature_solver::rotatedLinePolygonPath(center_, lines_, degrees_, grow);
}

bool intersects(const FeaturePath& a, const FeaturePath& b) { return feature_solver::intersects(*a, *b); }

FeaturePath rectangle(const QRectF& r) {
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  path.addRect(r);
  const bool finite = std::isfinite(r.left()) && std::isfinite(r.top()) && std::isfinite(r.right()) &&
                      std::isfinite(r.bottom());
  return std::make_shared<const FeatureOutline>(std::move(path), std::nullopt, finite);
}

FeaturePath arrowShape(const CalloutArrow& arrow, double arrowWidth) {
  return makeFeatureArrowOutline(arrow, arrowWidth)->path;
}

}  // namespace placement

using placement::CaptionInk;

double calloutCaptionTailGap(const PhotoCallout& callout) {
  // Infinity rather than 0, so that a callout with nothing to attach does not look perfectly
  // attached.
  if (!callout.arrow() || placement::blank(callout)) return placement::kInfinity;
  const CaptionInk ink(callout, calloutLayout(callout, kPortraitFrame));
  // The arrow is stored in unit coordinates and the ink in pixels, so the start is converted
  // first.
  return ink.distance(photoPoint(callout.arrow()->start, kPortraitFrame));
}

bool calloutArrowIntersectsCaptionInk(const PhotoCallout& arrowCallout, const PhotoCallout& captionCallout) {
  if (!arrowCallout.arrow() || placement::blank(captionCallout)) return false;
  const FeaturePath arrow = placement::arrowShape(*arrowCallout.arrow(), arrowCallout.arrowWidth());
  const CaptionInk ink(captionCallout, calloutLayout(captionCallout, kPortraitFrame));
  // Only the ink is grown; the arrow's outline already carries its drawn width.
  return placement::intersects(ink.outline(placement::kInkContactGrowth), arrow);
}

LandmarkCaptionInk landmarkCaptionInk(const PhotoCallout& callout, const CalloutLayout& layout) {
  // Both functions below outlive this call, so they share ownership of the ink; a reference to a
  // local would dangle.
  auto ink = std::make_shared<const CaptionInk>(callout, layout);
  LandmarkCaptionInk result;
  result.tailAnchors = [ink](QPointF point) { return ink->tailAnchors(point); };
  const double g = placement::kInkContactGrowth;
  for (const QRectF& r : ink->lines()) {
    // The margin is added before turning, so it stays even around a tilted line: 0 to 100 becomes
    // -0.5 to 100.5 along the line itself.
    result.polygons.push_back(QPolygonF{ink->world(QPointF(r.left() - g, r.top() - g)),
                                        ink->world(QPointF(r.right() + g, r.top() - g)),
                                        ink->world(QPointF(r.right() + g, r.bottom() + g)),
                                        ink->world(QPointF(r.left() - g, r.bottom() + g))});
  }
  result.facingAnchor = [ink](QPointF point) { return ink->facingAnchor(point); };
  return result;
}

}  // namespace korvel
