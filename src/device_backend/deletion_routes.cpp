// Deletion records between devices, the deletion of a project here, and the archive of removed
// copies with their restore. Every route runs on the journal chain after the commit in progress.

#include "device_backend/sync_routes.h"

#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/format_exception.h"
#include "base/json_values.h"
#include "device_backend/device_routes.h"
#include "device_backend/device_state.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/persist_or_undo.h"
#include "device_backend/route_rules.h"
#include "sync/project_records.h"
#include "sync/sync_deletions.h"

#include <unordered_set>

namespace korvel {

// Repeats because a new commit can start while one is awaited, and returns once none is pending.
Task<> SyncRoutes::settleWrites(std::shared_ptr<MobileKorvel> library) {
  while (std::optional<KorvelCommit> pending = library->writes_()) {
    try {
      Task<> waiting = pending->wait();
      co_await std::move(waiting);
    } catch (...) {
      // The commit's own caller reports its failure; this route only waits for it to end.
    }
    // If the same commit were still reported after its wait, the loop would not end.
    if (library->writes_() == pending) break;
  }
}

namespace device_routes {

namespace {

// Does not return, so the code after a failed check can rely on that check having passed.
[[noreturn]] void refuse(int status, const std::string& message) {
  throw ApiException(message, {.statusCode = status, .transportFailure = std::nullopt});
}

// A deep copy, because the reference from section would show later changes; anything but a map
// becomes an empty map.
Json sectionCopy(const MobileKorvel& library, const char* name) {
  const Json& value = library.section(name);
  return value.is_object() ? cloneKorvelValue(value) : Json::object();
}

// Null and an empty map count as equal, since sectionCopy turns a missing section into an empty
// map; otherwise a call that stores nothing could look like a change.
bool sameSection(const Json& kept, const Json& current) {
  return korvelValuesEqual(kept.is_null() ? Json::object() : kept, current.is_null() ? Json::object() : current);
}

// Applies deletion records: stores them, moves the covered copies into the archive and commits.
// A refused call or a failed commit puts the records and the archive back and returns the removed
// copies, keeping whatever other requests stored in the meantime. `single` refuses the call when
// its one record is refused.
Task<Json> applyDeletions(std::shared_ptr<MobileKorvel> library, Json records, bool single) {
  // Taken before receiveDeletions, which works directly on the library's state.
  const Json keptProjects = sectionCopy(*library, device_section::kProjects);
  const Json keptDeletions = sectionCopy(*library, device_section::kDeletions);
  const Json keptArchive = sectionCopy(*library, device_section::kDeletedProjects);
  const auto rollBack = [&] {
    Json projects = keptProjects;
    const Json& current = library->section(device_section::kProjects);
    // Entries stored now win over the kept ones. With A and B kept, A removed here, and B changed
    // to B2 and C added by other requests, the result is A, B2 and C.
    for (auto it = current.begin(); it != current.end(); ++it) projects[it.key()] = it.value();
    library->state[device_section::kProjects] = std::move(projects);
    library->state[device_section::kDeletions] = keptDeletions;
    library->state[device_section::kDeletedProjects] = keptArchive;
  };

  Json result;
  try {
    result = receiveDeletions(library->state, records);
  } catch (const FormatException& error) {
    rollBack();
    refuse(409, error.what());
  }
  const Json& refused = arr(field(result, "refused"));
  // Without `single`, refused records are only reported in the result, and the call goes on with
  // the others.
  if (single && !refused.empty()) {
    rollBack();
    refuse(409, text(refused[0], "reason"));
  }
  // Records already known change nothing, so a repeated delivery ends here without a commit.
  if (arr(field(result, "removed_ids")).empty() &&
      sameSection(keptDeletions, field(library->state, device_section::kDeletions)) &&
      sameSection(keptArchive, field(library->state, device_section::kDeletedProjects)))
    co_return result;

  // rollBack refers to locals of this coroutine, so the commit has to be awaited here and not left
  // running.
  Task<> committing = persistOrUndo(library, rollBack);
  co_await std::move(committing);
  co_return result;
}

// With `peer`, only the records that peer has not confirmed holding.
Task<Json> feed(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  const std::string after = call.queryValue("after");
  if (!after.empty() && !isLowerHex(Json(after), 32)) refuse(422, sync_text::kDeletionCursor);
  std::unordered_set<std::string> confirmed;
  if (auto peer = call.query.find("peer"); peer != call.query.end()) {
    // A malformed peer is refused, not treated as absent, which would leave out the filter by
    // receipts.
    if (!validRequestId(Json(peer->second))) refuse(422, sync_text::kReceiptPeer);
    confirmed = deletionReceipts(library->state, peer->second);
  }
  const Json& stored = library->section(device_section::kDeletions);
  Json events = Json::array();
  for (const std::string& id : route_rules::deletionsAfter(stored, after, confirmed))
    events.push_back(cloneKorvelValue(stored[id]));
  co_return Json{{"events", std::move(events)}};
}

// POST "/network/deletions/ack": {peer, ids}, the records that peer now holds.
Task<Json> acknowledgeDeletions(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  const Json& peer = field(call.body, "peer");
  const Json& ids = field(call.body, "ids");
  // Everything is validated before anything is recorded, so one bad id refuses the batch with the
  // state untouched.
  if (!validRequestId(peer) || !ids.is_array() || ids.size() > kMaxDeletionBatch) refuse(422, sync_text::kDeletionReceipt);
  for (const Json& id : ids)
    if (!isLowerHex(id, 32)) refuse(422, sync_text::kDeletionReceipt);
  // The records are kept too, because recording a receipt can also change them: one that every
  // peer holds may be dropped.
  const Json keptDeletions = sectionCopy(*library, device_section::kDeletions);
  const Json keptReceipts = sectionCopy(*library, device_section::kDeletionReceipts);
  recordDeletionReceipts(library->state, peer.get<std::string>(), ids);
  // An acknowledgement sent again changes nothing and is answered without a commit.
  if (sameSection(keptDeletions, field(library->state, device_section::kDeletions)) &&
      sameSection(keptReceipts, field(library->state, device_section::kDeletionReceipts)))
    co_return Json{{"ok", true}};
  Task<> committing = persistOrUndo(library, [&] {
    library->state[device_section::kDeletions] = keptDeletions;
    library->state[device_section::kDeletionReceipts] = keptReceipts;
  });
  co_await std::move(committing);
  co_return Json{{"ok", true}};
}

Task<Json> receive(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  const Json& events = field(call.body, "events");
  if (!events.is_array()) refuse(422, sync_text::kDeletionRecords);
  // Passing false keeps one refused record from failing the whole batch.
  Task<Json> applying = applyDeletions(library, cloneKorvelValue(events), false);
  co_return co_await std::move(applying);
}

Task<Json> deleteHere(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  const Json& requestId = field(call.body, "request_id");
  const Json& expected = field(call.body, "expected_revision");
  if (!isLowerHex(requestId, 32) || !isLowerHex(expected, 64)) refuse(422, sync_text::kDeletionRequest);
  // The request id becomes the deletion record's id, which is what lets a repeated request be
  // recognized below.
  const std::string eventId = requestId.get<std::string>();
  const std::string projectId = call.id(2);
  const Json reply = {{"deleted", true}, {"event_id", eventId}};

  const Json& known = field(library->section(device_section::kDeletions), eventId);
  // A repeat gets the same success only if this event archived this project and its first revision
  // is the expected one; reusing the id for anything else is a conflict.
  if (!known.is_null()) {
    const Json& archived = field(library->section(device_section::kDeletedProjects), eventId);
    const Json& revisions = arr(field(known, "revisions"));
    if (archived.is_object() && archived.contains(projectId) && !revisions.empty() &&
        korvelValuesEqual(revisions[0], expected))
      co_return reply;
    refuse(409, sync_text::kDeletionReused);
  }

  const Json& stored = field(library->section(device_section::kProjects), projectId);
  if (!stored.is_object()) refuse(404, sync_text::kProjectNotFound);
  const Json project = cloneKorvelValue(stored);
  Json snapshot;
  try {
    snapshot = networkSnapshot(project, library->sourceId(), "");
  } catch (const FormatException&) {
    refuse(409, sync_text::kNotDeleted);
  }
  // The caller names the revision it saw, so a project edited since then is kept.
  if (!korvelValuesEqual(field(snapshot, "revision"), expected) || deletionBusy(library->state, project))
    refuse(409, sync_text::kNotDeleted);

  // The current revision goes first, because the repeat check above reads revisions[0]. Ancestors
  // follow without repeats: current C with ancestors B, C, A gives C, B, A. The limit includes the
  // current one.
  Json revisions = Json::array({snapshot["revision"]});
  std::unordered_set<std::string> seen{snapshot["revision"].get<std::string>()};
  for (const Json& ancestor : arr(field(project, "_network_ancestors"))) {
    if (revisions.size() >= kMaxDeletionRevisions) break;
    if (ancestor.is_string() && seen.insert(ancestor.get<std::string>()).second) revisions.push_back(ancestor);
  }
  Json record = {{"id", eventId}, {"origin", snapshot["origin"]}, {"revisions", std::move(revisions)}};
  // Passing true turns a refusal of the one record into an error; without it the reply below would
  // claim a deletion that did not happen.
  Task<Json> applying = applyDeletions(library, Json::array({std::move(record)}), true);
  co_await std::move(applying);
  co_return reply;
}

}  // namespace

Task<Json> deletions(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  // Settling comes first so that the sections are read after the commit in progress has ended.
  Task<> settling = SyncRoutes::settleWrites(library);
  co_await std::move(settling);
  if (call.path == "/network/deletions/ack") {
    Task<Json> acknowledging = acknowledgeDeletions(library, std::move(call));
    co_return co_await std::move(acknowledging);
  }
  if (call.path == "/network/deletions") {
    // Only the chosen branch moves call. Any method but GET is taken as received records.
    Task<Json> answering = call.method == "GET" ? feed(library, std::move(call)) : receive(library, std::move(call));
    co_return co_await std::move(answering);
  }
  Task<Json> deleting = deleteHere(library, std::move(call));
  co_return co_await std::move(deleting);
}

Task<Json> archive(std::shared_ptr<MobileKorvel> library, DeviceRouteCall) {
  Task<> settling = SyncRoutes::settleWrites(library);
  co_await std::move(settling);
  const Json& restores = library->section(device_section::kRestores);
  const Json& archived = library->section(device_section::kDeletedProjects);
  Json entries = Json::array();
  // Flattens event id, project id and project into one row per archived project. Restores are
  // recorded per event, so projects of one event share restored_id.
  for (auto event = archived.begin(); event != archived.end(); ++event) {
    if (!event->is_object()) continue;
    const Json& restored = field(restores, event.key());
    for (auto project = event->begin(); project != event->end(); ++project) {
      const Json& name = field(project.value(), "name");
      entries.push_back(Json{{"event_id", event.key()},
                             {"project_id", project.key()},
                             {"name", name.is_string() && !name.get_ref<const std::string&>().empty()
                                          ? name
                                          : Json(sync_text::kUnnamed)},
                             {"restored_id", restored.is_string() ? restored : Json(nullptr)}});
    }
  }
  co_return entries;
}

Task<Json> archiveConflicts(std::shared_ptr<MobileKorvel> library, DeviceRouteCall) {
  Task<> settling = SyncRoutes::settleWrites(library);
  co_await std::move(settling);
  // The result lists projects still present although their origin is among the fenced ones.
  const std::unordered_set<std::string> fenced = deletionFencedOrigins(library->state);
  const std::string source = library->sourceId();
  Json entries = Json::array();
  const Json& projects = library->section(device_section::kProjects);
  for (auto it = projects.begin(); it != projects.end(); ++it) {
    if (!it->is_object()) continue;
    std::string origin;
    try {
      // A project whose origin cannot be determined cannot be matched to a deletion and is left
      // out.
      origin = networkProjectOrigin(it.value(), source);
    } catch (const FormatException&) {
      continue;
    }
    if (!fenced.count(origin)) continue;
    const bool busy = deletionBusy(library->state, it.value());
    entries.push_back(Json{{"id", it.key()}, {"reason", busy ? sync_text::kDeferred : sync_text::kNewerKept}});
  }
  co_return entries;
}

Task<Json> restoreArchived(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  Task<> settling = SyncRoutes::settleWrites(library);
  co_await std::move(settling);
  const std::string eventId = call.id(2);
  const std::string archivedId = call.id(3);
  const Json& archived = field(field(library->section(device_section::kDeletedProjects), eventId), archivedId);
  if (!archived.is_object()) refuse(404, sync_text::kArchivedNotFound);

  const Json& projects = library->section(device_section::kProjects);
  const Json& earlier = field(library->section(device_section::kRestores), eventId);
  // Repeating a restore gives the same project id as long as that project exists; once it is gone,
  // the restore is refused instead of made again.
  if (earlier.is_string()) {
    if (field(projects, earlier.get_ref<const std::string&>()).is_object()) co_return Json{{"id", earlier}};
    refuse(409, sync_text::kRestoredRemoved);
  }

  // A record that every peer holds may be gone; the archived copy still carries its origin.
  std::string deletedOrigin = text(field(library->section(device_section::kDeletions), eventId), "origin");
  if (deletedOrigin.empty()) {
    try {
      deletedOrigin = networkProjectOrigin(archived, library->sourceId());
    } catch (const FormatException&) {
    }
  }
  // The same event and origin give the same digest, so restoring again leads to the same project
  // and not to another copy.
  const std::string digest = sha256Hex(eventId + ":" + deletedOrigin);
  const std::string origin = "restored:" + digest;
  if (deletionFenced(library->state, origin)) refuse(409, sync_text::kRestoredDeleted);
  // A copy may already be stored, possibly under another id; a single one is reused, while two
  // leave no clear choice.
  const std::vector<std::string> copies = route_rules::restoredCopies(projects, library->sourceId(), digest);
  if (copies.size() > 1) refuse(409, sync_text::kRestoredTwice);
  const std::string id = copies.empty() ? "restored-" + digest.substr(0, 24) : copies.front();

  // The old sync keys go before the new origin is set. Under its old origin the restored project
  // would still fall under the deletion it is being brought back from.
  Json project = route_rules::stripSyncKeys(archived);
  project["id"] = id;
  project["_network_origin"] = origin;
  // Read before storing: an existing copy is not overwritten, and the undo removes the project
  // only if this call added it.
  const bool wasEmpty = !projects.contains(id);
  if (wasEmpty) library->storeProject(id, std::move(project));
  const Json keptRestores = sectionCopy(*library, device_section::kRestores);
  Json restores = keptRestores;
  // Recording the id under the event is what lets a later call find this restore.
  restores[eventId] = id;
  library->state[device_section::kRestores] = std::move(restores);

  Task<> committing = persistOrUndo(library, [&] {
    if (wasEmpty) library->removeProject(id);
    library->state[device_section::kRestores] = keptRestores;
  });
  co_await std::move(committing);
  co_return Json{{"id", id}};
}

}  // namespace device_routes

}  // namespace korvel
