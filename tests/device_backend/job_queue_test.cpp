/*
 * Runs the job queue of a real library against a local Gemini server and checks the order of jobs,
 * what is saved at each stage and how failures end. A test puts projects and jobs into the state,
 * sets what the scripted steps should do, and calls work(), which runs passes until nothing is
 * left to start. Job fields and files on disk mark how far a photo has come: response_asset before
 * the request, received_asset after the reply. From these the tests show that a reply once
 * received is finished without a second request. Most compare the state in memory; those about
 * restarts and failed saves also read the store from disk.
 */
#include "device_backend/job_steps.h"

#include "base/api_exception.h"
#include "base/completer.h"
#include "base/json_values.h"
#include "device_backend/background_leases.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/provider_calls.h"
#include "linking/korvel_diagnostics.h"
#include "runtime/json_codecs.h"
#include "store/device_store.h"

#include "device_backend/mobile_korvel_probe.h"
#include "device_backend/scripted_job_steps.h"
#include "support/async.h"
#include "support/fake_http_server.h"
#include "support/memory_platform.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvel {
namespace {

using testing::FakeHttpServer;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::PendingTask;
using testing::runTask;
using testing::TestCertificate;
using testing::ScriptedSteps;
using testing::geminiImageReply;
using testing::smallPng;

// A coroutine, so the exception is carried by the returned task and appears where the commit is
// awaited, as that of a failed write would.
Task<> refuseWrite(bool refuse) {
  if (refuse) throw std::runtime_error("The disk is full.");
  co_return;
}

class JobQueueTest : public ::testing::Test {
 public:  // the table rows of a test reach the helpers through the fixture
  testing::ScopedMemoryPlatform platform;
  QTemporaryDir dir;
  // Issued for the real host name, so the client's certificate check passes although the
  // connection goes to a local port.
  TestCertificate certificate = TestCertificate::issuedFor({kGeminiHost});
  FakeHttpServer gemini{[](const FakeRequest&) { return FakeResponse::json(geminiImageReply()); }, certificate};
  std::shared_ptr<BackgroundCoordinator> coordinator = std::make_shared<BackgroundCoordinator>();
  // Shared by every library that reopen() creates, so its record of calls also covers the time
  // before a restart.
  std::shared_ptr<ScriptedSteps> steps = std::make_shared<ScriptedSteps>();
  std::shared_ptr<MobileKorvel> library;

  void SetUp() override {
    HttpClientOptions options;
    options.trustedRootPem = certificate.authorityPem;
    // Sends connections meant for the Gemini host to the fake server's port. The name in the
    // request and in the certificate check stays the same.
    options.connectTo = {std::string(kGeminiHost) + ":443:127.0.0.1:" + std::to_string(gemini.port())};
    MobileKorvel::setProviderClientOptionsForTests(options);
    BackgroundGeneration::overrideCoordinator(coordinator);
    MobileKorvel::resetForTests();
    // Last, so that the library opens with the client options and the coordinator already
    // replaced.
    reopen();
  }

  void TearDown() override {
    // The library goes first, while the overrides it was opened with are still in place.
    library.reset();
    MobileKorvel::resetForTests();
    MobileKorvel::setProviderClientOptionsForTests(std::nullopt);
    MobileKorvel::setCompletedSlidePreview(nullptr);
    BackgroundGeneration::overrideCoordinator(nullptr);
  }

  // Opens the store again, as a restart would, with its recovery pass.
  void reopen() {
    // The old library is released before the same folder is opened again, so two of them do not
    // work on one store.
    library.reset();
    library = runTask(MobileKorvel::open(dir.path(), Json::object()));
    // Credentials and steps are set on the object, not read from the folder, so each new library
    // needs them again.
    library->credentials = Json{{"gemini", "test-key"}};
    library->jobSteps = steps;
  }

  Json& addProject(const std::string& id, const std::vector<std::string>& slideIds, Json extra = Json::object()) {
    Json slides = Json::array();
    for (const std::string& slide : slideIds) slides.push_back(Json{{"id", slide}, {"status", "queued"}});
    // The fixed time 1.5 lets a test see whether a run has marked the project as changed.
    Json project{{"id", id}, {"name", id}, {"slides", std::move(slides)}, {"updated", 1.5}};
    // Replaces whole top-level values, so an extra "slides" would take the place of the list built
    // above.
    project.update(extra);
    return library->storeProject(id, std::move(project));
  }

  // The job carries copies of the project and the slide as they are at this moment. Changes meant
  // to be part of the job have to be made before this call; later ones reach only the project.
  Json& addPhotoJob(const std::string& id, const std::string& projectId, const std::string& slideId,
                    Json extra = Json::object()) {
    const Json& project = library->project(projectId);
    Json slideCopy;
    for (const Json& slide : project["slides"])
      if (slide["id"] == slideId) slideCopy = cloneKorvelValue(slide);
    Json job{{"id", id},           {"project_id", projectId}, {"slide_id", slideId},   {"project", cloneKorvelValue(project)},
             {"slide", slideCopy}, {"correction", nullptr},   {"source_asset", nullptr}, {"provider", "gemini"},
             {"ai_provider", "gemini"}, {"model", "gemini-nano-banana-3"}, {"quality", "high"}, {"status", "queued"}};
    job.update(extra);
    return library->mutableSection("jobs")[id] = std::move(job);
  }

  Json& addCaptionJob(const std::string& id, const std::string& projectId) {
    // Set before the project is copied, so the copy inside the job says queued as well.
    library->project(projectId)["caption_status"] = "queued";
    return library->mutableSection("jobs")[id] =
               Json{{"id", id}, {"project_id", projectId}, {"mode", "caption"}, {"ai_provider", "gemini"},
                    {"status", "queued"}, {"project", cloneKorvelValue(library->project(projectId))},
                    {"options", {{"custom_tags", {"#one"}}}}};
  }

  Json& addQualityJob(const std::string& id, const std::string& projectId) {
    // The request_id ties the review to its job, and replacing the whole value removes an earlier
    // score.
    library->project(projectId)["quality_review"] = Json{{"status", "queued"}, {"request_id", id}};
    return library->mutableSection("jobs")[id] =
               Json{{"id", id}, {"project_id", projectId}, {"mode", "quality"}, {"ai_provider", "gemini"},
                    {"status", "queued"}, {"project", cloneKorvelValue(library->project(projectId))}};
  }

  // Looking up an id that does not exist adds a null entry instead of failing, so a mistyped id
  // shows up as a wrong status.
  Json& job(const std::string& id) { return library->state["jobs"][id]; }
  Json& slide(const std::string& projectId, std::size_t index = 0) {
    return library->project(projectId)["slides"][index];
  }
  // Reads the folder, not the library's memory, and so shows what a restart would find.
  Json stored() const { return readKorvelState(dir.path()); }

  bool exists(const std::string& relative) const { return QFileInfo::exists(dir.path() + "/" + qtext(relative)); }
  void write(const std::string& relative, const QByteArray& bytes) {
    const QString file = dir.path() + "/" + qtext(relative);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
  }

  // Fails the first commit that starts while `when` holds, and lets every other one through.
  void failFirstCommitWhen(std::function<bool()> when) {
    // Shared, because the gate is called for each commit and its copies have to agree on whether
    // the one failure has been used up. After that, when() is no longer asked.
    auto thrown = std::make_shared<bool>(false);
    MobileKorvelProbe::gateCommits(*library, [when, thrown] {
      const bool refuse = !*thrown && when();
      if (refuse) *thrown = true;
      return refuseWrite(refuse);
    });
  }

  // Clears both the pause and its reason, then runs the queue to its end, so the caller can check
  // the results at once.
  void resume(const std::string& projectId) {
    Json& project = library->project(projectId);
    project["queue_paused"] = false;
    project.erase("background_pause_reason");
    runTask(library->work());
  }

  static QString qtext(const std::string& s) { return QString::fromStdString(s); }

  // Keeps the order in which the steps were called, so the result can be compared as a sequence.
  std::vector<std::string> stepsCalled(const char* prefix) const {
    std::vector<std::string> out;
    for (const std::string& call : steps->calls)
      if (call.starts_with(prefix)) out.push_back(call);
    return out;
  }
};

// ---- Selection and run control ----

TEST_F(JobQueueTest, CaptionJobsOvertakeAndPausedProjectsWait) {
  addProject("p1", {"a", "b", "c"});
  addProject("p2", {"x"}, Json{{"queue_paused", true}, {"background_pause_reason", "Paused by you."}});
  addPhotoJob("r-a", "p1", "a");
  addQualityJob("quality-r", "p1");
  addPhotoJob("r-x", "p2", "x");
  addCaptionJob("cap-1", "p1");
  addPhotoJob("r-b", "p1", "b");
  addPhotoJob("r-c", "p1", "c");
  // A caption job queued while the first photo is made runs before the remaining photos.
  steps->during["image:a"] = [this] { addCaptionJob("cap-2", "p1"); };
  runTask(library->work());

  // Seven jobs were queued, counting the one added during the run. Six ran, because r-x belongs to
  // the paused project.
  EXPECT_EQ(stepsCalled("image:").size() + stepsCalled("caption:").size() + stepsCalled("quality:").size(), 6u);
  std::vector<std::string> order;
  for (const std::string& call : steps->calls)
    if (call.starts_with("image:") || call.starts_with("caption:") || call.starts_with("quality:")) order.push_back(call);
  // cap-1 was added fourth but runs first. cap-2 appears during image:a and goes next. The quality
  // review and the last two photos then follow in the order they were added.
  EXPECT_EQ(order, (std::vector<std::string>{"caption:p1", "image:a", "caption:p1", "quality:p1", "image:b", "image:c"}));
  for (const char* id : {"cap-1", "cap-2", "r-a", "r-b", "r-c", "quality-r"}) EXPECT_EQ(job(id)["status"], "complete") << id;
  EXPECT_EQ(job("r-x")["status"], "queued");
  EXPECT_EQ(library->project("p2")["background_pause_reason"], "Paused by you.");

  // Only the paused project's job is left: a pass takes no lease and runs nothing.
  const std::int64_t leases = coordinator->lastId();
  runTask(library->work());
  EXPECT_EQ(coordinator->lastId(), leases);
  EXPECT_EQ(job("r-x")["status"], "queued");
  EXPECT_FALSE(coordinator->hasLocalProcessingLease());
}

TEST_F(JobQueueTest, CallsDuringARunCollapseIntoOneRerun) {
  addProject("p1", {"a"});
  addPhotoJob("r-a", "p1", "a");
  // Stops the photo step halfway, which keeps the first run busy while the other calls arrive.
  steps->holds["image:a"] = Completer<void>();
  PendingTask<void> first(library->work());
  ASSERT_FALSE(first.done());
  EXPECT_TRUE(coordinator->hasLocalProcessingLease());
  for (int i = 0; i < 5; ++i) {
    PendingTask<void> call(library->work());
    // Each of these returns at once; all it leaves behind is the rerun flag.
    EXPECT_TRUE(call.done());
  }
  EXPECT_TRUE(library->rerun);
  steps->holds["image:a"].complete();
  ASSERT_TRUE(first.waitDone());
  testing::processEvents();
  // The first pass and one more. The five calls share a single rerun, since one pass over the
  // queue sees everything they could have added.
  EXPECT_EQ(library->workPasses, 2u);
  EXPECT_FALSE(library->working);
  EXPECT_FALSE(library->rerun);
  EXPECT_FALSE(coordinator->hasLocalProcessingLease());
}

TEST_F(JobQueueTest, AJobWhoseProjectIsGoneFailsAndTheQueueGoesOn) {
  addProject("p1", {"a"});
  // Built by hand, because addPhotoJob copies the project and this one does not exist. It stands
  // before r-a, so r-a completing shows that the failure did not stop the queue.
  library->mutableSection("jobs")["gone-s"] =
      Json{{"id", "gone-s"}, {"project_id", "gone"}, {"slide_id", "s"}, {"provider", "gemini"}, {"status", "queued"}};
  addPhotoJob("r-a", "p1", "a");
  runTask(library->persist());
  runTask(library->work());
  EXPECT_EQ(job("gone-s")["status"], "failed");
  EXPECT_EQ(job("r-a")["status"], "complete");
  EXPECT_EQ(stored()["jobs"]["gone-s"]["status"], "failed");
  // The next pass finds nothing to run and takes no lease.
  const std::int64_t leases = coordinator->lastId();
  runTask(library->work());
  EXPECT_EQ(coordinator->lastId(), leases);
}

// ---- Photo sources ----

TEST_F(JobQueueTest, AStoredReceiptFinishesTheJobWithoutARequest) {
  addProject("p1", {"a"}, Json{{"quality_review", {{"status", "complete"}, {"score", 3}}}});
  // An approved photo with an older picture, so the test can see what a new picture does to the
  // approval and the history.
  slide("p1") = Json{{"id", "a"}, {"status", "running"}, {"asset", "assets/p1/old.png"}, {"approved", true},
                     {"history", Json::array()}};
  // The name is made of project, slide and job: slide a and job r-a give a-r-a. The finished
  // picture and the received file use the same stem.
  const std::string receipt = "receipts/p1/a-r-a-image-response.json";
  addPhotoJob("r-a", "p1", "a", Json{{"status", "running"}, {"response_asset", receipt}});
  write(receipt, QByteArray::fromStdString(geminiImageReply()));
  runTask(library->persist());
  // A restart left it running; its receipt survived, so it is queued again.
  reopen();
  ASSERT_EQ(job("r-a")["status"], "queued");
  runTask(library->work());

  EXPECT_TRUE(gemini.requests().empty());
  // The image step still runs, but as a replay of the stored reply. The inspection that goes
  // before a new request is skipped.
  EXPECT_EQ(stepsCalled("image:"), std::vector<std::string>{"image:replay"});
  EXPECT_TRUE(stepsCalled("inspect:").empty());
  EXPECT_EQ(steps->lastProvider, "gemini");
  const Json& done = slide("p1");
  EXPECT_EQ(done["status"], "complete");
  // The new picture has not been seen by anyone, so the approval is withdrawn, the old picture
  // moves to the history and the project's quality review is cleared.
  EXPECT_EQ(done["approved"], false);
  EXPECT_EQ(done["asset"], "assets/p1/a-r-a.png");
  EXPECT_EQ(done["history"], Json::array({"assets/p1/old.png"}));
  EXPECT_EQ(done["usage"], (Json{{"totalTokenCount", 1290}}));
  EXPECT_FALSE(done.contains("last_generation"));
  EXPECT_TRUE(library->project("p1")["quality_review"].is_null());
  EXPECT_EQ(job("r-a")["status"], "complete");
  // Once the result is stored, the job no longer points to the receipt or the received file, and
  // both files are removed.
  EXPECT_FALSE(job("r-a").contains("response_asset"));
  EXPECT_FALSE(job("r-a").contains("received_asset"));
  EXPECT_FALSE(exists(receipt));
  EXPECT_FALSE(exists("assets/p1/a-r-a-received.png"));
  EXPECT_TRUE(exists("assets/p1/a-r-a.png"));
  EXPECT_EQ(stored()["projects"]["p1"]["slides"][0]["asset"], "assets/p1/a-r-a.png");
}

TEST_F(JobQueueTest, AReceivedFileFinishesTheJobWithoutReceiptOrRequest) {
  addProject("p1", {"a"});
  const std::string received = "assets/p1/a-r-a-received.png";
  write(received, smallPng());
  // One stage further than a receipt: the picture itself is on disk, so not even the replay is
  // needed. The usage comes from the job and moves to the slide.
  addPhotoJob("r-a", "p1", "a", Json{{"received_asset", received}, {"received_usage", {{"units", 1}}}});
  runTask(library->work());
  EXPECT_TRUE(gemini.requests().empty());
  EXPECT_TRUE(stepsCalled("image:").empty());
  EXPECT_EQ(slide("p1")["status"], "complete");
  EXPECT_EQ(slide("p1")["usage"], (Json{{"units", 1}}));
  EXPECT_FALSE(job("r-a").contains("received_usage"));
  EXPECT_FALSE(exists(received));
}

TEST_F(JobQueueTest, ANewRequestIsSavedBeforeItIsSentAndCarriesTheReferences) {
  write("assets/p1/current.png", smallPng());
  write("assets/p1/ref1.png", smallPng());
  Json references = Json::array();
  // Thirteen references and the current photo would make 14 pictures. Only 13 are handed on below,
  // the photo and twelve references, so the last reference is left out.
  for (int i = 0; i < 13; ++i) references.push_back("assets/p1/ref1.png");
  addProject("p1", {"a"}, Json{{"references", references}});
  slide("p1")["asset"] = "assets/p1/current.png";
  addPhotoJob("r-a", "p1", "a",
              Json{{"correction", {{"kind", "lighting"}}}, {"source_asset", "assets/p1/current.png"}});
  Json savedJob;
  gemini.setHandler([this, &savedJob](const FakeRequest&) {
    // Read from disk at the moment the request arrives, so it shows what had been saved before
    // sending. If the process ended now, the job would still name its receipt.
    savedJob = stored()["jobs"]["r-a"];
    return FakeResponse::json(geminiImageReply());
  });
  steps->autoCaption = true;
  runTask(library->work());

  ASSERT_EQ(gemini.requests().size(), 1u);
  EXPECT_EQ(savedJob["response_asset"], "receipts/p1/a-r-a-image-response.json");
  EXPECT_EQ(savedJob["status"], "running");
  // A correction skips shot planning; the current photo goes first, then twelve references.
  EXPECT_EQ(steps->calls[0], "inspect:p1");
  EXPECT_TRUE(stepsCalled("plan:").empty());
  EXPECT_EQ(steps->lastReferences.size(), 13u);
  // The correction kind "lighting" appears as the mode match_lighting, and the correction itself
  // is kept next to it.
  EXPECT_EQ(slide("p1")["last_generation"],
            (Json{{"mode", "match_lighting"}, {"model", "gemini-nano-banana-3"}, {"quality", "high"},
                  {"correction", {{"kind", "lighting"}}}}));
  // The automatic caption job queued after the photo ran in the same pass.
  EXPECT_EQ(job("auto-caption-p1")["status"], "complete");
  EXPECT_EQ(library->project("p1")["caption"]["title"], "New title");
}

// ---- Interruptions on a real store ----

TEST_F(JobQueueTest, AReplyReceivedButNotProcessedIsFinishedAfterResumeWithoutAnotherRequest) {
  addProject("p1", {"a"});
  addPhotoJob("r-a", "p1", "a");
  // Fails the step that turns the received picture into the stored one, at a point where the reply
  // has been paid for and saved.
  steps->failures["normalize:assets/p1/a-r-a.png"] = std::make_exception_ptr(std::runtime_error("decoder crashed"));
  runTask(library->work());

  ASSERT_EQ(gemini.requests().size(), 1u);
  EXPECT_EQ(job("r-a")["status"], "queued");
  EXPECT_EQ(slide("p1")["status"], "queued");
  EXPECT_EQ(library->project("p1")["queue_paused"], true);
  EXPECT_TRUE(text(library->project("p1"), "background_pause_reason").starts_with("The provider response was received"));
  // On disk too, so the job could go on after a restart just as it does after the resume below.
  EXPECT_EQ(stored()["jobs"]["r-a"]["received_asset"], "assets/p1/a-r-a-received.png");
  EXPECT_EQ(stored()["projects"]["p1"]["queue_paused"], true);

  resume("p1");
  // Still the one request from the first run: the resumed job starts from the received file and
  // does not call the image step again.
  EXPECT_EQ(gemini.requests().size(), 1u);
  EXPECT_EQ(stepsCalled("image:").size(), 1u);
  EXPECT_EQ(job("r-a")["status"], "complete");
  EXPECT_EQ(slide("p1")["status"], "complete");
  EXPECT_FALSE(exists("receipts/p1/a-r-a-image-response.json"));
  EXPECT_FALSE(exists("assets/p1/a-r-a-received.png"));
}

TEST_F(JobQueueTest, AFailedSaveAfterTheReplyPausesEverythingAndTheReplyIsKept) {
  addProject("p1", {"a"});
  addProject("p2", {"x"});
  addPhotoJob("r-a", "p1", "a");
  addPhotoJob("r-x", "p2", "x");
  // Picks the commit that would record the received picture. The reply is there by then, but the
  // store does not yet say so.
  failFirstCommitWhen([this] { return job("r-a").contains("received_asset"); });
  runTask(library->work());

  const std::string paused = text(library->project("p1"), "background_pause_reason");
  EXPECT_TRUE(paused.starts_with("Processing paused because device storage")) << paused;
  // Storage is shared by all projects, so p2 is paused with the same reason although its own job
  // had not started.
  EXPECT_EQ(library->project("p2")["background_pause_reason"], paused);
  EXPECT_EQ(job("r-a")["status"], "queued");
  // The job is waiting, not failed, so the slide shows no error and the explanation stands on the
  // project.
  EXPECT_TRUE(slide("p1")["error"].is_null());
  EXPECT_EQ(job("r-x")["status"], "queued");
  EXPECT_EQ(stored()["projects"]["p2"]["queue_paused"], true);
  EXPECT_FALSE(coordinator->hasLocalProcessingLease());

  resume("p1");
  EXPECT_EQ(job("r-a")["status"], "complete");
  EXPECT_EQ(gemini.requests().size(), 1u);
  EXPECT_EQ(job("r-x")["status"], "queued");  // its project is still paused
}

TEST_F(JobQueueTest, AFailedSaveBeforeAnyReceiptFailsTheJobWithoutARequest) {
  addProject("p1", {"a"});
  addPhotoJob("r-a", "p1", "a");
  // One commit earlier than in the test above: this one would record the receipt path, and it has
  // to succeed before anything is sent.
  failFirstCommitWhen([this] { return job("r-a").contains("response_asset"); });
  runTask(library->work());
  EXPECT_TRUE(gemini.requests().empty());
  EXPECT_TRUE(stepsCalled("image:").empty());
  // Failed and not paused, because there is no reply to keep for later.
  EXPECT_EQ(job("r-a")["status"], "failed");
  EXPECT_EQ(slide("p1")["status"], "failed");
  EXPECT_EQ(slide("p1")["error"],
            "Processing stopped before its saved result was confirmed. Billing may have occurred. No automatic retry "
            "was made.");
  // The gate refuses a single commit, so the failure itself could be saved.
  EXPECT_EQ(stored()["jobs"]["r-a"]["status"], "failed");
}

// ---- Failure table ----

TEST_F(JobQueueTest, SavedRequestsOfThePreviousProviderAreNeverResubmitted) {
  addProject("p1", {"a"});
  // A demo project runs through the same queue but needs no provider, so the old provider name
  // does not stop its job.
  addProject("demo", {"d"}, Json{{"demo", true}});
  addPhotoJob("r-a", "p1", "a", Json{{"provider", "openai"}});
  addPhotoJob("r-d", "demo", "d", Json{{"provider", "openai"}});
  library->mutableSection("jobs")["r-a"].erase("provider");  // absent reads as the previous provider
  runTask(library->work());

  EXPECT_TRUE(gemini.requests().empty());
  EXPECT_EQ(job("r-a")["status"], "failed");
  EXPECT_EQ(slide("p1")["error"], provider_text::kLegacyRequest);
  EXPECT_EQ(job("r-a")["diagnostics"],
            (Json{{"provider", "gemini"}, {"transport_code", "unconfirmed"}, {"exception_kind", "api"}}));
  const Json event = KorvelDiagnostics::current()->entries().back();
  EXPECT_EQ(text(event, "event"), "provider.image_failed") << event.dump();
  // The log holds the id in the form that KorvelDiagnostics::id gives it, so the expected value
  // has to go through the same function.
  EXPECT_EQ(text(event, "project"), KorvelDiagnostics::id("p1")) << event.dump();
  EXPECT_EQ(text(event, "reason"), "unconfirmed") << event.dump();
  EXPECT_EQ(text(event, "phase"), "image_generation") << event.dump();
  EXPECT_EQ(job("r-d")["status"], "complete");
  EXPECT_EQ(slide("demo")["status"], "complete");
}

TEST_F(JobQueueTest, BackgroundTimeRunningOutRequeuesEveryKindOfJob) {
  struct Case {
    const char* name;
    const char* failingStep;
    std::function<void(JobQueueTest&)> add;
    std::function<void(JobQueueTest&)> check;
  };
  // Each kind of job fails in its own step and keeps its waiting status in its own place: the
  // slide, caption_status or quality_review. The photo fails while the shot is planned, before any
  // request.
  const Case cases[] = {
      {"photo", "plan:p1", [](JobQueueTest& t) { t.addPhotoJob("j", "p1", "a"); },
       [](JobQueueTest& t) { EXPECT_EQ(t.slide("p1")["status"], "queued"); }},
      {"caption", "caption:p1", [](JobQueueTest& t) { t.addCaptionJob("j", "p1"); },
       [](JobQueueTest& t) { EXPECT_EQ(t.library->project("p1")["caption_status"], "queued"); }},
      {"quality", "quality:p1", [](JobQueueTest& t) { t.addQualityJob("j", "p1"); },
       [](JobQueueTest& t) { EXPECT_EQ(t.library->project("p1")["quality_review"]["status"], "queued"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case uses the job id j and the project p1, so the jobs are emptied and addProject
    // replaces the project, which also removes the pause left by the case before.
    library->state["jobs"] = Json::object();
    addProject("p1", {"a"});
    c.add(*this);
    steps->failures[c.failingStep] = std::make_exception_ptr(BackgroundUnavailable());
    runTask(library->work());
    EXPECT_EQ(job("j")["status"], "queued");
    EXPECT_EQ(library->project("p1")["queue_paused"], true);
    EXPECT_EQ(library->project("p1")["background_pause_reason"], kBackgroundUnavailable);
    // Pausing is no edit of the project, so its time stays as it was. A failed caption, in the
    // next test, does change it.
    EXPECT_EQ(library->project("p1")["updated"], 1.5);
    c.check(*this);
  }
  EXPECT_TRUE(gemini.requests().empty());
}

TEST_F(JobQueueTest, AFailedCaptionKeepsThePreviousCaption) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    std::string shown;
  };
  // The text of an ApiException is meant to be read and is shown as it is. Any other exception is
  // replaced by a general sentence that mentions possible billing.
  const Case cases[] = {
      {"not an ApiException", std::make_exception_ptr(std::runtime_error("bad draft")),
       "Text could not be saved. Billing may have occurred. Previous copy was kept; review usage before retrying."},
      {"an ApiException", std::make_exception_ptr(ApiException("The AI provider declined this copy request.")),
       "The AI provider declined this copy request."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    library->state["jobs"] = Json::object();
    addProject("p1", {"a"}, Json{{"caption", {{"title", "Old"}}}});
    addCaptionJob("c", "p1");
    steps->failures["caption:p1"] = c.error;
    runTask(library->work());
    const Json& project = library->project("p1");
    EXPECT_EQ(job("c")["status"], "failed");
    EXPECT_EQ(project["caption"], (Json{{"title", "Old"}}));
    EXPECT_EQ(project["caption_status"], "failed");
    EXPECT_EQ(project["caption_error"], c.shown);
    EXPECT_NE(project["updated"], 1.5);
  }
  // A caption that succeeds moves the old one into the history.
  library->state["jobs"] = Json::object();
  addCaptionJob("c2", "p1");
  runTask(library->work());
  EXPECT_EQ(library->project("p1")["caption_history"], Json::array({Json{{"title", "Old"}}}));
  EXPECT_EQ(library->project("p1")["caption"]["title"], "New title");
  EXPECT_EQ(steps->lastCaptionOptions, (Json{{"custom_tags", {"#one"}}}));
}

TEST_F(JobQueueTest, AQualityReviewOfPhotosThatChangedIsDropped) {
  addProject("p1", {"a"});
  slide("p1")["asset"] = "assets/p1/a1.png";
  addQualityJob("quality-1", "p1");
  runTask(library->work());
  // The stored review is the step's result with the id of the job that asked for it.
  EXPECT_EQ(library->project("p1")["quality_review"], (Json{{"score", 9}, {"request_id", "quality-1"}}));

  addQualityJob("quality-2", "p1");
  // Changes the photo while the review is being made, so the score belongs to a picture that is no
  // longer there. The job completes, but its result is not stored.
  steps->during["quality:p1"] = [this] { slide("p1")["asset"] = "assets/p1/a2.png"; };
  runTask(library->work());
  EXPECT_EQ(job("quality-2")["status"], "complete");
  EXPECT_FALSE(library->project("p1")["quality_review"].contains("score"));

  // References compared as text too: the same list in another order is another selection.
  slide("p1")["asset"] = "assets/p1/a1.png";
  library->project("p1")["references"] = Json::array({"assets/r1.png", "assets/r2.png"});
  addQualityJob("quality-3", "p1");
  steps->during["quality:p1"] = [this] {
    library->project("p1")["references"] = Json::array({"assets/r2.png", "assets/r1.png"});
  };
  runTask(library->work());
  EXPECT_EQ(job("quality-3")["status"], "complete");
  EXPECT_FALSE(library->project("p1")["quality_review"].contains("score"));
}

// ---- Interruption callback ----

TEST_F(JobQueueTest, AnInterruptionPausesAndSavesEveryProjectWithWorkAndTheRunningPhotoFinishes) {
  addProject("p1", {"a"});
  addProject("p2", {"x"});
  addPhotoJob("r-a", "p1", "a");
  steps->holds["image:a"] = Completer<void>();
  PendingTask<void> running(library->work());
  ASSERT_FALSE(running.done());
  // Added while the photo is still running, so p2 has only waiting work. It is paused all the
  // same, because one waiting job is enough.
  addCaptionJob("cap-2", "p2");
  // A job without its project has nothing to pause, and the interruption has to get past it
  // without failing.
  library->mutableSection("jobs")["orphan"] =
      Json{{"id", "orphan"}, {"project_id", "removed"}, {"mode", "caption"}, {"status", "queued"}};

  runTask(library->interruptQueue("Background time ended."));
  for (const char* id : {"p1", "p2"}) {
    EXPECT_EQ(library->project(id)["queue_paused"], true) << id;
    EXPECT_EQ(stored()["projects"][id]["background_pause_reason"], "Background time ended.") << id;
  }
  steps->holds["image:a"].complete();
  ASSERT_TRUE(running.waitDone());
  // The photo already under way is finished in spite of the pause. The pause only keeps the next
  // job, the caption of p2, from starting.
  EXPECT_EQ(job("r-a")["status"], "complete");
  EXPECT_EQ(job("cap-2")["status"], "queued");
  EXPECT_TRUE(stepsCalled("caption:").empty());
}

// ---- Committed preview ----

struct PreviewProbe {
  Completer<void> hold;
  int calls = 0;
  std::function<bool()> valid;
  std::shared_ptr<KorvelApi> api;
  bool cover = false;
  std::string projectId;
  Json slide;
};

// Takes the pointer by value, so the coroutine's frame keeps the probe alive for as long as the
// preview is held open.
Task<> holdPreview(std::shared_ptr<PreviewProbe> probe) {
  const Completer<void> hold = probe->hold;
  Task<> waiting = hold.wait();
  co_await std::move(waiting);
}

TEST_F(JobQueueTest, ACommittedPreviewIsValidOnlyWhileItsSlideIsUnchanged) {
  auto probe = std::make_shared<PreviewProbe>();
  MobileKorvel::setCompletedSlidePreview([probe](std::shared_ptr<KorvelApi> api, std::function<bool()> valid, bool cover,
                                                 std::string projectId, Json slide) {
    ++probe->calls;
    probe->api = std::move(api);
    probe->valid = std::move(valid);
    probe->cover = cover;
    probe->projectId = std::move(projectId);
    probe->slide = std::move(slide);
    return holdPreview(probe);
  });
  addProject("p1", {"a", "b"});
  // The draft has to be there before the run, since valid() compares the slide with what it was
  // when the preview was asked for.
  slide("p1")["overlay_draft"] = Json{{"revision", 1}, {"items", Json::array()}};
  addPhotoJob("r-a", "p1", "a");
  runTask(library->work());

  ASSERT_EQ(probe->calls, 1);
  EXPECT_TRUE(probe->cover);
  EXPECT_EQ(probe->projectId, "p1");
  EXPECT_EQ(probe->slide["asset"], "assets/p1/a-r-a.png");
  EXPECT_EQ(probe->api->workspace, "library:" + library->sourceId());
  EXPECT_EQ(probe->api->localStore, library);
  // The child lease outlives the run that asked for the preview.
  EXPECT_TRUE(probe->valid());

  Json& draft = slide("p1")["overlay_draft"];
  draft = Json{{"revision", 2}, {"items", Json::array()}};  // a draft saved during the render
  EXPECT_FALSE(probe->valid());
  // Valid again with the old content back: the draft is compared by value at each call, and an
  // earlier false is not remembered.
  draft = Json{{"revision", 1}, {"items", Json::array()}};
  EXPECT_TRUE(probe->valid());
  slide("p1")["overlay"] = Json{{"items", Json::array()}};
  EXPECT_FALSE(probe->valid());
  slide("p1").erase("overlay");
  EXPECT_TRUE(probe->valid());
  // The copy has equal content, yet the preview is no longer valid. A project put in place of the
  // old one counts as a change even when nothing in it differs.
  library->storeProject("p1", cloneKorvelValue(library->project("p1")));  // a replaced project
  EXPECT_FALSE(probe->valid());

  // Released with the preview: the lease is no longer active.
  auto api = probe->api;
  auto valid = probe->valid;
  // Ends the preview's task. Only then is its lease given back, as the check after the events
  // shows.
  probe->hold.complete();
  testing::processEvents();
  EXPECT_FALSE(coordinator->hasLocalProcessingLease());
  EXPECT_EQ(api->inFlightCount(), 0u);

  // Without a local-processing lease nothing is rendered.
  library->queueCommittedPreview("p1", "a");
  EXPECT_EQ(probe->calls, 1);
}

}  // namespace
}  // namespace korvel
