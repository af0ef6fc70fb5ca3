#include "photos/korvel_preview_jpeg.h"
#include "photos/korvel_thumbnail_cache.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "overlay/model/slide_overlay.h"
#include "runtime/file_pool.h"
#include "runtime/short_lived_worker.h"
#include "runtime/work_budget.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <map>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using Cache = KorvelThumbnailCache;
using Bytes = Cache::Bytes;

QByteArray encode(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setQuality(90);
  EXPECT_TRUE(writer.write(image)) << format;
  return bytes;
}

// A photo with a left half and a right half, so scaling and painting show.
QByteArray photo(int width, int height, const char* format = "jpeg") {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(30, 90, 160));
  QPainter painter(&image);
  painter.fillRect(0, 0, width / 2, height, QColor(40, 40, 40));
  painter.end();
  return encode(image, format);
}

QImage decoded(const QByteArray& bytes) { return QImage::fromData(bytes); }

// The library on this device, answering photo reads from a table; with `hold` set each read
// waits until the test releases it.
class HeldLibrary final : public LocalImageStore {
 public:
  bool handles(const std::string& path) const override {
    return path.starts_with("/projects") || path.starts_with("/assets/");
  }
  Task<Json> request(std::string, std::string, Body, std::optional<KorvelQuery>) override { return answer(); }
  Task<QByteArray> bytes(std::string path) override {
    reads.push_back(path);
    Completer<bool> gate;
    if (hold) held.push_back(gate);
    else gate.complete(true);
    return read(this, path, gate);
  }
  void release() {
    auto gates = std::move(held);
    held.clear();
    for (auto& gate : gates) gate.complete(true);
  }

  std::map<std::string, QByteArray> images;
  std::vector<std::string> reads;
  std::vector<Completer<bool>> held;
  bool hold = false;

 private:
  static Task<Json> answer() { co_return Json::object(); }
  static Task<QByteArray> read(HeldLibrary* self, std::string path, Completer<bool> gate) {
    auto waiting = gate.wait();
    co_await std::move(waiting);
    auto it = self->images.find(path);
    if (it == self->images.end()) throw ApiException("Not found.", {.statusCode = 404});
    QByteArray bytes = it->second;
    co_return bytes;
  }
};

// Counts the preview workers that start (one per render).
class RenderCount {
 public:
  RenderCount() {
    setShortLivedWorkerProbe([this](const QString& name) {
      if (name == kPreviewWorkerName) ++count_;
    });
  }
  ~RenderCount() { setShortLivedWorkerProbe(nullptr); }
  int value() const { return count_; }

 private:
  std::atomic<int> count_{0};
};

class PreviewRetrievalTest : public ::testing::Test {
 protected:
  PreviewRetrievalTest() : budget(KorvelWorkBudget::Options{.clock = &clock}) {
    Cache::Environment environment;
    environment.cacheFolder = [this] { return temp.filePath("cache"); };
    environment.ownedByUser = [](const QString&) { return true; };
    environment.scrolling = [this] { return scrolling; };
    store = std::make_unique<Cache>(std::move(environment), &budget);
    api = KorvelApi::create();
    api->localStore = library;
    api->workspace = "library:one";
    library->images["/assets/a1.jpg"] = photo(1600, 1200);
  }
  void TearDown() override {
    // The store goes with the fixture: let its writes and renders end first.
    // A kept preview's write goes on in the file pool after its render is done.
    testing::spinUntil([this] {
      return !store->previewWorkPending() && store->demands().empty() && shortLivedWorkersInFlight() == 0 &&
             filePoolCallsInFlight() == 0;
    }, 30000);
    testing::spin(20);
  }

  QString root() const { return temp.filePath("cache/korvel_thumbnails_v2"); }
  QString fileOf(const std::string& key) const { return root() + "/" + QString::fromStdString(key); }
  void plant(const std::string& key, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(fileOf(key)).absolutePath());
    QFile file(fileOf(key));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  QByteArray stored(const std::string& key) const {
    QFile file(fileOf(key));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  std::string key(const Json& slide, bool grid) {
    return Cache::slideKey_(*api, "p1", Cache::textOf(slide["id"]), Cache::slideSignature(slide), grid);
  }
  testing::PendingTask<Bytes> ask(const Json& slide, Cache::RenderOptions options = {},
                                  std::function<bool()> wanted = [] { return true; }) {
    return testing::PendingTask<Bytes>(store->getOrRender(api, "p1", slide, std::move(wanted), std::move(options)));
  }
  static Cache::RenderOptions full() {
    Cache::RenderOptions options;
    options.targetWidth = 1080;
    return options;
  }
  // Waits until the stored writes of the retrieval are done.
  void settle() {
    testing::spinUntil([this] { return !store->previewWorkPending() && store->demands().empty(); });
    testing::spin(30);
  }

  testing::FakeClock clock;
  testing::ScopedAppClock scopedClock{clock};
  KorvelWorkBudget budget;
  QTemporaryDir temp;
  bool scrolling = false;
  std::unique_ptr<Cache> store;
  std::shared_ptr<HeldLibrary> library = std::make_shared<HeldLibrary>();
  std::shared_ptr<KorvelApi> api;
  Json slide = Json{{"id", "s1"}, {"asset", "/assets/a1.jpg"}};
};

TEST_F(PreviewRetrievalTest, RequestersOfOneSlideShareOneReadAndOneRender) {
  RenderCount renders;
  library->hold = true;
  auto first = ask(slide, full());
  auto second = ask(slide, full());
  ASSERT_TRUE(testing::spinUntil([this] { return library->held.size() == 1; }));
  library->release();
  ASSERT_TRUE(first.waitDone() && second.waitDone());
  ASSERT_TRUE(first.value().has_value());
  EXPECT_EQ(first.value(), second.value());
  EXPECT_EQ(library->reads.size(), 1u);
  EXPECT_EQ(renders.value(), 1);
  settle();
  EXPECT_EQ(stored(key(slide, false)), *first.value()) << "stored on disk under the full key";
  EXPECT_EQ(store->memory_(key(slide, false)), first.value()) << "and in memory for a shown preview";
}

TEST_F(PreviewRetrievalTest, WorkNobodyWantsOrThatLostItsScopeGivesNothing) {
  RenderCount renders;
  {
    // Dropped before its job starts: the job waits behind a held interaction.
    bool wanted = true;
    auto lease = budget.interact();
    auto request = ask(slide, full(), [&wanted] { return wanted; });
    ASSERT_TRUE(testing::spinUntil([this] { return store->queuedJobs() == 1; }));
    wanted = false;
    lease.release();
    clock.advance(300ms);
    ASSERT_TRUE(request.waitDone());
    EXPECT_EQ(request.value(), std::nullopt);
    EXPECT_TRUE(library->reads.empty());
    EXPECT_EQ(renders.value(), 0);
  }
  {
    // The library changed while the photo was read.
    library->hold = true;
    auto request = ask(slide, full());
    ASSERT_TRUE(testing::spinUntil([this] { return library->held.size() == 1; }));
    const std::string before = key(slide, false);
    api->workspace = "library:two";
    library->release();
    ASSERT_TRUE(request.waitDone());
    EXPECT_EQ(request.value(), std::nullopt);
    settle();
    EXPECT_FALSE(QFile::exists(fileOf(before)));
    EXPECT_EQ(store->memory_(before), std::nullopt);
  }
  {
    // A background result larger than the caller's limit is returned but kept nowhere.
    library->hold = false;
    Cache::RenderOptions options = full();
    options.background = true;
    options.maximumBackgroundBytes = 100;
    auto request = ask(slide, options);
    ASSERT_TRUE(request.waitDone());
    ASSERT_TRUE(request.value().has_value());
    EXPECT_GT(request.value()->size(), 100);
    settle();
    EXPECT_FALSE(QFile::exists(fileOf(key(slide, false))));
    EXPECT_EQ(store->memory_(key(slide, false)), std::nullopt);
  }
}

TEST_F(PreviewRetrievalTest, StoredFormsAnswerWithoutARenderAndBrokenOnesAreRenderedAgain) {
  const QByteArray jpeg = photo(200, 300);
  const std::string fullKey = key(slide, false);
  struct Case {
    const char* name;
    std::string planted;
    QByteArray bytes;
    bool grid;
    bool renders;
  };
  const Case cases[] = {
      {"a grid request takes the full level", fullKey, jpeg, true, false},
      {"an older encoding answers a full request", Cache::legacyKeys_(fullKey, 360).front(), jpeg, false, false},
      {"a JPEG without its end is rendered again", fullKey, jpeg.left(jpeg.size() - 2), false, true},
  };
  for (const Case& c : cases) {
    QDir(root()).removeRecursively();
    store->clearMemory_();
    library->reads.clear();
    plant(c.planted, c.bytes);
    RenderCount renders;
    Cache::RenderOptions options;
    options.grid = c.grid;
    auto request = ask(slide, options);
    ASSERT_TRUE(request.waitDone()) << c.name;
    ASSERT_TRUE(request.value().has_value()) << c.name;
    EXPECT_EQ(renders.value(), c.renders ? 1 : 0) << c.name;
    EXPECT_EQ(library->reads.size(), c.renders ? 1u : 0u) << c.name;
    if (c.renders) {
      EXPECT_TRUE(Cache::validPreview_(*request.value())) << c.name;
      settle();
      EXPECT_EQ(stored(c.planted), *request.value()) << c.name << ": the broken file was replaced";
    } else {
      EXPECT_EQ(*request.value(), c.bytes) << c.name;
    }
  }
}

TEST_F(PreviewRetrievalTest, RendersAtTheLevelsWidthOnWhite) {
  QImage transparent(600, 400, QImage::Format_ARGB32);
  transparent.fill(Qt::transparent);
  QPainter(&transparent).fillRect(300, 0, 300, 400, QColor(200, 20, 20));
  library->images["/assets/large.jpg"] = photo(4000, 3000);
  library->images["/assets/narrow.jpg"] = photo(800, 600);
  library->images["/assets/clear.png"] = encode(transparent, "png");
  struct Case {
    const char* asset;
    bool grid;
    QSize size;
  };
  const Case cases[] = {
      {"/assets/large.jpg", false, {1080, 810}},
      {"/assets/narrow.jpg", false, {800, 600}},
      {"/assets/large.jpg", true, {384, 288}},
      {"/assets/clear.png", false, {600, 400}},
  };
  int n = 0;
  for (const Case& c : cases) {
    Cache::RenderOptions options = full();
    options.grid = c.grid;
    auto request = ask(Json{{"id", "r" + std::to_string(n++)}, {"asset", c.asset}}, options);
    ASSERT_TRUE(request.waitDone()) << c.asset;
    ASSERT_TRUE(request.value().has_value()) << c.asset;
    const QByteArray& bytes = *request.value();
    const QImage image = decoded(bytes);
    EXPECT_EQ(image.size(), c.size) << c.asset << " grid " << c.grid;
    EXPECT_FALSE(image.hasAlphaChannel()) << c.asset;
    if (c.grid) {
      EXPECT_EQ(bytes.mid(8, 8), "WEBPVP8 ") << "a lossy frame";
      EXPECT_TRUE(Cache::validGridWebp_(bytes));
    } else {
      EXPECT_EQ(bytes.left(2), QByteArray("\xFF\xD8")) << c.asset;
    }
    if (QByteArray(c.asset).endsWith(".png")) {
      const QColor clear = image.pixelColor(50, 200);
      EXPECT_GT(clear.red(), 245);
      EXPECT_GT(clear.green(), 245);
      EXPECT_GT(clear.blue(), 245) << "white where the photo was transparent";
      EXPECT_LT(image.pixelColor(450, 200).green(), 60);
    }
  }
}

TEST_F(PreviewRetrievalTest, CalloutsArePaintedOverTheRawPhotoElseTheRenderedOneIsShown) {
  library->images["/assets/rendered.jpg"] = photo(900, 1600);
  library->images["/assets/a1.jpg"] = photo(900, 1600);
  const Json layer = Json{{"text", "Crunchy bite"}, {"x", 0.5}, {"y", 0.3}, {"width", 0.6}, {"size", 0.08}, {"rotation", 0}};
  Json drafted = slide;
  drafted["id"] = "drafted";
  drafted["overlay_draft"] = Json{{"version", 1},          {"revision", 1},       {"base_revision", 0},
                                  {"source_asset", "/assets/a1.jpg"}, {"request_id", "r1"}, {"layers", Json::array({layer})}};
  ASSERT_TRUE(currentPreviewCallouts(drafted).has_value());
  ASSERT_EQ(currentPreviewCallouts(drafted)->size(), 1u);
  Json plain = slide;
  plain["id"] = "plain";
  auto painted = ask(drafted, full());
  auto bare = ask(plain, full());
  ASSERT_TRUE(painted.waitDone() && bare.waitDone());
  ASSERT_TRUE(painted.value() && bare.value());
  const QImage withText = decoded(*painted.value());
  const QImage without = decoded(*bare.value());
  ASSERT_EQ(withText.size(), without.size());
  int differing = 0;
  for (int y = 0; y < withText.height(); y += 8)
    for (int x = 0; x < withText.width(); x += 8)
      if (std::abs(withText.pixelColor(x, y).lightness() - without.pixelColor(x, y).lightness()) > 60) ++differing;
  EXPECT_GT(differing, 20) << "the caption is painted";
  EXPECT_EQ(library->reads, (std::vector<std::string>{"/assets/a1.jpg", "/assets/a1.jpg"})) << "both from the raw photo";

  // A saved overlay of the current photo, already rendered: its image is shown as it is.
  library->reads.clear();
  Json saved = slide;
  saved["id"] = "saved";
  saved["overlay"] = Json{{"version", 1},
                          {"revision", 1},
                          {"request_id", "r1"},
                          {"source_asset", "/assets/a1.jpg"},
                          {"rendered_asset", "/assets/rendered.jpg"},
                          {"layers", Json::array({layer})}};
  RenderCount renders;
  auto request = ask(saved, full());
  ASSERT_TRUE(request.waitDone());
  EXPECT_TRUE(request.value().has_value());
  EXPECT_EQ(library->reads, std::vector<std::string>{"/assets/rendered.jpg"});
}

TEST_F(PreviewRetrievalTest, OddSlidesUndecodableBytesAndUnsafeAssetsGiveNothing) {
  library->images["/assets/broken.jpg"] = "not a picture";
  const Json cases[] = {
      Json{{"asset", "/assets/a1.jpg"}},
      Json{{"id", "s1"}},
      Json::array({1, 2}),
      Json{{"id", "b"}, {"asset", "/assets/broken.jpg"}},
      Json{{"id", "m"}, {"asset", "/assets/missing.jpg"}},
      Json{{"id", "h"}, {"asset", "//other.host/x.jpg"}},
      Json{{"id", "u"}, {"asset", "assets/../x.jpg"}},
      Json{{"id", "e"}, {"asset", "/assets/%2e%2e/x.jpg"}},
  };
  for (const Json& odd : cases) {
    auto request = ask(odd, full());
    ASSERT_TRUE(request.waitDone()) << odd.dump();
    EXPECT_FALSE(request.failed()) << odd.dump();
    EXPECT_EQ(request.value(), std::nullopt) << odd.dump();
  }
  EXPECT_EQ(library->reads, (std::vector<std::string>{"/assets/broken.jpg", "/assets/missing.jpg"}))
      << "no read leaves for another host or outside the library";
}

TEST_F(PreviewRetrievalTest, FilePreviewsAreJpegsAtTheirWidth) {
  const QString file = temp.filePath("own.png");
  {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(photo(1000, 500, "png"));
  }
  RenderCount renders;
  auto first = testing::PendingTask<Bytes>(store->getOrRenderFile(file, 480, [] { return true; }));
  ASSERT_TRUE(first.waitDone());
  ASSERT_TRUE(first.value().has_value());
  EXPECT_EQ(first.value()->left(2), QByteArray("\xFF\xD8"));
  EXPECT_EQ(decoded(*first.value()).size(), QSize(480, 240));
  EXPECT_EQ(store->getFileInMemory(file, 480), first.value());
  auto missing = testing::PendingTask<Bytes>(store->getOrRenderFile(temp.filePath("none.png"), 480, [] { return true; }));
  ASSERT_TRUE(missing.waitDone());
  EXPECT_EQ(missing.value(), std::nullopt);
  EXPECT_EQ(renders.value(), 2);
}

// The cloud workspace over a loopback server: shared grids are read and published there.
class SharedGridTest : public PreviewRetrievalTest {
 protected:
  SharedGridTest() {
    server = std::make_unique<testing::FakeHttpServer>([this](const testing::FakeRequest& request) {
      return answer(request);
    });
    cloud = KorvelApi::create({.base = server->base(), .token = "t"});
    cloud->workspace = "cloud:w1";
  }
  testing::FakeResponse answer(const testing::FakeRequest& request) {
    if (request.method == "PUT") return testing::FakeResponse::json("{}");
    if (request.path.startsWith("/assets/")) {
      testing::FakeResponse r;
      r.body = photo(1200, 900);
      r.headers = {{"content-type", "image/jpeg"}};
      return r;
    }
    testing::FakeResponse r;
    r.status = sharedStatus;
    r.body = sharedBytes;
    r.headers = {{"content-type", sharedStatus == 200 ? "image/webp" : "application/json"}};
    if (holdShared) {
      r.sendBodyBytes = 0;
      r.then = testing::FakeResponse::Then::hold;
    }
    return r;
  }
  Json gridSlide(const std::string& id) const {
    return Json{{"id", id}, {"asset", "/assets/a1.jpg"}, {"grid_version", std::string(64, 'a')}};
  }
  testing::PendingTask<Bytes> askGrid(const Json& slide) {
    Cache::RenderOptions options;
    options.grid = true;
    return testing::PendingTask<Bytes>(store->getOrRender(cloud, project, slide, [] { return true; }, options));
  }
  int count(const char* method, const char* prefix) const {
    int n = 0;
    for (const auto& request : server->requests())
      if (request.method == method && request.path.startsWith(prefix)) ++n;
    return n;
  }

  const std::string project = "0123abcd-0123-abcd-0123-0123456789ab";
  std::unique_ptr<testing::FakeHttpServer> server;
  std::shared_ptr<KorvelApi> cloud;
  int sharedStatus = 200;
  QByteArray sharedBytes;
  bool holdShared = false;
};

TEST_F(SharedGridTest, SharedGridsAreTakenAsTheyAreOrRenderedAndPublished) {
  QImage grid(384, 288, QImage::Format_RGB32);
  grid.fill(QColor(10, 120, 60));
  const QByteArray webp = *encodePreviewOnWhite(grid, true);
  struct Case {
    const char* name;
    int status;
    bool answered;
    bool rendered;
    int puts;
  };
  const Case cases[] = {
      {"shared", 200, true, false, 0}, {"missing", 404, true, true, 1}, {"signed out", 401, false, false, 0},
      {"forbidden", 403, false, false, 0}, {"server error", 500, true, true, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    sharedStatus = c.status;
    sharedBytes = c.status == 200 ? webp : QByteArray("{\"detail\":\"no\"}");
    const int assetsBefore = count("GET", "/assets/");
    const int putsBefore = count("PUT", "/projects/");
    const Json slide = gridSlide("s" + std::to_string(n++));
    auto request = askGrid(slide);
    ASSERT_TRUE(request.waitDone(10000)) << c.name;
    ASSERT_EQ(request.value().has_value(), c.answered) << c.name;
    settle();
    ASSERT_TRUE(testing::spinUntil([&] { return count("PUT", "/projects/") - putsBefore >= c.puts; })) << c.name;
    testing::spin(50);
    EXPECT_EQ(count("GET", "/assets/") - assetsBefore, c.rendered ? 1 : 0) << c.name;
    EXPECT_EQ(count("PUT", "/projects/") - putsBefore, c.puts) << c.name;
    const std::string gridKey =
        Cache::slideKey_(*cloud, project, Cache::textOf(slide["id"]), Cache::slideSignature(slide), true);
    if (c.status == 200) {
      EXPECT_EQ(*request.value(), webp) << "returned unchanged";
      EXPECT_EQ(stored(gridKey), webp) << "and stored under the grid key";
    }
    if (c.rendered) EXPECT_TRUE(Cache::validGridWebp_(*request.value())) << c.name;
    if (c.puts) {
      const auto& put = server->requests().back();
      EXPECT_EQ(put.method, "PUT");
      EXPECT_EQ(put.header("content-type"), "image/webp");
      EXPECT_EQ(put.body, *request.value());
    }
  }
}

TEST_F(SharedGridTest, AFourthSharedFetchWaitsForASlot) {
  QImage grid(384, 288, QImage::Format_RGB32);
  grid.fill(QColor(10, 120, 60));
  sharedBytes = *encodePreviewOnWhite(grid, true);
  holdShared = true;
  std::vector<testing::PendingTask<Bytes>> requests;
  for (int i = 0; i < 4; ++i) requests.push_back(askGrid(gridSlide("f" + std::to_string(i))));
  ASSERT_TRUE(testing::spinUntil([this] { return server->heldReplies() == 3; }));
  testing::spin(100);
  EXPECT_EQ(count("GET", "/projects/"), 3);
  EXPECT_EQ(store->coverFetches(), 3);
  EXPECT_TRUE(store->previewWorkPending());
  holdShared = false;
  server->feed(sharedBytes, true);
  for (auto& request : requests) {
    ASSERT_TRUE(request.waitDone(10000));
    EXPECT_EQ(request.value(), sharedBytes);
  }
  EXPECT_EQ(count("GET", "/projects/"), 4);
  EXPECT_EQ(store->coverFetches(), 0);
}

// Jobs on the fake clock: each records when it started and sleeps for its render time.
class PreviewSchedulingTest : public PreviewRetrievalTest {
 protected:
  struct Run {
    std::string name;
    Duration start;
    Duration end;
  };
  static Task<Bytes> timedWork(PreviewSchedulingTest* self, std::string name, Duration takes) {
    const Duration start = appClock().monotonic();
    auto sleeping = appClock().sleep(takes);
    co_await std::move(sleeping);
    self->runs.push_back({name, start, appClock().monotonic()});
    co_return QByteArray("done");
  }
  testing::PendingTask<Bytes> queue(std::string name, bool background, bool visible, bool grid,
                                    Duration takes = 20ms, std::function<bool()> allowed = [] { return false; }) {
    std::function<Task<Bytes>()> work = [this, name, takes] { return timedWork(this, name, takes); };
    return testing::PendingTask<Bytes>(store->queued_(std::move(work), background, std::move(allowed), grid,
                                                     [visible] { return visible; }, [] { return true; }));
  }
  void advance(Duration total, Duration step = 1ms) {
    for (Duration passed{0}; passed < total; passed += step) clock.advance(step);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Run& run : runs) out.push_back(run.name);
    return out;
  }

  std::vector<Run> runs;
};

TEST_F(PreviewSchedulingTest, TheShownPreviewGoesFirstAndHiddenOnesArePaced) {
  std::vector<testing::PendingTask<Bytes>> jobs;
  {
    auto lease = budget.interact();
    // Render times whose pauses fall below, inside and above the bounds.
    const Duration takes[] = {10ms, 50ms, 200ms, 700ms, 30ms, 40ms, 60ms, 80ms, 100ms, 20ms};
    for (int i = 0; i < 10; ++i) jobs.push_back(queue("hidden" + std::to_string(i), true, false, false, takes[i]));
    jobs.push_back(queue("shown", false, true, false));
    advance(200ms);
    EXPECT_TRUE(runs.empty()) << "nothing starts while the user holds an interaction";
  }
  advance(30s, 5ms);
  ASSERT_EQ(runs.size(), 11u);
  EXPECT_EQ(runs.front().name, "shown");
  EXPECT_GE(runs.front().start, 200ms + 180ms) << "the quiet time after the release passes first";
  EXPECT_EQ(runs[1].start, runs[0].end) << "no pause after a shown preview";
  for (std::size_t i = 2; i < runs.size(); ++i) {
    const Duration took = runs[i - 1].end - runs[i - 1].start;
    const Duration pause = std::clamp<Duration>(3 * took, 100ms, 1500ms);
    EXPECT_EQ(runs[i].start - runs[i - 1].end, pause) << runs[i - 1].name;
  }
  for (auto& job : jobs) EXPECT_EQ(job.value(), QByteArray("done"));
}

TEST_F(PreviewSchedulingTest, ScrollingLetsOnlyShownGridsStart) {
  scrolling = true;
  auto full = queue("full", false, true, false);
  auto grid = queue("grid", false, true, true);
  advance(400ms);
  EXPECT_EQ(names(), std::vector<std::string>{"grid"});
  scrolling = false;
  advance(120ms);
  ASSERT_EQ(names(), (std::vector<std::string>{"grid", "full"}));
  EXPECT_EQ(runs[1].start % 80ms, 0ms) << "the wait repeats in 80 ms steps";
}

TEST_F(PreviewSchedulingTest, InTheBackgroundOnlyAllowedJobsRun) {
  budget.setBackgroundProcessingAllowed(true);
  budget.setForeground(false);
  auto held = queue("not allowed", false, true, false);
  auto allowed = queue("allowed", true, false, false, 20ms, [] { return true; });
  advance(2s);
  EXPECT_EQ(names(), std::vector<std::string>{"allowed"});
  EXPECT_FALSE(held.done());
  budget.setForeground(true);
  advance(400ms);
  EXPECT_EQ(names(), (std::vector<std::string>{"allowed", "not allowed"}));
}

TEST_F(PreviewSchedulingTest, JobsNobodyWantsAreDiscardedAtTheNextDrain) {
  auto lease = budget.interact();
  bool wanted = true;
  std::function<Task<Bytes>()> work = [this] { return timedWork(this, "gone", 10ms); };
  testing::PendingTask<Bytes> job(store->queued_(std::move(work), false, nullptr, false, [] { return true; },
                                                 [&wanted] {
                                                   if (!wanted) throw std::runtime_error("view disposed");
                                                   return true;
                                                 }));
  wanted = false;
  advance(100ms);
  ASSERT_TRUE(job.done());
  EXPECT_EQ(job.value(), std::nullopt);
  EXPECT_TRUE(runs.empty());
  EXPECT_FALSE(store->previewWorkPending());
}

TEST(PreviewLocalLibraries, AssetPathsAndLoopbackAddresses) {
  auto api = KorvelApi::create();
  api->localStore = std::make_shared<HeldLibrary>();
  const std::pair<const char*, bool> assets[] = {
      {"assets/x.png", true},         {"/assets/x.png", true},       {"/assets/../x.png", false},
      {"/assets/a/./x.png", false},   {"/assets/%2E%2E/x", false},   {"/assets/x.png?size=1", false},
      {"/assets/x.png#top", false},   {"/assets\\x.png", false},     {"//x/assets/x.png", false},
      {"/other/x.png", false},        {"http://h/assets/x", false},
  };
  for (const auto& [asset, accepted] : assets)
    EXPECT_EQ(KorvelThumbnailCache::canPrepareLocalAsset(*api, asset), accepted) << asset;
  EXPECT_TRUE(KorvelThumbnailCache::canPrepareLocalLibrary(*api));
  api->remoteWorkspace = true;
  EXPECT_FALSE(KorvelThumbnailCache::canPrepareLocalLibrary(*api)) << "a library whose local handling is off";
  EXPECT_FALSE(KorvelThumbnailCache::canPrepareLocalAsset(*api, "/assets/x.png"));

  struct Loopback {
    const char* base;
    bool handler;
    bool off;
    const char* token;
    bool allowed;
  };
  const Loopback loopbacks[] = {
      {"http://127.0.0.1:8787", false, false, "t", true}, {"http://[::1]:8787", false, false, "t", true},
      {"http://localhost:8787", false, false, "t", false}, {"http://127.0.0.1:8788", false, false, "t", false},
      {"http://127.0.0.1:8787", false, false, "  ", false}, {"http://127.0.0.1:8787", true, false, "t", false},
      {"http://127.0.0.1:8787", false, true, "t", false},
  };
  for (const Loopback& l : loopbacks)
    EXPECT_EQ(KorvelThumbnailCache::allowsDesktopLoopbackPreviews(l.base, l.handler, l.off, l.token), l.allowed)
        << l.base << " '" << l.token << "'";
  auto desktop = KorvelApi::create({.base = "http://127.0.0.1:8787", .token = "t"});
  EXPECT_TRUE(KorvelThumbnailCache::canPrepareLocalLibrary(*desktop));
  EXPECT_TRUE(KorvelThumbnailCache::canPrepareLocalAsset(*desktop, "/assets/x.png"));
  EXPECT_FALSE(KorvelThumbnailCache::canPrepareLocalLibrary(*KorvelApi::create({.base = "https://nas.example", .token = "t"})));
}

TEST_F(PreviewRetrievalTest, CompletedSlidesArePreparedOnceEachAndAtMostThirtyTwoAtATime) {
  library->hold = true;
  auto complete = [](int i) {
    return Json{{"id", "s" + std::to_string(i)}, {"asset", "/assets/a1.jpg"}, {"status", "complete"}};
  };
  auto valid = [] { return true; };
  std::vector<testing::PendingTask<bool>> work;
  for (int i = 0; i < 32; ++i)
    work.emplace_back(store->prepareCompletedSlide(api, valid, i == 0, "p1", complete(i)));
  auto again = testing::PendingTask<bool>(store->prepareCompletedSlide(api, valid, false, "p1", complete(0)));
  EXPECT_EQ(store->completedSlideWork(), 32u) << "the same key joins its work";
  auto extra = testing::PendingTask<bool>(store->prepareCompletedSlide(api, valid, false, "p1", complete(32)));
  ASSERT_TRUE(extra.done());
  EXPECT_FALSE(extra.value()) << "a 33rd answers at once";

  struct Refused {
    const char* name;
    Json slide;
  };
  const Refused refused[] = {
      {"not complete", Json{{"id", "x"}, {"asset", "/assets/a1.jpg"}, {"status", "pending"}}},
      {"no id", Json{{"id", ""}, {"asset", "/assets/a1.jpg"}, {"status", "complete"}}},
      {"unsafe asset", Json{{"id", "x"}, {"asset", "/assets/../a1.jpg"}, {"status", "complete"}}},
  };
  for (const auto& r : refused) {
    auto answer = testing::PendingTask<bool>(store->prepareCompletedSlide(api, valid, false, "p1", r.slide));
    ASSERT_TRUE(answer.done()) << r.name;
    EXPECT_FALSE(answer.value()) << r.name;
  }

  ASSERT_TRUE(testing::spinUntil([&] {
    library->release();
    clock.advance(2s);
    return again.done() && std::all_of(work.begin(), work.end(), [](auto& w) { return w.done(); });
  }, 60000));
  EXPECT_TRUE(again.value());
  for (auto& w : work) EXPECT_TRUE(w.value());
  const std::string cover = key(complete(0), false);
  EXPECT_TRUE(Cache::validPreview_(stored(cover))) << "the full level is stored";
  EXPECT_TRUE(store->protectedCovers().count(cover));
  EXPECT_EQ(store->completedSlideWork(), 0u);
}

TEST(PreviewEncoding, EncodesOnWhiteInItsOwnWorker) {
  QImage image(64, 32, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QString worker;
  setShortLivedWorkerProbe([&worker](const QString& name) { worker = name; });
  const auto jpeg = testing::runTask(encodeKorvelPreviewJpeg(image));
  const auto webp = testing::runTask(encodeKorvelPreviewJpeg(image, true));
  setShortLivedWorkerProbe(nullptr);
  EXPECT_EQ(worker, kPreviewWorkerName);
  ASSERT_TRUE(jpeg && webp);
  EXPECT_EQ(QImage::fromData(*jpeg).pixelColor(10, 10).lightness(), 255);
  EXPECT_TRUE(KorvelThumbnailCache::validGridWebp_(*webp));
  EXPECT_EQ(webp->mid(8, 8), "WEBPVP8 ");
  EXPECT_EQ(testing::runTask(encodeKorvelPreviewJpeg(QImage())), std::nullopt);
}

}  // namespace
}  // namespace korvel
