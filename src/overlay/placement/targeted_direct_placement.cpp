/*
 * Points each feature callout of a fit at the target planned for it, has the routes repaired, and
 * decides whether the outcome can stand. finishTargetedDirectPlacementWith pairs callouts with
 * targets by caption and calls reaim on copies; finishDirect then awaits repairRoutes and judges
 * the repaired arrows. Doubt about a target travels between the two as one flag, which leads to a
 * review note but keeps the callouts. A route judged unreachable empties the callout list instead.
 * Fits with no callouts, too many, or a manually placed one come back unchanged.
 */
#include "overlay/placement/targeted_direct_placement.h"

#include "base/korvel_regex.h"
#include "base/text_units.h"
#include "overlay/model/callout_artwork.h"
#include "overlay/model/callout_layout.h"
#include "overlay/placement/callout_placement.h"
#include "overlay/placement/direct_route_geometry.h"
#include "overlay/placement/feature_arrows.h"
#include "overlay/solver/feature_rects.h"

#include <algorithm>
#include <utility>

namespace korvel {

namespace placement {

namespace {

using feature_solver::clampTo;
using feature_solver::containsPoint;
using feature_solver::kCanvasHeight;
using feature_solver::kCanvasWidth;

// Target limits are fractions of the canvas, not pixels.
constexpr double kMaxTargetSide = 0.12;
constexpr double kMaxPrintWidth = 0.42;
constexpr double kMaxToppingWidth = 0.16;
constexpr double kSideTolerance = 1e-9;
// The 0.12 limit with a little room for rounding. It caps the height of every kind of target and
// also decides when a print counts as wide.
constexpr double kWideLimit = 0.120000001;
constexpr double kPrintSlack = 0.015;
constexpr double kSideOffset = 0.01;
constexpr double kRailX = 0.745;
constexpr double kRailTop = 0.38;
constexpr std::size_t kMostCallouts = 3;

// Whole words in any letter case: "Printed logo" and "flavour name" match, "printing" does not.
bool printTarget(const std::string& feature) {
  static const KorvelRegex& words =
      korvelPattern<"\\b(print|printed|lettering|flavou?r name)\\b", RegexFlag::CaseInsensitive>();
  return words.test(feature);
}
bool toppingTarget(const std::string& feature) {
  static const KorvelRegex& words =
      korvelPattern<"\\b(popcorn|kettle corn|crunchies|drizzle|topping)\\b", RegexFlag::CaseInsensitive>();
  return words.test(feature);
}
bool edgeTarget(const std::string& feature) {
  static const KorvelRegex& words =
      korvelPattern<"\\b(edge|corner|side|seam|outline)\\b", RegexFlag::CaseInsensitive>();
  return words.test(feature);
}
// Looks at the caption, whereas toppingTarget looks at the target's feature name. The word lists
// differ: "chips" counts here only, "popcorn" there only.
bool toppingTalk(const std::string& text) {
  static const KorvelRegex& words =
      korvelPattern<"\\b(drizzle|drizzled|crunchies|topping|texture|chips|sprinkles)\\b", RegexFlag::CaseInsensitive>();
  return words.test(text);
}

// Checked on entry by both coroutines, since finishDirect can also be called on its own.
bool untouchable(const std::vector<PhotoCallout>& callouts) {
  return callouts.empty() || callouts.size() > kMostCallouts ||
         std::any_of(callouts.begin(), callouts.end(), [](const PhotoCallout& c) { return c.manualPlacement(); });
}

// True implies an arrow, which is what lets finishDirect dereference c.arrow() after this test.
bool featureCallout(const PhotoCallout& callout) { return callout.arrow() && !isShoppingCopy(callout.text()); }

// Re-aims `copy` at its target; false when the target cannot be trusted: too large or without
// a safe tip (the copy is left as it was), or an edge named by topping talk (re-aimed all the same).
bool reaim(PhotoCallout& copy, const PhotoCallout& planned, const CalloutTarget& target) {
  // `copy` must have an arrow, since it is dereferenced below; the caller checks that first.
  const QRectF& rect = target.rect;
  const bool print = printTarget(target.feature);
  const bool topping = toppingTarget(target.feature);
  // Print wins when a name matches both kinds. A target 0.15 wide passes as a topping but not as a
  // plain detail, and a print may reach 0.42.
  const double widthLimit = print ? kMaxPrintWidth : (topping ? kMaxToppingWidth : kMaxTargetSide);
  if (rect.height() > kWideLimit || rect.width() > widthLimit + kSideTolerance) return false;

  const QRectF tipArea = print ? rect.adjusted(-kPrintSlack, -kPrintSlack, kPrintSlack, kPrintSlack) : rect;
  // A planned tip that already lies on the target is kept; otherwise the centre is used. The slack
  // lets a print's tip sit just outside its box.
  QPointF tip = planned.arrow() && containsPoint(tipArea, planned.arrow()->end) ? planned.arrow()->end : rect.center();
  if (print && rect.width() > kWideLimit) {
    // A wide print is pointed at from the side the arrow comes from.
    const double x = planned.arrow() ? planned.arrow()->end.x() : copy.x();
    const QPointF left(rect.left() - kSideOffset, rect.center().y());
    const QPointF right(rect.right() + kSideOffset, rect.center().y());
    const QPointF preferred = x <= rect.center().x() ? left : right;
    const QPointF alternative = x <= rect.center().x() ? right : left;
    // With a print from 0.30 to 0.60 and a planned tip at x 0.40, the left point at 0.29 is
    // preferred and 0.61 is the fallback. The fallback is not tested here; the check further down
    // covers it.
    tip = calloutArrowPointIsSafe(preferred) ? preferred : alternative;
  }
  if (topping && !print && !qtext(target.feature).contains(QStringLiteral("illustration"), Qt::CaseInsensitive)) {
    // Overrides even a planned tip inside the target, unless the name says it is an illustration.
    tip = rect.center();
  }
  // At y 0.38 and beyond, a tip right of the rail is pulled back to x 0.745, provided the target
  // spans the rail: for a target from 0.70 to 0.80, a tip at 0.75 moves to 0.745.
  if (tip.y() >= kRailTop && tip.x() > kRailX && rect.left() <= kRailX && kRailX < rect.right() &&
      rect.top() <= tip.y() && tip.y() < rect.bottom()) {
    tip.setX(kRailX);
  }
  // The last exit before `copy` is written to, so each rejection up to here leaves it untouched.
  // The tip is tested after all adjustments.
  if (!calloutArrowPointIsSafe(tip)) return false;

  const CalloutLayout layout = calloutLayout(copy, kPortraitFrame);
  copy.setX(layout.center.x() / kCanvasWidth);
  copy.setY(layout.center.y() / kCanvasHeight);
  const CalloutArrow old = *copy.arrow();
  // The tail stays and the control point follows by half the tip's shift, so the curve bends along
  // with it: a tip moved 0.10 to the right moves the control point by 0.05.
  const QPointF half = (tip - old.end) / 2;
  copy.setArrow(CalloutArrow{old.start,
                             QPointF(clampTo(old.control.x() + half.x(), 0, 1), clampTo(old.control.y() + half.y(), 0, 1)),
                             tip});
  return !(edgeTarget(target.feature) && toppingTalk(copy.text()));
}

}  // namespace

Task<AiCalloutFit> finishDirect(AiCalloutFit fit, std::vector<QRectF> protectedRects, std::vector<PhotoCallout> callouts,
                                bool targetsUnverified, bool balanced, RouteRepairHooks hooks) {
  if (untouchable(callouts)) co_return fit;
  Task<std::vector<PhotoCallout>> repairing =
      repairRoutes(std::move(callouts), protectedRects, true, {.targeted = true, .balanced = balanced}, std::move(hooks));
  std::vector<PhotoCallout> repaired = co_await std::move(repairing);
  // Feature callouts come first and shopping copy last, with the order inside each group kept.
  std::stable_partition(repaired.begin(), repaired.end(),
                        [](const PhotoCallout& c) { return !isShoppingCopy(c.text()); });

  const bool safe =
      std::all_of(repaired.begin(), repaired.end(), [](const PhotoCallout& c) { return generatedCalloutFitsSafeZone(c); });
  // Three grounds: a callout outside the safe zone, a feature arrow with a direct span over 420,
  // or crossed leaders.
  const bool unreachable = !safe ||
                           std::any_of(repaired.begin(), repaired.end(),
                                       [](const PhotoCallout& c) { return featureCallout(c) && directSpan(*c.arrow()) > 420; }) ||
                           crossedLeaders(repaired);
  // Includes the unreachable case, so requirementsMet is cleared for it too.
  const bool needsReview =
      unreachable || targetsUnverified ||
      std::any_of(repaired.begin(), repaired.end(),
                  [&](const PhotoCallout& c) {
                    return featureCallout(c) && (stubArrow(*c.arrow()) || directCost(*c.arrow(), protectedRects) > 420);
                  }) ||
      betaCalloutRoutesNeedReview(repaired, protectedRects);

  // One note is given, the gravest reason first. With nothing new to report, the fit's own note
  // survives only if the fit already had unmet requirements, omissions or conflicts.
  std::optional<std::string> note;
  if (unreachable) {
    note = kUnreachableNote;
  } else if (targetsUnverified) {
    note = kUnverifiedTargetsNote;
  } else if (needsReview) {
    note = kCrowdedNote;
  } else if (!fit.requirementsMet || fit.omitted != 0 || !fit.omittedCopy.empty() || fit.layoutConflicts != 0) {
    note = fit.reviewNote;
  }
  // requirementsMet can go from true to false here, never back. The omission and conflict figures
  // are carried over as they came.
  AiCalloutFit finished(unreachable ? std::vector<PhotoCallout>{} : std::move(repaired),
                        AiCalloutFitOptions{.compacted = fit.compacted,
                                            .omitted = fit.omitted,
                                            .requirementsMet = fit.requirementsMet && !needsReview,
                                            .reviewNote = std::move(note),
                                            .detectedLayoutConflicts = fit.detectedLayoutConflicts,
                                            .layoutConflicts = fit.layoutConflicts,
                                            .omittedCopy = fit.omittedCopy,
                                            .usedCompactFact = fit.usedCompactFact,
                                            .placedCopy = fit.placedCopy});
  co_return finished;
}

Task<AiCalloutFit> finishTargetedDirectPlacementWith(AiCalloutFit fit, std::vector<QRectF> protectedRects,
                                                     std::vector<PhotoCallout> planned,
                                                     std::vector<std::optional<CalloutTarget>> targets, bool balanced,
                                                     RouteRepairHooks hooks) {
  if (untouchable(fit.callouts)) co_return fit;
  bool targetsUnverified = false;
  std::vector<PhotoCallout> working;
  working.reserve(fit.callouts.size());
  for (const PhotoCallout& callout : fit.callouts) {
    working.push_back(callout.copy());
    if (isShoppingCopy(callout.text())) continue;
    // Both captions pass through flowCaption, so the comparison is between their flowed forms.
    const std::string flowed = flowCaption(callout.text());
    std::vector<std::size_t> matches;
    for (std::size_t i = 0; i < planned.size(); ++i) {
      if (flowCaption(planned[i].text()) == flowed) matches.push_back(i);
    }
    // Two planned callouts with the same caption are as ambiguous as none. The size test must come
    // first because matches[0] is read after it, and `targets` is indexed like `planned` but may
    // be shorter.
    if (matches.size() != 1 || matches[0] >= targets.size() || !callout.arrow() || !targets[matches[0]] ||
        targets[matches[0]]->feature == kShoppingTargetFeature) {
      // The callout still goes on with its existing arrow; one such case marks the whole fit.
      targetsUnverified = true;
      continue;
    }
    if (!reaim(working.back(), planned[matches[0]], *targets[matches[0]])) targetsUnverified = true;
  }
  // `fit` may be moved only now, after the loop over its callouts has ended.
  Task<AiCalloutFit> finishing =
      finishDirect(std::move(fit), std::move(protectedRects), std::move(working), targetsUnverified, balanced, std::move(hooks));
  AiCalloutFit finished = co_await std::move(finishing);
  co_return finished;
}

}  // namespace placement

Task<AiCalloutFit> finishTargetedDirectPlacement(AiCalloutFit fit, std::vector<QRectF> protectedRects,
                                                 std::vector<PhotoCallout> planned,
                                                 std::vector<std::optional<CalloutTarget>> targets, bool balanced) {
  return placement::finishTargetedDirectPlacementWith(std::move(fit), std::move(protectedRects), std::move(planned),
                                                      std::move(targets), balanced, {});
}

}  // namespace korvel
