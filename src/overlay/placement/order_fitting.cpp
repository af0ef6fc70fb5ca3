/*
 * Places callouts on the portrait photo one at a time, in the order given, each against the
 * captions and arrow outlines settled before it. For a callout with text, a starting width is
 * grown first, then a search scores a grid of centres, widths and text variants; a relaxed search
 * and then compaction follow when the result calls for them. The shared run state is read by the
 * searches and extended only by the main loop, so the order of the callouts shapes the outcome.
 * Once the last caption stands, the arrows are routed again, because the early ones could not know
 * the later captions.
 */
#include "overlay/placement/order_fitting.h"

#include "base/text_units.h"
#include "overlay/model/callout_artwork.h"
#include "overlay/model/callout_layout.h"
#include "overlay/placement/compact_fitting.h"
#include "overlay/placement/direct_route_geometry.h"
#include "overlay/placement/feature_arrows.h"
#include "overlay/solver/feature_contacts.h"
#include "overlay/solver/feature_rects.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace korvel::placement {

namespace {

using feature_solver::clampTo;
using feature_solver::containsPoint;
using feature_solver::grown;
using feature_solver::kCanvasHeight;
using feature_solver::kCanvasWidth;
using feature_solver::overlaps;
using feature_solver::pixels;

// Added in px on each side of a caption's bounds, both in the search and after compaction, so the
// stored boxes compare alike.
constexpr double kBoxMargin = 10;
// Enough rounds to cross the whole range: from 0.28 to 0.62 in steps of at least 0.02 takes about
// 17.
constexpr int kWideningRounds = 25;
constexpr double kMinSearchWidth = 0.28;
constexpr double kMaxSearchWidth = 0.62;
constexpr double kCompactSize = 0.052;
constexpr std::size_t kCellLimit = 64;
constexpr double kRelaxedArrowLength = 0.44;

// Unit points must pass through here before a length is taken, as one unit is 1080 px across but
// 1920 px down.
QPointF px(QPointF unit) { return QPointF(unit.x() * kCanvasWidth, unit.y() * kCanvasHeight); }
double area(const QRectF& r) { return r.width() * r.height(); }
// Both rectangles must be in the same units, px or unit coordinates. Rectangles that only touch
// share an area of 0.
double intersectionArea(const QRectF& a, const QRectF& b) {
  const double w = std::min(a.right(), b.right()) - std::max(a.left(), b.left());
  const double h = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
  return w > 0 && h > 0 ? w * h : 0;
}

// Strict, so three points on one line count as not counter-clockwise; segmentsMeet therefore
// reports no crossing for two segments on the same line.
bool ccw(QPointF p, QPointF q, QPointF r) {
  return (r.y() - p.y()) * (q.x() - p.x()) > (q.y() - p.y()) * (r.x() - p.x());
}
// They cross when c and d see a and b on different sides, and a and b see c and d on different
// sides.
bool segmentsMeet(QPointF a, QPointF b, QPointF c, QPointF d) {
  return ccw(a, c, d) != ccw(b, c, d) && ccw(a, b, c) != ccw(a, b, d);
}

// A candidate place: the box is in px with its margin, the layer in unit coordinates, and a lower
// score is better.
struct Scored {
  QRectF box;
  PhotoCallout layer;
  double score;
};

struct Choice {
  PhotoCallout callout;
  QRectF box;
};

// The run's state; owned by the worker's frame.
struct Run {
  PlacementPacer& pacer;
  // Refers to the worker's own list, which must stay unchanged during the run: captionBlocked
  // reads the planned arrow tips from it.
  const std::vector<PhotoCallout>& planned;
  const std::vector<QRectF>& protectedRegions;
  double size;
  std::vector<QRectF> targetBoxes;
  // Unit coordinates, unlike targetBoxes and placedBoxes, which hold px. Keep the two kinds apart
  // when adding to either.
  std::vector<QRectF> obstacles;
  std::vector<PhotoCallout> placed;
  std::vector<std::optional<CalloutTarget>> placedTargets;  // beside `placed`, by position
  std::vector<QRectF> placedBoxes;
  // Outline points of the arrows fitted so far; later captions and arrows are tested against them.
  std::vector<QPointF> reserved;
  bool compacted = false;

  // The largest share of the box that one region covers, not the sum over regions. A box of 40,000
  // px² with 6,000 px² under one region and 2,000 under another gives 0.15. The box must have an
  // area, as it is the divisor.
  double productBodyOverlapRatio(const QRectF& box) const {
    double best = 0;
    for (const QRectF& r : protectedRegions) best = std::max(best, intersectionArea(pixels(r), box) / area(box));
    return best;
  }

  // Tests the targets of all callouts, the caption's own included, so a caption does not cover the
  // thing it points at.
  bool hitsTargetFeature(const QRectF& box) const {
    return std::any_of(targetBoxes.begin(), targetBoxes.end(), [&](const QRectF& t) { return overlaps(grown(t, 8), box); });
  }

  // The hard limits of a place, checked before any cost is counted. Relaxing changes only the last
  // one, the share of the box on a protected region, from 0 to 0.18; the distances to captions,
  // arrows, tips and targets stay.
  bool captionBlocked(const QRectF& box, bool allowRelaxed) const {
    // Both boxes already carry 10 px of margin, so 18 px more keeps the caption bounds about 38 px
    // apart.
    if (std::any_of(placedBoxes.begin(), placedBoxes.end(), [&](const QRectF& p) { return overlaps(grown(p, 18), box); })) {
      return true;
    }
    const QRectF near = grown(box, 5);
    if (std::any_of(reserved.begin(), reserved.end(), [&](QPointF p) { return containsPoint(near, p); })) return true;
    const QRectF aroundTips = grown(box, 8);
    // Looks at every planned tip, also those of callouts not yet placed, so an early caption
    // leaves later tips free.
    for (const PhotoCallout& c : planned) {
      if (c.arrow() && containsPoint(aroundTips, photoPoint(c.arrow()->end, kPortraitFrame))) return true;
    }
    if (hitsTargetFeature(box)) return true;
    return productBodyOverlapRatio(box) > (allowRelaxed ? 0.18 : 0);
  }
};

struct Variant {
  std::string text;
  bool flattened;
};

// The order matters: on equal cost the earlier width wins, so the starting width comes first. The
// two narrowest widths are tried only for type of compact size, and a repeated width is left out.
std::vector<double> searchWidths(double w0, double size) {
  std::vector<double> widths;
  auto add = [&](double w) {
    if (std::find(widths.begin(), widths.end(), w) == widths.end()) widths.push_back(w);
  };
  add(w0);
  if (size <= kCompactSize) {
    add(0.16);
    add(0.18);
  }
  for (double w : {0.2, 0.22, 0.24, 0.28, 0.4, 0.5, 0.62}) add(w);
  return widths;
}

// The cost terms that read the run's placed captions; steps one per crossing pair.
Task<double> pairTerms(Run& run, const QRectF& box, const std::optional<CalloutTarget>& target) {
  double cost = 0;
  for (const QRectF& p : run.placedBoxes) {
    // Discourages stacking: centres within 0.6 of the narrower width and less than 180 px between
    // the boxes. For widths of 300 and 400 px the centres must lie within 180 px of each other.
    // Boxes that overlap in height have a gap of 0.
    const double narrower = std::min(p.width(), box.width());
    const double gap = std::max({0.0, p.top() - box.bottom(), box.top() - p.bottom()});
    if (std::fabs(p.center().x() - box.center().x()) <= 0.6 * narrower && gap < 180) cost += 0.25;
  }
  // Without a target there is no order to keep and no leader to cross a caption, so only stacking
  // counts.
  if (!target) co_return cost;
  const QPointF mine = target->rect.center();
  const std::size_t pairs = std::min(run.placedBoxes.size(), run.placed.size());
  for (std::size_t k = 0; k < pairs; ++k) {
    if (FeaturePause pause = run.pacer.step()) co_await pause->wait();
    const std::optional<CalloutTarget>& other = run.placedTargets[k];
    if (!other) continue;
    const QRectF& p = run.placedBoxes[k];
    const QPointF t = other->rect.center();
    // The targets differ in unit coordinates and the boxes in pixels, against the same
    // thresholds: any visible reversal of the boxes counts, which is the preference wanted.
    const double tx = t.x() - mine.x(), bx = p.center().x() - box.center().x();
    if ((tx > 0.08 && bx < -0.08) || (tx < -0.08 && bx > 0.08)) cost += 350;
    const double ty = t.y() - mine.y(), by = p.center().y() - box.center().y();
    // Captions stacked in the opposite order to their targets cost most when both lie in the same
    // half of the canvas. These hundreds far outweigh the distance and width terms, which only
    // decide between places with equal reversals and crossings.
    if ((ty > 0.035 && by < -0.035) || (ty < -0.035 && by > 0.035)) {
      const bool sameSide = (p.center().x() < 540) == (box.center().x() < 540);
      cost += sameSide ? 1500 : 400;
    }
    // The straight line from this caption to its target's centre stands in for the arrow, which is
    // not routed yet.
    if (segmentIntersectsRect(box.center(), px(mine), grown(p, 14))) cost += 600;
  }
  co_return cost;
}

// The leader from the caption centre to its end over a large protected region holding the target.
Task<double> leaderOverProduct(Run& run, QPointF centre, const CalloutTarget& target, QPointF end) {
  const QRectF t = target.rect;
  std::vector<QRectF> holding;
  for (const QRectF& r : run.protectedRegions) {
    // Only a region clearly larger than the target counts; one that merely frames it would charge
    // every approach.
    if (containsPoint(r, t.center()) && area(r) > 1.5 * area(t)) holding.push_back(r);
  }
  const QPointF a = px(centre), b = px(end);
  const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
  double sum = 0;
  // Samples 17 of the 20 steps, leaving out the last stretch, since the arrow has to enter the
  // product to reach its target.
  for (int k = 1; k <= 17; ++k) {
    if (FeaturePause pause = run.pacer.step()) co_await pause->wait();
    const QPointF sample = centre + (end - centre) * (double(k) / 20);
    if (std::any_of(holding.begin(), holding.end(), [&](const QRectF& r) { return containsPoint(r, sample); })) {
      sum += length / 20 / kCanvasWidth;
    }
  }
  // In canvas widths, times 4. A leader of 540 px with 10 samples inside adds 10 × 27 / 1080 =
  // 0.25, so the cost is 1.
  co_return 4 * sum;
}

// Gives none when no arrow fits and leaves the response to the caller: the search tries its next
// place, the main loop keeps the aimed arrow for now, and the last routing removes it.
Task<std::optional<CalloutArrow>> fitArrow(Run& run, PhotoCallout& callout, std::vector<QRectF> boxes,
                                           const std::optional<CalloutTarget>& target, std::vector<QPointF> reserved) {
  FeatureArrowOptions options{.aroundPrint = false, .feature = target, .minimumSpan = 0,
                              .reservedArrowOutline = std::move(reserved)};
  co_return co_await fitFeatureArrowWork(run.pacer, callout, std::move(boxes), run.obstacles, std::move(options));
}

// The callout must have an arrow, as it is dereferenced unchecked. Call this only once the fitted
// arrow is set, or the wrong outline is reserved.
void reserve(std::vector<QPointF>& points, const PhotoCallout& callout) {
  const CalloutArrowRibbons ribbons = calloutArrowRibbons(*callout.arrow(), kPortraitFrame, callout.arrowWidth());
  points.insert(points.end(), ribbons.points.begin(), ribbons.points.end());
}

// One search pass: the best candidate, and the cheapest few (one per grid cell) for the arrow stage.
Task<std::optional<Choice>> searchPass(Run& run, std::size_t index, const PhotoCallout& copy, bool relaxed,
                                       bool splitOpening, const std::optional<CalloutTarget>& target,
                                       const std::vector<QPointF>& positions, double w0) {
  if (FeaturePause pause = run.pacer.step()) co_await pause->wait();
  const PhotoCallout& plannedCallout = run.planned[index];
  const QPointF plannedCentre(plannedCallout.x(), plannedCallout.y());
  const double plannedRotation = plannedCallout.rotation();
  // A level plan still tilts by 4 degrees and a plan of 12 degrees is held to 8; the sign comes
  // later from the side of the canvas.
  const double tilt = clampTo(std::fabs(plannedRotation), 4, 8);
  const double fontPixels = run.size * kCanvasWidth;
  const QSizeF canvas(kCanvasWidth, kCanvasHeight);
  const bool shoppingTarget = isShoppingTarget(target);

  std::vector<Variant> variants = {{copy.text(), false}};
  // The reflowed text is a second variant only when it differs; otherwise every place would be
  // measured twice.
  if (const std::string flowed = flowCaption(copy.text()); flowed != copy.text()) variants.push_back({flowed, true});

  std::optional<Scored> best;
  std::vector<std::pair<std::pair<long, long>, Scored>> cells;
  for (const Variant& variant : variants) {
    if (FeaturePause pause = run.pacer.step()) co_await pause->wait();
    const QString text = qtext(variant.text);
    if (FeaturePause pause = run.pacer.step()) co_await pause->wait();  // the size
    const double widest = widestCalloutWord(text, fontPixels);
    for (double width : searchWidths(w0, run.size)) {
      if (FeaturePause pause = run.pacer.step()) co_await pause->wait();
      const CalloutTextPainter painter = layoutCalloutText(text, fontPixels, width * kCanvasWidth);
      const QSizeF textSize = painter.size();
      const int lines = painter.lineCount();
      // The widest word needs 4 px to spare, the same rule as in the widening loop, so that no
      // word is broken.
      const bool fits = widest <= width * kCanvasWidth - 4;
      if (!fits || lines > 4) continue;
      bool ragged = false;
      if (lines >= 2) {
        // The line widths lay the text out once more: a step of its own.
        if (FeaturePause pause = run.pacer.step()) co_await pause->wait();
        double narrowest = std::numeric_limits<double>::infinity(), widestLine = 0;
        for (const CalloutTextLine& l : calloutTextLines(text, fontPixels, width * kCanvasWidth)) {
          narrowest = std::min(narrowest, l.width);
          widestLine = std::max(widestLine, l.width);
        }
        // With a longest line of 300 px, a shortest one below 96 px makes the caption ragged.
        ragged = narrowest < 0.32 * widestLine;
      }
      // One strict copy per variant and width; positions set values on plain copies of it.
      const PhotoCallout base = copy.copyWith({.text = variant.text, .width = width, .size = run.size});
      for (QPointF position : positions) {
        if (FeaturePause pause = run.pacer.step()) co_await pause->wait();
        double rotation = position.x() < 0.45 ? -tilt : (position.x() > 0.55 ? tilt : 0);
        // The centre returned may differ from the grid position asked for, so everything below
        // uses it and not `position`.
        auto measure = [&](double degrees) -> std::optional<std::pair<QPointF, QRectF>> {
          const double radians = degrees * std::numbers::pi / 180;
          const auto centre = detail::safeCaptionCenter(textSize, px(position), canvas, fontPixels, radians);
          if (!centre) return std::nullopt;
          return std::make_pair(*centre, grown(detail::captionBounds(*centre, textSize, fontPixels, radians), kBoxMargin));
        };
        auto placed = measure(rotation);
        if (!placed) continue;
        // A tilted box reaches further than a level one, so a blocked tilt gets a second try at 0
        // degrees; the result is tested again below.
        if (rotation != 0 && run.captionBlocked(placed->second, relaxed)) {
          rotation = 0;
          placed = measure(0);
          if (!placed) continue;
        }
        const auto [centre, box] = *placed;
        const QPointF unitCentre(centre.x() / kCanvasWidth, centre.y() / kCanvasHeight);
        // With a split opening, the first caption must end by 0.43 of the height and the second
        // start at 0.58 or lower. The index is that of the plan, so a dropped callout does not
        // shift the roles.
        if (splitOpening && index == 0 && box.bottom() > 825.6) continue;
        if (splitOpening && index == 1 && box.top() < 1113.6) continue;
        // A shopping caption stays left and in a band from 1113.6 to 1459.2 px, measured at its
        // centre.
        if (shoppingTarget && !(unitCentre.x() <= 0.38 && unitCentre.y() >= 0.58 && unitCentre.y() <= 0.76)) continue;
        if (run.captionBlocked(box, relaxed)) continue;

        double cost = co_await pairTerms(run, box, target);
        // The 6 is the same for every relaxed place, so within a pass only the overlap ranks them:
        // a share of 0.1 adds 2.
        if (relaxed) cost += 6 + 20 * run.productBodyOverlapRatio(box);
        const double dx = unitCentre.x() - plannedCentre.x();
        // Scales the height to canvas widths: 0.09 of the height and 0.16 of the width are both
        // 172.8 px and cost the same.
        const double dy = (unitCentre.y() - plannedCentre.y()) * 16 / 9;
        // With a target the planned place weighs a fifth, leaving the caption freer to move to
        // where its arrow works.
        cost += (dx * dx + dy * dy) * (target ? 0.2 : 1);
        cost += 0.015 * std::fabs(width - w0);
        if (variant.flattened) cost += 0.002;
        if (rotation == 0 && plannedRotation != 0) cost += 0.008;
        if (ragged) cost += 0.025;
        if (lines > 3) cost += 0.08 * (lines - 3);
        if (width < 0.28) cost += 0.25 * (0.28 - width);
        if (copy.arrow()) {
          QPointF end = copy.arrow()->end;
          if (target) {
            // The contact point depends on where the caption stands, so it is found anew for each
            // place.
            end = targetEdge(*target, unitCentre, run.protectedRegions);
            cost += co_await leaderOverProduct(run, unitCentre, *target, end);
          }
          const double d = feature_solver::contactDistance(px(end), box) / kCanvasWidth;
          // Distances are in canvas widths: beyond 270 px the cost climbs steeply, 378 px adding
          // 1, while closer than 75.6 px it rises only gently, as the arrow gets short.
          if (d > 0.25) cost += 10 * (d - 0.25);
          if (d < 0.07) cost += 1.5 * (0.07 - d);
        }

        PhotoCallout layer = base;
        layer.setX(unitCentre.x());
        layer.setY(unitCentre.y());
        layer.setRotation(rotation);
        // Strictly lower, so the first of equals stays: the original text, the starting width and
        // the planned centre are tried first.
        if (!best || cost < best->score) best = Scored{box, layer, cost};
        if (!copy.arrow()) continue;
        // Cells of 33.75 × 30 px. Many widths land on nearly the same centre, and one record per
        // cell keeps the candidates spread over the photo.
        const std::pair<long, long> cell{std::lround(unitCentre.x() * 32), std::lround(unitCentre.y() * 64)};
        auto held = std::find_if(cells.begin(), cells.end(), [&](const auto& e) { return e.first == cell; });
        if (held != cells.end()) {
          if (held->second.score > cost) held->second = Scored{box, layer, cost};
          continue;
        }
        cells.push_back({cell, Scored{box, layer, cost}});
        if (cells.size() > kCellLimit) {
          auto highest = cells.begin();
          for (auto it = cells.begin(); it != cells.end(); ++it) {
            // Among equal scores the latest goes, which can be the record just added. A removed
            // cell may return later with a cheaper place.
            if (it->second.score >= highest->second.score) highest = it;
          }
          cells.erase(highest);
        }
      }
    }
  }
  if (!best) co_return std::nullopt;
  if (!copy.arrow()) co_return Choice{best->layer, best->box};

  std::vector<Scored> ordered;
  for (auto& [cell, record] : cells) ordered.push_back(record);
  std::stable_sort(ordered.begin(), ordered.end(), [](const Scored& a, const Scored& b) { return a.score < b.score; });
  // Routing is costly, so it is tried from the cheapest place upwards and the first place with an
  // arrow wins, even over a cheaper one without.
  for (const Scored& record : ordered) {
    if (FeaturePause pause = run.pacer.step()) co_await pause->wait();
    PhotoCallout candidate = record.layer;
    if (target) {
      CalloutArrow aimed = *candidate.arrow();
      aimed.end = targetEdge(*target, QPointF(candidate.x(), candidate.y()), run.protectedRegions);
      candidate.setArrow(aimed);
    }
    std::vector<QRectF> boxes = run.placedBoxes;
    boxes.push_back(record.box);
    const std::optional<CalloutArrow> arrow = co_await fitArrow(run, candidate, std::move(boxes), target, run.reserved);
    if (arrow) {
      candidate.setArrow(arrow);
      co_return Choice{candidate, record.box};
    }
  }
  // No kept place could take an arrow: the cheapest is returned with its unrouted arrow, and the
  // main loop tries to route it once more.
  co_return Choice{best->layer, best->box};
}

}  // namespace

// Only a callout with both arrow and target gets a second pass, when the first found no place or
// left a long arrow. From (0.2, 0.3) to (0.5, 0.7) the length is 0.5, above 0.44, so the pass
// runs.
bool relaxedPassNeeded(bool hasArrow, bool hasTarget, bool chose, const std::optional<CalloutArrow>& chosenArrow) {
  if (!hasArrow || !hasTarget) return false;
  if (!chose) return true;
  if (!chosenArrow) return false;
  const CalloutArrow& a = *chosenArrow;
  // Unit coordinates without aspect correction, as the plan measures it.
  return std::hypot(a.end.x() - a.start.x(), a.end.y() - a.start.y()) > kRelaxedArrowLength;
}

bool segmentIntersectsRect(QPointF a, QPointF b, const QRectF& rect) {
  // A segment wholly inside crosses no side, so its ends are tested first.
  if (containsPoint(rect, a) || containsPoint(rect, b)) return true;
  const QPointF tl = rect.topLeft(), tr = rect.topRight(), br = rect.bottomRight(), bl = rect.bottomLeft();
  return segmentsMeet(a, b, tl, tr) || segmentsMeet(a, b, tr, br) || segmentsMeet(a, b, br, bl) ||
         segmentsMeet(a, b, bl, tl);
}

Task<AiCalloutFit> fitAiCalloutOrderWork(PlacementPacer& pacer, std::vector<PhotoCallout> callouts,
                                         std::vector<QRectF> protectedRegions, bool splitOpening,
                                         std::vector<std::optional<CalloutTarget>> targets, double size,
                                         OrderFitHooks hooks) {
  // Filled by position: a field added to or moved within Run must be matched here.
  Run run{pacer, callouts, protectedRegions, size, {}, {}, {}, {}, {}, {}, false};
  run.obstacles = protectedRegions;
  for (const std::optional<CalloutTarget>& target : targets) {
    if (!target) continue;
    run.targetBoxes.push_back(pixels(target->rect));
    const double a = area(target->rect);
    // A target with more than a quarter of its area under one protected region is already guarded
    // by it; any other becomes an obstacle of its own.
    const bool covered = std::any_of(protectedRegions.begin(), protectedRegions.end(), [&](const QRectF& r) {
      const double shared = intersectionArea(r, target->rect);
      return shared > 0 && shared > 0.25 * a;
    });
    if (!covered) run.obstacles.push_back(target->rect);
  }

  for (std::size_t i = 0; i < callouts.size(); ++i) {
    if (FeaturePause pause = pacer.step()) co_await pause->wait();
    const PhotoCallout& plannedCallout = callouts[i];
    PhotoCallout copy = plannedCallout.copy();
    std::optional<CalloutTarget> target = i < targets.size() ? targets[i] : std::nullopt;
    if (target) {
      // The narrower bounds replace the target's rectangle, and its exact point is cleared until
      // the planned tip below is accepted.
      if (const auto evidence = objectEvidenceBounds(*target, protectedRegions)) {
        target = CalloutTarget{target->feature, *evidence, std::nullopt};
      }
    }
    const bool whole = target && wholeObjectTarget(*target, protectedRegions);
    if (target && plannedCallout.arrow()) {
      const QPointF tip = plannedCallout.arrow()->end;
      const QRectF& r = target->rect;
      // Distance in px from the planned tip to the nearest side, negative when the tip lies
      // outside.
      const double m = std::min({(tip.x() - r.left()) * kCanvasWidth, (r.right() - tip.x()) * kCanvasWidth,
                                 (tip.y() - r.top()) * kCanvasHeight, (r.bottom() - tip.y()) * kCanvasHeight});
      // On a whole object the planned tip is kept only near the rim. A tip 0.05 from the left side
      // is 54 px in and stays; one at least 216 px from every side is left to targetEdge.
      if ((!whole || m <= 108) && arrowVisible(tip) && containsPoint(r, tip)) {
        target = CalloutTarget{target->feature, r, tip};
      }
    }
    const QPointF plannedCentre(plannedCallout.x(), plannedCallout.y());
    if (target) {
      const QPointF end = targetEdge(*target, plannedCentre, protectedRegions);
      // A straight provisional arrow, set for every callout with a target, even if its plan had
      // none. The search relies on it to cost and route the places.
      copy.setArrow(CalloutArrow{plannedCentre, (plannedCentre + end) / 2, end});
    }
    if (const double w = clampTo(copy.arrowWidth(), 0.012, 0.016); w != copy.arrowWidth()) {
      copy = copy.copyWith({.arrowWidth = w});
    }

    // A callout with blank text skips the search: it keeps its planned place, adds no caption box
    // and only has its arrow routed.
    if (!trimText(copy.text()).empty()) {
      copy = copy.copyWith({.width = clampTo(copy.width(), kMinSearchWidth, kMaxSearchWidth), .size = size});
      const QString text = qtext(copy.text());
      const double fontPixels = size * kCanvasWidth;
      double width = copy.width();
      for (int round = 0; round < kWideningRounds; ++round) {
        if (FeaturePause pause = pacer.step()) co_await pause->wait();
        const double widest = widestCalloutWord(text, fontPixels);
        const int lines = layoutCalloutText(text, fontPixels, width * kCanvasWidth).lineCount();
        if ((widest + 4 <= width * kCanvasWidth && lines <= 3) || width >= kMaxSearchWidth) break;
        // Jumps straight to the widest word if that needs more than one step, and never passes the
        // upper limit, where the loop ends even with more than three lines.
        width = std::min(std::max(width + 0.02, (widest + 4) / kCanvasWidth), kMaxSearchWidth);
      }
      const double w0 = width;

      std::vector<double> rows;
      // A whole object can fill the middle of the photo, so rows closer to its top and bottom are
      // added, ahead of the others.
      if (whole) rows = {0.22, 0.82};
      for (int k = 0; k < 16; ++k) rows.push_back(0.24 + k * 0.035);
      std::vector<double> columns = {0.12, 0.14, 0.16};
      for (int k = 0; k < 12; ++k) columns.push_back(0.18 + k * 0.055);
      // The planned centre leads the list, then 15 columns for each of 16 or 18 rows: 241 or 271
      // positions.
      std::vector<QPointF> positions = {plannedCentre};
      for (double y : rows) {
        if (FeaturePause pause = pacer.step()) co_await pause->wait();
        for (double x : columns) {
          if (FeaturePause pause = pacer.step()) co_await pause->wait();
          positions.emplace_back(x, y);
        }
      }

      if (hooks.onPass) hooks.onPass(i, false);
      std::optional<Choice> choice = co_await searchPass(run, i, copy, false, splitOpening, target, positions, w0);
      if (relaxedPassNeeded(bool(copy.arrow()), bool(target), bool(choice),
                            choice ? choice->callout.arrow() : std::nullopt)) {
        if (hooks.onPass) hooks.onPass(i, true);
        std::optional<Choice> relaxed = co_await searchPass(run, i, copy, true, splitOpening, target, positions, w0);
        // A relaxed place replaces the strict one without comparing scores; if the relaxed pass
        // finds nothing, the strict choice stays.
        if (relaxed) choice = std::move(relaxed);
      }
      if (!choice) {
        std::optional<PhotoCallout> compacted =
            co_await compactCalloutWork(pacer, copy, run.placedBoxes, run.obstacles, run.placed, size);
        // A dropped callout leaves no box, target or reserved points, so it does not hold back the
        // later ones; the count at the end includes it.
        if (!compacted) continue;  // dropped
        run.compacted = true;
        choice = Choice{*compacted, grown(calloutLayout(*compacted, kPortraitFrame).bounds(), kBoxMargin)};
      }
      PhotoCallout chosen = choice->callout;
      if (chosen.arrowWidth() != copy.arrowWidth()) chosen = chosen.copyWith({.arrowWidth = copy.arrowWidth()});
      copy = std::move(chosen);
      run.placedBoxes.push_back(choice->box);
    }

    if (copy.arrow()) {
      if (target) {
        CalloutArrow aimed = *copy.arrow();
        // The caption has moved since the arrow was first aimed, so the end is found again from
        // its final centre.
        aimed.end = targetEdge(*target, QPointF(copy.x(), copy.y()), protectedRegions);
        copy.setArrow(aimed);
      }
      const std::optional<CalloutArrow> arrow = co_await fitArrow(run, copy, run.placedBoxes, target, run.reserved);
      // An arrow that does not fit reserves nothing and is kept as aimed, for the last routing to
      // try again.
      if (arrow) {
        copy.setArrow(arrow);
        reserve(run.reserved, copy);
      }
    }
    run.placed.push_back(std::move(copy));
    run.placedTargets.push_back(target);
  }

  // Starts empty: the outlines gathered so far belong to arrows about to be replaced, and would
  // make each arrow avoid its own old path.
  std::vector<QPointF> reserved;
  for (std::size_t k = 0; k < run.placed.size(); ++k) {
    if (FeaturePause pause = pacer.step()) co_await pause->wait();
    PhotoCallout& callout = run.placed[k];
    if (!callout.arrow()) continue;
    const std::optional<CalloutTarget>& target = run.placedTargets[k];
    if (target) {
      CalloutArrow aimed = *callout.arrow();
      aimed.end = targetEdge(*target, QPointF(callout.x(), callout.y()), protectedRegions);
      callout.setArrow(aimed);
    }
    const std::optional<CalloutArrow> arrow = co_await fitArrow(run, callout, run.placedBoxes, target, reserved);
    // Here a failed fit removes the arrow, so no unrouted one leaves this function.
    callout.setArrow(arrow);
    if (arrow) reserve(reserved, callout);
  }

  std::vector<PhotoCallout> kept;
  for (const PhotoCallout& c : run.placed) {
    if (!trimText(c.text()).empty() || c.arrow()) kept.push_back(c);
  }
  // Counts both the dropped callouts and those left with neither text nor arrow: five planned, one
  // dropped and one empty give 2.
  const std::int64_t omitted = std::int64_t(callouts.size()) - std::int64_t(kept.size());
  co_return AiCalloutFit(std::move(kept), AiCalloutFitOptions{.compacted = run.compacted, .omitted = omitted});
}

}  // namespace korvel::placement
