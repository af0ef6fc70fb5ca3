#include "base/api_exception.h"
#include "base/json_values.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/mobile_korvel_probe.h"
#include "device_backend/scenario_planning.h"
#include "device_backend/slideshow_growth.h"

#include "device_backend/worker_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvel {
namespace {

using testing::FakeGemini;
using testing::runTask;

template <typename T>
std::string failureOf(Task<T> task) {
  try {
    runTask(std::move(task));
  } catch (const ApiException& e) {
    return e.message();
  }
  return "";
}

// A valid plan for the aliases the request's schema offers.
Json plannedReply(const Json& body) {
  const Json& aliases =
      body["generationConfig"]["responseFormat"]["properties"]["shots"]["items"]["properties"]["slide_id"]["enum"];
  Json shots = Json::array();
  for (std::size_t i = 0; i < aliases.size(); ++i) {
    const std::string n = aliases[i].get<std::string>();
    shots.push_back(Json{{"slide_id", n},
                         {"title", "Added " + n},
                         {"direction", "Photograph the jar " + n},
                         {"subject", "The jar " + n},
                         {"action", "Resting on a towel"},
                         {"angle", "High angle"},
                         {"setting", "Bathroom shelf " + n},
                         {"evidence_note", "Lid shape"},
                         {"role", "use"},
                         {"framing", i % 2 ? "close" : "medium"},
                         {"reference_images", Json::array({1})},
                         {"include_hands", false}});
  }
  return Json{{"shots", shots}};
}

Json contextOf(const Json& body) { return Json::parse(body["contents"][0]["parts"][0]["text"].get<std::string>()); }

const std::string kLongPrompt(600, 'p');

class GrowthTest : public testing::WorkerTest {
 public:
  void SetUp() override {
    WorkerTest::SetUp();
    gemini.answer(FakeGemini::Kind::scenarios, plannedReply);
  }

  // A finished slideshow of three photos with a current automatic plan; the second slide has no
  // shot in it and a long prompt.
  Json& store(bool automatic = true) {
    Json project{{"id", "p1"},
                 {"name", "Night cream"},
                 {"auto_scenarios", automatic},
                 {"product", {{"title", "Night cream"}, {"description", "A rich cream."}}},
                 {"variant", {{"name", "50 ml"}}},
                 {"scene", "Skincare / vanity"},
                 {"style", "Natural phone photography"},
                 {"allow_hands", false}};
    project["references"] = Json::array({storePhoto("assets/p1/ref0.png", 400, 300)});
    project["slides"] = Json::array();
    for (int i = 0; i < 3; ++i) {
      const std::string id = "slide-" + std::to_string(i);
      project["slides"].push_back(Json{{"id", id},
                                       {"title", "Shot " + std::to_string(i)},
                                       {"prompt", i == 1 ? kLongPrompt : "Prompt " + std::to_string(i)},
                                       {"status", "complete"},
                                       {"asset", storePhoto("assets/p1/" + id + ".png", 90, 160)},
                                       {"approved", true}});
    }
    Json shots = Json::array();
    for (int i : {0, 2})
      shots.push_back(Json{{"slide_id", "slide-" + std::to_string(i)}, {"title", "Shot " + std::to_string(i)},
                           {"direction", "Stored direction"}, {"role", "use"}});
    if (automatic) {
      project["scenario_plan"] = Json{{"status", "complete"}, {"request_id", "plan-1"}, {"shots", shots}};
      project["scenario_plan"]["fingerprint"] = ScenarioPlanning::fingerprint(project, ScenarioPlanning::spec());
    }
    return library->storeProject("p1", std::move(project));
  }
  Json& stored() { return library->project("p1"); }

  static Json body(const Json& count, const Json& prompt, const std::string& requestId = "grow-request-1") {
    return Json{{"request_id", requestId}, {"count", count}, {"prompt", prompt}};
  }
  Json grow(const Json& request) { return runTask(library->additionalPhotos("p1", request)); }

  // The project as it is stored on disk, read by a new library.
  Json reopened() {
    runTask(library->persist());
    library.reset();
    MobileKorvel::resetForTests();
    library = runTask(MobileKorvel::open(dir.path(), Json::object()));
    library->credentials = Json{{"gemini", "test-key"}};
    return library->project("p1");
  }
};

TEST_F(GrowthTest, ReadinessNeedsFinishedPhotosIdlePlanningAndACurrentPlan) {
  struct Case {
    const char* name;
    bool automatic;
    std::function<void(Json&)> edit;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"a current automatic plan", true, nullptr, ""},
      {"manual shots", false, nullptr, ""},
      {"a draft slide", true, [](Json& p) { p["slides"][1]["status"] = "draft"; }, growth_text::kUnfinished},
      {"a running slide", true, [](Json& p) { p["slides"][2]["status"] = "running"; }, growth_text::kUnfinished},
      {"a complete slide without its photo", false, [](Json& p) { p["slides"][0]["asset"] = nullptr; },
       growth_text::kUnfinished},
      {"no slides", false, [](Json& p) { p["slides"] = Json::array(); }, growth_text::kUnfinished},
      {"planning running", true, [](Json& p) { p["scenario_plan"]["status"] = "running"; },
       growth_text::kPlanningRunning},
      {"an inspection running", false, [](Json& p) { p["reference_analysis"] = {{"status", "running"}}; },
       growth_text::kPlanningRunning},
      {"an expansion running", false, [](Json& p) { p["expansion"] = {{"status", "running"}}; },
       growth_text::kPlanningRunning},
      {"a stale plan", true, [](Json& p) { p["scenario_plan"]["status"] = "stale"; }, growth_text::kStalePlan},
      {"a plan of other inputs", true, [](Json& p) { p["style"] = "Studio flash"; }, growth_text::kStalePlan},
      {"automatic shots never planned", true, [](Json& p) { p.erase("scenario_plan"); }, growth_text::kStalePlan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json& project = store(c.automatic);
    if (c.edit) c.edit(project);
    EXPECT_EQ(failureOf(library->growthReady("p1")), c.failure);
  }
}

TEST_F(GrowthTest, TwoPhotosArePlannedOnceAndMergedIntoThePlan) {
  store();
  const Json before = stored();
  const Json grown = grow(body(2, "  Two evening scenes by a window  "));

  ASSERT_EQ(gemini.posts(), 1);
  ASSERT_EQ(gemini.posts(FakeGemini::Kind::scenarios), 1);
  const Json request = gemini.bodies(FakeGemini::Kind::scenarios)[0];
  const Json context = contextOf(request);
  EXPECT_EQ(context["additional_request"], "Two evening scenes by a window");
  EXPECT_EQ(context["slide_ids"], Json::array({"s0", "s1"}));
  ASSERT_EQ(context["existing_scenes"].size(), 3u);
  EXPECT_EQ(context["existing_scenes"][1], (Json{{"title", "Shot 1"}, {"prompt", kLongPrompt}}));
  EXPECT_NE(request["systemInstruction"]["parts"][0]["text"].get<std::string>().find("ADDITIONAL BATCH"),
            std::string::npos);

  const Json& slides = stored()["slides"];
  ASSERT_EQ(slides.size(), 5u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(slides[i], before["slides"][i]);
  EXPECT_EQ(slides[3]["title"], "Added s0");
  EXPECT_EQ(slides[4]["title"], "Added s1");
  EXPECT_EQ(slides[4]["prompt"], "Photograph the jar s1");
  EXPECT_EQ(slides[3]["status"], "draft");
  EXPECT_TRUE(slides[3]["asset"].is_null());
  EXPECT_EQ(slides[3]["approved"], false);
  EXPECT_NE(slides[3]["id"], slides[4]["id"]);

  const Json& plan = stored()["scenario_plan"];
  EXPECT_EQ(plan["status"], "complete");
  EXPECT_FALSE(plan.contains("request_id"));
  ASSERT_EQ(plan["shots"].size(), 5u);
  EXPECT_EQ(plan["shots"][0], before["scenario_plan"]["shots"][0]);
  EXPECT_EQ(plan["shots"][2], before["scenario_plan"]["shots"][1]);
  const Json& rebuilt = plan["shots"][1];
  EXPECT_EQ(rebuilt["slide_id"], "slide-1");
  EXPECT_EQ(rebuilt["direction"], kLongPrompt);
  EXPECT_EQ(rebuilt["action"], std::string(500, 'p'));
  EXPECT_EQ(rebuilt["role"], "context");
  EXPECT_EQ(rebuilt["setting"], "Skincare / vanity");
  EXPECT_EQ(rebuilt["evidence_note"], growth_text::kPreservedNote);
  EXPECT_EQ(plan["shots"][3]["slide_id"], slides[3]["id"]);
  EXPECT_EQ(plan["shots"][4]["slide_id"], slides[4]["id"]);
  EXPECT_EQ(plan["fingerprint"], ScenarioPlanning::fingerprint(stored(), ScenarioPlanning::spec()));
  EXPECT_EQ(failureOf(library->growthReady("p1")), growth_text::kUnfinished) << "the new drafts wait for photos";

  const Json& batch = stored()["additional_batches"]["grow-request-1"];
  EXPECT_EQ(batch, (Json{{"request_id", "grow-request-1"},
                         {"status", "complete"},
                         {"count", 2},
                         {"prompt", "Two evening scenes by a window"},
                         {"slide_ids", Json::array({slides[3]["id"], slides[4]["id"]})}}));
  EXPECT_EQ(stored()["expansion"], batch);
  EXPECT_EQ(stored()["task_completion"]["work_ids"], Json::array({"grow-request-1"}));
  EXPECT_EQ(grown, stored());

  // What was saved is what a reopened library finds; the same request id again sends nothing.
  const Json saved = reopened();
  EXPECT_TRUE(korvelJsonValuesEqual(saved, grown));
  EXPECT_EQ(grow(body(2, "Two evening scenes by a window")), saved);
  EXPECT_EQ(gemini.posts(), 1);
}

TEST_F(GrowthTest, BadInputAndRefusalsStoreNothing) {
  struct Case {
    const char* name;
    Json request;
    std::function<void(Json&)> edit;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"no photos", body(0, "More"), nullptr, growth_text::kBadRequest},
      {"eight photos", body(8, "More"), nullptr, growth_text::kBadRequest},
      {"a count of 2.0", body(2.0, "More"), nullptr, growth_text::kBadRequest},
      {"a count as text", body("2", "More"), nullptr, growth_text::kBadRequest},
      {"a prompt of spaces", body(2, " \n\t "), nullptr, growth_text::kBadRequest},
      {"a prompt of 2,001 characters", body(2, std::string(2'001, 'x')), nullptr, growth_text::kBadRequest},
      {"2,000 characters with spaces around", body(1, " " + std::string(1'999, 'x') + "  "), nullptr,
       growth_text::kBadRequest},
      {"no prompt", body(2, nullptr), nullptr, growth_text::kBadRequest},
      {"a draft photo", body(2, "More"), [](Json& p) { p["slides"][0]["status"] = "draft"; },
       growth_text::kUnfinished},
      {"a stale plan", body(2, "More"), [](Json& p) { p["scene"] = "Kitchen"; }, growth_text::kStalePlan},
      {"three over a limit of ten with eight used", body(3, "More"),
       [](Json& p) {
         p["max_image_requests"] = 10;
         p["_network_usage"] = {{"1735000000000000-77", 8}};
       },
       growth_text::kOverAllowance},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json& project = store();
    if (c.edit) c.edit(project);
    const Json before = stored();
    EXPECT_EQ(failureOf(library->additionalPhotos("p1", c.request)), c.failure);
    EXPECT_EQ(stored(), before);
  }
  EXPECT_EQ(gemini.posts(), 0);

  // Two of the remaining two are accepted, and exactly 2,000 characters are.
  Json& project = store();
  project["max_image_requests"] = 10;
  project["_network_usage"] = {{"1735000000000000-77", 8}};
  EXPECT_EQ(grow(body(2, std::string(2'000, 'x')))["expansion"]["status"], "complete");
  EXPECT_EQ(gemini.posts(), 1);
}

TEST_F(GrowthTest, AReservationThatCannotBeSavedIsTakenBack) {
  store()["expansion"] = Json{{"request_id", "earlier-request"}, {"status", "complete"}};
  const Json before = stored();
  MobileKorvelProbe::gateCommits(*library, []() -> Task<> {
    throw std::runtime_error("disk full");
    co_return;
  });
  EXPECT_THROW(grow(body(2, "More")), std::exception);
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(gemini.posts(), 0);
}

TEST_F(GrowthTest, AFailedBatchKeepsSlidesAndPlanAndIsNotRetried) {
  struct Case {
    const char* name;
    std::function<void(GrowthTest&)> arrange;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a reply for other slides",
       [](GrowthTest& t) {
         t.gemini.answer(FakeGemini::Kind::scenarios, [](const Json& body) {
           Json reply = plannedReply(body);
           reply["shots"][0]["slide_id"] = "s9";
           return reply;
         });
       },
       ""},
      {"a stored plan whose shots hold a non-map",
       [](GrowthTest& t) {
         Json& plan = t.stored()["scenario_plan"];
         plan["shots"].push_back(7);
         plan["fingerprint"] = ScenarioPlanning::fingerprint(t.stored(), ScenarioPlanning::spec());
       },
       growth_text::kUnconfirmed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gemini.answer(FakeGemini::Kind::scenarios, plannedReply);
    store();
    c.arrange(*this);
    const Json before = stored();
    const int posts = gemini.posts();
    const Json grown = grow(body(2, "More"));
    EXPECT_EQ(gemini.posts(), posts + 1);
    const Json& batch = stored()["additional_batches"]["grow-request-1"];
    EXPECT_EQ(batch["status"], "failed");
    if (!c.error.empty()) {
      EXPECT_EQ(batch["error"], c.error);
    } else {
      EXPECT_FALSE(text(batch, "error").empty());
    }
    EXPECT_FALSE(batch.contains("slide_ids"));
    EXPECT_EQ(stored()["expansion"], batch);
    EXPECT_EQ(stored()["slides"], before["slides"]);
    EXPECT_EQ(stored()["scenario_plan"], before["scenario_plan"]);
    EXPECT_EQ(grown, stored());
    // The user retries with a new request id; the failed one answers from its record.
    EXPECT_EQ(grow(body(2, "More")), grown);
    EXPECT_EQ(gemini.posts(), posts + 1);
  }
}

TEST_F(GrowthTest, ADemoGrowsWithoutAPlan) {
  Json& project = store(false);
  project["demo"] = true;
  project["scenario_plan"] = Json{{"status", "pending"}};
  const Json grown = grow(body(1, "One more"));
  EXPECT_EQ(gemini.posts(), 0);
  ASSERT_EQ(grown["slides"].size(), 4u);
  EXPECT_EQ(grown["slides"][3]["title"], growth_text::kAdditionalTitle);
  EXPECT_EQ(grown["slides"][3]["prompt"], "One more");
  EXPECT_EQ(grown["scenario_plan"], (Json{{"status", "pending"}}));
  EXPECT_EQ(grown["expansion"]["status"], "complete");
}

TEST_F(GrowthTest, ManualShotsAwaitingInspectionGrowWithOnePlanAndNoInspection) {
  Json& project = store(false);
  project["auto_reference_views"] = true;
  project["reference_candidates"] = Json::array({{{"path", "assets/p1/ref0.png"}}, {{"path", "assets/p1/slide-0.png"}}});
  project["reference_analysis"] = Json{{"status", "pending"}};
  const Json grown = grow(body(2, "More"));
  EXPECT_EQ(gemini.posts(FakeGemini::Kind::scenarios), 1);
  EXPECT_EQ(gemini.posts(FakeGemini::Kind::references), 0);
  EXPECT_EQ(gemini.posts(), 1);
  EXPECT_EQ(grown["reference_analysis"], (Json{{"status", "pending"}})) << "the project's own inspection waits";
  EXPECT_EQ(grown["auto_reference_views"], true);
  EXPECT_EQ(grown["expansion"]["status"], "complete");
  // Every old slide's shot is rebuilt from the slide, then the planned ones follow.
  ASSERT_EQ(grown["scenario_plan"]["shots"].size(), 5u);
  EXPECT_EQ(grown["scenario_plan"]["shots"][0]["role"], "context");
  EXPECT_EQ(grown["scenario_plan"]["fingerprint"], ScenarioPlanning::fingerprint(stored(), ScenarioPlanning::spec()));
}

}  // namespace
}  // namespace korvel
