/*
 * Covers the choice of where a feature arrow ends and how it gets there. The first tests call the
 * pure geometry directly: the cart arrow, the exit point on a target's edge, the rectangle that
 * shows a whole object, and the check on the arrow head's direction. The later ones run the whole
 * fitting coroutine through `fitOnce`, which hands it a pointer to the caller's callout because
 * the fit may change that callout. `unit` and `pixel` convert between frame fractions and pixels,
 * so expected values can be written in whichever is easier to read.
 */
#include "overlay/placement/feature_arrows.h"

#include "overlay/model/callout_layout.h"
#include "overlay/solver/feature_rects.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvel::placement {
namespace {

using feature_solver::rectFromEdges;

QPointF unit(QPointF px) { return QPointF(px.x() / 1080, px.y() / 1920); }
QPointF pixel(QPointF u) { return QPointF(u.x() * 1080, u.y() * 1920); }

void expectNear(QPointF actual, QPointF expected, double tolerance) {
  EXPECT_NEAR(actual.x(), expected.x(), tolerance);
  EXPECT_NEAR(actual.y(), expected.y(), tolerance);
}

TEST(ShoppingArrow, RunsStraightDownToTheCartWhenItsCorridorIsFree) {
  // The arrow starts 20 px under the box, at 1384 px (0.7208), and ends at 0.825 * 1920 = 1584 px,
  // a span of 200 px. Its control point sits halfway down, 0.025 of the width (27 px) to the
  // right, which gives the slight bend.
  const QRectF box = rectFromEdges(200, 1300, 400, 1364);  // centre x 300 px, bottom 1364 px
  const auto arrow = shoppingArrow(box, {box});
  ASSERT_TRUE(arrow);
  expectNear(arrow->start, QPointF(0.2778, 0.7208), 1e-4);
  expectNear(arrow->end, QPointF(0.2778, 0.825), 1e-4);
  expectNear(arrow->control, QPointF(0.3028, 0.7729), 1e-4);

  struct Case {
    const char* name;
    QRectF box;
    std::vector<QRectF> others;
  };
  // In the first case the tail would start at 1520 px, leaving 1584 - 1520 = 64 px. In the second
  // the centre is 432 px, 0.40 of the width. In the third the other box covers x 300 px between
  // 1450 and 1500 px, right on the arrow's way down.
  const std::vector<Case> none = {
      {"64 px span", rectFromEdges(200, 1436, 400, 1500), {}},
      {"centred at x .40", rectFromEdges(332, 1300, 532, 1364), {}},
      {"another caption in the corridor", box, {rectFromEdges(250, 1450, 350, 1500)}},
  };
  for (const Case& c : none) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(shoppingArrow(c.box, c.others));
  }
  // A box that overlaps the caption's own is not in its way; one beside the corridor neither.
  EXPECT_TRUE(shoppingArrow(box, {rectFromEdges(180, 1290, 420, 1370), rectFromEdges(327, 1400, 400, 1500)}));
}

TEST(TargetEdge, PinnedPartsPrintsAndWholeSides) {
  const QRectF rect = QRectF(unit({540, 960}), unit({648, 1152}));
  // Level with the middle of the rectangle and to its left, so the left side is the nearest one.
  const QPointF captionLeft = unit({216, 1056});
  struct Case {
    const char* name;
    CalloutTarget target;
    std::vector<QRectF> protectedRects;
    QPointF expected;  // px
  };
  // The pin is the rectangle's centre, (594, 1056) px. A part's end moves from there towards the
  // caption, 594 - 9 = 585, while a print or an unpinned object is left by 26 px, 540 - 26 = 514.
  // The protected rectangle ends at x 500 px, only 14 px from that exit, so the top side is used
  // instead: 960 - 26 = 934 px.
  const std::vector<Case> cases = {
      {"a part moves 9 px towards the caption", {"pump button", rect, unit({594, 1056})}, {}, {585, 1056}},
      {"a print exits its side", {"front label", rect, unit({594, 1056})}, {}, {514, 1056}},
      {"unpinned: the nearest side", {"jar", rect, std::nullopt}, {}, {514, 1056}},
      {"unpinned, near a protected rectangle: the next side",
       {"jar", rect, std::nullopt},
       {QRectF(unit({480, 1000}), unit({500, 1100}))},
       {594, 934}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectNear(pixel(targetEdge(c.target, captionLeft, c.protectedRects)), c.expected, 1e-6);
  }
}

TEST(ObjectEvidence, AWholeObjectTakesTheRectangleThatShowsIt) {
  const QRectF target(0.3, 0.3, 0.2, 0.3);      // area .06
  // The evidence has area 0.2 * 0.36 = 0.072, which is 1.2 times 0.06, and it shares the heights
  // 0.33 to 0.6 with the target, 0.27 of 0.3.
  const QRectF evidence(0.3, 0.33, 0.2, 0.36);  // 1.2 times, covering 90 %
  EXPECT_EQ(objectEvidenceBounds({"glass bottle", target, std::nullopt}, {evidence}), evidence);
  EXPECT_TRUE(wholeObjectTarget({"glass bottle", target, std::nullopt}, {evidence}));
  // The same rectangles are refused for a label that names a part. The next check keeps the whole
  // object but moves the evidence down, so it covers just 0.2 of 0.3, about 67 %.
  EXPECT_FALSE(objectEvidenceBounds({"bottle cap", target, std::nullopt}, {evidence}));
  EXPECT_FALSE(objectEvidenceBounds({"glass bottle", target, std::nullopt}, {QRectF(0.3, 0.4, 0.2, 0.36)}));
}

TEST(ArrowPointsAway, TheHeadAgainstTheCaptionToTargetDirection) {
  const PhotoCallout caption("Soft grip", PhotoCalloutOptions{.x = 0.3, .y = 0.5});  // (324, 960) px
  const CalloutTarget right{"steel blade", QRectF(unit({600, 900}), unit({700, 1020})), std::nullopt};
  // The head's direction runs from the control point to the end: here from 500 to 600 px,
  // rightwards. In `headingLeft` it runs from 700 to 600 px, although both arrows end at the same
  // point.
  const CalloutArrow headingRight{unit({400, 960}), unit({500, 960}), unit({600, 960})};
  const CalloutArrow headingLeft{unit({700, 900}), unit({700, 960}), unit({600, 960})};
  struct Case {
    const char* name;
    CalloutArrow arrow;
    std::optional<CalloutTarget> target;
    bool away;
  };
  // The last target has its centre at (340, 965) px, about 17 px from the caption's, which is too
  // short a distance to give a dependable direction.
  const std::vector<Case> cases = {
      {"towards the target", headingRight, right, false},
      {"back towards the caption", headingLeft, right, true},
      {"no target", headingLeft, std::nullopt, false},
      {"a grip part may be reached from any side", headingLeft, CalloutTarget{"Pump", right.rect, std::nullopt}, false},
      {"the cart", headingLeft, shoppingTarget(), false},
      {"a target too near the caption", headingLeft, CalloutTarget{"blade", QRectF(unit({330, 950}), unit({350, 980})), std::nullopt}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(arrowPointsAway(c.arrow, caption, c.target), c.away);
  }
}

// The callout is passed as a pointer and must outlive the task, since the work writes to the
// original. The boxes and options are taken by value, so the coroutine holds its own.
Task<std::optional<CalloutArrow>> fitOnce(PhotoCallout* callout, std::vector<QRectF> boxes, FeatureArrowOptions options) {
  PlacementWorker<std::optional<CalloutArrow>> worker = [=](PlacementPacer& pacer) {
    return fitFeatureArrowWork(pacer, *callout, boxes, {}, options);
  };
  co_return co_await runPlacementJob<std::optional<CalloutArrow>>(std::move(worker));
}

PhotoCallout withArrow(std::string text, QPointF centre, QPointF startPx, QPointF endPx) {
  return PhotoCallout(std::move(text),
                      PhotoCalloutOptions{.x = centre.x(), .y = centre.y(), .width = 0.6, .size = 0.062, .rotation = 0,
                                          .arrowWidth = 0.015,
                                          .arrow = CalloutArrow{unit(startPx), unit((startPx + endPx) / 2), unit(endPx)}});
}

TEST(FeatureArrowWork, FitsAReadableArrowToTheAim) {
  PhotoCallout callout = withArrow("Soft grip", {0.35, 0.4}, {378, 800}, {600, 1150});
  const QRectF box = calloutLayout(callout, kPortraitFrame).bounds();
  const auto arrow = testing::runTask(fitOnce(&callout, {box}, {}));
  ASSERT_TRUE(arrow);
  EXPECT_EQ(arrow->end, callout.arrow()->end);  // the exact aim
  // The tail's height shows which side the arrow leaves from: 18 px under the caption's bounds,
  // facing an aim that lies lower in the frame.
  EXPECT_NEAR(pixel(arrow->start).y(), box.bottom() + 18, 1e-6);  // an anchor on the grown box's bottom
}

TEST(FeatureArrowWork, BlankCaptionsKeepTheirArrowBentAndShortOrBlockedAimsGetNone) {
  // A blank callout's straight 200 px arrow is the only candidate; its control moves 40 px off the chord.
  PhotoCallout blank = withArrow("", {0.35, 0.4}, {400, 900}, {600, 900});
  const auto bent = testing::runTask(fitOnce(&blank, {}, {}));
  ASSERT_TRUE(bent);
  EXPECT_NEAR(std::fabs(pixel(bent->control).y() - 900), 40, 1e-6);
  EXPECT_NEAR(pixel(bent->control).x(), 500, 1e-6);

  // At 24 px this arrow is too short even with the minimum span set to 0, so a lower limit holds
  // whatever the options say.
  PhotoCallout shortBlank = withArrow("", {0.35, 0.4}, {400, 900}, {424, 900});
  EXPECT_FALSE(testing::runTask(fitOnce(&shortBlank, {}, {.minimumSpan = 0})));

  // The aim 5 px from another caption's box.
  PhotoCallout blocked = withArrow("Soft grip", {0.35, 0.4}, {378, 800}, {600, 1150});
  const QRectF other = rectFromEdges(605, 1100, 800, 1200);
  EXPECT_FALSE(testing::runTask(fitOnce(&blocked, {other}, {})));
}

TEST(FeatureArrowWork, TheShoppingTargetGetsTheCartArrowAtTheStandardWidth) {
  // Has no planned arrow: the cart arrow is built from the caption's box and the shopping feature
  // alone. The width starts at 0.015 so that the change to 0.013 can be seen on the caller's
  // callout.
  PhotoCallout cta("Get yours here", PhotoCalloutOptions{.x = 0.25, .y = 0.65, .width = 0.6, .size = 0.062,
                                                         .rotation = 0, .arrowWidth = 0.015});
  const QRectF box = calloutLayout(cta, kPortraitFrame).bounds();
  const auto arrow = testing::runTask(fitOnce(&cta, {box}, {.feature = shoppingTarget()}));
  ASSERT_TRUE(arrow);
  EXPECT_EQ(arrow->toJson(), shoppingArrow(box, {box})->toJson());
  EXPECT_EQ(cta.arrowWidth(), 0.013);
}

}  // namespace
}  // namespace korvel::placement
