/*
 * Checks which requests may use the landmark overlay engines, and the shape of the JSON schema for
 * the model's reply. The gate lets a request pass silently or throws an ApiException whose message
 * names the engine version as the request gave it. The schema is compared with a stored file,
 * walked recursively to see that its objects are closed, and changed by the caller to see that
 * later calls do not notice.
 */
#include "overlay/landmarks/engine_gate.h"

#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/json_values.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace korvel {
namespace {

TEST(LandmarkEngineTest, OnlyTheIntegersThreeAndFourAreLandmarkEngines) {
  // The values are parsed from JSON text so that 3 and 3.0 keep different number types; only the
  // integer form counts as a landmark engine here.
  const struct {
    const char* json;
    bool landmark;
  } cases[] = {
      {"3", true}, {"4", true}, {"2", false}, {"5", false}, {"3.0", false},
      {"\"3\"", false}, {"null", false}, {"[3]", false}, {"-3", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(usesLandmarkOverlayEngine(Json::parse(c.json)), c.landmark) << c.json;
  }
}

TEST(LandmarkEngineGate, PassesOrFailsWithTheVersionInItsMessage) {
  const char* tail = " requires a Gemini model and feature-map placement. No AI request was made.";
  // The placement that the gate accepts. Cases that use it and still fail do so because of the
  // provider or the engine value.
  const char* landmark = R"("placement_version":2,"placement_algorithm":"feature_map_v2")";
  const struct {
    const char* name;
    std::string request;
    const char* provider;
    // Holds the start of the message, with the engine value as the request wrote it: 3.0 gives
    // V3.0 and true gives Vtrue, but the text "4" gives V4 without quotes. An engine of 3.0 fails,
    // although 2.0 is accepted both as an engine and as a placement version.
    const char* failsAs;  // nullptr: passes
  } cases[] = {
      {"no engine key", R"({"placement_version":1})", "openai", nullptr},
      {"null engine", R"({"overlay_engine_version":null})", "openai", nullptr},
      {"engine 2", R"({"overlay_engine_version":2})", "openai", nullptr},
      {"engine 2.0", R"({"overlay_engine_version":2.0,"placement_version":1})", "gemini", nullptr},
      {"engine 3 on gemini feature maps", std::string(R"({"overlay_engine_version":3,)") + landmark + "}", "gemini", nullptr},
      {"placement 2.0", R"({"overlay_engine_version":4,"placement_version":2.0,"placement_algorithm":"feature_map_v2"})",
       "gemini", nullptr},
      {"placement 1", R"({"overlay_engine_version":3,"placement_version":1,"placement_algorithm":"feature_map_v2"})",
       "gemini", "Text & Arrows V3"},
      {"feature_map_v1", R"({"overlay_engine_version":3,"placement_version":2,"placement_algorithm":"feature_map_v1"})",
       "gemini", "Text & Arrows V3"},
      {"no algorithm", R"({"overlay_engine_version":3,"placement_version":2})", "gemini", "Text & Arrows V3"},
      {"placement as text", R"({"overlay_engine_version":3,"placement_version":"2","placement_algorithm":"feature_map_v2"})",
       "gemini", "Text & Arrows V3"},
      {"openai", std::string(R"({"overlay_engine_version":3,)") + landmark + "}", "openai", "Text & Arrows V3"},
      {"engine 4 on openai", std::string(R"({"overlay_engine_version":4,)") + landmark + "}", "openai", "Text & Arrows V4"},
      {"engine as text", std::string(R"({"overlay_engine_version":"4",)") + landmark + "}", "gemini", "Text & Arrows V4"},
      {"engine 3.0", std::string(R"({"overlay_engine_version":3.0,)") + landmark + "}", "gemini", "Text & Arrows V3.0"},
      {"engine 1", std::string(R"({"overlay_engine_version":1,)") + landmark + "}", "gemini", "Text & Arrows V1"},
      {"engine 5", std::string(R"({"overlay_engine_version":5,)") + landmark + "}", "gemini", "Text & Arrows V5"},
      {"engine true", std::string(R"({"overlay_engine_version":true,)") + landmark + "}", "gemini", "Text & Arrows Vtrue"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json request = Json::parse(c.request);
    if (!c.failsAs) {
      EXPECT_NO_THROW(validateNativeOverlayEngine(request, c.provider));
      continue;
    }
    try {
      validateNativeOverlayEngine(request, c.provider);
      // Reached only when nothing was thrown; without it, a request that wrongly passes would go
      // unnoticed.
      ADD_FAILURE() << "passed";
    } catch (const ApiException& error) {
      EXPECT_EQ(error.message(), std::string(c.failsAs) + tail);
      // The gate's error carries neither a status code nor the transport flag, so callers can tell
      // it from a failed request.
      EXPECT_FALSE(error.statusCode());
      EXPECT_FALSE(error.transportFailure());
    }
  }
}

TEST(LandmarkEngineGate, ARequestThatIsNotAMapPasses) {
  // The 3 inside the list is not read as an engine version, even with a provider that engine 3
  // would fail on.
  EXPECT_NO_THROW(validateNativeOverlayEngine(Json::array({3}), "openai"));
  EXPECT_NO_THROW(validateNativeOverlayEngine(Json(), "openai"));
}

std::string goldenSchemaText() {
  // The path is built from the source directory, so the test does not depend on where it is run
  // from.
  std::ifstream in(std::filesystem::path(KORVEL_TEST_SOURCE_DIR) / "overlay" / "landmarks" / "landmark_schema_ab.json");
  std::stringstream text;
  text << in.rdbuf();
  // Parsing and writing the file again the same way as the schema takes its spacing and line
  // breaks out of the comparison.
  return orderedJsonText(Json::parse(text.str()));
}

TEST(LandmarkReplySchema, EqualsTheHandWrittenSchemaKeyForKey) {
  EXPECT_EQ(orderedJsonText(overlayLandmarkSchema({"a", "b"})), goldenSchemaText());
}

// Every object closes its properties and requires all of them, in the order they are listed.
void expectClosedObjects(const Json& node, const std::string& path, int& objects) {
  if (node.is_array()) {
    for (std::size_t i = 0; i < node.size(); ++i) expectClosedObjects(node[i], path + "[" + std::to_string(i) + "]", objects);
    return;
  }
  if (!node.is_object()) return;
  if (fieldIsText(node, "type", "object")) {
    // The count lets the caller notice objects that the walk never reached, which would otherwise
    // pass unchecked.
    ++objects;
    Json names = Json::array();
    for (const auto& [name, _] : node.at("properties").items()) names.push_back(name);
    // Both sides are arrays, so the same names in another order fail too.
    EXPECT_EQ(node.at("required"), names) << path;
    EXPECT_EQ(node.at("additionalProperties"), false) << path;
  }
  for (const auto& [key, value] : node.items()) {
    // These two keys hold lists of names and allowed values, not schemas. Each step down extends
    // the path, as in "$.properties.slides.items", so a failure shows where it is.
    if (key != "required" && key != "enum") expectClosedObjects(value, path + "." + key, objects);
  }
}

TEST(LandmarkReplySchema, EveryObjectIsClosedAndRequiresItsPropertiesInOrder) {
  const Json schema = overlayLandmarkSchema({"a", "b"});
  int objects = 0;
  expectClosedObjects(schema, "$", objects);
  EXPECT_EQ(objects, 5);  // top level, brief, slide, landmark, contact

  const Json& slide = schema["properties"]["slides"]["items"];
  const Json& landmark = slide["properties"]["landmarks"]["items"];
  // The first name, the last name and the count fix the ends and the length of the list; the walk
  // above has already matched it against the properties.
  EXPECT_EQ(landmark["required"].front(), "role");
  EXPECT_EQ(landmark["required"].back(), "contacts");
  EXPECT_EQ(landmark["required"].size(), 15u);
  const Json ids = Json::array({"a", "b"});
  // The ids given to the call limit slide_id both in the slides and in the briefs.
  EXPECT_EQ(slide["properties"]["slide_id"]["enum"], ids);
  EXPECT_EQ(schema["properties"]["briefs"]["items"]["properties"]["slide_id"]["enum"], ids);
  EXPECT_FALSE(schema["properties"].contains("coordinate_space"));
}

TEST(LandmarkReplySchema, EachCallGivesItsOwnMap) {
  Json first = overlayLandmarkSchema({"a", "b"});
  const Json second = overlayLandmarkSchema({"a", "b"});
  EXPECT_TRUE(korvelJsonValuesEqual(first, second));
  // One edit replaces a value and the next one grows a nested list, so sharing at either depth
  // would show up in the fresh schema compared with second below.
  first["properties"]["slides"]["items"]["properties"]["box"] = nullptr;
  first["properties"]["briefs"]["items"]["properties"]["slide_id"]["enum"].push_back("c");
  EXPECT_EQ(orderedJsonText(overlayLandmarkSchema({"a", "b"})), orderedJsonText(second));
  // A call with other ids must not return the lists of an earlier call.
  EXPECT_EQ(overlayLandmarkSchema({"b"})["properties"]["slides"]["items"]["properties"]["slide_id"]["enum"],
            Json::array({"b"}));
}

}  // namespace
}  // namespace korvel
