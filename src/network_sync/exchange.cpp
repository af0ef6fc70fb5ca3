// One exchange between this device and a linked server: deletions both ways, the creator
// profile and caption settings beside the project copies, and the four copy passes. A copy or a
// settings write that fails becomes a failed item; everything already written stays.

#include "network_sync/network_sync.h"
#include "network_sync/sync_connection_guard.h"
#include "network_sync/sync_steps.h"

#include "base/canonical_json.h"
#include "base/json_values.h"
#include "base/korvel_path.h"
#include "base/korvel_regex.h"
#include "device_backend/caption_rules.h"
#include "library/creator_profile.h"
#include "linking/korvel_diagnostics.h"

#include <algorithm>
#include <map>
#include <utility>

namespace korvel {

using namespace network_sync_texts;
using network_sync_detail::SyncConnectionGuard;
using network_sync_detail::both;

namespace {

// A page of deletion records longer than this is refused as invalid. Exactly 64 records still
// pass.
constexpr std::size_t kDeletionPage = 64;
// The limit holds for each call of `recordPending`, so one exchange writes at most 6 "push" and 6
// "pull" records.
constexpr int kPendingRecords = 6;

using ClientIdentity = std::weak_ptr<const void>;
using IdentityLess = std::owner_less<ClientIdentity>;

// Weak pointers, so that a waiting or running entry does not by itself keep either connection
// alive. They also keep the control block, so the identity of a connection that has gone cannot be
// taken by a new one while the key exists.
struct PairKey {
  ClientIdentity first, second;
};
// Orders by `first`, then by `second`. Ownership is compared, not the address held, so the order
// stays the same after a connection expires, which a map key must guarantee.
struct PairLess {
  bool operator()(const PairKey& a, const PairKey& b) const {
    IdentityLess less;
    if (less(a.first, b.first)) return true;
    if (less(b.first, a.first)) return false;
    return less(a.second, b.second);
  }
};
struct Running {
  // Tickets handed out start at 1, so the 0 of a default entry matches no caller.
  std::uint64_t ticket = 0;
  Completer<void> done;
};
std::uint64_t nextTicket() {
  static std::uint64_t ticket = 0;
  return ++ticket;
}
// Holds, for each pair, the latest caller of `exchange`. Earlier callers of the same pair are
// reached only through the `done` which their follower took before replacing the entry.
std::map<PairKey, Running, PairLess>& exchanges() {
  static std::map<PairKey, Running, PairLess> map;
  return map;
}
// The conversion to `const void` shares the control block of `api`, so each shared pointer to the
// same connection gives an equal identity.
ClientIdentity identityOf(const std::shared_ptr<KorvelApi>& api) { return std::shared_ptr<const void>(api); }

// The local side's own diagnostics win over the remote side's; the current global ones serve only
// when neither side has any.
std::shared_ptr<KorvelDiagnostics> diagnosticsOf(const std::shared_ptr<KorvelApi>& local,
                                                 const std::shared_ptr<KorvelApi>& remote) {
  if (local->diagnostics) return local->diagnostics;
  if (remote->diagnostics) return remote->diagnostics;
  return KorvelDiagnostics::current();
}

// A catalog reply as its list of maps; a missing list counts as empty.
Json catalogMaps(const Json& reply) {
  Json out = Json::array();
  for (const Json& entry : arr(reply))
    if (entry.is_object()) out.push_back(entry);
  return out;
}

// Only a value equal to false marks an entry as not ready.
bool assetsReady(const Json& entry) { return !fieldEquals(entry, "assets_ready", false); }

// Keeps the first of each and the order they came in: "B", "A", "B" gives "B", "A".
std::vector<std::string> distinct(const std::vector<std::string>& items) {
  std::vector<std::string> out;
  for (const auto& item : items)
    if (std::find(out.begin(), out.end(), item) == out.end()) out.push_back(item);
  return out;
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

// The state of one exchange. Shared, so that the settings step, which may outlive a failed
// exchange, still has everything it writes to.
struct ExchangeRun {
  std::shared_ptr<KorvelApi> local, remote;
  SyncConnectionGuard localGuard, remoteGuard;
  std::function<bool()> goOn;
  SyncExchangeOptions options;
  std::shared_ptr<KorvelDiagnostics> diagnostics;
  Json localConfig, remoteConfig;
  bool projectsChanged = false;
  bool settingsChanged = false;
  bool settledCalled = false;
  bool interrupted = false;
  // The id of each record either side offered in a valid page, including those that were then
  // refused or passed over.
  std::set<std::string> deletionIds;
  std::int64_t archivedProjects = 0;
  std::set<std::string> refusedDeletionIds;
  // Names shown to the user. The settings step adds its two fixed names while the copies run;
  // names of failed copies follow after the four passes.
  std::vector<std::string> failed;
  std::vector<std::string> repairNames;
  Json localCatalog = Json::array(), remoteCatalog = Json::array();

  // `local` and `remote` copy the arguments before the guards move from them. Members are
  // initialized in the order they are declared, so declaring the guards first would leave both
  // connections null.
  ExchangeRun(std::shared_ptr<KorvelApi> l, std::shared_ptr<KorvelApi> r)
      : local(l), remote(r), localGuard(std::move(l)), remoteGuard(std::move(r)) {}

  // The guards answer by throwing. It is called after nearly every wait, so that a reply is not
  // acted on once either connection has changed.
  void check() const {
    localGuard.check();
    remoteGuard.check();
  }
  std::string peerText() const { return remote->workspace ? *remote->workspace : remote->base; }
  // Used for the sync state and the pending records, where the caller may set another name for the
  // peer. The catalog and plan records use `peerText` regardless.
  std::string statePeer() const { return options.diagnosticsPeer ? *options.diagnosticsPeer : peerText(); }
  // Finds the items by their exact text, so these two names must stay equal to the ones
  // `settingsStep` adds.
  bool settingsPending() const {
    return std::find(failed.begin(), failed.end(), "Caption settings") != failed.end() ||
           std::find(failed.begin(), failed.end(), "Creator profile") != failed.end();
  }
  void record(const char* name, Json fields) const {
    if (diagnostics) diagnostics->record(name, fields);
  }
  // None means that the caller keeps no catalog of this device or has none at hand; the catalog is
  // then requested from the local side.
  std::optional<Json> knownLocalCatalog() const {
    if (!options.currentLocalCatalog) return std::nullopt;
    return options.currentLocalCatalog();
  }
};

// The exchange retry: the shared retry rule with both guards checked around each attempt.
template <typename T>
Task<T> retried(std::shared_ptr<ExchangeRun> run, std::function<Task<T>()> action) {
  return network_sync_detail::guardedRetry<T>([run] { run->check(); }, std::move(action));
}

Task<Json> readCatalog(std::shared_ptr<ExchangeRun> run, std::shared_ptr<KorvelApi> api) {
  std::function<Task<Json>()> reading = [api] { return api->get("/network/catalog"); };
  auto retrying = retried<Json>(run, std::move(reading));
  const Json reply = co_await std::move(retrying);
  co_return catalogMaps(reply);
}

Task<Json> postSettings(std::shared_ptr<ExchangeRun> run, std::shared_ptr<KorvelApi> api, std::string path,
                        Json body) {
  // Set before the request, not after the reply: a write that fails may still have reached the
  // side, and the caller must then learn that the settings could have changed.
  run->settingsChanged = true;
  std::function<Task<Json>()> posting = [api, path, body] { return api->post(path, body); };
  auto retrying = retried<Json>(run, std::move(posting));
  Json reply = co_await std::move(retrying);
  co_return reply;
}

bool lowerHexDigest(const Json& value) {
  if (!value.is_string()) return false;
  const auto& digest = value.get_ref<const std::string&>();
  return digest.size() == 64 &&
         std::all_of(digest.begin(), digest.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Brings the creator profiles of both sides together. When both sides give summaries, equal
// digests end the step without reading either profile. Otherwise both are read and merged, the
// merged form is written to each side that differs from it, and the replies are merged once more
// for a possible second write.
Task<> profileStep(std::shared_ptr<ExchangeRun> run) {
  auto local = run->local, remote = run->remote;
  if (strictInteger(field(run->localConfig, "creator_profile_summary_version")) == 1 &&
      strictInteger(field(run->remoteConfig, "creator_profile_summary_version")) == 1) {
    auto localSummary = local->get("/creator/profile", KorvelQuery{{"summary", "1"}});
    auto remoteSummary = remote->get("/creator/profile", KorvelQuery{{"summary", "1"}});
    const Json a = co_await std::move(localSummary);
    const Json b = co_await std::move(remoteSummary);
    run->check();
    // Only the exact lowercase form counts; anything else reads both profiles.
    if (a.is_object() && b.is_object() && lowerHexDigest(field(a, "digest")) && field(b, "digest") == field(a, "digest"))
      co_return;
  }
  auto localReading = local->get("/creator/profile");
  auto remoteReading = remote->get("/creator/profile");
  const Json localProfile = co_await std::move(localReading);
  const Json remoteProfile = co_await std::move(remoteReading);
  run->check();
  const Json merged = mergeCreatorProfiles(localProfile, remoteProfile);
  const std::string mergedText = canonicalJsonText(merged);

  // What each side is known to hold: first the profile as read, then the reply to its write. A
  // side already equal to the merged form is not written and keeps its first value.
  Json kept[2] = {localProfile, remoteProfile};
  std::optional<Task<Json>> posts[2];
  const std::shared_ptr<KorvelApi> sides[2] = {local, remote};
  // The comparison uses the normalized form, so a difference in form alone causes no write. Both
  // writes are started here, before either is awaited.
  for (int i = 0; i < 2; ++i)
    if (canonicalJsonText(normalizeCreatorProfile(kept[i])) != mergedText)
      posts[i].emplace(postSettings(run, sides[i], "/creator/profile", merged));
  // The failure is held back until both writes have ended, so that neither is left running when
  // the step throws. If both fail, the first one is reported.
  std::exception_ptr postFailure;
  for (int i = 0; i < 2; ++i) {
    if (!posts[i]) continue;
    try {
      kept[i] = co_await std::move(*posts[i]);
    } catch (...) {
      if (!postFailure) postFailure = std::current_exception();
    }
  }
  if (postFailure) std::rethrow_exception(postFailure);
  run->check();

  // A side may answer with more than it was sent, for instance after an edit made since the read.
  // Merging the two replies catches that, and only a side that differs from the new result is
  // written again. There is no third round; a later exchange takes up what changes after this.
  const Json again = mergeCreatorProfiles(kept[0], kept[1]);
  const std::string againText = canonicalJsonText(again);
  for (int i = 0; i < 2; ++i) {
    if (canonicalJsonText(normalizeCreatorProfile(kept[i])) == againText) continue;
    auto posting = postSettings(run, sides[i], "/creator/profile", again);
    co_await std::move(posting);
  }
}

Task<> captionStep(std::shared_ptr<ExchangeRun> run) {
  // Both requests are under way before either is awaited, the local one first.
  auto localReading = run->local->get("/caption/settings");
  auto remoteReading = run->remote->get("/caption/settings");
  auto reading = both<Json>(std::move(localReading), std::move(remoteReading));
  auto [a, b] = co_await std::move(reading);
  run->check();
  // Checked before the comparison, so a malformed reply is never written over the other side's
  // settings.
  if (!a.is_object() || !b.is_object()) throw ApiException("Invalid caption settings.");
  // The settings are not merged; one side's whole object replaces the other's. A negative order
  // writes the remote settings here, a positive one writes the local settings to the remote side,
  // and zero writes nothing.
  const int order = CaptionRules::compareSettings(a, b);
  if (order < 0) {
    auto posting = postSettings(run, run->local, "/caption/settings", b);
    co_await std::move(posting);
  } else if (order > 0) {
    auto posting = postSettings(run, run->remote, "/caption/settings", a);
    co_await std::move(posting);
  }
}

// Never fails: each part that cannot finish becomes a failed item.
Task<> settingsStep(std::shared_ptr<ExchangeRun> run, Completer<void> done) {
  // The profile takes part only when both sides announce exactly version 1. Captions have no such
  // condition, and a failed profile does not keep them from being tried.
  if (strictInteger(field(run->localConfig, "creator_profile_version")) == 1 &&
      strictInteger(field(run->remoteConfig, "creator_profile_version")) == 1) {
    bool failed = false;
    try {
      auto profile = profileStep(run);
      co_await std::move(profile);
    } catch (...) {
      failed = true;
    }
    if (failed) run->failed.push_back("Creator profile");
  }
  bool failed = false;
  try {
    auto captions = captionStep(run);
    co_await std::move(captions);
  } catch (...) {
    failed = true;
  }
  if (failed) run->failed.push_back("Caption settings");
  // Comes last, once both failure names are in `failed`. `runExchange` waits for this before it
  // reads that list, and without it would wait forever.
  done.complete();
}

// Closes a run with the catalogs both sides ended with: it trims the ledger, asks whether to go
// on, and reports the result to the caller. The ledger is trimmed even when the answer is to stop;
// the report is then left out and the run is marked as interrupted.
void settle(const std::shared_ptr<ExchangeRun>& run, const Json& localCatalog, const Json& remoteCatalog) {
  run->check();
  // Only what this device still holds can be removed by a deletion: the rest is forgotten.
  if (run->options.ledger) {
    std::set<std::string> origins;
    for (const Json& entry : arr(localCatalog))
      if (field(entry, "origin").is_string()) origins.insert(entry["origin"].get<std::string>());
    run->options.ledger->keepOnly(origins);
  }
  if (!run->goOn()) {
    run->interrupted = true;
    return;
  }
  if (!run->options.onSettled || run->settledCalled) return;
  // Set before the callback runs, so one run reports at most once even if the callback throws.
  run->settledCalled = true;
  SyncExchangeResult result;
  result.localCatalog = cloneKorvelValue(localCatalog);
  result.remoteCatalog = cloneKorvelValue(remoteCatalog);
  result.projectsChanged = run->projectsChanged;
  result.settingsChanged = run->settingsChanged;
  result.deletionIds = run->deletionIds;
  result.archivedProjects = run->archivedProjects;
  result.refusedDeletionIds = run->refusedDeletionIds;
  run->options.onSettled(result);
}

// The first reason that applies wins: a copy on either side with assets not ready, then no copy of
// that origin on the other side, then usage the other copies do not know, then the revision
// itself. So a ready entry whose origin has two copies over there, one of them not ready, gives
// "asset_repair".
std::string pendingReason(const Json& entry, const Json& other) {
  std::vector<const Json*> same;
  for (const Json& candidate : arr(other))
    if (field(candidate, "origin") == field(entry, "origin")) same.push_back(&candidate);
  if (!assetsReady(entry)) return "asset_repair";
  for (const Json* candidate : same)
    if (!assetsReady(*candidate)) return "asset_repair";
  if (same.empty()) return "missing_origin";
  for (const Json* candidate : same)
    if (!NetworkSync::knowsUsage(entry, *candidate)) return "usage";
  return "revision";
}

// Records the entries of `mine` whose revision `theirs` does not know. Known entries do not count
// toward the limit. "revision_count" is the number of copies the other side has of the same
// origin, 0 when the origin is missing there.
void recordPending(const std::shared_ptr<ExchangeRun>& run, const Json& mine, const Json& theirs,
                   const char* direction) {
  int recorded = 0;
  for (const Json& entry : arr(mine)) {
    if (recorded >= kPendingRecords) return;
    if (NetworkSync::knowsRevision(entry, theirs)) continue;
    ++recorded;
    std::int64_t count = 0;
    for (const Json& candidate : arr(theirs)) count += field(candidate, "origin") == field(entry, "origin") ? 1 : 0;
    run->record("sync.pending_revision", Json{{"peer", KorvelDiagnostics::id(run->statePeer())},
                                              {"project", KorvelDiagnostics::id(field(entry, "origin"))},
                                              {"direction", direction},
                                              {"reason", pendingReason(entry, theirs)},
                                              {"revision_count", count}});
  }
}

// The journal identity a side gives in its "/config", when it is one; none otherwise.
std::optional<std::string> journalIdentity(const Json& config) {
  // "abc-1234" has 8 characters and passes; "abc-123" has 7 and gives no identity, so no receipts
  // are exchanged under it.
  static const KorvelRegex& pattern = korvelPattern<"^[a-zA-Z0-9_-]{8,100}$">();
  const Json& id = field(config, "edit_journal_id");
  if (!id.is_string() || !pattern.test(id.get<std::string>())) return std::nullopt;
  return id.get<std::string>();
}

bool keepsDeletionReceipts(const Json& config) {
  return strictInteger(field(config, "network_deletion_receipts_version")) == 1;
}

// The revisions this device's copies are at, by origin.
std::map<std::string, std::set<std::string>> revisionsByOrigin(const Json& catalog) {
  // An origin can have several copies here at different revisions, hence the set. An entry without
  // a text origin and revision is left out, so no deletion can be judged to cover it.
  std::map<std::string, std::set<std::string>> out;
  for (const Json& entry : arr(catalog))
    if (field(entry, "origin").is_string() && field(entry, "revision").is_string())
      out[entry["origin"].get<std::string>()].insert(entry["revision"].get<std::string>());
  return out;
}

// A remote deletion is accepted only when the peer held what it would remove: every copy here that
// it covers is at a revision the peer held; one that covers no copy here must name a revision the
// peer held. Anything else is not stored, so it neither removes nor fences anything; it is refused
// when it would have removed a copy here, and passed over when there was nothing here to remove.
enum class RemoteDeletion { accepted, refused, passedOver };

// Example: the copies here are at r1 and r2, and the ledger has only r1 as held by the peer. A
// record for r1 and r3 is accepted, since r2 is not covered; one for r1 and r2 is refused because
// of r2. A record for r9 alone covers nothing here and is passed over. Without a ledger nothing
// counts as held, so nothing is accepted.
RemoteDeletion judgeRemoteDeletion(const Json& record, const std::map<std::string, std::set<std::string>>& local,
                                   const SyncPeerLedger* ledger) {
  const Json& origin = field(record, "origin");
  if (!origin.is_string()) return RemoteDeletion::passedOver;
  std::set<std::string> covered;
  for (const Json& revision : arr(field(record, "revisions")))
    if (revision.is_string()) covered.insert(revision.get<std::string>());
  const std::string& o = origin.get_ref<const std::string&>();
  bool coversCopy = false;
  bool allHeld = true;
  if (const auto here = local.find(o); here != local.end())
    for (const std::string& revision : here->second) {
      if (!covered.contains(revision)) continue;
      coversCopy = true;
      if (!ledger || !ledger->held(o, revision)) allHeld = false;
    }
  // A copy at stake decides alone: a covered copy the peer never held is refused even if the
  // record also names other revisions it did hold.
  if (coversCopy) return allHeld ? RemoteDeletion::accepted : RemoteDeletion::refused;
  const bool held =
      ledger && std::any_of(covered.begin(), covered.end(), [&](const std::string& r) { return ledger->held(o, r); });
  return held ? RemoteDeletion::accepted : RemoteDeletion::passedOver;
}

// Delivers the deletion records of one side to the other, page by page. A source that keeps
// receipts serves only what the target has not confirmed and is told what it now holds. False:
// told to stop.
Task<bool> deliverDeletions(std::shared_ptr<ExchangeRun> run, std::shared_ptr<KorvelApi> source,
                            std::shared_ptr<KorvelApi> target) {
  // Compares the connections themselves. Incoming records are judged against this device's copies
  // and counted as archived; outgoing ones are neither.
  const bool incoming = source == run->remote;
  const Json& sourceConfig = incoming ? run->remoteConfig : run->localConfig;
  const Json& targetConfig = incoming ? run->localConfig : run->remoteConfig;
  const std::optional<std::string> targetId = journalIdentity(targetConfig);
  const std::optional<std::string> sourceId = journalIdentity(sourceConfig);
  // A receipt needs a name for the peer, so the target must give a valid identity. Two equal
  // identities turn receipts off in both directions. A source without an identity of its own can
  // still be told about the target, since absent and present differ.
  const bool sourceReceipts = keepsDeletionReceipts(sourceConfig) && targetId && targetId != sourceId;
  const bool targetReceipts = keepsDeletionReceipts(targetConfig) && sourceId && targetId != sourceId;
  // This device's copies are read once, for the first page that holds any record: a quiet
  // exchange, which has none, does not read the whole catalog for nothing.
  std::optional<std::map<std::string, std::set<std::string>>> localRevisions;
  if (sourceReceipts) {
    // The source learns of the target before it holds anything, so that no record is pruned there
    // before this target was offered it.
    auto telling = source->post("/network/deletions/ack", Json{{"peer", *targetId}, {"ids", Json::array()}});
    co_await std::move(telling);
    run->check();
  }
  // The empty text sorts before every id, so the first page starts at the beginning. The cursor is
  // not kept between runs; only receipts spare the records already confirmed.
  std::string cursor;
  while (true) {
    run->check();
    // Asked before each page, so a stop falls between batches here. Pages already delivered stay
    // delivered.
    if (!run->goOn()) co_return false;
    KorvelQuery query{{"after", cursor}};
    if (sourceReceipts) query.emplace_back("peer", *targetId);
    auto reading = source->get("/network/deletions", query);
    const Json page = co_await std::move(reading);
    run->check();
    const Json& events = field(page, "events");
    if (!events.is_array()) throw ApiException(kInvalidDeletionPage);
    // Only an empty page ends the delivery, not a short one. With 70 records in pages of 64, the
    // reads give 64, 6 and 0.
    if (events.empty()) co_return true;
    if (events.size() > kDeletionPage) throw ApiException(kInvalidDeletionPage);
    std::vector<std::string> ids;
    std::set<std::string> seen;
    for (const Json& event : events) {
      const Json& id = field(event, "id");
      if (!id.is_string()) throw ApiException(kInvalidDeletionPage);
      const std::string text = id.get<std::string>();
      // Each id must sort after the cursor and appear once in its page, so every page moves the
      // cursor forward and the loop cannot circle. The order inside a page is free: after "b", a
      // page of "d", "c" passes and the cursor becomes "d". An empty id never passes.
      if (text <= cursor || !seen.insert(text).second) throw ApiException(kInvalidDeletionPage);
      ids.push_back(text);
    }
    run->deletionIds.insert(ids.begin(), ids.end());

    if (incoming && !localRevisions) {
      std::optional<Json> known = run->knownLocalCatalog();
      if (!known) {
        auto reading = run->local->get("/network/catalog");
        known = co_await std::move(reading);
        run->check();
      }
      localRevisions = revisionsByOrigin(catalogMaps(*known));
    }
    Json accepted = Json::array();
    std::vector<std::string> acceptedIds;
    for (const Json& event : events) {
      // Judging protects the copies on this device, so it applies only to incoming records.
      // Outgoing ones are all passed on.
      if (incoming) {
        const RemoteDeletion judged = judgeRemoteDeletion(event, *localRevisions, run->options.ledger.get());
        if (judged == RemoteDeletion::refused) run->refusedDeletionIds.insert(event["id"].get<std::string>());
        if (judged != RemoteDeletion::accepted) continue;
      }
      accepted.push_back(event);
      acceptedIds.push_back(event["id"].get<std::string>());
    }
    if (!accepted.empty()) {
      std::function<bool()> goOn = [run] {
        run->check();
        return run->goOn();
      };
      auto delivering = NetworkSync::deliverDeletionBatch_(target, std::move(accepted), std::move(goOn));
      const Json reply = co_await std::move(delivering);
      run->check();
      // Counted before the confirmation is checked, so copies that were removed are still noted
      // when the next lines throw.
      const Json& removed = arr(field(reply, "removed_ids"));
      if (!removed.empty()) run->projectsChanged = true;
      if (incoming) run->archivedProjects += std::int64_t(removed.size());
      const Json& stored = field(reply, "stored_ids");
      if (!stored.is_array()) throw ApiException(kDeletionsNotConfirmed);
      std::set<std::string> confirmed;
      for (const Json& id : stored)
        if (id.is_string()) confirmed.insert(id.get<std::string>());
      // Every record sent must be named as stored. One missing id fails the exchange before the
      // source gets its receipt, so that the source still has the page to offer next time.
      for (const auto& id : acceptedIds)
        if (!confirmed.contains(id)) throw ApiException(kDeletionsNotConfirmed);
      // The target holds them now, and the source had them: neither is sent them again.
      if (targetReceipts) {
        auto telling = target->post("/network/deletions/ack", Json{{"peer", *sourceId}, {"ids", acceptedIds}});
        co_await std::move(telling);
        run->check();
      }
    }
    // Sent only after the target confirmed what it was given. `ids` is the whole page, including
    // the records that were refused or passed over here.
    if (sourceReceipts) {
      auto telling = source->post("/network/deletions/ack", Json{{"peer", *targetId}, {"ids", ids}});
      co_await std::move(telling);
      run->check();
    }
    cursor = *std::max_element(ids.begin(), ids.end());
  }
}

// Records in the run's ledger every copy between its two sides while the run lasts.
struct LedgerListener {
  // Stays 0 when the run has no ledger; the destructor then has nothing to remove.
  std::uint64_t id = 0;
  explicit LedgerListener(const std::shared_ptr<ExchangeRun>& run) {
    if (!run->options.ledger) return;
    // The listener holds the ledger weakly and so does not extend its life. The two raw pointers
    // below are only compared, never followed.
    std::weak_ptr<SyncPeerLedger> ledger = run->options.ledger;
    const KorvelApi* local = run->local.get();
    const KorvelApi* remote = run->remote.get();
    // Commits of other exchanges arrive here too, so both ends are compared with this run's two
    // sides. Either direction counts, because after a copy both sides hold the revision.
    id = NetworkSync::listenToCommits([ledger, local, remote](const KorvelApi& source, const KorvelApi& target,
                                                             const std::string& origin, const std::string& revision) {
      const bool between = (&source == local && &target == remote) || (&source == remote && &target == local);
      if (auto held = ledger.lock(); held && between) held->record(origin, revision);
    });
  }
  // Runs however `runExchange` ends, by return or by exception, so no listener outlives its run.
  ~LedgerListener() {
    if (id) NetworkSync::stopListeningToCommits(id);
  }
  // A copy would carry the same id and remove the listener while the first object still needs it.
  LedgerListener(const LedgerListener&) = delete;
  LedgerListener& operator=(const LedgerListener&) = delete;
};

// Carries out the numbered steps for one pair. Deletions come before the catalogs, so the plan
// rests on what both sides hold after them. The settings run beside the copies and are waited for
// before any result is reported. A failed copy or settings item is collected and thrown at the
// end, after `settle` and the state record, whereas a failed catalog read or changed connection
// ends the run at once.
Task<SyncExchangeOutcome> runExchange(std::shared_ptr<ExchangeRun> run) {
  auto local = run->local, remote = run->remote;
  const LedgerListener listening(run);
  // 1. Configs.
  {
    auto localReading = local->get("/config");
    auto remoteReading = remote->get("/config");
    auto reading = both<Json>(std::move(localReading), std::move(remoteReading));
    auto configs = co_await std::move(reading);
    run->localConfig = std::move(configs.first);
    run->remoteConfig = std::move(configs.second);
  }
  run->check();
  // Stands before the first write of the run, so sides whose configs are turned down have received
  // nothing yet.
  NetworkSync::requireGuardedConfigs({run->localConfig, run->remoteConfig});

  // 2. Deletions, local to remote, then remote to local.
  if (strictInteger(field(run->localConfig, "network_deletions_version")) == 1 &&
      strictInteger(field(run->remoteConfig, "network_deletions_version")) == 1) {
    // The second delivery starts only after the first has finished, and a stop in either one ends
    // the exchange before settings or copies begin.
    for (const auto& [source, target] : {std::pair{local, remote}, std::pair{remote, local}}) {
      auto delivering = deliverDeletions(run, source, target);
      if (!(co_await std::move(delivering))) {
        // Stopped before a page: nothing is settled, and the caller must not count it as synced.
        run->diagnostics->recordSyncState(run->statePeer(), 0, 0, 0, false, "interrupted");
        co_return SyncExchangeOutcome::interrupted;
      }
    }
  }

  // 3. Settings, beside the catalogs and copies; it owns its share of the run.
  Completer<void> settingsDone;
  // Started but not awaited, so a copy that throws neither cancels it nor waits for it. Its end is
  // seen only through `settingsDone`, and its results through the shared run.
  auto settings = settingsStep(run, settingsDone);
  (void)settings;

  // 4. Catalogs.
  run->check();
  {
    // The remote read starts first and runs while the local catalog is obtained, whether that
    // comes from the caller or from a request.
    std::function<Task<Json>()> readRemote = [remote] { return remote->get("/network/catalog"); };
    auto remoteReading = NetworkSync::retry_<Json>(std::move(readRemote));
    // Taken when the peer's read starts, as a read of it beside the peer's would answer.
    if (std::optional<Json> known = run->knownLocalCatalog()) {
      const Json b = co_await std::move(remoteReading);
      run->check();
      run->remoteCatalog = catalogMaps(b);
      run->localCatalog = catalogMaps(*known);
    } else {
      std::function<Task<Json>()> readLocal = [local] { return local->get("/network/catalog"); };
      auto localReading = NetworkSync::retry_<Json>(std::move(readLocal));
      auto reading = both<Json>(std::move(localReading), std::move(remoteReading));
      auto [a, b] = co_await std::move(reading);
      run->check();
      run->localCatalog = catalogMaps(a);
      run->remoteCatalog = catalogMaps(b);
    }
  }
  const std::string hashedPeer = KorvelDiagnostics::id(run->peerText());
  run->record("sync.catalog", Json{{"peer", hashedPeer},
                                   {"local_projects", std::int64_t(run->localCatalog.size())},
                                   {"remote_projects", std::int64_t(run->remoteCatalog.size())}});

  // 5. Adoption of this device's never-shared copies that equal a remote project.
  if (local->localStore) {
    // Legacy copies are matched with remote projects by `id`, not by origin. With no legacy entry,
    // or none the remote side also has, nothing is fetched or posted.
    std::set<std::string> legacy;
    for (const Json& entry : run->localCatalog)
      if (fieldIsTrue(entry, "legacy") && field(entry, "id").is_string()) legacy.insert(entry["id"].get<std::string>());
    if (!legacy.empty()) {
      Json projects = Json::array();
      for (const Json& entry : run->remoteCatalog) {
        if (!field(entry, "id").is_string() || !legacy.contains(entry["id"].get<std::string>())) continue;
        const std::string path = korvelPath({"projects", entry["id"].get<std::string>()});
        std::function<Task<Json>()> reading = [remote, path] { return remote->get(path); };
        auto retrying = retried<Json>(run, std::move(reading));
        const Json project = co_await std::move(retrying);
        // One unusable project ends the exchange before the adoption is posted, so a partial set
        // is never adopted.
        if (!project.is_object()) throw ApiException(kDifferentSlideshow);
        projects.push_back(cloneKorvelValue(project));
      }
      if (!projects.empty()) {
        // The remote side sent these whole: it held them at the revisions its catalog gives.
        if (run->options.ledger)
          for (const Json& entry : run->remoteCatalog)
            if (field(entry, "id").is_string() && legacy.contains(entry["id"].get<std::string>()))
              run->options.ledger->record(text(entry, "origin"), text(entry, "revision"));
        Json body = Json::object();
        body["network_snapshot_guard_version"] = 1;
        body["catalog"] = run->remoteCatalog;
        body["projects"] = std::move(projects);
        auto adopting = local->post("/network/adopt", std::move(body));
        co_await std::move(adopting);
        run->check();
        run->projectsChanged = true;
        // Adoption changes what this device holds, and the plan below must compare the new
        // entries. The old list would still show the adopted copies as legacy ones.
        auto rereading = local->get("/network/catalog");
        run->localCatalog = catalogMaps(co_await std::move(rereading));
        run->check();
      }
    }
  }

  // 6. Plan.
  std::int64_t total = 0;
  // Counts the entries each side has that the other does not know. If 1 remote entry is unknown
  // here and 2 local ones are unknown there, the total is 3, which is also the number the copy
  // progress is planned with.
  for (const Json& entry : run->remoteCatalog) total += NetworkSync::knowsRevision(entry, run->localCatalog) ? 0 : 1;
  for (const Json& entry : run->localCatalog) total += NetworkSync::knowsRevision(entry, run->remoteCatalog) ? 0 : 1;
  run->record("sync.plan", Json{{"peer", hashedPeer}, {"changed_projects", total}});

  // 7. Nothing to copy.
  if (total == 0) {
    // Even without copies the settings may still be running, and their failures decide both the
    // state and the outcome below.
    auto waiting = settingsDone.wait();
    co_await std::move(waiting);
    run->check();
    settle(run, run->localCatalog, run->remoteCatalog);
    const bool pending = run->settingsPending();
    run->diagnostics->recordSyncState(run->statePeer(), 0, 0, 0, pending,
                                      run->failed.empty() ? "converged" : "settings_pending");
    // No copy has run on this path, so whatever is in `failed` came from the settings step. It is
    // thrown only after the catalogs were settled and the state recorded.
    if (!run->failed.empty()) throw SyncIncompleteException(kSettingsOnly, 0, true);
    co_return run->interrupted ? SyncExchangeOutcome::interrupted : SyncExchangeOutcome::settled;
  }

  // 8. Copies in four passes.
  std::set<std::string> localOrigins, shared;
  // Example: local origins A and B, remote origins B and C make B shared. The passes then push B,
  // pull B, pull C, and finally push from the whole local catalog, which includes A.
  for (const Json& entry : run->localCatalog) localOrigins.insert(text(entry, "origin"));
  for (const Json& entry : run->remoteCatalog)
    if (field(entry, "origin").is_string() && localOrigins.contains(entry["origin"].get<std::string>()))
      shared.insert(entry["origin"].get<std::string>());
  auto isShared = [&shared](const Json& entry) {
    return field(entry, "origin").is_string() && shared.contains(entry["origin"].get<std::string>());
  };
  auto select = [](const Json& entries, auto keep) {
    Json out = Json::array();
    for (const Json& entry : entries)
      if (keep(entry)) out.push_back(entry);
    return out;
  };
  // One state for all four passes, so progress, changes and failures add up across them instead of
  // starting again with each pass.
  auto copy = std::make_shared<SyncCopyState>();
  copy->planned = total;
  copy->onProgress = run->options.onProgress;
  copy->continueTest = run->goOn;
  auto pass = [run, copy](std::shared_ptr<KorvelApi> source, std::shared_ptr<KorvelApi> target, Json entries,
                          Json targetCatalog) {
    return NetworkSync::copyEntries(copy, std::move(source), std::move(target), std::move(entries),
                                    std::move(targetCatalog));
  };
  {
    auto pushing = pass(local, remote, select(run->localCatalog, isShared), run->remoteCatalog);
    co_await std::move(pushing);
  }
  {
    // The first push may have changed the remote side, so both catalogs are read anew before
    // pulling.
    auto remoteReading = readCatalog(run, remote);
    const Json remoteNow = co_await std::move(remoteReading);
    auto localReading = readCatalog(run, local);
    const Json localNow = co_await std::move(localReading);
    auto pulling = pass(remote, local, select(remoteNow, isShared), localNow);
    co_await std::move(pulling);
    // The pull just made may have changed this device, so its catalog is read again as the target
    // of the next pass. The remote list is used again as it was. `shared` still dates from the
    // start, so an origin that has appeared since counts as new.
    auto localAgain = readCatalog(run, local);
    const Json localLater = co_await std::move(localAgain);
    auto pullingNew = pass(remote, local, select(remoteNow, [&](const Json& e) { return !isShared(e); }), localLater);
    co_await std::move(pullingNew);
  }
  {
    // The last pass offers everything this device now has, including what the pulls brought,
    // against a remote catalog read just before.
    auto localReading = readCatalog(run, local);
    run->localCatalog = co_await std::move(localReading);
    auto remoteReading = readCatalog(run, remote);
    const Json remoteNow = co_await std::move(remoteReading);
    auto pushingRest = pass(local, remote, run->localCatalog, remoteNow);
    co_await std::move(pushingRest);
  }
  // Keeps a change already noted by the deletions or the adoption, even when no copy changed
  // anything.
  run->projectsChanged = run->projectsChanged || copy->changed;
  for (const auto& failure : copy->failures) run->failed.push_back(failure);
  for (const auto& name : copy->repairNames)
    if (std::find(run->repairNames.begin(), run->repairNames.end(), name) == run->repairNames.end())
      run->repairNames.push_back(name);

  // 9. The settings step ends.
  {
    // The settings step may still add to `failed`, so the list must not be read for the report
    // before this.
    auto waiting = settingsDone.wait();
    co_await std::move(waiting);
  }

  // 10. Final catalogs.
  auto localFinal = readCatalog(run, local);
  auto remoteFinal = readCatalog(run, remote);
  auto finalReading = both<Json>(std::move(localFinal), std::move(remoteFinal));
  auto [finalLocal, finalRemote] = co_await std::move(finalReading);
  settle(run, finalLocal, finalRemote);

  // 11. State.
  const SyncPendingState state = NetworkSync::pendingState(finalLocal, finalRemote);
  const bool pending = run->settingsPending();
  // The first match wins. A blocked copy hides pending settings, and pending settings hide pending
  // transfers: with 0 blocked, settings pending and 3 transfers left, the reason is
  // "settings_pending".
  const char* reason = state.blocked > 0                                  ? "asset_repair"
                       : pending                                          ? "settings_pending"
                       : state.localPending + state.remotePending > 0 ? "transfers_pending"
                                                                          : "converged";
  run->diagnostics->recordSyncState(run->statePeer(), state.localPending, state.remotePending, state.blocked, pending,
                                    reason);
  recordPending(run, finalLocal, finalRemote, "push");
  recordPending(run, finalRemote, finalLocal, "pull");

  // 12. Finish.
  const std::vector<std::string> items = distinct(run->failed);
  // The repair message needs both a name collected while copying and a copy still blocked in the
  // final catalogs. If names were collected but nothing is blocked any more, they are dropped, and
  // without other failed items the exchange ends normally.
  if (run->repairNames.empty() || state.blocked == 0) {
    if (!items.empty())
      throw SyncIncompleteException("Some items could not sync: " + joined(items) +
                                        ". Completed transfers were kept; sync again to resume only missing files.",
                                    0, pending);
  } else {
    std::string message = "Some saved copies need image repair: " + joined(run->repairNames) +
                          ". A referenced photo or saved history image is missing or damaged on its source. Other "
                          "transfers were kept. Restore the missing files or reconnect a complete copy; incomplete "
                          "copies are not repeatedly downloaded.";
    if (!items.empty()) message += " Other items could not sync: " + joined(items) + ".";
    throw SyncIncompleteException(message, state.blocked, pending);
  }
  // Reached only without failures: an exchange that was interrupted and also had failed items
  // throws instead.
  co_return run->interrupted ? SyncExchangeOutcome::interrupted : SyncExchangeOutcome::settled;
}

}  // namespace

// Lets the exchanges of one pair run one after another, in the order they were called, and cleans
// up behind each one whether it succeeds or fails.
Task<SyncExchangeOutcome> NetworkSync::exchange(std::shared_ptr<KorvelApi> local, std::shared_ptr<KorvelApi> remote,
                                                SyncExchangeOptions options) {
  // Taken before any waiting, so a connection that changes while this call is queued is noticed
  // when its turn comes.
  SyncConnectionGuard localGuard(local), remoteGuard(remote);
  const PairKey key{identityOf(local), identityOf(remote)};
  auto& map = exchanges();
  std::optional<Completer<void>> before;
  // There is no wait between reading the old entry and storing the new one, so each caller follows
  // exactly the one before it. With A running, B waits for A and takes the entry; C then finds B
  // and waits for B, not for A.
  if (auto it = map.find(key); it != map.end()) before = it->second.done;
  const Running mine{nextTicket(), Completer<void>()};
  map[key] = mine;

  std::exception_ptr failure;
  SyncExchangeOutcome outcome = SyncExchangeOutcome::settled;
  // Every failure is caught and thrown again only after the cleanup, since a `done` left
  // incomplete would leave the next caller of the pair waiting forever.
  try {
    if (before) {
      auto waiting = before->wait();
      co_await std::move(waiting);
    }
    localGuard.check();
    remoteGuard.check();
    auto run = std::make_shared<ExchangeRun>(local, remote);
    run->options = std::move(options);
    run->diagnostics = diagnosticsOf(local, remote);
    auto ask = run->options.shouldContinue;
    // A changed connection throws, while a refusal from the caller only returns false and lets the
    // run stop in order. A missing test, or one that gives no answer, means go on.
    run->goOn = [localGuard, remoteGuard, ask] {
      localGuard.check();
      remoteGuard.check();
      if (!ask) return true;
      return ask().value_or(true);
    };
    auto running = runExchange(run);
    outcome = co_await std::move(running);
  } catch (...) {
    failure = std::current_exception();
  }
  // Removes the entry only if it is still this call's own. If ticket 5 ends after ticket 6 has
  // queued, the entry belongs to 6 and must stay, or a seventh caller would start beside it.
  if (auto it = exchanges().find(key); it != exchanges().end() && it->second.ticket == mine.ticket)
    exchanges().erase(it);
  // Completed the same way after a failure, so a failed exchange does not fail the one waiting
  // behind it. This relies on the copy in the map and the one taken as `before` sharing their
  // state with `mine`.
  mine.done.complete();
  if (failure) std::rethrow_exception(failure);
  co_return outcome;
}

namespace {

// A deep copy whose every attempt sends the same bytes.
Json frozenBody(const Json& events) {
  Json body = Json::object();
  body["events"] = cloneKorvelValue(events);
  return body;
}

// With a status, only 408, 425 and 500 to 599 are tried again, and only if no other transport
// failure than a broken connection came with it. Without one, only a broken connection is. So a
// plain 503 or a reset is retried; a 404 and any error that is not an `ApiException` are not.
bool deliveryRetryable(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ApiException& e) {
    const auto transport = e.transportFailure();
    const bool brokenConnection =
        transport == KorvelTransportFailure::reset || transport == KorvelTransportFailure::closedHeader;
    if (e.statusCode()) {
      const int status = *e.statusCode();
      const bool transient = status == 408 || status == 425 || (status >= 500 && status <= 599);
      return transient && (!transport || brokenConnection);
    }
    return brokenConnection;
  } catch (...) {
    return false;
  }
}

// Called only for failures `deliveryRetryable` accepted. With neither a status nor a reset, what
// remains is a closed header, so the last line needs no test.
std::string deliveryReason(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ApiException& e) {
    if (e.statusCode()) return "http_" + std::to_string(*e.statusCode());
    if (e.transportFailure() == KorvelTransportFailure::reset) return "reset";
  } catch (...) {
  }
  return "closed_header";
}

}  // namespace

// Posts one batch of deletion records, with up to two retries. The first attempt uses `target`
// itself; each retry uses a new control channel to the same server, which is closed again before
// the next step. Changed connections and stop requests are checked before and after each attempt
// and take precedence over the failure of the post.
Task<Json> NetworkSync::deliverDeletionBatch_(std::shared_ptr<KorvelApi> target, Json events,
                                              std::function<bool()> goOn) {
  // Built once, outside the loop, so a retry cannot differ from the attempt whose outcome is
  // unknown.
  const Json body = frozenBody(events);
  const SyncConnectionGuard guard(target);
  // A target that handles the path itself has no connection that could break, so its failures are
  // passed on without a retry.
  const bool inProcess = target->handlesLocally("/network/deletions");
  // The value at the start; if it differs at any later check, the delivery ends.
  const bool switchValue = target->remoteWorkspace;
  auto checkStep = [target, guard, switchValue, goOn] {
    guard.check();
    if (target->remoteWorkspace != switchValue || (goOn && !goOn())) throw ApiException(kDeliveryChanged);
  };

  for (int retries = 0;; ++retries) {
    checkStep();
    std::shared_ptr<KorvelApi> client = target;
    std::optional<SyncConnectionGuard> clientGuard;
    if (retries > 0) {
      client = target->createControlChannel();
      // A retry must not share the connection that just failed, so getting no channel, or the same
      // object back, ends the delivery.
      if (!client || client == target) throw ApiException(kDeliveryNotIsolated);
      // The records are meant for one server under one identity. A channel that differs in
      // address, token or fingerprint is closed before anything is sent through it.
      if (client->base != target->base || client->token != target->token || client->fingerprint != target->fingerprint) {
        client->close();
        client->reachabilityHook = nullptr;
        throw ApiException(kDeliveryIdentity);
      }
      client->localStore = target->localStore;
      client->remoteWorkspace = target->remoteWorkspace;
      client->workspace = target->workspace;
      clientGuard.emplace(client);
      auto ownTest = target->reachabilityHook;
      SyncConnectionGuard retryGuard(client);
      // Asks the target's own reachability test first, then repeats the checks, because the
      // connection or the wish to go on may have changed during that wait. Without such a test the
      // answer is true, provided the checks pass.
      client->reachabilityHook = [ownTest, checkStep, retryGuard](std::string base) -> Task<bool> {
        bool answer = true;
        if (ownTest) {
          auto asking = ownTest(base);
          answer = co_await std::move(asking);
        }
        checkStep();
        retryGuard.check();
        co_return answer;
      };
    }
    std::exception_ptr failure;
    Json reply;
    try {
      auto posting = client->write("POST", "/network/deletions", body);
      reply = co_await std::move(posting);
      // A reply that arrives after the connection changed is treated as a failure, not as a
      // confirmation.
      checkStep();
      if (clientGuard) clientGuard->check();
    } catch (...) {
      failure = std::current_exception();
    }
    // The retry client's reachability test holds the client itself; closing breaks that cycle.
    auto closeRetryClient = [&client, retries] {
      if (retries == 0) return;
      client->close();
      client->reachabilityHook = nullptr;
    };
    if (!failure) {
      closeRetryClient();
      co_return reply;
    }
    // Checks again after a failed post, so that a stop or a changed connection is reported instead
    // of the transport error and prevents a retry. The exception is held until the retry client
    // has been closed.
    std::exception_ptr stepFailure;
    try {
      checkStep();
    } catch (...) {
      stepFailure = std::current_exception();
    }
    closeRetryClient();
    if (stepFailure) std::rethrow_exception(stepFailure);
    // `retries` is 0, 1 and 2 for the three attempts; the failure of the third is final.
    if (inProcess || !deliveryRetryable(failure) || retries >= 2) std::rethrow_exception(failure);
    const int n = retries + 1;
    KorvelDiagnostics::current()->record("sync.deletion_retry", Json{{"method", "POST"},
                                                    {"phase", "deletions"},
                                                    {"reason", deliveryReason(failure)},
                                                    {"retry_ms", n * 200}});
    // Waits 200 ms before the second attempt and 400 ms before the third. What changes during the
    // wait is caught by `checkStep` at the top of the loop.
    auto sleeping = appClock().sleep(std::chrono::milliseconds(n * 200));
    co_await std::move(sleeping);
  }
}

// Counts pairs, not calls: several exchanges queued for the same pair share one entry.
std::size_t NetworkSync::runningExchanges_() { return exchanges().size(); }

}  // namespace korvel
