#pragma once
// Which linked servers need the user's attention, from their health: a server that worked and now
// does not, one issue per server, the most serious first. A check in progress, a server the user
// disconnected and a server never reached since it appeared raise nothing.

#include "linking/connection_health.h"

#include <QString>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvel {

enum class ConnectionIssueKind { offline, signIn, verify };

// "offline", "signIn", "verify": the names the attention key and the diagnostics use.
QString connectionIssueKindName(ConnectionIssueKind kind);

struct ConnectionIssue {
  std::string key;  // the server id
  QString name;
  QString label;
  QString message;
  ConnectionIssueKind kind = ConnectionIssueKind::offline;
  // "Attic (NAS): Offline. Cannot reach …"
  QString detail() const;
  bool operator==(const ConnectionIssue&) const = default;
};

// Never empty; issues in server-id order.
struct ConnectionAttention {
  std::vector<ConnectionIssue> issues;
  QString key() const;
  QString detail() const;
  // "2 issues"; one issue: its kind word when `badgeLabel` names its server, else "NAS offline".
  QString shortMessage(const QString& badgeLabel) const;
  bool operator==(const ConnectionAttention&) const = default;
};

// The kind of an issue text.
ConnectionIssueKind connectionIssueKind(const QString& message);

class ConnectionAttentionTracker {
 public:
  // The current attention after this health list, none when nothing needs attention.
  std::optional<ConnectionAttention> observe(const std::vector<ConnectionPeerHealth>& peers);

 private:
  std::set<std::string> seen_;
  std::map<std::string, ConnectionIssue> issues_;
};

}  // namespace korvel
