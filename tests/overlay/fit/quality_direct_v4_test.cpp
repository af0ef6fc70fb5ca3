/*
 * Checks the parts of the direct V4 fitter one at a time: whether an arrow reaches its target,
 * whether two candidates conflict, the search that picks one candidate per callout, the pairing of
 * measured targets, and the text keys that mark a call to action. The geometry tests work in
 * pixels of a 1080 × 1920 photo and put their values just on either side of a limit. The pairing
 * test runs the whole fitter with a placement that records the pairs it is handed, on a plan that
 * cannot succeed, so the order of attempts and the final note are what it observes.
 */
#include "overlay/fit/quality_direct_v4.h"

#include "overlay/fit/feature_map_pairs.h"
#include "overlay/model/callout_painting.h"
#include "support/async.h"
#include "support/direct_v4_fixtures.h"
#include "support/png_output.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace korvel {
namespace {

using fit_detail::DirectV4Candidate;
using testing::directPlanned;
using testing::directTarget;
using testing::directUnitRect;

const std::vector<QRectF> kEvidence = {directUnitRect(0.4, 0.4, 0.6, 0.6)};
// 108 × 192 px, inside the evidence.
const CalloutTarget kTarget = directTarget("label", directUnitRect(0.45, 0.45, 0.55, 0.55));

// The start mirrors the tip about the control point, which puts the three points on one line at
// equal distances: control 386 and tip 436 give start 336. The arrow therefore arrives straight,
// in the direction from control to tip.
CalloutArrow pxArrow(QPointF control, QPointF tip) {
  QPointF start = control - (tip - control);
  return CalloutArrow{QPointF(start.x() / 1080, start.y() / 1920), QPointF(control.x() / 1080, control.y() / 1920),
                      QPointF(tip.x() / 1080, tip.y() / 1920)};
}

TEST(DirectV4TargetReached, TipsShortOfOrBesideTheirTarget) {
  // Target px: left 486, right 594, top 864, bottom 1056; evidence px: 432..648 × 768..1152.
  struct Case {
    const char* name;
    CalloutArrow arrow;
    std::vector<QRectF> evidence;
    bool reached;
  };
  // Moving one evidence edge onto the target's edge lets the next cases test the distance from the
  // evidence, with the tip still near enough to the target.
  const std::vector<QRectF> leftEvidence = {directUnitRect(0.45, 0.4, 0.6, 0.6)};   // left edge on the target's
  const std::vector<QRectF> rightEvidence = {directUnitRect(0.4, 0.4, 0.55, 0.6)};  // right edge on the target's
  // The target's left edge is at 486, so tips at 436 and 426 are 50 and 60 px short. The sides of
  // the evidence are not symmetric: 486 - 451 = 35 px is accepted on the left, while 629 - 594 =
  // 35 px is refused on the right and 34 px passes. With the control 0.5 px from the tip, the
  // arrow is too short to give a direction, though the tip is just 6 px from the target.
  const Case cases[] = {
      {"50 px short", pxArrow({386, 960}, {436, 960}), kEvidence, true},
      {"60 px short", pxArrow({366, 960}, {426, 960}), kEvidence, false},
      {"on the target", pxArrow({440, 960}, {500, 960}), kEvidence, true},
      {"pointing away", pxArrow({520, 960}, {470, 960}), kEvidence, false},
      {"35 px left of the evidence", pxArrow({386, 960}, {451, 960}), leftEvidence, true},
      {"35 px right of the evidence", pxArrow({700, 960}, {629, 960}), rightEvidence, false},
      {"34 px right of the evidence", pxArrow({700, 960}, {628, 960}), rightEvidence, true},
      {"control 0.5 px from the tip", pxArrow({479.5, 960}, {480, 960}), kEvidence, false},
      {"no evidence holds the target", pxArrow({386, 960}, {436, 960}), {directUnitRect(0.1, 0.1, 0.2, 0.2)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(directV4TargetReached(c.arrow, kTarget, c.evidence), c.reached);
  }
}

// The callout itself is a dummy, as the conflict tests vary nothing but the caption bounds and the
// points along the arrow.
DirectV4Candidate candidate(QRectF bounds, std::vector<QPointF> points) {
  return DirectV4Candidate{PhotoCallout("x"), bounds, std::move(points)};
}

TEST(DirectV4Place, ArrowsWithin9PxAreNeverChosenTogetherAndBacktrackingFindsThePair) {
  const QRectF left(10, 10, 100, 50), right(800, 10, 100, 50);
  // The distance between arrow points is 8.9 px here and exactly 9 px in the next line, so the
  // limit itself is allowed.
  EXPECT_TRUE(fit_detail::candidatesConflict(candidate(left, {{500, 500}}), candidate(right, {{508.9, 500}})));
  EXPECT_FALSE(fit_detail::candidatesConflict(candidate(left, {{500, 500}}), candidate(right, {{509, 500}})));
  // A point 3 px from the other caption conflicts; bounds 5 px apart do.
  EXPECT_TRUE(fit_detail::candidatesConflict(candidate(left, {}), candidate(right, {{112.5, 30}})));
  // The left caption ends at x 110. A point at 112.5 is 2.5 px away and conflicts, one at 113 is 3
  // px away and does not.
  EXPECT_FALSE(fit_detail::candidatesConflict(candidate(left, {}), candidate(right, {{113, 30}})));
  EXPECT_TRUE(fit_detail::candidatesConflict(candidate(left, {}), candidate(QRectF(114, 10, 50, 50), {})));
  // For two captions the gap is 115 - 110 = 5 px, which passes, while 114 leaves 4 px and
  // conflicts.
  EXPECT_FALSE(fit_detail::candidatesConflict(candidate(left, {}), candidate(QRectF(115, 10, 50, 50), {})));

  // The first candidate of the first callout blocks the only one of the second.
  std::vector<std::vector<DirectV4Candidate>> candidates = {
      {candidate(left, {{500, 500}}), candidate(left, {{500, 700}})},
      {candidate(right, {{505, 500}})},
  };
  fit_detail::DirectV4Stopwatch stopwatch(systemClock());
  auto chosen = testing::runTask(fit_detail::placeCandidates(candidates, stopwatch));
  ASSERT_TRUE(chosen);
  // One index per callout. Trying 0 and 0 puts the arrows 5 px apart, so the search returns to the
  // first callout and takes its second candidate, 200 px lower, which leaves room for the other.
  EXPECT_EQ(*chosen, (std::vector<std::size_t>{1, 0}));
  // With just the blocked candidate left there is no valid choice, and the search reports that
  // with an empty result instead of a partial one.
  candidates[0].pop_back();
  EXPECT_FALSE(testing::runTask(fit_detail::placeCandidates(candidates, stopwatch)));
}

// Placement that hands the pair back as planned and counts its runs; the pairs it saw in order.
class CountingPlacement final : public DirectV4Placement {
 public:
  Task<AiCalloutFit> fitPlanned(std::vector<PhotoCallout> callouts, bool, bool, bool, std::vector<QRectF>,
                                std::vector<std::optional<CalloutTarget>>) const override {
    // The texts must be read before the callouts are moved away below. Reading indices 0 and 1
    // relies on being handed a pair.
    pairs.push_back({callouts[0].text(), callouts[1].text()});
    co_return AiCalloutFit(std::move(callouts));
  }
  bool routesNeedReview(const std::vector<PhotoCallout>&, const std::vector<QRectF>&) const override { return false; }
  Task<std::vector<PhotoCallout>> repairRoutes(std::vector<PhotoCallout> callouts, std::vector<QRectF>) const override {
    co_return callouts;
  }
  // Mutable because fitPlanned is const but has to record its calls.
  mutable std::vector<std::pair<std::string, std::string>> pairs;
};

// note is the expected review note and pairs the expected calls to placement, in order. An empty
// pairs list means that the fitter gave up before placing anything.
struct PairingCase {
  const char* name;
  std::vector<PhotoCallout> callouts;
  std::vector<std::optional<CalloutTarget>> targets;
  bool cover;
  const char* note;
  std::vector<std::pair<std::string, std::string>> pairs;
};

// The whole photo is protected, so no caption option can stand and nothing routes: what is left to
// see is which pairs reach placement, and the failure each case gives.
TEST(FitQualityDirectV4, PairingOfMeasuredTargets) {
  // A target counts as measured when evidence holds it, so targets placed from 0.3 to 0.9 qualify.
  const std::vector<QRectF> evidence = {directUnitRect(0.3, 0.3, 0.9, 0.9)};
  const std::vector<QRectF> everything = {directUnitRect(0, 0, 1, 1)};
  // Makes a target 0.05 wide and high from its top left corner, small enough for several to stand
  // apart inside the evidence.
  auto at = [](double left, double top) { return directTarget("part", directUnitRect(left, top, left + 0.05, top + 0.05)); };
  // A's right edge at 540 px; B 11 or 12 px beyond it.
  const CalloutTarget a = directTarget("a", directUnitRect(0.45, 0.5, 0.5, 0.55));
  const CalloutTarget b11 = directTarget("b", directUnitRect((540.0 + 11) / 1080, 0.5, 0.6, 0.55));
  const CalloutTarget b12 = directTarget("b", directUnitRect((540.0 + 12) / 1080, 0.5, 0.6, 0.55));
  // Ends at 0.1, well short of the evidence that starts at 0.3, so a callout with this target is
  // unmeasured.
  const CalloutTarget outside = directTarget("c", directUnitRect(0.05, 0.05, 0.1, 0.1));
  PhotoCallout name = directPlanned("Harbor Honey", 0.3, 0.3);
  PhotoCallout lid = directPlanned("Twist lid", 0.3, 0.5);
  PhotoCallout base = directPlanned("Steady base", 0.3, 0.6);
  PhotoCallout label = directPlanned("Clear label", 0.3, 0.7);
  PhotoCallout shop = directPlanned("Shop the set here", 0.3, 0.4);
  // The note tells the two failures apart: the targets note when no usable pair of measured
  // targets exists, the routes note when one does but cannot be drawn. Targets 11 px apart already
  // count as measured and give the routes note, yet placement is not asked. In the last case the
  // fifth target lies inside the evidence as well, so the limit of four is what keeps it out.
  const PairingCase cases[] = {
      {"one measured target", {name, lid}, {at(0.4, 0.4), outside}, false, kDirectV4TargetsNote, {}},
      {"a shopping caption is never measured", {shop, lid}, {at(0.4, 0.4), at(0.7, 0.7)}, false, kDirectV4TargetsNote, {}},
      {"a short targets list", {name, lid}, {at(0.4, 0.4)}, false, kDirectV4TargetsNote, {}},
      {"the same caption twice counts once", {lid, lid}, {at(0.4, 0.4), at(0.7, 0.7)}, false, kDirectV4TargetsNote, {}},
      {"11 px apart", {name, lid}, {a, b11}, false, kDirectV4RoutesNote, {}},
      {"12 px apart", {name, lid}, {a, b12}, false, kDirectV4RoutesNote, {{"Harbor Honey", "Twist lid"}}},
      {"cover without the product name measured", {name, lid, base}, {outside, at(0.4, 0.4), at(0.7, 0.7)}, true,
       kDirectV4TargetsNote, {}},
      {"every pair of a middle photo",
       {name, lid, base},
       {at(0.4, 0.4), at(0.6, 0.4), at(0.4, 0.7)},
       false,
       kDirectV4RoutesNote,
       {{"Harbor Honey", "Twist lid"}, {"Harbor Honey", "Steady base"}, {"Twist lid", "Steady base"}}},
      {"a cover pairs only with the product name",
       {name, lid, base},
       {at(0.4, 0.4), at(0.6, 0.4), at(0.4, 0.7)},
       true,
       kDirectV4RoutesNote,
       {{"Harbor Honey", "Twist lid"}, {"Harbor Honey", "Steady base"}}},
      {"at most four measured targets",
       {name, lid, base, label, directPlanned("Fifth fact", 0.3, 0.8)},
       {at(0.35, 0.35), at(0.6, 0.35), at(0.35, 0.7), at(0.6, 0.7), at(0.8, 0.8)},
       true,
       kDirectV4RoutesNote,
       {{"Harbor Honey", "Twist lid"}, {"Harbor Honey", "Steady base"}, {"Harbor Honey", "Clear label"}}},
  };
  for (const PairingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new recorder for each case, as the pairs would otherwise pile up from one case to the
    // next.
    CountingPlacement placement;
    RecoveredPhotoPlan plan(c.callouts, c.targets, everything, false);
    AiCalloutFit fit = testing::runTask(fitQualityDirectV4(plan, false, c.cover, evidence, placement));
    EXPECT_FALSE(fit.requirementsMet);
    // A failed fit returns no callouts, so a caller cannot mistake an unplaced pair for a result.
    EXPECT_TRUE(fit.callouts.empty());
    EXPECT_EQ(fit.reviewNote, std::optional<std::string>(c.note));
    // Compares the order too: pairs are tried in the order of the plan, first with second, first
    // with third, then second with third.
    EXPECT_EQ(placement.pairs, c.pairs);
  }
}

TEST(DirectV4Keys, CallToActionAndKey) {
  // Tabs, doubled spaces and the no-break space all become one plain space, the ends are trimmed
  // and letters are lowered. The call to action check below expects keys already in this form.
  EXPECT_EQ(fit_detail::directV4Key("  Shop\tthe  SET\u00a0here "), "shop the set here");
  struct Case {
    const char* key;
    bool cta;
  };
  // Words count only when whole, so "shopping" is not "shop" and "herein" is not "here". A caption
  // can also qualify without "here" or "below", as the one with "cart" does.
  const Case cases[] = {{"shop the set here", true}, {"grab yours below", true}, {"pick up a cart", true},
                        {"shopping here", false},    {"get it herein", false},  {"wide steady base", false},
                        {"buy here", true}};
  for (const Case& c : cases) EXPECT_EQ(fit_detail::isDirectV4CallToAction(c.key), c.cta) << c.key;
}

}  // namespace
}  // namespace korvel
