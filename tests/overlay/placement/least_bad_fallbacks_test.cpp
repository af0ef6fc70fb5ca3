/*
 * Exercises the last resorts used when no good placement exists: a caption in the least bad place,
 * an arrow that is drawn in any case, and a caption moved so that its arrow becomes visible. Small
 * helpers wrap each coroutine in a placement job, and `recordingRouter` replaces the real arrow
 * fitter so that the relocation tests can see which candidates were tried and fix the length of
 * every route. Captions compete by ranked tiers, so a breach in a higher tier outweighs any area
 * in a lower one.
 */
#include "overlay/placement/least_bad_fallbacks.h"

#include "overlay/model/callout_layout.h"
#include "overlay/placement/direct_route_geometry.h"
#include "overlay/solver/feature_rects.h"
#include "support/async.h"
#include "support/placement_repair_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvel::placement {
namespace {

using feature_solver::grown;
using feature_solver::overlaps;
using testing::arrowCallout;
using testing::unitRect;

// Callers name T themselves, as in `runJob<bool>`, because it cannot be deduced from a lambda that
// still has to be converted to std::function.
template <typename T>
T runJob(std::function<Task<T>(PlacementPacer&)> body) {
  PlacementWorker<T> worker = std::move(body);
  return testing::runTask(runPlacementJob<T>(std::move(worker)));
}

LeastBadCaption leastBadCaption(const PhotoCallout& planned, const std::vector<PhotoCallout>& others,
                                const std::vector<QRectF>& regions, int side, bool shopping) {
  // Copying the captures also copies what the reference parameters refer to, so the job does not
  // depend on the caller's vectors.
  return runJob<LeastBadCaption>([=](PlacementPacer& pacer) {
    return leastBadReadableCaptionWork(pacer, planned, others, regions, side, shopping);
  });
}

TEST(LeastBadCaption, TheSideTestEndsAtTheBandLines) {
  struct Case {
    int side;
    double top, bottom;
    bool wrong;
  };
  // The lines are 0.43 * 1920 = 825.6 px and 0.58 * 1920 = 1113.6 px, and both belong to the right
  // side. With -1 the bottom of the box decides, with 1 its top, and with 0 no place is wrong.
  const std::vector<Case> cases = {{-1, 700, 825.6, false}, {-1, 700, 825.7, true}, {1, 1113.6, 1200, false},
                                   {1, 1113.5, 1200, true},  {0, 100, 1800, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bottom);
    EXPECT_EQ(captionOnWrongSide(c.side, feature_solver::rectFromEdges(100, c.top, 300, c.bottom)), c.wrong);
  }
}

TEST(LeastBadCaption, TiersRankBeforeAnyArea) {
  const PhotoCallout planned = arrowCallout("Soft grip", {0.3, 0.3}, std::nullopt);
  // Captions filling the upper band: above the product every place touches another caption's margin.
  std::vector<PhotoCallout> upper;
  // Four rows of three captions, twelve in all, leave no free place in the upper band.
  for (double y : {0.24, 0.3, 0.36, 0.42}) {
    for (double x : {0.2, 0.5, 0.8}) upper.push_back(arrowCallout("Wide steady base", {x, y}, std::nullopt, 0.3));
  }
  // Covers the full width from 0.58 down, exactly the band that side 1 asks for, so the right side
  // cannot be had without touching the product.
  const std::vector<QRectF> lowerProduct = {unitRect(0, 0.58, 1, 1)};
  struct Case {
    const char* name;
    std::vector<PhotoCallout> others;
    std::vector<QRectF> regions;
    int side;
    bool crowded;
    bool wrongSide;
  };
  // `crowded` and the wrong side are separate results: the first case ends on the wrong side
  // without being crowded, the second is crowded on the right side.
  const std::vector<Case> cases = {
      // A free place on the wrong side beats another caption's margin on the right one.
      {"caption margins before the side", upper, {}, -1, false, true},
      // The right side on the product beats a clean place on the wrong side.
      {"the side before the product", {}, lowerProduct, 1, true, false},
      {"nothing in the way: the planned place", {}, {}, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LeastBadCaption result = leastBadCaption(planned, c.others, c.regions, c.side, false);
    const QRectF box = betaCaptionBounds(result.callout);
    EXPECT_EQ(result.crowded, c.crowded);
    EXPECT_EQ(captionOnWrongSide(c.side, box), c.wrongSide);
    // Checked in each case, since another caption's margin of 22 px ranks above both the side and
    // the product.
    for (const PhotoCallout& other : c.others) EXPECT_FALSE(overlaps(box, grown(betaCaptionBounds(other), 22)));
    EXPECT_EQ(result.callout.size(), 0.062);
    EXPECT_EQ(result.callout.rotation(), 0);
  }
  // With nothing in the way it stays at its planned place and width.
  const LeastBadCaption free = leastBadCaption(arrowCallout("Soft grip", {0.35, 0.47}, std::nullopt, 0.42), {}, {}, 0, false);
  EXPECT_NEAR(free.callout.x(), 0.35, 1e-9);
  EXPECT_NEAR(free.callout.y(), 0.47, 1e-9);
  EXPECT_EQ(free.callout.width(), 0.42);
}

TEST(LeastBadCaption, UnreadableEverywhereGivesTheFixedPlace) {
  // The first word is too long for any width. The line break is there because flowing would turn
  // it into a space, so an unchanged text proves that the fallback keeps the planned wording.
  const std::string text = "Supercalifragilisticexpialidocious\nnonstick";
  struct Case {
    bool shopping;
    QPointF place;
  };
  for (const Case& c : {Case{false, {0.40, 0.50}}, Case{true, {0.25, 0.65}}}) {
    SCOPED_TRACE(c.shopping);
    const LeastBadCaption result = leastBadCaption(arrowCallout(text, {0.3, 0.3}, std::nullopt), {}, {}, 0, c.shopping);
    EXPECT_TRUE(result.crowded);
    EXPECT_EQ(QPointF(result.callout.x(), result.callout.y()), c.place);
    EXPECT_EQ(result.callout.width(), 0.68);
    EXPECT_EQ(result.callout.text(), text);  // not flowed
  }
}

TEST(LeastBadCaption, ShoppingCopyKeepsRoomForItsArrow) {
  const PhotoCallout planned = arrowCallout("Get yours here", {0.6, 0.4}, std::nullopt, 0.6);
  // The other caption sits low on the left, where shopping copy has to go, so the result must find
  // room beside it and still leave space for the arrow below.
  const LeastBadCaption result =
      leastBadCaption(planned, {arrowCallout("Soft grip", {0.25, 0.62}, std::nullopt)}, {}, 0, true);
  const QRectF box = betaCaptionBounds(result.callout);
  EXPECT_TRUE(shoppingArrowHasRoom(box));
  EXPECT_LE(box.center().x(), 432);
  EXPECT_FALSE(shoppingArrowHasRoom(feature_solver::rectFromEdges(300, 1100, 566, 1160)));  // centre 433 px
  EXPECT_TRUE(shoppingArrowHasRoom(feature_solver::rectFromEdges(298, 1100, 566, 1160)));   // centre 432 px
}

// Returns a plain arrow, not an optional: unlike the regular fitter, this one has no way to report
// that it found none.
CalloutArrow leastBadArrow(const PhotoCallout& callout, const std::vector<QRectF>& boxes, const CalloutTarget& target) {
  return runJob<CalloutArrow>([=](PlacementPacer& pacer) {
    return leastBadFeatureArrowWork(pacer, callout, boxes, {}, target, {});
  });
}

TEST(LeastBadArrow, AlwaysAnArrowWithinTheClamps) {
  const PhotoCallout callout = arrowCallout("Soft grip", {0.3, 0.4}, std::nullopt);
  // Even with a box over the whole frame, the arrow must still end at the target's own edge point
  // and not at some freer spot.
  const CalloutTarget handle{"handle", unitRect(0.45, 0.55, 0.5, 0.6), std::nullopt};
  // Every candidate runs through a caption.
  const CalloutArrow blocked = leastBadArrow(callout, {feature_solver::rectFromEdges(0, 0, 1080, 1920)}, handle);
  EXPECT_EQ(blocked.end, targetEdge(handle, {0.3, 0.4}, {}));
  // A target edge beyond the clamps is drawn to x 0.76.
  const CalloutTarget farRight{"handle", unitRect(0.86, 0.5, 0.94, 0.55), std::nullopt};
  // Makes sure the unclamped edge really lies beyond 0.76; without that the equality below would
  // say nothing about clamping.
  ASSERT_GT(targetEdge(farRight, {0.3, 0.4}, {}).x(), 0.76);
  const CalloutArrow clamped = leastBadArrow(callout, {betaCaptionBounds(callout)}, farRight);
  EXPECT_EQ(clamped.end.x(), 0.76);
  EXPECT_GE(clamped.control.y(), 0.20);
  EXPECT_LE(clamped.control.y(), 0.82);
}

struct Tried {
  double width;
  int lines;
};

// Notes every candidate routed and gives it a straight arrow of `span` px to its end.
FeatureArrowFitter recordingRouter(std::vector<Tried>* tried, double span) {
  return [tried, span](PlacementPacer&, PhotoCallout& candidate, std::vector<QRectF>, std::vector<QRectF>,
                       FeatureArrowOptions) -> Task<std::optional<CalloutArrow>> {
    tried->push_back({candidate.width(), calloutLayout(candidate, kPortraitFrame).painter.lineCount()});
    // The candidate must already carry an arrow when it is routed, even if the planned callout had
    // none. Starting `span` px to the left at the same height makes the length exactly `span`.
    const QPointF end = candidate.arrow()->end;
    const QPointF start(end.x() - span / 1080, end.y());
    co_return CalloutArrow{start, (start + end) / 2, end};
  };
}

// Moves the first callout among the others.
bool relocateForArrow(std::vector<PhotoCallout>& all, bool compactOnly, FeatureArrowFitter router) {
  const CalloutTarget target{"handle", unitRect(0.6, 0.5, 0.65, 0.55), std::nullopt};
  const std::vector<PhotoCallout> others(all.begin() + 1, all.end());
  return runJob<bool>([&, target, others](PlacementPacer& pacer) {
    return relocateForVisibleArrowWork(pacer, all[0], others, {}, target, {}, compactOnly, router);
  });
}

TEST(VisibleArrowRelocation, OwnWidthFirstAndOnce) {
  std::vector<PhotoCallout> all = {arrowCallout("Soft grip", {0.3, 0.4}, std::nullopt, 0.42)};
  std::vector<Tried> tried;
  ASSERT_TRUE(relocateForArrow(all, false, recordingRouter(&tried, 200)));
  // Only neighbouring repeats are merged, so a width taken up again later would show as an extra
  // entry. The expected list therefore proves that 0.42 comes first and is not tried again between
  // 0.34 and 0.54. It also shows that the search goes on through all widths after a route has
  // succeeded.
  std::vector<double> order;
  for (const Tried& t : tried) {
    if (order.empty() || order.back() != t.width) order.push_back(t.width);
  }
  EXPECT_EQ(order, (std::vector<double>{0.42, 0.28, 0.30, 0.34, 0.54, 0.62, 0.68}));
  EXPECT_EQ(all[0].rotation(), 0);
  EXPECT_EQ(all[0].arrow()->end.x() - all[0].arrow()->start.x(), 200.0 / 1080);
}

TEST(VisibleArrowRelocation, CompactOnlyNeverTakesFourLines) {
  const std::string text = "Soft silicone grip stays cool in hot pans";
  for (bool compactOnly : {false, true}) {
    SCOPED_TRACE(compactOnly);
    std::vector<PhotoCallout> all = {arrowCallout(text, {0.3, 0.4}, std::nullopt, 0.28)};
    std::vector<Tried> tried;
    ASSERT_TRUE(relocateForArrow(all, compactOnly, recordingRouter(&tried, 200)));
    // The run without the limit must reach four lines; otherwise the text would be too short for
    // the compact run to prove anything.
    const int most = std::max_element(tried.begin(), tried.end(), [](const Tried& a, const Tried& b) {
                       return a.lines < b.lines;
                     })->lines;
    if (compactOnly) {
      EXPECT_LE(most, 3);
      EXPECT_LE(calloutLayout(all[0], kPortraitFrame).painter.lineCount(), 3);
    } else {
      EXPECT_GE(most, 4);
    }
  }
}

TEST(VisibleArrowRelocation, RoutesUnder120PixelsLeaveTheCalloutAsItWas) {
  std::vector<PhotoCallout> all = {arrowCallout("Soft grip", {0.3, 0.4}, QPointF(0.5, 0.5)),
                                   arrowCallout("Steel blade", {0.3, 0.7}, std::nullopt)};
  const std::string before = all[0].toJson().dump();
  std::vector<Tried> tried;
  // One pixel under the limit. Since candidates were tried, the refusal comes from the route
  // length, and comparing the full JSON catches any field left changed by a trial.
  EXPECT_FALSE(relocateForArrow(all, false, recordingRouter(&tried, 119)));
  EXPECT_FALSE(tried.empty());
  EXPECT_EQ(all[0].toJson().dump(), before);
}

}  // namespace
}  // namespace korvel::placement
