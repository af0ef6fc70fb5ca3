#include "shell/connection_adapters.h"

#include "base/api_exception.h"
#include "base/task_failures.h"
#include "base/json_values.h"
#include "device_backend/mobile_korvel.h"
#include "network_sync/network_sync.h"

#include <algorithm>

namespace korvel {

namespace {

void detach(Task<> task) { ignoringFailure(std::move(task)); }

QString disconnectedKey(const QString& id) { return QStringLiteral("linked_disconnected_") + id; }

bool sameEndpoint(const KorvelApi& a, const KorvelApi& b) {
  return a.base == b.base && a.fingerprint == b.fingerprint && a.token == b.token;
}

// A peer to exchange with: the guarded snapshot protocol and a sync level of 3 or more.
bool syncablePeer(const Json& config) {
  const Json& sync = field(config, "network_sync_version");
  return strictInteger(field(config, "network_snapshot_guard_version")) == 1 && sync.is_number() &&
         sync.get<double>() >= 3;
}

Task<Json> readConfig(std::shared_ptr<KorvelApi> client) {
  auto reading = client->get("/config");
  Json reply = co_await std::move(reading);
  if (!reply.is_object()) throw ApiException(korvel_texts::kIncompleteReply);
  co_return reply;
}

}  // namespace

// ---- MobileKorvelBackend ----

bool MobileKorvelBackend::handles(const KorvelApi& api) const {
  return dynamic_cast<const MobileKorvel*>(api.localStore.get()) != nullptr;
}

Task<> MobileKorvelBackend::restore(std::shared_ptr<KorvelApi> api) {
  auto restoring = MobileKorvel::restore(std::move(api));
  co_await std::move(restoring);
}

QString MobileKorvelBackend::sourceId() const {
  auto library = MobileKorvel::instance();
  return library ? QString::fromStdString(library->sourceId()) : QString();
}

void MobileKorvelBackend::work() {
  if (auto library = MobileKorvel::instance()) detach(library->work());
}

void MobileKorvelBackend::workLayouts() {
  if (auto library = MobileKorvel::instance()) detach(library->workLayouts());
}

bool MobileKorvelBackend::jobQueueRunning() const {
  auto library = MobileKorvel::instance();
  return library && library->working;
}

std::shared_ptr<LinkedLibrary> MobileKorvelBackend::makeLinked(std::shared_ptr<KorvelApi> deviceClient) {
  return makeLinked_ ? makeLinked_(std::move(deviceClient), sourceId()) : nullptr;
}

// ---- DeviceLinkedLibrary ----

DeviceLinkedLibrary::DeviceLinkedLibrary(std::shared_ptr<KorvelApi> deviceClient, QString sourceId,
                                         std::shared_ptr<PreferenceStore> preferences)
    : device_(std::move(deviceClient)), sourceId_(std::move(sourceId)), preferences_(std::move(preferences)) {}

DeviceLinkedLibrary::~DeviceLinkedLibrary() {
  for (auto& p : peers_) p.peer.client->close();
}

std::shared_ptr<LocalImageStore> DeviceLinkedLibrary::handler() { return device_ ? device_->localStore : nullptr; }

Task<> DeviceLinkedLibrary::restore() { co_return; }

DeviceLinkedLibrary::Peer* DeviceLinkedLibrary::find(const QString& id) {
  auto it = std::find_if(peers_.begin(), peers_.end(), [&](const Peer& p) { return p.peer.id == id; });
  return it == peers_.end() ? nullptr : &*it;
}

void DeviceLinkedLibrary::notify() {
  ++changes_;
  // A listener may add listeners or dispose the library: call a copy.
  const auto listeners = listeners_;
  for (const auto& listener : listeners)
    if (listener && !disposed_) listener();
}

void DeviceLinkedLibrary::addPeer(LinkedPeer peer) {
  if (disposed_ || !peer.client) return;
  if (Peer* old = find(peer.id)) {
    if (sameEndpoint(*old->peer.client, *peer.client)) {
      // The same server in the same way: the new client is not needed.
      if (old->peer.client != peer.client) peer.client->close();
      return;
    }
    old->peer.client->close();
    peers_.erase(peers_.begin() + (old - peers_.data()));
  }
  Peer added;
  added.peer = std::move(peer);
  added.disconnectedByUser = preferences_ && preferences_->getBool(disconnectedKey(added.peer.id)).value_or(false);
  if (added.disconnectedByUser) added.issue = kDisconnectedByYou;
  peers_.push_back(std::move(added));
  notify();
  detach(synchronize(false));
}

void DeviceLinkedLibrary::removePeer(const QString& id) {
  Peer* peer = find(id);
  if (!peer) return;
  peer->peer.client->close();
  peers_.erase(peers_.begin() + (peer - peers_.data()));
  notify();
}

std::vector<LinkedPeerState> DeviceLinkedLibrary::peers() const {
  std::vector<LinkedPeerState> out;
  for (const auto& p : peers_) out.push_back({p.peer.id, p.peer.nas, p.connected, p.disconnectedByUser});
  return out;
}

Json DeviceLinkedLibrary::peerConfig(const QString& id) const {
  for (const auto& p : peers_)
    if (p.peer.id == id) return p.config;
  return Json();
}

QString DeviceLinkedLibrary::peerIssue(const QString& id) const {
  for (const auto& p : peers_)
    if (p.peer.id == id) return p.issue;
  return {};
}

Task<> DeviceLinkedLibrary::synchronize(bool /*force*/) {
  if (disposed_ || paused_) co_return;
  if (syncRun_) {
    auto running = *syncRun_;
    co_await running.wait();
    co_return;
  }
  Completer<void> done;
  syncRun_ = done;
  auto running = syncRun(shared_from_this(), done);
  co_await std::move(running);
}

Task<> DeviceLinkedLibrary::syncRun(std::shared_ptr<DeviceLinkedLibrary> self, Completer<void> done) {
  // Peers added or removed during the run are checked by the next one.
  std::vector<std::pair<QString, std::shared_ptr<KorvelApi>>> checks;
  for (const auto& p : self->peers_)
    if (!p.disconnectedByUser) checks.emplace_back(p.peer.id, p.peer.client);
  bool changed = false;
  for (auto& [id, client] : checks) {
    std::optional<Json> config;
    QString issue;
    try {
      auto reading = readConfig(client);
      config = co_await std::move(reading);
    } catch (...) {
      issue = failureText(std::current_exception());
    }
    if (self->disposed_) break;
    Peer* peer = self->find(id);
    // Gone, replaced or disconnected while the check ran: its answer belongs to nobody.
    if (!peer || peer->peer.client != client || peer->disconnectedByUser) continue;
    const bool connected = config.has_value();
    if (peer->connected != connected || peer->issue != issue || (config && *config != peer->config)) changed = true;
    peer->connected = connected;
    peer->issue = issue;
    if (config) peer->config = *config;
    if (!config || !syncablePeer(*config) || self->paused_) continue;
    auto exchanging = exchangeWithPeer(self, client, id);
    const bool exchanged = co_await std::move(exchanging);
    if (self->disposed_) break;
    if (exchanged) {
      ++self->revision_;
      changed = true;
    }
  }
  self->syncRun_.reset();
  done.complete();
  if (changed && !self->disposed_) self->notify();
}

Task<bool> DeviceLinkedLibrary::exchangeWithPeer(std::shared_ptr<DeviceLinkedLibrary> self,
                                                 std::shared_ptr<KorvelApi> client, QString id) {
  auto changed = std::make_shared<bool>(false);
  std::weak_ptr<DeviceLinkedLibrary> weak = self;
  SyncExchangeOptions options;
  options.diagnosticsPeer = id.toStdString();
  options.shouldContinue = [weak]() -> std::optional<bool> {
    auto library = weak.lock();
    return library && !library->paused_ && !library->disposed_;
  };
  options.onSettled = [changed](const SyncExchangeResult& result) {
    if (result.projectsChanged || result.settingsChanged) *changed = true;
  };
  try {
    auto exchanging = NetworkSync::exchange(self->device_, std::move(client), std::move(options));
    co_await std::move(exchanging);
  } catch (...) {
    // The next synchronization tries again; what was copied stays, and a settled result counts.
  }
  co_return *changed;
}

Task<> DeviceLinkedLibrary::refreshProcessors(bool /*force*/) {
  auto syncing = synchronize(true);
  co_await std::move(syncing);
}

void DeviceLinkedLibrary::resume() {
  paused_ = false;
  detach(synchronize(true));
}

Task<> DeviceLinkedLibrary::setPeerDisconnected(const QString& id, bool disconnected) {
  auto self = shared_from_this();
  bool saved = false;
  if (preferences_) {
    auto saving = preferences_->setBool(disconnectedKey(id), disconnected);
    saved = co_await std::move(saving);
  }
  if (!saved) throw ApiException(kConnectionPreferenceFailed.toStdString());
  Peer* peer = find(id);
  if (!peer) co_return;
  peer->disconnectedByUser = disconnected;
  if (disconnected) {
    peer->peer.client->close();
    peer->connected = false;
    peer->issue = kDisconnectedByYou;
    notify();
  } else {
    peer->issue.clear();
    notify();
    detach(synchronize(false));
  }
}

Task<> DeviceLinkedLibrary::useDeviceOnly() {
  auto self = shared_from_this();
  bool saved = false;
  if (preferences_) {
    auto saving = preferences_->setString(QStringLiteral("korvel_execution_policy"), QStringLiteral("localOnly"));
    saved = co_await std::move(saving);
  }
  if (!saved) throw ApiException(kPolicyPreferenceFailed.toStdString());
  notify();
}

std::vector<LinkedProcessorRow> DeviceLinkedLibrary::processors() const {
  std::vector<const Peer*> order;
  for (const auto& p : peers_) order.push_back(&p);
  // NAS first, then the others by id.
  std::stable_sort(order.begin(), order.end(), [](const Peer* a, const Peer* b) {
    if (a->peer.nas != b->peer.nas) return a->peer.nas;
    return !a->peer.nas && a->peer.id < b->peer.id;
  });
  std::vector<LinkedProcessorRow> rows;
  for (const Peer* p : order) rows.push_back({p->peer.id, p->connected, p->issue});
  rows.push_back({QStringLiteral("device"), true, QString()});
  return rows;
}

void DeviceLinkedLibrary::dispose() {
  if (disposed_) return;
  disposed_ = true;
  listeners_.clear();
  for (auto& p : peers_) p.peer.client->close();
  if (syncRun_) {
    syncRun_->complete();
    syncRun_.reset();
  }
}

}  // namespace korvel
