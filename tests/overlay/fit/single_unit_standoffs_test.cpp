/*
 * Applies one edit per case to a small feature map, runs singleUnitStandoffs on it, and checks the
 * alternate contact patches that come back. Where no standoff can be added, the result must be
 * empty rather than an unchanged map. Expected patches are boxes of fixed size placed just outside
 * the target, beside the edge nearest to a contact patch, and they come before the patches the
 * feature already had. The input map and the main contact patch must stay as they were.
 */
#include "overlay/fit/single_unit_standoffs.h"

#include "base/json_values.h"
#include "overlay/fit/fit_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace korvel {
namespace {

using testing::rect;

// One unit (0.15, 0.2)-(0.7, 0.8); the flavour name printed in the target (0.2, 0.4)-(0.4, 0.46), its
// contact patch 8.64 px inside the target's left edge.
Json standoffMap() {
  // rect takes x, y, width and height, so the unit ends at 0.15 + 0.55 = 0.7. Distances to an edge
  // count from the patch's centre: 0.203 + 0.005 - 0.2 = 0.008, times 1080 is 8.64 px.
  const Json unit = rect(0.15, 0.2, 0.55, 0.6);
  Json feature = {{"id", "flavour"},
                  {"owner_id", "u1"},
                  {"visible", true},
                  {"feature_kind", "printed"},
                  {"approach_mode", "beside_detail"},
                  {"captions", {"Mango"}},
                  {"target", rect(0.2, 0.4, 0.2, 0.06)},
                  {"contact_patch", rect(0.203, 0.42, 0.01, 0.02)},
                  {"alternate_contact_patches", Json::array()}};
  return Json{{"product_units", Json::array({{{"id", "u1"}, {"rect", unit}}})},
              {"important_regions", Json::array({{{"kind", "print"}, {"printed_text", "MANGO!"}, {"rect", rect(0.22, 0.41, 0.15, 0.04)}}})},
              {"features", Json::array({feature})}};
}

::testing::AssertionResult alternatesAre(const Json& alternates, const std::vector<Json>& expected) {
  // Equal sizes are settled first, so the loop can index both lists.
  if (!alternates.is_array() || alternates.size() != expected.size())
    return ::testing::AssertionFailure() << alternates.dump();
  // The two defaults differ, so a key missing from both sides still fails: -1 and -2 are 1 apart.
  for (std::size_t i = 0; i < expected.size(); ++i)
    for (const char* key : {"x", "y", "width", "height"})
      if (std::abs(alternates[i].value(key, -1.0) - expected[i].value(key, -2.0)) > 1e-12)
        return ::testing::AssertionFailure() << "entry " << i << ": " << alternates.dump();
  return ::testing::AssertionSuccess();
}

// Builds the expected box from its centre, 0.016 wide and 0.012 high.
Json standoffAt(double x, double y) { return rect(x - 0.008, y - 0.006, 0.016, 0.012); }

TEST(SingleUnitStandoffs, Cases) {
  using Edit = std::function<void(Json& map, Json& feature)>;
  // The centre lies 0.027 (29.16 px) left of the target's edge at 0.2, level with the patch's
  // centre at 0.42 + 0.01. The box runs from 0.165 to 0.181, inside the unit.
  const Json leftOfTarget = standoffAt(0.2 - 0.027, 0.43);
  // Several cases sit right at a limit. The patch at 0.2135185 has its centre 0.0185185 from the
  // edge, which is 20 px and still counts; half a pixel more does not. The print that sticks out
  // ends at 0.22 + 0.183 = 0.403, just past the target's 0.4.
  const struct {
    const char* name;
    Edit edit;
    std::optional<std::vector<Json>> alternates;  // none: no feature changed
  } cases[] = {
      {"a patch near the left edge", [](Json&, Json&) {}, std::vector<Json>{leftOfTarget}},
      {"two units", [](Json& m, Json&) { m["product_units"].push_back(m["product_units"][0]); }, std::nullopt},
      {"a unit id that is a number", [](Json& m, Json& f) { m["product_units"][0]["id"] = 1; f["owner_id"] = 1; },
       std::nullopt},
      {"a target as wide as 85 % of the unit",
       [](Json&, Json& f) { f["target"] = rect(0.16, 0.4, 0.55 * 0.85, 0.06); }, std::nullopt},
      {"two matching prints",
       [](Json& m, Json&) { m["important_regions"].push_back(m["important_regions"][0]); }, std::nullopt},
      {"a print sticking out of the target",
       [](Json& m, Json&) { m["important_regions"][0]["rect"] = rect(0.22, 0.41, 0.1830, 0.04); }, std::nullopt},
      {"a caption that is not the print", [](Json&, Json& f) { f["captions"] = {"Peach"}; }, std::nullopt},
      {"a patch exactly 20 px from the edge",
       [](Json&, Json& f) { f["contact_patch"] = rect(0.21351851851851852, 0.42, 0.01, 0.02); },
       std::vector<Json>{standoffAt(0.173, 0.43)}},
      {"a patch farther than 20 px",
       [](Json&, Json& f) { f["contact_patch"] = rect(0.21351851851851852 + 0.5 / 1080, 0.42, 0.01, 0.02); },
       std::nullopt},
      {"left and right tie: left wins",
       [](Json& m, Json& f) {
         // The patch's centre, 0.31, is 0.01 (10.8 px) from both the left edge at 0.3 and the
         // right edge at 0.32.
         f["target"] = rect(0.3, 0.4, 0.02, 0.06);
         f["contact_patch"] = rect(0.305, 0.42, 0.01, 0.02);
         // The print moves with the target, because a print outside it would leave the feature
         // unchanged for another reason.
         m["important_regions"][0]["rect"] = f["target"];
       },
       std::vector<Json>{standoffAt(0.3 - 0.027, 0.43)}},
      {"a box across the unit's edge is dropped, the next patch still tried",
       [](Json& m, Json& f) {
         m["important_regions"][0]["rect"] = rect(0.18, 0.41, 0.15, 0.04);
         // The main patch's standoff would be centred on 0.133 and span 0.125 to 0.141, while the
         // unit starts at 0.15. The old alternate's centre, (0.31, 0.455), is 9.6 px above the
         // target's bottom at 0.46, so its standoff goes below that edge.
         f["target"] = rect(0.16, 0.4, 0.2, 0.06);
         f["contact_patch"] = rect(0.163, 0.42, 0.01, 0.02);
         f["alternate_contact_patches"] = {rect(0.3, 0.45, 0.02, 0.01)};
       },
       std::vector<Json>{standoffAt(0.31, 0.46 + 0.015), rect(0.3, 0.45, 0.02, 0.01)}},
      {"a standoff in the action rail is dropped",
       [](Json& m, Json& f) {
         // The wider unit reaches 0.85, so its edge cannot be what drops the standoff, which would
         // be centred on 0.76 + 0.027 = 0.787.
         m["product_units"][0]["rect"] = rect(0.15, 0.2, 0.7, 0.6);
         m["important_regions"][0]["rect"] = rect(0.58, 0.41, 0.1, 0.04);
         f["target"] = rect(0.56, 0.4, 0.2, 0.06);
         f["contact_patch"] = rect(0.75, 0.42, 0.005, 0.02);
       },
       std::nullopt},
      {"the same feature's left edge is clear of the rail",
       [](Json& m, Json& f) {
         m["product_units"][0]["rect"] = rect(0.15, 0.2, 0.7, 0.6);
         m["important_regions"][0]["rect"] = rect(0.58, 0.41, 0.1, 0.04);
         f["target"] = rect(0.56, 0.4, 0.2, 0.06);
         // With the patch's centre at 0.5625 the left edge is the nearest, and the standoff lands
         // at 0.533, far from the rail.
         f["contact_patch"] = rect(0.56, 0.42, 0.005, 0.02);
       },
       std::vector<Json>{standoffAt(0.56 - 0.027, 0.43)}},
      {"a region across the approach blocks",
       [](Json& m, Json&) { m["important_regions"].push_back({{"kind", "artwork"}, {"rect", rect(0.17, 0.42, 0.02, 0.02)}}); },
       std::nullopt},
      {"two standoffs before the first of two old alternates",
       [](Json&, Json& f) {
         // The second patch's centre, (0.31, 0.43), is 57.6 px from the nearest edge, so it gives
         // no standoff, and the expected three entries leave it out as well.
         f["alternate_contact_patches"] = {rect(0.3, 0.45, 0.02, 0.01), rect(0.3, 0.42, 0.02, 0.02)};
       },
       std::vector<Json>{leftOfTarget, standoffAt(0.31, 0.46 + 0.015), rect(0.3, 0.45, 0.02, 0.01)}},
      {"a close-up surface matching an artwork region",
       [](Json& m, Json& f) {
         f["feature_kind"] = "surface";
         f["approach_mode"] = "close_surface";
         // This region repeats the target's rect; the next case leaves it out and gets no
         // standoff.
         m["important_regions"].push_back({{"kind", "artwork"}, {"rect", f["target"]}});
       },
       std::vector<Json>{leftOfTarget}},
      {"a close-up surface without its artwork",
       [](Json&, Json& f) {
         f["feature_kind"] = "surface";
         f["approach_mode"] = "close_surface";
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json map = standoffMap();
    // The edit gets a reference into the map's own features list, so it must not add to that list
    // while using it.
    c.edit(map, map["features"][0]);
    // Copied after the edit, so the comparison covers only what singleUnitStandoffs does.
    const Json before = map;
    const std::optional<Json> result = fit_detail::singleUnitStandoffs(map);
    EXPECT_TRUE(korvelJsonValuesEqual(map, before)) << "the input is left as it was";
    if (!c.alternates) {
      // The dump is evaluated only when the check fails, and then the result does hold a value.
      EXPECT_FALSE(result.has_value()) << result->dump();
      continue;
    }
    ASSERT_TRUE(result.has_value());
    const Json& feature = result->at("features").at(0);
    EXPECT_TRUE(alternatesAre(feature.at("alternate_contact_patches"), *c.alternates));
    EXPECT_TRUE(korvelJsonValuesEqual(feature.at("contact_patch"), before["features"][0]["contact_patch"]));
  }
}

TEST(SingleUnitStandoffs, EntriesThatAreNotMapsLeaveAChangedList) {
  Json map = standoffMap();
  // The stray text sits between two maps. The first feature gains a standoff, so a result comes
  // back; the text is gone from it, and the map at index 2 moves to index 1 unchanged.
  map["features"].push_back("stray");
  map["features"].push_back(testing::surfaceFeature("other", {"Other caption"}));
  const std::optional<Json> result = fit_detail::singleUnitStandoffs(map);
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->at("features").size(), 2u);
  EXPECT_TRUE(korvelJsonValuesEqual(result->at("features")[1], map["features"][2]));
  EXPECT_TRUE(korvelJsonValuesEqual(result->at("product_units"), map["product_units"]));
}

}  // namespace
}  // namespace korvel
