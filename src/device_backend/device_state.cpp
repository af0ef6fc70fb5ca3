#include "device_backend/device_state.h"

#include "base/clock.h"
#include "base/json_values.h"
#include "base/korvel_id.h"
#include "device_backend/device_assets.h"

#include <QFile>
#include <QFileInfo>

#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace korvel {

namespace {

namespace section = device_section;

bool hasStatus(const Json& record, const char* status) {
  const Json& value = field(record, "status");
  return value.is_string() && value.get_ref<const std::string&>() == status;
}

// The section when it is a map, else null: a section of another type is left alone.
Json* mapSection(Json& state, const char* name) {
  auto it = state.find(name);
  if (it == state.end() || !it->is_object()) return nullptr;
  return &*it;
}

void recoverRequests(Json& state) {
  Json* requests = mapSection(state, section::kRequests);
  if (!requests) return;
  for (auto& request : *requests)
    if (request.is_object() && hasStatus(request, "running")) request["status"] = "uncertain";
}

void recoverLayoutTasks(Json& state) {
  Json* tasks = mapSection(state, section::kLayoutTasks);
  if (!tasks) return;
  const Json& requests = field(state, section::kRequests);
  for (auto& task : *tasks) {
    if (!task.is_object() || !hasStatus(task, "running")) continue;
    const Json& requestId = field(task, "request_id");
    const bool saved =
        requestId.is_string() && hasStatus(field(requests, requestId.get_ref<const std::string&>()), "complete");
    if (saved) {
      task["status"] = "completed";
    } else {
      task["status"] = "uncertain";
      task["detail"] = recovery_text::kLayoutTaskDetail;
    }
  }
}

// Marks a running {status, error} record failed.
void failRunning(Json& project, const char* key, const char* error) {
  auto it = project.find(key);
  if (it == project.end() || !it->is_object() || !hasStatus(*it, "running")) return;
  (*it)["status"] = "failed";
  (*it)["error"] = error;
}

bool isFile(const QString& path) { return QFileInfo(path).isFile(); }

// A reference inspection whose reply was kept before the restart is not lost: it waits again with
// its receipt, and the next inspection reads the reply from there instead of asking again.
bool resumeKeptInspection(Json& project, const QString& directory) {
  auto it = project.find("reference_analysis");
  if (it == project.end() || !it->is_object() || !hasStatus(*it, "running")) return false;
  const Json& receipt = field(*it, "response_asset");
  if (!receipt.is_string() || !korvelReceiptPathValid(receipt.get_ref<const std::string&>()) ||
      !isFile(korvelReceiptFile(directory, receipt.get_ref<const std::string&>())))
    return false;
  (*it)["status"] = "pending";
  it->erase("error");
  return true;
}

void recoverProject(Json& project, const QString& directory) {
  resumeKeptInspection(project, directory);
  auto expansion = project.find("expansion");
  if (expansion != project.end() && expansion->is_object() && hasStatus(*expansion, "running")) {
    Json failed = *expansion;
    failed["status"] = "failed";
    failed["error"] = recovery_text::kExpansion;
    auto batches = project.find("additional_batches");
    const Json& requestId = field(failed, "request_id");
    if (batches != project.end() && batches->is_object() && requestId.is_string())
      (*batches)[requestId.get_ref<const std::string&>()] = failed;
    project["expansion"] = std::move(failed);
  }
  failRunning(project, "reference_analysis", recovery_text::kReferenceAnalysis);
  failRunning(project, "scenario_plan", recovery_text::kScenarioPlan);
  const Json& caption = field(project, "caption_status");
  if (caption.is_string() && caption.get_ref<const std::string&>() == "running") {
    project["caption_status"] = "failed";
    project["caption_error"] = recovery_text::kCaption;
  }
  failRunning(project, "quality_review", recovery_text::kQualityReview);
  auto slides = project.find("slides");
  if (slides == project.end() || !slides->is_array()) return;
  for (auto& slide : *slides) {
    if (!slide.is_object() || !hasStatus(slide, "running")) continue;
    slide["status"] = "failed";
    slide["error"] = recovery_text::kSlide;
  }
}

bool runsElsewhere(const Json& project) {
  const Json& execution = field(project, "_network_execution");
  return !execution.is_null();
}

// Whether the provider's reply to a job survived as a file. A path that breaks its rule
// counts as a missing file, so one damaged job cannot keep the whole library from opening.
bool replySurvived(const Json& job, const QString& directory) {
  const Json& received = field(job, "received_asset");
  if (received.is_string() && korvelAssetPathValid(received.get_ref<const std::string&>()) &&
      isFile(korvelAssetFile(directory, received.get_ref<const std::string&>())))
    return true;
  const Json& response = field(job, "response_asset");
  return response.is_string() && korvelReceiptPathValid(response.get_ref<const std::string&>()) &&
         isFile(korvelReceiptFile(directory, response.get_ref<const std::string&>()));
}

Json* jobProject(Json& state, const Json& job) {
  const Json& projectId = field(job, "project_id");
  Json* projects = mapSection(state, section::kProjects);
  if (!projects || !projectId.is_string()) return nullptr;
  auto it = projects->find(projectId.get_ref<const std::string&>());
  if (it == projects->end() || !it->is_object()) return nullptr;
  return &*it;
}

void recoverJobs(Json& state, const QString& directory) {
  Json* jobs = mapSection(state, section::kJobs);
  if (!jobs) return;
  for (auto& job : *jobs) {
    if (!job.is_object() || !hasStatus(job, "running")) continue;
    Json* project = jobProject(state, job);
    if (replySurvived(job, directory)) {
      job["status"] = "queued";
      if (!project) continue;
      if (fieldIsText(job, "mode", "caption") || fieldIsText(job, "mode", "quality")) {
        requeueTextStep(*project, job);
        continue;
      }
      auto slides = project->find("slides");
      if (slides == project->end() || !slides->is_array()) continue;
      const Json& slideId = field(job, "slide_id");
      for (auto& slide : *slides) {
        if (!slide.is_object() || slideId.is_null() || field(slide, "id") != slideId) continue;
        slide["status"] = "queued";
        slide["error"] = nullptr;
        break;
      }
    } else {
      job["status"] = "failed";
      if (!project) continue;
      (*project)["queue_paused"] = true;
      (*project)["background_pause_reason"] = recovery_text::kQueuePaused;
    }
  }
}

// A finished or failed photo job never reads its reply again: a crash between its last commit
// and the removal of its files leaves them, and the open removes them once that state is stored.
// Job records stay; only files under the job's own reply names go.
void removeSettledReplyFiles(const Json& state, const QString& directory) {
  for (const Json& job : field(state, section::kJobs)) {
    if (!job.is_object() || !(hasStatus(job, "complete") || hasStatus(job, "failed"))) continue;
    const Json& projectId = field(job, "project_id");
    const Json& slideId = field(job, "slide_id");
    const Json& jobId = field(job, "id");
    std::vector<std::string> receipts;
    std::vector<std::string> received;
    if (projectId.is_string() && slideId.is_string() && jobId.is_string()) {
      const std::string stem = projectId.get<std::string>() + "/" + slideId.get<std::string>() + "-" + jobId.get<std::string>();
      receipts.push_back("receipts/" + stem + "-image-response.json");
      received.push_back("assets/" + stem + "-received.png");
    }
    if (const Json& path = field(job, "response_asset"); path.is_string()) receipts.push_back(path.get<std::string>());
    if (const Json& path = field(job, "received_asset"); path.is_string()) received.push_back(path.get<std::string>());
    for (const std::string& path : receipts) removeKorvelReceipt(directory, path);
    for (const std::string& path : received)
      if (path.ends_with("-received.png") && korvelAssetPathValid(path)) QFile::remove(korvelAssetFile(directory, path));
  }
}

}  // namespace

std::string newKorvelRecordId() { return newKorvelId(); }

void requeueTextStep(Json& project, const Json& job) {
  if (fieldIsText(job, "mode", "caption")) {
    project["caption_status"] = "queued";
    project["caption_error"] = nullptr;
    return;
  }
  Json& review = project["quality_review"];
  if (!review.is_object()) review = Json{{"request_id", field(job, "id")}};
  review["status"] = "queued";
  review.erase("error");
}

void recoverKorvelState(Json& state, const QString& directory) {
  if (!state.is_object()) return;
  recoverRequests(state);
  recoverLayoutTasks(state);
  if (Json* projects = mapSection(state, section::kProjects))
    for (auto& project : *projects)
      if (project.is_object() && !runsElsewhere(project)) recoverProject(project, directory);
  // After the projects: a slide first marked failed ends queued when its job can resume.
  recoverJobs(state, directory);
  if (field(state, section::kSourceId).is_null()) state[section::kSourceId] = newKorvelRecordId();
}

void applyKorvelCommit(Json& state, const KorvelCommitResult& result) {
  // The written entries in their order, each replaced by the entry held now, then the entries
  // added since. Keyed look-ups in an ordered map are linear, so the merge indexes both sides.
  const Json& current = field(state, section::kEditOutbox);
  std::unordered_map<std::string_view, const Json*> held;
  if (current.is_object())
    for (auto it = current.begin(); it != current.end(); ++it) held.emplace(it.key(), &it.value());
  Json outbox = Json::object();
  // Keys are unique by construction: appended without the ordered map's linear key search.
  auto& entries = outbox.get_ref<Json::object_t&>();
  std::unordered_set<std::string_view> seen;
  if (result.editOutbox.is_object()) {
    for (auto it = result.editOutbox.begin(); it != result.editOutbox.end(); ++it) {
      auto now = held.find(it.key());
      entries.emplace_back(it.key(), now == held.end() ? it.value() : *now->second);
      seen.insert(it.key());
    }
  }
  // Events the write trimmed away are gone here too; the rest held now but not written were added since.
  std::unordered_set<std::string> trimmed;
  for (const Json& id : arr(result.trimmedOutbox))
    if (id.is_string()) trimmed.insert(id.get<std::string>());
  if (current.is_object())
    for (auto it = current.begin(); it != current.end(); ++it)
      if (!seen.count(it.key()) && !trimmed.count(it.key())) entries.emplace_back(it.key(), it.value());
  state[section::kEditOutbox] = std::move(outbox);

  Json* projects = mapSection(state, section::kProjects);
  if (!projects || !result.ancestry.is_object()) return;
  for (auto it = result.ancestry.begin(); it != result.ancestry.end(); ++it) {
    auto project = projects->find(it.key());
    if (project == projects->end() || !project->is_object()) continue;
    Json list = Json::array();
    std::set<std::string> seen;
    auto add = [&](const Json& id) {
      if (seen.insert(id.dump()).second) list.push_back(id);
    };
    for (const auto& id : arr(it.value())) add(id);
    for (const auto& id : arr(field(*project, "_network_ancestors"))) add(id);
    if (list.size() > std::size_t(kKorvelAncestorLimit)) list.erase(list.begin(), list.end() - kKorvelAncestorLimit);
    (*project)["_network_ancestors"] = std::move(list);
  }
}

Json readRecoverAndCommitKorvelState(const QString& directory) {
  Json state = readKorvelState(directory);
  recoverKorvelState(state, directory);
  const KorvelCommitResult result = writeKorvelCommit(directory, state);
  applyKorvelCommit(state, result);
  removeSettledReplyFiles(state, directory);
  return state;
}

}  // namespace korvel
