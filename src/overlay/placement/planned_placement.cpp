/*
 * Turns planned callouts into a judged fit by drafting once, checking the result and falling back
 * to simpler or differently seeded drafts when it falls short. The working callouts and their
 * targets are parallel lists, reordered together on the last photo, and every later step looks
 * targets up by working index. The verdict counts captions and the distinct targets that arrows
 * reach; the fallbacks compare plain arrow counts. Captions still without an arrow are then
 * routed, and recovery runs last whatever the verdict was. The public entry wraps all of this as
 * one job on the placement queue.
 */
#include "overlay/placement/planned_placement.h"

#include "base/text_units.h"
#include "overlay/model/callout_artwork.h"
#include "overlay/model/callout_layout.h"
#include "overlay/placement/callout_draft.h"
#include "overlay/placement/callout_placement.h"
#include "overlay/placement/direct_route_geometry.h"
#include "overlay/placement/feature_arrows.h"
#include "overlay/placement/planned_recovery.h"
#include "overlay/solver/feature_rects.h"

#include <algorithm>

namespace korvel {

namespace placement {

namespace {

using feature_solver::containsPoint;

constexpr double kDraftSize = 0.062;
constexpr double kArrowWidth = 0.013;

bool blank(const PhotoCallout& callout) { return trimText(callout.text()).empty(); }

long captions(const AiCalloutFit& fit) {
  return std::count_if(fit.callouts.begin(), fit.callouts.end(), [](const PhotoCallout& c) { return !blank(c); });
}
// Counts every arrow, even one on a blank caption, whereas captions() leaves blank ones out.
long arrows(const AiCalloutFit& fit) {
  return std::count_if(fit.callouts.begin(), fit.callouts.end(), [](const PhotoCallout& c) { return c.arrow().has_value(); });
}

// Rectangles that are disjoint or only share an edge give 0, and the early return also keeps two
// empty rectangles from dividing by zero.
double intersectionOverUnion(const QRectF& a, const QRectF& b) {
  const QRectF i = a.intersected(b);
  if (i.isEmpty()) return 0;
  const double shared = i.width() * i.height();
  return shared / (a.width() * a.height() + b.width() * b.height() - shared);
}

AiCalloutFit withVerdict(const AiCalloutFit& fit, bool met, std::optional<std::string> note) {
  AiCalloutFit judged = fit;
  judged.requirementsMet = met;
  judged.reviewNote = std::move(note);
  return judged;
}

}  // namespace

Task<AiCalloutFit> plannedCalloutWork(PlacementPacer& pacer, std::vector<PhotoCallout> callouts, bool last, bool first,
                                      bool strict, std::vector<QRectF> protectedRects,
                                      std::vector<std::optional<CalloutTarget>> targets, PlannedPlacementHooks hooks) {
  // Three are asked for only on a strict last photo; the same number is the minimum for captions
  // and for distinct targets reached.
  const long required = last && strict ? 3 : 2;
  const PlannedDraftRunner draft =
      hooks.draft ? hooks.draft
                  : PlannedDraftRunner([](PlacementPacer& p, std::vector<PhotoCallout> c, std::vector<QRectF> r,
                                          std::vector<std::optional<CalloutTarget>> t, double size, bool split) {
                      return calloutDraftWork(p, std::move(c), std::move(r), std::move(t), size, split);
                    });
  std::vector<PhotoCallout> working;
  for (const PhotoCallout& callout : callouts) working.push_back(callout.copyWith({.arrowWidth = kArrowWidth}));
  std::vector<std::optional<CalloutTarget>> workingTargets = targets;
  // The target list may be shorter than the callouts, and an index past its end simply means no
  // target.
  auto targetAt = [](const std::vector<std::optional<CalloutTarget>>& list, std::size_t i) {
    return i < list.size() ? list[i] : std::nullopt;
  };

  // The last photo opens with exactly one call to action. The first shopping callout supplies it,
  // or a default caption when there is none, and the other shopping callouts are left out: A, shop
  // B, C, shop D becomes B, A, C. The targets are rebuilt in the same loop so that both lists stay
  // parallel, with the shopping target at index 0.
  if (last) {
    std::vector<bool> shopping(working.size(), false);
    std::optional<std::size_t> firstShopping;
    for (std::size_t i = 0; i < working.size(); ++i) {
      shopping[i] = isShoppingTarget(targetAt(targets, i)) || isShoppingCopy(working[i].text());
      if (shopping[i] && !firstShopping) firstShopping = i;
    }
    PhotoCallout cta = firstShopping ? working[*firstShopping].copy()
                                     : PhotoCallout("Get yours here", PhotoCalloutOptions{.width = 0.38});
    cta.setX(0.25);
    cta.setY(0.65);
    cta.setSize(kDraftSize);
    std::vector<PhotoCallout> reordered = {cta};
    std::vector<std::optional<CalloutTarget>> reorderedTargets = {shoppingTarget()};
    for (std::size_t i = 0; i < working.size(); ++i) {
      if (shopping[i]) continue;
      reordered.push_back(working[i]);
      reorderedTargets.push_back(targetAt(targets, i));
    }
    working = std::move(reordered);
    workingTargets = std::move(reorderedTargets);
  }
  const bool split = splitOpening(first, protectedRects);

  if (FeaturePause pause = pacer.step()) co_await pause->wait();
  Task<AiCalloutFit> drafting = draft(pacer, working, protectedRects, workingTargets, kDraftSize, split);
  const AiCalloutFit main = co_await std::move(drafting);

  const long captionCount = captions(main);
  // Holds the distinct target areas that arrows end in, so two arrows to one feature count once.
  std::vector<QRectF> reached;
  for (const PhotoCallout& placed : main.callouts) {
    if (!placed.arrow()) continue;
    if (FeaturePause pause = pacer.step()) co_await pause->wait();
    for (std::size_t j = 0; j < working.size() && j < workingTargets.size(); ++j) {
      if (FeaturePause pause = pacer.step()) co_await pause->wait();
      if (!workingTargets[j]) continue;
      CalloutTarget target = *workingTargets[j];
      if (const std::optional<QRectF> evidence = objectEvidenceBounds(target, protectedRects)) {
        target = CalloutTarget{target.feature, *evidence, std::nullopt};
      }
      // An arrow tip may miss the target by up to 0.025 of the photo on each side and still count.
      // The caption must match as well, by its flowed text or by being the feature's name in any
      // letter case; otherwise an arrow could be credited to another callout's target.
      const bool reaches = containsPoint(target.rect.adjusted(-0.025, -0.025, 0.025, 0.025), placed.arrow()->end);
      const bool sameCaption = flowCaption(placed.text()) == flowCaption(working[j].text()) ||
                               qtext(placed.text()).toLower() == qtext(target.feature).toLower();
      if (!reaches || !sameCaption) continue;
      // Areas overlapping by more than 0.8 are one feature. Two 0.2 by 0.2 boxes shifted by 0.02
      // share 0.036 of a union of 0.044, about 0.82, and count once; shifted by 0.03 they give
      // about 0.74 and count as two.
      if (std::none_of(reached.begin(), reached.end(),
                       [&](const QRectF& r) { return intersectionOverUnion(r, target.rect) > 0.8; })) {
        reached.push_back(target.rect);
      }
      // A placed callout is credited to the first planned one it matches, even when that area was
      // already reached.
      break;
    }
  }
  const bool met = captionCount >= required && long(reached.size()) >= required;
  std::optional<std::string> note;
  if (!met) note = captionCount >= 2 ? kDifferentFeaturesNote : kSecondDetailNote;
  AiCalloutFit best = withVerdict(main, met, note);
  if (hooks.onMainFit) hooks.onMainFit(best);

  if (!met) {
    // On a last photo that is not strict, the call to action and the first other callout are tried
    // alone. Two captions with two arrows are enough to accept the pair, and the callouts set
    // aside count as omitted: four working callouts with none lost in the pair give 2. The
    // accepted pair already has the arrows required here, so the reseeding below is skipped.
    if (last && !strict && working.size() > 2) {
      if (FeaturePause pause = pacer.step()) co_await pause->wait();
      const std::vector<PhotoCallout> firstTwo(working.begin(), working.begin() + 2);
      const std::vector<std::optional<CalloutTarget>> twoTargets = {targetAt(workingTargets, 0), targetAt(workingTargets, 1)};
      Task<AiCalloutFit> pairDrafting = draft(pacer, firstTwo, protectedRects, twoTargets, kDraftSize, false);
      const AiCalloutFit pair = co_await std::move(pairDrafting);
      if (captions(pair) >= 2 && arrows(pair) >= 2) {
        best = withVerdict(pair, true, std::nullopt);
        best.omitted = std::int64_t(working.size()) - 2 + pair.omitted;
      }
    }
    if (arrows(best) < required && working.size() <= 4) {
      for (bool flip : {false, true}) {
        if (FeaturePause pause = pacer.step()) co_await pause->wait();
        std::vector<PhotoCallout> seeded;
        for (std::size_t k = 0; k < working.size(); ++k) {
          PhotoCallout copy = working[k].copy();
          // Seeds form a zigzag. With flip false, even callouts start at (0.26, 0.30) and odd ones
          // at (0.72, 0.64); with flip true the two columns swap while the rows stay.
          copy.setX(((k % 2 == 0) == flip) ? 0.72 : 0.26);
          copy.setY(k % 2 == 0 ? 0.30 : 0.64);
          copy.setRotation(0);
          seeded.push_back(std::move(copy));
        }
        Task<AiCalloutFit> reseeding = draft(pacer, seeded, protectedRects, workingTargets, kDraftSize, split);
        const AiCalloutFit reseeded = co_await std::move(reseeding);
        // A reseeded draft replaces the best one only if it gains arrows without losing callouts,
        // so a failed attempt cannot make the result worse by either count.
        if (reseeded.callouts.size() >= best.callouts.size() && arrows(reseeded) > arrows(best)) {
          best = AiCalloutFit(reseeded.callouts,
                              AiCalloutFitOptions{.compacted = false,
                                                  .omitted = 0,
                                                  .requirementsMet = captions(reseeded) >= required && arrows(reseeded) >= required,
                                                  .reviewNote = kReseededNote});
        }
        if (arrows(best) >= required) break;
      }
    }
  }

  std::vector<QRectF> boxes;
  for (const PhotoCallout& callout : best.callouts) {
    if (!blank(callout)) boxes.push_back(calloutLayout(callout, kPortraitFrame).bounds());
  }
  // Collects the ribbon points of arrows already passed in this loop, so that each missing arrow
  // is routed with the earlier ones reserved.
  std::vector<QPointF> reserved;
  for (PhotoCallout& callout : best.callouts) {
    if (FeaturePause pause = pacer.step()) co_await pause->wait();
    const std::string flowed = flowCaption(callout.text());
    // Finds the planned callout by flowed caption, since the draft's list may be shorter than the
    // working one and indexes need not agree. Of equal captions the first one supplies the target.
    const auto match = std::find_if(working.begin(), working.end(),
                                    [&](const PhotoCallout& w) { return flowCaption(w.text()) == flowed; });
    if (match == working.end()) continue;
    const std::size_t index = std::size_t(match - working.begin());
    const std::optional<CalloutTarget> target = targetAt(workingTargets, index);
    if (!target) continue;
    if (!callout.arrow()) {
      const QPointF at(callout.x(), callout.y());
      const QPointF end = targetEdge(*target, at, protectedRects);
      // A straight provisional arrow gives the router a tail and a tip to start from; its control
      // point is the midpoint.
      callout.setArrow(CalloutArrow{at, (at + end) / 2, end});
      Task<std::optional<CalloutArrow>> routing = fitFeatureArrowWork(
          pacer, callout, boxes, {}, FeatureArrowOptions{.feature = *target, .reservedArrowOutline = reserved});
      const std::optional<CalloutArrow> route = co_await std::move(routing);
      // An empty route clears the provisional arrow again. The callout then reaches recovery
      // without an arrow, which is how recovery knows that it still has to route one.
      callout.setArrow(route);
    }
    if (callout.arrow()) {
      const std::vector<QPointF> points = calloutArrowRibbons(*callout.arrow(), kPortraitFrame, callout.arrowWidth()).points;
      reserved.insert(reserved.end(), points.begin(), points.end());
    }
  }

  if (FeaturePause pause = pacer.step()) co_await pause->wait();
  // Recovery gets the working lists, not the caller's, because it matches captions and targets by
  // working index.
  Task<AiCalloutFit> recovering =
      recoverPlannedCalloutsWork(pacer, best, working, workingTargets, protectedRects, last, first, strict);
  AiCalloutFit recovered = co_await std::move(recovering);
  co_return recovered;
}

}  // namespace placement

Task<AiCalloutFit> fitPlannedCalloutDraftCooperatively(std::vector<PhotoCallout> callouts, bool last, bool first,
                                                       bool strict, std::vector<QRectF> protectedRects,
                                                       std::vector<std::optional<CalloutTarget>> targets) {
  placement::PlacementWorker<AiCalloutFit> worker = [callouts = std::move(callouts), last, first, strict,
                                                     protectedRects = std::move(protectedRects),
                                                     targets = std::move(targets)](placement::PlacementPacer& pacer) {
    // The job may start after the caller has returned, so the worker owns its inputs and each call
    // copies them into the coroutine's parameters.
    return placement::plannedCalloutWork(pacer, callouts, last, first, strict, protectedRects, targets);
  };
  return placement::runPlacementJob<AiCalloutFit>(std::move(worker));
}

}  // namespace korvel
