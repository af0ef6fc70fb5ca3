#pragma once
// A project's `task_completion` record: the units of work started on it (`work_ids`) and
// those marked complete (`completed_work_ids`), both sorted and without duplicates, merged by
// union wherever two copies meet. And the two small rules of reference selection.

#include "base/json.h"
#include "base/task.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class KorvelApi;

inline constexpr const char* kInitialWorkId = "initial";
inline constexpr std::size_t kTaskCompletionIdLimit = 4096;
inline constexpr const char* kInvalidTaskCompletion = "Invalid shared task completion.";
inline constexpr const char* kReferenceSelectionChanged =
    "Reference selection changed. Check references and plan new shots before generating; existing photos and edits "
    "are kept.";

// The union of the records that are maps, each list sorted by UTF-16 code units. Non-text ids
// are skipped; a `work_ids` or `completed_work_ids` that is present but not a list is a type
// error (Json::type_error), never an empty list.
Json mergeTaskCompletion(const std::vector<Json>& records);

// Adds `workId` to the project's `work_ids`.
void startProjectTaskWork(Json& project, const std::string& workId);

// Null, or a map whose two lists hold at most 4,096 ids of 1 to 150 letters, digits, "_" or
// "-"; anything else raises ApiException "Invalid shared task completion.".
void validateTaskCompletion(const Json& value);

// Nothing runs on the project, "initial" is completed and so is every started id.
bool projectTasksComplete(const Json& project);

// An export of distinct ids, each a finished photo of the project, while nothing runs on it.
bool exportedWholeSlideshow(const Json& project, const Json& exportedSlideIds);

// Asks the server to mark the project complete with the work ids the caller saw; the reply,
// which must be a map.
Task<Json> setProjectTasksComplete(std::shared_ptr<KorvelApi> api, std::string projectId, Json project,
                                   std::string reason = "manual");

// Marks "initial" and the given ids (none given: every started id) complete.
void completeProjectTasks(Json& project, const std::optional<std::vector<std::string>>& workIds = std::nullopt);

// Photos are being fetched, a photo is queued or running, or reference inspection, the shot
// plan, an additional batch or the text plan is queued or running.
bool referenceSelectionBusy(const Json& project);

// The first view becomes the one reference, every view a candidate; the references are to be
// inspected again and a finished shot plan turns stale.
void installReferenceSelection(Json& project, const Json& views);

}  // namespace korvel
