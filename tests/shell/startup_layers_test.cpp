#include "shell/startup_layers.h"

#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;

struct Launch {
  FakeClock clock;
  std::vector<std::function<void()>> frame;
  KorvelLaunchAnimation launch{clock, [this](std::function<void()> f) { frame.push_back(std::move(f)); }};
  void endFrame() {
    auto run = std::move(frame);
    frame.clear();
    for (auto& f : run) f();
  }
};

TEST(LaunchAnimation, ExitStartsAtTheLaterOfTheFlyInAndTheFrameAfterReady) {
  struct Case {
    int readyAtMs;
    double exitAtMs;
  };
  for (const Case c : {Case{300, 1010}, Case{3000, 3016}}) {
    Launch l;
    l.launch.start(false);
    l.clock.advance(std::chrono::milliseconds(c.readyAtMs));
    l.launch.destinationReady();
    EXPECT_FALSE(l.launch.exiting());
    if (c.readyAtMs > 1010) {
      // still turning while it waits
      EXPECT_GT(l.launch.spin(), 0.0);
      l.clock.advance(16ms);
    }
    l.endFrame();
    l.clock.advance(std::chrono::milliseconds(std::max(0, 1010 - c.readyAtMs)));
    ASSERT_TRUE(l.launch.exitStartedAtMs()) << c.readyAtMs;
    EXPECT_NEAR(*l.launch.exitStartedAtMs(), c.exitAtMs, 1) << c.readyAtMs;
    EXPECT_EQ(l.launch.layerOpacity(), 1.0);
    l.clock.advance(100ms);
    EXPECT_EQ(l.launch.layerOpacity(), 1.0);  // opaque for the first 102 ms
    l.clock.advance(540ms);
    EXPECT_TRUE(l.launch.finished());
    EXPECT_EQ(l.launch.layerOpacity(), 0.0);
  }
}

TEST(LaunchAnimation, ReducedMotionIsNeverShownAndLateCallsDoNothing) {
  Launch l;
  l.launch.start(true);
  EXPECT_TRUE(l.launch.finished());
  EXPECT_EQ(l.launch.layerOpacity(), 0.0);
  l.launch.destinationReady();
  EXPECT_TRUE(l.frame.empty());
  EXPECT_EQ(l.clock.pendingTimers(), 0);
}

TEST(LaunchAnimation, BladesLandInTurnAndTheWordmarkFadesIn) {
  Launch l;
  l.launch.start(false);
  l.clock.advance(495ms);
  EXPECT_NEAR(l.launch.wordmarkOpacity(), 0, 0.01);
  const auto mid = l.launch.landing();
  EXPECT_GT(mid[0], mid[5]);  // each blade starts 22 ms after the previous
  l.clock.advance(515ms);
  const auto end = l.launch.landing();
  EXPECT_NEAR(end[5], 1.0, 1e-9);  // the last lands as the fly-in ends
  EXPECT_NEAR(l.launch.wordmarkOpacity(), 1, 1e-9);
}

TEST(StartupController, FallbackFinishesAndFinishFirstSkipsPreparing) {
  FakeClock clock;
  KorvelStartupController startup(clock);
  EXPECT_EQ(startup.statusText(), kOpeningLibraryText);
  startup.storageReady();
  EXPECT_EQ(startup.statusText(), kPreparingPreviewsText);
  clock.advance(1399ms);
  EXPECT_FALSE(startup.finished());
  clock.advance(1ms);
  EXPECT_TRUE(startup.finished());

  KorvelStartupController early(clock);
  std::vector<QString> shown;
  QObject::connect(&early, &KorvelStartupController::changed, [&] { shown.push_back(early.statusText()); });
  early.finish();
  early.storageReady();
  EXPECT_TRUE(early.finished());
  EXPECT_FALSE(early.storageReadyTold());
  EXPECT_EQ(shown, std::vector<QString>{kOpeningLibraryText});
  EXPECT_EQ(clock.pendingTimers(), 0);
}

}  // namespace
}  // namespace korvel
