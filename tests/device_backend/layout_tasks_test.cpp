/*
 * Exercises overlay layout tasks from the API call to the stored receipt, with fake providers in
 * place of the network. A POST saves a task in the library's kLayoutTasks section, a run sends it
 * to the provider and records that request under the same id in kRequests, and later reads answer
 * from the receipt file. Tests either go through the API or seed the section directly and call
 * workLayouts(), then wait for the task to settle and count the requests the fakes received. The
 * property checked throughout is that a repeated call, a lost commit or a restart does not make a
 * task cost a second request.
 */
#include "device_backend/layout_tasks.h"

#include "api/korvel_api.h"
#include "base/json_values.h"
#include "base/overlay_task_errors.h"
#include "device_backend/device_routes.h"
#include "device_backend/device_state.h"
#include "device_backend/recorded_layouts.h"
#include "overlay/planning/overlay_model.h"
#include "runtime/json_codecs.h"

#include "mobile_korvel_probe.h"
#include "text_arrows_fixture.h"

#include <QFile>

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

namespace korvel {
namespace {

using namespace korvel::testing::text_arrows;
using korvel::testing::FakeRequest;
using korvel::testing::FakeResponse;
using korvel::testing::PendingTask;
using korvel::testing::processEvents;
using korvel::testing::runTask;
using korvel::testing::spin;
using korvel::testing::spinUntil;
using namespace layout_task_text;

// Each project names its own product, so the Gemini fake can count the POSTs of each task.
Json projectNamed(const std::string& id, const std::string& title) {
  // Everything but the id and title comes from the fixture's project(). The title has to appear in
  // the provider's request body, because sentFor() searches for it there.
  Json p = project();
  p["id"] = id;
  p["product"]["title"] = title;
  return p;
}

// The defaults form a body the POST accepts. Refusal cases copy it and change one thing, so the
// message they get can be tied to that change.
Json taskBody(const std::string& id, std::vector<std::string> slides = {"s1", "s2"}) {
  return Json{{"request_id", id}, {"slide_ids", slides}, {"placement_version", 2}, {"placement_algorithm", "feature_map_v2"}};
}

// The library and the API object share one store: api->localStore points at library, so state a
// test writes into a section is what the routes read. Any code that replaces library must point
// the API at the new one, as reopen() does.
class LayoutTasksTest : public TextArrowsRunTest {
 protected:
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  // Held replies wait here until the test lets them go.
  bool hold = false;

  void SetUp() override {
    TextArrowsRunTest::SetUp();
    // hold is read when a request arrives. Clearing it later affects only requests still to come;
    // a reply already held also needs gemini.feed() to end.
    geminiAnswer = [this](const FakeRequest&) {
      FakeResponse r = FakeResponse::json(geminiReply(kEmptyV2));
      if (hold) r.sendBodyBytes = 0;
      return r;
    };
    library->storeProject("proj-7", projectNamed("proj-7", "Bright Cola drink"));
    library->storeProject("proj-8", projectNamed("proj-8", "Calm Tea drink"));
    // Saves the two projects to the folder, so a library opened on it later in the test finds
    // them.
    runTask(library->persist());
    api->localStore = library;
  }

  void TearDown() override {
    gemini.feed({}, true);  // lets any held reply end, so no run outlives the test
    // A run is finished when its id leaves layoutsRunning, so the base fixture is taken down after
    // that and not under a run still in progress.
    spinUntil([this] { return library->layoutsRunning.empty(); }, 10000);
    TextArrowsRunTest::TearDown();
  }

  // POSTs the fake received for the project's product.
  std::size_t sentFor(const char* title) const {
    // Counts over the whole test, so a test with several rounds must subtract an earlier count.
    // Requests to the OpenAI fake are not included.
    std::size_t n = 0;
    for (const FakeRequest& r : gemini.requests()) n += r.body.contains(title) ? 1 : 0;
    return n;
  }
  std::size_t sentCola() const { return sentFor("Bright Cola"); }

  // Returns when the POST is answered, which can be before the task has been planned. Tests that
  // need the outcome follow it with settledAs().
  Json post(const std::string& projectId, Json body) {
    return runTask(api->post("/projects/" + projectId + "/overlays/tasks", std::move(body)));
  }
  Json get(const std::string& path) { return runTask(api->get(path)); }

  // Gives the message of the ApiException the call throws, or an empty string if it succeeds, so
  // comparing with an expected message also fails when nothing was refused. Other exception types
  // pass through.
  template <typename F>
  std::string refusal(F call) {
    try {
      call();
    } catch (const ApiException& e) {
      return e.message();
    }
    return "";
  }

  // Refers into the live section, so the reference must not be kept across reopen(), which
  // replaces the library.
  const Json& task(const std::string& id) { return field(library->section(device_section::kLayoutTasks), id); }
  // The provider request has its own record beside the task, under the same id. The two are
  // committed separately, so after an interruption one can be ahead of the other.
  const Json& requestRecord(const std::string& id) { return field(library->section(device_section::kRequests), id); }

  // Waits for the status and also for the id to leave layoutsRunning, since the status can change
  // while the run is still winding up. The contains() check comes first because the task may not
  // be saved yet. A timeout returns false, so callers wrap it in ASSERT_TRUE.
  bool settledAs(const std::string& id, const char* status) {
    return spinUntil([&] {
      return library->section(device_section::kLayoutTasks).contains(id) && fieldIsText(task(id), "status", status) &&
             !library->layoutsRunning.contains(id);
    }, 15000);
  }

  // Returns the file's raw bytes for exact comparison; a receipt that cannot be opened reads as
  // empty.
  QByteArray receiptBytes(const std::string& id) {
    QFile file(QDir(dir.path()).filePath(QString::fromStdString("receipts/layouts/" + id + ".json")));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
  }

  // Drops this library and opens the folder again, as after a restart.
  void reopen() {
    library.reset();
    MobileKorvel::resetForTests();
    library = runTask(MobileKorvel::open(dir.path(), Json::object()));
    // Keys and the assets path are set on the new object by hand, as SetUp() does not run again,
    // and the API must be given the new library or its routes would not reach it.
    library->credentials = Json{{"gemini", kKey}, {"openai", kKey}};
    library->applicationAssets = assets.path();
    api->localStore = library;
  }

  // A saved task as the POST writes it, for state seeded directly.
  Json seededTask(const std::string& id, const std::string& projectId, Json extra = Json::object()) {
    // The snapshot is taken from the project as it stands now, so a test has to store the project
    // before seeding a task for it.
    Json t{{"request_id", id},
           {"ai_provider", "gemini"},
           {"placement_version", 2},
           {"placement_algorithm", "feature_map_v2"},
           {"feature_map_version", 2},
           {"project_id", projectId},
           {"slide_ids", Json::array({"s2"})},
           {"source_assets", {{"s2", "assets/proj-7/s2.png"}}},
           {"source_digests", {{"s2", "d"}}},
           {"status", "queued"},
           {"snapshot", library->project(projectId)},
           {"baseline_revisions", {{"s2", Json::array({0, 0})}}}};
    // Replaces whole top-level values and does not merge into them. A test that changes slide_ids
    // therefore has to pass a matching source_assets too, as late-0001 does.
    for (auto& [k, v] : extra.items()) t[k] = v;
    return t;
  }
};

// Follows one task through acceptance, completion, a rejoin, reads and a restart. The request
// count is taken after the first run and again at the very end, so a resend at any step between
// shows up there.
TEST_F(LayoutTasksTest, ATaskIsPlannedOnceAndAnsweredFromItsReceiptEverAfter) {
  const Json accepted = post("proj-7", taskBody("task-0001"));
  EXPECT_EQ(accepted["request_id"], "task-0001");
  EXPECT_EQ(accepted["execution_target"], "Mac korvel");
  EXPECT_EQ(accepted["runs_remotely"], false);
  // The POST answers once the task is accepted, so there is no result to return yet.
  EXPECT_FALSE(accepted.contains("result"));
  ASSERT_TRUE(settledAs("task-0001", "completed"));
  EXPECT_EQ(sentCola(), 1u);

  // The finished task keeps only the compact snapshot and no detail; no lease outlives the run.
  EXPECT_EQ(task("task-0001")["snapshot"],
            Json::parse(R"({"id":"proj-7","slides":[{"id":"s1","asset":"assets/proj-7/s1.png","status":"complete"},)"
                        R"({"id":"s2","asset":"assets/proj-7/s2.png","status":"complete"}]})"));
  EXPECT_FALSE(task("task-0001").contains("detail"));
  EXPECT_FALSE(coordinator->hasLocalProcessingLease());

  // The same POST rejoins; reads answer the receipt's bytes; the runner starts nothing more.
  const std::string receipt = receiptBytes("task-0001").toStdString();
  // Guards the comparisons below, which would mean nothing against an empty receipt.
  ASSERT_FALSE(receipt.empty());
  const Json again = post("proj-7", taskBody("task-0001"));
  EXPECT_EQ(again["status"], "completed");
  // Compares text, not values: writing the parsed result again must give the receipt's exact
  // bytes, including key order.
  EXPECT_EQ(writeJson(again["result"]), receipt);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(writeJson(get("/projects/proj-7/overlays/tasks/task-0001")["result"]), receipt);
  runTask(library->workLayouts());
  // Gives a wrongly started run time to reach the fake before the counts are checked.
  spin(50);
  EXPECT_EQ(library->section(device_section::kLayoutTasks).size(), 1u);

  // The envelope's keys, in order.
  std::vector<std::string> keys;
  for (auto& [k, v] : again.items()) keys.push_back(k);
  const std::vector<std::string> expected = {
      "request_id",  "project_id", "status", "slide_ids", "source_assets", "source_digests", "placement_version",
      "placement_algorithm", "feature_map_version", "baseline_revisions", "execution_target", "runs_remotely", "result"};
  // The expected order is not alphabetical, so this also relies on Json keeping keys in the order
  // they were inserted.
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(again["source_digests"]["s1"], runTask(library->assetInfo("assets/proj-7/s1.png"))["digest"]);
  EXPECT_EQ(again["baseline_revisions"], Json::parse(R"({"s1":[0,0],"s2":[0,0]})"));

  // After a restart: still answered from the receipt.
  runTask(MobileKorvelProbe::awaitDurable(*library));
  // Reopens after awaitDurable() has returned, so the folder already holds the finished task and
  // its record.
  reopen();
  runTask(library->workLayouts());
  EXPECT_EQ(writeJson(get("/projects/proj-7/overlays/tasks/task-0001")["result"]), receipt);
  EXPECT_EQ(sentCola(), 1u);
}

// Runs each bad request against one unchanged store and compares the whole state as text before
// and after, so a refusal that saved even part of a task would fail.
TEST_F(LayoutTasksTest, RefusedTasksLeaveTheStoreUnchangedAndSendNothing) {
  std::vector<std::string> many;
  for (int i = 0; i < 21; ++i) many.push_back("s" + std::to_string(i));
  Json generating = library->project("proj-8");
  // Index 3 is photo s4, the one the "still generating" case asks for.
  generating["slides"][3]["status"] = "generating";
  library->storeProject("proj-8", generating);
  Json batch = projectNamed("proj-9", "Batch drink");
  batch["batch_mode"] = true;
  library->storeProject("proj-9", batch);
  Json unknownModel = taskBody("task-0002");
  unknownModel["overlay_model"] = "gpt-9";
  Json version3 = taskBody("task-0002");
  // With the algorithm removed, version 3 is refused for its number. The next body keeps
  // feature_map_v2 but pairs it with version 1, which gives a different message.
  version3.erase("placement_algorithm");
  version3["placement_version"] = 3;
  Json v2One = taskBody("task-0002");
  v2One["placement_version"] = 1;
  const struct {
    const char* name;
    const char* project;
    Json body;
    std::string message;
  } cases[] = {
      {"a short id", "proj-7", taskBody("task"), kInvalidId},
      {"no id", "proj-7", Json{{"slide_ids", {"s1"}}}, kInvalidId},
      {"an unknown project", "nowhere", taskBody("task-0002"), device_text::kProjectNotFound},
      {"21 ids", "proj-7", taskBody("task-0002", many), kChoosePhotos},
      {"no ids", "proj-7", taskBody("task-0002", {}), kChoosePhotos},
      {"a repeat", "proj-7", taskBody("task-0002", {"s1", "s1"}), kChoosePhotos},
      {"a photo still generating", "proj-8", taskBody("task-0002", {"s4"}), kChoosePhotos},
      {"an unknown model", "proj-7", unknownModel, kUnsupportedOverlayModel},
      {"placement 3", "proj-7", version3, recorded_layout_text::kUnsupportedPlacementVersion},
      {"v2 with placement 1", "proj-7", v2One, recorded_layout_text::kUnsupportedPlacement},
      {"photos not approved", "proj-9", taskBody("task-0002"), kApprovePhotos},
  };
  // Taken after the projects above are stored, so any later difference comes from a refused
  // request.
  const std::string before = writeJson(library->state);
  for (const auto& c : cases) EXPECT_EQ(refusal([&] { post(c.project, c.body); }), c.message) << c.name;

  // Without the provider's key: the protocol's own "not submitted" error.
  library->credentials = Json::object();
  // Uses PendingTask instead of refusal() because the type of the error matters here, not just its
  // message.
  PendingTask<Json> keyless(api->post("/projects/proj-7/overlays/tasks", taskBody("task-0002")));
  ASSERT_TRUE(keyless.waitDone());
  const auto notSubmitted = keyless.errorAs<OverlayTaskNotSubmitted>();
  ASSERT_TRUE(notSubmitted);
  EXPECT_EQ(notSubmitted->message(), kConfigureKey);
  // Covers the table's cases and the keyless POST together.
  EXPECT_EQ(writeJson(library->state), before);
  EXPECT_EQ(sent(), 0u);

  // A demo project needs no key.
  Json demo = projectNamed("proj-demo", "Demo drink");
  demo["demo"] = true;
  library->storeProject("proj-demo", demo);
  // The credentials are still empty from the step above, so acceptance here comes from the demo
  // flag.
  EXPECT_EQ(post("proj-demo", taskBody("task-0003"))["request_id"], "task-0003");
}

// Holds the first task's reply so the project stays busy while the conflicting calls are made,
// then releases it and shows that a second id is accepted.
TEST_F(LayoutTasksTest, ARejoinMustMatchAndASecondTaskWaitsForTheFirst) {
  hold = true;
  post("proj-7", taskBody("task-0004"));
  // Once the fake holds a reply, the task is certainly past "queued", which the "running" check
  // below depends on.
  ASSERT_TRUE(spinUntil([this] { return gemini.heldReplies() == 1; }, 15000));
  // A second id of the project while the first runs; a rejoin with other photos or from another project.
  EXPECT_EQ(refusal([&] { post("proj-7", taskBody("task-0005")); }), kInProgress);
  // A known id is compared with the saved task. Another photo list or another project is refused,
  // while the identical body below just reports the running task.
  EXPECT_EQ(refusal([&] { post("proj-7", taskBody("task-0004", {"s1", "s2", "s3"})); }), kDifferentTask);
  EXPECT_EQ(refusal([&] { post("proj-8", taskBody("task-0004")); }), kDifferentTask);
  EXPECT_EQ(post("proj-7", taskBody("task-0004"))["status"], "running");
  EXPECT_FALSE(library->section(device_section::kLayoutTasks).contains("task-0005"));

  // Cleared before the feed so that task-0005's reply, requested later, is sent whole.
  hold = false;
  gemini.feed(QByteArray::fromStdString(geminiReply(kEmptyV2)), true);
  ASSERT_TRUE(settledAs("task-0004", "completed"));
  post("proj-7", taskBody("task-0005"));
  ASSERT_TRUE(settledAs("task-0005", "completed"));

  // A photo replaced since: another digest under the same path.
  runTask(library->storeAsset("assets/proj-7/s2.png", png(91, 160, Qt::black)));
  // The path is the same but the file's digest no longer matches the one saved with task-0004, so
  // the id cannot be reused for the new photo.
  EXPECT_EQ(refusal([&] { post("proj-7", taskBody("task-0004")); }), kDifferentTask);
  EXPECT_EQ(sentCola(), 2u);
}

// Seeds 120 settled tasks, odd numbers for proj-7 and even ones for proj-8, so both the limit of
// 100 and the split by project can be checked by id.
TEST_F(LayoutTasksTest, ReadsAndListsKeepToTheirProjectAndTheNewestHundred) {
  Json& tasks = library->mutableSection(device_section::kLayoutTasks);
  for (int i = 0; i < 120; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "task-%04d", i);
    tasks[id] = seededTask(id, i % 2 ? "proj-7" : "proj-8", Json{{"status", "failed"}, {"detail", "x"}});
  }
  EXPECT_EQ(refusal([&] { get("/projects/proj-8/overlays/tasks/task-0001"); }), kNotFound);  // proj-7's
  EXPECT_EQ(refusal([&] { get("/projects/proj-7/overlays/tasks/task-0999"); }), kNotFound);
  EXPECT_EQ(refusal([&] { get("/projects/proj-7/overlays/tasks/bad.id!"); }), kInvalidId);
  EXPECT_EQ(get("/projects/proj-7/overlays/tasks/task-0001")["detail"], "x");

  const Json all = get("/overlays/tasks");
  EXPECT_EQ(all["overlay_engine_versions"], Json::array({2, 3, 4}));
  EXPECT_EQ(all["overlay_tasks_version"], 1);
  // Newest first and cut at 100: task-0119 down to task-0020, leaving out the 20 oldest.
  ASSERT_EQ(all["tasks"].size(), 100u);
  EXPECT_EQ(all["tasks"][0]["request_id"], "task-0119");
  EXPECT_EQ(all["tasks"][99]["request_id"], "task-0020");
  EXPECT_FALSE(all["tasks"][0].contains("snapshot"));
  // A project's own tasks older than the store's newest 100 still show in its list.
  const Json mine = get("/projects/proj-7/overlays/tasks");
  // The 60 odd ids from 0119 to 0001. The ten below 0020 fall outside the store's newest 100, so
  // the list must be filtered by project before it is cut.
  ASSERT_EQ(mine["tasks"].size(), 60u);
  EXPECT_EQ(mine["tasks"][0]["request_id"], "task-0119");
  EXPECT_EQ(mine["tasks"][59]["request_id"], "task-0001");
  for (const Json& t : mine["tasks"]) EXPECT_EQ(t["project_id"], "proj-7");
}

// Seeds tasks directly because some of these states could not be created by a POST, then calls the
// runner. It covers tasks refused before sending first, and the limit of two running at once after
// that.
TEST_F(LayoutTasksTest, TheRunnerStartsTwoAtOnceAndRefusesOldVersionsAndProviders) {
  library->storeProject("proj-9", projectNamed("proj-9", "Third drink"));
  Json& tasks = library->mutableSection(device_section::kLayoutTasks);
  // lastId() is compared because it would also reveal a lease taken and already given back, which
  // hasLocalProcessingLease() would miss.
  const std::int64_t leasesBefore = coordinator->lastId();
  tasks["old-version"] = seededTask("old-version", "proj-9", Json{{"placement_version", 3}});
  tasks["old-algorithm"] = seededTask("old-algorithm", "proj-9", Json{{"placement_version", 1}});
  runTask(library->workLayouts());
  ASSERT_TRUE(settledAs("old-version", "failed"));
  ASSERT_TRUE(settledAs("old-algorithm", "failed"));
  EXPECT_EQ(task("old-version")["detail"], kUnsupportedVersion);
  EXPECT_EQ(task("old-algorithm")["detail"], kUnsupportedAlgorithm);
  EXPECT_EQ(coordinator->lastId(), leasesBefore) << "refused before any lease";

  // A task of the previous provider is not sent; the current OpenAI model is.
  tasks["old-provider"] = seededTask("old-provider", "proj-9", Json{{"ai_provider", "openai"}});
  runTask(library->workLayouts());
  ASSERT_TRUE(settledAs("old-provider", "uncertain"));
  EXPECT_EQ(task("old-provider")["detail"], std::string(kUncertain) + provider_text::kLegacyRequest);
  EXPECT_EQ(sent(), 0u);
  tasks["sol-0001"] = seededTask("sol-0001", "proj-9", Json{{"ai_provider", "openai"}, {"overlay_model", "gpt-6.2-sol"}});
  runTask(library->workLayouts());
  ASSERT_TRUE(settledAs("sol-0001", "completed"));
  EXPECT_EQ(openai.requests().size(), 1u);

  // Three queued tasks of three projects: two run, the third when they end.
  hold = true;
  // Three different projects, so the rule of one active task per project plays no part and the
  // limit seen is the runner's own.
  tasks["run-a-0001"] = seededTask("run-a-0001", "proj-7");
  tasks["run-b-0001"] = seededTask("run-b-0001", "proj-8");
  tasks["run-c-0001"] = seededTask("run-c-0001", "proj-9");
  runTask(library->workLayouts());
  ASSERT_TRUE(spinUntil([this] { return gemini.heldReplies() == 2; }, 15000));
  // Two held replies could also be seen just before a third request starts; the extra wait gives
  // such a request time to appear.
  spin(100);
  EXPECT_EQ(gemini.requests().size(), 2u);
  EXPECT_EQ(task("run-c-0001")["status"], "queued");
  // The order matters: run-c-0001 asks for its reply after the feed frees a place, and with hold
  // still set that reply would be held as well.
  hold = false;
  gemini.feed(QByteArray::fromStdString(geminiReply(kEmptyV2)), true);
  for (const char* id : {"run-a-0001", "run-b-0001", "run-c-0001"}) ASSERT_TRUE(settledAs(id, "completed")) << id;
  EXPECT_EQ(sentFor("Bright Cola"), 1u);
  EXPECT_EQ(sentFor("Calm Tea"), 1u);
  EXPECT_EQ(sentFor("Third drink"), 1u);
  EXPECT_FALSE(coordinator->hasLocalProcessingLease());
}

// Contrasts two failures. After a request was sent, its outcome is unknown and the task must not
// be sent again; before anything was recorded, it can go back to the queue.
TEST_F(LayoutTasksTest, AFailedReplyIsUncertainAndLostBackgroundTimeRequeuesOnlyBeforeTheRecord) {
  geminiAnswer = [](const FakeRequest&) { return FakeResponse::json(R"({"error":"busy"})", 500); };
  post("proj-7", taskBody("fail-0001"));
  ASSERT_TRUE(settledAs("fail-0001", "uncertain"));
  EXPECT_TRUE(task("fail-0001")["detail"].get<std::string>().starts_with(kUncertain));
  EXPECT_EQ(requestRecord("fail-0001")["status"], "uncertain");
  // The id's record is uncertain, so a direct call with the same id is refused instead of sending
  // a second request, as the count below confirms.
  EXPECT_EQ(refusal([&] { runTask(library->recordedStoredPhotoCallouts("proj-7", taskBody("fail-0001"))); }),
            recorded_layout_text::kNotConfirmed);
  EXPECT_EQ(sentCola(), 1u);

  // Background time lost while marking the task running: nothing was recorded or sent.
  geminiAnswer = [](const FakeRequest&) { return FakeResponse::json(geminiReply(kEmptyV2)); };
  // Fails the first commit alone. The flag is cleared before the throw, so the later commit that
  // puts the task back to "queued" goes through.
  bool refuse = true;
  MobileKorvelProbe::gateCommits(*library, [&refuse]() -> Task<> {
    if (refuse) {
      refuse = false;
      throw BackgroundUnavailable();
    }
    co_return;
  });
  Json& tasks = library->mutableSection(device_section::kLayoutTasks);
  // Seeded and not posted, because a POST's own save could use up the single refusal before the
  // runner marks the task running.
  tasks["pause-0001"] = seededTask("pause-0001", "proj-8");
  runTask(library->workLayouts());
  ASSERT_TRUE(settledAs("pause-0001", "queued"));
  EXPECT_EQ(task("pause-0001")["detail"], kQueuedAgain);
  // With no request record, nothing can have been sent, which is what makes running the task again
  // acceptable.
  EXPECT_FALSE(library->section(device_section::kRequests).contains("pause-0001"));
  spin(100);
  EXPECT_EQ(task("pause-0001")["status"], "queued") << "the runner does not restart it by itself";
  EXPECT_EQ(sentFor("Calm Tea"), 0u);
  runTask(library->workLayouts());  // the app came back
  ASSERT_TRUE(settledAs("pause-0001", "completed"));
  EXPECT_EQ(sentFor("Calm Tea"), 1u);
  EXPECT_FALSE(coordinator->hasLocalProcessingLease());
}

// Interrupts the work at three points: while the provider holds its reply, between the record's
// commit and the task's, and with a complete record under an unfinished task. Each ends without a
// second request.
TEST_F(LayoutTasksTest, RestartsKeepEveryTaskAtOneRequest) {
  // Dropped while the provider holds its reply: record and task come back uncertain.
  hold = true;
  post("proj-7", taskBody("drop-0001"));
  ASSERT_TRUE(spinUntil([this] { return gemini.heldReplies() == 1; }, 15000));
  runTask(MobileKorvelProbe::awaitDurable(*library));
  {
    // Opens a second library on the same folder while the first still waits, to see what a restart
    // at this moment would find. The block drops it before the old run goes on.
    std::shared_ptr<MobileKorvel> reopened = runTask(MobileKorvel::open(dir.path(), Json::object()));
    EXPECT_EQ(field(field(reopened->section(device_section::kRequests), "drop-0001"), "status"), "uncertain");
    const Json& t = field(reopened->section(device_section::kLayoutTasks), "drop-0001");
    EXPECT_EQ(t["status"], "uncertain");
    EXPECT_EQ(t["detail"], recovery_text::kLayoutTaskDetail);
  }
  hold = false;
  gemini.feed({}, true);  // the old run's connection ends
  // The old run gets an ended, empty reply, so it settles as uncertain too and does not retry.
  ASSERT_TRUE(settledAs("drop-0001", "uncertain"));

  // Dropped after the record's "complete" commit, before the task's.
  bool recordWritten = false;
  // The first commit that sees the record complete sets recordWritten and passes; the next one
  // throws. The folder is left with a complete record and a task that never reached "completed".
  MobileKorvelProbe::gateCommits(*library, [this, &recordWritten]() -> Task<> {
    if (fieldIsText(requestRecord("drop-0002"), "status", "complete")) {
      if (recordWritten) throw ApiException("disk gone");
      recordWritten = true;
    }
    co_return;
  });
  post("proj-8", taskBody("drop-0002"));
  ASSERT_TRUE(settledAs("drop-0002", "uncertain"));
  // Removes the hook so that it cannot fail commits made after the reopening.
  MobileKorvelProbe::gateCommits(*library, nullptr);
  const std::string receipt = receiptBytes("drop-0002").toStdString();
  reopen();
  // Opening the folder settles the task from its complete record, although the interrupted run had
  // ended as uncertain in memory.
  EXPECT_EQ(task("drop-0002")["status"], "completed");
  const Json answer = get("/projects/proj-8/overlays/tasks/drop-0002");
  EXPECT_EQ(answer["status"], "completed");
  EXPECT_EQ(writeJson(answer["result"]), receipt);
  EXPECT_EQ(sentFor("Calm Tea"), 1u);
  EXPECT_EQ(sentCola(), 1u);

  // A complete record under a task still "running": reported completed and compacted.
  runTask(library->recordedStoredPhotoCallouts("proj-7", taskBody("late-0001", {"s3"})));
  library->mutableSection(device_section::kLayoutTasks)["late-0001"] = seededTask(
      "late-0001", "proj-7",
      Json{{"status", "running"}, {"detail", "x"}, {"slide_ids", Json::array({"s3"})},
           {"source_assets", {{"s3", "assets/proj-7/s3.png"}}}});
  // The list takes the status from the complete record even though the saved task still says
  // "running".
  EXPECT_EQ(get("/overlays/tasks")["tasks"][0]["status"], "completed");
  const Json late = get("/projects/proj-7/overlays/tasks/late-0001");
  EXPECT_EQ(late["status"], "completed");
  EXPECT_TRUE(late["result"].is_object());
  // The saved entry itself has changed, not just the answers given for it.
  EXPECT_EQ(task("late-0001")["status"], "completed");
  EXPECT_FALSE(task("late-0001").contains("detail"));
  // Holds when compacting the stored task again changes nothing, which means its snapshot was
  // already compact.
  EXPECT_EQ(task("late-0001")["snapshot"], MobileKorvel::compactLayoutSnapshot(task("late-0001")));
  // One request for drop-0001 and one for late-0001; the reads added none.
  EXPECT_EQ(sentCola(), 2u);
}

TEST_F(LayoutTasksTest, APartialTaskStaysAnswerableAfterAReorderWhileTheSuggestRouteRefuses) {
  post("proj-7", taskBody("part-0001", {"s2", "s3"}));
  ASSERT_TRUE(settledAs("part-0001", "completed"));
  const std::string receipt = receiptBytes("part-0001").toStdString();
  EXPECT_EQ(writeJson(get("/projects/proj-7/overlays/tasks/part-0001")["result"]), receipt);

  Json& slides = library->project("proj-7")["slides"];
  // Swaps s1 and s4, neither of them in the task. The change of order is enough for the suggest
  // route to refuse, while the task route still answers from the receipt.
  std::swap(slides[0], slides[3]);
  EXPECT_EQ(refusal([&] { runTask(api->post("/projects/proj-7/overlays/suggest", taskBody("part-0001", {"s2", "s3"}))); }),
            recorded_layout_text::kDifferentPhotos);
  EXPECT_EQ(writeJson(get("/projects/proj-7/overlays/tasks/part-0001")["result"]), receipt);
  EXPECT_EQ(sentCola(), 1u);
}

TEST_F(LayoutTasksTest, TheSuggestRouteNeedsApprovedBatchPhotos) {
  Json batch = library->project("proj-7");
  batch["batch_mode"] = true;
  library->storeProject("proj-7", batch);
  EXPECT_EQ(refusal([&] { runTask(api->post("/projects/proj-7/overlays/suggest", taskBody("sugg-0001"))); }),
            kApproveBeforeSuggest);
  // The second callback supplies the review value expected for a project. Approval means the
  // project's batch_review equals it, so the next line stores the same array.
  device_routes::setBatchPhotoRules({nullptr, [](const Json&) { return Json::array({"stamp"}); }});
  library->project("proj-7")["batch_review"] = Json::array({"stamp"});
  EXPECT_TRUE(runTask(api->post("/projects/proj-7/overlays/suggest", taskBody("sugg-0001"))).is_object());
  // The rules are set outside the fixture and would otherwise carry over into later tests.
  device_routes::setBatchPhotoRules({});
  EXPECT_EQ(sentCola(), 1u);
}

// Posts, reads, suggest calls, runner calls and restarts over two tasks in a seeded random order, none
// awaited before the next starts: each task still reaches the provider exactly once.
TEST_F(LayoutTasksTest, ARandomScheduleOfCallsSendsEachTaskOnce) {
  // One library serves all three rounds, so the seed goes into the ids to make each round's tasks
  // new. The seed fixes the choice of calls, but not how they interleave.
  for (unsigned seed : {1u, 7u, 42u}) {
    std::mt19937 random(seed);
    const std::string suffix = std::to_string(seed);
    const std::vector<std::pair<std::string, std::string>> ids = {{"proj-7", "rand-a-" + suffix + "xx"},
                                                                  {"proj-8", "rand-b-" + suffix + "xx"}};
    const std::size_t colaBefore = sentFor("Bright Cola"), teaBefore = sentFor("Calm Tea");
    std::vector<std::unique_ptr<PendingTask<Json>>> calls;
    std::set<std::string> asked;  // ids a POST or a suggest call named
    for (int step = 0; step < 24; ++step) {
      const auto& [projectId, id] = ids[random() % 2];
      const unsigned action = random() % 5;
      // Stores the project id, which is enough because a project has one task id per round. Reads
      // and runner calls are left out, as they create no work.
      if (action == 0 || action == 1 || action == 3) asked.insert(projectId);
      switch (action) {
        case 0:
        case 1:
          // Kept as pending calls so that they overlap. Some may end in an error, such as a read
          // of an id not yet posted; the waits below require them to finish, not to succeed.
          calls.push_back(std::make_unique<PendingTask<Json>>(api->post("/projects/" + projectId + "/overlays/tasks", taskBody(id))));
          break;
        case 2:
          calls.push_back(std::make_unique<PendingTask<Json>>(api->get("/projects/" + projectId + "/overlays/tasks/" + id)));
          break;
        case 3:
          calls.push_back(std::make_unique<PendingTask<Json>>(api->post("/projects/" + projectId + "/overlays/suggest", taskBody(id))));
          break;
        default:
          (void)library->workLayouts();
      }
      if (random() % 3 == 0) spin(static_cast<int>(random() % 30));
      if (step == 12) {  // a restart once everything in flight has ended
        // The order matters: calls end first, then the runs they started, then the writes, and
        // only then is the library replaced.
        for (auto& call : calls) ASSERT_TRUE(call->waitDone(15000));
        ASSERT_TRUE(spinUntil([this] { return library->layoutsRunning.empty(); }, 15000));
        runTask(MobileKorvelProbe::awaitDurable(*library));
        reopen();
        // The runner is called as after an app start; it must not send again what was sent before
        // the restart.
        runTask(library->workLayouts());
      }
    }
    for (auto& call : calls) ASSERT_TRUE(call->waitDone(15000));
    ASSERT_TRUE(spinUntil([this] { return library->layoutsRunning.empty(); }, 15000));
    // Whatever was accepted and finished answers from its receipt without another request.
    for (const auto& [projectId, id] : ids) {
      // A suggest call alone leaves no task entry, so the id can be absent here even though its
      // request was sent.
      if (!library->section(device_section::kLayoutTasks).contains(id)) continue;
      if (!fieldIsText(task(id), "status", "completed")) continue;
      EXPECT_TRUE(get("/projects/" + projectId + "/overlays/tasks/" + id)["result"].is_object());
    }
    // asked is a set, so count() is 0 or 1. However many calls named the task, one request is
    // expected, and none if it was never asked for.
    EXPECT_EQ(sentFor("Bright Cola") - colaBefore, asked.count("proj-7")) << seed;
    EXPECT_EQ(sentFor("Calm Tea") - teaBefore, asked.count("proj-8")) << seed;
  }
}

}  // namespace
}  // namespace korvel
