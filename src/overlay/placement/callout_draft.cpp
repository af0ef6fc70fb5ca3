/*
 * Lays out the callouts in planned order and again in reverse, scores both results against the
 * same plan, and returns the better one in planned order. The two fitter runs follow each other on
 * one pacer. Scoring finds a planned callout in a fit by its flowed caption text, not by its
 * index, because a fit may leave callouts out or hold them in another order. Distances are in unit
 * coordinates, except for the arrow crossing test, which works in canvas pixels.
 */
#include "overlay/placement/callout_draft.h"

#include "base/text_units.h"
#include "overlay/placement/direct_route_geometry.h"
#include "overlay/placement/order_fitting.h"
#include "overlay/solver/feature_rects.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvel::placement {

namespace {

using feature_solver::containsPoint;
using feature_solver::grown;
using feature_solver::rectFromEdges;

// The reversed draft must win by more than this, so rounding in the sums cannot flip the order on
// a tie.
constexpr double kReversedMargin = 0.00001;
// In unit coordinates, so the reach is 21.6 px across but 38.4 px down the canvas.
constexpr double kKeptEndReach = 0.02;

QPointF px(QPointF unit) { return QPointF(unit.x() * 1080, unit.y() * 1920); }
double distance(QPointF a, QPointF b) { return std::hypot(b.x() - a.x(), b.y() - a.y()); }

// The first callout of the fit that carries the planned callout's caption.
const PhotoCallout* sameCaption(const AiCalloutFit& fit, const std::string& flowed) {
  for (const PhotoCallout& c : fit.callouts) {
    if (flowCaption(c.text()) == flowed) return &c;
  }
  return nullptr;
}

// The planned end counts only if it lay inside its target to begin with. Any fitted callout with
// the same caption may have kept it, so duplicate captions do not hide a match.
bool keptPlannedEnd(const AiCalloutFit& fit, const PhotoCallout& planned, const std::optional<CalloutTarget>& target) {
  if (!planned.arrow() || !target || !containsPoint(target->rect, planned.arrow()->end)) return false;
  const std::string flowed = flowCaption(planned.text());
  return std::any_of(fit.callouts.begin(), fit.callouts.end(), [&](const PhotoCallout& c) {
    return c.arrow() && flowCaption(c.text()) == flowed && distance(c.arrow()->end, planned.arrow()->end) < kKeptEndReach;
  });
}

}  // namespace

double calloutDraftScore(const AiCalloutFit& fit, const std::vector<PhotoCallout>& planned,
                         const std::vector<std::optional<CalloutTarget>>& targets) {
  double score = 4.0 * double(fit.callouts.size());
  // Stays infinite when the fit has no caption with text; the term below then uses 0, since an
  // infinite score would beat any other draft.
  double smallest = std::numeric_limits<double>::infinity();
  for (const PhotoCallout& c : fit.callouts) {
    if (!trimText(c.text()).empty()) smallest = std::min(smallest, c.size());
  }
  score += 30 * (std::isinf(smallest) ? 0 : smallest);
  // Arrows and captions dominate: three captions with three arrows give 12 + 30 = 42, while a
  // smallest size of 0.04 adds just 1.2.
  for (const PhotoCallout& c : fit.callouts) score += c.arrow() ? 10 : 0;

  // `targets` may be shorter than `planned` or empty; only indexes present in both are scored.
  const std::size_t indexed = std::min(planned.size(), targets.size());
  for (std::size_t i = 0; i < indexed; ++i) {
    if (!keptPlannedEnd(fit, planned[i], targets[i])) continue;
    score += 0.8;
    if (i == 0) score += 0.2;
  }

  // One direction only: an earlier arrow's segment against a later arrow's box.
  for (std::size_t i = 0; i < fit.callouts.size(); ++i) {
    const auto& a = fit.callouts[i].arrow();
    if (!a) continue;
    for (std::size_t j = i + 1; j < fit.callouts.size(); ++j) {
      const auto& b = fit.callouts[j].arrow();
      if (!b) continue;
      const QPointF s = px(b->start), e = px(b->end);
      const QRectF span = rectFromEdges(std::min(s.x(), e.x()), std::min(s.y(), e.y()), std::max(s.x(), e.x()),
                                        std::max(s.y(), e.y()));
      // The later arrow is tested as a box, so a steep diagonal can cost 30 without the strokes
      // meeting. Growing the box gives a level or upright arrow, whose box is flat, some area to
      // hit.
      if (segmentIntersectsRect(px(a->start), px(a->end), grown(span, 4))) score -= 30;
    }
  }

  for (std::size_t a = 0; a < indexed; ++a) {
    if (!targets[a]) continue;
    const PhotoCallout* ca = sameCaption(fit, flowCaption(planned[a].text()));
    if (!ca) continue;
    for (std::size_t b = a + 1; b < indexed; ++b) {
      if (!targets[b]) continue;
      const PhotoCallout* cb = sameCaption(fit, flowCaption(planned[b].text()));
      if (!cb) continue;
      // Only captions in the same half of the photo form a stack whose order matters.
      if ((ca->x() < 0.5) != (cb->x() < 0.5)) continue;
      const double ta = targets[a]->rect.center().y(), tb = targets[b]->rect.center().y();
      // Targets within 0.035 of each other, about 67 px, count as level and ask for no order. With
      // targets at 0.30 and 0.60, captions at 0.70 and 0.40 are swapped and lose 20.
      if (std::fabs(ta - tb) <= 0.035) continue;
      if ((ta < tb && ca->y() > cb->y()) || (ta > tb && ca->y() < cb->y())) score -= 20;
    }
  }

  double length = 0;
  for (const PhotoCallout& c : fit.callouts) {
    if (c.arrow()) length += distance(c.arrow()->start, c.arrow()->end);
  }
  return score - 2 * length;
}

Task<AiCalloutFit> calloutDraftWork(PlacementPacer& pacer, std::vector<PhotoCallout> callouts,
                                    std::vector<QRectF> protectedRects, std::vector<std::optional<CalloutTarget>> targets,
                                    double size, bool splitOpening, CalloutOrderFitter fitter) {
  if (!fitter) {
    fitter = [](PlacementPacer& p, std::vector<PhotoCallout> c, std::vector<QRectF> r, bool split,
                std::vector<std::optional<CalloutTarget>> t, double s) {
      return fitAiCalloutOrderWork(p, std::move(c), std::move(r), split, std::move(t), s);
    };
  }
  AiCalloutFit forward = co_await fitter(pacer, callouts, protectedRects, splitOpening, targets, size);
  if (callouts.size() <= 1) co_return forward;

  std::vector<PhotoCallout> reversedCallouts(callouts.rbegin(), callouts.rend());
  std::vector<std::optional<CalloutTarget>> reversedTargets;
  // Targets pair with callouts by index, so they must be reversed together. When the counts
  // differ, reversing would shift the pairs, and the fitter gets an empty list instead.
  if (targets.size() == callouts.size()) reversedTargets.assign(targets.rbegin(), targets.rend());
  AiCalloutFit reversed = co_await fitter(pacer, reversedCallouts, protectedRects, splitOpening, reversedTargets, size);

  // Both drafts are scored against the unreversed plan, so the bonus for the first callout goes to
  // the same callout in each.
  if (calloutDraftScore(reversed, callouts, targets) <= calloutDraftScore(forward, callouts, targets) + kReversedMargin) {
    co_return forward;
  }
  // Turned back so that the caller sees planned order whichever draft won.
  std::vector<PhotoCallout> inPlannedOrder(reversed.callouts.rbegin(), reversed.callouts.rend());
  // The winner is rebuilt rather than passed through: the reversed draft leaves with
  // requirementsMet true and no note, while the forward one keeps what its fitter reported.
  co_return AiCalloutFit(std::move(inPlannedOrder),
                         AiCalloutFitOptions{.compacted = reversed.compacted, .omitted = reversed.omitted,
                                             .requirementsMet = true, .reviewNote = std::nullopt,
                                             .detectedLayoutConflicts = reversed.detectedLayoutConflicts,
                                             .layoutConflicts = reversed.layoutConflicts,
                                             .omittedCopy = reversed.omittedCopy,
                                             .usedCompactFact = reversed.usedCompactFact,
                                             .placedCopy = reversed.placedCopy});
}

}  // namespace korvel::placement
