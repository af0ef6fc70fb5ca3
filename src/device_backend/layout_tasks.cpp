// Saved Text & Arrows tasks on the device: the task protocol (list, read, accept or rejoin, envelope) and
// the background runner that plans queued tasks through the recorded-request layer, so a task's id
// reaches a provider at most once however often it is posted, read or run.

#include "device_backend/layout_tasks.h"

#include "base/api_exception.h"
#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "base/overlay_task_errors.h"
#include "device_backend/background_leases.h"
#include "device_backend/device_routes.h"
#include "device_backend/device_state.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/provider_calls.h"
#include "device_backend/recorded_layouts.h"
#include "device_backend/task_completion.h"
#include "overlay/landmarks/engine_gate.h"
#include "overlay/planning/gemini_text.h"
#include "overlay/planning/overlay_model.h"

#include <set>
#include <utility>

namespace korvel {

namespace key = layout_task_key;
using namespace layout_task_text;

namespace {

// Takes 8 to 100 letters, digits, underscores or hyphens: "task-001" passes, "task-01" with its 7
// characters does not.
bool validTaskId(const Json& value) {
  static const KorvelRegex& pattern = korvelPattern<"^[a-zA-Z0-9_-]{8,100}$">();
  return value.is_string() && pattern.test(value.get_ref<const std::string&>());
}

// Numbers compare by value, so a stored 2 matches a posted 2.0; any other pair goes through the
// general comparison.
bool sameNumber(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
  return korvelValuesEqual(a, b);
}

Json orDefault(const Json& value, Json fallback) { return value.is_null() ? fallback : value; }

// The revision of a slide's record; 0 for a missing record or revision.
Json revisionOf(const Json& slide, const char* record) {
  const Json& value = field(field(slide, record), "revision");
  return value.is_number() ? value : Json(0);
}

// Returns a pointer into the given project, or null when no slide has the id. It holds only while
// that project stays unchanged.
const Json* slideOf(const Json& project, const std::string& id) {
  for (const Json& slide : arr(field(project, "slides")))
    if (fieldIsText(slide, "id", id)) return &slide;
  return nullptr;
}

// What the POST asks for, checked against the stored project (steps 2 to 7).
struct TaskRequest {
  std::string requestId;
  std::string projectId;
  // Already resolved, so it names a model even when the body left it out; the body keeps what was
  // really posted.
  OverlayModel model;
  Json body;
  // The posted version, or 1 when none was given.
  Json placementVersion;
  std::vector<std::string> slideIds;
  std::vector<std::string> assets;  // of the slide ids, in their order
};

// Writes nothing to the library itself, so acceptOn can run it twice. The order of the checks
// decides which message a request with several faults gets.
TaskRequest checkRequest(MobileKorvel& library, const std::string& projectId, const Json& body) {
  const Json& id = field(body, key::kRequestId);
  if (!validTaskId(id)) throw ApiException(kInvalidId);
  const Json& project = library.project(projectId);

  const Json& modelField = field(body, key::kOverlayModel);
  // Stays empty when no model was posted, which leaves the choice to resolve. Otherwise it views
  // the text inside body, which outlives its use here.
  std::optional<std::string_view> requested;
  if (!modelField.is_null()) {
    if (!modelField.is_string()) throw ApiException(kUnsupportedOverlayModel);
    requested = modelField.get_ref<const std::string&>();
  }
  const OverlayModel model = OverlayModel::resolve(requested);
  validateNativeOverlayEngine(body, model.provider);

  const Json version = orDefault(field(body, key::kPlacementVersion), 1);
  const Json& algorithm = field(body, key::kPlacementAlgorithm);
  // Naming an algorithm requires placement version 2. As a missing version counts as 1,
  // "feature_map_v1" without a version is refused here, with the algorithm's message and not the
  // version's.
  if (!algorithm.is_null()) {
    const bool known = fieldIsText(body, key::kPlacementAlgorithm, "feature_map_v1") ||
                       fieldIsText(body, key::kPlacementAlgorithm, "feature_map_v2");
    if (!known || !version.is_number() || version.get<double>() != 2) {
      throw ApiException(recorded_layout_text::kUnsupportedPlacement);
    }
  }
  if (!version.is_number() || (version.get<double>() != 1 && version.get<double>() != 2)) {
    throw ApiException(recorded_layout_text::kUnsupportedPlacementVersion);
  }

  const Json& ids = field(body, key::kSlideIds);
  if (!ids.is_array() || ids.empty() || ids.size() > kLayoutTaskPhotoLimit) throw ApiException(kChoosePhotos);
  TaskRequest out{id.get<std::string>(), projectId, model, body, version, {}, {}};
  std::set<std::string> seen;
  for (const Json& slideId : ids) {
    // Refusing a repeated id keeps slideIds distinct, which matters because assets, digests and
    // baselines are later stored in objects keyed by slide id.
    if (!slideId.is_string() || !seen.insert(slideId.get<std::string>()).second) throw ApiException(kChoosePhotos);
    const Json* slide = slideOf(project, slideId.get<std::string>());
    const Json& asset = slide ? field(*slide, "asset") : Json();
    // A slide counts only when it is complete and names its asset; both the digest reading and the
    // compact snapshot build on that.
    if (!slide || !fieldIsText(*slide, "status", "complete") || !asset.is_string()) throw ApiException(kChoosePhotos);
    out.slideIds.push_back(slideId.get<std::string>());
    out.assets.push_back(asset.get<std::string>());
  }
  if (fieldIsTrue(project, "batch_mode") && !device_routes::batchPhotosApproved(project)) {
    throw ApiException(kApprovePhotos);
  }
  return out;
}

// Pairs the two lists by index, which works because checkRequest appends to both in the same step.
Json sourceAssets(const TaskRequest& r) {
  Json out = Json::object();
  for (std::size_t i = 0; i < r.slideIds.size(); ++i) out[r.slideIds[i]] = r.assets[i];
  return out;
}

// Step 10: the stored task was made for this project and exactly this request.
bool rejoins(const Json& task, const TaskRequest& r, const Json& digests) {
  if (!fieldIsText(task, key::kProjectId, r.projectId)) return false;
  // newTask stores a model only if one was posted, so a missing one is read as the default. A task
  // made without a model thus matches a repeat that names that default.
  const Json& model = field(task, key::kOverlayModel);
  const std::string storedModel = model.is_string() ? model.get<std::string>() : std::string(kDefaultGeminiTextModel);
  if (!model.is_null() && !model.is_string()) return false;
  if (storedModel != r.model.id) return false;
  // A missing engine version counts as 2 on both sides, so leaving it out and posting 2 are the
  // same request.
  if (!sameNumber(orDefault(field(task, key::kEngineVersion), 2), orDefault(field(r.body, key::kEngineVersion), 2))) {
    return false;
  }
  if (!korvelValuesEqual(field(task, key::kPlacementAlgorithm), field(r.body, key::kPlacementAlgorithm))) return false;
  if (!sameNumber(orDefault(field(task, key::kPlacementVersion), 1), r.placementVersion)) return false;
  Json ids = Json::array();
  for (const std::string& id : r.slideIds) ids.push_back(id);
  // Compared as written text, so the order of slides counts: ["a","b"] does not rejoin ["b","a"].
  // The digests make a photo whose content changed under the same slide id a different request.
  return writeJson(field(task, key::kSlideIds)) == writeJson(ids) &&
         writeJson(field(task, key::kSourceDigests)) == writeJson(digests);
}

Json newTask(const TaskRequest& r, const Json& project, Json digests) {
  const Json& body = r.body;
  Json task{{key::kRequestId, r.requestId}, {key::kAiProvider, std::string(r.model.provider)}};
  // Model, engine version and algorithm are stored only when posted; rejoins supplies the defaults
  // for the first two when it compares, and layoutTaskPlan leaves absent ones out.
  if (!field(body, key::kOverlayModel).is_null()) task[key::kOverlayModel] = body[key::kOverlayModel];
  if (!field(body, key::kEngineVersion).is_null()) task[key::kEngineVersion] = body[key::kEngineVersion];
  task[key::kPlacementVersion] = r.placementVersion;
  if (!field(body, key::kPlacementAlgorithm).is_null()) {
    task[key::kPlacementAlgorithm] = body[key::kPlacementAlgorithm];
    // checkRequest let only two algorithm names through, so whatever is not "feature_map_v2" here
    // is "feature_map_v1".
    task[key::kFeatureMapVersion] = fieldIsText(body, key::kPlacementAlgorithm, "feature_map_v2") ? 2 : 1;
  }
  task[key::kProjectId] = r.projectId;
  Json ids = Json::array();
  for (const std::string& id : r.slideIds) ids.push_back(id);
  task[key::kSlideIds] = std::move(ids);
  task[key::kSourceAssets] = sourceAssets(r);
  task[key::kSourceDigests] = std::move(digests);
  task[key::kStatus] = "queued";
  // The run plans from this copy, so edits made to the project after acceptance do not reach the
  // task.
  task[key::kSnapshot] = cloneKorvelValue(project);
  Json baselines = Json::object();
  for (const std::string& id : r.slideIds) {
    const Json* slide = slideOf(project, id);
    // Overlay revision first, then draft: a slide with overlay revision 3 and no draft gives [3,
    // 0]. The slide is present, since checkRequest found it in this same project with no wait in
    // between.
    baselines[id] = Json::array({revisionOf(*slide, "overlay"), revisionOf(*slide, "overlay_draft")});
  }
  task[key::kBaselineRevisions] = std::move(baselines);
  return task;
}

// Takes a post to a stored, queued task, or rejoins the task that already has the id. Since the id
// decides, a client may post again after a lost answer without creating a second task.
Task<Json> acceptOn(std::shared_ptr<MobileKorvel> self, std::string projectId, Json body) {
  TaskRequest first = checkRequest(*self, projectId, body);
  // The digests are read first; the checks run again after them, and from there to the insertion
  // nothing waits.
  Json digests = Json::object();
  for (std::size_t i = 0; i < first.slideIds.size(); ++i) {
    Task<Json> reading = self->assetInfo(first.assets[i]);
    const Json info = co_await std::move(reading);
    digests[first.slideIds[i]] = field(info, "digest");
  }
  TaskRequest r = checkRequest(*self, projectId, body);
  if (r.assets != first.assets) throw ApiException(kChoosePhotos);  // a photo was replaced meanwhile

  const Json& tasks = self->section(device_section::kLayoutTasks);
  const std::string id = r.requestId;
  // Comes before the key and in-progress checks, so a known task can be fetched again without a
  // configured key and is not blocked by its own queued status.
  if (tasks.contains(id)) {
    if (!tasks[id].is_object() || !rejoins(tasks[id], r, digests)) throw ApiException(kDifferentTask);
    // The answer is built from a copy because the stored entry may change while it waits. A rejoin
    // also wakes the runner, which lets a task that went back to "queued" start again.
    Json stored = cloneKorvelValue(tasks[id]);
    (void)self->workLayouts();
    Task<Json> answering = self->layoutTaskEnvelope(std::move(stored), true);
    co_return co_await std::move(answering);
  }

  Json& project = self->project(projectId);
  // A demo project needs no key; any other must have a non-empty one for the provider of the
  // resolved model.
  if (!fieldIsTrue(project, "demo")) {
    const Json& keyValue = field(self->credentials, r.model.provider);
    if (!keyValue.is_string() || keyValue.get_ref<const std::string&>().empty()) {
      throw OverlayTaskNotSubmitted(kConfigureKey);
    }
  }
  // One queued or running task per project. Tasks that ended as completed, failed or uncertain do
  // not block a new one.
  for (const Json& task : tasks) {
    if (fieldIsText(task, key::kProjectId, projectId) &&
        (fieldIsText(task, key::kStatus, "queued") || fieldIsText(task, key::kStatus, "running"))) {
      throw ApiException(kInProgress);
    }
  }
  // Kept for the rollback below. The separate flag tells a project that had no such field from one
  // that held null, so a failed save puts back exactly the earlier shape.
  const Json completionBefore = field(project, "task_completion");
  const bool hadCompletion = project.contains("task_completion");
  startProjectTaskWork(project, id);
  // Built after startProjectTaskWork, so the snapshot holds the project as that call left it.
  Json record = newTask(r, project, std::move(digests));
  // Inserted before the commit is awaited: a post arriving during the save then finds the task and
  // rejoins it or is told that work is in progress.
  self->mutableSection(device_section::kLayoutTasks)[id] = std::move(record);

  std::vector<std::string> scope;
  scope.push_back(projectId);
  try {
    Task<> saving = self->persistWorkProjects(scope);
    co_await std::move(saving);
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    // The save failed, so the task must not stay behind in memory, where the runner could start it
    // though the caller got an error.
    self->mutableSection(device_section::kLayoutTasks).erase(id);
    // The project is looked up afresh because it may have been replaced or removed during the
    // wait.
    Json& projects = self->mutableSection(device_section::kProjects);
    if (projects.contains(projectId) && projects[projectId].is_object()) {
      if (hadCompletion) projects[projectId]["task_completion"] = completionBefore;
      else projects[projectId].erase("task_completion");
    }
    std::rethrow_exception(failure);
  }
  (void)self->workLayouts();
  const Json& stored = field(self->section(device_section::kLayoutTasks), id);
  if (!stored.is_object()) throw ApiException(kNotFound);
  Json copy = cloneKorvelValue(stored);
  Task<Json> answering = self->layoutTaskEnvelope(std::move(copy), true);
  co_return co_await std::move(answering);
}

// Gives the newest tasks first, for one project or, without a project id, for all of them.
Json listTasks(const MobileKorvel& library, const std::optional<std::string>& projectId) {
  const Json& tasks = library.section(device_section::kLayoutTasks);
  const Json& requests = library.section(device_section::kRequests);
  Json listed = Json::array();
  std::size_t taken = 0;
  // Acceptance order is the map's order; the newest come last. The project is filtered before the cap, so a
  // project's own queued (possibly billed) task never drops out of its list behind other projects' tasks.
  for (auto it = tasks.rbegin(); it != tasks.rend() && taken < kLayoutTaskListLimit; ++it) {
    if (!it->is_object()) continue;
    if (projectId && !fieldIsText(*it, key::kProjectId, *projectId)) continue;
    // Envelope fields only: results are left to the single-task read, so listing needs no wait.
    listed.push_back(layoutEnvelopeFields(*it, requests));
    ++taken;
  }
  return Json{{"reference_selection_version", 1},
              {"photo_import_version", 1},
              {"overlay_tasks_version", 1},
              {"overlay_placement_version", 2},
              {"overlay_engine_versions", Json::array({2, 3, 4})},
              {"feature_map_version", 2},
              {"tasks", std::move(listed)}};
}

Task<Json> readOn(std::shared_ptr<MobileKorvel> self, std::optional<std::string> projectId, std::string requestId) {
  if (!validTaskId(Json(requestId))) throw ApiException(kInvalidId);
  const Json& task = field(self->section(device_section::kLayoutTasks), requestId);
  // A task of another project gets the same answer as one that does not exist.
  if (!task.is_object() || !projectId || !fieldIsText(task, key::kProjectId, *projectId)) throw ApiException(kNotFound);
  Json copy = cloneKorvelValue(task);
  Task<Json> answering = self->layoutTaskEnvelope(std::move(copy), true);
  co_return co_await std::move(answering);
}

// GET without a task id lists, GET with one reads, and POST with a project accepts. For a POST the
// task id comes from the body, not from requestId.
Task<Json> layoutTasksOn(std::shared_ptr<MobileKorvel> self, std::string method, std::optional<std::string> projectId,
                         Json body, std::optional<std::string> requestId) {
  if (method == "GET" && !requestId) co_return listTasks(*self, projectId);
  if (method == "GET") {
    Task<Json> reading = readOn(self, std::move(projectId), std::move(*requestId));
    co_return co_await std::move(reading);
  }
  if (method == "POST" && projectId) {
    Task<Json> accepting = acceptOn(self, std::move(*projectId), std::move(body));
    co_return co_await std::move(accepting);
  }
  throw ApiException(device_text::kUnsupported);
}

Task<Json> envelopeOn(std::shared_ptr<MobileKorvel> self, Json task, bool includeResult) {
  // Decided before the first wait and used again after it, so the answer and the later update of
  // the stored task rest on the same finding.
  const bool elsewhere = layoutFinishedElsewhere(task, self->section(device_section::kRequests));
  Json envelope = layoutEnvelopeFields(task, self->section(device_section::kRequests));
  // Unfinished tasks, and callers that want no result, get the plain fields without a wait.
  if (!includeResult || !(fieldIsText(task, key::kStatus, "completed") || elsewhere)) co_return envelope;

  const Json& snapshot = field(task, key::kSnapshot);
  Json value = snapshot.is_object() ? cloneKorvelValue(snapshot) : Json::object();
  // Answered from the request recorded under the task's id alone: a completed task never sends.
  Task<Json> reading = recordedLayoutTaskResult(self, std::move(value), layoutTaskPlan(task));
  envelope["result"] = co_await std::move(reading);

  // The request was complete but the task did not say so: the stored task is brought up to date
  // now that its result could be read. It is looked up again because the read waited.
  if (elsewhere) {
    const std::string id = text(task, key::kRequestId);
    Json& tasks = self->mutableSection(device_section::kLayoutTasks);
    if (tasks.contains(id) && tasks[id].is_object()) {
      Json& stored = tasks[id];
      stored[key::kStatus] = "completed";
      stored.erase(key::kDetail);
      stored[key::kSnapshot] = compactLayoutSnapshot(stored);
      std::vector<std::string> scope;
      scope.push_back(text(stored, key::kProjectId));
      try {
        Task<> saving = self->persistWorkProjects(scope);
        co_await std::move(saving);
      } catch (...) {
        // The answer stands; the next commit stores the update.
      }
    }
  }
  co_return envelope;
}

// ---- The background runner ----

Json* storedTask(MobileKorvel& library, const std::string& id) {
  // Gives a pointer into the live section. Look the task up again after every wait, as the entry
  // can be erased meanwhile, for instance by the rollback in acceptOn.
  Json& tasks = library.mutableSection(device_section::kLayoutTasks);
  auto it = tasks.find(id);
  return it == tasks.end() || !it->is_object() ? nullptr : &*it;
}

// Rethrows to learn the type. ApiException is caught first so that its own message is used.
std::string messageOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ApiException& e) {
    return e.message();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error.";
  }
}

bool isBackgroundUnavailable(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const BackgroundUnavailable&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Lets the failure path of runOn go on to release the lease even when its save fails.
Task<> commitIgnoringFailure(std::shared_ptr<MobileKorvel> self, std::vector<std::string> scope) {
  try {
    Task<> saving = self->persistWorkProjects(std::move(scope));
    co_await std::move(saving);
  } catch (...) {
    // The status stays in memory; the next commit writes it.
  }
}

// A refused version or algorithm: "failed", committed, nothing sent and no lease taken.
Task<> failTask(std::shared_ptr<MobileKorvel> self, std::string id, std::string projectId, const char* detail) {
  Json* task = storedTask(*self, id);
  if (!task) co_return;
  (*task)[key::kStatus] = "failed";
  (*task)[key::kDetail] = detail;
  std::vector<std::string> scope;
  scope.push_back(projectId);
  Task<> saving = self->persistWorkProjects(scope);
  co_await std::move(saving);
}

// Takes one queued task through lease, "running", planning and "completed", with a commit at each
// change of status. A failure is caught and turned into a stored status, and the lease is given
// back after success and failure alike.
Task<> runOn(std::shared_ptr<MobileKorvel> self, std::string id) {
  Json* task = storedTask(*self, id);
  if (!task) co_return;
  const std::string projectId = text(*task, key::kProjectId);
  std::vector<std::string> scope;
  scope.push_back(projectId);

  // Checked before the try block, so a refused version ends as "failed" and not as "uncertain".
  const Json version = orDefault(field(*task, key::kPlacementVersion), 1);
  if (!version.is_number() || (version.get<double>() != 1 && version.get<double>() != 2)) {
    Task<> failing = failTask(self, id, projectId, kUnsupportedVersion);
    co_await std::move(failing);
    co_return;
  }

  std::shared_ptr<BackgroundLease> lease;
  std::exception_ptr failure;
  try {
    const std::string provider = text(*task, key::kAiProvider);
    // Gemini tasks pass with any model, OpenAI tasks only with the one named here. Other tasks may
    // run only if their snapshot is a demo or their request is already recorded as complete.
    const bool current = provider == "gemini" || (provider == "openai" && fieldIsText(*task, key::kOverlayModel, "gpt-6.2-sol"));
    if (!current) {
      const bool demo = fieldIsTrue(field(*task, key::kSnapshot), "demo");
      const bool recorded = fieldIsText(field(self->section(device_section::kRequests), id), "status", "complete");
      if (!demo && !recorded) throw LegacyAiRequest(provider_text::kLegacyRequest);
    }
    const Json& algorithm = field(*task, key::kPlacementAlgorithm);
    if (!algorithm.is_null()) {
      const bool known = fieldIsText(*task, key::kPlacementAlgorithm, "feature_map_v1") ||
                         fieldIsText(*task, key::kPlacementAlgorithm, "feature_map_v2");
      // Reading the version as a number is fine here, since a non-number was turned away above.
      if (!known || version.get<double>() != 2) {
        Task<> failing = failTask(self, id, projectId, kUnsupportedAlgorithm);
        co_await std::move(failing);
        co_return;
      }
    }

    BackgroundLeaseOptions options;
    options.localProcessing = true;
    Task<std::shared_ptr<BackgroundLease>> acquiring = BackgroundGeneration::coordinator().acquire(std::move(options));
    lease = co_await std::move(acquiring);

    // Waiting for the lease may have taken a while, so the earlier pointer is not used again; a
    // task that is gone ends the run.
    task = storedTask(*self, id);
    if (!task) throw ApiException(kNotFound);
    (*task)[key::kStatus] = "running";
    // The "running" status is committed before planning begins, so the store shows that the task
    // was started even if the app stops during the request.
    Task<> marking = self->persistWorkProjects(scope);
    co_await std::move(marking);

    task = storedTask(*self, id);
    if (!task) throw ApiException(kNotFound);
    const Json& snapshot = field(*task, key::kSnapshot);
    // The snapshot clone and the plan are taken by value, so planning does not depend on the
    // stored entry while it waits.
    Json value = snapshot.is_object() ? cloneKorvelValue(snapshot) : Json::object();
    Json plan = layoutTaskPlan(*task);
    // The plan itself stays in the layout receipt of the request id, not in the task.
    Task<Json> planning = self->recordedPhotoCallouts(std::move(value), std::move(plan));
    co_await std::move(planning);

    task = storedTask(*self, id);
    if (!task) throw ApiException(kNotFound);
    (*task)[key::kStatus] = "completed";
    (*task)[key::kSnapshot] = compactLayoutSnapshot(*task);
    // Removes the note left by an earlier return to the queue, which no longer applies.
    task->erase(key::kDetail);
    Task<> saving = self->persistWorkProjects(scope);
    co_await std::move(saving);
  } catch (...) {
    // Only kept here: C++ allows no co_await inside a catch handler, and both the save and the
    // lease release below have to wait.
    failure = std::current_exception();
  }

  if (failure) {
    // Only a missing background slot with no recorded request returns the task to "queued". Every
    // other failure becomes "uncertain", a status startLayouts does not pick up, so the task is
    // not run again by itself.
    if (Json* current = storedTask(*self, id)) {
      // Without a request record nothing was sent: the task waits for the app to come back.
      if (isBackgroundUnavailable(failure) && !self->section(device_section::kRequests).contains(id)) {
        (*current)[key::kStatus] = "queued";
        (*current)[key::kDetail] = kQueuedAgain;
        // Without this entry the runner, called again as soon as this run ends, would pick the
        // queued task at once and go round in a loop.
        self->layoutsAwaitingForeground.insert(id);
      } else {
        (*current)[key::kStatus] = "uncertain";
        (*current)[key::kDetail] = std::string(kUncertain) + messageOf(failure);
      }
      Task<> saving = commitIgnoringFailure(self, scope);
      co_await std::move(saving);
    }
  }
  // Empty when the run ended before a lease was granted.
  if (lease) {
    Task<> releasing = lease->release();
    co_await std::move(releasing);
  }
}

// Declared ahead because runTracked and startLayouts call each other.
Task<> startLayouts(std::shared_ptr<MobileKorvel> self, bool outside);

// One run in the runner's set: removed from it when it ends, however it ends, and the runner called again.
Task<> runTracked(std::shared_ptr<MobileKorvel> self, std::string id) {
  try {
    Task<> running = self->runLayoutTask(id);
    co_await std::move(running);
  } catch (...) {
    // A failure to commit a refusal: the task stays as memory has it.
  }
  // Erased before the runner is called, so the freed place can be filled. The false argument keeps
  // tasks that wait for the foreground waiting.
  self->layoutsRunning.erase(id);
  (void)startLayouts(self, false);
}

// Fills the free places up to kLayoutTasksAtOnce. A call from outside, through workLayouts, first
// lets the held-back tasks be considered again; the call at the end of a run does not.
Task<> startLayouts(std::shared_ptr<MobileKorvel> self, bool outside) {
  if (outside) self->layoutsAwaitingForeground.clear();
  while (self->layoutsRunning.size() < kLayoutTasksAtOnce) {
    std::optional<std::string> next;
    // By the map's key: the run looks the task up by it, so every start changes the task's status.
    for (const auto& [id, task] : self->section(device_section::kLayoutTasks).items()) {
      if (!task.is_object() || !fieldIsText(task, key::kStatus, "queued")) continue;
      if (self->layoutsRunning.contains(id) || self->layoutsAwaitingForeground.contains(id)) continue;
      // The id is copied and the loop left before anything starts, as a started run may change the
      // section being walked.
      next = id;
      break;
    }
    if (!next) break;
    // Marked before the run starts. The task still says "queued" until its lease is granted, so
    // without the mark the next turn of this loop would start it twice.
    self->layoutsRunning.insert(*next);
    (void)runTracked(self, *next);  // not awaited: the runner only starts tasks
  }
  // With no co_await in the body, this statement is what makes the function a coroutine.
  co_return;
}

}  // namespace

// Rebuilds a small project from the ids and assets of the task instead of trimming the full
// snapshot, so it can replace that snapshot in place. Project "p1" with slide "s1" and asset "a"
// gives id "p1" and one slide {"id":"s1","asset":"a","status":"complete"}. Status "complete" holds
// because checkRequest accepted no other slide.
Json compactLayoutSnapshot(const Json& task) {
  Json slides = Json::array();
  const Json& assets = field(task, key::kSourceAssets);
  for (const Json& id : arr(field(task, key::kSlideIds))) {
    const Json& asset = id.is_string() ? field(assets, id.get_ref<const std::string&>()) : Json();
    slides.push_back(Json{{"id", id}, {"asset", asset}, {"status", "complete"}});
  }
  return Json{{"id", field(task, key::kProjectId)}, {"slides", std::move(slides)}};
}

// Used by the run and by the later reading of the result, so both describe the same request under
// the same id. Optional fields are left out rather than passed as null.
Json layoutTaskPlan(const Json& task) {
  Json plan{{key::kRequestId, field(task, key::kRequestId)},
            {key::kSlideIds, cloneKorvelValue(field(task, key::kSlideIds))},
            {key::kPlacementVersion, orDefault(field(task, key::kPlacementVersion), 1)}};
  for (const char* name : {key::kOverlayModel, key::kEngineVersion, key::kPlacementAlgorithm}) {
    if (!field(task, name).is_null()) plan[name] = task[name];
  }
  return plan;
}

// True when the request with the task's id is complete but the task's status is not, for example
// when the app stopped after the request was recorded and before "completed" was stored.
bool layoutFinishedElsewhere(const Json& task, const Json& requests) {
  const Json& id = field(task, key::kRequestId);
  if (!id.is_string()) return false;
  return fieldIsText(field(requests, id.get_ref<const std::string&>()), "status", "complete") &&
         !fieldIsText(task, key::kStatus, "completed");
}

Json layoutEnvelopeFields(const Json& task, const Json& requests) {
  Json envelope = Json::object();
  // Copies just the listed names that the task has, so an absent field stays absent instead of
  // turning up as null.
  for (const char* name : kLayoutEnvelopeKeys) {
    auto it = task.find(name);
    if (it != task.end()) envelope[name] = cloneKorvelValue(*it);
  }
  // Set after the copy, so it overrides the stored status in the answer; the stored task itself is
  // not changed here.
  if (layoutFinishedElsewhere(task, requests)) envelope[key::kStatus] = "completed";
  envelope["execution_target"] = kLayoutExecutionTarget;
  envelope["runs_remotely"] = false;
  return envelope;
}

// The namespace must be written out: the bare name would find this member and call itself without
// end.
Json MobileKorvel::compactLayoutSnapshot(const Json& task) { return korvel::compactLayoutSnapshot(task); }

// The shared pointer keeps the library alive while the coroutine waits, so the library has to be
// owned by a shared_ptr.
Task<Json> MobileKorvel::layoutTasks(std::string method, std::optional<std::string> projectId, Json body,
                                     std::optional<std::string> requestId) {
  return layoutTasksOn(shared_from_this(), std::move(method), std::move(projectId), std::move(body),
                       std::move(requestId));
}

Task<Json> MobileKorvel::layoutTaskEnvelope(Json task, bool includeResult) {
  return envelopeOn(shared_from_this(), std::move(task), includeResult);
}

Task<> MobileKorvel::runLayoutTask(std::string requestId) { return runOn(shared_from_this(), std::move(requestId)); }

// True marks a call from outside, which releases the tasks held in layoutsAwaitingForeground.
Task<> MobileKorvel::workLayouts() { return startLayouts(shared_from_this(), true); }

// ---- Routes 19, 20, 21 and 37 ----

Task<Json> device_routes::layoutTaskRoute(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  std::optional<std::string> projectId;
  std::optional<std::string> requestId;
  // Row 19 has no project, so its GET lists the tasks of all projects.
  if (call.row != 19) projectId = call.id(2);
  // Only the six-segment form of row 21 carries a task id; otherwise it stays empty and a GET
  // becomes a list.
  if (call.row == 21 && call.segments.size() == 6) requestId = call.id(5);
  Task<Json> answering = library->layoutTasks(call.method, std::move(projectId), std::move(call.body), std::move(requestId));
  co_return co_await std::move(answering);
}

// Asks the recorded-request layer directly, without making a task. Batch projects need their
// photos approved first, as in checkRequest, but get a message of their own.
Task<Json> device_routes::suggestCallouts(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  const std::string projectId = call.id(2);
  const Json& project = library->project(projectId);
  if (fieldIsTrue(project, "batch_mode") && !batchPhotosApproved(project)) throw ApiException(kApproveBeforeSuggest);
  Task<Json> answering = library->recordedStoredPhotoCallouts(projectId, std::move(call.body));
  co_return co_await std::move(answering);
}

}  // namespace korvel
