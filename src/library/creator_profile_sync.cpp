/*
 * Brings the local profile and a server's copy into agreement in at most two passes, each pulling,
 * merging and, if a difference remains, pushing. synchronize joins a matching exchange in running_
 * or starts runExchange, which compares the digest a pass settled on with the current summary_. A
 * pass consults serverSupport_ first, so a server recently found to lack the profile gets no
 * profile request. The connection captured at the start is compared again after each answer,
 * before that answer is used.
 */
#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/clock.h"
#include "library/creator_profile.h"
#include "library/creator_profile_store.h"

#include <chrono>

namespace korvel {

namespace {

constexpr auto kSupportLifetime = std::chrono::seconds(60);

// Only the integer 1 counts: a missing key, the string "1" or the number 2 all read as
// unsupported.
bool versionOne(const Json& answer, const char* key) {
  const Json& v = field(answer, key);
  return answer.is_object() && v.is_number_integer() && v.get<std::int64_t>() == 1;
}

void requireConnection(const KorvelApi& api, const CreatorProfileConnection& identity) {
  if (!(CreatorProfileConnection::of(api) == identity)) throw ApiException(kCreatorProfileConnectionChanged);
}

}  // namespace

CreatorProfileConnection CreatorProfileConnection::of(const KorvelApi& api) {
  return CreatorProfileConnection{api.base,      api.token,           api.fingerprint,
                                  api.workspace, api.localStore.get(), api.remoteWorkspace};
}

Task<> CreatorProfileStore::synchronize(std::shared_ptr<KorvelApi> api) {
  const CreatorProfileConnection identity = CreatorProfileConnection::of(*api);
  // Entries of clients that are gone can never match again.
  for (auto it = running_.begin(); it != running_.end();) it = it->first.expired() ? running_.erase(it) : std::next(it);
  const ApiKey key = api;
  const auto found = running_.find(key);
  if (found != running_.end() && found->second.identity == identity) {
    // Copied out of the map because the entry can be erased while this coroutine waits, which
    // would invalidate found.
    const std::shared_ptr<SharedOperation<void>> joined = found->second.exchange;
    co_await joined->wait();
    co_return;
  }
  auto exchange = std::make_shared<SharedOperation<void>>(runExchange(api, identity));
  // An exchange that has already ended has nothing to join, so it is not listed. Listing replaces
  // an entry the same client left under an earlier connection.
  if (!exchange->done()) {
    running_[key] = RunningExchange{identity, exchange};
    forgetExchange(key, exchange);
  }
  co_await exchange->wait();
}

Task<> CreatorProfileStore::forgetExchange(std::weak_ptr<KorvelApi> api, std::shared_ptr<SharedOperation<void>> exchange) {
  // A failure reaches the callers waiting in synchronize; here only the end of the exchange
  // matters.
  try {
    co_await exchange->wait();
  } catch (...) {
  }
  const auto found = running_.find(api);
  // The client may meanwhile have started another exchange after its connection changed; comparing
  // pointers leaves that newer entry in place.
  if (found != running_.end() && found->second.exchange == exchange) running_.erase(found);
}

Task<> CreatorProfileStore::runExchange(std::shared_ptr<KorvelApi> api, CreatorProfileConnection identity) {
  const std::optional<std::string> digest = co_await synchronizePass(api, identity);
  // The profile changed here while the pass ran: one more pass carries the change.
  if (digest && *digest != text(summary_, "digest")) co_await synchronizePass(api, identity);
}

Task<std::optional<std::string>> CreatorProfileStore::synchronizePass(std::shared_ptr<KorvelApi> api,
                                                                      CreatorProfileConnection identity) {
  co_await load();
  requireConnection(*api, identity);
  const ApiKey key = api;
  const auto now = [] { return appClock().monotonic(); };
  const auto support = serverSupport_.find(key);
  // An answer obtained at 100 s holds up to and including 160 s, but a changed connection discards
  // it at once.
  if (support == serverSupport_.end() || !(support->second.identity == identity) || now() > support->second.validUntil) {
    const Json config = co_await api->get("/config");
    requireConnection(*api, identity);
    summarySupport_[key] = versionOne(config, "creator_profile_summary_version");
    serverSupport_[key] = ServerSupport{identity, now() + kSupportLifetime, versionOne(config, "creator_profile_version")};
  }
  if (!serverSupport_[key].supported) co_return std::nullopt;
  try {
    if (summarySupport_[key]) {
      KorvelQuery query{{"summary", "1"}};
      const Json summary = co_await api->get("/creator/profile", std::move(query));
      requireConnection(*api, identity);
      const Json& digest = field(summary, "digest");
      // Equal digests end the pass without transferring the full profile.
      if (summary.is_object() && digest.is_string() && digest == summary_["digest"]) co_return digest.get<std::string>();
    }
    const Json remote = co_await api->get("/creator/profile");
    requireConnection(*api, identity);
    co_await merge(remote);
    Json local = normalizeCreatorProfile(envelope_);
    // After the merge the local side already holds the remote changes, so equal texts mean the
    // server lacks nothing and the post is skipped.
    if (orderedJsonText(local) == orderedJsonText(normalizeCreatorProfile(remote))) {
      co_return text(summary_, "digest");
    }
    const Json answer = co_await api->post("/creator/profile", local);
    requireConnection(*api, identity);
    co_await merge(answer);
    // Computed from the posted snapshot and the answer, not from summary_, so an edit made during
    // the post shows up as a different digest in runExchange.
    co_return text(creatorProfileSummary(mergeCreatorProfiles(local, answer)), "digest");
  } catch (const ApiException& e) {
    // A 404 from either profile address means no support; one from "/config" lies outside this try
    // and reaches the caller.
    if (e.statusCode() != 404) throw;
  }
  // The server does not serve the profile: ask again in a minute.
  serverSupport_[key] = ServerSupport{identity, now() + kSupportLifetime, false};
  co_return std::nullopt;
}

}  // namespace korvel
