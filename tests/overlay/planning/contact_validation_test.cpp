/*
 * Checks how a rectangle given in thousandths becomes fractions of the photo, and when a contact
 * patch is accepted for its target. rect either converts its input or throws FormatException,
 * while validContact answers false for a contact or target it cannot read. In the table, contact
 * and target are fractions but product regions are thousandths, so a new row has to keep the two
 * scales apart. The last test pins the small slack that contains grants when it compares edges.
 */
#include "base/format_exception.h"
#include "overlay/planning/feature_checks.h"
#include "overlay/planning/feature_checks_internal.h"
#include "planning_fixtures.h"

#include <gtest/gtest.h>

namespace korvel::planning {
namespace {

using testing::nrect;

// Takes Json rather than numbers so that a case can put a text or a truth value in one field and
// keep the other three well formed.
Json replyRect(Json x, Json y, Json width, Json height) {
  return Json{{"x", std::move(x)}, {"y", std::move(y)}, {"width", std::move(width)}, {"height", std::move(height)}};
}

TEST(ReplyRect, ReadsThousandthsIntoFractions) {
  const Json whole = rect(replyRect(0, 0, 1000, 1000));
  // Comparing the dump also pins the key order, and shows that whole numbers come out as reals,
  // 1.0 and not 1.
  EXPECT_EQ(whole.dump(), R"({"x":0.0,"y":0.0,"width":1.0,"height":1.0})");
  // Exact equality works because 530 / 1000 is one rounded division and gives the same double as
  // the literal 0.53. Multiplying by 0.001 could differ in the last bit.
  EXPECT_EQ(rect(replyRect(530, 0, 10, 10))["x"].get<double>(), 0.53);
  EXPECT_EQ(rect(replyRect(530.0, 0, 10, 10))["x"].get<double>(), 0.53);
  // The photo's edge with a margin for real-number error, and no more.
  EXPECT_NO_THROW(rect(replyRect(500, 0, 500.0009, 10)));
  // y + height is 1000.0009 here, 0.0000009 past the edge as a fraction, and passes. The 1000.002
  // below is 0.000002 past it and is refused, so the margin lies between the two.
  EXPECT_NO_THROW(rect(replyRect(0, 500, 10, 500.0009)));
  EXPECT_THROW(rect(replyRect(500, 0, 500.002, 10)), FormatException);
}

TEST(ReplyRect, RefusesAnythingElseWithAnEmptyMessage) {
  // In the first row each field is in range by itself, but 1 + 1000 passes the edge, so the sum
  // needs its own check. The last three values are not objects at all.
  const Json refused[] = {
      replyRect(1, 0, 1000, 10),                                           // past the right edge
      Json{{"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}, {"owner_id", "a"}},  // an extra key
      Json{{"x", 0}, {"y", 0}, {"width", 10}},                             // a key missing
      Json{{"x", 0}, {"y", 0}, {"width", 10}, {"w", 10}},                  // four keys, one wrong
      replyRect("10", 0, 10, 10),                                          // a text
      replyRect(true, 0, 10, 10),                                          // a truth value
      replyRect(-1, 0, 10, 10),                                            // before the left edge
      replyRect(0, 1001, 10, 10),                                          // a value above 1 after division
      replyRect(0, 0, 0, 10),                                              // no width
      replyRect(0, 0, 10, -5),                                             // negative height
      Json(), Json::array({0, 0, 10, 10}), Json("0,0,10,10"),
  };
  for (const Json& value : refused) {
    // A try block instead of EXPECT_THROW lets the test read the message too. Without ADD_FAILURE,
    // a value that was wrongly accepted would go unnoticed.
    try {
      rect(value);
      ADD_FAILURE() << value.dump() << " was read";
    } catch (const FormatException& error) {
      EXPECT_EQ(error.message(), "") << value.dump();
    }
  }
}

// ---- validContact ----

Json feature(const char* kind, const char* mode) { return Json{{"feature_kind", kind}, {"approach_mode", mode}}; }

// Takes fractions and multiplies by 1000 because product_regions hold thousandths: 0.1 becomes
// 100. The owner_id is the same for each region, so rows tell units apart by place and protection
// only.
Json productRegion(double x, double y, double width, double height, const char* protection) {
  return Json{{"x", x * 1000}, {"y", y * 1000}, {"width", width * 1000}, {"height", height * 1000},
              {"owner_id", "unit"}, {"arrow_protection", protection}};
}

// A unit from (0.1, 0.3) to (0.5, 0.7) with a printed detail near its right edge; a contact 0.05
// right of the detail sits 0.01 inside the unit's right edge.
const Json kUnitTarget = nrect(0.33, 0.4, 0.1, 0.1);
// The target ends at x = 0.43 and this contact starts at 0.48. A surface row in the table is
// refused at the same gap of 0.05, so acceptance here depends on the rule for printed details.
const Json kBesideContact = nrect(0.48, 0.42, 0.02, 0.02);

// The initializer list keeps a call with one region a list holding that region. Rows without
// product regions pass an empty object, which lacks the key altogether.
Json slideWith(std::initializer_list<Json> regions) {
  Json list = Json::array();
  for (const Json& r : regions) list.push_back(r);
  return Json{{"product_regions", std::move(list)}};
}

struct ContactCase {
  const char* name;
  Json contact;
  Json target;
  Json feature;
  Json slide;
  bool accepted;
};

TEST(ValidContact, Table) {
  const Json target = nrect(0.2, 0.4, 0.1, 0.1);  // right edge at 0.3
  const Json surface = feature("surface", "general_product");
  const Json printedBeside = feature("printed", "beside_detail");
  const Json unit = productRegion(0.1, 0.3, 0.4, 0.4, "whole_region");
  // Size is limited both by area and by side: 0.18 * 0.08 = 0.0144 passes and 0.13 * 0.12 = 0.0156
  // does not, while a height of 0.19 fails although its area is only 0.0019.
  const ContactCase cases[] = {
      {"0.18 by 0.08 passes the size test", nrect(0.2, 0.42, 0.18, 0.08), target, surface, Json::object(), true},
      {"0.13 by 0.12 is too large in area", nrect(0.2, 0.42, 0.13, 0.12), target, surface, Json::object(), false},
      {"taller than 0.18", nrect(0.2, 0.3, 0.01, 0.19), target, surface, Json::object(), false},
      {"close surface: centre 0.001 outside the target", nrect(0.291, 0.44, 0.02, 0.02), target,
       feature("surface", "close_surface"), Json::object(), true},
      {"close fabric: centre 0.003 outside the target", nrect(0.293, 0.44, 0.02, 0.02), target,
       feature("edge", "close_fabric"), Json::object(), false},
      {"close surface: a far small contact", nrect(0.7, 0.7, 0.02, 0.02), target,
       feature("surface", "close_surface"), Json::object(), false},
      {"overlapping its target", nrect(0.25, 0.45, 0.02, 0.02), target, surface, Json::object(), true},
      {"0.03 right of the target", nrect(0.33, 0.44, 0.02, 0.02), target, surface, Json::object(), true},
      {"0.03 below the target", nrect(0.22, 0.53, 0.02, 0.02), target, surface, Json::object(), true},
      {"0.05 right of the target, not a printed detail", nrect(0.35, 0.44, 0.02, 0.02), target, surface,
       slideWith({unit}), false},
      {"0.13 away even for a printed detail", nrect(0.43, 0.44, 0.02, 0.02), target, printedBeside,
       slideWith({unit}), false},
      {"beside detail: qualifying whole-region unit", kBesideContact, kUnitTarget, printedBeside, slideWith({unit}),
       true},
      {"beside detail: printed but approached in general", kBesideContact, kUnitTarget,
       feature("printed", "general_product"), slideWith({unit}), false},
      {"beside detail: no product regions", kBesideContact, kUnitTarget, printedBeside, Json::object(), false},
      {"beside detail: product regions not a list", kBesideContact, kUnitTarget, printedBeside,
       Json{{"product_regions", "x"}}, false},
      {"beside detail: the unit protects only its important parts", kBesideContact, kUnitTarget, printedBeside,
       slideWith({productRegion(0.1, 0.3, 0.4, 0.4, "important_only")}), false},
      {"beside detail: two separate packs inside the unit", kBesideContact, kUnitTarget, printedBeside,
       slideWith({unit, productRegion(0.12, 0.32, 0.15, 0.3, "whole_region"),
                  productRegion(0.3, 0.32, 0.18, 0.3, "whole_region")}),
       false},
      {"beside detail: one nested label does not split the unit", kBesideContact, kUnitTarget, printedBeside,
       slideWith({unit, productRegion(0.3, 0.32, 0.18, 0.3, "important_only")}), true},
      {"beside detail: contact on another unit that misses the target", kBesideContact, kUnitTarget, printedBeside,
       slideWith({unit, productRegion(0.46, 0.38, 0.06, 0.1, "important_only")}), false},
      {"beside detail: the smallest holding unit is too wide", nrect(0.9, 0.42, 0.02, 0.02), nrect(0.75, 0.4, 0.1, 0.1),
       printedBeside, slideWith({productRegion(0.05, 0.3, 0.9, 0.4, "whole_region")}), false},
      {"beside detail: centre away from every edge", nrect(0.4, 0.5, 0.02, 0.02), nrect(0.25, 0.48, 0.1, 0.1),
       printedBeside, slideWith({productRegion(0.1, 0.3, 0.4, 0.4, "whole_region")}), false},
      {"beside detail: malformed regions are left out", kBesideContact, kUnitTarget, printedBeside,
       slideWith({Json("unit"), Json{{"x", 0}}, productRegion(0.1, 0.3, 0.9, 0.9, "whole_region"), unit}), true},
      {"a contact that is not a rectangle", Json("here"), target, surface, Json::object(), false},
      {"a target that is not a rectangle", nrect(0.25, 0.45, 0.02, 0.02), Json(), surface, Json::object(), false},
  };
  for (const ContactCase& c : cases) {
    EXPECT_EQ(validContact(c.contact, c.target, c.feature, c.slide), c.accepted) << c.name;
  }
}

TEST(ValidContact, ContainsAllowsTheSlackOnEverySide) {
  const Json outer = nrect(0.1, 0.1, 0.4, 0.4);
  // The left edge lies 0.0000005 outside, while the right edge still comes to 0.0999995 +
  // 0.4000005 = 0.5.
  EXPECT_TRUE(detail::contains(outer, nrect(0.0999995, 0.0999995, 0.4000005, 0.4000005)));
  EXPECT_FALSE(detail::contains(outer, nrect(0.099998, 0.1, 0.2, 0.2)));
  // The right edge comes to 0.500002 against 0.5, so 0.000002 is already too much, as it is on the
  // left in the line above.
  EXPECT_FALSE(detail::contains(outer, nrect(0.2, 0.2, 0.300002, 0.1)));
  EXPECT_FALSE(detail::contains(outer, Json("x")));
}

}  // namespace
}  // namespace korvel::planning
