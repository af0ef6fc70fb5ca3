// Saved edits reach the other servers' copies within 75 ms: only the field metadata of the edited
// projects, over each peer's control client, also while paused and during AI work on a peer.
#include "linked_library/linked_korvel.h"

#include "base/api_exception.h"
#include "base/json_values.h"
#include "base/korvel_path.h"
#include "base/task_failures.h"
#include "device_backend/background_leases.h"
#include "linking/korvel_diagnostics.h"
#include "network_sync/network_sync.h"

#include <chrono>

namespace korvel {

namespace {

using namespace std::chrono_literals;

// Later edits do not restart the timer, so edits that arrive within 75 ms of the first one share
// its flush, and a steady run of edits cannot keep pushing the flush back.
constexpr auto kSavedEditDelay = 75ms;
constexpr auto kBackgroundLimit = 12s;
constexpr std::size_t kSavedEditBatch = 8;

void detach(Task<> task) { ignoringFailure(std::move(task)); }

std::int64_t elapsedMs(Duration since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(appClock().monotonic() - since).count();
}

// Holds what the device client pointed at when a flush began. The handler pointer is only
// compared, so a swapped local store counts as another device even when address and token still
// match.
struct DeviceIdentity {
  std::string base, token;
  std::optional<std::string> fingerprint, workspace;
  const void* handler = nullptr;
  bool operator==(const DeviceIdentity&) const = default;
};

DeviceIdentity identityOf(const KorvelApi& api) {
  return {api.base, api.token, api.fingerprint, api.workspace, api.localStore.get()};
}

// Takes the lease by value, so the coroutine's own copy keeps it alive until the release has
// finished, even though callers detach the task.
Task<> giveBack(std::shared_ptr<BackgroundLease> lease) {
  auto releasing = lease->release();
  co_await std::move(releasing);
}

}  // namespace

// ---- The background time of one batch ----

SavedEditExecution::SavedEditExecution() = default;
SavedEditExecution::~SavedEditExecution() = default;

// The object must be owned by a shared_ptr, since weak_from_this is empty otherwise. The timer
// callback holds a weak pointer, so a running limit does not keep a finished batch alive.
void SavedEditExecution::startLimit(Duration limit) {
  limitTimer_ = appClock().createTimer();
  std::weak_ptr<SavedEditExecution> weak = weak_from_this();
  limitTimer_->start(limit, false, [weak] {
    if (auto self = weak.lock()) self->release();
  });
}

void SavedEditExecution::attach(Task<std::shared_ptr<BackgroundLease>> pending) {
  leaseAsked = true;
  detach(receive(weak_from_this(), std::move(pending)));
}

// Gets only a weak pointer, so waiting for a lease does not keep the batch alive. The state is
// looked at after the wait, because release may have run in between.
Task<> SavedEditExecution::receive(std::weak_ptr<SavedEditExecution> weak, Task<std::shared_ptr<BackgroundLease>> pending) {
  std::shared_ptr<BackgroundLease> arrived;
  try {
    arrived = co_await std::move(pending);
  } catch (...) {
    co_return;  // no lease came, so none is owed
  }
  auto self = weak.lock();
  if (!self || self->released) {
    // Released before the lease came (or the batch is gone): it goes straight back.
    if (arrived) detach(giveBack(arrived));
    co_return;
  }
  self->lease = arrived;
}

// Can run several times: the limit timer, an interruption and the end of the flush all lead here.
// Clearing live makes goOn in the flush answer no, and setting released makes a lease that arrives
// late go straight back.
void SavedEditExecution::release() {
  live = false;
  if (limitTimer_) limitTimer_->stop();
  if (released) return;
  released = true;
  if (auto held = std::exchange(lease, nullptr)) detach(giveBack(held));
}

// ---- Scheduling and the flush ----

void LinkedKorvel::scheduleSavedEditControl_(std::optional<std::string> projectId) {
  if (projectId) savedEditProjects.insert(*projectId);
  savedEditPending = true;
  // While an execution is held, later edits share it instead of asking for a second lease.
  if (!disposed && !savedEditExecution) {
    auto& coordinator = BackgroundGeneration::coordinator();
    if (fieldIsTrue(coordinator.state().value(), "active")) {
      auto execution = std::make_shared<SavedEditExecution>();
      savedEditExecution = execution;
      std::weak_ptr<SavedEditExecution> weak = execution;
      BackgroundLeaseOptions options;
      options.onInterrupted = [weak](const std::string&) {
        if (auto held = weak.lock()) held->release();
      };
      execution->attach(coordinator.acquire(std::move(options)));
      // The 12 seconds count from the request and not from the lease's arrival, so a slow grant
      // uses up part of them.
      execution->startLimit(kBackgroundLimit);
    }
  }
  if (disposed) return;
  if (!savedEditTimer) savedEditTimer = appClock().createTimer();
  // The edit is already recorded at this point. A running timer will take it up, and a flush under
  // way schedules again at its end because savedEditPending is set.
  if (savedEditTimer->isActive() || savedEditFlush) return;
  std::weak_ptr<LinkedKorvel> weak = weak_from_this();
  savedEditTimer->start(kSavedEditDelay, false, [weak] {
    auto self = weak.lock();
    if (!self || self->disposed) return;
    detach(savedEditFlushOn(weak));
  });
}

Task<> LinkedKorvel::savedEditFlushOn(std::weak_ptr<LinkedKorvel> weak) {
  auto self = weak.lock();
  if (!self) co_return;
  // Cleared before the flush starts, so that an edit arriving during it, or projects left over
  // from the batch, can set it again and get another round.
  self->savedEditPending = false;
  auto noted = self->savedEditExecution;
  Completer<void> done;
  self->savedEditFlush = done;
  try {
    auto flushing = self->flushSavedEditControl_();
    co_await std::move(flushing);
  } catch (...) {
  }
  self->savedEditFlush.reset();
  done.complete();
  // Drops only the execution this flush began with. Clearing it before the rescheduling below lets
  // the next batch ask for its own lease.
  if (self->savedEditExecution == noted) self->savedEditExecution.reset();
  if (noted) noted->release();
  if (self->savedEditPending && !self->disposed) self->scheduleSavedEditControl_();
}

Task<> LinkedKorvel::flushSavedEditControl_() {
  auto self = shared_from_this();
  const auto execution = savedEditExecution;
  const DeviceIdentity deviceIdentity = identityOf(*device);
  auto sameDevice = [self, deviceIdentity] { return identityOf(*self->device) == deviceIdentity; };

  // Takes the first eight ids at most. With 11 waiting, this flush takes 8, leaves 3 and sets
  // savedEditPending, so savedEditFlushOn schedules another round.
  const std::size_t taking = std::min(kSavedEditBatch, savedEditProjects.size());
  std::vector<std::string> ids(savedEditProjects.items.begin(), savedEditProjects.items.begin() + taking);
  savedEditProjects.items.erase(savedEditProjects.items.begin(), savedEditProjects.items.begin() + taking);
  if (!savedEditProjects.empty()) savedEditPending = true;

  std::vector<std::string> origins;
  for (const auto& id : ids) {
    if (self->disposed) co_return;
    Json project;
    try {
      auto reading = self->device->get(korvelPath({"projects", id}));
      project = co_await std::move(reading);
    } catch (...) {
      project = Json();
    }
    // Checked after each read, since the device client may have changed during the wait and the
    // answer would then describe another library's project.
    if (!sameDevice() || self->disposed) co_return;
    if (!project.is_object() || !fieldIsText(project, "id", id)) continue;
    // A stored network origin is kept; otherwise one is built from this library's source. With
    // sourceId "s1" and id "p7" the origin becomes "s1:p7". Ids that share an origin are listed
    // once.
    const auto networkOrigin = optionalText(project, "_network_origin");
    const std::string origin = networkOrigin ? *networkOrigin : self->sourceId + ":" + id;
    if (std::find(origins.begin(), origins.end(), origin) == origins.end()) origins.push_back(origin);
  }
  if (origins.empty()) co_return;

  std::vector<std::shared_ptr<LinkedPeer>> eligible;
  for (const auto& p : self->peers) {
    const Json& metadata = field(p->config, "network_metadata_version");
    if (p->online && !p->issue && metadata.is_number() && metadata.get<double>() == 1 &&
        !self->isPeerDisconnected(p->configuredId))
      eligible.push_back(p);
  }

  for (const auto& p : eligible) {
    if (self->disposed) co_return;
    const std::string address = p->api->base + "|" + p->api->fingerprint.value_or("");
    const Duration started = appClock().monotonic();
    const std::string peerDigest = KorvelDiagnostics::id(p->configuredId);
    try {
      auto checking = self->canUsePeer(p);
      const bool usable = co_await std::move(checking);
      if (!usable || self->disposed) continue;
      // The check above suspends, so the peer is skipped if its configured id now belongs to
      // another object or its address or fingerprint has changed.
      if (self->peer(p->configuredId) != p || p->api->base + "|" + p->api->fingerprint.value_or("") != address) continue;
      auto control = p->control();
      const std::string serverId = p->id();
      std::weak_ptr<LinkedKorvel> weak = self;
      std::weak_ptr<LinkedPeer> weakPeer = p;
      std::weak_ptr<SavedEditExecution> weakExecution = execution;
      // An empty weakExecution can mean two things: no background time was asked for, which lets
      // the exchange go on, or the batch has gone, which stops it. This flag tells them apart.
      const bool covered = execution != nullptr;
      std::weak_ptr<KorvelApi> weakControl = control;
      std::function<bool()> goOn = [weak, weakPeer, weakExecution, covered, deviceIdentity, serverId, weakControl] {
        auto library = weak.lock();
        auto held = weakPeer.lock();
        if (!library || !held || library->disposed) return false;
        if (covered) {
          auto running = weakExecution.lock();
          if (!running || !running->live) return false;
        }
        if (!(identityOf(*library->device) == deviceIdentity) || held->id() != serverId) return false;
        if (library->peer(held->configuredId) != held || library->isPeerDisconnected(held->configuredId)) return false;
        if (!held->online || held->issue) return false;
        return held->control() == weakControl.lock();
      };
      auto exchanging = NetworkSync::exchangeMetadata(self->device, control, origins, goOn);
      const bool changed = co_await std::move(exchanging);
      if (changed && !self->disposed) {
        ++self->libraryRevision;
        self->notify();
      }
      if (self->diagnostics)
        self->diagnostics->record("sync.saved_edit_control",
                                  Json{{"peer", peerDigest},
                                       {"phase", self->active ? "foreground" : "background"},
                                       {"elapsed_ms", elapsedMs(started)}});
    } catch (...) {
      // Handled for this peer alone, so the loop still goes on to the remaining peers.
      const auto failure = std::current_exception();
      self->showSnapshotCompatibility_(p, failure);
      if (self->diagnostics)
        self->diagnostics->record("sync.saved_edit_deferred",
                                  Json{{"peer", peerDigest}, {"reason", KorvelDiagnostics::failure(failure)}});
    }
  }
}

// ---- Shared by every sync path ----

void LinkedKorvel::projectChanged() {
  ++libraryRevision;
  notify();
}

void LinkedKorvel::showSnapshotCompatibility_(const std::shared_ptr<LinkedPeer>& p, std::exception_ptr failure) {
  if (!p || !failure) return;
  // Rethrowing is how the type behind an exception_ptr is found. Only a 409 with exactly this text
  // gets past here; other failures leave the peer's sync issue as it was.
  try {
    std::rethrow_exception(failure);
  } catch (const ApiException& error) {
    if (error.statusCode() != 409 || error.message() != network_sync_texts::kUpdateEveryKorvel) return;
  } catch (...) {
    return;
  }
  if (p->syncIssue == network_sync_texts::kUpdateEveryKorvel) return;
  p->syncIssue = network_sync_texts::kUpdateEveryKorvel;
  lastSyncError = p->name + ": " + network_sync_texts::kUpdateEveryKorvel;
  notify();
}

}  // namespace korvel
