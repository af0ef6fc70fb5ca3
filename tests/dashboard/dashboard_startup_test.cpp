// The dashboard's first show, start-up load, new configurations, blocking actions and disposal.

#include "dashboard_fixture.h"

#include "demo/korvel_showcase_backend.h"

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;

// Runs the dashboard model from its first show to its disposal against in-memory preferences, a
// fake back end and a clock that moves by hand. Cached data, services and configuration are put in
// place first, then start() builds the model and begins its first read. Setting hold keeps that
// read unanswered until release() supplies the list, which separates what the cache shows from
// what the reply shows. gets() counts reads, rebuilds() counts view changes, and advancing the
// clock fires delayed work at known moments. Tests that loop over cases reset the model between
// passes.
class DashboardStartup : public DashboardFixture {};

Task<> nothing() { co_return; }
Task<> refuse() {
  throw ApiException("The server said no.");
  // Unreachable, but it makes this function a coroutine, so the exception is carried by the
  // returned task and surfaces where that is awaited rather than at the call.
  co_return;
}
// Has nothing to list; it serves as a listener target whose count can be read before and after
// disposal.
struct EmptyLedger final : DashboardExportLedger {
  Json entries() const override { return Json::array(); }
};

TEST_F(DashboardStartup, CachedListShowsBeforeTheFirstRead) {
  api->workspace = "cloud:a1";
  const Json cached = Json::array({project("old", 1), project("new", 2)});
  runTask(preferences->setString("dashboard_projects_v2_cloud:a1", QString::fromStdString(cached.dump())));
  // The key without a workspace holds an empty list, so reading it in place of the cloud:a1 key
  // would show no projects and fail the size check.
  runTask(preferences->setString("dashboard_projects_v1", "[]"));
  // Must be set before start(), which issues the first read; an answered read would replace the
  // cached list being checked.
  hold = true;
  start();
  ASSERT_EQ(gets(), 1);  // the first read is still out
  const auto& shown = *model->fields().projects;
  ASSERT_EQ(shown.size(), 2u);
  // The copy was stored with "old" (1) ahead of "new" (2), so loading it has to sort it and not
  // just keep the stored order.
  EXPECT_EQ(text(*shown[0], "id"), "new");  // newest first
  EXPECT_TRUE(model->fields().preferencesApplied);
}

// The demo's back end starts afresh in every process: a list an earlier process cached is never
// shown (it names slideshows and states the back end no longer holds), and none is kept.
TEST_F(DashboardStartup, TheDemoShowsNoCachedListAndKeepsNone) {
  api->workspace = "cloud:demo";
  session->isDemo = true;
  const Json stale = Json::array({project("renamed-last-time", 5)});
  runTask(preferences->setString("dashboard_projects_v2_cloud:demo", QString::fromStdString(stale.dump())));
  hold = true;
  start();
  ASSERT_EQ(gets(), 1);
  EXPECT_TRUE(model->fields().projects->empty()) << "the stale copy is shown while the first read is out";
  // The stale copy is removed before the reply arrives, so a key found at the end could come only
  // from a write made after the read.
  runTask(preferences->remove("dashboard_projects_v2_cloud:demo"));
  release(Json::array({project("fresh", 1)}));
  processEvents();
  ASSERT_EQ(model->fields().projects->size(), 1u);
  EXPECT_EQ(text(*model->fields().projects->front(), "id"), "fresh");
  EXPECT_FALSE(preferences->containsKey("dashboard_projects_v2_cloud:demo")) << "the demo wrote a copy for the next start";
}

TEST_F(DashboardStartup, CachesThatCannotBeShownStartEmpty) {
  Json noPreview = project("c1", 1);
  // Without grid_version on its first slide the project is left out of a cloud list, yet the same
  // record still shows on the device: the same text gives 0 and 1 below.
  noPreview["slides"][0].erase("grid_version");
  Json damaged = project("c3", 3);
  // A number stands where a slide object belongs, so the record is valid JSON but its slide list
  // cannot be read.
  damaged["slides"] = Json::array({7});
  struct Case {
    const char* name;
    // No value selects the device's own list; a string selects that cloud workspace. This also
    // decides which cache key the text is stored under.
    std::optional<std::string> workspace;
    std::string text;
    std::size_t shown;
  } cases[] = {
      {"cloud_without_preview_data", "cloud:a1", Json::array({noPreview}).dump(), 0},
      {"device_without_preview_data", std::nullopt, Json::array({noPreview}).dump(), 1},
      {"not_json", std::nullopt, "[{", 0},
      {"not_a_list_of_maps", std::nullopt, "[1,2]", 0},
      // One record with a damaged slide list is left out; the rest of the copy still shows.
      {"cloud_damaged_slides", "cloud:a1", Json::array({project("c2", 2), damaged}).dump(), 1},
      {"device_damaged_slides", std::nullopt, Json::array({damaged, project("c2", 2)}).dump(), 1},
  };
  for (const Case& c : cases) {
    api->workspace = c.workspace;
    // A fresh store for each case keeps a copy cached by an earlier one from being counted here.
    preferences = std::make_shared<MemoryPreferenceStore>();
    // The key is derived from the api, so the workspace has to be set before this line.
    runTask(preferences->setString(dashboardProjectCacheKey(*api), QString::fromStdString(c.text)));
    hold = true;
    start();
    EXPECT_EQ(model->fields().projects->size(), c.shown) << c.name;
    EXPECT_TRUE(model->fields().preferencesApplied) << c.name;
    // The held read is answered before the model goes, so no pending request carries over into the
    // next case.
    release(Json::array());
    model.reset();
  }
}

TEST_F(DashboardStartup, AccountChangeDuringTheSettingsLoadAppliesNothing) {
  KorvelPreferenceScope::activate(QStringLiteral("first"));
  // A list is cached so that the empty result below means it was withheld, not that there was
  // nothing to show.
  runTask(preferences->setString("dashboard_projects_v1", QString::fromStdString(Json::array({project("a", 1)}).dump())));
  Completer<void> placement;
  // Start-up is suspended here until placement completes, which leaves a gap for the account to
  // change while the settings are still loading.
  services.loadPlacementSetting = [&placement] { return placement.wait(); };
  int ready = 0;
  configuration.onFirstViewReady = [&ready] { ++ready; };
  start();
  KorvelPreferenceScope::activate(QStringLiteral("second"));
  placement.complete();
  processEvents();
  EXPECT_FALSE(model->fields().preferencesApplied);
  EXPECT_TRUE(model->fields().projects->empty());
  EXPECT_EQ(model->fields().profileName, "Your korvel");
  // The abandoned start-up goes no further: besides leaving the fields at their defaults, it sends
  // no read and does not report a first view.
  EXPECT_EQ(gets(), 0);
  EXPECT_EQ(ready, 0);
}

TEST_F(DashboardStartup, InProcessListEndsTheOverlayAfterTheFirstRefreshRemoteAtOnce) {
  for (bool local : {true, false}) {
    // Clears the store that the first pass installed, so that the second pass runs against a
    // remote list.
    api->localStore.reset();
    if (local) inProcess();
    hold = true;
    int ready = 0;
    configuration.onFirstViewReady = [&ready] { ++ready; };
    start();
    // With the read still held, the in-process list has not reported ready (0) while the remote
    // one has (1). After the release both stand at 1, so the remote refresh does not report a
    // second time.
    EXPECT_EQ(ready, local ? 0 : 1) << local;
    release(projects(1));
    EXPECT_EQ(ready, 1) << local;
    model.reset();
  }
}

TEST_F(DashboardStartup, FailedFirstRefreshStillEndsTheOverlay) {
  inProcess();
  failure = "HTTP 500";
  int ready = 0;
  configuration.onFirstViewReady = [&ready] { ++ready; };
  start();
  // Readiness depends on the refresh ending, not on its success; otherwise a failing back end
  // would leave the overlay up for good.
  EXPECT_EQ(ready, 1);
}

TEST_F(DashboardStartup, DemoShowsTheSampleExportAndProfileWithTheTutorialDismissed) {
  installShowcaseBackend(*api);
  session->isDemo = true;
  services.demoSampleExports = [] { return KorvelShowcaseBackend::instance().sampleExports(); };
  services.demoProjectIds = [] {
    std::vector<std::string> ids;
    for (Json* p : KorvelShowcaseBackend::instance().activeProjects()) ids.push_back(text(*p, "id"));
    return ids;
  };
  configuration.online = true;
  start();
  const DashboardFields& f = model->fields();
  ASSERT_EQ(f.exports.size(), 1u);
  EXPECT_EQ(f.exports[0].projectId, text(*KorvelShowcaseBackend::instance().activeProjects()[0], "id"));
  EXPECT_EQ(f.tiktokBio, "Curating clean TikTok Shop product stories & daily finds");
  EXPECT_TRUE(f.tiktokVerified);
  EXPECT_NE(f.profileName, "Your korvel");
  ASSERT_EQ(f.pinnedProjectOrigins.size(), 2u);
  // Two origins are pinned but the grid takes just the first, so the two lists are not
  // interchangeable.
  EXPECT_EQ(f.gridPinOrigins, std::vector<std::string>{f.pinnedProjectOrigins[0]});
  // No tutorial preference was stored by this test; the dismissed state comes with the demo
  // session.
  EXPECT_TRUE(f.tutorialDismissed);
  EXPECT_FALSE(model->showsTourCard());
  EXPECT_FALSE(f.projects->empty());
}

TEST_F(DashboardStartup, WelcomeTourCompletesWhenDismissedHereAndOpensOtherwise) {
  for (bool dismissed : {true, false}) {
    preferences = std::make_shared<MemoryPreferenceStore>();
    runTask(preferences->setBool("korvel_tutorial_v1", dismissed));
    // The session outlives each model, so its pending flag and completion count are set again for
    // every pass.
    session->pending = true;
    session->completed = 0;
    int opened = 0;
    services.openTutorial = [&opened] { ++opened; };
    start();
    processEvents();
    // A tour already dismissed on this device is marked complete without being opened (1 and 0);
    // otherwise it opens once and is not yet complete (0 and 1).
    EXPECT_EQ(session->completed, dismissed ? 1 : 0) << dismissed;
    EXPECT_EQ(opened, dismissed ? 0 : 1) << dismissed;
    model.reset();
  }
}

TEST_F(DashboardStartup, ProfileFallsBackToTheStoredValuesAndIsApplied) {
  // Each stored value is judged by itself: the blank name and the negative follower count are
  // dropped and colour 9 becomes 3, while the handle and the 7 likes are kept.
  runTask(preferences->setString("creator_profile_v1",
                                 R"({"name":"  ","color":9,"tiktok_handle":"h","tiktok_followers":-1,"tiktok_likes":7})"));
  // Loading fails through the task, because co_return makes load() a coroutine. The profile must
  // then come from the preferences, since values() has nothing to offer.
  struct FailingProfile final : DashboardCreatorProfile {
    Task<> load() override { throw std::runtime_error("unreadable"); co_return; }
    Json values() const override { return Json::object(); }
    std::shared_ptr<const QByteArray> avatarBytes() const override { return nullptr; }
    Task<> cacheAvatar(bool) override { co_return; }
    Task<> synchronize(std::shared_ptr<KorvelApi>) override { co_return; }
    Task<> update(Json) override { co_return; }
  };
  services.creatorProfile = std::make_shared<FailingProfile>();
  start();
  const DashboardFields& f = model->fields();
  EXPECT_EQ(f.profileName, "Your korvel");
  EXPECT_EQ(f.profileColor, 3);
  EXPECT_EQ(f.tiktokHandle, "h");
  EXPECT_FALSE(f.tiktokFollowers);
  EXPECT_EQ(f.tiktokLikes, 7);
}

TEST_F(DashboardStartup, NewConfigurationMovesTabRefreshesAndReloadsTheNewScope) {
  configuration.initialTab = 4;
  reply = projects(1);
  start();
  EXPECT_EQ(model->fields().tab, 4);

  // A new remembered tab slides back and clears the search.
  configuration.initialTab = 1;
  model->reconfigure(configuration);
  EXPECT_EQ(model->fields().tab, 1);
  // Going from tab 4 to tab 1 moves to a lower index, which gives -1.
  EXPECT_EQ(model->fields().slideDirection, -1);

  // A library change schedules one quiet refresh.
  int before = gets();
  configuration.libraryRevision = 7;
  model->reconfigure(configuration);
  // The refresh waits on a timer: nothing is read during reconfigure() itself, and one read
  // follows within 60 ms.
  EXPECT_EQ(gets(), before);
  clock.advance(60ms);
  EXPECT_EQ(gets(), before + 1);

  // A workspace change shows the new scope's copy at once, then reads.
  runTask(preferences->setString("dashboard_projects_v2_w2",
                                 QString::fromStdString(Json::array({project("w2a", 1), project("w2b", 2)}).dump())));
  hold = true;
  before = gets();
  // The configuration is unchanged here; the workspace is changed on the api, so reconfigure() has
  // to compare the scope as well as its argument.
  api->workspace = "w2";
  model->reconfigure(configuration);
  // The reply used so far holds one project, so two can only be the cached list of w2, shown while
  // the read is held.
  EXPECT_EQ(model->fields().projects->size(), 2u);
  EXPECT_EQ(gets(), before + 1);
  release(projects(1));

  // Coming online reads again; staying online does not.
  hold = false;
  configuration.online = false;
  model->reconfigure(configuration);
  // Counted after going offline, so the single extra read belongs to the change back to online.
  before = gets();
  configuration.online = true;
  model->reconfigure(configuration);
  EXPECT_EQ(gets(), before + 1);
  model->reconfigure(configuration);
  EXPECT_EQ(gets(), before + 1);
}

TEST_F(DashboardStartup, RunIsNotReentrantAndShowsItsFailure) {
  start();
  Completer<void> first;
  int second = 0;
  // The action stays suspended on the completer, which keeps the model locked while the second run
  // is tried.
  PendingTask<void> running(model->run([&first] { return first.wait(); }, "Working…"));
  EXPECT_TRUE(model->locked());
  EXPECT_EQ(model->fields().runningMessage, "Working…");
  auto secondAction = [&second] {
    ++second;
    return nothing();
  };
  // This run finishes while the first is still pending, without calling its action: a second
  // action is turned away, not queued behind the first.
  runTask(model->run(secondAction));
  EXPECT_EQ(second, 0);
  first.complete();
  ASSERT_TRUE(running.done());
  EXPECT_FALSE(model->locked());

  runTask(model->run(refuse));
  // The exception's text becomes the error shown, and run() does not pass it on to its caller; the
  // running state is cleared on this path too.
  EXPECT_EQ(model->fields().error, "The server said no.");
  EXPECT_FALSE(model->fields().running);
}

TEST_F(DashboardStartup, BatchChangesWaitForTheScrollToEnd) {
  auto tasks = quietTasks(api);
  configuration.overlayTasks = tasks.get();
  start();
  int rebuilds = model->rebuilds();
  KorvelScrollActivity::noteScroll();
  // Two notices from different sources arrive during one scroll and must end in a single rebuild.
  queue->notify();
  Q_EMIT tasks->notified();
  EXPECT_EQ(model->rebuilds(), rebuilds);
  clock.advance(100ms);
  EXPECT_EQ(model->rebuilds(), rebuilds);
  // Now 200 ms after the scroll, past the 180 ms of stillness; at 100 ms the change was still held
  // back. The further second shows that no second rebuild was left waiting.
  clock.advance(100ms);
  EXPECT_EQ(model->rebuilds(), rebuilds + 1);
  clock.advance(1s);
  EXPECT_EQ(model->rebuilds(), rebuilds + 1);
}

TEST_F(DashboardStartup, ForegroundAndLibraryChangesRefreshOnceAfterTheScroll) {
  reply = projects(1);
  start();
  // Keeps the list object itself, so the later comparison detects a replacement even if the
  // contents were equal.
  const ProjectList shown = model->fields().projects;
  int before = gets();
  model->lifecycleChanged(true);
  clock.advance(60ms);
  EXPECT_EQ(gets(), before + 1);
  model->lifecycleChanged(false);
  clock.advance(100ms);
  EXPECT_EQ(gets(), before + 1);

  // A library change during a scroll: one refresh once the scroll has been still for 180 ms.
  before = gets();
  reply = projects(2);
  KorvelScrollActivity::noteScroll();
  configuration.libraryRevision = 1;
  model->reconfigure(configuration);
  // Two revisions within one scroll are folded into one refresh.
  configuration.libraryRevision = 2;
  model->reconfigure(configuration);
  // At 120 ms the 180 ms of stillness has not passed, so the old list object stays. The next step
  // reaches 240 ms, and one read brings in the new list.
  clock.advance(120ms);
  EXPECT_EQ(gets(), before);
  EXPECT_EQ(model->fields().projects, shown);
  clock.advance(120ms);
  EXPECT_EQ(gets(), before + 1);
  EXPECT_EQ(model->fields().projects->size(), 2u);
}

TEST_F(DashboardStartup, DisposalRemovesEveryListenerAndTimer) {
  auto tasks = quietTasks(api);
  auto ledger = std::make_shared<EmptyLedger>();
  configuration.overlayTasks = tasks.get();
  configuration.exportLedger = ledger;
  start();
  // The counts of one show that listeners were really attached, so the zeros after disposal mean
  // removal.
  EXPECT_EQ(queue->listenerCount(), 1u);
  EXPECT_EQ(ledger->listenerCount(), 1u);
  EXPECT_EQ(profile->listenerCount(), 1u);
  // Leaves a refresh timer armed, so that dispose() has something to cancel.
  model->scheduleRefresh();
  model->dispose();
  EXPECT_EQ(queue->listenerCount(), 0u);
  const int rebuilt = model->rebuilds();
  // The sender is still alive and emits after disposal; an unchanged rebuild count shows that the
  // model no longer reacts to it.
  Q_EMIT tasks->notified();
  EXPECT_EQ(model->rebuilds(), rebuilt);
  EXPECT_EQ(ledger->listenerCount(), 0u);
  EXPECT_EQ(profile->listenerCount(), 0u);
  const int before = gets();
  clock.advance(10s);
  EXPECT_EQ(gets(), before);
  EXPECT_EQ(clock.pendingTimers(), 0);
}

}  // namespace
}  // namespace korvel::testing
