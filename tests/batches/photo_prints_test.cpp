/*
 * Checks the layout numbers behind the photo prints strip, without a window: sizes, positions and
 * tilts from photoPrintsGeometry, then the scroll key, print key and label texts. A strip 400 wide
 * serves throughout, so the expected values can be worked out by hand.
 */
#include "batches/photo_prints.h"

#include <gtest/gtest.h>

#include <numbers>

namespace korvel {
namespace {

// Three degrees in radians, as pi / 60 = 180 / 60 degrees; the QML side's rotation is in degrees.
constexpr double kTilt = std::numbers::pi / 60;

TEST(PhotoPrintsGeometry, OneSlideIsOneWidePrintTiltedLeft) {
  const PhotoPrintsGeometry g = photoPrintsGeometry(400, 1);
  ASSERT_EQ(g.prints.size(), 1u);
  EXPECT_DOUBLE_EQ(g.printWidth, 386);
  EXPECT_DOUBLE_EQ(g.contentWidth, 400) << "no scrolling";
  EXPECT_DOUBLE_EQ(g.prints[0].left, 7);
  EXPECT_DOUBLE_EQ(g.prints[0].top, 5);
  EXPECT_DOUBLE_EQ(g.prints[0].height, 77);
  EXPECT_DOUBLE_EQ(g.prints[0].rotation, -kTilt) << "-3 degrees";
}

TEST(PhotoPrintsGeometry, SevenFillTheWidthAndMoreScrollByOneStepEach) {
  struct Case {
    int count;
    double scroll;  // content width beyond the strip
  };
  const PhotoPrintsGeometry seven = photoPrintsGeometry(400, 7);
  // Seven prints overlapping by 9 between margins of 7 give 7w - 54 = 386, so w is about 62.86 and
  // a step 53.86. Twenty prints therefore scroll by 20 - 7 = 13 steps.
  for (const Case& c : {Case{7, 0}, Case{8, seven.step}, Case{20, 13 * seven.step}}) {
    SCOPED_TRACE(c.count);
    const PhotoPrintsGeometry g = photoPrintsGeometry(400, c.count);
    EXPECT_EQ(g.visible, 7);
    EXPECT_DOUBLE_EQ(g.printWidth, seven.printWidth) << "more prints keep the width of seven";
    EXPECT_DOUBLE_EQ(g.step, g.printWidth - 9);
    EXPECT_DOUBLE_EQ(g.contentWidth, 400 + c.scroll);
    ASSERT_EQ(int(g.prints.size()), c.count);
    for (int i = 0; i < c.count; ++i) EXPECT_DOUBLE_EQ(g.prints[i].rotation, i % 2 ? kTilt : -kTilt) << i;
  }
  // Seven prints end exactly 7 before the strip's right edge.
  const PhotoPrint& last = seven.prints.back();
  EXPECT_NEAR(last.left + last.width, 393, 1e-9);
  EXPECT_NEAR(seven.prints[1].left - (seven.prints[0].left + seven.printWidth), -9, 1e-9) << "neighbours overlap by 9";
}

TEST(PhotoPrintsGeometry, KeysAndLabels) {
  EXPECT_EQ(photoPrintsScrollKey("p1"), "batch-prints-p1");
  EXPECT_EQ(photoPrintKey("p1", "s2"), "batch-print-p1-s2");
  EXPECT_EQ(photoPrintLabel(0, 8), "Photo 1 of 8");
}

}  // namespace
}  // namespace korvel
