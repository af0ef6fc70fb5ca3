// The routes that change what a project is based on or whether it is finished: the main product
// photo as the one reference, the user's reference selection, and task completion carried to
// every version of the slideshow.

#include "base/api_exception.h"
#include "base/clock.h"
#include "base/json_values.h"
#include "base/text_units.h"
#include "device_backend/device_routes.h"
#include "device_backend/device_state.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/reference_photos.h"
#include "device_backend/task_completion.h"
#include "runtime/json_codecs.h"
#include "sync/project_records.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>

namespace korvel {

namespace {

namespace text_of {
constexpr const char* kRecheckOption = "Recheck the selected product option before using its identity photo.";
constexpr const char* kJobRunning = "Wait for the current job to finish.";
constexpr const char* kMainPhotoUnavailable =
    "The saved main product photo is unavailable. Reconnect to its source before continuing.";
constexpr const char* kMainPhotoWarning =
    "Using the selected product photo only. No additional reference inspection was requested.";
constexpr const char* kRecoveryStale =
    "Reference recovery changed the available views. Prepare the shot plan when ready.";
constexpr const char* kSelectionBusy =
    "Wait for processing and photo downloads to finish before changing references.";
constexpr const char* kIncomplete =
    "A selected reference is missing or incomplete. Upload it again; existing references are kept.";
constexpr const char* kChecksum = "Selected reference checksum did not match. Upload it again.";
constexpr const char* kChangedWhileLoading =
    "Project references or processing changed while photos loaded. Reopen selection; existing work is kept.";
constexpr const char* kChangedElsewhere = "References changed on another screen or device. Reopen reference selection.";
constexpr const char* kChooseComplete = "Choose whether this slideshow is complete.";
constexpr const char* kWaitBeforeComplete =
    "Wait for processing to finish before marking this slideshow complete. Saved requests are kept.";
constexpr const char* kTasksChanged = "This slideshow changed. Refresh its saved tasks before marking it complete.";
}  // namespace text_of

// Status 409 marks a request that no longer fits the project's present state, as opposed to a
// choice that is wrong in itself.
ApiException conflict(const char* message) {
  return ApiException(message, {.statusCode = 409, .transportFailure = std::nullopt});
}

// A path that is not text or that asset() refuses counts as a missing file, so the caller can
// answer with its own message.
bool fileExists(const MobileKorvel& library, const Json& path) {
  if (!path.is_string()) return false;
  try {
    return QFileInfo(library.asset(path.get_ref<const std::string&>())).isFile();
  } catch (const ApiException&) {
    return false;
  }
}

// The `path` of each entry of `reference_candidates` when that list is not empty, else of
// `reference_views`.
Json choicePaths(const Json& project) {
  const Json& candidates = arr(field(project, "reference_candidates"));
  const Json& views = candidates.empty() ? arr(field(project, "reference_views")) : candidates;
  Json paths = Json::array();
  for (const Json& view : views) paths.push_back(MobileKorvel::copy(field(view, "path")));
  return paths;
}

// Lists are compared through their JSON text, so the order of the paths counts as well as their
// content.
std::string textOf(const Json& value) { return writeJson(value); }

bool queuedOrRunning(const Json& record) {
  return fieldIsText(record, "status", "queued") || fieldIsText(record, "status", "running");
}

}  // namespace

// ---- POST /projects/<id>/references/use-main ----

Task<Json> device_routes::useMainPhoto(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  const std::string id = call.id(2);
  Json& project = library->project(id);
  const std::string error = utf8(qtext(text(field(project, "reference_analysis"), "error")).toLower());
  // Looks for a phrase inside a stored sentence; inspection_text::kMainMismatch contains it.
  // Rewording that sentence without these words would let a mismatched main photo through here.
  if (error.find("does not match") != std::string::npos) throw ApiException(text_of::kRecheckOption);
  if (projectExecutionBusy(project)) throw ApiException(text_of::kJobRunning);

  const Json& candidates = arr(field(project, "reference_candidates"));
  const Json& views = candidates.empty() ? arr(field(project, "reference_views")) : candidates;
  Json identity = Json::object();
  for (const Json& view : views)
    if (fieldIsText(view, "role", "identity")) {
      identity = obj(view);
      break;
    }
  // With no entry marked as identity, the first view is taken; if that gives no path either, the
  // project's first reference serves below.
  if (identity.empty() && !views.empty()) identity = obj(views[0]);
  Json path = MobileKorvel::copy(field(identity, "path"));
  if (path.is_null() && !arr(field(project, "references")).empty()) path = arr(field(project, "references"))[0];
  // Checked before the first change, so a missing photo leaves the project as it was.
  if (!fileExists(*library, path)) throw ApiException(text_of::kMainPhotoUnavailable);

  // The new view keeps the identity's other fields, such as its url. It and path are values of
  // their own, while views may refer to the list replaced below and must not be read after that.
  Json view = MobileKorvel::copy(identity);
  view["path"] = path;
  view["role"] = "identity";
  view["source"] = "selected-product";
  project["references"] = Json::array({path});
  project["reference_views"] = Json::array({std::move(view)});
  project["auto_reference_views"] = false;
  project["reference_analysis"] =
      Json{{"status", "complete"}, {"fallback", "main-product-photo"}, {"warning", text_of::kMainPhotoWarning}};
  const Json& plan = field(project, "scenario_plan");
  // Only a plan that has ended or is already stale is replaced, and its former content goes with
  // it. A project whose plan has another status, or none, keeps that as it is.
  if (fieldIsText(plan, "status", "failed") || fieldIsText(plan, "status", "complete") ||
      fieldIsText(plan, "status", "stale"))
    project["scenario_plan"] = Json{{"status", "stale"}, {"error", text_of::kRecoveryStale}};
  project["updated"] = appClock().epochSeconds();
  Task<> committing = library->persist();
  co_await std::move(committing);
  // Looks the project up again, because the reference taken before the co_await need not be valid
  // after it.
  co_return MobileKorvel::copy(library->project(id));
}

// ---- POST /projects/<id>/references/selection ----

Task<Json> device_routes::selectReferences(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  // Works in three steps: check the request and note the state it was based on, bring every photo
  // into local storage, then check the state again and install. The project is changed only in the
  // last step, so a failed download leaves its references alone, though photos stored by then
  // remain.
  const std::string id = call.id(2);
  const Json& body = call.body;
  Json sources;
  Json seenReferences;
  Json seenChoices;
  {
    // The block ends the life of this reference before the first co_await; only copies are carried
    // across the downloads.
    const Json& project = library->project(id);
    if (referenceSelectionBusy(project)) throw ApiException(text_of::kSelectionBusy);
    seenReferences = MobileKorvel::copy(field(project, "references"));
    seenChoices = choicePaths(project);
    sources = referenceSelectionSources(project, field(body, "inputs"));
    const Json& candidates = arr(field(project, "reference_candidates"));
    // A selection equal to the present one returns without writing. This comes before the conflict
    // check, so repeating a request that has already been applied succeeds even though its
    // expected paths are now out of date.
    if (!candidates.empty() && candidates.size() == sources.size()) {
      bool same = true;
      for (std::size_t i = 0; i < sources.size() && same; ++i)
        same = referenceSelectionKey(candidates[i]) == referenceSelectionKey(sources[i]);
      if (same) co_return MobileKorvel::copy(project);
    }
    // The expected paths must be sent and must match exactly, while the expected candidates are
    // compared only if the body has them.
    const bool expectedPaths = textOf(field(body, "expected_reference_paths")) == textOf(seenReferences);
    const bool expectedChoices = !body.contains("expected_reference_candidates") ||
                                 textOf(body["expected_reference_candidates"]) == textOf(seenChoices);
    if (!expectedPaths || !expectedChoices) throw conflict(text_of::kChangedElsewhere);
  }

  for (Json& source : sources) {
    // Only listing photos that were never saved lack a path; known and uploaded ones go straight
    // to the file check.
    if (!field(source, "path").is_string()) {
      Task<QByteArray> downloading = library->reference(text(source, "url"));
      QByteArray bytes = co_await std::move(downloading);
      Task<std::string> hashing = korvelImageDigest(bytes);
      const std::string digest = co_await std::move(hashing);
      Task<bool> checking = library->assetAvailable(digest);
      // The file name comes from the digest, so a photo that is already available is not stored a
      // second time.
      if (!co_await std::move(checking)) {
        Task<> storing = library->storeAsset("assets/network/" + digest + ".png", std::move(bytes));
        co_await std::move(storing);
      }
      source["path"] = "assets/network/" + digest + ".png";
    }
    const std::string path = text(source, "path");
    QFile file(library->asset(path));
    QByteArray bytes;
    // A file that cannot be opened, is over the size limit or is empty leaves bytes empty, and all
    // three end in the same message. Photos downloaded just above are read back as well.
    if (file.open(QIODevice::ReadOnly) && file.size() <= kReferenceMaxBytes) bytes = file.readAll();
    if (bytes.isEmpty()) throw ApiException(text_of::kIncomplete);
    // Files in this folder are named by their digest, so the content can be checked against the
    // name. Names such as "assets/<project>/reference-..." carry no digest and skip this.
    if (path.starts_with("assets/network/")) {
      Task<std::string> hashing = korvelImageDigest(std::move(bytes));
      const std::string digest = co_await std::move(hashing);
      if ("assets/network/" + digest + ".png" != path) throw ApiException(text_of::kChecksum);
    }
  }

  // Other work may have changed the project during the downloads, so it is fetched again and
  // compared with the copies made at the start. No co_await stands between this check and the
  // install; adding one would reopen that gap.
  Json& project = library->project(id);
  if (referenceSelectionBusy(project) || textOf(field(project, "references")) != textOf(seenReferences) ||
      textOf(choicePaths(project)) != textOf(seenChoices))
    throw conflict(text_of::kChangedWhileLoading);
  installReferenceSelection(project, sources);
  project["updated"] = appClock().epochSeconds();
  Task<> committing = library->persistProjects({id});
  co_await std::move(committing);
  co_return MobileKorvel::copy(library->project(id));
}

// ---- POST /projects/<id>/task-completion ----

Task<Json> device_routes::taskCompletion(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  const std::string id = call.id(2);
  const Json& body = call.body;
  const Json& complete = field(body, "complete");
  if (!complete.is_boolean()) throw ApiException(text_of::kChooseComplete);
  Json& project = library->project(id);
  if (complete.get<bool>()) {
    bool busy = projectExecutionBusy(project);
    // Layout tasks block completion while queued or running, but saved requests block it only
    // while running.
    for (const Json& task : library->section(device_section::kLayoutTasks))
      busy = busy || (fieldIsText(task, "project_id", id) && queuedOrRunning(task));
    for (const Json& request : library->section(device_section::kRequests))
      busy = busy || (fieldIsText(request, "project_id", id) && fieldIsText(request, "status", "running"));
    if (busy) throw ApiException(text_of::kWaitBeforeComplete);
    // Stays without a value when the body names no work or sends null, which keeps that case apart
    // from an empty list.
    std::optional<std::vector<std::string>> workIds;
    if (body.contains("work_ids") && !body["work_ids"].is_null()) {
      try {
        // The completed list is left empty because only the form of the sent ids is being checked.
        // Any complaint is turned into the message that asks for a refresh.
        validateTaskCompletion(Json{{"work_ids", body["work_ids"]}, {"completed_work_ids", Json::array()}});
      } catch (const ApiException&) {
        throw ApiException(text_of::kTasksChanged);
      }
      const Json& known = arr(field(field(project, "task_completion"), "work_ids"));
      workIds.emplace();
      for (const Json& workId : body["work_ids"]) {
        // One id the project does not know rejects the whole request, before any task is marked.
        if (std::find(known.begin(), known.end(), workId) == known.end()) throw ApiException(text_of::kTasksChanged);
        workIds->push_back(workId.get<std::string>());
      }
    }
    completeProjectTasks(project, workIds);
  } else {
    const std::uint32_t random = QRandomGenerator::system()->generate();
    // Marking a slideshow as not complete starts new work under a fresh id. The random part keeps
    // ids apart when two are made in the same microsecond.
    startProjectTaskWork(project, "manual-" + std::to_string(appClock().epochMicros()) + "-" + std::to_string(random));
  }
  project["updated"] = appClock().epochSeconds();

  // Every other version of the same slideshow gets the mark.
  const std::string origin = networkProjectOrigin(project, library->sourceId());
  // Copied once so that each version below is merged with the same record, independent of the
  // project it came from.
  const Json record = MobileKorvel::copy(field(project, "task_completion"));
  const Json updated = project["updated"];
  std::vector<std::string> changed{id};
  Json& projects = library->mutableSection(device_section::kProjects);
  for (auto it = projects.begin(); it != projects.end(); ++it) {
    Json& other = it.value();
    // The project itself already has the mark. The loop assigns to fields of existing projects and
    // adds none to the section, so the iterator stays valid.
    if (it.key() == id || !other.is_object() || networkProjectOrigin(other, library->sourceId()) != origin) continue;
    // The other version's own record goes into the merge and is not simply overwritten.
    const Json merged = mergeTaskCompletion({field(other, "task_completion"), record});
    // A version the merge does not alter keeps its updated time and is left out of the save.
    if (korvelJsonValuesEqual(merged, field(other, "task_completion"))) continue;
    other["task_completion"] = merged;
    other["updated"] = updated;
    changed.push_back(it.key());
  }
  // The project and every altered version go into one save call, with the same updated time.
  Task<> committing = library->persistProjects(std::move(changed));
  co_await std::move(committing);
  co_return MobileKorvel::copy(library->project(id));
}

}  // namespace korvel
