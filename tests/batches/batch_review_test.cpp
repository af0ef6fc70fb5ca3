/*
 * Checks how slideshows are paged, viewed, approved, exported and replanned in the batch review,
 * along with the helpers for placement, labels, stamps and project choice. Many tests build a
 * fixture whose callbacks record their calls, then drive cards or a whole review through steps,
 * taps and updates by hand. Next-frame work sits in a queue until a test runs it, so the state
 * before and after a frame can both be read. Actions can be held open on a gate or made to throw.
 * The fixture must outlive the cards it serves, because the shared callbacks point back into it.
 */
#include "batches/batch_review.h"

#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/completer.h"
#include "batches/batch_workflow.h"
#include "demo/korvel_showcase_backend.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {
namespace {

namespace t = batch_review_card_texts;
using testing::runTask;

// Photos beyond the end of statuses count as complete, and an unfinished photo gets a null asset.
// For example, project("p", 3, {"complete", "running"}) gives s0 and s2 an asset path, while s1 is
// running without one.
Json project(const std::string& id, int photos, const std::vector<std::string>& statuses = {}) {
  Json slides = Json::array();
  for (int i = 0; i < photos; ++i) {
    const std::string status = i < int(statuses.size()) ? statuses[std::size_t(i)] : "complete";
    Json slide{{"id", "s" + std::to_string(i)}, {"status", status}};
    slide["asset"] = status == "complete" ? Json("/assets/" + id + "-" + std::to_string(i) + ".png") : Json(nullptr);
    slides.push_back(slide);
  }
  return Json{{"id", id}, {"name", "Project " + id}, {"batch_mode", true}, {"slides", slides}};
}

// The stamp is taken from the slides as they are now, so a test that wants a stale approval must
// edit the slides after this call.
Json approvedProject(Json p) {
  p["batch_review"] = batchPhotoStamp(p);
  return p;
}

// Frames run only when the test says so.
struct Frames {
  std::vector<std::function<void()>> pending;
  // The queue is moved out before it runs, so a callback that asks for another frame lands in the
  // next runAll instead of growing the vector being looped over. The clear puts the moved-from
  // vector into a known empty state.
  void runAll() {
    auto now = std::move(pending);
    pending.clear();
    for (auto& f : now) f();
  }
};

// The callbacks capture this, so a fixture must stay where it was built and not be copied or
// moved.
struct Fixture {
  Frames frames;
  std::shared_ptr<BatchReviewActions> actions = std::make_shared<BatchReviewActions>();
  std::vector<Json> stamps;        // what onApprove was given
  std::vector<std::string> calls;  // "plan", "replan", ...
  // Empty means actions finish without waiting. Once set, a called action stays unfinished until
  // the test completes the gate, which lets a test look at the busy state.
  std::optional<Completer<void>> gate;
  // Runs at the end of a called action and is expected to throw; empty means the action succeeds.
  std::function<void()> failWith;
  // The first value is the session's generation, which the replan test raises to mimic an account
  // change; the second is false when signed out.
  ReviewSession session{1, true};
  std::vector<ReplanQuestion> questions;
  bool answer = true;

  Fixture() {
    actions->animationsDisabled = true;
    actions->nextFrame = [this](std::function<void()> f) { frames.pending.push_back(std::move(f)); };
    // The inner lambda is no coroutine itself: it passes this and the name as arguments to one,
    // whose frame keeps its own copies. Nothing then depends on the lambda's captures while the
    // action waits on the gate.
    auto record = [this](const char* name) {
      return [this, name](Json) -> Task<> { return called(this, name); };
    };
    actions->onPlanText = record("plan");
    actions->onReplanText = record("replan");
    actions->onRecoverText = record("recover");
    actions->onExport = record("export");
    // The stamp is stored before the action can wait or throw, so a test can read it while the
    // approval is still being saved.
    actions->onApprove = [this](Json, Json stamp) -> Task<> {
      stamps.push_back(stamp);
      return called(this, "approve");
    };
    // Hands out the fixture's session as it is at the moment of asking, so a change made during a
    // dialog is seen by the next check.
    actions->session = [this] { return session; };
    actions->confirm = [this](ReplanQuestion q) -> Task<bool> {
      questions.push_back(q);
      return answered(answer);
    };
  }
  // The order matters: the call is recorded first, then held on the gate, then made to fail. A
  // refused action therefore still shows up in calls.
  static Task<> called(Fixture* self, const char* name) {
    self->calls.push_back(name);
    if (self->gate) co_await self->gate->wait();
    if (self->failWith) self->failWith();
  }
  static Task<bool> answered(bool yes) { co_return yes; }

  // The card is sized to be neither narrow nor compact, and its queued frames are run, so a test
  // starts from a settled carousel. An inactive card is had by passing false.
  std::unique_ptr<BatchPhotoReviewCard> card(Json p, bool active = true) {
    auto made = std::make_unique<BatchPhotoReviewCard>(actions, std::move(p), active, std::nullopt, nullptr);
    made->setArea(400, 800);
    made->setCardSize(420, 900);
    frames.runAll();
    return made;
  }
};

// ---- the review's paging

struct ReviewFixture : Fixture {
  // Shared, so a second review can be given the first one's location and pick up where that one
  // was.
  std::shared_ptr<BatchReviewLocation> location = std::make_shared<BatchReviewLocation>();
  std::unique_ptr<BatchReview> review;
  std::vector<double> jumps;

  // The listener is connected and the queued frames are run before jumps is cleared, so a test
  // sees just the moves it causes itself. Tests about a review that has not been laid out yet skip
  // this method, because it sets the extent.
  void make(Json projects, std::optional<std::string> initial = std::nullopt) {
    review = std::make_unique<BatchReview>(actions, location, std::move(projects), std::move(initial));
    review->setExtent(800);
    QObject::connect(review->pager(), &ReviewPager::moved, [this] { jumps.push_back(review->pager()->position()); });
    frames.runAll();
    jumps.clear();
  }
};

TEST(BatchReview, AnEmptyReviewJumpsOnlyAfterTheNextFrameOnceItFills) {
  ReviewFixture f;
  f.make(Json::array());
  EXPECT_TRUE(f.review->empty());
  EXPECT_EQ(f.review->emptyTitle(), QString("Your photos arrive here"));
  EXPECT_EQ(f.location->projectId, std::nullopt);

  // The index and the remembered project change at once, but the pager follows a frame later.
  // Until then jumping() is true and the pager has not moved.
  f.review->update(Json::array({project("a", 2), project("b", 2)}), "b");
  EXPECT_EQ(f.review->index(), 1);
  EXPECT_EQ(f.location->projectId, "b");
  EXPECT_TRUE(f.review->jumping());
  EXPECT_TRUE(f.jumps.empty()) << "nothing moves before the frame";
  f.frames.runAll();
  EXPECT_EQ(f.jumps, (std::vector<double>{1}));
  EXPECT_FALSE(f.review->jumping());
  ASSERT_TRUE(f.review->currentCard());
  EXPECT_TRUE(f.review->currentCard()->active());
  EXPECT_FALSE(f.review->card("a")->active());
}

TEST(BatchReview, TheStartingPageAndAProjectLeaving) {
  ReviewFixture f;
  f.make(Json::array({project("a", 2), project("b", 2)}), "missing");
  EXPECT_EQ(f.review->index(), 0) << "an unknown id opens the first page";
  EXPECT_EQ(f.location->projectId, "a");

  ReviewFixture g;
  g.make(Json::array({project("a", 2), project("b", 2), project("c", 2)}), "c");
  EXPECT_EQ(g.review->index(), 2);
  // The update still names "c", which is no longer in the list. Index 2 does not exist among two
  // projects, so it becomes 1 and the remembered project becomes "b"; the card of "c" goes too.
  g.review->update(Json::array({project("a", 2), project("b", 2)}), "c");
  EXPECT_EQ(g.review->index(), 1) << "clamped to the new last page";
  EXPECT_EQ(g.location->projectId, "b");
  EXPECT_EQ(g.review->cardList().size(), 2);
  EXPECT_FALSE(g.review->card("c"));
}

TEST(BatchReview, ASwipeDuringAPendingJumpAndTwoQuickUpdates) {
  ReviewFixture f;
  const Json three = Json::array({project("a", 2), project("b", 2), project("c", 2)});
  f.make(three);
  f.review->update(three, "b");
  // Both updates come before any frame has run, so the jump to "b" is out of date by the time its
  // callback is reached.
  f.review->update(three, "c");
  // The user's swipe settles while the jumps wait for their frame.
  f.review->pager()->jumpTo(0);
  // The pager sits on page 0 now, yet the review keeps index 2: a settled page is not taken as the
  // user's choice while a jump is pending.
  EXPECT_EQ(f.review->index(), 2);
  // Drops the move made by the swipe itself, leaving the list to the pending jumps.
  f.jumps.clear();
  f.frames.runAll();
  EXPECT_EQ(f.jumps, (std::vector<double>{2})) << "only the later jump runs";
  EXPECT_EQ(f.review->index(), 2);
  EXPECT_EQ(f.location->projectId, "c");

  // A swipe once settled moves the review.
  f.review->pager()->jumpTo(1);
  EXPECT_EQ(f.review->index(), 1);
  EXPECT_EQ(f.location->projectId, "b");
}

// The page shown is the page whose card counts photos: a review updated before its view was laid
// out (the Queue tab showing) holds its pages where the current project is, and so does a card.
TEST(BatchReview, ThePageShownIsTheCurrentOneEvenWhenUpdatedBeforeItWasLaidOut) {
  ReviewFixture f;
  // Built without make, because the review must have no extent when the update and its frame run.
  f.review = std::make_unique<BatchReview>(f.actions, f.location, Json::array({project("a", 3), project("b", 3)}), "b");
  // Two slideshows queued since come first; "b" stays the current one.
  f.review->update(Json::array({project("n1", 3), project("n2", 3), project("a", 3), project("b", 3)}), "b");
  f.frames.runAll();
  ASSERT_EQ(f.review->index(), 3);
  // Laying out has to bring the pager to page 3. If it kept page 1, the user would look at "n2"
  // while the card of "b" counted photos as viewed.
  f.review->setExtent(800);
  EXPECT_EQ(std::lround(f.review->pager()->position()), 3) << "the page shown is not the current one";
  BatchPhotoReviewCard* shown = f.review->card("b");
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->active());
  // A slideshow listed twice shows its one card on both pages, counting on either.
  f.review->update(Json::array({project("a", 3), project("b", 3), project("a", 3)}), "b");
  f.frames.runAll();
  f.review->pager()->jumpTo(2);
  ASSERT_EQ(f.review->currentCard(), f.review->card("a"));
  EXPECT_TRUE(f.review->card("a")->active());

  // The card: photos arrive while it is not laid out, the remembered photo moves to another place.
  auto card = std::make_unique<BatchPhotoReviewCard>(f.actions, project("p", 2), true, "s1", nullptr);
  ASSERT_EQ(card->index(), 1);
  Json more = project("p", 3);
  std::swap(more["slides"][0], more["slides"][1]);  // "s1" is first now
  card->update(more, true);
  f.frames.runAll();
  // The card followed "s1" to its new place at the front instead of staying at index 1.
  EXPECT_EQ(card->index(), 0);
  card->setArea(400, 800);
  // The carousel's pager runs over page numbers far above the photo count, so the page is mapped
  // back to one of the three photos before it is compared.
  EXPECT_EQ(slideIndexAt(int(std::lround(card->pager()->position())), 3), card->index());
  card->step(1);
  card->step(1);
  // The first photo counts as shown, and the two steps add the others. A pager out of line with
  // the index would leave one uncounted.
  EXPECT_EQ(card->viewedCount(), 3) << card->status().toStdString();
}

// Unlike the photo carousel, the list of slideshows does not loop: a step before the first or past
// the last leaves the index alone.
TEST(BatchReview, ArrowStepsStayInsideTheList) {
  ReviewFixture f;
  const Json two = Json::array({project("a", 2), project("b", 2)});
  f.review = std::make_unique<BatchReview>(f.actions, f.location, two, std::nullopt);
  f.review->verticalStep(1);
  EXPECT_EQ(f.review->index(), 0) << "nothing before the pager is laid out";
  f.review->setExtent(800);
  f.review->verticalStep(-1);
  EXPECT_EQ(f.review->index(), 0);
  f.review->verticalStep(1);
  EXPECT_EQ(f.review->index(), 1);
  f.review->verticalStep(1);
  EXPECT_EQ(f.review->index(), 1);
  EXPECT_EQ(f.review->header(), QString("Slideshow 2 of 2"));
  EXPECT_FALSE(f.review->nextEnabled());
}

TEST(BatchReview, ACardRemembersItsPhotoAcrossReviews) {
  ReviewFixture f;
  const Json two = Json::array({project("a", 3), project("b", 2)});
  f.make(two);
  f.review->currentCard()->setArea(400, 800);
  f.review->currentCard()->step(1);
  f.review->currentCard()->step(1);
  // The position is kept as a slide id under the project id, so it survives a change in the order
  // of the photos.
  EXPECT_EQ(f.location->positions["a"], "s2");
  ReviewFixture g;
  // The location must be swapped before make, since the review receives it when it is constructed.
  g.location = f.location;
  g.make(two);
  EXPECT_EQ(g.review->currentCard()->index(), 2);
  EXPECT_EQ(g.review->currentCard()->counter(), QString("Photo 3 of 3"));
}

// ---- the card

TEST(BatchPhotoReviewCard, OnlyTheActiveCardCountsPhotosAsViewed) {
  Fixture f;
  auto card = f.card(project("p", 3), false);
  // Both steps move the photo, but an inactive card records nothing, so paging past a neighbour
  // cannot add to its viewed photos.
  card->step(1);
  card->step(1);
  EXPECT_EQ(card->index(), 2);
  EXPECT_EQ(card->viewedCount(), 0);
  // Becoming active counts photo index 2, the one on show, and not the two passed earlier. The
  // next steps go to index 0 and then 1, which brings the count from 1 to 2 to 3.
  card->update(project("p", 3), true);
  EXPECT_EQ(card->viewedCount(), 1) << "the photo shown when it becomes active";
  card->step(1);
  EXPECT_EQ(card->index(), 0) << "the carousel loops";
  EXPECT_EQ(card->status(), QString("2 of 3 photos viewed · swipe to review"));
  EXPECT_FALSE(card->approveEnabled());
  card->step(1);
  EXPECT_EQ(card->viewedCount(), 3);
  EXPECT_TRUE(card->approveEnabled());
  EXPECT_EQ(card->status(), QString("All photos viewed. Approve when you’re happy."));
  EXPECT_EQ(card->approveLabel(), QString("Approve 3 photos"));
}

TEST(BatchPhotoReviewCard, UnfinishedPhotosNeverCountAndKeepApprovalOff) {
  Fixture f;
  // One photo of each kind. All three pages are visited, but just the complete one counts, so the
  // viewed count stays at 1.
  auto card = f.card(project("p", 3, {"complete", "running", "failed"}));
  card->step(1);
  card->step(1);
  EXPECT_EQ(card->viewedCount(), 1);
  EXPECT_FALSE(card->approveEnabled());
  const QVariantList photos = card->photos();
  EXPECT_FALSE(photos[1].toMap()["ready"].toBool());
  EXPECT_TRUE(photos[2].toMap()["failed"].toBool());
  card->openPhoto(1);
  // Opening an unfinished photo sets off none of the recorded actions.
  EXPECT_TRUE(f.calls.empty());
}

TEST(BatchPhotoReviewCard, ARegeneratedPhotoLeavesTheViewedSetAndClearsTheError) {
  Fixture f;
  auto card = f.card(approvedProject(project("p", 2)));
  card->step(1);
  EXPECT_EQ(card->viewedCount(), 2);
  EXPECT_TRUE(card->approved());
  // Leaves an error line on the card, so that the update below has something to clear.
  f.failWith = [] { throw ApiException("Export refused."); };
  runTask(card->act(f.actions->onExport));
  EXPECT_EQ(card->errorLine(), QString("Export refused."));

  Json changed = approvedProject(project("p", 2));
  // Edited after stamping: the stored approval still describes the old asset while the slides name
  // the new one. The ids are unchanged, so the asset alone has to tell the two photos apart.
  changed["slides"][0]["asset"] = "/assets/p-0-new.png";
  const std::string before = orderedJsonText(batchPhotoStamp(card->project()));
  card->update(changed, true);
  EXPECT_NE(orderedJsonText(batchPhotoStamp(card->project())), before);
  EXPECT_FALSE(card->approved()) << "the stored approval names the old photo";
  // Photo s1 is untouched and stays viewed; s0 was viewed under its old asset and drops out, so 2
  // becomes 1.
  EXPECT_EQ(card->viewedCount(), 1) << "the new photo must be viewed again";
  EXPECT_EQ(card->errorLine(), QString());
  EXPECT_FALSE(card->approveEnabled());
}

// Where a drag settles, at 100 pixels a page: the nearest page when slow or taken away, the next
// page in a fling's direction, and never past the review's first or last slideshow.
TEST(ReviewPager, WhereADragSettles) {
  struct End {
    const char* name;
    std::optional<int> last;
    double from, pixels, speed;  // pixels and pixels per second, negative towards later pages
    bool released;               // or the grab was taken away
    double settles;
  };
  constexpr double c = kCarouselBasePage;
  const End ends[] = {
      {"a short slow drag settles back", std::nullopt, c, -30, -100, true, c},
      {"a slow drag past half a page moves on", std::nullopt, c, -60, -100, true, c + 1},
      {"a slow drag over two pages settles on the nearest", std::nullopt, c, -230, 0, true, c + 2},
      {"a short quick flick moves on", std::nullopt, c, -10, -1500, true, c + 1},
      {"a short quick flick back moves back", std::nullopt, c, 10, 1500, true, c - 1},
      {"a flick forward after dragging back past half returns", std::nullopt, c, 60, -1500, true, c},
      {"a taken grab settles on the nearest page, however quick", std::nullopt, c, -20, -1500, false, c},
      {"a taken grab past half a page settles on the next", std::nullopt, c, -70, 1500, false, c + 1},
      {"a flick back from the first slideshow stays", 2, 0, 10, 1500, true, 0},
      {"a flick on from the last slideshow stays", 2, 2, -10, -1500, true, 2},
  };
  for (const End& e : ends) {
    SCOPED_TRACE(e.name);
    ReviewPager pager(e.from, e.last);
    pager.setExtent(100);
    pager.dragStart();
    pager.dragUpdate(e.pixels);
    if (e.released) pager.dragEnd(e.speed);
    else pager.dragCancel();
    EXPECT_FALSE(pager.dragging());
    EXPECT_TRUE(testing::spinUntil([&] { return !pager.animating(); }, 3000));
    // Compared exactly, so the settling animation must end on the page itself and not merely close
    // to it.
    EXPECT_EQ(pager.position(), e.settles);
  }
}

TEST(BatchPhotoReviewCard, PhotoCountsShapeTheCarousel) {
  Fixture f;
  auto one = f.card(project("p", 1));
  EXPECT_FALSE(one->multi());
  EXPECT_FALSE(one->showDots());
  ASSERT_EQ(one->placements().size(), 1u);
  EXPECT_EQ(one->placements()[0].key, "batch-photo-p-0");
  EXPECT_EQ(one->placements()[0].shade, 0);
  // With a single photo there is nowhere to go, so the step leaves the index at 0 instead of
  // looping through copies.
  one->step(1);
  EXPECT_EQ(one->index(), 0);
  EXPECT_TRUE(one->approveEnabled()) << "viewing the one photo is enough";

  auto two = f.card(project("p", 2));
  std::vector<std::string> keys;
  for (const auto& placed : two->placements()) keys.push_back(placed.key);
  // With two photos, both neighbours show photo 1. Copies are therefore keyed by page number, 9999
  // and 10001, because a key made from the photo index would occur twice. The centre photo comes
  // last and so is drawn on top.
  EXPECT_EQ(keys, (std::vector<std::string>{"batch-photo-copy-p-9999", "batch-photo-copy-p-10001", "batch-photo-p-0"}));
  EXPECT_TRUE(two->showDots());

  auto ten = f.card(project("p", 10));
  EXPECT_FALSE(ten->showDots());
  // One step back from the first photo wraps round to the tenth.
  ten->step(-1);
  EXPECT_EQ(ten->counter(), QString("Photo 10 of 10"));

  // A project without any slides entry must behave like an empty one.
  auto none = f.card(Json{{"id", "p"}, {"batch_mode", true}});
  EXPECT_EQ(none->counter(), QString("Waiting for photos"));
  EXPECT_TRUE(none->placements().empty());
}

// At rest the photo is 320 wide, 0.8 of the 400 given. With d as the distance from p in pages, the
// width is 320 * (1 - 0.16 * d) and the shade 0.24 * d, so d = 0.5 gives 294.4 and 0.12. Pages to
// the right start at 40 + 294.4 * d, which is 187.2 for d = 0.5. Pages to the left mirror this
// from the right edge, hence alignRight. Farther pages come first, so nearer ones cover them.
TEST(BatchPhotoReviewCard, PlacementsForAPagerPosition) {
  struct Expected {
    int page, photo;
    double left, width, shade;
    bool alignRight;
  };
  struct Case {
    double p;
    std::vector<Expected> drawn;  // in drawing order
  } cases[] = {
      {10000, {{9999, 2, -203.2, 268.8, 0.24, true}, {10001, 1, 334.4, 268.8, 0.24, false}, {10000, 0, 40, 320, 0, false}}},
      {10000.5, {{10000, 0, -81.6, 294.4, 0.12, true}, {10001, 1, 187.2, 294.4, 0.12, false}}},
      {10001.25, {{10002, 2, 260.8, 281.6, 0.18, false}, {10001, 1, -20.8, 307.2, 0.06, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p);
    const auto placed = carouselPlacements("p", 3, 400, 800, c.p, false);
    ASSERT_EQ(placed.size(), c.drawn.size());
    for (std::size_t i = 0; i < placed.size(); ++i) {
      EXPECT_EQ(placed[i].page, c.drawn[i].page);
      EXPECT_EQ(placed[i].photo, c.drawn[i].photo);
      EXPECT_NEAR(placed[i].left, c.drawn[i].left, 1e-9);
      EXPECT_NEAR(placed[i].width, c.drawn[i].width, 1e-9);
      EXPECT_NEAR(placed[i].height, c.drawn[i].width * 16 / 9, 1e-9);
      EXPECT_NEAR(placed[i].top, (800 - placed[i].height) / 2, 1e-9);
      EXPECT_NEAR(placed[i].shade, c.drawn[i].shade, 1e-9);
      EXPECT_EQ(placed[i].alignRight, c.drawn[i].alignRight);
      EXPECT_GE(placed[i].clipLeft, 0);
      EXPECT_LE(placed[i].clipRight, 400);
    }
  }
  // Photos are counted from page 10000, not from page 0, and wrap both ways: 9998 is two pages
  // back, so index 1 of 3, and 10005 is five on, so index 2.
  EXPECT_EQ(slideIndexAt(9998, 3), 1);
  EXPECT_EQ(slideIndexAt(10005, 3), 2);
  // Without animations the nearest photo is full size and the others fully shaded.
  const auto still = carouselPlacements("p", 3, 400, 800, 10000.4, true);
  EXPECT_EQ(still.back().page, 10000);
  EXPECT_EQ(still.back().shade, 0);
  EXPECT_EQ(still.front().shade, 0.24);
}

TEST(BatchPhotoReviewCard, TheStatusLineAndLabels) {
  struct Case {
    const char* name;
    // The rows show which fact wins when several hold: a running task speaks before the count of
    // photos with text, and a missing approval before the text state.
    ReviewCardFacts facts;
    const char* status;
    const char* plan;
    const char* exportLabel;
  };
  // Starts from four ready, approved photos, so a row spells out just what differs. The parameter
  // is auto because each row passes a lambda of its own type.
  auto facts = [](auto edit) {
    ReviewCardFacts f;
    f.slideCount = 4;
    f.ready = true;
    f.approved = true;
    edit(f);
    return f;
  };
  // While running, the saved count comes from displaySavedCount; in the other rows it comes from
  // savedCount. A narrow card shortens the plan label, but the export label becomes "Export" just
  // when photoFirst is off as well.
  const Case cases[] = {
      {"running", facts([](auto& f) { f.hasTask = f.running = true; f.statusLabel = "Planning text & arrows"; f.displaySavedCount = 1; }),
       "Planning text & arrows · 1/4 saved", "Adding text…", "Review & export"},
      {"not approved, partly viewed", facts([](auto& f) { f.approved = false; f.viewedCount = 2; }),
       "2 of 4 photos viewed · swipe to review", "Text & arrows", "Review & export"},
      {"not approved, all viewed", facts([](auto& f) { f.approved = false; f.viewedCount = 4; }),
       "All photos viewed. Approve when you’re happy.", "Text & arrows", "Review & export"},
      {"attention, narrow", facts([](auto& f) { f.hasTask = f.attention = true; f.narrow = true; f.statusLabel = "Text plan needs recovery"; f.savedCount = 1; }),
       "Text plan needs recovery · 1 of 4 photos have text", "Retry text", "Review & export"},
      {"attention", facts([](auto& f) { f.hasTask = f.attention = true; f.statusLabel = "Text needs review"; }),
       "Text needs review · 0 of 4 photos have text", "Retry text & arrows", "Review & export"},
      {"remote pending", facts([](auto& f) { f.hasTask = f.remotePending = true; f.statusLabel = "Text plan running on original korvel"; f.savedCount = 2; }),
       "Text plan running on original korvel · 2 of 4 photos have text", "New text plan", "Review & export"},
      {"all have text", facts([](auto& f) { f.hasTask = true; f.savedCount = 4; }),
       "Text ready · check each photo before export", "New text plan", "Review & export"},
      {"drafts without a task", facts([](auto& f) { f.savedCount = 2; }), "2 of 4 photos have text", "New text plan",
       "Review & export"},
      {"approved, narrow, classic", facts([](auto& f) { f.narrow = true; f.photoFirst = false; }),
       "0 of 4 photos have text", "Plan text", "Export"},
      {"approved, wide, classic", facts([](auto& f) { f.photoFirst = false; }), "0 of 4 photos have text",
       "Text & arrows", "Review & export"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReviewCardTexts texts = reviewCardTexts(c.facts);
    EXPECT_EQ(texts.status, c.status);
    EXPECT_EQ(texts.planLabel, c.plan);
    EXPECT_EQ(texts.exportLabel, c.exportLabel);
  }
}

TEST(BatchPhotoReviewCard, NarrowAndCompactFollowTheSpaceGiven) {
  Fixture f;
  auto card = f.card(project("p", 2));
  // The limits are exclusive: 390 wide is not narrow but 389 is, and 330 high is not compact but
  // 329 is. A scale of 1.31 makes a card compact even when it is 600 high.
  struct Case {
    double width, height, scale;
    bool narrow, compact;
  } cases[] = {{390, 330, 1, false, false}, {389, 600, 1, true, false}, {500, 329, 1, false, true},
               {500, 600, 1.31, false, true}};
  for (const Case& c : cases) {
    card->setCardSize(c.width, c.height, c.scale);
    EXPECT_EQ(card->narrow(), c.narrow) << c.width;
    EXPECT_EQ(card->compact(), c.compact) << c.height << " " << c.scale;
  }
  card->setCardSize(380, 600);
  EXPECT_EQ(card->planIcon(), QString()) << "no icons when narrow";
}

TEST(BatchPhotoReviewCard, ASecondTapWhileAnActionRunsDoesNothing) {
  Fixture f;
  auto card = f.card(approvedProject(project("p", 2)));
  f.gate = Completer<void>();
  // Keeps the export open at the gate while the test goes on, so the card is busy for all the taps
  // below.
  testing::PendingTask<void> first(card->act(f.actions->onExport));
  EXPECT_TRUE(card->busy());
  EXPECT_FALSE(card->exportEnabled());
  // This second export must finish while the gate is still closed, which it can do because a busy
  // card turns it away before the callback is called.
  runTask(card->act(f.actions->onExport));
  card->plan();
  runTask(card->approveNow());
  EXPECT_EQ(f.calls, (std::vector<std::string>{"export"}));
  f.gate->complete();
  ASSERT_TRUE(first.waitDone());
  EXPECT_FALSE(card->busy());
  EXPECT_TRUE(card->exportEnabled());
}

TEST(BatchPhotoReviewCard, ApprovalSendsTheStampOfTheTapAndShowsARefusal) {
  Fixture f;
  auto card = f.card(project("p", 2));
  card->step(1);
  ASSERT_TRUE(card->approveEnabled());
  f.gate = Completer<void>();
  testing::PendingTask<void> saving(card->approveNow());
  EXPECT_EQ(card->approveLabel(), QString("Saving approval…"));
  EXPECT_FALSE(card->approveEnabled());
  ASSERT_EQ(f.stamps.size(), 1u);
  // Compared as ordered text with the stamp of a freshly built equal project, so the stamp must
  // depend on the content alone.
  EXPECT_EQ(orderedJsonText(f.stamps[0]), orderedJsonText(batchPhotoStamp(project("p", 2))));
  f.gate->complete();
  ASSERT_TRUE(saving.waitDone());
  // Without a gate, the approvals below run straight on to failWith.
  f.gate.reset();

  // The message of an ApiException is meant for the user and is shown as it is. Another
  // exception's text, here "disk", is replaced by the general line. After either failure the label
  // returns, so the user can try again.
  struct Case {
    std::function<void()> failure;
    QString shown;
  } cases[] = {
      {[] { throw ApiException("The photos changed or are still processing. Review the current photos before approving them."); },
       "The photos changed or are still processing. Review the current photos before approving them."},
      {[] { throw std::runtime_error("disk"); }, t::kApprovalFailed},
  };
  for (const Case& c : cases) {
    f.failWith = c.failure;
    runTask(card->approveNow());
    EXPECT_EQ(card->errorLine(), c.shown);
    EXPECT_EQ(card->approveLabel(), QString("Approve 2 photos"));
  }
}

TEST(BatchPhotoReviewCard, ReplanAsksAndRechecksTheSession) {
  Fixture f;
  auto card = f.card(approvedProject(project("p", 2)));
  runTask(card->confirmReplan());
  ASSERT_EQ(f.questions.size(), 1u);
  EXPECT_EQ(f.questions[0].title, QString(t::kReplanTitle));
  EXPECT_EQ(f.questions[0].text, QString(t::kReplanText) + t::kReplanCredit);
  EXPECT_EQ(f.calls, (std::vector<std::string>{"replan"}));

  // The account changes while the dialog is open.
  f.calls.clear();
  f.actions->confirm = [&f](ReplanQuestion q) -> Task<bool> {
    f.questions.push_back(q);
    // The answer is yes, but it belongs to the earlier session. The card compares the session
    // after the dialog with the one before it, so nothing is replanned and the user is told why.
    f.session.generation += 1;
    return Fixture::answered(true);
  };
  runTask(card->confirmReplan());
  EXPECT_TRUE(f.calls.empty());
  EXPECT_EQ(card->errorLine(), QString(t::kSlideshowChanged));

  f.session = {5, false};
  f.answer = false;
  f.actions->confirm = [&f](ReplanQuestion q) -> Task<bool> {
    f.questions.push_back(q);
    return Fixture::answered(false);
  };
  runTask(card->confirmReplan());
  EXPECT_EQ(f.questions.back().text, QString(t::kReplanText)) << "signed out: no credit line";
  EXPECT_TRUE(f.calls.empty());
}

TEST(BatchPhotoReviewCard, TheAndroidVariantLoadsThroughTheHomesLoaderAndMarksTheCentre) {
  Fixture f;
  // Set before the card is made, so the card is built as the Android variant from the start.
  f.actions->android = true;
  std::vector<std::string> loaded;
  f.actions->images = [&loaded](const std::string& id, const Json& slide) {
    loaded.push_back(id + "/" + text(slide, "id"));
    return QVariantMap{{"kind", "plain"}, {"path", "loaded"}, {"layersJson", "[]"}};
  };
  auto card = f.card(project("p", 2));
  const QVariantList photos = card->photos();
  EXPECT_EQ(photos[0].toMap()["choice"].toMap()["path"].toString(), QString("loaded"));
  EXPECT_TRUE(photos[0].toMap()["centered"].toBool());
  EXPECT_FALSE(photos[1].toMap()["centered"].toBool());
  // Each photo is requested once and in slide order, although the card was also sized and its
  // frames run.
  EXPECT_EQ(loaded, (std::vector<std::string>{"p/s0", "p/s1"}));

  Fixture classic;
  auto plain = classic.card(project("p", 2));
  EXPECT_FALSE(plain->photos()[0].toMap()["centered"].toBool()) << "off on this build";
}

// The demo back end checks approvals against its own stamp; it must be the one the card sends.
TEST(BatchPhotoStamp, TheDemosStampIsTheReviewsStamp) {
  // Beside ordinary projects these include a numeric id, a slide without an id, a null asset, a
  // slide that is no object and a project without slides. Both sides must treat such input alike,
  // or an approval would be refused for a difference in formatting.
  const Json cases[] = {
      project("p", 3),
      project("p", 2, {"complete", "running"}),
      Json{{"id", "p"}, {"slides", Json::array({Json{{"id", 7}, {"asset", "a"}}, Json{{"asset", nullptr}}, 5})}},
      Json{{"id", "p"}},
  };
  for (const Json& p : cases) {
    EXPECT_EQ(orderedJsonText(demoPhotoStamp(p)), orderedJsonText(batchPhotoStamp(p))) << writeJson(p);
    EXPECT_EQ(demoPhotosReady(p), batchPhotosReady(p)) << writeJson(p);
  }
}

// The review's projects: open, ready batch slideshows that no queue setup stands for, one per
// logical project, its active version first.
TEST(BatchReviewProjects, TheReadyRepresentativesInGroupOrder) {
  // Projects with the same origin are versions of one logical project, so "v1" and "v2" under
  // "tote" yield a single entry.
  auto withOrigin = [](Json p, const char* origin, int updated) {
    p["_network_logical_origin"] = origin;
    p["updated"] = updated;
    return p;
  };
  Json complete = project("done", 2);
  // Marks the project's work as completed, which keeps it out of the review although its photos
  // are ready.
  complete["task_completion"] = Json{{"work_ids", Json::array()}, {"completed_work_ids", Json::array({"initial"})}};
  Json plain = project("plain", 2);
  plain["batch_mode"] = false;
  // Older than "v1", with 10 against 12, but its running captions make it the active version, so
  // it stands for the group.
  Json busyVersion = withOrigin(project("v2", 2), "tote", 10);
  busyVersion["caption_status"] = "running";
  const Json projects = Json::array({
      withOrigin(project("ready", 2), "ready", 30),
      complete,
      plain,
      withOrigin(project("waiting", 2, {"complete", "running"}), "waiting", 40),
      withOrigin(project("queued", 2), "queued", 50),
      withOrigin(project("submitted", 2), "submitted", 20),
      withOrigin(project("v1", 3), "tote", 12),
      busyVersion,
  });
  // The first setup points at project "queued" and hides it. The second has the same id as project
  // "submitted" but has already been submitted, so that project stays in the review.
  const Json queue = Json::array({
      Json{{"id", "setup-1"}, {"phase", "queued"}, {"project_id", "queued"}},
      Json{{"id", "submitted"}, {"phase", "submitted"}},
  });
  std::vector<std::string> ids;
  for (const Json& p : batchReviewProjects(projects, queue, nullptr)) ids.push_back(text(p, "id"));
  EXPECT_EQ(ids, (std::vector<std::string>{"ready", "submitted", "v2"}));

  // A version whose Text & Arrows plan runs is active too.
  Json idle = busyVersion;
  idle.erase("caption_status");
  const Json versions = Json::array({withOrigin(project("v1", 3), "tote", 12), idle});
  // Reports activity that the project's own fields do not show, since caption_status has been
  // removed from this copy. With the callback "v2" stands for the group; with nullptr neither
  // version is active and "v1" does.
  auto textActive = [](const Json& p) { return text(p, "id") == "v2"; };
  ASSERT_EQ(batchReviewProjects(versions, Json::array(), textActive).size(), 1u);
  EXPECT_EQ(text(batchReviewProjects(versions, Json::array(), textActive)[0], "id"), "v2");
  EXPECT_EQ(text(batchReviewProjects(versions, Json::array(), nullptr)[0], "id"), "v1");
}

}  // namespace
}  // namespace korvel
