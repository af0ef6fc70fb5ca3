#include "network_sync/network_sync.h"
#include "network_sync/sync_connection_guard.h"

#include "base/json_values.h"
#include "sync/project_records.h"

#include <QString>

#include <cmath>
#include <set>
#include <unordered_map>
#include <vector>

namespace korvel {

using namespace network_sync_texts;

namespace network_sync_detail {

SyncConnectionGuard::SyncConnectionGuard(std::shared_ptr<KorvelApi> api)
    : api_(std::move(api)),
      base_(api_->base),
      token_(api_->token),
      fingerprint_(api_->fingerprint),
      workspace_(api_->workspace),
      handler_(api_->localStore),
      hadHandler_(api_->localStore != nullptr) {}

void SyncConnectionGuard::check() const {
  const auto& now = api_->localStore;
  bool sameHandler = false;
  if (!hadHandler_) {
    sameHandler = now == nullptr;
  } else if (now) {
    // Same control block: the very handler of the snapshot.
    sameHandler = !handler_.owner_before(now) && !now.owner_before(handler_) && !handler_.expired();
  }
  if (api_->base != base_ || api_->token != token_ || api_->fingerprint != fingerprint_ ||
      api_->workspace != workspace_ || !sameHandler)
    throw ApiException(kConnectionChanged);
}

}  // namespace network_sync_detail

using network_sync_detail::SyncConnectionGuard;

namespace {

bool finiteNumber(const Json& value) { return value.is_number() && std::isfinite(value.get<double>()); }

// 1 when absent; a present value that is no number is a malformed reply.
double entrySyncVersion(const Json& entry) {
  const Json& version = field(entry, "sync_version");
  if (version.is_null()) return 1;
  if (!version.is_number()) throw ApiException(kInvalidCatalog);
  return version.get<double>();
}

bool retryableText(const char* text) {
  const QString lower = QString::fromUtf8(text).toLower();
  for (const char* pattern : {"cannot reach", "timed out", "interrupted", "http 50", "temporarily unavailable"})
    if (lower.contains(QLatin1String(pattern))) return true;
  return false;
}

bool assetsReady(const Json& entry) {
  const Json& ready = field(entry, "assets_ready");
  return !(ready.is_boolean() && !ready.get<bool>());
}

}  // namespace

void NetworkSync::requireGuardedConfigs(const std::vector<Json>& configs) {
  for (const Json& config : configs) {
    if (!config.is_object() || strictInteger(field(config, "network_snapshot_guard_version")) != 1)
      throw ApiException(kUpdateEveryKorvel, {.statusCode = 409, .transportFailure = std::nullopt});
  }
}

Task<> NetworkSync::requireGuardedPeers(std::shared_ptr<KorvelApi> a, std::shared_ptr<KorvelApi> b) {
  SyncConnectionGuard guardA(a), guardB(b);
  // Both reads start before either is awaited; a read nobody awaits any more still ends.
  Task<Json> readingA = a->get("/config");
  Task<Json> readingB = b->get("/config");
  const Json configA = co_await std::move(readingA);
  const Json configB = co_await std::move(readingB);
  guardA.check();
  guardB.check();
  requireGuardedConfigs({configA, configB});
}

bool NetworkSync::knowsUsage(const Json& entry, const Json& candidate) {
  if (entrySyncVersion(candidate) < kNetworkSyncVersion) return true;
  const Json& usage = field(entry, "usage");
  if (!usage.is_object() || usage.empty()) return true;
  const Json& held = field(candidate, "usage");
  for (auto it = usage.begin(); it != usage.end(); ++it) {
    if (!finiteNumber(it.value()) || it.value().get<double>() < 0) return false;
    const Json& other = field(held, it.key());
    const double count = finiteNumber(other) ? other.get<double>() : 0;
    if (count < it.value().get<double>()) return false;
  }
  return true;
}

namespace {

// One candidate of the other side, checked against the entry (its origin already matched).
bool candidateKnows(const Json& entry, const Json& candidate, const Json& revision) {
  if (!candidate.is_object() || !assetsReady(candidate) || !NetworkSync::knowsUsage(entry, candidate)) return false;
  if (field(candidate, "revision") == revision || field(candidate, "base_revision") == revision) return true;
  for (const Json& ancestor : arr(field(candidate, "ancestors")))
    if (ancestor == revision) return true;
  return false;
}

// A catalog's entries by origin, so that each entry meets only the candidates of its own origin.
using OriginIndex = std::unordered_map<std::string, std::vector<const Json*>>;

OriginIndex indexByOrigin(const Json& catalog) {
  OriginIndex index;
  for (const Json& candidate : arr(catalog)) {
    const Json& origin = field(candidate, "origin");
    if (origin.is_string()) index[origin.get<std::string>()].push_back(&candidate);
  }
  return index;
}

bool knownIn(const Json& entry, const OriginIndex& index) {
  const Json& origin = field(entry, "origin");
  const Json& revision = field(entry, "revision");
  if (!origin.is_string() || !revision.is_string()) return false;
  const auto found = index.find(origin.get<std::string>());
  if (found == index.end()) return false;
  for (const Json* candidate : found->second)
    if (candidateKnows(entry, *candidate, revision)) return true;
  return false;
}

}  // namespace

bool NetworkSync::knowsRevision(const Json& entry, const Json& catalog) {
  const Json& origin = field(entry, "origin");
  const Json& revision = field(entry, "revision");
  if (!origin.is_string() || !revision.is_string()) return false;
  for (const Json& candidate : arr(catalog))
    if (field(candidate, "origin") == origin && candidateKnows(entry, candidate, revision)) return true;
  return false;
}

SyncPendingState NetworkSync::pendingState(const Json& local, const Json& remote) {
  std::set<std::string> blocked;
  auto count = [&blocked](const Json& mine, const Json& theirs) {
    const OriginIndex index = indexByOrigin(theirs);
    std::int64_t pending = 0;
    for (const Json& entry : arr(mine)) {
      if (knownIn(entry, index)) continue;
      if (!assetsReady(entry)) blocked.insert(text(entry, "origin"));
      else ++pending;
    }
    return pending;
  };
  SyncPendingState state;
  state.localPending = count(local, remote);
  state.remotePending = count(remote, local);
  state.blocked = std::int64_t(blocked.size());
  return state;
}

bool NetworkSync::retryable_(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ApiException& e) {
    // A request ended on purpose (peer replaced, pause, dispose) stays ended.
    if (e.transportFailure() == KorvelTransportFailure::cancelled) return false;
    static const std::set<int> kStatuses = {408, 425, 500, 502, 503, 504};
    if (e.statusCode() && kStatuses.contains(*e.statusCode())) return true;
    return retryableText(e.what());
  } catch (const std::exception& e) {
    return retryableText(e.what());
  } catch (...) {
    return false;
  }
}

Task<> NetworkSync::pauseBeforeRetry(int attempt) {
  auto sleeping = appClock().sleep(syncRetryPause(attempt));
  co_await std::move(sleeping);
}

NetworkSync::EndpointIdentity NetworkSync::endpointIdentity(const std::shared_ptr<KorvelApi>& api) {
  if (api->localStore) return std::shared_ptr<const void>(api->localStore);
  return std::shared_ptr<const void>(api);
}

}  // namespace korvel
