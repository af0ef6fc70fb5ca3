/*
 * Turns successive health lists into at most one issue per server and words the result for
 * display. The tracker groups records by server id, remembers which servers have been online, and
 * for one that is now down classifies the messages and keeps the gravest. What it remembers
 * carries over between calls, so the same list can give different results depending on what came
 * before. Known messages and badge labels are compared in normalized form on both sides.
 */
#include "linking/connection_attention.h"

#include "base/json.h"
#include "base/korvel_regex.h"

#include <QStringList>

#include <algorithm>
#include <tuple>

namespace korvel {

namespace {

QString capitalisedWord(ConnectionIssueKind kind) {
  switch (kind) {
    case ConnectionIssueKind::offline: return QStringLiteral("Offline");
    case ConnectionIssueKind::signIn: return QStringLiteral("Sign in");
    case ConnectionIssueKind::verify: return QStringLiteral("Verify");
  }
  return {};
}

QString lowerWord(ConnectionIssueKind kind) {
  switch (kind) {
    case ConnectionIssueKind::offline: return QStringLiteral("offline");
    case ConnectionIssueKind::signIn: return QStringLiteral("sign-in");
    case ConnectionIssueKind::verify: return QStringLiteral("verify");
  }
  return {};
}

// verify first, then sign-in, then offline.
int severity(ConnectionIssueKind kind) {
  // A lower number is graver and sorts first, so the front candidate in observe() is the one kept.
  // A value outside the enum sorts last.
  switch (kind) {
    case ConnectionIssueKind::verify: return 0;
    case ConnectionIssueKind::signIn: return 1;
    case ConnectionIssueKind::offline: return 2;
  }
  return 3;
}

// These notices report a check still under way. observe() passes over them, so they neither raise
// an issue nor replace the one already held.
bool isTransient(const QString& message) {
  const QString normalized = normalizedConnectionNotice(message);
  return normalized == normalizedConnectionNotice(QStringLiteral("Network changed. Verifying the saved korvel connection.")) ||
         normalized == normalizedConnectionNotice(QStringLiteral("Connection check delayed. Checking the saved korvel again."));
}

QString trimmedText(const std::string& s) { return QString::fromStdString(s).trimmed(); }

}  // namespace

QString connectionIssueKindName(ConnectionIssueKind kind) {
  switch (kind) {
    case ConnectionIssueKind::offline: return QStringLiteral("offline");
    case ConnectionIssueKind::signIn: return QStringLiteral("signIn");
    case ConnectionIssueKind::verify: return QStringLiteral("verify");
  }
  return {};
}

// The label is added in brackets only when it differs from the name; with both "NAS" the line
// starts "NAS: Offline."
QString ConnectionIssue::detail() const {
  const QString who = name == label ? name : name + QStringLiteral(" (") + label + QStringLiteral(")");
  return who + QStringLiteral(": ") + capitalisedWord(kind) + QStringLiteral(". ") + message;
}

// Built from server ids and kinds alone, for example connection-attention:[["a1","offline"]]. A
// reworded message of the same kind keeps the key, while a new kind or another server changes it.
QString ConnectionAttention::key() const {
  Json pairs = Json::array();
  for (const ConnectionIssue& issue : issues)
    pairs.push_back(Json::array({issue.key, connectionIssueKindName(issue.kind).toStdString()}));
  return QStringLiteral("connection-attention:") + QString::fromStdString(pairs.dump());
}

QString ConnectionAttention::detail() const {
  QStringList lines;
  for (const ConnectionIssue& issue : issues) lines << issue.detail();
  return lines.join(QLatin1Char('\n'));
}

// Three issues give "3 issues". A single offline issue labelled "NAS" gives "Offline" beside a
// badge that already says "NAS", and "NAS offline" beside any other.
QString ConnectionAttention::shortMessage(const QString& badgeLabel) const {
  if (issues.size() != 1) return QString::number(issues.size()) + QStringLiteral(" issues");
  const ConnectionIssue& issue = issues.front();
  if (normalizedConnectionNotice(badgeLabel) == normalizedConnectionNotice(issue.label)) return capitalisedWord(issue.kind);
  return issue.label + QLatin1Char(' ') + lowerWord(issue.kind);
}

// The first match wins: whole known messages, then verify words, then sign-in words. The whole
// messages come first because the "securely" text holds none of the verify words and would
// otherwise end as offline.
ConnectionIssueKind connectionIssueKind(const QString& message) {
  const QString m = normalizedConnectionNotice(message);
  const auto is = [&m](const char* text) { return m == normalizedConnectionNotice(QString::fromUtf8(text)); };
  if (is("Cannot reach the backend securely. Check the server address and connection token in Settings."))
    return ConnectionIssueKind::verify;
  if (is("Cannot reach the backend. Start it on this computer, then check the server address and connection token in Settings.") ||
      // As earlier versions worded it.
      is("Cannot reach the backend. Start it on your Mac, then check the server address and connection token in Settings.") ||
      is("Cannot reach the backend on your NAS. Connect to your home Wi-Fi or Tailscale and check that the NAS is awake. "
         "Accepted jobs continue on the NAS.") ||
      is("This linked korvel is not on the current network. Device copies remain available.") ||
      is("Not reachable on this network. Connect home Wi-Fi or the saved Tailscale connection.") ||
      is("The korvel health check timed out."))
    return ConnectionIssueKind::offline;
  static const KorvelRegex& verify =
      korvelPattern<"identity|fingerprint|certificate|\\btls\\b|handshake|pin mismatch">();
  // Tested before sign-in, so a message naming both a certificate and a 401 is a verify issue.
  if (verify.test(m)) return ConnectionIssueKind::verify;
  // The codes must not touch other digits: "error 401" matches, "14010" does not.
  static const KorvelRegex& signIn =
      korvelPattern<"(^|[^0-9])(401|403)([^0-9]|$)|unauthori[sz]ed|forbidden|credential|authentication|"
      "\\bauth\\b.{0,16}\\b(?:failed|failure|error|denied|required)\\b|sign[- ]?in|log[- ]?in">();
  // The word "token" alone is not enough; a fault word must stand near it, on either side. "token
  // expired" matches, "check the token" does not.
  static const KorvelRegex& token =
      korvelPattern<"\\btoken\\b.{0,32}\\b(?:rejected|expired|invalid|missing|revoked|required|not valid|not accepted)\\b|"
      "\\b(?:invalid|missing|expired|rejected|revoked|required)\\b.{0,24}\\btoken\\b">();
  if (signIn.test(m) || token.test(m)) return ConnectionIssueKind::signIn;
  return ConnectionIssueKind::offline;
}

std::optional<ConnectionAttention> ConnectionAttentionTracker::observe(const std::vector<ConnectionPeerHealth>& peers) {
  std::vector<std::string> order;
  // The pointers refer into `peers` and are used during this call only; what is kept in issues_ is
  // copied.
  std::map<std::string, std::vector<const ConnectionPeerHealth*>> byId;
  for (const ConnectionPeerHealth& peer : peers) {
    // Trimming makes " a1" and "a1" one server. Records without an id are ignored.
    const std::string id = trimmedText(peer.serverId).toStdString();
    if (id.empty()) continue;
    if (!byId.contains(id)) order.push_back(id);
    byId[id].push_back(&peer);
  }
  // A server that left the list is forgotten, so if it returns it must be online once before it
  // can raise an issue.
  std::erase_if(seen_, [&](const std::string& id) { return !byId.contains(id); });
  std::erase_if(issues_, [&](const auto& entry) { return !byId.contains(entry.first); });

  for (const std::string& id : order) {
    std::vector<const ConnectionPeerHealth*> kept;
    for (const ConnectionPeerHealth* record : byId[id])
      if (!record->disconnectedByUser) kept.push_back(record);
    // When the user has disconnected every record of a server, its history goes too. After
    // reconnecting it starts as never reached.
    if (kept.empty()) {
      seen_.erase(id);
      issues_.erase(id);
      continue;
    }
    // One online record is enough to count the server as working, and it clears any earlier issue.
    if (std::any_of(kept.begin(), kept.end(), [](const ConnectionPeerHealth* r) { return r->online; })) {
      seen_.insert(id);
      issues_.erase(id);
      continue;
    }
    if (!seen_.contains(id)) continue;  // never reached since it appeared
    std::vector<ConnectionIssue> candidates;
    for (const ConnectionPeerHealth* record : kept) {
      const QString message = record->issue ? trimmedText(*record->issue) : QString();
      if (message.isEmpty() || isTransient(message)) continue;
      ConnectionIssue issue;
      issue.key = id;
      issue.label = trimmedText(record->label);
      if (issue.label.isEmpty()) issue.label = QStringLiteral("Connection");
      issue.name = trimmedText(record->name);
      if (issue.name.isEmpty()) issue.name = issue.label;
      issue.message = message;
      issue.kind = connectionIssueKind(message);
      candidates.push_back(std::move(issue));
    }
    if (candidates.empty()) continue;  // the issue stays as it was
    // Equal severities are settled by text, so the pick does not depend on the order of the
    // records. The zero characters keep the fields apart: "a" with "bc" differs from "ab" with
    // "c".
    const auto rank = [](const ConnectionIssue& i) {
      return std::make_tuple(severity(i.kind), i.label + QChar(0) + i.name + QChar(0) + i.message);
    };
    std::sort(candidates.begin(), candidates.end(),
              [&](const ConnectionIssue& a, const ConnectionIssue& b) { return rank(a) < rank(b); });
    issues_[id] = candidates.front();
  }
  if (issues_.empty()) return std::nullopt;
  ConnectionAttention attention;
  for (const auto& [id, issue] : issues_) attention.issues.push_back(issue);  // the map orders by id
  return attention;
}

}  // namespace korvel
