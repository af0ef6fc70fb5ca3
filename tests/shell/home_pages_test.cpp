/*
 * Drives HomePages over a fake home, a fake clock and a project server that answers from tables. A
 * test changes the home's state through the fixture; the fake home reports the change to
 * HomePages, its observer, which keeps the page that was left in a bounded history. The tests then
 * go back, open a project or use the create button, and read the outcome from the home's state and
 * notices, the paths the server was asked for and the callbacks noted by the fixture. A gate or
 * reply has to be in its table before the request that should meet it.
 */
#include "shell/home_pages.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/completer.h"
#include "shell/korvel_navigation.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_home_core.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::FakeClock;
using testing::FakeHome;

// Answers GET /projects/<id> from a table; a gate holds a reply until the test opens it.
class ProjectServer final : public LocalImageStore {
 public:
  // Accepts each path, since request() also has an answer for a project that is not in the table.
  bool handles(const std::string&) const override { return true; }
  Task<Json> request(std::string, std::string path, Body, std::optional<KorvelQuery>) override {
    // Noted before the wait and the failure, so a test can also see a request that is held back or
    // fails.
    paths.push_back(path);
    // count() comes first because operator[] would add a gate nobody opens. The completer is
    // copied, so the wait does not hang on the map's entry.
    auto gate = gates.count(path) ? std::optional<Completer<void>>(gates[path]) : std::nullopt;
    if (gate) co_await gate->wait();
    // Read after the gate and before the table: a failing server fails even for a project that has
    // a reply.
    if (failing) throw ApiException("Cannot reach the backend");
    // "/projects/" is 10 characters long, so "/projects/p1" is answered with the id "p1". The
    // "fresh" mark tells such a record from a copy the home had saved.
    co_return replies.count(path) ? replies[path] : Json{{"id", path.substr(10)}, {"fresh", true}};
  }
  Task<QByteArray> bytes(std::string) override { co_return QByteArray(); }
  std::map<std::string, Json> replies;
  std::map<std::string, Completer<void>> gates;
  std::vector<std::string> paths;
  bool failing = false;
};


// The context's callbacks hold this, so the fixture must stay where it was made. The pages and the
// navigation are declared after the stack, clock and home they point to, and so are destroyed
// before them.
struct Pages {
  FakeClock clock;
  FakeHome home;
  std::shared_ptr<ProjectServer> server = std::make_shared<ProjectServer>();
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  // Read anew at each call of draftWorkspace, so a test switches the workspace by assigning to it.
  QString scope = QStringLiteral("ws-1");
  KorvelRouteStack stack;
  std::unique_ptr<KorvelNavigationController> nav;
  std::unique_ptr<HomePages> pages;
  std::vector<std::string> calls;
  std::vector<std::pair<std::string, Json>> events;
  Pages() {
    api->localStore = server;
    // The base route. A page that a test pushes on top of it makes the count 2.
    stack.push(RouteOptions{}, {});
    nav = std::make_unique<KorvelNavigationController>(stack, clock, nullptr);
    HomePagesContext c;
    c.api = [this] { return api; };
    c.draftWorkspace = [this] { return scope; };
    c.navigation = [this] { return nav.get(); };
    c.saveDraft = [this] { calls.push_back("saveDraft"); };
    c.beginCreation = [this]() -> Task<> {
      calls.push_back("beginCreation");
      co_return;
    };
    c.beginBatchCreation = [this]() -> Task<> {
      calls.push_back("beginBatchCreation");
      co_return;
    };
    c.resetPageScrollAfterBuild = [this] { calls.push_back("scroll"); };
    c.record = [this](const std::string& name, const Json& fields) { events.emplace_back(name, fields); };
    c.clock = &clock;
    pages = std::make_unique<HomePages>(std::move(c));
    // The link is needed both ways: HomePages changes the home through attach(), and hears of
    // changes as its observer. Both stand before a test's first change, or that page would be
    // missing from the history.
    pages->attach(&home);
    home.observer = pages.get();
  }
  void go(const std::function<void(HomeState&)>& f) { home.changeState(f); }
  // An empty project gives a null record, as in a creation step that has no project yet; "p1"
  // gives the id "p1" with the name "saved p1".
  void workflow(int stage, std::string project) {
    go([&](HomeState& s) {
      s.dashboard = false;
      s.stage = stage;
      s.project = project.empty() ? Json() : Json{{"id", project}, {"name", "saved " + project}};
    });
  }
};

TEST(HomePages, HistoryRecordsThePageLeftBoundedAndByKey) {
  Pages p;
  // equal keys record nothing: a setup edit on the same stage
  p.workflow(0, "");
  // The one entry is the page the home started on, left by the step to stage 0.
  ASSERT_EQ(p.pages->history().entries().size(), 1u);
  p.go([](HomeState& s) { s.scene = 3; });
  EXPECT_EQ(p.pages->history().entries().size(), 1u);
  // a snapshot keeps its own copy of the setup
  p.go([](HomeState& s) { s.stage = 1; });
  // This edits the setup of the current page, stage 1; the entry for stage 0 must still say 3.
  p.go([](HomeState& s) { s.scene = 9; });
  EXPECT_EQ(p.pages->history().previous()->setup["scene"], 3);
  // the 101st entry drops the oldest
  for (int i = 0; i < 120; ++i) p.go([i](HomeState& s) {
    s.dashboard = true;
    s.tab = i % 2 ? 1 : 3;
  });
  EXPECT_EQ(p.pages->history().entries().size(), 100u);
  // a change of workspace with the page empties it
  p.go([&](HomeState& s) {
    p.scope = "ws-2";
    s.tab = 4;
  });
  EXPECT_FALSE(p.pages->history().canGoBack());
}

TEST(HomePages, BackRestoresThePreviousPage) {
  // After the two projects, failing sets up the server; the three flags behind it are the expected
  // results.
  struct Case {
    const char* name;
    std::string previousProject, currentProject;
    bool failing;
    bool reread;
    bool notice;
    bool freshRecord;
  };
  const std::vector<Case> cases = {
      {"same project keeps the setup", "p1", "p1", false, false, false, false},
      {"another project is re-read", "p1", "p2", false, true, false, true},
      {"a failed re-read shows the saved copy", "p1", "p2", true, true, true, false},
  };
  for (const auto& c : cases) {
    Pages p;
    p.workflow(4, c.previousProject);
    p.go([](HomeState& s) { s.scene = 5; });
    // Leaves the review for the dashboard. The history now holds the start page and the review, so
    // going back once must leave one entry, the start page.
    p.go([&](HomeState& s) {
      s.dashboard = true;
      s.tab = 1;
      // The home now holds another project, so the setup kept for the previous one no longer
      // matches it and the record has to be read again.
      if (c.currentProject != c.previousProject) s.project = Json{{"id", c.currentProject}};
    });
    p.server->failing = c.failing;
    testing::runTask(p.pages->backToPreviousPage());
    const HomeState& s = p.home.s;
    EXPECT_FALSE(s.dashboard) << c.name;
    EXPECT_EQ(s.stage, 4) << c.name;
    EXPECT_EQ(!p.server->paths.empty(), c.reread) << c.name;
    if (c.reread) EXPECT_EQ(p.server->paths[0], "/projects/" + c.previousProject) << c.name;
    EXPECT_EQ(!p.home.notices.empty(), c.notice) << c.name;
    if (c.notice) EXPECT_EQ(p.home.notices[0], kSavedProjectCopyText);
    EXPECT_EQ(s.project.value("fresh", false), c.freshRecord) << c.name;
    EXPECT_EQ(text(s.project, "id"), c.previousProject) << c.name;
    // the restored page left the history, and the restore recorded nothing
    EXPECT_EQ(p.pages->history().entries().size(), 1u) << c.name;
    EXPECT_TRUE(p.pages->history().previous()->dashboard) << c.name;
    EXPECT_FALSE(p.pages->goingBack()) << c.name;
  }
}

TEST(HomePages, BackAcrossAWorkspaceChangeEmptiesTheHistoryOnly) {
  Pages p;
  p.go([](HomeState& s) { s.tab = 1; });
  p.go([](HomeState& s) { s.tab = 3; });
  // Set outside go(), so the home reports no change; going back has to notice the other workspace
  // by itself.
  p.scope = "ws-other";
  testing::runTask(p.pages->backToPreviousPage());
  EXPECT_FALSE(p.pages->history().canGoBack());
  EXPECT_EQ(p.home.s.tab, 3);
}

TEST(HomePages, OnlyTheLaterOfTwoOpeningsApplies) {
  Pages p;
  Completer<void> first;
  p.server->gates["/projects/a"] = first;
  // The table is keyed by the encoded path. Without this entry the default reply would return the
  // encoded text as the id.
  p.server->replies["/projects/b%2F..%2Fx"] = Json{{"id", "b/../x"}};
  // Starts the opening of "a" and leaves it waiting at its gate, while the opening of "b/../x"
  // below runs to its end. The reply for "a" then comes last and must be dropped.
  auto one = testing::PendingTask(p.pages->openDashboardProject(Json{{"id", "a"}}, std::nullopt));
  testing::runTask(p.pages->openDashboardProject(Json{{"id", "b/../x"}}, std::nullopt));
  first.complete();
  ASSERT_TRUE(one.done());
  EXPECT_EQ(text(p.home.s.project, "id"), "b/../x");
  // the id is one encoded path segment
  EXPECT_EQ(p.server->paths.back(), "/projects/b%2F..%2Fx");
  EXPECT_EQ(p.home.s.stage, 4);
  EXPECT_FALSE(p.home.s.dashboard);
  // One event for two openings: the one that was overtaken records nothing.
  ASSERT_EQ(p.events.size(), 1u);
  EXPECT_EQ(p.events[0].first, "ui.project_open");
}

TEST(HomePages, NavigateRefusedByAPageKeepsEverything) {
  Pages p;
  p.workflow(2, "");
  const RouteId editor = p.stack.push(RouteOptions{}, {});
  // The handler answers false, so the page refuses to close. Navigation must then stop before it
  // touches the home's state or the stack.
  p.nav->setCloseHandler(editor, &p, []() -> Task<bool> { co_return false; });
  testing::runTask(p.pages->navigateKorvel(1, std::nullopt));
  ASSERT_EQ(p.home.notices.size(), 1u);
  EXPECT_EQ(p.home.notices[0], kFinishEditorText);
  EXPECT_FALSE(p.home.s.dashboard);
  EXPECT_EQ(p.stack.count(), 2);
}

TEST(HomePages, CreateButtonByPlace) {
  struct Case {
    const char* name;
    bool dashboard;
    int stage;
    std::optional<QString> section;
    const char* expected;
    // section is what the caller passes to navigateKorvel, shown is what the home's state holds;
    // shown matters when the caller names none.
    std::optional<QString> shown = std::nullopt;  // the dashboard's section
  };
  for (const auto& c : {Case{"dashboard", true, 0, std::nullopt, "beginCreation"},
                        Case{"batch section", true, 0, QStringLiteral("Batch"), "beginBatchCreation"},
                        // The bars' create button names no section: the one shown counts.
                        Case{"batch section shown", true, 0, std::nullopt, "beginBatchCreation", QStringLiteral("Batch")},
                        Case{"exports shown", true, 0, std::nullopt, "beginCreation", QStringLiteral("Exports")},
                        Case{"creation in progress", false, 2, std::nullopt, ""},
                        Case{"review", false, 4, std::nullopt, "beginCreation"}}) {
    Pages p;
    p.go([&](HomeState& s) {
      s.dashboard = c.dashboard;
      s.stage = c.stage;
      s.section = c.shown;
    });
    testing::runTask(p.pages->navigateKorvel(2, c.section));
    // Compares the last call, since others such as saveDraft may come before it. An empty
    // expectation means that nothing was called at all.
    EXPECT_EQ(p.calls.empty() ? "" : p.calls.back(), std::string(c.expected)) << c.name;
  }
}

TEST(HomePages, ReturnToDashboardOnABatchProjectLandsOnTheBatchSection) {
  Pages p;
  p.go([](HomeState& s) {
    s.dashboard = false;
    s.project = Json{{"id", "b1"}, {"batch_mode", true}};
  });
  p.pages->returnToDashboard();
  EXPECT_TRUE(p.home.s.dashboard);
  EXPECT_TRUE(p.home.s.batchSection);
  // busy: the notice names the action and nothing moves
  Pages q;
  q.go([](HomeState& s) {
    s.dashboard = false;
    s.busy = true;
    s.busyLabel = "Creating slideshow…";
  });
  q.pages->returnToDashboard();
  EXPECT_FALSE(q.home.s.dashboard);
  ASSERT_EQ(q.home.notices.size(), 1u);
  // The notice is the busy label followed by " Please wait."
  EXPECT_EQ(q.home.notices[0], "Creating slideshow… Please wait.");
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

// A creation that makes its project leaves its steps behind: back from the new review goes to the
// page it began on, whether the dashboard or another project's review; opening a project from a
// step keeps that step.
TEST(HomePages, BackFromANewProjectSkipsTheCreationSteps) {
  struct Case {
    const char* name;
    std::string startProject;  // empty: the dashboard
    bool dashboardBefore;
  };
  const std::vector<Case> cases = {
      {"from the dashboard", "", true},
      {"from another review", "p0", false},
  };
  for (const auto& c : cases) {
    Pages p;
    if (!c.dashboardBefore) p.workflow(4, c.startProject);
    // Each stage is a page of its own, so these steps do enter the history while the creation is
    // still without a project.
    for (int stage : {0, 1, 2, 3}) p.workflow(stage, "");
    // The project appears at the review, which ends the creation. Stages 0 to 3 must be gone from
    // the history now, so a single step back reaches the starting page.
    p.workflow(4, "new");
    testing::runTask(p.pages->backToPreviousPage());
    const HomeState& s = p.home.s;
    EXPECT_EQ(s.dashboard, c.dashboardBefore) << c.name;
    if (!c.dashboardBefore) {
      EXPECT_EQ(s.stage, 4) << c.name;
      EXPECT_EQ(text(s.project, "id"), c.startProject) << c.name;
    }
  }
  // A review opened over an earlier review keeps that review one step back.
  Pages p;
  p.workflow(4, "p1");
  // No creation step lies between the two reviews, so nothing is skipped and "p1" stays the
  // previous page.
  p.workflow(4, "p2");
  testing::runTask(p.pages->backToPreviousPage());
  EXPECT_EQ(text(p.home.s.project, "id"), "p1");
}

}  // namespace
}  // namespace korvel
