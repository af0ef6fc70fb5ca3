/*
 * Covers the request that turns a finished slideshow into a fresh copy to be generated again. Each
 * test stores a project through the fixture, posts regenerate-copy through the API, which uses the
 * test library as its local store, and then compares whole JSON records. The worker and a fake
 * image service run behind it, so one test can follow a copy up to its finished photos. Other
 * tests check that a refused or unsaved request leaves no project behind, and that copies can be
 * copied again.
 */
#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/json_values.h"
#include "device_backend/device_state.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/mobile_korvel_probe.h"
#include "device_backend/scenario_planning.h"
#include "device_backend/slideshow_growth.h"
#include "device_backend/worker_job_steps.h"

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
using testing::spinUntil;

// Wraps the picture in the shape of an image answer: a candidate whose content part holds the PNG
// as base64. The extra brace levels matter, because they are what makes "candidates" and "parts"
// JSON arrays and not objects.
Json imageReply(const QByteArray& bytes) {
  return Json{{"candidates",
               {{{"content",
                  {{"parts",
                    {{{"inlineData", {{"mimeType", "image/png"}, {"data", bytes.toBase64().toStdString()}}}}}}}}}}},
              {"usageMetadata", {{"totalTokenCount", 1290}}}};
}

class RegeneratedCopyTest : public testing::WorkerTest {
 public:
  std::shared_ptr<KorvelApi> api = KorvelApi::create();

  // The base fixture goes first because it provides the library and the fake service used here.
  // The library then gets the job steps, and the API gets the library as its store, so posts are
  // answered locally.
  void SetUp() override {
    WorkerTest::SetUp();
    library->jobSteps = std::make_shared<WorkerJobSteps>();
    api->localStore = library;
    QImage image(1024, 1024, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    // The handler keeps its own copy of the PNG, since it is called long after this method has
    // returned.
    gemini.answerRaw(FakeGemini::Kind::image, [png](const Json&) { return imageReply(png); });
  }
  // A running job may still use the library, so the worker has to be idle before the store is
  // released and the base fixture is taken down.
  void TearDown() override {
    ASSERT_TRUE(spinUntil([&] { return !library->working; }, 20000));
    api->localStore.reset();
    WorkerTest::TearDown();
  }

  // A finished slideshow of five photos with a current automatic plan, and what a copy leaves behind.
  Json& store(bool automatic = true) {
    // The caption, quality_review and task_completion fields describe the finished work. They are
    // filled in so that a copy which carries them over by mistake is noticed. The created time of
    // 100.5 is kept far from any present time for the same reason.
    Json project{{"id", "p1"},
                 {"name", "Sage bottle"},
                 {"product", {{"title", "Sage Bottle"}, {"description", "A steel bottle."}}},
                 {"variant", {{"name", "Green"}}},
                 {"scene", "Kitchen / food"},
                 {"style", "Natural phone photography"},
                 {"image_provider", "gemini"},
                 {"allow_hands", false},
                 {"auto_scenarios", automatic},
                 {"auto_caption", false},
                 {"max_image_requests", 40},
                 {"caption", {{"title", "Old title"}, {"description", "Old description."}}},
                 {"quality_review", {{"status", "complete"}, {"summary", "Fine."}}},
                 {"task_completion", {{"work_ids", {"initial"}}, {"completed_work_ids", {"initial"}}}},
                 {"created", 100.5}};
    project["references"] = Json::array({storePhoto("assets/p1/reference-1.png", 300, 400)});
    project["reference_views"] = Json::array({{{"path", "assets/p1/reference-1.png"}, {"role", "identity"}}});
    project["slides"] = Json::array();
    Json shots = Json::array();
    for (int i = 0; i < 5; ++i) {
      const std::string id = "s" + std::to_string(i);
      // Each slide is complete and approved, with an asset and a history, which is the opposite of
      // the draft a copy must start with.
      project["slides"].push_back(Json{{"id", id},
                                       {"title", "Shot " + std::to_string(i)},
                                       {"prompt", "Show it " + id},
                                       {"status", "complete"},
                                       {"asset", storePhoto("assets/p1/" + id + ".png", 90, 160)},
                                       {"history", Json::array({"assets/p1/old-" + id + ".png"})},
                                       {"approved", true}});
      // A shot belongs to its slide through slide_id, and its title and direction repeat the
      // slide's title and prompt.
      shots.push_back(Json{{"slide_id", id}, {"title", "Shot " + std::to_string(i)}, {"direction", "Show it " + id},
                           {"role", "use"}, {"subject", "one bottle"}, {"action", "standing"}, {"framing", "wide"},
                           {"angle", "eye level"}, {"setting", "island"}, {"evidence_note", "front"},
                           {"reference_images", {1}}});
    }
    if (automatic) {
      project["scenario_plan"] =
          Json{{"status", "complete"}, {"request_id", "plan-request-1"}, {"version", 3}, {"shots", shots}};
      // The fingerprint ties the plan to the project's present content, so it is computed once the
      // slides, references and shots are all in place. A later change to what it covers makes the
      // plan stale.
      project["scenario_plan"]["fingerprint"] = ScenarioPlanning::fingerprint(project, ScenarioPlanning::spec());
    }
    // The returned reference is the library's own record, not a copy, so changing it changes the
    // stored project.
    Json& stored = library->storeProject("p1", std::move(project));
    runTask(library->persist());
    return stored;
  }

  // The request id also becomes the id of the new project. A refusal reaches the caller as an
  // exception.
  Json regenerate(const std::string& source, const std::string& requestId) {
    return runTask(api->post("/projects/" + source + "/regenerate-copy", Json{{"request_id", requestId}}));
  }
  std::size_t projectCount() { return library->section(device_section::kProjects).size(); }
};

TEST_F(RegeneratedCopyTest, TheCopyKeepsTheShotListUnderNewSlidesAndNeedsNoNewPlan) {
  store();
  // Held by value, so the comparisons at the end would reveal any change made to the stored
  // source.
  const Json source = library->project("p1");
  const Json copy = regenerate("p1", "regen-request-1");

  // Compares the complete key list, order included. A field that is newly copied or dropped fails
  // here, even when no other check mentions it.
  std::vector<std::string> keys;
  for (auto it = copy.begin(); it != copy.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"product", "variant", "scene", "style", "allow_hands", "image_provider",
                                             "references", "reference_views", "auto_scenarios", "auto_caption",
                                             "max_image_requests", "id", "source_project_id", "name", "created",
                                             "updated", "slides", "scenario_plan"}));
  EXPECT_EQ(copy["id"], "regen-request-1");
  EXPECT_EQ(copy["source_project_id"], "p1");
  EXPECT_EQ(copy["name"], "Sage bottle · regenerated");
  EXPECT_EQ(copy["references"], source["references"]) << "the copy shares the source's reference files";
  // Seconds since 1970 are well above this bound today, so the copy got its own time instead of
  // the source's 100.5.
  EXPECT_GT(copy["created"].get<double>(), 1e9);
  ASSERT_EQ(copy["slides"].size(), 5u);
  std::set<std::string> ids;
  for (std::size_t i = 0; i < 5; ++i) {
    const Json& slide = copy["slides"][i];
    ids.insert(slide["id"].get<std::string>());
    // The whole slide is compared, so a history carried over would fail too. Only title and prompt
    // come from the source. The id is taken from the slide itself because it is not known in
    // advance.
    EXPECT_EQ(slide, (Json{{"id", slide["id"]},
                           {"title", source["slides"][i]["title"]},
                           {"prompt", source["slides"][i]["prompt"]},
                           {"status", "draft"},
                           {"asset", nullptr},
                           {"approved", false},
                           {"error", nullptr}}));
    // The shots keep their order and text but must point at the new slides, since the old ids do
    // not exist in the copy.
    EXPECT_EQ(copy["scenario_plan"]["shots"][i]["slide_id"], slide["id"]);
    EXPECT_EQ(copy["scenario_plan"]["shots"][i]["title"], source["scenario_plan"]["shots"][i]["title"]);
  }
  EXPECT_EQ(ids.size(), 5u);
  // None of the new ids may repeat one of the source's.
  for (const Json& slide : source["slides"]) EXPECT_FALSE(ids.count(slide["id"].get<std::string>()));
  // The plan was not requested for this project, so the id of the source's plan request is left
  // out.
  EXPECT_FALSE(copy["scenario_plan"].contains("request_id"));
  EXPECT_EQ(copy["scenario_plan"]["status"], "complete");
  // The copy's plan carries a fingerprint made from the copy itself, which is what lets it count
  // as current.
  EXPECT_EQ(copy["scenario_plan"]["fingerprint"], ScenarioPlanning::fingerprint(copy, ScenarioPlanning::spec()));
  EXPECT_EQ(library->project("p1"), source);
  // Reads the state file, so the copy is on disk by the time the request has been answered.
  EXPECT_EQ(readKorvelState(dir.path())["projects"]["regen-request-1"]["name"], "Sage bottle · regenerated");

  // The same request again answers the first copy.
  EXPECT_EQ(regenerate("p1", "regen-request-1"), copy);
  // The source and one copy: the repeated request added nothing.
  EXPECT_EQ(projectCount(), 2u);

  // The copy's photos go straight to image generation: its plan still matches.
  Json slideIds = Json::array();
  for (const Json& slide : copy["slides"]) slideIds.push_back(slide["id"]);
  runTask(api->post("/projects/regen-request-1/generate", Json{{"request_id", "regen-photos-1"}, {"slide_ids", slideIds}}));
  // Failed slides count as settled as well, so a failure shows up at once in the checks below and
  // does not use up the whole wait. The worker must also be idle, as it may still be finishing
  // after the last slide changes.
  auto settled = [&] {
    for (const Json& slide : library->project("regen-request-1")["slides"])
      if (!fieldIsText(slide, "status", "complete") && !fieldIsText(slide, "status", "failed")) return false;
    return !library->working;
  };
  ASSERT_TRUE(spinUntil(settled, 60000));
  // One image request for each of the five slides, and no request for a scenario plan.
  EXPECT_EQ(gemini.posts(FakeGemini::Kind::image), 5);
  EXPECT_EQ(gemini.posts(FakeGemini::Kind::scenarios), 0);
  for (const Json& slide : library->project("regen-request-1")["slides"]) EXPECT_EQ(slide["status"], "complete");
  EXPECT_EQ(library->project("p1"), source);
}

TEST_F(RegeneratedCopyTest, RefusalsStoreNothing) {
  struct Case {
    const char* name;
    std::string requestId;
    std::function<void(RegeneratedCopyTest&)> arrange;
    std::string failure;
  };
  // The first two rows occupy the requested id with a record that is not a copy of p1: one has no
  // source, the other names p2. The third changes a product fact after the plan was fingerprinted,
  // and the fourth leaves one of the five photos running.
  const std::vector<Case> cases = {
      {"an id of another project", "other-project-1",
       [](RegeneratedCopyTest& t) { t.library->storeProject("other-project-1", Json{{"id", "other-project-1"}}); },
       growth_text::kRequestUsed},
      {"a copy of another source", "copy-of-other",
       [](RegeneratedCopyTest& t) {
         t.library->storeProject("copy-of-other", Json{{"id", "copy-of-other"}, {"source_project_id", "p2"}});
       },
       growth_text::kRequestUsed},
      {"a stale plan", "regen-request-2",
       [](RegeneratedCopyTest& t) { t.library->project("p1")["product_facts"] = "750 ml"; }, growth_text::kStalePlan},
      {"a photo still generating", "regen-request-3",
       [](RegeneratedCopyTest& t) { t.library->project("p1")["slides"][3]["status"] = "running"; },
       growth_text::kUnfinished},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stores p1 afresh, which undoes what the previous row changed in it.
    store();
    c.arrange(*this);
    // Taken after the row's own preparation, so the comparison below sees only what the request
    // did.
    const Json before = library->section(device_section::kProjects);
    // Stays empty when the request is accepted. No row expects an empty text, so an accepted
    // request fails the test.
    std::string failure;
    try {
      regenerate("p1", c.requestId);
    } catch (const ApiException& e) {
      failure = e.message();
    }
    EXPECT_EQ(failure, c.failure);
    EXPECT_EQ(library->section(device_section::kProjects), before);
    // Takes out the planted records, so each row starts with p1 alone.
    for (const char* id : {"other-project-1", "copy-of-other"}) library->removeProject(id);
  }

  // A copy that cannot be saved is not kept: a repeat must not take it for done.
  store();
  // Makes the save itself fail. The co_return after the throw is never reached, but it is what
  // makes the lambda a coroutine that returns a Task.
  MobileKorvelProbe::gateCommits(*library, []() -> Task<> {
    throw std::runtime_error("disk full");
    co_return;
  });
  EXPECT_THROW(regenerate("p1", "regen-request-4"), std::exception);
  // Zero means the library holds no project under this id, so the new record was taken back after
  // the failed save.
  EXPECT_EQ(library->incarnation("regen-request-4"), 0u);
  // Removes the gate again before the fixture is taken down.
  MobileKorvelProbe::gateCommits(*library, nullptr);
}

TEST_F(RegeneratedCopyTest, ManualShotsGiveNoPlanAndACopyOfACopyIsNamedAgain) {
  // Without automatic scenarios the source has no plan, so there is none to carry over.
  store(false);
  Json copy = regenerate("p1", "regen-request-1");
  EXPECT_FALSE(copy.contains("scenario_plan"));
  EXPECT_EQ(copy["auto_scenarios"], false);

  // The copy once its own photos are finished.
  Json& stored = library->project("regen-request-1");
  // A copy starts with drafts, so its slides are marked complete before it serves as a source
  // itself. The asset is only a path here and no file is written for it.
  for (Json& slide : stored["slides"]) {
    slide["status"] = "complete";
    slide["asset"] = "assets/regen-request-1/" + slide["id"].get<std::string>() + ".png";
  }
  const Json again = regenerate("regen-request-1", "regen-request-2");
  // The suffix is added to the name as it stands, so it appears once for each generation of
  // copies.
  EXPECT_EQ(again["name"], "Sage bottle · regenerated · regenerated");
  EXPECT_EQ(again["source_project_id"], "regen-request-1");
  // Counts requests of every kind: making copies alone never calls the service.
  EXPECT_EQ(gemini.posts(), 0);
}

}  // namespace
}  // namespace korvel
