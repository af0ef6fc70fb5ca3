#pragma once
// The small rules the device routes apply to stored records: picking records, filtering and
// ordering lists, counting work and checking that what a client saw is still stored. Each
// reads its inputs and changes nothing; only `checkCurrent` raises.

#include "base/json.h"

#include <QByteArray>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace korvel::route_rules {

inline constexpr std::size_t kDeletionFeedPage = 64;

namespace rule_text {
inline constexpr const char* kRefreshedElsewhere =
    "This project was refreshed from another device. Reopen the editor to load its latest edits.";
inline constexpr const char* kDraftChanged = "This text draft changed elsewhere. Reopen it before exporting these edits.";
inline constexpr const char* kEditedElsewhere =
    "These callouts were edited elsewhere. Reopen Text & arrows to load the saved version.";
inline constexpr const char* kPhotoChanged =
    "The photo changed. Reopen Text & arrows to place your callouts on the current photo.";
}  // namespace rule_text

// ---- References ----

// The first entry of the project's `reference_candidates` (else `reference_views`) whose role is
// "identity", else the first entry; none without entries.
std::optional<Json> identityPick(const Json& project);

// ---- Content-addressed images ----

// Anything but a text of exactly 64 lowercase hex digits. Deletion record ids (32 digits) are
// checked by the deletion record's own validation, never by this.
bool invalidDigest(const Json& value);
// The body begins with the eight bytes of the PNG signature.
bool pngSignature(const QByteArray& body);

// ---- Archive restore ----

// Ids of the stored projects whose network origin is "restored:" + the restore hash, in stored order.
std::vector<std::string> restoredCopies(const Json& projects, const std::string& sourceId,
                                        const std::string& restoreHash);
// A copy of the record without its "_network_" keys.
Json stripSyncKeys(const Json& record);
// Stores `record` under `id` only when nothing is stored there; true when it was stored.
bool putIfAbsent(Json& projects, const std::string& id, Json record);

// ---- Deletion feed ----

// The ids of `deletions` after the cursor in text order, sorted, at most 64.
std::vector<std::string> deletionsAfter(const Json& deletions, const std::string& cursor,
                                        const std::unordered_set<std::string>& leftOut = {});

// ---- Edit journal ----

// Ids of the stored projects whose network origin equals `origin`, in stored order.
std::vector<std::string> projectsWithOrigin(const Json& projects, const std::string& sourceId,
                                            const std::string& origin);
// An entry of `requests` or `layout_tasks` for the project is queued or running.
bool pendingProjectWork(const Json& requests, const Json& layoutTasks, const std::string& projectId);
// The outbox (a list or map of local edit records) holds an edit of the project from the same base.
bool outboxConflict(const Json& outbox, const std::string& projectId, const std::string& baseRevision);
// An applied event has, in the inbox, the same origin and base revision.
bool appliedBaseConflict(const Json& applied, const Json& inbox, const std::string& origin,
                         const std::string& baseRevision);

// ---- Catalog ----

// Pointers to the stored projects that qualify (all without an origin), in stored order.
std::vector<const Json*> catalogRows(const Json& projects, const std::string& sourceId,
                                     const std::optional<std::string>& origin);
// The record stored under `id` when it is a map, else none.
const Json* currentRecord(const Json& projects, const std::string& id);
// Every path is ready in the map; a path missing from it is not.
bool rowAssetsReady(const std::vector<std::string>& paths, const std::map<std::string, bool>& readiness);

// ---- Project list ----

// Whether `a` comes before `b` in the newest-first list: the larger `updated` first. A record
// without a numeric `updated` sorts after every record that has one.
bool newerFirst(const Json& a, const Json& b);

// ---- Task completion ----

// The project runs work, a saved text task of it is queued or running, or a request of it runs.
bool taskBusy(const Json& project, const Json& requests, const Json& layoutTasks);
// Some id of `workIds` is not among the project's `task_completion.work_ids`.
bool unknownWork(const Json& project, const Json& workIds);

// ---- Slides ----

// The slide id of /projects/<id>/slides/<slide id>/...: segment 4 of the split path, if any.
std::optional<std::string> slidePathSegment(const std::vector<std::string>& segments);
// The project's slide with that id, or null.
Json* slideById(Json& project, const std::string& slideId);
const Json* slideById(const Json& project, const std::string& slideId);
// The drafts' `slide_id`s are distinct.
bool draftSlideIdsDistinct(const Json& drafts);

// The final text save's consistency check. `veryRecord`: the project stored under its id is the
// record the request started with (same incarnation). Raises ApiException with the first failure.
void checkCurrent(bool veryRecord, const Json& slide, const Json& body);

// ---- Scenario planning ----

bool slideStartedWork(const Json& slide, bool force);
bool anyStartedWork(const Json& project, bool force);

// ---- Project edit ----

// Each reference candidate's `path`, in order (texts only).
std::vector<std::string> candidatePaths(const Json& project);
// `order` names every slide once and nothing else.
bool orderValid(const Json& project, const Json& order);
// The slides in the order given; call only when orderValid.
Json orderedSlides(const Json& project, const Json& order);

// ---- Image generation ----

// Ids of the jobs this request made before: id == requestId + "-" + the job's own slide_id.
std::vector<std::string> requestJobs(const Json& jobs, const std::string& requestId);
// Such a job belongs to another project.
bool foreignJob(const Json& job, const std::string& projectId);
// `slide_ids` is a non-empty list of distinct ids of the project's slides.
bool slideIdsValid(const Json& project, const Json& slideIds);
// A correction names exactly one slide and that slide has an asset.
bool correctionSlideValid(const Json& project, const Json& slideIds);
// Slides of `slide_ids` for which no job requestId-slideId exists yet.
std::int64_t newImageRequestUnits(const Json& jobs, const std::string& requestId, const Json& slideIds);

// ---- Shared request and project tests ----

// The body has the key with a value other than null.
bool given(const Json& body, const char* key);
// The slide is queued or running.
bool busySlide(const Json& slide);
bool anyBusySlide(const Json& project);
// The project's section under `key` (a plan or an analysis) is running.
bool sectionRuns(const Json& project, const char* key);

// ---- Project creation ----

// {id: newId, the shot's fields (its own id wins), status "draft", asset null, approved false, error null}.
Json slideFromShot(const Json& shot, const std::string& newId);

}  // namespace korvel::route_rules
