/*
 * Drives OverlayRenderPreparation with hand-controlled fakes and checks how explicit renders are
 * shared, cached and evicted, and how a scheduled render is delayed, cancelled or started. The
 * fixture hands the class a renderer, a background-turn wait and a work budget, so a test decides
 * when a step ends. Scheduled work passes three gates in order: quiet time on the fake clock, a
 * granted turn, then the renderer. Tests read progress from the recorded calls and turns, and pump
 * events after completing a step so that waiting coroutines resume before the checks.
 */
#include "overlay/model/overlay_render_preparation.h"

#include "base/completer.h"
#include "runtime/json_codecs.h"
#include "runtime/work_budget.h"
#include "support/async.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace korvel {
namespace {

using namespace std::chrono_literals;

// Renders on demand: each call waits until the test finishes it, unless `immediate`.
struct FakeRenderer {
  // Held by shared_ptr because both the test and the suspended fakeRender frame use it; completing
  // `result` ends a render that is not immediate.
  struct Call {
    QByteArray photo;
    std::vector<PhotoCallout> callouts;
    Completer<QByteArray> result;
  };
  std::vector<std::shared_ptr<Call>> calls;
  bool immediate = true;
  qsizetype outputSize = 100;
};

// The call is recorded before the `immediate` check, so calls.size() counts renders in both modes.
// Arguments are taken by value because the coroutine frame must own them across the wait.
Task<QByteArray> fakeRender(std::shared_ptr<FakeRenderer> renderer, QByteArray photo, std::vector<PhotoCallout> callouts) {
  auto call = std::make_shared<FakeRenderer::Call>(FakeRenderer::Call{photo, callouts, {}});
  renderer->calls.push_back(call);
  if (renderer->immediate) co_return QByteArray(renderer->outputSize, 'p');
  QByteArray png = co_await call->result.wait();
  co_return png;
}

// Background turns the test grants by hand.
struct FakeTurns {
  // Keeps the predicate so a test can ask, while the turn is still waiting, whether the work
  // behind it was cancelled.
  struct Turn {
    std::function<bool()> isCancelled;
    Completer<bool> granted;
  };
  std::vector<std::shared_ptr<Turn>> turns;
};

Task<bool> fakeWait(std::shared_ptr<FakeTurns> turns, std::function<bool()> isCancelled) {
  auto turn = std::make_shared<FakeTurns::Turn>(FakeTurns::Turn{std::move(isCancelled), {}});
  turns->turns.push_back(turn);
  const bool granted = co_await turn->granted.wait();
  co_return granted;
}

// Member order matters: budget takes the address of clock, and preparation comes last so it is
// destroyed first, while the budget it points to still exists.
struct Fixture : ::testing::Test {
  testing::FakeClock clock;
  testing::ScopedAppClock scopedClock{clock};
  KorvelWorkBudget budget{KorvelWorkBudget::Options{.clock = &clock}};
  std::shared_ptr<FakeRenderer> renderer = std::make_shared<FakeRenderer>();
  std::shared_ptr<FakeTurns> turns = std::make_shared<FakeTurns>();
  std::unique_ptr<OverlayRenderPreparation> preparation;

  void SetUp() override {
    OverlayRenderPreparation::Options options;
    // A local copy lets the lambda share ownership of the fake instead of capturing the fixture.
    auto r = renderer;
    // The lambda only forwards to a coroutine function. Were it a coroutine itself, its captures
    // would live in the lambda object and not in the suspended frame.
    options.render = [r](QByteArray photo, std::vector<PhotoCallout> callouts) {
      return fakeRender(r, std::move(photo), std::move(callouts));
    };
    auto t = turns;
    options.wait = [t](std::function<bool()> isCancelled) { return fakeWait(t, std::move(isCancelled)); };
    options.budget = &budget;
    preparation = std::make_unique<OverlayRenderPreparation>(std::move(options));
  }

  static std::string keyOf(const char* photo, const char* text) {
    return testing::runTask(OverlayRenderPreparation::renderKey(korvelImageDigest, photo, {PhotoCallout(text)}));
  }

  // Runs the task to its end, so on a cache miss the renderer must be immediate; otherwise nothing
  // could complete the call meanwhile.
  QByteArray render(const char* photo, const char* text) {
    return testing::runTask(preparation->render(photo, {PhotoCallout(text)}));
  }
};

using RenderCache = Fixture;
using RenderScheduling = Fixture;

TEST_F(RenderCache, EqualConcurrentRequestsShareOneRender) {
  renderer->immediate = false;
  QByteArray first, second;
  bool firstDone = false, secondDone = false;
  // Captures nothing and takes pointers as parameters, so the suspended frame holds its own
  // copies; the locals they point to must outlive the wait.
  auto wait = [](Task<QByteArray> task, QByteArray* out, bool* done) -> Task<> {
    *out = co_await std::move(task);
    *done = true;
  };
  wait(preparation->render("photo", {PhotoCallout("A")}), &first, &firstDone);
  wait(preparation->render("photo", {PhotoCallout("A")}), &second, &secondDone);
  testing::processEvents();
  // Two requests but one recorded call: the second joined the render in flight instead of starting
  // its own.
  ASSERT_EQ(renderer->calls.size(), 1u);
  EXPECT_EQ(preparation->rendersInFlight(), 1u);
  renderer->calls[0]->result.complete(QByteArray("png"));
  testing::processEvents();
  ASSERT_TRUE(firstDone && secondDone);
  EXPECT_EQ(first, "png");
  EXPECT_EQ(second, "png");
  EXPECT_EQ(preparation->rendersInFlight(), 0u);
  // Other callouts on the same photo are another render.
  renderer->immediate = true;
  render("photo", "B");
  EXPECT_EQ(renderer->calls.size(), 2u);
}

// Keys run from least to most recently used. After the hit on p1 the order is p2, p3, p4, p1; p5
// then pushes out p2 and leaves p3, p4, p1, p5.
TEST_F(RenderCache, KeepsFourRecentImagesWithinItsSize) {
  for (const char* photo : {"p1", "p2", "p3", "p4"}) render(photo, "A");
  render("p1", "A");  // a cache hit makes p1 the most recent
  EXPECT_EQ(renderer->calls.size(), 4u);
  render("p5", "A");
  const auto keys = preparation->cachedKeys();
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[0], keyOf("p3", "A"));
  EXPECT_EQ(keys[3], keyOf("p5", "A"));
  render("p2", "A");  // evicted: rendered again
  // Four first renders, p5 and the repeated p2 make six calls. p2 in turn pushed out p3, so the
  // total stays at 4 * 100 bytes.
  EXPECT_EQ(renderer->calls.size(), 6u);
  EXPECT_EQ(preparation->cachedBytes(), 400u);

  // An image above 32 MiB is returned but not cached.
  renderer->outputSize = 40 * 1024 * 1024;
  EXPECT_EQ(render("big", "A").size(), renderer->outputSize);
  EXPECT_EQ(preparation->cachedKeys().size(), 4u);
  EXPECT_EQ(preparation->cachedBytes(), 400u);
  render("big", "A");
  // Both requests for the 40 MiB image reached the renderer, which takes the count from 6 to 8.
  EXPECT_EQ(renderer->calls.size(), 8u);

  // Images that fit but together exceed the size push the oldest out.
  renderer->outputSize = 20 * 1024 * 1024;
  render("m1", "A");
  render("m2", "A");
  // m1 fits beside three small images, but m2 raises the total to over 40 MiB, so entries leave
  // from the oldest on until m2 stands alone.
  EXPECT_EQ(preparation->cachedKeys().size(), 1u);
  EXPECT_EQ(preparation->cachedBytes(), std::size_t(renderer->outputSize));
}

TEST_F(RenderCache, AFailedRenderReachesTheCallerAndLeavesNothing) {
  renderer->immediate = false;
  bool failed = false;
  auto wait = [](Task<QByteArray> task, bool* failed) -> Task<> {
    try {
      co_await std::move(task);
    } catch (const std::runtime_error&) {
      *failed = true;
    }
  };
  wait(preparation->render("photo", {PhotoCallout("A")}), &failed);
  testing::processEvents();
  // The exception resumes fakeRender at its wait, leaves through preparation->render and is
  // rethrown at the co_await in the lambda above.
  renderer->calls[0]->result.fail(std::make_exception_ptr(std::runtime_error("Could not render the text preview.")));
  testing::processEvents();
  EXPECT_TRUE(failed);
  // Were the entry to stay in flight, a later equal request could join a render that has already
  // failed.
  EXPECT_EQ(preparation->rendersInFlight(), 0u);
  EXPECT_TRUE(preparation->cachedKeys().empty());
}

TEST_F(RenderScheduling, StartsAfterTheLastInteractionAndItsTurn) {
  preparation->schedule("photo", {PhotoCallout("A")});
  // Each interaction restarts the 900 ms quiet time. The 500 ms gaps never reach it, though 2000
  // ms pass in total; the last interaction at 2000 ms moves the start to 2900 ms.
  for (int i = 0; i < 4; ++i) {
    clock.advance(500ms);
    preparation->interacted();
  }
  EXPECT_TRUE(turns->turns.empty());
  clock.advance(899ms);
  EXPECT_TRUE(turns->turns.empty());
  clock.advance(1ms);
  ASSERT_EQ(turns->turns.size(), 1u);
  EXPECT_TRUE(preparation->running());
  // The end of the quiet time only asks for a turn; rendering waits until that turn is granted.
  EXPECT_TRUE(renderer->calls.empty());
  turns->turns[0]->granted.complete(true);
  testing::processEvents();
  ASSERT_EQ(renderer->calls.size(), 1u);
  EXPECT_EQ(renderer->calls[0]->callouts[0].text(), "A");
  EXPECT_FALSE(preparation->running());
  EXPECT_FALSE(preparation->hasPending());
  EXPECT_EQ(preparation->cachedKeys().size(), 1u);
  // The export finds the prepared image.
  render("photo", "A");
  EXPECT_EQ(renderer->calls.size(), 1u);
}

TEST_F(RenderScheduling, ANewerSnapshotCancelsAWaitingTurn) {
  preparation->schedule("photo", {PhotoCallout("A")});
  clock.advance(900ms);
  ASSERT_EQ(turns->turns.size(), 1u);
  EXPECT_FALSE(turns->turns[0]->isCancelled());
  preparation->schedule("photo", {PhotoCallout("B")});
  // A's turn was already requested, so scheduling B flips the predicate handed over with it; the
  // false grant then ends A without a render.
  EXPECT_TRUE(turns->turns[0]->isCancelled());
  turns->turns[0]->granted.complete(false);
  testing::processEvents();
  EXPECT_TRUE(renderer->calls.empty());
  // B has a full quiet time of its own, counted from its schedule call, and asks for a second
  // turn.
  clock.advance(900ms);
  ASSERT_EQ(turns->turns.size(), 2u);
  turns->turns[1]->granted.complete(true);
  testing::processEvents();
  ASSERT_EQ(renderer->calls.size(), 1u);
  EXPECT_EQ(renderer->calls[0]->callouts[0].text(), "B");
}

TEST_F(RenderScheduling, PhotosThatDoNotQualifyCancelThePendingPreparation) {
  struct Case {
    const char* name;
    QByteArray photo;
    std::vector<PhotoCallout> callouts;
    bool background;
  };
  const Case cases[] = {
      {"no callouts", "photo", {}, false},
      {"17 MiB photo", QByteArray(17 * 1024 * 1024, 'x'), {PhotoCallout("A")}, false},
      {"application in the background", "photo", {PhotoCallout("A")}, true},
  };
  for (const Case& c : cases) {
    // The case before may have left the budget in the background. The first schedule must become
    // pending, or there would be nothing to cancel.
    budget.setForeground(true);
    preparation->schedule("photo", {PhotoCallout("A")});
    ASSERT_TRUE(preparation->hasPending()) << c.name;
    budget.setForeground(!c.background);
    preparation->schedule(c.photo, c.callouts);
    EXPECT_FALSE(preparation->hasPending()) << c.name;
    // Two seconds is well past the 900 ms quiet time, so a preparation still alive would have
    // asked for a turn.
    clock.advance(2s);
    EXPECT_TRUE(turns->turns.empty()) << c.name;
  }
  budget.setForeground(true);
  preparation->schedule("photo", {PhotoCallout("A")});
  preparation->cancelPending();
  clock.advance(2s);
  EXPECT_TRUE(turns->turns.empty());
}

}  // namespace
}  // namespace korvel
