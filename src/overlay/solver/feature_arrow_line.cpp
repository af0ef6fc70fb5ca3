#include "overlay/solver/feature_arrow_line.h"

#include "overlay/model/callout_artwork.h"
#include "overlay/model/callout_layout.h"
#include "overlay/solver/feature_rects.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvel::feature_solver {

namespace {

// What rounding can move a point between this line and the drawing, with room to spare.
constexpr double kMargin = 1;

bool finitePoint(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

}  // namespace

FeatureArrowLine::FeatureArrowLine(const CalloutArrow& arrow, double width) {
  // The same points and the same steps as calloutArrowRibbons takes, so that the head is drawn
  // exactly when it is drawn there.
  const QSizeF frame(kCanvasWidth, kCanvasHeight);
  const double base = frame.width() * width;
  const std::vector<double>& pressure = detail::shaftPressure();
  for (int i = 0; i < kSamples; ++i) {
    line_[i] = photoPoint(arrow.pointAt(double(i) / (kSamples - 1)), frame);
    half_[i] = pressure[i] * base;
  }
  const QPointF tip = photoPoint(arrow.end, frame);
  const QPointF start = photoPoint(arrow.start, frame);
  finite_ = std::isfinite(width) && finitePoint(start) && finitePoint(photoPoint(arrow.control, frame)) && finitePoint(tip);
  if (!finite_) return;  // never called clear, so its head is not needed
  QPointF v = tip - photoPoint(arrow.control, frame);
  if (std::hypot(v.x(), v.y()) < 1) v = tip - start;
  if (std::hypot(v.x(), v.y()) < 1) return;
  const QPointF u = v / std::hypot(v.x(), v.y());
  const double chord = std::hypot(tip.x() - start.x(), tip.y() - start.y());
  const double head = std::min(frame.width() * (0.8 * width + 0.026), std::max(0.32 * chord, 14.0));
  const QPointF n(-u.y(), u.x());
  int k = 0;
  for (int side : {-1, 1}) {
    const QPointF wing = tip - u * head + n * (side * 0.52 * head);
    head_[k++] = wing;
    head_[k++] = (wing + tip) / 2 - u * (0.12 * head);
  }
  head_[k] = tip;
  hasHead_ = true;
  const std::vector<double>& wing = detail::wingPressure();
  wingHalf_ = *std::max_element(wing.begin(), wing.end()) * base;
}

FeatureArrowLine::Frame FeatureArrowLine::turned(QPointF centre, double degrees) {
  const double theta = degrees * std::numbers::pi / 180;
  return Frame{centre, std::cos(theta), std::sin(theta)};
}

bool FeatureArrowLine::deepInLines(QPointF centre, std::span<const QRectF> lineBoxes, double degrees,
                                   double growth) const {
  return deepIn(turned(centre, degrees), lineBoxes, growth);
}

bool FeatureArrowLine::apartFromLines(QPointF centre, std::span<const QRectF> lineBoxes, double degrees,
                                      double growth) const {
  return apartFrom(turned(centre, degrees), lineBoxes, growth);
}

bool FeatureArrowLine::deepIn(const Frame& frame, std::span<const QRectF> rects, double growth) const {
  for (int i = 0; i < kSamples; ++i) {
    const QPointF p = frame.local(line_[i]);
    const double inset = half_[i] + kMargin - growth;
    for (const QRectF& r : rects) {
      // Undefined values fail every comparison, and so never count as inside.
      if (p.x() > r.left() + inset && p.x() < r.right() - inset && p.y() > r.top() + inset && p.y() < r.bottom() - inset) {
        return true;
      }
    }
  }
  return false;
}

bool FeatureArrowLine::apartFrom(const Frame& frame, std::span<const QRectF> rects, double growth) const {
  // An outline that cannot be tested counts as colliding: nothing here may call it clear.
  if (!finite_) return false;
  std::array<QPointF, kSamples> local;
  for (int i = 0; i < kSamples; ++i) local[i] = frame.local(line_[i]);
  std::array<QPointF, 5> head;
  if (hasHead_) {
    for (std::size_t i = 0; i < head.size(); ++i) head[i] = frame.local(head_[i]);
  }
  for (const QRectF& box : rects) {
    const double left = box.left() - growth, top = box.top() - growth;
    const double right = box.right() + growth, bottom = box.bottom() + growth;
    // A reversed rectangle outlines the same area as its normal form; not worth the care.
    if (!(right >= left && bottom >= top)) return false;
    auto clear = [&](double l, double t, double r, double b, double reach) {
      return l - reach > right || r + reach < left || t - reach > bottom || b + reach < top;
    };
    // Each stretch of the shaft's outline lies within its larger half width of the stretch
    // of line between two samples.
    for (int i = 0; i + 1 < kSamples; ++i) {
      const QPointF p = local[i], q = local[i + 1];
      const double reach = std::max(half_[i], half_[i + 1]) + kMargin;
      if (!clear(std::min(p.x(), q.x()), std::min(p.y(), q.y()), std::max(p.x(), q.x()), std::max(p.y(), q.y()), reach)) {
        return false;
      }
    }
    if (hasHead_) {
      for (int side = 0; side < 2; ++side) {
        const QPointF w = head[2 * side], c = head[2 * side + 1], t = head[4];
        const double reach = wingHalf_ + kMargin;
        if (!clear(std::min({w.x(), c.x(), t.x()}), std::min({w.y(), c.y(), t.y()}), std::max({w.x(), c.x(), t.x()}),
                   std::max({w.y(), c.y(), t.y()}), reach)) {
          return false;
        }
      }
    }
  }
  return true;
}

}  // namespace korvel::feature_solver
