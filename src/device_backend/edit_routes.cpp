// The edit routes: project settings, one shot, an earlier photo brought back, the hand-edited
// post copy and a batch project's photos approved as a set. None asks an AI provider; each
// refuses while work it would disturb runs and commits only the changed project.

#include "base/api_exception.h"
#include "base/clock.h"
#include "base/json_values.h"
#include "base/text_units.h"
#include "device_backend/caption_rules.h"
#include "device_backend/device_routes.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/route_rules.h"

#include <QFileInfo>

namespace korvel {

namespace {

namespace text_of {
constexpr const char* kPlanningProject = "Wait for scenario planning to finish before editing this project.";
constexpr const char* kFactsOrOrder = "Wait for image generation before changing product facts or slide order.";
constexpr const char* kProviderBusy = "Wait for generation before switching image providers.";
constexpr const char* kHandsBusy = "Wait for generation or planning before changing the hands preference.";
constexpr const char* kInspectionRunning = "Wait for reference inspection to finish.";
constexpr const char* kViewsBusy = "Wait for generation before changing reference views.";
constexpr const char* kStartedDuringDownload =
    "Generation started while references downloaded. Try again after it finishes.";
constexpr const char* kPlanningDuringDownload =
    "Scenario planning started while references downloaded. Try again after planning finishes.";
constexpr const char* kOrder = "Include every slide once.";
constexpr const char* kPlanningShot = "Wait for scenario planning to finish before editing this shot.";
constexpr const char* kSlideNotFound = "Slide not found.";
constexpr const char* kShotBusy = "Wait for this image to finish.";
constexpr const char* kApproveWithoutImage = "Generate an image before approving it.";
constexpr const char* kSourceChanged = "The source photo changed. Review it before approving again.";
constexpr const char* kCompareBusy = "Wait for this image to finish before comparing versions.";
constexpr const char* kVersionUnavailable = "That image version is unavailable.";
constexpr const char* kEarlierFileMissing = "Earlier image file is unavailable.";
constexpr const char* kCopyRunning = "Wait for copy generation before editing it.";
constexpr const char* kBatchChanged =
    "The photos changed or are still processing. Review the current photos before approving them.";
}  // namespace text_of

// Both ends are allowed: editProject accepts 1 and 500 and refuses 0 and 501.
constexpr std::int64_t kMinImageRequests = 1;
constexpr std::int64_t kMaxImageRequests = 500;

using route_rules::anyBusySlide;
using route_rules::busySlide;
using route_rules::given;
using route_rules::sectionRuns;

// Allocated once and not deleted, so the rules outlast static destruction at exit. Until
// setBatchPhotoRules is called both functions are empty: readiness falls back to
// photosReadyByDefault, and without a stamp no batch can be approved.
device_routes::BatchPhotoRules& batchRules() {
  static auto* rules = new device_routes::BatchPhotoRules;
  return *rules;
}

// Slides present, each complete with an asset.
bool photosReadyByDefault(const Json& project) {
  const Json& slides = arr(field(project, "slides"));
  // Without this test a project with no slides would pass the loop and count as ready.
  if (slides.empty()) return false;
  for (const Json& slide : slides)
    if (!fieldIsText(slide, "status", "complete") || !field(slide, "asset").is_string()) return false;
  return true;
}

// The common end of the edits here: the caller has already changed the project in memory, and this
// dates it, commits it and answers with a copy. The id and library are taken by value to last
// through the waits. Project and shot edits pass true for markStale; restore, caption and batch
// review pass false.
Task<Json> storedProject(std::shared_ptr<MobileKorvel> library, std::string id, bool markStale) {
  if (markStale) {
    Task<bool> marking = library->markScenarioStale(id);
    co_await std::move(marking);
  }
  // The project is looked up after the marking, and again after the commit, so no reference is
  // held across a wait.
  library->project(id)["updated"] = appClock().epochSeconds();
  Task<> committing = library->persistProjects({id});
  co_await std::move(committing);
  co_return MobileKorvel::copy(library->project(id));
}

}  // namespace

void device_routes::setBatchPhotoRules(BatchPhotoRules rules) { batchRules() = std::move(rules); }

// An approval is not a flag but the stamp saved by batchReview, compared with a stamp made now.
// Once the project's stamp differs, the approval lapses without anyone having to clear it.
bool device_routes::batchPhotosApproved(const Json& project) {
  const BatchPhotoRules& rules = batchRules();
  const bool ready = rules.ready ? rules.ready(project) : photosReadyByDefault(project);
  if (!ready || !rules.stamp) return false;
  return writeJson(field(project, "batch_review")) == writeJson(rules.stamp(project));
}

// ---- PATCH /projects/<id> ----

Task<Json> device_routes::editProject(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  // Works in three stages: refuse what running work forbids, fetch reference photos if the views
  // change, then check again and write. The fetch can wait, so no reference into the state is kept
  // across it, and all refusals come before the first change to the project.
  const std::string id = call.id(2);
  const Json& body = call.body;
  // Either key starts the views change. Sending auto_reference_views as false also does so and
  // leads to the manual branch below.
  const bool views = given(body, "supporting_references") || given(body, "auto_reference_views");
  const bool automatic = fieldIsTrue(body, "auto_reference_views");
  Json product;
  Json variant;
  std::optional<SavedReferences> reused;
  {
    const Json& project = library->project(id);
    if (sectionRuns(project, "scenario_plan")) throw ApiException(text_of::kPlanningProject);
    const bool busy = anyBusySlide(project);
    // The presence of the key is what counts here, so even a null product_facts is refused while a
    // slide is busy.
    if ((body.contains("product_facts") || body.contains("order")) && busy) throw ApiException(text_of::kFactsOrOrder);
    if (given(body, "image_provider")) {
      if (busy) throw ApiException(text_of::kProviderBusy);
      // The result is dropped; the call matters here for the refusal it may throw.
      MobileKorvel::imageProvider(body["image_provider"]);
    }
    if (body.contains("allow_hands")) {
      if (!body["allow_hands"].is_boolean()) throw ApiException(route_texts::kHandsPreference);
      if (busy || sectionRuns(project, "scenario_plan") || sectionRuns(project, "expansion"))
        throw ApiException(text_of::kHandsBusy);
    }
    if (views) {
      if (sectionRuns(project, "reference_analysis")) throw ApiException(text_of::kInspectionRunning);
      if (busy) throw ApiException(text_of::kViewsBusy);
      // Automatic views asked for when candidates are already saved: these are used again and
      // nothing is downloaded. The test also guarantees that the key exists, which the const
      // lookup below needs.
      if (automatic && !arr(field(project, "reference_candidates")).empty()) {
        SavedReferences candidates;
        candidates.paths = route_rules::candidatePaths(project);
        candidates.entries = MobileKorvel::copy(project["reference_candidates"]);
        candidates.failures = integer(project, "reference_failures", 0);
        reused = std::move(candidates);
      } else {
        // Copied because saveReferences waits, and the project may change or move during that
        // time.
        product = MobileKorvel::copy(field(project, "product"));
        variant = MobileKorvel::copy(field(project, "variant"));
      }
    }
  }

  SavedReferences references;
  if (views) {
    if (reused) {
      references = std::move(*reused);
    } else {
      Task<SavedReferences> saving =
          library->saveReferences(product, variant, id, MobileKorvel::copy(field(body, "supporting_references")), automatic);
      references = co_await std::move(saving);
      // The download waited: the project may have started work meanwhile. Its photos stay as
      // unreferenced files; the project is left as it was.
      const Json& project = library->project(id);
      // The checks made before the download are repeated, since generation, inspection or planning
      // may have begun during it. The reuse path has no wait and needs no second look.
      if (anyBusySlide(project)) throw ApiException(text_of::kStartedDuringDownload);
      if (sectionRuns(project, "reference_analysis")) throw ApiException(text_of::kInspectionRunning);
      if (sectionRuns(project, "scenario_plan")) throw ApiException(text_of::kPlanningDuringDownload);
    }
  }

  {
    const Json& project = library->project(id);
    // Checked after the download, so the order is compared with the slides the project holds now.
    // From here to the last change nothing waits.
    if (given(body, "order") && !route_rules::orderValid(project, body["order"])) throw ApiException(text_of::kOrder);
    // Clearing wins over setting: when both are sent, the number is neither checked here nor
    // stored below.
    if (!fieldIsTrue(body, "clear_request_limit") && given(body, "max_image_requests")) {
      const std::optional<std::int64_t> limit = strictInteger(body["max_image_requests"]);
      if (!limit || *limit < kMinImageRequests || *limit > kMaxImageRequests)
        throw ApiException(route_texts::kImageRequestLimit);
    }
  }

  // Every check passed: the changes, in their order.
  Json& project = library->project(id);
  if (given(body, "image_provider")) project["image_provider"] = "gemini";
  if (body.contains("allow_hands")) project["allow_hands"] = body["allow_hands"];
  // Runs for every project edit, even one that changes just the name.
  project["scene_first"] = false;
  if (views) {
    Json paths = Json::array();
    for (const std::string& path : references.paths) paths.push_back(path);
    const Json& entries = references.entries;
    if (automatic) {
      // An automatic set whose analysis is complete is left whole, so asking for automatic views
      // again does not throw that analysis away.
      const bool keep = fieldIsTrue(project, "auto_reference_views") &&
                        fieldIsText(field(project, "reference_analysis"), "status", "complete");
      if (!keep) {
        // The first photo alone becomes the reference while the analysis is pending, and the full
        // set is kept as candidates. With five photos, `references` holds one and
        // `reference_candidates` five.
        project["references"] = paths.empty() ? Json::array() : Json::array({paths[0]});
        project["reference_views"] = entries.empty() ? Json::array() : Json::array({entries[0]});
        project["reference_candidates"] = MobileKorvel::copy(entries);
        project["reference_analysis"] = Json{{"status", "pending"}};
        project["auto_reference_views"] = true;
        project["reference_failures"] = references.failures;
      }
    } else {
      // A manual choice uses all the photos at once. It leaves reference_candidates alone, so a
      // later switch to automatic views finds any saved ones and skips the download.
      project["references"] = paths;
      project["reference_views"] = MobileKorvel::copy(entries);
      project["reference_failures"] = references.failures;
      project["supporting_references"] =
          given(body, "supporting_references") ? MobileKorvel::copy(body["supporting_references"]) : Json::array();
      project["auto_reference_views"] = false;
      project["reference_analysis"] = Json{{"status", "manual"}};
    }
  }
  if (given(body, "order")) project["slides"] = route_rules::orderedSlides(project, body["order"]);
  for (const char* key : {"name", "product_facts"})
    if (body.contains(key)) project[key] = body[key];
  // A null limit stands for no limit of the project's own.
  if (fieldIsTrue(body, "clear_request_limit")) project["max_image_requests"] = nullptr;
  else if (given(body, "max_image_requests")) project["max_image_requests"] = body["max_image_requests"];

  Task<Json> answering = storedProject(library, id, true);
  co_return co_await std::move(answering);
}

// ---- PATCH /projects/<id>/slides/<slide id> ----

Task<Json> device_routes::editSlide(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  // The checks and the changes run without a wait between them, so the slide that was checked is
  // the one that is edited.
  const std::string id = call.id(2);
  const std::string slideId = call.id(4);
  const Json& body = call.body;
  {
    Json& project = library->project(id);
    if (sectionRuns(project, "scenario_plan")) throw ApiException(text_of::kPlanningShot);
    Json* slide = route_rules::slideById(project, slideId);
    if (!slide) throw ApiException(text_of::kSlideNotFound);
    if (busySlide(*slide)) throw ApiException(text_of::kShotBusy);
    // An approval made on a photo that was replaced meanwhile must not land on the new one.
    if (const Json& expected = field(body, "expected_asset"); expected.is_string() && field(*slide, "asset") != expected)
      throw ApiException(text_of::kSourceChanged, {.statusCode = 409});
    if (fieldIsTrue(body, "approved") && field(*slide, "asset").is_null())
      throw ApiException(text_of::kApproveWithoutImage);
    // A new prompt withdraws the approval unless the same edit approves again.
    if (given(body, "prompt") && field(*slide, "prompt") != body["prompt"]) (*slide)["approved"] = false;
    // Must follow the withdrawal above: an `approved` in the same edit is written last and
    // decides. A new title alone leaves the approval as it is.
    for (const char* key : {"title", "prompt", "approved"})
      if (given(body, key)) (*slide)[key] = body[key];
  }
  Task<Json> answering = storedProject(library, id, true);
  co_return co_await std::move(answering);
}

// ---- POST /projects/<id>/slides/<slide id>/restore ----

Task<Json> device_routes::restoreSlide(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  // Swaps the current photo with one from the slide's history; the file must still exist before
  // anything is changed.
  const std::string id = call.id(2);
  const std::string slideId = call.id(4);
  {
    Json& project = library->project(id);
    const Json* found = route_rules::slideById(std::as_const(project), slideId);
    if (!found) throw ApiException(text_of::kSlideNotFound);
    if (busySlide(*found)) throw ApiException(text_of::kCompareBusy);
    const Json& history = arr(field(*found, "history"));
    const std::optional<std::int64_t> index = strictInteger(field(call.body, "history_index"));
    // With three versions saved, 0 to 2 are accepted. A missing or non-integer index is refused
    // with the same text.
    if (!index || *index < 0 || std::size_t(*index) >= history.size()) throw ApiException(text_of::kVersionUnavailable);
    const Json& entry = history[std::size_t(*index)];
    // A history entry is either a map with an `asset` or the bare path itself; both forms are
    // read.
    const Json& path = entry.is_object() ? field(entry, "asset") : entry;
    if (!path.is_string()) throw ApiException(text_of::kEarlierFileMissing);
    // Copied out of the history, because the swap below overwrites or erases the entry it came
    // from.
    const std::string earlier = path.get<std::string>();
    if (!QFileInfo(library->asset(earlier)).isFile()) throw ApiException(text_of::kEarlierFileMissing);

    // Project keys first: adding one moves the slides the project holds.
    project["quality_review"] = nullptr;
    // Found again because the key set above may have moved the slides, which would leave `found`
    // pointing at the wrong place.
    Json& slide = *route_rules::slideById(project, slideId);
    Json& versions = slide["history"];
    // With photo D and history A, B, C, restoring index 1 gives photo B and history A, D, C, so
    // restoring index 1 again undoes it. A slide with no current photo has nothing to put back,
    // and the entry is removed.
    if (field(slide, "asset").is_null()) versions.erase(std::size_t(*index));
    else versions[std::size_t(*index)] = slide["asset"];
    slide["asset"] = earlier;
    slide["status"] = "complete";
    // The approval belonged to the photo that was replaced, so the restored one has to be approved
    // anew.
    slide["approved"] = false;
    slide["error"] = nullptr;
  }
  Task<Json> answering = storedProject(library, id, false);
  co_return co_await std::move(answering);
}

// ---- PATCH /projects/<id>/caption ----

Task<Json> device_routes::editCaption(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  const std::string id = call.id(2);
  const Json title = field(call.body, "title");
  const Json description = field(call.body, "description");
  {
    const Json& status = field(library->project(id), "caption_status");
    if (status == "queued" || status == "running") throw ApiException(text_of::kCopyRunning);
  }
  // The validation may wait, so the caption status is tested before it and again after it. The
  // get<std::string>() calls below rely on it having refused values that are not text.
  Task<std::optional<std::string>> checking = CaptionRules::validate(title, description);
  if (const std::optional<std::string> refusal = co_await std::move(checking)) throw ApiException(*refusal);

  Json& project = library->project(id);
  if (const Json& status = field(project, "caption_status"); status == "queued" || status == "running")
    throw ApiException(text_of::kCopyRunning);
  const Json& current = field(project, "caption");
  // Unchanged copy adds nothing to the history; the edit then just completes the status and clears
  // the error. The texts are compared before trimming, so a trailing space counts as a change.
  if (field(current, "title") != title || field(current, "description") != description) {
    // Starts from a copy of the current caption, so its other keys carry over into the edited one.
    Json caption = current.is_object() ? MobileKorvel::copy(current) : Json::object();
    if (current.is_object() && !current.empty()) {
      Json& history = project["caption_history"];
      if (!history.is_array()) history = Json::array();
      // Read from the project again rather than through `current`, which adding caption_history
      // may have moved. An empty or missing caption is not put in the history.
      history.push_back(MobileKorvel::copy(project["caption"]));
    }
    caption["title"] = trimText(title.get<std::string>());
    caption["description"] = trimText(description.get<std::string>());
    // The edited text has not been checked, whatever was recorded for the copy it replaces.
    caption["checked"] = false;
    caption["created"] = appClock().epochSeconds();
    project["caption"] = std::move(caption);
  }
  project["caption_status"] = "complete";
  project["caption_error"] = nullptr;
  Task<Json> answering = storedProject(library, id, false);
  co_return co_await std::move(answering);
}

// ---- POST /projects/<id>/batch-review ----

Task<Json> device_routes::batchReview(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  const std::string id = call.id(2);
  {
    Json& project = library->project(id);
    const BatchPhotoRules& rules = batchRules();
    const bool ready = rules.ready ? rules.ready(project) : photosReadyByDefault(project);
    // Without a stamp rule there is nothing to compare or save, so the approval is refused even
    // when every photo is ready.
    if (!fieldIsTrue(project, "batch_mode") || !ready || !rules.stamp) throw ApiException(text_of::kBatchChanged);
    Json stamp = rules.stamp(project);
    // The stamp the user reviewed, compared as one writer's text.
    if (writeJson(field(call.body, "photos")) != writeJson(stamp)) throw ApiException(text_of::kBatchChanged);
    // This saved stamp is what batchPhotosApproved compares later. It is stored before the slides
    // are looked up, since a new key may move them.
    project["batch_review"] = std::move(stamp);
    for (Json& slide : project["slides"]) slide["approved"] = true;
  }
  Task<Json> answering = storedProject(library, id, false);
  co_return co_await std::move(answering);
}

}  // namespace korvel
