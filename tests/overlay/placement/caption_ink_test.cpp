#include "overlay/placement/caption_ink.h"

#include "overlay/model/callout_layout.h"
#include "overlay/placement/callout_placement.h"
#include "overlay/solver/feature_rects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace korvel::placement {
namespace {

using feature_solver::rectFromEdges;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Unturned, centred at (512, 1024): a narrow first line over a wider second one.
CaptionInk twoLines(double degrees = 0) {
  return CaptionInk(QPointF(512, 1024), degrees, QRectF(),
                    {rectFromEdges(-100, -40, 100, 0), rectFromEdges(-150, 0, 150, 40)});
}

PhotoCallout caption(std::string text, double rotation, std::optional<CalloutArrow> arrow = std::nullopt) {
  return PhotoCallout(std::move(text), PhotoCalloutOptions{.x = 0.4, .y = 0.5, .width = 0.6, .size = 0.062,
                                                           .rotation = rotation, .arrow = arrow});
}

QPointF unit(QPointF px) { return QPointF(px.x() / 1080, px.y() / 1920); }

CalloutArrow arrowFrom(QPointF startPx, QPointF endPx) {
  return CalloutArrow{unit(startPx), unit((startPx + endPx) / 2), unit(endPx)};
}

void expectNear(QPointF actual, QPointF expected) {
  EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
  EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
}

TEST(CaptionInk, FacingAnchorTakesTheSideAndTheOutermostLine) {
  const CaptionInk ink = twoLines();
  // Exactly 15 px below the lowest line is still beside the ink: it faces right, and the
  // wider second line gives the anchor, level with that line's middle.
  auto beside = ink.facingAnchor(QPointF(512 + 50, 1024 + 55));
  ASSERT_TRUE(beside);
  expectNear(beside->direction, QPointF(1, 0));
  expectNear(beside->anchor, QPointF(512 + 164, 1024 + 20));
  // A little further down it faces downwards, 14 px below the middle of the lowest edge.
  auto below = ink.facingAnchor(QPointF(512 + 50, 1024 + 55.01));
  ASSERT_TRUE(below);
  expectNear(below->direction, QPointF(0, 1));
  expectNear(below->anchor, QPointF(512, 1024 + 54));
  // Above: the top line is the outermost one on that side.
  auto above = ink.facingAnchor(QPointF(400, 900));
  ASSERT_TRUE(above);
  expectNear(above->anchor, QPointF(512, 1024 - 54));
  // On the vertical axis inside the band there is no side.
  EXPECT_FALSE(ink.facingAnchor(QPointF(512, 1030)));
  EXPECT_FALSE(CaptionInk(QPointF(512, 1024), 0, QRectF(), {}).facingAnchor(QPointF(0, 0)));
}

TEST(CaptionInk, ATurnedCaptionTurnsItsSides) {
  const CaptionInk ink = twoLines(90);
  // Straight right of the centre on the canvas is above the caption in its own frame.
  auto facing = ink.facingAnchor(QPointF(512 + 300, 1024));
  ASSERT_TRUE(facing);
  expectNear(facing->direction, QPointF(1, 0));
  expectNear(facing->anchor, QPointF(512 + 54, 1024));
  expectNear(ink.local(ink.world(QPointF(12.5, -3))), QPointF(12.5, -3));
  EXPECT_NEAR(ink.distance(QPointF(512 + 45, 1024)), 5, 1e-9);
}

TEST(CaptionInk, DistanceAndTailAnchors) {
  const CaptionInk single(QPointF(512, 1024), 0, QRectF(), {rectFromEdges(-100, -20, 100, 20)});
  // Beyond the top-left corner: one anchor above and one beside, the nearer first.
  const std::vector<QPointF> corner = single.tailAnchors(QPointF(512 - 130, 1024 - 60));
  ASSERT_EQ(corner.size(), 2u);
  expectNear(corner[0], QPointF(512 - 100, 1024 - 31.5));
  expectNear(corner[1], QPointF(512 - 111.5, 1024 - 20));
  // Inside the line: no anchor, no distance.
  EXPECT_TRUE(single.tailAnchors(QPointF(512, 1024)).empty());
  EXPECT_EQ(single.distance(QPointF(512, 1024)), 0);
  EXPECT_DOUBLE_EQ(single.distance(QPointF(512 + 103, 1024 + 24)), 5);
  // Inside the first of two lines only the second one offers anchors.
  const std::vector<QPointF> fromInside = twoLines().tailAnchors(QPointF(512, 1024 - 20));
  ASSERT_EQ(fromInside.size(), 1u);
  expectNear(fromInside[0], QPointF(512, 1024 - 11.5));

  const CaptionInk none(QPointF(512, 1024), 0, QRectF(), {});
  EXPECT_EQ(none.distance(QPointF(0, 0)), kInf);
  EXPECT_TRUE(none.tailAnchors(QPointF(0, 0)).empty());
  EXPECT_FALSE(intersects(none.outline(8), rectangle(QRectF(0, 0, 1080, 1920))));
}

TEST(CaptionInk, RectanglesThatShareAnEdgeDoNotIntersect) {
  EXPECT_FALSE(intersects(rectangle(QRectF(0, 0, 100, 100)), rectangle(QRectF(100, 0, 100, 100))));
  EXPECT_FALSE(intersects(rectangle(QRectF(0, 0, 100, 100)), rectangle(QRectF(0, 100, 100, 100))));
  EXPECT_TRUE(intersects(rectangle(QRectF(0, 0, 100, 100)), rectangle(QRectF(99, 0, 100, 100))));
}

TEST(CaptionInk, MeasuredCaptionsGiveTheirLines) {
  const PhotoCallout callout = caption("Soft silicone grip stays cool", 0);
  const CalloutLayout layout = calloutLayout(callout, kPortraitFrame);
  const CaptionInk ink(callout, layout);
  ASSERT_EQ(ink.lines().size(), 2u);
  EXPECT_EQ(ink.center(), layout.center);
  EXPECT_EQ(ink.bounds(), layout.bounds());
  for (const QRectF& r : ink.lines()) {
    EXPECT_NEAR(r.left(), -r.right(), 1e-9);  // centred lines
    EXPECT_GE(r.left() + ink.center().x(), ink.bounds().left());
  }
  EXPECT_LT(ink.lines()[0].bottom(), ink.lines()[1].bottom());

  const LandmarkCaptionInk landmark = landmarkCaptionInk(callout, layout);
  ASSERT_EQ(landmark.polygons.size(), 2u);
  const QRectF first = ink.lines()[0];
  ASSERT_EQ(landmark.polygons[0].size(), 4);
  expectNear(landmark.polygons[0][0], ink.world(QPointF(first.left() - 0.5, first.top() - 0.5)));
  expectNear(landmark.polygons[0][2], ink.world(QPointF(first.right() + 0.5, first.bottom() + 0.5)));
  const QPointF probe(100, 300);
  EXPECT_EQ(landmark.tailAnchors(probe), ink.tailAnchors(probe));
  EXPECT_EQ(landmark.facingAnchor(probe)->anchor, ink.facingAnchor(probe)->anchor);
}

TEST(CaptionInk, TailGapAndCrossingOfMeasuredCaptions) {
  const PhotoCallout plain = caption("Soft grip", -8);
  const CaptionInk ink(plain, calloutLayout(plain, kPortraitFrame));
  const QPointF inside = ink.world(ink.lines()[0].center());
  const QPointF above = ink.world(QPointF(ink.lines()[0].center().x(), ink.lines()[0].top() - 20));
  const QPointF farTip(900, 400);

  const PhotoCallout startsInside = caption("Soft grip", -8, arrowFrom(inside, farTip));
  const PhotoCallout startsAbove = caption("Soft grip", -8, arrowFrom(above, farTip));
  EXPECT_EQ(calloutCaptionTailGap(startsInside), 0);
  EXPECT_NEAR(calloutCaptionTailGap(startsAbove), 20, 1e-6);
  EXPECT_TRUE(calloutArrowIntersectsCaptionInk(startsInside, startsInside));
  EXPECT_FALSE(calloutArrowIntersectsCaptionInk(startsAbove, startsAbove));

  // Blank text or no arrow: nothing is measured.
  const PhotoCallout blank = caption("   ", -8, arrowFrom(inside, farTip));
  EXPECT_EQ(calloutCaptionTailGap(blank), kInf);
  EXPECT_FALSE(calloutArrowIntersectsCaptionInk(startsInside, blank));
  EXPECT_EQ(calloutCaptionTailGap(plain), kInf);
  EXPECT_FALSE(calloutArrowIntersectsCaptionInk(plain, startsInside));
  // Another callout's arrow through this caption.
  const PhotoCallout through = caption("Other", 0, arrowFrom(QPointF(inside.x() - 200, inside.y()), inside));
  EXPECT_TRUE(calloutArrowIntersectsCaptionInk(through, plain));
}

}  // namespace
}  // namespace korvel::placement
