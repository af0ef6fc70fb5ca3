#include "overlay/model/callout_artwork.h"
#include "overlay/model/callout_layout.h"

#include <QPolygonF>
#include <gtest/gtest.h>

#include <cmath>

namespace korvel {
namespace {

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

TEST(CalloutArrowArtwork, PressureTablesSwellAndTaper) {
  const auto& shaft = detail::shaftPressure();
  ASSERT_EQ(shaft.size(), 57u);
  EXPECT_NEAR(shaft[0], 0.15, 1e-12);
  EXPECT_EQ(std::max_element(shaft.begin(), shaft.end()) - shaft.begin(), 50);
  EXPECT_NEAR(shaft[50], 0.514, 5e-4);
  const double tail[] = {0.458, 0.366, 0.273, 0.181, 0.090, 0.025};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(shaft[51 + i], tail[i], 5e-4) << 51 + i;

  const auto& wing = detail::wingPressure();
  ASSERT_EQ(wing.size(), 21u);
  EXPECT_NEAR(wing[0], 0.144, 1e-12);
  EXPECT_NEAR(wing[20], 0.144, 1e-9);
  EXPECT_NEAR(wing[10], 0.458, 5e-4);
  for (int i = 0; i < 10; ++i) EXPECT_NEAR(wing[i], wing[20 - i], 1e-9);
}

// A straight arrow from the left to the right of a 1080 × 1920 frame.
CalloutArrow straight(double fromX, double toX, double y = 0.5) {
  return CalloutArrow{QPointF(fromX, y), QPointF((fromX + toX) / 2, y), QPointF(toX, y)};
}

TEST(CalloutArrowArtwork, ShaftHalfWidthsFollowThePressure) {
  RibbonContours contours;
  CalloutArrowArtwork art = calloutArrowArtwork(straight(0.1, 0.9), kPortraitFrame, 0.013, &contours);
  ASSERT_EQ(contours.size(), 3u);
  const auto& shaft = contours[0];
  ASSERT_EQ(shaft.size(), 114u);
  auto halfWidth = [&](int i) { return distance(shaft[i], shaft[113 - i]) / 2; };
  EXPECT_NEAR(halfWidth(0), 0.15 * 14.04, 1e-9);
  EXPECT_NEAR(halfWidth(50), 7.2, 0.05);
  EXPECT_NEAR(halfWidth(56), 0.025 * 14.04, 1e-9);
  EXPECT_EQ(art.points.size(), 114u + 2 * 42u);
  EXPECT_EQ(art.points.front(), shaft.front());
}

TEST(CalloutArrowArtwork, HeadLengthIsCappedByWidthAndByArrowLength) {
  struct Case {
    double from, to, head;
  } cases[] = {
      {0.1, 0.9, 1080 * 0.0364},  // long: the width cap
      {0.4, 0.4 + 100.0 / 1080, 32},
      {0.4, 0.4 + 20.0 / 1080, 14},
  };
  for (const Case& c : cases) {
    RibbonContours contours;
    calloutArrowArtwork(straight(c.from, c.to), kPortraitFrame, 0.013, &contours);
    ASSERT_EQ(contours.size(), 3u);
    for (int wing = 1; wing <= 2; ++wing) {
      // The wing's centre line starts at its tip W = P − u·h ± n·0.52h.
      QPointF w = (contours[wing][0] + contours[wing][41]) / 2;
      EXPECT_NEAR(c.to * 1080 - w.x(), c.head, 1e-6);
      EXPECT_NEAR(std::fabs(w.y() - 960), 0.52 * c.head, 1e-6);
    }
    EXPECT_LT(contours[1][0].y(), 960);  // the s = −1 wing first
  }
}

TEST(CalloutArrowArtwork, DegenerateArrowsStillGiveAValidOutline) {
  // Control at the tip: the head points along start → tip.
  RibbonContours contours;
  CalloutArrow bent{QPointF(0.2, 0.5), QPointF(0.6, 0.5), QPointF(0.6, 0.5)};
  calloutArrowArtwork(bent, kPortraitFrame, 0.013, &contours);
  ASSERT_EQ(contours.size(), 3u);
  QPointF w = (contours[1][0] + contours[1][41]) / 2;
  EXPECT_LT(w.x(), 0.6 * 1080);

  // All three points equal: no head, one finite polygon.
  contours.clear();
  CalloutArrow dot{QPointF(0.5, 0.5), QPointF(0.5, 0.5), QPointF(0.5, 0.5)};
  CalloutArrowArtwork art = calloutArrowArtwork(dot, kPortraitFrame, 0.013, &contours);
  EXPECT_EQ(contours.size(), 1u);
  EXPECT_EQ(art.points.size(), 114u);
  for (QPointF p : art.points) EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()));
  EXPECT_FALSE(art.path.isEmpty());
}

TEST(CalloutArrowArtwork, OverlappingRibbonsNeverCutHoles) {
  // The two wings are mirror images, so they run opposite ways round; the filled outline must
  // still be the union of the ribbons wherever they overlap near the tip.
  RibbonContours contours;
  CalloutArrowArtwork art = calloutArrowArtwork(straight(0.1, 0.9), kPortraitFrame, 0.013, &contours);
  std::vector<QPainterPath> ribbons;
  for (const auto& c : contours) {
    QPainterPath ribbon;
    ribbon.setFillRule(Qt::WindingFill);
    ribbon.addPolygon(QPolygonF(c.begin(), c.end()));
    ribbons.push_back(ribbon);
  }
  QPointF tip(0.9 * 1080, 960);
  int overlapping = 0;
  for (double dx = -12; dx <= 1; dx += 0.25) {
    for (double dy = -6; dy <= 6; dy += 0.25) {
      QPointF p = tip + QPointF(dx, dy);
      int inside = 0;
      for (const QPainterPath& r : ribbons) inside += r.contains(p);
      if (inside > 1) ++overlapping;
      if (inside > 0) EXPECT_TRUE(art.path.contains(p)) << dx << ", " << dy;
    }
  }
  EXPECT_GT(overlapping, 0);
  EXPECT_FALSE(art.path.contains(QPointF(540, 980)));
}

TEST(GeneratedCalloutFitsSafeZone, CaptionAndEveryArrowPointMustBeSafe) {
  CalloutArrow inside{QPointF(0.3, 0.4), QPointF(0.35, 0.5), QPointF(0.4, 0.6)};
  CalloutArrow intoRail{QPointF(0.3, 0.4), QPointF(0.6, 0.5), QPointF(0.9, 0.6)};
  PhotoCallout good("Soft grip", {.x = 0.3, .y = 0.3, .size = 0.05, .rotation = 0, .arrow = inside});
  EXPECT_TRUE(generatedCalloutFitsSafeZone(good));

  PhotoCallout rail("Soft grip", {.x = 0.3, .y = 0.3, .size = 0.05, .rotation = 0, .arrow = intoRail});
  EXPECT_FALSE(generatedCalloutFitsSafeZone(rail));
  // The caption is measured where it stands, not moved into a region first.
  PhotoCallout high("Soft grip", {.x = 0.3, .y = 0.1, .size = 0.05, .rotation = 0, .arrow = inside});
  EXPECT_FALSE(generatedCalloutFitsSafeZone(high));
  EXPECT_FALSE(generatedCalloutFitsSafeZone(PhotoCallout("Soft grip", {.x = 0.3, .y = 0.3})));
  EXPECT_FALSE(generatedCalloutFitsSafeZone(PhotoCallout("  ", {.x = 0.3, .y = 0.3, .arrow = inside})));
  // Out-of-range records raise the record's own error instead of answering.
  PhotoCallout outside("Soft grip", {.x = 1.5, .y = 0.3, .arrow = inside});
  EXPECT_THROW(generatedCalloutFitsSafeZone(outside), FormatException);
}

}  // namespace
}  // namespace korvel
