// Which servers need attention as their health changes over a run of observations, the kind of an
// issue text, and the attention's key and words.
#include "linking/connection_attention.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

ConnectionPeerHealth health(std::string id, bool online, std::optional<std::string> issue = std::nullopt,
                            std::string label = "NAS", std::string name = "Attic", bool disconnected = false) {
  return ConnectionPeerHealth{std::move(id), std::move(name), std::move(label), online, disconnected, std::move(issue)};
}

constexpr const char* kNasAway =
    "Cannot reach your NAS. Use home Wi-Fi or Tailscale and check that the NAS is awake. Accepted jobs stay on the NAS.";

TEST(ConnectionAttention, IssueKindsOfTexts) {
  struct Case {
    const char* text;
    ConnectionIssueKind kind;
  };
  const std::vector<Case> cases = {
      {"Request failed with status 401.", ConnectionIssueKind::signIn},
      {"Error 4013 while reading.", ConnectionIssueKind::offline},  // 401 inside a longer number
      {"HTTP 403", ConnectionIssueKind::signIn},
      {"Please sign in again.", ConnectionIssueKind::signIn},
      {"The access token expired.", ConnectionIssueKind::signIn},
      {"Expired device token.", ConnectionIssueKind::signIn},
      {"TLS handshake failed.", ConnectionIssueKind::verify},
      {"Certificate pin mismatch", ConnectionIssueKind::verify},
      {"The request timed out.", ConnectionIssueKind::offline},
      {"Cannot reach the backend securely. Check the server address and connection token in Settings.",
       ConnectionIssueKind::verify},
      // Names a token, but the exact notice says where the server is, not that it refused.
      {"Cannot reach the backend. Start it on your Mac, then check the server address and connection token in Settings.",
       ConnectionIssueKind::offline},
      {"THE KORVEL   HEALTH CHECK\nTIMED OUT.", ConnectionIssueKind::offline},
  };
  for (const Case& c : cases) EXPECT_EQ(connectionIssueKind(QString::fromUtf8(c.text)), c.kind) << c.text;
}

TEST(ConnectionAttention, AServerMustHaveBeenOnlineBeforeItCanRaiseAnIssue) {
  ConnectionAttentionTracker tracker;
  EXPECT_FALSE(tracker.observe({health("nas-1", false, kNasAway)})) << "offline from the first observation";
  EXPECT_FALSE(tracker.observe({health("nas-1", true)}));
  auto attention = tracker.observe({health("nas-1", false, kNasAway)});
  ASSERT_TRUE(attention);
  ASSERT_EQ(attention->issues.size(), 1u);
  EXPECT_EQ(attention->issues[0].kind, ConnectionIssueKind::offline);
  EXPECT_EQ(attention->detail(), QStringLiteral("Attic (NAS): Offline. ") + kNasAway);
  EXPECT_EQ(attention->key(), QStringLiteral("connection-attention:[[\"nas-1\",\"offline\"]]"));
  EXPECT_EQ(attention->shortMessage("NAS"), "Offline");
  EXPECT_EQ(attention->shortMessage(" local "), "NAS offline");

  // A check in progress keeps what there was.
  auto kept = tracker.observe({health("nas-1", false, "Network changed.  Verifying the saved korvel connection.")});
  EXPECT_EQ(kept, attention);

  // Disconnected by the user: gone, and it must be seen online again.
  EXPECT_FALSE(tracker.observe({health("nas-1", false, kNasAway, "NAS", "Attic", true)}));
  EXPECT_FALSE(tracker.observe({health("nas-1", false, kNasAway)}));
  // Absent from an observation: forgotten the same way.
  tracker.observe({health("nas-1", true)});
  EXPECT_FALSE(tracker.observe({}));
  EXPECT_FALSE(tracker.observe({health("nas-1", false, kNasAway)}));
}

TEST(ConnectionAttention, TheMostSeriousRecordOfAServerIsItsIssue) {
  ConnectionAttentionTracker tracker;
  tracker.observe({health("nas-1", true), health("pc-2", true, std::nullopt, "PC", "Studio")});
  auto attention = tracker.observe({health("pc-2", false, "The request timed out.", "PC", "Studio"),
                                    health("nas-1", false, "The request timed out."),
                                    health("nas-1", false, "Refused with 401 by the NAS.")});
  ASSERT_TRUE(attention);
  ASSERT_EQ(attention->issues.size(), 2u);
  EXPECT_EQ(attention->issues[0].key, "nas-1") << "ordered by server id";
  EXPECT_EQ(attention->issues[0].kind, ConnectionIssueKind::signIn);
  EXPECT_EQ(attention->shortMessage("NAS"), "2 issues");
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
  ASSERT_TRUE(one);
  ASSERT_EQ(one->issues.size(), 1u);
  EXPECT_EQ(one->shortMessage("NAS"), "PC offline");
  EXPECT_EQ(one->issues[0].detail(), "Studio (PC): Offline. The request timed out.");
}

TEST(ConnectionAttention, BlankNamesAndLabelsHaveTheirStandIns) {
  ConnectionAttentionTracker tracker;
  tracker.observe({health(" s1 ", true, std::nullopt, " ", " ")});
  auto attention = tracker.observe({health("s1", false, "Gone.", "", "")});
  ASSERT_TRUE(attention);
  EXPECT_EQ(attention->issues[0].key, "s1");
  EXPECT_EQ(attention->issues[0].detail(), "Connection: Offline. Gone.") << "name and label the same: no parentheses";
}

}  // namespace
}  // namespace korvel
