// Photo, copy and review jobs through the real job queue, with the worker's own steps, on a real
// store against the counting Gemini fake; and a library killed mid-photo, reopened.
#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/completer.h"
#include "base/http_client.h"
#include "base/json_values.h"
#include "device_backend/background_leases.h"
#include "device_backend/device_state.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/scenario_planning.h"
#include "device_backend/worker_job_steps.h"
#include "store/device_store.h"

#include "support/async.h"
#include "support/fake_gemini.h"
#include "support/memory_platform.h"
#include "support/restart_child.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace korvel {
namespace {

using testing::FakeGemini;
using testing::runTask;
using testing::spinUntil;

// Suite and test name of the child body further down, handed to testing::RestartChild; it must
// stay equal to that TEST's names.
constexpr const char* kChildTest = "PhotoRestartChild.GeneratesUntilKilled";

QByteArray png(int width, int height, QColor color = Qt::darkGreen) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  image.save(&out, "PNG");
  return bytes;
}

// The text part comes before the image part, so a reader has to look past the first part. The mime
// type stays image/png whatever the bytes are, which lets a test send bytes that do not decode.
Json imageReply(const QByteArray& bytes) {
  return Json{{"candidates",
               {{{"content", {{"parts", {{{"text", "Done"}}, {{"inlineData", {{"mimeType", "image/png"}, {"data", bytes.toBase64().toStdString()}}}}}}}}}}},
              {"usageMetadata", {{"totalTokenCount", 1290}}}};
}

// ASSERT_TRUE returns from this helper only, so a failed open marks the test failed while its
// caller carries on. The file is flushed and closed when `out` goes out of scope.
void writeFile(const QString& file, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(file).absolutePath());
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(bytes);
}

// Three slides with a complete plan and one reference photo.
Json plannedProject(int slides = 3) {
  Json list = Json::array();
  Json shots = Json::array();
  for (int i = 1; i <= slides; ++i) {
    const std::string id = "s" + std::to_string(i);
    list.push_back(Json{{"id", id}, {"title", "Shot " + std::to_string(i)}, {"prompt", "Show it " + id}, {"status", "draft"}});
    shots.push_back(Json{{"slide_id", id}, {"title", "Shot " + std::to_string(i)}, {"direction", "Show it " + id},
                         {"role", "hero"}, {"subject", "one bottle"}, {"action", "standing"}, {"framing", "wide"},
                         {"angle", "eye level"}, {"setting", "island"}, {"evidence_note", "front"},
                         {"reference_images", {1}}});
  }
  Json project{{"id", "p1"},
              {"name", "Bottle"},
              {"image_provider", "gemini"},
              {"scene", "Kitchen / food"},
              {"auto_scenarios", true},
              {"product", {{"title", "Sage Bottle"}, {"description", "A steel bottle."}}},
              {"variant", {{"name", "Green"}}},
              {"references", {"assets/p1/reference-1.png"}},
              {"reference_views", {{{"path", "assets/p1/reference-1.png"}, {"role", "identity"}, {"view", "front"}}}},
              {"slides", std::move(list)},
              {"scenario_plan", {{"status", "complete"}, {"shots", std::move(shots)}}},
              {"updated", 1.0}};
  // The plan was made for these product facts, so it is not stale.
  project["scenario_plan"]["fingerprint"] = ScenarioPlanning::fingerprint(project, ScenarioPlanning::spec());
  return project;
}

// Every file under the folder whose relative path matches `part`.
std::vector<QString> filesLike(const QString& root, const QString& part) {
  std::vector<QString> found;
  QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = it.next();
    // A plain substring test on the path as the iterator gives it, root included, so `part` must
    // be something the root's own path does not contain.
    if (file.contains(part)) found.push_back(file);
  }
  return found;
}

// Member order matters: dir is built from root, and members are destroyed in reverse order, so the
// fake and the folder outlast the library and the API.
class PhotoQueueTest : public ::testing::Test {
 protected:
  testing::ScopedMemoryPlatform platform;
  QTemporaryDir root;
  QString dir = root.path() + "/library";
  FakeGemini gemini;
  std::shared_ptr<BackgroundCoordinator> coordinator = std::make_shared<BackgroundCoordinator>();
  std::shared_ptr<MobileKorvel> library;
  std::shared_ptr<KorvelApi> api = KorvelApi::create();

  // The client options and the coordinator are set before reopen(), so they are in place when the
  // library opens. The default image reply is 1024 x 1024, so a stored photo of 1080 x 1920 cannot
  // be the raw reply.
  void SetUp() override {
    MobileKorvel::setProviderClientOptionsForTests(gemini.clientOptions());
    BackgroundGeneration::overrideCoordinator(coordinator);
    gemini.answerRaw(FakeGemini::Kind::image, [](const Json&) { return imageReply(png(1024, 1024)); });
    reopen();
  }
  // The API and the fixture let go of the library before the static state is cleared. The nullopt
  // and nullptr undo what SetUp installed, which would otherwise outlive this test's fake.
  void TearDown() override {
    api->localStore.reset();
    library.reset();
    MobileKorvel::resetForTests();
    MobileKorvel::setProviderClientOptionsForTests(std::nullopt);
    BackgroundGeneration::overrideCoordinator(nullptr);
  }

  // Stands for a restart: the old library is dropped from the API and the fixture, the static
  // state is reset, and the folder is opened again. Changes that were not persisted are lost.
  // Credentials and job steps are set on the library object, so each opening needs them anew.
  void reopen() {
    api->localStore.reset();
    library.reset();
    MobileKorvel::resetForTests();
    library = runTask(MobileKorvel::open(dir, Json::object()));
    library->credentials = Json{{"gemini", "test-key"}};
    library->jobSteps = std::make_shared<WorkerJobSteps>();
    api->localStore = library;
  }

  // The reference picture is on disk before the project that names it is stored. Waiting for
  // persist() matters to tests that reopen the folder or start a child on it, since those start
  // from the saved state.
  void storeProject(Json project) {
    writeFile(library->asset("assets/p1/reference-1.png"), png(300, 400, Qt::darkRed));
    library->storeProject("p1", std::move(project));
    runTask(library->persist());
  }

  // n counts from 1, so slide(1) is s1. The project is looked up on each call; a reference kept
  // across reopen() would point into the old library.
  Json& slide(int n) { return library->project("p1")["slides"][n - 1]; }
  // Failed counts as settled too, so a test has to check the status afterwards. The statuses alone
  // are not enough: the pass may still have a save to do, hence the check on working.
  bool settled(int n) {
    for (int i = 1; i <= n; ++i) {
      const std::string status = text(slide(i), "status");
      if (status != "complete" && status != "failed") return false;
    }
    return !library->working;
  }
};

TEST_F(PhotoQueueTest, PhotosCopyAndReviewFinishThroughTheQueueAndAResendSendsNothing) {
  storeProject(plannedProject());
  const Json body{{"request_id", "request-0001"}, {"slide_ids", {"s1", "s2", "s3"}}};
  runTask(api->post("/projects/p1/generate", body));
  ASSERT_TRUE(spinUntil([&] { return settled(3); }, 60000));

  EXPECT_EQ(gemini.posts(FakeGemini::Kind::image), 3);
  for (const Json& sent : gemini.bodies(FakeGemini::Kind::image)) {
    const Json& parts = sent["contents"][0]["parts"];
    ASSERT_EQ(parts.size(), 2u);  // the prompt and the one reference
    EXPECT_NE(parts[0]["text"].get<std::string>().find("SHOT STORY: {\"frame\":"), std::string::npos);
  }
  for (int i = 1; i <= 3; ++i) {
    ASSERT_EQ(slide(i)["status"], "complete") << slide(i).dump();
    const QImage stored(library->asset(text(slide(i), "asset")));
    EXPECT_EQ(stored.size(), QSize(1080, 1920)) << i;
  }
  EXPECT_TRUE(filesLike(dir, "/receipts/").empty());
  EXPECT_TRUE(filesLike(dir, "-received.png").empty());

  runTask(api->post("/projects/p1/generate", body));
  // A wrongly repeated request would take a moment to reach the fake, so time passes before the
  // wait for idle; counting at once would prove little.
  testing::spin(300);
  ASSERT_TRUE(spinUntil([&] { return !library->working; }, 10000));
  EXPECT_EQ(gemini.posts(FakeGemini::Kind::image), 3);

  // The finished slideshow queued its automatic copy; a requested one runs the same way.
  auto copied = [&] { return fieldIsText(library->project("p1"), "caption_status", "complete") && !library->working; };
  ASSERT_TRUE(spinUntil(copied, 60000)) << library->project("p1").dump();
  EXPECT_EQ(gemini.posts(FakeGemini::Kind::copy), 1);
  EXPECT_EQ(library->project("p1")["caption"]["title"], "A bright bottle for busy days");
  gemini.answer(FakeGemini::Kind::copy, [](const Json&) {
    return Json{{"titles", {"Steel that keeps up"}}, {"body", "A bottle for every day."}, {"hashtags", {"#bottle"}}};
  });
  runTask(api->post("/projects/p1/caption/generate", Json{{"request_id", "copy-00001"}, {"slide_ids", {"s1", "s2"}}}));
  // copied() can still be true from the automatic copy, so on its own it could pass before the
  // requested copy ran. The second post to the fake closes that gap.
  ASSERT_TRUE(spinUntil([&] { return copied() && gemini.posts(FakeGemini::Kind::copy) == 2; }, 60000));
  EXPECT_EQ(library->project("p1")["caption"]["title"], "Steel that keeps up");

  runTask(api->post("/projects/p1/quality", Json{{"request_id", "review-0001"}}));
  ASSERT_TRUE(spinUntil([&] { return fieldIsText(library->project("p1")["quality_review"], "status", "complete"); }, 60000))
      << library->project("p1")["quality_review"].dump();
  EXPECT_EQ(gemini.posts(FakeGemini::Kind::quality), 1);
  ASSERT_TRUE(spinUntil([&] { return !library->working; }, 10000));  // the pass ends with its last save
}

TEST_F(PhotoQueueTest, AnUnusableReplyFailsThePhotoKeepsTheEarlierOneAndLeavesNoFiles) {
  struct Case {
    const char* name;
    Json reply;
  };
  const Case cases[] = {
      {"no image", Json{{"candidates", {{{"content", {{"parts", {{{"text", "Sorry"}}}}}}}}}}},
      {"an image that does not decode", imageReply(QByteArray("not a picture at all"))},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json reply = c.reply;
    gemini.answerRaw(FakeGemini::Kind::image, [reply](const Json&) { return reply; });
    Json project = plannedProject(1);
    project["slides"][0]["status"] = "complete";
    project["slides"][0]["asset"] = "assets/p1/earlier.png";
    writeFile(library->asset("assets/p1/earlier.png"), png(1080, 1920));
    storeProject(project);
    // The rounds use request-1001 and request-1002. A reused id would count as a resend, as in the
    // test above, and the second reply would not be asked for.
    const std::string requestId = "request-100" + std::to_string(++round);
    runTask(api->post("/projects/p1/generate", Json{{"request_id", requestId}, {"slide_ids", {"s1"}}}));
    ASSERT_TRUE(spinUntil([&] { return settled(1); }, 60000));

    EXPECT_EQ(slide(1)["status"], "failed");
    EXPECT_EQ(slide(1)["asset"], "assets/p1/earlier.png");
    EXPECT_EQ(slide(1)["error"],
              "The provider returned an unusable image response. Your existing photos are kept. No automatic retry was "
              "made; review usage before requesting a new image.");
    const Json& job = library->section(device_section::kJobs)[requestId + "-s1"];
    EXPECT_EQ(job["status"], "failed");
    // Read back from the folder rather than from memory, so the failure is known to be saved.
    EXPECT_EQ(readKorvelState(dir)["jobs"][requestId + "-s1"]["status"], "failed");
    EXPECT_TRUE(filesLike(dir, "/receipts/").empty());
    EXPECT_TRUE(filesLike(dir, "-received.png").empty());
    EXPECT_TRUE(QFileInfo::exists(library->asset("assets/p1/earlier.png")));
    EXPECT_TRUE(QFileInfo::exists(library->asset("assets/p1/reference-1.png")));
  }
  EXPECT_EQ(gemini.posts(FakeGemini::Kind::image), 2);
}

TEST_F(PhotoQueueTest, OpeningRemovesTheReplyFilesOfFinishedAndFailedJobs) {
  Json project = plannedProject(3);
  project["slides"][0]["asset"] = "assets/p1/s1-done.png";
  storeProject(project);
  writeFile(library->asset("assets/p1/s1-done.png"), png(1080, 1920));
  Json& jobs = library->mutableSection(device_section::kJobs);
  const char* states[] = {"complete", "failed", "queued"};
  for (int i = 0; i < 3; ++i) {
    const std::string slideId = "s" + std::to_string(i + 1);
    const std::string id = std::string("job-") + states[i];
    // For the first job the stem is p1/s1-job-complete, giving
    // receipts/p1/s1-job-complete-image-response.json and assets/p1/s1-job-complete-received.png.
    // The checks below find the files by the job id in these names.
    const std::string stem = "p1/" + slideId + "-" + id;
    jobs[id] = Json{{"id", id}, {"project_id", "p1"}, {"slide_id", slideId}, {"status", states[i]},
                    {"provider", "gemini"}, {"response_asset", "receipts/" + stem + "-image-response.json"},
                    {"received_asset", "assets/" + stem + "-received.png"}};
    writeFile(library->responseFile("receipts/" + stem + "-image-response.json"), "{}");
    writeFile(library->responseFile("receipts/" + stem + "-image-response.json") + ".pending", "{");
    writeFile(library->asset("assets/" + stem + "-received.png"), png(10, 10));
  }
  runTask(library->persist());
  reopen();

  for (const char* state : {"complete", "failed"}) {
    EXPECT_TRUE(filesLike(dir, QStringLiteral("-job-") + state).empty()) << state;
    EXPECT_TRUE(library->section(device_section::kJobs).contains(std::string("job-") + state)) << state;
  }
  EXPECT_EQ(filesLike(dir, "-job-queued").size(), 3u);  // a queued job still needs its reply
  // The finished photo and the reference share the assets/p1 folder with the received pictures, so
  // the cleanup must not simply empty it.
  EXPECT_TRUE(QFileInfo::exists(library->asset("assets/p1/s1-done.png")));
  EXPECT_TRUE(QFileInfo::exists(library->asset("assets/p1/reference-1.png")));
}

// ---- Killed mid-photo ----

// The worker's steps, stopping for good once the reply is stored at its receipt.
class HeldAfterReceipt : public WorkerJobSteps {
 public:
  Task<QByteArray> receivedImage(Json) override {
    // The parent test waits for this text in the child's output. Output to a pipe is buffered, so
    // without the flush the text could stay in the child and the parent would not see it.
    std::printf("receipt stored\n");
    std::fflush(stdout);
    // Nothing completes this Completer, so the coroutine stays suspended until the process is
    // killed and the co_return is not reached.
    Completer<void> never;
    Task<> waiting = never.wait();
    co_await std::move(waiting);
    co_return QByteArray();
  }
};

// The child: only when started by the test below, with the library folder and the fake's address.
TEST(PhotoRestartChild, GeneratesUntilKilled) {
  const auto setup = testing::restartChildSetup();
  if (!setup) GTEST_SKIP() << "runs only as the child of the restart test";
  testing::ScopedMemoryPlatform platform;
  MobileKorvel::setProviderClientOptionsForTests(setup->providerOptions);
  auto library = runTask(MobileKorvel::open(setup->dir, Json::object()));
  library->credentials = Json{{"gemini", "test-key"}};
  // In receipt mode the child stops itself once the reply is stored. In held mode it runs the
  // ordinary steps, and the parent's fake withholds the reply.
  library->jobSteps = setup->mode == "receipt" ? std::make_shared<HeldAfterReceipt>()
                                               : std::make_shared<WorkerJobSteps>();
  auto api = KorvelApi::create();
  api->localStore = library;
  runTask(api->post("/projects/p1/generate", Json{{"request_id", "request-0001"}, {"slide_ids", {"s1"}}}));
  testing::spin(120000);
  FAIL() << "the photo was never held";
}

// PhotoQueueTest is already a ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class PhotoRestartTest : public PhotoQueueTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PhotoRestartTest, AReopenedLibraryFailsOrFinishesThePhotoWithoutANewRequest) {
  const std::string mode = GetParam();
  storeProject(plannedProject(1));
  // The parent lets go of the library before the child opens the same folder. storeProject has
  // already persisted the project, so the child finds it there.
  api->localStore.reset();
  library.reset();
  MobileKorvel::resetForTests();
  // The hold has to be in place before the child starts, or its request could be answered at once.
  if (mode == "held") gemini.hold(FakeGemini::Kind::image);
  testing::RestartChild child(gemini, dir, kChildTest, mode);
  const bool reached = mode == "held" ? child.killAfterPost(gemini, FakeGemini::Kind::image)
                                      : child.killWhen([&] { return child.output().contains("receipt stored"); });
  ASSERT_TRUE(reached) << child.transcript();
  ASSERT_EQ(gemini.posts(FakeGemini::Kind::image), 1);

  reopen();
  const Json& job = library->section(device_section::kJobs)["request-0001-s1"];
  if (mode == "held") {
    // The request went out but no reply was stored, so its result is unknown. The job is failed
    // and the queue paused, and a further work() call must not send the request again.
    EXPECT_EQ(job["status"], "failed");
    EXPECT_EQ(slide(1)["status"], "failed");
    EXPECT_TRUE(fieldIsTrue(library->project("p1"), "queue_paused"));
    runTask(library->work());
    EXPECT_EQ(slide(1)["status"], "failed");
  } else {
    // The reply is already on disk, so the job is queued again and work() finishes the photo from
    // it without asking the provider.
    EXPECT_EQ(job["status"], "queued");
    runTask(library->work());
    ASSERT_TRUE(spinUntil([&] { return settled(1); }, 60000));
    ASSERT_EQ(slide(1)["status"], "complete") << slide(1).dump();
    EXPECT_EQ(QImage(library->asset(text(slide(1), "asset"))).size(), QSize(1080, 1920));
    EXPECT_TRUE(filesLike(dir, "/receipts/").empty());
  }
  testing::spin(200);
  EXPECT_EQ(gemini.posts(FakeGemini::Kind::image), 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, PhotoRestartTest, ::testing::Values("held", "receipt"));

}  // namespace
}  // namespace korvel
