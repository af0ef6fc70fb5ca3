// The dashboard's previews ahead of need: the library warm-up 350 ms after a list is handed over,
// and the preparer's window, on the fake clock with a preview store and budget of the test's own.
#include "dashboard_fixture.h"

#include "device_backend/mobile_korvel.h"
#include "library/dashboard_projection.h"
#include "photos/korvel_preview_preparer.h"
#include "photos/korvel_thumbnail_cache.h"
#include "runtime/file_pool.h"
#include "runtime/short_lived_worker.h"
#include "runtime/work_budget.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QThreadPool>

#include <map>
#include <set>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using Cache = KorvelThumbnailCache;
using testing::runTask;

// Stands in shape for a JPEG without being decodable: filler between the start marker FF D8 and
// the end marker FF D9, which sits in the last two of the 600 bytes.
Task<Cache::Bytes> renderedJpeg() {
  QByteArray bytes(600, 'x');
  bytes[0] = char(0xFF);
  bytes[1] = char(0xD8);
  bytes[598] = char(0xFF);
  bytes[599] = char(0xD9);
  co_return bytes;
}

// Members are destroyed in reverse order, so the store goes before the temporary folder it writes
// to and the budget it was built on. The render hook writes to rendered and reads sources, which
// go before the store; the destructor therefore drains the work first.
class DashboardPreviewsTest : public testing::DashboardFixture {
 protected:
  DashboardPreviewsTest() : budget(KorvelWorkBudget::Options{.clock = &clock}) {
    KorvelWorkBudget::overrideInstance(&budget);
    Cache::Environment environment;
    environment.cacheFolder = [this] { return temp.filePath("cache"); };
    store = std::make_unique<Cache>(std::move(environment), &budget);
    // The hook receives photo bytes, not a preview key, so the key is looked up by the bytes. A
    // photo that was not registered is still recorded, as an empty string, which keeps the number
    // of renders right.
    store->setRenderHook([this](bool, std::optional<std::vector<PhotoCallout>>, QByteArray source, int) {
      auto known = sources.find(source);
      rendered.push_back(known == sources.end() ? std::string() : known->second);
      return renderedJpeg();
    });
    Cache::overrideInstance(store.get());
    // The library answers in process, the project list through the fixture.
    api->localStore = std::make_shared<testing::FakeImageStore>(std::vector<std::string>{"/projects", "/assets/"});
    // Thirty projects are more than the preparer's window of 12 covers, so tests can change a
    // project inside it or outside it.
    reply = testing::projects(30);
  }
  // The order matters: the model goes first so that it asks for no more previews, then the warm-up
  // is cancelled and the workers, file calls and pool threads run out. The two global overrides
  // are cleared last, because work still finishing may look them up.
  ~DashboardPreviewsTest() override {
    // Work still waiting for a turn or a render hears that it ended before the store goes.
    model.reset();
    store->cancelPrecomputeProjects();
    testing::spinUntil([this] { return !store->warmUpRunning(); });
    testing::spin(30);
    testing::spinUntil([] { return shortLivedWorkersInFlight() == 0 && filePoolCallsInFlight() == 0; });
    QThreadPool::globalInstance()->waitForDone();
    Cache::overrideInstance(nullptr);
    KorvelWorkBudget::overrideInstance(nullptr);
  }

  // The reference lasts as long as the model keeps its preparer: after dispose() or model.reset()
  // it must not be used.
  KorvelPreviewPreparer& preparer() { return *model->fields().previewPreparer; }

  KorvelWorkBudget budget;
  QTemporaryDir temp;
  std::unique_ptr<Cache> store;
  std::vector<std::string> rendered;
  std::map<QByteArray, std::string> sources;  // photo bytes -> the preview key they render
};

TEST_F(DashboardPreviewsTest, AListIsHandedToTheWarmUpOnce350MillisecondsAfterTheLastCall) {
  start();
  ASSERT_EQ(model->fields().projects->size(), 30u);
  const std::int64_t before = store->warmUpGeneration();
  clock.advance(349ms);
  EXPECT_EQ(store->warmUpGeneration(), before) << "the refresh and the first view share one pending call";
  clock.advance(1ms);
  EXPECT_EQ(store->warmUpGeneration(), before + 1);
  EXPECT_EQ(model->fields().previewedProjects, model->fields().projects);

  model->scheduleLibraryPreviews();
  clock.advance(400ms);
  EXPECT_EQ(store->warmUpGeneration(), before + 1) << "the same list, generation and scope";

  // The forced call at 0 ms sets the deadline and the one at 200 ms does not move it: 200 + 150 =
  // 350 ms brings the warm-up, though the second call is then just 150 ms old. The further 400 ms
  // pass the point where a second deadline would have fired.
  model->scheduleLibraryPreviews(true);
  clock.advance(200ms);
  model->scheduleLibraryPreviews(true);
  clock.advance(150ms);
  EXPECT_EQ(store->warmUpGeneration(), before + 2) << "forced, and the second call within 350 ms was absorbed";
  clock.advance(400ms);
  EXPECT_EQ(store->warmUpGeneration(), before + 2);

  // The list is unchanged here, so the raised revision alone has to make an unforced call count as
  // new.
  api->libraryRevision += 1;
  model->scheduleLibraryPreviews();
  clock.advance(350ms);
  EXPECT_EQ(store->warmUpGeneration(), before + 3) << "a new connection generation";
}

TEST_F(DashboardPreviewsTest, ALibraryThatIsNotOnThisDeviceIsNotPreparedAheadOfTime) {
  // A server's list, as the demo's back end answers it: nothing is warmed or prepared.
  api->localStore.reset();
  start();
  ASSERT_TRUE(testing::spinUntil([&] { return model->fields().projects->size() == 30; }));
  const std::int64_t before = store->warmUpGeneration();
  // Two seconds are far beyond the 350 ms delay, so a warm-up that had been scheduled would have
  // shown itself.
  clock.advance(2s);
  testing::processEvents();
  EXPECT_EQ(store->warmUpGeneration(), before);
  EXPECT_TRUE(preparer().wanted().empty());
  EXPECT_TRUE(rendered.empty());
}

TEST_F(DashboardPreviewsTest, TheWindowGoesToThePreparerOnlyWhenItsIdentityChanges) {
  start();
  ASSERT_EQ(preparer().updateCount(), 1);
  EXPECT_EQ(preparer().wanted().size(), 12u) << "the covers of the first 12 projects";
  runTask(model->refresh(true));
  EXPECT_EQ(preparer().updateCount(), 1) << "the same window";

  // Project 3 lies among the first 12, so its new cover changes the window. Project 20, changed
  // below, lies behind it and leaves the update count at 2.
  reply[3]["slides"][0]["asset"] = "assets/changed.png";
  runTask(model->refresh(true));
  EXPECT_EQ(preparer().updateCount(), 2);
  reply[20]["slides"][0]["asset"] = "assets/changed-too.png";
  runTask(model->refresh(true));
  EXPECT_EQ(preparer().updateCount(), 2) << "outside the window";
}

TEST_F(DashboardPreviewsTest, LeavingTheForegroundPausesThePreparerAndDropsThePendingWarmUp) {
  bool foreground = true;
  services.foreground = [&foreground] { return foreground; };
  start();
  const std::int64_t before = store->warmUpGeneration();
  // The flag changes before the model is told, so that the callback and the argument of
  // lifecycleChanged() agree.
  foreground = false;
  model->lifecycleChanged(false);
  EXPECT_TRUE(preparer().paused());
  clock.advance(1s);
  EXPECT_EQ(store->warmUpGeneration(), before) << "the pending warm-up was cancelled";
  foreground = true;
  model->lifecycleChanged(true);
  EXPECT_FALSE(preparer().paused());
  // The delay starts afresh on the return. A total of before + 1 shows that the cancelled call did
  // not come back as well.
  clock.advance(350ms);
  EXPECT_EQ(store->warmUpGeneration(), before + 1);

  // A weak pointer, so that the test itself does not keep the preparer alive and expired() speaks
  // for the model's release of it.
  std::weak_ptr<KorvelPreviewPreparer> held = model->fields().previewPreparer;
  model->dispose();
  EXPECT_TRUE(held.expired()) << "disposed with the dashboard";
}

// The dashboard over the device library of a temporary folder, seeded with 30 projects of 3 photos.
TEST_F(DashboardPreviewsTest, OverTheDeviceLibraryEveryCoverIsWrittenBeforeAnyOtherPhoto) {
  testing::ScopedMemoryPlatform platform;
  MobileKorvel::resetForTests();
  MobileKorvel::setDashboardProjection([](const Json& projects) { return dashboardProjectCache(projects); });
  QTemporaryDir folder;
  auto library = runTask(MobileKorvel::open(folder.filePath("library"), Json::object()));
  // The number goes into the red and green channels, so the 90 photos (0 to 89) differ in their
  // bytes. That is needed because sources finds the preview key by the bytes alone.
  auto photo = [](int n) {
    QImage image(9, 16, QImage::Format_RGB32);
    image.fill(QColor(n % 256, n / 256, 40));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
  };
  std::set<std::string> covers, windowExtras;
  for (int p = 0; p < 30; ++p) {
    const std::string id = "p" + std::to_string(p);
    Json slides = Json::array();
    for (int s = 0; s < 3; ++s) {
      const std::string asset = "assets/" + id + "-" + std::to_string(s) + ".png";
      runTask(library->storeAsset(asset, photo(p * 3 + s)));
      slides.push_back(Json{{"id", id + "-s" + std::to_string(s)}, {"asset", "/" + asset}, {"status", "complete"}});
    }
    // Falling creation values make p0 the newest project and p29 the oldest; the test counts on p0
    // to p5 being the first six of the dashboard.
    library->storeProject(id, Json{{"id", id}, {"name", "Slideshow " + id}, {"created", 1000 - p}, {"slides", slides}});
  }
  api->requestHook = nullptr;
  // The preview keys below are computed from *api, so its store and workspace are set before that
  // loop.
  api->localStore = library;
  api->workspace = "library:" + library->sourceId();
  for (int p = 0; p < 30; ++p) {
    // The project is read back so that signatures come from the form the library stored, the same
    // one the dashboard will see.
    const Json stored = library->project("p" + std::to_string(p));
    const Json& cover = stored["slides"][0];
    for (int s = 0; s < 3; ++s) {
      const Json& each = stored["slides"][s];
      sources[photo(p * 3 + s)] =
          Cache::slideKey_(*api, "p" + std::to_string(p), Cache::textOf(each["id"]), Cache::slideSignature(each));
    }
    // Slides 1 and 2 of p0 to p5 make 6 * 2 = 12 extras. With the 30 covers that gives the 42
    // renders the loop further down waits for.
    for (int s = 1; s < 3 && p < 6; ++s) {
      const Json& extra = stored["slides"][s];
      windowExtras.insert(Cache::slideKey_(*api, "p" + std::to_string(p), Cache::textOf(extra["id"]), Cache::slideSignature(extra)));
    }
    covers.insert(Cache::slideKey_(*api, "p" + std::to_string(p), Cache::textOf(cover["id"]), Cache::slideSignature(cover)));
  }
  configuration.api = api;
  start();
  ASSERT_TRUE(testing::spinUntil([&] { return model->fields().projects->size() == 30; }));
  clock.advance(349ms);
  testing::processEvents();
  EXPECT_TRUE(rendered.empty()) << "nothing before 350 ms";
  QElapsedTimer elapsed;
  elapsed.start();
  const QString root = temp.filePath("cache/korvel_thumbnails_v2/");
  auto coversWritten = [&] {
    for (const std::string& key : covers)
      if (!QFile::exists(root + QString::fromStdString(key))) return false;
    return true;
  };
  // Rendering and writing take real time while the delays run on the fake clock, so each pass does
  // both: it handles events and moves the clock by 25 ms. The 30 second limit is real time and
  // keeps a stuck run from hanging.
  while (!(coversWritten() && rendered.size() >= 42) && elapsed.elapsed() < 30000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    clock.advance(25ms);
  }
  ASSERT_TRUE(coversWritten());
  // The preparer's window (the slides after the covers of the first six projects) may be rendered
  // between them; of the rest, the covers come first.
  std::vector<std::string> warmed;
  for (const std::string& key : rendered)
    if (covers.count(key) || !windowExtras.count(key)) warmed.push_back(key);
  ASSERT_GE(warmed.size(), 30u);
  // Compared as sets, so the covers may come in whatever order among themselves. A repeated cover
  // or an unregistered photo among the first 30 would make the sets differ.
  EXPECT_EQ(std::set<std::string>(warmed.begin(), warmed.begin() + 30), covers) << "the covers come first";
  // The model and the running work are finished before the library handle is released and the
  // process-wide projection and library state are reset for the next test.
  model.reset();
  testing::spinUntil([] { return shortLivedWorkersInFlight() == 0 && filePoolCallsInFlight() == 0; });
  store->cancelPrecomputeProjects();
  testing::spin(20);
  library.reset();
  MobileKorvel::setDashboardProjection(nullptr);
  MobileKorvel::resetForTests();
}

}  // namespace
}  // namespace korvel
