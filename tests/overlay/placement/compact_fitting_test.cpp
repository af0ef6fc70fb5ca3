/*
 * Checks how a single caption is fitted in compact form. `planned` builds a callout, `compact`
 * runs the fitting coroutine as a placement job, and the tests read the optional callout that
 * comes back, which is empty when no width gives readable text. Callout positions are fractions of
 * a frame 1080 px wide and 1920 px high while boxes are in pixels, so the tests convert before
 * comparing the two.
 */
#include "overlay/placement/compact_fitting.h"

#include "overlay/model/callout_layout.h"
#include "overlay/solver/feature_rects.h"
#include "support/async.h"

#include <gtest/gtest.h>

namespace korvel::placement {
namespace {

using feature_solver::grown;
using feature_solver::overlaps;
using feature_solver::rectFromEdges;

// The plan is tilted by -8, so a result with rotation 0 shows that the fit itself straightened the
// caption.
PhotoCallout planned(std::string text, QPointF centre, std::optional<CalloutArrow> arrow = std::nullopt) {
  return PhotoCallout(std::move(text), PhotoCalloutOptions{.x = centre.x(), .y = centre.y(), .width = 0.5,
                                                           .size = 0.062, .rotation = -8, .arrow = arrow});
}

std::optional<PhotoCallout> compact(const PhotoCallout& callout, std::vector<QRectF> placedBoxes = {}) {
  // Capturing by value gives the worker its own copies of the callout and boxes, independent of
  // the caller's references.
  PlacementWorker<std::optional<PhotoCallout>> worker = [=](PlacementPacer& pacer) {
    return compactCalloutWork(pacer, callout, placedBoxes, {}, {}, 0.062);
  };
  return testing::runTask(runPlacementJob<std::optional<PhotoCallout>>(std::move(worker)));
}

// The caption box a placed callout takes, with the 10 px margin.
QRectF marginBox(const PhotoCallout& c) { return grown(calloutLayout(c, kPortraitFrame).bounds(), 10); }

TEST(CompactFitting, AnUnobstructedCaptionStaysAtItsPlannedCentreUnrotated) {
  struct Case {
    const char* name;
    QPointF centre;
  };
  for (const Case& c : std::vector<Case>{{"left of the middle", {0.3, 0.5}}, {"in the middle band", {0.5, 0.5}}}) {
    SCOPED_TRACE(c.name);
    const auto placed = compact(planned("Soft grip", c.centre));
    ASSERT_TRUE(placed);
    EXPECT_NEAR(placed->x(), c.centre.x(), 1e-12);
    EXPECT_NEAR(placed->y(), c.centre.y(), 1e-12);
    EXPECT_EQ(placed->rotation(), 0);
    EXPECT_EQ(placed->width(), 0.5);
  }
}

TEST(CompactFitting, KeepsClearOfPlacedBoxesAndItsOwnTip) {
  const PhotoCallout callout = planned("Soft grip", {0.4, 0.5});
  // Spans the planned centre, (0.4 * 1080, 0.5 * 1920) = (432, 960) px, so a caption that stayed
  // put would overlap it.
  const QRectF taken = rectFromEdges(300, 900, 700, 1020);
  const auto placed = compact(callout, {taken});
  ASSERT_TRUE(placed);
  EXPECT_FALSE(overlaps(marginBox(*placed), taken));

  const QPointF tip(432, 960);
  const auto aside = compact(planned("Soft grip", {0.4, 0.5}, CalloutArrow{{0.3, 0.3}, {0.35, 0.4}, {0.4, 0.5}}));
  ASSERT_TRUE(aside);
  EXPECT_FALSE(overlaps(marginBox(*aside), rectFromEdges(tip.x() - 8, tip.y() - 8, tip.x() + 8, tip.y() + 8)));
  ASSERT_TRUE(aside->arrow());
  EXPECT_EQ(aside->arrow()->end, QPointF(0.4, 0.5));  // the arrow is kept as it was
}

TEST(CompactFitting, ShoppingCopyOnlyLowOnTheLeft) {
  // Planned too far right and too high: the limits below are 0.38 * 1080 = 410.4 px and 0.58 *
  // 1920 = 1113.6 px.
  const auto placed = compact(planned("Get yours here", {0.6, 0.3}));
  ASSERT_TRUE(placed);
  EXPECT_LE(placed->x() * 1080, 410.4);
  EXPECT_GE(placed->y() * 1920, 1113.6);
}

TEST(CompactFitting, NoneWhenEveryWidthBreaksAWordOrTakesTooManyLines) {
  EXPECT_FALSE(compact(planned("Supercalifragilisticexpialidociously", {0.4, 0.5})));
  EXPECT_FALSE(compact(planned("One two three four five six seven eight nine ten eleven twelve thirteen fourteen "
                               "fifteen sixteen seventeen eighteen nineteen twenty",
                               {0.4, 0.5})));
}

TEST(CompactFitting, AWordSplitOverTwoLinesIsFound) {
  EXPECT_TRUE(breaksWord("Supercalifragilisticexpialidociously", 67, 400));
  EXPECT_FALSE(breaksWord("Soft grip that stays cool", 67, 400));
  // A line break in the text already separates the words, so it does not count as a split.
  EXPECT_FALSE(breaksWord("Soft\r\ngrip", 67, 400));
}

}  // namespace
}  // namespace korvel::placement
