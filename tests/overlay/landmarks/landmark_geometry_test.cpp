/*
 * Checks how photo coordinates from a reply, given in thousandths with y first, become unit-square
 * points, boxes and outlines with x first, and when they are refused. Refused points and boxes
 * come back as a missing value and refused outlines as an empty list, so these tests expect no
 * exceptions. The longer tests walk tables of named cases placed on either side of a limit. The
 * last two go a step further: whether a point lies in an outline, and whether a box around digits
 * may be used within a larger box.
 */
#include "overlay/landmarks/landmark_geometry.h"

#include "base/canonical_json.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace landmark_detail;

// Replies put the vertical value first, so [500, 200] is x 0.2, y 0.5. A box is [top, left,
// bottom, right]: [0, 250, 500, 750] starts at x 0.25, y 0 and is 0.5 wide and 0.5 high.
TEST(LandmarkCoordinates, ReadsThousandthsAsUnitCoordinates) {
  EXPECT_EQ(orderedJsonText(pointJson(*replyPoint(Json::parse("[500, 200]")))), "[0.2,0.5]");
  EXPECT_EQ(orderedJsonText(rectJson(*landmarkRect(Json::parse("[0, 250, 500, 750]")))),
            R"({"x":0.25,"y":0.0,"width":0.5,"height":0.5})");
  // Extents are differences of the divided values.
  EXPECT_EQ(landmarkRect(Json::parse("[100, 250, 300, 750]"))->width, 750 / 1000.0 - 250 / 1000.0);
  // Both ends of the range 0 to 1000 are legal; the second argument is the number of values
  // wanted.
  EXPECT_EQ(*coordinates(Json::parse("[0, 1000]"), 2), (std::vector<double>{0.0, 1.0}));
  // Only integers count: 500.0 is in range yet refused for its type, as are text, booleans and
  // null. A list one short or one long is refused whole, not padded or cut.
  for (const char* bad : {"[1001, 5]", "[-1, 5]", "[500.0, 5]", "[\"500\", 5]", "[true, 5]", "[null, 5]", "[5]",
                          "[1, 2, 3]", "{\"y\": 1}", "500"}) {
    EXPECT_FALSE(replyPoint(Json::parse(bad))) << bad;
  }
  // A box needs size in both directions: [100, 100, 100, 200] has no height and [100, 200, 300,
  // 200] no width. [300, 100, 100, 200] ends above its start, and its corners are not swapped to
  // rescue it.
  for (const char* bad : {"[0, 0, 10]", "[0, 0, 10, 10, 10]", "[100, 100, 100, 200]", "[100, 200, 300, 200]",
                          "[300, 100, 100, 200]", "[0, 0, 10, 10.0]"}) {
    EXPECT_FALSE(landmarkRect(Json::parse(bad))) << bad;
  }
}

// Each box is a valid 10 by 10 square, so only the length of the list can get it refused.
Json boxes(int count) {
  Json list = Json::array();
  for (int i = 0; i < count; ++i) list.push_back(Json::array({i, i, i + 10, i + 10}));
  return list;
}

// The second argument is the longest list allowed, inclusive. One box more loses the whole list
// instead of being cut off.
TEST(LandmarkCoordinates, BoxListsReadWholeOrNotAtAll) {
  EXPECT_EQ(rects(boxes(24), 24)->size(), 24u);
  EXPECT_FALSE(rects(boxes(25), 24));
  EXPECT_EQ(rects(boxes(12), 12)->size(), 12u);
  EXPECT_FALSE(rects(boxes(13), 12));
  // An empty list is a valid answer with no boxes, distinct from the missing value that an object
  // or null gives below.
  EXPECT_TRUE(rects(Json::array(), 12)->empty());
  Json oneBad = boxes(3);
  // Top and bottom are both 0, so this box has no height, and it takes its two good neighbours
  // down with it.
  oneBad[1] = Json::array({0, 0, 0, 10});
  EXPECT_FALSE(rects(oneBad, 12));
  EXPECT_FALSE(rects(Json::object(), 12));
  EXPECT_FALSE(rects(Json(), 12));
}

// A ring in reply order ([y, x] thousandths) from (x, y) pairs.
Json ring(std::initializer_list<std::pair<int, int>> xy) {
  Json points = Json::array();
  for (const auto& [x, y] : xy) points.push_back(Json::array({y, x}));
  return points;
}

// An outline needs 4 to 10 points after a closing repeat of the first point is dropped. Five
// points with a closing one therefore give 4, while four with a closing one leave 3 and fail.
TEST(LandmarkUnitOutline, AcceptsOnlySimpleRingsNearTheirBody) {
  // The body runs from 0.2 to 0.6 on both axes, area 0.16, and an outline must cover 12 % of it,
  // 0.0192: the 0.14 square (0.0196) passes, the 0.07 square (0.0049) fails. Points may stray
  // slightly outside: x 0.18 is accepted, x 0.17 is not.
  const UnitRect body{0.2, 0.2, 0.4, 0.4};
  const struct {
    const char* name;
    Json value;
    std::size_t points;  // 0: rejected
  } cases[] = {
      {"square", ring({{250, 250}, {550, 250}, {550, 550}, {250, 550}}), 4},
      {"four points closing the ring", ring({{250, 250}, {550, 250}, {550, 550}, {250, 250}}), 0},
      {"five points closing the ring", ring({{250, 250}, {550, 250}, {550, 550}, {250, 550}, {250, 250}}), 4},
      {"three points", ring({{250, 250}, {550, 250}, {550, 550}}), 0},
      {"eleven points", ring({{250, 250}, {300, 250}, {350, 250}, {400, 240}, {450, 250}, {550, 250}, {550, 550},
                              {450, 560}, {350, 550}, {300, 550}, {250, 550}}),
       0},
      {"ten points", ring({{250, 250}, {300, 240}, {350, 250}, {400, 240}, {550, 250}, {550, 550}, {450, 560},
                           {350, 550}, {300, 560}, {250, 550}}),
       10},
      {"bow-tie", ring({{250, 250}, {550, 550}, {550, 250}, {250, 550}}), 0},
      {"vertex on a non-adjacent edge", ring({{250, 250}, {550, 250}, {550, 550}, {400, 250}, {250, 550}}), 0},
      {"a repeated point", ring({{250, 250}, {550, 250}, {550, 550}, {550, 250}, {250, 550}}), 0},
      {"a point 0.03 outside", ring({{170, 250}, {550, 250}, {550, 550}, {250, 550}}), 0},
      {"a point 0.02 outside", ring({{180, 250}, {550, 250}, {550, 550}, {250, 550}}), 4},
      {"area 0.0049 of 0.16", ring({{200, 200}, {270, 200}, {270, 270}, {200, 270}}), 0},
      {"area 0.0196 of 0.16", ring({{200, 200}, {340, 200}, {340, 340}, {200, 340}}), 4},
      {"an unreadable point", Json::parse("[[250,250],[250,550],[550,550.5],[550,250]]"), 0},
      {"not a list", Json::parse("{\"a\":1}"), 0},
  };
  // Every kind of refusal looks the same, an empty outline, so only the case name tells which rule
  // was meant.
  for (const auto& c : cases) {
    EXPECT_EQ(unitOutline(c.value, body).size(), c.points) << c.name;
  }
  // Points come back as (x, y) in reply order, winding kept.
  EXPECT_EQ(orderedJsonText(outlineJson(unitOutline(ring({{250, 250}, {250, 550}, {550, 550}, {550, 250}}), body))),
            "[[0.25,0.25],[0.25,0.55],[0.55,0.55],[0.55,0.25]]");
}

// The area needed is the larger of 12 % of the body and 0.0001. The first body has area 0.0004, so
// the fixed floor decides; the second has 0.04, so the share does.
TEST(LandmarkUnitOutline, AreaFloorForSmallBodies) {
  const UnitRect small{0.5, 0.5, 0.02, 0.02};
  // 0.00011 passes the floor of 0.0001; 0.00009 would pass 12 % of the body (0.000048) but not the floor.
  EXPECT_EQ(unitOutline(ring({{500, 500}, {511, 500}, {511, 510}, {500, 510}}), small).size(), 4u);
  EXPECT_TRUE(unitOutline(ring({{500, 500}, {510, 500}, {510, 509}, {500, 509}}), small).empty());
  // A 0.2 × 0.2 body needs 0.0048.
  const UnitRect body{0.2, 0.2, 0.2, 0.2};
  // 0.07 × 0.07 is 0.0049, just enough here, though a square of that size fails against the 0.4 ×
  // 0.4 body above.
  EXPECT_EQ(unitOutline(ring({{200, 200}, {270, 200}, {270, 270}, {200, 270}}), body).size(), 4u);
  // 0.05 × 0.09 is 0.0045: well over the fixed floor but short of the share.
  EXPECT_TRUE(unitOutline(ring({{200, 200}, {250, 200}, {250, 290}, {200, 290}}), body).empty());
}

TEST(LandmarkWithinOutline, BoundaryInsideEvenOdd) {
  const UnitOutline square{{0.25, 0.25}, {0.55, 0.25}, {0.55, 0.55}, {0.25, 0.55}};
  // y grows downward, so the notch cuts up from the bottom edge to (0.4, 0.4). The point (0.4,
  // 0.5) is within the surrounding square but outside this outline.
  const UnitOutline notch{{0.25, 0.25}, {0.55, 0.25}, {0.55, 0.55}, {0.4, 0.4}, {0.25, 0.55}};
  const struct {
    const char* name;
    UnitPoint p;
    const UnitOutline* outline;
    bool inside;
  } cases[] = {
      {"centre", {0.4, 0.3}, &square, true},
      {"vertex", {0.25, 0.25}, &square, true},
      {"edge point", {0.4, 0.55}, &square, true},
      {"level with the top edge, left of it", {0.1, 0.25}, &square, false},
      {"level with the top edge, right of it", {0.6, 0.25}, &square, false},
      {"level with the bottom edge, left of it", {0.1, 0.55}, &square, false},
      {"a hair outside an edge", {0.5500000002, 0.4}, &square, true},
      {"beyond 1e-9 of an edge", {0.550001, 0.4}, &square, false},
      {"in the notch", {0.4, 0.5}, &notch, false},
      {"level with the notch's tip", {0.3, 0.4}, &notch, true},
      {"the notch's tip", {0.4, 0.4}, &notch, true},
  };
  for (const auto& c : cases) EXPECT_EQ(withinOutline(c.p, *c.outline), c.inside) << c.name;
  // An outline without points contains nothing, so a refused outline passed on to this check gives
  // false.
  EXPECT_FALSE(withinOutline({0.4, 0.4}, {}));
}

TEST(LandmarkQuantityBox, TheDigitsStandInOnlyWhenWitnessed) {
  // Spans x 0.3 to 0.5 and y 0.3 to 0.4. A number box may stick out by about 0.01: a left edge at
  // 0.291 is accepted, one at 0.289 is not, nor is a bottom edge at 0.411.
  const UnitRect box{0.3, 0.3, 0.2, 0.1};
  const auto landmark = [](const Json& mark, const Json& numberBox) {
    return Json{{"number_mark", mark}, {"number_box", numberBox}};
  };
  const Json inside = Json::parse("[320, 350, 360, 400]");
  // The mark must be text quoted in the evidence, and must agree with the caption if that has a
  // number; numbers compare as written, so 12.0 differs from 12. Padding counts toward the 48-unit
  // limit but not in the match: 46 spaces plus "12" is found in "12 oz", one space more is
  // refused.
  const struct {
    const char* name;
    const char* caption;
    const char* evidence;
    Json landmark;
    bool found;
  } cases[] = {
      {"mark quoted", "12 oz", "NET WT 12 OZ (340 g)", landmark("12", inside), true},
      {"caption without numbers", "Net weight", "NET WT 12 OZ", landmark("12", inside), true},
      {"caption claims another number", "16 oz", "NET WT 12 OZ", landmark("12", inside), false},
      {"12.0 is not 12", "12.0 oz", "NET WT 12 OZ", landmark("12", inside), false},
      {"mark not quoted", "12 oz", "NET WT", landmark("12", inside), false},
      {"mark of 48 units", "12 oz", "12 oz", landmark(std::string(46, ' ') + "12", inside), true},
      {"mark of 49 units", "12 oz", "12 oz", landmark(std::string(47, ' ') + "12", inside), false},
      {"mark not text", "12 oz", "12 oz", landmark(12, inside), false},
      {"no number box", "12 oz", "12 oz", landmark("12", Json::array()), false},
      {"0.009 out on the left", "12 oz", "12 oz", landmark("12", Json::parse("[320, 291, 360, 400]")), true},
      {"0.011 out on the left", "12 oz", "12 oz", landmark("12", Json::parse("[320, 289, 360, 400]")), false},
      {"0.011 out at the bottom", "12 oz", "12 oz", landmark("12", Json::parse("[320, 350, 411, 400]")), false},
  };
  for (const auto& c : cases) {
    const auto found = quantityBox(c.caption, c.evidence, c.landmark, box);
    EXPECT_EQ(found.has_value(), c.found) << c.name;
  }
  // The result is the number box itself, not the larger box it was checked against.
  EXPECT_EQ(orderedJsonText(rectJson(*quantityBox("12 oz", "12 oz", landmark("12", inside), box))),
            orderedJsonText(rectJson(*landmarkRect(inside))));
}

}  // namespace
}  // namespace korvel
