/*
 * Drives ScreenAwake against a fake method channel and a memory-backed platform, and checks
 * together what went over the channel, what the object reports and how often it signalled a
 * change. The fixture activates account "acct" before a test, and mobile() builds an instance on
 * the fixture's channel with its changed signal counted. A test picks how the channel answers
 * before it calls restore or setEnabled; the "hold" answer leaves a change in flight so that the
 * busy state can be observed. The active account is set through static calls, so TearDown resets
 * it for the next test.
 */
#include "linking/screen_awake.h"

#include "cloud/preference_scope.h"
#include "support/async.h"
#include "support/memory_platform.h"

#include <QVariantMap>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::PendingTask;
using testing::runTask;

// "korvel/background_generation" on a messenger of the test: records each "keepAwake" value
// and answers it as `answer` says, or holds it until the test answers.
struct FakeChannel {
  enum class Answer { success, error, notImplemented, hold };
  ChannelMessenger messenger;
  MethodChannel channel{QStringLiteral("korvel/background_generation"), &messenger};
  std::vector<bool> calls;
  Answer answer = Answer::success;
  // Results kept under Answer::hold. The test completes one itself, which is what ends the change
  // that waits for it.
  std::vector<MethodResult> held;

  FakeChannel() {
    channel.setMethodCallHandler([this](const MethodCall& call, MethodResult result) {
      EXPECT_EQ(call.method, "keepAwake");
      calls.push_back(call.arguments.toMap().value("enabled").toBool());
      switch (answer) {
        case Answer::success: return result.success();
        case Answer::error: return result.error("failed", QStringLiteral("No."));
        case Answer::notImplemented: return result.notImplemented();
        case Answer::hold: held.push_back(result);
      }
    });
  }
  // Installs an empty handler, so a call finds nobody to answer it and `calls` stays as it was.
  void removeHandler() { channel.setMethodCallHandler({}); }
};

// Preferences whose read switches the active account, as a sign-out during the read would.
class SwitchingStore final : public PreferenceStore {
 public:
  // The account changes inside the read: it is "acct" when the caller asks and "someone-else" by
  // the time the empty value is returned.
  QVariant get(const QString&) const override {
    KorvelPreferenceScope::activate(QStringLiteral("someone-else"));
    return {};
  }
  QSet<QString> getKeys() const override { return {}; }
  Task<bool> remove(QString) override { co_return true; }

 protected:
  Task<bool> write(QString, QVariant) override { co_return true; }
};

class ScreenAwakeTest : public ::testing::Test {
 protected:
  void SetUp() override { KorvelPreferenceScope::activate(QStringLiteral("acct")); }
  void TearDown() override { KorvelPreferenceScope::reset(); }

  std::shared_ptr<ScreenAwake> mobile() {
    auto awake = std::make_shared<ScreenAwake>(ScreenAwake::Options{.mobile = true, .channel = fake.channel});
    // The lambda counts into the fixture, so the instance must not outlive it; the tests hold
    // theirs in a local variable.
    QObject::connect(awake.get(), &ScreenAwake::changed, [this] { ++notifications; });
    return awake;
  }
  QVariant saved() const { return korvelPreferencesForAccount(QStringLiteral("acct"))->get("keep_screen_awake_v1"); }

  testing::ScopedMemoryPlatform platform;
  FakeChannel fake;
  int notifications = 0;
};

TEST_F(ScreenAwakeTest, RestoreAppliesTheSavedValueOrOnWithoutOne) {
  auto awake = mobile();
  runTask(awake->restore());
  EXPECT_EQ(fake.calls, std::vector<bool>{true});
  EXPECT_TRUE(awake->enabled());
  EXPECT_FALSE(awake->hasError());
  EXPECT_EQ(notifications, 1);

  // The saved false is read by a second instance, so the value can only come from the store and
  // not from what the first one remembers.
  ASSERT_TRUE(runTask(korvelPreferencesForAccount(QStringLiteral("acct"))->setBool("keep_screen_awake_v1", false)));
  auto again = mobile();
  runTask(again->restore());
  EXPECT_EQ(fake.calls, (std::vector<bool>{true, false}));
  EXPECT_FALSE(again->enabled());
}

TEST_F(ScreenAwakeTest, RestoreWithoutAHandlerSaysTheControlIsUnavailable) {
  fake.removeHandler();
  auto awake = mobile();
  runTask(awake->restore());
  EXPECT_EQ(awake->error(), "Screen-awake control is unavailable. Install the latest app build.");
  EXPECT_TRUE(awake->enabled());
  EXPECT_EQ(notifications, 1);
}

TEST_F(ScreenAwakeTest, AnAccountChangeDuringTheReadStopsTheRestoreSilently) {
  platform.preferences.reset();
  // Replaces the memory store, so that the restore's own read is what changes the account; a value
  // read for the old account must not reach the channel.
  PlatformPlugins::instance().setPreferences(std::make_shared<SwitchingStore>());
  auto awake = mobile();
  runTask(awake->restore());
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_EQ(notifications, 0);
}

TEST_F(ScreenAwakeTest, ASuccessfulChangeIsAppliedThenSaved) {
  auto awake = mobile();
  runTask(awake->setEnabled(false));
  EXPECT_EQ(fake.calls, std::vector<bool>{false});
  EXPECT_FALSE(awake->enabled());
  EXPECT_FALSE(awake->busy());
  EXPECT_FALSE(awake->hasError());
  // Compared as a QVariant and not through toBool(): a missing value would also convert to false
  // and hide a save that never took place.
  EXPECT_EQ(saved(), QVariant(false));
  EXPECT_EQ(notifications, 2) << "busy, then done";
}

TEST_F(ScreenAwakeTest, AFailedChangeSendsThePreviousStateAgainAndKeepsTheSwitch) {
  struct Case {
    const char* name;
    FakeChannel::Answer answer;
    bool failWrites;
    std::vector<bool> calls;
  };
  // The calls are {false, true} in all three rows: the wanted state goes out, the change fails,
  // and the previous state, on, is sent again. In the last row the channel did accept false, so
  // without the second call the platform would stay off while the switch shows on.
  const Case cases[] = {
      {"no handler", FakeChannel::Answer::notImplemented, false, {false, true}},
      {"the channel refuses", FakeChannel::Answer::error, false, {false, true}},
      {"the preference cannot be written", FakeChannel::Answer::success, true, {false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.calls.clear();
    fake.answer = c.answer;
    platform.preferences->failWrites = c.failWrites;
    auto awake = mobile();
    runTask(awake->setEnabled(false));
    EXPECT_EQ(fake.calls, c.calls);
    EXPECT_TRUE(awake->enabled()) << "the switch shows the previous value";
    EXPECT_FALSE(awake->busy());
    EXPECT_EQ(awake->error(), "Could not update the screen-awake setting. Try again.");
  }
}

TEST_F(ScreenAwakeTest, AChangeWhileBusyOrAfterAnAccountChangeIsIgnored) {
  fake.answer = FakeChannel::Answer::hold;
  auto awake = mobile();
  PendingTask<void> first(awake->setEnabled(false));
  // Lets the task run up to the held channel call, so that busy is true before the second change
  // is tried.
  testing::processEvents();
  ASSERT_TRUE(awake->busy());
  runTask(awake->setEnabled(true));
  EXPECT_EQ(fake.calls, std::vector<bool>{false}) << "the second change made no call";
  ASSERT_EQ(fake.held.size(), 1u);
  fake.held[0].success();
  ASSERT_TRUE(first.waitDone());
  EXPECT_FALSE(awake->enabled());

  KorvelPreferenceScope::activate(QStringLiteral("other"));
  fake.answer = FakeChannel::Answer::success;
  runTask(awake->setEnabled(true));
  // Still the single call from the first change: after the switch to "other", the instance made
  // for "acct" sends nothing.
  EXPECT_EQ(fake.calls, std::vector<bool>{false});
  EXPECT_FALSE(awake->enabled());
}

TEST_F(ScreenAwakeTest, TheAccountsInstanceIsNotMobileAndNeverCallsTheChannel) {
  auto awake = ScreenAwake::instance();
  EXPECT_FALSE(awake->mobile());
  EXPECT_EQ(ScreenAwake::instance(), awake);
  runTask(awake->restore());
  EXPECT_TRUE(fake.calls.empty());
  KorvelPreferenceScope::activate(QStringLiteral("other"));
  EXPECT_NE(ScreenAwake::instance(), awake) << "a change of account gives a fresh instance";
}

}  // namespace
}  // namespace korvel
