/*
 * Checks how a landmark's callout is built, from proposed arrow tips to the callouts chosen for a
 * whole slide. The tip tests call tipProposals on a hand-made setup over a single bottle, and the
 * route tests pass one tip and one caption placement through LandmarkRouter and compare the
 * candidate's cost with sums worked by hand. Thinning and pair rules are then tested on bare
 * candidates, and the last tests run complete fits through fitSlide. These share a global call
 * counter, which fitSlide sets to zero before each fit and reads afterwards, so the expected
 * counts hold for one fit at a time.
 */
#include "overlay/landmarks/landmark_callout_fit.h"
#include "overlay/landmarks/landmark_routes.h"

#include "support/async.h"
#include "support/fake_clock.h"
#include "support/landmark_slideshow_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace korvel {
namespace {

using landmark_detail::PlacementTips;
using landmark_detail::tipProposals;
using testing::FakeClock;
using testing::runTask;

// Landmark JSON holds points as fractions of the 1080 × 1920 frame, while the tests think in
// pixels. The division and the way back may round, which is why contact tips are matched within
// 0.01 px.
Json unitPoint(QPointF px) { return Json::array({px.x() / 1080, px.y() / 1920}); }

// A surface detail 100 × 50 px inside one bottle unit.
LandmarkSetup surface(Json contacts = Json::array()) {
  // The setup has no outline and no fact id; tests that need either add it themselves. Region 0 is
  // the sole rectangle that bottle() supplies, so the two helpers have to be used together.
  LandmarkSetup s;
  s.kind = "surface";
  s.scope = "landmark";
  s.role = "detail";
  // Spans x 500..600 and y 900..950, so its centre is (550, 925), the point the contact tests aim
  // at.
  s.target = QRectF(500, 900, 100, 50);
  s.landmark = Json{{"contacts", std::move(contacts)}};
  s.ownerRegions = {0};
  return s;
}

// One unit spanning x 300..800 and y 600..1500. With a single region the overall bounds equal that
// region; a test that adds a second one has to widen productBounds too.
LandmarkSlideGeometry bottle() {
  LandmarkSlideGeometry g;
  g.productRects = {QRectF(300, 600, 500, 900)};
  g.productBounds = g.productRects.front();
  return g;
}

// Looks through the whole list by straight-line distance, the limit included, so the order of the
// proposals doesn't matter. An empty list gives false.
bool hasTip(const PlacementTips& tips, QPointF p, double within = 1e-6) {
  for (const TipProposal& t : tips.tips)
    if (std::hypot(t.point.x() - p.x(), t.point.y() - p.y()) <= within) return true;
  return false;
}

std::size_t exactTips(const PlacementTips& tips) {
  std::size_t n = 0;
  // The flag adds 1 when true and 0 when false. Edge tips are in the same list with the flag off,
  // so they don't disturb the count.
  for (const TipProposal& t : tips.tips) n += t.exact;
  return n;
}

// The target's right side is at x 600, so the tip at 670 is 70 px outside it and accepted, while
// 680 is 80 px outside and refused. The last row's tip is just 10 px from its aim; what refuses it
// is an outline of x 300..500, y 600..800, which doesn't hold (550, 925).
TEST(LandmarkTips, ContactTips) {
  const LandmarkSlideGeometry g = bottle();
  const QPointF aim(550, 925);
  struct Case {
    const char* name;
    QPointF tip;
    bool outline;  // an outline that leaves the aim outside
    bool expected;
  } cases[] = {
      {"70 px outside", QPointF(670, 925), false, true},
      {"80 px outside", QPointF(680, 925), false, false},
      {"1 px from its aim", QPointF(551, 925), false, false},
      {"aim outside the outline", QPointF(560, 925), true, false},
  };
  for (const Case& c : cases) {
    // A new setup for each row keeps the outline of one row from reaching the next.
    LandmarkSetup s = surface(Json::array({Json{{"tip", unitPoint(c.tip)}, {"aim", unitPoint(aim)}}}));
    if (c.outline)
      s.outline = std::make_shared<const LandmarkContour>(LandmarkContour::rect(QRectF(300, 600, 200, 200)));
    const PlacementTips tips = tipProposals(s, g, {}, QPointF(550, 400), {});
    // Both halves are needed: a tip at the right place could be an edge tip, and an exact tip
    // could sit elsewhere. Requiring exactly one exact tip at the contact's point rules out both.
    EXPECT_EQ(hasTip(tips, c.tip, 0.01) && exactTips(tips) == 1, c.expected) << c.name;
  }
}

// The contact is valid in each row (10 px from its aim), so one exact tip is always expected.
// Anything beyond that one must be an edge tip, which makes the list's size enough to tell whether
// the scope allows them.
TEST(LandmarkTips, EdgeTipsByScope) {
  const LandmarkSlideGeometry g = bottle();
  const QPointF tip(560, 925), aim(550, 925);
  const Json contacts = Json::array({Json{{"tip", unitPoint(tip)}, {"aim", unitPoint(aim)}}});
  struct Case {
    const char* name;
    const char* scope;
    bool wholeUnit;
    bool edgeTips;
  } cases[] = {
      {"landmark", "landmark", false, true},
      {"whole_product", "whole_product", false, false},
      {"visible_set", "visible_set", false, false},
      {"whole-unit surface", "landmark", true, false},
  };
  for (const Case& c : cases) {
    LandmarkSetup s = surface(contacts);
    s.scope = c.scope;
    s.wholeUnitSurface = c.wholeUnit;
    // Set for all rows, so that the scope and the whole-unit flag are the only things that differ
    // between them.
    s.scopedSurface = true;
    for (const bool expanded : {false, true}) {
      const PlacementTips tips = tipProposals(s, g, {}, QPointF(550, 400), {.expandedLanes = expanded});
      EXPECT_EQ(exactTips(tips), 1u) << c.name;  // expanded standoffs need an outline
      EXPECT_EQ(tips.tips.size() > 1, c.edgeTips) << c.name;
    }
  }
}

TEST(LandmarkTips, PrintTipsShiftOffTheActionRail) {
  const LandmarkSlideGeometry g = bottle();
  for (const auto& [tipX, shifted] : {std::pair{850.0, true}, std::pair{900.0, false}}) {
    LandmarkSetup s;
    s.kind = "print";
    s.scope = "landmark";
    s.ownerIndex = 0;
    s.ownerRegions = {0};
    // The left edge tip lies 19 px outside the target's left side.
    s.target = QRectF(tipX + 19, 980, 40, 40);
    const PlacementTips tips = tipProposals(s, g, {}, QPointF(200, 1000), {});
    ASSERT_FALSE(tips.tips.empty());
    EXPECT_EQ(tips.tips.front().point, QPointF(tipX, 1000));
    // A tip's direction points away from the target towards the caption, here to the left.
    EXPECT_EQ(tips.tips.front().direction, QPointF(-1, 0));
    // The shifted tip is an addition: the front of the list keeps its unshifted place in both
    // rows. From 850 the move to 818.64 is 31.36 px and is offered; from 900 it would be 81.36 px
    // and is not.
    EXPECT_EQ(hasTip(tips, QPointF(818.64, 1000), 1e-9), shifted) << tipX;
  }
}

// A call to action needs no target: its tip takes x from the caption point and a fixed y of 1570,
// and points up.
TEST(LandmarkTips, CallToActionTipsSitBelowTheCaption) {
  const LandmarkSlideGeometry g = bottle();
  LandmarkSetup cta;
  cta.callToAction = true;
  cta.role = "cta";
  for (const auto& [x, usable] : {std::pair{300.0, true}, std::pair{0.78 * 1080, false}}) {
    const PlacementTips tips = tipProposals(cta, g, {}, QPointF(x, 1300), {});
    ASSERT_EQ(tips.tips.size(), 1u);
    EXPECT_EQ(tips.tips.front().point, QPointF(x, 1570));
    EXPECT_EQ(tips.tips.front().direction, QPointF(0, -1));
    // Proposing and accepting are separate steps. At x = 0.78 × 1080 = 842.4 the tip is still
    // proposed, and it is tipUsable that turns it down.
    EXPECT_EQ(landmark_detail::tipUsable(cta, g, tips, tips.tips.front()), usable) << x;
  }
}

TEST(LandmarkTips, OwnerEdgeTipsOnAHandMadeLandmark) {
  LandmarkSlideGeometry g = bottle();
  LandmarkSetup s = surface();
  // This scope gives no edge tips of its own, so the tips counted below come from the owner edge
  // contacts alone.
  s.scope = "whole_product";
  s.outline = std::make_shared<const LandmarkContour>(LandmarkContour::rect(QRectF(300, 600, 500, 900)));
  // The outline's left edge is at x 300: the tip is 10 px outside it and the aim 20 px inside, 30
  // px apart in all.
  const QPointF tip(290, 1000), aim(320, 1000);
  s.landmark = Json{{"fact_id", "f1"},
                    {"owner_edge_contacts", Json::array({Json{{"tip", unitPoint(tip)}, {"aim", unitPoint(aim)}},
                                                         Json{{"tip", "bad"}, {"aim", unitPoint(aim)}}})}};
  const PlacementTips tips = tipProposals(s, g, {}, QPointF(100, 1000), {});
  // Two contacts go in and one tip comes out: the entry whose tip is text is skipped without an
  // exception and without losing its valid neighbour.
  ASSERT_EQ(tips.tips.size(), 1u);
  EXPECT_TRUE(tips.tips.front().exact);
  EXPECT_TRUE(tips.isExempt(tips.tips.front().point));
  // For an exempt tip the router gets a box 3 px wide in place of the setup's own target, which is
  // 100 px wide.
  EXPECT_EQ(tips.tipTarget(tips.tips.front().point, s.target).width(), 3);
  // The same contacts give nothing once the fact id is gone, so the id is a condition for owner
  // edge tips.
  s.landmark.erase("fact_id");
  EXPECT_TRUE(tipProposals(s, g, {}, QPointF(100, 1000), {}).tips.empty());
}

// One caption 300 px above a detail, its ink giving a single tail anchor straight above the tip.
struct RouteBench {
  LandmarkSlideGeometry geometry = bottle();
  LandmarkSetup setup = surface();
  FakeClock clock;
  // Members are initialised in the order they are declared, so the clock has to stay above the
  // stopwatch that is built from it.
  LandmarkStopwatch stopwatch{clock};

  // Sends one hand-made tip through the router and returns what it made; an empty list means the
  // route was refused. The bounds are given rather than measured from the text, which lets a case
  // choose the caption's lane. With facing set, the ink also offers an anchor with a downward
  // normal at the same point as the tail anchor.
  std::vector<LandmarkCandidate> route(QPointF tip, double length, bool exact, LandmarkFitOptions options,
                                       QRectF bounds = QRectF(450, 450, 200, 100), bool facing = false) {
    // The same centre appears three times, as a fraction in the pocket and the callout and in
    // pixels in the placement. Changing one means changing all three.
    setup.pocket = QPointF(550.0 / 1080, 500.0 / 1920);
    const PhotoCallout callout("Soft dropper", PhotoCalloutOptions{.x = 550.0 / 1080, .y = 500.0 / 1920, .rotation = 4});
    // Directly above the tip, so the straight distance between anchor and tip is exactly the
    // requested length.
    const QPointF anchor = tip - QPointF(0, length);
    LandmarkCaptionInk ink;
    ink.tailAnchors = [anchor](QPointF) { return std::vector<QPointF>{anchor}; };
    if (facing)
      ink.facingAnchor = [anchor](QPointF) { return std::optional<CaptionFacingAnchor>({QPointF(0, 1), anchor}); };
    CaptionPlacement placement{callout, calloutLayout(callout, kPortraitFrame), QPointF(550, 500), bounds, 0, ink, {}};
    landmark_detail::LandmarkRouter router(setup, std::make_shared<const LandmarkSlideGeometry>(geometry), {}, options,
                                           stopwatch);
    landmark_detail::PlacementTips tips;
    router.route(placement, TipProposal{tip, QPointF(0, -1), exact}, tips);
    return router.candidates();
  }
};

// An empty cost stands for a refused route. In the alongside row the caption ends at y 610, below
// the product's top at 600, so it is no longer above the product and pays 45 more than the same
// arrow in the row before: 345 instead of 300.
TEST(LandmarkRoutes, CostsWorkedByHand) {
  struct Case {
    const char* name;
    double length;
    bool exact;
    LandmarkFitOptions options;
    QRectF bounds;
    std::optional<double> cost;
  } cases[] = {
      // An exact tip: bend 0, -110; the 70 px arrow needs expanded lanes (64 px, else 78).
      {"70 px exact, expanded", 70, true, {.expandedLanes = true}, QRectF(450, 450, 200, 100), 70 - 110.0},
      {"70 px exact", 70, true, {}, QRectF(450, 450, 200, 100), std::nullopt},
      {"70 px edge tip, expanded", 70, false, {.expandedLanes = true}, QRectF(450, 450, 200, 100), std::nullopt},
      // Along the main direction, above the product: the length alone.
      {"300 px edge tip", 300, false, {}, QRectF(450, 450, 200, 100), 300},
      {"300 px edge tip, alongside", 300, false, {}, QRectF(450, 450, 200, 160), 345},
      // Direct style: 0.6 × (300 - 235) + 80 for a tail anchor.
      {"300 px edge tip, direct", 300, false, {.directStyle = true}, QRectF(450, 450, 200, 100), 300 + 39 + 80.0},
      {"over 700 px", 701, false, {}, QRectF(450, 150, 200, 100), std::nullopt},
  };
  for (const Case& c : cases) {
    RouteBench bench;
    const auto candidates = bench.route(QPointF(550, 925), c.length, c.exact, c.options, c.bounds);
    // Fatal on a mismatch, because the checks below index the first candidate.
    ASSERT_EQ(candidates.size(), c.cost ? 1u : 0u) << c.name;
    if (!c.cost) continue;
    EXPECT_NEAR(candidates[0].cost, *c.cost, 1e-9) << c.name;
    const PhotoCallout& layer = candidates[0].layer;
    ASSERT_TRUE(layer.arrow());
    // Arrow points are stored as fractions of the frame, so they are scaled back to pixels before
    // comparing.
    EXPECT_NEAR(layer.arrow()->end.x() * 1080, 550, 1e-9);
    EXPECT_DOUBLE_EQ(layer.size(), 0.062);
    EXPECT_TRUE(layer.preserveFontSize());
    // Exact tips are straight; others bend 0.065 L to the rotation's side.
    EXPECT_NEAR(layer.arrow()->control.x() * 1080, c.exact ? 550 : 550 + 0.065 * c.length, 1e-9) << c.name;
  }
}

// Both kinds of anchor are on offer in both runs. The plain style makes one candidate from them,
// while the direct style makes two and keeps the facing one first, an order the indexed checks
// rely on.
TEST(LandmarkRoutes, DirectStyleTriesTheFacingAnchorThenTheTails) {
  for (const bool direct : {false, true}) {
    RouteBench bench;
    const auto candidates =
        bench.route(QPointF(550, 925), 300, false, {.directStyle = direct}, QRectF(450, 450, 200, 100), true);
    ASSERT_EQ(candidates.size(), direct ? 2u : 1u);
    // The facing anchor has a normal, so it is not charged the 80 of a tail anchor.
    if (direct) {
      // The 39 is the direct style's length charge, 0.6 × (300 - 235), which applies to both
      // anchors.
      EXPECT_NEAR(candidates[0].cost, 300 + 39, 1e-9);
      EXPECT_NEAR(candidates[1].cost, 300 + 39 + 80, 1e-9);
      // Its first control fraction is 0.64.
      EXPECT_NEAR(candidates[0].layer.arrow()->control.y() * 1920, 925 - 0.64 * 300, 1e-9);
    }
  }
}

// Straight arrows to a detail near the top of a 500 × 900 px product: most of the way over the
// product outside the target's approach, and long enough to matter, is a crossing.
TEST(LandmarkRoutes, OwnerCrossing) {
  const LandmarkContour owner = LandmarkContour::rect(QRectF(300, 600, 500, 900));
  const QRectF target(500, 700, 100, 50);
  struct Case {
    const char* name;
    QPointF start;
    QPointF tip;
    bool crosses;
  } cases[] = {
      {"up the product from below it", QPointF(550, 1550), QPointF(550, 745), true},
      {"down the product from a caption above it", QPointF(550, 300), QPointF(550, 705), false},
      {"a short arrow from a caption over the product", QPointF(550, 900), QPointF(550, 745), false},
      {"from beside the product into a detail in its middle", QPointF(200, 725), QPointF(505, 725), false},
      {"a long arrow along the product's far side", QPointF(320, 1450), QPointF(505, 745), true},
  };
  for (const Case& c : cases) {
    // A control point halfway between the ends makes the curve a straight line, so the distances
    // can be worked out by hand. In the first row the arrow is 805 px long: 50 px below the
    // product, 750 px over it and 5 px inside the target. In the second it is 405 px long and just
    // 100 px of that lie over the product before the target.
    const QPointF control = (c.start + c.tip) / 2;
    EXPECT_EQ(landmarkOwnerCrossing(&owner, target, c.start, control, c.tip).crossesBody(), c.crosses) << c.name;
    // Without an owner there is no body to cross, so the same arrows must all pass.
    EXPECT_FALSE(landmarkOwnerCrossing(nullptr, target, c.start, control, c.tip).crossesBody()) << c.name;
  }
}

// A caption counts as above or below once it clears the product by 8 px, the limit included. The
// first ends at 400 + 192 = 592, exactly 8 px over the top at 600; one pixel more makes it
// alongside. The third starts at 1508, 8 px under the bottom at 1500.
TEST(LandmarkRoutes, CaptionLanes) {
  const QRectF product(300, 600, 500, 900);
  EXPECT_EQ(_captionLane(QRectF(0, 400, 100, 192), product), _CaptionLane::above);
  EXPECT_EQ(_captionLane(QRectF(0, 400, 100, 193), product), _CaptionLane::alongside);
  EXPECT_EQ(_captionLane(QRectF(0, 1508, 100, 50), product), _CaptionLane::below);
  EXPECT_EQ(toString(_CaptionLane::below), "_CaptionLane.below");
}

LandmarkCandidate candidateAt(double x, double y, double cost, _CaptionLane lane, std::string tag) {
  LandmarkCandidate c;
  c.cost = cost;
  c.lane = lane;
  // The tag travels as the caption text, so a test can tell which candidates survived and in what
  // order.
  c.layer = PhotoCallout(std::move(tag), PhotoCalloutOptions{.x = x, .y = y});
  return c;
}

// Thinning joins three picks: a list spread over the frame's cells, the cheapest candidates
// overall and a few of each lane. A candidate picked more than once appears once in the result.
TEST(LandmarkRoutes, Thinning) {
  const auto tags = [](const std::vector<LandmarkCandidate>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.layer.text());
    return out;
  };
  // 50 candidates, each in its own cell: the spread list stops at 24 (72 expanded).
  std::vector<LandmarkCandidate> spread;
  // The cells form 6 columns and 9 rows, and each candidate sits in the middle of one: i = 7 lands
  // at (1.5 / 6, 1.5 / 9). Costs fall as i rises, so the input arrives dearest first and has to be
  // sorted.
  for (int i = 0; i < 50; ++i)
    spread.push_back(candidateAt((i % 6 + 0.5) / 6, (i / 6 + 0.5) / 9, 50 - i, _CaptionLane::alongside, std::to_string(i)));
  EXPECT_EQ(landmark_detail::thinLandmarkCandidates(spread, {}).size(), 24u);
  // The expanded limit of 72 is above 50, so nothing is dropped.
  EXPECT_EQ(landmark_detail::thinLandmarkCandidates(spread, {.expandedLanes = true}).size(), 50u);

  // 30 in one cell: three spread, the ten cheapest, and two of each lane from the sorted list.
  std::vector<LandmarkCandidate> crowded;
  // Lanes by index: 0..14 alongside, 15..19 below, 20..29 above. The cost equals the index, so the
  // tags also show the sorted order.
  for (int i = 0; i < 30; ++i)
    crowded.push_back(candidateAt(0.5, 0.5, i, i >= 20 ? _CaptionLane::above : i >= 15 ? _CaptionLane::below : _CaptionLane::alongside,
                                  std::to_string(i)));
  // The three spread picks 0, 1, 2 are already among the ten cheapest, 0..9, and so are the two
  // alongside ones. The lane picks therefore add 15 and 16 for below and 20 and 21 for above, 14
  // in all.
  const std::vector<std::string> expected{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "15", "16", "20", "21"};
  EXPECT_EQ(tags(landmark_detail::thinLandmarkCandidates(crowded, {})), expected);

  // Equal costs keep the order they were made in.
  std::vector<LandmarkCandidate> ties;
  // With all costs equal, the ten kept must be the first ten made. A sort that isn't stable could
  // return others and make the fit's result vary.
  for (int i = 0; i < 12; ++i) ties.push_back(candidateAt(0.5, 0.5, 7, _CaptionLane::alongside, std::to_string(i)));
  const std::vector<std::string> first10{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  EXPECT_EQ(tags(landmark_detail::thinLandmarkCandidates(ties, {})), first10);
}

TEST(LandmarkSelection, PairRules) {
  using landmark_detail::_distinctLandmarkTargets;
  // The box is 40 px wide, so a shift of 60 leaves a gap of 20 px: too close normally, but enough
  // when the last argument relaxes the rule. A shift of 49 leaves 9 px, less than the 5 + 5 px of
  // growth.
  const QRectF a(100, 100, 40, 40);
  EXPECT_TRUE(_distinctLandmarkTargets(a, a.translated(75, 0), false));
  EXPECT_FALSE(_distinctLandmarkTargets(a, a.translated(60, 0), false));
  EXPECT_TRUE(_distinctLandmarkTargets(a, a.translated(60, 0), true));
  EXPECT_FALSE(_distinctLandmarkTargets(a, a.translated(49, 0), true));  // grown by 5 they overlap
  // The gap here is 33 px, so growing the boxes can't make them meet. This pair is refused by a
  // separate rule, which the relaxed mode keeps.
  EXPECT_FALSE(_distinctLandmarkTargets(QRectF(100, 100, 10, 10), QRectF(143, 100, 10, 10), true));

  // Place and cost are the same for all of these, so the penalties depend on the lanes and the two
  // flags alone.
  const auto lane = [](_CaptionLane l) { return candidateAt(0.5, 0.5, 0, l, "x"); };
  using landmark_detail::_captionPairPenalty;
  EXPECT_EQ(_captionPairPenalty(lane(_CaptionLane::above), lane(_CaptionLane::above), false, false), 360);
  EXPECT_EQ(_captionPairPenalty(lane(_CaptionLane::above), lane(_CaptionLane::alongside), false, true), 535);
  EXPECT_EQ(_captionPairPenalty(lane(_CaptionLane::above), lane(_CaptionLane::below), true, false), 0);
  // The order of the pair matters: above then below is free, while the reverse costs 55, and that
  // only with the first flag set.
  EXPECT_EQ(_captionPairPenalty(lane(_CaptionLane::below), lane(_CaptionLane::above), true, false), 55);
  EXPECT_EQ(_captionPairPenalty(lane(_CaptionLane::below), lane(_CaptionLane::above), false, false), 0);
}

struct SlideFit {
  AiCalloutFit fit;
  int calls;
};

// Runs one complete fit to its end and returns it with the number of fit calls it took. Of the
// plan it reads just the opening identity, so a test may pass a map that isn't part of the plan.
SlideFit fitSlide(const Json& map, std::int64_t photo, const Json& plan, bool direct,
                  LandmarkUsedCaption used = nullptr) {
  FakeClock clock;
  // The counter is global and keeps adding up. Without this reset a count would include the calls
  // of earlier fits.
  landmark_detail::landmarkFitCalls() = 0;
  AiCalloutFit fit = runTask(fitLandmarkCallouts(map, photo, 7, plan.value("opening_identity", std::string()), used,
                                                 {.directStyle = direct}, &clock));
  return {std::move(fit), landmark_detail::landmarkFitCalls()};
}

TEST(LandmarkSelection, SlideshowFits) {
  const Json plan = testing::landmarkSlideshowPlan();
  std::int64_t photo = 0;
  for (const std::string& id : testing::landmarkSlideshowIds()) {
    for (const bool direct : {false, true}) {
      const SlideFit a = fitSlide(plan["feature_maps"][id], photo, plan, direct);
      // The same input is fitted twice, and the results must match in number and in their JSON, so
      // a fit may not depend on anything left over from the run before.
      const SlideFit b = fitSlide(plan["feature_maps"][id], photo, plan, direct);
      EXPECT_EQ(a.fit.callouts.size(), b.fit.callouts.size()) << id;
      // Bounded by both sizes, so a difference in number is reported by the check above and
      // doesn't lead to reading past the shorter list.
      for (std::size_t k = 0; k < a.fit.callouts.size() && k < b.fit.callouts.size(); ++k)
        EXPECT_EQ(a.fit.callouts[k].toJson(), b.fit.callouts[k].toJson()) << id;
      // The upper limit on fit calls: three for the plain style and six for the direct one.
      EXPECT_LE(a.calls, direct ? 6 : 3) << id;
      if (a.fit.requirementsMet) {
        EXPECT_FALSE(a.fit.reviewNote);
        // Slide p7 needs a third callout, its call to action; the others are complete with a pair.
        EXPECT_EQ(a.fit.callouts.size(), id == "p7" ? 3u : 2u) << id;
      } else {
        EXPECT_TRUE(a.fit.reviewNote) << id;
      }
      for (const PhotoCallout& c : a.fit.callouts) EXPECT_TRUE(c.arrow()) << id;
      std::cerr << id << (direct ? " direct" : " plain") << ": " << a.fit.callouts.size() << " callouts, met "
                << a.fit.requirementsMet << ", calls " << a.calls << ", note "
                << a.fit.reviewNote.value_or("-") << "\n";
    }
    ++photo;
  }
}

TEST(LandmarkSelection, PartialSetsAndRetries) {
  const Json plan = testing::landmarkSlideshowPlan();
  const std::string found1 = "Found 1 of 2 safe pairs. Review this photo before applying a layout.";
  const std::string none = "No visible detail has a clear arrow path on this photo.";
  struct Case {
    const char* name;
    const char* slide;
    // Gets its own copy of the slide's map and edits it in place before the fit.
    std::function<void(Json&)> change;
    std::optional<std::string> note;  // none: requirements met
    std::size_t callouts;
    // In the rows that end with a note, the direct style takes twice the plain count, such as 2
    // and 4 or 3 and 6. When the first call finds a full set, both take one.
    int plainCalls;
    int directCalls;
  };
  // Returns a reference, so the edits made through it reach the map itself.
  const auto landmarks = [](Json& map) -> Json& { return map["v3_landmarks"]; };
  const Case cases[] = {
      {"a complete pair", "p4", [](Json&) {}, std::nullopt, 2, 1, 1},
      {"one usable landmark", "p4", [&](Json& m) { landmarks(m).erase(1); }, found1, 1, 1, 2},
      {"equal fact keys never pair", "p4",
       [&](Json& m) {
         for (Json& l : landmarks(m)) l["fact_key"] = "same";
       },
       found1, 1, 2, 4},
      {"the compact retry runs for a cap caption, six calls in all", "p4",
       [&](Json& m) {
         for (Json& l : landmarks(m)) l["fact_key"] = "same";
         landmarks(m)[0]["caption"] = "Bottle cap";
       },
       found1, 1, 3, 6},
      {"an opening slide without its identity landmark", "p1",
       [&](Json& m) {
         for (Json& l : landmarks(m)) l["role"] = "detail";
       },
       found1, 1, 2, 4},
      // Distinct targets of the used maps still earn the expanded retry.
      {"no usable landmark", "p4",
       [&](Json& m) {
         for (Json& l : landmarks(m)) l["pocket"] = "here";
       },
       none, 0, 2, 4},
      {"a final slide whose call to action finds no room", "p7",
       [](Json& m) {
         // Artwork on both sides of the lower frame and below the bottle.
         for (const Json& r : {Json{{"x", 0.0}, {"y", 0.55}, {"width", 0.32}, {"height", 0.4}},
                               Json{{"x", 0.68}, {"y", 0.55}, {"width", 0.32}, {"height", 0.4}},
                               Json{{"x", 0.32}, {"y", 0.87}, {"width", 0.36}, {"height", 0.1}}})
           m["important_regions"].push_back(Json{{"kind", "artwork"}, {"rect", r}});
       },
       "Found 2 of 3 safe pairs. Review this photo before applying a layout.", 2, 2, 4},
      {"a malformed contact drops only its tip", "p4",
       [&](Json& m) { landmarks(m)[0]["contacts"] = Json::array({Json{{"tip", "x"}}, 7}); }, std::nullopt, 2, 1, 1},
  };
  for (const Case& c : cases) {
    // A copy, which keeps the plan unchanged for the following rows.
    Json map = plan["feature_maps"][c.slide];
    c.change(map);
    // Turns the slide's digit into a zero-based photo number: "p4" gives '4' - '1' = 3. This holds
    // for ids with a single digit.
    const std::int64_t photo = c.slide[1] - '1';
    for (const bool direct : {false, true}) {
      const SlideFit f = fitSlide(map, photo, plan, direct);
      // An empty expected note also demands that the fit leaves its note empty.
      EXPECT_EQ(f.fit.reviewNote, c.note) << c.name << (direct ? " direct" : "");
      EXPECT_EQ(f.fit.requirementsMet, !c.note.has_value()) << c.name;
      EXPECT_EQ(f.fit.callouts.size(), c.callouts) << c.name << (direct ? " direct" : "");
      EXPECT_EQ(f.calls, direct ? c.directCalls : c.plainCalls) << c.name << (direct ? " direct" : "");
    }
  }
}

// Takes a corner and a size in fractions of the frame, not two opposite corners.
Json unitRect(double x, double y, double w, double h) { return Json{{"x", x}, {"y", y}, {"width", w}, {"height", h}}; }

// A tall bottle whose cap sits at its top end, the second detail at its foot. Artwork fills the
// frame above the bottle and beside its upper half, so the cap's captions can only stand by the
// lower half, and every arrow to the cap runs up over the bottle.
Json capAtTheFarEnd(const std::vector<Json>& artwork) {
  // Caption, target and pocket are all that differ between the two landmarks. Their contact lists
  // are empty, so the arrows have to rely on edge tips.
  const auto landmark = [&](const char* caption, Json target, Json pocket) {
    return Json{{"caption", caption}, {"kind", "surface"},         {"role", "detail"},
                {"scope", "landmark"}, {"target", std::move(target)}, {"pocket", std::move(pocket)},
                {"owner_index", 0},   {"contacts", Json::array()}};
  };
  Json important = Json::array();
  for (const Json& r : artwork) important.push_back(Json{{"kind", "artwork"}, {"rect", r}});
  // Neither an opening nor a final slide, so a pair is enough. In pixels the bottle covers x
  // 378..702 and y 480..1536.
  return Json{{"is_opening_slide", false},
              {"is_final_slide", false},
              {"product_regions", Json::array({unitRect(0.35, 0.25, 0.30, 0.55)})},
              {"important_regions", std::move(important)},
              {"v3_landmarks", Json::array({landmark("Flip cap", unitRect(0.40, 0.27, 0.20, 0.05), Json::array({0.5, 0.2})),
                                            landmark("Wide base", unitRect(0.40, 0.70, 0.20, 0.06),
                                                     Json::array({0.8, 0.72}))})}};
}

// The cheapest set's cap arrow crosses most of the bottle: the fit retries with the expanded,
// narrower captions, keeps a set without the crossing where one exists, and otherwise sends the
// photo to review with the set it found.
TEST(LandmarkSelection, AnArrowAcrossItsOwnProductIsRetriedThenRefused) {
  const Json plan = testing::landmarkSlideshowPlan();
  struct Case {
    const char* name;
    // In the second row the left-hand pieces leave x 0.09..0.35, y 0.20..0.40 free. That is
    // 97..378 by 384..768 px, level with the cap at y 518..614.
    std::vector<Json> artwork;
    bool clean;
    int plainCalls;
    int directCalls;
  } cases[] = {
      // Both calls find only crossing sets: the set is kept for review, not applied.
      {"captions only by the lower half",
       {unitRect(0, 0, 1, 0.25), unitRect(0, 0.25, 0.35, 0.30), unitRect(0.65, 0.25, 0.35, 0.30)}, false, 2, 2},
      // The plain first call prices the crossing below the slot's caption and so retries; the
      // direct style takes the slot at once.
      {"a slot beside the cap",
       {unitRect(0, 0, 1, 0.2), unitRect(0, 0.2, 0.09, 0.35), unitRect(0, 0.40, 0.35, 0.15),
        unitRect(0.65, 0.2, 0.35, 0.35)},
       true, 2, 1},
  };
  for (const Case& c : cases) {
    for (const bool direct : {false, true}) {
      const std::string name = std::string(c.name) + (direct ? ", direct" : "");
      const SlideFit f = fitSlide(capAtTheFarEnd(c.artwork), 2, plan, direct);
      // A crossing doesn't double the direct count the way a missing pair does: the first row
      // expects two calls in both styles.
      EXPECT_EQ(f.calls, direct ? c.directCalls : c.plainCalls) << name;
      EXPECT_EQ(f.fit.requirementsMet, c.clean) << name;
      EXPECT_EQ(f.fit.reviewNote, c.clean ? std::nullopt : std::optional<std::string>(kLandmarkOwnerCrossingNote))
          << name;
      // A refused set still holds both callouts, so whoever reviews the photo sees the layout that
      // was found.
      ASSERT_EQ(f.fit.callouts.size(), 2u) << name;
      const PhotoCallout& cap = f.fit.callouts[0];
      ASSERT_EQ(cap.text(), "Flip cap") << name;
      ASSERT_TRUE(cap.arrow()) << name;
      // The box is the cap's target in pixels: 0.40 × 1080 = 432 and 0.27 × 1920 = 518.4, with the
      // fraction dropped.
      EXPECT_TRUE(pxContains(QRectF(432, 518, 216, 96), QPointF(cap.arrow()->end.x() * 1080, cap.arrow()->end.y() * 1920)))
          << name;
      // A clean cap caption stands beside the cap; a refused one below the bottle's middle.
      EXPECT_EQ(cap.y() < 0.4, c.clean) << name << ": " << cap.y();
    }
  }
}

// Broken rectangles are treated more strictly than a broken contact or pocket, which merely cost a
// tip or a landmark: here the whole fit throws, and the exception comes out through runTask.
TEST(LandmarkSelection, MalformedRegionsEndTheFit) {
  const Json plan = testing::landmarkSlideshowPlan();
  for (const char* key : {"target", "important", "product"}) {
    Json map = plan["feature_maps"]["p4"];
    // The key is a plain character pointer, so it is turned into a string to compare the text and
    // not the address.
    if (std::string(key) == "target") map["v3_landmarks"][0]["target"] = Json{{"x", "left"}};
    if (std::string(key) == "important") map["important_regions"] = Json::array({Json{{"rect", 3}}});
    if (std::string(key) == "product") map["product_regions"] = Json::array({Json{{"x", 0.1}}});
    EXPECT_ANY_THROW(fitSlide(map, 3, plan, false)) << key;
  }
}

// Three landmarks that pair every way: a used caption (+800) or a lower-priority landmark (+350)
// moves the choice to the pair without it; a rank-1 pair found first gives way to the expanded
// retry's rank-0 pair.
TEST(LandmarkSelection, UsedAndLowerPriorityLandmarksLoseTheirPairs) {
  const Json plan = testing::landmarkSlideshowPlan();
  Json map = plan["feature_maps"]["p4"];
  // Starts as a copy of the second landmark, so any field not replaced below, such as the pocket,
  // is shared with it.
  Json collar = map["v3_landmarks"][1];
  collar["caption"] = "Gold collar";
  // Landmarks with equal fact keys never pair, so the copy needs a key of its own.
  collar["fact_key"] = "surface:gold collar";
  collar["brief_slot"] = "alternate";
  collar["target"] = Json{{"x", 0.40}, {"y", 0.28}, {"width", 0.1}, {"height", 0.05}};
  // The copied contacts belong to the second landmark's target and would not fit the new one.
  collar["contacts"] = Json::array();
  map["v3_landmarks"].push_back(collar);
  struct Case {
    std::string used;
    int lowerPriority;  // index of the landmark with "selection_priority" 1, or -1
    // Listed in the order of the landmarks in the map: Glass bottle, Soft dropper, Gold collar.
    std::vector<std::string> texts;
    int calls;
  };
  // Soft dropper with Gold collar is the cheapest pair when nothing is changed, so lowering Glass
  // bottle in the last row alters nothing and one call is enough. In the fourth row each pair
  // carries a charge: 350 for Glass bottle with Soft dropper, 800 for Glass bottle with Gold
  // collar and 1150 for the other two, so the first wins.
  const Case cases[] = {
      {"", -1, {"Soft dropper", "Gold collar"}, 1},
      {"Soft dropper", -1, {"Glass bottle", "Gold collar"}, 1},
      {"Gold collar", -1, {"Glass bottle", "Soft dropper"}, 1},
      {"Gold collar", 1, {"Glass bottle", "Soft dropper"}, 1},
      // Lower priority on a landmark of the cheapest pair: the first call settles for a rank-1 pair,
      // so the expanded retry runs and its rank-0 pair wins.
      {"", 1, {"Glass bottle", "Gold collar"}, 2},
      {"", 2, {"Glass bottle", "Soft dropper"}, 2},
      {"", 0, {"Soft dropper", "Gold collar"}, 1},
  };
  for (const Case& c : cases) {
    Json m = map;
    // An index of -1 adds no field, which leaves all three landmarks at the same priority.
    if (c.lowerPriority >= 0) m["v3_landmarks"][c.lowerPriority]["selection_priority"] = 1;
    const std::string used = c.used;
    // A caption counts as used when its whole text is equal; a partial match is not enough.
    const SlideFit f = fitSlide(m, 3, plan, false, [used](std::string_view t) { return t == used; });
    std::vector<std::string> texts;
    for (const PhotoCallout& callout : f.fit.callouts) texts.push_back(callout.text());
    EXPECT_TRUE(f.fit.requirementsMet) << c.used << " " << c.lowerPriority;
    EXPECT_EQ(texts, c.texts) << c.used << " " << c.lowerPriority;
    EXPECT_EQ(f.calls, c.calls) << c.used << " " << c.lowerPriority;
  }
}

}  // namespace
}  // namespace korvel
