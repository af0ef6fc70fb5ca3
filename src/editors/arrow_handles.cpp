/*
 * Converts an arrow between its stored points and the handles shown over the photo, and tests
 * presses against its curve. arrowPoints() gives the true pixel positions, arrowHandlePositions()
 * moves them apart for display, and handleBox() places the box of one shown handle. Nothing is
 * kept between calls.
 */
#include "editors/arrow_handles.h"

#include "overlay/model/callout_layout.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <vector>

namespace korvel {

namespace {

constexpr double kHandleGap = 56;
constexpr double kRingStep = 58;
constexpr int kRings = 4;
constexpr int kCurveSteps = 40;

double squared(QPointF d) { return d.x() * d.x() + d.y() * d.y(); }

// Both bounds allow for frames under 56 px, since std::clamp needs the lower one not to exceed the
// upper. A width of 400 gives 28 to 372, a width of 40 gives 20 to 28.
QPointF visible(QPointF p, QSizeF frame) {
  double w = frame.width(), h = frame.height();
  double x = std::clamp(p.x(), std::min(kHandleReach, w / 2), std::max(w - kHandleReach, kHandleReach));
  double y = std::clamp(p.y(), std::min(kHandleReach, h / 2), std::max(h - kHandleReach, kHandleReach));
  return {x, y};
}

bool available(QPointF candidate, const std::vector<QPointF>& placed) {
  for (QPointF h : placed)
    if (std::abs(h.x() - candidate.x()) < kHandleGap && std::abs(h.y() - candidate.y()) < kHandleGap) return false;
  return true;
}

}  // namespace

int arrowHandleIndex(std::string_view key) {
  if (key == "start") return 0;
  if (key == "curve") return 1;
  return 2;
}

void setArrowPoint(CalloutArrow& arrow, std::string_view key, QPointF unitPoint) {
  switch (arrowHandleIndex(key)) {
    case 0:
      arrow.start = unitPoint;
      break;
    case 1:
      arrow.control = unitPoint;
      break;
    default:
      arrow.end = unitPoint;
  }
}

HandlePositions arrowPoints(const CalloutArrow& arrow, QSizeF frame) {
  return {photoPoint(arrow.start, frame), photoPoint(arrow.control, frame), photoPoint(arrow.end, frame)};
}

HandlePositions arrowHandlePositions(const HandlePositions& points, QSizeF frame) {
  HandlePositions shown;
  std::vector<QPointF> placed;
  // Earlier handles keep their place and later ones give way. With start and curve both at (200,
  // 200) in a 400 px square, the curve handle moves to (200, 142). If all four rings are taken,
  // the handle stays at its base and overlaps.
  for (std::size_t i = 0; i < points.size(); ++i) {
    QPointF base = visible(points[i], frame);
    QPointF chosen = base;
    if (!available(base, placed)) {
      bool found = false;
      for (int j = 1; j <= kRings && !found; ++j) {
        std::vector<QPointF> ring;
        for (int k = -j; k <= j; ++k)
          for (int l = -j; l <= j; ++l)
            if (std::max(std::abs(l), std::abs(k)) == j)
              ring.push_back(visible(base + QPointF(kRingStep * l, kRingStep * k), frame));
        std::stable_sort(ring.begin(), ring.end(),
                         [base](QPointF a, QPointF b) { return squared(a - base) < squared(b - base); });
        for (QPointF candidate : ring)
          if (available(candidate, placed)) {
            chosen = candidate;
            found = true;
            break;
          }
      }
    }
    shown[i] = chosen;
    placed.push_back(chosen);
  }
  return shown;
}

// In a frame narrower than the box the upper bound is 0, so the box starts at 0 and overhangs.
QRectF handleBox(QPointF center, QSizeF frame) {
  double left = std::clamp(center.x() - kHandleReach, 0.0, std::max(frame.width() - kHandleBox, 0.0));
  double top = std::clamp(center.y() - kHandleReach, 0.0, std::max(frame.height() - kHandleBox, 0.0));
  return QRectF(left, top, kHandleBox, kHandleBox);
}

bool arrowBodyContains(const HandlePositions& points, QPointF point, double reach) {
  for (int i = 0; i <= kCurveSteps; ++i) {
    double t = double(i) / kCurveSteps, u = 1 - t;
    // At t = 0.5 the weights are 0.25, 0.5 and 0.25, so the curve bends towards the control point
    // without reaching it.
    QPointF sample = points[0] * (u * u) + points[1] * (2 * u * t) + points[2] * (t * t);
    if (squared(sample - point) <= reach * reach) return true;
  }
  return false;
}

}  // namespace korvel
