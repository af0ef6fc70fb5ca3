/*
 * Runs the complete fit of a slide's callouts, taken in their order, and checks the promises the
 * result makes. A slide brings its callouts, protected regions and optional targets; `fit` passes
 * them through a placement job and returns the placed callouts with the number omitted and flags
 * for the outcome. Two helpers of the fit, the segment test and the decision on a relaxed second
 * pass, are also checked on their own. The hook reports each pass as it starts, which lets the
 * last test count passes that the result does not show.
 */
#include "overlay/placement/order_fitting.h"

#include "overlay/model/callout_layout.h"
#include "overlay/model/callout_painting.h"
#include "overlay/placement/feature_arrows.h"
#include "overlay/solver/feature_rects.h"
#include "support/async.h"
#include "support/placement_fixtures.h"
#include "support/png_output.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace korvel::placement {
namespace {

using feature_solver::containsPoint;
using feature_solver::grown;
using feature_solver::overlaps;
using feature_solver::pixels;
using feature_solver::rectFromEdges;

TEST(SegmentIntersectsRect, EndsInsideCrossingsAndEdgesAlone) {
  const QRectF r = rectFromEdges(10, 10, 20, 20);
  struct Case {
    const char* name;
    QPointF a, b;
    bool meets;
  };
  // The last segment lies on the line of the top edge, y 10, but begins at x 25, 5 px past the
  // right edge: sharing an edge's line is not enough to meet the rectangle.
  const std::vector<Case> cases = {
      {"an end inside", {15, 15}, {40, 40}, true},
      {"through it", {0, 15}, {30, 15}, true},
      {"beside it", {0, 30}, {30, 30}, false},
      {"along an edge's line outside it", {25, 10}, {40, 10}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(segmentIntersectsRect(c.a, c.b, r), c.meets);
  }
}

using Slide = testing::PlannedSlide;
using testing::plannedCallout;

Slide openingSlide() { return testing::openingBottleSlide(); }

// With the default, empty hooks the fit runs unobserved. Slide and hooks are copied into the
// worker.
AiCalloutFit fit(const Slide& slide, bool split, OrderFitHooks hooks = {}) {
  PlacementWorker<AiCalloutFit> worker = [=](PlacementPacer& pacer) {
    return fitAiCalloutOrderWork(pacer, slide.callouts, slide.protectedRegions, split, slide.targets, 0.062, hooks);
  };
  return testing::runTask(runPlacementJob<AiCalloutFit>(std::move(worker)));
}

// The box with its 10 px margin, so the limits tested against it hold for the margin as well as
// for the text.
QRectF box(const PhotoCallout& c) { return grown(calloutLayout(c, kPortraitFrame).bounds(), 10); }

// Draws the result for viewing and asserts nothing. The image is half the frame size, so the
// painter scales by 0.5 and all drawing stays in frame pixels.
void savePlaced(const Slide& slide, const AiCalloutFit& result, const QString& name) {
  QImage image(540, 960, QImage::Format_ARGB32);
  image.fill(QColor(90, 110, 120));
  QPainter painter(&image);
  painter.scale(0.5, 0.5);
  for (const QRectF& r : slide.protectedRegions) painter.fillRect(pixels(r), QColor(150, 130, 110));
  for (const auto& t : slide.targets) {
    if (t) painter.fillRect(pixels(t->rect), QColor(190, 90, 80));
  }
  paintCallouts(painter, kPortraitFrame, result.callouts);
  // The painter must finish before the image is saved, as it may still hold the image's paint
  // device.
  painter.end();
  testing::savePng(image, name);
}

TEST(OrderFitting, TheSplitOpeningPutsTheFirstAboveAndTheSecondBelow) {
  const Slide slide = openingSlide();
  const AiCalloutFit result = fit(slide, true);
  savePlaced(slide, result, "order_fitting_opening.png");
  // Stops the test before the indexing below if a callout was omitted.
  ASSERT_EQ(result.callouts.size(), 3u);
  EXPECT_EQ(result.omitted, 0);
  EXPECT_TRUE(result.requirementsMet);
  EXPECT_FALSE(result.reviewNote);
  // With the split, the band from 825.6 px (0.43) to 1113.6 px (0.58) stays free between the first
  // caption and the second.
  EXPECT_LE(box(result.callouts[0]).bottom(), 825.6);
  EXPECT_GE(box(result.callouts[1]).top(), 1113.6);
}

TEST(OrderFitting, NoCaptionCoversAPlannedTipOrATarget) {
  struct Case {
    const char* name;
    Slide slide;
    bool split;
  };
  const std::vector<Case> cases = {{"opening, split", testing::openingBottleSlide(), true},
                                   {"opening, free", testing::openingBottleSlide(), false},
                                   {"clean jar", testing::cleanJarSlide(), false},
                                   {"crowded box", testing::crowdedBoxSlide(), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AiCalloutFit result = fit(c.slide, c.split);
    for (const PhotoCallout& placed : result.callouts) {
      const QRectF b = box(placed);
      // Goes through the planned callouts, not the placed ones, so the tips of omitted callouts
      // and of all the others must stay clear too. The 8 px come on top of the box's own 10 px,
      // which keeps a tip 18 px from the text's bounds.
      for (const PhotoCallout& planned : c.slide.callouts) {
        if (planned.arrow()) {
          EXPECT_FALSE(containsPoint(grown(b, 8), photoPoint(planned.arrow()->end, kPortraitFrame))) << placed.text();
        }
      }
      for (const auto& t : c.slide.targets) EXPECT_FALSE(overlaps(grown(pixels(t->rect), 8), b)) << placed.text();
    }
  }
}

TEST(OrderFitting, TheRelaxedPassFollowsOnlyALongOrMissingTargetedChoice) {
  // Lengths are measured in frame fractions, and the limit is strict: 0.44 passes, 0.45 calls for
  // the relaxed pass.
  const CalloutArrow exactly{{0, 0.5}, {0.22, 0.5}, {0.44, 0.5}};
  const CalloutArrow longer{{0, 0.5}, {0.22, 0.5}, {0.45, 0.5}};
  struct Case {
    const char* name;
    // `chose` says whether a placement was found at all, and `chosen` is that placement's arrow. A
    // placement without an arrow is therefore different from none, and it does not bring on a
    // second pass.
    bool arrow, target, chose;
    std::optional<CalloutArrow> chosen;
    bool relaxed;
  };
  const std::vector<Case> cases = {
      {"arrow exactly 0.44 long", true, true, true, exactly, false},
      {"longer arrow", true, true, true, longer, true},
      {"nothing chosen", true, true, false, std::nullopt, true},
      {"chosen without arrow", true, true, true, std::nullopt, false},
      {"no target", true, false, false, std::nullopt, false},
      {"no arrow", false, true, false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(relaxedPassNeeded(c.arrow, c.target, c.chose, c.chosen), c.relaxed);
  }
}

TEST(OrderFitting, ABlankCalloutWithAnArrowStaysPut) {
  Slide slide = openingSlide();
  slide.callouts = {plannedCallout("", {0.3, 0.3}, QPointF(0.5, 0.6))};
  // An empty list is accepted and stands for no targets, so it need not match the number of
  // callouts.
  slide.targets.clear();
  const AiCalloutFit result = fit(slide, false);
  ASSERT_EQ(result.callouts.size(), 1u);
  EXPECT_EQ(result.callouts[0].x(), 0.3);
  EXPECT_EQ(result.callouts[0].y(), 0.3);
  ASSERT_TRUE(result.callouts[0].arrow());
  EXPECT_EQ(result.callouts[0].arrow()->end, QPointF(0.5, 0.6));
}

TEST(OrderFitting, AShoppingTargetLandsLowOnTheLeft) {
  Slide slide = openingSlide();
  slide.callouts = {plannedCallout("Get yours here", {0.6, 0.3}, shoppingTarget().rect.center())};
  slide.targets = {shoppingTarget()};
  const AiCalloutFit result = fit(slide, false);
  ASSERT_EQ(result.callouts.size(), 1u);
  const PhotoCallout& c = result.callouts[0];
  // Either outcome is accepted: the compact fit, or the regular one within x 0.38 and y 0.58 to
  // 0.76. The planned centre (0.6, 0.3) satisfies neither range, so an uncompacted caption must
  // have moved.
  EXPECT_TRUE(result.compacted || (c.x() <= 0.38 && c.y() >= 0.58 && c.y() <= 0.76)) << c.x() << ", " << c.y();
}

TEST(OrderFitting, AnUnplaceableCalloutIsOmittedAndTheNextPlaced) {
  Slide slide = openingSlide();
  slide.callouts = {plannedCallout("Supercalifragilisticexpialidociously", {0.3, 0.3}, std::nullopt),
                    plannedCallout("Made to last", {0.3, 0.7}, std::nullopt)};
  slide.targets.clear();
  const AiCalloutFit result = fit(slide, false);
  // An omitted callout leaves no gap in the result, so after an omission the positions in
  // `callouts` no longer match those in the plan.
  EXPECT_EQ(result.omitted, 1);
  ASSERT_EQ(result.callouts.size(), 1u);
  EXPECT_EQ(result.callouts[0].text(), "Made to last");
}

TEST(OrderFitting, OnlyATargetedArrowWithALongChoiceRunsTheRelaxedPass) {
  const Slide slide = openingSlide();
  std::vector<std::pair<std::size_t, bool>> passes;
  // The hook holds a reference to `passes`, so the copies made on the way into the job all write
  // to this one vector, which is read after the fit has returned.
  OrderFitHooks hooks{[&passes](std::size_t index, bool relaxed) { passes.emplace_back(index, relaxed); }};
  const AiCalloutFit result = fit(slide, false, hooks);
  // Callout 2 has no target: one pass. The targeted ones find short arrows beside the bottle.
  EXPECT_EQ(std::count(passes.begin(), passes.end(), std::make_pair(std::size_t(2), true)), 0);
  // Exactly one regular pass, which also proves that the hook was called; the zero count above
  // would hold for a hook that never ran.
  EXPECT_EQ(std::count(passes.begin(), passes.end(), std::make_pair(std::size_t(2), false)), 1);
  for (const PhotoCallout& c : result.callouts) {
    if (!c.arrow()) continue;
    const CalloutArrow& a = *c.arrow();
    const bool longArrow = std::hypot(a.end.x() - a.start.x(), a.end.y() - a.start.y()) > 0.44;
    EXPECT_FALSE(longArrow) << c.text();
  }
}

}  // namespace
}  // namespace korvel::placement
