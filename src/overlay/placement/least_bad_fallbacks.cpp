/*
 * Searches fixed grids for the cheapest caption place or arrow when a good one may not exist. The
 * caption search and the arrow search always return something, turning most faults into costs of
 * very different size, so a lesser fault is accepted before a graver one. The relocation is
 * stricter: it rejects overlapping places outright, asks a fitter for a real arrow at each
 * remaining place, and changes the callout only when one succeeds. All three await the pacer
 * between steps and own their copies of the input lists.
 */
#include "overlay/placement/least_bad_fallbacks.h"

#include "overlay/model/callout_layout.h"
#include "overlay/placement/compact_fitting.h"
#include "overlay/placement/direct_route_geometry.h"
#include "overlay/placement/feature_arrows.h"
#include "overlay/solver/feature_rects.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

constexpr double kSlideshowSize = 0.062;
// 66.96 px. Layouts are compared with this value, within 0.01 px, to notice text that was set at
// another size.
constexpr double kSlideshowFontPx = kSlideshowSize * 1080;
constexpr double kFontSlack = 0.01;
constexpr double kCartLine = 1584;
// The caption bands as canvas heights: 0.43 × 1920 for the end of the upper one and 0.58 × 1920
// for the start of the lower one.
constexpr double kUpperEnd = 825.6;
constexpr double kLowerStart = 1113.6;
constexpr double kVisibleLength = 120;

QPointF px(QPointF unit) { return QPointF(unit.x() * kCanvasWidth, unit.y() * kCanvasHeight); }
QPointF toUnit(QPointF p) { return QPointF(p.x() / kCanvasWidth, p.y() / kCanvasHeight); }
double norm(QPointF v) { return std::hypot(v.x(), v.y()); }

double overlap(const QRectF& a, const QRectF& b) {
  const double w = std::min(a.right(), b.right()) - std::max(a.left(), b.left());
  const double h = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
  return w > 0 && h > 0 ? w * h : 0;
}

bool insideAny(QPointF p, const std::vector<QRectF>& boxes) {
  return std::any_of(boxes.begin(), boxes.end(), [&](const QRectF& b) { return containsPoint(b, p); });
}

}  // namespace

// Measures from 20 px under the box, where the shopping arrow starts. The box bottom must lie
// between y 1144 and 1404; a bottom at 1300 leaves a drop of 264 px and passes.
bool shoppingArrowHasRoom(const QRectF& box) {
  const double drop = kCartLine - (box.bottom() + 20);
  return box.center().x() <= 432 && drop >= 160 && drop <= 420;
}

// Side -1 wants the whole box in the upper band and side 1 wants it in the lower one. Any other
// value accepts every place.
bool captionOnWrongSide(int side, const QRectF& box) {
  return (side == -1 && box.bottom() > kUpperEnd) || (side == 1 && box.top() < kLowerStart);
}

// Tries 60 places for shopping captions and 200 for others, and always returns a caption. The flag
// beside it tells the caller that the caption still overlaps another caption, its arrow lane or a
// protected region, or that no place passed the tests.
Task<LeastBadCaption> leastBadReadableCaptionWork(PlacementPacer& pacer, PhotoCallout planned,
                                                  std::vector<PhotoCallout> others, std::vector<QRectF> protectedRects,
                                                  int side, bool shopping) {
  std::vector<QRectF> obstacles;
  for (const PhotoCallout& other : others) {
    if (FeaturePause pause = pacer.step()) co_await pause->wait();
    obstacles.push_back(grown(betaCaptionBounds(other), 22));
  }
  std::vector<QRectF> protectedBoxes;
  for (const QRectF& region : protectedRects) protectedBoxes.push_back(grown(pixels(region), 8));

  static const std::vector<double> kShoppingWidths = {0.38, 0.46, 0.54, 0.62, 0.68};
  static const std::vector<double> kShoppingXs = {0.22, 0.28, 0.34};
  static const std::vector<double> kShoppingYs = {0.61, 0.64, 0.67, 0.70};
  static const std::vector<double> kWidths = {0.34, 0.42, 0.50, 0.58, 0.68};
  static const std::vector<double> kXs = {0.20, 0.35, 0.50, 0.65, 0.80};
  static const std::vector<double> kYs = {0.25, 0.31, 0.38, 0.47, 0.56, 0.65, 0.73, 0.78};
  const std::vector<double>& widths = shopping ? kShoppingWidths : kWidths;
  const std::vector<double>& xs = shopping ? kShoppingXs : kXs;
  const std::vector<double>& ys = shopping ? kShoppingYs : kYs;
  // Flowed once before the loop, because line breaks made for the planned width would not suit the
  // widths tried here.
  const std::string flowed = flowCaption(planned.text());
  const QPointF wanted = px(QPointF(planned.x(), planned.y()));

  std::optional<PhotoCallout> best;
  double bestCost = std::numeric_limits<double>::infinity();
  bool crowded = true;
  for (double w : widths) {
    if (FeaturePause pause = pacer.step()) co_await pause->wait();
    for (double x : xs) {
      if (FeaturePause pause = pacer.step()) co_await pause->wait();
      for (double y : ys) {
        if (FeaturePause pause = pacer.step()) co_await pause->wait();
        PhotoCallout candidate = planned.copyWith({.text = flowed, .width = w, .size = kSlideshowSize});
        candidate.setX(x);
        candidate.setY(y);
        candidate.setRotation(0);
        const CalloutLayout layout = calloutLayout(candidate, kPortraitFrame);
        // Skips a layout that did not keep the requested font size or that splits a word, so
        // narrow widths drop out for long text.
        if (std::fabs(layout.fontSize - kSlideshowFontPx) >= kFontSlack ||
            breaksWord(layout.painter.text(), layout.painter.fontSize(), layout.painter.maxLineWidth())) {
          continue;
        }
        const QRectF box = layout.bounds();
        std::optional<QRectF> lane;
        if (shopping) {
          if (!shoppingArrowHasRoom(box)) continue;
          // The lane reaches 28 px left of the centre but 54 px right of it, because the shopping
          // arrow bows to the right.
          lane = rectFromEdges(box.center().x() - 28, box.bottom() + 12, box.center().x() + 54, kCartLine);
        }
        double o = 0;
        // Room taken from the arrow's lane counts like room taken from the caption itself. The
        // lane is not measured against the protected regions.
        for (const QRectF& obstacle : obstacles) o += overlap(box, obstacle) + (lane ? overlap(*lane, obstacle) : 0);
        double p = 0;
        for (const QRectF& protectedBox : protectedBoxes) p += overlap(box, protectedBox);
        const QPointF c = layout.center;
        const double d2 = (c.x() - wanted.x()) * (c.x() - wanted.x()) + (c.y() - wanted.y()) * (c.y() - wanted.y());
        const int lines = layout.painter.lineCount();
        // The large constants rank the faults: covering another caption, then the wrong side, then
        // a protected region, then too many lines. Within equal faults the overlap area decides,
        // then closeness: 100 px from the planned place costs 100, and a width 0.08 off costs 8.
        const double cost = (o > 0 ? 1e15 : 0) + o * 10'000 + (p > 0 ? 1e12 : 0) + p * 100 +
                            (captionOnWrongSide(side, box) ? 1e13 : 0) + (lines > (shopping ? 2 : 3) ? 1e11 : 0) +
                            0.01 * d2 + 100 * std::fabs(w - planned.width());
        if (cost < bestCost) {
          // Where the layout really puts it.
          candidate.setX(c.x() / kCanvasWidth);
          candidate.setY(c.y() / kCanvasHeight);
          best = std::move(candidate);
          bestCost = cost;
          // Describes the place kept so far, so it must change together with best. A wrong side or
          // an extra line does not count as crowded.
          crowded = o > 0 || p > 0;
        }
      }
    }
  }
  // Reached when every place failed the font, word or shopping room test. The fixed place is not
  // measured against anything, so it is reported as crowded.
  if (!best) {
    PhotoCallout fallback = planned.copyWith({.width = 0.68, .size = kSlideshowSize});
    fallback.setX(shopping ? 0.25 : 0.40);
    fallback.setY(shopping ? 0.65 : 0.50);
    fallback.setRotation(0);
    co_return LeastBadCaption{std::move(fallback), true};
  }
  co_return LeastBadCaption{std::move(*best), crowded};
}

// Tries ten bends from each start and returns the cheapest, whatever its faults. It suits callers
// that must draw some arrow.
Task<CalloutArrow> leastBadFeatureArrowWork(PlacementPacer& pacer, PhotoCallout callout,
                                            std::vector<QRectF> captionBoxes, std::vector<QRectF> protectedRects,
                                            CalloutTarget target, std::vector<QPointF> reservedPoints) {
  const QRectF frame = grown(betaCaptionBounds(callout), 18);
  const QPointF e = targetEdge(target, QPointF(callout.x(), callout.y()), protectedRects);
  // Keeps the tip between 43 and 821 px across and between 403 and 1594 px down, even if
  // targetEdge chose a point beyond.
  const QPointF end(clampTo(e.x(), 0.04, 0.76), clampTo(e.y(), 0.21, 0.83));
  const QPointF p = px(end);

  struct Start {
    QPointF at;
    double penalty;
  };
  const QPointF top(frame.center().x(), frame.top()), bottom(frame.center().x(), frame.bottom());
  const QPointF left(frame.left(), frame.center().y()), right(frame.right(), frame.center().y());
  std::vector<Start> starts;
  // The side facing the tip is free and the far side costs most. These penalties stay below one
  // curve sample inside a caption (10,000), so a detour from another side beats crossing text.
  if (p.y() > frame.bottom() + 15) {
    starts = {{bottom, 0}, {left, 1000}, {right, 1000}, {top, 5000}};
  } else if (p.y() >= frame.top() - 15) {
    starts = {{p.x() > frame.right() ? right : left, 0}, {bottom, 500}, {top, 500}};
  } else {
    starts = {{top, 0}, {left, 1000}, {right, 1000}, {bottom, 5000}};
  }
  std::vector<QRectF> grownBoxes;
  // The frame for the starts is 18 px off the caption and these boxes grow by 8, so a start clears
  // its own caption even when that box is in the list.
  for (const QRectF& box : captionBoxes) grownBoxes.push_back(grown(box, 8));

  static constexpr double kBends[] = {-260, -180, -130, -85, -40, 40, 85, 130, 180, 260};
  std::optional<CalloutArrow> best;
  double bestCost = std::numeric_limits<double>::infinity();
  for (const Start& start : starts) {
    if (FeaturePause pause = pacer.step()) co_await pause->wait();
    const QPointF s = start.at;
    for (double b : kBends) {
      if (FeaturePause pause = pacer.step()) co_await pause->wait();
      const QPointF u = p - s;
      const double length = norm(u);
      // A start less than 1 px from the tip has no usable direction, so the bend goes sideways
      // instead of dividing by almost zero.
      const QPointF n = length >= 1 ? QPointF(-u.y(), u.x()) / length : QPointF(1, 0);
      const QPointF m = (s + p) / 2;
      // Clamping may flatten a strong bend near the border, but it holds the curve inside the
      // band, because the control point steers it.
      const QPointF control(clampTo((m.x() + b * n.x()) / kCanvasWidth, 0.04, 0.76),
                            clampTo((m.y() + b * n.y()) / kCanvasHeight, 0.20, 0.82));
      const CalloutArrow arrow{toUnit(s), control, end};
      double cost = start.penalty;
      // Leaves out the first and last samples, since the ends have to touch the caption's
      // surroundings and the target. Caption boxes are tested in px and protected regions in unit
      // coordinates.
      for (int k = 2; k <= 18; ++k) {
        if (FeaturePause pause = pacer.step()) co_await pause->wait();
        const QPointF point = arrow.pointAt(k / 20.0);
        if (insideAny(px(point), grownBoxes)) cost += 10'000;
        if (insideAny(point, protectedRects)) cost += 100;
      }
      double full = 0, visible = 0;
      QPointF q = s;
      for (int k = 1; k <= 40; ++k) {
        if (FeaturePause pause = pacer.step()) co_await pause->wait();
        const QPointF t = px(arrow.pointAt(k / 40.0));
        const double chord = norm(t - q);
        full += chord;
        // A piece counts as visible only when both of its ends are outside the caption boxes, so
        // the sum leans to the low side.
        if (!insideAny(t, grownBoxes) && !insideAny(q, grownBoxes)) visible += chord;
        q = t;
      }
      // The fixed part outweighs all the sample costs together, which reach at most 171,700. With
      // 100 px visible the surcharge is 10,200,000.
      if (visible < kVisibleLength) cost += (kVisibleLength - visible) * 10'000 + 10'000'000;
      // Running into another arrow is the worst fault and pointing away from the target comes
      // next. Both outweigh too little visible length, so a short arrow is preferred to either.
      if (!reservedPoints.empty() && arrowNearReserved(arrow, reservedPoints, callout.arrowWidth())) cost += 1e10;
      if (arrowPointsAway(arrow, callout, target)) cost += 1e9;
      cost += full * 0.01;
      if (cost < bestCost) {
        best = arrow;
        bestCost = cost;
      }
    }
  }
  // There are at least three starts and ten bends, and every cost is finite, so best is set by
  // now.
  co_return *best;
}

// Moves the caption to a grid place from which the fitter can draw an arrow with at least 120 px
// between its ends. Text and font size stay as they are; the width may change.
Task<bool> relocateForVisibleArrowWork(PlacementPacer& pacer, PhotoCallout& callout,
                                       std::vector<PhotoCallout> others, std::vector<QRectF> protectedRects,
                                       CalloutTarget target, std::vector<QPointF> reservedPoints, bool compactOnly,
                                       FeatureArrowFitter fitter) {
  std::vector<QRectF> obstacles;
  for (const PhotoCallout& other : others) {
    if (FeaturePause pause = pacer.step()) co_await pause->wait();
    obstacles.push_back(grown(betaCaptionBounds(other), 12));
  }
  std::vector<QRectF> protectedBoxes;
  for (const QRectF& region : protectedRects) protectedBoxes.push_back(grown(pixels(region), 8));
  std::vector<double> widths = {callout.width()};
  for (double w : {0.28, 0.30, 0.34, 0.42, 0.54, 0.62, 0.68}) {
    // The callout's own width goes first and is not tried twice. With the strict comparison below,
    // it also wins ties.
    if (std::find(widths.begin(), widths.end(), w) == widths.end()) widths.push_back(w);
  }
  static constexpr double kXs[] = {0.18, 0.22, 0.30, 0.38, 0.55, 0.70};
  static constexpr double kYs[] = {0.24, 0.27, 0.34, 0.42, 0.50, 0.60, 0.68, 0.75, 0.78};
  // An empty fitter means the regular search, fitFeatureArrowWork; a caller can pass another with
  // the same signature.
  const FeatureArrowFitter route = fitter ? fitter : FeatureArrowFitter(fitFeatureArrowWork);
  const double fontPx = callout.size() * kCanvasWidth;

  std::optional<PhotoCallout> best;
  double bestCost = std::numeric_limits<double>::infinity();
  for (double w : widths) {
    if (FeaturePause pause = pacer.step()) co_await pause->wait();
    for (double x : kXs) {
      if (FeaturePause pause = pacer.step()) co_await pause->wait();
      for (double y : kYs) {
        if (FeaturePause pause = pacer.step()) co_await pause->wait();
        PhotoCallout candidate = callout.copyWith({.width = w});
        candidate.setX(x);
        candidate.setY(y);
        candidate.setRotation(0);
        const CalloutLayout layout = calloutLayout(candidate, kPortraitFrame);
        const int lines = layout.painter.lineCount();
        if (std::fabs(layout.fontSize - fontPx) >= kFontSlack || (compactOnly && lines > 3)) continue;
        const QRectF box = layout.bounds();
        // Overlaps are ruled out here instead of priced, and before routing, which is by far the
        // most expensive step of the loop.
        if (std::any_of(obstacles.begin(), obstacles.end(), [&](const QRectF& o) { return overlaps(box, o); }) ||
            std::any_of(protectedBoxes.begin(), protectedBoxes.end(), [&](const QRectF& r) { return overlaps(box, r); })) {
          continue;
        }
        const QPointF end = targetEdge(target, QPointF(x, y), protectedRects);
        // Only a provisional arrow: fitFeatureArrowWork reads its end as the point to aim at and
        // builds its own curves from there.
        candidate.setArrow(CalloutArrow{QPointF(x, y), (QPointF(x, y) + end) / 2, end});
        // The candidate's own box goes in ungrown, while the other captions carry their 12 px
        // margin.
        std::vector<QRectF> boxes = {box};
        boxes.insert(boxes.end(), obstacles.begin(), obstacles.end());
        Task<std::optional<CalloutArrow>> routing =
            route(pacer, candidate, std::move(boxes), protectedRects,
                  FeatureArrowOptions{.aroundPrint = false, .feature = target, .minimumSpan = 120,
                                      .reservedArrowOutline = reservedPoints});
        // Awaited before the candidate is touched again, because the fitter receives it by
        // reference.
        const std::optional<CalloutArrow> arrow = co_await std::move(routing);
        if (!arrow) continue;
        double length = 0;
        for (int k = 1; k <= 40; ++k) length += norm(px(arrow->pointAt(k / 40.0)) - px(arrow->pointAt((k - 1) / 40.0)));
        // minimumSpan already asks the fitter for this length, but one passed in by the caller
        // need not obey it.
        if (length < kVisibleLength || directSpan(*arrow) < kVisibleLength) continue;
        // Distances are in unit coordinates, so the terms are small: a move of 0.2 costs 0.04 and
        // an arrow of 300 px costs 0.03. Each line beyond the second costs 0.25, as much as a move
        // of half the canvas.
        const double cost = (x - callout.x()) * (x - callout.x()) + (y - callout.y()) * (y - callout.y()) +
                            length / 10'000 + 0.25 * std::max(0, lines - 2) + 0.02 * std::fabs(w - callout.width());
        if (cost < bestCost) {
          candidate.setArrow(arrow);
          best = std::move(candidate);
          bestCost = cost;
        }
      }
    }
  }
  // Nothing has been written to the callout up to here, so on false the caller still has its
  // caption and arrow unchanged.
  if (!best) co_return false;
  // The grid place itself: the layout moves the caption into a safe region when it is measured.
  callout.setX(best->x());
  callout.setY(best->y());
  callout.setWidth(best->width());
  callout.setRotation(0);
  // The arrow was fitted to this place and width, so the three have to be stored together.
  callout.setArrow(best->arrow());
  co_return true;
}

}  // namespace korvel::placement
