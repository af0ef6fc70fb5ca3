#pragma once
// One long poll held open against the account server (GET /api/korvel/changes) that tells the
// home, within seconds, that the account's workspace changed somewhere else, and whether the
// account server can be reached. Each listen has an HTTP client of its own, so closing it aborts
// the poll in flight without touching the home's client.

#include "base/clock.h"
#include "base/cancel_signal.h"
#include "base/completer.h"
#include "base/http_client.h"
#include "base/task.h"
#include "cloud_workspace/cloud_workspace_cache.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace korvel {

inline constexpr const char* kWatchTimedOut = "Workspace change check timed out";
inline constexpr const char* kWatchUnavailable = "Account changes unavailable";
inline constexpr const char* kWatchInvalidCursor = "Invalid account change cursor";
inline constexpr Duration kWatchAttemptLimit = std::chrono::seconds(25);

struct CloudWatchOptions {
  // The account server's origin; the process's session's origin when empty.
  std::string origin;
  // A fresh client for each listen; by default one with the session client's trust.
  std::function<std::shared_ptr<HttpClient>()> makeClient;
  // Time and timers; the process's clock when null.
  Clock* clock = nullptr;
  // Who the session is now; the process's session when null.
  std::function<CloudSessionIdentity()> identity;
  // The session's forced refresh after a 401; the process's session when null.
  std::function<Task<>()> forcedRefresh;
};

class CloudWorkspaceWatch : public std::enable_shared_from_this<CloudWorkspaceWatch> {
  struct Token {};

 public:
  static std::shared_ptr<CloudWorkspaceWatch> create(std::function<void(bool)> online,
                                                     std::function<void(std::int64_t)> changed,
                                                     CloudWatchOptions options = {});
  CloudWorkspaceWatch(Token, std::function<void(bool)> online, std::function<void(std::int64_t)> changed,
                      CloudWatchOptions options);
  ~CloudWorkspaceWatch();

  void start();
  void setForeground(bool foreground);
  void dispose();

  std::int64_t cursor() const { return cursor_; }
  bool listening() const { return client_ != nullptr; }

 private:
  struct Captured {
    std::optional<std::string> token;
    std::optional<std::string> accountId;
    std::int64_t generation = 0;
  };
  static Task<> listen(std::shared_ptr<CloudWorkspaceWatch> self, std::int64_t generation);
  static Task<std::int64_t> poll(std::shared_ptr<CloudWorkspaceWatch> self, std::shared_ptr<HttpClient> client,
                                 std::string token);
  bool current(std::int64_t generation, const Captured& captured) const;
  Task<> pause(Duration delay);
  void wake();
  void closeClient();

  std::function<void(bool)> online_;
  std::function<void(std::int64_t)> changed_;
  CloudWatchOptions options_;
  Clock* clock_;
  std::shared_ptr<HttpClient> client_;
  // The poll in flight: closing the client stops it at once, not on a later turn of the loop.
  std::optional<CancelSignal> polling_;
  std::int64_t generation_ = 0;
  std::int64_t cursor_ = 0;
  bool foreground_ = true;
  bool disposed_ = false;
  std::unique_ptr<Timer> backoff_;
  std::optional<Completer<void>> waking_;
};

}  // namespace korvel
