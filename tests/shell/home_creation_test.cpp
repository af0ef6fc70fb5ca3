#include "shell/home_creation.h"

#include "api/korvel_api.h"
#include "shell/home_pages.h"
#include "shell/korvel_home.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_home_core.h"
#include "support/fake_home_neighbours.h"
#include "support/memory_platform.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

struct LayoutSwitch final : ProductFirstLayoutSettingPort {
  bool on = false;
  Task<> load(std::shared_ptr<PreferenceStore>) override { co_return; }
  bool enabled() const override { return on; }
};

struct CreationHomeFixture {
  testing::FakeClock clock;
  testing::FakeHomeNeighbours fakes;
  std::shared_ptr<testing::MemoryPreferenceStore> preferences = std::make_shared<testing::MemoryPreferenceStore>();
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  std::shared_ptr<LayoutSwitch> layout = std::make_shared<LayoutSwitch>();
  std::shared_ptr<HomePages> pages = std::make_shared<HomePages>(HomePagesContext{});

  std::unique_ptr<KorvelHome> make() {
    api->workspace = "cloud:acct";
    HomeContext context;
    context.session.kind = HomeSessionKind::cloud;
    context.session.token = "token";
    context.session.accountId = QStringLiteral("acct");
    context.neighbours = fakes.neighbours();
    context.neighbours.layoutSetting = layout;
    context.clock = &clock;
    context.openPreferences = [this] { return preferences; };
    context.stateObserver = pages;
    HomeCreationContext creation;
    creation.api = [this] { return api; };
    creation.layout = layout;
    context.creation = std::make_shared<HomeCreation>(creation);
    auto home = std::make_unique<KorvelHome>(std::move(context));
    pages->attach(home.get());
    return home;
  }
};

TEST(HomeCreation, TheLoadRestoresTheSavedDraftIntoTheHomesState) {
  CreationHomeFixture f;
  f.layout->on = true;
  testing::runTask(f.preferences->setString(
      "draft", QStringLiteral(R"({"scene":5,"count":3,"workflow_v1":{"version":1,"product_first":true,)"
                              R"("workspace":"cloud:acct","stage":1,"search":"lamp","create_id":"7-7"}})")));
  auto home = f.make();
  home->insert();
  const HomeState& s = home->state();
  EXPECT_EQ(s.scene, 5);
  EXPECT_EQ(s.count, 3);
  EXPECT_EQ(s.shots.size(), 3u);
  EXPECT_EQ(s.searchText, QStringLiteral("lamp"));
  EXPECT_EQ(s.createId, QStringLiteral("7-7"));
  EXPECT_TRUE(s.workflowDraftKept);
  EXPECT_TRUE(home->layoutPreferenceEnabled());
}

TEST(HomeCreation, SetupChangesGoThroughTheHomeAndItsPageSnapshots) {
  CreationHomeFixture f;
  auto home = f.make();
  home->insert();
  ASSERT_FALSE(home->state().createId.isEmpty());  // the home draws the first create id
  HomeCreation& creation = *home->creation();
  creation.starts().resetCreationSetup({QStringLiteral("Pet corner"), Json(), std::nullopt});
  EXPECT_FALSE(home->state().dashboard);
  EXPECT_EQ(home->state().scene, 11);
  // leaving the dashboard recorded the page left, with a copy of its setup
  ASSERT_TRUE(f.pages->history().canGoBack());
  EXPECT_TRUE(f.pages->history().previous()->dashboard);
  EXPECT_EQ(f.pages->currentPage().setup["scene"], 11);
  EXPECT_EQ(f.pages->currentPage().setup["sceneChosenInDraft"], true);
  // the setup's save reached the home's preferences
  creation.draft().flush();
  EXPECT_TRUE(f.preferences->containsKey("draft"));
  // an open project keeps the home's project id in step
  creation.changeState([](CreationSetup& s, CreationHomeFields&) { s.project = Json{{"id", "proj-1"}}; });
  EXPECT_EQ(home->state().projectId, QStringLiteral("proj-1"));
}

TEST(HomeCreation, DraftWorkspaceWritesAMissingFingerprintAsNull) {
  auto api = KorvelApi::create();
  api->base = "http://127.0.0.1:8000";
  EXPECT_EQ(draftWorkspaceOf(*api), QStringLiteral("http://127.0.0.1:8000|null"));
  api->fingerprint = "ab";
  EXPECT_EQ(draftWorkspaceOf(*api), QStringLiteral("http://127.0.0.1:8000|ab"));
  api->workspace = "cloud:x";
  EXPECT_EQ(draftWorkspaceOf(*api), QStringLiteral("cloud:x"));
}

}  // namespace
}  // namespace korvel
