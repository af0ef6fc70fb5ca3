/*
 * Repairs a drafted fit so that each planned caption that is not blank has a place and an arrow,
 * accepting a least bad answer where nothing better is found. Placed callouts are matched to
 * planned ones by caption, then a first pass, shopping callouts first, adds missing captions and
 * arrows. A second pass inspects the other arrows against those already reserved and keeps,
 * reroutes or relocates them. Both passes edit shared handles, so a change made through an
 * assignment is at once visible among the placed callouts that serve as obstacles. Flags gathered
 * on the way decide the final note and verdict.
 */
#include "overlay/placement/planned_recovery.h"

#include "base/text_units.h"
#include "overlay/model/callout_artwork.h"
#include "overlay/model/callout_layout.h"
#include "overlay/placement/callout_placement.h"
#include "overlay/placement/direct_route_geometry.h"
#include "overlay/placement/feature_arrows.h"
#include "overlay/placement/least_bad_fallbacks.h"
#include "overlay/solver/feature_contacts.h"
#include "overlay/solver/feature_rects.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace korvel::placement {

namespace {

using feature_solver::containsPoint;
using feature_solver::grown;
using feature_solver::kCanvasHeight;
using feature_solver::kCanvasWidth;
using feature_solver::rectFromEdges;

using Handle = std::shared_ptr<PhotoCallout>;

constexpr double kShoppingArrowWidth = 0.013;
constexpr double kDetached = 40;
constexpr double kShortest = 120;

// Goes from unit to canvas coordinates, in which kDetached and kShortest are compared.
QPointF px(QPointF unit) { return QPointF(unit.x() * kCanvasWidth, unit.y() * kCanvasHeight); }

// No rectangles give no box rather than an empty one, so callers can tell a missing product area
// from a real one.
std::optional<QRectF> unionOf(const std::vector<QRectF>& rects) {
  std::optional<QRectF> box;
  for (const QRectF& r : rects) {
    box = box ? rectFromEdges(std::min(box->left(), r.left()), std::min(box->top(), r.top()),
                              std::max(box->right(), r.right()), std::max(box->bottom(), r.bottom()))
              : r;
  }
  return box;
}

bool blank(const PhotoCallout& callout) { return trimText(callout.text()).empty(); }

// The callout must have an arrow, because the optional is dereferenced without a test.
std::vector<QPointF> outline(const PhotoCallout& callout) {
  return calloutArrowRibbons(*callout.arrow(), kPortraitFrame, callout.arrowWidth()).points;
}

// Placed callouts stand for planned ones by identity: two placed callouts may be equal.
struct Assigned {
  // Index into the planned callouts, which is also the index into the targets.
  std::size_t planned;
  Handle callout;
};

// Compares handles, not values, so an equal twin of the excluded callout stays in the list. A null
// handle excludes nothing.
std::vector<PhotoCallout> valuesExcept(const std::vector<Handle>& placed, const Handle& left) {
  std::vector<PhotoCallout> values;
  for (const Handle& h : placed) {
    if (h != left) values.push_back(*h);
  }
  return values;
}

}  // namespace

bool splitOpening(bool first, const std::vector<QRectF>& protectedRects) {
  const std::optional<QRectF> box = unionOf(protectedRects);
  return first && box && std::fabs(box->center().x() - 0.5) <= 0.08 && std::fabs(box->center().y() - 0.5) <= 0.05;
}

CalloutArrow shoppingArrowOf(const PhotoCallout& callout) { return shoppingArrowBelow(betaCaptionBounds(callout)); }

bool shoppingArrowHasRoom(const PhotoCallout& callout) { return shoppingArrowHasRoom(betaCaptionBounds(callout)); }

// Tests the arrow the callout would be given, not the one it has now. The callout itself must be
// left out of the others, or its own caption would be tested too.
bool shoppingArrowTouchesCaptions(const PhotoCallout& callout, const std::vector<PhotoCallout>& others) {
  const std::vector<QPointF> points = calloutArrowRibbons(shoppingArrowOf(callout), kPortraitFrame, kShoppingArrowWidth).points;
  for (const PhotoCallout& other : others) {
    const QRectF box = grown(betaCaptionBounds(other), 8);
    if (std::any_of(points.begin(), points.end(), [&](QPointF p) { return containsPoint(box, p); })) return true;
  }
  return false;
}

Task<AiCalloutFit> recoverPlannedCalloutsWork(PlacementPacer& pacer, AiCalloutFit fit, std::vector<PhotoCallout> callouts,
                                              std::vector<std::optional<CalloutTarget>> targets,
                                              std::vector<QRectF> protectedRects, bool last, bool first, bool strict) {
  // The handles own copies, so the fit passed in keeps its callouts unchanged while these are
  // edited.
  std::vector<Handle> placed;
  for (const PhotoCallout& callout : fit.callouts) placed.push_back(std::make_shared<PhotoCallout>(callout.copy()));
  const std::vector<Handle> starting = placed;
  std::vector<bool> used(starting.size(), false);
  std::vector<Assigned> assigned;
  // The pointer leads into the vector, so it must not be used after a push_back to assigned.
  auto assignedTo = [&](std::size_t i) -> Assigned* {
    for (Assigned& a : assigned) {
      if (a.planned == i) return &a;
    }
    return nullptr;
  };
  auto targetOf = [&](std::size_t i) { return i < targets.size() ? targets[i] : std::nullopt; };
  std::vector<QPointF> reserved;
  bool changed = false;
  // A least bad answer was taken: a crowded caption place or an arrow nothing could route.
  bool leastBad = false;

  // Each placed callout is used once, so two planned callouts with the same caption take the first
  // and the second match in turn. A placed callout nobody claims stays an obstacle in placed but
  // does not reach the result.
  for (std::size_t i = 0; i < callouts.size(); ++i) {
    if (FeaturePause pause = pacer.step()) co_await pause->wait();
    const std::string flowed = flowCaption(callouts[i].text());
    for (std::size_t j = 0; j < starting.size(); ++j) {
      if (FeaturePause pause = pacer.step()) co_await pause->wait();
      if (!used[j] && flowCaption(starting[j]->text()) == flowed) {
        used[j] = true;
        assigned.push_back({i, starting[j]});
        break;
      }
    }
  }
  const bool split = splitOpening(first, protectedRects);
  const std::optional<QRectF> productUnion = unionOf(protectedRects);
  // Shopping callouts go first: their arrow has a fixed shape straight below the caption, so their
  // places are settled before the other captions and arrows are fitted around them.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < callouts.size(); ++i) {
    if (isShoppingTarget(targetOf(i))) order.push_back(i);
  }
  for (std::size_t i = 0; i < callouts.size(); ++i) {
    if (!isShoppingTarget(targetOf(i))) order.push_back(i);
  }

  for (std::size_t index : order) {
    if (FeaturePause pause = pacer.step()) co_await pause->wait();
    const PhotoCallout& planned = callouts[index];
    if (blank(planned)) continue;
    std::optional<CalloutTarget> target = targetOf(index);
    const bool shopping = isShoppingTarget(target);
    Assigned* entry = assignedTo(index);
    Handle current = entry ? entry->callout : nullptr;
    // The null test has to come first, because the shopping tests dereference current. A shopping
    // caption already placed is still replaced when the arrow below it lacks room or would meet
    // another caption.
    const bool replace = !current || (shopping && (!shoppingArrowHasRoom(*current) ||
                                                   shoppingArrowTouchesCaptions(*current, valuesExcept(placed, current))));
    if (replace) {
      // On a split opening planned callout 0 gets side -1 and callout 1 gets side 1; shopping
      // callouts and all others get 0.
      const int side = split && !shopping && index == 0 ? -1 : (split && !shopping && index == 1 ? 1 : 0);
      Task<LeastBadCaption> placing =
          leastBadReadableCaptionWork(pacer, planned, valuesExcept(placed, current), protectedRects, side, shopping);
      LeastBadCaption fresh = co_await std::move(placing);
      leastBad = leastBad || fresh.crowded;
      Handle made = std::make_shared<PhotoCallout>(std::move(fresh.callout));
      // An assigned handle is always present in placed, so the find succeeds. The new handle must
      // go into both lists, or obstacle checks and the result would disagree about the caption.
      if (current) placed.erase(std::find(placed.begin(), placed.end(), current));
      placed.push_back(made);
      if (entry) {
        entry->callout = made;
      } else {
        assigned.push_back({index, made});
      }
      changed = true;
      current = made;
    }
    if (shopping) {
      const std::optional<CalloutArrow>& arrow = current->arrow();
      // Allows 0.001 of sideways drift. The arrow is redrawn in any case; this test only decides
      // whether the redrawing counts as a change for the final note.
      const bool straightDown =
          arrow && arrow->end.y() > arrow->start.y() && std::fabs(arrow->end.x() - arrow->start.x()) <= 0.001;
      if (!straightDown) changed = true;
      *current = current->copyWith({.arrowWidth = kShoppingArrowWidth});
      current->setArrow(shoppingArrowOf(*current));
      continue;
    }
    // An arrow the draft already made is left alone here and judged in the second pass.
    if (current->arrow()) continue;
    if (!target) {
      // Without a target the arrow aims at the union of the protected rectangles, or at a fixed
      // box near the middle when there are none.
      target = CalloutTarget{"Product", productUnion.value_or(rectFromEdges(0.43, 0.44, 0.57, 0.62)), std::nullopt};
    }
    if (const std::optional<QRectF> evidence = objectEvidenceBounds(*target, protectedRects)) {
      target = CalloutTarget{target->feature, *evidence, std::nullopt};
    }
    // The planned arrow's tip, if there is one, guides only the provisional end; the router below
    // is given the target itself.
    const CalloutTarget aim{target->feature, target->rect,
                            planned.arrow() ? std::optional<QPointF>(planned.arrow()->end) : std::nullopt};
    const QPointF at(current->x(), current->y());
    const QPointF end = targetEdge(aim, at, protectedRects);
    current->setArrow(CalloutArrow{at, (at + end) / 2, end});
    std::vector<QRectF> boxes;
    for (const Handle& h : placed) {
      if (FeaturePause pause = pacer.step()) co_await pause->wait();
      boxes.push_back(betaCaptionBounds(*h));
    }
    // No minimum span is asked for here, so that a short arrow is still better than none. The
    // second pass measures it against kShortest and tries for a longer one.
    Task<std::optional<CalloutArrow>> routing = fitFeatureArrowWork(
        pacer, *current, boxes, protectedRects, FeatureArrowOptions{.aroundPrint = false, .feature = *target, .minimumSpan = 0});
    std::optional<CalloutArrow> route = co_await std::move(routing);
    if (!route) {
      // This fallback returns an arrow in every case, so the callout does not leave the pass
      // without one, but taking it rules out a met verdict.
      Task<CalloutArrow> fallback = leastBadFeatureArrowWork(pacer, *current, boxes, protectedRects, *target, {});
      route = co_await std::move(fallback);
      leastBad = true;
    }
    current->setArrow(route);
    changed = true;
  }

  // Shopping arrows are reserved before any other arrow is judged, because the next loop skips
  // them and the others have to give way.
  for (const Assigned& a : assigned) {
    if (FeaturePause pause = pacer.step()) co_await pause->wait();
    if (isShoppingTarget(targetOf(a.planned)) && a.callout->arrow()) {
      const std::vector<QPointF> points = outline(*a.callout);
      reserved.insert(reserved.end(), points.begin(), points.end());
    }
  }

  // The loop holds references into assigned across its pauses, so nothing may be added to that
  // list here. Order matters: each arrow is judged against the shopping arrows and those accepted
  // before it.
  for (const Assigned& a : assigned) {
    if (FeaturePause pause = pacer.step()) co_await pause->wait();
    PhotoCallout& c = *a.callout;
    std::optional<CalloutTarget> target = targetOf(a.planned);
    if (!c.arrow() || isShoppingTarget(target)) continue;
    // A copy, because the callout's arrow may be overwritten below while the old start and tip are
    // still needed.
    const CalloutArrow arrow = *c.arrow();
    const CalloutLayout layout = calloutLayout(c, kPortraitFrame);
    const QRectF box = layout.bounds();
    const bool longCaption = layout.painter.lineCount() > 3;
    const bool detached = feature_solver::contactDistance(px(arrow.start), box) > kDetached;
    const bool shortArrow = directSpan(arrow) < kShortest;
    const bool nearReserved = !reserved.empty() && arrowNearReserved(arrow, reserved, c.arrowWidth());
    // Rebuilt for every callout, since an earlier turn of the loop may have moved a caption. The
    // callout's own box is included.
    std::vector<QRectF> boxes;
    for (const Handle& h : placed) {
      if (FeaturePause pause = pacer.step()) co_await pause->wait();
      boxes.push_back(betaCaptionBounds(*h));
    }
    const std::vector<QPointF> points = outline(c);
    const bool touches = std::any_of(points.begin(), points.end(), [&](QPointF p) {
      return std::any_of(boxes.begin(), boxes.end(), [&](const QRectF& b) { return containsPoint(grown(b, 4), p); });
    });
    const bool away = target && arrowPointsAway(arrow, c, target);

    bool moved = false;
    // A caption of more than three lines is offered a new place even if its arrow is fine. Success
    // skips the arrow checks and goes straight to reserving the outline.
    if (longCaption && target) {
      Task<bool> compacting =
          relocateForVisibleArrowWork(pacer, c, valuesExcept(placed, a.callout), protectedRects, *target, reserved, true);
      moved = co_await std::move(compacting);
    }
    if (!moved) {
      // An arrow with no complaint is reserved as it stands and does not mark the fit as changed.
      if (!detached && !shortArrow && !nearReserved && !away && !touches) {
        reserved.insert(reserved.end(), points.begin(), points.end());
        continue;
      }
      if (target && (nearReserved || away)) {
        // A tip already within 0.025 of the target stays the preferred point, otherwise the edge
        // is chosen freely. For a target spanning 0.40 to 0.60 across, a tip at 0.62 is kept and
        // one at 0.63 is not.
        const bool pinned = containsPoint(target->rect.adjusted(-0.025, -0.025, 0.025, 0.025), arrow.end);
        const CalloutTarget aim{target->feature, target->rect, pinned ? std::optional<QPointF>(arrow.end) : std::nullopt};
        c.setArrow(CalloutArrow{arrow.start, arrow.control, targetEdge(aim, QPointF(c.x(), c.y()), protectedRects)});
      }
      FeatureArrowOptions options{.aroundPrint = false, .feature = target, .minimumSpan = kShortest,
                                  .reservedArrowOutline = reserved};
      Task<std::optional<CalloutArrow>> routing = fitFeatureArrowWork(pacer, c, boxes, protectedRects, std::move(options));
      const std::optional<CalloutArrow> route = co_await std::move(routing);
      bool accepted = false;
      if (route) {
        double length = 0;
        // Adds up 40 chords along the curve in canvas units. Both this length and directSpan must
        // reach kShortest: a path of 150 with a directSpan of 90 is refused.
        for (int k = 1; k <= 40; ++k) {
          if (FeaturePause pause = pacer.step()) co_await pause->wait();
          const QPointF a1 = px(route->pointAt(k / 40.0)), a0 = px(route->pointAt((k - 1) / 40.0));
          length += std::hypot(a1.x() - a0.x(), a1.y() - a0.y());
        }
        accepted = length >= kShortest && directSpan(*route) >= kShortest;
      }
      if (accepted) {
        c.setArrow(route);
      } else {
        bool relocated = false;
        if (target) {
          Task<bool> relocating =
              relocateForVisibleArrowWork(pacer, c, valuesExcept(placed, a.callout), protectedRects, *target, reserved, false);
          relocated = co_await std::move(relocating);
        }
        // The last resort when neither a route nor a new place was found. A callout without a
        // target gets a box of 0.01 on each side of its old tip, so the arrow keeps pointing where
        // it did.
        if (!relocated) {
          if (!target) {
            const QPointF e = arrow.end;
            target = CalloutTarget{"Feature", rectFromEdges(e.x() - 0.01, e.y() - 0.01, e.x() + 0.01, e.y() + 0.01), e};
          }
          Task<CalloutArrow> fallback = leastBadFeatureArrowWork(pacer, c, boxes, protectedRects, *target, reserved);
          const CalloutArrow least = co_await std::move(fallback);
          c.setArrow(least);
          leastBad = true;
        }
      }
    }
    // Reached after a relocation, a reroute or the least bad arrow alike, so the outline is taken
    // from the callout as it is now, not from the points computed above.
    const std::vector<QPointF> accepted = outline(c);
    reserved.insert(reserved.end(), accepted.begin(), accepted.end());
    changed = true;
  }

  std::vector<PhotoCallout> result;
  // Walks the planned callouts so that the result follows their order, whatever order the passes
  // placed them in.
  for (std::size_t i = 0; i < callouts.size(); ++i) {
    if (const Assigned* entry = assignedTo(i)) result.push_back(*entry->callout);
  }
  const auto textCount = std::count_if(result.begin(), result.end(), [](const PhotoCallout& c) { return !blank(c); });
  const auto arrowCount = std::count_if(result.begin(), result.end(), [](const PhotoCallout& c) { return c.arrow().has_value(); });
  const auto plannedCount = std::count_if(callouts.begin(), callouts.end(), [](const PhotoCallout& c) { return !blank(c); });
  const bool closingThree = last && strict;
  const long required = closingThree ? 3 : 2;
  // Routes are reviewed only on a strict last photo, and only once the caption and arrow counts
  // suffice.
  const bool needsReview = closingThree && (textCount < required || arrowCount < required ||
                                            betaCalloutRoutesNeedReview(result, protectedRects));
  std::optional<std::string> note;
  // The most specific note wins: missing captions, then crowding, then any change. The draft's own
  // note survives only if nothing was touched.
  if (closingThree && textCount < required) {
    note = kClosingPhotoNote;
  } else if (needsReview) {
    note = kKeptCrowdedNote;
  } else if (changed) {
    note = kBestEffortNote;
  } else {
    note = fit.reviewNote;
  }
  // The verdict is worked out anew, so a draft judged short can pass after repair. One least bad
  // answer is enough to fail it: two captions with two arrows, one of them a fallback, are not
  // met. Conflicts, omitted copy and placed copy are carried over from the draft as they were.
  AiCalloutFit recovered(std::move(result), AiCalloutFitOptions{.compacted = fit.compacted,
                                                                .omitted = plannedCount - textCount,
                                                                .requirementsMet = textCount >= required &&
                                                                                   arrowCount >= required &&
                                                                                   !needsReview && !leastBad,
                                                                .reviewNote = std::move(note),
                                                                .detectedLayoutConflicts = fit.detectedLayoutConflicts,
                                                                .layoutConflicts = fit.layoutConflicts,
                                                                .omittedCopy = fit.omittedCopy,
                                                                .usedCompactFact = fit.usedCompactFact,
                                                                .placedCopy = fit.placedCopy});
  co_return recovered;
}

}  // namespace korvel::placement
