/*
 * Pins down how the review page snaps between its top and a snap offset, for drags and for wheel
 * steps. The drag tests call snapRelease and snapBoundary directly with a position, a velocity and
 * a context, then sample the returned springs over time. The wheel tests drive a
 * ReviewSnapScrollState through a fake scroll port and a fake clock, so a settle happens only when
 * a test advances time. The last test covers the scale of the details and the threshold for a
 * moved measurement.
 */
#include "views/review_snap.h"

#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using Kind = SnapRelease::Kind;

struct ReleaseCase {
  const char* name;
  double pixels;
  double velocity;
  bool forward;
  bool startedPastSnap;
  double snapOffset;
  double maxExtent;
  Kind kind;
  double target;  // for springs
};

// The zone lies between the top and the snap offset. A slow release there follows the last drag
// direction, even at -35 against a downward drag, while at -41 the velocity decides instead. The
// target cannot pass the end of the content: with an extent of 120 and a snap offset of 300 the
// spring goes to 120. A drag begun below the offset rests there, and 299.8 is close enough to
// count as being at 300.
const ReleaseCase kReleases[] = {
    {"slow release after a downward drag", 30, 0, true, false, 300, 2000, Kind::Spring, 300},
    {"slow release after an upward drag", 30, 0, false, false, 300, 2000, Kind::Spring, 0},
    {"slow upward drift follows the last drag", 30, -35, true, false, 300, 2000, Kind::Spring, 300},
    {"upward fling from the zone", 150, -500, true, false, 300, 2000, Kind::Spring, 0},
    {"just past the slow limit upwards", 150, -41, true, false, 300, 2000, Kind::Spring, 0},
    {"downward fling from the zone", 150, 800, false, false, 300, 2000, Kind::Spring, 300},
    {"fast fling that nearly reached the snap offset", 290, 1200, false, false, 300, 2000, Kind::Spring, 300},
    {"fast upward fling just below the top", 4, -1200, true, false, 300, 2000, Kind::Spring, 0},
    {"downward fling from the snap offset goes on", 300, 2000, false, false, 300, 2000, Kind::Platform, 0},
    {"release at the snap offset after an upward drag", 300, 0, false, false, 300, 2000, Kind::Spring, 0},
    {"drag begun below the snap offset stops at it", 300, -600, true, true, 300, 2000, Kind::Rest, 0},
    {"slow release of a drag begun below it", 299.8, 0, false, true, 300, 2000, Kind::Rest, 0},
    {"below the zone scrolls normally", 800, -300, false, false, 300, 2000, Kind::Platform, 0},
    {"at the top moving up", 0, -100, true, false, 300, 2000, Kind::Platform, 0},
    {"anchor not measured: no snapping", 30, 0, true, false, 0, 2000, Kind::Platform, 0},
    {"short content clamps the target", 60, 0, true, false, 300, 120, Kind::Spring, 120},
    {"short content, at its end", 120, 0, true, false, 300, 120, Kind::Platform, 0},
};

TEST(ReviewSnapPhysics, ReleaseTable) {
  for (const auto& c : kReleases) {
    SCOPED_TRACE(c.name);
    SnapContext context{c.snapOffset, c.forward, c.startedPastSnap, false};
    const auto release = snapRelease({c.pixels, 0, c.maxExtent}, c.velocity, context);
    ASSERT_EQ(release.kind, c.kind);
    // Only springs have a target, so the 0 in the other rows is a filler that is not compared.
    if (c.kind != Kind::Spring) continue;
    EXPECT_EQ(release.spring.to, c.target);
    EXPECT_LE(std::abs(release.spring.velocity), kSnapMaxSpringVelocity);
  }
}

TEST(ReviewSnapPhysics, NoSpringOvershootsAndEverySpringSettles) {
  for (bool reduced : {false, true}) {
    for (const auto& c : kReleases) {
      if (c.kind != Kind::Spring) continue;
      SCOPED_TRACE(std::string(c.name) + (reduced ? " (reduced motion)" : ""));
      SnapContext context{c.snapOffset, c.forward, c.startedPastSnap, reduced};
      const auto spring = snapRelease({c.pixels, 0, c.maxExtent}, c.velocity, context).spring;
      // This is the critical damping limit for a mass of 1. It rules out ringing, but a fast
      // enough start could still cross the target once, which is why the positions are sampled
      // below too.
      EXPECT_GE(spring.damping, 2 * std::sqrt(spring.stiffness)) << "no spring may ring";
      EXPECT_NEAR(spring.velocityAt(0), spring.velocity, 1e-6);
      // The sign of side tells where the spring starts, so one check serves both directions. From
      // 30 to 300 side is -270; at 100 the product is -200 * -270, which is positive, and past 300
      // it would turn negative.
      const double side = spring.from - spring.to;
      std::optional<double> settledAt;
      for (int ms = 0; ms <= 3000; ++ms) {
        const double t = ms / 1000.0;
        ASSERT_GE((spring.positionAt(t) - spring.to) * side, -1e-9) << "crossed the target at " << ms << " ms";
        if (!settledAt && spring.doneAt(t)) settledAt = t;
      }
      ASSERT_TRUE(settledAt);
      EXPECT_LT(*settledAt, reduced ? 0.3 : 1.5);
    }
  }
}

TEST(ReviewSnapPhysics, BoundaryKeepsAGestureBegunBelowTheSnapOffsetBelowIt) {
  struct Case {
    const char* name;
    double pixels, newValue;
    bool startedPast;
    double snapOffset;
    // The part of the move that is refused, measured from the limit: 290 against a limit of 300
    // gives -10, and 2010 against an end of 2000 gives 10. Zero lets the whole move through.
    double overscroll;
  };
  const Case cases[] = {
      {"stops at the snap offset", 305, 290, true, 300, -10},
      {"already at it", 300, 299, true, 300, -1},
      {"a gesture begun above it passes", 305, 290, false, 300, 0},
      {"moving down is free", 300, 320, true, 300, 0},
      {"no snap offset yet", 305, 290, true, 0, 0},
      {"the top still stops", 2, -3, false, 300, -3},
      {"the end still stops", 1990, 2010, false, 300, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SnapContext context{c.snapOffset, true, c.startedPast, false};
    EXPECT_DOUBLE_EQ(snapBoundary({c.pixels, 0, 2000}, c.newValue, context), c.overscroll);
  }
}

// The view's position; a wheel step moves it as the platform would.
struct FakeScroll : ReviewSnapScrollPort {
  bool attached() const override { return true; }
  SnapPosition position() const override { return {pixels, 0, maxExtent}; }
  void jumpTo(double to) override {
    pixels = to;
    ++jumps;
  }
  // Arrives at once, so tests can read the final position straight after the timer fires. The
  // separate counters tell an animated settle from a jump.
  void animateTo(double to, int ms) override {
    pixels = to;
    lastMs = ms;
    ++animations;
  }
  double pixels = 0;
  double maxExtent = 2000;
  int jumps = 0, animations = 0, lastMs = 0;
};

struct Wheel : ::testing::Test {
  testing::FakeClock clock;
  // Installed before state is constructed and removed after it is destroyed, because members are
  // built in declaration order and torn down in reverse.
  testing::ScopedAppClock scoped{clock};
  FakeScroll scroll;
  ReviewSnapScrollState state{scroll};
  // An anchor measured at 308 gives the snap offset of 300 that the tests below count on.
  void SetUp() override { state.setMeasuredAnchor(308); }
  void steps(int count, double delta) {
    for (int i = 0; i < count; ++i) {
      // The position moves first, so state.wheel sees where the step ended. The clock then runs 30
      // ms after every step, the last one included, so a settle is due 60 ms after steps returns.
      scroll.pixels += delta;
      state.wheel(delta);
      clock.advance(30ms);
    }
  }
};

TEST_F(Wheel, StepsDownIntoTheZoneSettleAtTheSnapOffset90MsAfterTheLast) {
  EXPECT_EQ(state.snapOffset(), 300);
  steps(3, 40);  // 30 ms of the timer have passed since the last step
  clock.advance(59ms);
  // Only 89 ms have passed since the last step, but 149 ms since the first, so each step must
  // restart the wait.
  EXPECT_EQ(scroll.animations, 0);
  clock.advance(1ms);
  EXPECT_EQ(scroll.animations, 1);
  EXPECT_EQ(scroll.pixels, 300);
  EXPECT_EQ(scroll.lastMs, kSnapWheelMoveMs);

  steps(2, -40);  // from the snap offset itself: up to the top
  clock.advance(60ms);
  EXPECT_EQ(scroll.pixels, 0);
}

TEST_F(Wheel, StepsUpFromBelowTheSnapOffsetSettleBackAtIt) {
  scroll.pixels = 400;
  steps(4, -40);  // ends at 240
  clock.advance(60ms);
  EXPECT_EQ(scroll.pixels, 300);
  // The burst before began at 400, below the snap offset, and was held at it. This one begins at
  // 300 and ends at 260, so it goes on to the top.
  steps(1, -40);  // the next burst starts at the snap offset
  clock.advance(60ms);
  EXPECT_EQ(scroll.pixels, 0);
}

TEST_F(Wheel, NothingSettlesWithSnapOffOrOutsideTheZone) {
  state.setSnap(false);
  steps(3, 40);
  clock.advance(1s);
  EXPECT_EQ(scroll.animations + scroll.jumps, 0);
  EXPECT_EQ(clock.pendingTimers(), 0);

  state.setSnap(true);
  scroll.pixels = 280;
  steps(1, 40);  // beyond the snap offset
  clock.advance(1s);
  EXPECT_EQ(scroll.pixels, 320);
}

// The same 90 ms wait applies, but the settle goes through jumpTo and no animation.
TEST_F(Wheel, ReducedMotionJumps) {
  state.setReducedMotion(true);
  steps(2, 50);
  clock.advance(60ms);
  EXPECT_EQ(scroll.jumps, 1);
  EXPECT_EQ(scroll.pixels, 300);
}

TEST(ReviewDetails, ScaleGrowsTowardsTheRevealOffset) {
  EXPECT_DOUBLE_EQ(reviewDetailsScale(0, 300, true, false), 0.975);
  EXPECT_DOUBLE_EQ(reviewDetailsScale(300, 300, true, false), 1.0);
  EXPECT_DOUBLE_EQ(reviewDetailsScale(900, 300, true, false), 1.0);
  // Halfway to the reveal offset the growth is already 0.875 of the whole, which is 1 - (1 -
  // 0.5)^3, so it eases out.
  EXPECT_DOUBLE_EQ(reviewDetailsScale(150, 300, true, false), 0.975 + 0.025 * 0.875);
  EXPECT_DOUBLE_EQ(reviewDetailsScale(150, 300, false, false), 0.975);
  EXPECT_DOUBLE_EQ(reviewDetailsScale(0, 300, true, true), 1.0);
  EXPECT_DOUBLE_EQ(reviewRevealOffset(4), 1.0);
  // A change of exactly half a pixel does not count as a move; 0.6 does.
  EXPECT_TRUE(MeasureAfterFrame::moved(10, 10.6));
  EXPECT_FALSE(MeasureAfterFrame::moved(10, 10.5));
}

}  // namespace
}  // namespace korvel
