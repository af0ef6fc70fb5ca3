/*
 * Checks when a preview's content may be built and when its loading bar moves. One
 * DeferredPreviewState is driven by hand through its cycle: build returns a step,
 * placeholderPainted reports the paint that step asked for, and built records that content exists.
 * The paint observer and the loading bar rules are tested by themselves, with plain rectangles and
 * numbers in place of a window.
 */
#include "views/deferred_preview.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(DeferredPreview, WaitsForItsPaintThenForTheScrollToSlow) {
  DeferredPreviewState state;
  const QVariant first(QStringLiteral("photo-1"));
  auto step = state.build(first, false, false);
  EXPECT_TRUE(step.observePaint);
  EXPECT_FALSE(step.buildNow);
  EXPECT_FALSE(state.placeholderPainted(QStringLiteral("stale"), first)) << "a report for an old request";
  ASSERT_TRUE(state.placeholderPainted(first, first));
  EXPECT_FALSE(state.placeholderPainted(first, first)) << "reported once";

  step = state.build(first, false, true);  // a fast fling
  EXPECT_TRUE(step.retryAfterFrame);
  EXPECT_FALSE(step.showBuilt);
  step = state.build(first, false, false);
  ASSERT_TRUE(step.buildNow);
  state.built(first);

  // A new request keeps the old content while it waits.
  const QVariant second(QStringLiteral("photo-2"));
  step = state.build(second, false, true);
  EXPECT_TRUE(step.retryAfterFrame);
  // True here because built(first) ran; during the first fling nothing had been built, so there
  // was nothing to keep showing.
  EXPECT_TRUE(step.showBuilt);
  EXPECT_FALSE(step.observePaint) << "painted stays set";
  step = state.build(second, false, false);
  EXPECT_TRUE(step.buildNow);
}

TEST(DeferredPreview, UnderACentredPreviewBuildsInTheFirstBuild) {
  DeferredPreviewState state;
  const auto step = state.build(QStringLiteral("photo-1"), true, true);
  EXPECT_TRUE(step.buildNow);
  EXPECT_TRUE(step.showBuilt);
  EXPECT_FALSE(step.observePaint);
}

TEST(DeferredPreview, OnlyAFastScrollDefers) {
  EXPECT_FALSE(previewDeferred({}));
  // The limit itself still builds, and each axis is judged by its size without the sign.
  EXPECT_FALSE(previewDeferred({kPreviewDeferVelocity, -kPreviewDeferVelocity}));
  EXPECT_TRUE(previewDeferred({0, -kPreviewDeferVelocity - 1}));
}

TEST(PreviewPaint, ReportsOncePerValueWhenSeen) {
  PreviewPaintObserver observer;
  const QRectF clip(0, 0, 400, 800);
  const QRectF below(0, 900, 100, 100);
  EXPECT_FALSE(observer.paint(QVariant(), QRectF(0, 0, 10, 10), clip)) << "no value never reports";
  EXPECT_FALSE(observer.paint(1, below, clip));
  // Moved up by 200 the box spans 700 to 800, inside the clip that ends at 800.
  EXPECT_TRUE(observer.paint(1, below.translated(0, -200), clip));
  EXPECT_FALSE(observer.paint(1, below.translated(0, -200), clip));
  EXPECT_TRUE(observer.paint(2, QRectF(0, 5000, 0, 10), clip)) << "an empty box reports at once";
}

TEST(LoadingBar, SegmentRestsInTheMiddleAndSweepsAcross) {
  const auto rest = loadingBarSegment(1000, kLoadingBarRestPhase);
  EXPECT_DOUBLE_EQ(rest.first, 340);
  EXPECT_DOUBLE_EQ(rest.second, 660);
  // At phase 0 the segment ends at the left edge and at phase 1 it starts at the right one, so a
  // repeat shows no jump.
  EXPECT_DOUBLE_EQ(loadingBarSegment(1000, 0).second, 0);
  EXPECT_DOUBLE_EQ(loadingBarSegment(1000, 1).first, 1000);
  EXPECT_FALSE(loadingBarRunning(false, false));
  EXPECT_FALSE(loadingBarRunning(true, true));
  EXPECT_TRUE(loadingBarRunning(true, false));
}

}  // namespace
}  // namespace korvel
