// Which servers need attention as their health changes over a run of observations, the kind of an
// issue text, and the attention's key and words.
#include "linking/connection_attention.h"

#include "base/completer.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace korvel {
namespace {

// Parameters are ordered by how often the tests set them, not as the struct lists them: the struct
// takes name before label, and the issue last. Both name and label are strings, so swapping them
// in the initializer would still compile and only show up as wrong detail texts.
ConnectionPeerHealth health(std::string id, bool online, std::optional<std::string> issue = std::nullopt,
                            std::string label = "NAS", std::string name = "Attic", bool disconnected = false) {
  return ConnectionPeerHealth{std::move(id), std::move(name), std::move(label), online, disconnected, std::move(issue)};
}

// The value is taken by copy, so it lives in the coroutine frame and not in the caller's
// expression.
Task<int> answered(int value) { co_return value; }

// This text serves both as the reported issue and as the tail of the expected detail, so a test
// using it also checks that the issue text is carried over unchanged.
constexpr const char* kNasAway =
    "Cannot reach your NAS. Use home Wi-Fi or Tailscale and check that the NAS is awake. Accepted jobs stay on the NAS.";

// The rows fix a precedence: a sign of failed identity gives verify, then a refusal or token
// problem gives signIn, and whatever is left is offline. Complete notices come before that search
// for words, which is why a backend notice mentioning a connection token can still be offline.
TEST(ConnectionAttention, IssueKindsOfTexts) {
  struct Case {
    const char* text;
    ConnectionIssueKind kind;
  };
  const std::vector<Case> cases = {
      {"Request failed with status 401.", ConnectionIssueKind::signIn},
      {"401", ConnectionIssueKind::signIn},
      {"401: the korvel health check timed out.", ConnectionIssueKind::signIn},  // not the exact timeout notice
      {"The request timed out after HTTP 401.", ConnectionIssueKind::signIn},
      // 401 inside a longer number, on either side.
      {"Error 4013 while reading.", ConnectionIssueKind::offline},
      {"Job 14010 timed out.", ConnectionIssueKind::offline},
      {"Build 1401", ConnectionIssueKind::offline},
      {"HTTP 403", ConnectionIssueKind::signIn},
      {"Please sign in again.", ConnectionIssueKind::signIn},
      {"The access token expired.", ConnectionIssueKind::signIn},
      {"Expired device token.", ConnectionIssueKind::signIn},
      {"TLS handshake failed.", ConnectionIssueKind::verify},
      {"The SSL handshake with 10.0.0.4 did not complete.", ConnectionIssueKind::verify},
      // An identity failure outranks the refusal that came with it.
      {"Status 401 during the TLS handshake.", ConnectionIssueKind::verify},
      {"Certificate pin mismatch", ConnectionIssueKind::verify},
      {"The request timed out.", ConnectionIssueKind::offline},
      {"Cannot reach the backend securely. Check the server address and connection token in Settings.",
       ConnectionIssueKind::verify},
      // Names a token, but the exact notice says where the server is, not that it refused.
      {"Cannot reach the backend. Start it on this computer, then check the server address and connection token in Settings.",
       ConnectionIssueKind::offline},
      // As an earlier version worded it, kept in a record or sent by a peer.
      {"Cannot reach the backend. Start it on your Mac, then check the server address and connection token in Settings.",
       ConnectionIssueKind::offline},
      {"THE KORVEL   HEALTH CHECK\nTIMED OUT.", ConnectionIssueKind::offline},
  };
  // EXPECT rather than ASSERT, with the text in the message, so one wrong row is named and the
  // rows after it still run.
  for (const Case& c : cases) EXPECT_EQ(connectionIssueKind(QString::fromUtf8(c.text)), c.kind) << c.text;
}

// One tracker lives through the whole test, and each observation builds on the ones before it.
// Moving or removing a step changes what the later ones prove.
TEST(ConnectionAttention, AServerMustHaveBeenOnlineBeforeItCanRaiseAnIssue) {
  ConnectionAttentionTracker tracker;
  EXPECT_FALSE(tracker.observe({health("nas-1", false, kNasAway)})) << "offline from the first observation";
  EXPECT_FALSE(tracker.observe({health("nas-1", true)}));
  // The same offline record gave nothing two steps earlier. The online observation in between is
  // the only difference.
  auto attention = tracker.observe({health("nas-1", false, kNasAway)});
  ASSERT_TRUE(attention);
  ASSERT_EQ(attention->issues.size(), 1u);
  EXPECT_EQ(attention->issues[0].kind, ConnectionIssueKind::offline);
  EXPECT_EQ(attention->detail(), QStringLiteral("Attic (NAS): Offline. ") + kNasAway);
  // The key is a JSON array of id and kind pairs. Name, label and issue text are not in it, so
  // rewording an issue leaves the key alone.
  EXPECT_EQ(attention->key(), QStringLiteral("connection-attention:[[\"nas-1\",\"offline\"]]"));
  // The argument is compared with the label of the server at fault. "NAS" equals it, so the label
  // is left out; for another value the label goes in front, giving "NAS offline".
  EXPECT_EQ(attention->shortMessage("NAS"), "Offline");
  EXPECT_EQ(attention->shortMessage(" local "), "NAS offline");

  // A check in progress keeps what there was.
  auto kept = tracker.observe({health("nas-1", false, "Network changed.  Verifying the saved korvel connection.")});
  // Equality covers the issue as well: the earlier offline text stays, and the progress text does
  // not replace it. The progress text has a doubled space after "changed." and is still
  // recognised.
  EXPECT_EQ(kept, attention);

  // Disconnected by the user: gone, and it must be seen online again.
  EXPECT_FALSE(tracker.observe({health("nas-1", false, kNasAway, "NAS", "Attic", true)}));
  // This record no longer says disconnected, yet nothing is raised, so the disconnect also erased
  // the memory of having been online.
  EXPECT_FALSE(tracker.observe({health("nas-1", false, kNasAway)}));
  // Absent from an observation: forgotten the same way.
  tracker.observe({health("nas-1", true)});
  EXPECT_FALSE(tracker.observe({}));
  // Without the empty observation this would raise an issue, because the server was online just
  // before it.
  EXPECT_FALSE(tracker.observe({health("nas-1", false, kNasAway)}));
}

// Seriousness rises from offline through signIn to verify. Several records may carry the same id,
// and they are merged into one issue per server.
TEST(ConnectionAttention, TheMostSeriousRecordOfAServerIsItsIssue) {
  ConnectionAttentionTracker tracker;
  tracker.observe({health("nas-1", true), health("pc-2", true, std::nullopt, "PC", "Studio")});
  // The input puts pc-2 first and gives nas-1 two records. The result holds two issues, not three,
  // with nas-1 first and its 401 record winning over the timeout.
  auto attention = tracker.observe({health("pc-2", false, "The request timed out.", "PC", "Studio"),
                                    health("nas-1", false, "The request timed out."),
                                    health("nas-1", false, "Refused with 401 by the NAS.")});
  ASSERT_TRUE(attention);
  ASSERT_EQ(attention->issues.size(), 2u);
  EXPECT_EQ(attention->issues[0].key, "nas-1") << "ordered by server id";
  EXPECT_EQ(attention->issues[0].kind, ConnectionIssueKind::signIn);
  EXPECT_EQ(attention->shortMessage("NAS"), "2 issues");
  // Taken now for comparison with the key after the next observation, which differs only in the
  // last nas-1 record.
  const QString before = attention->key();

  auto verified = tracker.observe({health("pc-2", false, "The request timed out.", "PC", "Studio"),
                                   health("nas-1", false, "The request timed out."),
                                   health("nas-1", false, "The TLS handshake failed.")});
  ASSERT_TRUE(verified);
  EXPECT_EQ(verified->issues[0].kind, ConnectionIssueKind::verify);
  EXPECT_NE(verified->key(), before) << "a changed kind restarts the pulse";
  // One record online clears the server.
  auto one = tracker.observe({health("pc-2", false, "The request timed out.", "PC", "Studio"), health("nas-1", true),
                              health("nas-1", false, "The TLS handshake failed.")});
  // The online record outweighs even the verify failure listed after it, which leaves pc-2 alone.
  // Its label PC differs from the "NAS" passed in, so the short message names it.
  ASSERT_TRUE(one);
  ASSERT_EQ(one->issues.size(), 1u);
  EXPECT_EQ(one->shortMessage("NAS"), "PC offline");
  EXPECT_EQ(one->issues[0].detail(), "Studio (PC): Offline. The request timed out.");
}

TEST(ConnectionAttention, BlankNamesAndLabelsHaveTheirStandIns) {
  ConnectionAttentionTracker tracker;
  // The id is padded here and bare in the next observation. Both must trim to "s1"; otherwise the
  // offline record would belong to a server never seen online and raise nothing.
  tracker.observe({health(" s1 ", true, std::nullopt, " ", " ")});
  auto attention = tracker.observe({health("s1", false, "Gone.", "", "")});
  ASSERT_TRUE(attention);
  EXPECT_EQ(attention->issues[0].key, "s1");
  // A blank name and a blank label both become "Connection". The usual "name (label)" form would
  // then say the same word twice.
  EXPECT_EQ(attention->issues[0].detail(), "Connection: Offline. Gone.") << "name and label the same: no parentheses";
}

// The probe's outcome reaches a callback only while the caller is active and the connection is the
// one the probe started for; whatever happens, the observation itself ends without failing.
TEST(ObserveConnectionHealth, AnOutcomeReachesItsCallbackOnlyForTheSameConnection) {
  // The change is made after the probe has started and before it answers, so each row tests the
  // comparison made when the answer arrives.
  enum class Change { none, identity, identityAndBack, inactive };
  enum class Heard { result, failure, nothing };
  struct Case {
    const char* name;
    bool probeFails;
    Change change;
    Heard heard;
  };
  const std::vector<Case> cases = {
      {"result, same connection", false, Change::none, Heard::result},
      {"failure, same connection", true, Change::none, Heard::failure},
      {"result after the identity changed", false, Change::identity, Heard::nothing},
      {"failure after the identity changed", true, Change::identity, Heard::nothing},
      // Compared by value: the same connection again is the same connection.
      {"result after a change and back", false, Change::identityAndBack, Heard::result},
      {"result once the caller left", false, Change::inactive, Heard::nothing},
      {"failure once the caller left", true, Change::inactive, Heard::nothing},
  };
  for (const Case& c : cases) {
    // The lambdas below hold these locals by reference, so a later assignment is what the
    // observation sees when it asks again. They are declared before the task and therefore outlive
    // it.
    std::string identity = "https://10.0.0.4:8789|fp-a";
    bool active = true;
    // The probe lambda holds a copy of this completer. Completing the one here wakes the waiting
    // probe, so copies share one state.
    Completer<int> reply;
    std::vector<std::string> heard;
    testing::PendingTask<void> observing(observeConnectionHealth<std::string, int>(
        [&identity] { return identity; }, [reply] { return reply.wait(); },
        [&heard](int value) { heard.push_back("result " + std::to_string(value)); },
        [&heard](std::exception_ptr) { heard.push_back("failure"); }, [&active] { return active; }));
    // If the observation had already ended, the change below would come too late to matter and the
    // row would prove nothing.
    ASSERT_FALSE(observing.done()) << c.name << ": the probe has not answered yet";
    switch (c.change) {
      case Change::none: break;
      case Change::identity: identity = "https://10.0.0.9:8789|fp-b"; break;
      case Change::identityAndBack:
        identity = "https://10.0.0.9:8789|fp-b";
        identity = "https://10.0.0.4:8789|fp-a";
        break;
      case Change::inactive: active = false; break;
    }
    if (c.probeFails) reply.fail(std::make_exception_ptr(std::runtime_error("refused")));
    else reply.complete(7);
    testing::processEvents();
    ASSERT_TRUE(observing.done()) << c.name;
    EXPECT_FALSE(observing.failed()) << c.name;
    // The whole list is compared, so a callback called twice, or both callbacks called for one
    // probe, fails the row too.
    const std::vector<std::string> expected = c.heard == Heard::result    ? std::vector<std::string>{"result 7"}
                                              : c.heard == Heard::failure ? std::vector<std::string>{"failure"}
                                                                          : std::vector<std::string>{};
    EXPECT_EQ(heard, expected) << c.name;
  }
}

TEST(ObserveConnectionHealth, FailuresOfItsOwnCallbacksNeverEscape) {
  // A result callback that throws hands its error to the failure callback.
  std::string failure;
  // Identity and activity stay constant here, so the throwing result callback is the only thing
  // that goes wrong.
  testing::PendingTask<void> rejected(observeConnectionHealth<int, int>(
      [] { return 1; }, [] { return answered(3); },
      [](int) { throw std::runtime_error("bad reply"); },
      [&failure](std::exception_ptr error) {
        // An exception_ptr cannot be read directly. Rethrowing it is how the message is reached.
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& e) {
          failure = e.what();
        }
      },
      [] { return true; }));
  testing::processEvents();
  ASSERT_TRUE(rejected.done());
  EXPECT_FALSE(rejected.failed());
  EXPECT_EQ(failure, "bad reply");

  // Throwing identity, currency test, probe and failure callback: nothing heard, nothing thrown.
  const auto throwing = []() -> int { throw std::runtime_error("gone"); };
  int calls = 0;
  // It accepts any arguments, so one lambda can stand as both the result and the failure callback,
  // and the count covers both.
  const auto heard = [&calls](auto&&...) { ++calls; };
  testing::PendingTask<void> noIdentity(observeConnectionHealth<int, int>(
      throwing, [] { return answered(3); }, heard, heard, [] { return true; }));
  testing::PendingTask<void> noCurrency(observeConnectionHealth<int, int>(
      [] { return 1; }, [] { return answered(3); }, heard, heard,
      []() -> bool { throw std::runtime_error("gone"); }));
  // This probe lambda contains no co_return, so it is not a coroutine: the exception leaves the
  // call itself, before there is a task to await. The failure callback then throws as well, and
  // that second error must also stay inside.
  testing::PendingTask<void> noProbe(observeConnectionHealth<int, int>(
      [] { return 1; }, []() -> Task<int> { throw std::runtime_error("no client"); },
      [&calls](int) { ++calls; }, [](std::exception_ptr) { throw std::runtime_error("again"); }, [] { return true; }));
  testing::processEvents();
  // Pointers let the loop visit the three tasks without copying them.
  for (const auto* task : {&noIdentity, &noCurrency, &noProbe}) {
    EXPECT_TRUE(task->done());
    EXPECT_FALSE(task->failed());
  }
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace korvel
