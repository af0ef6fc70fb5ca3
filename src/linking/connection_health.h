#pragma once
// The health of one linked server as the connection header sees it, and the probe runner that
// reports an outcome only while the connection it was started for is still the one in use.

#include "base/json.h"
#include "base/task.h"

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

// Takes the identity, awaits the probe, and hands its result (or its failure, also one thrown
// by `onResult`) on only when the caller is still active and the identity is unchanged.
// Never fails.
template <typename Identity, typename Result>
Task<> observeConnectionHealth(std::function<Identity()> identity, std::function<Task<Result>()> probe,
                               std::function<void(Result)> onResult, std::function<void(std::exception_ptr)> onFailure,
                               std::function<bool()> active) {
  const Identity before = identity();
  auto still = [&] {
    try {
      return active() && identity() == before;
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
