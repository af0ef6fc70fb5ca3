/*
 * Moves one caption by building a grid of candidate centres, dropping those that break a rule,
 * sorting the rest by cost and trying them in that order with a newly fitted arrow. Obstacles are
 * collected first, because their edges supply grid values as well as tests. The first copy that
 * passes is returned at once, unless a paired search scores several against each other. The work
 * can pause at the pacer steps; the pacer and options.space are not copied, so both must outlive
 * the task.
 */
#include "overlay/placement/caption_relocation.h"

#include "base/text_units.h"
#include "overlay/model/callout_artwork.h"
#include "overlay/model/callout_layout.h"
#include "overlay/placement/compact_fitting.h"
#include "overlay/solver/feature_contacts.h"
#include "overlay/solver/feature_rects.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

namespace korvel::placement {

namespace {

using feature_solver::clampTo;
using feature_solver::containsPoint;
using feature_solver::grown;
using feature_solver::kCanvasHeight;
using feature_solver::kCanvasWidth;
using feature_solver::overlaps;
using feature_solver::pixels;
using feature_solver::rectFromEdges;

constexpr double kPlainObstacleGrowth = 12;
constexpr double kWidthObstacleGrowth = 8;
constexpr double kShortTipHalf = 22;
constexpr double kTipHalfFloor = 36;
constexpr double kProtectedGrowth = 8;
constexpr double kClearance = 8;
// One more than kClearance, so a box placed 9 px from a tip square still misses it when tested
// with 8 px of clearance.
constexpr double kObstacleStep = 9;
constexpr double kPairedOffset = 133;
constexpr double kMiddle = 960;
constexpr double kTipReach = 444;
constexpr double kShoppingRight = 410.4;
constexpr double kShoppingTop = 1113.6;
constexpr double kAreaSlack = 0.01;
constexpr double kMeasureSlack = 0.01;
constexpr std::size_t kPairedTries = 12;
constexpr std::size_t kPlainTries = 64;
constexpr int kScoredCopies = 5;
constexpr double kGoodEnough = 25;
constexpr double kLongestPairedSpan = 420;
constexpr double kLowTip = 0.78;

QPointF px(QPointF unit) { return QPointF(unit.x() * kCanvasWidth, unit.y() * kCanvasHeight); }
double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

double intersectionArea(const QRectF& a, const QRectF& b) {
  const double w = std::min(a.right(), b.right()) - std::max(a.left(), b.left());
  const double h = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
  return w > 0 && h > 0 ? w * h : 0;
}

// Compares doubles exactly and keeps insertion order, which matters later: centres of equal cost
// are tried in the order their coordinates were added.
void addOnce(std::vector<double>& values, double v) {
  if (std::find(values.begin(), values.end(), v) == values.end()) values.push_back(v);
}

std::vector<QPointF> artworkPoints(const PhotoCallout& callout) {
  if (!callout.arrow()) return {};
  return calloutArrowRibbons(*callout.arrow(), kPortraitFrame, callout.arrowWidth()).points;
}

bool anyInside(const std::vector<QPointF>& points, const QRectF& box) {
  return std::any_of(points.begin(), points.end(), [&](QPointF p) { return containsPoint(box, p); });
}

struct Candidate {
  QPointF centre;
  double cost;
  double overlap;
};

}  // namespace

Task<std::optional<PhotoCallout>> relocateBetaCaptionWork(PlacementPacer& pacer, std::size_t index,
                                                          std::vector<PhotoCallout> callouts,
                                                          std::vector<QRectF> protectedRects,
                                                          CaptionRelocationOptions options) {
  // Refers to the coroutine's own copy of the list, so it stays valid across pauses. An index out
  // of range throws.
  const PhotoCallout& original = callouts.at(index);
  PhotoCallout moving = options.width ? original.copyWith({.width = *options.width}) : original.copy();
  if (options.width && options.preferShort) moving.setRotation(0);
  const bool shopping = isShoppingCopy(moving.text());
  const double size = moving.size() * kCanvasWidth;

  // With a given width or preferShort the text must fit at its full size, in two lines for
  // shopping copy or three otherwise, with no word split. A failure here ends the search before
  // any candidate is built.
  if (options.width || options.preferShort) {
    const CalloutLayout layout = calloutLayout(moving, kPortraitFrame);
    const int lines = layout.painter.lineCount();
    if (std::fabs(layout.fontSize - size) >= kMeasureSlack || lines > (shopping ? 2 : 3) ||
        breaksWord(layout.painter.text(), layout.painter.fontSize(), layout.painter.maxLineWidth())) {
      co_return std::nullopt;
    }
  }

  // Distances and allowed overlaps are measured from the caption as it stands; the candidate boxes
  // use the half extents of the new shape.
  const QRectF current = betaCaptionBounds(original);
  const QPointF currentCentre = current.center();
  const QRectF movingBox = betaCaptionBounds(moving);
  const double hw = movingBox.width() / 2, hh = movingBox.height() / 2;
  const std::optional<QPointF> tip = moving.arrow() ? std::optional<QPointF>(px(moving.arrow()->end)) : std::nullopt;

  std::vector<QRectF> captionObstacles;
  std::vector<QRectF> tipSquares;
  std::vector<QPointF> otherArrowPoints;
  const double growth = options.width ? kWidthObstacleGrowth : kPlainObstacleGrowth;
  // The moving callout takes part too: its caption and arrow are about to change and block
  // nothing, but its tip stays put and must not be covered. The callout at provisionalMoveIndex is
  // treated the same way.
  for (std::size_t i = 0; i < callouts.size(); ++i) {
    if (FeaturePause pause = pacer.step()) co_await pause->wait();
    const PhotoCallout& other = i == index ? moving : callouts[i];
    const bool movedSoon = options.provisionalMoveIndex && *options.provisionalMoveIndex == i;
    if (i != index && !movedSoon && !trimText(other.text()).empty()) {
      captionObstacles.push_back(grown(betaCaptionBounds(other), growth));
    }
    if (other.arrow()) {
      const QPointF t = px(other.arrow()->end);
      // Without preferShort the half side follows the arrow's width, with a floor: a width of 0.01
      // gives max(36, 32.4) = 36 px, 0.02 gives 64.8 px.
      const double half = options.preferShort ? kShortTipHalf : std::max(kTipHalfFloor, 3 * other.arrowWidth() * kCanvasWidth);
      tipSquares.push_back(rectFromEdges(t.x() - half, t.y() - half, t.x() + half, t.y() + half));
      if (i != index && !movedSoon) {
        const std::vector<QPointF> points = artworkPoints(other);
        otherArrowPoints.insert(otherArrowPoints.end(), points.begin(), points.end());
      }
    }
  }
  std::vector<QRectF> protectedBoxes;
  std::vector<double> currentOverlaps;
  for (const QRectF& region : protectedRects) {
    protectedBoxes.push_back(grown(pixels(region), kProtectedGrowth));
    // The baseline that a candidate's overlap with this same region may not exceed; both vectors
    // share their index.
    currentOverlaps.push_back(intersectionArea(protectedBoxes.back(), current));
  }
  std::vector<QRectF> obstacles = captionObstacles;
  obstacles.insert(obstacles.end(), tipSquares.begin(), tipSquares.end());
  obstacles.insert(obstacles.end(), protectedBoxes.begin(), protectedBoxes.end());

  static constexpr double kXs[] = {0.18, 0.22, 0.30, 0.38, 0.55, 0.70};
  static constexpr double kYs[] = {0.24, 0.27, 0.34, 0.42, 0.50, 0.60, 0.68, 0.75, 0.78};
  std::vector<QPointF> centres;
  // Keeps a centre reached from two regions from using up two tries.
  std::set<std::pair<double, double>> seen;
  for (const QRectF& region : captionSafeRegions(kPortraitFrame)) {
    if (FeaturePause pause = pacer.step()) co_await pause->wait();
    // The range of centres that keeps the whole box inside the region: from 100 to 980 with hw
    // 200, x runs from 300 to 780. Skipping a region smaller than the box also keeps the clamps
    // below valid.
    const double minX = region.left() + hw, maxX = region.right() - hw;
    const double minY = region.top() + hh, maxY = region.bottom() - hh;
    if (minX > maxX || minY > maxY) continue;
    std::vector<double> xs, ys;
    if (options.pairedSearch && tip) {
      // Level with the tip, or to one side with 133 px between the tip and the nearest box edge.
      addOnce(xs, tip->x());
      addOnce(xs, tip->x() - hw - kPairedOffset);
      addOnce(xs, tip->x() + hw + kPairedOffset);
      addOnce(ys, tip->y());
      addOnce(ys, tip->y() - hh - kPairedOffset);
      addOnce(ys, tip->y() + hh + kPairedOffset);
    }
    addOnce(xs, clampTo(currentCentre.x(), minX, maxX));
    addOnce(xs, minX);
    addOnce(xs, maxX);
    for (double f : kXs) addOnce(xs, f * kCanvasWidth);
    for (const QRectF& o : obstacles) {
      addOnce(xs, o.left() - hw - kObstacleStep);
      addOnce(xs, o.right() + hw + kObstacleStep);
    }
    addOnce(ys, clampTo(currentCentre.y(), minY, maxY));
    addOnce(ys, minY);
    addOnce(ys, maxY);
    for (double f : kYs) addOnce(ys, f * kCanvasHeight);
    for (const QRectF& o : obstacles) {
      addOnce(ys, o.top() - hh - kObstacleStep);
      addOnce(ys, o.bottom() + hh + kObstacleStep);
    }
    for (double x : xs) {
      for (double y : ys) {
        if (FeaturePause pause = pacer.step()) co_await pause->wait();
        if (x < minX || x > maxX || y < minY || y > maxY) continue;
        // Shopping copy stays low on the left, near the cart.
        if (shopping && (x > kShoppingRight || y < kShoppingTop)) continue;
        if (seen.emplace(x, y).second) centres.emplace_back(x, y);
      }
    }
  }

  std::vector<Candidate> clean, overlapping;
  const bool arrowAware = options.preferShort && !shopping && tip;
  for (QPointF c : centres) {
    if (FeaturePause pause = pacer.step()) co_await pause->wait();
    const QRectF box = rectFromEdges(c.x() - hw, c.y() - hh, c.x() + hw, c.y() + hh);
    if (options.upper && (*options.upper ? box.bottom() > kMiddle : box.top() < kMiddle)) continue;
    if (options.space && tip && feature_solver::contactDistance(*tip, box) > kTipReach) continue;
    // Caption obstacles were grown when collected, so the bare box is tested; tip squares and
    // arrow points are tested against the box with its clearance.
    if (std::any_of(captionObstacles.begin(), captionObstacles.end(), [&](const QRectF& o) { return overlaps(box, o); })) {
      continue;
    }
    const QRectF clear = grown(box, kClearance);
    if (std::any_of(tipSquares.begin(), tipSquares.end(), [&](const QRectF& t) { return overlaps(clear, t); })) continue;
    if (anyInside(otherArrowPoints, clear)) continue;
    double overlap = 0;
    bool more = false;
    for (std::size_t k = 0; k < protectedBoxes.size(); ++k) {
      const double shared = intersectionArea(box, protectedBoxes[k]);
      // Judged region by region: a move that frees 500 square px of one region but newly covers 10
      // of another is refused. The slack absorbs rounding where the overlap is unchanged.
      if (shared > currentOverlaps[k] + kAreaSlack) more = true;
      overlap += shared;
    }
    if (more) continue;
    double cost;
    if (!arrowAware) {
      const double dx = c.x() - currentCentre.x(), dy = c.y() - currentCentre.y();
      cost = dx * dx + dy * dy;
    } else {
      const double d = feature_solver::contactDistance(*tip, box);
      // Favours a box 165 px from the tip. At that gap, with the centre 300 px from the tip and
      // 200 px from the old place, the cost is 0 + 54 + 10 = 64 before coverage. The 390
      // discourages a paired search from going below a tip in the upper 57 % of the canvas.
      cost = (options.space ? options.space->coverage(box) : 0) +
             (!options.upper && options.pairedSearch && tip->y() < 0.57 * kCanvasHeight && c.y() > tip->y() ? 390 : 0) +
             std::fabs(d - 165) + 0.18 * distance(c, *tip) + 0.05 * distance(c, currentCentre);
    }
    (overlap == 0 ? clean : overlapping).push_back({c, cost, overlap});
  }
  std::stable_sort(clean.begin(), clean.end(), [](const Candidate& a, const Candidate& b) { return a.cost < b.cost; });
  std::stable_sort(overlapping.begin(), overlapping.end(), [](const Candidate& a, const Candidate& b) {
    return a.cost != b.cost ? a.cost < b.cost : a.overlap < b.overlap;
  });

  const FeatureArrowFitter fitArrow = options.arrowFitter ? options.arrowFitter : FeatureArrowFitter(fitFeatureArrowWork);
  const std::size_t tries = options.pairedSearch ? kPairedTries : kPlainTries;
  const std::optional<CalloutArrow> oldArrow = moving.arrow();
  // An arrow that pointed down to a tip below 78 % of the height, like any arrow of shopping copy,
  // must still start above its tip afterwards.
  const bool keepDownward =
      oldArrow && (shopping || (oldArrow->end.y() > oldArrow->start.y() && oldArrow->end.y() > kLowTip));
  std::optional<PhotoCallout> best;
  double bestScore = std::numeric_limits<double>::infinity();
  int scored = 0;
  // Candidates that share area with a protected box come after the others whatever their cost, and
  // with preferShort they are not tried at all.
  std::vector<const std::vector<Candidate>*> lists = {&clean};
  if (!options.preferShort) lists.push_back(&overlapping);
  for (const std::vector<Candidate>* list : lists) {
    for (std::size_t k = 0; k < list->size() && k < tries; ++k) {
      if (FeaturePause pause = pacer.step()) co_await pause->wait();
      const QPointF c = (*list)[k].centre;
      PhotoCallout copy = moving.copy();
      copy.setX(c.x() / kCanvasWidth);
      copy.setY(c.y() / kCanvasHeight);
      const CalloutLayout layout = calloutLayout(copy, kPortraitFrame);
      // The measurement would put the caption at another safe centre or another size.
      if (std::fabs(layout.fontSize - size) >= kMeasureSlack || distance(layout.center, c) >= kMeasureSlack) continue;
      if (!oldArrow) co_return copy;
      const QRectF bounds = layout.bounds();
      std::vector<QRectF> captionRects = {grown(bounds, 2)};
      captionRects.insert(captionRects.end(), captionObstacles.begin(), captionObstacles.end());
      FeatureArrowOptions arrowOptions{.aroundPrint = options.pairedSearch,
                                       .minimumSpan = options.preferShort && !shopping ? 80.0 : 120.0,
                                       .reservedArrowOutline = otherArrowPoints};
      // The fitter takes the copy by reference, so the copy must live until the task has been
      // awaited. The moved arguments are rebuilt for the next candidate, while protectedRects is
      // needed again and is copied.
      Task<std::optional<CalloutArrow>> fitting =
          fitArrow(pacer, copy, std::move(captionRects), protectedRects, std::move(arrowOptions));
      const std::optional<CalloutArrow> arrow = co_await std::move(fitting);
      if (!arrow) continue;
      // The tip stays exactly where it was: the very same doubles.
      if (arrow->end.x() != oldArrow->end.x() || arrow->end.y() != oldArrow->end.y()) continue;
      const double span = directSpan(*arrow);
      if (options.pairedSearch && span > kLongestPairedSpan) continue;
      if (options.preferShort) {
        const std::vector<QPointF> points = calloutArrowRibbons(*arrow, kPortraitFrame, copy.arrowWidth()).points;
        if (anyInside(points, grown(bounds, 4))) continue;
      }
      if (keepDownward && arrow->start.y() >= arrow->end.y()) continue;
      copy.setArrow(arrow);
      if (!options.pairedSearch) co_return copy;
      const QPointF t = px(arrow->end);
      // Lower is better, and 133 px is the ideal span. A 200 px arrow whose route is no longer
      // than its span, to a tip at y 1300, with the caption's bottom at 1480 and its centre moved
      // 96 px vertically, scores 67 + 35 + 3.75 = 105.75 before coverage. The 400 counts against a
      // control point well to the right of a tip in the left 38 % of the canvas, the 260 against a
      // caption below a high tip.
      const double score =
          (options.space ? options.space->coverage(bounds) : 0) + std::fabs(span - 133) +
          (arrow->end.x() < 0.38 && arrow->control.x() - arrow->end.x() > 0.05 ? 400 : 0) +
          (t.y() > 0.6 * kCanvasHeight ? 0.35 * std::fabs(1580 - bounds.bottom()) : 0) +
          0.45 * (directCost(*arrow, protectedRects) - span) +
          (!options.upper && t.y() < 0.57 * kCanvasHeight && copy.y() > arrow->end.y() ? 260 : 0) +
          75 * std::fabs(copy.y() - currentCentre.y() / kCanvasHeight);
      if (score < bestScore) {
        bestScore = score;
        best = std::move(copy);
      }
      // The count runs across both lists and includes copies that did not improve on the best. A
      // best score under 25 ends the search early.
      if (++scored >= kScoredCopies || bestScore < kGoodEnough) co_return best;
    }
  }
  // Holds a value only when a paired search scored some copies but met neither stop condition;
  // otherwise it is still empty.
  co_return best;
}

}  // namespace korvel::placement
