/*
 * Pins down the geometry behind direct arrow routes: recognising shopping copy, joining broken
 * caption lines, arrow cost, crossings, reserved points and the space captions compete for. One
 * table feeds single values through a common numeric comparison, and a second test follows
 * `CaptionSpace` from its envelope to the coverage charged for a box. Arrows and regions are given
 * as fractions of a 1080 by 1920 px frame, whereas spans, costs and envelopes come out in pixels.
 */
#include "overlay/placement/direct_route_geometry.h"

#include <gtest/gtest.h>

#include <limits>

namespace korvel::placement {
namespace {

// With the control point at the midpoint the curve is the straight chord, so its length can be
// worked out by hand from the two ends.
CalloutArrow straight(QPointF start, QPointF end) { return CalloutArrow{start, (start + end) / 2, end}; }

PhotoCallout withArrow(std::string text, double y, CalloutArrow arrow) {
  return PhotoCallout(std::move(text), PhotoCalloutOptions{.x = 0.35, .y = y, .width = 0.6, .size = 0.062,
                                                           .rotation = 0, .arrow = arrow});
}

// One measured value (truth values as 0 or 1) and what it should be.
struct Row {
  // Taking any convertible types lets truth values, spans and costs share one table; the 1e-9
  // tolerance used later still tells 0 from 1.
  template <typename A, typename E>
  Row(const char* n, A a, E e) : name(n), actual(double(a)), expected(double(e)) {}
  const char* name;
  double actual;
  double expected;
};

TEST(DirectRouteGeometry, EdgeCases) {
  // A horizontal arrow of 24 segments of 25 px from x = 100 px; samples 5 to 12 (200 px) lie in
  // the region, before the last three segments.
  const CalloutArrow across = straight({100 / 1080.0, 0.5}, {700 / 1080.0, 0.5});
  // Samples 5 and 12 lie at 225 and 400 px; their outer neighbours, at 200 and 425 px, fall
  // outside 220 to 410 px.
  const QRectF region(QPointF(220 / 1080.0, 0.4), QPointF(410 / 1080.0, 0.6));
  // Only the tip's last three segments run through this one.
  const QRectF nearTip(QPointF(630 / 1080.0, 0.4), QPointF(710 / 1080.0, 0.6));
  const CalloutArrow a = straight({0.2, 0.3}, {0.8, 0.7});
  const CalloutArrow b = straight({0.9, 0.3}, {0.35, 0.7});  // meets `a` between samples
  // This arrow and the next meet exactly at their tips, which must not count as a crossing; the
  // same goes for `ontoFlatTail`, which ends on the tail of `flat`.
  const CalloutArrow toMiddle = straight({0.2, 0.3}, {0.5, 0.5});
  const CalloutArrow alsoToMiddle = straight({0.8, 0.3}, {0.5, 0.5});
  const CalloutArrow flat = straight({0.2, 0.5}, {0.8, 0.5});
  const CalloutArrow ontoFlatTail = straight({0.3, 0.3}, {0.2, 0.5});
  const CalloutArrow upper = straight({0.3, 0.3}, {0.3 + 200 / 1080.0, 0.3});
  const CalloutArrow lower = straight({0.3, 0.7}, {0.3 + 200 / 1080.0, 0.7});
  const CaptionSpace open({}, {});
  const PhotoCallout top = withArrow("Soft grip", 0.3, upper);
  const PhotoCallout bottom = withArrow("Steel blade", 0.7, lower);
  // At y 0.45 the caption shares the upper half with `top`, although its arrow is still the one in
  // the lower half.
  const PhotoCallout alsoTop = withArrow("Steel blade", 0.45, lower);

  // The stub limit is strict: 540 - 460.1 = 79.9 px is a stub, 540 - 460 = 80 px is not. `nearTip`
  // holds just samples 22 to 24, at 650, 675 and 700 px, so the cost stays at the plain 600 px
  // length.
  const std::vector<Row> rows = {
      {"Get yours here", isShoppingCopy("Get yours here"), true},
      {"SHOP THE CART", isShoppingCopy("SHOP THE CART"), true},
      {"Pick up / yours below", isShoppingCopy("Pick up\nyours below"), true},
      {"Order- / ahead here", isShoppingCopy("Order-\n ahead here"), true},
      {"Get it now", isShoppingCopy("Get it now"), false},
      {"Shopper favourite here", isShoppingCopy("Shopper favourite here"), false},
      {"Buy it", isShoppingCopy("Buy it"), false},
      {"flowed hyphen and break", flowCaption("Non-\n  stick pan\ncoating") == "Non-stick pan coating", true},
      {"flowed order", flowCaption("Order-\n ahead here") == "Order-ahead here", true},
      {"79.9 px is a stub", stubArrow(straight({460.1 / 1080, 0.5}, {0.5, 0.5})), true},
      {"80 px is not", stubArrow(straight({460 / 1080.0, 0.5}, {0.5, 0.5})), false},
      {"span", directSpan(straight({460 / 1080.0, 0.5}, {0.5, 0.5})), 80},
      {"cost clear of regions", directCost(across, {}), 600},
      {"cost through a region", directCost(across, {region}), 600 + 130},
      {"tip segments never count", directCost(across, {nearTip}), 600},
      {"X", crossedLeaders({withArrow("a", 0.3, a), withArrow("b", 0.5, b)}), true},
      {"shared tip", crossedLeaders({withArrow("a", 0.3, toMiddle), withArrow("b", 0.5, alsoToMiddle)}), false},
      {"touching", crossedLeaders({withArrow("a", 0.3, flat), withArrow("b", 0.5, ontoFlatTail)}), false},
      {"no arrow takes no part", crossedLeaders({withArrow("a", 0.3, a), PhotoCallout("b")}), false},
      {"no reserved points", arrowNearReserved(a, {}, 0.013), false},
      {"reserved on the arrow", arrowNearReserved(a, {QPointF(540, 960)}, 0.013), true},
      {"reserved far away", arrowNearReserved(a, {QPointF(1000, 100)}, 0.013), false},
      {"no envelope, no coverage", open.coverage(QRectF(0, 0, 1080, 1920)), 0},
      {"pair in two halves, 200 px arrows", open.pairCost(top, bottom), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_NEAR(row.actual, row.expected, 1e-9);
  }
  // The same two captions in one half pay for it, and for being close together.
  EXPECT_GE(open.pairCost(top, alsoTop), 100);
}

TEST(DirectRouteGeometry, CaptionSpaceEnvelopeAndCoverage) {
  const CalloutArrow arrow = straight({0.3, 0.3}, {0.5, 0.5});  // tip at (540, 960) px
  const PhotoCallout feature = withArrow("Soft grip", 0.3, arrow);
  // Its tip at (216, 1152) px would stretch the envelope to the left if shopping arrows counted;
  // the expected rectangles show that they are left out.
  const PhotoCallout shopping = withArrow("Get yours here", 0.7, straight({0.3, 0.7}, {0.2, 0.6}));

  EXPECT_FALSE(CaptionSpace::envelope({}, {shopping, PhotoCallout("No arrow")}));

  const auto tipOnly = CaptionSpace::envelope({}, {feature, shopping});
  ASSERT_TRUE(tipOnly);
  // Comparing QRectF values with == is approximate in Qt, so rounding in the conversion from
  // fractions to pixels does no harm here.
  EXPECT_EQ(*tipOnly, QRectF(QPointF(540 - 48, 960 - 48), QPointF(540 + 48, 960 + 48)));

  const QRectF product(0.25, 0.125, 0.25, 0.25);  // (270, 240)–(540, 720) px
  const CaptionSpace space({product}, {feature});
  ASSERT_TRUE(space.envelope());
  // The union of two grown shapes: the product by 24 px, (246, 216) to (564, 744), and the tip by
  // 48 px, (492, 912) to (588, 1008).
  EXPECT_EQ(*space.envelope(), QRectF(QPointF(270 - 24, 240 - 24), QPointF(540 + 48, 960 + 48)));
  EXPECT_DOUBLE_EQ(space.coverage(QRectF(300, 300, 100, 100)), 290);
  // The box runs from 538 to 638 px and the envelope ends at 588 px, so half of it is covered and
  // it pays half of 290.
  EXPECT_DOUBLE_EQ(space.coverage(QRectF(588 - 50, 300, 100, 100)), 145);
  EXPECT_EQ(space.coverage(QRectF(588, 300, 100, 100)), 0);  // touching only
  // A box without area must give 0 rather than a division by zero.
  EXPECT_EQ(space.coverage(QRectF(300, 300, 0, 100)), 0);
}

}  // namespace
}  // namespace korvel::placement
