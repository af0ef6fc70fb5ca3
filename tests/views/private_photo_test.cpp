#include "views/private_photo.h"

#include "api/korvel_api.h"
#include "base/platform/app_lifecycle.h"

#include "support/fake_clock.h"
#include "support/fake_image_store.h"

#include <gtest/gtest.h>

#include <limits>

namespace korvel {
namespace {

using namespace std::chrono_literals;
namespace texts = private_photo_texts;

TEST(PrivatePhotoDecodeWidth, FollowsTheShownWidthInStepsOf120UpToTheCap) {
  struct Case {
    const char* name;
    double width;
    double ratio;
    bool preview;
    int expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"300 at ratio 2", 300, 2, false, 600},
      {"1000 at ratio 2 without a preview", 1000, 2, false, 1080},
      {"1000 at ratio 2 with a preview", 1000, 2, true, 1440},
      {"50 at ratio 1", 50, 1, false, 120},
      {"121 rounds up", 121, 1, false, 240},
      {"fractional pixels round up", 100.2, 1.5, false, 240},
      {"unbounded", inf, 1, false, 1080},
      {"unbounded with a preview", inf, 1, true, 1440},
      {"not laid out", 0, 2, false, 1080},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), 2, true, 1440},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(privatePhotoDecodeWidth(c.width, c.ratio, c.preview), c.expected) << c.name;
  }
}

struct PrivatePhoto : ::testing::Test {
  void SetUp() override {
    api = KorvelApi::create();
    state.setBoxWidth(300);
    state.setBoxHeight(400);
    state.setApi(api);
    state.setPath(QStringLiteral("/assets/photo-1"));
  }
  void TearDown() override { AppLifecycle::instance().setState(AppLifecycleState::resumed); }

  // Fails the current load and lets its retry fire; returns the generation the retry loads.
  void failAndWait(Duration delay) {
    state.loadFailed();
    ASSERT_TRUE(state.retryPending());
    const int before = state.reloadGeneration();
    clock.advance(delay - 1ms);
    ASSERT_EQ(state.reloadGeneration(), before) << "fired early";
    clock.advance(1ms);
    ASSERT_EQ(state.reloadGeneration(), before + 1) << "did not fire";
  }
  void exhaustRetries() {
    for (auto delay : {1s, 2s, 4s, 8s, 15s}) failAndWait(delay);
    state.loadFailed();
  }

  testing::FakeClock clock;
  testing::ScopedAppClock installed{clock};
  std::shared_ptr<KorvelApi> api;
  PrivatePhotoState state;
};

TEST_F(PrivatePhoto, RetriesAfter1_2_4_8And15SecondsThenStopsWithTheFinalText) {
  int attempt = 0;
  for (auto delay : {1s, 2s, 4s, 8s, 15s}) {
    SCOPED_TRACE(attempt);
    state.loadFailed();
    EXPECT_EQ(state.display(), QStringLiteral("message"));
    EXPECT_EQ(state.message(), QString::fromUtf8(texts::kWaiting));
    failAndWait(delay);
    EXPECT_EQ(state.attempts(), ++attempt);
    EXPECT_FALSE(state.failed());
    // The reload reads a new source: the generation is part of the photo's identity.
    ASSERT_TRUE(state.source().has_value());
    EXPECT_EQ(state.source()->attempt(), state.reloadGeneration());
    EXPECT_NE(state.display(), QStringLiteral("message"));
  }
  state.loadFailed();
  EXPECT_FALSE(state.retryPending());
  EXPECT_EQ(clock.pendingTimers(), 0);
  EXPECT_EQ(state.display(), QStringLiteral("message"));
  EXPECT_EQ(state.message(), QString::fromUtf8(texts::kOnPairedKorvel));
  const int generation = state.reloadGeneration();
  clock.advance(60s);
  EXPECT_EQ(state.reloadGeneration(), generation);

  // "Retry photo" starts a new sequence of five.
  state.retry();
  EXPECT_EQ(state.attempts(), 0);
  failAndWait(1s);
}

TEST_F(PrivatePhoto, AFrameStartsTheCountAgain) {
  failAndWait(1s);
  failAndWait(2s);
  ASSERT_EQ(state.attempts(), 2);
  state.loadFailed();
  ASSERT_TRUE(state.retryPending());
  state.frameShown();
  EXPECT_FALSE(state.retryPending());
  EXPECT_EQ(state.attempts(), 0);
  EXPECT_EQ(state.display(), QStringLiteral("photo"));
  failAndWait(1s);
}

TEST_F(PrivatePhoto, FinalTextSaysWhereThePhotoIs) {
  struct Case {
    const char* name;
    bool handler;
    bool nas;
    const char* text;
  };
  const Case cases[] = {
      {"paired korvel", false, false, texts::kOnPairedKorvel},
      {"NAS client", false, true, texts::kOnNas},
      {"in-process handler", true, false, texts::kNotSynced},
      {"in-process handler wins over the NAS mark", true, true, texts::kNotSynced},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = KorvelApi::create();
    client->remoteWorkspace = c.nas;
    if (c.handler) client->localStore = std::make_shared<testing::FakeImageStore>(std::vector<std::string>{"/"});
    PrivatePhotoState photo;
    photo.setBoxWidth(300);
    photo.setBoxHeight(300);
    photo.setApi(client);
    photo.setPath(QStringLiteral("/assets/photo-2"));
    for (int i = 0; i < kPrivatePhotoRetries; ++i) {
      photo.loadFailed();
      EXPECT_EQ(photo.message(), QString::fromUtf8(texts::kWaiting));
      clock.advance(privatePhotoRetryDelay(i));
    }
    ASSERT_EQ(photo.attempts(), 5);
    photo.loadFailed();
    EXPECT_EQ(photo.message(), QString::fromUtf8(c.text));
  }
}

TEST_F(PrivatePhoto, NoRetryFiresInTheBackgroundOrUnderAnotherPage) {
  // Failing in the background schedules nothing; the return to the foreground does.
  AppLifecycle::instance().setState(AppLifecycleState::paused);
  EXPECT_FALSE(state.foreground());
  state.loadFailed();
  EXPECT_FALSE(state.retryPending());
  clock.advance(30s);
  EXPECT_EQ(state.attempts(), 0);
  AppLifecycle::instance().setState(AppLifecycleState::resumed);
  ASSERT_TRUE(state.retryPending());
  clock.advance(1s);
  EXPECT_EQ(state.attempts(), 1);

  // Going to the background cancels a pending retry and keeps the count.
  state.loadFailed();
  ASSERT_TRUE(state.retryPending());
  AppLifecycle::instance().setState(AppLifecycleState::inactive);
  EXPECT_FALSE(state.retryPending());
  clock.advance(30s);
  EXPECT_EQ(state.attempts(), 1);
  AppLifecycle::instance().setState(AppLifecycleState::resumed);
  ASSERT_TRUE(state.retryPending());
  clock.advance(2s);
  EXPECT_EQ(state.attempts(), 2);

  // A page over the view: a pending retry fires without loading, and none is scheduled meanwhile.
  state.loadFailed();
  ASSERT_TRUE(state.retryPending());
  state.setTopPage(false);
  const int generation = state.reloadGeneration();
  clock.advance(30s);
  EXPECT_EQ(state.reloadGeneration(), generation);
  EXPECT_EQ(state.attempts(), 2);
  EXPECT_FALSE(state.retryPending());
  // Back on top, the next retry comes after its own delay.
  state.setTopPage(true);
  ASSERT_TRUE(state.retryPending());
  clock.advance(4s - 1ms);
  EXPECT_EQ(state.attempts(), 2);
  clock.advance(1ms);
  EXPECT_EQ(state.attempts(), 3);

  // Failing under another page schedules nothing either.
  state.setTopPage(false);
  state.loadFailed();
  EXPECT_FALSE(state.retryPending());
}

TEST_F(PrivatePhoto, ALibraryChangeReloadsAFailedPhotoAtOnce) {
  failAndWait(1s);
  state.loadFailed();
  ASSERT_EQ(state.attempts(), 1);
  ASSERT_TRUE(state.retryPending());
  const int generation = state.reloadGeneration();

  // The same revision read again changes nothing.
  state.refresh();
  EXPECT_EQ(state.reloadGeneration(), generation);

  ++api->libraryRevision;
  state.setRevision(1);
  EXPECT_EQ(state.reloadGeneration(), generation + 1);
  EXPECT_EQ(state.attempts(), 0);
  EXPECT_FALSE(state.failed());
  EXPECT_FALSE(state.retryPending());
  EXPECT_EQ(clock.pendingTimers(), 0);

  // The home's bump reaches the views without a change of their inputs.
  state.loadFailed();
  ASSERT_TRUE(state.retryPending());
  bumpLibraryRevision(*api);
  EXPECT_EQ(state.reloadGeneration(), generation + 2);
  EXPECT_FALSE(state.retryPending());
  // A bump of another client's library is not this photo's.
  state.loadFailed();
  auto other = KorvelApi::create();
  bumpLibraryRevision(*other);
  EXPECT_EQ(state.reloadGeneration(), generation + 2);
  EXPECT_TRUE(state.failed());

  // A photo that is showing is not reloaded by a library change.
  state.frameShown();
  bumpLibraryRevision(*api);
  EXPECT_EQ(state.reloadGeneration(), generation + 2);
  EXPECT_EQ(state.display(), QStringLiteral("photo"));
}

TEST_F(PrivatePhoto, WhatTheBoxShows) {
  struct Case {
    const char* name;
    double width, height;
    bool preview, shownBefore, failure;
    const char* display;
  };
  const Case cases[] = {
      {"failure in a narrow box", 119, 400, false, false, true, "icon"},
      {"failure in a low box", 400, 119, false, false, true, "icon"},
      {"failure at 120 square", 120, 120, false, false, true, "message"},
      {"loading in a large box", 150, 180, false, false, false, "loadingText"},
      {"loading in a smaller box", 149, 400, false, false, false, "loadingBar"},
      {"loading with a preview", 100, 100, true, false, false, "preview"},
      {"reloading a shown photo keeps its frame", 100, 100, true, true, false, "previous"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrivatePhotoState photo;
    photo.setApi(api);
    photo.setPath(QStringLiteral("/assets/photo-3"));
    photo.setBoxWidth(c.width);
    photo.setBoxHeight(c.height);
    photo.setHasLoadingPreview(c.preview);
    if (c.shownBefore) {
      photo.frameShown();
      photo.retry();
    }
    if (c.failure) photo.loadFailed();
    EXPECT_EQ(photo.display(), QString::fromUtf8(c.display));
  }
}

TEST_F(PrivatePhoto, HoldsOneOwnershipOfTheSourceInUse) {
  const KorvelPhotoImage first = *state.source();
  EXPECT_EQ(KorvelPhotoImage::ownerCount(first), 1);
  state.frameShown();

  // "Retry photo" loads a new generation, keeps the old frame and gives the old source back.
  state.loadFailed();
  state.retry();
  EXPECT_EQ(state.attempts(), 0);
  EXPECT_FALSE(state.retryPending());
  EXPECT_EQ(KorvelPhotoImage::ownerCount(first), 0);
  const KorvelPhotoImage second = *state.source();
  EXPECT_EQ(second.attempt(), first.attempt() + 1);
  EXPECT_EQ(KorvelPhotoImage::ownerCount(second), 1);
  EXPECT_TRUE(state.shown());
  EXPECT_EQ(state.display(), QStringLiteral("previous"));

  // Another path is another photo: nothing of the old one stays on screen, and the count restarts.
  failAndWait(1s);
  state.loadFailed();
  ASSERT_EQ(state.attempts(), 1);
  state.setPath(QStringLiteral("/assets/photo-4"));
  EXPECT_FALSE(state.shown());
  EXPECT_EQ(state.attempts(), 0);
  EXPECT_FALSE(state.retryPending());
  const KorvelPhotoImage third = *state.source();
  EXPECT_EQ(KorvelPhotoImage::ownerCount(third), 1);
}

TEST_F(PrivatePhoto, GoneWithARetryPendingLeavesNoTimerAndNoOwner) {
  auto photo = std::make_unique<PrivatePhotoState>();
  photo->setApi(api);
  photo->setPath(QStringLiteral("/assets/photo-5"));
  const KorvelPhotoImage held = *photo->source();
  photo->loadFailed();
  ASSERT_TRUE(photo->retryPending());
  photo.reset();
  EXPECT_EQ(clock.pendingTimers(), 0);
  EXPECT_EQ(KorvelPhotoImage::ownerCount(held), 0);
  clock.advance(30s);
}

// A view's scope and path arrive before it finds the client that answers the scope: the source
// built meanwhile has no client, and the one found must replace it, or every load fails as a
// changed connection and the photo waits for a sync that never comes.
TEST_F(PrivatePhoto, TheClientFoundAfterTheScopeReadsTheSource) {
  PrivatePhotoState photo;
  photo.setBoxWidth(300);
  photo.setBoxHeight(400);
  photo.setScope(QString::fromStdString(api->imageCacheScope()));
  photo.setPath(QStringLiteral("/assets/photo-6"));
  ASSERT_TRUE(photo.source());
  ASSERT_FALSE(photo.source()->api());
  const KorvelPhotoImage before = *photo.source();
  photo.setApi(api);
  ASSERT_TRUE(photo.source());
  EXPECT_EQ(photo.source()->api(), api);
  EXPECT_EQ(photo.attempts(), 0);
  EXPECT_EQ(KorvelPhotoImage::ownerCount(before), 1) << "the same photo, still held once";
}

}  // namespace
}  // namespace korvel
