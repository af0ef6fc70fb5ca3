/*
 * Drives the Text & Arrows screen: holds the slide list with its readable drafts, turns both into
 * values for the view, and runs planning, repair, editing, export and copying. Each operation is a
 * coroutine over a QPointer, so after a wait it first looks whether the screen still exists and is
 * open. The busy flags they raise meet in working(), which they check before starting and which
 * also closes the idle gate of the export preparer. New slides enter through replaceSlides, which
 * brings the drafts in line and passes the list to the preparer; notify() then tells the view what
 * differs from the last telling.
 */
#include "export/overlay_korvel.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/completer.h"
#include "base/korvel_path.h"
#include "base/json_values.h"
#include "base/task_failures.h"
#include "base/text_units.h"
#include "device_backend/background_leases.h"
#include "editors/photo_editor_tag.h"
#include "export/export_preparer.h"
#include "library/project_library.h"
#include "overlay/fit/overlay_fit_scheduler.h"
#include "overlay/model/export_images.h"
#include "overlay/model/photo_callout.h"
#include "overlay/model/slide_overlay.h"
#include "overlay/placement/callout_placement.h"
#include "overlay_tasks/overlay_draft_repair.h"
#include "overlay_tasks/overlay_settings.h"
#include "overlay_tasks/overlay_task.h"
#include "overlay_tasks/overlay_tasks.h"
#include "overlay_tasks/planning_feedback.h"
#include "views/scroll_activity.h"

#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace korvel {

namespace texts = overlay_korvel_texts;

namespace {

// Puts the shared OverlayTasks behind the interface the screen uses. The pointer is a QPointer
// because the service is a QObject with its own lifetime: once it is gone, taskFor gives null,
// korvelCloud gives false and imageCacheScope gives an empty string.
class TasksAdapter final : public OverlayKorvelTasks {
 public:
  explicit TasksAdapter(OverlayTasks* tasks) : tasks_(tasks) {}
  std::shared_ptr<OverlayTask> taskFor(const std::string& projectId) const override {
    return tasks_ ? tasks_->taskFor(projectId) : nullptr;
  }
  Task<> start(std::string projectId, std::vector<std::string> ids, std::optional<std::string> notes) override {
    return tasks_->start(std::move(projectId), std::move(ids), std::move(notes));
  }
  Task<> replan(std::string projectId, std::vector<std::string> ids, std::optional<std::string> notes) override {
    return tasks_->replan(std::move(projectId), std::move(ids), std::move(notes));
  }
  Task<> recover(std::string projectId) override { return tasks_->recover(std::move(projectId)); }
  Task<std::optional<std::string>> planRefusal(std::string projectId) override {
    return tasks_->planRefusal(std::move(projectId));
  }
  bool korvelCloud() const override {
    auto api = tasks_ ? tasks_->api() : nullptr;
    return api && api->korvelCloud();
  }
  std::string imageCacheScope() const override {
    auto api = tasks_ ? tasks_->api() : nullptr;
    return api ? api->imageCacheScope() : std::string();
  }
  Task<Json> patch(std::string path, Json body) override { return tasks_->api()->patch(std::move(path), std::move(body)); }
  std::function<void()> listen(std::function<void()> onChange) override {
    if (!tasks_) return [] {};
    // The service is also the connection's context object, so the connection ends with it. The
    // returned function ends it earlier, and the screen must call that before it listens to
    // another service.
    QMetaObject::Connection connection = QObject::connect(tasks_, &OverlayTasks::notified, tasks_, onChange);
    return [connection] { QObject::disconnect(connection); };
  }

 private:
  QPointer<OverlayTasks> tasks_;
};

// Resumes from a zero-length timer, that is from the event loop and not from inside the caller, so
// events already waiting can be handled first. It is the default for services_.nextFrame.
Task<> nextTurn() {
  Completer<void> done;
  QTimer::singleShot(0, [done] { done.complete(); });
  Task<> waiting = done.wait();
  co_await std::move(waiting);
}

QString errorText(std::exception_ptr error) {
  return failureText(std::move(error), QString::fromLatin1(texts::kUnexpectedFailure));
}

bool isFinished(const Json& slide) { return !text(slide, "asset").empty() && text(slide, "status") == "complete"; }

// The ids serve as map keys, so a number and its text become the same key: 7 and "7" both give
// "7". Any other kind gives an empty string, which several slides may then share; restoreDrafts
// copes with such repeated keys.
std::string slideId(const Json& slide) {
  const Json& id = field(slide, "id");
  if (id.is_string()) return id.get<std::string>();
  if (id.is_number_integer()) return std::to_string(id.get<std::int64_t>());
  return {};
}

// Saved layers count only for the photo they were made on: once the slide has another asset,
// source_asset no longer matches. The last test is needed because two empty names would compare as
// equal.
bool hasSavedOverlay(const Json& slide) {
  const Json& overlay = field(slide, "overlay");
  if (!overlay.is_object()) return false;
  const Json& layers = field(overlay, "layers");
  return layers.is_array() && !layers.empty() && text(overlay, "source_asset") == text(slide, "asset") &&
         !text(slide, "asset").empty();
}

// Turns a zero-based index into the number shown, padded to two digits: 0 gives "01", 9 gives "10"
// and 99 gives "100".
QString number(std::size_t index) { return QStringLiteral("%1").arg(index + 1, 2, 10, QLatin1Char('0')); }

QString slideTitle(const Json& slide) {
  const std::string title = text(slide, "title");
  return title.empty() ? QStringLiteral("Photo") : QString::fromStdString(title);
}

// The callouts' JSON text when they parse, else none.
std::optional<QString> layersText(const Json& layers) {
  // The parser reports layers it cannot accept by throwing. Catching that here costs one card its
  // callouts; let through, it would end the building of the whole card list.
  try {
    std::vector<PhotoCallout> callouts = parseCallouts(layers, true);
    Json out = Json::array();
    for (const PhotoCallout& callout : callouts) out.push_back(callout.toJson());
    return QString::fromStdString(out.dump());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// korvelValuesEqual of two lists, taken slide by slide. `same[i]` tells whether slide i is strictly
// equal to the one at its place before (1 is not 1.0): only then may its draft go unread.
bool slidesEqual(const Json& fresh, const Json& shown, std::vector<char>& same) {
  // Filled before the early return, so a caller whose lists differ in length still gets one zero
  // for each fresh slide and takes none of them as unchanged.
  same.assign(fresh.size(), 0);
  if (!fresh.is_array() || !shown.is_array() || fresh.size() != shown.size()) return false;
  bool equal = true;
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    same[i] = korvelJsonValuesEqual(fresh[i], shown[i]);
    // The looser comparison runs only where the strict one failed and no difference was found yet.
    // The loop goes on after a difference because every flag must be set: with only the second of
    // three slides changed, the result is false and the flags are 1, 0, 1.
    if (!same[i] && equal) equal = korvelValuesEqual(fresh[i], shown[i]);
  }
  return equal;
}

}  // namespace

// The default for services with nothing to refuse: no reason given means that planning goes on.
Task<std::optional<std::string>> OverlayKorvelTasks::planRefusal(std::string) { co_return std::nullopt; }

std::shared_ptr<OverlayKorvelTasks> overlayKorvelTasksOf(OverlayTasks* tasks) {
  return tasks ? std::make_shared<TasksAdapter>(tasks) : nullptr;
}

// One question put to the user. An answer without a value means that it was cancelled or pushed
// aside by the next one. Both pending_ and the waiting coroutine own it, so finishQuestion can let
// go of pending_ before it completes the answer.
struct OverlayKorvel::Question {
  Completer<std::optional<QString>> answer;
};

// Services left empty get the app's own, so the rest of the class calls them unchecked. The toast
// and the step labels have no default and are tested where they are used. The order of the last
// steps matters: restoreDrafts gives the preparer its first list before the gates exist, and the
// closing wake() makes it look again once they do.
OverlayKorvel::OverlayKorvel(OverlayKorvelInputs inputs, OverlayKorvelServices services, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)), services_(std::move(services)) {
  if (!services_.placementEngine) services_.placementEngine = [] { return OverlayModelSetting::instance()->engine(); };
  if (!services_.productFirst) services_.productFirst = [] { return false; };
  if (!services_.fitRunning) services_.fitRunning = [] { return isCalloutPlacementActive(); };
  if (!services_.leaseActive) {
    services_.leaseActive = [] {
      const Json& active = field(BackgroundGeneration::coordinator().state().value(), "active");
      return active.is_boolean() && active.get<bool>();
    };
  }
  if (!services_.canRepair) services_.canRepair = [](const Json& slide) { return canRepairOverlayPlacement(slide, true); };
  if (!services_.repair) {
    services_.repair = [](Json slides, std::function<bool()> cancelled) {
      return repairOverlayDrafts(std::move(slides), true, std::move(cancelled));
    };
  }
  if (!services_.nextFrame) services_.nextFrame = [] { return nextTurn(); };
  clock_ = services_.clock ? services_.clock : &appClock();
  // The list is an array from here on, here as in replaceSlides: any other JSON becomes an empty
  // one, so the loops over slides_ need no check of their own.
  slides_ = std::make_shared<const Json>(inputs_.slides.is_array() ? inputs_.slides : Json::array());
  if (!slides_->empty()) selectedSlideId_ = slideId(slides_->front());
  restoreDrafts();
  setTasks(services_.tasks ? services_.tasks : overlayKorvelTasksOf(inputs_.overlayTasks));
  refreshTimer_ = clock_->createTimer();
  // The callback holds a bare pointer to this object, so the timer must be stopped before the
  // object goes; close(), which the destructor calls, does that.
  refreshTimer_->start(kOverlayRefreshInterval, true, [this] { refreshSavedDrafts(); });
  installGates();
  // Noted without a signal, so that the first notify() reports step labels only if they have
  // changed since construction.
  toldStepLabels_ = stepLabels();
  wake();
}

OverlayKorvel::~OverlayKorvel() { close(); }

// Can be called more than once; only the first call acts. open_ falls first because the later
// steps can reach waiting code: finishQuestion calls notify(), which then stays silent, and a plan
// that was waiting for an answer wakes, finds the screen closed and ends. Without the cancelled
// answer that plan would wait forever.
void OverlayKorvel::close() {
  if (!open_) return;
  open_ = false;
  if (unlisten_) unlisten_();
  unlisten_ = nullptr;
  if (refreshTimer_) refreshTimer_->stop();
  finishQuestion(std::nullopt);
  if (inputs_.exportPreparer) {
    auto preparer = inputs_.exportPreparer;
    // The preparer is shared and can outlive the screen, so both gates are shut for good before it
    // is told to dispose. The deletion of its files is not waited for.
    preparer->visible = [] { return false; };
    preparer->idle = [] { return false; };
    preparer->dispose();
  }
}

void OverlayKorvel::setTasks(std::shared_ptr<OverlayKorvelTasks> tasks) {
  // Setting the same service again is a no-op only while it is being listened to; otherwise a
  // listener is still made. In a real change the old listener goes first, so the former service
  // can no longer trigger refreshes here.
  if (tasks == tasks_ && unlisten_) return;
  if (unlisten_) unlisten_();
  unlisten_ = nullptr;
  tasks_ = std::move(tasks);
  if (tasks_ && open_) {
    QPointer<OverlayKorvel> self(this);
    unlisten_ = tasks_->listen([self] {
      if (self) self->managedTaskChanged();
    });
  }
}

// ---- Derived values ----

std::shared_ptr<OverlayTask> OverlayKorvel::task() const { return tasks_ ? tasks_->taskFor(inputs_.projectId) : nullptr; }

bool OverlayKorvel::managedPlanning() const {
  auto current = task();
  return current && current->active();
}

// The common guard against overlapping work. A plan counts for as long as its task is active, also
// after the coroutine that started it has ended, since the task belongs to the service and not to
// this screen.
bool OverlayKorvel::working() const {
  return verifying_ || repairing_ || exporting_ || preparingExport_ || editing_ || copying_ || managedPlanning();
}

bool OverlayKorvel::korvelCloud() const { return tasks_ && tasks_->korvelCloud(); }

bool OverlayKorvel::canOfferNewPlan() const {
  auto current = task();
  if (!current) return false;
  const std::string& s = current->status;
  return s == "uncertain" || s == "failed" || s == "waiting_connection" || s == "recovery_available" ||
         s == "remote_pending";
}

// A cloud plan in review with drafts still to be saved: 3 of 5 saved gives true, so the main
// control applies the rest. With 5 of 5 saved it is false and the same control offers a new plan
// instead.
bool OverlayKorvel::canApplyPreviousPlan() const {
  auto current = task();
  return current && korvelCloud() && current->status == "review" && current->requestId &&
         current->saved < current->total;
}

// Recognises this failure by its exact error text. If the service worded it differently, the task
// would count as an ordinary failure and the control would offer to recover it.
bool OverlayKorvel::needsFreshCloudPlan() const {
  auto current = task();
  return current && korvelCloud() && current->status == "failed" && current->error == texts::kNoCloudMatch;
}

bool OverlayKorvel::recoveringTask() const {
  if (canApplyPreviousPlan()) return true;
  auto current = task();
  if (!current) return false;
  const std::string& s = current->status;
  return s == "waiting_connection" || s == "remote_pending" || s == "recovery_available" || s == "uncertain" ||
         s == "failed";
}

// Stays true during a repair, whatever the slides say by then, so that the option does not vanish
// while its own work is running.
bool OverlayKorvel::canRepairPlacement() const {
  if (repairing_) return true;
  for (const Json& slide : *slides_) {
    if (services_.canRepair(slide)) return true;
  }
  return false;
}

// Like working(), with one exception: an active cloud plan that has saved something does not
// block, so its drafts appear one after another. With none saved it still blocks, and a plan that
// is not in the cloud blocks until it ends, however many drafts it has saved.
bool OverlayKorvel::draftRefreshBlocked() const {
  if (verifying_ || repairing_ || exporting_ || preparingExport_ || editing_ || copying_) return true;
  auto current = task();
  if (current && current->active()) return !(korvelCloud() && current->saved > 0);
  return false;
}

// Covers the conditions of working() one by one, so a flag added there needs a sentence here. The
// last sentence is for a control that is disabled with nothing running.
QString OverlayKorvel::controlReason() const {
  if (repairing_) return QStringLiteral("Repairing arrow placement from the saved plan.");
  if (managedPlanning()) return QStringLiteral("AI is planning text and arrow placement.");
  if (exporting_ || preparingExport_) return QStringLiteral("Finish the export dialog before starting another action.");
  if (copying_) return QStringLiteral("Finish copying your post text first.");
  if (editing_) return QStringLiteral("Finish reviewing the current photo first.");
  if (verifying_) return QString::fromUtf8(texts::kVerifying);
  return QStringLiteral("Generate at least one finished photo to use this action.");
}

bool OverlayKorvel::slideFinished(const Json& slide) const { return isFinished(slide); }

// Reads the scroll activity's clock and not clock_, because the result is set against lastEvent()
// of that same clock; a difference between two clocks would mean nothing.
std::int64_t OverlayKorvel::now() const { return KorvelScrollActivity::clock().nowMs(); }

// changed() goes out at each call while the screen is open; the narrower signals go out only if
// their value differs from the one last told. Each told value is stored before its signal, so a
// slot that leads back into notify() does not set off the same signal again. Pass false for
// `shown` when only a busy flag flipped and the visible content is the same.
void OverlayKorvel::notify(bool shown) {
  if (!open_) return;
  if (shown) ++shownRevision_;
  Q_EMIT changed();
  if (const int selected = selectedIndex(); selected != toldSelection_) {
    toldSelection_ = selected;
    Q_EMIT selectionChanged();
  }
  if (QStringList labels = stepLabels(); labels != toldStepLabels_) {
    toldStepLabels_ = std::move(labels);
    Q_EMIT stepLabelsChanged();
  }
  if (QVariantList rows = chooserRows(); rows != toldChooserRows_) {
    toldChooserRows_ = std::move(rows);
    Q_EMIT chooserRowsChanged();
  }
  if (QVariantMap zoomed = zoomCard(); zoomed != toldZoomCard_) {
    toldZoomCard_ = std::move(zoomed);
    Q_EMIT zoomCardChanged();
  }
  QVariantList now = cards();
  if (now == toldCards_) return;
  toldCards_ = std::move(now);
  Q_EMIT cardsChanged();
}

void OverlayKorvel::toast(OverlayKorvelToast toast) {
  if (services_.toast) services_.toast(std::move(toast));
}

// ---- Operations ----

void OverlayKorvel::plan() { managedPlan(); }
void OverlayKorvel::newPlan() { runNewPlan(); }

// The order of the tests decides. A review with unsaved drafts must be caught before the general
// review case, which would start a new plan, and a failure that needs a fresh plan must not fall
// through to plan(), which would try to recover it. The button labels follow these same cases.
void OverlayKorvel::planControl() {
  if (working()) return;
  auto current = task();
  if (canApplyPreviousPlan()) {
    plan();
  } else if (needsFreshCloudPlan()) {
    newPlan();
  } else if (current && (current->status == "completed" || current->status == "review")) {
    newPlan();
  } else {
    plan();
  }
}

Task<> OverlayKorvel::managedPlan(bool replace) { return planOn(QPointer<OverlayKorvel>(this), replace); }

// Reads the slides anew, settles which photos take part, asks the service whether it refuses, then
// either recovers the existing task or gathers approval and notes and starts one. `replace` rules
// out recovery and sends a replan instead of a start. `self` is a copy kept by the coroutine, so
// it can still be tested after the screen is gone.
Task<> OverlayKorvel::planOn(QPointer<OverlayKorvel> self, bool replace) {
  if (!self || !self->open_ || self->working()) co_return;
  self->verifying_ = true;
  self->notify();
  bool reloaded = false;
  try {
    Task<Json> reading = self->inputs_.refreshSlides();
    Json fresh = co_await std::move(reading);
    if (self && self->open_) {
      self->replaceSlides(std::move(fresh));
      reloaded = true;
    }
  } catch (...) {
  }
  if (!self || !self->open_) co_return;
  self->verifying_ = false;
  // The reason of the failed read is dropped and a fixed message shown. Planning stops here
  // because the old list may name photos that have been replaced since.
  if (!reloaded) {
    self->error_ = QString::fromUtf8(texts::kVerifyFailed);
    self->notify();
    co_return;
  }
  std::vector<std::string> candidates;
  for (const Json& slide : *self->slides_) {
    if (isFinished(slide)) candidates.push_back(slideId(slide));
  }
  if (candidates.empty()) {
    self->error_ = QString::fromUtf8(texts::kNoPhotos);
    self->notify();
    co_return;
  }
  // Recovery skips the chooser: the task already fixes its photos, and a new choice could only
  // make the comparison below fail.
  const bool recovering = replace ? false : self->recoveringTask();
  if (!recovering && candidates.size() > std::size_t(kOverlayPlanMaxPhotos)) {
    Task<std::optional<std::vector<std::string>>> choosing = self->askChooser(candidates);
    std::optional<std::vector<std::string>> chosen = co_await std::move(choosing);
    // A dismissed chooser ends the plan quietly: no error is set, and as nothing was sent the
    // drafts are not read again.
    if (!self || !self->open_ || !chosen) co_return;
    candidates = *chosen;
  }
  self->error_.reset();
  self->notify();

  // Tells whether the slides need another read at the end. It is raised just before a request goes
  // out and also after an exception, as a call that threw may still have had an effect. The
  // cancelled and refused paths leave it false.
  bool sent = false;
  try {
    // Without a task service (the home has not made it yet) there is nothing to start or recover.
    if (!self->tasks_) throw ApiException(texts::kNoPlanService);
    // A refusal made before anything is sent leaves no task behind, so nothing offers recovery.
    {
      // Held in a local so that setTasks, replacing tasks_ during the wait, cannot free the
      // service this call is using.
      std::shared_ptr<OverlayKorvelTasks> service = self->tasks_;
      Task<std::optional<std::string>> asking = service->planRefusal(self->inputs_.projectId);
      const std::optional<std::string> refusal = co_await std::move(asking);
      if (!self || !self->open_) co_return;
      if (refusal) {
        self->error_ = QString::fromStdString(*refusal);
        self->notify();
        // The error line sits under the photos: the toast says it where the control was pressed.
        self->toast({QStringLiteral("No text planned"), self->error_.value(), QString(), QStringLiteral("warning"),
                     std::chrono::milliseconds(6000)});
        co_return;
      }
    }
    if (recovering) {
      auto current = self->task();
      const std::set<std::string> offered(candidates.begin(), candidates.end());
      const std::vector<std::string> taskIds = current ? current->slideIds : std::vector<std::string>();
      const bool within = std::all_of(taskIds.begin(), taskIds.end(), [&](const std::string& id) {
        return offered.count(id) > 0;
      });
      // Every task photo is on offer and the counts agree, so both name the same photos. With a, b
      // and c on offer, a task for a and b is within but too small and does not match; a task for
      // a and d fails whatever its size.
      bool matches = within && taskIds.size() == candidates.size();
      const bool smallerAccepted = self->canApplyPreviousPlan() && current && current->overlayEngineVersion &&
                                   (*current->overlayEngineVersion == 3 || *current->overlayEngineVersion == 4);
      // For a saved plan of these two engine versions a smaller selection is enough, as long as
      // each of its photos is still on offer. The test for an empty list is needed because all_of
      // is true when there is nothing to test.
      if (smallerAccepted && within && !taskIds.empty()) matches = true;
      if (!matches) throw ApiException(texts::kOtherSelection);
      sent = true;
      Task<> recovery = self->tasks_->recover(self->inputs_.projectId);
      co_await std::move(recovery);
    } else {
      std::shared_ptr<OverlayKorvelTasks> service = self->tasks_;
      const std::string projectId = self->inputs_.projectId;
      const std::set<std::string> offered(candidates.begin(), candidates.end());
      // Whole copies of the slides, because slides_ can be replaced while the questions below are
      // open. The approval then names the assets that were selected when the user was asked.
      Json selected = Json::array();
      bool allApproved = true;
      for (const Json& slide : *self->slides_) {
        if (offered.count(slideId(slide)) == 0) continue;
        selected.push_back(slide);
        const Json& approved = field(slide, "approved");
        // Only a real JSON true counts as approved; a missing value, or the text "true", leads to
        // the question.
        if (!(approved.is_boolean() && approved.get<bool>())) allApproved = false;
      }
      // Run after each wait below: an answer given for one project and service must not start a
      // plan on another that took its place meanwhile.
      auto same = [&] { return self && self->open_ && self->inputs_.projectId == projectId && self->tasks_ == service; };
      if (service->korvelCloud() && !allApproved) {
        // The approval text takes its photo count from this member, so it must be set before the
        // question is shown.
        self->notesPhotoCount_ = int(candidates.size());
        Task<bool> asking = self->ask(QStringLiteral("approval"));
        const bool yes = co_await std::move(asking);
        if (!yes || !same()) co_return;
        self->verifying_ = true;
        self->notify();
        Json sources = Json::object();
        // Each id is sent with its asset, so the approval is tied to the image itself and not just
        // to the slide's place in the project.
        for (const Json& slide : selected) sources[slideId(slide)] = text(slide, "asset");
        Json body = {{"sources", std::move(sources)}};
        // The exception is held until verifying_ is lowered and then thrown on to the outer
        // handler. Leaving directly would skip that step and the screen would stay busy.
        std::exception_ptr failure;
        try {
          Task<Json> patching = service->patch(korvelPath({"projects", projectId, "overlays", "approvals"}), std::move(body));
          co_await std::move(patching);
        } catch (...) {
          failure = std::current_exception();
        }
        if (self && self->open_) {
          self->verifying_ = false;
          self->notify();
        }
        if (failure) std::rethrow_exception(failure);
        if (!same()) co_return;
      }
      std::optional<std::string> notes;
      const int engine = self->services_.placementEngine();
      // Notes are asked for only with these engines in the cloud; in the other cases `notes` stays
      // empty and the plan is sent without any.
      if (service->korvelCloud() && (engine == 11 || engine == 12)) {
        // Remembered across the question: if the scope is different once the user has answered,
        // the plan is dropped instead of sent.
        const std::string scope = service->imageCacheScope();
        // Keeps working() true while the notes question is open, so no other operation starts
        // under it. It is lowered whatever the answer, as long as the screen is still there.
        self->verifying_ = true;
        self->notify();
        Task<std::optional<std::string>> asking = self->askNotes(engine, int(candidates.size()));
        std::optional<std::string> given = co_await std::move(asking);
        if (self && self->open_) {
          self->verifying_ = false;
          self->notify();
        }
        if (!given || !same() || service->imageCacheScope() != scope) co_return;
        notes = given;
      }
      sent = true;
      if (replace) {
        Task<> replanning = service->replan(projectId, candidates, notes);
        co_await std::move(replanning);
      } else {
        Task<> starting = service->start(projectId, candidates, notes);
        co_await std::move(starting);
      }
    }
  } catch (...) {
    sent = true;
    if (self && self->open_) {
      self->error_ = errorText(std::current_exception());
      self->notify();
      self->toast({QStringLiteral("Text & arrows not planned"), self->error_.value(), QString(),
                   QStringLiteral("warning"), std::chrono::milliseconds(6000)});
    }
  }
  if (sent && self && self->open_) {
    // This goes through the usual guards, so it does nothing while the new task still blocks
    // refreshes or the user has just scrolled. managedTaskChanged reads the slides again as the
    // task moves on.
    Task<> refreshing = self->refreshSavedDrafts();
    co_await std::move(refreshing);
  }
}

Task<> OverlayKorvel::runNewPlan() { return newPlanOn(QPointer<OverlayKorvel>(this)); }

// No busy flag is up while the question is open, so other work may begin meanwhile; managedPlan
// therefore tests working() once more and starts nothing in that case.
Task<> OverlayKorvel::newPlanOn(QPointer<OverlayKorvel> self) {
  if (!self || !self->open_ || self->working()) co_return;
  Task<bool> asking = self->ask(QStringLiteral("newPlan"));
  const bool yes = co_await std::move(asking);
  if (!yes || !self || !self->open_) co_return;
  try {
    Task<> planning = self->managedPlan(true);
    co_await std::move(planning);
  } catch (...) {
    if (self && self->open_) {
      self->error_ = errorText(std::current_exception());
      self->notify();
    }
  }
}

void OverlayKorvel::repairPlacement() { runRepair(); }
Task<> OverlayKorvel::runRepair() { return repairOn(QPointer<OverlayKorvel>(this)); }

// Reads the slides, has the service repair them, saves what changed and shows the list that the
// save returned. If nothing changed there is no save and the list just read is shown.
Task<> OverlayKorvel::repairOn(QPointer<OverlayKorvel> self) {
  if (!self || !self->open_ || self->working()) co_return;
  // Copied out of the object before the first wait, so the save does not run from a member that
  // disappears with the screen.
  auto save = self->inputs_.saveDrafts;
  self->repairing_ = true;
  self->error_.reset();
  self->notify();
  // Asked between the steps and passed to the repair as its stop signal. A plan that started
  // meanwhile also counts, as saving repaired layouts could overwrite its drafts. It cannot ask
  // working(), which is true throughout because of repairing_. After the save only open_ is
  // tested, as the new drafts are stored by then and have to be shown.
  auto gone = [self] { return !self || !self->open_ || self->managedPlanning(); };
  try {
    Task<Json> reading = self->inputs_.refreshSlides();
    Json current = co_await std::move(reading);
    if (!gone()) {
      Task<Json> repairing = self->services_.repair(current, gone);
      Json changed = co_await std::move(repairing);
      if (!gone()) {
        if (changed.is_array() && !changed.empty()) {
          Task<Json> saving = save(changed);
          current = co_await std::move(saving);
        }
        if (self && self->open_) {
          self->replaceSlides(std::move(current));
          // Counted on the new list, so it tells what the repair could not solve. With three
          // slides changed and one still repairable the toast is a warning that reads "Repaired 3
          // photos" and "1 photo needs placement review".
          int remaining = 0;
          for (const Json& slide : *self->slides_) {
            if (self->services_.canRepair(slide)) ++remaining;
          }
          const std::size_t n = changed.is_array() ? changed.size() : 0;
          const QString photos = n == 1 ? QStringLiteral("photo") : QStringLiteral("photos");
          QString detail = remaining == 0   ? QStringLiteral("All arrows look clear")
                           : remaining == 1 ? QStringLiteral("1 photo needs placement review")
                                            : QStringLiteral("%1 photos need placement review").arg(remaining);
          OverlayKorvelToast t;
          t.type = remaining == 0 ? QStringLiteral("success") : QStringLiteral("warning");
          t.duration = std::chrono::milliseconds(2800);
          t.title = n == 0 ? QStringLiteral("Layouts checked") : QStringLiteral("Repaired %1 %2").arg(n).arg(photos);
          t.detail = detail;
          t.details = n == 0 ? QStringLiteral("Checked all saved overlay layouts. ") + detail + QStringLiteral(".")
                             : QStringLiteral("Updated arrow placement on %1 %2. ").arg(n).arg(photos) + detail +
                                   QStringLiteral(".");
          self->toast(std::move(t));
        }
      }
    }
  } catch (const OverlayFitCancelled&) {
  } catch (...) {
    // A cancelled fit is caught separately above, so a repair stopped by gone() leaves no error
    // line.
    if (self && self->open_) {
      self->error_ = QStringLiteral("Could not repair arrow placement. ") + errorText(std::current_exception());
    }
  }
  if (self && self->open_) {
    self->repairing_ = false;
    self->notify();
  }
}

void OverlayKorvel::editSlide(const QString& id) { runEdit(id.toStdString()); }
Task<> OverlayKorvel::runEdit(std::string id) { return editOn(QPointer<OverlayKorvel>(this), std::move(id)); }

Task<> OverlayKorvel::editOn(QPointer<OverlayKorvel> self, std::string id) {
  if (!self || !self->open_ || self->working()) co_return;
  // A copy, since the list can be replaced while the editor is open. For an unknown id it stays
  // null, fails isFinished and ends the edit before any flag is raised.
  Json slide;
  for (const Json& each : *self->slides_) {
    if (slideId(each) == id) slide = each;
  }
  if (!isFinished(slide)) co_return;
  self->editing_ = true;
  const bool hadError = self->error_.has_value();
  self->error_.reset();
  // Counts as a visible change only if an error line disappears with it; raising editing_ alone
  // does not.
  self->notify(hadError);
  std::optional<double> offset;
  if (!self->horizontal()) {
    // -1 means that no offset is known. The view is expected to fill it in while scrollMark is
    // being emitted, so it is read straight afterwards. If nothing answers, `offset` stays empty
    // and scrollRestore gets -1 later.
    self->rememberedOffset_ = -1;
    Q_EMIT self->scrollMark(QString::fromStdString(id));
    if (self->rememberedOffset_ >= 0) offset = self->rememberedOffset_;
  }
  Json layers = Json::array();
  // The editor opens with what the user last had: the draft first, else the layers of the saved
  // overlay, else no callouts.
  if (auto found = self->drafts_.find(id); found != self->drafts_.end()) {
    layers = *found->second;
  } else {
    const Json& overlay = field(slide, "overlay");
    if (overlay.is_object() && field(overlay, "layers").is_array()) layers = field(overlay, "layers");
  }
  try {
    Task<> editing = self->inputs_.editPhoto(slide, layers);
    co_await std::move(editing);
    if (self && self->open_) {
      Task<Json> reading = self->inputs_.refreshSlides();
      Json fresh = co_await std::move(reading);
      if (self && self->open_) {
        // Most often one photo changed, or none: the others keep their drafts and cards.
        std::vector<char> same;
        // Stricter than the check in refreshOn: slidesEqual alone lets 1 pass for 1.0, so each
        // strict flag is required too. The list is kept only when no slide differs in any way; two
        // empty lists also count as equal.
        const bool equal = fresh.is_array() && slidesEqual(fresh, *self->slides_, same) &&
                           std::all_of(same.begin(), same.end(), [](char s) { return s != 0; });
        if (!equal) self->replaceSlides(std::move(fresh), &same);
        self->editing_ = false;
        self->notify(!equal);
        // The new list gets a turn to be laid out before the scroll position is restored; an
        // offset applied to the old layout could land on the wrong photo.
        Task<> frame = self->services_.nextFrame();
        co_await std::move(frame);
        if (self && self->open_) Q_EMIT self->scrollRestore(offset.value_or(-1), QString::fromStdString(id));
      }
    }
  } catch (...) {
    if (self && self->open_) self->error_ = QStringLiteral("Could not open or refresh the photo: ") + errorText(std::current_exception());
  }
  if (self && self->open_) {
    // After a success editing_ is already down, so this last telling counts as a visible change
    // only if there is an error. After a failure the flag is still up and has to be lowered here.
    const bool flips = self->editing_;
    self->editing_ = false;
    self->notify(flips || self->error_.has_value());
  }
}

void OverlayKorvel::exportPhotos() { runExport(); }
Task<> OverlayKorvel::runExport() { return exportOn(QPointer<OverlayKorvel>(this)); }

Task<> OverlayKorvel::exportOn(QPointer<OverlayKorvel> self) {
  if (!self || !self->open_ || self->working()) co_return;
  // One telling: the screen under the export's chooser read every card again at each.
  self->error_.reset();
  self->exporting_ = true;
  self->notify();
  try {
    // The press's turn shows the press; the home's busy state and the chooser's page come in the next.
    Task<> turn = self->services_.nextFrame();
    co_await std::move(turn);
    if (!self || !self->open_) co_return;
    Task<> exporting = self->inputs_.exportImages();
    co_await std::move(exporting);
  } catch (...) {
    if (self && self->open_) {
      const QString line = QStringLiteral("Could not export images: ") + errorText(std::current_exception());
      self->error_ = line;
      OverlayKorvelToast t;
      t.type = QStringLiteral("error");
      t.title = QStringLiteral("Export could not finish");
      t.detail = QStringLiteral("Click to inspect error details");
      t.details = line;
      t.duration = std::chrono::milliseconds(4000);
      self->toast(std::move(t));
    }
  }
  if (self && self->open_) {
    self->preparingExport_ = false;
    self->exporting_ = false;
    self->notify();
    // The idle gate was shut while exporting_ was up. The preparer does not watch that flag, so it
    // is asked to look again now.
    self->wake();
  }
}

void OverlayKorvel::copyPostText() { runCopy(); }
Task<> OverlayKorvel::runCopy() { return copyOn(QPointer<OverlayKorvel>(this)); }

Task<> OverlayKorvel::copyOn(QPointer<OverlayKorvel> self) {
  if (!self || !self->open_ || self->working()) co_return;
  self->copying_ = true;
  self->error_.reset();
  self->notify();
  try {
    Task<> opening = self->inputs_.openPostText();
    co_await std::move(opening);
  } catch (...) {
    if (self && self->open_) self->error_ = QStringLiteral("Could not load post text: ") + errorText(std::current_exception());
  }
  if (self && self->open_) {
    self->copying_ = false;
    self->notify();
  }
}

// Stores the id and not the card, so the enlarged photo follows later changes of its slide and
// becomes an empty map if the slide leaves the list. An unknown id, or a slide without an asset,
// changes nothing.
void OverlayKorvel::zoomPhoto(const QString& id) {
  for (const Json& slide : *slides_) {
    if (slideId(slide) == id.toStdString() && !text(slide, "asset").empty()) {
      zoomSlideId_ = id.toStdString();
      notify();
      return;
    }
  }
}

void OverlayKorvel::closeZoom() {
  zoomSlideId_.reset();
  notify();
}

void OverlayKorvel::openOptions() {
  optionsOpen_ = true;
  // Decided once on opening, so the repair row neither appears nor vanishes while the menu is
  // open. chooseOption goes by the same flag.
  optionsRepairShown_ = canRepairPlacement();
  notify();
}

void OverlayKorvel::closeOptions() {
  optionsOpen_ = false;
  notify();
}

void OverlayKorvel::chooseOption(const QString& key) {
  // The state may have changed since the rows were built, so working() and the exportable slides
  // are tested again at the press.
  if (working()) return;
  if (key == QLatin1String("repair-arrow-placement") && optionsRepairShown_) {
    closeOptions();
    repairPlacement();
  } else if (key == QLatin1String("copy-overlay-post-text")) {
    bool exportable = false;
    for (const Json& slide : *slides_) exportable = exportable || canExportSlide(slide);
    if (!exportable) return;
    closeOptions();
    copyPostText();
  }
}

void OverlayKorvel::select(const QString& id) {
  selectedSlideId_ = id.toStdString();
  notify();
}

// ---- Following the task ----

void OverlayKorvel::managedTaskChanged() {
  if (!open_) return;
  notify();
  auto current = task();
  const bool active = current && current->active();
  if (korvelCloud() && active) {
    const std::pair<std::string, std::int64_t> progress{current->requestId.value_or(std::string()), current->saved};
    // Keyed by request and saved count, so repeated signals cause one read for each step: saved
    // counts of 0, 1, 1 and 2 lead to reads at 1 and at 2. With the request id in the key, the
    // first saved draft of another request is not mistaken for progress already seen.
    if (current->saved > 0 && lastSavedProgress_ != progress) {
      lastSavedProgress_ = progress;
      refreshSavedDrafts();
    }
    return;
  }
  if (active) return;
  // Cleared once the task is no longer active, so a later run starts counting afresh. The read
  // that follows brings in what the task saved last.
  lastSavedProgress_.reset();
  refreshSavedDrafts();
}

Task<> OverlayKorvel::refreshSavedDrafts() { return refreshOn(QPointer<OverlayKorvel>(this)); }

Task<> OverlayKorvel::refreshOn(QPointer<OverlayKorvel> self) {
  // refreshing_ lets one read run at a time, as the timer, the task's signals and the end of a
  // plan can all ask for one.
  if (!self || !self->open_ || self->refreshing_ || self->draftRefreshBlocked()) co_return;
  // New slides can rebuild cards under the user's finger, so a refresh shortly after scrolling is
  // left out, not put off.
  if (self->now() - KorvelScrollActivity::clock().lastEvent() < kScrollActivityWindowMs) co_return;
  self->refreshing_ = true;
  try {
    Task<Json> reading = self->inputs_.refreshSlides();
    Json fresh = co_await std::move(reading);
    // The block is tested again because an edit or a repair may have begun during the read;
    // replacing the list under it would mix two states. A failed read is ignored and the shown
    // list stays.
    if (self && self->open_ && !self->draftRefreshBlocked() && fresh.is_array()) {
      std::vector<char> same;
      // Here the loose comparison is enough: a list that differs only as 1 does from 1.0 brings no
      // new cards and no signals.
      if (!slidesEqual(fresh, *self->slides_, same)) {
        self->replaceSlides(std::move(fresh), &same);
        self->notify();
      }
    }
  } catch (...) {
  }
  if (self) self->refreshing_ = false;
}

void OverlayKorvel::replaceSlides(Json fresh, const std::vector<char>* same) {
  // The old list must live until restoreDrafts returns, as that compares slides with it and
  // drafts_ still points into it. `same`, if given, must have been worked out against this very
  // list, place by place.
  std::shared_ptr<const Json> previous = std::move(slides_);
  slides_ = std::make_shared<const Json>(fresh.is_array() ? std::move(fresh) : Json::array());
  restoreDrafts(previous, same);
  // Freeing 20 drafts of 256 callouts costs the UI thread about a millisecond; nothing refers to the
  // old list any more (restoreDrafts moved every draft off it).
  if (previous && !previous->empty()) {
    QThreadPool::globalInstance()->start([list = std::move(previous)]() mutable { list.reset(); });
  }
}

// Brings drafts_ in line with slides_ while reading as few drafts as possible: an unchanged slide
// keeps its result, a changed or repeated one is read again, and a draft whose slide has left is
// kept as a copy.
void OverlayKorvel::restoreDrafts(const std::shared_ptr<const Json>& previous, const std::vector<char>* same) {
  // Cards are built from slides_ and drafts_, and both are new after this, so the cached ones must
  // go.
  cardCache_.reset();
  const Json& list = *slides_;
  // The slide each id had before; null where two slides shared it, as which one an entry came from
  // is then unknown and the draft is read again.
  std::map<std::string, const Json*> before;
  if (previous && previous != slides_ && previous->is_array()) {
    for (const Json& slide : *previous) {
      auto [at, added] = before.emplace(slideId(slide), &slide);
      if (!added) at->second = nullptr;
    }
  }
  // An id that occurs twice in the new list is never taken as unchanged, because drafts_ has a
  // single place for both slides.
  std::map<std::string, int> shown;
  for (const Json& slide : list) ++shown[slideId(slide)];
  const auto layersOf = [this](const Json& slide) {
    // An aliasing pointer: it points at the layers inside the list but shares ownership of the
    // whole list. No callouts are copied, and in return a single draft left on an old list keeps
    // all of that list in memory.
    return std::shared_ptr<const Json>(slides_, &field(field(slide, "overlay_draft"), "layers"));
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& slide = list[i];
    const std::string id = slideId(slide);
    const auto was = before.find(id);
    bool unchanged = false;
    if (was != before.end() && was->second && shown[id] == 1) {
      // A set flag means strict equality with the slide at the same place before, which saves the
      // field-by-field comparison. Slides that moved have no such flag and are compared by id
      // below.
      unchanged = same && i < same->size() && (*same)[i];
      if (!unchanged) {
        const Json& old = *was->second;
        // The draft reader looks at these three only. Compared strictly (1 is not 1.0), as the
        // reader itself tells them apart.
        unchanged = text(old, "asset") == text(slide, "asset") &&
                    korvelJsonValuesEqual(field(old, "overlay"), field(slide, "overlay")) &&
                    korvelJsonValuesEqual(field(old, "overlay_draft"), field(slide, "overlay_draft"));
      }
    }
    // No entry is added if there was none: the draft could not be read before, and the same data
    // would not read differently now.
    if (unchanged) {
      // It keeps what it gave, now read from this list.
      if (auto kept = drafts_.find(id); kept != drafts_.end()) kept->second = layersOf(slide);
      continue;
    }
    if (currentOverlayDraftCallouts(slide)) {
      drafts_[id] = layersOf(slide);
    } else {
      drafts_.erase(id);
    }
  }
  // Entries of slides that left the list stay, as copies of their own so the old list can go.
  if (previous) {
    for (auto& [id, layers] : drafts_) {
      // If neither pointer is ordered before the other, both share one owner, so this draft still
      // hangs on the old list. Ids still shown were pointed at the new list or erased above, and
      // drafts copied on an earlier pass have an owner of their own; both are skipped.
      if (shown.count(id) || layers.owner_before(previous) || previous.owner_before(layers)) continue;
      layers = std::make_shared<const Json>(*layers);
    }
  }
  if (inputs_.exportPreparer && open_) inputs_.exportPreparer->update(*slides_);
}

// ---- Questions ----

Task<bool> OverlayKorvel::ask(QString kind) {
  // Only one question can be open: an earlier one is cancelled, and whoever waited for it goes on
  // as after a "Cancel".
  finishQuestion(std::nullopt);
  auto question = std::make_shared<Question>();
  pending_ = question;
  question_ = kind;
  notify();
  // After this wait nothing here touches the object, which may be gone by then; the question
  // itself is kept alive by the local pointer. askChooser does need the object afterwards and so
  // holds a QPointer.
  Task<std::optional<QString>> waiting = question->answer.wait();
  std::optional<QString> answer = co_await std::move(waiting);
  co_return answer.has_value() && *answer == QLatin1String("yes");
}

Task<std::optional<std::string>> OverlayKorvel::askNotes(int engine, int count) {
  finishQuestion(std::nullopt);
  auto question = std::make_shared<Question>();
  pending_ = question;
  question_ = QStringLiteral("notes");
  notesEngine_ = engine;
  notesPhotoCount_ = count;
  notify();
  Task<std::optional<QString>> waiting = question->answer.wait();
  std::optional<QString> answer = co_await std::move(waiting);
  // No value means cancelled and stops the plan; an empty text is an answer and lets the plan go
  // on without notes.
  if (!answer) co_return std::nullopt;
  std::optional<std::string> notes = answer->toStdString();
  co_return notes;
}

Task<std::optional<std::vector<std::string>>> OverlayKorvel::askChooser(std::vector<std::string> candidates) {
  finishQuestion(std::nullopt);
  auto question = std::make_shared<Question>();
  pending_ = question;
  question_ = QStringLiteral("chooser");
  candidates_ = candidates;
  chosen_.clear();
  // Ticks the first photos up to the limit, so confirming at once already gives a valid choice.
  for (std::size_t i = 0; i < candidates.size() && i < std::size_t(kOverlayPlanMaxPhotos); ++i) chosen_.insert(candidates[i]);
  notify();
  QPointer<OverlayKorvel> self(this);
  Task<std::optional<QString>> waiting = question->answer.wait();
  std::optional<QString> answer = co_await std::move(waiting);
  if (!answer || !self) co_return std::nullopt;
  std::optional<std::vector<std::string>> chosen = self->chosenOrder();
  co_return chosen;
}

// Gives the ticked photos in the order of the candidates, whatever order they were ticked in:
// candidates 10, 9 and 2 with 2 and 10 ticked give 10, 2. The reference is to a buffer that the
// next call overwrites, so copy it if it has to last.
const std::vector<std::string>& OverlayKorvel::chosenOrder() const {
  chosenOrder_.clear();
  for (const std::string& id : candidates_) {
    if (chosen_.count(id)) chosenOrder_.push_back(id);
  }
  return chosenOrder_;
}

void OverlayKorvel::finishQuestion(std::optional<QString> answer) {
  // The question is taken out first, so a call that comes back here through notify() finds none
  // and no answer is given twice. The view is cleared before the answer is completed, because the
  // waiting coroutine may put its next question at once and clearing later would wipe that one.
  std::shared_ptr<Question> question = std::move(pending_);
  pending_.reset();
  if (!question) return;
  question_.clear();
  notify();
  question->answer.complete(std::move(answer));
}

void OverlayKorvel::answer(bool yes) {
  // A chooser with nothing ticked cannot be confirmed and stays open.
  if (question_ == QLatin1String("chooser") && yes && chosen_.empty()) return;
  finishQuestion(yes ? std::optional<QString>(QStringLiteral("yes")) : std::nullopt);
}

void OverlayKorvel::answerNotes(const QString& notes) {
  if (question_ != QLatin1String("notes")) return;
  finishQuestion(notes);
}

void OverlayKorvel::toggleChoice(const QString& id) {
  if (question_ != QLatin1String("chooser")) return;
  const std::string key = id.toStdString();
  if (chosen_.count(key)) {
    chosen_.erase(key);
  } else if (chosen_.size() < std::size_t(kOverlayPlanMaxPhotos) &&
             std::find(candidates_.begin(), candidates_.end(), key) != candidates_.end()) {
    chosen_.insert(key);
  }
  notify();
}

QString OverlayKorvel::questionTitle() const {
  if (question_ == QLatin1String("approval")) return QStringLiteral("Approve photos for this plan?");
  if (question_ == QLatin1String("newPlan")) return QStringLiteral("Start a new AI plan?");
  if (question_ == QLatin1String("chooser")) {
    return QStringLiteral("Choose photos (%1/%2)").arg(chosen_.size()).arg(kOverlayPlanMaxPhotos);
  }
  return {};
}

QString OverlayKorvel::questionText() const {
  if (question_ == QLatin1String("approval")) {
    return QStringLiteral("Use the %1 selected photos for Text & Arrows and mark them approved.").arg(notesPhotoCount_);
  }
  if (question_ == QLatin1String("newPlan")) {
    return korvelCloud() ? QStringLiteral("This uses your current Text & Arrows settings and may use another credit. "
                                          "New drafts replace the previous layouts as they save.")
                         : QStringLiteral("The previous request and any saved drafts stay on their original device. It "
                                          "may still finish there and may have been billed. A new plan uses the "
                                          "available processor and can charge again. Newer edits are preserved if "
                                          "the devices reconnect.");
  }
  return {};
}

QString OverlayKorvel::questionNo() const {
  if (question_ == QLatin1String("newPlan")) return QStringLiteral("Keep recovering");
  return QStringLiteral("Cancel");
}

QString OverlayKorvel::questionYes() const {
  if (question_ == QLatin1String("approval")) return QStringLiteral("Approve and continue");
  if (question_ == QLatin1String("newPlan")) return QStringLiteral("Start new AI plan");
  if (question_ == QLatin1String("chooser")) return QStringLiteral("Plan selected photos");
  return {};
}

QVariantList OverlayKorvel::chooserRows() const {
  QVariantList rows;
  if (question_ != QLatin1String("chooser")) return rows;
  for (const std::string& id : candidates_) {
    std::size_t position = 0;
    // The label uses the place in the whole slide list and not among the rows, so it agrees with
    // the numbers on the cards: if the first of three photos is unfinished, the rows read "Photo
    // 2" and "Photo 3".
    for (std::size_t i = 0; i < slides_->size(); ++i) {
      if (slideId((*slides_)[i]) == id) position = i + 1;
    }
    rows.push_back(QVariantMap{{QStringLiteral("id"), QString::fromStdString(id)},
                               {QStringLiteral("label"), QStringLiteral("Photo %1").arg(position)},
                               {QStringLiteral("checked"), chosen_.count(id) > 0}});
  }
  return rows;
}

// ---- Preparer gates ----

bool OverlayKorvel::visibleGate() const { return open_ && foreground_ && routeCurrent_; }

// Background rendering may run only if the screen shows, none of its own work or any callout
// fitting runs, no lease is active and the last scroll is at least one full window ago.
bool OverlayKorvel::idleGate() const {
  return visibleGate() && !working() && !services_.fitRunning() && !services_.leaseActive() &&
         now() - KorvelScrollActivity::clock().lastEvent() >= kScrollActivityWindowMs;
}

void OverlayKorvel::installGates() {
  if (!inputs_.exportPreparer) return;
  // The preparer is shared and keeps these functions, so they hold the screen weakly and answer
  // false once it is gone.
  QPointer<OverlayKorvel> self(this);
  inputs_.exportPreparer->visible = [self] { return self && self->visibleGate(); };
  inputs_.exportPreparer->idle = [self] { return self && self->idleGate(); };
}

void OverlayKorvel::wake() {
  if (open_ && inputs_.exportPreparer) inputs_.exportPreparer->wake();
}

void OverlayKorvel::pointerActivity() {
  // Any pointer activity counts as scrolling, so it also holds off refreshOn and the idle gate,
  // besides pushing back the next render.
  KorvelScrollActivity::noteScroll();
  if (open_ && inputs_.exportPreparer) inputs_.exportPreparer->interacted();
}

void OverlayKorvel::frameTiming(qint64 buildUs, qint64 rasterUs) {
  if (!open_ || !foreground_) return;
  const double rate = refreshRate_ > 0 ? refreshRate_ : 60.0;
  // The time for one frame in microseconds. At 60 Hz it is about 16,667, so rendering is pushed
  // back above 25,000. Build and raster are judged apart: 20,000 each does not count as slow,
  // 26,000 for either one does. An unknown refresh rate is taken as 60.
  const double budget = 1'000'000.0 / rate;
  if (double(buildUs) > 1.5 * budget || double(rasterUs) > 1.5 * budget) {
    if (inputs_.exportPreparer) inputs_.exportPreparer->interacted(kOverlaySlowFrameDelay);
  }
}

void OverlayKorvel::memoryPressure() {
  if (open_ && inputs_.exportPreparer) inputs_.exportPreparer->interacted(kOverlayMemoryPressureDelay);
}

void OverlayKorvel::setApplicationActive(bool active) {
  foreground_ = active;
  wake();
}

void OverlayKorvel::setRouteCurrent(bool current) {
  routeCurrent_ = current;
  installGates();
  wake();
}

void OverlayKorvel::layoutSettingChanged() {
  installGates();
  notify();
  wake();
}

void OverlayKorvel::afterBuild() { wake(); }

// ---- View values ----

double OverlayKorvel::sidePadding(double width, bool horizontal) {
  // Centres a column of 1000 with at least 20 on each side: a width of 1400 gives 200, while 1030
  // would give 15 and so gets 20.
  return horizontal ? 20.0 : std::max(20.0, (width - 1000.0) / 2.0);
}

QStringList OverlayKorvel::stepLabels() const {
  return services_.stepLabels ? services_.stepLabels(services_.productFirst()) : QStringList();
}

bool OverlayKorvel::horizontal() const { return services_.productFirst() && !slides_->empty(); }

// One card, with the same precedence throughout: a draft, then saved layers, then the plain photo.
// An unfinished slide reads "Pending" even with a draft, though its icon then shows that text
// exists.
QVariantMap OverlayKorvel::cardOf(const Json& slide, std::size_t index) const {
  const std::string id = slideId(slide);
  const bool finished = isFinished(slide);
  const auto found = drafts_.find(id);
  const bool saved = hasSavedOverlay(slide);
  // A draft without callouts over a photo that has no saved text is the original photo: what a
  // discarded edit of a plain photo leaves.
  const auto draft = found != drafts_.end() && (saved || !found->second->empty()) ? found : drafts_.end();
  // An empty draft still counts if the photo has saved text: the user has removed every callout,
  // and the card must show the photo bare instead of bringing the saved layers back.
  const bool hasDraft = draft != drafts_.end();
  const std::string asset = text(slide, "asset");
  QVariantMap card;
  card[QStringLiteral("id")] = QString::fromStdString(id);
  card[QStringLiteral("number")] = number(index);
  card[QStringLiteral("title")] = slideTitle(slide);
  card[QStringLiteral("heading")] = number(index) + QStringLiteral("  ") + slideTitle(slide);
  card[QStringLiteral("finished")] = finished;
  card[QStringLiteral("hasDraft")] = hasDraft;
  QString pill, icon, tone, line;
  if (!finished) {
    pill = QStringLiteral("Pending");
    icon = hasDraft || saved ? QStringLiteral("check_circle") : QStringLiteral("text_fields");
    tone = QStringLiteral("neutral");
    line = QStringLiteral("Generate this photo before adding text.");
  } else if (hasDraft || saved) {
    pill = QStringLiteral("Text ready");
    icon = QStringLiteral("check_circle");
    tone = QStringLiteral("success");
  } else {
    pill = QStringLiteral("Original");
    icon = QStringLiteral("text_fields");
    tone = QStringLiteral("primary");
  }
  if (finished) {
    if (hasDraft) {
      line = QStringLiteral("Draft saved · %1 · included in export")
                 .arg(countOf(qsizetype(draft->second->size()), QStringLiteral("callout")));
    } else if (saved) {
      line = QStringLiteral("Saved text & arrows · ready to export");
    } else {
      line = QStringLiteral("Original photo · ready for text and arrows");
    }
  }
  card[QStringLiteral("pillLabel")] = pill;
  card[QStringLiteral("pillIcon")] = icon;
  card[QStringLiteral("pillTone")] = tone;
  card[QStringLiteral("statusLine")] = line;
  card[QStringLiteral("enlargeEnabled")] = !asset.empty();
  // Whether the photo can open; the screen's `working` holds every photo back while work runs, so
  // a busy flip tells one value instead of every card (each card's preview and photo read it all again).
  card[QStringLiteral("tappable")] = finished;
  card[QStringLiteral("editLabel")] =
      QStringLiteral("Edit photo %1. Click to edit text and arrows.").arg(index + 1);
  card[QStringLiteral("tag")] = QString::fromStdString(reviewPhotoEditorTag(inputs_.projectId, slide).key());
  // The preview: the draft, else the saved layers of this very photo, else the display image.
  QString source;
  QString layers = QStringLiteral("[]");
  QString previewKey;
  std::optional<QString> shown;
  if (hasDraft) {
    // A current draft has passed the draft reader already.
    shown = QString::fromStdString(draft->second->dump());
    previewKey = QStringLiteral("draft-preview-") + QString::fromStdString(id);
  }
  const Json& overlay = field(slide, "overlay");
  // Layers placed on another image would sit in the wrong spots, so they are used only if they
  // were made for the asset shown now.
  if (!shown && overlay.is_object() && !asset.empty() && text(overlay, "source_asset") == asset) {
    shown = layersText(field(overlay, "layers"));
  }
  if (shown) {
    layers = *shown;
    // With layers to draw the source is the plain asset, since the view puts the callouts on top.
    // Only without layers is the display image used.
    source = inputs_.photoBuilder ? inputs_.photoBuilder(asset) : QString();
  } else {
    std::optional<std::string> display;
    try {
      display = displayAsset(slide);
    } catch (const std::exception&) {
      // Choosing the display image can throw; the card then falls back to the asset, and without
      // one its source stays empty.
      display = asset.empty() ? std::nullopt : std::optional<std::string>(asset);
    }
    if (display && inputs_.photoBuilder) source = inputs_.photoBuilder(*display);
    previewKey.clear();
  }
  card[QStringLiteral("source")] = source;
  card[QStringLiteral("layersJson")] = layers;
  card[QStringLiteral("previewKey")] = previewKey;
  return card;
}

QVariantList OverlayKorvel::cards() const {
  // Built on first use and kept until restoreDrafts drops it. A card may therefore depend only on
  // the slides, the drafts and inputs that do not change: a busy flag read in cardOf would go
  // stale here.
  if (!cardCache_) {
    QVariantList built;
    built.reserve(qsizetype(slides_->size()));
    for (std::size_t i = 0; i < slides_->size(); ++i) built.push_back(cardOf((*slides_)[i], i));
    cardCache_ = std::move(built);
  }
  return *cardCache_;
}

QVariantMap OverlayKorvel::card(const std::string& id) const {
  for (std::size_t i = 0; i < slides_->size(); ++i) {
    if (slideId((*slides_)[i]) == id) return cardOf((*slides_)[i], i);
  }
  return {};
}

// A selection that has left the list, or was never in it, falls back to the first photo; -1 is
// returned only for an empty list.
int OverlayKorvel::selectedIndex() const {
  for (std::size_t i = 0; i < slides_->size(); ++i) {
    if (selectedSlideId_ && slideId((*slides_)[i]) == *selectedSlideId_) return int(i);
  }
  return slides_->empty() ? -1 : 0;
}

QString OverlayKorvel::selectedTitle() const {
  const int index = selectedIndex();
  if (index < 0) return {};
  return number(std::size_t(index)) + QStringLiteral("  ") + slideTitle((*slides_)[std::size_t(index)]);
}

QString OverlayKorvel::badgeLabel() const {
  auto current = task();
  if (!current || !current->requestId) return {};
  const std::string kind = processingDeviceKind(Json(current->executionTarget));
  if (current->runsRemotely && kind == "nas") return QStringLiteral("NAS");
  if (current->runsRemotely && kind == "pc") return QStringLiteral("PC");
  return QStringLiteral("Local");
}

QString OverlayKorvel::badgeDescription() const {
  auto current = task();
  if (!current || !current->requestId) return {};
  return QStringLiteral("Saved text request: ") + QString::fromStdString(current->executionTarget) +
         QStringLiteral(". Status: ") + QString::fromStdString(current->statusLabel()) +
         QStringLiteral(". Changing connections does not move this request.");
}

// Tests the same cases as planControl, so the button names what a press will do. A change to one
// of planControl, planShortLabel and planLongLabel has to be made in all three.
QString OverlayKorvel::planShortLabel() const {
  auto current = task();
  if (managedPlanning()) return QStringLiteral("Planning…");
  if (needsFreshCloudPlan()) return QStringLiteral("Start new plan");
  if (canApplyPreviousPlan()) return QStringLiteral("Apply saved plan");
  if (recoveringTask()) return QStringLiteral("Recover plan");
  if (current && (current->status == "completed" || current->status == "review")) return QStringLiteral("Plan again…");
  return QStringLiteral("Plan text");
}

QString OverlayKorvel::planLongLabel() const {
  auto current = task();
  if (managedPlanning()) return QStringLiteral("Planning text & placement…");
  if (needsFreshCloudPlan()) return QStringLiteral("Start a new AI plan");
  if (canApplyPreviousPlan()) return QStringLiteral("Apply saved text plan");
  if (recoveringTask()) return QStringLiteral("Recover saved text plan");
  if (current && (current->status == "completed" || current->status == "review")) return QStringLiteral("Plan text again…");
  return QStringLiteral("Plan text for finished photos");
}

QString OverlayKorvel::exportLabel() const {
  return exporting_ ? QStringLiteral("Exporting…") : QStringLiteral("Export images");
}

bool OverlayKorvel::exportEnabled() const {
  if (working()) return false;
  for (const Json& slide : *slides_) {
    if (canExportSlide(slide)) return true;
  }
  return false;
}

QString OverlayKorvel::moreOptionsLabel() const {
  return repairing_ ? QStringLiteral("Repairing arrow placement…") : QStringLiteral("More options");
}

QString OverlayKorvel::progressLine() const {
  auto current = task();
  if (!current || !current->active()) return {};
  OverlayPlanningFeedback feedback;
  feedback.phase = current->phase;
  feedback.total = current->total;
  feedback.checked = current->completed;
  feedback.saved = current->saved;
  feedback.currentPhotoTitle = current->currentPhotoTitle;
  feedback.savesTogether = false;
  return QString::fromStdString(feedback.line());
}

QString OverlayKorvel::statusSentence() const {
  auto current = task();
  if (!current) return {};
  if (current->active()) {
    // Tested before the remote case, because the place where the task will run is still being
    // settled in this state.
    if (current->status == "preparing") {
      return QStringLiteral(
          "Checking where this project will run. You can use other screens; progress stays with this slideshow.");
    }
    if (current->runsRemotely) {
      return QString::fromStdString(current->executionTarget) +
             QStringLiteral(" is processing this slideshow. You can leave this screen, create another project, or "
                            "close the app. Reconnect later to collect the saved layouts.");
    }
    return QStringLiteral(
        "Processing on this device. You can use other screens, but keep the app open and the screen awake until "
        "drafts are saved; the phone may suspend AI requests in the background.");
  }
  // For a task that is not active: the error and then the detail, joined by a space. An empty part
  // is left out, so no stray space appears.
  QStringList parts;
  if (current->error && !current->error->empty()) parts << QString::fromStdString(*current->error);
  if (!current->detail.empty()) parts << QString::fromStdString(current->detail);
  return parts.join(QLatin1Char(' '));
}

bool OverlayKorvel::newPlanShown() const {
  // Hidden when the main control already starts a fresh plan itself, as the screen would otherwise
  // offer the same action twice.
  return (canOfferNewPlan() || canApplyPreviousPlan()) && !needsFreshCloudPlan();
}

QString OverlayKorvel::aboutText() const {
  return QStringLiteral(
      "AI plans at least two same-size callouts per photo and two feature arrows on the first. Drafts save "
      "automatically and are included in exports. Open any photo to refine it; originals stay untouched.");
}

QVariantList OverlayKorvel::optionRows() const {
  QVariantList rows;
  const bool busy = working();
  // Uses the flag taken when the menu was opened, not the present state, so the row stays in place
  // and is only disabled while work is running.
  if (optionsRepairShown_) {
    rows.push_back(QVariantMap{{QStringLiteral("key"), QStringLiteral("repair-arrow-placement")},
                               {QStringLiteral("label"), QStringLiteral("Repair arrow placement · No credits")},
                               {QStringLiteral("icon"), QStringLiteral("auto_fix_high")},
                               {QStringLiteral("enabled"), !busy},
                               {QStringLiteral("reason"), controlReason()}});
  }
  bool exportable = false;
  for (const Json& slide : *slides_) exportable = exportable || canExportSlide(slide);
  rows.push_back(QVariantMap{{QStringLiteral("key"), QStringLiteral("copy-overlay-post-text")},
                             {QStringLiteral("label"), QStringLiteral("Copy post text")},
                             {QStringLiteral("icon"), QStringLiteral("content_copy")},
                             {QStringLiteral("enabled"), !busy && exportable},
                             {QStringLiteral("reason"), busy ? controlReason()
                                                             : QStringLiteral("Finish at least one photo first.")}});
  return rows;
}

QVariantMap OverlayKorvel::zoomCard() const { return zoomSlideId_ ? card(*zoomSlideId_) : QVariantMap(); }

QString OverlayKorvel::zoomTitle() const {
  if (!zoomSlideId_) return {};
  return drafts_.count(*zoomSlideId_) ? QStringLiteral("Saved draft · included in export")
                                      : QStringLiteral("Photo preview");
}

}  // namespace korvel
