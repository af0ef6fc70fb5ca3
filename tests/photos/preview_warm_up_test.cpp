// The library warm-up and the local rebuild over the device library, with renders injected.
#include "preview_warm_up_fixture.h"

#include "base/event_loop.h"
#include "base/state_exception.h"

#include <QFileInfo>

#include <set>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::Cache;
using testing::PendingTask;

// Drives whole library passes through the fixture's injected render. A pass is started with warm,
// then finished by pump, which runs the event loop and advances the fake clock; expected keys are
// computed with the store's own key functions, so a changed key format does not need changes here.
class PreviewWarmUpTest : public testing::WarmUpFixture {
 protected:
  // Hands back the pass while it may still be running, so a test can act in the middle of it. With
  // no owner given, the store receives a null one.
  PendingTask<void> warm(PreviewProjects projects, std::shared_ptr<const void> owner = nullptr) {
    return PendingTask<void>(store->precomputeProjects(api, std::move(projects), std::move(owner)));
  }
  // The cover is the project's first slide, so the project must have a string id and at least one
  // slide.
  std::string coverKey(const PreviewProjects& projects, std::size_t i) {
    const Json& project = *(*projects)[i];
    return fullKey(Cache::textOf(project["id"]), project["slides"][0]);
  }
};

// The 100 projects share ten image files, yet give 1,000 different keys, because project and slide
// ids go into the key as well as the asset.
TEST_F(PreviewWarmUpTest, EveryCoverIsRenderedBeforeAnyOtherPhotoAndTrimmingKnowsThemFirst) {
  const PreviewProjects projects = testing::warmProjects(100, 10);
  std::set<std::string> covers;
  for (std::size_t i = 0; i < 100; ++i) covers.insert(coverKey(projects, i));
  std::size_t protectedAtFirst = 0, liveAtFirst = 0;
  // The fixture's render records its key before calling this hook, so a size of 1 means the first
  // render has begun and has not yet returned its bytes. What is read here was therefore set up by
  // planning alone.
  onRender = [&](const std::string&) {
    if (rendered.size() == 1) {
      protectedAtFirst = store->protectedCovers().size();
      liveAtFirst = store->liveKeys().size();
    }
  };
  auto pass = warm(projects);
  ASSERT_TRUE(pump([&] { return pass.done(); }));
  // This has to be an ASSERT: the range up to begin() + 100 below would run past the end if fewer
  // photos had been rendered.
  ASSERT_EQ(rendered.size(), 1000u);
  EXPECT_EQ(protectedAtFirst, 100u) << "covers are protected before the first render";
  EXPECT_EQ(liveAtFirst, 1000u) << "and every photo's newest key is known";
  // Comparing sets leaves the order among the covers open; only their place ahead of the other 900
  // photos is fixed.
  EXPECT_EQ(std::set<std::string>(rendered.begin(), rendered.begin() + 100), covers) << "the covers come first";
  EXPECT_EQ(std::set<std::string>(rendered.begin(), rendered.end()).size(), 1000u);
  EXPECT_EQ(std::set<int>(widths.begin(), widths.end()), std::set<int>{1080});
  EXPECT_EQ(store->preparedCount(), 1000);
  EXPECT_EQ(store->warmedSizes().size(), 1000u);
  EXPECT_EQ(store->protectedCoverFiles(), covers);
  EXPECT_TRUE(storedFile(coverKey(projects, 0)) && storedFile(rendered.back()));
  EXPECT_FALSE(store->budgetReached());

  // A second pass over the same list renders nothing: every key is warmed.
  rendered.clear();
  auto again = warm(projects);
  ASSERT_TRUE(pump([&] { return again.done(); }));
  EXPECT_TRUE(rendered.empty());
  EXPECT_EQ(store->reusedCount(), 1000);
}

TEST_F(PreviewWarmUpTest, OnlyIdentifiedProjectsWithLibraryPhotosArePlannedAndARepeatedIdAddsItsPhotos) {
  // The two slides spell the asset path with and without the leading slash, and both are expected
  // to be planned.
  Json first = Json{{"id", "a"}, {"slides", Json::array({testing::slide("a1", "/assets/photo-1.png"),
                                                         testing::slide("a2", "assets/photo-2.png")})}};
  // Each slide is left out for its own reason: another folder, a full URL, a path that climbs out
  // with "..", and no asset at all. The project has a valid id but no usable photo, so it must not
  // gain a protected cover either.
  Json outside = Json{{"id", "b"},
                      {"slides", Json::array({testing::slide("b1", "/other/photo-1.png"),
                                              testing::slide("b2", "https://cdn.example/assets/photo-1.png"),
                                              testing::slide("b3", "/assets/../photo-1.png"), Json{{"id", "b4"}}})}};
  Json unnamed = Json{{"slides", Json::array({testing::slide("u1", "/assets/photo-3.png")})}};
  Json damaged = Json{{"id", "d"}, {"slides", "not a list"}};
  // The same id as the first record. Its photo joins project a, but does not become a second
  // cover: the expected order is a1, a2, a3, with a1 alone protected.
  Json repeated = Json{{"id", "a"}, {"slides", Json::array({testing::slide("a3", "/assets/photo-3.png")})}};
  const PreviewProjects projects = testing::listOf({first, outside, unnamed, damaged, repeated});
  auto pass = warm(projects);
  ASSERT_TRUE(pump([&] { return pass.done(); }));
  const std::vector<std::string> expected{fullKey("a", first["slides"][0]), fullKey("a", first["slides"][1]),
                                          fullKey("a", repeated["slides"][0])};
  EXPECT_EQ(rendered, expected) << "the first occurrence gives the cover; nothing outside the library's photos";
  EXPECT_EQ(store->protectedCovers(), std::set<std::string>{expected[0]});
  EXPECT_EQ(store->liveKeys().size(), 3u);
}

// The newer request is made from inside the fifth render, so four photos are finished and one is
// in flight at that moment. The four count as reused; the fifth does not, yet it is not rendered
// twice. The prepared count includes the reused ones: 4 + 26 = 30.
TEST_F(PreviewWarmUpTest, ANewerRequestRestartsThePassAndWhatWasWarmedCountsAsReused) {
  const PreviewProjects projects = testing::warmProjects(10, 3);
  std::optional<PendingTask<void>> newer;
  onRender = [&](const std::string&) {
    if (rendered.size() == 5) newer.emplace(store->precomputeProjects(api, projects));
  };
  auto older = warm(projects);
  // Until the fifth render the optional is empty, so it is tested before it is dereferenced.
  ASSERT_TRUE(pump([&] { return older.done() && newer && newer->done(); }));
  EXPECT_EQ(rendered.size(), 30u) << "the photo in flight was stored, and the newer pass found it";
  EXPECT_EQ(std::set<std::string>(rendered.begin(), rendered.end()).size(), 30u);
  EXPECT_EQ(store->reusedCount(), 4);
  EXPECT_EQ(store->preparedCount(), 30);
  EXPECT_FALSE(store->warmUpRunning());
}

TEST_F(PreviewWarmUpTest, ALibraryThatStopsBeingLocalWhilePlanningEndsThePass) {
  const PreviewProjects projects = testing::warmProjects(40, 2);
  // Posted before the pass starts, so it is already queued when planning first gives way to the
  // event loop.
  postToEventLoop([this] { api->remoteWorkspace = true; });  // runs at the plan's first yield
  auto pass = warm(projects);
  ASSERT_TRUE(pump([&] { return pass.done(); }));
  EXPECT_TRUE(rendered.empty());
  EXPECT_TRUE(store->protectedCovers().empty()) << "nothing of the plan was committed";
  EXPECT_FALSE(store->warmUpRunning());

  // The same client turns local again. All 40 x 2 = 80 photos are then rendered, which shows that
  // the abandoned pass left none marked as warmed.
  api->remoteWorkspace = false;
  auto later = warm(projects);
  ASSERT_TRUE(pump([&] { return later.done(); }));
  EXPECT_EQ(rendered.size(), 80u);
}

TEST_F(PreviewWarmUpTest, TheRenderThatPassesTheByteBudgetIsNotStoredAndEndsThePass) {
  // 87 x 4 MiB is 348 MiB, and one more would make 352. Of the project's 100 photos, the last 12
  // are therefore never rendered.
  sizeOf = [](const std::string&) { return std::int64_t(4 * 1024 * 1024); };
  const PreviewProjects projects = testing::warmProjects(1, 100);
  auto pass = warm(projects);
  ASSERT_TRUE(pump([&] { return pass.done(); }));
  // 87 previews of 4 MiB fit in 350 MiB; the 88th does not.
  ASSERT_EQ(rendered.size(), 88u);
  EXPECT_TRUE(store->budgetReached());
  EXPECT_EQ(store->preparedCount(), 87);
  EXPECT_FALSE(store->warmedSizes().count(rendered.back()));
  // Files are written through the pool, so the check for a missing file means something only once
  // no call is in flight; before that, the file might merely be late.
  testing::spinUntil([] { return filePoolCallsInFlight() == 0; });
  EXPECT_FALSE(storedFile(rendered.back()));
  // Index 86 is the 87th render, the last one that fitted.
  EXPECT_TRUE(storedFile(rendered[86]));
}

// --- Rebuild

class PreviewRebuildTest : public testing::WarmUpFixture {
 protected:
  // Starts a rebuild under the fixture's one owner, so repeated calls in a test come from the same
  // owner. A null client means the fixture's local library.
  PendingTask<KorvelPreviewRebuildResult> rebuild(PreviewProjects projects, std::shared_ptr<KorvelApi> client = nullptr,
                                                  PreviewProgress progress = nullptr) {
    return PendingTask<KorvelPreviewRebuildResult>(
        store->rebuildProjects(client ? client : api, std::move(projects), std::move(progress), owner));
  }
  // Serves as an identity only: the tests pass the pointer on and never read the number.
  std::shared_ptr<int> owner = std::make_shared<int>(0);
};

TEST_F(PreviewRebuildTest, OneRebuildRunsAtATimeAndOnlyForALocalLibrary) {
  const PreviewProjects projects = testing::warmProjects(3, 2);
  // Holds the first render open, so the rebuild cannot finish while the competing calls below are
  // made.
  renderGate.emplace();
  auto first = rebuild(projects);
  auto second = rebuild(projects);
  auto other = rebuild(projects, localApi("library:two"));
  auto remoteApi = KorvelApi::create();
  remoteApi->base = "https://korvel.example";
  remoteApi->token = "t";
  auto remote = rebuild(projects, remoteApi);
  ASSERT_TRUE(other.waitDone() && remote.waitDone());
  EXPECT_EQ(other.errorAs<StateException>()->message(), "Another local preview refresh is running.");
  EXPECT_EQ(remote.errorAs<StateException>()->message(), "Preview refresh requires a local library.");

  // Another owner's warm-up waits its turn; the rebuild's own owner is the only one taken.
  const std::int64_t generation = store->warmUpGeneration();
  // A different owner object from the rebuild's. The call returns finished without any pumping,
  // and the unchanged generation shows that it did not replace the running pass.
  auto stranger = PendingTask<void>(store->precomputeProjects(api, projects, std::make_shared<int>(1)));
  EXPECT_TRUE(stranger.done());
  EXPECT_EQ(store->warmUpGeneration(), generation);

  ASSERT_TRUE(pump([&] { return !rendered.empty(); }));
  // Complete before reset: afterwards the test has no handle left to release the waiting render
  // with. That render waits on its own copy of the gate, so the reset does not disturb it, and
  // later renders find no gate and go straight through.
  renderGate->complete();
  renderGate.reset();
  ASSERT_TRUE(pump([&] { return first.done() && second.done(); }));
  ASSERT_FALSE(first.failed());
  const KorvelPreviewRebuildResult result = first.value();
  EXPECT_EQ(second.value().prepared, result.prepared) << "the second call shared the first";
  EXPECT_EQ(result.projects, 3);
  EXPECT_EQ(result.photos, 6);
  EXPECT_EQ(result.prepared, 6);
  EXPECT_EQ(result.totalCovers, 3);
  EXPECT_EQ(result.coversPrepared, 3);
  // Six photos at the fixture's default of 1,000 bytes, as no size function is set.
  EXPECT_EQ(result.encodedBytes, 6000);
  EXPECT_FALSE(result.cancelled || result.budgetReached);
  EXPECT_EQ(rendered.size(), 6u);
  EXPECT_FALSE(store->rebuildRunning());
}

TEST_F(PreviewRebuildTest, MorePhotosThanAPassTakesReportTheCapAndTheBudget) {
  // Photos whose files are missing fail fast; the pass still stops at 3,500.
  std::vector<Json> records;
  // 400 projects of ten photos make 4,000, which is 500 over the cap. Slide ids repeat between
  // projects, and the project id keeps them apart.
  for (int p = 0; p < 400; ++p) {
    Json slides = Json::array();
    for (int s = 0; s < 10; ++s)
      slides.push_back(testing::slide("s" + std::to_string(s), "/assets/missing-" + std::to_string(p) + "-" + std::to_string(s) + ".png"));
    records.push_back(Json{{"id", "p" + std::to_string(p)}, {"slides", std::move(slides)}});
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> reports;
  auto run = rebuild(testing::listOf(std::move(records)), nullptr,
                     [&reports](std::int64_t done, std::int64_t total) { reports.emplace_back(done, total); });
  ASSERT_TRUE(pump([&] { return run.done(); }));
  ASSERT_FALSE(run.failed());
  const KorvelPreviewRebuildResult result = run.value();
  EXPECT_EQ(result.photos, 4000);
  EXPECT_EQ(result.failed, 3500);
  // The flag is raised by the photo cap too, not just by bytes: no preview was produced here.
  // Failed photos use up the cap like prepared ones.
  EXPECT_TRUE(result.budgetReached);
  EXPECT_FALSE(result.cancelled);
  ASSERT_FALSE(reports.empty());
  // The total reported is the capped number from the very first report, not the 4,000 photos in
  // the list.
  EXPECT_EQ(reports.front(), std::make_pair(std::int64_t(0), std::int64_t(3500)));
  EXPECT_EQ(reports.back(), std::make_pair(std::int64_t(3500), std::int64_t(3500)));
}

// Unlike the warm-up, which adds up the photos of a repeated id, a rebuild replaces the earlier
// record with the later one.
TEST_F(PreviewRebuildTest, AProjectListedTwiceIsRebuiltOnceWithItsLastContent) {
  Json before = Json{{"id", "a"}, {"slides", Json::array({testing::slide("old", "/assets/photo-1.png")})}};
  // Both slides carry the same id. The first of them counts, so photo-2 is expected and photo-3 is
  // not.
  Json after = Json{{"id", "a"}, {"slides", Json::array({testing::slide("new", "/assets/photo-2.png"),
                                                         testing::slide("new", "/assets/photo-3.png")})}};
  auto run = rebuild(testing::listOf({before, testing::warmProject("b", 1), after}));
  ASSERT_TRUE(pump([&] { return run.done(); }));
  const KorvelPreviewRebuildResult result = run.value();
  EXPECT_EQ(result.projects, 2);
  EXPECT_EQ(result.photos, 2) << "a repeated slide id counts once";
  // Project a is still rendered ahead of b, although the content used for it stands after b in the
  // list.
  const std::vector<std::string> expected{fullKey("a", after["slides"][0]), fullKey("b", testing::warmProject("b", 1)["slides"][0])};
  EXPECT_EQ(rendered, expected);
}

TEST_F(PreviewRebuildTest, DeletionHidesTheProjectUntilItsFolderIsGoneWithoutFollowingLinks) {
  const Json shown = testing::slide("s1", "/assets/photo-1.png");
  auto first = PendingTask<Bytes>(store->getOrRender(api, "a", shown, [] { return true; }, {}));
  ASSERT_TRUE(pump([&] { return first.done(); }));
  ASSERT_TRUE(first.value().has_value());
  // The preview can be returned before its file is written, so the test waits for the write before
  // looking on disk.
  testing::spinUntil([&] { return store->demands().empty() && filePoolCallsInFlight() == 0; });
  const std::string key = Cache::slideKey_(*api, "a", "s1", Cache::slideSignature(shown), false);
  ASSERT_TRUE(storedFile(key));
  // A link inside the project's folder to a folder outside the store.
  const QString outside = temp.filePath("outside");
  QDir().mkpath(outside);
  QFile keep(outside + "/keep.txt");
  ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
  keep.write("kept");
  keep.close();
  // The key is a relative path, and the folder that holds its file is the one the deletion must
  // remove.
  const QString projectFolder = QFileInfo(root() + "/" + QString::fromStdString(key)).absolutePath();
  ASSERT_TRUE(QFile::link(outside, projectFolder + "/link"));

  // Deliberately not awaited, so that the next request arrives while the deletion is under way.
  auto deleting = PendingTask<void>(store->deleteProject("a", api));
  auto during = PendingTask<Bytes>(store->getOrRender(api, "a", shown, [] { return true; }, {}));
  ASSERT_TRUE(during.waitDone());
  EXPECT_EQ(during.value(), std::nullopt) << "no preview while the project is being deleted";
  EXPECT_EQ(store->memory_(key), std::nullopt);
  ASSERT_TRUE(deleting.waitDone());
  EXPECT_FALSE(deleting.failed());
  EXPECT_FALSE(QFileInfo::exists(projectFolder));
  EXPECT_TRUE(QFile::exists(outside + "/keep.txt")) << "the link was removed, not followed";

  // The slide and its key are unchanged, so exactly one more render shows that neither memory nor
  // disk still answered, and that the project is no longer hidden.
  const std::size_t renders = rendered.size();
  auto after = PendingTask<Bytes>(store->getOrRender(api, "a", shown, [] { return true; }, {}));
  ASSERT_TRUE(pump([&] { return after.done(); }));
  EXPECT_TRUE(after.value().has_value());
  EXPECT_EQ(rendered.size(), renders + 1) << "a fresh render";
}

TEST_F(PreviewRebuildTest, TheCounterRisesAfterTheDeletionsAndAtTheEndAlsoWhenTheRunFails) {
  const PreviewProjects projects = testing::warmProjects(2, 2);
  auto warming = PendingTask<void>(store->precomputeProjects(api, projects));
  ASSERT_TRUE(pump([&] { return warming.done(); }));
  ASSERT_EQ(rendered.size(), 4u);
  const std::string cover = rendered.front();
  // State copied at the moment of the signal. The lambda is connected without a context object, so
  // Qt calls it directly during the emit, before the rebuild goes on.
  struct Seen {
    int value;
    bool coverOnDisk;
    std::size_t renders;
    bool running;
  };
  std::vector<Seen> seen;
  QObject::connect(store.get(), &Cache::rebuildCounterChanged, [&](int value) {
    seen.push_back({value, storedFile(cover), rendered.size(), store->rebuildRunning()});
  });
  auto run = rebuild(projects);
  ASSERT_TRUE(pump([&] { return run.done(); }));
  ASSERT_FALSE(run.failed());
  EXPECT_EQ(run.value().prepared, 4) << "deleted, so rendered again rather than reused";
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].value, 1);
  EXPECT_FALSE(seen[0].coverOnDisk) << "after the deletions";
  EXPECT_EQ(seen[0].renders, 4u) << "before the warm-up";
  EXPECT_EQ(seen[1].value, 2);
  // Four from the warm-up and four from the rebuild.
  EXPECT_EQ(seen[1].renders, 8u);
  EXPECT_FALSE(seen[1].running) << "the rebuild's fields are reset first";

  // A store whose folder cannot be made: the deletions fail, and so does the run.
  QFile blocker(temp.filePath("blocker"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  Cache::Environment environment;
  environment.cacheFolder = [this] { return temp.filePath("blocker/cache"); };
  Cache broken(std::move(environment), &budget);
  std::vector<int> raised;
  QObject::connect(&broken, &Cache::rebuildCounterChanged, [&](int value) { raised.push_back(value); });
  auto failing = PendingTask<KorvelPreviewRebuildResult>(broken.rebuildProjects(api, projects, nullptr, owner));
  ASSERT_TRUE(pump([&] { return failing.done(); }));
  EXPECT_TRUE(failing.failed());
  EXPECT_FALSE(broken.rebuildRunning());
  // One rise instead of two: the deletions failed, so only the one at the end of the run is left.
  // This store counts from its own start, apart from the fixture's.
  EXPECT_EQ(raised, std::vector<int>{1});
  // The retry may fail for the same reason as before. What matters is that its error is not the
  // refusal given while a rebuild is running, so the failed run gave up its place.
  auto retry = PendingTask<KorvelPreviewRebuildResult>(broken.rebuildProjects(api, projects, nullptr, owner));
  ASSERT_TRUE(pump([&] { return retry.done(); }));
  EXPECT_FALSE(retry.errorAs<StateException>().has_value()) << "not refused as another rebuild";
}

}  // namespace
}  // namespace korvel
