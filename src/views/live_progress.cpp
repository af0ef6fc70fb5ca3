/*
 * Turns counts of slideshow work into progress records and hands them to a process-wide publisher
 * whose hooks only call an optional observer. Stage weights and clamped counts add up to the
 * pipeline's totals, which give the per-mille figure and the JSON form. For a preparation, the
 * header's template takes an operation name and a lease here, publishes a record before and after
 * the action, and then releases the lease. Leases come from a replaceable source, by default an
 * adapter over the background coordinator.
 */
#include "views/live_progress.h"

#include "api/korvel_api.h"
#include "base/clock.h"
#include "device_backend/background_leases.h"

#include <algorithm>

namespace korvel {

namespace {

// Any value but null as text; strings as they are.
std::optional<std::string> textOf(const Json& value) {
  // Strings are returned directly because writing them as JSON would add quotes; a numeric id of 7
  // becomes "7".
  if (value.is_null()) return std::nullopt;
  if (value.is_string()) return value.get<std::string>();
  return writeJson(value);
}

// The process's background coordinator: a preparation step counts as background work while
// its lease is held.
class CoordinatorLeases final : public BackgroundLeaseSource {
  class Held final : public Lease {
   public:
    explicit Held(std::shared_ptr<BackgroundLease> lease) : lease_(std::move(lease)) {}
    Task<> release() override { return releaseHeld(lease_); }

   private:
    // Static, with the lease passed by value, so the coroutine frame owns a share of it: the
    // release can finish even if the Held object is destroyed while it is awaited.
    static Task<> releaseHeld(std::shared_ptr<BackgroundLease> lease) {
      Task<> releasing = lease->release();
      co_await std::move(releasing);
    }
    std::shared_ptr<BackgroundLease> lease_;
  };

 public:
  Task<std::shared_ptr<Lease>> acquire() override { return acquireHeld(); }

 private:
  // Uses no member state, so a suspended acquire does not depend on the adapter staying alive.
  static Task<std::shared_ptr<Lease>> acquireHeld() {
    Task<std::shared_ptr<BackgroundLease>> acquiring = BackgroundGeneration::coordinator().acquire();
    std::shared_ptr<BackgroundLease> lease = co_await std::move(acquiring);
    std::shared_ptr<Lease> held = std::make_shared<Held>(std::move(lease));
    co_return held;
  }
};

Task<> completeNow() { co_return; }
Task<std::optional<Json>> noStatus() { co_return std::nullopt; }

}  // namespace

std::shared_ptr<BackgroundLeaseSource> coordinatorLeases() { return std::make_shared<CoordinatorLeases>(); }

// ---- Records ----

std::int64_t SlideshowProgressStage::finished() const { return std::clamp<std::int64_t>(completed, 0, std::max<std::int64_t>(weight, 0)); }

Json SlideshowProgressStage::toJson() const { return Json{{"label", label}, {"weight", weight}}; }

std::int64_t SlideshowPipelineProgress::total() const {
  std::int64_t sum = 0;
  for (const auto& stage : stages) sum += stage.weight;
  return sum;
}

std::int64_t SlideshowPipelineProgress::completed() const {
  std::int64_t sum = 0;
  for (const auto& stage : stages) sum += stage.finished();
  return sum;
}

int SlideshowPipelineProgress::percent() const {
  const std::int64_t all = total();
  // Covers an empty stage list as well as weights that sum to zero, either of which would
  // otherwise divide by zero. The result is then 0 even for a complete phase.
  if (all < 1) return 0;
  // For a planned text run of 10 photos with 4 checked and none saved, the total is 1 + 10 + 10 =
  // 21 and 5 units are done, so 5000 / 21 gives 238.
  std::int64_t value = std::clamp<std::int64_t>(completed() * 1000 / all, 0, 1000);
  // Every unit can be done while the phase is still active, as in an export whose last photo was
  // just delivered; that shows 999. A complete phase does not raise the value: it still follows
  // the counts.
  if (phaseStatus != kPhaseComplete) value = std::min<std::int64_t>(value, 999);
  return int(value);
}

Json SlideshowPipelineProgress::toJson() const {
  Json segments = Json::array();
  for (const auto& stage : stages) segments.push_back(stage.toJson());
  const int last = int(stages.size()) - 1;
  // std::clamp needs its upper bound not below its lower one, and last is -1 without stages, so
  // the empty case is decided first. A complete text run with no photos has activeStage 2 but one
  // stage, and reports 0 here.
  const int active = stages.empty() ? 0 : std::clamp(activeStage, 0, last);
  return Json{{"stageLabel", stageLabel},
              {"phaseStatus", phaseStatus},
              {"percent", percent()},
              {"segments", std::move(segments)},
              {"activeStage", active}};
}

SlideshowPipelineProgress SlideshowPipelineProgress::text(bool active, std::int64_t photosChecked, std::string stageLabel,
                                                          bool planned, std::int64_t draftsSaved, bool saving,
                                                          bool complete, std::int64_t photoCount) {
  SlideshowPipelineProgress progress;
  progress.stages.push_back({"Plan text & arrows", 1, planned ? 1 : 0});
  // Without photos the planning step is the only stage, so its single unit decides the whole
  // figure.
  if (photoCount >= 1) {
    progress.stages.push_back({"Check & fit photos", photoCount, photosChecked});
    progress.stages.push_back({"Save drafts", photoCount, draftsSaved});
  }
  // The order of the tests matters: complete wins over everything, and an unfinished plan keeps
  // stage 0 active even if saving is set.
  progress.activeStage = complete ? 2 : !planned ? 0 : saving ? 2 : 1;
  progress.stageLabel = std::move(stageLabel);
  if (active) progress.phaseStatus = planned ? kPhaseRunning : kPhaseWaiting;
  else progress.phaseStatus = complete ? kPhaseComplete : kPhaseAttention;
  return progress;
}

SlideshowPipelineProgress SlideshowPipelineProgress::export_(bool active, std::int64_t photosDelivered,
                                                             std::string deliveryStageLabel, std::string stageLabel,
                                                             std::int64_t photosPrepared, bool successful,
                                                             std::int64_t photoCount) {
  SlideshowPipelineProgress progress;
  if (photoCount > 0) {
    progress.stages.push_back({"Prepare images", photoCount, photosPrepared});
    progress.stages.push_back({std::move(deliveryStageLabel), photoCount, photosDelivered});
  }
  // With a photoCount of 0 this is true at once, so activeStage becomes 1 although no stages were
  // added.
  const bool prepared = photosPrepared >= photoCount;
  progress.activeStage = prepared ? 1 : 0;
  progress.stageLabel = std::move(stageLabel);
  // The reverse of the text plan: an export runs while images are being prepared and waits once
  // only delivery is left.
  if (active) progress.phaseStatus = prepared ? kPhaseWaiting : kPhaseRunning;
  else progress.phaseStatus = successful ? kPhaseComplete : kPhaseAttention;
  return progress;
}

// ---- Publisher ----

LiveSlideshowProgress::LiveSlideshowProgress()
    : startMicros_(appClock().epochMicros()), leases_(coordinatorLeases()) {}

LiveSlideshowProgress& LiveSlideshowProgress::instance() {
  // Created on first use and never deleted, so code that runs during process shutdown can still
  // reach it.
  static LiveSlideshowProgress* publisher = new LiveSlideshowProgress();
  return *publisher;
}

std::string LiveSlideshowProgress::newOperation() {
  ++counter_;
  // The counter begins again in each process, so the start time is what keeps operations of
  // different runs apart.
  return std::to_string(startMicros_) + "-" + std::to_string(counter_);
}

std::string LiveSlideshowProgress::scope(const KorvelApi& api) {
  return api.workspace.value_or("null") + "|" + api.base + "|" + api.fingerprint.value_or("null");
}

Task<> LiveSlideshowProgress::publish(LiveProgressPublication publication) {
  // Not a coroutine: the observer runs before the task is returned, whether or not the caller
  // awaits it, and an exception from it leaves this call directly. The reference it receives is
  // valid only during the callback.
  if (observer_.published) observer_.published(publication);
  return completeNow();
}

Task<std::optional<Json>> LiveSlideshowProgress::status() {
  if (observer_.statusAsked) observer_.statusAsked();
  return noStatus();
}

Task<> LiveSlideshowProgress::openPending() {
  if (observer_.pendingOpened) observer_.pendingOpened();
  return completeNow();
}

// All the erasing happens before the task is returned, so `api` need only live for the call
// itself.
Task<> LiveSlideshowProgress::detachWorkspace(const KorvelApi& api) {
  const std::string scopeText = scope(api);
  for (auto it = watches_.begin(); it != watches_.end();) {
    if (it->second && it->second->scope == scopeText) {
      // The pending entry goes first, because erasing the watch destroys the key that `it` refers
      // to.
      pending_.erase(it->first);
      it = watches_.erase(it);
    } else {
      ++it;
    }
  }
  // The closing bar stops a scope from matching a longer one that starts with the same text, such
  // as a fingerprint "ab" against "abc".
  const std::string prefix = scopeText + "|";
  for (auto* records : {&operations_, &details_}) {
    std::erase_if(*records, [&](const auto& entry) { return entry.first.starts_with(prefix); });
  }
  return completeNow();
}

void LiveSlideshowProgress::setLeaseSource(std::shared_ptr<BackgroundLeaseSource> source) {
  leases_ = source ? std::move(source) : coordinatorLeases();
}

// Returns a shared copy, so a preparation that has taken its source keeps it when setLeaseSource
// installs another.
std::shared_ptr<BackgroundLeaseSource> LiveSlideshowProgress::leases() const { return leases_; }

std::string LiveSlideshowProgress::preparationDeviceLabel(const Json& project, const KorvelApi& api) {
  // Any value but null wins here, even an empty string; only null falls back to the labels below.
  if (auto label = textOf(field(project, "_network_execution_label"))) return *label;
  return api.localStore ? "This device" : "Connected korvel";
}

LiveProgressPublication LiveSlideshowProgress::preparationPublication(bool active, std::optional<bool> ready,
                                                                      const std::string& deviceLabel,
                                                                      const std::string& operation, const Json& project,
                                                                      std::int64_t photoCount,
                                                                      const std::string& stageLabel,
                                                                      const std::string& scope) {
  const bool isReady = ready.value_or(false);
  LiveProgressPublication publication;
  publication.active = active;
  publication.deviceLabel = deviceLabel;
  publication.operation = operation;
  // One stage that is either empty or full: 5 photos count as 0 of 5 until ready, then 5 of 5,
  // with nothing between.
  publication.progress.stages.push_back({stageLabel, photoCount, isReady ? photoCount : 0});
  publication.progress.activeStage = 0;
  publication.progress.stageLabel = stageLabel;
  publication.progress.phaseStatus = active ? kPhaseWaiting : isReady ? kPhaseComplete : kPhaseAttention;
  publication.projectId = textOf(field(project, "id")).value_or("");
  publication.kind = "planning";
  publication.photoCount = photoCount;
  publication.workspaceScope = scope;
  publication.title = optionalText(project, "name");
  // An unset `ready` is treated as not ready for the counts and the phase, yet the record carries
  // it on unset, which tells "not known yet" from a plain false.
  publication.ready = ready;
  if (!active) {
    publication.detail = stageLabel + (isReady ? " · Saved" : " · Open the saved project to check its original request");
  }
  return publication;
}

}  // namespace korvel
