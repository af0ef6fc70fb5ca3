// The device library's side of completed slides: a photo its job queue finishes is rendered at the
// full level under the library's own cache scope, so the home's client (which reads the same
// library) finds it without another render. The home itself is left out: the library runs in
// process over the same fakes its own tests use.
#include "photos/korvel_thumbnail_cache.h"

#include "api/korvel_api.h"
#include "device_backend/background_leases.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/provider_calls.h"
#include "device_backend/scripted_job_steps.h"
#include "photos/korvel_preview_jpeg.h"
#include "runtime/file_pool.h"
#include "runtime/short_lived_worker.h"
#include "runtime/work_budget.h"
#include "support/async.h"
#include "support/fake_http_server.h"
#include "support/memory_platform.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>

namespace korvel {
namespace {

using testing::FakeHttpServer;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::runTask;

// The parameters are taken by value, so the coroutine's own frame holds them while it is
// suspended; the hook that starts it may have returned by then. The cache is a plain pointer and
// must outlive the task. An answer is added only after the preparation has ended, so a non-empty
// list means that the preview has been dealt with.
Task<> prepareWith(KorvelThumbnailCache* cache, std::shared_ptr<KorvelApi> api, std::function<bool()> valid, bool cover,
                   std::string projectId, Json slide, std::shared_ptr<std::vector<bool>> answers) {
  auto preparing = cache->prepareCompletedSlide(std::move(api), std::move(valid), cover, std::move(projectId),
                                                std::move(slide));
  answers->push_back(co_await std::move(preparing));
}

TEST(CompletedSlidePreview, AFinishedPhotoIsStoredWhereTheHomesClientReadsIt) {
  testing::ScopedMemoryPlatform platform;
  QTemporaryDir dir;
  QTemporaryDir cache;
  testing::TestCertificate certificate = testing::TestCertificate::issuedFor({kGeminiHost});
  FakeHttpServer gemini{[](const FakeRequest&) { return FakeResponse::json(testing::geminiImageReply()); }, certificate};
  HttpClientOptions options;
  options.trustedRootPem = certificate.authorityPem;
  // The request keeps the provider's host name, which the fake server's certificate was issued
  // for, while the connection itself goes to that server's port on loopback. Together with the
  // test root above, this lets certificate checking stay on.
  options.connectTo = {std::string(kGeminiHost) + ":443:127.0.0.1:" + std::to_string(gemini.port())};
  MobileKorvel::setProviderClientOptionsForTests(options);
  auto coordinator = std::make_shared<BackgroundCoordinator>();
  BackgroundGeneration::overrideCoordinator(coordinator);
  MobileKorvel::resetForTests();

  KorvelWorkBudget budget;
  KorvelThumbnailCache::Environment environment;
  environment.cacheFolder = [&cache] { return cache.path(); };
  KorvelThumbnailCache store(std::move(environment), &budget);
  auto answers = std::make_shared<std::vector<bool>>();
  KorvelThumbnailCache* previews = &store;
  // This hook is no coroutine itself: it hands its arguments to prepareWith and returns that task,
  // so nothing suspended depends on the lambda's captures. It holds the store as a plain pointer,
  // which is why it is taken out again at the end of the test.
  MobileKorvel::setCompletedSlidePreview([previews, answers](std::shared_ptr<KorvelApi> api, std::function<bool()> valid,
                                                             bool cover, std::string projectId, Json slide) {
    return prepareWith(previews, std::move(api), std::move(valid), cover, std::move(projectId), std::move(slide), answers);
  });

  auto library = runTask(MobileKorvel::open(dir.path(), Json::object()));
  library->credentials = Json{{"gemini", "test-key"}};
  library->jobSteps = std::make_shared<testing::ScriptedSteps>();
  Json project{{"id", "p1"}, {"name", "p1"}, {"slides", Json::array({Json{{"id", "a"}, {"status", "queued"}}})},
               {"updated", 1.5}};
  library->storeProject("p1", std::move(project));
  // The reference points into the library's own project, so the draft added through it is already
  // there when the job below clones the project and the slide. Cloning first would give the job a
  // slide that differs from the stored one.
  Json& queued = library->project("p1")["slides"][0];
  queued["overlay_draft"] = Json{{"revision", 1}, {"items", Json::array()}};
  library->mutableSection("jobs")["r-a"] =
      Json{{"id", "r-a"},           {"project_id", "p1"},        {"slide_id", "a"},
           {"project", cloneKorvelValue(library->project("p1"))},       {"slide", cloneKorvelValue(queued)},
           {"correction", nullptr}, {"source_asset", nullptr},   {"provider", "gemini"},
           {"ai_provider", "gemini"}, {"model", "gemini-nano-banana-3"}, {"quality", "high"}, {"status", "queued"}};

  std::atomic<int> renders{0};
  // Only workers with the preview's name are counted, so other short-lived workers do not disturb
  // the expected count of one. The counter is atomic because the probe may be called away from the
  // test's thread.
  setShortLivedWorkerProbe([&renders](const QString& name) {
    if (name == kPreviewWorkerName) ++renders;
  });
  runTask(library->work());
  ASSERT_TRUE(testing::spinUntil([&] { return !answers->empty(); }, 20000)) << "the library asked for no preview";
  // Comparing the whole list also shows that the library asked once: a second request would make
  // it longer even if it succeeded too.
  EXPECT_EQ(*answers, std::vector<bool>{true});
  EXPECT_EQ(renders.load(), 1);

  // The home reads the same library through a client of its own.
  auto home = KorvelApi::create();
  home->localStore = library;
  const Json slide = cloneKorvelValue(library->project("p1")["slides"][0]);
  ASSERT_EQ(slide["status"], "complete");
  // The key is built from the home client's scope and from the slide as it stands after
  // completion. The file is found only if the library wrote under the same scope and signature.
  const std::string full = KorvelThumbnailCache::slideKey_(*home, "p1", "a", KorvelThumbnailCache::slideSignature(slide));
  QFile file(cache.path() + "/korvel_thumbnails_v2/" + QString::fromStdString(full));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << full;
  const QByteArray stored = file.readAll();
  EXPECT_TRUE(KorvelThumbnailCache::validPreview_(stored));
  // A preview is never wider than its photo: a source 800 pixels wide stays at 800, one of 2000
  // comes down to 1080.
  EXPECT_EQ(QImage::fromData(stored).width(), std::min(1080, QImage::fromData(runTask(home->imageBytes(slide["asset"].get<std::string>()))).width()));

  // The recent tile's grid request is answered by that file.
  KorvelThumbnailCache::RenderOptions grid;
  grid.grid = true;
  auto shown = runTask(store.getOrRender(home, "p1", slide, [] { return true; }, grid));
  EXPECT_EQ(shown, stored);
  EXPECT_EQ(renders.load(), 1) << "no new render";

  // The probe refers to the local counter, so it is removed before that goes. Workers and file
  // pool calls are then given time to end while the library, the store and the folders still
  // exist. The remaining calls reset process-wide settings that later tests would otherwise
  // inherit.
  setShortLivedWorkerProbe(nullptr);
  testing::spinUntil([] { return shortLivedWorkersInFlight() == 0 && filePoolCallsInFlight() == 0; });
  library.reset();
  MobileKorvel::setCompletedSlidePreview(nullptr);
  MobileKorvel::resetForTests();
  MobileKorvel::setProviderClientOptionsForTests(std::nullopt);
  BackgroundGeneration::overrideCoordinator(nullptr);
}

}  // namespace
}  // namespace korvel
