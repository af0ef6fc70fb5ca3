/*
 * Checks the helpers that read a text plan: which placement family applies, the layout seed, a
 * photo's position, the closing callout text and slide warnings. Plans are mostly parsed from JSON
 * text, because the type of a value matters as much as its content, as with 2 against "2".
 * Malformed or missing parts are expected to give false or a fallback value.
 */
#include "overlay/fit/feature_map_plan.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(FeatureMapPlan, PlacementFamilies) {
  struct Case {
    const char* name;
    const char* plan;
    bool featureMap;
    bool preCloud;
    bool shared;
  };
  // The version must be a number equal to the one in the algorithm name, so 2.0 passes for v2
  // while "2" and true do not. A numeric layout_contract of 1 then picks a family: pre-cloud in
  // the row with a detail_profile, shared sequence in the row without one. No row sets both.
  const Case cases[] = {
      {"v1 with 1", R"({"placement_algorithm":"feature_map_v1","feature_map_version":1})", true, false, false},
      {"v2 with 2.0", R"({"placement_algorithm":"feature_map_v2","feature_map_version":2.0})", true, false, false},
      {"v2 with the text 2", R"({"placement_algorithm":"feature_map_v2","feature_map_version":"2"})", false, false,
       false},
      {"v1 with 2", R"({"placement_algorithm":"feature_map_v1","feature_map_version":2})", false, false, false},
      {"v2 with 1", R"({"placement_algorithm":"feature_map_v2","feature_map_version":1})", false, false, false},
      {"v2 with true", R"({"placement_algorithm":"feature_map_v2","feature_map_version":true})", false, false, false},
      {"reduced profile with layout contract",
       R"({"placement_algorithm":"feature_map_v2","feature_map_version":2,"detail_profile":"native-v2-202","layout_contract":1})",
       true, true, false},
      {"shared sequence, contract 1.0",
       R"({"placement_algorithm":"feature_map_v2","feature_map_version":2,"layout_contract":1.0})", true, false, true},
      {"contract as text",
       R"({"placement_algorithm":"feature_map_v2","feature_map_version":2,"layout_contract":"1"})", true, false, false},
      {"contract without feature map",
       R"({"placement_algorithm":"classic","feature_map_version":2,"layout_contract":1})", false, false, false},
      {"not a map", R"(["feature_map_v2",2])", false, false, false},
      {"none", "null", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json plan = Json::parse(c.plan);
    EXPECT_EQ(usesFeatureMapPlacement(plan), c.featureMap);
    EXPECT_EQ(usesPreCloudOverlayFit(plan), c.preCloud);
    EXPECT_EQ(usesSharedOverlaySequence(plan), c.shared);
  }
}

TEST(FeatureMapPlan, LayoutSeedOverUtf16Units) {
  EXPECT_EQ(overlayLayoutSeed(""), 0);
  // The expected values follow from starting at 0 and, for each unit, multiplying by 131, adding
  // the unit and reducing modulo 2^31. For "abc", 97 * 131 + 98 = 12805, then 12805 * 131 + 99 =
  // 1677554.
  EXPECT_EQ(overlayLayoutSeed("abc"), 1677554);
  EXPECT_EQ(overlayLayoutSeed("slide-1"), 145520777);
  // The units are 55357 and 56832, and 55357 * 131 + 56832 = 7308599.
  EXPECT_EQ(overlayLayoutSeed("\U0001F600"), 7308599) << "two surrogate units";
  // A long text keeps the seed below 2^31 at every step.
  const std::int64_t long_ = overlayLayoutSeed(std::string(500, '\x7f') + "seed|slide-9");
  EXPECT_GE(long_, 0);
  EXPECT_LT(long_, std::int64_t(1) << 31);
}

TEST(FeatureMapPlan, PhotoIndexOrFallback) {
  const Json plan = Json::parse(R"({"photo_order":["a",3,"b","a"]})");
  // The first match counts, since "a" also stands at index 3. The number between "a" and "b" keeps
  // its place, which puts "b" at 2.
  EXPECT_EQ(overlayPhotoIndex(plan, "a", 9), 0);
  EXPECT_EQ(overlayPhotoIndex(plan, "b", 9), 2);
  EXPECT_EQ(overlayPhotoIndex(plan, "3", 9), 9) << "the text 3 is not the number 3";
  EXPECT_EQ(overlayPhotoIndex(plan, "c", 9), 9);
  EXPECT_EQ(overlayPhotoIndex(Json::parse(R"({"photo_order":"a"})"), "a", -1), -1);
  EXPECT_EQ(overlayPhotoIndex(Json(nullptr), "a", 4), 4);
}

TEST(FeatureMapPlan, ClosingCallout) {
  struct Case {
    const char* name;
    const char* featureMap;
    const char* expected;
  };
  // Blanks decide only whether the text is usable; a usable text comes back untrimmed.
  const Case cases[] = {
      {"kept with its blanks", R"({"cta_text":"  Shop now  "})", "  Shop now  "},
      {"blanks only", R"({"cta_text":" \t "})", "Get yours here"},
      {"a number", R"({"cta_text":3})", "Get yours here"},
      {"missing", R"({})", "Get yours here"},
      {"no feature map", "null", "Get yours here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(featureMapClosingCallout(Json::parse(c.featureMap)), c.expected);
  }
}

TEST(FeatureMapPlan, SlideWarning) {
  struct Case {
    const char* entry;
    bool warns;
  };
  // A list warns when it has an entry, a text when it is not blank and a boolean when it is true.
  // The number, the empty map and null do not warn.
  const Case cases[] = {
      {"[]", false}, {R"(["x"])", true}, {R"("  ")", false}, {R"(" late ")", true}, {"true", true},
      {"false", false}, {"3", false},   {"{}", false},       {"null", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    Json plan = Json::object();
    plan["warnings"] = Json{{"s1", Json::parse(c.entry)}};
    EXPECT_EQ(completedPhotoPlanHasWarning(plan, "s1"), c.warns);
    EXPECT_FALSE(completedPhotoPlanHasWarning(plan, "s2"));
  }
  // A list in place of the map is not indexed by "0", although its first entry, ["x"], would warn
  // as a slide's entry.
  EXPECT_FALSE(completedPhotoPlanHasWarning(Json::parse(R"({"warnings":[["x"]]})"), "0"));
}

}  // namespace
}  // namespace korvel
