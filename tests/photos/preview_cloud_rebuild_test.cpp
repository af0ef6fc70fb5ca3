// The cloud rebuild over a loopback account server: it reads the shared grid index and the
// project list, renders the grids the index lacks and publishes them.
#include "photos/korvel_thumbnail_cache.h"

#include "api/korvel_api.h"
#include "base/state_exception.h"
#include "runtime/file_pool.h"
#include "runtime/short_lived_worker.h"
#include "runtime/work_budget.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using Cache = KorvelThumbnailCache;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::PendingTask;

const std::string kProject = "0123abcd-0123-abcd-0123-0123456789ab";
const std::string kVersion(64, 'b');

QByteArray photo() {
  QImage image(600, 400, QImage::Format_RGB32);
  image.fill(QColor(30, 90, 160));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG");
  return bytes;
}

class CloudRebuildTest : public ::testing::Test {
 protected:
  CloudRebuildTest() : budget(KorvelWorkBudget::Options{.clock = &clock}) {
    server = std::make_unique<testing::FakeHttpServer>([this](const FakeRequest& request) { return answer(request); });
    cloud = KorvelApi::create();
    cloud->base = server->base();
    cloud->token = "t";
    cloud->workspace = "cloud:w1";
    Cache::Environment environment;
    environment.cacheFolder = [this] { return temp.filePath("cache"); };
    store = std::make_unique<Cache>(std::move(environment), &budget);
  }
  ~CloudRebuildTest() override {
    testing::spinUntil([] { return shortLivedWorkersInFlight() == 0 && filePoolCallsInFlight() == 0; });
  }

  FakeResponse answer(const FakeRequest& request) {
    if (request.path == "/grid-previews") {
      if (onIndex) onIndex();
      return FakeResponse::json(Json{{"previews", previews}}.dump());
    }
    if (request.path == "/projects") return FakeResponse::json(Json{{"projects", projects}}.dump());
    if (request.method == "PUT") return FakeResponse::json("{}");
    if (request.path.startsWith("/assets/")) {
      if (onAsset) onAsset();
      FakeResponse r;
      r.body = photo();
      r.headers = {{"content-type", "image/jpeg"}};
      return r;
    }
    return FakeResponse::json("{\"detail\":\"Not found.\"}", 404);
  }

  static Json gridSlide(const std::string& id, std::string version = kVersion) {
    return Json{{"id", id}, {"asset", "/assets/" + id + ".jpg"}, {"grid_version", std::move(version)}};
  }
  static std::string entry(const std::string& slideId) { return kProject + "/" + slideId + "/" + kVersion; }
  std::vector<const FakeRequest*> sent(const char* method, const char* prefix) const {
    std::vector<const FakeRequest*> found;
    for (const auto& request : server->requests())
      if (request.method == method && request.path.startsWith(prefix)) found.push_back(&request);
    return found;
  }
  PendingTask<KorvelPreviewRebuildResult> rebuild(std::shared_ptr<KorvelApi> api = nullptr) {
    return PendingTask<KorvelPreviewRebuildResult>(store->rebuildCloudGrids(
        api ? api : cloud, [this] { return active; },
        [this](std::int64_t done, std::int64_t total) { reports.emplace_back(done, total); }));
  }
  template <typename Predicate>
  bool pump(Predicate done, int ms = 30000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < ms) {
      if (done()) return true;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
      clock.advance(std::chrono::milliseconds(25));
    }
    return done();
  }

  testing::FakeClock clock;
  testing::ScopedAppClock scopedClock{clock};
  KorvelWorkBudget budget;
  QTemporaryDir temp;
  std::unique_ptr<Cache> store;
  std::unique_ptr<testing::FakeHttpServer> server;
  std::shared_ptr<KorvelApi> cloud;
  Json previews = Json::object();
  Json projects = Json::array();
  bool active = true;
  std::function<void()> onIndex, onAsset;
  std::vector<std::pair<std::int64_t, std::int64_t>> reports;
};

TEST_F(CloudRebuildTest, GridsTheIndexHoldsAreReusedAndTheMissingOnesRenderedAndPublished) {
  projects = Json::array({Json{{"id", kProject},
                               {"slides", Json::array({gridSlide("held"), gridSlide("missing"),
                                                       gridSlide("stale", std::string(63, 'b')),
                                                       Json{{"id", "empty"}}})}}});
  previews = Json{{entry("held"), 4096}};
  auto run = rebuild();
  ASSERT_TRUE(pump([&] { return run.done(); }));
  ASSERT_FALSE(run.failed());
  const KorvelPreviewRebuildResult result = run.value();
  EXPECT_EQ(result.projects, 1);
  EXPECT_EQ(result.photos, 3) << "slides without an asset are not photos";
  EXPECT_EQ(result.reused, 1);
  EXPECT_EQ(result.prepared, 1);
  EXPECT_EQ(result.failed, 1) << "the 63-digit grid version";
  EXPECT_EQ(result.coversPrepared, 1);
  EXPECT_EQ(result.totalCovers, 1);
  EXPECT_FALSE(result.cancelled || result.budgetReached);
  const auto puts = sent("PUT", "/projects/");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0]->path.toStdString(), "/projects/" + kProject + "/slides/missing/grid-b/" + kVersion);
  EXPECT_EQ(puts[0]->header("content-type"), "image/webp");
  EXPECT_TRUE(Cache::validGridWebp_(puts[0]->body));
  EXPECT_EQ(result.encodedBytes, 4096 + puts[0]->body.size());
  EXPECT_EQ(sent("GET", "/assets/").size(), 1u);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front(), std::make_pair(std::int64_t(0), std::int64_t(3)));
  EXPECT_EQ(reports.back(), std::make_pair(std::int64_t(3), std::int64_t(3)));

  // An index that holds every grid: nothing is rendered or published.
  previews = Json{{entry("held"), 4096}, {entry("missing"), 900}};
  projects[0]["slides"].erase(2);
  auto again = rebuild();
  ASSERT_TRUE(pump([&] { return again.done(); }));
  EXPECT_EQ(again.value().reused, 2);
  EXPECT_EQ(again.value().prepared + again.value().failed, 0);
  EXPECT_EQ(sent("PUT", "/projects/").size(), 1u);
  EXPECT_EQ(sent("GET", "/assets/").size(), 1u);
}

TEST_F(CloudRebuildTest, LosingInterestStopsBothWorkers) {
  Json slides = Json::array();
  for (int i = 0; i < 8; ++i) slides.push_back(gridSlide("s" + std::to_string(i)));
  projects = Json::array({Json{{"id", kProject}, {"slides", slides}}});
  onAsset = [this] { active = false; };
  auto run = rebuild();
  ASSERT_TRUE(pump([&] { return run.done(); }));
  ASSERT_FALSE(run.failed());
  EXPECT_TRUE(run.value().cancelled);
  EXPECT_EQ(run.value().prepared, 0);
  EXPECT_EQ(run.value().failed, 0) << "work that stopped is not a failure";
  EXPECT_LE(sent("GET", "/assets/").size(), 2u) << "each worker stops after its task";
  EXPECT_TRUE(sent("PUT", "/projects/").empty());
}

TEST_F(CloudRebuildTest, AWorkspaceThatIsNotTheCloudOrChangesWhileTheIndexIsReadFails) {
  auto local = KorvelApi::create();
  local->base = server->base();
  local->token = "t";
  auto outside = rebuild(local);
  ASSERT_TRUE(outside.waitDone());
  EXPECT_EQ(outside.errorAs<StateException>()->message(), "A signed-in cloud workspace is required.");
  active = false;
  auto uninterested = rebuild();
  ASSERT_TRUE(uninterested.waitDone());
  EXPECT_EQ(uninterested.errorAs<StateException>()->message(), "A signed-in cloud workspace is required.");
  EXPECT_TRUE(server->requests().empty());

  active = true;
  onIndex = [this] { cloud->workspace = "cloud:w2"; };
  auto changed = rebuild();
  ASSERT_TRUE(pump([&] { return changed.done(); }));
  EXPECT_EQ(changed.errorAs<StateException>()->message(), "The account changed.");
  EXPECT_TRUE(sent("GET", "/projects").empty());
}

}  // namespace
}  // namespace korvel
