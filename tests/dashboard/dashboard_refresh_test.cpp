// The project list refresh, its debounce, the poll and the cached copy.

#include "dashboard_fixture.h"

#include "runtime/work_budget.h"

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;

class DashboardRefresh : public DashboardFixture {};

TEST_F(DashboardRefresh, SchedulesCoalesceIntoOneQuietRefresh) {
  start();
  const int before = gets();
  for (int i = 0; i < 10; ++i) {
    model->scheduleRefresh();
    clock.advance(5ms);
  }
  clock.advance(60ms);
  EXPECT_EQ(gets(), before + 1);
  clock.advance(500ms);
  EXPECT_EQ(gets(), before + 1);
}

TEST_F(DashboardRefresh, RequestDuringARefreshGivesExactlyOneQuietRefreshAfterIt) {
  start();
  hold = true;
  const int before = gets();
  PendingTask<void> loud(model->refresh(false));
  EXPECT_TRUE(model->fields().refreshing);
  clock.advance(3s);  // a poll tick
  model->scheduleRefresh();
  clock.advance(60ms);  // the timer's refresh folds into the running one too
  EXPECT_EQ(gets(), before + 1);
  EXPECT_TRUE(model->fields().refreshAgain);
  release(projects(2));
  ASSERT_TRUE(loud.done());
  EXPECT_FALSE(model->fields().refreshAgain);
  clock.advance(59ms);
  EXPECT_EQ(gets(), before + 1);
  clock.advance(1ms);
  EXPECT_EQ(gets(), before + 2);
  release(projects(2));
  clock.advance(2700ms);  // still before the next tick
  EXPECT_EQ(gets(), before + 2);
}

TEST_F(DashboardRefresh, ReplyArrivingDuringScrollIsDroppedAndRetriedAfterCalm) {
  start();
  hold = true;
  const int before = gets();
  PendingTask<void> quiet(model->refresh(true));
  KorvelScrollActivity::noteScroll();
  clock.advance(100ms);
  release(projects(3));
  ASSERT_TRUE(quiet.done());
  EXPECT_TRUE(model->fields().projects->empty());
  clock.advance(60ms);  // 160 ms after the scroll: still deferred
  EXPECT_EQ(gets(), before + 1);
  clock.advance(60ms);  // 220 ms: the retry reads again
  EXPECT_EQ(gets(), before + 2);
  release(projects(3));
  EXPECT_EQ(model->fields().projects->size(), 3u);

  // An open interaction lease defers the retry as a scroll does.
  {
    KorvelInteractionLease lease = KorvelWorkBudget::instance().interact();
    model->scheduleRefresh();
    clock.advance(300ms);
    EXPECT_EQ(gets(), before + 2);
  }
  clock.advance(60ms);
  EXPECT_EQ(gets(), before + 3);
}

struct PollCase {
  const char* name;
  bool inProcess;
  std::optional<QString> section;
  bool liveChanges;
  bool executing;
  std::vector<int> ticksWithGet;  // over ticks 1..15
  int pollTicks;                  // after 15 ticks
};

class DashboardPoll : public DashboardFixture, public ::testing::WithParamInterface<PollCase> {};

TEST_P(DashboardPoll, ReadsOnTheTicksItShould) {
  const PollCase& c = GetParam();
  if (c.inProcess) inProcess();
  api->liveChanges = c.liveChanges;
  reply = Json::array({project("a", 10)});
  if (c.executing) reply[0]["slides"][0]["status"] = "running";
  configuration.initialSection = c.section;
  start();
  const int before = gets();
  std::vector<int> ticks;
  for (int tick = 1; tick <= 15; ++tick) {
    const int count = gets();
    clock.advance(3s);
    if (gets() > count) ticks.push_back(tick);
  }
  EXPECT_EQ(ticks, c.ticksWithGet) << c.name;
  EXPECT_EQ(model->fields().pollTicks, c.pollTicks) << c.name;
  EXPECT_GE(gets(), before);
}

const std::vector<int> kEveryTick = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

INSTANTIATE_TEST_SUITE_P(
    Ticks, DashboardPoll,
    ::testing::Values(PollCase{"in_process_projects_idle", true, QStringLiteral("Projects"), false, false, {5, 10, 15}, 15},
                      PollCase{"in_process_batch", true, QStringLiteral("Batch"), false, false, kEveryTick, 0},
                      PollCase{"in_process_executing", true, std::nullopt, false, true, kEveryTick, 0},
                      PollCase{"remote", false, std::nullopt, false, false, kEveryTick, 0},
                      PollCase{"change_feed_online", false, std::nullopt, true, false, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DashboardRefresh, PollSkipsWhileCoveredInTheBackgroundOrLocked) {
  bool foreground = true, current = true;
  services.foreground = [&] { return foreground; };
  services.routeIsCurrent = [&] { return current; };
  start();
  auto countTick = [&] {
    const int count = gets();
    clock.advance(3s);
    return gets() - count;
  };
  EXPECT_EQ(countTick(), 1);
  foreground = false;
  EXPECT_EQ(countTick(), 0);
  foreground = true;
  current = false;
  EXPECT_EQ(countTick(), 0);
  current = true;
  configuration.busy = true;
  model->reconfigure(configuration);
  EXPECT_EQ(countTick(), 0);
}

// A page over the dashboard (a creation, a pushed route) holds its polls and scheduled refreshes,
// and a reply that comes back while it is covered; once it shows again it reads once and shows
// what changed meanwhile.
TEST_F(DashboardRefresh, ACoveredDashboardHoldsItsRefreshesAndReadsOnceWhenItShowsAgain) {
  bool current = true;
  services.routeIsCurrent = [&] { return current; };
  reply = projects(2);
  start();
  ASSERT_EQ(model->fields().projects->size(), 2u);
  const int before = gets();

  // Covered for less than a tick: nothing was held, so showing again reads nothing.
  current = false;
  clock.advance(2s);
  current = true;
  model->routeShown();
  clock.advance(100ms);
  EXPECT_EQ(gets(), before);

  // Covered over three ticks and a scheduled refresh while the library changed.
  current = false;
  reply = projects(3);
  clock.advance(9s);
  model->scheduleRefresh();
  clock.advance(60ms);
  EXPECT_EQ(gets(), before);
  model->routeShown();  // still covered
  clock.advance(60ms);
  EXPECT_EQ(gets(), before);
  current = true;
  model->routeShown();
  model->routeShown();
  clock.advance(60ms);
  EXPECT_EQ(gets(), before + 1);
  EXPECT_EQ(model->fields().projects->size(), 3u);
  model->routeShown();
  clock.advance(60ms);
  EXPECT_EQ(gets(), before + 1);

  // A quiet read under way as the page came over: its reply waits for the dashboard to show.
  hold = true;
  PendingTask<void> quiet(model->refresh(true));
  current = false;
  release(projects(4));
  ASSERT_TRUE(quiet.done());
  EXPECT_EQ(model->fields().projects->size(), 3u);
  current = true;
  model->routeShown();
  clock.advance(60ms);
  ASSERT_EQ(held.size(), 1u);
  release(projects(4));
  EXPECT_EQ(model->fields().projects->size(), 4u);
}

namespace {
// Runs `work` once the test lets it go, as a worker thread would hand it back later.
Task<> heldWork(std::function<void()> work, Completer<void> go) {
  co_await go.wait();
  work();
}
}  // namespace

// A long list is merged on a worker against the list shown when it started; a record the user
// edited meanwhile is merged again, not overwritten by the older copy the account still answered.
TEST_F(DashboardRefresh, AnEditMadeWhileALongListMergesOnTheWorkerIsKept) {
  api->workspace = "cloud:a1";
  std::deque<Completer<void>> waiting;
  bool holdWork = false;
  services.runWorker = [&](QString label, std::function<void()> work) -> Task<> {
    workers.push_back(label);
    if (!holdWork) return inline_(std::move(work));
    waiting.emplace_back();
    return heldWork(std::move(work), waiting.back());
  };
  Json list = projects(45);
  for (Json& record : list) record["revision"] = 1;
  reply = list;
  start();
  ASSERT_EQ(model->fields().projects->size(), 45u);
  const ProjectList first = model->fields().projects;

  holdWork = true;
  PendingTask<void> refreshing(model->refresh(true));
  ASSERT_EQ(waiting.size(), 1u);
  Json edited = *first->at(3);
  edited["name"] = "Edited here";
  edited["revision"] = 2;
  model->replaceProject(edited);
  for (int turns = 0; !waiting.empty() && turns < 5; ++turns) {
    Completer<void> next = waiting.front();
    waiting.pop_front();
    next.complete();
  }
  ASSERT_TRUE(refreshing.done());
  const ProjectList shown = model->fields().projects;
  ASSERT_EQ(shown->size(), 45u);
  EXPECT_EQ(text(*shown->at(3), "name"), "Edited here");
  EXPECT_EQ(shown->at(4), first->at(4));
}

TEST_F(DashboardRefresh, UnchangedReplyKeepsTheListAndWritesTheCacheOnlyWhenMissing) {
  reply = projects(3);
  start();
  const ProjectList first = model->fields().projects;
  ASSERT_EQ(first->size(), 3u);
  const QString key = "dashboard_projects_v1";
  ASSERT_TRUE(preferences->getString(key));
  EXPECT_EQ(parseJson(preferences->getString(key)->toStdString()), projectListJson(first));

  // The same records again: the very list, no rebuild, no write.
  preferences->failWrites = true;
  const int rebuilds = model->rebuilds();
  runTask(model->refresh(true));
  if (model->fields().error) ADD_FAILURE() << model->fields().error->toStdString();
  EXPECT_EQ(model->fields().projects, first);
  EXPECT_EQ(model->rebuilds(), rebuilds);
  EXPECT_FALSE(model->fields().error);

  // A missing copy is written even though nothing changed.
  preferences->failWrites = false;
  runTask(preferences->remove(key));
  runTask(model->refresh(true));
  EXPECT_EQ(model->fields().projects, first);
  EXPECT_TRUE(preferences->getString(key));

  // One changed record: a new list that keeps the other two records.
  reply[1]["name"] = "Renamed";
  runTask(model->refresh(true));
  const ProjectList second = model->fields().projects;
  ASSERT_NE(second, first);
  EXPECT_EQ(second->at(0), first->at(0));
  EXPECT_NE(second->at(1), first->at(1));
  EXPECT_EQ(second->at(2), first->at(2));
  EXPECT_NE(preferences->getString(key)->indexOf("Renamed"), -1);
}

TEST_F(DashboardRefresh, FortyProjectsAreMergedAndEncodedOnTheUiThreadFortyOneOnWorkers) {
  reply = projects(40);
  start();
  EXPECT_TRUE(workers.empty());
  reply = projects(41);
  runTask(model->refresh(true));
  EXPECT_EQ(workers, (std::vector<QString>{"Dashboard list", "Dashboard cache"}));
  EXPECT_EQ(parseJson(preferences->getString("dashboard_projects_v1")->toStdString())->size(), 41u);
}

TEST_F(DashboardRefresh, FailureShowsTheCloudCacheOnAnEmptyListAndRoutineNoticesClearTheError) {
  // A cloud copy without preview data starts empty; the failing first refresh then shows it.
  api->workspace = "cloud:a1";
  Json cached = project("c1", 5);
  cached["slides"][0].erase("grid_version");
  runTask(preferences->setString("dashboard_projects_v2_cloud:a1", QString::fromStdString(Json::array({cached}).dump())));
  failure = "HTTP 500";
  start();
  ASSERT_EQ(model->fields().projects->size(), 1u);
  EXPECT_EQ(text(*model->fields().projects->at(0), "id"), "c1");
  EXPECT_EQ(model->fields().error, QString(kDashboardRefreshFailed));

  // With a list shown the same failure only sets the error; a routine notice clears it.
  reply = Json::array({project("n1", 9)});
  failure.reset();
  runTask(model->refresh(true));
  ASSERT_EQ(text(*model->fields().projects->at(0), "id"), "n1");
  EXPECT_FALSE(model->fields().error);
  failure = "HTTP 500";
  runTask(model->refresh(true));
  EXPECT_EQ(text(*model->fields().projects->at(0), "id"), "n1");
  EXPECT_EQ(model->fields().error, QString(kDashboardRefreshFailed));
  failure = "  cannot reach the BACKEND. Start it on this computer, then check the server address and\n connection token in Settings. ";
  runTask(model->refresh(true));
  EXPECT_FALSE(model->fields().error);
}

TEST_F(DashboardRefresh, ReplyThatIsNotAListOfMapsLosesNothingShown) {
  reply = projects(2);
  start();
  const ProjectList shown = model->fields().projects;
  for (Json bad : {Json{{"projects", 1}}, Json::array({1, 2}), Json("text")}) {
    reply = bad;
    runTask(model->refresh(true));
    EXPECT_EQ(model->fields().projects, shown) << bad.dump();
    EXPECT_EQ(model->fields().error, QString(kDashboardRefreshFailed)) << bad.dump();
  }
}

TEST_F(DashboardRefresh, WorkspaceChangeMidRequestDropsTheReplyAndLeavesTheNewKeyAlone) {
  api->workspace = "cloud:a1";
  reply = projects(1);
  start();
  hold = true;
  PendingTask<void> refreshing(model->refresh(true));
  api->workspace = "cloud:b2";
  release(projects(4));
  ASSERT_TRUE(refreshing.done());
  EXPECT_EQ(model->fields().projects->size(), 1u);
  EXPECT_FALSE(preferences->containsKey("dashboard_projects_v2_cloud:b2"));
  EXPECT_FALSE(model->fields().error);
  EXPECT_FALSE(model->fields().refreshing);
}

TEST_F(DashboardRefresh, AcknowledgesIdsAndOriginsAfterTheFirstColon) {
  Json record = project("p1", 1);
  record["_network_origin"] = "dev:src:rest";
  Json bare = project("p2", 2);
  bare["_network_origin"] = "nocolon";
  reply = Json::array({record, bare});
  start();
  ASSERT_FALSE(queue->acknowledged.empty());
  EXPECT_EQ(queue->acknowledged.back(), (std::set<std::string>{"p1", "src:rest", "p2", ""}));
}

TEST_F(DashboardRefresh, RefusedAcknowledgementStillShowsTheListAndTriesAgain) {
  queue->refuse = true;
  reply = projects(2);
  start();
  EXPECT_EQ(model->fields().projects->size(), 2u);
  EXPECT_FALSE(model->fields().error);
  reply = projects(3);
  runTask(model->refresh(true));
  EXPECT_EQ(model->fields().projects->size(), 3u);
  EXPECT_FALSE(model->fields().error);
  EXPECT_EQ(queue->acknowledged.size(), 2u);
  EXPECT_FALSE(logs.empty());
}

TEST_F(DashboardRefresh, CloudReplaceKeepsAShownRecordOfHigherRevision) {
  api->workspace = "cloud:a1";
  Json a = project("a", 2), b = project("b", 1);
  a["revision"] = 3;
  b["revision"] = 3;
  reply = Json::array({a, b});
  start();
  hold = true;
  PendingTask<void> refreshing(model->refresh(true));
  Json newer = a;
  newer["revision"] = 5;
  newer["name"] = "Edited here";
  model->replaceProject(newer);  // another path shows a newer record meanwhile
  Json staleA = a, freshB = b;
  freshB["revision"] = 4;
  freshB["name"] = "Edited there";
  release(Json::array({staleA, freshB}));
  ASSERT_TRUE(refreshing.done());
  const auto& shown = *model->fields().projects;
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(text(*shown[0], "name"), "Edited here");
  EXPECT_EQ(text(*shown[1], "name"), "Edited there");
}

TEST_F(DashboardRefresh, NothingWithoutConnectionOrHandler) {
  configuration.online = false;
  start();
  runTask(model->refresh(false));
  EXPECT_EQ(gets(), 0);
  EXPECT_FALSE(model->fields().error);
  EXPECT_EQ(requests.size(), 0u);
  inProcess();
  runTask(model->refresh(false));
  EXPECT_EQ(requests, std::vector<std::string>{"GET /projects?dashboard=1"});
}

}  // namespace
}  // namespace korvel::testing
