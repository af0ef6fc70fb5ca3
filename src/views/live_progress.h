#pragma once
// Progress of long-running slideshow work (Text & Arrows planning, preparing photos, exporting)
// as a small record that any platform display can show, and the one publisher the callers hand
// it to. This desktop has no live progress display: publishing, the live status and opening
// pending progress complete at once and change nothing. What is fixed here is what callers
// pass, so that a display can later sit behind the hooks without touching them.

#include "base/json.h"
#include "base/task.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace korvel {

class KorvelApi;

struct SlideshowProgressStage {
  std::string label;
  std::int64_t weight = 0;
  std::int64_t completed = 0;

  // Units done, kept within 0..weight (a negative weight counts nothing).
  std::int64_t finished() const;
  // {label, weight}: platform displays draw segments, not counts.
  Json toJson() const;
};

inline constexpr const char* kPhaseRunning = "running";
inline constexpr const char* kPhaseWaiting = "waiting";
inline constexpr const char* kPhaseAttention = "attention";
inline constexpr const char* kPhaseComplete = "complete";

struct SlideshowPipelineProgress {
  std::vector<SlideshowProgressStage> stages;
  int activeStage = 0;  // not clamped here; the JSON form clamps it
  std::string stageLabel;
  std::string phaseStatus = kPhaseWaiting;

  std::int64_t total() const;
  std::int64_t completed() const;
  // Per mille; never 1000 before the work is complete.
  int percent() const;
  Json toJson() const;

  // A Text & Arrows plan.
  static SlideshowPipelineProgress text(bool active, std::int64_t photosChecked, std::string stageLabel, bool planned,
                                        std::int64_t draftsSaved, bool saving, bool complete, std::int64_t photoCount);
  // An export.
  static SlideshowPipelineProgress export_(bool active, std::int64_t photosDelivered, std::string deliveryStageLabel,
                                           std::string stageLabel, std::int64_t photosPrepared, bool successful,
                                           std::int64_t photoCount);
};

// Everything one publication carries.
struct LiveProgressPublication {
  bool active = false;
  std::string deviceLabel;
  std::string operation;
  SlideshowPipelineProgress progress;
  std::string projectId;
  std::string kind;  // "overlays", "planning" or "export"
  std::int64_t photoCount = 0;
  std::optional<std::string> workspaceScope;
  std::optional<std::string> title;
  std::optional<std::string> detail;
  std::optional<bool> ready;
};

// Background work counts as active while a lease is held. This is the narrow view of the
// device back end's background coordinator that the publisher needs: acquire one lease with
// default options, release it once.
class BackgroundLeaseSource {
 public:
  class Lease {
   public:
    virtual ~Lease() = default;
    // Later calls do nothing.
    virtual Task<> release() = 0;
  };

  virtual ~BackgroundLeaseSource() = default;
  virtual Task<std::shared_ptr<Lease>> acquire() = 0;
};

// Leases of the process's background coordinator.
std::shared_ptr<BackgroundLeaseSource> coordinatorLeases();

class LiveSlideshowProgress {
 public:
  // What a test sees of the empty hooks.
  struct Observer {
    std::function<void(const LiveProgressPublication&)> published;
    std::function<void()> statusAsked;
    std::function<void()> pendingOpened;
  };

  static LiveSlideshowProgress& instance();

  // <start time in microseconds>-<counter>; the first of a run ends in "-1".
  std::string newOperation();
  // <workspace>|<base>|<fingerprint>, "null" for a missing part.
  static std::string scope(const KorvelApi& api);

  Task<> publish(LiveProgressPublication publication);
  Task<std::optional<Json>> status();
  Task<> openPending();

  // Runs the planning action and completes with its result or its failure, unchanged.
  template <typename T>
  Task<T> followPlanning(std::function<Task<T>()> action, bool referencesOnly = false);

  // Runs the action under a background lease, publishing before and after; the action's
  // result or failure reaches the caller unchanged, after the last publication and the release.
  template <typename T>
  Task<T> followPreparation(std::shared_ptr<KorvelApi> api, Json project, std::function<Task<T>()> action,
                            std::function<bool(const T&)> ready, std::int64_t photoCount, std::string stageLabel);

  // Forgets the platform records of the API's scope.
  Task<> detachWorkspace(const KorvelApi& api);

  // Replaces where leases come from (tests); null returns to the process's background coordinator.
  void setLeaseSource(std::shared_ptr<BackgroundLeaseSource> source);
  void setObserver(Observer observer) { observer_ = std::move(observer); }

  // The label a preparation's publications carry for this project and API.
  static std::string preparationDeviceLabel(const Json& project, const KorvelApi& api);
  static LiveProgressPublication preparationPublication(bool active, std::optional<bool> ready,
                                                        const std::string& deviceLabel, const std::string& operation,
                                                        const Json& project, std::int64_t photoCount,
                                                        const std::string& stageLabel, const std::string& scope);

 private:
  LiveSlideshowProgress();

  template <typename T>
  static Task<T> followPlanningOn(std::function<Task<T>()> action);
  template <typename T>
  static Task<T> followPreparationOn(LiveSlideshowProgress* self, std::shared_ptr<KorvelApi> api, Json project,
                                     std::function<Task<T>()> action, std::function<bool(const T&)> ready,
                                     std::int64_t photoCount, std::string stageLabel);
  std::shared_ptr<BackgroundLeaseSource> leases() const;

  struct ProgressWatch {
    std::string scope;
  };

  std::int64_t startMicros_;
  std::int64_t counter_ = 0;
  std::shared_ptr<BackgroundLeaseSource> leases_;
  Observer observer_;
  // Records of a platform display; nothing here fills them.
  std::map<std::string, std::shared_ptr<ProgressWatch>> watches_;
  std::map<std::string, std::string> operations_;
  std::map<std::string, std::string> details_;
  std::set<std::string> pending_;
};

template <typename T>
Task<T> LiveSlideshowProgress::followPlanning(std::function<Task<T>()> action, bool /*referencesOnly*/) {
  return followPlanningOn<T>(std::move(action));
}

template <typename T>
Task<T> LiveSlideshowProgress::followPlanningOn(std::function<Task<T>()> action) {
  auto running = action();
  if constexpr (std::is_void_v<T>) {
    co_await std::move(running);
  } else {
    T result = co_await std::move(running);
    co_return result;
  }
}

template <typename T>
Task<T> LiveSlideshowProgress::followPreparation(std::shared_ptr<KorvelApi> api, Json project,
                                                 std::function<Task<T>()> action, std::function<bool(const T&)> ready,
                                                 std::int64_t photoCount, std::string stageLabel) {
  return followPreparationOn<T>(this, std::move(api), std::move(project), std::move(action), std::move(ready),
                                photoCount, std::move(stageLabel));
}

template <typename T>
Task<T> LiveSlideshowProgress::followPreparationOn(LiveSlideshowProgress* self, std::shared_ptr<KorvelApi> api,
                                                   Json project, std::function<Task<T>()> action,
                                                   std::function<bool(const T&)> ready, std::int64_t photoCount,
                                                   std::string stageLabel) {
  const std::string scopeText = scope(*api);
  const std::string operation = self->newOperation();
  const std::string label = preparationDeviceLabel(project, *api);
  auto source = self->leases();
  auto acquiring = source->acquire();
  std::shared_ptr<BackgroundLeaseSource::Lease> lease = co_await std::move(acquiring);

  std::exception_ptr failure;
  std::optional<T> result;
  bool isReady = false;
  try {
    auto before = self->publish(
        preparationPublication(true, std::nullopt, label, operation, project, photoCount, stageLabel, scopeText));
    co_await std::move(before);
    auto running = action();
    result.emplace(co_await std::move(running));
    isReady = ready(*result);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    try {
      auto after = self->publish(
          preparationPublication(false, isReady, label, operation, project, photoCount, stageLabel, scopeText));
      co_await std::move(after);
    } catch (...) {
      failure = std::current_exception();
    }
  } else {
    // The empty hooks cannot fail; a display that could must not hide the action's error.
    try {
      auto after = self->publish(
          preparationPublication(false, false, label, operation, project, photoCount, stageLabel, scopeText));
      co_await std::move(after);
    } catch (...) {
    }
  }
  auto releasing = lease->release();
  co_await std::move(releasing);
  if (failure) std::rethrow_exception(failure);
  co_return std::move(*result);
}

}  // namespace korvel
