// Task completions by project origin and the edit journal with its per-peer receipts. The
// journal routes read the edit state from the store once the commit in progress has ended, so
// they see every committed local edit; the completion routes run as they come.

#include "device_backend/sync_routes.h"

#include "base/api_exception.h"
#include "base/format_exception.h"
#include "base/json_values.h"
#include "base/text_units.h"
#include "device_backend/device_routes.h"
#include "device_backend/device_state.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/route_rules.h"
#include "device_backend/task_completion.h"
#include "store/storage_worker.h"
#include "sync/project_records.h"
#include "sync/sync_edit_journal.h"

#include <QString>

#include <string>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

namespace korvel::device_routes {

namespace {

// Counted in UTF-16 units, not bytes; the limit holds for the page cursor as well as for each
// posted origin.
constexpr std::size_t kMaxCompletionOrigin = 256;

// Always throws, so code after a refused check may rely on the condition having held. The journal
// routes use it to give an explicit status.
[[noreturn]] void refuse(int status, const std::string& message) {
  throw ApiException(message, {.statusCode = status, .transportFailure = std::nullopt});
}

// Origins order by UTF-16 code units: each is converted once, then compared as units.
std::u16string utf16Units(const std::string& text) {
  // UTF-16 order differs from byte order once surrogate pairs occur: U+1F600 starts with unit D83D
  // and sorts before U+FF5E, while its UTF-8 lead byte F0 sorts after EF. Paging depends on this
  // one order for both the cursor and the map keys.
  const QString q = qtext(text);
  return std::u16string(reinterpret_cast<const char16_t*>(q.utf16()), static_cast<std::size_t>(q.size()));
}

bool originText(const Json& value) {
  if (!value.is_string()) return false;
  const std::size_t units = utf16Length(value.get_ref<const std::string&>());
  return units >= 1 && units <= kMaxCompletionOrigin;
}

// An origin that cannot be formed becomes nullopt, so completionPage skips that project instead of
// failing the whole page.
std::optional<std::string> originOf(const Json& project, const std::string& source) {
  try {
    return networkProjectOrigin(project, source);
  } catch (const FormatException&) {
    return std::nullopt;
  }
}

// ---- Completions ----

Json completionPage(const MobileKorvel& library, const DeviceRouteCall& call) {
  const std::string after = call.queryValue("after");
  if (utf16Length(after) > kMaxCompletionOrigin) throw ApiException(sync_text::kCompletionCursor);
  const std::string source = library.sourceId();
  // An empty cursor sorts below every non-empty origin and so starts at the first page.
  const std::u16string cursor = utf16Units(after);
  // Origins first, by UTF-16 units; only the origins of the page have their copies merged.
  std::map<std::u16string, std::pair<std::string, std::vector<const Json*>>> gathered;
  const Json& projects = library.section(device_section::kProjects);
  for (const auto& project : projects) {
    if (!project.is_object()) continue;
    const std::optional<std::string> origin = originOf(project, source);
    if (!origin) continue;
    std::u16string units = utf16Units(*origin);
    // The cursor is the last origin of the page before, so it is left out itself; accepting an
    // equal origin would repeat it.
    if (units <= cursor) continue;
    // Projects that share an origin gather under one key. The stored pointers lead into the
    // library's projects section and hold because this function neither waits nor changes that
    // section.
    auto [at, added] = gathered.try_emplace(std::move(units), *origin, std::vector<const Json*>());
    at->second.second.push_back(&project);
  }
  Json entries = Json::array();
  Json next = nullptr;
  for (auto& [units, entry] : gathered) {
    // Tested before an entry is added, so next is set only when at least one more origin exists.
    // If the last origins fill the page exactly, the loop ends first and next stays null.
    if (entries.size() == kCompletionPage) {
      next = entries.back()["origin"];
      break;
    }
    Json completion;
    // Folds the copies one after another, starting from a null completion, so the entry carries
    // the merge of every local project with this origin.
    for (const Json* project : entry.second)
      completion = mergeTaskCompletion({completion, field(*project, "task_completion")});
    entries.push_back(Json{{"origin", std::move(entry.first)}, {"completion", std::move(completion)}});
  }
  return Json{{"entries", std::move(entries)}, {"next", std::move(next)}};
}

Task<Json> receiveCompletions(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  const Json& entries = field(call.body, "entries");
  if (!entries.is_array() || entries.size() > kCompletionPage) throw ApiException(sync_text::kCompletionBatch);
  // The whole batch is checked before any project is looked up; one bad entry refuses all of them.
  for (const Json& entry : entries) {
    if (!entry.is_object() || !originText(field(entry, "origin")) || !field(entry, "completion").is_object())
      throw ApiException(sync_text::kCompletionEntry);
    validateTaskCompletion(entry["completion"]);
  }

  const std::string source = library->sourceId();
  // Merging happens on copies, so a throw from validateTaskCompletion halfway leaves the library
  // as it was. Entries that reach the same project build on each other: the second finds the copy
  // already holding the first one's merge.
  std::map<std::string, Json> working;  // project id -> this request's copy
  std::vector<std::string> changedOrder;
  std::set<std::string> changed;
  for (const Json& entry : entries) {
    const std::string& origin = entry["origin"].get_ref<const std::string&>();
    const std::vector<std::string> ids =
        route_rules::projectsWithOrigin(library->section(device_section::kProjects), source, origin);
    for (const std::string& id : ids) {
      auto at = working.find(id);
      if (at == working.end()) at = working.emplace(id, cloneKorvelValue(library->project(id))).first;
      Json& copy = at->second;
      const Json& own = field(copy, "task_completion");
      Json merged = mergeTaskCompletion({own, entry["completion"]});
      validateTaskCompletion(merged);
      // The stored value goes through the merge alone before the comparison, so a difference that
      // comes only from how the merge writes a value does not count as a change.
      if (korvelValuesEqual(merged, mergeTaskCompletion({own}))) continue;
      copy["task_completion"] = std::move(merged);
      // Lists a project once, at its first change, however many entries touch it; the size of this
      // list is the "changed" count in the answer.
      if (changed.insert(id).second) changedOrder.push_back(id);
    }
  }
  // No wait since the copies were taken: writing the merged record in place keeps the record's identity.
  for (const std::string& id : changedOrder) library->project(id)["task_completion"] = working[id]["task_completion"];
  // Also called when nothing changed, with false; the answer is given only after it has ended.
  Task<> settling = library->settleCompletionBatch(!changedOrder.empty());
  co_await std::move(settling);
  co_return Json{{"changed", changedOrder.size()}};
}

// ---- Edit journal ----

Task<Json> readEdits(std::shared_ptr<MobileKorvel> library, std::optional<std::string> peer, bool calloutIdentity) {
  Task<Json> reading = KorvelStorageWorker::instance().readEditState(library->directory(), std::move(peer),
                                                                       calloutIdentity);
  co_return co_await std::move(reading);
}

Task<Json> offer(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  auto peer = call.query.find("peer");
  // The peer id is held to the same rule as a request id, since it is the key under which
  // acknowledge files the receipts.
  if (peer == call.query.end() || !validRequestId(Json(peer->second))) refuse(422, sync_text::kReceiptPeer);
  const std::string peerId = peer->second;
  Task<Json> reading = readEdits(library, peerId, call.queryValue("callout_identity_version") == "1");
  const Json read = co_await std::move(reading);
  const Json& projects = obj(field(read, "projects"));
  // Ids this peer has acknowledged before; leaving them out is what moves the peer on to later
  // events at its next call.
  std::unordered_set<std::string> confirmed;
  for (const Json& id : arr(field(field(read, "edit_receipts"), peerId)))
    if (id.is_string()) confirmed.insert(id.get<std::string>());
  const std::string source = library->sourceId();
  Json events = Json::array();
  for (const auto& event : obj(field(read, "edit_outbox"))) {
    // Counts offered events only, so confirmed ones and those without a project take no place on
    // the page. The same limit caps an acknowledgement, so one page can be confirmed in one call.
    if (events.size() == kJournalPage) break;
    const std::string projectId = text(event, "project_id");
    const Json& project = field(projects, projectId);
    if (!project.is_object() || confirmed.count(text(event, "id"))) continue;
    Json offered = cloneKorvelValue(event);
    // The local project id is replaced by the origin. Without a stored origin it is built from
    // this library: source "s1" and project "p7" give "s1:p7".
    offered.erase("project_id");
    const Json& origin = field(project, "_network_origin");
    offered["origin"] = origin.is_string() ? origin : Json(source + ":" + projectId);
    events.push_back(std::move(offered));
  }
  co_return Json{{"network_snapshot_guard_version", 1}, {"events", std::move(events)}};
}

// Works in three steps: check the batch and file it in the inbox, apply the events that fit a
// project now, then commit both together. An event that cannot be applied is still stored and
// confirmed to the sender.
Task<Json> receiveEdits(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  Task<Json> reading = readEdits(library, std::nullopt, call.queryValue("callout_identity_version") == "1");
  const Json read = co_await std::move(reading);
  const Json& events = field(call.body, "events");
  if (!events.is_array() || events.size() > kMaxJournalBatch) refuse(422, sync_text::kEditBatch);

  // Every event passes before the inbox is written back: a refused batch stores nothing.
  Json inbox = obj(field(read, device_section::kEditInbox));
  std::vector<std::string> received;
  std::unordered_set<std::string> seen;
  for (const Json& event : events) {
    if (!event.is_object()) refuse(422, sync_text::kEditEvent);
    try {
      validateJournalEvent(event);
    } catch (const FormatException&) {
      refuse(422, sync_text::kEditEvent);
    }
    const std::string id = event["id"].get<std::string>();
    const Json& known = field(inbox, id);
    // An id already in the inbox is fine if the content is equal, which makes a resend harmless;
    // different content under the same id is a 409. As the inbox fills during the loop, this also
    // catches a clash within one batch.
    if (!known.is_null()) {
      if (!korvelValuesEqual(known, event)) refuse(409, sync_text::kEditReused);
    } else {
      inbox[id] = cloneKorvelValue(event);
    }
    if (seen.insert(id).second) received.push_back(id);
  }
  library->state[device_section::kEditInbox] = inbox;

  const Json& outbox = obj(field(read, device_section::kEditOutbox));
  Json applied = obj(library->section(device_section::kEditApplied));
  const std::string source = library->sourceId();
  Json appliedNow = Json::array();
  // Runs over every id of this batch, including resent ones, so an event that was stored earlier
  // but not applied gets another try when it is posted again.
  for (const std::string& id : received) {
    if (applied.contains(id)) continue;
    const Json& event = inbox[id];
    const std::string origin = text(event, "origin");
    const std::string base = text(event, "base_revision");
    const std::vector<std::string> candidates =
        route_rules::projectsWithOrigin(library->section(device_section::kProjects), source, origin);
    // The event must lead to exactly one local project. With none, or with two copies of the same
    // origin, it stays in the inbox unapplied.
    if (candidates.size() != 1) continue;
    const std::string& projectId = candidates.front();
    if (route_rules::pendingProjectWork(library->section(device_section::kRequests),
                                        library->section(device_section::kLayoutTasks), projectId))
      continue;
    if (route_rules::outboxConflict(outbox, projectId, base)) continue;
    // The applied map grows in this loop, so events applied earlier in the batch are weighed here
    // too.
    if (route_rules::appliedBaseConflict(applied, inbox, origin, base)) continue;
    // The edit works on a clone; a null result means it did not apply, and the stored project is
    // then untouched.
    Json result = applyJournalEdit(cloneKorvelValue(library->project(projectId)), event);
    if (result.is_null()) continue;
    library->storeProject(projectId, std::move(result));
    applied[id] = projectId;
    appliedNow.push_back(id);
  }
  boundAppliedEdits(applied);
  library->state[device_section::kEditApplied] = applied;

  std::vector<std::string> touched;
  // Looks at all received ids, not just those applied now, so a resend commits the projects of its
  // earlier applied events again. Ids with no entry in the applied map are passed over.
  for (const std::string& id : received) {
    const Json& projectId = field(applied, id);
    if (projectId.is_string() && std::find(touched.begin(), touched.end(), projectId.get<std::string>()) == touched.end())
      touched.push_back(projectId.get<std::string>());
  }
  Task<> committing = library->persistWorkProjects(std::move(touched));
  co_await std::move(committing);
  co_return Json{{"stored_ids", received}, {"applied_ids", std::move(appliedNow)}};
}

Task<Json> acknowledge(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  const Json& peer = field(call.body, "peer");
  const Json& ids = field(call.body, "ids");
  if (!validRequestId(peer) || !ids.is_array() || ids.size() > kJournalPage) refuse(422, sync_text::kEditReceipt);
  Task<Json> reading = readEdits(library, std::nullopt, false);
  const Json read = co_await std::move(reading);
  const Json& outbox = obj(field(read, device_section::kEditOutbox));
  // One id that is not in the outbox refuses the whole receipt before the list is touched.
  for (const Json& id : ids)
    if (!id.is_string() || !outbox.contains(id.get<std::string>())) refuse(409, sync_text::kUnknownReceipt);

  const std::string peerId = peer.get<std::string>();
  Json receipts = obj(field(read, device_section::kEditReceipts));
  Json list = Json::array();
  std::unordered_set<std::string> kept;
  // Rebuilds the peer's list without duplicates or non-strings, old entries first: ["a","a",3]
  // with new ids ["b","a"] becomes ["a","b"].
  for (const Json& id : arr(field(receipts, peerId)))
    if (id.is_string() && kept.insert(id.get<std::string>()).second) list.push_back(id);
  for (const Json& id : ids)
    if (kept.insert(id.get<std::string>()).second) list.push_back(id);
  receipts[peerId] = std::move(list);
  library->state[device_section::kEditReceipts] = std::move(receipts);
  // Receipts touch no project, so the list of projects to commit is empty.
  Task<> committing = library->persistWorkProjects({});
  co_await std::move(committing);
  co_return Json{{"ok", true}};
}

}  // namespace

Task<Json> completions(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  if (call.method == "GET") co_return completionPage(*library, call);
  Task<Json> receiving = receiveCompletions(library, std::move(call));
  co_return co_await std::move(receiving);
}

Task<Json> editJournal(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  const bool journal = call.path == "/network/edit-journal";
  const bool ack = call.path == "/network/edit-journal/ack";
  // Allowed are GET and POST on the journal path and POST on the ack path; anything else is
  // refused before waiting for writes.
  if (!(journal && (call.method == "GET" || call.method == "POST")) && !(ack && call.method == "POST"))
    refuse(405, sync_text::kJournalAction);
  // Must come before the handler starts, because each handler takes its outbox, inbox or receipts
  // from the store rather than from memory.
  Task<> settling = SyncRoutes::settleWrites(library);
  co_await std::move(settling);
  Task<Json> answering = ack                     ? acknowledge(library, std::move(call))
                         : call.method == "GET" ? offer(library, std::move(call))
                                                : receiveEdits(library, std::move(call));
  co_return co_await std::move(answering);
}

}  // namespace korvel::device_routes
