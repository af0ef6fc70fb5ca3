// What a request needs of its processor and the first thing a processor's "/config" lacks.
#include "linked_library/execution_requirements.h"

#include "base/api_exception.h"
#include "base/format_exception.h"
#include "overlay/planning/overlay_model.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using R = KorvelExecutionRequirements;

// A processor with the Gemini key and every current feature.
Json readyConfig() {
  // The baseline that other configs are cut down from, so a test can spoil one field and know
  // which check answers. It has no "image_providers" map, which leaves image_ready to decide for
  // images until a test adds the map.
  return Json{{"ai_provider", "gemini"},     {"ai_policy_version", 1},        {"caption_ready", true},
              {"image_ready", true},         {"scrape_ready", true},          {"overlay_engine_versions", {3, 4}},
              {"feature_map_version", 2},    {"overlay_placement_version", 2}, {"callout_composition_version", 2},
              {"overlay_model_selection_version", 1},
              {"overlay_models", {{"gemini-3.8-flash", {{"ready", true}}}}}};
}

// Only the three key flags are turned off. The policy version and the feature versions stay valid,
// so a check that fails on this config fails for a key and not for an outdated processor.
Json noKeys() {
  Json c = readyConfig();
  c["caption_ready"] = false;
  c["image_ready"] = false;
  c["scrape_ready"] = false;
  return c;
}

// The needs come from the path, and for generation also from the project's state. A null project
// counts as unknown, so "generate" without one asks for text AI as well as images.
TEST(ExecutionRequirements, TheRequestDecidesTheNeeds) {
  struct Case {
    const char* name;
    std::string path;
    Json body, project;
    std::string label;
    bool textAi, productLookup, demo;
    std::optional<std::string> imageProvider;
  };
  const Json idle{{"auto_caption", false}};
  // Captions are off as in idle, but a scenario plan is still queued, and that alone brings the
  // need for text AI back. Comparing it with idle isolates the plan as the cause.
  const Json pendingScenarios{{"auto_caption", false}, {"auto_scenarios", true}, {"scenario_plan", {{"status", "queued"}}}};
  const Json captioned{{"caption_status", "complete"}};
  const Json attempted{{"auto_caption_attempted", true}};
  const std::vector<Case> cases = {
      {"caption", "/projects/p1/caption/generate", Json::object(), Json(), "AI text and planning", true, false, false, std::nullopt},
      {"generate without a project", "/projects/p1/generate", Json::object(), Json(), "Image generation", true, false, false, "gemini"},
      {"generate with captions off", "/projects/p1/generate", Json::object(), idle, "Image generation", false, false, false, "gemini"},
      {"generate with a pending plan", "/projects/p1/generate", Json::object(), pendingScenarios, "Image generation", true, false, false, "gemini"},
      {"generate after captions", "/projects/p1/generate", Json::object(), captioned, "Image generation", false, false, false, "gemini"},
      {"generate after an attempt", "/projects/p1/generate", Json::object(), attempted, "Image generation", false, false, false, "gemini"},
      {"creation", "/projects", Json::object(), Json(), "Slideshow creation", true, false, false, "gemini"},
      {"demo creation", "/projects", Json::object(), Json{{"demo", true}}, "Slideshow creation", true, false, true, "gemini"},
      {"product search", "/products/search", Json::object(), Json(), "Product discovery", false, true, false, std::nullopt},
      {"demo product", "/products/demo", Json::object(), Json(), "Product discovery", false, false, true, std::nullopt},
      {"preparation", "/projects/p1/photos", Json::object(), Json(), "Project preparation", false, false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const R r = R::forRequest(c.path, c.body, c.project);
    EXPECT_EQ(r.label, c.label);
    EXPECT_EQ(r.textAi, c.textAi);
    EXPECT_EQ(r.productLookup, c.productLookup);
    EXPECT_EQ(r.demo, c.demo);
    EXPECT_EQ(r.imageProvider, c.imageProvider);
  }
}

TEST(ExecutionRequirements, OnlyTheIntegersThreeAndFourSetAnEngine) {
  // Only a JSON integer counts: "4" as a string and 4.5 are ignored without an error, and so is 5,
  // which is a proper integer but no known engine.
  for (const auto& [value, engine] : std::vector<std::pair<Json, std::optional<int>>>{
           {3, 3}, {4, 4}, {5, std::nullopt}, {"4", std::nullopt}, {4.5, std::nullopt}, {Json(), std::nullopt}}) {
    SCOPED_TRACE(value.dump());
    EXPECT_EQ(R::forRequest("/projects/p1/overlays/tasks", Json{{"overlay_engine_version", value}}).engineVersion, engine);
  }
  // "feature_map_v2" sets its own flag and leaves featureMap false, so a request asks for one
  // placement algorithm and not for both.
  const R plan = R::forRequest("/projects/p1/overlays/suggest",
                               Json{{"placement_version", 2}, {"placement_algorithm", "feature_map_v2"}, {"overlay_model", "gpt-6.2-sol"}});
  EXPECT_TRUE(plan.textAndArrows2 && plan.featureMapV2 && !plan.featureMap);
  EXPECT_EQ(plan.model, "gpt-6.2-sol");
  EXPECT_FALSE(R::forRequest("/projects/p1/quality", Json{{"overlay_model", "gpt-6.2-sol"}}).model)
      << "the model counts only for text plans";
  // A model of the wrong type is refused while the request is read, unlike a wrong engine version,
  // which is only ignored.
  EXPECT_THROW(R::forRequest("/projects/p1/overlays/tasks", Json{{"overlay_model", 7}}), FormatException);
}

TEST(ExecutionRequirements, TheFirstFailingCheckNamesWhatIsMissing) {
  struct Case {
    const char* name;
    std::string path;
    Json body, project, config;
    std::optional<std::string> missing;
  };
  Json engine3 = readyConfig();
  // The braces make a one-element array, [3], not the number 3; the field is a list of the engines
  // a processor offers.
  engine3["overlay_engine_versions"] = {3};
  Json noPolicy = readyConfig();
  noPolicy.erase("ai_policy_version");
  // An explicit null has to count as absent: this config and noPolicy, where the field is erased,
  // must give the same message.
  Json nullPolicy = readyConfig();
  nullPolicy["ai_policy_version"] = nullptr;
  Json oldPlacement = readyConfig();
  oldPlacement.erase("feature_map_version");
  // image_ready stays false while the provider map says gemini is ready, so passing shows that the
  // map wins. caption_ready is turned back on because "generate" without a project needs text too
  // and would otherwise fail first.
  Json providerOnly = noKeys();
  providerOnly["image_providers"] = {{"gemini", {{"ready", true}}}};
  providerOnly["caption_ready"] = true;
  // caption_ready is false here as well, so the expected message about the model, and not "Missing
  // Gemini key", shows which of the two was consulted.
  Json modelNotReady = noKeys();
  modelNotReady["overlay_models"] = Json::object();
  const Json demo{{"demo", true}};
  // A demo drops the need for keys but not for versions: it passes on an empty config, yet engine
  // 4 on [3] and composition 2 on version 1 are still refused. The policy version is checked only
  // for work that uses AI, so preparing photos passes without it.
  const std::vector<Case> cases = {
      {"demo product on a keyless processor", "/products/demo", Json::object(), Json(), Json::object(), std::nullopt},
      {"demo engine 4 on [3]", "/projects/p1/overlays/tasks", Json{{"overlay_engine_version", 4}}, demo, engine3,
       "Update this processor for Text & Arrows V2.0"},
      {"engine 3 on [3]", "/projects/p1/overlays/tasks", Json{{"overlay_engine_version", 3}}, Json(), engine3, std::nullopt},
      {"no policy version", "/projects/p1/caption/generate", Json::object(), Json(), noPolicy,
       "Update this korvel for Gemini-only processing"},
      {"null policy version", "/projects/p1/generate", Json::object(), Json(), nullPolicy,
       "Update this korvel for Gemini-only processing"},
      {"no policy version for preparation", "/projects/p1/photos", Json::object(), Json(), noPolicy, std::nullopt},
      {"creation without keys", "/projects", Json::object(), Json(), noKeys(), "Missing Gemini key"},
      {"product search without its key", "/products/search", Json::object(), Json(), noKeys(), "Missing product-search key"},
      {"feature map on an older processor", "/projects/p1/quality", Json{{"placement_algorithm", "feature_map_v1"}}, Json(),
       oldPlacement, "Update this korvel for feature-map text placement"},
      {"composition 2 on a version-1 processor", "/projects", Json{{"callout_composition_version", 2}}, demo,
       Json{{"callout_composition_version", 1}}, "Update this korvel for Text and Arrows 2.0 photo composition"},
      {"image provider map decides", "/projects/p1/generate", Json::object(), Json(), providerOnly, std::nullopt},
      {"a plan's model decides, not caption_ready", "/projects/p1/overlays/tasks", Json{{"overlay_model", "gemini-3.8-flash"}},
       Json(), modelNotReady, "Configure a Gemini key on this processor for Gemini 3.8 Flash"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(R::forRequest(c.path, c.body, c.project).missing(c.config), c.missing);
  }
  Json textAndImage = noKeys();
  textAndImage["scrape_ready"] = false;
  R both = R::forRequest("/projects", Json::object());
  // Set by hand to bring all three needs together. Text and image both lack the Gemini key, which
  // must be named once, followed by the product-search key.
  both.productLookup = true;
  EXPECT_EQ(both.missing(textAndImage), "Missing Gemini key and product-search key") << "each name once, in order";
}

TEST(ExecutionRequirements, AnUnknownModelOrAMalformedVersionRefusesTheRequest) {
  // Building the requirements accepts any string as a model. The unknown name is refused only when
  // missing() compares it with a processor, so a caller must expect an exception there as well as
  // a returned text.
  const R unknown = R::forRequest("/projects/p1/overlays/tasks", Json{{"overlay_model", "no-such-model"}});
  try {
    unknown.missing(readyConfig());
    ADD_FAILURE() << "no refusal";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.message(), "Unsupported Text & Arrows model. No AI request was made.");
  }
  Json malformed = readyConfig();
  // A version of the wrong type is an error in the config and throws, while an absent or null
  // version is an ordinary answer that asks for an update.
  malformed["ai_policy_version"] = "1";
  EXPECT_THROW(R::forRequest("/projects/p1/caption/generate", Json::object()).missing(malformed), FormatException);
}

// The two overlay paths fall on different sides: overlays/suggest is an execution operation and
// overlays/tasks is not, so the match cannot rest on the overlays part of the path alone.
TEST(ExecutionRequirements, TextPlansAreNotExecutionOperations) {
  for (const char* path : {"/projects/p/generate", "/projects/p/caption/generate", "/projects/p/regenerate-copy",
                           "/projects/p/overlays/suggest"})
    EXPECT_TRUE(R::executionOperation(path)) << path;
  for (const char* path : {"/projects/p/overlays/tasks", "/projects/p/photos", "/products/demo"})
    EXPECT_FALSE(R::executionOperation(path)) << path;
}

}  // namespace
}  // namespace korvel
