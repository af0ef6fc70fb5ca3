// The review's follow-up buttons through the home: each step reaches its request over the home's
// client with the dialogs the root would show, and the batch card reads the project's phase.
#include "shell/home_review.h"

#include "api/korvel_api.h"
#include "batches/batch_workflow.h"
#include "shell/home_creation.h"
#include "shell/home_pages.h"
#include "shell/korvel_home.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_home_neighbours.h"
#include "support/memory_platform.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// A complete photo without a given asset gets one from its id, so "s1" has "assets/s1.png". A
// running photo gets none unless the caller names one.
Json slide(const std::string& id, const char* status = "complete", const char* asset = nullptr) {
  Json s{{"id", id}, {"status", status}, {"title", "Photo " + id}};
  if (asset) s["asset"] = asset;
  else if (std::string(status) == "complete") s["asset"] = "assets/" + id + ".png";
  return s;
}

// Puts a real home around the review under test and keeps each request as a line of text. The
// callbacks hold this, so the fixture must outlive the home and stay in place.
struct FollowUpHomeFixture {
  testing::FakeClock clock;
  testing::FakeHomeNeighbours fakes;
  std::shared_ptr<testing::MemoryPreferenceStore> preferences = std::make_shared<testing::MemoryPreferenceStore>();
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  std::shared_ptr<HomePages> pages = std::make_shared<HomePages>(HomePagesContext{});
  std::shared_ptr<HomeReview> review;
  std::vector<std::string> sent;
  bool batchShown = false;

  std::unique_ptr<KorvelHome> make(HomeReviewContext context) {
    // The workspace names the library in use; it is set before the home is made, and a test may
    // change it later.
    api->workspace = "cloud:acct";
    // Replaces the client and the batch callback in the test's context and leaves its dialogs as
    // they are, so one the test did not give stays empty.
    context.api = [this] { return api; };
    context.showBatchSection = [this] { batchShown = true; };
    review = std::make_shared<HomeReview>(std::move(context));
    api->requestHook = [this](std::string method, std::string path, std::optional<KorvelQuery>, Json body) -> Task<Json> {
      // Method, path and compact body in one line, so the tests can compare whole requests
      // exactly.
      sent.push_back(method + " " + path + " " + body.dump());
      // The same record answers each request, whatever was sent. Its name "saved" differs from the
      // home's "Mug" and shows when a reply has landed.
      co_return Json{{"id", "p1"}, {"name", "saved"}, {"slides", {slide("s1"), slide("s2")}}};
    };
    HomeContext home;
    home.session.kind = HomeSessionKind::cloud;
    home.session.token = "token";
    home.session.accountId = QStringLiteral("acct");
    home.neighbours = fakes.neighbours();
    home.clock = &clock;
    home.openPreferences = [this] { return preferences; };
    home.stateObserver = pages;
    HomeCreationContext creation;
    creation.api = [this] { return api; };
    home.creation = std::make_shared<HomeCreation>(creation);
    home.review = review;
    auto made = std::make_unique<KorvelHome>(std::move(home));
    // The pages already observe the home through its context; this gives them the way back to it,
    // before insert() starts the home.
    pages->attach(made.get());
    made->insert();
    made->changeState([](HomeState& s) {
      s.project = Json{{"id", "p1"}, {"name", "Mug"}, {"slides", {slide("s1"), slide("s2")}}};
      s.projectId = QStringLiteral("p1");
    });
    return made;
  }
};

TEST(HomeReviewFollowUps, TheButtonsRunTheirStepsOverTheHomesClient) {
  FollowUpHomeFixture f;
  HomeReviewContext context;
  // The spaces are deliberate: the request below must carry "Cup", without them.
  context.askName = [](QString) -> Task<std::optional<QString>> { co_return QStringLiteral(" Cup "); };
  auto home = f.make(std::move(context));
  f.review->request({ReviewStep::rename});
  // The request is noted while its step is still running, so the wait also covers busy; the next
  // step then starts on an idle home.
  ASSERT_TRUE(testing::spinUntil([&] { return f.sent.size() == 1 && !home->state().busy; }));
  // Position 0 is "s1"; moving it one place later turns s1, s2 into the order s2, s1.
  f.review->request({ReviewStep::moveLater, 0});
  ASSERT_TRUE(testing::spinUntil([&] { return f.sent.size() == 2 && !home->state().busy; }));
  // No value is passed. The project carries no pause, so the request asks for paused true.
  f.review->request({ReviewStep::setQueuePaused});
  ASSERT_TRUE(testing::spinUntil([&] { return f.sent.size() == 3 && !home->state().busy; }));
  EXPECT_EQ(f.sent, (std::vector<std::string>{R"(PATCH /projects/p1 {"name":"Cup"})",
                                              R"(PATCH /projects/p1 {"order":["s2","s1"]})",
                                              R"(POST /projects/p1/queue {"paused":true})"}));
  // The name comes from the reply and not from the "Cup" that was typed: the home takes over the
  // record the backend returns.
  EXPECT_EQ(home->state().project["name"], "saved");

  // Dialogs the root does not show answer as cancelled: nothing is sent.
  f.review->request({ReviewStep::compareVersions, 0});
  f.review->request({ReviewStep::addMorePhotos});
  f.review->request({ReviewStep::fixProportions, 0});
  // There is no event to wait for when nothing should happen, so the loop runs briefly to let an
  // unwanted request show up.
  testing::spin(20);
  EXPECT_EQ(f.sent.size(), 3u);

  f.review->request({ReviewStep::backToBatch});
  EXPECT_TRUE(f.batchShown);
}

TEST(HomeReviewFollowUps, TheBatchCardFollowsThePhaseAndThePhotoStamp) {
  Json project{{"id", "b1"}, {"batch_mode", true}, {"slides", {slide("s1"), slide("s2", "running")}}};
  // The rows build on each other: change is applied to the one project the rows share, so their
  // order matters.
  struct Row {
    const char* name;
    std::function<void(Json&)> change;
    QString label;
    bool ready, approved;
    QString action;
  };
  const std::vector<Row> rows{
      {"still making photos", [](Json&) {}, QStringLiteral("Creating photos"), false, false, {}},
      {"all complete", [](Json& p) { p["slides"][1] = slide("s2"); }, QStringLiteral("Ready for image review"), true,
       false, QStringLiteral("Approve reviewed images")},
      {"approved", [](Json& p) { p["batch_review"] = batchPhotoStamp(p); }, QStringLiteral("Ready for text & arrows"),
       true, true, QStringLiteral("Plan text & arrows")},
      {"a photo regenerated", [](Json& p) { p["slides"][1]["asset"] = "assets/s2-new.png"; },
       QStringLiteral("Ready for image review"), true, false, QStringLiteral("Approve reviewed images")},
  };
  // Row two completes "s2", row three stores the stamp of the photos as they are, and row four
  // gives "s2" a new asset. The stored stamp then no longer matches, and the approval lapses
  // without being removed.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.change(project);
    const BatchReviewCardFacts card = batchReviewCardFacts(project);
    EXPECT_EQ(card.label, row.label);
    EXPECT_EQ(card.photosReady, row.ready);
    EXPECT_EQ(card.photosApproved, row.approved);
    // The first row has no action to compare, as its photos are not ready.
    if (row.ready) EXPECT_EQ(card.actionLabel, row.action);
  }
}

TEST(HomeReviewFollowUps, EachLibraryKeepsItsOwnBatchReviewPlace) {
  FollowUpHomeFixture f;
  auto home = f.make({});
  auto first = f.review->batchReviewLocation();
  // Written through the pointer, so it changes the place the review keeps for "cloud:acct".
  first->tab = 1;
  f.api->workspace = "cloud:other";
  auto second = f.review->batchReviewLocation();
  // The other library starts at tab 0 and does not take over the 1.
  EXPECT_EQ(second->tab, 0);
  f.api->workspace = "cloud:acct";
  // Back in the first library the place is found again, so switching away did not reset it.
  EXPECT_EQ(f.review->batchReviewLocation()->tab, 1);
}

}  // namespace
}  // namespace korvel
