/*
 * Drives the AI routes of project p1 through KorvelApi and checks the reply, the library's memory
 * and the state on disk. The fixture makes the library the API's local store, so a posted request
 * changes the same project that project(), slide() and jobs() read, while stored() reads the saved
 * state back from the folder. Tests that need planning or inspection install ScriptedSteps as the
 * library's jobSteps, script failures or hooks under keys such as "plan:p1", and count the calls.
 * Much of what they pin down is identity: resending a request id with the same body must not make
 * a second job or step call.
 */
#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/completer.h"
#include "base/json_values.h"
#include "device_backend/background_leases.h"
#include "device_backend/device_state.h"
#include "device_backend/mobile_korvel.h"
#include "store/device_store.h"

#include "device_backend/scripted_job_steps.h"
#include "support/async.h"
#include "support/memory_platform.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace korvel {
namespace {

using testing::PendingTask;
using testing::runTask;
using testing::ScriptedSteps;

// The completer is finished before it is handed over, so a marker that awaits it is not held up.
Completer<void> released() {
  Completer<void> done;
  done.complete();
  return done;
}

// Plays the stale marker's work: the answer comes once the hold is completed. The hold is taken by
// value so that it lives in the coroutine frame across the wait; a reference could dangle by then.
Task<bool> heldMark(Completer<void> hold, bool answer) {
  Task<> waiting = hold.wait();
  co_await std::move(waiting);
  co_return answer;
}

// The AI routes through a client whose local store is the library, on a real store, over one
// fixture project of eight slides, the first seven with photos. The queue has no steps unless a
// test installs them, so queued jobs stay as the route left them.
class WorkRoutesTest : public ::testing::Test {
 public:
  // Members are destroyed in reverse order, so the platform and the folder outlive the library and
  // the API, which are declared after them.
  testing::ScopedMemoryPlatform platform;
  QTemporaryDir dir;
  std::shared_ptr<BackgroundCoordinator> coordinator = std::make_shared<BackgroundCoordinator>();
  std::shared_ptr<MobileKorvel> library;
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  std::shared_ptr<ScriptedSteps> steps = std::make_shared<ScriptedSteps>();

  // The coordinator is replaced and the library's static state reset before open(), so that the
  // library opened here starts with neither left over from an earlier test.
  void SetUp() override {
    BackgroundGeneration::overrideCoordinator(coordinator);
    MobileKorvel::resetForTests();
    library = runTask(MobileKorvel::open(dir.path(), Json::object()));
    library->credentials = Json{{"gemini", "test-key"}, {"quality", "medium"}};
    library->jobSteps = nullptr;
    api->localStore = library;
    Json slides = Json::array();
    for (int i = 1; i <= 8; ++i) {
      Json slide{{"id", "s" + std::to_string(i)}, {"title", "Shot"}, {"prompt", "Hold it"}, {"status", "draft"}};
      if (i <= 7) {
        slide["status"] = "complete";
        slide["asset"] = "assets/p1/s" + std::to_string(i) + ".png";
      }
      slides.push_back(std::move(slide));
    }
    // The project starts without scene_first, scenario_plan, a request limit or a pause state.
    // Where a test finds one of these, the test itself or a route put it there.
    library->storeProject("p1", Json{{"id", "p1"}, {"name", "Mug"}, {"image_provider", "gemini"},
                                     {"auto_scenarios", false}, {"slides", std::move(slides)}, {"updated", 1.0}});
    runTask(library->persist());
  }

  // Both references to the library are dropped before its static state is reset. The coordinator
  // override goes last, once the fixture has let go of the library.
  void TearDown() override {
    api->localStore.reset();
    library.reset();
    MobileKorvel::resetForTests();
    BackgroundGeneration::overrideCoordinator(nullptr);
  }

  Json post(const std::string& path, Json body) { return runTask(api->post(path, std::move(body))); }
  // Gives the message of an ApiException as text. A request that goes through gives "accepted", so
  // a comparison with the expected message fails readably, and an exception of another type still
  // escapes to the test.
  std::string refusal(const std::string& path, Json body) {
    try {
      runTask(api->post(path, std::move(body)));
      return "accepted";
    } catch (const ApiException& e) {
      return e.message();
    }
  }
  // A reference into the library's memory: a test can change the project here without going
  // through a route, and must copy it to compare before and after.
  Json& project() { return library->project("p1"); }
  // Counts from 1 to match the ids: slide(8) is element 7, the slide with id s8.
  Json& slide(int n) { return project()["slides"][n - 1]; }
  const Json& jobs() { return library->section(device_section::kJobs); }
  // Reads the folder anew at each call, so an expectation on it shows that a route saved its
  // change and did not just hold it in memory.
  Json stored() const { return readKorvelState(dir.path()); }

  static Json generateBody(const std::string& requestId, Json slideIds) {
    return Json{{"request_id", requestId}, {"slide_ids", std::move(slideIds)}};
  }
};

// ---- Generate ----

TEST_F(WorkRoutesTest, AGenerateRequestIsRecordedOnceAndItsIdStaysWithItsBody) {
  // s1 has a photo and s8 has none; a plain request takes both. The job ids join the request id
  // and the slide id, which gives request-0001-s1 and request-0001-s8.
  const Json body = generateBody("request-0001", {"s1", "s8"});
  const Json reply = post("/projects/p1/generate", body);
  EXPECT_EQ(reply["slides"][0]["status"], "queued");
  EXPECT_EQ(reply["slides"][0]["approved"], false);
  ASSERT_EQ(jobs().size(), 2u);
  const Json& job = field(jobs(), "request-0001-s1");
  EXPECT_EQ(job["project_id"], "p1");
  EXPECT_EQ(job["project"]["scene_first"], false);
  EXPECT_EQ(job["slide"]["asset"], "assets/p1/s1.png");
  // A plain request names no source image, even for a slide that has a photo. That photo is found
  // in the job's own slide instead.
  EXPECT_TRUE(job["source_asset"].is_null());
  EXPECT_EQ(job["model"], MobileKorvel::geminiImageModel());
  EXPECT_EQ(job["quality"], "medium");
  // The id is stored with its project and the text of its body. That record is what a later
  // request under the same id can be held against.
  EXPECT_EQ(stored()["image_submissions"]["request-0001"],
            (Json{{"project_id", "p1"}, {"body", body.dump()}}));
  EXPECT_EQ(stored()["jobs"].size(), 2u);
  EXPECT_EQ(stored()["projects"]["p1"]["task_completion"]["work_ids"],
            Json::array({"request-0001-s1", "request-0001-s8"}));

  // A resend changes nothing; the same id with another selection is refused.
  const Json again = post("/projects/p1/generate", body);
  EXPECT_EQ(again["slides"][0]["status"], "queued");
  EXPECT_EQ(jobs().size(), 2u);
  EXPECT_EQ(refusal("/projects/p1/generate", generateBody("request-0001", {"s1"})),
            "This image request ID belongs to a different project or selection.");
}

TEST_F(WorkRoutesTest, GenerateRefusalsChangeNothing) {
  // Three requests are already used, under another library's name, and the limit is 4. Two slides
  // would make 3 + 2 = 5 and are refused; one makes 3 + 1 = 4 and fits.
  project()["max_image_requests"] = 4;
  project()["_network_usage"] = Json{{"other-library", 3}};
  struct Case {
    const char* name;
    Json body;
    std::string shown;
  };
  // The cases can share request-0002 with different bodies because these refusals do not record
  // the id. If one did, the next case would be refused for reusing the id instead of for its own
  // fault.
  const Case cases[] = {
      {"bad id", generateBody("short", {"s1"}), "Invalid image request identity."},
      {"repeated slide", generateBody("request-0002", {"s1", "s1"}), "Choose valid, distinct slides."},
      {"unknown slide", generateBody("request-0002", {"s9"}), "Choose valid, distinct slides."},
      {"correction of two", Json{{"request_id", "request-0002"}, {"slide_ids", {"s1", "s2"}}, {"correction", {{"kind", "lighting"}}}},
       "Fix proportions needs one existing image."},
      {"correction without photo", Json{{"request_id", "request-0002"}, {"slide_ids", {"s8"}}, {"correction", {{"kind", "x"}}}},
       "Fix proportions needs one existing image."},
      {"over the limit", generateBody("request-0002", {"s1", "s2"}),
       "This would exceed the project image-request limit. Increase the limit before generating."},
  };
  // A copy is needed because project() returns a live reference; comparing that with itself would
  // pass whatever the route did.
  const Json before = MobileKorvel::copy(project());
  for (const Case& c : cases) {
    EXPECT_EQ(refusal("/projects/p1/generate", c.body), c.shown) << c.name;
    EXPECT_TRUE(korvelJsonValuesEqual(project(), before)) << c.name;
  }
  EXPECT_TRUE(jobs().empty());
  EXPECT_TRUE(library->section(device_section::kImageSubmissions).empty());
  // One slide fits the fourth request.
  post("/projects/p1/generate", generateBody("request-0003", {"s1"}));
  EXPECT_EQ(jobs().size(), 1u);
  // The budget counts the request just queued together with the three of the other library.
  EXPECT_EQ(runTask(api->get("/projects/p1/budget")), (Json{{"used", 4}, {"limit", 4}}));
}

TEST_F(WorkRoutesTest, ARequestNamingABusySlideIsRefusedForGood) {
  // One busy slide is enough to refuse the whole request: s1 is free, yet it gets no job either.
  slide(2)["status"] = "running";
  const Json body = generateBody("request-0004", {"s1", "s2"});
  const std::string processing =
      "One or more photos are already processing. No photos from this request were queued. Start a new request "
      "explicitly after they finish.";
  EXPECT_EQ(refusal("/projects/p1/generate", body), processing);
  EXPECT_TRUE(jobs().empty());
  // Unlike the refusals for a bad body, this one is saved under the request id.
  EXPECT_EQ(stored()["image_submissions"]["request-0004"]["error"], processing);
  // Slide 2 is free again, but the same id still gets the saved error. Only a new request id could
  // queue these slides, as the message says.
  slide(2)["status"] = "complete";
  EXPECT_EQ(refusal("/projects/p1/generate", body), processing);
  EXPECT_EQ(slide(1)["status"], "complete");
}

TEST_F(WorkRoutesTest, TheStaleMarkIsKeptAndAReplacedProjectQueuesNothing) {
  // A mark that changed the plan is committed even though the request is refused.
  library->scenarioStaleMarker = [](std::shared_ptr<MobileKorvel> lib, std::string id) {
    lib->project(id)["scenario_plan"] = Json{{"status", "stale"}, {"error", "Inputs changed."}};
    return heldMark(released(), true);
  };
  // The marker answers true after writing a stale plan, and the route then refuses. The plan must
  // still reach the disk, or the reason for the refusal would be lost on reopening.
  EXPECT_EQ(refusal("/projects/p1/generate", generateBody("request-0005", {"s1"})),
            "Product facts changed. Plan scenarios explicitly before generating images.");
  EXPECT_EQ(stored()["projects"]["p1"]["scenario_plan"]["status"], "stale");
  EXPECT_TRUE(jobs().empty());

  // The stale plan is removed so that the second request gets as far as the check for a replaced
  // project.
  project().erase("scenario_plan");
  Completer<void> hold;
  // The lambda keeps a copy of the completer, and completing the test's own copy later releases
  // the marker.
  library->scenarioStaleMarker = [hold](std::shared_ptr<MobileKorvel>, std::string) { return heldMark(hold, false); };
  PendingTask<Json> generating(api->post("/projects/p1/generate", generateBody("request-0006", {"s1"})));
  // The route has to be waiting inside the marker here; otherwise the replacement below would come
  // too late to test anything.
  ASSERT_FALSE(generating.done());
  // The project is swapped for a copy with no field edited by the test, so the request is refused
  // although the slides it named are still there.
  library->storeProject("p1", MobileKorvel::copy(project()));
  hold.complete();
  ASSERT_TRUE(generating.waitDone());
  ASSERT_TRUE(generating.errorAs<ApiException>());
  EXPECT_EQ(generating.errorAs<ApiException>()->message(),
            "The slideshow changed during preparation. Reopen its current version before generating; no photos were "
            "queued.");
  EXPECT_TRUE(jobs().empty());
  EXPECT_EQ(slide(1)["status"], "complete");
}

TEST_F(WorkRoutesTest, ResumingAPausedQueueClearsItsReasonAndStartsTheQueue) {
  post("/projects/p1/generate", generateBody("request-0007", {"s8"}));
  const Json paused = post("/projects/p1/queue", Json{{"paused", true}});
  EXPECT_EQ(paused["queue_paused"], true);
  project()["background_pause_reason"] = "Background time ended.";
  // Steps are installed after the job is queued and the queue paused, so the resume below is what
  // sets the job going.
  library->jobSteps = steps;
  // The job stops at its first step, before anything could be sent.
  steps->failures["inspect:p1"] = std::make_exception_ptr(BackgroundUnavailable());
  // The value must be a real boolean; the text "no" is refused and the queue stays paused.
  EXPECT_EQ(refusal("/projects/p1/queue", Json{{"paused", "no"}}), "Choose pause or resume.");
  const Json resumed = post("/projects/p1/queue", Json{{"paused", false}});
  EXPECT_FALSE(resumed.contains("background_pause_reason"));
  EXPECT_EQ(stored()["projects"]["p1"]["queue_paused"], false);
  // The queue runs on its own after the reply.
  for (int turn = 0; turn < 500 && (steps->count("inspect:p1") == 0 || library->working); ++turn) testing::spin(5);
  EXPECT_EQ(steps->count("inspect:p1"), 1);
  // Being unavailable in the background is no failure of the job: it goes back to queued and can
  // run later.
  EXPECT_EQ(jobs()["request-0007-s8"]["status"], "queued");
}

// ---- Quality and copy ----

TEST_F(WorkRoutesTest, OneQualityReviewAtATime) {
  // The work id is the request id with a prefix, so review-0001 becomes quality-review-0001 in
  // both the job and the project.
  const Json first = post("/projects/p1/quality", Json{{"request_id", "review-0001"}});
  EXPECT_EQ(first["quality_review"], (Json{{"status", "queued"}, {"request_id", "quality-review-0001"}}));
  EXPECT_EQ(jobs()["quality-review-0001"]["mode"], "quality");
  EXPECT_EQ(refusal("/projects/p1/quality", Json{{"request_id", "review-0002"}}), "Quality review is already in progress.");
  // The same id while its review is queued is a resend and gets the project back; a different id,
  // as above, is refused.
  EXPECT_EQ(post("/projects/p1/quality", Json{{"request_id", "review-0001"}})["quality_review"]["request_id"],
            "quality-review-0001");
  // A review is still in progress here, yet the answer is about the id, so the id is checked
  // first.
  EXPECT_EQ(refusal("/projects/p1/quality", Json{{"request_id", "bad id!"}}), "Invalid review request ID.");
}

TEST_F(WorkRoutesTest, CopyGenerationTakesSevenPhotosAndAValidRequestId) {
  library->mutableSection(device_section::kCaptionSettings) = Json{{"custom_tags", {"#mugs"}}, {"updated", 1}};
  const std::string slidesText = "Choose 1–7 existing, distinct slideshow photos.";
  // Eight photos are one over the limit, and s8 also has no photo. The next request sends s8 alone
  // to test the missing photo by itself.
  EXPECT_EQ(refusal("/projects/p1/caption/generate",
                    Json{{"request_id", "copy-0001"}, {"slide_ids", {"s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8"}}}),
            slidesText);
  EXPECT_EQ(refusal("/projects/p1/caption/generate", Json{{"request_id", "copy-0001"}, {"slide_ids", {"s8"}}}), slidesText);
  // An id that could not be a work id is refused before any job id is made from it.
  for (const Json& id : {Json("copy/../0001"), Json(), Json(12345678)})
    EXPECT_EQ(refusal("/projects/p1/caption/generate", Json{{"request_id", id}, {"slide_ids", {"s1"}}}),
              "Invalid request ID.")
        << id.dump();
  // The refusals leave neither a job nor a completion record, and copy-0001 is still free for the
  // real request below.
  EXPECT_TRUE(jobs().empty());
  EXPECT_FALSE(project().contains("task_completion"));

  const Json body{{"request_id", "copy-0001"},
                  {"slide_ids", {"s1", "s2", "s3", "s4", "s5", "s6", "s7"}},
                  {"persona", "TikTok Shop Affiliate"}};
  const Json reply = post("/projects/p1/caption/generate", body);
  EXPECT_EQ(reply["caption_status"], "queued");
  // The job's options are the request body plus the custom tags from the library's caption
  // settings; the settings' own "updated" field is not taken over.
  Json expected = body;
  expected["custom_tags"] = Json::array({"#mugs"});
  EXPECT_EQ(jobs()["caption-copy-0001"]["options"], expected);
  EXPECT_EQ(refusal("/projects/p1/caption/generate", Json{{"request_id", "copy-0002"}, {"slide_ids", {"s1"}}}),
            "Title and description generation is already in progress.");
  // The resend comes while its job is queued and is answered from the project, so the count stays
  // at one.
  EXPECT_EQ(post("/projects/p1/caption/generate", body)["caption_status"], "queued");
  EXPECT_EQ(jobs().size(), 1u);
}

// ---- Planning and inspection ----

TEST_F(WorkRoutesTest, ForcedPlanningOverPhotosCallsThePlannerOnceAndItsRefusalAnswersTheProject) {
  library->jobSteps = steps;
  // Seven slides have photos, so planning without force is refused before the planner is called.
  EXPECT_EQ(refusal("/projects/p1/scenarios/plan", Json{{"request_id", "plan-0001"}}),
            "Plan scenarios in a new draft before generating images. Existing images and edits were kept.");
  EXPECT_EQ(steps->count("plan:p1"), 0);
  EXPECT_FALSE(project().contains("scenario_plan"));

  steps->failures["plan:p1"] = std::make_exception_ptr(ApiException("Scenario planning needs attention."));
  // The hook plays a planner that writes a failed plan before it throws. The route then answers
  // with the project, where the failure can be read, instead of passing on the exception.
  steps->during["plan:p1"] = [this] { project()["scenario_plan"] = Json{{"status", "failed"}, {"error", "No reply."}}; };
  const Json reply = post("/projects/p1/scenarios/plan", Json{{"request_id", "plan-0002"}, {"force", true}});
  EXPECT_EQ(steps->count("plan:p1"), 1);
  EXPECT_TRUE(steps->plannedWithExisting);
  EXPECT_EQ(reply["scenario_plan"]["status"], "failed");
  // The fixture turned auto_scenarios off; a planning request turns it on, even when the planning
  // fails.
  EXPECT_EQ(reply["auto_scenarios"], true);
  // A resend is answered without new work.
  post("/projects/p1/scenarios/plan", Json{{"request_id", "plan-0002"}, {"force", true}});
  EXPECT_EQ(steps->count("plan:p1"), 1);

  // Other errors pass through.
  steps->failures["plan:p1"] = std::make_exception_ptr(std::runtime_error("broken planner"));
  // A new request id is needed to reach the planner again. Its error is no ApiException, so it is
  // not turned into an answer.
  EXPECT_THROW(runTask(api->post("/projects/p1/scenarios/plan", Json{{"request_id", "plan-0003"}, {"force", true}})),
               std::runtime_error);
}

TEST_F(WorkRoutesTest, ACurrentCompletePlanIsNotPlannedAgain) {
  library->jobSteps = steps;
  project()["product_facts"] = "Holds 350 ml.";
  // The fingerprint matches the one the scripted spec step gives for these facts, so the plan
  // counts as current. That also spares the request the refusal over existing photos, although it
  // is not forced.
  project()["scenario_plan"] = Json{{"status", "complete"}, {"fingerprint", "facts:Holds 350 ml."}};
  post("/projects/p1/scenarios/plan", Json{{"request_id", "plan-0004"}});
  EXPECT_EQ(steps->count("spec"), 1);
  EXPECT_EQ(steps->count("plan:p1"), 0);
}

TEST_F(WorkRoutesTest, ReferenceInspectionRunsOnceAndSwallowsItsOwnRefusal) {
  library->jobSteps = steps;
  // This refusal does not use up look-0001: the same id starts the inspection once the setting is
  // on.
  EXPECT_EQ(refusal("/projects/p1/references/analyze", Json{{"request_id", "look-0001"}}),
            "Enable automatic reference views first.");
  project()["auto_reference_views"] = true;
  steps->failures["inspect:p1"] = std::make_exception_ptr(ApiException("AI reference inspection needs attention."));
  const Json reply = post("/projects/p1/references/analyze", Json{{"request_id", "look-0001"}});
  EXPECT_EQ(reply["reference_analysis"], (Json{{"status", "pending"}, {"request_id", "look-0001"}}));
  // The scripted failure is still in place and would be swallowed again, so the count is what
  // shows that a resend does not inspect twice.
  post("/projects/p1/references/analyze", Json{{"request_id", "look-0001"}});
  EXPECT_EQ(steps->count("inspect:p1"), 1);
  // A finished analysis is kept: even a new request id does not start another inspection.
  project()["reference_analysis"] = Json{{"status", "complete"}};
  post("/projects/p1/references/analyze", Json{{"request_id", "look-0002"}});
  EXPECT_EQ(steps->count("inspect:p1"), 1);
}

}  // namespace
}  // namespace korvel
