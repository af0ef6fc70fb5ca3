/*
 * Checks two time-driven pieces on a hand-advanced clock: the elapsed line under a loading label,
 * and a floating notice that fades and then reports its dismissal. The label's counter ticks once
 * a second and starts over when the text changes. The notice can end by timeout, close or swipe,
 * and the fixture counts its callbacks to show that each ending reports once.
 */
#include "shell/loading_feedback.h"

#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;

TEST(LoadingFeedback, ElapsedLineAppearsAtFiveAndReassuresAtThirty) {
  FakeClock clock;
  LoadingFeedback feedback(clock);
  feedback.setLabel("Planning shots");
  int rebuilds = 0;
  // Connected after the first setLabel, so the count holds ticks alone: five by 5 s, though the
  // line stays empty for the first four.
  QObject::connect(&feedback, &LoadingFeedback::changed, [&] { ++rebuilds; });
  clock.advance(4900ms);
  EXPECT_EQ(feedback.elapsedLine(), "");
  clock.advance(100ms);
  EXPECT_EQ(feedback.elapsedLine(), "5s elapsed");
  EXPECT_EQ(rebuilds, 5);
  clock.advance(25s);
  EXPECT_EQ(feedback.elapsedLine(), "30s elapsed · Still working; no need to click again.");
  // Setting the same label again must not restart the count; a caller may repeat it on every
  // rebuild.
  feedback.setLabel("Planning shots");
  EXPECT_EQ(feedback.elapsedSeconds(), 30);
  feedback.setLabel("Uploading photos");
  EXPECT_EQ(feedback.elapsedSeconds(), 0);
  EXPECT_EQ(feedback.elapsedLine(), "");
}

struct NoticeFixture : ::testing::Test {
  FakeClock clock;
  int dismissed = 0;
  std::unique_ptr<FloatingKorvelNotice> make(std::optional<Duration> duration) {
    return std::make_unique<FloatingKorvelNotice>(clock, duration, [this] { ++dismissed; });
  }
};

TEST_F(NoticeFixture, EightSecondsFadesFrom7700AndIsGoneAt8000) {
  auto notice = make(8s);
  // The fade takes the last 300 ms of the duration: 8000 - 300 = 7700.
  clock.advance(7699ms);
  EXPECT_FALSE(notice->fading());
  clock.advance(1ms);
  EXPECT_TRUE(notice->fading());
  clock.advance(299ms);
  EXPECT_TRUE(notice->shown());
  clock.advance(1ms);
  EXPECT_FALSE(notice->shown());
  EXPECT_EQ(dismissed, 1);
}

TEST_F(NoticeFixture, TouchWhileFadingBringsItBackUntilRelease) {
  auto notice = make(8s);
  clock.advance(7800ms);
  notice->pointerDown();
  EXPECT_FALSE(notice->fading());
  clock.advance(30s);
  EXPECT_TRUE(notice->held());
  EXPECT_TRUE(notice->shown());
  notice->pointerReleased();  // after a hold: 2.4 s
  clock.advance(2399ms);
  EXPECT_TRUE(notice->shown());
  clock.advance(1ms);
  EXPECT_FALSE(notice->shown());
  EXPECT_EQ(dismissed, 1);
}

TEST_F(NoticeFixture, WithoutDurationNothingIsScheduled) {
  auto notice = make(std::nullopt);
  // A hold and release would start the 2.4 s timer on a timed notice. Without a duration it must
  // leave no timer pending.
  notice->pointerDown();
  clock.advance(220ms);
  notice->pointerReleased();
  clock.advance(10min);
  EXPECT_TRUE(notice->shown());
  EXPECT_EQ(clock.pendingTimers(), 0);
  notice->close();  // the close button: at once
  EXPECT_FALSE(notice->shown());
  EXPECT_EQ(dismissed, 1);
  // Closing twice must not call the owner's callback again.
  notice->close();
  EXPECT_EQ(dismissed, 1);
}

TEST_F(NoticeFixture, ShortDurationFadesAtOnceAndSwipeDismissesSmoothly) {
  auto brief = make(200ms);
  // 200 ms is shorter than the 300 ms fade, so the fade is due at zero; advancing by nothing lets
  // such a timer fire.
  clock.advance(0ms);
  EXPECT_TRUE(brief->fading());
  auto swiped = make(std::nullopt);
  clock.advance(500ms);
  swiped->dragUpdate(-25);
  swiped->dragEnd(0);
  EXPECT_TRUE(swiped->fading());
  clock.advance(300ms);
  EXPECT_FALSE(swiped->shown());
  // One call from the brief notice, which ran out during the 500 ms above, and one from the swipe.
  EXPECT_EQ(dismissed, 2);
}

}  // namespace
}  // namespace korvel
