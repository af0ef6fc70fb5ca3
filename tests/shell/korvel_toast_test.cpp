/*
 * Drives a ToastCenter on a clock that the tests advance by hand, so deadlines are probed to the
 * millisecond without waiting. Results are read from two sides: the state of the current view, and
 * the log of a layer that writes down each insert and remove. A show() with no toast up inserts a
 * view, and a later one reuses or replaces it. Taps, holds, releases and drags on that view then
 * stop, restart or skip its timer. Dismissal has two stages: dismissing() turns true first, and
 * the view leaves the center when its exit has run.
 */
#include "shell/korvel_toast.h"

#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;

// Titles are copied into strings at the moment of the call, so the log stays readable after a
// removed view is gone. Comparing the whole log checks count and order together.
class RecordingLayer final : public ToastLayer {
 public:
  void insertToast(ToastView* view) override { log.push_back("insert " + view->title().toStdString()); }
  void removeToast(ToastView* view) override { log.push_back("remove " + view->title().toStdString()); }
  std::vector<std::string> log;
};

ToastOptions lasting(Duration duration) {
  ToastOptions options;
  options.duration = duration;
  return options;
}
ToastOptions clearance(double topClearance) {
  ToastOptions options;
  options.topClearance = topClearance;
  return options;
}

struct ToastFixture : ::testing::Test {
  // The clock precedes the center that is built on it, and the layer too is declared first.
  // Members are destroyed in reverse, so the center goes while the layer it points to still
  // exists.
  FakeClock clock;
  RecordingLayer layer;
  ToastCenter center{clock};
  ToastFixture() { center.setLayer(&layer); }
  // Stays true during the exit, since the view is still current then. Tests that care about the
  // start of the exit must ask dismissing() instead.
  bool shown() const { return center.current() != nullptr; }
};

TEST_F(ToastFixture, GoneAfterItsDurationAndTheExit) {
  center.show("Profile updated");
  ASSERT_TRUE(shown());
  EXPECT_EQ(center.current()->detail(), "");
  // Without options the toast stands for 2200 ms: nothing at 2199, the exit at 2200, and no
  // current view at 2200 + 340 = 2540 ms.
  clock.advance(2199ms);
  EXPECT_FALSE(center.current()->dismissing());
  clock.advance(1ms);
  EXPECT_TRUE(center.current()->dismissing());
  clock.advance(340ms);
  EXPECT_FALSE(shown());
  EXPECT_EQ(layer.log, (std::vector<std::string>{"insert Profile updated", "remove Profile updated"}));
}

TEST_F(ToastFixture, SecondShowKeepsOneEntryWithAFreshTimer) {
  center.show("First");
  clock.advance(100ms);
  center.show("Second");
  // One log entry after two shows means the first view took over the new text, with no removal and
  // no second insertion.
  EXPECT_EQ(layer.log.size(), 1u);
  EXPECT_EQ(center.current()->title(), "Second");
  clock.advance(2199ms);  // 2,299 ms after the first call
  EXPECT_FALSE(center.current()->dismissing());
  clock.advance(1ms);
  EXPECT_TRUE(center.current()->dismissing());
}

TEST_F(ToastFixture, AnotherTopClearanceReplacesTheEntryAtOnce) {
  center.show("First");
  clock.advance(100ms);
  center.show("Second", clearance(56));
  // No time passes between the second show and this check, so the old view leaves without playing
  // its exit, and it leaves before the new one goes in.
  EXPECT_EQ(layer.log, (std::vector<std::string>{"insert First", "remove First", "insert Second"}));
  EXPECT_EQ(center.current()->topClearance(), 56);
}

TEST_F(ToastFixture, EmptyMessageOrNoLayerShowsNothing) {
  // Spaces and a line break alone count as empty, so the text is judged after trimming.
  center.show("   \n ");
  EXPECT_FALSE(shown());
  center.setLayer(nullptr);
  center.show("Lost");
  EXPECT_FALSE(shown());
  EXPECT_TRUE(layer.log.empty());
}

TEST_F(ToastFixture, HoldKeepsItAndReleaseRestartsTheFullTime) {
  center.show("Could not save pins. Try again.", lasting(5000ms));
  clock.advance(1000ms);
  center.current()->pointerDown();
  // A press counts as a hold by 220 ms. The 10 s that follow run well past the 5000 ms asked for,
  // and the toast must still stand.
  clock.advance(220ms);
  ASSERT_TRUE(center.current()->held());
  clock.advance(10s);
  EXPECT_FALSE(center.current()->dismissing());
  center.current()->pointerReleased();
  // A tap on a plain toast dismisses it, so if this one got through, the toast would vanish just
  // as the finger lifts.
  center.current()->tap();  // the release of a hold is not a tap
  EXPECT_FALSE(center.current()->dismissing());
  // After a hold the toast gets 2200 ms, not the 5000 ms it was shown with.
  clock.advance(2199ms);
  EXPECT_FALSE(center.current()->dismissing());
  clock.advance(1ms);
  EXPECT_TRUE(center.current()->dismissing());
}

TEST_F(ToastFixture, ReleasesElsewhereKeepItShown) {
  center.show("Profile updated");
  for (int i = 0; i < 5; ++i) {
    clock.advance(1s);
    // A release with no press before it restarts the timer. Five of them one second apart carry
    // the toast to 5 s, past its 2200 ms.
    center.current()->pointerReleased();
  }
  EXPECT_FALSE(center.current()->dismissing());
}

TEST_F(ToastFixture, ExpandedNeverTimesOutAndCollapseRestarts2400) {
  center.show(QString(63, QLatin1Char('x')));
  ASSERT_TRUE(center.current()->canExpand());
  center.current()->tap();
  ASSERT_TRUE(center.current()->expanded());
  EXPECT_EQ(center.current()->maxWidth(), 392);
  clock.advance(60s);
  center.show(QString(64, QLatin1Char('y')));  // a later show while expanded starts no timer
  clock.advance(60s);
  EXPECT_FALSE(center.current()->dismissing());
  // The second tap collapses the toast and starts a 2400 ms timer. Until then 120 s have passed
  // with none running.
  center.current()->tap();
  clock.advance(2399ms);
  EXPECT_FALSE(center.current()->dismissing());
  clock.advance(1ms);
  EXPECT_TRUE(center.current()->dismissing());
}

TEST_F(ToastFixture, TapOnAPlainToastAndScrimTapWhileExpandedDismiss) {
  center.show("Profile updated");
  clock.advance(500ms);
  center.current()->tap();
  EXPECT_TRUE(center.current()->dismissing());
  clock.advance(340ms);
  // With a zero duration no timer runs, so the dismissal checked below can come from the scrim tap
  // alone.
  center.show(QString(63, QLatin1Char('x')), lasting(0ms));
  clock.advance(500ms);
  center.current()->tap();
  center.current()->scrimTap();
  EXPECT_FALSE(center.current()->expanded());
  EXPECT_TRUE(center.current()->dismissing());
}

TEST_F(ToastFixture, DragUpDismissesASmallDragSpringsBack) {
  struct Case { double movement; double velocity; bool dismissed; };
  // The cases bracket two limits: 21 up is far enough without speed, while 15 up needs it, with
  // 181 sufficient and 100 not. A downward drag never dismisses here, however far the 30 reaches.
  for (const Case& c : {Case{-21, 0, true}, Case{-15, -181, true}, Case{-15, -100, false}, Case{30, 0, false}}) {
    SCOPED_TRACE(c.movement);
    center.show("Drag me", lasting(0ms));
    clock.advance(1s);
    ToastView* view = center.current();
    view->dragUpdate(c.movement);
    // The offset is clamped to -56..14, so the drag of 30 may show as 14 at most.
    EXPECT_GE(view->dragOffset(), -56);
    EXPECT_LE(view->dragOffset(), 14);
    view->dragEnd(c.velocity);
    EXPECT_EQ(view->dismissing(), c.dismissed);
    if (!c.dismissed) { EXPECT_EQ(view->dragOffset(), 0); }
    clock.advance(1s);
    // A toast that sprang back has no timer and would leak into the next case, so it is tapped
    // away. A dismissed one has already left, hence the null check.
    if (center.current()) center.current()->tap();
    clock.advance(1s);
    ASSERT_FALSE(shown());
  }
}

TEST_F(ToastFixture, ZeroDurationStaysUntilDismissed) {
  center.show("Pinned", lasting(0ms));
  clock.advance(10min);
  ASSERT_TRUE(shown());
  EXPECT_FALSE(center.current()->dismissing());
}

TEST_F(ToastFixture, ShowDuringTheExitRevivesWithTheLatestDuration) {
  center.show("Old", lasting(1000ms));
  clock.advance(1000ms);
  ASSERT_TRUE(center.current()->dismissing());
  clock.advance(10ms);  // the exit has only just begun
  center.show("New", lasting(3000ms));
  EXPECT_FALSE(center.current()->dismissing());
  // The old exit would have ended at 1340 ms; the clock now stands at 2010.
  clock.advance(1s);
  ASSERT_TRUE(shown());  // the old exit never removes the revived toast
  EXPECT_EQ(center.current()->title(), "New");
  center.current()->pointerReleased();  // resumes with the latest call's 3 s
  // The release at 2010 ms moves the deadline to 5010. Counted from the second show it would have
  // been 4010, and the check at 5009 would fail.
  clock.advance(2999ms);
  EXPECT_FALSE(center.current()->dismissing());
  clock.advance(1ms);
  EXPECT_TRUE(center.current()->dismissing());
}

}  // namespace
}  // namespace korvel
