#pragma once
// The health of one linked server as the connection header sees it, and the probe runner that
// reports an outcome only while the connection it was started for is still the one in use.

#include "base/json.h"
#include "base/task.h"

#include <QRegularExpression>
#include <QString>

#include <array>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace korvel {

struct ConnectionPeerHealth {
  std::string serverId;
  std::string name;
  std::string label;  // "NAS" or "PC"
  bool online = false;
  bool disconnectedByUser = false;
  std::optional<std::string> issue;
  bool operator==(const ConnectionPeerHealth&) const = default;
};

// The warning for a project whose progress a processor other than `serverId` reports.
inline std::optional<std::string> directKorvelExecutionWarning(const Json& project, const std::string& serverId) {
  const Json& execution = field(project, "_network_execution");
  const std::string id = execution.is_object() ? text(execution, "id") : std::string();
  if (id.empty() || serverId.empty() || id == serverId) return std::nullopt;
  return "Original processor progress unconfirmed. Showing last saved progress; check the original device.";
}

// Whitespace runs made one space, trimmed, lower-cased.
inline QString normalizedConnectionNotice(const QString& text) {
  static const QRegularExpression runs(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
  return QString(text).replace(runs, QStringLiteral(" ")).trimmed().toLower();
}

// A message that says the connection is down in the usual way rather than that something failed:
// the screens show it as status, never as an error.
inline bool isRoutineConnectionNotice(const std::optional<QString>& text) {
  if (!text) return false;
  static const std::array<const char*, 11> notices = {
      "Your device copy is still available. Sync will resume when your NAS or paired computer is reachable.",
      "Cannot reach your NAS. Use home Wi-Fi or Tailscale and check that the NAS is awake. Accepted jobs stay on the NAS.",
      "Your phone projects are saved. Reconnect to the paired korvel in Settings; existing offline copies stay available.",
      "Korvel connection unavailable. Your work is still saved. Start Korvel's backend on this computer, then retry or "
      "open Settings.",
      "This korvel sign-in needs attention. Reconnect in Connection settings. Your saved projects are kept.",
      "Cannot reach the backend on your NAS. Connect to your home Wi-Fi or Tailscale and check that the NAS is awake. "
      "Accepted jobs continue on the NAS.",
      "Cannot reach the backend. Start it on this computer, then check the server address and connection token in Settings.",
      // The same failure as earlier versions worded it, in records and peers' replies that keep it.
      "Cannot reach the backend. Start it on your Mac, then check the server address and connection token in Settings.",
      "Cannot reach the backend securely. Check the server address and connection token in Settings.",
      "This linked korvel is not on the current network. Device copies remain available.",
      "Sync paused because the connection stopped responding. Completed copies are kept; retry sync when the "
      "connection improves."};
  const QString normalized = normalizedConnectionNotice(*text);
  for (const char* notice : notices) {
    if (normalized == normalizedConnectionNotice(QString::fromUtf8(notice))) return true;
  }
  return false;
}

// Takes the identity, awaits the probe, and hands its result (or its failure, also one thrown
// by `onResult`) on only when the caller is still active and the identity is unchanged.
// Never fails.
template <typename Identity, typename Result>
Task<> observeConnectionHealth(std::function<Identity()> identity, std::function<Task<Result>()> probe,
                               std::function<void(Result)> onResult, std::function<void(std::exception_ptr)> onFailure,
                               std::function<bool()> active) {
  // Without a snapshot there is nothing to compare an outcome with: it could only be dropped.
  std::optional<Identity> before;
  try {
    before.emplace(identity());
  } catch (...) {
    co_return;
  }
  auto still = [&] {
    try {
      return active() && identity() == *before;
    } catch (...) {
      return false;
    }
  };
  std::exception_ptr failure;
  try {
    auto probing = probe();
    Result result = co_await std::move(probing);
    if (still()) onResult(std::move(result));
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    if (still()) onFailure(failure);
  } catch (...) {
  }
}

}  // namespace korvel
