/*
 * Checks the diagnostics log from recording to storage, together with the helpers that turn events
 * and errors into words. Recording filters the name and fields, stamps the time from the app
 * clock, trims to the limit and saves to preferences at intervals; initialising a log puts the
 * saved events in front of those recorded since. Time is a fake clock, so save intervals and
 * repeat windows are crossed by advancing it, with the event loop run where a save is expected.
 * Sync states pass through the same log but are clamped and repeats are dropped.
 */
#include "linking/korvel_diagnostics.h"

#include "base/api_exception.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/memory_platform.h"
#include "cloud/preference_scope.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::runTask;

class KorvelDiagnosticsTest : public ::testing::Test {
 protected:
  std::shared_ptr<KorvelDiagnostics> makeLog(int limit = 300) {
    KorvelDiagnostics::Options options;
    std::shared_ptr<PreferenceStore> store = preferences;
    options.preferences = [store] { return store; };
    options.limit = limit;
    return std::make_shared<KorvelDiagnostics>(options);
  }
  // Gives nothing both when no log is saved and when the saved text does not parse.
  std::optional<Json> saved() const {
    auto value = preferences->getString(kDiagnosticsPreference);
    if (!value) return std::nullopt;
    return parseJson(value->toStdString());
  }

  testing::FakeClock clock;
  testing::ScopedAppClock scoped{clock};
  // Must stay above log, whose initialiser copies this pointer.
  std::shared_ptr<testing::MemoryPreferenceStore> preferences = std::make_shared<testing::MemoryPreferenceStore>();
  std::shared_ptr<KorvelDiagnostics> log = makeLog();
};

TEST_F(KorvelDiagnosticsTest, KeepsOnlyValidNamesAndWhitelistedFields) {
  // In turn: a capital letter, a space, one character more than the 64 allowed, and an empty name.
  // Each drops the whole event, whereas a bad field drops only itself.
  for (const std::string& name : std::vector<std::string>{"Transport.socket", "transport socket", std::string(65, 'a'), ""}) {
    log->record(name, {{"method", "GET"}});
  }
  EXPECT_TRUE(log->entries().empty());
  log->record(std::string(64, 'a'));
  // Three fields go: token is not on the list, phase is one character over the 120 that reason
  // just fits, and events is an array. A null peer is kept.
  log->record("transport.client", Json{{"kind", "initial"},
                                       {"token", "secret"},
                                       {"method", "GET"},
                                       {"status_code", 404},
                                       {"reason", std::string(120, 'r')},
                                       {"phase", std::string(121, 'p')},
                                       {"peer", nullptr},
                                       {"events", Json::array({1})},
                                       {"elapsed_ms", 12.5},
                                       {"force", true}});
  ASSERT_EQ(log->entries().size(), 2u);
  const Json& event = log->entries()[1];
  std::vector<std::string> keys;
  for (const auto& [key, value] : event.items()) keys.push_back(key);
  // Order counts here: time and event lead, and the rest follow as they were passed.
  EXPECT_EQ(keys, (std::vector<std::string>{"time", "event", "kind", "method", "status_code", "reason", "peer", "elapsed_ms", "force"}));

  // 99 and 600 lie just outside the accepted range. The other two look like 404 but are a string
  // and a floating-point number, and only an integer is taken.
  for (const Json& status : {Json(99), Json(600), Json("404"), Json(404.0)}) {
    log->record("x", {{"status_code", status}});
    EXPECT_FALSE(log->entries().back().contains("status_code")) << status.dump();
  }
}

TEST_F(KorvelDiagnosticsTest, TimeIsUtcWithMillisecondsAndMicrosecondsWhenPresent) {
  log->record("a");
  // 1500 microseconds are 1 ms and 500 µs, so the fraction grows to six digits, .001500. The first
  // event has no microseconds left over and keeps three.
  clock.advance(1500us);
  log->record("b");
  EXPECT_EQ(text(log->entries()[0], "time"), "2027-01-15T08:00:00.000Z");
  EXPECT_EQ(text(log->entries()[1], "time"), "2027-01-15T08:00:00.001500Z");
}

TEST_F(KorvelDiagnosticsTest, KeepsTheLastEventsUpToItsLimit) {
  // 301 events against a limit of 300 push out exactly one, the oldest, e0.
  for (int i = 0; i < 301; ++i) log->record("e" + std::to_string(i));
  ASSERT_EQ(log->entries().size(), 300u);
  EXPECT_EQ(text(log->entries().front(), "event"), "e1");
  EXPECT_EQ(text(log->entries().back(), "event"), "e300");
}

TEST_F(KorvelDiagnosticsTest, SavesAtMostEveryThreeSeconds) {
  int changes = 0;
  QObject::connect(log.get(), &KorvelDiagnostics::changed, [&] { ++changes; });
  log->record("first");
  testing::processEvents();
  ASSERT_TRUE(saved());
  EXPECT_EQ(saved()->size(), 1u);

  // One millisecond short of three seconds since the first save, so the second event stays in
  // memory only.
  clock.advance(2999ms);
  log->record("second");
  testing::processEvents();
  EXPECT_EQ(saved()->size(), 1u);  // waits for a later save

  // Now exactly three seconds have passed, which is enough. The save writes the whole log, so the
  // second event goes out together with the third.
  clock.advance(1ms);
  log->record("third");
  testing::processEvents();
  EXPECT_EQ(saved()->size(), 3u);
  // One signal for each recorded event; the saves add none.
  EXPECT_EQ(changes, 3);
}

TEST_F(KorvelDiagnosticsTest, AFailedSaveIsRetriedByTheNextOne) {
  preferences->failWrites = true;
  log->record("a");
  runTask(log->flush());
  EXPECT_FALSE(saved());
  preferences->failWrites = false;
  // Nothing new is recorded and the clock has not moved: the failed event still counts as unsaved,
  // and flush() does not wait for the interval.
  runTask(log->flush());
  ASSERT_TRUE(saved());
  EXPECT_EQ(saved()->size(), 1u);
}

TEST_F(KorvelDiagnosticsTest, RestoresSavedEventsBeforeNewOnes) {
  // The second entry has a number for its event name and the third is not an object, so neither is
  // restored.
  Json stored = Json::array({
      {{"time", "t1"}, {"event", "old"}, {"method", "GET"}, {"address", "10.0.0.1"}, {"status_code", 700}},
      {{"time", "t2"}, {"event", 5}},
      "junk",
      {{"time", "t3"}, {"event", "older"}, {"status_code", 503}},
  });
  runTask(preferences->setString(kDiagnosticsPreference, QString::fromStdString(stored.dump())));
  auto restored = makeLog(3);
  // Recorded before initialize() on purpose: saved events must go in front of these, not after
  // them or in their place.
  restored->record("new1");
  restored->record("new2");
  runTask(restored->initialize());
  // With a limit of 3, t3, new1 and new2 fill the log and the older t1 has no place.
  ASSERT_EQ(restored->entries().size(), 3u);
  EXPECT_EQ(restored->entries()[0].dump(), R"({"time":"t3","event":"older","status_code":503})");
  EXPECT_EQ(text(restored->entries()[1], "event"), "new1");

  // An oversized or unreadable saved log is ignored.
  for (const std::string& text : std::vector<std::string>{"[" + std::string(262'144, ' ') + "]", "{not json"}) {
    runTask(preferences->setString(kDiagnosticsPreference, QString::fromStdString(text)));
    auto fresh = makeLog();
    runTask(fresh->initialize());
    EXPECT_TRUE(fresh->entries().empty());
  }
}

TEST_F(KorvelDiagnosticsTest, ClearAndExport) {
  log->record("transport.tls", {{"reason", "handshake"}});
  const Json exported = *parseJson(runTask(log->export_()));
  EXPECT_EQ(exported["format"], "slideshow-connection-diagnostics-v1");
  EXPECT_EQ(exported["note"], "IDs are hashed. No photos, project titles, prompts, tokens or addresses are recorded.");
  EXPECT_EQ(exported["events"].size(), 1u);
  EXPECT_NE(runTask(log->export_()).find("\n  \"note\""), std::string::npos);  // two-space indent

  runTask(log->clear());
  EXPECT_TRUE(log->entries().empty());
  // Clearing stores an empty array; it does not remove the preference.
  EXPECT_EQ(saved(), Json::array());
}

// The clock stands still for the first three calls. The second repeats the first and is dropped,
// while the third changes pending local from 2 to 3 and is recorded at once.
TEST_F(KorvelDiagnosticsTest, RepeatedSyncStatesWithinThirtySecondsRecordOnce) {
  log->recordSyncState("peer-1", 2, 0, 0, false, "transfers_pending");
  log->recordSyncState("peer-1", 2, 0, 0, false, "transfers_pending");
  EXPECT_EQ(log->entries().size(), 1u);
  log->recordSyncState("peer-1", 3, 0, 0, false, "transfers_pending");
  EXPECT_EQ(log->entries().size(), 2u);
  // Exactly 30 seconds later the unchanged state is recorded again, so the window excludes its
  // end.
  clock.advance(30s);
  log->recordSyncState("peer-1", 3, 0, 0, false, "transfers_pending");
  EXPECT_EQ(log->entries().size(), 3u);

  // Each out-of-range value is replaced, not refused: -4 becomes 0, 2,000,000 becomes 1,000,000,
  // and a reason not on the list becomes "unknown".
  log->recordSyncState("peer-2", -4, 2'000'000, 1, true, "whatever");
  const Json latest = log->latestSyncState();
  // Comparing the dumped text checks the order of the fields too. The time is copied from the
  // event itself and so is not tested here.
  EXPECT_EQ(latest.dump(), Json({{"time", latest["time"]},
                                 {"event", "sync.reconciled"},
                                 {"peer", KorvelDiagnostics::id("peer-2")},
                                 {"pending_local", 0},
                                 {"pending_remote", 1'000'000},
                                 {"blocked_projects", 1},
                                 {"settings_pending", true},
                                 {"reason", "unknown"}})
                               .dump());
}

TEST(KorvelDiagnosticsCurrent, EachAccountHasItsLogAndKeepsWritingToIt) {
  testing::ScopedMemoryPlatform platform;
  KorvelPreferenceScope::activate(QStringLiteral("acc1"));
  auto first = KorvelDiagnostics::current();
  EXPECT_EQ(KorvelDiagnostics::current(), first);
  KorvelPreferenceScope::activate(QStringLiteral("acc2"));
  EXPECT_NE(KorvelDiagnostics::current(), first);
  // acc2 is active by now, yet the event must land under acc1: a log stays with the account it was
  // made for.
  first->record("a");
  runTask(first->flush());
  EXPECT_TRUE(platform.preferences->getString(QStringLiteral("account.acc1.korvel_connection_diagnostics_v1")));
  EXPECT_FALSE(platform.preferences->getString(QStringLiteral("account.acc2.korvel_connection_diagnostics_v1")));
  // The active account is shared static state and would otherwise carry over into later tests.
  KorvelPreferenceScope::reset();
}

TEST(KorvelDiagnosticsId, HashesToTwelveHexDigits) {
  // Null gets a fixed word instead of a hash, so a missing peer can be told from a real one.
  EXPECT_EQ(KorvelDiagnostics::id(Json(nullptr)), "none");
  const auto expected = QCryptographicHash::hash("peer-1", QCryptographicHash::Sha256).toHex().left(12).toStdString();
  EXPECT_EQ(KorvelDiagnostics::id("peer-1"), expected);
  // A number is hashed through its decimal text, and the string above without JSON quotes.
  EXPECT_EQ(KorvelDiagnostics::id(Json(42)), QCryptographicHash::hash("42", QCryptographicHash::Sha256).toHex().left(12).toStdString());
}

// The class is found from the words of the message. One naming the current network gives
// network_changed and not the general network class, and a message that fits nothing falls back to
// request.
TEST(KorvelDiagnosticsFailure, ClassesInOrder) {
  struct Case {
    const char* message;
    const char* failure;
  } cases[] = {
      {"The certificate changed.", "identity"},
      {"Backend returned HTTP 403.", "authorization"},
      {"The connection timed out before the korvel reply was confirmed.", "timeout"},
      {"This linked korvel is not on the current network.", "network_changed"},
      {"Storage worker stopped; retry the save.", "storage"},
      {"Image checksum mismatch.", "asset_transfer"},
      {"Cannot reach the backend.", "network"},
      {"Something else.", "request"},
  };
  for (const auto& c : cases) EXPECT_EQ(KorvelDiagnostics::failure(ApiException(c.message)), c.failure) << c.message;
}

// Parts with a zero or absent count are left out, and one copy "needs" while three "need". A count
// given as the text "7" is not shown, and the interrupted reason has a sentence of its own.
TEST(KorvelDiagnosticsSummary, SummaryLines) {
  struct Case {
    Json event;
    const char* line;
  } cases[] = {
      {{{"pending_remote", 2}, {"pending_local", 1}, {"blocked_projects", 1}, {"settings_pending", true}},
       "Last sync check: 2 to this device · 1 to the connected korvel · 1 saved copy needs image repair · caption settings "
       "need syncing."},
      {{{"blocked_projects", 3}}, "Last sync check: 3 saved copies need image repair."},
      {{{"pending_remote", "7"}, {"reason", "interrupted"}}, "Last sync check did not finish. Saved device copies are kept."},
      {{{"reason", "converged"}}, "Last sync check: no project changes waiting."},
      {Json::object(), "Last sync check: no project changes waiting."},
  };
  for (const auto& c : cases) EXPECT_EQ(syncDiagnosticSummary(c.event), c.line) << c.event.dump();
  EXPECT_EQ(diagnosticEventTitle("sync.reconciled"), "Project sync checked");
  // A name without a title comes back unchanged.
  EXPECT_EQ(diagnosticEventTitle("transport.tls"), "transport.tls");
}

}  // namespace
}  // namespace korvel
