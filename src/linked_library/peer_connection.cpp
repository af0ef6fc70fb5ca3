// Whether a linked server may be used on this network, and whether it is the server it claims
// to be: the connection checks of the unified library and the state they leave on each peer.

#include "linked_library/linked_korvel.h"

#include "base/api_exception.h"
#include "base/json.h"
#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "base/task_failures.h"
#include "base/wait_at_most.h"
#include "linked_library/tailscale_network.h"
#include "linking/korvel_diagnostics.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <chrono>

namespace korvel {

namespace {

using namespace std::chrono_literals;

// Applied separately to the reachability test and to the /config read, so a check can spend about
// 8 s on these two waits before it fails.
constexpr auto kCheckLimit = 4s;
constexpr auto kFreshFor = 10s;
constexpr auto kRetainFor = 25s;

Task<bool> answer(bool value) { co_return value; }

// Lets a check run without a caller awaiting it. Nothing is lost by ignoring its failure, because
// runCheck reports through the PeerCheck result instead.
void detach(Task<> task) { ignoringFailure(std::move(task)); }

QString key(const std::string& prefix, const std::string& id) { return QString::fromStdString(prefix + id); }

// The host of a base address, leniently parsed; empty when it has none.
QString hostOf(const std::string& base) {
  const QUrl url(QString::fromStdString(base), QUrl::TolerantMode);
  return url.isValid() ? url.host() : QString();
}

// Compares literal addresses and resolves no names. A base on localhost does not count as
// loopback, and canUsePeer then turns it down because it is not an IP address.
bool loopbackHost(const QString& host) { return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1"); }

// https with a 64-hex pin: the only way a token or a project leaves this computer.
bool pinned(const KorvelApi& api) {
  static const QRegularExpression hex(QStringLiteral("^[a-f0-9]{64}$"));
  const QUrl url(QString::fromStdString(api.base), QUrl::TolerantMode);
  return url.scheme() == QLatin1String("https") &&
         hex.match(QString::fromStdString(api.fingerprint.value_or(std::string()))).hasMatch();
}

Duration now() { return appClock().monotonic(); }

std::int64_t elapsedMs(Duration since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now() - since).count();
}

// Ends a check whose library is gone or which is no longer the current one. It is caught apart
// from real failures, so it marks no peer offline and records no diagnostics; the outcome is just
// false.
class CheckFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace

bool LinkedKorvel::isLocalPeer(const LinkedPeer& peer) const { return loopbackHost(hostOf(peer.api->base)); }

bool LinkedKorvel::isPeerDisconnected(const std::string& configuredId) const {
  return preferences && preferences->getBool(key("linked_disconnected_", configuredId)).value_or(false);
}

// Answers from the cheapest test to the dearest: the user's own disconnect, then loopback, which
// needs no pin, then a literal address over a pinned client, then the local networks, and last
// Tailscale. A host name is refused even when it would resolve.
Task<bool> LinkedKorvel::canUsePeer(std::shared_ptr<LinkedPeer> peer) {
  if (isPeerDisconnected(peer->configuredId)) co_return false;
  const QString host = hostOf(peer->api->base);
  if (loopbackHost(host)) co_return true;
  const QHostAddress address(host);
  if (host.isEmpty() || address.isNull()) co_return false;
  // Off this computer only over a pinned client: a plain or unpinned one would hand the token and
  // the projects to whoever holds the address on this network.
  if (!pinned(*peer->api)) co_return false;
  auto self = shared_from_this();
  auto listing = physicalLanPrefixes();
  const std::vector<std::string> current = co_await std::move(listing);
  if (self->disposed) co_return false;
  std::vector<std::string> known;
  if (self->preferences)
    for (const QString& p : self->preferences->getStringList(key("linked_lan_", peer->configuredId)).value_or(QStringList()))
      known.push_back(p.toStdString());
  const bool lan = privateIpv4(address);
  // The peer's own prefix counts as known, so a peer on the network this computer is on now passes
  // with nothing remembered. A remembered prefix passes too, even if the peer's address lies in a
  // different one.
  if (lan) known.push_back(networkPrefix(address));
  if (lan && std::any_of(current.begin(), current.end(), [&](const std::string& p) {
        return std::find(known.begin(), known.end(), p) != known.end();
      }))
    co_return true;
  // Comparing pointers makes sure this object is still the registered peer after the wait; one
  // replaced under the same id does not pass as paired.
  const bool paired = peer->configuredId != kMacPeerId && !peer->api->token.empty() &&
                      self->peer(peer->configuredId) == peer;
  if ((peer->nas || paired) && tailscaleAddress(address)) {
    auto looking = activeTailscaleConnection();
    co_return co_await std::move(looking);
  }
  co_return false;
}

// Builds the string that ties a verification to its circumstances: a changed address, pin, token
// or network gives a different scope. The prefixes are sorted so that the order of interfaces does
// not matter: B, A and A, B both end in A,B. It contains the token, so use it for comparing and
// keep it out of logs.
std::string LinkedKorvel::peerConnectionScopeNow_(const LinkedPeer& peer) const {
  std::vector<std::string> prefixes = physicalLanPrefixesNow();
  std::sort(prefixes.begin(), prefixes.end());
  std::string joined;
  for (const auto& p : prefixes) joined += (joined.empty() ? "" : ",") + p;
  return peer.api->base + "|" + peer.api->fingerprint.value_or("null") + "|" + peer.api->token + "|" + joined;
}

Task<std::string> LinkedKorvel::peerConnectionScope_(std::shared_ptr<LinkedPeer> peer) {
  co_return peerConnectionScopeNow_(*peer);
}

Task<bool> LinkedKorvel::persistLinkedPreference_(std::shared_ptr<PreferenceStore> store, std::string name,
                                                  std::variant<std::string, std::int64_t> value) {
  const QString k = QString::fromStdString(name);
  bool same = false;
  if (const auto* textValue = std::get_if<std::string>(&value)) {
    same = store->getString(k) == QString::fromStdString(*textValue);
  } else {
    same = store->getInt(k) == std::get<std::int64_t>(value);
  }
  // An equal value is skipped only when its last write was confirmed. The name enters the set
  // before writing and leaves it on success, so after a failed write the next call writes again,
  // even if the store already returns the new value.
  if (same && !unconfirmedPreferenceWrites.contains(name)) co_return true;
  auto self = shared_from_this();
  unconfirmedPreferenceWrites.insert(name);
  bool written = false;
  if (const auto* textValue = std::get_if<std::string>(&value)) {
    auto writing = store->setString(k, QString::fromStdString(*textValue));
    written = co_await std::move(writing);
  } else {
    auto writing = store->setInt(k, std::get<std::int64_t>(value));
    written = co_await std::move(writing);
  }
  if (written) self->unconfirmedPreferenceWrites.erase(name);
  co_return written;
}

// Tells a running check whether it may still touch the peer. The answer changes at each wait, when
// the library may be disposed, the peer replaced or the check superseded, so runCheck asks
// repeatedly.
bool LinkedKorvel::checkCurrent(const std::shared_ptr<LinkedPeer>& peer, const std::shared_ptr<PeerCheck>& check) const {
  if (disposed || this->peer(peer->configuredId) != peer) return false;
  auto it = peerProbes.find(peer->configuredId);
  return it != peerProbes.end() && it->second == check;
}

// Keeps at most one registered check per configured id. The first caller starts it and later ones
// wait for the same result, so three callers at once cause one request. This is a plain function
// that returns a task, so the check is registered before the caller awaits anything.
Task<bool> LinkedKorvel::connectPeer(std::shared_ptr<LinkedPeer> peer, bool force) {
  if (!peer || disposed || this->peer(peer->configuredId) != peer) return answer(false);
  const std::string& id = peer->configuredId;
  if (isPeerDisconnected(id)) {
    peer->online = false;
    peer->issue = linked_texts::kDisconnectedByYou;
    return answer(false);
  }
  auto running = peerProbes.find(id);
  if (running == peerProbes.end()) {
    auto check = std::make_shared<PeerCheck>();
    peerProbes[id] = check;
    peerProbeForced[id] = force;
    // Awaiting first: the check may end before it returns.
    Task<bool> result = check->result.wait();
    detach(runCheck(weak_from_this(), peer, force, check));
    return result;
  }
  // A forced caller cannot share an unforced check, which may end on the recent verification
  // without asking the server. It waits for that check and then runs its own.
  if (force && !peerProbeForced[id]) return forcedAfter(weak_from_this(), peer, running->second, peer->probeGeneration);
  return running->second->result.wait();
}

// Ignores the first check's result and holds just a weak reference while waiting. If the peer's
// generation has moved meanwhile, it answers false instead of starting again. When two forced
// callers wait here, the first starts the new check and the second joins it through connectPeer.
Task<bool> LinkedKorvel::forcedAfter(std::weak_ptr<LinkedKorvel> weak, std::shared_ptr<LinkedPeer> peer,
                                     std::shared_ptr<PeerCheck> running, std::int64_t generation) {
  auto waiting = running->result.wait();
  co_await std::move(waiting);
  auto self = weak.lock();
  if (!self || self->disposed || self->peer(peer->configuredId) != peer || peer->probeGeneration != generation)
    co_return false;
  auto connecting = self->connectPeer(peer, true);
  co_return co_await std::move(connecting);
}

// Verifies one peer in phases and completes the check's result at the end, whether it succeeded,
// failed or was superseded. The phase variable follows the progress so that diagnostics can name
// the step that failed. The library is held weakly and locked again after waits, since it may go
// away during them.
Task<> LinkedKorvel::runCheck(std::weak_ptr<LinkedKorvel> weak, std::shared_ptr<LinkedPeer> peer, bool force,
                              std::shared_ptr<PeerCheck> check) {
  const Duration started = now();
  std::string phase = "network";
  std::optional<std::string> scope;
  std::exception_ptr failure;
  bool outcome = false;
  bool failed = false;
  auto current = [&]() {
    auto self = weak.lock();
    return self && self->checkCurrent(peer, check);
  };
  try {
    bool usable = false;
    {
      auto self = weak.lock();
      if (!self) throw CheckFailure("gone");
      try {
        auto testing = waitAtMost(self->canUsePeer(peer), kCheckLimit, "reachability");
        usable = co_await std::move(testing);
      } catch (const WaitTimeout&) {
        // A test that takes too long counts as not usable and ends with the same message as a
        // network where the peer is not allowed.
        usable = false;
      }
    }
    if (!usable) throw ApiException(linked_texts::kNotReachable);
    if (!current()) throw CheckFailure("superseded");
    auto self = weak.lock();
    scope = self->peerConnectionScopeNow_(*peer);
    // The peer was verified under other circumstances, so it goes offline at once and listeners
    // are told before the slower request begins.
    if (peer->verifiedScope && *peer->verifiedScope != *scope) {
      peer->online = false;
      peer->issue = linked_texts::kNetworkChanged;
      self->notify();
    }
    // A verification 6 s old under the same scope is good enough and no request is made; at
    // exactly 10 s the server is asked again. A forced check skips this shortcut.
    if (!force && peer->online && peer->verifiedScope == scope && peer->lastVerified &&
        now() - *peer->lastVerified < kFreshFor) {
      self->watchChanges_(peer);
      outcome = true;
    } else {
      phase = "health";
      auto health = peer->health();
      Json reply;
      // Releases the library during the request, so this function does not keep it alive while a
      // slow server answers.
      self.reset();
      try {
        auto reading = waitAtMost(health->get("/config"), kCheckLimit, "health");
        reply = co_await std::move(reading);
      } catch (const WaitTimeout&) {
        health->cancelReadRequests({"/config"});
        throw ApiException(linked_texts::kHealthTimedOut);
      }
      phase = "config";
      if (!reply.is_object()) throw ApiException(korvel_texts::kIncompleteReply);
      phase = "network";
      self = weak.lock();
      if (!self) throw CheckFailure("gone");
      // The computer may have changed networks while the reply was on its way. The reply counts
      // only if the scope is still the one taken before the request and the peer is still usable.
      const std::string again = self->peerConnectionScopeNow_(*peer);
      bool stillUsable = false;
      if (again == *scope) {
        auto testing = self->canUsePeer(peer);
        stillUsable = co_await std::move(testing);
      }
      if (!stillUsable) throw ApiException(linked_texts::kChangedWhileVerifying);
      if (!current()) throw CheckFailure("superseded");
      self = weak.lock();
      phase = "persist";
      auto store = self->openedPreferences();
      if (!current()) throw CheckFailure("superseded");
      phase = "identity";
      // The expected id comes from the peer, else from the id saved by an earlier check, else from
      // the configured id. For kMacPeerId with nothing saved there is no expectation, so the first
      // non-empty server_id is accepted and saved, and later checks must match it.
      std::optional<std::string> expected = peer->expectedServerId;
      if (!expected && store) {
        if (auto saved = store->getString(key("linked_server_id_", peer->configuredId))) expected = saved->toStdString();
      }
      if (!expected && peer->configuredId != kMacPeerId) expected = peer->configuredId;
      const Json& serverId = field(reply, "server_id");
      const bool identified = serverId.is_string() && !serverId.get<std::string>().empty() &&
                              (!expected || serverId.get<std::string>() == *expected) &&
                              (!peer->nas || fieldIsText(reply, "server_kind", "nas"));
      if (!identified) throw ApiException(linked_texts::kIdentityMismatch);
      phase = "persist";
      bool persisted = false;
      if (store) {
        // The identity must be stored before the peer goes online, so that the next check has
        // something to compare with. Without a preference store the check fails.
        auto persisting = self->persistLinkedPreference_(store, "linked_server_id_" + peer->configuredId,
                                                         serverId.get<std::string>());
        persisted = co_await std::move(persisting);
      }
      if (!persisted) throw ApiException(linked_texts::kIdentityNotSaved);
      if (!current()) throw CheckFailure("superseded");
      self = weak.lock();
      // No wait follows from here to the end of the success path, so config, online and the
      // verification fields change together.
      peer->config = reply;
      self->watchChanges_(peer);
      const bool wasOnline = peer->online;
      peer->online = true;
      peer->issue.reset();
      peer->syncFailures = 0;
      peer->checkFailures = 0;
      if (self->diagnostics)
        self->diagnostics->record("peer.verified", Json{{"peer", KorvelDiagnostics::id(peer->configuredId)},
                                                        {"kind", peer->nas ? "nas" : "pc"},
                                                        {"was_online", wasOnline},
                                                        {"elapsed_ms", elapsedMs(started)}});
      peer->lastVerified = now();
      peer->verifiedScope = scope;
      if (self->syncStatus.starts_with("Offline library")) self->syncStatus = linked_texts::kCheckingSavedCopies;
      outcome = true;
    }
  } catch (const CheckFailure&) {
    outcome = false;
  } catch (...) {
    failure = std::current_exception();
    failed = true;
  }

  if (failed && current()) {
    auto self = weak.lock();
    const std::string reason = KorvelDiagnostics::failure(failure);
    peer->checkFailures += 1;
    std::optional<int> status;
    try {
      // The status code can be read only by rethrowing the stored exception and catching it by
      // type.
      std::rethrow_exception(failure);
    } catch (const ApiException& e) {
      status = e.statusCode();
    } catch (...) {
    }
    // One brief fault does not take a verified peer offline. If it was verified 12 s ago and an
    // unforced check gets a 503, it stays online with the delayed notice; a second failure in a
    // row raises checkFailures to 2 and ends that. A 401, a changed scope or a forced check puts
    // it offline at once.
    const bool retained = !force && peer->online && scope && *scope == self->peerConnectionScopeNow_(*peer) &&
                          peer->verifiedScope == scope && peer->lastVerified && now() - *peer->lastVerified < kRetainFor &&
                          peer->checkFailures == 1 &&
                          (reason == "timeout" || reason == "network" || (status && (*status == 502 || *status == 503 || *status == 504)));
    if (!retained) peer->online = false;
    peer->issue = retained ? std::string(linked_texts::kCheckDelayed) : failureText(failure).toStdString();
    if (self->diagnostics) {
      Json fields{{"peer", KorvelDiagnostics::id(peer->configuredId)}, {"reason", reason}, {"phase", phase}};
      if (status && *status >= 100 && *status <= 599) fields["status_code"] = *status;
      fields["retained_last_verified"] = retained;
      fields["force"] = force;
      fields["elapsed_ms"] = elapsedMs(started);
      self->diagnostics->record("peer.check_failed", fields);
    }
    // A retained peer counts as connected, so the waiting callers receive true.
    outcome = retained;
  } else if (failed) {
    outcome = false;
  }

  if (auto self = weak.lock()) {
    auto it = self->peerProbes.find(peer->configuredId);
    // Another check may have been registered under this id meanwhile; its entry must stay.
    if (it != self->peerProbes.end() && it->second == check) {
      self->peerProbes.erase(it);
      self->peerProbeForced.erase(peer->configuredId);
    }
    self->notify();
  }
  // Completed after the entry is erased, so a waiter that calls connectPeer straight away starts a
  // new check and does not join this finished one. It also runs when the library is gone, because
  // the waiters would otherwise wait forever.
  check->result.complete(outcome);
}

// Saves the choice first. If it cannot be stored, this throws before the peer changes, so what is
// shown agrees with what will be read back.
Task<> LinkedKorvel::setPeerDisconnected(std::string configuredId, bool disconnected) {
  auto self = shared_from_this();
  auto store = openedPreferences();
  bool saved = false;
  if (store) {
    auto saving = store->setBool(key("linked_disconnected_", configuredId), disconnected);
    saved = co_await std::move(saving);
  }
  if (!saved) throw ApiException(linked_texts::kConnectionPreference);
  if (auto p = peer(configuredId)) {
    invalidatePeerProbe_(configuredId);
    p->closeControl();
    p->online = false;
    // Without these two values the next check cannot use the 10 s shortcut and has to ask the
    // server.
    p->lastVerified.reset();
    p->verifiedScope.reset();
    p->nextSyncAt = Duration(0);
    if (disconnected) p->issue = linked_texts::kDisconnectedByYou;
    else p->issue.reset();
  }
  notify();
  if (!disconnected) schedule();
}

Task<> LinkedKorvel::rememberNetwork(std::shared_ptr<LinkedPeer> peer) {
  const QHostAddress address(hostOf(peer->api->base));
  // A Tailscale address says nothing about the local network, so the present prefixes are not
  // remembered for it.
  if (!address.isNull() && tailscaleAddress(address)) co_return;
  auto self = shared_from_this();
  auto listing = physicalLanPrefixes();
  const std::vector<std::string> current = co_await std::move(listing);
  if (current.empty() || !self->preferences) co_return;
  const QString k = key("linked_lan_", peer->configuredId);
  QStringList stored = self->preferences->getStringList(k).value_or(QStringList());
  for (const auto& p : current)
    if (!stored.contains(QString::fromStdString(p))) stored.push_back(QString::fromStdString(p));
  auto writing = self->preferences->setStringList(k, stored);
  co_await std::move(writing);
}

// Callers share one refresh. A caller that joins gets the running one's outcome, including its
// failure, and its own force value has no effect. The completer is copied before waiting because
// refreshOn resets the member.
Task<> LinkedKorvel::refreshProcessors(bool force) {
  if (processorRefresh) {
    auto running = *processorRefresh;
    co_await running.wait();
    co_return;
  }
  Completer<void> done;
  processorRefresh = done;
  auto refreshing = refreshOn(shared_from_this(), force, done);
  co_await std::move(refreshing);
}

Task<> LinkedKorvel::refreshOn(std::shared_ptr<LinkedKorvel> self, bool force, Completer<void> done) {
  self->refreshingProcessors = true;
  self->notify();
  std::exception_ptr failure;
  try {
    auto reading = self->device->get("/config");
    Json reply = co_await std::move(reading);
    if (!reply.is_object()) throw ApiException(korvel_texts::kIncompleteReply);
    self->deviceConfig = std::move(reply);
    // The checks are started together and awaited afterwards, so three peers that need 4 s each
    // take about 4 s and not 12. An unreachable peer gives false and does not end the refresh.
    std::vector<Task<bool>> checks;
    for (const auto& p : self->orderedExecutionPeers()) checks.push_back(self->connectPeer(p, force));
    for (auto& check : checks) co_await std::move(check);
  } catch (...) {
    failure = std::current_exception();
  }
  // Cleared before the completer is settled, so a waiter that refreshes again starts a new run.
  self->processorRefresh.reset();
  self->refreshingProcessors = false;
  self->notify();
  if (failure) done.fail(failure);
  else done.complete();
  if (failure) std::rethrow_exception(failure);
}

// Finds the device a project depends on and words a warning if it is out of reach. The executing
// device comes before the project's home, and the origin is used when neither carries an id. From
// an origin such as abc:42 the part before the colon, abc, is taken; without a colon there is no
// target and no warning.
std::optional<std::string> LinkedKorvel::projectConnectionWarning(const Json& project) const {
  const Json& execution = field(project, "_network_execution");
  const Json& home = field(project, "project_home");
  std::optional<std::string> target;
  if (execution.is_object() && execution.contains("id")) target = optionalText(execution, "id");
  else if (home.is_object() && home.contains("id")) target = optionalText(home, "id");
  else if (const Json& origin = field(project, "_network_origin"); origin.is_string()) {
    const std::string text = origin.get<std::string>();
    if (const auto colon = text.find(':'); colon != std::string::npos) target = text.substr(0, colon);
  }
  if (!target || *target == sourceId) return std::nullopt;
  std::shared_ptr<LinkedPeer> found;
  // An origin names the library a slideshow was made in, which a peer reports as its journal id,
  // not always as its server id: without this, a connected peer's own slideshows read as cut off.
  for (const auto& p : peers)
    if (p->id() == *target || p->expectedServerId == *target ||
        optionalText(p->config, "edit_journal_id") == target) {
      found = p;
      break;
    }
  std::string name = "its original device";
  if (found) name = found->name;
  else if (auto n = optionalText(execution, "name")) name = *n;
  else if (auto n = optionalText(home, "name")) name = *n;
  if (!found || !found->online)
    return "Disconnected from " + name +
           ". Your saved copy is available here. Reconnect to receive progress or continue processing on that device.";
  // The peer is still online but carries an issue, as when runCheck retained it after a single
  // failed check.
  if (found->issue)
    return "Checking connection to " + name + ". This device has a saved copy; processing stays on " + name + ".";
  return std::nullopt;
}

}  // namespace korvel
