// A library killed while the Gemini fake holds a copy, review or inspection reply: the reopened library
// shows the restart text, keeps what was there before, and sends nothing again by itself. A library
// killed just after a copy or review reply arrived finishes the step from the kept reply instead.
//
// The job queue's copy and review steps are stood in for by `runStep` below (mark the step
// running, commit, call the generator), which is what the queue does before its one await.
#include "base/api_exception.h"
#include "base/json_values.h"
#include "device_backend/background_leases.h"
#include "device_backend/device_state.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/reference_analysis.h"
#include "device_backend/worker_job_steps.h"

#include "support/async.h"
#include "support/fake_gemini.h"
#include "support/memory_platform.h"
#include "support/restart_child.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace korvel {
namespace {

using testing::FakeGemini;
using testing::PendingTask;
using testing::runTask;

// Suite and test name of the child, handed to `RestartChild`. It has to match the TEST below
// exactly.
constexpr const char* kChildTest = "CopyRestartChild.RunsOneStepUntilKilled";
// Must survive a failed step unchanged, and moves into the caption history when a new caption is
// finished.
const Json kPreviousCaption = Json{{"title", "Earlier title"}, {"description", "Earlier description."}};

void storePng(const QString& file) {
  QImage image(90, 160, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  // Saving an image does not create missing folders, so the path is made first.
  QDir().mkpath(QFileInfo(file).absolutePath());
  image.save(file, "PNG");
}

// Starts with a finished caption and with an inspection that is still pending under the id
// "inspect-1". The tests use these to tell what a restart kept from what it changed.
Json storedProject() {
  Json slides = Json::array();
  for (const char* id : {"s1", "s2"}) {
    slides.push_back(Json{{"id", id}, {"asset", std::string("assets/p1/") + id + ".png"}, {"status", "complete"}});
  }
  return Json{{"id", "p1"},
              {"slides", slides},
              {"references", {"assets/p1/s1.png"}},
              {"product", {{"title", "Sage Bottle"}}},
              {"caption", kPreviousCaption},
              {"caption_status", "complete"},
              {"auto_reference_views", true},
              {"reference_candidates", {{{"path", "assets/p1/s1.png"}}, {{"path", "assets/p1/s2.png"}}}},
              {"reference_analysis", {{"status", "pending"}, {"request_id", "inspect-1"}}}};
}

// The queue's step for one job: the running mark committed, then the one provider request.
Task<Json> runStep(std::shared_ptr<MobileKorvel> library, std::string mode) {
  if (mode == "references") {
    std::printf("running\n");
    // The process ends by a kill signal, which discards buffered output, so the line has to be
    // flushed before the long wait.
    std::fflush(stdout);
    co_await library->inspectReferences(std::string("p1"));
    co_return Json();
  }
  // Both references lead into the library's state and are used only up to the first await. What
  // the generator needs afterwards is copied into `snapshot`.
  Json& job = library->mutableSection(device_section::kJobs)[mode + "-r1"];
  Json& project = library->project("p1");
  job = Json{{"id", mode + "-r1"}, {"project_id", "p1"}, {"mode", mode}, {"ai_provider", "gemini"},
             {"status", "running"}, {"project", MobileKorvel::copy(project)}};
  if (mode == "caption") {
    project["caption_status"] = "running";
  } else {
    project["quality_review"] = Json{{"status", "running"}, {"request_id", "quality-r1"}};
  }
  Json snapshot = MobileKorvel::copy(project);
  std::vector<std::string> ids = {std::string("p1")};
  // The running mark has to be on disk before the request goes out. The reopened library knows
  // only what was stored, and it turns this mark into a failure.
  co_await library->persistWorkProjects(ids);
  std::printf("running\n");
  std::fflush(stdout);
  const Json options = Json::object();
  if (mode == "caption") co_return co_await library->generateCaption(snapshot, options);
  co_return co_await library->generateQuality(snapshot);
}

// The child: only when started by the test below, with the library folder and the fake's address.
TEST(CopyRestartChild, RunsOneStepUntilKilled) {
  const auto setup = testing::restartChildSetup();
  // In an ordinary test run there is no child setup, so the test skips itself instead of failing.
  if (!setup) GTEST_SKIP() << "runs only as the child of the restart test";
  testing::ScopedMemoryPlatform platform;
  // Directs the child's provider requests to the fake that lives in the parent process, where they
  // are counted.
  MobileKorvel::setProviderClientOptionsForTests(setup->providerOptions);
  auto library = runTask(MobileKorvel::open(setup->dir, Json::object()));
  library->credentials = Json{{"gemini", "test-key"}};
  runTask(runStep(library, setup->mode));
  // Reached only if the step returns, which means the parent neither held the reply nor killed the
  // child in time.
  FAIL() << "the held reply was answered";
}

// The job as the queue finds it: queued, its project waiting for it.
void queueStep(MobileKorvel& library, const std::string& mode) {
  // The project is marked first and copied into the job afterwards, so the job's copy also says
  // queued. The review's request id is the same as the id of its job, "quality-r1".
  Json& project = library.project("p1");
  if (mode == "caption") {
    project["caption_status"] = "queued";
  } else {
    project["quality_review"] = Json{{"status", "queued"}, {"request_id", "quality-r1"}};
  }
  library.mutableSection(device_section::kJobs)[mode + "-r1"] =
      Json{{"id", mode + "-r1"}, {"project_id", "p1"},         {"mode", mode},
           {"ai_provider", "gemini"}, {"status", "queued"}, {"project", MobileKorvel::copy(project)}};
}

// The worker's steps, killed the moment the text AI's reply is back and before the queue uses it.
class KilledAfterTheReply final : public WorkerJobSteps {
 public:
  // The real step runs to its end, including whatever it stores of the reply, and only then does
  // the process die. The queue never receives the caption, so nothing after this await can have
  // been saved.
  Task<Json> generateCaption(std::shared_ptr<MobileKorvel> library, Json project, Json options,
                             std::optional<std::string> receipt) override {
    Task<Json> writing = WorkerJobSteps::generateCaption(std::move(library), std::move(project), std::move(options),
                                                          std::move(receipt));
    Json caption = co_await std::move(writing);
    // SIGKILL cannot be caught, so no destructor or late commit runs, just as in a real crash. The
    // return below only satisfies the signature.
    std::raise(SIGKILL);
    co_return caption;
  }
  Task<Json> generateQuality(std::shared_ptr<MobileKorvel> library, Json project,
                             std::optional<std::string> receipt) override {
    Task<Json> reviewing = WorkerJobSteps::generateQuality(std::move(library), std::move(project), std::move(receipt));
    Json review = co_await std::move(reviewing);
    // Same point as for the caption: the review is back, but the queue has not seen it.
    std::raise(SIGKILL);
    co_return review;
  }
};

constexpr const char* kQueueChildTest = "CopyRestartChild.RunsTheQueueUntilTheReplyIsBack";

TEST(CopyRestartChild, RunsTheQueueUntilTheReplyIsBack) {
  const auto setup = testing::restartChildSetup();
  if (!setup) GTEST_SKIP() << "runs only as the child of the restart test";
  testing::ScopedMemoryPlatform platform;
  MobileKorvel::setProviderClientOptionsForTests(setup->providerOptions);
  BackgroundGeneration::overrideCoordinator(std::make_shared<BackgroundCoordinator>());
  auto library = runTask(MobileKorvel::open(setup->dir, Json::object()));
  library->credentials = Json{{"gemini", "test-key"}};
  // Has to be in place before `work()` starts, or the ordinary steps would finish the job without
  // a kill.
  library->jobSteps = std::make_shared<KilledAfterTheReply>();
  queueStep(*library, setup->mode);
  // Stores the queued job, so that the parent finds it in the folder after the child has died.
  runTask(library->persist());
  runTask(library->work());
  // Keeps the event loop running for up to 20 seconds, because the step may still be going on when
  // `work()` returns. The kill normally ends the process long before that.
  testing::spin(20000);
  FAIL() << "the step was not killed after its reply";
}

// `mode` picks the step in the child and forms the job id, as in "caption-r1". `kind` picks the
// fake's matching reply to hold and count.
struct RestartCase {
  const char* mode;
  FakeGemini::Kind kind;
};

class CopyRestartTest : public ::testing::TestWithParam<RestartCase> {
 protected:
  testing::ScopedMemoryPlatform platform;
  QTemporaryDir root;
  // Built from `root`, so it has to be declared after it.
  QString dir = root.path() + "/library";
  FakeGemini gemini;
  std::shared_ptr<BackgroundCoordinator> coordinator = std::make_shared<BackgroundCoordinator>();

  // The provider options and the coordinator are shared by the whole process, so each test
  // installs its own here and `TearDown` takes them back.
  void SetUp() override {
    MobileKorvel::setProviderClientOptionsForTests(gemini.clientOptions());
    BackgroundGeneration::overrideCoordinator(coordinator);
    MobileKorvel::resetForTests();
  }
  void TearDown() override {
    MobileKorvel::resetForTests();
    MobileKorvel::setProviderClientOptionsForTests(std::nullopt);
    BackgroundGeneration::overrideCoordinator(nullptr);
  }

  // The project and its photos on disk, with no library left open.
  void storeTheProject() {
    {
      // The inner block releases this pointer before the reset, so the child process can open the
      // folder with no library of the parent still using it.
      auto library = reopen();
      storePng(library->asset("assets/p1/s1.png"));
      storePng(library->asset("assets/p1/s2.png"));
      library->storeProject("p1", storedProject());
      runTask(library->persist());
    }
    MobileKorvel::resetForTests();
  }

  // Resetting before opening makes the library come from the files on disk and not from an
  // instance still in memory. The key is set again on each library opened here.
  std::shared_ptr<MobileKorvel> reopen() {
    MobileKorvel::resetForTests();
    auto library = runTask(MobileKorvel::open(dir, Json::object()));
    library->credentials = Json{{"gemini", "test-key"}};
    return library;
  }
};

// The child is killed while its one request waits for an answer, so no reply exists to finish
// from. What was running must then be stored as failed with the restart text, and the earlier
// caption must stay.
TEST_P(CopyRestartTest, AKilledStepIsFailedOnReopenAndNothingIsSentAgain) {
  const RestartCase& c = GetParam();
  storeTheProject();
  // Held before the child starts, otherwise its reply could arrive before the kill.
  gemini.hold(c.kind);
  testing::RestartChild child(gemini, dir, kChildTest, c.mode);
  ASSERT_TRUE(child.killAfterPost(gemini, c.kind)) << child.transcript();
  ASSERT_EQ(gemini.posts(c.kind), 1);
  EXPECT_TRUE(child.output().contains("running"));

  // The first round turns the interrupted step into a failed one. The second opens the library
  // again and shows that this result is stable and still sends nothing.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto library = reopen();
    const Json project = library->project("p1");
    const std::string mode = c.mode;
    if (mode == "references") {
      EXPECT_EQ(project["reference_analysis"]["status"], "failed");
      EXPECT_EQ(project["reference_analysis"]["error"], recovery_text::kReferenceAnalysis);
      EXPECT_EQ(project["reference_analysis"]["request_id"], "inspect-1");
      // Asking again for the same inspection must end in an error and not in a second request.
      PendingTask<void> again(library->inspectReferences("p1"));
      ASSERT_TRUE(again.waitDone(10000));
      ASSERT_TRUE(again.errorAs<ApiException>());
      EXPECT_EQ(again.errorAs<ApiException>()->message(), inspection_text::kNeedsAttention);
    } else if (mode == "caption") {
      EXPECT_EQ(project["caption_status"], "failed");
      EXPECT_EQ(project["caption_error"], recovery_text::kCaption);
      EXPECT_EQ(project["caption"], kPreviousCaption);
    } else {
      EXPECT_EQ(project["quality_review"]["status"], "failed");
      EXPECT_EQ(project["quality_review"]["error"], recovery_text::kQualityReview);
      EXPECT_EQ(project["caption"], kPreviousCaption);
    }
    if (mode != "references") {
      EXPECT_EQ(field(library->section(device_section::kJobs), mode + "-r1")["status"], "failed");
    }
    runTask(library->work());
    // Gives a request that was wrongly started a little time to reach the fake before the count is
    // read.
    testing::spin(200);
    // Counts requests of every kind, so the single one is still the child's.
    EXPECT_EQ(gemini.posts(), 1) << "nothing was sent again";
  }
}

// A suite of its own, because its child goes through the job queue and so covers only the caption
// and quality steps.
class CopyReceiptRestartTest : public CopyRestartTest {};

// Here nothing is held: the reply arrives, is kept in a file, and the child then kills itself.
// That file is the difference from the test above, where the same job comes back as failed.
TEST_P(CopyReceiptRestartTest, AReplyKeptBeforeAKillFinishesTheStepWithoutASecondRequest) {
  const RestartCase& c = GetParam();
  const std::string mode = c.mode;
  storeTheProject();
  testing::RestartChild child(gemini, dir, kQueueChildTest, c.mode);
  ASSERT_TRUE(child.waitUntilKilled()) << child.transcript();
  ASSERT_EQ(gemini.posts(c.kind), 1);
  // The file name carries the job id and the kind of reply, for example
  // receipts/p1/caption-r1-copy-response.json. A caption's reply is filed under "copy", a review's
  // under "quality".
  const QString receipt = dir + "/receipts/p1/" + QString::fromStdString(mode) +
                          (mode == "caption" ? "-r1-copy-response.json" : "-r1-quality-response.json");
  ASSERT_TRUE(QFileInfo::exists(receipt)) << "the reply was kept before it was used";

  auto library = reopen();
  library->jobSteps = std::make_shared<WorkerJobSteps>();
  // The kept reply lets the job return to the queue instead of being marked failed.
  EXPECT_EQ(field(library->section(device_section::kJobs), mode + "-r1")["status"], "queued");
  runTask(library->work());
  // The step may go on after `work()` returns, so the test waits up to 10 seconds for the job to
  // be complete.
  ASSERT_TRUE(testing::spinUntil([&] {
    return fieldIsText(field(library->section(device_section::kJobs), mode + "-r1"), "status", "complete");
  }, 10000));
  const Json project = library->project("p1");
  if (mode == "caption") {
    EXPECT_EQ(project["caption_status"], "complete");
    EXPECT_EQ(project["caption_error"], nullptr);
    EXPECT_NE(project["caption"], kPreviousCaption);
    // The old caption appears once, so finishing after the restart did not add it a second time.
    EXPECT_EQ(project["caption_history"], Json::array({kPreviousCaption}));
  } else {
    EXPECT_EQ(project["quality_review"]["status"], "complete");
    EXPECT_EQ(project["quality_review"]["summary"], "The photos look consistent.");
  }
  EXPECT_EQ(gemini.posts(), 1) << "finished from the kept reply, nothing sent again";
  EXPECT_FALSE(QFileInfo::exists(receipt)) << "the settled step's reply is removed";
}

// The child for the inspection: killed once the reply was kept and read, before the result is stored.
constexpr const char* kInspectionChildTest = "CopyRestartChild.InspectsUntilTheReplyIsBack";

TEST(CopyRestartChild, InspectsUntilTheReplyIsBack) {
  const auto setup = testing::restartChildSetup();
  if (!setup) GTEST_SKIP() << "runs only as the child of the restart test";
  testing::ScopedMemoryPlatform platform;
  MobileKorvel::setProviderClientOptionsForTests(setup->providerOptions);
  BackgroundGeneration::overrideCoordinator(std::make_shared<BackgroundCoordinator>());
  auto library = runTask(MobileKorvel::open(setup->dir, Json::object()));
  library->credentials = Json{{"gemini", "test-key"}};
  // Runs after the reply is in hand and before the inspection's result is committed.
  library->scenarioStaleMarker = [](std::shared_ptr<MobileKorvel>, std::string) -> Task<bool> {
    std::raise(SIGKILL);
    co_return false;
  };
  runTask(library->inspectReferences("p1"));
  FAIL() << "the inspection was not killed after its reply";
}

// The inspection's answer for the two candidate photos: a front and a back view.
Json inspectionAnswer(const Json&) {
  Json images = Json::array();
  for (const auto& [image, view] : {std::pair{1, "front"}, std::pair{2, "back"}})
    images.push_back(Json{{"image", image}, {"view", view}, {"match", "same"}, {"confidence", "high"},
                          {"duplicate_of", 0}, {"description", "A photo."}, {"components", Json::array()},
                          {"component_match", "same"}});
  return Json{{"images", images}};
}

// Uses the parameterized fixture without a parameter, so it runs once and must not call
// `GetParam()`.
TEST_F(CopyRestartTest, AnInspectionReplyKeptBeforeAKillFinishesWithoutASecondRequest) {
  storeTheProject();
  // Set before the child starts, because the child's request is answered at once by this process.
  gemini.answer(FakeGemini::Kind::references, inspectionAnswer);
  testing::RestartChild child(gemini, dir, kInspectionChildTest);
  ASSERT_TRUE(child.waitUntilKilled()) << child.transcript();
  ASSERT_EQ(gemini.posts(FakeGemini::Kind::references), 1);

  auto library = reopen();
  const Json waiting = library->project("p1")["reference_analysis"];
  // Unlike the inspection killed without a reply, this one is still pending and has no error,
  // since its answer can be read from the file.
  EXPECT_EQ(field(waiting, "status"), "pending") << waiting.dump();
  EXPECT_FALSE(waiting.contains("error"));
  ASSERT_TRUE(field(waiting, "response_asset").is_string()) << waiting.dump();
  // The stored path is relative to the library folder.
  const QString receipt = dir + "/" + QString::fromStdString(text(waiting, "response_asset"));
  ASSERT_TRUE(QFileInfo::exists(receipt)) << "the reply was kept before it was used";

  // Unlike the queued steps, the inspection is called directly here. It has to use the kept reply
  // and finish under its old request id.
  runTask(library->inspectReferences("p1"));
  const Json analysis = library->project("p1")["reference_analysis"];
  EXPECT_EQ(field(analysis, "status"), "complete") << analysis.dump();
  EXPECT_EQ(field(analysis, "request_id"), "inspect-1");
  EXPECT_FALSE(field(library->project("p1"), "reference_views").empty());
  EXPECT_EQ(gemini.posts(), 1) << "finished from the kept reply, nothing sent again";
  EXPECT_FALSE(QFileInfo::exists(receipt)) << "the settled inspection's reply is removed";
}

// The mode becomes part of the test name, so it has to be unique and made up of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Steps, CopyReceiptRestartTest,
                         ::testing::Values(RestartCase{"caption", FakeGemini::Kind::copy},
                                           RestartCase{"quality", FakeGemini::Kind::quality}),
                         [](const auto& info) { return std::string(info.param.mode); });

// Includes the inspection as a third case, which the suite above leaves to a separate test.
INSTANTIATE_TEST_SUITE_P(Steps, CopyRestartTest,
                         ::testing::Values(RestartCase{"caption", FakeGemini::Kind::copy},
                                           RestartCase{"quality", FakeGemini::Kind::quality},
                                           RestartCase{"references", FakeGemini::Kind::references}),
                         [](const auto& info) { return std::string(info.param.mode); });

}  // namespace
}  // namespace korvel
