#pragma once
// Background leases: work that must go on while the user is not looking at it holds one. The
// one coordinator of the process books them and lets the work budget allow background turns
// exactly while a lease for local processing is held. A lease may also require a local parent,
// so nested work refuses to start when no owning job runs.
//
// Needs only the work budget, named channels and ApiException, so that any floor above can
// hold leases.

#include "base/api_exception.h"
#include "base/json.h"
#include "base/named_channel.h"
#include "base/task.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace korvel {

class KorvelWorkBudget;
class BackgroundCoordinator;

inline constexpr const char* kBackgroundGenerationChannel = "korvel/background_generation";
inline constexpr const char* kBackgroundUnavailable =
    "Background time is unavailable. No new request was sent. Open the app and resume the saved queue.";

// No background time: the owning work ends. Carries only its message.
class BackgroundUnavailable : public ApiException {
 public:
  explicit BackgroundUnavailable(std::string message = kBackgroundUnavailable) : ApiException(std::move(message)) {}
};

// The published background state, {active, protected, mode}; listeners hear every change.
class BackgroundState {
 public:
  const Json& value() const { return value_; }
  void set(Json value);
  // Returns a handle for `unlisten`.
  std::uint64_t listen(std::function<void()> listener);
  void unlisten(std::uint64_t handle);

 private:
  Json value_ = Json{{"active", false}, {"protected", false}, {"mode", "idle"}};
  std::map<std::uint64_t, std::function<void()>> listeners_;
  std::uint64_t lastListener_ = 0;
};

class BackgroundLease {
 public:
  std::int64_t id() const { return id_; }
  // Not released, and the coordinator still holds the id.
  bool active() const;
  // Releases once; later calls do nothing.
  Task<> release();

 private:
  friend class BackgroundCoordinator;
  BackgroundLease(std::weak_ptr<BackgroundCoordinator> coordinator, std::int64_t id)
      : coordinator_(std::move(coordinator)), id_(id) {}

  std::weak_ptr<BackgroundCoordinator> coordinator_;
  std::int64_t id_;
  bool released_ = false;
};

struct BackgroundLeaseOptions {
  bool localProcessing = false;
  // Kept with the lease and dropped at release; nothing on this platform calls it.
  std::function<void(const std::string& reason)> onInterrupted;
  bool requireLocalParent = false;
};

class BackgroundCoordinator : public std::enable_shared_from_this<BackgroundCoordinator> {
 public:
  using Interrupted = std::function<void(const std::string& reason)>;
  using AcquireOptions = BackgroundLeaseOptions;

  // `budget` null follows KorvelWorkBudget::instance() at each update.
  explicit BackgroundCoordinator(KorvelWorkBudget* budget = nullptr);
  ~BackgroundCoordinator();
  BackgroundCoordinator(const BackgroundCoordinator&) = delete;
  BackgroundCoordinator& operator=(const BackgroundCoordinator&) = delete;

  // Books the lease at once, before the returned task is awaited. Fails with
  // BackgroundUnavailable when a local parent is required and none is held; nothing is booked then.
  Task<std::shared_ptr<BackgroundLease>> acquire(AcquireOptions options = {});
  // Forgets the lease id; callers release through the lease.
  Task<> release(std::int64_t id);

  // A lease for local processing is held (child leases do not count).
  bool hasLocalProcessingLease() const { return !local_.empty(); }
  BackgroundState& state() { return state_; }
  const MethodChannel& channel() const { return channel_; }
  bool holds(std::int64_t id) const { return callbacks_.contains(id); }
  std::int64_t lastId() const { return lastId_; }

  // A resume of paused work was asked for: clears the pending-resume note.
  Task<> resumeRequested();
  bool resumePending() const { return resumePending_; }
  // The application's lifecycle; nothing follows it on this platform.
  void didChangeAppLifecycleState(const std::string& state);

 private:
  void updateBudget();

  MethodChannel channel_;
  BackgroundState state_;
  std::uint64_t stateListener_ = 0;
  std::map<std::int64_t, Interrupted> callbacks_;
  std::set<std::int64_t> local_;
  std::set<std::int64_t> children_;
  KorvelWorkBudget* budget_;
  std::int64_t lastId_ = 0;
  bool resumePending_ = false;
};

namespace BackgroundGeneration {
// The process's coordinator, created on first use and never disposed.
BackgroundCoordinator& coordinator();
std::shared_ptr<BackgroundCoordinator> sharedCoordinator();
// Makes coordinator() answer `coordinator` (tests); null returns to the process's own.
void overrideCoordinator(std::shared_ptr<BackgroundCoordinator> coordinator);
}  // namespace BackgroundGeneration

}  // namespace korvel
