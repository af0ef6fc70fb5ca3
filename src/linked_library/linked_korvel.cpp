/*
 * Runs the library's lifecycle and its in-process entry. restore loads saved state through
 * preferences that open on first use, and addPeer reads a peer's catalog and ledger from them once
 * they are open. Commits heard from NetworkSync then update the ledgers of the peers involved. A
 * shared_ptr must own the object before peers are added or writes are sent, since both take
 * references from it. pause leaves the peers' main clients open for resume, while dispose closes
 * them.
 */
#include "linked_library/linked_korvel.h"

#include "base/api_exception.h"
#include "base/json_depth.h"
#include "base/json_values.h"
#include "base/task_failures.h"
#include "linking/korvel_diagnostics.h"
#include "network_sync/network_sync.h"

#include <algorithm>
#include <chrono>

namespace korvel {

namespace {

void detach(Task<> task) { ignoringFailure(std::move(task)); }

bool sameEndpoint(const KorvelApi& a, const KorvelApi& b) {
  return a.base == b.base && a.fingerprint == b.fingerprint && a.token == b.token;
}

QString key(const std::string& prefix, const std::string& id) { return QString::fromStdString(prefix + id); }

}  // namespace

LinkedKorvel::LinkedKorvel(std::shared_ptr<KorvelApi> device, std::string sourceId, LinkedKorvelOptions options)
    : diagnostics(options.diagnostics ? options.diagnostics : KorvelDiagnostics::current()),
      device(std::move(device)),
      sourceId(std::move(sourceId)),
      openPreferences(options.openPreferences ? options.openPreferences : captureKorvelPreferences()) {
  // The chain starts out completed, because the first save has no earlier one to wait for.
  saveChain.complete();
  // Every copy between this device and a peer, whichever part of the library made it, tells what
  // that peer held; its deletions are checked against it.
  const KorvelApi* deviceClient = this->device.get();
  std::weak_ptr<LocalImageStore> deviceStore = this->device ? this->device->localStore : nullptr;
  LinkedKorvel* self = this;
  commitListener = NetworkSync::listenToCommits([self, deviceClient, deviceStore](
                                                    const KorvelApi& source, const KorvelApi& target,
                                                    const std::string& origin, const std::string& revision) {
    // A client counts as the device when it is the very same object or uses the same store, so a
    // second client over that store matches too.
    const auto isDevice = [&](const KorvelApi& client) {
      if (&client == deviceClient) return true;
      auto store = deviceStore.lock();
      return store && client.localStore == store;
    };
    // Picks the far side of the copy: device to peer gives target, peer to device gives source,
    // and a copy between two other clients gives null.
    const KorvelApi* other = isDevice(source) ? &target : isDevice(target) ? &source : nullptr;
    if (!other) return;
    for (const auto& p : self->peers)
      if (p->owns(*other)) p->ledger->record(origin, revision);
  });
}

// The listener goes first: it holds a raw pointer to this object and walks peers, so a later
// commit would touch freed memory.
LinkedKorvel::~LinkedKorvel() {
  NetworkSync::stopListeningToCommits(commitListener);
  for (auto& peer : peers) {
    peer->closeControl();
    peer->api->close();
  }
}

std::shared_ptr<LinkedPeer> LinkedKorvel::peer(const std::string& configuredId) const {
  for (const auto& p : peers)
    if (p->configuredId == configuredId) return p;
  return nullptr;
}

std::shared_ptr<PreferenceStore> LinkedKorvel::openedPreferences() {
  if (!preferences && openPreferences) preferences = openPreferences();
  return preferences;
}

void LinkedKorvel::notify() {
  if (disposed) return;
  ++shownChanges;
  Q_EMIT changed();
}

void LinkedKorvel::notifyQuietly() {
  if (!disposed) Q_EMIT changed();
}

// ---- Lifecycle ----

Task<> LinkedKorvel::restore() {
  if (diagnostics) detach(diagnostics->initialize());
  auto store = openedPreferences();
  if (!store) co_return;
  // A value that is not JSON, or is JSON but no object, such as [], throws before operations is
  // replaced; the policy and last executor below are then not loaded either.
  if (auto saved = store->getString(QStringLiteral("linked_operations_v1"))) {
    // Not JSON at all fails with the reader's own format error.
    Json parsed = requireJson(saved->toStdString(), "The saved request destinations");
    if (!parsed.is_object()) throw ApiException(linked_texts::kBadDestinations);
    operations = std::move(parsed);
  }
  const auto policy = store->getString(QStringLiteral("korvel_execution_policy"));
  executionPolicy = executionPolicyNamed(policy ? std::optional<std::string>(policy->toStdString()) : std::nullopt);
  if (auto last = store->getString(QStringLiteral("linked_last_executor"))) lastExecutor = last->toStdString();
}

// Takes weak references because the hook lives in the peer's own client: a strong one to the peer
// would form a cycle. If either object is gone, the answer is false.
Task<bool> LinkedKorvel::reachable(std::weak_ptr<LinkedKorvel> self, std::weak_ptr<LinkedPeer> peer) {
  auto library = self.lock();
  auto held = peer.lock();
  if (!library || !held) co_return false;
  auto checking = library->canUsePeer(held);
  co_return co_await std::move(checking);
}

// Keeps, replaces or appends, matching by configured id. With an unchanged endpoint the newcomer
// is dropped, and its client is closed unless both peers share it, since that would cut off the
// peer that stays.
void LinkedKorvel::addPeer(std::shared_ptr<LinkedPeer> added) {
  if (disposed || !added || !added->api) return;
  auto old = peer(added->configuredId);
  if (old && sameEndpoint(*old->api, *added->api)) {
    // The same server reached the same way: the old peer keeps its state and clients.
    if (old->api != added->api) added->api->close();
    return;
  }
  // Asked before every HTTP request of the peer's clients (control and health channels copy it).
  std::weak_ptr<LinkedKorvel> weakSelf = weak_from_this();
  std::weak_ptr<LinkedPeer> weakPeer = added;
  added->api->reachabilityHook = [weakSelf, weakPeer](std::string) { return reachable(weakSelf, weakPeer); };
  // Must run while the old peer is still listed, as the generation is raised on the peer found by
  // id.
  invalidatePeerProbe_(added->configuredId);
  if (old) {
    old->closeControl();
    old->api->close();
  }

  if (preferences) {
    if (auto saved = preferences->getString(key("linked_catalog_", added->configuredId))) {
      try {
        added->catalog = maps(requireJson(saved->toStdString(), "The saved catalog"));
      } catch (...) {
        added->catalog.clear();
      }
    }
    if (auto saved = preferences->getString(key("linked_held_", added->configuredId)))
      *added->ledger = SyncPeerLedger::fromJson(parseJson(saved->toStdString()).value_or(Json()));
  }
  // The same server reached another way keeps what it is known to have held.
  if (old) {
    // Overrides the ledger just read from preferences, since the one in memory may hold newer
    // commits; ledgerSaved has to move with it.
    added->ledger = old->ledger;
    added->ledgerSaved = old->ledgerSaved;
  }

  auto place = std::find(peers.begin(), peers.end(), old);
  if (old && place != peers.end()) *place = added;
  else peers.push_back(added);
  notify();
  schedule();
}

void LinkedKorvel::removePeer(const std::string& configuredId) {
  auto old = peer(configuredId);
  if (!old) return;
  invalidatePeerProbe_(configuredId);
  std::erase(peers, old);
  old->closeControl();
  old->api->close();
  notify();
}

// Does not stop a running check, only unlists it. The raised generation lets work that noted the
// earlier number see that it is outdated.
void LinkedKorvel::invalidatePeerProbe_(const std::string& configuredId) {
  if (auto p = peer(configuredId)) ++p->probeGeneration;
  peerProbes.erase(configuredId);
  peerProbeForced.erase(configuredId);
}

// Leaves projectSyncTimer and savedEditTimer running, so saved edits can still go out during a
// pause; dispose stops both itself.
void LinkedKorvel::cancelTimers() {
  if (completionSyncTimer) completionSyncTimer->stop();
  ++feedGeneration;
  progressFeeds.clear();
  // The list is emptied before its waits are completed, so a wait added meanwhile cannot disturb
  // this iteration.
  for (const auto& waiting : std::exchange(feedWaits, {}))
    if (!waiting.isCompleted()) waiting.complete();
  if (syncTimer) syncTimer->stop();
}

void LinkedKorvel::pause() {
  if (diagnostics) detach(diagnostics->flush());
  active = false;
  cancelTimers();
  // Walks a copy, so a change to peers during these calls cannot invalidate the loop.
  for (const auto& p : std::vector(peers)) {
    invalidatePeerProbe_(p->configuredId);
    p->api->cancelReadRequests({"/network/changes"});
    p->closeControl();
  }
}

void LinkedKorvel::resume() {
  active = true;
  for (const auto& p : peers) p->nextSyncAt = Duration(0);
  detach(synchronize(true));
}

void LinkedKorvel::dispose() {
  if (disposed) return;
  // Set before anything is torn down, so notify stays silent and a second call returns at once.
  disposed = true;
  active = false;
  cancelTimers();
  if (projectSyncTimer) projectSyncTimer->stop();
  if (savedEditTimer) savedEditTimer->stop();
  if (auto held = std::exchange(savedEditExecution, nullptr)) held->release();
  savedEditProjects.clear();
  editedProjects.clear();
  for (const auto& p : std::vector(peers)) {
    invalidatePeerProbe_(p->configuredId);
    p->closeControl();
    p->api->close();
  }
  disconnect();
}

// ---- The in-process entry ----

bool LinkedKorvel::handles(const std::string& path) const {
  if (path == "/config" || path == "/caption/settings" || path == "/creator/profile" || path == "/overlays/tasks")
    return true;
  // Needs its own test, as the "/projects" prefix does not match it. With this computer's back end
  // linked, the answer is false.
  if (path.starts_with("/project-archive")) return !hasLocalBackEnd();
  return path.starts_with("/products") || path.starts_with("/projects") || path.starts_with("/assets/") ||
         path.starts_with("/network/");
}

// The archive goes to this computer's back end when it is linked. Without one, the archive of the
// device library, into which this library's deletions move their copies, is the only one there is.
bool LinkedKorvel::hasLocalBackEnd() const {
  for (const auto& peer : peers)
    if (peer && peer->id() == kMacPeerId) return true;
  return false;
}

Task<Json> LinkedKorvel::request(std::string method, std::string path, Body body, std::optional<KorvelQuery> query) {
  if (method == "GET") return request_(std::move(method), std::move(path), std::move(body), std::move(query));
  return writeOn(shared_from_this(), std::move(method), std::move(path), std::move(body), std::move(query));
}

// Static with an owning pointer, so the library lives until the write settles. If mutations is 4,
// the write runs at 5 and ends at 6, so a read begun at 4 or 5 no longer matches.
Task<Json> LinkedKorvel::writeOn(std::shared_ptr<LinkedKorvel> self, std::string method, std::string path, Body body,
                                 std::optional<KorvelQuery> query) {
  // Moved before and after, failure or not: a read cached before or during a write is never reused.
  ++self->mutations;
  std::exception_ptr failure;
  Json result;
  try {
    auto sending = self->request_(std::move(method), std::move(path), std::move(body), std::move(query));
    result = co_await std::move(sending);
  } catch (...) {
    // Held back so that the second increment also happens on failure; the caller still gets the
    // same exception.
    failure = std::current_exception();
  }
  ++self->mutations;
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

Task<QByteArray> LinkedKorvel::bytes(std::string path) { return device->bytes(std::move(path)); }

Task<DigestedBytes> LinkedKorvel::digestedBytes(std::string path) { return device->digestedBytes(std::move(path)); }

std::optional<std::string> LinkedKorvel::imageStoreIdentity() const { return "library:" + sourceId; }

Task<Json> LinkedKorvel::call(std::shared_ptr<KorvelApi> client, std::string method, std::string path, Body body,
                              std::optional<KorvelQuery> query) {
  const Json* json = std::get_if<Json>(&body);
  // A null or raw-bytes body becomes {}, so PATCH and POST do not send a bare null.
  const Json payload = json && !json->is_null() ? *json : Json::object();
  if (method == "GET") return client->get(std::move(path), std::move(query));
  if (method == "PATCH") return client->patch(std::move(path), payload);
  if (method == "DELETE") return client->delete_(std::move(path));
  if (method == "PUT") {
    if (const QByteArray* raw = std::get_if<QByteArray>(&body)) return client->upload(std::move(path), *raw);
  }
  return client->post(std::move(path), payload);
}

}  // namespace korvel
