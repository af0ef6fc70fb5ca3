/*
 * Pins down the geometry of a callout on a photo. `calloutLayout` turns fractions of the frame
 * into a centre, a font size, a rotation in radians and a painter holding the wrapped text.
 * Automatic callouts are then moved into one of the regions from `captionSafeRegions` and shrunk
 * until they fit, while manual ones keep their place and size. The `detail::safeCaptionCenter` and
 * `layoutCalloutText` steps are also tested alone, so a wrong number can be traced to the step
 * that made it.
 */
#include "overlay/model/callout_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace korvel {
namespace {

const std::string kLong = "Leakproof lid keeps every drop inside your bag all day long";

TEST(CalloutLayout, HalfSizeFrameGivesHalfOfEveryMeasure) {
  PhotoCallout callout(kLong, {.x = 0.4, .y = 0.5, .width = 0.6, .size = 0.06, .rotation = 5});
  CalloutLayout full = calloutLayout(callout, QSizeF(1080, 1920));
  CalloutLayout half = calloutLayout(callout, QSizeF(540, 960));
  EXPECT_DOUBLE_EQ(full.scale, 1);
  EXPECT_DOUBLE_EQ(half.scale, 0.5);
  // Both frames share one reference canvas, 1080 wide, and `scale` is the frame's width over it:
  // 540 / 1080 = 0.5. Text therefore breaks into the same lines at either size.
  EXPECT_EQ(referenceCanvas(QSizeF(540, 960)), QSizeF(1080, 1920));
  EXPECT_DOUBLE_EQ(half.center.x(), full.center.x() / 2);
  EXPECT_DOUBLE_EQ(half.center.y(), full.center.y() / 2);
  EXPECT_DOUBLE_EQ(half.fontSize, full.fontSize / 2);
  EXPECT_DOUBLE_EQ(half.textSize().width(), full.textSize().width() / 2);
  EXPECT_DOUBLE_EQ(half.textSize().height(), full.textSize().height() / 2);
  EXPECT_DOUBLE_EQ(full.rotation, 5 * M_PI / 180);
  // The layout keeps the unrounded 64.8; rounding to whole pixels happens in the text painter.
  EXPECT_DOUBLE_EQ(full.fontSize, 0.06 * 1080);
}

TEST(CalloutLayout, WrappedTextIsExactlyAsWideAsItsMaximumLine) {
  PhotoCallout automatic(kLong, {.x = 0.4, .y = 0.5, .width = 0.9, .size = 0.05});
  PhotoCallout manual(kLong, {.x = 0.5, .y = 0.5, .width = 0.9, .size = 0.05, .manualPlacement = true});
  CalloutLayout a = calloutLayout(automatic, kPortraitFrame);
  CalloutLayout m = calloutLayout(manual, kPortraitFrame);
  // Both callouts ask for 0.9 of the width. The automatic one is held to 0.68 × 1080 = 734.4,
  // while the manual one gets its full 0.9 × 1080 = 972 and so needs fewer lines.
  EXPECT_DOUBLE_EQ(a.painter.maxLineWidth(), 734.4);
  EXPECT_DOUBLE_EQ(a.textSize().width(), 734.4);
  EXPECT_GT(a.painter.lineCount(), 1);
  EXPECT_DOUBLE_EQ(m.painter.maxLineWidth(), 972);
  EXPECT_DOUBLE_EQ(m.textSize().width(), 972);
  EXPECT_LT(m.painter.lineCount(), a.painter.lineCount());

  // A short text is as wide as its one line.
  CalloutLayout shortText = calloutLayout(PhotoCallout("Lid", {.x = 0.4, .y = 0.5}), kPortraitFrame);
  EXPECT_EQ(shortText.painter.lineCount(), 1);
  EXPECT_GT(shortText.textSize().width(), 50);
  EXPECT_LT(shortText.textSize().width(), 200);
}

TEST(CalloutLayout, LinesAreOneAndTwelveHundredthsOfTheRoundedFontSizeApart) {
  // 0.064 × 1080 = 69.12 rounds to 69; 0.0625 × 1080 = 67.5 rounds away from zero to 68.
  CalloutTextPainter two = layoutCalloutText("Soft\ngrip", 69.12, 600);
  EXPECT_EQ(two.fontSize(), 69);
  EXPECT_EQ(two.lineCount(), 2);
  EXPECT_DOUBLE_EQ(two.size().height(), 2 * 1.12 * 69);
  EXPECT_EQ(layoutCalloutText("Soft", 67.5, 600).fontSize(), 68);
  // The text engine refuses sizes below one pixel: such a block is empty rather than a warning.
  CalloutTextPainter none = layoutCalloutText("Soft", 0.4, 600);
  EXPECT_EQ(none.fontSize(), 0);
  EXPECT_TRUE(none.size().isEmpty());
  EXPECT_TRUE(none.glyphs().isEmpty());
}

TEST(CalloutLayout, AutomaticCalloutMovesIntoTheNearestSafeRegion) {
  PhotoCallout callout("Keeps drinks cold for a whole day", {.x = 0.95, .y = 0.7, .width = 0.4, .size = 0.05,
                                                             .rotation = 0});
  CalloutLayout layout = calloutLayout(callout, kPortraitFrame);
  QRectF bounds = layout.bounds();
  // The callout asks for x = 0.95 × 1080 = 1026, past the tall region's right edge at 0.75 × 1080
  // = 810. It moves left just until its bounds touch that edge, and y stays at 0.7 × 1920 = 1344.
  EXPECT_NEAR(layout.center.x(), 810 - bounds.width() / 2, 1e-9);
  EXPECT_DOUBLE_EQ(layout.center.y(), 1344);
  EXPECT_DOUBLE_EQ(layout.fontSize, 54);  // it fitted: nothing shrank
}

TEST(CalloutLayout, SafeCentreFallsBackToTheWideBandForWideCaptions) {
  // Bounds of 760 × 200: wider than the tall region's 756, within the band's 972 × 307.2.
  double fontSize = 50;
  // The bounds add 0.08 of the font size on each side of the text, 8 in all at size 50, so a text
  // of 752 × 192 gives the wanted 760 × 200.
  QSizeF text(760 - 0.16 * fontSize, 200 - 0.16 * fontSize);
  auto centre = detail::safeCaptionCenter(text, QPointF(540, 1500), kPortraitFrame, fontSize, 0);
  ASSERT_TRUE(centre);
  // The band runs from y = 422.4 to 729.6. Bounds 200 high keep their centre 100 away from both
  // edges, which leaves 522.4 to 629.6, far above the requested 1500.
  EXPECT_GE(centre->y(), 522.4 - 1e-9);
  EXPECT_LE(centre->y(), 629.6 + 1e-9);
  // Bounds 1001.6 wide exceed even the band's 972, so there is no centre to return, and the caller
  // has to handle that.
  EXPECT_FALSE(detail::safeCaptionCenter(QSizeF(1000, 100), QPointF(540, 500), kPortraitFrame, 10, 0));

  // A tie between the two regions goes to the first.
  auto tie = detail::safeCaptionCenter(QSizeF(100, 50), QPointF(300, 500), kPortraitFrame, 10, 0);
  ASSERT_TRUE(tie);
  // The point fits as it is, so it comes back unmoved.
  EXPECT_EQ(*tie, QPointF(300, 500));

  // No frame is passed here, yet the result matches the one for `kPortraitFrame`.
  auto placed = placeMeasuredCaption(text, QPointF(540, 1500), fontSize, 0);
  EXPECT_EQ(placed.center, *centre);
  EXPECT_DOUBLE_EQ(placed.bounds.width(), 760);
}

TEST(CalloutLayout, OversizedCaptionsShrinkUnlessTheirSizeIsFixed) {
  std::string huge;
  for (int i = 0; i < 12; ++i) huge += "Huge words ";
  PhotoCallout shrinking(huge, {.x = 0.5, .y = 0.5, .width = 0.9, .size = 0.09, .rotation = 30});
  PhotoCallout fixed(huge, {.x = 0.5, .y = 0.5, .width = 0.9, .size = 0.09, .rotation = 30,
                            .preserveFontSize = true});

  CalloutLayout f = calloutLayout(fixed, kPortraitFrame);
  // The fixed callout keeps its own centre and full size, although the same text has to shrink
  // when `preserveFontSize` is off.
  EXPECT_EQ(f.center, QPointF(540, 960));
  EXPECT_DOUBLE_EQ(f.fontSize, 0.09 * 1080);

  CalloutLayout s = calloutLayout(shrinking, kPortraitFrame);
  // After n steps the size is 97.2 × 0.94^n, for example 85.89 after two. The logarithm recovers
  // n, which must come out whole.
  double steps = std::log(s.fontSize / (0.09 * 1080)) / std::log(0.94);
  EXPECT_GE(steps, 1);
  EXPECT_NEAR(steps, std::round(steps), 1e-9);  // whole 6 % steps
  QRectF bounds = s.bounds();
  auto regions = captionSafeRegions(kPortraitFrame);
  bool inside = false;
  // The small margin absorbs floating-point error when the bounds lie exactly on a region's edge.
  for (const QRectF& r : regions) inside |= r.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(bounds);
  EXPECT_TRUE(inside);
  // One step less would not have fitted.
  CalloutTextPainter bigger = layoutCalloutText(QString::fromStdString(huge), s.fontSize / 0.94, 734.4);
  EXPECT_FALSE(detail::safeCaptionCenter(bigger.size(), QPointF(540, 960), kPortraitFrame, s.fontSize / 0.94,
                                         s.rotation));
}

TEST(CalloutLayout, TheShrinkLoopEndsForTheLongestLargestText) {
  // 180 characters with no place to break, at the largest size, turned as far as allowed.
  PhotoCallout callout(std::string(180, 'W'), {.x = 0.9, .y = 0.1, .width = 0.9, .size = 0.09, .rotation = -30});
  // At this height the two regions are only 0.6 × 400 = 240 and 0.16 × 400 = 64 high, so the text
  // needs many steps to fit, and the size must still stay above zero.
  CalloutLayout layout = calloutLayout(callout, QSizeF(1080, 400));
  EXPECT_GT(layout.fontSize, 0);
  EXPECT_LT(layout.fontSize, 0.09 * 1080);
}

TEST(CalloutLayout, ManualCalloutsStayWhereTheUserPutThem) {
  std::string huge(120, 'M');
  PhotoCallout callout(huge, {.x = -0.5, .y = 1.5, .width = 0.9, .size = 0.09, .rotation = 90,
                              .manualPlacement = true});
  CalloutLayout layout = calloutLayout(callout, kPortraitFrame);
  // The centre is -0.5 × 1080 and 1.5 × 1920, well outside the frame: manual positions are not
  // clamped.
  EXPECT_EQ(layout.center, QPointF(-540, 2880));
  EXPECT_DOUBLE_EQ(layout.fontSize, 0.09 * 1080);
}

TEST(CalloutLayout, HitTestFollowsTheCaptionsOwnAxes) {
  PhotoCallout callout("Hit me", {.x = 0.4, .y = 0.5, .rotation = 30});
  CalloutLayout layout = calloutLayout(callout, kPortraitFrame);
  double half = layout.textSize().width() / 2;
  // Unit vector along the text line, so the offsets below are measured in the caption's own
  // direction.
  QPointF axis(std::cos(layout.rotation), std::sin(layout.rotation));
  EXPECT_TRUE(layout.contains(layout.center));
  // The touch area reaches 10 beyond the text: 9 hits and 11 misses.
  EXPECT_TRUE(layout.contains(layout.center + axis * (half + 9)));
  EXPECT_FALSE(layout.contains(layout.center + axis * (half + 11)));
  EXPECT_TRUE(layout.contains(layout.center - axis * (half + 10)));  // left edge inclusive
  // At 30° this offset lies sin 30° = half its length across the text line, which is beyond the
  // caption's height.
  EXPECT_FALSE(layout.contains(layout.center + QPointF(half + 9, 0)));  // not along the screen's axis
}

TEST(CalloutLayout, WorkerThreadsMeasureAlike) {
  // Placement workers measure off the UI thread, each with its own cache.
  PhotoCallout callout(kLong, {.x = 0.6, .y = 0.45, .width = 0.55, .size = 0.07, .rotation = 12});
  CalloutLayout here = calloutLayout(callout, QSizeF(720, 1280));
  CalloutLayout there;
  std::thread worker([&] { there = calloutLayout(callout, QSizeF(720, 1280)); });
  // `there` is written by the worker, so it may be read only after the join.
  worker.join();
  EXPECT_EQ(there.center, here.center);
  EXPECT_EQ(there.textSize(), here.textSize());
  EXPECT_DOUBLE_EQ(there.fontSize, here.fontSize);
  EXPECT_EQ(there.painter.glyphs().boundingRect(), here.painter.glyphs().boundingRect());
}

TEST(CalloutLayout, ArrowPointSafety) {
  struct Case {
    QPointF p;
    bool safe;
  } cases[] = {
      {{0.9, 0.3}, true},  {{0.9, 0.5}, false},  {{0.77, 0.5}, true},  {{0.5, 0.2}, false},
      {{0.5, 0.83}, true}, {{0.5, 0.831}, false}, {{0.03, 0.5}, false}, {{0.96, 0.39}, true},
      {{NAN, 0.5}, false}, {{0.5, NAN}, false},  {{INFINITY, 0.5}, false}, {{0.5, -INFINITY}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(calloutArrowPointIsSafe(c.p), c.safe) << c.p.x() << ", " << c.p.y();
}

TEST(CalloutLayout, SafeRegionsOfAFrame) {
  auto regions = captionSafeRegions(QSizeF(1000, 1000));
  // The tall region spans 5 % to 75 % across and 22 % to 82 % down. The wide band reaches 95 %
  // across but ends at 38 % down, so the two overlap at the top.
  EXPECT_EQ(regions[0], QRectF(QPointF(50, 220), QPointF(750, 820)));
  EXPECT_EQ(regions[1], QRectF(QPointF(50, 220), QPointF(950, 380)));
}

}  // namespace
}  // namespace korvel
