// The device job queue: one run at a time, the next job chosen on the current state before
// every job, each step persisted so that an interrupted run never sends a paid request twice,
// and the committed preview of a finished photo.

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/clock.h"
#include "base/file_system_exception.h"
#include "base/json_values.h"
#include "device_backend/background_leases.h"
#include "device_backend/device_assets.h"
#include "device_backend/device_state.h"
#include "device_backend/job_steps.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/provider_calls.h"
#include "device_backend/provider_credentials.h"
#include "linking/korvel_diagnostics.h"
#include "runtime/json_codecs.h"

#include <QFile>
#include <QFileInfo>

#include <exception>
#include <optional>
#include <set>

namespace korvel {

namespace {

// Returned by reference so that setJobSteps can replace the content in place. It is empty until
// then.
std::shared_ptr<DeviceJobSteps>& defaultSteps() {
  static auto* steps = new std::shared_ptr<DeviceJobSteps>;  // lives as long as the process
  return *steps;
}

// An empty function until setCompletedSlidePreview fills it, and queueCommittedPreview does
// nothing while it is empty.
MobileKorvel::PrepareCompletedSlide& slidePreparer() {
  static auto* prepare = new MobileKorvel::PrepareCompletedSlide;
  return *prepare;
}

// Ends the job loop: an error outside a job step (a record gone, a failed save). The general
// failure path takes it, with the error that caused it.
struct QueueStop {
  // A type of its own, so that the job steps can let it pass with a separate catch ahead of their
  // catch (...), which marks a job as failed. The run loop takes the cause out again.
  std::exception_ptr cause;
};

QueueStop stopWith(std::string message) { return QueueStop{std::make_exception_ptr(ApiException(std::move(message)))}; }

constexpr const char* kJobMissing = "The saved job is no longer on this phone.";
constexpr const char* kSlideMissing = "The slide of this job is no longer on this phone.";
constexpr std::size_t kImageReferenceLimit = 12;  // the references one image request takes

}  // namespace

namespace queue_text {
inline constexpr const char* kReceivedNotProcessed =
    "The provider response was received but local processing was interrupted. Resume queue to finish saving without "
    "another AI image request.";
inline constexpr const char* kImageFailed =
    "Image could not be saved. Billing may have occurred. Review usage before retrying.";
inline constexpr const char* kCaptionFailed =
    "Text could not be saved. Billing may have occurred. Previous copy was kept; review usage before retrying.";
inline constexpr const char* kQualityFailed =
    "Quality review could not be saved. Billing may have occurred; check usage before retrying.";
inline constexpr const char* kStoragePaused =
    "Processing paused because device storage or background services could not save progress. Check storage, then "
    "resume. Unconfirmed AI requests are not automatically repeated.";
// The "unconfirmed" texts belong to generalFailure: the loop stopped while the job was still
// marked running and no reply was kept. The "failed" texts above are for an error inside the job's
// own step.
inline constexpr const char* kCaptionUnconfirmed =
    "The title/description result could not be confirmed. Check saved copy before retrying.";
inline constexpr const char* kQualityUnconfirmed = "Review result could not be confirmed. Check storage before retrying.";
inline constexpr const char* kPhotoUnconfirmed =
    "Processing stopped before its saved result was confirmed. Billing may have occurred. No automatic retry was made.";
}  // namespace queue_text

// Static functions over the library they are given; the queue's state lives there, not here.
// Records are looked up again by id after a wait, because a Json reference held across co_await
// can point to a moved or removed value.
struct JobQueue {
  using Library = std::shared_ptr<MobileKorvel>;

  // ---- Look-ups on the live state ----

  static Json* findJob(MobileKorvel& library, const std::string& id) {
    // Null for a missing section, a missing id or a record that is not a map, so callers need one
    // test for all of these.
    auto jobs = library.state.find(device_section::kJobs);
    if (jobs == library.state.end() || !jobs->is_object()) return nullptr;
    auto it = jobs->find(id);
    return it == jobs->end() || !it->is_object() ? nullptr : &*it;
  }

  // For callers that can go on without the project. Where a job cannot, liveProject is used, which
  // stops the loop instead.
  static Json* findProject(MobileKorvel& library, const std::string& id) {
    auto projects = library.state.find(device_section::kProjects);
    if (projects == library.state.end() || !projects->is_object()) return nullptr;
    auto it = projects->find(id);
    return it == projects->end() || !it->is_object() ? nullptr : &*it;
  }

  static Json* findSlide(Json& project, const std::string& slideId) {
    auto slides = project.find("slides");
    if (slides == project.end() || !slides->is_array()) return nullptr;
    for (Json& slide : *slides)
      if (slide.is_object() && fieldIsText(slide, "id", slideId)) return &slide;
    return nullptr;
  }
  static const Json* findSlide(const Json& project, const std::string& slideId) {
    for (const Json& slide : arr(field(project, "slides")))
      if (slide.is_object() && fieldIsText(slide, "id", slideId)) return &slide;
    return nullptr;
  }

  // The reference is good until the jobs map changes or the caller waits, so it is fetched anew in
  // each block.
  static Json& liveJob(MobileKorvel& library, const std::string& id) {
    if (Json* job = findJob(library, id)) return *job;
    throw stopWith(kJobMissing);
  }

  static Json& liveProject(MobileKorvel& library, const std::string& id) {
    try {
      return library.project(id);
    } catch (...) {
      // Whatever the look-up threw is wrapped, so a missing project ends the loop and is not
      // recorded as a failure of the job's AI step.
      throw QueueStop{std::current_exception()};
    }
  }

  static Json& liveSlide(Json& project, const std::string& slideId) {
    if (Json* slide = findSlide(project, slideId)) return *slide;
    throw stopWith(kSlideMissing);
  }

  // The map under `key`, made a map when it is anything else.
  static Json& mapMember(Json& record, const char* key) {
    // Indexing adds a null member when the key is missing, and that can move the record's other
    // values. References to siblings taken earlier must not be used after this.
    Json& member = record[key];
    if (!member.is_object()) member = Json::object();
    return member;
  }

  // A failed save stops the queue. Inside a job step it would otherwise look like a failed job,
  // and the loop would go on to paid requests whose progress cannot be stored.
  static Task<> save(Library self, std::vector<std::string> projectIds) {
    try {
      Task<> saving = self->persistWorkProjects(std::move(projectIds));
      co_await std::move(saving);
    } catch (...) {
      throw QueueStop{std::current_exception()};
    }
  }

  // ---- Files of a photo job ----

  static bool assetExists(const MobileKorvel& library, const Json& path) {
    if (!path.is_string()) return false;
    try {
      // The path comes from a stored record and asset() can refuse it by throwing. A refused path
      // counts as no file.
      return QFileInfo(library.asset(path.get_ref<const std::string&>())).isFile();
    } catch (...) {
      return false;
    }
  }

  static bool receiptExists(const MobileKorvel& library, const Json& path) {
    if (!path.is_string()) return false;
    try {
      return QFileInfo(library.responseFile(path.get_ref<const std::string&>())).isFile();
    } catch (...) {
      return false;
    }
  }

  // Either file is enough to finish the job without another request: the image already taken out
  // of the reply, or the raw reply itself.
  static bool recoverable(const MobileKorvel& library, const Json& job) {
    return assetExists(library, field(job, "received_asset")) || receiptExists(library, field(job, "response_asset"));
  }

  static QByteArray readStored(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) throw FileSystemException("A stored image could not be read.");
    QByteArray bytes = in.readAll();
    // readAll returns what it got even when a read fails midway, so the error has to be asked for
    // separately; a cut image would otherwise pass as whole.
    if (in.error() != QFileDevice::NoError) throw FileSystemException("A stored image could not be read.");
    return bytes;
  }

  static void removeQuietly(const QString& file) {
    if (!file.isEmpty()) QFile::remove(file);
  }

  // ---- Failures ----

  static bool backgroundUnavailable(std::exception_ptr error) {
    // An exception_ptr does not reveal its type, so the error is thrown again here and sorted by
    // the catch that takes it.
    try {
      std::rethrow_exception(error);
    } catch (const BackgroundUnavailable&) {
      return true;
    } catch (...) {
      return false;
    }
  }

  // Tells a reply that holds no usable image from other errors. photoJob does not requeue a job
  // for such a reply, since the same file would fail in the same way again.
  static bool unusableImage(std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const UnusableImageResponse&) {
      return true;
    } catch (...) {
      return false;
    }
  }

  // The error's own sentence when it is an ApiException, else the fixed text.
  static std::string message(std::exception_ptr error, const char* fallback) {
    try {
      std::rethrow_exception(error);
    } catch (const ApiException& e) {
      return e.message();
    } catch (...) {
      return fallback;
    }
  }

  // Changes the record in memory only; the caller has to save it. While the flag is set, nextJob
  // passes over the jobs of this project and they stay queued.
  static void pause(Json& project, const std::string& reason) {
    project["queue_paused"] = true;
    project["background_pause_reason"] = reason;
  }

  static double now() { return appClock().epochSeconds(); }

  // ---- Selection ----

  // The next job on the current state: the first runnable caption job, else the first runnable
  // job. A queued job whose project is gone can never run: it fails and is saved.
  static Task<std::optional<std::string>> nextJob(Library self) {
    // With photo jobs A and B and a caption job C queued in that order, C is chosen first and A
    // after it. The order is that of the jobs map.
    std::optional<std::string> first;
    std::optional<std::string> caption;
    bool orphaned = false;
    auto jobs = self->state.find(device_section::kJobs);
    if (jobs != self->state.end() && jobs->is_object()) {
      for (auto it = jobs->begin(); it != jobs->end(); ++it) {
        Json& job = it.value();
        if (!job.is_object() || !fieldIsText(job, "status", "queued")) continue;
        const Json* project = findProject(*self, text(job, "project_id"));
        if (!project) {
          job["status"] = "failed";
          // Only noted here. Saving waits, and the map could change under the iterator, so the
          // save comes after the loop.
          orphaned = true;
          continue;
        }
        // The job keeps its queued status, so it becomes runnable again once the flag is gone.
        if (fieldIsTrue(*project, "queue_paused")) continue;
        if (!first) first = it.key();
        if (!caption && fieldIsText(job, "mode", "caption")) caption = it.key();
      }
    }
    if (orphaned) {
      // The project is gone, so there is no project id to pass along.
      Task<> saving = save(self, {});
      co_await std::move(saving);
    }
    co_return caption ? caption : first;
  }

  // ---- Run control ----

  static Task<> run(Library self) {
    // A call during a running pass does not start a second one. It leaves a note, and the running
    // pass starts a new one at its end, so a job added just after the last selection is not
    // missed.
    if (self->working) {
      self->rerun = true;
      co_return;
    }
    // Set before the first wait, so that a call arriving during any later wait finds it.
    self->working = true;
    ++self->workPasses;
    // Declared outside the try block, because it has to be released after a failure as well.
    std::shared_ptr<BackgroundLease> lease;
    std::exception_ptr stop;
    try {
      if (self->jobSteps) {
        Task<std::optional<std::string>> selecting = nextJob(self);
        std::optional<std::string> next = co_await std::move(selecting);
        // Without a runnable job no lease is taken. Otherwise one lease covers all jobs of this
        // pass.
        if (next) {
          std::weak_ptr<MobileKorvel> weak = self;
          BackgroundLeaseOptions options;
          options.localProcessing = true;
          // Holds the library weakly, so the lease's callback does not keep it alive. An
          // interruption pauses the projects and does not cancel the running step.
          options.onInterrupted = [weak](const std::string& reason) {
            if (auto library = weak.lock()) (void)library->interruptQueue(reason);
          };
          Task<std::shared_ptr<BackgroundLease>> acquiring = BackgroundGeneration::coordinator().acquire(options);
          lease = co_await std::move(acquiring);
        }
        while (next) {
          Task<> running = runJob(self, *next);
          co_await std::move(running);
          // Chosen afresh after each job, so new jobs and pauses count at once. The loop comes to
          // an end because a finished or failed job is no longer queued, and a step that requeues
          // its job pauses the project too.
          Task<std::optional<std::string>> again = nextJob(self);
          next = co_await std::move(again);
        }
      }
    } catch (const QueueStop& s) {
      stop = s.cause;
    } catch (...) {
      stop = std::current_exception();
    }
    // Done outside the catch blocks, where co_await is not allowed.
    if (stop) {
      Task<> settling = generalFailure(self, stop);
      co_await std::move(settling);
    }
    // Cleared before the lease is released: a call that arrives during that wait starts its own
    // pass instead of leaving a note.
    self->working = false;
    if (lease) {
      Task<> releasing = lease->release();
      co_await std::move(releasing);
    }
    if (self->rerun) {
      // Reset before the new pass starts, so that the flag stands for calls made during that pass.
      // The new pass is not waited for.
      self->rerun = false;
      (void)self->work();
    }
  }

  static Task<> runJob(Library self, std::string jobId) {
    // Any mode other than "caption" and "quality" is handled as a photo job.
    const std::string mode = text(liveJob(*self, jobId), "mode");
    if (mode == "caption") {
      Task<> step = captionJob(self, jobId);
      co_await std::move(step);
    } else if (mode == "quality") {
      Task<> step = qualityJob(self, jobId);
      co_await std::move(step);
    } else {
      Task<> step = photoJob(self, jobId);
      co_await std::move(step);
    }
  }

  // ---- Quality ----

  // [[id, asset], ...] of a list of slides, as one writer's text.
  static std::string photoIdentity(const Json& slides) {
    // Only ids, assets and their order count. A regenerated photo or a moved slide changes the
    // text, an edited title does not.
    Json pairs = Json::array();
    for (const Json& slide : arr(slides))
      pairs.push_back(Json::array({cloneKorvelValue(field(slide, "id")), cloneKorvelValue(field(slide, "asset"))}));
    return writeJson(pairs);
  }

  // Where a copy or review job keeps the text AI's raw reply before using it, so a library killed after
  // a paid reply arrived finishes from it; none for ids the receipt rule refuses (sent as before).
  static std::optional<std::string> textReceipt(const std::string& projectId, const std::string& jobId,
                                                const char* kind) {
    // For project p1 and job j7 with kind "copy" this gives "receipts/p1/j7-copy-response.json".
    std::string path = "receipts/" + projectId + "/" + jobId + "-" + kind + "-response.json";
    if (!korvelReceiptPathValid(path)) return std::nullopt;
    return path;
  }

  // Recorded with the running mark, so that the open after a crash finds the reply.
  static std::optional<std::string> recordTextReceipt(Json& job, const std::string& projectId,
                                                      const std::string& jobId, const char* kind) {
    std::optional<std::string> receipt = textReceipt(projectId, jobId, kind);
    // Changes the job in memory. The caller's next save stores it, before the request goes out.
    if (receipt) job["response_asset"] = *receipt;
    return receipt;
  }

  static void removeTextReceipt(const MobileKorvel& library, const std::optional<std::string>& receipt) {
    if (receipt) removeKorvelReceipt(library.directory(), *receipt);
  }

  static Task<> qualityJob(Library self, std::string jobId) {
    std::string projectId;
    std::optional<std::string> receipt;
    {
      // The block ends the references before the save waits; later blocks look the records up
      // again.
      Json& job = liveJob(*self, jobId);
      projectId = text(job, "project_id");
      Json& project = liveProject(*self, projectId);
      receipt = recordTextReceipt(job, projectId, jobId, "quality");
      job["status"] = "running";
      // A project without a review is given a null member here and nothing more.
      if (Json& review = project["quality_review"]; review.is_object()) review["status"] = "running";
    }
    // On disk before the request is sent, so that an interrupted run can be recognised by its
    // running job.
    Task<> marking = save(self, {projectId});
    co_await std::move(marking);

    std::exception_ptr failure;
    try {
      Json snapshot;
      {
        const Json& job = liveJob(*self, jobId);
        if (!fieldIsText(job, "ai_provider", "gemini") && !fieldIsTrue(liveProject(*self, projectId), "demo"))
          throw LegacyAiRequest();
        // The review works on the project as it was when the job was made, not on the live one,
        // which can change during the wait.
        snapshot = MobileKorvel::copy(field(job, "project"));
      }
      Task<Json> reviewing = self->jobSteps->generateQuality(self, snapshot, receipt);
      Json result = obj(co_await std::move(reviewing));
      // Marks the review with its job, which is the mark that the checks on request_id compare.
      result["request_id"] = jobId;
      Json& project = liveProject(*self, projectId);
      Json& job = liveJob(*self, jobId);
      // A review of other photos or references than the project holds now is dropped.
      const Json& jobProject = field(job, "project");
      // If a slide got a new photo while the review ran, the two identities differ and the result
      // is dropped. A review started later has another request_id and is left alone as well.
      if (fieldIsText(field(project, "quality_review"), "request_id", jobId) &&
          photoIdentity(field(jobProject, "slides")) == photoIdentity(field(project, "slides")) &&
          writeJson(field(jobProject, "references")) == writeJson(field(project, "references")))
        project["quality_review"] = std::move(result);
      // Also complete when the result was dropped: the request has been answered and is not sent
      // again.
      job["status"] = "complete";
    } catch (const QueueStop&) {
      // Must stand before the catch (...) below, which would turn a stopped queue into a failed
      // job.
      throw;
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      Json& job = liveJob(*self, jobId);
      Json& project = liveProject(*self, projectId);
      if (backgroundUnavailable(failure)) {
        // The work was not possible for now, so nothing counts as failed. The early return also
        // leaves the receipt in place, and a resumed job can finish from a reply that had already
        // arrived.
        job["status"] = "queued";
        if (Json& review = project["quality_review"]; review.is_object()) review["status"] = "queued";
        pause(project, message(failure, kBackgroundUnavailable));
        Task<> saving = save(self, {projectId});
        co_await std::move(saving);
        co_return;
      }
      job["status"] = "failed";
      // A newer request may own the review by now, and its state must not be overwritten by this
      // job's failure.
      if (fieldIsText(field(project, "quality_review"), "request_id", jobId))
        project["quality_review"] = Json{{"status", "failed"},
                                         {"request_id", jobId},
                                         {"error", message(failure, queue_text::kQualityFailed)}};
    }
    liveProject(*self, projectId)["updated"] = now();
    Task<> saving = save(self, {projectId});
    co_await std::move(saving);
    removeTextReceipt(*self, receipt);  // the settled job never reads its reply again
  }

  // ---- Caption ----

  static Task<> captionJob(Library self, std::string jobId) {
    std::string projectId;
    std::optional<std::string> receipt;
    {
      // Same course as qualityJob: mark and save, send from the job's snapshot, store the result,
      // then save and drop the receipt.
      Json& job = liveJob(*self, jobId);
      projectId = text(job, "project_id");
      Json& project = liveProject(*self, projectId);
      receipt = recordTextReceipt(job, projectId, jobId, "copy");
      job["status"] = "running";
      project["caption_status"] = "running";
    }
    Task<> marking = save(self, {projectId});
    co_await std::move(marking);

    std::exception_ptr failure;
    try {
      Json snapshot;
      Json options;
      {
        const Json& job = liveJob(*self, jobId);
        if (!fieldIsText(job, "ai_provider", "gemini") && !fieldIsTrue(liveProject(*self, projectId), "demo"))
          throw LegacyAiRequest();
        // Copied into locals, because the job record can move or go while the text is being
        // written.
        snapshot = MobileKorvel::copy(field(job, "project"));
        options = MobileKorvel::copy(field(job, "options"));
      }
      Task<Json> writing = self->jobSteps->generateCaption(self, snapshot, options, receipt);
      Json caption = co_await std::move(writing);
      Json& project = liveProject(*self, projectId);
      Json& job = liveJob(*self, jobId);
      // The earlier text moves to the history before it is replaced. A first caption finds null
      // here and adds no history entry.
      if (!field(project, "caption").is_null()) {
        Json& history = project["caption_history"];
        if (!history.is_array()) history = Json::array();
        history.push_back(std::move(project["caption"]));
      }
      project["caption"] = std::move(caption);
      project["caption_status"] = "complete";
      project["caption_error"] = nullptr;
      job["status"] = "complete";
    } catch (const QueueStop&) {
      throw;
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      Json& job = liveJob(*self, jobId);
      Json& project = liveProject(*self, projectId);
      if (backgroundUnavailable(failure)) {
        job["status"] = "queued";
        project["caption_status"] = "queued";
        pause(project, message(failure, kBackgroundUnavailable));
        Task<> saving = save(self, {projectId});
        co_await std::move(saving);
        co_return;
      }
      // Only status and error change, so the caption that was there before stays.
      job["status"] = "failed";
      project["caption_status"] = "failed";
      project["caption_error"] = message(failure, queue_text::kCaptionFailed);
    }
    liveProject(*self, projectId)["updated"] = now();
    Task<> saving = save(self, {projectId});
    co_await std::move(saving);
    removeTextReceipt(*self, receipt);  // the settled job never reads its reply again
  }

  // ---- Photo ----

  struct Image {
    QByteArray bytes;
    Json usage;
  };

  // A job without a provider counts as "openai". obtainImage sends new requests for "gemini"
  // alone, so such a job can still finish from stored files but not ask for a new image.
  static std::string jobProvider(const Json& job) { return text(job, "provider", "openai"); }

  // The image bytes and usage: the received file, the demo picture, the stored receipt, or a
  // new request recorded (and saved) before it is sent.
  static Task<Image> obtainImage(Library self, std::string jobId, std::string projectId, std::string slideId) {
    // The sources are tried from the most finished to the least: a received image, the demo
    // picture, a stored reply, then a new paid request. The order is what keeps a resumed job from
    // being billed twice.
    Image image;
    Json request;
    std::string provider;
    std::string receipt;
    bool fresh = false;
    {
      const Json& job = liveJob(*self, jobId);
      const Json& project = liveProject(*self, projectId);
      if (assetExists(*self, field(job, "received_asset"))) {
        image.bytes = readStored(self->asset(text(job, "received_asset")));
        image.usage = MobileKorvel::copy(field(job, "received_usage"));
        co_return image;
      }
      if (fieldIsTrue(project, "demo")) {
        Task<QByteArray> drawing = MobileKorvel::demo();
        image.bytes = co_await std::move(drawing);
        // No usage is set, so the slide's usage becomes null for a demo picture.
        co_return image;
      }
      if (receiptExists(*self, field(job, "response_asset"))) {
        // The reply is already on disk, so no prompt is built and no reference image is encoded.
        // The call further down gets the receipt's path.
        request = Json{{"model", text(job, "model", kGeminiImageModel)}, {"prompt", ""}};
        provider = jobProvider(job);
        receipt = text(job, "response_asset");
      } else if (!fieldIsText(job, "provider", "gemini")) {
        throw LegacyAiRequest();
      } else {
        // Only noted here, since the new request needs waits and the references of this block must
        // not outlive them.
        fresh = true;
      }
    }
    std::vector<std::string> encoded;
    if (fresh) {
      Task<> inspecting = self->jobSteps->inspectReferences(self, projectId);
      co_await std::move(inspecting);
      // A correction changes an existing photo and keeps its scenario, so planning is skipped. The
      // records are read again afterwards, because both steps can change the project.
      if (field(liveJob(*self, jobId), "correction").is_null()) {
        Task<> planning = self->jobSteps->planScenarios(self, projectId, false);
        co_await std::move(planning);
      }
      std::vector<QString> files;
      {
        Json& job = liveJob(*self, jobId);
        const Json& project = liveProject(*self, projectId);
        // Both members first: adding a key to a map moves the values it holds.
        mapMember(job, "project");
        Json& slideCopy = mapMember(job, "slide");
        Json& snapshot = job["project"];
        if (fieldIsTrue(project, "auto_scenarios")) {
          // A copy, so that the status set below for a correction changes the job's snapshot and
          // leaves the project's own plan alone.
          Json plan = MobileKorvel::copy(field(project, "scenario_plan"));
          if (!field(job, "correction").is_null() && plan.is_object() && !arr(field(plan, "shots")).empty())
            plan["status"] = "complete";
          snapshot["scenario_plan"] = std::move(plan);
          snapshot["auto_scenarios"] = true;
          // Planning just rewrote the stored titles and prompts: the request uses them.
          for (const Json& live : arr(field(project, "slides"))) {
            if (!live.is_object()) continue;
            const Json& id = field(live, "id");
            if (!id.is_string()) continue;
            if (Json* copy = findSlide(snapshot, id.get<std::string>())) {
              (*copy)["title"] = MobileKorvel::copy(field(live, "title"));
              (*copy)["prompt"] = MobileKorvel::copy(field(live, "prompt"));
            }
          }
          // The job holds its slide twice, inside the project snapshot and on its own. The prompt
          // is built from both, so both get the new texts.
          if (const Json* live = findSlide(project, slideId)) {
            slideCopy["title"] = MobileKorvel::copy(field(*live, "title"));
            slideCopy["prompt"] = MobileKorvel::copy(field(*live, "prompt"));
          }
        }
        if (fieldIsTrue(project, "auto_reference_views")) {
          for (const char* key : {"references", "reference_views", "reference_analysis"})
            snapshot[key] = MobileKorvel::copy(field(project, key));
        }
        const Json& correction = field(job, "correction");
        // The photo to correct goes first and does not count towards the limit, so a lighting
        // correction can send 13 files: this one and 12 references.
        if (fieldIsText(correction, "kind", "lighting")) files.push_back(self->asset(text(job, "source_asset")));
        std::size_t taken = 0;
        for (const Json& path : arr(field(snapshot, "references"))) {
          // The count is compared before it grows: references 0 to 11 are taken, and the
          // thirteenth ends the loop.
          if (taken++ == kImageReferenceLimit) break;
          files.push_back(self->asset(path.is_string() ? path.get<std::string>() : std::string()));
        }
        provider = jobProvider(job);
        // For project p1, slide s2 and job j7: "receipts/p1/s2-j7-image-response.json".
        receipt = "receipts/" + projectId + "/" + slideId + "-" + jobId + "-image-response.json";
        self->responseFile(receipt);  // a path the receipt rule refuses fails the job before anything is sent
        request = Json{{"model", kGeminiImageModel},
                       {"prompt", self->jobSteps->phonePrompt(snapshot, field(job, "slide"), correction)}};
      }
      // Encoded before the request is recorded, so an unreadable file fails the job with no
      // receipt noted and nothing sent.
      for (const QString& file : files) {
        Task<std::string> encoding = encodeKorvelImage(readStored(file));
        encoded.push_back(co_await std::move(encoding));
      }
      // Saved before sending. After an interruption the recorded path leads to the reply, and
      // whether that file exists decides between finishing and failing.
      liveJob(*self, jobId)["response_asset"] = receipt;
      Task<> recording = save(self, {projectId});
      co_await std::move(recording);
    }
    Task<Json> generating = self->jobSteps->generateImage(self, request, provider, receipt, std::move(encoded));
    Json reply = co_await std::move(generating);
    // Copied first, because the reply is moved into the decoding step right after.
    image.usage = MobileKorvel::copy(field(reply, "usage"));
    Task<QByteArray> decoding = self->jobSteps->receivedImage(std::move(reply));
    image.bytes = co_await std::move(decoding);
    co_return image;
  }

  static Task<> photoJob(Library self, std::string jobId) {
    std::string projectId;
    std::string slideId;
    {
      Json& job = liveJob(*self, jobId);
      projectId = text(job, "project_id");
      slideId = text(job, "slide_id");
      // Job, project and slide are all looked up before any status changes, so a missing one stops
      // the queue with the records untouched.
      Json& slide = liveSlide(liveProject(*self, projectId), slideId);
      job["status"] = "running";
      slide["status"] = "running";
    }
    Task<> marking = save(self, {projectId});
    co_await std::move(marking);

    // The job id in the name gives each job its own files, so a new photo does not overwrite the
    // one that moves into the slide's history.
    const std::string stem = "assets/" + projectId + "/" + slideId + "-" + jobId;
    const std::string receivedPath = stem + "-received.png";
    const std::string finalPath = stem + ".png";
    bool completed = false;
    std::exception_ptr failure;
    try {
      Task<Image> obtaining = obtainImage(self, jobId, projectId, slideId);
      Image image = co_await std::move(obtaining);
      // The image is stored and recorded as it came before it is processed. If a later step fails,
      // the job resumes from this file; a resumed job finds it and skips the block.
      if (!assetExists(*self, field(liveJob(*self, jobId), "received_asset"))) {
        Task<> storing = self->storeAsset(receivedPath, image.bytes);
        co_await std::move(storing);
        Json& job = liveJob(*self, jobId);
        job["received_asset"] = receivedPath;
        job["received_usage"] = MobileKorvel::copy(image.usage);
        Task<> recording = save(self, {projectId});
        co_await std::move(recording);
      }
      Task<> normalizing = self->jobSteps->normalizeReceivedAsset(self, finalPath, std::move(image.bytes));
      co_await std::move(normalizing);

      // There is no wait from here to the end of the block, so no other task sees a slide with the
      // new photo and the old status.
      Json& job = liveJob(*self, jobId);
      Json& project = liveProject(*self, projectId);
      // Before the slide is held: a key added to the project moves its slides.
      project["quality_review"] = nullptr;
      Json& slide = liveSlide(project, slideId);
      if (!field(slide, "asset").is_null()) {
        Json& history = slide["history"];
        if (!history.is_array()) history = Json::array();
        history.push_back(std::move(slide["asset"]));
      }
      slide["asset"] = finalPath;
      slide["status"] = "complete";
      // The approval was given to the previous photo.
      slide["approved"] = false;
      slide["error"] = nullptr;
      slide["usage"] = std::move(image.usage);
      const Json& correction = field(job, "correction");
      if (correction.is_null()) {
        // An ordinary generation clears the note that an earlier correction left.
        slide.erase("last_generation");
      } else {
        // A correction of any kind other than "lighting" is noted as "fix_proportions".
        slide["last_generation"] =
            Json{{"mode", fieldIsText(correction, "kind", "lighting") ? "match_lighting" : "fix_proportions"},
                 {"model", MobileKorvel::copy(field(job, "model"))},
                 {"quality", MobileKorvel::copy(field(job, "quality"))},
                 {"correction", MobileKorvel::copy(correction)}};
      }
      job["status"] = "complete";
      // Set last, so an error anywhere above leaves it false and the code below treats the job as
      // failed.
      completed = true;
    } catch (const QueueStop&) {
      throw;
    } catch (...) {
      failure = std::current_exception();
    }

    if (failure) {
      Json& job = liveJob(*self, jobId);
      Json& project = liveProject(*self, projectId);
      Json& slide = liveSlide(project, slideId);
      // A missing background service requeues the job even when no reply has arrived yet, because
      // the job itself is not at fault.
      const bool lease = backgroundUnavailable(failure);
      // A reply that arrived is finished later from its file, never asked for again.
      if (lease || (!unusableImage(failure) && (field(job, "received_asset").is_string() ||
                                                receiptExists(*self, field(job, "response_asset"))))) {
        // Requeued and paused together. Without the pause nextJob would choose the same job again
        // at once.
        job["status"] = "queued";
        slide["status"] = "queued";
        pause(project, lease ? message(failure, kBackgroundUnavailable) : queue_text::kReceivedNotProcessed);
        Task<> saving = save(self, {projectId});
        co_await std::move(saving);
        co_return;
      }
      Json diagnostics{{"provider", "gemini"}};
      // Merged over the default, so a provider named in the failure's own details replaces
      // "gemini".
      diagnostics.update(mobileProviderFailureDiagnostics(failure));
      job["diagnostics"] = std::move(diagnostics);
      KorvelDiagnostics::current()->record("provider.image_failed",
                                           {{"project", KorvelDiagnostics::id(projectId)},
                                            {"executor", "local"},
                                            {"reason", mobileProviderFailureCategory(failure)},
                                            {"phase", "image_generation"}});
      job["status"] = "failed";
      slide["status"] = "failed";
      slide["error"] = message(failure, queue_text::kImageFailed);
    }

    std::string receipt;
    std::string received;
    {
      liveProject(*self, projectId)["updated"] = now();
      if (completed) {
        // It may add the caption job, which runs next; the jobs map may move meanwhile.
        self->jobSteps->maybeAutoCaption(*self, projectId);
        Json& job = liveJob(*self, jobId);
        received = text(job, "received_asset");
        // The path goes out of the record before the file goes: the record is saved first, and the
        // local copy of the path serves the removal at the end.
        if (job.erase("received_asset") > 0) job.erase("received_usage");
      }
    }
    // This save makes the result final. Files of the reply are removed after it, so an
    // interruption before this point can still finish from them.
    Task<> saving = save(self, {projectId});
    co_await std::move(saving);
    if (!completed) {
      // A failed job never runs again: its paid reply has no further use once the failure is stored.
      const Json& job = liveJob(*self, jobId);
      removeReplyFiles(*self, projectId, slideId, jobId, text(job, "response_asset"), text(job, "received_asset"));
      co_return;
    }

    // After the save, so that the preview is made from a photo that is already stored.
    self->queueCommittedPreview(projectId, slideId);
    {
      Json& job = liveJob(*self, jobId);
      receipt = text(job, "response_asset");
      job.erase("response_asset");
    }
    // A second save, so that the stored job no longer names the receipt when the file is deleted.
    Task<> following = save(self, {projectId});
    co_await std::move(following);
    removeReplyFiles(*self, projectId, slideId, jobId, receipt, received);
  }

  // The receipt (and a reply half written to it), the received file, under the job's own names
  // and under those it recorded.
  static void removeReplyFiles(MobileKorvel& library, const std::string& projectId, const std::string& slideId,
                               const std::string& jobId, const std::string& receipt, const std::string& received) {
    const std::string stem = projectId + "/" + slideId + "-" + jobId;
    // Both names are often the same; the second removal then finds nothing, which is no error.
    // Each path has its own try block, so a refused one does not keep the others from being
    // removed.
    for (const std::string& path : {receipt, "receipts/" + stem + "-image-response.json"}) {
      try {
        if (path.empty()) continue;
        const QString file = library.responseFile(path);
        removeQuietly(file);
        removeQuietly(file + QStringLiteral(".pending"));
      } catch (...) {
      }
    }
    for (const std::string& path : {received, "assets/" + stem + "-received.png"}) {
      try {
        // A guard on the name: a recorded path such as "assets/p1/s2-j7.png" is a finished photo
        // and is left alone.
        if (path.ends_with("-received.png")) removeQuietly(library.asset(path));
      } catch (...) {
      }
    }
  }

  // ---- Failure outside a step ----

  static Task<> generalFailure(Library self, std::exception_ptr error) {
    // Settles all open jobs after the loop stopped: their projects are paused, a running job goes
    // back to the queue if its reply is on disk and fails otherwise. Jobs that were queued keep
    // their status.
    const std::string reason =
        backgroundUnavailable(error) ? message(error, kBackgroundUnavailable) : queue_text::kStoragePaused;
    std::vector<std::string> paused;
    // Several jobs can share a project, and the set puts it on the save list once.
    std::set<std::string> seen;
    auto jobs = self->state.find(device_section::kJobs);
    if (jobs != self->state.end() && jobs->is_object()) {
      for (Json& job : *jobs) {
        if (!job.is_object()) continue;
        const bool running = fieldIsText(job, "status", "running");
        if (!running && !fieldIsText(job, "status", "queued")) continue;
        const std::string projectId = text(job, "project_id");
        Json* project = findProject(*self, projectId);
        if (project) {
          pause(*project, reason);
          if (seen.insert(projectId).second) paused.push_back(projectId);
        }
        if (!running) continue;
        const bool recover = recoverable(*self, job);
        job["status"] = recover ? "queued" : "failed";
        // Without a project there is no caption, review or slide to update, but the job's own
        // status has been settled.
        if (!project) continue;
        const std::string mode = text(job, "mode");
        if (mode == "caption" || mode == "quality") {
          if (recover) {
            requeueTextStep(*project, job);  // its reply is kept: it finishes from there
          } else if (mode == "caption") {
            (*project)["caption_status"] = "failed";
            (*project)["caption_error"] = queue_text::kCaptionUnconfirmed;
          } else {
            (*project)["quality_review"] = Json{{"status", "failed"}, {"error", queue_text::kQualityUnconfirmed}};
          }
        } else if (Json* slide = findSlide(*project, text(job, "slide_id"))) {
          (*slide)["status"] = job["status"];
          (*slide)["error"] = recover ? Json() : Json(queue_text::kPhotoUnconfirmed);
        }
      }
    }
    // Storage may be the very cause of the stop, so a failure here is swallowed. The run must
    // still clear its working mark and release the lease; the changes stay in memory.
    try {
      Task<> saving = self->persistWorkProjects(std::move(paused));
      co_await std::move(saving);
    } catch (...) {
    }
  }

  // ---- Interruption ----

  static Task<> interrupt(Library self, std::string reason) {
    // Job statuses are left alone. A running step goes on to its end, and the pause then keeps
    // nextJob from choosing more jobs of these projects.
    std::vector<std::string> paused;
    std::set<std::string> seen;
    const Json& jobs = self->section(device_section::kJobs);
    for (const Json& job : jobs) {
      if (!fieldIsText(job, "status", "queued") && !fieldIsText(job, "status", "running")) continue;
      const std::string projectId = text(job, "project_id");
      Json* project = findProject(*self, projectId);
      if (!project) continue;  // a project removed meanwhile keeps nothing to pause
      pause(*project, reason);
      if (seen.insert(projectId).second) paused.push_back(projectId);
    }
    // Unlike in generalFailure, an error of this save reaches whoever waits for the task.
    Task<> saving = self->persistWorkProjects(std::move(paused));
    co_await std::move(saving);
  }

  // ---- Committed preview ----

  struct Remembered {
    // The slide as it was when the preview was ordered. stillValid compares it with the live
    // state, so that a preview of an outdated photo or overlay can be dropped.
    std::string projectId;
    std::string slideId;
    std::uint64_t incarnation;
    Json asset;
    Json overlay;
    Json draft;
  };

  static bool stillValid(const std::weak_ptr<MobileKorvel>& weak, const std::weak_ptr<BackgroundLease>& weakLease,
                         const Remembered& r) {
    auto library = weak.lock();
    auto lease = weakLease.lock();
    // Once the library is gone or the lease has ended, the answer is no, without a look at the
    // records.
    if (!library || !lease || !lease->active()) return false;
    Json* project = findProject(*library, r.projectId);
    // An equal id is not enough: the project's incarnation must be unchanged too.
    if (!project || library->incarnation(r.projectId) != r.incarnation) return false;
    const Json* slide = findSlide(*project, r.slideId);
    // Equal records render the same; a save that changed either one changed its content.
    return slide && fieldIsText(*slide, "status", "complete") && field(*slide, "asset") == r.asset &&
           korvelJsonValuesEqual(field(*slide, "overlay"), r.overlay) &&
           korvelJsonValuesEqual(field(*slide, "overlay_draft"), r.draft);
  }

  // Runs on its own with nobody waiting for it, so it takes its arguments by value and lets no
  // error out of the rendering.
  static Task<> preview(Library self, std::shared_ptr<KorvelApi> api, MobileKorvel::PrepareCompletedSlide prepare,
                        Remembered remembered, bool cover, Json slide) {
    std::shared_ptr<BackgroundLease> lease;
    try {
      BackgroundLeaseOptions options;
      options.localProcessing = true;
      // Other than the queue's own lease, this one asks for a local parent. queueCommittedPreview
      // checks for a local processing lease before it starts the preview.
      options.requireLocalParent = true;
      Task<std::shared_ptr<BackgroundLease>> acquiring = BackgroundGeneration::coordinator().acquire(options);
      lease = co_await std::move(acquiring);
      // The check may be kept and called later by the renderer, and with weak pointers it prolongs
      // neither the library nor the lease.
      std::weak_ptr<MobileKorvel> weak = self;
      std::weak_ptr<BackgroundLease> weakLease = lease;
      std::function<bool()> valid = [weak, weakLease, remembered] { return stillValid(weak, weakLease, remembered); };
      const std::string projectId = remembered.projectId;
      Task<> rendering = prepare(api, valid, cover, projectId, std::move(slide));
      co_await std::move(rendering);
    } catch (...) {
      // A preview is a convenience; the photo is saved whatever happens here.
    }
    // Still empty when the lease was refused. Otherwise it is released whether the rendering
    // worked or not, and the api is closed after it in both cases.
    if (lease) {
      Task<> releasing = lease->release();
      co_await std::move(releasing);
    }
    api->close();
  }
};

// ---- MobileKorvel members ----

void MobileKorvel::setJobSteps(std::shared_ptr<DeviceJobSteps> steps) { defaultSteps() = std::move(steps); }
std::shared_ptr<DeviceJobSteps> MobileKorvel::defaultJobSteps() { return defaultSteps(); }

void MobileKorvel::setCompletedSlidePreview(PrepareCompletedSlide prepare) { slidePreparer() = std::move(prepare); }

Task<> MobileKorvel::work() { return JobQueue::run(shared_from_this()); }

Task<> MobileKorvel::interruptQueue(std::string reason) { return JobQueue::interrupt(shared_from_this(), std::move(reason)); }

// Called by photoJob after its save, while the queue's lease is still held. It checks everything
// up front and returns quietly if a part is missing, since the photo does not depend on it.
void MobileKorvel::queueCommittedPreview(const std::string& projectId, const std::string& slideId) {
  // A copy, so replacing the preparer later does not affect a preview that has already started.
  const PrepareCompletedSlide prepare = slidePreparer();
  if (!prepare || !BackgroundGeneration::coordinator().hasLocalProcessingLease()) return;
  Json* project = JobQueue::findProject(*this, projectId);
  if (!project) return;
  const Json* slide = JobQueue::findSlide(*project, slideId);
  if (!slide || !fieldIsText(*slide, "status", "complete") || !field(*slide, "asset").is_string()) return;
  // Taken before the preview's first wait. Overlay and draft are copied, because the live ones can
  // be edited while the preview is rendered.
  JobQueue::Remembered remembered{projectId,
                                  slideId,
                                  incarnation(projectId),
                                  field(*slide, "asset"),
                                  copy(field(*slide, "overlay")),
                                  copy(field(*slide, "overlay_draft"))};
  const Json& slides = arr(field(*project, "slides"));
  // The first slide of the project counts as its cover.
  const bool cover = !slides.empty() && fieldIsText(slides[0], "id", slideId);
  auto api = KorvelApi::create();
  // The api works on this library and holds it through a shared pointer.
  api->localStore = shared_from_this();
  api->workspace = "library:" + sourceId();
  (void)JobQueue::preview(shared_from_this(), std::move(api), prepare, std::move(remembered), cover, copy(*slide));
}

}  // namespace korvel
