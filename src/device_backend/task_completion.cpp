/*
 * Tracks which pieces of work a project has started and finished, as two lists of ids in its
 * task_completion record. Changes go through one merge that takes the union of records, so ids are
 * added and not removed, and merge order does not matter. A project counts as done when it is not
 * busy and both the initial id and its listed work ids are completed. Further helpers check
 * exported slides, report completion to the API and reset planning after a new reference choice.
 * Functions that change a project do so in memory and leave saving to the caller.
 */
#include "device_backend/task_completion.h"

#include "api/korvel_api.h"
#include "base/korvel_path.h"
#include "base/api_exception.h"
#include "base/korvel_regex.h"
#include "base/text_units.h"
#include "sync/project_records.h"

#include <set>

namespace korvel {

namespace {

// Code-unit order of UTF-16, which differs from the byte order of UTF-8 only beyond U+FFFF.
struct Utf16Less {
  // For example, U+1F600 begins with the surrogate D83D and sorts before U+FFFD, while its UTF-8
  // bytes would sort after it.
  bool operator()(const std::string& a, const std::string& b) const {
    return QString::compare(qtext(a), qtext(b), Qt::CaseSensitive) < 0;
  }
};

using IdSet = std::set<std::string, Utf16Less>;

// Present lists must be lists: a record written by this system always holds them.
const Json& listField(const Json& record, const char* key) {
  // Null or missing is let through; another type throws, so a damaged record is not merged as if
  // it were empty.
  const Json& value = field(record, key);
  if (!value.is_null() && !value.is_array())
    throw Json::type_error::create(302, std::string("task_completion.") + key + " must be a list", nullptr);
  return arr(value);
}

// Entries that are not text are dropped silently, and the set removes duplicates.
void addTexts(IdSet& into, const Json& list) {
  for (const auto& id : list)
    if (id.is_string()) into.insert(id.get<std::string>());
}

Json sortedList(const IdSet& ids) {
  Json out = Json::array();
  for (const auto& id : ids) out.push_back(id);
  return out;
}

bool statusIs(const Json& record, std::initializer_list<const char*> statuses) {
  const Json& status = field(record, "status");
  if (!status.is_string()) return false;
  for (const char* wanted : statuses)
    if (status.get_ref<const std::string&>() == wanted) return true;
  return false;
}

}  // namespace

// Merging work [b] with work [a, b] and completed [a] gives work [a, b] and completed [a]. Records
// that are not maps are skipped, and keys other than the two lists are not kept.
Json mergeTaskCompletion(const std::vector<Json>& records) {
  IdSet work, completed;
  for (const Json& record : records) {
    if (!record.is_object()) continue;
    addTexts(work, listField(record, "work_ids"));
    addTexts(completed, listField(record, "completed_work_ids"));
  }
  return Json{{"work_ids", sortedList(work)}, {"completed_work_ids", sortedList(completed)}};
}

// The merge finishes before the assignment, so a throw over a damaged list leaves the project's
// record as it was.
void startProjectTaskWork(Json& project, const std::string& workId) {
  Json merged = mergeTaskCompletion({field(project, "task_completion"), Json{{"work_ids", Json::array({workId})}}});
  project["task_completion"] = std::move(merged);
}

// Stricter than the merge: null passes, but a map must hold both lists, within the size limit and
// with well-formed ids only.
void validateTaskCompletion(const Json& value) {
  if (value.is_null()) return;
  static const KorvelRegex& idPattern = korvelPattern<"^[a-zA-Z0-9_-]{1,150}$">();
  auto validList = [](const Json& list) {
    if (!list.is_array() || list.size() > kTaskCompletionIdLimit) return false;
    for (const auto& id : list)
      if (!id.is_string() || !idPattern.test(id.get_ref<const std::string&>())) return false;
    return true;
  };
  if (!value.is_object() || !validList(field(value, "work_ids")) || !validList(field(value, "completed_work_ids")))
    throw ApiException(kInvalidTaskCompletion);
}

bool projectTasksComplete(const Json& project) {
  if (projectExecutionBusy(project)) return false;
  const Json& record = field(project, "task_completion");
  if (!record.is_object()) return false;
  const Json& work = listField(record, "work_ids");
  std::set<std::string> completed;
  for (const auto& id : listField(record, "completed_work_ids"))
    if (id.is_string()) completed.insert(id.get<std::string>());
  // The initial id is required even when work_ids is empty, so an empty record is not complete.
  if (!completed.count(kInitialWorkId)) return false;
  for (const auto& id : work)
    if (!id.is_string() || !completed.count(id.get<std::string>())) return false;
  return true;
}

bool exportedWholeSlideshow(const Json& project, const Json& exportedSlideIds) {
  if (projectExecutionBusy(project)) return false;
  std::vector<const Json*> slides;
  for (const auto& slide : arr(field(project, "slides")))
    if (slide.is_object()) slides.push_back(&slide);
  const Json& ids = arr(exportedSlideIds);
  if (slides.empty() || ids.empty()) return false;
  for (std::size_t i = 0; i < ids.size(); ++i)
    for (std::size_t j = i + 1; j < ids.size(); ++j)
      if (ids[i] == ids[j]) return false;
  for (const auto& id : ids) {
    bool finished = false;
    for (const Json* slide : slides) {
      if (field(*slide, "id") != id) continue;
      // A slide being made again may still have its earlier asset, so a queued or running status
      // rules it out.
      finished = field(*slide, "asset").is_string() && !statusIs(*slide, {"queued", "running"});
      if (finished) break;
    }
    if (!finished) return false;
  }
  return true;
}

// Sends the work ids known to the given project, sorted and without duplicates, and leaves its
// record unchanged.
Task<Json> setProjectTasksComplete(std::shared_ptr<KorvelApi> api, std::string projectId, Json project,
                                   std::string reason) {
  const Json merged = mergeTaskCompletion({field(project, "task_completion")});
  Json body{{"complete", true}, {"reason", reason}, {"work_ids", merged["work_ids"]}};
  Task<Json> posted = api->post(korvelPath({"projects", projectId, "task-completion"}), std::move(body));
  Json reply = co_await std::move(posted);
  if (!reply.is_object()) throw Json::type_error::create(302, "the task-completion reply must be a map", nullptr);
  co_return reply;
}

// Without workIds, all listed work is completed; with them, only those and the initial id. An
// empty vector therefore completes the initial id alone, unlike nullopt.
void completeProjectTasks(Json& project, const std::optional<std::vector<std::string>>& workIds) {
  const Json& existing = field(project, "task_completion");
  Json current = mergeTaskCompletion({existing.is_object() ? existing : Json()});
  Json completed = Json::array({kInitialWorkId});
  if (workIds) {
    for (const auto& id : *workIds) completed.push_back(id);
  } else {
    for (const auto& id : current["work_ids"]) completed.push_back(id);
  }
  // Including `current` keeps ids completed earlier.
  Json merged = mergeTaskCompletion({current, Json{{"completed_work_ids", std::move(completed)}}});
  project["task_completion"] = std::move(merged);
}

// Queued counts as busy as well as running, for slides and for the planning steps.
bool referenceSelectionBusy(const Json& project) {
  const Json& pending = field(project, "_network_media_pending");
  if (pending.is_boolean() && pending.get<bool>()) return true;
  for (const auto& slide : arr(field(project, "slides")))
    if (statusIs(slide, {"queued", "running"})) return true;
  for (const char* key : {"reference_analysis", "scenario_plan", "expansion", "overlay_plan"})
    if (statusIs(field(project, key), {"queued", "running"})) return true;
  return false;
}

// The first view becomes the sole reference and the full list stays as candidates. An empty list
// changes nothing.
void installReferenceSelection(Json& project, const Json& views) {
  const Json& list = arr(views);
  if (list.empty()) return;
  const Json first = list[0];
  project["references"] = Json::array({field(first, "path")});
  project["reference_views"] = Json::array({first});
  project["reference_candidates"] = list;
  project["auto_reference_views"] = true;
  project["reference_analysis"] = Json{{"status", "pending"}};
  auto plan = project.find("scenario_plan");
  // Only a complete plan turns stale; one in another state keeps its status and error.
  if (plan != project.end() && plan->is_object() && statusIs(*plan, {"complete"})) {
    (*plan)["status"] = "stale";
    (*plan)["error"] = kReferenceSelectionChanged;
  }
}

}  // namespace korvel
