// Shot planning reached through the real job queue on a real store: the photo job's planning
// request is sent once, and a library killed while the reply is outstanding shows the restart
// text and sends nothing again until the user asks for a new plan.
#include "base/api_exception.h"
#include "base/json_values.h"
#include "device_backend/background_leases.h"
#include "device_backend/device_state.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/mobile_korvel_probe.h"
#include "device_backend/scenario_planning.h"
#include "device_backend/scripted_job_steps.h"

#include "support/async.h"
#include "support/fake_gemini.h"
#include "support/memory_platform.h"
#include "support/restart_child.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace korvel {
namespace {

using testing::FakeGemini;
using testing::runTask;

constexpr const char* kChildTest = "PlanRestartChild.RunsTheQueueUntilKilled";

// The real inspection and planning steps; the image step answers at once with a small PNG.
class PlanningSteps : public testing::ScriptedSteps {
 public:
  Task<> inspectReferences(std::shared_ptr<MobileKorvel> library, std::string projectId) override {
    return library->inspectReferences(std::move(projectId));
  }
  Task<> planScenarios(std::shared_ptr<MobileKorvel> library, std::string projectId, bool allowExisting) override {
    calls.push_back("plan:" + projectId);
    return library->planScenarios(std::move(projectId), allowExisting);
  }
  Task<Json> scenarioSpec(std::shared_ptr<MobileKorvel>) override { co_return ScenarioPlanning::spec(); }
  std::string scenarioFingerprint(const Json& project, const Json& spec) override {
    return ScenarioPlanning::fingerprint(project, spec);
  }
  Task<Json> generateImage(std::shared_ptr<MobileKorvel>, Json, std::string, std::string,
                           std::vector<std::string>) override {
    calls.push_back("image");
    co_return Json{{"data", Json::array({{{"b64_json", testing::smallPng().toBase64().toStdString()}}})},
                   {"usage", Json::object()}};
  }
};

Json plannedReply(const Json& body) {
  const Json& aliases =
      body["generationConfig"]["responseFormat"]["properties"]["shots"]["items"]["properties"]["slide_id"]["enum"];
  Json shots = Json::array();
  for (std::size_t i = 0; i < aliases.size(); ++i)
    shots.push_back({{"slide_id", aliases[i]},
                     {"title", "Planned " + std::to_string(i)},
                     {"direction", "Photograph " + std::to_string(i)},
                     {"subject", "The bottle"},
                     {"action", "Standing on shelf " + std::to_string(i)},
                     {"angle", "Eye level"},
                     {"setting", "Shelf"},
                     {"evidence_note", "Front label"},
                     {"role", i == 0 ? "establish" : "use"},
                     {"framing", "wide"},
                     {"reference_images", Json::array({1})},
                     {"include_hands", false}});
  return Json{{"shots", shots}};
}

std::shared_ptr<MobileKorvel> openLibrary(const QString& dir, std::shared_ptr<PlanningSteps> steps) {
  MobileKorvel::resetForTests();
  auto library = runTask(MobileKorvel::open(dir, Json::object()));
  library->credentials = Json{{"gemini", "test-key"}};
  library->jobSteps = std::move(steps);
  return library;
}

void addPhotoJob(MobileKorvel& library, const std::string& jobId, std::size_t slide) {
  Json& project = library.project("p1");
  project["slides"][slide]["status"] = "queued";
  library.mutableSection(device_section::kJobs)[jobId] =
      Json{{"id", jobId},           {"project_id", "p1"},           {"slide_id", project["slides"][slide]["id"]},
           {"project", cloneKorvelValue(project)}, {"slide", cloneKorvelValue(project["slides"][slide])},
           {"correction", nullptr}, {"source_asset", nullptr},       {"provider", "gemini"},
           {"ai_provider", "gemini"}, {"model", "gemini-nano-banana-3"}, {"quality", "high"}, {"status", "queued"}};
}

void storeProjectWithJob(MobileKorvel& library) {
  const QString reference = library.asset("assets/p1/ref0.png");
  QDir().mkpath(QFileInfo(reference).absolutePath());
  QImage image(300, 200, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  image.save(reference, "PNG");
  Json slides = Json::array();
  for (int i = 0; i < 3; ++i)
    slides.push_back({{"id", "slide-" + std::to_string(i)},
                      {"title", "Draft " + std::to_string(i)},
                      {"prompt", "Draft prompt"},
                      {"asset", nullptr},
                      {"history", Json::array()},
                      {"status", "draft"}});
  library.storeProject("p1", Json{{"id", "p1"},
                                  {"name", "p1"},
                                  {"auto_scenarios", true},
                                  {"product", {{"title", "Night cream"}}},
                                  {"scene", "Skincare / vanity"},
                                  {"style", "Natural phone photography"},
                                  {"slides", slides},
                                  {"references", Json::array({"assets/p1/ref0.png"})},
                                  {"scenario_plan", {{"status", "pending"}, {"request_id", "plan-0001"}}},
                                  {"updated", 1.5}});
  addPhotoJob(library, "job-1", 0);
}

class ShotPlanningQueueTest : public ::testing::Test {
 protected:
  testing::ScopedMemoryPlatform platform;
  QTemporaryDir root;
  QString dir = root.path() + "/library";
  FakeGemini gemini;
  std::shared_ptr<BackgroundCoordinator> coordinator = std::make_shared<BackgroundCoordinator>();
  std::shared_ptr<PlanningSteps> steps = std::make_shared<PlanningSteps>();

  void SetUp() override {
    MobileKorvel::setProviderClientOptionsForTests(gemini.clientOptions());
    BackgroundGeneration::overrideCoordinator(coordinator);
    gemini.answer(FakeGemini::Kind::scenarios, plannedReply);
  }
  void TearDown() override {
    MobileKorvel::resetForTests();
    MobileKorvel::setProviderClientOptionsForTests(std::nullopt);
    BackgroundGeneration::overrideCoordinator(nullptr);
  }
};

TEST_F(ShotPlanningQueueTest, APhotoJobPlansThePendingProjectOnce) {
  auto library = openLibrary(dir, steps);
  storeProjectWithJob(*library);
  runTask(library->persist());
  runTask(library->work());
  EXPECT_EQ(gemini.posts(FakeGemini::Kind::scenarios), 1);
  EXPECT_EQ(steps->count("image"), 1);
  const Json stored = readKorvelState(dir);
  EXPECT_EQ(stored["projects"]["p1"]["scenario_plan"]["status"], "complete");
  EXPECT_EQ(stored["projects"]["p1"]["slides"][1]["title"], "Planned 1");
  EXPECT_EQ(stored["jobs"]["job-1"]["status"], "complete");

  // The next photo of the same project uses the stored plan.
  addPhotoJob(*library, "job-2", 1);
  runTask(library->work());
  EXPECT_EQ(gemini.posts(FakeGemini::Kind::scenarios), 1);
  EXPECT_EQ(steps->count("image"), 2);
}

// The child: only when started by the test below, with the library folder and the fake's address.
TEST(PlanRestartChild, RunsTheQueueUntilKilled) {
  const auto setup = testing::restartChildSetup();
  if (!setup) GTEST_SKIP() << "runs only as the child of the restart test";
  testing::ScopedMemoryPlatform platform;
  MobileKorvel::setProviderClientOptionsForTests(setup->providerOptions);
  auto library = openLibrary(setup->dir, std::make_shared<PlanningSteps>());
  runTask(library->work());
  FAIL() << "the held reply was answered";
}

TEST_F(ShotPlanningQueueTest, AKilledPlanIsFailedOnReopenAndOnlyANewRequestPlansAgain) {
  {
    auto library = openLibrary(dir, steps);
    storeProjectWithJob(*library);
    runTask(library->persist());
  }
  MobileKorvel::resetForTests();
  gemini.hold(FakeGemini::Kind::scenarios);
  testing::RestartChild child(gemini, dir, kChildTest);
  ASSERT_TRUE(child.killAfterPost(gemini, FakeGemini::Kind::scenarios)) << child.transcript();
  ASSERT_EQ(gemini.posts(FakeGemini::Kind::scenarios), 1);
  gemini.hold(FakeGemini::Kind::scenarios, false);

  auto library = openLibrary(dir, steps);
  EXPECT_EQ(library->project("p1")["scenario_plan"],
            Json({{"status", "failed"}, {"request_id", "plan-0001"}, {"error", recovery_text::kScenarioPlan}}));
  EXPECT_EQ(library->project("p1")["slides"][1]["title"], "Draft 1");

  runTask(MobileKorvelProbe::route(*library, "POST", "/projects/p1/queue", Json{{"paused", false}}));
  addPhotoJob(*library, "job-2", 1);
  runTask(library->work());
  EXPECT_EQ(library->state["jobs"]["job-2"]["status"], "failed");
  EXPECT_EQ(library->project("p1")["slides"][1]["error"], scenario_text::kNeedsAttention);
  EXPECT_EQ(gemini.posts(FakeGemini::Kind::scenarios), 1);
  EXPECT_EQ(steps->count("image"), 0);

  runTask(MobileKorvelProbe::route(*library, "POST", "/projects/p1/scenarios/plan", Json{{"request_id", "plan-0002"}}));
  EXPECT_EQ(gemini.posts(FakeGemini::Kind::scenarios), 2);
  EXPECT_EQ(library->project("p1")["scenario_plan"]["status"], "complete");
  EXPECT_EQ(library->project("p1")["scenario_plan"]["request_id"], "plan-0002");
}

}  // namespace
}  // namespace korvel
