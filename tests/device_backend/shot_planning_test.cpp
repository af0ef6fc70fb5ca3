#include "base/api_exception.h"
#include "base/json_values.h"
#include "device_backend/bundle_coverage.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/mobile_korvel_probe.h"
#include "device_backend/scenario_planning.h"

#include "device_backend/worker_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace korvel {
namespace {

using testing::FakeGemini;
using testing::inlineImageSize;
using testing::runTask;

std::string failureOf(Task<> task) {
  try {
    runTask(std::move(task));
  } catch (const ApiException& e) {
    return e.message();
  }
  return "";
}

// The aliases the request's schema offers, answered as a valid plan: one establishing shot, then
// plain "use" shots, the last one wide.
Json plannedReply(const Json& body) {
  const Json& items = body["generationConfig"]["responseFormat"]["properties"]["shots"]["items"];
  const Json& aliases = items["properties"]["slide_id"]["enum"];
  const bool components = items["properties"].contains("component_ids");
  Json shots = Json::array();
  for (std::size_t i = 0; i < aliases.size(); ++i) {
    const std::string n = aliases[i].get<std::string>();
    Json shot{{"slide_id", n},
              {"title", "Planned " + n},
              {"direction", "Photograph " + n},
              {"subject", "The bottle " + n},
              {"action", "Standing on a shelf"},
              {"angle", "Eye level"},
              {"setting", "Shelf " + n},
              {"evidence_note", "Front label"},
              {"role", i == 0 ? "establish" : "use"},
              {"framing", i + 1 == aliases.size() || i == 0 ? "wide" : "medium"},
              {"reference_images", Json::array({1})},
              {"include_hands", false}};
    if (components) shot["component_ids"] = items["properties"]["component_ids"]["items"]["enum"];
    shots.push_back(shot);
  }
  return Json{{"shots", shots}};
}

// The JSON context of a request: its first text part.
Json contextOf(const Json& body) { return Json::parse(body["contents"][0]["parts"][0]["text"].get<std::string>()); }
std::string instructionsOf(const Json& body) {
  return body["systemInstruction"]["parts"][0]["text"].get<std::string>();
}

class ShotPlanningTest : public testing::WorkerTest {
 public:
  void SetUp() override {
    WorkerTest::SetUp();
    gemini.answer(FakeGemini::Kind::scenarios, [this](const Json& body) {
      if (during) during();
      return plannedReply(body);
    });
  }

  std::function<void()> during;  // runs on this thread while the request is answered

  static std::string slideId(std::size_t i) { return "1735000000" + std::to_string(100 + i) + "-a1b2c3d4"; }

  Json& store(std::size_t slides, std::size_t references = 2) {
    Json project{{"id", "p1"},
                 {"auto_scenarios", true},
                 {"product", {{"title", "Night cream"}, {"description", "A rich cream."}}},
                 {"variant", {{"name", "50 ml"}}},
                 {"scene", "Skincare / vanity"},
                 {"style", "Natural phone photography"},
                 {"allow_hands", false},
                 {"scenario_plan", {{"status", "pending"}, {"request_id", "req-1"}}}};
    project["slides"] = Json::array();
    for (std::size_t i = 0; i < slides; ++i)
      project["slides"].push_back({{"id", slideId(i)},
                                   {"title", "Draft " + std::to_string(i)},
                                   {"prompt", "Draft prompt " + std::to_string(i)},
                                   {"asset", nullptr},
                                   {"history", Json::array()}});
    project["references"] = Json::array();
    for (std::size_t k = 0; k < references; ++k)
      project["references"].push_back(storePhoto("assets/p1/ref" + std::to_string(k) + ".png", 2048, 1536));
    return library->storeProject("p1", std::move(project));
  }
  Json& stored() { return library->project("p1"); }
};

TEST_F(ShotPlanningTest, OneRequestPlansEverySlideWithAliasesAndScaledReferences) {
  Json& project = store(3);
  project["reference_views"] = Json::array({{{"path", "assets/p1/ref0.png"},
                                             {"role", "identity"},
                                             {"view", "front"},
                                             {"match", "same"},
                                             {"confidence", "high"},
                                             {"components", Json::array({"Cream", "Spatula"})}}});
  runTask(library->planScenarios(std::string("p1")));

  ASSERT_EQ(gemini.posts(FakeGemini::Kind::scenarios), 1);
  const Json body = gemini.bodies(FakeGemini::Kind::scenarios)[0];
  const std::string wire = body.dump();
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(wire.find(slideId(i)), std::string::npos);
  for (const Json& component : BundleCoverage::inventory(stored()))
    EXPECT_EQ(wire.find(component["id"].get<std::string>()), std::string::npos);
  EXPECT_EQ(body["generationConfig"]["maxOutputTokens"], 6'500);
  EXPECT_EQ(contextOf(body)["slide_ids"], Json::array({"s0", "s1", "s2"}));
  const Json& parts = body["contents"][0]["parts"];
  ASSERT_EQ(parts.size(), 5u);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(parts[1 + 2 * k]["text"], "Image " + std::to_string(k + 1));
    EXPECT_EQ(inlineImageSize(parts[2 + 2 * k]), QSize(1024, 768));
  }

  const Json& plan = stored()["scenario_plan"];
  EXPECT_EQ(plan["status"], "complete");
  EXPECT_EQ(plan["request_id"], "req-1");
  EXPECT_EQ(plan["version"], ScenarioPlanning::spec()["version"]);
  EXPECT_EQ(plan["fingerprint"], ScenarioPlanning::fingerprint(stored(), ScenarioPlanning::spec()));
  EXPECT_TRUE(plan.contains("usage"));
  ASSERT_EQ(plan["shots"].size(), 3u);
  EXPECT_EQ(plan["shots"][2]["slide_id"], slideId(2));
  EXPECT_EQ(plan["component_coverage"]["inventory"].size(), 2u);
  EXPECT_EQ(stored()["slides"][1]["title"], "Planned s1");
  EXPECT_EQ(stored()["slides"][1]["prompt"], plan["shots"][1]["direction"]);

  // A complete plan that still matches lets generation go on without a request; a changed input refuses.
  runTask(library->planScenarios(std::string("p1")));
  EXPECT_EQ(gemini.posts(), 1);
  stored()["product_facts"] = "50 ml";
  EXPECT_EQ(failureOf(library->planScenarios(std::string("p1"))), scenario_text::kNoLongerMatches);
  EXPECT_TRUE(runTask(library->markScenarioStale("p1")));
  EXPECT_FALSE(runTask(library->markScenarioStale("p1")));
  EXPECT_EQ(failureOf(library->planScenarios(std::string("p1"))), scenario_text::kNeedsAttention);
  EXPECT_EQ(gemini.posts(), 1);
}

TEST_F(ShotPlanningTest, RefusalsBeforeTheRequestLeaveTheRecordAsItWas) {
  struct Case {
    const char* name;
    std::function<void(Json&)> edit;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"automatic directions off", [](Json& p) { p["auto_scenarios"] = false; }, ""},
      {"a demo", [](Json& p) { p["demo"] = true; }, ""},
      {"running", [](Json& p) { p["scenario_plan"]["status"] = "running"; }, scenario_text::kNeedsAttention},
      {"failed", [](Json& p) { p["scenario_plan"]["status"] = "failed"; }, scenario_text::kNeedsAttention},
      {"a slide with history", [](Json& p) { p["slides"][2]["history"] = Json::array({"assets/p1/old.png"}); },
       scenario_text::kExistingImages},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.edit(store(3));
    const Json before = stored();
    EXPECT_EQ(failureOf(library->planScenarios(std::string("p1"))), c.failure);
    EXPECT_EQ(stored(), before);
  }
  // The running mark that could not be stored is taken back and nothing is sent.
  store(3);
  const Json before = stored();
  MobileKorvelProbe::gateCommits(*library, []() -> Task<> {
    throw std::runtime_error("disk full");
    co_return;
  });
  EXPECT_THROW(runTask(library->planScenarios(std::string("p1"))), std::exception);
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(gemini.posts(), 0);
}

TEST_F(ShotPlanningTest, FailuresAreStoredOnThePlanAndSlidesKeepTheirTexts) {
  struct Case {
    const char* name;
    std::size_t references;
    std::function<void(ShotPlanningTest&)> arrange;
    std::string failure;
    int posts;
  };
  const std::vector<Case> cases = {
      {"no references", 0, nullptr, scenario_text::kNoReferences, 0},
      {"thirteen references", 13, nullptr, scenario_text::kNoReferences, 0},
      {"an unreadable reference",
       1,
       [](ShotPlanningTest& t) { QFile::remove(t.library->asset("assets/p1/ref0.png")); },
       scenario_text::kUnconfirmed,
       0},
      {"a reply for other slides",
       2,
       [](ShotPlanningTest& t) {
         t.gemini.answer(FakeGemini::Kind::scenarios, [](const Json& body) {
           Json reply = plannedReply(body);
           std::swap(reply["shots"][0], reply["shots"][1]);
           return reply;
         });
       },
       scenario_text::kWireIdentities,
       1},
      {"the scene changed meanwhile",
       2,
       [](ShotPlanningTest& t) { t.during = [&t] { t.stored()["scene"] = "Outdoors"; }; },
       scenario_text::kChanged,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gemini.answer(FakeGemini::Kind::scenarios, [this](const Json& body) {
      if (during) during();
      return plannedReply(body);
    });
    during = nullptr;
    const int sent = gemini.posts();
    store(3, c.references);
    if (c.arrange) c.arrange(*this);
    EXPECT_EQ(failureOf(library->planScenarios(std::string("p1"))), c.failure);
    EXPECT_EQ(gemini.posts() - sent, c.posts);
    const Json& plan = stored()["scenario_plan"];
    EXPECT_EQ(plan["status"], "failed");
    EXPECT_EQ(plan["error"], c.failure);
    EXPECT_EQ(plan["request_id"], "req-1");
    if (c.posts == 0) EXPECT_EQ(plan["diagnostics"], Json::object());
    else EXPECT_EQ(plan["diagnostics"]["expected_count"], 3);
    EXPECT_EQ(stored()["slides"][0]["title"], "Draft 0");
  }
  // Stored: the reopened library shows the failure.
  runTask(library->persist());
}

TEST_F(ShotPlanningTest, ATitleEditedDuringTheRequestSurvives) {
  for (std::size_t slides : {3u, 8u}) {
    SCOPED_TRACE(slides);
    store(slides);
    bool edited = false;
    during = [&] {
      if (edited) return;
      edited = true;
      stored()["slides"][1]["title"] = "My own title";
      stored()["slides"][2]["asset"] = "assets/p1/new.png";  // a photo made meanwhile
    };
    runTask(library->planScenarios(std::string("p1")));
    EXPECT_EQ(stored()["scenario_plan"]["status"], "complete");
    EXPECT_EQ(stored()["slides"][1]["title"], "My own title");
    EXPECT_EQ(stored()["slides"][1]["prompt"], "Draft prompt 1");
    EXPECT_EQ(stored()["slides"][2]["title"], "Draft 2");
    EXPECT_EQ(stored()["slides"][0]["title"], "Planned s0");
    EXPECT_EQ(stored()["slides"].back()["title"], slides == 8 ? "Planned s0" : "Draft 2");
  }
}

TEST_F(ShotPlanningTest, EightSlidesArePlannedInTwoRequestsAsOnePlan) {
  store(8);
  runTask(library->planScenarios(std::string("p1")));
  const std::vector<Json> bodies = gemini.bodies(FakeGemini::Kind::scenarios);
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(contextOf(bodies[0])["slide_ids"].size(), 7u);
  EXPECT_EQ(contextOf(bodies[1])["slide_ids"], Json::array({"s0"}));
  for (const Json& body : bodies) {
    EXPECT_NE(instructionsOf(body).find("ADDITIONAL BATCH: "), std::string::npos);
    EXPECT_EQ(contextOf(body)["additional_request"], scenario_text::kChunkPrompt);
  }
  const Json existing = contextOf(bodies[1])["existing_scenes"];
  ASSERT_EQ(existing.size(), 7u);
  EXPECT_EQ(existing[6], Json({{"title", "Planned s6"}, {"prompt", "Photograph s6"}}));
  EXPECT_EQ(contextOf(bodies[0])["existing_scenes"], Json::array());

  const Json& plan = stored()["scenario_plan"];
  EXPECT_EQ(plan["status"], "complete");
  EXPECT_EQ(plan["request_id"], "req-1");
  EXPECT_FALSE(plan.contains("usage"));
  EXPECT_FALSE(plan.contains("component_coverage"));
  ASSERT_EQ(plan["shots"].size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(plan["shots"][i]["slide_id"], slideId(i));
  EXPECT_EQ(stored()["slides"][7]["prompt"], "Photograph s0");
  EXPECT_FALSE(stored().contains("additional_batch"));
}

TEST_F(ShotPlanningTest, AChunkedPlanFailsWholeWhenTheSceneChangesMeanwhile) {
  store(8);
  during = [this] { stored()["scene"] = "Outdoors"; };
  EXPECT_EQ(failureOf(library->planScenarios(std::string("p1"))), scenario_text::kChanged);
  EXPECT_EQ(gemini.posts(), 2);
  EXPECT_EQ(stored()["scenario_plan"]["status"], "failed");
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(stored()["slides"][i]["title"], "Draft " + std::to_string(i));
}

TEST_F(ShotPlanningTest, TheReceivedPlanCheckReadsTheShotsAsASavedPlan) {
  ASSERT_TRUE(library->scenarioPlanCheck);
  Json shot{{"slide_id", "a"},      {"title", "T"},  {"direction", "D"},   {"subject", "S"},
            {"action", "A"},        {"angle", "N"},  {"setting", "G"},    {"evidence_note", "E"},
            {"role", "use"},        {"framing", "wide"}, {"reference_images", Json::array({1})}};
  Json project{{"slides", Json::array({{{"id", "a"}}})},
               {"references", Json::array({"assets/p1/r.png"})},
               {"saved_plan", true},
               {"scenario_plan", {{"status", "complete"}, {"shots", Json::array({shot})}}}};
  EXPECT_NO_THROW(library->scenarioPlanCheck(project));  // one shot, no include_hands: an older saved plan
  project["scenario_plan"]["shots"][0]["reference_images"] = Json::array({2});
  try {
    library->scenarioPlanCheck(project);
    ADD_FAILURE() << "accepted";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.message(), scenario_text::kUnavailableReference);
  }
}

}  // namespace
}  // namespace korvel
