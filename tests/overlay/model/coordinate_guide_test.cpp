/*
 * Pins down the guide that lays a labelled coordinate grid over a photo, first as plain numbers
 * and then as pixels. Size and label positions are checked without drawing. The rendering test
 * then decodes a real image in the same 540 by 960 frame, so the pixels it samples follow from
 * those positions. A photo without pixels must end in an exception.
 */
#include "overlay/model/coordinate_guide.h"

#include "support/async.h"
#include "support/png_output.h"

#include <QImage>
#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(CoordinateGuide, ScalesDownToTheLimitsButNeverUp) {
  struct Case {
    QSize photo;
    CoordinateGuideLimits limits;
    QSize guide;
  } cases[] = {
      {{1080, 1920}, {.maxHeight = 960, .maxWidth = 540}, {540, 960}},
      {{400, 700}, {.maxHeight = 960, .maxWidth = 540}, {400, 700}},
      {{1000, 1000}, {.maxHeight = 960, .maxWidth = 540}, {540, 540}},  // the width limits
      {{1000, 1000}, {}, {1000, 1000}},
      {{1001, 3}, {.maxWidth = 500}, {500, 1}},  // 1.4985 rounds to 1
      {{3, 3}, {.maxWidth = 1.5}, {2, 2}},       // 1.5 rounds away from zero
  };
  for (const Case& c : cases) EXPECT_EQ(coordinateGuideSize(c.photo, c.limits), c.guide) << c.photo.width();
}

TEST(CoordinateGuide, LabelsInEachStyle) {
  auto edge = coordinateGuideLabels(QSize(540, 960), true);
  // Nine inner lines per axis give 9 + 9 labels. Entry 0 belongs to the vertical line at 54 and
  // starts at 54 + 2; entry 1 belongs to the horizontal line at 96 and starts at 96 + 1.
  ASSERT_EQ(edge.size(), 18u);
  EXPECT_EQ(edge[0].text, "100");
  EXPECT_EQ(edge[0].topLeft, QPointF(56, 1));
  EXPECT_EQ(edge[1].topLeft, QPointF(2, 97));
  EXPECT_EQ(edge[17].text, "900");

  auto crossings = coordinateGuideLabels(QSize(540, 960), false);
  // One label per crossing, 9 * 9 = 81, with the second number running fastest.
  ASSERT_EQ(crossings.size(), 81u);
  EXPECT_EQ(crossings[0].text, "0.1,0.1");
  EXPECT_EQ(crossings[0].topLeft, QPointF(56, 98));
  EXPECT_EQ(crossings[1].text, "0.1,0.2");
  EXPECT_EQ(crossings[80].text, "0.9,0.9");
}

TEST(CoordinateGuide, DrawsTheGridOverThePhoto) {
  QImage photo(1080, 1920, QImage::Format_RGB32);
  photo.fill(QColor(30, 60, 90));
  for (bool thousandths : {true, false}) {
    QImage guide = QImage::fromData(testing::runTask(renderCalloutCoordinateGuide(photo, thousandths, {.maxHeight = 960, .maxWidth = 540})));
    ASSERT_EQ(guide.size(), QSize(540, 960));
    testing::savePng(guide, thousandths ? "coordinate_guide_thousandths.png" : "coordinate_guide_tenths.png");
    // Vertical lines at 54, 108, … 486; horizontal ones every 96. Sampled clear of the labels.
    for (int i = 1; i <= 9; ++i) {
      // pixel() carries alpha in its top byte, which the mask drops before the comparison.
      EXPECT_EQ(guide.pixel(54 * i, 140) & 0xFFFFFF, 0xC8B43Cu) << i;
      EXPECT_EQ(guide.pixel(20 + 54 * (i - 1), 96 * i) & 0xFFFFFF, 0xC8B43Cu) << i;
    }
    EXPECT_EQ(guide.pixel(53, 140) & 0xFFFFFF, 0x1E3C5Au);
    EXPECT_EQ(guide.pixel(0, 140) & 0xFFFFFF, 0x1E3C5Au);  // no line on the frame edge
    // A label beside the first crossing (tenths) or next to the first line's top (thousandths).
    QPoint label = thousandths ? QPoint(56, 1) : QPoint(56, 98);
    // The window starts 2 pixels right of the line at 54 and ends well before 108, so the grid
    // itself adds nothing to the count. The colour test is loose because smoothed glyph edges
    // blend with the photo.
    int yellow = 0;
    for (int y = label.y(); y < label.y() + 12; ++y)
      for (int x = label.x(); x < label.x() + 14; ++x) {
        QRgb c = guide.pixel(x, y);
        yellow += qRed(c) > 180 && qGreen(c) > 160 && qBlue(c) < 110;
      }
    EXPECT_GT(yellow, 3);
  }
}

TEST(CoordinateGuide, AnEmptyPhotoFailsWithASentence) {
  EXPECT_THROW(testing::runTask(renderCalloutCoordinateGuide(QImage(), true)), std::runtime_error);
}

}  // namespace
}  // namespace korvel
