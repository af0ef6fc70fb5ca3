/*
 * Carries one text-plan task from request to stored result as a chain of coroutines.
 * runOverlayTask fills in default hooks, builds the shared OverlayRunState and awaits Run::body,
 * which gets the plan, derives its modes, visits the photos one after another, writes the batch
 * and sums up. Photo fitting and judging sit behind hooks that work on that same state, so counts,
 * processed ids and the task itself are changed in place. Code that resumes after a wait calls
 * checkpoint before it goes on, because the account or workspace may have changed meanwhile.
 * Failures leave body as exceptions and become task status in recordFailure; leases and the timer
 * are released last, on success and failure alike.
 */
#include "overlay_tasks/overlay_task_run.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/clock.h"
#include "base/text_units.h"
#include "base/format_exception.h"
#include "base/korvel_path.h"
#include "base/overlay_task_errors.h"
#include "device_backend/background_leases.h"
#include "linking/korvel_diagnostics.h"
#include "overlay/fit/feature_map_plan.h"
#include "overlay/fit/overlay_fit_scheduler.h"
#include "overlay_tasks/overlay_fit_judge.h"
#include "overlay_tasks/overlay_photo_job.h"
#include "overlay_tasks/overlay_request_client.h"
#include "overlay_tasks/overlay_run_failure.h"
#include "overlay_tasks/overlay_settings.h"
#include "overlay_tasks/overlay_tasks.h"

#include <algorithm>

namespace korvel {

namespace r = overlay_run_texts;

namespace {

// Period of the repeating timer started in body. A tick saves nothing; it only announces a change
// while the task is active in the current workspace.
constexpr Duration kRefreshInterval = std::chrono::seconds(30);

// Thrown inside the run when the service went away or the account changed: nothing more is
// changed or saved. Not a std::exception, so no handler mistakes it for a failure.
struct QuietEnd {};

// A missing or non-integer value gives nullopt, which compares unequal to every engine number in
// overlayRunModes, so the engine-bound modes stay off.
std::optional<std::int64_t> integerValue(const Json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// All three members must be there: the contract number, a string seed that visit compares with a
// draft's layout_job, and the photo order it compares with the project.
bool contractShape(const Json& plan) {
  return field(plan, "layout_contract") == 1 && field(plan, "layout_seed").is_string() &&
         field(plan, "photo_order").is_array();
}

bool contains(const std::vector<std::string>& list, const std::string& id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// What the run holds until it ends, whatever way it ends.
struct Held {
  std::shared_ptr<BackgroundLease> follow;
  // Taken after the follow lease and released before it. A passive run has this lease but no
  // follow lease.
  std::shared_ptr<BackgroundLease> fitting;
  std::unique_ptr<Timer> refresh;
};

// Taking the shared pointer by value keeps Held alive across the waits. Each slot is emptied
// before its release is awaited, so a repeated call would find nothing left to release.
Task<> releaseHeld(std::shared_ptr<Held> held) {
  if (held->refresh) held->refresh->stop();
  held->refresh.reset();
  if (auto fitting = std::exchange(held->fitting, nullptr)) {
    auto releasing = fitting->release();
    co_await std::move(releasing);
  }
  if (auto follow = std::exchange(held->follow, nullptr)) {
    auto releasing = follow->release();
    co_await std::move(releasing);
  }
}

// The control flow of a single run. It owns little itself: what the hooks, the progress callback
// and the failure handling need lives in s_, which can outlast this object.
class Run {
 public:
  Run(std::shared_ptr<OverlayRunState> state, OverlayRunHooks hooks) : s_(std::move(state)), hooks_(std::move(hooks)) {}

  std::shared_ptr<OverlayRunState> s_;
  OverlayRunHooks hooks_;
  // Read by runOverlayTask after body has ended, which is how the leases get released even when
  // body threw halfway.
  std::shared_ptr<Held> held_ = std::make_shared<Held>();

  OverlayTask& task() const { return *s_->task; }
  OverlayRunHost& host() const { return *s_->host; }

  // After every wait: a service that went away or another account ends the run quietly; another
  // workspace of the same account fails it.
  void checkpoint() const {
    // The order matters when both tests fail: the quiet end wins, so no failure is written to a
    // task whose service is gone. A workspace mismatch alone goes on to recordFailure as an
    // ordinary error.
    if (!host().current()) throw QuietEnd();
    if (host().workspace() != task().workspace) throw ApiException(overlay_task_texts::kScopeGuard);
  }
  void notify() const { host().changed(); }
  Task<> saveAll() const {
    auto saving = s_->host->save();
    co_await std::move(saving);
    checkpoint();
  }

  // Static and given the state, because the callback outlives no one: it holds a weak reference
  // and locks it for each record. It returns instead of throwing when the host is no longer
  // current.
  static void progress(const std::shared_ptr<OverlayRunState>& s, const Json& record) {
    if (!s->host->current()) return;
    OverlayTask& t = *s->task;
    // The old id and target are kept for the comparison at the end. Only a change in one of these
    // two is worth a save; new status or detail text is just announced.
    const std::optional<std::string> lastId = t.requestId;
    const std::string lastTarget = t.executionTarget;
    if (const auto id = optionalText(record, "request_id")) t.requestId = *id;
    else t.requestId = s->client->requestId;
    const std::string status = text(record, "status", "running");
    // A completed record means that the plan is ready, not the task, since the photos still have
    // to be fitted. So "completed" is shown as "fitting", another status such as "queued" passes
    // through, and a record without one counts as "running".
    t.status = status == "completed" ? "fitting" : status;
    if (const auto target = optionalText(record, "execution_target")) t.executionTarget = *target;
    // A kind outside the known set is ignored and the previous one stays.
    if (const auto kind = optionalText(record, "execution_kind"); kind && overlayExecutionKinds().contains(*kind))
      t.executionKind = *kind;
    if (field(record, "runs_remotely").is_boolean()) t.runsRemotely = field(record, "runs_remotely").get<bool>();
    // Built after the target and runsRemotely were updated, as the text depends on both.
    t.detail = t.runsRemotely ? "You can use other screens. " + t.executionTarget +
                                    " keeps the AI request running; reopen the app to retrieve saved results."
                              : r::kLocalDetail;
    if (t.requestId != lastId || t.executionTarget != lastTarget) saveUnawaited(s->host);
    s->host->changed();
  }

  // The progress callback's save: nobody waits for it, its failure pauses new plans.
  static Task<> saveUnawaited(std::shared_ptr<OverlayRunHost> host) {
    // The host is held by value, so it lives until the save ends. No caller awaits this task, so
    // an error has to be caught here and turned into a pause or it would go unnoticed.
    std::optional<std::string> failure;
    try {
      auto saving = host->save();
      co_await std::move(saving);
    } catch (const ApiException& error) {
      failure = error.message();
    } catch (const std::exception& error) {
      failure = error.what();
    }
    if (failure) host->pause(*failure);
  }

  Task<> body() {
    OverlayTask& t = task();
    // Start of the run.
    if (!s_->passive) {
      t.status = "preparing";
      t.saved = 0;
      t.completed = 0;
    }
    t.error.reset();
    t.phase = OverlayPlanningPhase::waiting;
    notify();

    auto readingConfig = s_->host->api()->get("/config");
    const Json config = co_await std::move(readingConfig);
    checkpoint();
    const std::optional<Json> pending = s_->client->pending();
    // The configuration decides where the task runs only if no request exists yet. With an id or a
    // pending receipt, the recorded target belongs to a request already made and must not be
    // overwritten.
    if (!t.requestId && !pending) {
      const bool phoneLocal = field(config, "phone_local") == true;
      if (const auto target = optionalText(config, "execution_target")) t.executionTarget = *target;
      else t.executionTarget = phoneLocal ? "This device" : "Korvel";
      // The first match decides: phone-local is never remote, an API without a local store is
      // remote, and otherwise unified_library tells. With a local store, phone_local false and
      // unified_library true, the task runs remotely.
      if (phoneLocal) t.runsRemotely = false;
      else if (!s_->host->api()->localStore) t.runsRemotely = true;
      else t.runsRemotely = field(config, "unified_library") == true;
    }
    t.detail = t.runsRemotely ? r::kRemoteDetail : r::kLocalDetail;
    {
      // Saved before suggest is called, so the stored task already carries this target and place
      // while the request is under way.
      auto saving = saveAll();
      co_await std::move(saving);
    }
    notify();

    if (!s_->passive) {
      auto acquiring = hooks_.leases->acquire();
      // The lease goes into held_ before checkpoint can throw; in a local variable it would miss
      // the release at the end of the run.
      held_->follow = co_await std::move(acquiring);
      checkpoint();
    }

    held_->refresh = appClock().createTimer();
    // Weak references, so that a running timer does not keep the host or the task alive. A tick
    // that finds either gone does nothing.
    std::weak_ptr<OverlayRunHost> weakHost = s_->host;
    std::weak_ptr<OverlayTask> weakTask = s_->task;
    held_->refresh->start(kRefreshInterval, true, [weakHost, weakTask] {
      auto host = weakHost.lock();
      auto task = weakTask.lock();
      if (host && task && host->current() && task->active() && task->workspace == host->workspace()) host->changed();
    });

    // Weak again: the state owns the client, so a strong capture kept by the client would tie the
    // two into a cycle.
    std::weak_ptr<OverlayRunState> weakState = s_;
    auto progressOf = [weakState](const Json& record) {
      if (auto state = weakState.lock()) progress(state, record);
    };
    std::optional<int> engine;
    if (t.overlayEngineVersion) engine = int(*t.overlayEngineVersion);
    auto suggesting = s_->client->suggest(t.slideIds, progressOf, engine, t.overlayModel, t.placementNotes,
                                          int(t.placementVersion), s_->recoverOnly);
    Json plan = co_await std::move(suggesting);
    // The plan has the last word on the version, 1 when it names none. It must be set before
    // overlayRunModes reads it, and it is saved together with the request id.
    t.placementVersion = integer(plan, "_placement_version", 1);
    t.requestId = s_->client->requestId;
    {
      auto saving = s_->host->save();
      co_await std::move(saving);
    }
    if (!host().current()) throw QuietEnd();
    checkpoint();

    // Plan checks and modes.
    if (!field(plan, "slides").is_object()) throw FormatException(r::kInvalidPlan);
    // The plan is moved into shared, constant storage, and `plan` must not be read after this. The
    // reference `p` holds as long as s_->plan is not replaced.
    s_->plan = std::make_shared<const Json>(std::move(plan));
    const Json& p = *s_->plan;
    // Whether any slide was applied is judged once, here. Ids that visit adds later do not change
    // batchSave in the middle of a run.
    s_->modes = overlayRunModes(p, t.placementVersion, s_->host->api()->korvelCloud(), t.appliedSlideIds.empty());
    const OverlayRunModes& m = s_->modes;
    if (m.landmark && !(field(p, "feature_map_version") == 2 && field(p, "placement_algorithm") == "feature_map_v2" &&
                        field(p, "feature_maps").is_object()))
      throw FormatException(r::kIncompleteLandmarkPlan);
    // visit looks up each photo's digest and its starting revisions in these two maps, so a plan
    // without them fails here, before any photo is visited.
    if (!field(p, "_source_identities").is_object() || !field(p, "_baseline").is_object())
      throw RecordTypeError("The saved text plan's source photos are not a map.");

    t.saved = 0;
    t.completed = 0;
    t.phase = OverlayPlanningPhase::fitting;
    t.status = "fitting";
    notify();
    if (host().workspace() != t.workspace) throw ApiException(overlay_task_texts::kScopeGuard);
    {
      BackgroundLeaseOptions options;
      options.localProcessing = true;
      auto acquiring = hooks_.leases->acquire(options);
      held_->fitting = co_await std::move(acquiring);
      checkpoint();
    }
    s_->reviewCount = 0;

    // Fit list and whole-slideshow layout.
    s_->taskSet = std::set<std::string>(t.slideIds.begin(), t.slideIds.end());
    // Only these modes look at the slideshow as a whole, so the others skip this extra read.
    if (m.sequenceContract || m.preCloudFit || m.sequenceCaptions || usesSharedOverlaySequence(p)) {
      auto reading = s_->host->api()->get(korvelPath({"projects", t.projectId}));
      const Json project = co_await std::move(reading);
      checkpoint();
      s_->projectSlides = Json::array();
      for (const Json& slide : arr(field(project, "slides"))) {
        if (slide.is_object()) s_->projectSlides.push_back(slide);
      }
    }
    s_->fitList.clear();
    // With sequence captions the photos are visited in the project's order, not the task's, and a
    // repeated id is taken once. Task ids {c, a} in a project a, b, c give the list a, c.
    if (m.sequenceCaptions) {
      for (const Json& slide : s_->projectSlides) {
        const std::string id = text(slide, "id");
        if (s_->taskSet.contains(id) && !contains(s_->fitList, id)) s_->fitList.push_back(id);
      }
    } else {
      s_->fitList = t.slideIds;
    }
    if (m.sharedLayout) {
      // Splits the slides for the shared layout: those still to be laid out, and those that stand
      // as they are because they are outside the task or already applied. For a project a, b, c,
      // d, a task b, c, d and c applied, b and d are laid out while a and c stand.
      std::vector<std::string> toLayOut;
      for (const std::string& id : s_->fitList) {
        if (!contains(t.appliedSlideIds, id)) toLayOut.push_back(id);
      }
      Json standing = Json::array();
      for (const Json& slide : s_->projectSlides) {
        const std::string id = text(slide, "id");
        if (!s_->taskSet.contains(id) || contains(t.appliedSlideIds, id)) standing.push_back(slide);
      }
      s_->layout.emplace(s_->plan, std::move(toLayOut), standing);
    }
    // The word "sequence" takes the place of a slide id, giving one id for the whole batch. visit
    // accepts a draft under this id or under the photo's own.
    s_->batchId = overlayDraftRequestId(t.requestId.value_or(""), "sequence");
    // Task ids that the project no longer contains go to the end, after the layout was built
    // without them. Left out, they would never be visited, and completed could not reach the
    // task's total.
    if (m.sequenceCaptions) {
      for (const std::string& id : t.slideIds) {
        if (!contains(s_->fitList, id)) s_->fitList.push_back(id);
      }
    }

    // Visiting the photos.
    const std::vector<std::string> fitList = s_->fitList;
    for (std::size_t position = 0; position < fitList.size(); ++position) {
      const std::string& id = fitList[position];
      auto visiting = visit(id, std::int64_t(position));
      co_await std::move(visiting);
    }

    {
      // Runs after the last visit, when the run's batch is full, and before the summary reads the
      // counts.
      auto writing = hooks_.writeBatch(s_);
      co_await std::move(writing);
      checkpoint();
    }

    // Summary.
    t.error.reset();
    auto [status, detail] = overlayRunSummary(*s_);
    t.status = std::move(status);
    t.detail = std::move(detail);
    {
      auto saving = saveAll();
      co_await std::move(saving);
    }
    {
      // Reached only once the final status is stored: a failed save throws past this line, and the
      // client is not told that the request is complete.
      auto completing = s_->client->complete();
      co_await std::move(completing);
    }
    notify();
  }

  // Handles one photo. Each normal way out adds exactly one to completed; a throw ends the whole
  // run, not just this photo. The id is taken by value so that it survives the waits.
  Task<> visit(std::string id, std::int64_t position) {
    OverlayTask& t = task();
    const Json& p = *s_->plan;
    const OverlayRunModes& m = s_->modes;
    OverlayPhotoVisit photo;
    photo.slideId = id;
    photo.photoIndex = overlayPhotoIndex(p, id, position);
    checkpoint();

    // The project is read afresh for each photo, since edits may have been made while the previous
    // one was being fitted.
    auto reading = s_->host->api()->get(korvelPath({"projects", t.projectId}));
    const Json project = co_await std::move(reading);
    checkpoint();
    if (field(project, "id") != t.projectId) throw ApiException(r::kOtherSlideshow);
    photo.project = project;
    const Json& slides = arr(field(project, "slides"));
    if (m.ordered && field(p, "photo_order").is_array()) {
      Json order = Json::array();
      for (const Json& slide : slides) order.push_back(field(slide, "id"));
      // These layouts depend on neighbouring photos, so a moved, added or removed slide stops the
      // run: a plan for [a, b] does not fit a project that now reads [b, a].
      if (orderedJsonText(field(p, "photo_order")) != orderedJsonText(order)) throw ApiException(r::kPhotoOrderChanged);
    }
    if (m.sequenceCaptions) {
      Json others = Json::array();
      for (const Json& slide : slides) {
        const std::string other = text(slide, "id");
        if (other == id) continue;
        // Captions count as settled on slides outside the task, already visited or already
        // applied. With task a, b, c and d outside it, a visit to b passes on a and d; c is still
        // open.
        if (!s_->taskSet.contains(other) || s_->wasProcessed(other) || contains(t.appliedSlideIds, other))
          others.push_back(slide);
      }
      std::vector<std::string> pendingCaptions;
      if (m.preCloudFit) {
        // Captions waiting in the batch are held in the run state, apart from the project just
        // read, so their texts are passed on separately.
        for (const Json& entry : s_->batch) {
          for (const Json& layer : arr(field(entry, "layers"))) pendingCaptions.push_back(text(layer, "text"));
        }
      }
      photo.captionPlan = CaptionSequencePlan::fromResponse(p, others, pendingCaptions);
    }
    // Noted before the outcome is known, so a photo that is kept or sent to review also counts as
    // settled for later visits.
    s_->processed.push_back(id);
    for (const Json& slide : slides) {
      if (slide.is_object() && field(slide, "id") == id) {
        photo.slide = slide;
        break;
      }
    }

    bool usable = photo.slide.is_object() && field(photo.slide, "asset").is_string() &&
                  field(photo.slide, "status") == "complete";
    if (usable) {
      auto identifying = s_->client->photoIdentity(text(photo.slide, "asset"));
      const std::string identity = co_await std::move(identifying);
      checkpoint();
      // The digest ties the plan to the picture it was made for. A photo replaced since then goes
      // to review instead of getting a layout made for the old one.
      usable = field(field(field(p, "_source_identities"), id), "digest") == identity;
    }
    if (!usable) {
      ++s_->reviewCount;
      ++t.completed;
      ++s_->changedPhotoCount;
      notify();
      co_return;
    }

    const std::string requestId = t.requestId.value_or("");
    const std::string perPhotoId = overlayDraftRequestId(requestId, id);
    const Json& draft = field(photo.slide, "overlay_draft");
    const Json& draftRequest = field(draft, "request_id");
    // Recognises a draft made from this same plan by its seed, even when its request id differs.
    const bool seeded = m.ordered && field(p, "layout_seed").is_string() &&
                        field(draft, "layout_job") == field(p, "layout_seed");
    const bool ownDraft = draftRequest.is_string() && (draftRequest == perPhotoId || draftRequest == s_->batchId);
    // Makes a repeated run pick up where an earlier one ended: a photo with a matching draft is
    // counted, not fitted again. Applied photos without such a draft are counted as kept.
    if (contains(t.appliedSlideIds, id) || ownDraft || seeded) {
      const bool added = !contains(t.appliedSlideIds, id);
      if (added) {
        t.appliedSlideIds.push_back(id);
        auto saving = saveAll();
        co_await std::move(saving);
      }
      ++t.completed;
      if (ownDraft || seeded) ++t.saved;
      else ++s_->keptAppliedCount;
      notify();
      co_return;
    }

    // No revision counts as 0. A slide with overlay revision 3 and no draft gives [3, 0]; a
    // baseline of [3, 0] lets the fit go on, while [2, 0] means a newer edit, which is kept.
    auto revisionOf = [](const Json& layer) {
      const Json& revision = field(layer, "revision");
      return revision.is_null() ? Json(0) : revision;
    };
    const Json seen = Json::array({revisionOf(field(photo.slide, "overlay")), revisionOf(draft)});
    if (orderedJsonText(field(field(p, "_baseline"), id)) != orderedJsonText(seen)) {
      ++t.completed;
      ++s_->keptEditsCount;
      notify();
      co_return;
    }

    t.status = "fitting";
    t.phase = OverlayPlanningPhase::fitting;
    t.currentPhotoTitle = optionalText(photo.slide, "title");
    notify();

    std::shared_ptr<OverlayRunState> state = s_;
    OverlayPhotoJob job = hooks_.fitPhoto;
    // Captures by value, because the scheduler decides when the turn starts. The photo has to be a
    // copy in any case, as the original is moved to the judge afterwards.
    std::function<Task<std::optional<AiCalloutFit>>()> turn = [state, job, photo]() -> Task<std::optional<AiCalloutFit>> {
      return job(state, photo);
    };
    // The same two conditions as checkpoint, but answered as a bool for the scheduler instead of
    // thrown.
    std::function<bool()> cancelTest = [state] {
      return !state->host->current() || state->host->workspace() != state->task->workspace;
    };
    auto fitting = hooks_.fits->run<std::optional<AiCalloutFit>>(std::move(turn), std::move(cancelTest));
    std::optional<AiCalloutFit> fit = co_await std::move(fitting);
    checkpoint();

    // Counted only after checkpoint, so a task whose service or account has changed is left alone.
    // The photo counts as completed whatever the judge decides about the fit.
    ++t.completed;
    auto judging = hooks_.judge(s_, std::move(photo), std::move(fit));
    co_await std::move(judging);
    checkpoint();
  }

};

// Whether the client holds a text-plan receipt: once one is written the request may have been
// sent, so only its recovery can tell. An unreadable receipt counts as one.
bool holdsReceipt(const std::shared_ptr<OverlayRequestClient>& client) {
  if (!client) return false;
  if (client->requestId) return true;
  try {
    return client->pending().has_value();
  } catch (...) {
    return true;
  }
}

// The failure handling: the task's status, error and detail, saved once. Throws only when the
// handling itself cannot go on, and passes a refusal made before anything was sent on to the
// caller, whose plan it refused: such a task is dropped, as there is nothing to recover.
Task<> recordFailure(std::shared_ptr<OverlayRunState> s, std::exception_ptr failure, std::int64_t elapsedMs) {
  OverlayTask& t = *s->task;
  OverlayRunHost& host = *s->host;
  // co_await is not allowed inside a catch handler, so the handlers only set these flags and the
  // saving follows below. An exception that matches neither handler leaves this function and is
  // rethrown by runOverlayTask.
  bool paused = false;
  bool neverSent = false;
  try {
    std::rethrow_exception(failure);
  } catch (const OverlayFitCancelled&) {
    paused = true;
  } catch (const std::exception& error) {
    // Taken over before neverSent is worked out: an id known only to the client still proves that
    // there is a request to recover.
    if (s->client && s->client->requestId) t.requestId = s->client->requestId;
    const OverlayRunFailure sorted = sortOverlayRunFailure(error, host.api()->korvelCloud());
    if (sorted.notSubmitted) {
      t.executionTarget = r::kNotSubmittedTarget;
      t.runsRemotely = false;
    }
    if (sorted.restartCounts) {
      t.saved = 0;
      t.completed = 0;
    }
    t.status = sorted.status;
    t.error = sorted.error;
    // Every condition must hold before a task is dropped. A passive or recovering run, a status
    // other than "failed", an id or a receipt each keep the task in the list.
    neverSent = !s->passive && !s->recoverOnly && sorted.status == "failed" && !t.requestId && !holdsReceipt(s->client);
    if (auto diagnostics = KorvelDiagnostics::current()) {
      diagnostics->record("overlay.recovery_paused", Json{{"project", KorvelDiagnostics::id(t.projectId)},
                                                          {"reason", KorvelDiagnostics::failure(error)},
                                                          {"phase", t.status},
                                                          {"elapsed_ms", elapsedMs},
                                                          {"force", !s->passive}});
    }
    t.detail = sorted.detail;
  }
  if (paused) {
    // Paused by the fit queue: only while the service and the account are still the same.
    if (!host.current()) co_return;
    t.status = "waiting_connection";
    t.error.reset();
    t.detail = r::kFitPausedDetail;
  }
  if (neverSent) {
    // When the service is gone, its list is left as it is and the refusal is just passed on.
    if (!host.current()) std::rethrow_exception(failure);
    // Removed before the save, so the stored list no longer has the task. A failing save is
    // swallowed, because the caller needs the original refusal.
    host.forget(t);
    try {
      auto saving = s->host->save();
      co_await std::move(saving);
    } catch (...) {
    }
    host.changed();
    std::rethrow_exception(failure);
  }
  bool saved = true;
  try {
    auto saving = s->host->save();
    co_await std::move(saving);
  } catch (...) {
    saved = false;
  }
  if (!saved) {
    // After a failed save the message goes where it can still be seen: a paused task has no error
    // text, so the host is paused with a reason, while a failed task gets the note added to its
    // error.
    if (paused) host.pause(r::kPausedStatusNotSaved);
    else t.error = t.error.value_or("") + r::kStatusNotSaved;
  }
  host.changed();
}

}  // namespace

bool OverlayRunState::wasProcessed(const std::string& id) const { return contains(processed, id); }
bool OverlayRunState::applied(const std::string& id) const { return task && contains(task->appliedSlideIds, id); }

// A pure function of its arguments. The flags build on one another, so their order matters:
// sharedLayout needs landmark and sequenceContract, and ordered needs seededJob and sharedLayout.
OverlayRunModes overlayRunModes(const Json& plan, std::int64_t version, bool cloud, bool appliedEmpty) {
  OverlayRunModes m;
  const std::optional<std::int64_t> engine = integerValue(field(plan, "overlay_engine_version"));
  m.directNotes = engine && OverlayModelSetting::supportsDirectNotes(int(*engine)) && version == 1;
  m.directQuality = engine == 4 && version == 1 && field(plan, "direct_quality_contract") == 1;
  // Engine 3 is landmark at any version, engine 4 at any version but 1. So engine 4 with version 2
  // is landmark, and with version 1 it can be directQuality instead; the two never hold together.
  m.landmark = (engine == 3 || engine == 4) && !(engine == 4 && version == 1);
  m.preCloudFit = usesPreCloudOverlayFit(plan);
  m.sequenceCaptions = usesSequenceCaptionStrategy(plan);
  m.cloudSeeded = cloud && version == 1 && contractShape(plan);
  m.sequenceContract = (cloud || m.landmark) && usesFeatureMapPlacement(plan) && contractShape(plan);
  m.seededJob = m.cloudSeeded || m.sequenceContract;
  m.sharedLayout = !m.landmark && !m.sequenceContract && usesSharedOverlaySequence(plan);
  m.ordered = m.seededJob || m.preCloudFit || m.sharedLayout;
  m.pairValidation = m.directQuality || m.sequenceContract || m.preCloudFit || m.sharedLayout;
  // Saving as one batch needs an ordered plan without a seeded job and a task with no slide
  // applied when the plan arrived.
  m.batchSave = m.ordered && !m.seededJob && appliedEmpty;
  return m;
}

// The same request and slide give the same id in every run, which is how visit knows its own
// drafts again. Changing this format would make it miss drafts stored earlier.
std::string overlayDraftRequestId(const std::string& requestId, const std::string& slideId) {
  return "draft-" + sha256Hex(requestId + "|" + slideId);
}

std::pair<std::string, std::string> overlayRunSummary(const OverlayRunState& s) {
  const OverlayTask& t = *s.task;
  std::int64_t missingArrows = 0;
  for (const auto& [id, count] : t.missingArrowCounts) missingArrows += count;
  std::int64_t omittedCaptions = 0;
  for (const auto& [id, diagnostics] : t.fitLayoutDiagnostics) omittedCaptions += std::int64_t(diagnostics.omittedCopy.size());

  std::string status;
  // Any photo in need of review decides the status. Otherwise only a sequence contract demands
  // completeness: 4 saved of 5 gives "review" with the contract and "completed" without it.
  if (s.reviewCount > 0) status = "review";
  else if (!s.modes.sequenceContract) status = "completed";
  else if (t.saved < t.total || missingArrows >= 1) status = "review";
  else status = "completed";

  std::string detail = countOf(t.saved, "draft") + " saved";
  // Noun and verb for one and for more.
  struct Part {
    std::int64_t count;
    const char* one;
    const char* more;
  };
  const Part parts[] = {
      {omittedCaptions, " caption omitted for placement review", " captions omitted for placement review"},
      {missingArrows, " caption needs an arrow", " captions need arrows"},
      {s.keptAppliedCount, " previously applied photo kept", " previously applied photos kept"},
      {s.keptEditsCount, " newer edit kept", " newer edits kept"},
      {s.reviewCount, " photo needs review", " photos need review"},
      {s.changedPhotoCount, " changed photo kept without the old layout", " changed photos kept without the old layout"},
  };
  // Zero counts are left out. One missing arrow and two kept edits add " · 1 caption needs an
  // arrow · 2 newer edits kept".
  for (const Part& part : parts) {
    if (part.count >= 1) detail += " · " + std::to_string(part.count) + (part.count == 1 ? part.one : part.more);
  }
  detail += ".";
  if (s.modes.batchSave && t.saved != std::int64_t(s.fitList.size())) detail += r::kNotAppliedTail;
  return {status, detail};
}

Task<> runOverlayTask(std::shared_ptr<OverlayRunHost> host, OverlayRunHooks hooks, std::shared_ptr<OverlayTask> task,
                      bool passive, bool recoverOnly) {
  // Hooks left empty get the shared or standard implementation, so a caller can replace any one of
  // them alone. This must happen before the hooks are moved into Run.
  if (!hooks.leases) hooks.leases = BackgroundGeneration::sharedCoordinator();
  if (!hooks.fits) hooks.fits = &OverlayFitScheduler::shared();
  if (!hooks.fitPhoto) hooks.fitPhoto = overlayPhotoJob();
  if (!hooks.judge) hooks.judge = &judgeAndSaveOverlayFit;
  if (!hooks.writeBatch) hooks.writeBatch = &writeOverlayRunBatch;
  auto state = std::make_shared<OverlayRunState>();
  state->host = host;
  state->task = task;
  state->passive = passive;
  state->recoverOnly = recoverOnly;
  state->client = host->client(*task);
  const Duration started = appClock().monotonic();

  Run run(state, std::move(hooks));
  std::exception_ptr failure;
  try {
    auto running = run.body();
    co_await std::move(running);
  } catch (const QuietEnd&) {
  } catch (...) {
    failure = std::current_exception();
  }
  // Held back until the leases are released; rethrown at once, it would leave them taken.
  std::exception_ptr unhandled;
  if (failure) {
    try {
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(appClock().monotonic() - started);
      auto recording = recordFailure(state, failure, elapsed.count());
      co_await std::move(recording);
    } catch (...) {
      unhandled = std::current_exception();
    }
  }
  auto releasing = releaseHeld(run.held_);
  co_await std::move(releasing);
  if (unhandled) std::rethrow_exception(unhandled);
}

}  // namespace korvel
