#include "shell/home_build.h"

#include "connection_fixture.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::ConnectionFixture;
using testing::FakeStartup;

struct BuildFixture : ConnectionFixture {
  std::vector<std::function<void()>> frame;
  std::unique_ptr<HomeBuild> builder;
  int scrolled = 0;
  void attach() {
    builder = std::make_unique<HomeBuild>(*home, *controller, [this](std::function<void()> f) { frame.push_back(std::move(f)); });
    builder->setScrollToTop([this] { ++scrolled; });
  }
  void endFrame() {
    auto run = std::move(frame);
    frame.clear();
    for (auto& f : run) f();
  }
};

TEST(HomeBuild, StartupOverlayAndStorageReady) {
  BuildFixture f;
  f.make(HomeSessionKind::demo);
  f.attach();
  FakeStartup startup;
  f.builder->setStartup(&startup);
  // the saved setup is still being restored: an empty page, nothing told
  EXPECT_EQ(f.builder->build(1180, 1).page, HomePage::empty);
  f.endFrame();
  EXPECT_FALSE(startup.told);
  f.home->insert();
  f.settle();
  EXPECT_EQ(f.builder->build(1180, 1).page, HomePage::dashboard);
  EXPECT_FALSE(startup.told);  // only after the frame
  f.endFrame();
  EXPECT_TRUE(startup.told);
  // finished first: nothing to tell, and never empty
  BuildFixture g;
  g.make(HomeSessionKind::demo);
  g.attach();
  FakeStartup done;
  done.done = true;
  g.builder->setStartup(&done);
  EXPECT_EQ(g.builder->build(1180, 1).page, HomePage::dashboard);
  g.endFrame();
  EXPECT_FALSE(done.told);
}

TEST(HomeBuild, PagesKeysAndWidths) {
  BuildFixture f;
  f.insert(HomeSessionKind::demo);
  f.attach();
  const auto dashboard = f.builder->build(1180, 1);
  EXPECT_EQ(dashboard.transitionKey, "korvel-home");
  EXPECT_EQ(dashboard.dashboardKey, QString(kShowcaseBase) + "|null|true");
  f.home->changeState([](HomeState& s) {
    s.dashboard = false;
    s.stage = 3;
  });
  struct Case {
    double width;
    bool compact;
  };
  for (const Case& c : {Case{649.9, true}, Case{650, false}, Case{1180, false}}) {
    const auto workflow = f.builder->build(c.width, 1);
    EXPECT_EQ(workflow.page, HomePage::workflow);
    EXPECT_EQ(workflow.compact, c.compact) << c.width;
    EXPECT_EQ(workflow.transitionKey, "korvel-editor");
    EXPECT_EQ(workflow.stageName, "Photo plan");
  }
  f.endFrame();
  EXPECT_EQ(f.scrolled, 1);  // stage 0 -> 3 once; the same stage again does not scroll
}

TEST(HomeBuild, TheOpenedRecordGoesToTheMediaCacheAtEachReplacementAndTheFocusFollowsTheReviewStage) {
  BuildFixture f;
  f.insert(HomeSessionKind::cloud, "session");
  f.attach();
  f.builder->build(1180, 1);
  EXPECT_TRUE(f.logged("cloud.stopReview"));
  EXPECT_EQ(f.count("cloud.opened p1"), 0);
  const Json first{{"id", "p1"}, {"slides", Json::array()}};
  f.home->changeState([&](HomeState& s) {
    s.dashboard = false;
    s.stage = 2;
    s.projectId = "p1";
    s.project = first;
  });
  // An opened project outside the review stage: the record goes, the focus stops.
  const int stops = f.count("cloud.stopReview");
  f.builder->build(1180, 1);
  EXPECT_EQ(f.count("cloud.opened p1 changed"), 1);
  EXPECT_EQ(f.count("cloud.stopReview"), stops + 1);
  EXPECT_TRUE(f.logged("cloud.review large"));  // 1,180 physical pixels across
  f.home->changeState([](HomeState& s) { s.stage = 4; });
  f.builder->build(500, 2);
  EXPECT_TRUE(f.logged("cloud.review small"));  // 1,000
  // The window's width decides, not a page narrowed beside the dashboard's rail.
  const int large = f.count("cloud.review large");
  f.builder->build(936, 1180, 1);
  EXPECT_EQ(f.count("cloud.review large"), large + 1);
  EXPECT_EQ(f.count("cloud.stopReview"), stops + 1);
  // An equal record (keys in another order) is no replacement; a new record of the same project
  // is one, not changed; another project's is changed.
  f.home->changeState([](HomeState& s) { s.project = Json{{"slides", Json::array()}, {"id", "p1"}}; });
  f.builder->build(1180, 1);
  EXPECT_EQ(f.count("cloud.opened p1 changed") + f.count("cloud.opened p1"), 1);
  f.home->changeState([](HomeState& s) { s.project["slides"].push_back(Json{{"asset", "a"}}); });
  f.builder->build(1180, 1);
  EXPECT_EQ(f.count("cloud.opened p1"), 1);
  f.home->changeState([](HomeState& s) {
    s.projectId = "p2";
    s.project = Json{{"id", "p2"}, {"slides", Json::array()}};
  });
  f.builder->build(1180, 1);
  EXPECT_EQ(f.count("cloud.opened p2 changed"), 1);
  // The media step alone (run before any screen rebuilds) hands over the record as the build does.
  f.home->changeState([](HomeState& s) {
    s.projectId = "p3";
    s.project = Json{{"id", "p3"}, {"slides", Json::array()}};
  });
  f.builder->reviewMedia(1180, 1);
  EXPECT_EQ(f.count("cloud.opened p3 changed"), 1);
  f.builder->build(1180, 1);
  EXPECT_EQ(f.count("cloud.opened p3 changed") + f.count("cloud.opened p3"), 1);
}

TEST(HomeBuild, ProjectWarningOnlyForAGoodDirectRecord) {
  BuildFixture f;
  f.withDevice = false;
  f.storeToken("t");
  f.make(HomeSessionKind::none);
  testing::ConfigHook hook;
  hook.install(*f.controller->api(), f.clock);
  f.home->insert();
  f.settle();
  f.attach();
  ASSERT_EQ(text(f.home->state().config, "server_id"), "srv-1");
  struct Case {
    Json project;
    bool warned;
  };
  for (const Case& c : {Case{Json{{"_network_execution", {{"id", "other"}}}}, true},
                        Case{Json{{"_network_execution", {{"id", "srv-1"}}}}, false},
                        Case{Json{{"name", "x"}}, false}}) {
    EXPECT_EQ(f.builder->projectWarning(c.project).has_value(), c.warned) << c.project.dump();
  }
  // a failed record, or one of another address, gives no warning
  hook.failure = korvel_texts::kUnreachable;
  testing::runTask(f.controller->connection(true));
  EXPECT_FALSE(f.builder->projectWarning(Json{{"_network_execution", {{"id", "other"}}}}));
}

}  // namespace
}  // namespace korvel
