/*
 * Applies deletion records to the library state and forgets them once the known peers have
 * confirmed them. receiveDeletions stores records in `deletions` and moves the projects they cover
 * from `projects` to `deleted_projects`. recordDeletionReceipts notes which records a peer holds
 * and then calls pruneDeletions, which drops records that every listed peer holds and no live
 * project still needs. Until then a record fences its origin, which deletionFenced and
 * deletionFencedOrigins report. The functions share the state without locking, so callers must not
 * change it at the same time.
 */
#include "sync/sync_deletions.h"

#include "base/canonical_json.h"
#include "base/format_exception.h"
#include "base/json_values.h"
#include "base/text_units.h"
#include "sync/member_index.h"
#include "sync/project_records.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace korvel {

namespace {

bool queuedOrRunning(const Json& status) {
  return status.is_string() && (status.get_ref<const std::string&>() == "queued" ||
                                status.get_ref<const std::string&>() == "running");
}

// Ids of projects that queued or running requests, layout tasks or jobs name.
std::unordered_set<std::string> projectsWithQueuedWork(const Json& state) {
  // Collected once per batch, so that busy() needs one set lookup per project instead of a walk
  // through all three sections.
  std::unordered_set<std::string> ids;
  for (const char* section : {"requests", "layout_tasks", "jobs"}) {
    const Json& records = field(state, section);
    if (!records.is_object()) continue;
    for (const auto& record : records)
      if (queuedOrRunning(field(record, "status")) && field(record, "project_id").is_string())
        ids.insert(record["project_id"].get<std::string>());
  }
  return ids;
}

// Wider than projectExecutionBusy: an `overlay_plan` at work and any non-null `_network_execution`
// also hold a deletion back.
bool busyOnItsOwn(const Json& project) {
  return projectExecutionBusy(project) || !field(project, "_network_execution").is_null() ||
         queuedOrRunning(field(field(project, "overlay_plan"), "status"));
}

bool busy(const Json& project, const std::unordered_set<std::string>& queuedWork) {
  if (busyOnItsOwn(project)) return true;
  const Json& id = field(project, "id");
  return id.is_string() && queuedWork.count(id.get<std::string>()) > 0;
}

using detail::memberAt;
using detail::memberIndex;

}  // namespace

void validateDeletion(const Json& record) {
  const auto invalidRecord = [] { throw FormatException("Invalid deletion record."); };
  if (!record.is_object()) invalidRecord();
  // The key set is closed, so a record with an unknown extra member is refused instead of being
  // stored with it.
  for (auto it = record.begin(); it != record.end(); ++it)
    if (it.key() != "id" && it.key() != "origin" && it.key() != "revisions") invalidRecord();
  if (!isLowerHex(field(record, "id"), 32)) invalidRecord();
  const Json& origin = field(record, "origin");
  if (!origin.is_string()) invalidRecord();
  // Counted in UTF-16 units, so a character outside the basic plane, such as an emoji, uses two of
  // the 300.
  const std::size_t length = utf16Length(origin.get_ref<const std::string&>());
  if (length < 1 || length > 300) invalidRecord();
  const Json& revisions = field(record, "revisions");
  if (!revisions.is_array()) invalidRecord();

  const auto invalidRevisions = [] { throw FormatException("Invalid deletion revisions."); };
  if (revisions.empty() || revisions.size() > kMaxDeletionRevisions) invalidRevisions();
  std::unordered_set<std::string> seen;
  // The hex test runs first, so only text reaches the duplicate test.
  for (const Json& revision : revisions)
    if (!isLowerHex(revision, 64) || !seen.insert(revision.get<std::string>()).second) invalidRevisions();
}

// Throws only when the batch or the state as a whole is unusable; a bad single record goes to
// `refused` and the others still count. `stored_ids` lists each accepted record, even when its
// projects were deferred or in conflict, so it does not say that anything was removed.
Json receiveDeletions(Json& state, const Json& records) {
  if (!records.is_array()) throw FormatException("Invalid deletion records.");
  if (records.size() > kMaxDeletionBatch) throw FormatException("Too many deletion records.");
  if (!state.is_object() || !field(state, "projects").is_object()) throw FormatException("Invalid library state.");

  // Everything is decided first and written only at the end, so that nothing can fail half-way.
  const Json& deletions = field(state, "deletions");
  const auto deletionIndex = memberIndex(deletions);
  std::unordered_map<std::string, const Json*> accepted;  // this call's records by id
  // The map above has no stable order, so this list keeps the order of arrival for the reply and
  // the writes.
  std::vector<const Json*> order;
  Json refused = Json::array();
  for (const Json& record : records) {
    try {
      validateDeletion(record);
      const std::string& id = record["id"].get_ref<const std::string&>();
      const auto stored = deletionIndex.find(id);
      const Json* earlier = stored != deletionIndex.end() ? &memberAt(deletions, stored->second) : nullptr;
      if (const auto same = accepted.find(id); same != accepted.end()) earlier = same->second;
      // An id stands for one fixed content. Sending the same record again is accepted and its
      // projects are looked at afresh, so one deferred as busy can be removed by a later call.
      if (earlier && !korvelValuesEqual(*earlier, record)) throw FormatException("Deletion identity reused.");
      // An identical repeat within the batch is dropped quietly: it is neither refused nor listed
      // twice.
      if (!accepted.emplace(id, &record).second) continue;
      order.push_back(&record);
    } catch (const FormatException& error) {
      const Json& id = field(record, "id");
      refused.push_back(Json{{"id", id.is_string() ? id : Json(nullptr)}, {"reason", error.what()}});
    }
  }

  const Json& projects = state["projects"];
  const std::string sourceId = text(state, "source_id");
  // Several live projects may share one origin, so each origin leads to a list of project keys.
  std::unordered_map<std::string, std::vector<std::pair<std::string, const Json*>>> keysByOrigin;
  for (auto it = projects.begin(); it != projects.end(); ++it) {
    try {
      keysByOrigin[networkProjectOrigin(it.value(), sourceId)].emplace_back(it.key(), &it.value());
    } catch (const FormatException&) {
      // A project without a usable origin cannot be named by any record.
    }
  }
  const auto queuedWork = projectsWithQueuedWork(state);
  const Json& deletedProjects = field(state, "deleted_projects");
  const auto deletedIndex = memberIndex(deletedProjects);

  Json removedIds = Json::array(), conflictIds = Json::array(), deferredIds = Json::array(), storedIds = Json::array();
  std::unordered_set<std::string> removed;
  std::vector<std::pair<std::string, Json>> entries;  // deletion id -> its updated deleted_projects entry
  for (const Json* record : order) {
    const std::string& id = (*record)["id"].get_ref<const std::string&>();
    storedIds.push_back(id);
    const auto known = deletedIndex.find(id);
    // Starts from the entry already stored for this deletion, so copies kept by earlier calls
    // survive the update.
    Json entry = known != deletedIndex.end() ? obj(memberAt(deletedProjects, known->second)) : Json::object();
    std::unordered_set<std::string> revisions;
    for (const Json& revision : (*record)["revisions"]) revisions.insert(revision.get<std::string>());

    const auto sameOrigin = keysByOrigin.find((*record)["origin"].get<std::string>());
    if (sameOrigin == keysByOrigin.end()) {
      // With no live project of this origin the record still gets an entry, possibly an empty one.
      entries.emplace_back(id, std::move(entry));
      continue;
    }
    for (const auto& [key, live] : sameOrigin->second) {
      // Two records may name the same origin; a project removed by the first is not judged again
      // by the second.
      if (removed.count(key)) continue;
      const Json& project = *live;
      bool covered = false;
      try {
        // Tested before the revisions, so a busy project is deferred even when the record covers
        // its present state.
        if (busy(project, queuedWork)) {
          deferredIds.push_back(key);
          continue;
        }
        // Uses the revision the catalog would show: a project unchanged since receipt is matched
        // by its received revision, not by its local hash. The empty source name has no effect, as
        // only the revision is read.
        covered = revisions.count(networkSnapshot(project, sourceId, "")["revision"].get<std::string>()) > 0;
      } catch (const FormatException&) {
        covered = false;  // a record whose revision cannot be worked out is kept, never removed
      }
      if (!covered) {
        conflictIds.push_back(key);
        continue;
      }
      // A copy already kept under this key is not overwritten. The clone is needed because the
      // original stays in `projects` until the write below.
      if (!entry.contains(key)) entry[key] = cloneKorvelValue(project);
      removed.insert(key);
      removedIds.push_back(key);
    }
    entries.emplace_back(id, std::move(entry));
  }

  // Write: append new records, update the entries, drop the removed projects.
  std::vector<std::pair<std::string, Json>> newRecords;
  // Records already stored are left out, because appendMembers relies on keys that the map does
  // not hold yet.
  for (const Json* record : order)
    if (!deletionIndex.count((*record)["id"].get<std::string>()))
      newRecords.emplace_back((*record)["id"].get<std::string>(), cloneKorvelValue(*record));
  // memberOrInsert may rebuild the state's members, so from here on the references and project
  // pointers taken above must not be used.
  detail::appendMembers(detail::memberOrInsert(state, "deletions"), std::move(newRecords));
  Json& kept = detail::memberOrInsert(state, "deleted_projects");
  if (!kept.is_object()) kept = Json::object();
  const auto keptIndex = memberIndex(kept);
  std::vector<std::pair<std::string, Json>> newEntries;
  for (auto& [id, entry] : entries) {
    const auto at = keptIndex.find(id);
    if (at != keptIndex.end())
      memberAt(kept, at->second) = std::move(entry);
    else
      newEntries.emplace_back(id, std::move(entry));
  }
  detail::appendMembers(kept, std::move(newEntries));
  // `projects` is looked up again for that reason, and the map is rebuilt only when something was
  // removed.
  if (!removed.empty()) detail::removeMembers(state["projects"], [&](const std::string& key) { return removed.count(key) > 0; });

  Json reply = Json::object();
  reply["stored_ids"] = std::move(storedIds);
  reply["removed_ids"] = std::move(removedIds);
  reply["conflict_ids"] = std::move(conflictIds);
  reply["deferred_ids"] = std::move(deferredIds);
  reply["refused"] = std::move(refused);
  return reply;
}

// Applies the same rule as busy() to a single project, but walks the sections directly and stops
// at the first match.
bool deletionBusy(const Json& state, const Json& project) {
  if (busyOnItsOwn(project)) return true;
  const Json& id = field(project, "id");
  if (!id.is_string()) return false;
  for (const char* section : {"requests", "layout_tasks", "jobs"}) {
    const Json& records = field(state, section);
    if (!records.is_object()) continue;
    for (const auto& record : records)
      if (field(record, "project_id") == id && queuedOrRunning(field(record, "status"))) return true;
  }
  return false;
}

// Walks all records on each call; to test many projects, take the set from deletionFencedOrigins
// once.
bool deletionFenced(const Json& state, const std::string& origin) {
  const Json& deletions = field(state, "deletions");
  if (!deletions.is_object()) return false;
  for (const auto& record : deletions)
    if (field(record, "origin") == origin) return true;
  return false;
}

std::unordered_set<std::string> deletionFencedOrigins(const Json& state) {
  std::unordered_set<std::string> origins;
  const Json& deletions = field(state, "deletions");
  if (!deletions.is_object()) return origins;
  for (const auto& record : deletions)
    if (field(record, "origin").is_string()) origins.insert(record["origin"].get<std::string>());
  return origins;
}

void recordDeletionReceipts(Json& state, const std::string& peer, const Json& ids) {
  if (!state.is_object()) return;
  // Fetched before `deletions`, because adding the member can rebuild the state and would
  // invalidate a reference to another section.
  Json& receipts = detail::memberOrInsert(state, "deletion_receipts");
  if (!receipts.is_object()) receipts = Json::object();
  const Json& deletions = field(state, "deletions");
  const auto known = memberIndex(deletions);
  // The peer gets a list even when `ids` is empty. From then on it counts in pruneDeletions, which
  // keeps each record until this peer has confirmed it too.
  Json& list = receipts[peer];
  if (!list.is_array()) list = Json::array();
  std::unordered_set<std::string> held;
  for (const Json& id : list)
    if (id.is_string()) held.insert(id.get<std::string>());
  // Ids without a stored record are ignored, and so are those the peer's list already holds.
  for (const Json& id : arr(ids))
    if (id.is_string() && known.count(id.get<std::string>()) && held.insert(id.get<std::string>()).second)
      list.push_back(id);
  pruneDeletions(state);
}

std::unordered_set<std::string> deletionReceipts(const Json& state, const std::string& peer) {
  std::unordered_set<std::string> ids;
  for (const Json& id : arr(field(field(state, "deletion_receipts"), peer)))
    if (id.is_string()) ids.insert(id.get<std::string>());
  return ids;
}

std::size_t pruneDeletions(Json& state) {
  if (!state.is_object()) return 0;
  Json& deletions = detail::memberOrInsert(state, "deletions");
  const Json& receipts = field(state, "deletion_receipts");
  // Without any peer the all_of below would be true for every record, so an empty receipt map must
  // stop here.
  if (!deletions.is_object() || !receipts.is_object() || receipts.empty()) return 0;
  std::vector<std::unordered_set<std::string>> confirmed;
  for (auto it = receipts.begin(); it != receipts.end(); ++it) confirmed.push_back(deletionReceipts(state, it.key()));
  std::unordered_set<std::string> liveOrigins;
  const std::string sourceId = text(state, "source_id");
  const Json& projects = field(state, "projects");
  if (projects.is_object())
    for (auto it = projects.begin(); it != projects.end(); ++it) {
      try {
        liveOrigins.insert(networkProjectOrigin(it.value(), sourceId));
      } catch (const FormatException&) {
      }
    }
  std::unordered_set<std::string> pruned;
  for (auto it = deletions.begin(); it != deletions.end(); ++it) {
    const std::string& id = it.key();
    // A live project of the same origin keeps the record, whatever the peers have confirmed.
    if (liveOrigins.count(text(it.value(), "origin"))) continue;
    // If one peer holds d1 and d2 and another only d1, then d1 can go and d2 stays.
    if (std::all_of(confirmed.begin(), confirmed.end(), [&](const auto& held) { return held.count(id) > 0; }))
      pruned.insert(id);
  }
  if (pruned.empty()) return 0;
  detail::removeMembers(deletions, [&](const std::string& key) { return pruned.count(key) > 0; });
  // Receipts for pruned records go too, so the lists do not grow for ever. The copies in
  // `deleted_projects` are not touched.
  Json& kept = state["deletion_receipts"];
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    if (!it.value().is_array()) continue;
    Json list = Json::array();
    for (const Json& id : it.value())
      if (!id.is_string() || !pruned.count(id.get<std::string>())) list.push_back(id);
    it.value() = std::move(list);
  }
  return pruned.size();
}

}  // namespace korvel
