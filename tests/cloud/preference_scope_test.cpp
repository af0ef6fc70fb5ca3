/*
 * Covers the layer that gives each account its own settings by prefixing keys with "account.<id>."
 * in one shared store. A write reaches the store first and then, for texts and truth values, the
 * change hook; the next hooked write of the same key waits until that hook ends. The tests use a
 * hook that records its calls and sleeps on a fake clock, which makes the order visible. The rest
 * covers account switches: captured preferences, the limited set of open views, the per-account
 * cells, and the creation defaults read from a view.
 */
#include "cloud/account_state.h"
#include "cloud/preference_scope.h"

#include "base/api_exception.h"

#include "support/async.h"
#include "support/fake_clock.h"
#include "support/memory_platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::processEvents;
using testing::runTask;

class PreferenceScopeTest : public ::testing::Test {
 protected:
  void SetUp() override { KorvelPreferenceScope::reset(); }
  void TearDown() override { KorvelPreferenceScope::reset(); }

  testing::ScopedMemoryPlatform platform;
  // Drives only the recording hook's delay and is not installed as the app's clock in this
  // fixture.
  FakeClock clock;
  std::vector<std::string> hookCalls;

  // A hook that records its call, then takes 10 ms.
  KorvelPreferenceChangeHook recordingHook(bool fail = false) {
    // The lambda passes everything on to a static coroutine and is none itself. An account switch
    // may drop the hook while a call is still running, and the call must not depend on the
    // lambda's captures then.
    return [this, fail](QString account, QString key, QVariant value) {
      return record(this, account, key, value, fail);
    };
  }
  static Task<> record(PreferenceScopeTest* self, QString account, QString key, QVariant value, bool fail) {
    self->hookCalls.push_back((account + " " + key + "=" + value.toString()).toStdString());
    // The hook stays suspended until the test advances the clock, so each hooked write needs 10 ms
    // of its own before it can finish.
    co_await self->clock.sleep(10ms);
    // What the store holds when this hook ends: a later write of the key must not have run yet.
    self->hookCalls.push_back("end " + self->platform.preferences->get("account." + account + "." + key).toString().toStdString());
    if (fail) throw ApiException("The settings outbox could not be saved.");
  }
};

TEST_F(PreferenceScopeTest, WithoutAnAccountSettingsUseThePlainStore) {
  auto prefs = korvelPreferences();
  // Compares addresses: without an account the caller gets the platform store itself, not a
  // wrapper around it.
  EXPECT_EQ(prefs.get(), platform.preferences.get());
  runTask(prefs->setString("theme", "dark"));
  EXPECT_EQ(platform.preferences->getString("theme"), "dark");
}

TEST_F(PreferenceScopeTest, AccountsNeverSeeEachOthersKeys) {
  auto a = korvelPreferencesForAccount(QStringLiteral("a"));
  auto ab = korvelPreferencesForAccount(QStringLiteral("ab"));
  runTask(a->setString("theme", "dark"));
  runTask(a->setInt("count", 4));
  runTask(ab->setStringList("recent", {"x"}));
  runTask(platform.preferences->setBool("plain", true));

  // Keys come back without their prefix, and neither the plain key nor the other account's key
  // appears.
  EXPECT_EQ(a->getKeys(), (QSet<QString>{"theme", "count"}));
  EXPECT_EQ(ab->getKeys(), QSet<QString>{"recent"}) << "the prefix ends with a dot";
  EXPECT_FALSE(ab->containsKey("theme"));
  EXPECT_EQ(a->getInt("count"), 4);
  EXPECT_EQ(platform.preferences->getString("account.a.theme"), "dark");
  EXPECT_EQ(platform.preferences->getStringList("account.ab.recent"), QStringList{"x"});

  runTask(a->remove("theme"));
  EXPECT_FALSE(platform.preferences->containsKey("account.a.theme"));
}

TEST_F(PreferenceScopeTest, HookedWritesOfAKeyRunInOrderAndOnlyTextAndTruthValuesAreHooked) {
  KorvelPreferenceScope::activate(QStringLiteral("acct"));
  KorvelPreferenceScope::setChangeHook(recordingHook());
  auto prefs = korvelPreferences();

  // Neither task is awaited yet, but the first write is already under way, as the in-flight check
  // shows.
  auto first = prefs->setBool("sound", true);
  auto second = prefs->setBool("sound", false);
  EXPECT_TRUE(KorvelPreferenceScope::hookedWriteInFlight("acct", "sound"));
  clock.advance(10ms);
  // A second step is needed because the second hook starts its sleep only after the first has
  // ended.
  clock.advance(10ms);
  EXPECT_TRUE(runTask(std::move(first)));
  EXPECT_TRUE(runTask(std::move(second)));
  // "end true" is the decisive entry: when the first hook ended, the store still held true, so the
  // write of false had not reached it yet.
  EXPECT_EQ(hookCalls, (std::vector<std::string>{"acct sound=true", "end true", "acct sound=false", "end false"}));
  EXPECT_FALSE(KorvelPreferenceScope::hookedWriteInFlight("acct", "sound"));

  hookCalls.clear();
  // The clock is not advanced for these four calls. If one of them went through the hook, it would
  // wait on the sleep and not finish.
  runTask(prefs->setInt("count", 3));
  runTask(prefs->setStringList("recent", {"a"}));
  runTask(prefs->setDouble("zoom", 1.5));
  runTask(prefs->remove("sound"));
  EXPECT_TRUE(hookCalls.empty()) << "numbers, lists and removals are not sent to the cloud";
  EXPECT_FALSE(platform.preferences->containsKey("account.acct.sound"));
}

TEST_F(PreferenceScopeTest, AFailingHookFailsTheWriteThatTheStoreAlreadyHolds) {
  KorvelPreferenceScope::activate(QStringLiteral("acct"));
  KorvelPreferenceScope::setChangeHook(recordingHook(/*fail=*/true));
  auto failing = korvelPreferences()->setString("style", "bold");
  clock.advance(10ms);
  EXPECT_THROW(runTask(std::move(failing)), ApiException);
  // The store is written before the hook runs, and a failing hook does not undo that. The caller
  // sees an error although the new value is saved.
  EXPECT_EQ(platform.preferences->getString("account.acct.style"), "bold");
  // The mark must go after a failure as well, or the key would count as being written from then
  // on.
  EXPECT_FALSE(KorvelPreferenceScope::hookedWriteInFlight("acct", "style"));

  // A store that does not write never calls the hook, and the chain goes on.
  hookCalls.clear();
  platform.preferences->failWrites = true;
  // A refused write is reported as false and not as an exception. It also finishes without the
  // clock moving, since no hook was started.
  EXPECT_FALSE(runTask(korvelPreferences()->setString("style", "thin")));
  EXPECT_TRUE(hookCalls.empty());
}

TEST_F(PreferenceScopeTest, CapturedPreferencesKeepWritingIntoTheirAccount) {
  KorvelPreferenceScope::activate(QStringLiteral("first"));
  KorvelPreferenceScope::setChangeHook(recordingHook());
  // Fixes the account and its hook now, while the view itself is opened later by calling the
  // result. Work begun before a switch can thus still save where it belongs.
  auto open = captureKorvelPreferences();
  KorvelPreferenceScope::activate(QStringLiteral("second"));
  EXPECT_FALSE(KorvelPreferenceScope::changeHook()) << "a switch drops the hook";

  auto write = open()->setString("mode", "grid");
  clock.advance(10ms);
  EXPECT_TRUE(runTask(std::move(write)));
  EXPECT_EQ(platform.preferences->getString("account.first.mode"), "grid");
  EXPECT_EQ(hookCalls.front(), "first mode=grid") << "the captured hook goes with the account";
  // The write went to the first account, so the account now active must not see the key.
  EXPECT_FALSE(korvelPreferences()->containsKey("mode"));
}

TEST_F(PreferenceScopeTest, AStoreKeepsTheSixteenMostRecentlyOpenedViews) {
  // A view opened with a captured hook keeps it while it stays among the 16 most recent.
  for (int others : {15, 16}) {
    SCOPED_TRACE(others);
    KorvelPreferenceScope::reset();
    hookCalls.clear();
    KorvelPreferenceScope::activate(QStringLiteral("x0"));
    KorvelPreferenceScope::setChangeHook(recordingHook());
    // Opens the view and lets go of it at once, so from here only the store's own list of recent
    // views can keep it.
    captureKorvelPreferences()();
    // No account is active any more, so a hook call below can come only from the kept view and not
    // from the scope.
    KorvelPreferenceScope::clear();
    for (int i = 1; i <= others; ++i) korvelPreferencesForAccount(QString("x%1").arg(i));

    // Reopening by account id supplies no hook. If x0 was dropped, this is a new view without one,
    // and the write finishes without recording anything.
    auto write = korvelPreferencesForAccount(QStringLiteral("x0"))->setBool("flag", true);
    clock.advance(10ms);
    runTask(std::move(write));
    EXPECT_EQ(hookCalls.empty(), others == 16) << "the seventeenth opening drops the oldest view";
  }
}

// Stores `value` with its own type.
Task<bool> put(PreferenceStore& store, const QString& key, const QVariant& value) {
  // The type decides which setter runs, because the tests depend on the stored type and not just
  // on the value. An invalid variant would end up as a text, so callers check isValid() first.
  switch (value.typeId()) {
    case QMetaType::Bool: return store.setBool(key, value.toBool());
    case QMetaType::LongLong: return store.setInt(key, value.toLongLong());
    case QMetaType::Double: return store.setDouble(key, value.toDouble());
    default: return store.setString(key, value.toString());
  }
}

struct Service {
  int serial;
};

TEST_F(PreferenceScopeTest, CellsHandOutANewInstanceAfterEveryAccountSwitch) {
  int made = 0;
  // The factory numbers its instances, so `made` also tells how often it ran: three times in all,
  // once for each scope in which a value was asked for.
  KorvelAccountState<Service> cell([&] { return std::make_shared<Service>(Service{++made}); });
  const auto start = KorvelPreferenceScope::generation();

  auto first = cell.value();
  EXPECT_EQ(cell.value(), first);

  KorvelPreferenceScope::activate(QStringLiteral("a"));
  KorvelPreferenceScope::setChangeHook(recordingHook());
  auto second = cell.value();
  EXPECT_NE(second, first);
  // The cell has moved on to another instance, but shared ownership keeps the first one alive for
  // whoever still holds it.
  EXPECT_EQ(first->serial, 1) << "the old instance stays usable by whoever holds it";

  KorvelPreferenceScope::activate(QStringLiteral("a"));
  EXPECT_EQ(cell.value(), second) << "the same id changes nothing";
  EXPECT_TRUE(KorvelPreferenceScope::changeHook());
  // Only real changes count: activating "a" moved the generation to start + 1, and activating it
  // again did nothing. The two clear() calls below likewise add just one, for start + 2.
  EXPECT_EQ(KorvelPreferenceScope::generation(), start + 1);

  KorvelPreferenceScope::clear();
  KorvelPreferenceScope::clear();
  EXPECT_EQ(KorvelPreferenceScope::generation(), start + 2);
  EXPECT_FALSE(KorvelPreferenceScope::accountId());
  EXPECT_FALSE(KorvelPreferenceScope::changeHook());
  EXPECT_NE(cell.value(), second);
  EXPECT_EQ(made, 3);
}

TEST_F(PreferenceScopeTest, CreationDefaultsClampTheCountAndNeedTheRightTypes) {
  struct Case {
    const char* name;
    QVariant count;
    QVariant allowHands;
    std::optional<int> expectedCount;
    std::optional<bool> expectedHands;
  } cases[] = {
      {"below the range", QVariant(qint64(1)), QVariant(true), 3, true},
      {"above the range", QVariant(qint64(12)), QVariant(false), 7, false},
      {"inside", QVariant(qint64(5)), QVariant(), 5, std::nullopt},
      {"texts", QVariant(QStringLiteral("5")), QVariant(QStringLiteral("true")), std::nullopt, std::nullopt},
      {"a double", QVariant(5.0), QVariant(qint64(1)), std::nullopt, std::nullopt},
  };
  auto prefs = korvelPreferencesForAccount(QStringLiteral("acct"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one account, so values left by the row before would otherwise show up where
    // this one stores nothing.
    runTask(prefs->remove(kDefaultPhotoCountKey));
    runTask(prefs->remove(kDefaultAllowHandsKey));
    // Goes to the platform store under the full key, which is the place the account's view reads
    // from.
    if (c.count.isValid()) runTask(put(*platform.preferences, QString("account.acct.") + kDefaultPhotoCountKey, c.count));
    if (c.allowHands.isValid())
      runTask(put(*platform.preferences, QString("account.acct.") + kDefaultAllowHandsKey, c.allowHands));
    auto defaults = korvelCreationDefaults(prefs.get());
    EXPECT_EQ(defaults.photoCount, c.expectedCount);
    EXPECT_EQ(defaults.allowHands, c.expectedHands);
  }
  // A missing store is allowed and gives two empty values, the same as a store without these keys.
  auto none = korvelCreationDefaults(nullptr);
  EXPECT_FALSE(none.photoCount);
  EXPECT_FALSE(none.allowHands);
}

}  // namespace
}  // namespace korvel
