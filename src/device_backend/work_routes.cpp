// The routes that start AI work of a project: image generation with its request record, the
// image budget and queue pause, quality and copy jobs, and the awaited shot planning and
// reference inspection; additional photos and regenerated copies go to the job steps.

#include "base/api_exception.h"
#include "base/clock.h"
#include "base/json_values.h"
#include "device_backend/background_leases.h"
#include "device_backend/device_routes.h"
#include "device_backend/device_state.h"
#include "device_backend/job_steps.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/route_rules.h"
#include "device_backend/task_completion.h"

#include <set>

namespace korvel {

namespace {

namespace text_of {
constexpr const char* kInvalidImageRequest = "Invalid image request identity.";
constexpr const char* kOtherSelection = "This image request ID belongs to a different project or selection.";
constexpr const char* kPartlyAccepted =
    "Only part of this older request was accepted. Recover its original result before new work.";
constexpr const char* kPlanningBeforeImages = "Wait for scenario planning to finish before generating images.";
constexpr const char* kValidSlides = "Choose valid, distinct slides.";
constexpr const char* kImageKey = "Sync a key for the selected image provider from your Mac before generating.";
constexpr const char* kInspecting = "Reference photos are being inspected. Generate after inspection finishes.";
constexpr const char* kCorrectionSlide = "Fix proportions needs one existing image.";
constexpr const char* kOtherProject = "Request ID belongs to another project.";
// This text is also written into the submission record of a refused request, and a resend answers
// with the recorded copy, so a changed wording reaches new refusals only.
constexpr const char* kAlreadyProcessing =
    "One or more photos are already processing. No photos from this request were queued. Start a new request "
    "explicitly after they finish.";
constexpr const char* kOverLimit =
    "This would exceed the project image-request limit. Increase the limit before generating.";
constexpr const char* kFactsChanged = "Product facts changed. Plan scenarios explicitly before generating images.";
constexpr const char* kPlanOutOfDate = "The scenario plan is out of date. Plan scenarios before generating images.";
constexpr const char* kChangedDuringPreparation =
    "The slideshow changed during preparation. Reopen its current version before generating; no photos were queued.";
constexpr const char* kBeingGenerated = "This image is already being generated.";
constexpr const char* kPauseOrResume = "Choose pause or resume.";
constexpr const char* kInvalidReview = "Invalid review request ID.";
constexpr const char* kReviewKey = "Sync a Gemini key before requesting visual quality review.";
constexpr const char* kReviewBusy = "Wait for image generation before reviewing quality.";
constexpr const char* kReviewNothing = "Generate a finished image before reviewing quality.";
constexpr const char* kReviewRunning = "Quality review is already in progress.";
constexpr const char* kCopySlides = "Choose 1–7 existing, distinct slideshow photos.";
constexpr const char* kCopyKey = "Sync a Gemini key before generating text.";
constexpr const char* kCopyRunning = "Title and description generation is already in progress.";
constexpr const char* kInvalidScenario = "Invalid scenario request.";
constexpr const char* kNewDraft =
    "Plan scenarios in a new draft before generating images. Existing images and edits were kept.";
constexpr const char* kInspectionRunning = "Wait for reference inspection to finish.";
constexpr const char* kPlanningRunning = "Wait for scenario planning to finish.";
constexpr const char* kAutomaticViewsOff = "Enable automatic reference views first.";
constexpr const char* kInspectBusy = "Wait for image generation to finish.";
constexpr const char* kInvalidInspection = "Invalid inspection request.";
}  // namespace text_of

// The refusal text kCopySlides spells out the same limit, so the two have to change together.
constexpr std::size_t kMaxCopySlides = 7;

using route_rules::anyBusySlide;
using route_rules::busySlide;
using route_rules::given;
using route_rules::sectionRuns;

// A key that is missing, not a string or empty counts as no key. The routes here ask for it only
// when the project is not a demo.
bool geminiKey(const MobileKorvel& library) {
  const Json& key = field(library.credentials, "gemini");
  return key.is_string() && !key.get_ref<const std::string&>().empty();
}

// Tells whether the project's task record already lists this work id. The planning and inspection
// routes use it to recognise a request they have taken before.
bool startedWork(const Json& project, const std::string& workId) {
  for (const Json& id : arr(field(field(project, "task_completion"), "work_ids")))
    if (id.is_string() && id.get_ref<const std::string&>() == workId) return true;
  return false;
}

// A copy of the project for a job, as the worker's steps read it.
Json jobSnapshot(const Json& project) {
  // The flag is cleared in the copy only; the live project keeps its own value. Because the job
  // carries this copy, the moment a route calls this decides which project state the job sees.
  Json snapshot = MobileKorvel::copy(project);
  snapshot["scene_first"] = false;
  return snapshot;
}

// Turns absent job steps into an error for the client. Routes call it before they change the
// project, so a device without steps stores no pending state.
DeviceJobSteps& stepsOf(MobileKorvel& library) {
  if (!library.jobSteps) throw ApiException(device_text::kUnsupported);
  return *library.jobSteps;
}

// Commits, then answers with a copy of the project. The project is looked up after the commit, so
// the reply also shows changes made while it was waiting. With `whole` everything is committed,
// otherwise just the one project.
Task<Json> stored(std::shared_ptr<MobileKorvel> library, std::string id, bool whole) {
  if (whole) {
    Task<> committing = library->persist();
    co_await std::move(committing);
  } else {
    Task<> committing = library->persistProjects({id});
    co_await std::move(committing);
  }
  co_return MobileKorvel::copy(library->project(id));
}

}  // namespace

// ---- Generate ----

Task<Json> device_routes::generate(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  // Control runs in four stages: answer a resend, check the request, mark the scenario plan stale
  // if needed, then write jobs and record together. The coroutine owns `call` and `library`, so
  // the references into the body stay valid over the awaits, while project data is looked up again
  // by id after each one.
  const std::string id = call.id(2);
  const Json& body = call.body;
  if (!validRequestId(field(body, "request_id"))) throw ApiException(text_of::kInvalidImageRequest);
  const std::string requestId = body["request_id"].get<std::string>();
  // One writer for the recorded body and every resend: keys in the order they came.
  const std::string bodyText = writeJson(body);

  // The record is consulted before any check of slides, key or limit. A resend of an accepted
  // request thus gets its answer even though its own slides are busy by now.
  if (const Json& recorded = field(library->section(device_section::kImageSubmissions), requestId);
      recorded.is_object()) {
    // The body must match as text, not just in meaning. The same request ID with slides ["a","b"]
    // and later ["b","a"] is refused as a different selection.
    if (!fieldIsText(recorded, "project_id", id) || !fieldIsText(recorded, "body", bodyText))
      throw ApiException(text_of::kOtherSelection);
    if (const Json& error = field(recorded, "error"); error.is_string()) throw ApiException(error.get<std::string>());
    // The record is put in memory before its commit finishes, so finding it does not prove that it
    // was stored. Committing again before the work is started closes that gap.
    Task<> committing = library->persist();
    co_await std::move(committing);
    (void)library->work();
    co_return MobileKorvel::copy(library->project(id));
  }

  const Json& slideIds = field(body, "slide_ids");
  {
    // Covers jobs that exist for this request ID without a submission record. They count as the
    // same request only if there is one for each requested slide and none is foreign to the
    // project: with 3 slides asked for and 2 jobs found, the request is refused as partly
    // accepted.
    const std::vector<std::string> older = route_rules::requestJobs(library->section(device_section::kJobs), requestId);
    if (!older.empty()) {
      bool ours = older.size() == arr(slideIds).size();
      for (const std::string& jobId : older)
        ours = ours && !route_rules::foreignJob(field(library->section(device_section::kJobs), jobId), id);
      if (!ours) throw ApiException(text_of::kPartlyAccepted);
      co_return MobileKorvel::copy(library->project(id));
    }
  }

  const Json& correction = field(body, "correction");
  {
    Json& project = library->project(id);
    if (sectionRuns(project, "scenario_plan")) throw ApiException(text_of::kPlanningBeforeImages);
    if (!route_rules::slideIdsValid(project, slideIds)) throw ApiException(text_of::kValidSlides);
    MobileKorvel::imageProvider(field(project, "image_provider"));
    if (!truth(project, "demo") && !geminiKey(*library)) throw ApiException(text_of::kImageKey);
    // A running inspection holds back generation only while no slide is busy; once a photo is in
    // work, further requests pass this check.
    if (sectionRuns(project, "reference_analysis") && !anyBusySlide(project)) throw ApiException(text_of::kInspecting);
    if (!correction.is_null() && !route_rules::correctionSlideValid(project, slideIds))
      throw ApiException(text_of::kCorrectionSlide);

    const Json& jobs = library->section(device_section::kJobs);
    for (const Json& slideId : slideIds) {
      // The job ID is built from the request and the slide, as in "r1-s2" for request "r1" and
      // slide "s2". The later loops rebuild the same ID to find or write the job, so the format
      // must stay equal in all of them.
      const std::string jobId = requestId + "-" + slideId.get<std::string>();
      const Json& job = field(jobs, jobId);
      if (!job.is_null() && route_rules::foreignJob(job, id)) throw ApiException(text_of::kOtherProject);
      const Json* slide = route_rules::slideById(std::as_const(project), slideId.get<std::string>());
      // One busy slide refuses the entire request: no job has been written at this point, so no
      // part of the selection gets queued.
      if (job.is_null() && slide && busySlide(*slide)) {
        // Refused for good: a resend gets the same answer without touching the slides.
        library->mutableSection(device_section::kImageSubmissions)[requestId] =
            Json{{"project_id", id}, {"body", bodyText}, {"error", text_of::kAlreadyProcessing}};
        // The refusal is committed before it is thrown, so that the answer to a resend does not
        // depend on this process staying alive.
        Task<> committing = library->persist();
        co_await std::move(committing);
        throw ApiException(text_of::kAlreadyProcessing);
      }
    }

    // Used and new units are added and may reach the limit but not pass it. With a limit of 10 and
    // 8 used, 2 new units are accepted and 3 are refused, since 11 > 10. Without an integer limit
    // on the project there is no cap.
    const std::int64_t units = route_rules::newImageRequestUnits(jobs, requestId, slideIds);
    if (const std::optional<std::int64_t> limit = strictInteger(field(project, "max_image_requests"));
        limit && *limit < library->imageRequestUnits(project) + units)
      throw ApiException(text_of::kOverLimit);

    // The first changes to the project come after all refusals of this block, so a request turned
    // down above leaves provider and facts as they were.
    project["image_provider"] = "gemini";
    // The facts have to be on the project before markScenarioStale runs, so that the plan is
    // judged with the facts of this request.
    if (given(body, "product_facts")) project["product_facts"] = body["product_facts"];
  }

  // Taken before the first await of this path and compared after the last one, to notice that the
  // project behind this ID changed in between.
  const std::uint64_t incarnation = library->incarnation(id);
  Task<bool> marking = library->markScenarioStale(id);
  const bool marked = co_await std::move(marking);
  if (marked) {
    // The stale mark stays even when the request is refused.
    Task<> committing = library->persist();
    co_await std::move(committing);
    // A correction goes on with a plan that was just marked stale; a normal generation stops here
    // and asks for planning.
    if (correction.is_null()) throw ApiException(text_of::kFactsChanged);
  }
  if (correction.is_null()) {
    const Json& project = library->project(id);
    // Catches a plan that was already stale before this request, in which case nothing new is
    // marked above. It applies only to projects with automatic scenarios, and corrections are
    // exempt.
    if (fieldIsTrue(project, "auto_scenarios") && fieldIsText(field(project, "scenario_plan"), "status", "stale"))
      throw ApiException(text_of::kPlanOutOfDate);
  }
  // There is no await between this check and the writing of jobs and record, so the slides checked
  // next are still in the same state when they are queued.
  if (library->incarnation(id) != incarnation) throw ApiException(text_of::kChangedDuringPreparation);

  // Every slide is checked before any job is written.
  std::vector<std::string> fresh;
  for (const Json& slideId : slideIds) {
    const std::string jobId = requestId + "-" + slideId.get<std::string>();
    if (!field(library->section(device_section::kJobs), jobId).is_null()) continue;
    const Json* slide = route_rules::slideById(std::as_const(library->project(id)), slideId.get<std::string>());
    // The busy check is repeated because another request may have queued the slide, or an edit
    // removed it, during the awaits since the first check.
    if (!slide || busySlide(*slide)) throw ApiException(text_of::kBeingGenerated);
    fresh.push_back(slideId.get<std::string>());
  }
  const bool lighting = fieldIsText(correction, "kind", "lighting");
  // A precision correction is always made in high quality; other jobs take the quality set in the
  // credentials, copied now so that a later change of the setting does not reach a queued job.
  const Json quality = fieldIsTrue(correction, "precision") ? Json("high")
                                                             : MobileKorvel::copy(field(library->credentials, "quality"));
  for (const std::string& slideId : fresh) {
    const std::string jobId = requestId + "-" + slideId;
    // The work is registered before the snapshot is taken, so the job's copy of the project
    // includes it.
    startProjectTaskWork(library->project(id), jobId);
    const Json& project = library->project(id);
    // Copied before the slide is set to queued below, so the job keeps the slide's earlier status
    // and approval. The project snapshot is taken anew for each slide: with slides A and B, the
    // one in B's job already shows A as queued.
    const Json slideCopy = MobileKorvel::copy(*route_rules::slideById(project, slideId));
    Json job{{"id", jobId},
             {"project_id", id},
             {"slide_id", slideId},
             {"project", jobSnapshot(project)},
             {"slide", slideCopy},
             {"correction", MobileKorvel::copy(correction)},
             {"source_asset", lighting ? MobileKorvel::copy(field(slideCopy, "asset")) : Json()},
             {"provider", "gemini"},
             {"ai_provider", "gemini"},
             {"model", MobileKorvel::geminiImageModel()},
             {"quality", quality},
             {"status", "queued"}};
    library->mutableSection(device_section::kJobs)[jobId] = std::move(job);
    Json& slide = *route_rules::slideById(library->project(id), slideId);
    // New work withdraws the approval and clears the last error, so the old verdict does not carry
    // over to the coming photo.
    slide["approved"] = false;
    slide["status"] = "queued";
    slide["error"] = nullptr;
  }
  // Record and jobs go into the same commit. The record written here has no error, which is how a
  // resend tells acceptance from refusal.
  library->mutableSection(device_section::kImageSubmissions)[requestId] = Json{{"project_id", id}, {"body", bodyText}};
  // The commit comes before work() so that the jobs are stored by the time they can start.
  Task<> committing = library->persist();
  co_await std::move(committing);
  (void)library->work();
  library->project(id)["updated"] = appClock().epochSeconds();
  Task<Json> answering = stored(library, id, true);
  co_return co_await std::move(answering);
}

// ---- Budget and queue ----

Json device_routes::budget(MobileKorvel& library, const DeviceRouteCall& call) {
  // Reports the same count that generation compares with the limit. A project without a limit
  // yields null.
  const Json& project = library.project(call.id(2));
  return Json{{"used", library.imageRequestUnits(project)},
              {"limit", MobileKorvel::copy(field(project, "max_image_requests"))}};
}

Task<Json> device_routes::queue(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  const std::string id = call.id(2);
  const Json& paused = field(call.body, "paused");
  // Tested before anything changes; a missing value or a text such as "true" is refused rather
  // than read as resume.
  if (!paused.is_boolean()) throw ApiException(text_of::kPauseOrResume);
  const bool pausing = paused.get<bool>();
  library->project(id)["queue_paused"] = pausing;
  // Resuming first asks the background coordinator and clears the pause reason only after that
  // await succeeds. If it throws, the reason stays. Pausing merely sets the flag; this route stops
  // no running job.
  if (!pausing) {
    Task<> resuming = BackgroundGeneration::coordinator().resumeRequested();
    co_await std::move(resuming);
    library->project(id).erase("background_pause_reason");
  }
  library->project(id)["updated"] = appClock().epochSeconds();
  Task<> committing = library->persistProjects({id});
  co_await std::move(committing);
  if (!pausing) (void)library->work();
  co_return MobileKorvel::copy(library->project(id));
}

// ---- Quality and copy jobs ----

Task<Json> device_routes::quality(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  const std::string id = call.id(2);
  if (!validRequestId(field(call.body, "request_id"))) throw ApiException(text_of::kInvalidReview);
  // The prefix keeps review jobs apart from image and caption jobs in the shared section: request
  // "r1" becomes "quality-r1".
  const std::string jobId = "quality-" + call.body["request_id"].get<std::string>();
  // An existing job answers the resend before the key, busy and running checks, which the
  // request's own review would otherwise fail.
  if (const Json& job = field(library->section(device_section::kJobs), jobId); !job.is_null()) {
    if (!fieldIsText(job, "project_id", id)) throw ApiException(text_of::kOtherProject);
    co_return MobileKorvel::copy(library->project(id));
  }
  Json& project = library->project(id);
  if (!truth(project, "demo") && !geminiKey(*library)) throw ApiException(text_of::kReviewKey);
  if (anyBusySlide(project)) throw ApiException(text_of::kReviewBusy);
  // One slide that is complete and has an asset is enough; a complete status without an asset does
  // not count.
  bool finished = false;
  for (const Json& slide : arr(field(project, "slides")))
    finished = finished || (fieldIsText(slide, "status", "complete") && field(slide, "asset").is_string());
  if (!finished) throw ApiException(text_of::kReviewNothing);
  const Json& review = field(project, "quality_review");
  if (fieldIsText(review, "status", "queued") || fieldIsText(review, "status", "running"))
    throw ApiException(text_of::kReviewRunning);

  startProjectTaskWork(project, jobId);
  // Set before the snapshot, so the job's project copy already shows the queued review. `review`
  // refers to the value replaced here and must not be read after this point.
  project["quality_review"] = Json{{"status", "queued"}, {"request_id", jobId}};
  library->mutableSection(device_section::kJobs)[jobId] =
      Json{{"id", jobId},        {"project_id", id}, {"mode", "quality"},
           {"ai_provider", "gemini"}, {"status", "queued"}, {"project", jobSnapshot(library->project(id))}};
  Task<> committing = library->persist();
  co_await std::move(committing);
  (void)library->work();
  co_return MobileKorvel::copy(library->project(id));
}

Task<Json> device_routes::captionGenerate(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  const std::string id = call.id(2);
  const Json& body = call.body;
  // Checked like every other AI route: the id becomes part of a job id and a work id.
  if (!validRequestId(field(body, "request_id"))) throw ApiException(route_texts::kInvalidRequestId);
  {
    // The slides and the key are checked before the job lookup, so a resend must still name valid
    // photos to get its answer.
    const Json& project = library->project(id);
    const Json& slideIds = field(body, "slide_ids");
    bool valid = slideIds.is_array() && !slideIds.empty() && slideIds.size() <= kMaxCopySlides;
    std::set<std::string> seen;
    for (const Json& slideId : arr(slideIds)) {
      const Json* slide = slideId.is_string() ? route_rules::slideById(project, slideId.get<std::string>()) : nullptr;
      // Each entry must be the ID of an existing slide with an asset, and unseen so far. For
      // ["a","b","a"] the third insert reports false and the whole selection is refused.
      valid = valid && slide && field(*slide, "asset").is_string() && seen.insert(slideId.get<std::string>()).second;
    }
    if (!valid) throw ApiException(text_of::kCopySlides);
    if (!truth(project, "demo") && !geminiKey(*library)) throw ApiException(text_of::kCopyKey);
  }
  const std::string jobId = "caption-" + body["request_id"].get<std::string>();
  if (const Json& job = field(library->section(device_section::kJobs), jobId); !job.is_null()) {
    if (!fieldIsText(job, "project_id", id)) throw ApiException(text_of::kOtherProject);
    co_return MobileKorvel::copy(library->project(id));
  }
  const Json& status = field(library->project(id), "caption_status");
  if (status == "queued" || status == "running") throw ApiException(text_of::kCopyRunning);

  Json options = MobileKorvel::copy(body);
  // Tags come from the caption settings and replace any `custom_tags` sent in the body; a setting
  // that is not a list becomes an empty one.
  const Json& tags = field(library->section(device_section::kCaptionSettings), "custom_tags");
  options["custom_tags"] = tags.is_array() ? MobileKorvel::copy(tags) : Json::array();
  // Unlike in the quality route, the snapshot is taken before the work is registered and the
  // status set, so the job's project copy still shows the earlier caption status.
  library->mutableSection(device_section::kJobs)[jobId] =
      Json{{"id", jobId},          {"project_id", id}, {"mode", "caption"}, {"ai_provider", "gemini"},
           {"status", "queued"},   {"project", jobSnapshot(library->project(id))}, {"options", std::move(options)}};
  Json& project = library->project(id);
  startProjectTaskWork(project, jobId);
  project["caption_status"] = "queued";
  project["caption_error"] = nullptr;
  Task<> committing = library->persist();
  co_await std::move(committing);
  (void)library->work();
  co_return MobileKorvel::copy(library->project(id));
}

// ---- Awaited planning and inspection ----

namespace {

// True if this request was already taken, or if a plan of any request is running. In both cases
// the route answers with the current project instead of starting a second plan.
bool planAccepted(const Json& project, const std::string& requestId) {
  const Json& plan = field(project, "scenario_plan");
  return startedWork(project, requestId) || fieldIsText(plan, "request_id", requestId) ||
         fieldIsText(plan, "status", "running");
}

}  // namespace

Task<Json> device_routes::planScenarios(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  const std::string id = call.id(2);
  // A demo project is returned unchanged, even without a valid request ID.
  if (truth(library->project(id), "demo")) co_return MobileKorvel::copy(library->project(id));
  if (!validRequestId(field(call.body, "request_id"))) throw ApiException(text_of::kInvalidScenario);
  const std::string requestId = call.body["request_id"].get<std::string>();
  const bool force = fieldIsTrue(call.body, "force");
  if (planAccepted(library->project(id), requestId)) co_return MobileKorvel::copy(library->project(id));
  DeviceJobSteps& steps = stepsOf(*library);
  Task<Json> loading = steps.scenarioSpec(library);
  const Json spec = co_await std::move(loading);
  {
    Json& project = library->project(id);
    // Repeated because loading the spec suspends: another call may have started a plan since the
    // first test.
    if (planAccepted(project, requestId)) co_return MobileKorvel::copy(project);
    const Json& plan = field(project, "scenario_plan");
    // A complete plan whose fingerprint still matches the project and spec is reused; `force`
    // skips this shortcut and plans again.
    if (fieldIsText(plan, "status", "complete") && !force &&
        fieldIsText(plan, "fingerprint", steps.scenarioFingerprint(project, spec)))
      co_return MobileKorvel::copy(project);
    if (route_rules::anyStartedWork(project, force)) throw ApiException(text_of::kNewDraft);
    if (sectionRuns(project, "reference_analysis")) throw ApiException(text_of::kInspectionRunning);

    startProjectTaskWork(project, requestId);
    project["auto_scenarios"] = true;
    // A failed inspection is set back to pending under the same request ID, so the new plan does
    // not start with the old failure on record. Other states are left alone.
    if (fieldIsTrue(project, "auto_reference_views") &&
        fieldIsText(field(project, "reference_analysis"), "status", "failed"))
      project["reference_analysis"] = Json{{"status", "pending"}, {"request_id", requestId}};
    // The request ID stored here is what lets planAccepted recognise a resend.
    project["scenario_plan"] = Json{{"status", "pending"}, {"request_id", requestId}};
  }
  Task<> committing = library->persist();
  co_await std::move(committing);
  // Only ApiException is absorbed; other exceptions leave the route. The pending state was
  // committed before, so it is already stored when the planner begins.
  try {
    Task<> planning = steps.planScenarios(library, id, force);
    co_await std::move(planning);
  } catch (const ApiException&) {
    // The planner stored its own status and error on the plan: the reply shows them.
  }
  co_return MobileKorvel::copy(library->project(id));
}

Task<Json> device_routes::analyzeReferences(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  const std::string id = call.id(2);
  {
    Json& project = library->project(id);
    if (truth(project, "demo")) co_return MobileKorvel::copy(project);
    if (sectionRuns(project, "scenario_plan")) throw ApiException(text_of::kPlanningRunning);
    if (!fieldIsTrue(project, "auto_reference_views")) throw ApiException(text_of::kAutomaticViewsOff);
    const Json& requestId = field(call.body, "request_id");
    const Json& analysis = field(project, "reference_analysis");
    // A request already started, a complete or running analysis, or one that carries this request
    // ID is answered as it stands. The null test matters: without it a missing ID would equal the
    // missing ID of an analysis that never had one. The ID's format is checked later, so a
    // finished analysis is returned even for an invalid ID.
    if ((requestId.is_string() && startedWork(project, requestId.get<std::string>())) ||
        fieldIsText(analysis, "status", "complete") || fieldIsText(analysis, "status", "running") ||
        (!requestId.is_null() && field(analysis, "request_id") == requestId))
      co_return MobileKorvel::copy(project);
    if (anyBusySlide(project)) throw ApiException(text_of::kInspectBusy);
    if (!validRequestId(requestId)) throw ApiException(text_of::kInvalidInspection);
    stepsOf(*library);  // without steps nothing is stored
    startProjectTaskWork(project, requestId.get<std::string>());
    // The state is replaced as a whole, so an error from an earlier inspection does not linger
    // beside the new pending status.
    library->project(id)["reference_analysis"] = Json{{"status", "pending"}, {"request_id", requestId}};
  }
  Task<> committing = library->persist();
  co_await std::move(committing);
  try {
    Task<> inspecting = stepsOf(*library).inspectReferences(library, id);
    co_await std::move(inspecting);
  } catch (const ApiException&) {
    // The inspector stored its own status and error on the analysis.
  }
  co_return MobileKorvel::copy(library->project(id));
}

Task<Json> device_routes::moreFromProject(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  const std::string id = call.id(2);
  if (!validRequestId(field(call.body, "request_id"))) throw ApiException(route_texts::kInvalidRequestId);
  DeviceJobSteps& steps = stepsOf(*library);
  // The fourth path segment chooses the step; anything other than "additional-photos" regenerates
  // the copy. Errors of either step reach the client, as nothing is caught here, and the reply is
  // the step's own result.
  if (call.segments[3] == "additional-photos") {
    Task<Json> planning = steps.additionalPhotos(library, id, call.body);
    co_return co_await std::move(planning);
  }
  Task<Json> copying = steps.regenerateCopy(library, id, call.body["request_id"].get<std::string>());
  co_return co_await std::move(copying);
}

}  // namespace korvel
