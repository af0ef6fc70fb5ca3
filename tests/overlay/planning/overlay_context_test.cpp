/*
 * Checks how a planning call is prepared from a JSON asset and a project: which instruction text,
 * response schema, example images and reference images are chosen. The spec function builds a
 * small asset afresh on each call, so a test can damage its copy without affecting the others. An
 * asset whose parts are missing or of the wrong type is expected to raise std::logic_error, while
 * a project with no data simply leads to defaults or an empty list.
 */
#include "overlay/planning/overlay_context.h"

#include <gtest/gtest.h>

namespace korvel::planning {
namespace {

// The minimum on x and the maximum on height are there to be stripped by the schema test.
Json rectSchema() {
  return Json{{"type", "object"},
              {"properties", {{"x", {{"type", "number"}, {"minimum", 0}}}, {"y", {{"type", "number"}}},
                              {"width", {{"type", "number"}}}, {"height", {{"type", "number"}, {"maximum", 1000}}}}},
              {"required", Json::array({"x", "y", "width", "height"})}};
}

// Takes the properties by value, so adding slide_id does not touch the caller's object. With an
// empty object, slide_id is the only property left, which the size check on the classic schema
// counts on.
Json slideSchema(Json properties) {
  properties["slide_id"] = Json{{"type", "string"}};
  return Json{{"type", "object"},
              {"properties", {{"slides", {{"type", "array"}, {"minItems", 1}, {"items", {{"properties", properties}}}}}}}};
}

// A small asset in the shape the patches address.
Json spec() {
  Json v2Slide = {
      {"features",
       {{"items",
         {{"properties", {{"id", {{"type", "string"}, {"maxLength", 40}}}, {"contact_patch", {{"anyOf", Json::array({rectSchema(), {{"type", "null"}}})}}}}},
          {"required", Json::array({"id", "contact_patch"})}}}}},
      {"product_regions", {{"items", {{"properties", rectSchema()["properties"]}, {"required", Json::array({"x"})}}}}},
      {"important_regions", {{"items", {{"properties", {{"kind", {{"type", "string"}}}}}, {"required", Json::array({"kind"})}}}}},
  };
  // The addendum begins with a space because it is appended directly: "Classic." and " Two." give
  // "Classic. Two.".
  return Json{{"instructions", "Classic."},
              {"instructions_v2_addendum", " Two."},
              {"instructions_feature_map_v1", "Map one."},
              {"instructions_feature_map_v2", "Map two."},
              {"instructions_own_photo_feature_map_v2", "Own photos."},
              {"schema", slideSchema(Json::object())},
              {"feature_map_schema", slideSchema(Json::object())},
              {"feature_map_schema_v2", slideSchema(v2Slide)},
              {"example_groups", Json::array({Json{{"keywords", Json::array({"Drink"})}, {"examples", Json::array({"held.jpg"})}},
                                              Json{{"keywords", Json::array({"a k"})}, {"examples", Json::array({"joint.jpg"})}}})},
              {"examples", Json::array({"default.jpg"})}};
}

TEST(OverlayPlanningInstructions, PicksTheTextOfThePlacement) {
  const Json generated = Json::object();
  const Json imported{{"photo_source", "imported"}};
  struct Case {
    std::optional<std::string> algorithm;
    int version;
    const Json* project;
    // Version 2 adds its addendum only when no algorithm is named. Imported photos add the
    // own-photo text to feature_map_v2 after a blank line, but leave feature_map_v1 unchanged.
    const char* expected;
  } cases[] = {
      {std::nullopt, 1, &generated, "Classic."},
      {std::nullopt, 2, &generated, "Classic. Two."},
      {"feature_map_v1", 2, &imported, "Map one."},
      {"feature_map_v2", 2, &generated, "Map two."},
      {"feature_map_v2", 2, &imported, "Map two.\n\nOwn photos."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(overlayPlanningInstructions(spec(), *c.project, c.algorithm, c.version), c.expected) << c.expected;
  }
  Json broken = spec();
  broken["instructions"] = 3;
  EXPECT_THROW(overlayPlanningInstructions(broken, generated, std::nullopt, 1), std::logic_error);
}

// The patches must work on a copy, since the same asset is used again below for the classic schema
// and is compared with its earlier state.
TEST(OverlaySuggestionSchema, ListsTheSlidesPatchesVersionTwoAndDropsBounds) {
  const Json asset = spec();
  const Json before = asset;
  const Json schema = overlaySuggestionSchema(asset, {"s2", "s3"}, std::string("feature_map_v2"));
  EXPECT_EQ(asset, before);

  const Json& slide = schema["properties"]["slides"]["items"]["properties"];
  EXPECT_EQ(slide["slide_id"]["enum"], Json::array({"s2", "s3"}));
  EXPECT_EQ(schema["properties"]["slides"].count("minItems"), 0u);
  EXPECT_EQ(slide["features"]["items"]["properties"]["id"].count("maxLength"), 0u);
  // Bounds inside anyOf alternatives go too.
  const Json& contact = slide["features"]["items"]["properties"]["contact_patch"]["anyOf"][0];
  EXPECT_EQ(contact["properties"]["x"].count("minimum"), 0u);
  EXPECT_EQ(contact["properties"]["height"].count("maximum"), 0u);
  EXPECT_TRUE(contact.contains("description"));

  // Added names follow the ones already required, and the comparison depends on that order.
  EXPECT_EQ(slide["features"]["items"]["required"],
            Json::array({"id", "contact_patch", "owner_id", "alternate_product_contact"}));
  EXPECT_EQ(slide["product_regions"]["items"]["required"], Json::array({"x", "owner_id"}));
  EXPECT_EQ(slide["important_regions"]["items"]["required"], Json::array({"kind", "printed_text"}));
  EXPECT_TRUE(slide["important_regions"].contains("description"));
  const Json& alternate = slide["features"]["items"]["properties"]["alternate_product_contact"];
  EXPECT_EQ(alternate["anyOf"][0]["required"], Json::array({"owner_id", "fact_id", "caption", "contact_patch"}));
  // The alternate contact must equal the first contact in full, so it needs the same description
  // and must have lost its bounds too.
  EXPECT_EQ(alternate["anyOf"][0]["properties"]["contact_patch"], contact);
  EXPECT_EQ(alternate["anyOf"][1], (Json{{"type", "null"}}));

  // Other algorithms take their own schema unpatched.
  const Json classic = overlaySuggestionSchema(asset, {"s1"}, std::nullopt);
  EXPECT_EQ(classic["properties"]["slides"]["items"]["properties"].size(), 1u);

  // With a patch target gone, the call must throw and not return a schema that lacks the addition.
  Json defective = spec();
  defective["feature_map_schema_v2"]["properties"]["slides"]["items"]["properties"].erase("important_regions");
  EXPECT_THROW(overlaySuggestionSchema(defective, {"s1"}, std::string("feature_map_v2")), std::logic_error);
}

// Keywords match as parts of the text and without regard to case, so Drink is found in "drinks
// cart". Title and scene are joined by a space before the search: "Tea" and "kitchen" contain "a
// k" only across that joint. If no group matches, the general examples are used.
TEST(SelectOverlayExamples, MatchesKeywordsInTitleAndScene) {
  struct Case {
    Json project;
    std::vector<std::string> expected;
  } cases[] = {
      {Json{{"product", {{"title", "Cold DRINK mix"}}}}, {"held.jpg"}},
      {Json{{"scene", "drinks cart"}}, {"held.jpg"}},
      // Across the joint of title and scene.
      {Json{{"product", {{"title", "Tea"}}}, {"scene", "kitchen"}}, {"joint.jpg"}},
      {Json::object(), {"default.jpg"}},
  };
  for (const Case& c : cases) EXPECT_EQ(selectOverlayExamples(spec(), c.project), c.expected) << c.project.dump();

  Json everything = spec();
  everything["example_groups"] = Json::array({Json{{"keywords", Json::array({""})}, {"examples", Json::array({"any.jpg"})}}});
  EXPECT_EQ(selectOverlayExamples(everything, Json::object()), std::vector<std::string>{"any.jpg"});
}

// The limit of three applies after filtering. The repeated a and the number 7 take no place, which
// gives a, b, c. Once b is marked different it drops out and d moves up, giving a, c, d.
TEST(OverlayEvidenceReferences, TakesThreeDistinctUsableReferences) {
  const Json project{{"references", Json::array({"a", "a", 7, "b", "c", "d"})}};
  EXPECT_EQ(overlayEvidenceReferences(project), (std::vector<std::string>{"a", "b", "c"}));
  Json skipping = project;
  skipping["reference_views"] = Json::array({Json{{"path", "b"}, {"match", "different"}}, Json{{"path", "c"}, {"match", "same"}}});
  EXPECT_EQ(overlayEvidenceReferences(skipping), (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_TRUE(overlayEvidenceReferences(Json::object()).empty());
}

}  // namespace
}  // namespace korvel::planning
