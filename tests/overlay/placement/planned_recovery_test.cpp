/*
 * Gives planned recovery a fit together with the plan it came from, and checks which captions and
 * arrows are kept, redrawn or placed anew. recover() runs the work as a placement job, and
 * cleanPair() supplies a plan that needs no repair, which several tests then spoil to force one.
 * Two results have to be read apart: the best-effort note marks a layout that recovery had to
 * change, while requirementsMet says whether the layout is good enough. The limits for shopping
 * arrows and for split openings are also tested directly, without a job.
 */
#include "overlay/placement/planned_recovery.h"

#include "overlay/model/callout_layout.h"
#include "overlay/placement/direct_route_geometry.h"
#include "overlay/placement/feature_arrows.h"
#include "overlay/placement/least_bad_fallbacks.h"
#include "overlay/solver/feature_contacts.h"
#include "overlay/solver/feature_rects.h"
#include "support/async.h"
#include "support/placement_repair_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvel::placement {
namespace {

using feature_solver::grown;
using feature_solver::overlaps;
using feature_solver::rectFromEdges;
using testing::arrowCallout;
using testing::tailBelow;
using testing::unitRect;

struct Recovery {
  std::vector<PhotoCallout> planned;
  std::vector<std::optional<CalloutTarget>> targets;
  std::vector<QRectF> regions;
  bool last = false;
  bool first = false;
  bool strict = false;
};

AiCalloutFit recover(const Recovery& r, const AiCalloutFit& fit) {
  // The capture copies the fit and the recovery data although both arrive as references, so the
  // worker does not depend on the caller's objects.
  PlacementWorker<AiCalloutFit> worker = [=](PlacementPacer& pacer) {
    return recoverPlannedCalloutsWork(pacer, fit, r.planned, r.targets, r.regions, r.last, r.first, r.strict);
  };
  return testing::runTask(runPlacementJob<AiCalloutFit>(std::move(worker)));
}

std::vector<std::string> texts(const std::vector<PhotoCallout>& callouts) {
  std::vector<std::string> out;
  for (const PhotoCallout& c : callouts) out.push_back(c.text());
  return out;
}

// Two clean feature callouts left of their targets, arrows 12 px under their captions.
Recovery cleanPair() {
  const QRectF grip = unitRect(0.55, 0.38, 0.65, 0.42), blade = unitRect(0.55, 0.66, 0.65, 0.7);
  // Callouts and targets are matched by index, so the two lists have to stay in the same order.
  return {{tailBelow("Soft grip", {0.3, 0.3}, grip.center()), tailBelow("Steel blade", {0.3, 0.58}, blade.center())},
          {CalloutTarget{"handle", grip, std::nullopt}, CalloutTarget{"blade", blade, std::nullopt}},
          {}};
}

TEST(PlannedRecovery, ACleanFullMatchIsKeptInPlanOrder) {
  const Recovery r = cleanPair();
  // The fit lists the pair in reverse, so plan order in the result proves that recovery sorts and
  // does not merely copy.
  const AiCalloutFit fit({r.planned[1], r.planned[0]}, {.reviewNote = "The fit's note."});
  const AiCalloutFit recovered = recover(r, fit);
  EXPECT_EQ(texts(recovered.callouts), texts(r.planned));
  // Equal JSON shows that a clean callout is passed through without being moved or having its
  // arrow redrawn.
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(recovered.callouts[i].toJson(), r.planned[i].toJson());
  EXPECT_EQ(recovered.reviewNote, std::optional<std::string>("The fit's note."));
  EXPECT_TRUE(recovered.requirementsMet);
  EXPECT_EQ(recovered.omitted, 0);
}

TEST(PlannedRecovery, LostCaptionsComeBackWithArrows) {
  const Recovery r = cleanPair();
  const PhotoCallout unrelated = arrowCallout("Made to last", {0.3, 0.7}, std::nullopt);
  struct Case {
    const char* name;
    std::vector<PhotoCallout> placed;
  };
  const std::vector<Case> cases = {
      {"one lost", {r.planned[0]}},
      {"none placed", {}},
      {"an unmatched callout in the way", {r.planned[0], unrelated}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AiCalloutFit recovered = recover(r, AiCalloutFit(c.placed));
    ASSERT_EQ(texts(recovered.callouts), texts(r.planned));
    for (const PhotoCallout& callout : recovered.callouts) EXPECT_TRUE(callout.arrow());
    EXPECT_EQ(recovered.omitted, 0);
    // Restoring a caption brings the best-effort note even when the requirements are met, so the
    // note alone does not mean failure.
    EXPECT_EQ(recovered.reviewNote, std::optional<std::string>(kBestEffortNote));
    EXPECT_TRUE(recovered.requirementsMet);
    // The unmatched callout is gone but kept the new caption off its margin.
    EXPECT_FALSE(overlaps(betaCaptionBounds(recovered.callouts[1]), grown(betaCaptionBounds(unrelated), 22)));
  }
}

// A lost caption with no clear place left: it comes back on the product, and the layout is
// saved as best effort, never as meeting its requirements.
TEST(PlannedRecovery, ACrowdedLeastBadPlaceIsNotAMetLayout) {
  Recovery r = cleanPair();
  // The product covers 96% of the width and 84% of the height, which leaves no strip wide enough
  // for the lost caption.
  r.regions = {unitRect(0.02, 0.08, 0.98, 0.92)};
  const AiCalloutFit recovered = recover(r, AiCalloutFit({r.planned[0]}));
  ASSERT_EQ(texts(recovered.callouts), texts(r.planned));
  for (const PhotoCallout& callout : recovered.callouts) EXPECT_TRUE(callout.arrow());
  EXPECT_EQ(recovered.reviewNote, std::optional<std::string>(kBestEffortNote));
  // The note is the same as for a lost caption that found a clear place; only this flag tells the
  // two outcomes apart.
  EXPECT_FALSE(recovered.requirementsMet);
}

TEST(PlannedRecovery, MatchingByFlowedTextOnceEachAndBlankPlansSkipped) {
  Recovery r = cleanPair();
  // Flowed, this reads the same as the first plan. One placed callout can answer for one plan
  // only, so the second plan counts as lost.
  r.planned[1] = tailBelow("Soft\ngrip", {0.3, 0.58}, r.targets[1]->rect.center());
  // This plan has no entry in targets, so the target list is shorter than the plan here.
  r.planned.push_back(PhotoCallout("   "));
  const AiCalloutFit recovered = recover(r, AiCalloutFit({cleanPair().planned[0]}));
  ASSERT_EQ(recovered.callouts.size(), 2u);
  EXPECT_EQ(recovered.callouts[0].toJson(), cleanPair().planned[0].toJson());  // the first one matched
  EXPECT_EQ(recovered.callouts[1].text(), "Soft grip");                          // the second placed anew, flowed
  EXPECT_NE(recovered.callouts[1].y(), recovered.callouts[0].y());
  EXPECT_EQ(recovered.omitted, 0);  // the blank plan does not count
}

TEST(PlannedRecovery, TheClosingPhotoWithStrictNeedsThreeCaptions) {
  Recovery r = cleanPair();
  r.last = true;
  r.strict = true;
  // Both captions are clean and fully matched, so what fails is their number: two, where a strict
  // last photo wants three.
  const AiCalloutFit recovered = recover(r, AiCalloutFit(r.planned));
  EXPECT_FALSE(recovered.requirementsMet);
  EXPECT_EQ(recovered.reviewNote, std::optional<std::string>(kClosingPhotoNote));
}

TEST(PlannedRecovery, ShoppingCopyNeedsRoomForItsArrow) {
  struct Case {
    const char* name;
    QRectF box;
    bool room;
  };
  // Both limits are inclusive: the centre may be at most 432 px and the drop from 160 to 420 px.
  // The drops are consistent with 1564 px less the bottom of the box: 1564 - 1404 = 160 and 1564 -
  // 1144 = 420. The centre is the mean of the side edges, so (302 + 564) / 2 = 433 is just out.
  const std::vector<Case> cases = {
      {"centre 432 px, drop 160 px", rectFromEdges(300, 1300, 564, 1404), true},
      {"centre 432 px, drop 420 px", rectFromEdges(300, 1100, 564, 1144), true},
      {"centre 433 px", rectFromEdges(302, 1300, 564, 1404), false},
      {"drop 159 px", rectFromEdges(300, 1300, 564, 1405), false},
      {"drop 421 px", rectFromEdges(300, 1100, 564, 1143), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shoppingArrowHasRoom(c.box), c.room);
  }

  // The call to action first, with the cart as its target; its arrow already runs straight down.
  Recovery r = cleanPair();
  PhotoCallout shopping = arrowCallout("Get yours here", {0.25, 0.7}, std::nullopt, 0.6);
  shopping.setArrow(CalloutArrow{{0.25, 0.735}, {0.27, 0.78}, {0.2505, 0.825}});
  // The call to action and its target are both inserted at the front, which keeps the index
  // pairing of plan and targets.
  r.planned.insert(r.planned.begin(), shopping);
  r.targets.insert(r.targets.begin(), shoppingTarget());
  ASSERT_TRUE(shoppingArrowHasRoom(shopping));
  const AiCalloutFit kept = recover(r, AiCalloutFit(r.planned, {.reviewNote = "The fit's note."}));
  ASSERT_EQ(kept.callouts.size(), 3u);
  // The shopping arrow is redrawn to its standard form even when there is room. That does not
  // count as a repair, so the fit keeps its own note below.
  EXPECT_EQ(kept.callouts[0].arrow()->toJson(), shoppingArrowOf(shopping).toJson());
  EXPECT_EQ(kept.callouts[0].arrowWidth(), 0.013);
  EXPECT_EQ(kept.reviewNote, std::optional<std::string>("The fit's note."));  // redrawn, not changed

  // Right of 432 px: re-placed low on the left.
  PhotoCallout right = shopping;
  // Moves the caption's centre to 0.5 * 1080 = 540 px, past the limit, and leaves its arrow where
  // it was. Plan and fit both get this callout, so its position is what makes recovery place it
  // again.
  right.setX(0.5);
  r.planned[0] = right;
  const AiCalloutFit moved = recover(r, AiCalloutFit(r.planned));
  EXPECT_TRUE(shoppingArrowHasRoom(moved.callouts[0]));
  EXPECT_EQ(moved.reviewNote, std::optional<std::string>(kBestEffortNote));
}

TEST(PlannedRecovery, AnArrowlessCalloutWithoutTargetAimsAtTheProductBox) {
  const PhotoCallout arrowless = arrowCallout("Soft grip", {0.3, 0.3}, std::nullopt);
  // With neither targets nor regions given, recovery has to fall back on a product box of its own.
  const AiCalloutFit recovered = recover({{arrowless}, {}, {}}, AiCalloutFit({arrowless}));
  ASSERT_EQ(recovered.callouts.size(), 1u);
  ASSERT_TRUE(recovered.callouts[0].arrow());
  const CalloutTarget product{"Product", unitRect(0.43, 0.44, 0.57, 0.62), std::nullopt};
  // The tip is computed with targetEdge from the caption's position, so the test follows that
  // function and does not fix a number.
  EXPECT_EQ(recovered.callouts[0].arrow()->end, targetEdge(product, {0.3, 0.3}, {}));
}

// The callout's arrow with its start `gap` px under the caption box and its tip `span` px below
// the start, straight down (control at the midpoint).
PhotoCallout straightDown(double gap, double span) {
  PhotoCallout callout = arrowCallout("Soft grip", {0.3, 0.3}, std::nullopt);
  const QRectF box = betaCaptionBounds(callout);
  // Caption bounds are in pixels of a 1080 x 1920 frame and arrow points are fractions of it: a
  // gap of 12 px becomes 12 / 1920 = 0.00625.
  const QPointF start(box.center().x() / 1080, (box.bottom() + gap) / 1920);
  QPointF end(start.x(), start.y() + span / 1920);
  callout.setArrow(CalloutArrow{start, (start + end) / 2, end});
  return callout;
}

TEST(PlannedRecovery, DetachedAndShortArrowsAreRepaired) {
  struct Case {
    const char* name;
    double gap, span;
    bool repaired;
  };
  // Each case tests one limit and keeps clear of the other: a 200 px arrow is long enough to leave
  // only the gap in question, and a 12 px gap leaves only the length. An arrow is repaired when
  // its start is too far off, somewhere between 39.99 and 41 px, or when it is too short,
  // somewhere between 119 and 120.01 px.
  const std::vector<Case> cases = {{"start 39.99 px away", 39.99, 200, false}, {"start 41 px away", 41, 200, true},
                                   {"120.01 px long", 12, 120.01, false},      {"119 px long", 12, 119, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PhotoCallout callout = straightDown(c.gap, c.span);
    // The target is built around the tip, 0.01 above and below it, so a missed target cannot be
    // what causes a repair.
    const CalloutTarget target{"handle", rectFromEdges(0.28, callout.arrow()->end.y() - 0.01, 0.32,
                                                       callout.arrow()->end.y() + 0.01),
                               std::nullopt};
    const AiCalloutFit recovered = recover({{callout}, {target}, {}}, AiCalloutFit({callout}, {.reviewNote = "Own."}));
    ASSERT_EQ(recovered.callouts.size(), 1u);
    EXPECT_EQ(recovered.callouts[0].arrow()->toJson() != callout.arrow()->toJson(), c.repaired);
    // A repair replaces the fit's own note; without one that note survives.
    EXPECT_EQ(recovered.reviewNote, std::optional<std::string>(c.repaired ? kBestEffortNote : "Own."));
  }
}

TEST(PlannedRecovery, SplitOpeningNeedsTheProductInTheMiddle) {
  struct Case {
    QRectF region;
    bool first;
    bool split;
  };
  // Being 0.05 right of the middle still allows a split and 0.09 does not. The last case repeats
  // the first region without the first flag, which rules out a split by itself.
  const std::vector<Case> cases = {{unitRect(0.45, 0.42, 0.65, 0.62), true, true},   // centre (.55, .52)
                                   {unitRect(0.49, 0.4, 0.69, 0.6), true, false},    // centre (.59, .50)
                                   {unitRect(0.45, 0.42, 0.65, 0.62), false, false}};
  for (const Case& c : cases) EXPECT_EQ(splitOpening(c.first, {c.region}), c.split);
  // Without a region there is no product to find in the middle, so the opening is not split.
  EXPECT_FALSE(splitOpening(true, {}));
}

}  // namespace
}  // namespace korvel::placement
