/*
 * Tests the creation part of the home inside a real KorvelHome whose neighbours, clock and
 * preferences are fakes. The fixture wires the API, page history and optional review into one
 * home, and insert() then starts it. From there the tests follow a saved draft into the home's
 * state, setup changes out to the page history and preferences, and review requests through the
 * reference screens to the API. Anything the home should find at its start must be put into the
 * fixture before make() or insert().
 */
#include "shell/home_creation.h"

#include "api/korvel_api.h"
#include "shell/home_pages.h"
#include "shell/home_review.h"
#include "shell/korvel_home.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_home_core.h"
#include "support/fake_home_neighbours.h"
#include "support/memory_platform.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// A layout setting held in memory: load() ignores the store, so the value is whatever the test put
// into on.
struct LayoutSwitch final : ProductFirstLayoutSettingPort {
  bool on = false;
  Task<> load(std::shared_ptr<PreferenceStore>) override { co_return; }
  bool enabled() const override { return on; }
};

// The home keeps a pointer to the fixture's clock and callbacks that use the fixture, so the
// fixture has to be declared before the home and outlive it.
struct CreationHomeFixture {
  testing::FakeClock clock;
  testing::FakeHomeNeighbours fakes;
  std::shared_ptr<testing::MemoryPreferenceStore> preferences = std::make_shared<testing::MemoryPreferenceStore>();
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  std::shared_ptr<LayoutSwitch> layout = std::make_shared<LayoutSwitch>();
  std::shared_ptr<HomePages> pages = std::make_shared<HomePages>(HomePagesContext{});
  // Both this and review stay null unless a test sets them. make() copies the pointers, so a later
  // assignment would not reach the home.
  std::shared_ptr<ReferenceScreens> referenceScreens;
  std::shared_ptr<HomeReview> review;

  std::unique_ptr<KorvelHome> make() {
    // Names the same account as the session below and the saved draft in the restore test, "acct"
    // in each.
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
    creation.referenceScreens = referenceScreens;
    context.creation = std::make_shared<HomeCreation>(creation);
    context.review = review;
    auto home = std::make_unique<KorvelHome>(std::move(context));
    // The page history is made before the home because the context needs it as observer, so it
    // learns of the home only here.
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
  // The shots are not in the draft; their number follows from its count of 3.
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
  // Only a product name is given, with no scene number: "Pet corner" is what leads to scene 11
  // below.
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
  // The fake clock has not been moved, so it is flush() that brings the draft into the store by
  // now.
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
  // Once a workspace is set it is the whole answer; the address and fingerprint still present no
  // longer show.
  EXPECT_EQ(draftWorkspaceOf(*api), QStringLiteral("cloud:x"));
}

// The sheet and the dialogs, answered at once.
struct AnsweringScreens final : ReferenceScreens {
  // Each screen notes its call before answering, so shown gives the order in which the steps
  // opened them.
  Task<std::optional<QStringList>> selectReferences(Json project) override {
    shown.push_back("sheet " + text(project, "id"));
    co_return QStringList{"https://img.test/back.jpg"};
  }
  Task<std::optional<ReferenceViewsAnswer>> referenceViews(ReferenceViewsInputs inputs) override {
    shown.push_back(inputs.views.empty() ? "views of the setup" : "views of the project");
    co_return ReferenceViewsAnswer::useMain;
  }
  Task<std::optional<bool>> productFacts(std::shared_ptr<QString> facts) override {
    shown.push_back("facts " + facts->toStdString());
    co_return std::nullopt;
  }
  std::vector<std::string> shown;
};

TEST(HomeCreation, TheReviewsReferenceButtonsRunTheHomesReferenceSteps) {
  CreationHomeFixture f;
  auto screens = std::make_shared<AnsweringScreens>();
  f.referenceScreens = screens;
  f.review = std::make_shared<HomeReview>(HomeReviewContext{});
  std::vector<std::string> sent;
  // Answers each request with the same complete project, so the next step still finds an id, views
  // and facts to work with.
  f.api->requestHook = [&sent](std::string method, std::string path, std::optional<KorvelQuery>, Json) -> Task<Json> {
    sent.push_back(method + " " + path);
    co_return Json{{"id", "p 1"},
                   {"references", {"assets/a.png"}},
                   {"reference_views", {{{"path", "assets/a.png"}}}},
                   {"product_facts", "2 cups"},
                   {"reference_analysis", {{"status", "complete"}}}};
  };
  auto home = f.make();
  home->insert();
  // The project has to be in the state before the review asks, since the steps take their id,
  // views and facts from it.
  home->changeState([](HomeState& s) {
    s.project = {{"id", "p 1"}, {"references", {"assets/a.png"}}, {"reference_views", {{{"path", "assets/a.png"}}}},
                 {"product_facts", "2 cups"}};
  });
  // The three requests are made back to back without waiting, and the steps must still run in this
  // order.
  for (ReviewStep step : {ReviewStep::manageReferencePhotos, ReviewStep::editReferenceViews, ReviewStep::editProductFacts})
    f.review->request({step});
  // Three screens shown is not enough: a screen is noted before its step ends, so busy must have
  // dropped as well.
  ASSERT_TRUE(testing::spinUntil([&] { return screens->shown.size() == 3 && !home->state().busy; }));
  // "views of the project" shows that the project's own views were passed on, as an empty list
  // would have been noted as the setup's.
  EXPECT_EQ(screens->shown, (std::vector<std::string>{"sheet p 1", "views of the project", "facts 2 cups"}));
  // The id reaches the paths encoded; the facts editor closed without saving sends nothing.
  EXPECT_EQ(sent, (std::vector<std::string>{"POST /projects/p%201/references/selection",
                                            "POST /projects/p%201/references/use-main"}));
  EXPECT_TRUE(f.review->requested().size() == 3);
}

}  // namespace
}  // namespace korvel
