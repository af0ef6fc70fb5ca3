/*
 * Answers catalog requests from proofs held in memory and builds snapshots only for rows whose
 * proof no longer matches. The coroutine run first matches the rows, then awaits one build for the
 * rest, then fills the result slots and decides which new proofs to keep. Other requests can run
 * during that wait, so each marks its ids with its own number and stores a proof only if the mark
 * and the current record still agree. The proof list, its index and totalBytes describe the same
 * set and must change together.
 */
#include "device_backend/catalog_cache.h"

#include "base/json_values.h"
#include "base/state_exception.h"
#include "base/text_units.h"
#include "device_backend/device_state.h"
#include "runtime/short_lived_worker.h"
#include "sync/catalog_snapshots.h"

#include <exception>
#include <set>
#include <utility>

namespace korvel {

namespace {

// A row's id as text: an id stored as a number is looked up as its text.
std::string rowId(const Json& row) {
  const Json& id = field(row, "id");
  return id.is_string() ? id.get<std::string>() : id.dump();
}

}  // namespace

void KorvelCatalogCache::State::remove(const std::string& id) {
  auto found = index.find(id);
  if (found == index.end()) return;
  totalBytes -= found->second->second.bytes;
  proofs.erase(found->second);
  // Erased through the iterator, since id may refer to the key inside the list node that is
  // already gone, as in the eviction loop of run.
  index.erase(found);
}

KorvelCatalogCache::KorvelCatalogCache() : KorvelCatalogCache(&KorvelCatalogCache::build) {}

KorvelCatalogCache::KorvelCatalogCache(Builder build) : state_(std::make_shared<State>()) {
  state_->build = std::move(build);
}

std::size_t KorvelCatalogCache::length() const { return state_->proofs.size(); }
std::int64_t KorvelCatalogCache::totalBytes() const { return state_->totalBytes; }

// For {"id":"ab"} the sum is 96 + 36 (key) + 36 (value) + 48 = 216.
std::int64_t KorvelCatalogCache::estimateBodyBytes(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return 2 * std::int64_t(utf16Length(value.get_ref<const std::string&>())) + 32;
    case Json::value_t::object: {
      std::int64_t sum = 96;
      for (auto it = value.begin(); it != value.end(); ++it)
        sum += 2 * std::int64_t(utf16Length(it.key())) + 32 + estimateBodyBytes(it.value()) + 48;
      return sum;
    }
    case Json::value_t::array: {
      std::int64_t sum = 48;
      for (const auto& item : value) sum += estimateBodyBytes(item) + 16;
      return sum;
    }
    default:
      return 16;
  }
}

Task<Json> KorvelCatalogCache::build(std::shared_ptr<const Json> rows, std::string sourceId, std::string sourceName) {
  if (rows->size() <= kInlineCatalogBuild) {
    KorvelCatalogSnapshotInput input{*rows, std::move(sourceId), std::move(sourceName)};
    co_return korvelCatalogSnapshots(input);
  }
  // The rows stay read-only while the worker reads them; the snapshots come back behind a pointer.
  std::function<std::shared_ptr<Json>()> work = [rows, sourceId, sourceName] {
    KorvelCatalogSnapshotInput input{*rows, sourceId, sourceName};
    return std::make_shared<Json>(korvelCatalogSnapshots(input));
  };
  Task<std::shared_ptr<Json>> built = runInShortLivedWorker<std::shared_ptr<Json>>(kChangedSyncRevisionsWorker, work);
  std::shared_ptr<Json> snapshots = co_await std::move(built);
  co_return std::move(*snapshots);
}

Task<Json> KorvelCatalogCache::snapshots(std::vector<const Json*> rows, std::string sourceId, bool full,
                                         CurrentRecord current) {
  // run gets its own share of the state, so a request still waiting for a build can outlive this
  // object.
  return run(state_, std::move(rows), std::move(sourceId), full, std::move(current));
}

Task<Json> KorvelCatalogCache::run(std::shared_ptr<State> state, std::vector<const Json*> rows, std::string sourceId,
                                   bool full, CurrentRecord current) {
  State& s = *state;
  const std::int64_t number = ++s.requestCounter;
  std::set<std::string> asked;
  struct Queued {
    std::size_t slot;
    std::string id;
  };
  std::vector<Queued> queue;
  auto copies = std::make_shared<Json>(Json::array());
  std::vector<Json> slots(rows.size());

  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Json& row = *rows[i];
    std::string id = rowId(row);
    asked.insert(id);
    // Overwrites the mark of an older request still building, which then may not store a proof for
    // this id.
    s.requestMarks[id] = number;
    auto found = s.index.find(id);
    if (found != s.index.end()) {
      // Splicing marks the proof as recently used without invalidating the iterator held in the
      // index.
      s.proofs.splice(s.proofs.end(), s.proofs, found->second);
      const Proof& proof = found->second->second;
      if (proof.sourceId == sourceId && korvelJsonValuesEqual(proof.row, row)) {
        slots[i] = cloneKorvelValue(proof.snapshot);
        continue;
      }
    }
    copies->push_back(cloneKorvelValue(row));
    queue.push_back({i, std::move(id)});
  }
  // The rows are not read again: they may change or move while the build is awaited.
  rows.clear();

  // Ids not asked for are no longer in the library. Dropping their marks also stops an earlier
  // pending request from storing proofs for them.
  if (full) {
    for (auto it = s.proofs.begin(); it != s.proofs.end();) {
      // Taken first, because remove frees the node that it points to.
      auto next = std::next(it);
      if (!asked.count(it->first)) s.remove(it->first);
      it = next;
    }
    for (auto it = s.requestMarks.begin(); it != s.requestMarks.end();)
      it = asked.count(it->first) ? std::next(it) : s.requestMarks.erase(it);
  }

  // Clears only marks that still carry this number; a newer request for the same id keeps its own.
  auto release = [&s, &asked, number] {
    for (const auto& id : asked) {
      auto mark = s.requestMarks.find(id);
      if (mark != s.requestMarks.end() && mark->second == number) s.requestMarks.erase(mark);
    }
  };

  if (!queue.empty()) {
    Json built;
    std::exception_ptr failure;
    try {
      Task<Json> building = s.build(copies, sourceId, kDeviceKorvelName);
      built = co_await std::move(building);
      // Results are matched to queue entries by position, so any other count makes them unusable.
      if (!built.is_array() || built.size() != queue.size()) throw StateException(kInvalidCatalogProjection);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      release();
      std::rethrow_exception(failure);
    }
    Json& rowCopies = *copies;
    for (std::size_t j = 0; j < queue.size(); ++j) {
      const Queued& entry = queue[j];
      // A copy, since built[j] may be moved into the proof below. The caller gets its snapshot
      // even when no proof is kept.
      slots[entry.slot] = built[j];
      auto mark = s.requestMarks.find(entry.id);
      if (mark == s.requestMarks.end() || mark->second != number) continue;
      const Json* now = current ? current(entry.id) : nullptr;
      Json& row = rowCopies[j];
      if (!now || !korvelJsonValuesEqual(*now, row)) continue;
      const std::int64_t bytes = estimateBodyBytes(row);
      const bool hadProof = s.index.count(entry.id) > 0;
      // The outdated proof goes before the limits are tested, so it is gone even if the new one is
      // not kept.
      s.remove(entry.id);
      if (bytes > kCatalogByteLimit) continue;
      // A full pass adds new ids only while there is room, so it does not push out proofs it has
      // just used. With 600 small projects and an empty cache, the first 512 get proofs and the
      // other 88 are built but not kept.
      if (full && !hadProof && (s.proofs.size() >= kCatalogProofLimit || s.totalBytes + bytes > kCatalogByteLimit))
        continue;
      s.proofs.emplace_back(entry.id, Proof{std::move(row), std::move(built[j]), sourceId, kDeviceKorvelName, bytes});
      s.index[entry.id] = std::prev(s.proofs.end());
      // Room is then made from the least recently used end. The new proof is last and fits the
      // limit alone, so it is not evicted here.
      s.totalBytes += bytes;
      while (s.proofs.size() > kCatalogProofLimit || s.totalBytes > kCatalogByteLimit) s.remove(s.proofs.front().first);
    }
  }
  release();
  Json out = Json::array();
  for (Json& slot : slots) out.push_back(std::move(slot));
  co_return out;
}

bool KorvelCatalogCache::matchesCurrent(const Json& cached, const std::vector<const Json*>& rows,
                                        const std::string& sourceId) const {
  if (!cached.is_array() || cached.size() != rows.size()) return false;
  std::unordered_map<std::string, const Json*> entries;
  for (const auto& entry : cached) {
    const Json& id = field(entry, "id");
    if (!id.is_string() || !entries.emplace(id.get<std::string>(), &entry).second) return false;
  }
  std::set<std::string> seen;
  for (const Json* row : rows) {
    const Json& id = field(*row, "id");
    if (!id.is_string() || !seen.insert(id.get<std::string>()).second) return false;
    auto proof = state_->index.find(id.get<std::string>());
    auto entry = entries.find(id.get<std::string>());
    // Without a stored proof the answer is no, even if the entry happens to be right.
    if (proof == state_->index.end() || entry == entries.end()) return false;
    const Proof& p = proof->second->second;
    if (p.sourceId != sourceId || !korvelJsonValuesEqual(p.row, *row)) return false;
    for (auto it = p.snapshot.begin(); it != p.snapshot.end(); ++it) {
      // A missing key would read as null and match a null in the snapshot, hence the test for
      // presence. Extra keys in the entry are ignored.
      const Json& given = field(*entry->second, it.key());
      if (!entry->second->contains(it.key()) || !korvelJsonValuesEqual(given, it.value())) return false;
    }
  }
  return seen.size() == entries.size();
}

}  // namespace korvel
