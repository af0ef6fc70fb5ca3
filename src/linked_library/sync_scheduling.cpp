// Library sync runs: when one starts, what it does with each peer, and the status line it leaves.
#include "linked_library/linked_korvel.h"

#include "base/api_exception.h"
#include "base/json_values.h"
#include "base/task_failures.h"
#include "base/wait_at_most.h"
#include "device_backend/local_catalog_snapshot_guard.h"
#include "linking/korvel_diagnostics.h"
#include "network_sync/network_sync.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace korvel {

namespace {

using namespace std::chrono_literals;

// An active timer is left alone by schedule, so a burst of calls within 150 ms leads to one run.
constexpr auto kScheduleDelay = 150ms;
constexpr auto kBackOffStep = 3s;
constexpr auto kFailedCatalogWait = 4s;

void detach(Task<> task) { ignoringFailure(std::move(task)); }

std::int64_t elapsedMs(Duration since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(appClock().monotonic() - since).count();
}

std::string errorText(std::exception_ptr error) { return failureText(error).toStdString(); }

Json asArray(const std::vector<Json>& entries) {
  Json out = Json::array();
  for (const auto& e : entries) out.push_back(e);
  return out;
}

// The maps of a settled catalog, moved out of it: catalogs of hundreds of entries are not copied.
std::vector<Json> takeMaps(Json& value) {
  // Entries that are not objects are dropped and the source array is left empty, so a catalog can
  // be taken only once. A value that is not an array gives an empty result.
  std::vector<Json> out;
  if (!value.is_array()) return out;
  auto& entries = value.get_ref<Json::array_t&>();
  out.reserve(entries.size());
  for (auto& e : entries)
    if (e.is_object()) out.push_back(std::move(e));
  entries.clear();
  return out;
}

std::string catalogText(PeerCatalog& entries) {
  return entries.readAsList([](const Json& list) { return list.dump(); });
}

// What one exchange's deletions from `peerName` did here: how many slideshows went to the archive,
// and how many deletions were refused because that device never had those slideshows.
std::vector<std::string> deletionNotes(const SyncExchangeResult& result, const std::string& peerName) {
  // One exchange can give both notes, and a count of zero gives none. For a peer named Studio, one
  // archived project reads "1 slideshow moved to the archive by Studio"; the full stop is added
  // when the status line is put together.
  std::vector<std::string> notes;
  const auto count = [](std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  if (result.archivedProjects > 0)
    notes.push_back(count(result.archivedProjects, "slideshow", "slideshows") + " moved to the archive by " + peerName);
  if (!result.refusedDeletionIds.empty())
    notes.push_back(count(std::int64_t(result.refusedDeletionIds.size()), "deletion", "deletions") + " from " + peerName +
                    " refused: it never had those slideshows, so nothing was removed");
  return notes;
}

// Owns the library and the ids through its parameters, because the run detaches this task and does
// not wait for it.
Task<> forgetSettled(std::shared_ptr<LinkedKorvel> self, std::set<std::string> held) {
  auto forgetting = self->forgetSettledRequests(std::move(held));
  co_await std::move(forgetting);
}

Task<std::vector<Json>> readCatalog(std::shared_ptr<KorvelApi> api) {
  auto reading = api->get("/network/catalog");
  Json reply = co_await std::move(reading);
  co_return maps(std::move(reply));
}

// What the peers show of themselves to a read of the library: a run that leaves this, the projects
// and the status line as they were changed nothing a reader sees.
std::string peersSeen(const LinkedKorvel& library) {
  // The separators keep neighbouring texts apart, so "ab" followed by "c" differs from "a"
  // followed by "bc". The catalog enters by its generation number, which spares comparing its
  // entries.
  std::string out;
  for (const auto& p : library.peers) {
    out += p->configuredId + '\x1f' + p->name + '\x1f' + (p->nas ? '1' : '0') + (p->online ? '1' : '0') +
           (p->settingsPending ? '1' : '0') + '\x1f' + p->issue.value_or("") + '\x1f' + p->syncIssue.value_or("") +
           '\x1f' + std::to_string(p->catalog.generation()) + '\x1e';
  }
  return out;
}

}  // namespace

bool OrderedIds::contains(const std::string& id) const {
  return std::find(items.begin(), items.end(), id) != items.end();
}

// A repeated id keeps its first place: inserting a, b and a again leaves a, b. Code that takes
// from the front therefore gets the ids that have waited longest.
void OrderedIds::insert(const std::string& id) {
  if (!contains(id)) items.push_back(id);
}

// A snapshot of which back end the device client uses and of the change counters. Taken before a
// wait and compared afterwards, it tells whether a catalog obtained in between can still stand for
// the library.
LibraryReadScope LinkedKorvel::libraryReadScope() const {
  LibraryReadScope scope;
  scope.handler = device->localStore.get();
  scope.base = device->base;
  scope.token = device->token;
  scope.fingerprint = device->fingerprint;
  scope.workspace = device->workspace;
  scope.localHandling = !device->remoteWorkspace;
  scope.libraryRevision = libraryRevision;
  scope.deviceRevision = device->libraryRevision;
  scope.mutations = mutations;
  return scope;
}

// The same idea for one peer. The object's address is part of it, so a peer that was replaced
// under the same id does not match.
PeerFeedScope LinkedKorvel::progressFeedScope_(const std::shared_ptr<LinkedPeer>& p) const {
  PeerFeedScope scope;
  scope.peer = p.get();
  scope.id = p->id();
  scope.base = p->api->base;
  scope.token = p->api->token;
  scope.fingerprint = p->api->fingerprint;
  scope.workspace = p->api->workspace;
  scope.handler = p->api->localStore.get();
  scope.localHandling = !p->api->remoteWorkspace;
  return scope;
}

// The state of one run, shared by its workers, the second pass and the exchange callbacks. They
// hold it through a shared_ptr, so a callback does not depend on the frame of the coroutine that
// made it.
struct LinkedKorvel::SyncRun {
  bool force = false;
  std::vector<std::shared_ptr<LinkedPeer>> order;
  std::size_t next = 0;
  std::vector<std::shared_ptr<LinkedPeer>> synced;
  std::vector<std::pair<std::shared_ptr<LinkedPeer>, std::shared_ptr<SyncExchangeResult>>> results;
  // Set when a peer failed, was interrupted or ended without a settled result. It rules out
  // reusing the snapshot's device catalog at the end and asks for a second pass.
  bool incomplete = false;
  bool changed = false;
  // What the peers' deletions did here, one sentence a peer, for the status line.
  std::vector<std::string> deletionNotes;
  // A settled device catalog with the conditions it was obtained under. Only localCatalog may be
  // read from the result here, since syncPeer moves remoteCatalog out of the same object.
  struct Snapshot {
    std::shared_ptr<const SyncExchangeResult> result;
    LibraryReadScope scope;
    std::shared_ptr<LinkedPeer> peer;
    PeerFeedScope feed;
  };
  std::optional<Snapshot> snapshot;
};

void LinkedKorvel::schedule() {
  if (disposed) return;
  scheduleCompletionSync_();
  if (!editedProjects.empty() && remoteOperations == 0 && !projectSyncFlush)
    scheduleProjectSync(editedProjects.front());
  // A run under way may already be past the changed data, so the request is remembered and taken
  // up when that run ends.
  if (syncRun) {
    syncAgain = true;
    return;
  }
  if (!syncTimer) syncTimer = appClock().createTimer();
  if (syncTimer->isActive()) return;
  std::weak_ptr<LinkedKorvel> weak = weak_from_this();
  syncTimer->start(kScheduleDelay, false, [weak] {
    if (auto self = weak.lock()) detach(self->synchronize(false));
  });
}

Task<> LinkedKorvel::synchronize(bool force) {
  if (disposed || !active || remoteOperations > 0) co_return;
  if (syncRun) {
    if (force) syncAgain = true;
    // Copied, because syncRun is reset at the end of the run while this caller is still waiting on
    // it.
    auto running = *syncRun;
    co_await running.wait();
    co_return;
  }
  Completer<void> done;
  // Set before the run starts, so a call that comes in while it is suspended joins it instead of
  // starting a second one.
  syncRun = done;
  auto running = syncRunOn(shared_from_this(), force, done);
  co_await std::move(running);
}

Task<> LinkedKorvel::syncRunOn(std::shared_ptr<LinkedKorvel> self, bool force, Completer<void> done) {
  self->syncing = true;
  // Kept to decide at the end whether readers need a notification. Moving from an optional leaves
  // it holding a value, so the reset on the next line is what really clears the error.
  const std::optional<std::string> errorBefore = std::move(self->lastSyncError);
  self->lastSyncError.reset();
  self->notifyQuietly();
  const std::string peersBefore = peersSeen(*self);
  const std::string statusBefore = self->syncStatus;
  const LibraryReadScope scopeBefore = self->libraryReadScope();
  const Duration started = appClock().monotonic();
  auto run = std::make_shared<SyncRun>();
  run->force = force;
  run->order = self->peers;
  // Peers last seen online go first, so they do not queue behind ones that may not answer. The
  // order within each group stays as it was.
  std::stable_partition(run->order.begin(), run->order.end(), [](const auto& p) { return p->online; });

  try {
    // Two workers share one index, so at most two peers sync at once.
    const std::size_t workers = std::min<std::size_t>(2, run->order.size());
    std::vector<Task<>> running;
    for (std::size_t i = 0; i < workers; ++i) running.push_back(peerWorker(self, run));
    for (auto& worker : running) co_await std::move(worker);

    bool again = run->incomplete;
    // A peer that finished early may lack what a later one brought. If the first result deletes
    // {x} and the second deletes nothing, the sets differ and both peers are exchanged with again.
    if (!run->results.empty()) {
      const auto& first = run->results.front().second->deletionIds;
      for (const auto& [p, result] : run->results)
        if (result->projectsChanged || result->settingsChanged || result->deletionIds != first) again = true;
    }
    if (run->synced.size() >= 2 && again && self->syncMayRun()) {
      auto passing = secondPass(self, run);
      co_await std::move(passing);
    }

    bool anyOnline = false;
    for (const auto& p : self->peers) anyOnline = anyOnline || p->online;
    Json readCatalogList = Json::array();
    // A pointer, so that a reused snapshot catalog is read in place and not copied. The run keeps
    // the snapshot alive for as long as it is used here.
    const Json* deviceCatalogRef = &readCatalogList;
    if (anyOnline) {
      bool reuse = false;
      // Reuse needs every condition to hold: nothing changed or failed in the run, the library and
      // the peer still match the snapshot, and the local store confirms the catalog. Otherwise the
      // device is read again.
      if (!force && !run->incomplete && !run->changed && run->snapshot && self->libraryReadScope() == run->snapshot->scope) {
        const auto& snap = *run->snapshot;
        if (self->peer(snap.peer->configuredId) == snap.peer && self->progressFeedScope_(snap.peer) == snap.feed) {
          auto guard = std::dynamic_pointer_cast<LocalCatalogSnapshotGuard>(self->device->localStore);
          reuse = guard && guard->catalogSnapshotCurrent(snap.result->localCatalog);
        }
      }
      if (reuse) {
        deviceCatalogRef = &run->snapshot->result->localCatalog;
      } else {
        auto reading = readCatalog(self->device);
        readCatalogList = asArray(co_await std::move(reading));
      }
    }
    const Json& deviceCatalog = *deviceCatalogRef;
    if (anyOnline) {
      // Requests on projects that are gone have settled for good: their destinations go.
      std::set<std::string> held;
      for (const Json& entry : arr(deviceCatalog))
        if (field(entry, "id").is_string()) held.insert(entry["id"].get<std::string>());
      detach(forgetSettled(self, std::move(held)));
    }

    std::int64_t blocked = 0, incoming = 0, outgoing = 0;
    bool settingsPending = false, onlineIssue = false;
    for (const auto& p : self->peers) {
      if (!p->online) continue;
      const SyncPendingState pending =
          p->catalog.readAsList([&](const Json& list) { return NetworkSync::pendingState(deviceCatalog, list); });
      const std::int64_t moving = pending.localPending + pending.remotePending;
      std::string state;
      // "failed" is chosen only when nothing more specific explains the issue. A peer with a sync
      // issue and 2 projects still to move is reported as "transfers_pending".
      if (p->syncIssue && pending.blocked == 0 && !p->settingsPending && moving == 0) state = "failed";
      else if (pending.blocked > 0) state = "asset_repair";
      else if (p->settingsPending) state = "settings_pending";
      else if (moving > 0) state = "transfers_pending";
      else state = "converged";
      if (self->diagnostics)
        self->diagnostics->recordSyncState(p->configuredId, pending.localPending, pending.remotePending,
                                           pending.blocked, p->settingsPending, state);
      blocked += pending.blocked;
      incoming += pending.remotePending;
      outgoing += pending.localPending;
      settingsPending = settingsPending || p->settingsPending;
      onlineIssue = onlineIssue || p->syncIssue.has_value();
    }

    std::string status;
    // The first matching case wins, so image repair hides a paused sync, and a paused sync hides
    // the transfer counts. Settings are named only when no project is left to move.
    if (blocked > 0) {
      status = std::to_string(blocked) + " saved " + (blocked == 1 ? "project needs" : "projects need") +
               " image repair. Other synced projects are available; see Connections.";
    } else if (self->lastSyncError || onlineIssue) {
      status = linked_texts::kSyncPaused;
    } else if (settingsPending && incoming + outgoing == 0) {
      status = linked_texts::kSettingsNeedSync;
    } else if (run->synced.empty()) {
      status = anyOnline ? linked_texts::kAwaitingCheck : linked_texts::kOfflineLibrary;
    } else if (incoming + outgoing > 0) {
      status = "Saved copies remain to sync · " + std::to_string(incoming) + " incoming · " +
               std::to_string(outgoing) + " outgoing.";
    } else {
      status = "Up to date · ";
      // With Studio and Attic synced, the line reads "Up to date · Studio + Attic · available
      // offline".
      for (std::size_t i = 0; i < run->synced.size(); ++i) status += (i ? " + " : "") + run->synced[i]->name;
      status += " · available offline";
    }
    for (const std::string& note : run->deletionNotes) status += " · " + note + ".";
    self->syncStatus = status;
  } catch (...) {
    // Errors from the second pass or the device catalog read end here. A failure of a single peer
    // in the first pass is normally settled inside syncPeer.
    self->lastSyncError = errorText(std::current_exception());
    self->syncStatus = linked_texts::kSyncPausedRetry;
  }

  // Counted afresh outside the try block, since an exception can skip the loop above and the final
  // record still needs both values.
  bool onlineIssue = false;
  int online = 0;
  for (const auto& p : self->peers) {
    if (!p->online) continue;
    ++online;
    onlineIssue = onlineIssue || p->syncIssue.has_value();
  }
  if (self->diagnostics)
    self->diagnostics->record("sync.finished", Json{{"failed", self->lastSyncError.has_value() || onlineIssue},
                                                    {"peers_online", online},
                                                    {"elapsed_ms", elapsedMs(started)}});
  // The run is cleared before its waiters are released, so a caller that resumes finds no run in
  // progress and can start a new one.
  self->syncing = false;
  self->syncRun.reset();
  done.complete();
  // Compares what readers can see with the state before the run. A run that changed nothing takes
  // the quiet notification, so regular checks do not look like library changes.
  const bool moved = run->changed || run->incomplete || !run->deletionNotes.empty() || self->lastSyncError ||
                     errorBefore || self->syncStatus != statusBefore || peersSeen(*self) != peersBefore ||
                     !(self->libraryReadScope() == scopeBefore);
  if (moved) self->notify();
  else self->notifyQuietly();
  // Goes through schedule, so the follow-up gets the usual delay and requests made in the meantime
  // are merged into it.
  if (self->syncAgain && self->active && !self->disposed) {
    self->syncAgain = false;
    self->schedule();
  }
}

Task<> LinkedKorvel::peerWorker(std::shared_ptr<LinkedKorvel> self, std::shared_ptr<SyncRun> run) {
  // The index is advanced before the wait, so the other worker cannot pick the same peer. Once
  // syncMayRun answers no, peers not yet taken are left as they are.
  while (self->syncMayRun() && run->next < run->order.size()) {
    auto p = run->order[run->next++];
    auto syncing = syncPeer(self, run, p);
    co_await std::move(syncing);
  }
}

// Takes one peer through connection, exchange, catalog and storage, with phase naming the current
// step for diagnostics. Success resets the back-off; a failure is written to the peer and does not
// reach the worker, so other peers still get their turn.
Task<> LinkedKorvel::syncPeer(std::shared_ptr<LinkedKorvel> self, std::shared_ptr<SyncRun> run,
                              std::shared_ptr<LinkedPeer> p) {
  if (!self->syncMayRun()) co_return;
  auto checking = self->canUsePeer(p);
  if (!co_await std::move(checking)) {
    p->online = false;
    p->issue = self->isPeerDisconnected(p->configuredId) ? linked_texts::kDisconnectedByYou : linked_texts::kNotReachable;
    if (self->diagnostics)
      self->diagnostics->record("peer.network_gated",
                                Json{{"peer", KorvelDiagnostics::id(p->configuredId)}, {"reason", "network_changed"}});
    co_return;
  }
  // Comes after the network check, so a peer that is backing off can still be marked offline. A
  // peer skipped here is not counted as synced and does not make the run incomplete.
  if (!run->force && appClock().monotonic() < p->nextSyncAt) co_return;

  const bool force = run->force;
  std::string phase = "health";
  std::shared_ptr<SyncExchangeResult> settled;
  bool catalogTaken = false;  // the settled catalog already moved into the peer's
  std::optional<PeerFeedScope> feedBefore;
  std::exception_ptr failure;
  try {
    auto connecting = self->connectPeer(p, force);
    if (!co_await std::move(connecting)) throw ApiException(p->issue.value_or(linked_texts::kKorvelUnavailable));
    // A missing or non-numeric version is treated like one below 3, and the exchange is not
    // started.
    const Json& level = field(p->config, "network_sync_version");
    if (!level.is_number() || level.get<double>() < 3)
      throw ApiException("Restart the updated " + p->name + " backend to enable safe project sync. Device copies are kept.");
    auto remembering = self->rememberNetwork(p);
    co_await std::move(remembering);
    // Old issues are cleared only once connection, version and network record have all passed, so
    // an earlier failure stays visible until then.
    p->online = true;
    p->issue.reset();
    p->syncIssue.reset();
    p->settingsPending = false;
    if (self->diagnostics) self->diagnostics->record("sync.check", Json{{"peer", KorvelDiagnostics::id(p->configuredId)}});

    phase = "exchange";
    const LibraryReadScope scopeBefore = self->libraryReadScope();
    feedBefore = self->progressFeedScope_(p);
    std::weak_ptr<LinkedKorvel> weak = self;
    std::weak_ptr<LinkedPeer> weakPeer = p;
    SyncExchangeOptions options;
    options.diagnosticsPeer = p->configuredId;
    options.shouldContinue = [weak]() -> std::optional<bool> {
      auto library = weak.lock();
      return library && library->syncMayRun();
    };
    options.onProgress = [weak, weakPeer](std::int64_t done, std::int64_t total, const std::string& name) {
      auto library = weak.lock();
      auto held = weakPeer.lock();
      if (!library || !held) return;
      library->syncStatus = "Syncing with " + held->name + " · " + std::to_string(done) + "/" + std::to_string(total) +
                            " slideshows · " + name;
      // Raises libraryRevision, which is part of libraryReadScope, so progress on one peer also
      // shows up in scope comparisons made for the others.
      library->projectChanged();
    };
    const PeerFeedScope feed = *feedBefore;
    options.ledger = p->ledger;
    options.currentLocalCatalog = settledDeviceCatalog_(weak, run);
    // Captures settled by reference, which holds because this coroutine awaits the exchange before
    // settled leaves scope. The library and the peer are held weakly and may be gone when it is
    // called.
    options.onSettled = [weak, weakPeer, run, &settled, scopeBefore, feed, force](const SyncExchangeResult& result) {
      settled = std::make_shared<SyncExchangeResult>(result);
      if (result.projectsChanged) run->changed = true;
      auto library = weak.lock();
      auto held = weakPeer.lock();
      if (held)
        for (std::string& note : deletionNotes(result, held->name)) run->deletionNotes.push_back(std::move(note));
      if (!library || !held || force) return;
      // The snapshot is stored only if neither side changed since the exchange began; otherwise
      // its catalog would be filed under a scope it does not belong to.
      if (library->progressFeedScope_(held) == feed && library->libraryReadScope() == scopeBefore)
        run->snapshot = SyncRun::Snapshot{settled, scopeBefore, held, feed};
    };
    auto exchanging = NetworkSync::exchange(self->device, p->api, std::move(options));
    std::optional<SyncExchangeOutcome> outcome;
    // The failure is put aside because the ledger has to be saved first and co_await is not
    // allowed in a catch handler.
    std::exception_ptr exchangeFailure;
    try {
      outcome = co_await std::move(exchanging);
    } catch (...) {
      exchangeFailure = std::current_exception();
    }
    // Whatever the exchange left, what it learned of the peer's copies is kept.
    auto savingLedger = saveLedger_(self, p);
    co_await std::move(savingLedger);
    if (exchangeFailure) std::rethrow_exception(exchangeFailure);
    if (*outcome == SyncExchangeOutcome::interrupted) {
      // Told to stop before the final catalogs: the peer is not synced and keeps its back-off.
      run->incomplete = true;
      co_return;
    }

    phase = "catalog";
    // The exchange already delivered the peer's final catalog, so a second read is spared while
    // the peer still matches. A forced run reads it again in any case.
    if (!force && settled && self->progressFeedScope_(p) == *feedBefore) {
      p->catalog = takeMaps(settled->remoteCatalog);
      catalogTaken = true;
    } else {
      auto reading = readCatalog(p->api);
      p->catalog = co_await std::move(reading);
    }

    phase = "persist";
    auto store = self->preferencesHandle();
    bool written = false;
    if (store) {
      auto persisting =
          self->persistLinkedPreference_(store, "linked_catalog_" + p->configuredId, catalogText(p->catalog));
      written = co_await std::move(persisting);
    }
    // The peer counts as synced only when its catalog is stored. Having no preferences store is
    // treated like a failed write, because the copy would be missing after a restart.
    if (!written) throw ApiException(linked_texts::kCatalogNotRemembered);

    p->syncFailures = 0;
    p->nextSyncAt = Duration(0);
    run->synced.push_back(p);
    if (settled) run->results.emplace_back(p, settled);
    else run->incomplete = true;
    co_return;
  } catch (...) {
    // Kept for use after the handler, since the recovery below has to await a catalog read.
    failure = std::current_exception();
  }

  run->incomplete = true;
  const std::string text = errorText(failure);
  p->syncIssue = text;
  p->settingsPending = false;
  std::optional<int> status;
  // Rethrown only to sort it by type. SyncIncompleteException says whether settings are still
  // open, ApiException supplies the status code, and other types add nothing.
  try {
    std::rethrow_exception(failure);
  } catch (const SyncIncompleteException& incomplete) {
    p->settingsPending = incomplete.settingsPending;
  } catch (const ApiException& api) {
    status = api.statusCode();
  } catch (...) {
  }
  // After a failed store the settled catalog has already been moved into the peer. Taking it again
  // would replace that good catalog with an empty one.
  if (p->online && !catalogTaken) {
    if (!force && settled && feedBefore && self->progressFeedScope_(p) == *feedBefore) {
      p->catalog = takeMaps(settled->remoteCatalog);
    } else {
      // A best effort, limited to 4 seconds so a failing peer does not hold up its worker for
      // long. If it fails too, the peer keeps the catalog it had.
      try {
        auto waiting = waitAtMost(readCatalog(p->api), kFailedCatalogWait, "catalog");
        p->catalog = co_await std::move(waiting);
      } catch (...) {
      }
    }
  }
  if (self->diagnostics) {
    Json fields{{"peer", KorvelDiagnostics::id(p->configuredId)},
                {"reason", KorvelDiagnostics::failure(failure)},
                {"phase", phase}};
    // Only values in the HTTP status range are recorded, so other codes carried by an ApiException
    // stay out of the diagnostics.
    if (status && *status >= 100 && *status <= 599) fields["status_code"] = *status;
    fields["health_online"] = p->online;
    self->diagnostics->record("sync.paused", fields);
  }
  self->lastSyncError = p->name + ": " + text;
  ++p->syncFailures;
  // The counter has just been raised, so the first failure gives 3 s * 2 = 6 s, the second 12 s,
  // and the third and later ones 24 s. The clamp also keeps the shift small.
  const int k = std::clamp(p->syncFailures, 0, 3);
  p->nextSyncAt = appClock().monotonic() + std::chrono::duration_cast<Duration>(kBackOffStep * (1 << k));
}

// Exchanges once more, one peer after another, with those that synced in the first pass.
// Exceptions are not caught here: they end the pass and reach the handler in syncRunOn, which
// reports the sync as paused.
Task<> LinkedKorvel::secondPass(std::shared_ptr<LinkedKorvel> self, std::shared_ptr<SyncRun> run) {
  // Walks its own copy of the list, because the loop body suspends several times while the run is
  // shared.
  for (const auto& p : std::vector(run->synced)) {
    const PeerFeedScope feed = self->progressFeedScope_(p);
    std::shared_ptr<SyncExchangeResult> settled;
    std::weak_ptr<LinkedKorvel> weak = self;
    SyncExchangeOptions options;
    options.diagnosticsPeer = p->configuredId;
    options.shouldContinue = [weak]() -> std::optional<bool> {
      auto library = weak.lock();
      return library && library->syncMayRun();
    };
    options.onProgress = [weak](std::int64_t, std::int64_t, const std::string&) {
      if (auto library = weak.lock()) library->projectChanged();
    };
    options.ledger = p->ledger;
    options.currentLocalCatalog = settledDeviceCatalog_(weak, run);
    const std::string name = p->name;
    options.onSettled = [&settled, run, name](const SyncExchangeResult& result) {
      settled = std::make_shared<SyncExchangeResult>(result);
      if (result.projectsChanged) run->changed = true;
      for (std::string& note : deletionNotes(result, name)) run->deletionNotes.push_back(std::move(note));
    };
    auto exchanging = NetworkSync::exchange(self->device, p->api, std::move(options));
    co_await std::move(exchanging);
    auto savingLedger = saveLedger_(self, p);
    co_await std::move(savingLedger);
    // The feed scope was taken before the exchange, so the settled catalog is used only if the
    // peer is still the same one. Otherwise its catalog is read again.
    if (!run->force && settled && self->progressFeedScope_(p) == feed) {
      p->catalog = takeMaps(settled->remoteCatalog);
    } else {
      auto reading = readCatalog(p->api);
      p->catalog = co_await std::move(reading);
    }
    auto store = self->preferencesHandle();
    bool written = false;
    if (store) {
      auto persisting =
          self->persistLinkedPreference_(store, "linked_catalog_" + p->configuredId, catalogText(p->catalog));
      written = co_await std::move(persisting);
    }
    if (!written) throw ApiException(linked_texts::kCatalogNotRemembered);
  }
}

// The device catalog an earlier exchange of this run settled on, while the on-device back end
// confirms it is still what a read would answer: the peers after the first two do not each read
// the same unchanged catalog again.
std::function<std::optional<Json>()> LinkedKorvel::settledDeviceCatalog_(std::weak_ptr<LinkedKorvel> weak,
                                                                         std::shared_ptr<SyncRun> run) {
  return [weak, run]() -> std::optional<Json> {
    auto self = weak.lock();
    // A forced run does not reuse a catalog. Otherwise a snapshot must exist and the library must
    // still be in the scope it was stored with.
    if (!self || run->force || !run->snapshot || self->libraryReadScope() != run->snapshot->scope)
      return std::nullopt;
    const Json& catalog = run->snapshot->result->localCatalog;
    auto guard = std::dynamic_pointer_cast<LocalCatalogSnapshotGuard>(self->device->localStore);
    if (!guard || !guard->catalogSnapshotCurrent(catalog)) return std::nullopt;
    return catalog;
  };
}

Task<> LinkedKorvel::saveLedger_(std::shared_ptr<LinkedKorvel> self, std::shared_ptr<LinkedPeer> peer) {
  // Read before the write is awaited, so a change made meanwhile is not marked as saved. If
  // revision 7 is written while the ledger moves on to 8, ledgerSaved becomes 7 and the next call
  // writes again.
  const std::uint64_t revision = peer->ledger->revision();
  if (revision == peer->ledgerSaved) co_return;
  auto store = self->preferencesHandle();
  if (!store) co_return;
  auto persisting = self->persistLinkedPreference_(store, "linked_held_" + peer->configuredId,
                                                   writeJson(peer->ledger->toJson()));
  // A failed write leaves ledgerSaved as it was, so the next exchange with this peer tries again
  // instead of stopping this one.
  if (co_await std::move(persisting)) peer->ledgerSaved = revision;
}

}  // namespace korvel
