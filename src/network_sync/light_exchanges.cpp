// The small exchanges run between full ones: task-completion records by origin, the metadata of
// edited projects (no image bytes), and the edit journal's field-level events.

#include "network_sync/network_sync.h"
#include "network_sync/sync_connection_guard.h"
#include "network_sync/sync_steps.h"

#include "base/canonical_json.h"
#include "base/json_values.h"
#include "device_backend/task_completion.h"
#include "linking/korvel_diagnostics.h"
#include "sync/project_records.h"

#include <algorithm>
#include <map>
#include <utility>

namespace korvel {

using namespace network_sync_texts;
using network_sync_detail::SyncConnectionGuard;
using network_sync_detail::both;

namespace {

// Each exchange takes two clients, talks to both, and reports whether a side changed. The
// completion and journal calls go through shared(), where a second call for a running ordered pair
// joins that run. Metadata calls instead queue behind one another and each does its own work.
// Three static maps keyed by endpoint pair hold this state without locks, which relies on
// everything running on one event loop. Inside a run, connection checks surround most awaits, and
// a source is sent its acknowledgement only after the target has answered the matching write.
constexpr std::size_t kPage = 64;
constexpr std::size_t kMaxCompletionOrigins = 100'000;

using Identity = std::weak_ptr<const void>;
struct PairKey {
  Identity first, second;
};
// Orders by control block rather than by pointer, so a key keeps its place after its client is
// freed. First and second are compared in turn, so (a, b) and (b, a) are different keys.
struct PairLess {
  bool operator()(const PairKey& a, const PairKey& b) const {
    std::owner_less<Identity> less;
    if (less(a.first, b.first)) return true;
    if (less(b.first, a.first)) return false;
    return less(a.second, b.second);
  }
};
template <typename T>
struct Shared {
  // Tells a run whether the map entry under its key is still its own or belongs to a later call.
  std::uint64_t ticket = 0;
  Completer<T> result;
};
std::uint64_t nextTicket() {
  static std::uint64_t ticket = 0;
  return ++ticket;
}
Identity clientIdentity(const std::shared_ptr<KorvelApi>& api) { return std::shared_ptr<const void>(api); }

// Kept apart from the journal map, so the two kinds of exchange for one pair neither join nor
// block each other.
std::map<PairKey, Shared<bool>, PairLess>& completionExchanges() {
  static std::map<PairKey, Shared<bool>, PairLess> map;
  return map;
}
std::map<PairKey, Shared<bool>, PairLess>& journalExchanges() {
  static std::map<PairKey, Shared<bool>, PairLess> map;
  return map;
}
// Carries no result, because a later metadata call waits here only for its turn and then runs
// itself.
std::map<PairKey, Shared<void>, PairLess>& metadataExchanges() {
  static std::map<PairKey, Shared<void>, PairLess> map;
  return map;
}

// Runs `work` into the pair's shared result and frees the pair when it ends.
Task<> runShared(std::map<PairKey, Shared<bool>, PairLess>* map, PairKey key, Shared<bool> mine, Task<bool> work) {
  std::exception_ptr failure;
  bool result = false;
  try {
    result = co_await std::move(work);
  } catch (...) {
    failure = std::current_exception();
  }
  // The entry goes before the result is delivered, so a waiter that calls again on waking starts a
  // new run instead of joining the finished one.
  if (auto it = map->find(key); it != map->end() && it->second.ticket == mine.ticket) map->erase(it);
  if (failure) mine.result.fail(failure);
  else mine.result.complete(result);
}

// A plain function, not a coroutine: the lookup and the insert happen within the call, with no
// suspension between them where a second call could start a duplicate run. Joined callers receive
// the same result or the same failure.
Task<bool> shared(std::map<PairKey, Shared<bool>, PairLess>& map, PairKey key, std::function<Task<bool>()> start) {
  if (auto it = map.find(key); it != map.end()) return it->second.result.wait();
  Shared<bool> mine{nextTicket(), Completer<bool>()};
  // Must precede start(): work that ends without suspending already looks for this entry to erase
  // it.
  map[key] = mine;
  auto running = runShared(&map, key, mine, start());
  (void)running;
  return mine.result.wait();
}

struct Guards {
  SyncConnectionGuard a, b;
  // Throws if either side fails its check. Callers repeat it after an await because the connection
  // may change while they are suspended.
  void check() const {
    a.check();
    b.check();
  }
};


// ---- Completions ----

struct CompletionMap {
  // Origins in the order first read, each once; every one of them has a record in the map.
  std::vector<std::string> order;
  std::map<std::string, Json> records;
};

// Reads pages until one has a null next. Origins must sort after the cursor the page was asked
// with, so the empty first cursor also rules out an empty origin. Order within a page is not
// checked.
Task<CompletionMap> readCompletions(std::shared_ptr<Guards> guards, std::shared_ptr<KorvelApi> api) {
  CompletionMap map;
  std::string cursor;
  while (true) {
    guards->check();
    auto reading = api->get("/network/completions", KorvelQuery{{"after", cursor}});
    const Json page = co_await std::move(reading);
    guards->check();
    const Json& entries = field(page, "entries");
    if (!page.is_object() || !entries.is_array() || entries.size() > kPage) throw ApiException(kInvalidCompletionResponse);
    for (const Json& entry : entries) {
      const Json& origin = field(entry, "origin");
      if (!entry.is_object() || !origin.is_string() || origin.get<std::string>() <= cursor ||
          !field(entry, "completion").is_object())
        throw ApiException(kInvalidCompletionEntry);
      validateTaskCompletion(entry["completion"]);
      const std::string key = origin.get<std::string>();
      // An origin repeated within a page is listed once, and its later record replaces the earlier
      // one.
      if (!map.records.contains(key)) map.order.push_back(key);
      map.records[key] = mergeTaskCompletion({entry["completion"]});
    }
    const Json& next = field(page, "next");
    if (next.is_null()) co_return map;
    // The cursor must strictly grow, so a repeated page cannot loop forever. The cap applies only
    // while more is announced: with full pages of distinct origins, 1,562 pages give 99,968 and
    // pass, while page 1,563 gives 100,032 and throws if it names a next.
    if (!next.is_string() || next.get<std::string>() <= cursor || map.records.size() > kMaxCompletionOrigins)
      throw ApiException(kInvalidCompletionCursor);
    cursor = next.get<std::string>();
  }
}

// Posts in slices of at most 64, so 130 entries go as 64, 64 and 2, and an empty array sends
// nothing. A failure in a later slice does not take back the earlier ones.
Task<bool> sendCompletions(std::shared_ptr<Guards> guards, std::shared_ptr<KorvelApi> api, Json entries) {
  bool changed = false;
  for (std::size_t start = 0; start < entries.size(); start += kPage) {
    Json slice = Json::array();
    for (std::size_t i = start; i < std::min(entries.size(), start + kPage); ++i) slice.push_back(entries[i]);
    guards->check();
    auto posting = api->post("/network/completions", Json{{"entries", std::move(slice)}});
    const Json reply = co_await std::move(posting);
    guards->check();
    const auto count = strictInteger(field(reply, "changed"));
    if (!reply.is_object() || !count) throw ApiException(kInvalidCompletionAck);
    if (*count > 0) changed = true;
  }
  co_return changed;
}

Task<bool> runCompletions(std::shared_ptr<KorvelApi> a, std::shared_ptr<KorvelApi> b) {
  auto guards = std::make_shared<Guards>(Guards{SyncConnectionGuard(a), SyncConnectionGuard(b)});
  auto reading = both(readCompletions(guards, a), readCompletions(guards, b));
  const auto [mapA, mapB] = co_await std::move(reading);
  Json toA = Json::array(), toB = Json::array();
  for (const auto& origin : mapA.order) {
    const auto other = mapB.records.find(origin);
    // Only origins both sides hold are merged; a record found on one side alone is not sent to the
    // other.
    if (other == mapB.records.end()) continue;
    const Json& mine = mapA.records.at(origin);
    const Json merged = mergeTaskCompletion({mine, other->second});
    validateTaskCompletion(merged);
    const std::string mergedText = canonicalJsonText(merged);
    // Comparing canonical text against the merge means a side that already holds the merged record
    // gets no post. If A equals it and B does not, only B is written.
    if (canonicalJsonText(mine) != mergedText) toA.push_back(Json{{"origin", origin}, {"completion", merged}});
    if (canonicalJsonText(other->second) != mergedText) toB.push_back(Json{{"origin", origin}, {"completion", merged}});
  }
  auto sending = both(sendCompletions(guards, a, std::move(toA)), sendCompletions(guards, b, std::move(toB)));
  const auto [changedA, changedB] = co_await std::move(sending);
  co_return changedA || changedB;
}

// ---- Metadata ----

struct MetadataRun {
  std::shared_ptr<KorvelApi> a, b;
  Guards guards;
  // None means the whole catalog; a list limits both directions to those origins.
  std::optional<std::vector<std::string>> origins;
  std::function<bool()> shouldContinue;
  bool changed = false;
  // Set when a project was skipped for its callout ids, so the remaining projects still go before
  // runMetadata reports it.
  bool calloutUpdate = false;

  void stopCheck() const {
    if (shouldContinue && !shouldContinue()) throw ApiException(kMetadataStopped);
  }
  // The caller's stop test comes first, so its message wins when the connection has changed as
  // well.
  void checks() const {
    stopCheck();
    guards.check();
  }
};

// Without origins it takes the whole catalog and drops entries that are not objects. With origins
// it asks once per origin and is strict: an endpoint that ignored the query would answer with
// other projects, so a foreign origin or more than 64 entries throws.
Task<Json> metadataCatalog(std::shared_ptr<MetadataRun> run, std::shared_ptr<KorvelApi> api) {
  if (!run->origins) {
    auto reading = api->get("/network/catalog");
    const Json reply = co_await std::move(reading);
    Json out = Json::array();
    for (const Json& entry : arr(reply))
      if (entry.is_object()) out.push_back(entry);
    co_return out;
  }
  Json out = Json::array();
  for (const auto& origin : *run->origins) {
    run->checks();
    auto reading = api->get("/network/catalog", KorvelQuery{{"origin", origin}});
    const Json reply = co_await std::move(reading);
    if (arr(reply).size() > kPage) throw ApiException(kFocusedCatalog);
    for (const Json& entry : arr(reply)) {
      if (!fieldIsText(entry, "origin", origin)) throw ApiException(kFocusedCatalog);
      out.push_back(entry);
    }
  }
  co_return out;
}

// Accepts sizes from 0 to 20,000,000 bytes and a digest of exactly 64 lowercase hex characters.
// sendMetadata builds an image path from the digest, so separators and uppercase letters must not
// get through.
bool validManifestMember(const Json& member) {
  if (!member.is_object()) return false;
  const Json& digest = field(member, "digest");
  const std::optional<std::int64_t> size = strictInteger(field(member, "size"));
  if (!digest.is_string() || !size || *size < 0 || *size > NetworkSync::kMaxSharedImageBytes) return false;
  const auto& d = digest.get_ref<const std::string&>();
  return d.size() == 64 &&
         std::all_of(d.begin(), d.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// One direction: compares the catalogs, then for each edited project reads its packet, commits it
// to the target and acknowledges it to the source. A throw ends the pass, but projects committed
// before it stay committed.
Task<> sendMetadata(std::shared_ptr<MetadataRun> run, std::shared_ptr<KorvelApi> source,
                    std::shared_ptr<KorvelApi> target) {
  auto sourceReading = metadataCatalog(run, source);
  const Json sourceCatalog = co_await std::move(sourceReading);
  auto targetReading = metadataCatalog(run, target);
  const Json targetCatalog = co_await std::move(targetReading);
  run->checks();
  // Images the target still lacks do not make its copy unknown here.
  Json readyTarget = targetCatalog;
  for (Json& entry : readyTarget) entry["assets_ready"] = true;
  std::set<std::string> targetOrigins;
  for (const Json& entry : targetCatalog) targetOrigins.insert(text(entry, "origin"));

  for (const Json& entry : sourceCatalog) {
    // Only an explicit false skips the entry; one without the field goes on.
    if (fieldEquals(entry, "assets_ready", false)) continue;
    // A project the target does not hold at all is left out, since this pass sends no image bytes
    // for it.
    if (!field(entry, "origin").is_string() || !targetOrigins.contains(entry["origin"].get<std::string>())) continue;
    if (NetworkSync::knowsRevision(entry, readyTarget)) continue;
    auto reading = NetworkSync::readPacket_(source, text(entry, "id"), entry["origin"].get<std::string>());
    Json packet = co_await std::move(reading);
    run->checks();
    const Json& project = packet["project"];
    if (projectHasCalloutIds(project)) {
      auto configuring = target->get("/config");
      const Json config = co_await std::move(configuring);
      // A target without callout identity version 1 does not receive this project. The loop moves
      // on rather than throwing, so the other projects are still sent.
      if (strictInteger(field(config, "callout_identity_version")) != 1) {
        run->checks();
        run->calloutUpdate = true;
        continue;
      }
    }
    Json assets = Json::object();
    const Json& manifest = field(packet, "assets");
    // Only images the project refers to are listed, and one that is missing from the manifest
    // throws before anything is committed. Each path maps to a name made from its digest, so equal
    // digests share one file.
    for (const auto& path : projectAssets(project)) {
      const Json& member = field(manifest, path);
      if (!validManifestMember(member)) throw ApiException(kInvalidManifest);
      assets[path] = "assets/network/" + member["digest"].get<std::string>() + ".png";
    }
    run->checks();
    Json payload = cloneKorvelValue(packet);
    payload["assets"] = std::move(assets);
    payload.erase("sync_version");
    // Copied first because the payload is moved into the commit, while the listeners still need it
    // afterwards.
    const Json committedPayload = payload;
    auto committing = NetworkSync::commitProject_(target, std::move(payload), true);
    const Json reply = co_await std::move(committing);
    // Comes before the checks: the target has already answered the commit, so listeners must hear
    // of it even if the connection has changed meanwhile.
    NetworkSync::committed_(*source, *target, committedPayload);
    run->checks();
    // Built from the packet as read, not from the rewritten payload. If the commit or the check
    // after it throws, the source gets no acknowledgement for this project.
    Json ack = Json::object();
    ack["network_snapshot_guard_version"] = 1;
    ack["id"] = cloneKorvelValue(field(project, "id"));
    for (const char* key : {"origin", "revision", "base_revision", "source_name"})
      ack[key] = cloneKorvelValue(field(packet, key));
    auto acknowledging = source->post("/network/ack", std::move(ack));
    co_await std::move(acknowledging);
    run->checks();
    if (!fieldIsTrue(reply, "unchanged")) run->changed = true;
  }
}

// The directions run one after the other, so the second reads its catalogs after the first one's
// commits. A skipped callout project throws only at the end, when everything else has been sent
// both ways.
Task<bool> runMetadata(std::shared_ptr<MetadataRun> run) {
  run->checks();
  auto peers = NetworkSync::requireGuardedPeers(run->a, run->b);
  co_await std::move(peers);
  run->checks();
  auto forth = sendMetadata(run, run->a, run->b);
  co_await std::move(forth);
  auto back = sendMetadata(run, run->b, run->a);
  co_await std::move(back);
  if (run->calloutUpdate) throw ApiException(kUpdateOtherDevice);
  co_return run->changed;
}

// ---- Edit journal ----

bool validJournalId(const Json& value) {
  if (!value.is_string()) return false;
  const auto& id = value.get_ref<const std::string&>();
  return id.size() >= 8 && id.size() <= 100 && std::all_of(id.begin(), id.end(), [](char c) {
           // The cast matters: isalnum is undefined for negative char values.
           return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
         });
}

Task<bool> runJournal(std::shared_ptr<KorvelApi> a, std::shared_ptr<KorvelApi> b) {
  auto guards = std::make_shared<Guards>(Guards{SyncConnectionGuard(a), SyncConnectionGuard(b)});
  auto reading = both(a->get("/config"), b->get("/config"));
  const auto [configA, configB] = co_await std::move(reading);
  guards->check();
  // An endpoint on another journal version is not an error; the exchange just reports no change.
  if (strictInteger(field(configA, "network_edit_journal_version")) != 4 ||
      strictInteger(field(configB, "network_edit_journal_version")) != 4)
    co_return false;
  NetworkSync::requireGuardedConfigs({configA, configB});
  const Json& idA = field(configA, "edit_journal_id");
  const Json& idB = field(configB, "edit_journal_id");
  // Each id names the receiver to the source, so equal ids would leave the two sides
  // indistinguishable.
  if (!validJournalId(idA) || !validJournalId(idB) || idA == idB) throw ApiException(kInvalidJournalIdentity);
  const bool callouts = strictInteger(field(configA, "callout_identity_version")) == 1 &&
                        strictInteger(field(configB, "callout_identity_version")) == 1;
  const Duration started = appClock().monotonic();
  std::int64_t applied = 0, delivered = 0;

  const std::pair<std::shared_ptr<KorvelApi>, std::shared_ptr<KorvelApi>> directions[2] = {{a, b}, {b, a}};
  // Indexed like directions: the first entry is B's id, because A is the source there.
  const std::string receiverIds[2] = {idB.get<std::string>(), idA.get<std::string>()};
  for (int d = 0; d < 2; ++d) {
    const auto& [source, receiver] = directions[d];
    // At most two batches per direction, so 128 events per call. With 100 waiting, 64 and then 36
    // go; with 150, the last 22 are left for a later call.
    for (int round = 0; round < 2; ++round) {
      guards->check();
      KorvelQuery query{{"network_snapshot_guard_version", "1"}, {"peer", receiverIds[d]}};
      if (callouts) query.emplace_back("callout_identity_version", "1");
      auto serving = source->get("/network/edit-journal", query);
      const Json batch = co_await std::move(serving);
      guards->check();
      const Json& events = field(batch, "events");
      if (!events.is_array() || events.size() > kPage) throw ApiException(kInvalidJournalBatch);
      if (events.empty()) break;
      // Events with a missing or repeated id make this set smaller than the batch, which the count
      // check below turns into a failure. Three events with ids x, x, y give 2 against 3.
      std::set<std::string> sent;
      for (const Json& event : events)
        if (field(event, "id").is_string()) sent.insert(event["id"].get<std::string>());
      auto posting = receiver->post("/network/edit-journal",
                                    Json{{"network_snapshot_guard_version", 1}, {"events", events}});
      const Json reply = co_await std::move(posting);
      guards->check();
      // The applied list may be absent and then counts as empty, whereas the stored list is
      // required. Storing an event and applying it are separate outcomes.
      const Json appliedIds = field(reply, "applied_ids").is_null() ? Json::array() : field(reply, "applied_ids");
      if (!appliedIds.is_array()) throw ApiException(kInvalidJournalReceipt);
      for (const Json& id : appliedIds)
        if (!id.is_string() || !sent.contains(id.get<std::string>())) throw ApiException(kInvalidJournalReceipt);
      const Json& stored = field(reply, "stored_ids");
      if (!stored.is_array()) throw ApiException(kJournalNotConfirmed);
      std::set<std::string> storedSet;
      for (const Json& id : stored) {
        if (!id.is_string() || !sent.contains(id.get<std::string>())) throw ApiException(kJournalNotConfirmed);
        storedSet.insert(id.get<std::string>());
      }
      // The receiver must confirm every event of the batch. Otherwise this throws before the
      // acknowledgement, and the source is never told that the batch arrived.
      if (storedSet.size() != sent.size() || sent.size() != events.size()) throw ApiException(kJournalNotConfirmed);
      auto acknowledging = source->post("/network/edit-journal/ack", Json{{"network_snapshot_guard_version", 1},
                                                                          {"peer", receiverIds[d]},
                                                                          {"ids", stored}});
      co_await std::move(acknowledging);
      guards->check();
      applied += std::int64_t(appliedIds.size());
      delivered += std::int64_t(stored.size());
      // A short batch means nothing more is waiting. A full one is followed by another request,
      // which has to come after the acknowledgement so the source can move on.
      if (events.size() != kPage) break;
    }
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(appClock().monotonic() - started).count();
  auto diagnostics = a->diagnostics ? a->diagnostics : (b->diagnostics ? b->diagnostics : KorvelDiagnostics::current());
  diagnostics->record("sync.edit_journal",
                      Json{{"delivered", delivered}, {"applied", applied}, {"elapsed_ms", std::int64_t(elapsed)}});
  // Events that were stored but not applied do not count as a change.
  co_return applied > 0;
}

}  // namespace

Task<bool> NetworkSync::exchangeCompletions(std::shared_ptr<KorvelApi> a, std::shared_ptr<KorvelApi> b) {
  // The lambda holds both clients by shared_ptr for the run, as the map key keeps neither alive.
  return shared(completionExchanges(), PairKey{clientIdentity(a), clientIdentity(b)}, [a, b] { return runCompletions(a, b); });
}

Task<bool> NetworkSync::exchangeEditJournal(std::shared_ptr<KorvelApi> a, std::shared_ptr<KorvelApi> b) {
  return shared(journalExchanges(), PairKey{clientIdentity(a), clientIdentity(b)}, [a, b] { return runJournal(a, b); });
}

Task<bool> NetworkSync::exchangeMetadata(std::shared_ptr<KorvelApi> a, std::shared_ptr<KorvelApi> b,
                                         std::optional<std::vector<std::string>> origins,
                                         std::function<bool()> shouldContinue) {
  // Repeated origins are dropped, keeping the first of each. An empty list ends here without a
  // request, unlike an absent one, which means every project.
  if (origins) {
    std::vector<std::string> unique;
    for (const auto& origin : *origins)
      if (std::find(unique.begin(), unique.end(), origin) == unique.end()) unique.push_back(origin);
    if (unique.empty()) co_return false;
    origins = std::move(unique);
  }
  const PairKey key{endpointIdentity(a), endpointIdentity(b)};
  auto& map = metadataExchanges();
  std::optional<Completer<void>> before;
  // Each call takes the latest entry as its predecessor and puts itself in its place. Nothing
  // suspends in between, so two calls cannot wait on the same predecessor and later run together.
  if (auto it = map.find(key); it != map.end()) before = it->second.result;
  const Shared<void> mine{nextTicket(), Completer<void>()};
  map[key] = mine;
  // The guards are made before the wait, so a connection that changes while this call is queued
  // fails its first check.
  auto run = std::make_shared<MetadataRun>(
      MetadataRun{a, b, Guards{SyncConnectionGuard(a), SyncConnectionGuard(b)}, std::move(origins), std::move(shouldContinue)});
  std::exception_ptr failure;
  bool changed = false;
  try {
    if (before) {
      auto waiting = before->wait();
      co_await std::move(waiting);
    }
    auto running = runMetadata(run);
    changed = co_await std::move(running);
  } catch (...) {
    failure = std::current_exception();
  }
  // With tickets 5 and 6 queued, 5 ends, finds 6 in the map and leaves it; 6 later removes its own
  // entry.
  if (auto it = metadataExchanges().find(key); it != metadataExchanges().end() && it->second.ticket == mine.ticket)
    metadataExchanges().erase(it);
  // Completed even after a failure, so the next call in the queue still runs; the error goes only
  // to this caller.
  mine.result.complete();
  if (failure) std::rethrow_exception(failure);
  co_return changed;
}

}  // namespace korvel
