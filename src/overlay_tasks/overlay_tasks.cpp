/*
 * Keeps the text-plan tasks of the current workspace and carries each one from its start, through
 * its run, to recovery after a restart. A start is checked, saved and then run; a recovery first
 * finds the request it belongs to and then enters the same run path. Pending starts, runs and
 * recoveries sit in maps under "workspace|projectId", so a later caller usually waits on the
 * pending operation instead of beginning a second one. The shared state is held by the coroutines
 * themselves and can outlive the public object. The saved list must be restored before a start or
 * recovery reads it, and code that wakes from a wait checks the workspace again, since the account
 * may have changed meanwhile.
 */
#include "overlay_tasks/overlay_tasks.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/format_exception.h"
#include "base/canonical_json.h"
#include "base/json.h"
#include "base/korvel_path.h"
#include "base/overlay_task_errors.h"
#include "base/shared_operation.h"
#include "base/text_units.h"
#include "overlay/model/slide_overlay.h"
#include "overlay_tasks/overlay_task_detail.h"
#include "overlay_tasks/overlay_request_client.h"
#include "overlay_tasks/overlay_settings.h"
#include "store/storage_worker.h"
#include "views/live_progress.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace korvel {

namespace t = overlay_task_texts;

namespace {

using Operation = SharedOperation<void>;

// changed() leaves a waiting timer alone, so all changes within these 16 ms end in one notified
// signal.
constexpr Duration kNotifyDelay = std::chrono::milliseconds(16);
constexpr std::size_t kMaxPhotos = 20;
constexpr std::size_t kMaxNotes = 650;

// The set drops repeats, so {a, b, a} gives 2 against 3 and is refused. An empty list counts as
// distinct, which is why callers test for emptiness themselves.
bool distinct(const std::vector<std::string>& ids) {
  return std::set<std::string>(ids.begin(), ids.end()).size() == ids.size();
}

// A name that is a string wins even when it is empty; the product title is looked at only when the
// name is missing or of another type.
std::string projectTitle(const Json& project) {
  if (field(project, "name").is_string()) return text(project, "name");
  const Json& title = field(field(project, "product"), "title");
  if (title.is_string()) return title.get<std::string>();
  return "Slideshow";
}

// One slide without layers is enough for false, and a project without slides is false too, so it
// is never offered as a sample that shows callouts.
bool everySlideCalledOut(const Json& project) {
  const Json& slides = arr(field(project, "slides"));
  if (slides.empty()) return false;
  for (const Json& slide : slides) {
    const Json& overlay = field(slide, "overlay");
    if (!overlay.is_object() || arr(field(overlay, "layers")).empty()) return false;
  }
  return true;
}

// The project list the back end holds, for the refusal's pointer; none when it cannot be read.
Task<Json> libraryFor(std::shared_ptr<KorvelApi> api) {
  try {
    auto listing = api->get("/projects");
    Json list = co_await std::move(listing);
    co_return list;
  } catch (...) {
    // The empty list keeps the refusal itself available: demoPlanRefusal then finds no sample to
    // point to and returns its plain text.
    co_return Json::array();
  }
}

}  // namespace

// Returns nothing for a project that is not a demo, which means planning may go on. For a demo the
// order matters: its own callouts come first, then the first demo in the library that has a string
// name and layers on all its slides, then the bare refusal.
std::optional<std::string> demoPlanRefusal(const Json& project, const Json& library) {
  if (field(project, "demo") != Json(true)) return std::nullopt;
  if (everySlideCalledOut(project))
    return std::string(t::kDemoPlansNoText) + " This sample already shows its callouts: tap a photo to edit them.";
  for (const Json& other : arr(library)) {
    if (field(other, "demo") != Json(true) || !everySlideCalledOut(other) || !field(other, "name").is_string()) continue;
    return std::string(t::kDemoPlansNoText) + " Open \u201c" + text(other, "name") +
           "\u201d from the home to see a slideshow with callouts and arrows.";
  }
  return std::string(t::kDemoPlansNoText);
}

struct OverlayTasks::State final : OverlayRunHost, std::enable_shared_from_this<OverlayTasks::State> {
  // One pending operation of a key; the token tells a finished operation's cleanup whether the
  // entry is still its own.
  struct Pending {
    std::uint64_t token = 0;
    std::shared_ptr<Operation> operation;
  };
  using Tasks = std::vector<std::pair<std::string, std::shared_ptr<OverlayTask>>>;

  std::shared_ptr<KorvelApi> api_;
  Options options;
  // Taken once at construction and not renewed. When the preference scope moves to a new
  // generation, current() turns false for good, and steps that wake later stop instead of writing
  // into another scope.
  std::int64_t generation = KorvelPreferenceScope::generation();
  bool disposed = false;
  // A vector, not a map, so tasks keep the order in which they were added; put() replaces an entry
  // in its place. The key is always the task's own workspace and project id joined by "|", and
  // restoreOn refuses saved entries where the two differ.
  Tasks taskByKey;
  std::map<std::string, Pending> starting;
  // Marks those keys in starting whose start is a replan. scheduleStart and queueRecovery need the
  // difference, because a replan may be joined in places where a plain start must not be, and the
  // other way round.
  std::set<std::string> replanning;
  std::map<std::string, Pending> running;
  std::map<std::string, Pending> recovering;
  std::map<std::string, std::shared_ptr<OverlayRequestClient>> clients;
  // The last save in the queue. A new save waits for this one before it writes, then takes its
  // place here.
  std::shared_ptr<Operation> saveChain;
  // The saved text while the store shares its buffer: see saveStep.
  std::shared_ptr<QString> heldText = std::make_shared<QString>();
  // Kept after it has finished, so the stored text is read once and later callers wait on an
  // operation that is already done.
  std::shared_ptr<Operation> restoring;
  std::unique_ptr<Timer> notifyTimer;
  // Doubles as the pause switch: while it is set, starts and recoveries throw, and resuming and
  // scanning return without doing anything. The first reason stands; later ones are ignored.
  std::optional<std::string> restoreError;
  // Keys whose active progress has been published. It lets changed() publish the end of a run
  // once: the first inactive pass erases the key and publishes, and later passes find nothing to
  // erase and skip the task.
  std::set<std::string> published;
  // Recovery back-off per key (monotonic times), and the discovery scan.
  std::map<std::string, Duration> nextRecoveryAt;
  std::map<std::string, int> recoveryAttempts;
  std::shared_ptr<Operation> scan;
  std::shared_ptr<Operation> forcedScan;
  // Set when a scan begins, not when it ends, so a scan that fails also counts towards the
  // interval.
  std::optional<Duration> lastScanAt;
  QPointer<OverlayTasks> owner;
  // Raised before use, so the first token is 1 and the 0 of an empty Pending never matches a real
  // step.
  std::uint64_t nextToken = 0;
  // Steps that ended before their entry was put in place (a step may end inside its own call).
  std::set<std::uint64_t> ended;

  bool current() const override { return !disposed && generation == KorvelPreferenceScope::generation(); }
  std::string workspace() const override { return overlayWorkspaceKey(*api_); }
  std::shared_ptr<KorvelApi> api() const override { return api_; }
  void changed() override {
    if (owner) owner->changed();
  }
  Task<> save() override;
  void pause(std::string reason) override {
    if (restoreError) return;
    restoreError = std::move(reason);
    changed();
  }
  std::shared_ptr<OverlayRequestClient> client(const OverlayTask& task) override {
    return client(task.workspace + "|" + task.projectId, task.projectId);
  }
  // Compares the object, not the key: a run whose task has since been replaced by a newer one
  // under the same key removes nothing.
  void forget(const OverlayTask& task) override {
    std::erase_if(taskByKey, [&](const auto& entry) { return entry.second.get() == &task; });
  }

  std::shared_ptr<OverlayTask> find(const std::string& key) const {
    for (const auto& [k, task] : taskByKey) {
      if (k == key) return task;
    }
    return nullptr;
  }
  void put(const std::string& key, std::shared_ptr<OverlayTask> task) {
    for (auto& entry : taskByKey) {
      if (entry.first == key) {
        entry.second = std::move(task);
        return;
      }
    }
    taskByKey.emplace_back(key, std::move(task));
  }
  void forgetBackoff(const std::string& key) {
    nextRecoveryAt.erase(key);
    recoveryAttempts.erase(key);
  }
  bool busy(const std::string& key) const {
    return starting.contains(key) || running.contains(key) || recovering.contains(key);
  }

  // Makes room for one more task: idle completed tasks go, other workspaces' first, then the
  // oldest. False when none can go.
  bool makeRoom(std::size_t limit, Tasks* dropped = nullptr) {
    // The loop ends below the limit, so the limit is one more than what may stay. With limit 3 and
    // 3 tasks one goes and a new one fits; restoreOn passes the cap plus one because a list
    // exactly at the cap is allowed.
    while (taskByKey.size() >= limit) {
      const std::string here = workspace();
      auto best = taskByKey.end();
      for (auto it = taskByKey.begin(); it != taskByKey.end(); ++it) {
        // A task that is not completed, or whose key still has a start, run or recovery pending,
        // is never dropped, however full the list is.
        if (it->second->status != "completed" || busy(it->first)) continue;
        if (best == taskByKey.end()) {
          best = it;
          continue;
        }
        const bool otherIt = it->second->workspace != here;
        const bool otherBest = best->second->workspace != here;
        // Workspace decides before age. With a task of this workspace from day 1 and two of
        // another from days 5 and 3, the day 5 task replaces day 1 because it is foreign, and day
        // 3 then replaces day 5 because it is older.
        if (otherIt != otherBest ? otherIt : it->second->createdAt < best->second->createdAt) best = it;
      }
      if (best == taskByKey.end()) return false;
      if (dropped) dropped->push_back(*best);
      taskByKey.erase(best);
    }
    return true;
  }

  std::shared_ptr<OverlayRequestClient> client(const std::string& key, const std::string& projectId) {
    auto& made = clients[key];
    // One client per key, made at first use and shared by start, recovery, scan and clientFor, so
    // a request adopted during recovery is known to the run that follows.
    if (!made) made = OverlayRequestClient::create(api_, projectId, options.preferences);
    return made;
  }
};

namespace {

using State = OverlayTasks::State;

Task<> saveStep(std::shared_ptr<Operation> previous, std::shared_ptr<SharedOperation<QString>> encoded,
                KorvelPreferencesOpener preferences, std::shared_ptr<QString> held,
                std::function<void(QString)> release) {
  // Encoding has already been asked for by save(); only the writes are put in line here. Without
  // this wait an older snapshot that was slow to encode could overwrite a newer one.
  if (previous) {
    try {
      auto waiting = previous->wait();
      co_await std::move(waiting);
    } catch (...) {
      // The chain goes on after a failed save; its caller got that failure.
    }
  }
  QString text;
  {
    auto encoding = encoded->wait();
    text = co_await std::move(encoding);
  }
  encoded.reset();
  bool written = false;
  {
    auto writing = preferences()->setString(kOverlayTasksKey, text);
    written = co_await std::move(writing);
  }
  // A full account's text is tens of MB, and freeing that much here holds the UI thread for
  // milliseconds. A store that shares the buffer drops the previous text at this write: the
  // reference kept from the last save makes the storage worker's release the last one. Whether
  // the store shares the new text shows once this turn's frames have let go of it: a store with
  // its own copy leaves ours alone, and it goes to the release then.
  QString replaced = std::exchange(*held, std::move(text));
  if (!replaced.isEmpty()) release(std::move(replaced));
  // Without an application object there is no event queue to put the check on, so the text stays
  // held until the next save replaces it.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    auto check = [held, release] {
      if (held->isDetached()) release(std::exchange(*held, QString()));
    };
    QMetaObject::invokeMethod(app, std::move(check), Qt::QueuedConnection);
  }
  // Thrown last, so the held text has been swapped even when the store refuses the write. The next
  // save ignores this failure and writes a whole snapshot of its own, so one refused write does
  // not stop the chain.
  if (!written) throw ApiException(t::kSaveFailed);
}

// Snapshot now, build the JSON and encode it on the worker, write after every earlier save. The
// snapshot copies the tasks (their maps share their entries, so this is cheap) and is never
// changed again, so the worker may read it while the run changes the tasks.
Task<> save(std::shared_ptr<State> s) {
  auto snapshot = std::make_shared<std::vector<std::pair<std::string, OverlayTask>>>();
  snapshot->reserve(s->taskByKey.size());
  for (const auto& [key, task] : s->taskByKey) snapshot->emplace_back(key, *task);
  std::function<Json()> build = [snapshot = std::shared_ptr<const std::vector<std::pair<std::string, OverlayTask>>>(
                                     std::move(snapshot))] {
    return overlayTasksJson(*snapshot, [](const OverlayTask& task) -> const OverlayTask& { return task; });
  };
  auto encoded = std::make_shared<SharedOperation<QString>>(s->options.encode(std::move(build)));
  auto step = std::make_shared<Operation>(
      saveStep(s->saveChain, std::move(encoded), s->options.preferences, s->heldText, s->options.release));
  // This function is not a coroutine and does not suspend between reading saveChain above and
  // replacing it here. Two saves therefore cannot line up behind the same predecessor.
  s->saveChain = step;
  return step->wait();
}

}  // namespace

Task<> OverlayTasks::State::save() { return korvel::save(shared_from_this()); }

namespace {

// To be called again after a wait and before the task is changed: the object may have been
// disposed, the scope renewed or the workspace switched in the meantime.
void requireApplicationScope(const State& s, const OverlayTask& task) {
  if (!s.current() || s.workspace() != task.workspace) throw ApiException(t::kScopeGuard);
}

// A step's end takes out its own per-key entry; a step that ended before its entry was put in
// place leaves its token so the entry is never made. True when the entry was taken out.
bool endEntry(State& s, std::map<std::string, State::Pending>& entries, const std::string& key, std::uint64_t token) {
  if (auto found = entries.find(key); found != entries.end() && found->second.token == token) {
    entries.erase(found);
    return true;
  }
  s.ended.insert(token);
  return false;
}

Task<> runStep(std::shared_ptr<State> s, std::string key, std::uint64_t token, std::shared_ptr<OverlayTask> task,
               bool passive, bool recoverOnly) {
  std::exception_ptr failure;
  try {
    auto running = s->options.run ? s->options.run(task, passive, recoverOnly)
                                  : runOverlayTask(s, s->options.hooks, task, passive, recoverOnly);
    co_await std::move(running);
  } catch (...) {
    failure = std::current_exception();
  }
  // The entry goes before the failure reaches the waiters, so one that tries again at once begins
  // a new run instead of being handed the failed one.
  endEntry(*s, s->running, key, token);
  if (failure) std::rethrow_exception(failure);
}

// Not a coroutine, so its refusals are thrown directly; both callers are coroutines and turn them
// into failures of their own tasks. A task that was only discovered by a scan is refused here
// until recoverOn has set automaticApplication.
Task<> begin(std::shared_ptr<State> s, std::shared_ptr<OverlayTask> task, bool passive, bool recoverOnly) {
  requireApplicationScope(*s, *task);
  if (!task->automaticApplication) throw ApiException(t::kRecoverExplicitly);
  const std::string key = task->workspace + "|" + task->projectId;
  if (auto found = s->running.find(key); found != s->running.end()) return found->second.operation->wait();
  const std::uint64_t token = ++s->nextToken;
  auto operation = std::make_shared<Operation>(runStep(s, key, token, task, passive, recoverOnly));
  // Erasing the token both tells whether the run is already over and keeps ended from growing, so
  // it has to be evaluated first. The operation itself still serves the wait below.
  if (!s->ended.erase(token) && !operation->done()) s->running[key] = {token, operation};
  return operation->wait();
}

Task<> restoreOn(std::shared_ptr<State> s) {
  const std::optional<QString> stored = s->options.preferences()->getString(kOverlayTasksKey);
  try {
    // No stored text means an empty list and is not an error. Text that cannot be parsed, or is
    // not an object, ends in restoreError.
    const std::optional<Json> decoded = stored ? parseJson(utf8(*stored)) : std::optional<Json>(Json::object());
    if (stored && !stored->isDetached()) *s->heldText = *stored;  // the store shares it: see saveStep
    if (!decoded || !decoded->is_object()) throw FormatException("not an object");
    State::Tasks read;
    // A bad entry stops the reading but not the display. If the third of five is bad, the first
    // two still go into the list and then the fault is rethrown, which sets restoreError. That
    // pause keeps starts and recoveries from saving a list that lacks the entries not read.
    std::exception_ptr fault;
    try {
      for (auto it = decoded->begin(); it != decoded->end(); ++it) {
        if (!it.value().is_object()) throw FormatException("entry not an object");
        auto task = std::make_shared<OverlayTask>(OverlayTask::fromJson(it.value()));
        if (task->slideIds.empty() || !distinct(task->slideIds)) throw FormatException("bad photo list");
        for (const std::string& applied : task->appliedSlideIds) {
          if (std::find(task->slideIds.begin(), task->slideIds.end(), applied) == task->slideIds.end())
            throw FormatException("applied photo outside the list");
        }
        // An oversized selection is not treated as a damaged list: 20 photos pass, while a task
        // with 21 stays visible as failed and recoverOn refuses it.
        if (task->slideIds.size() > kMaxPhotos) {
          task->status = "failed";
          task->detail = t::kTooManyPhotosDetail;
        } else if (task->active() || task->status == "waiting_connection") {
          task->status = task->automaticApplication ? "waiting_connection" : "recovery_available";
          task->detail = task->automaticApplication ? t::kRecoveringDetail : t::kRecoverExplicitlyDetail;
        }
        if (it.key() != task->workspace + "|" + task->projectId) throw FormatException("key does not match");
        read.emplace_back(it.key(), std::move(task));
      }
    } catch (...) {
      fault = std::current_exception();
    }
    for (auto& [key, task] : read) s->put(key, std::move(task));
    if (fault) std::rethrow_exception(fault);
    // Too many saved tasks: idle completed ones go first (their drafts are saved).
    if (!s->makeRoom(kMaxOverlayTasks + 1)) throw FormatException("too many tasks");
  } catch (const std::exception&) {
    s->restoreError = t::kRestoreFailed;
  }
  if (s->owner) s->owner->changed();
  // Resuming comes after the list is complete and announced, and is left out when the restore
  // failed.
  if (!s->restoreError && s->owner) s->owner->resume();
  co_return;
}

Task<> queueRecovery(std::shared_ptr<State> s, std::string projectId, bool passive);

Task<> startOn(std::shared_ptr<State> s, std::string key, std::string projectId, std::vector<std::string> ids,
               std::string captured, std::optional<std::string> notes, bool replan, std::optional<Json> verified) {
  {
    if (!s->restoring) s->restoring = std::make_shared<Operation>(restoreOn(s));
    auto restoring = s->restoring->wait();
    co_await std::move(restoring);
  }
  // captured is the workspace at the moment of the call. Comparing it after every longer wait
  // keeps a plan asked for in one workspace from being sent in another.
  if (!s->current() || s->workspace() != captured) throw ApiException(t::kWorkspaceChangedBeforeSend);
  if (s->restoreError) throw ApiException(*s->restoreError);
  if (ids.empty() || ids.size() > kMaxPhotos || !distinct(ids)) throw ApiException(t::kPhotoCount);
  // The restore above ends by resuming saved tasks, so a run of this very project may have begun
  // while this start was waiting.
  if (auto found = s->running.find(key); found != s->running.end()) {
    auto joining = found->second.operation->wait();
    co_await std::move(joining);
    co_return;
  }
  const std::shared_ptr<OverlayTask> existing = s->find(key);
  if (replan && existing &&
      (existing->active() || existing->status == "remote_pending" || s->recovering.contains(key)))
    throw ApiException(t::kStillProcessing);
  if (!replan && existing) {
    // The order of the photos counts: {a, b} against {b, a} is another selection and is refused.
    // With the same selection, a finished task or one in review needs nothing more, and an
    // unfinished automatic one is recovered rather than planned again.
    if (existing->slideIds == ids) {
      if (existing->status == "completed" || existing->status == "review") co_return;
      if (existing->automaticApplication) {
        auto recovering = queueRecovery(s, projectId, false);
        co_await std::move(recovering);
        co_return;
      }
      throw ApiException(t::kUseRecover);
    }
    throw ApiException(t::kOtherSelection);
  }

  Json project;
  if (verified) {
    project = *verified;
  } else {
    auto reading = s->api_->get(korvelPath({"projects", projectId}));
    project = co_await std::move(reading);
  }
  if (!s->current() || s->workspace() != captured) throw ApiException(t::kWorkspaceChangedBeforeSend);
  if (field(project, "id") != projectId) throw ApiException(t::kSlideshowChanged);
  if (field(project, "demo") == Json(true)) {
    // Refused before a task exists: nothing was sent, so nothing is left to recover.
    auto listing = libraryFor(s->api_);
    const Json library = co_await std::move(listing);
    throw ApiException(demoPlanRefusal(project, library).value_or(t::kDemoPlansNoText));
  }

  auto capturing = s->options.captureEngine();
  // The engine is read once and all choices below use this value, so changing the setting during
  // the start does not mix two engines in one task.
  const int engine = co_await std::move(capturing);
  if (!s->current() || s->workspace() != captured) throw ApiException(t::kAccountChanged);
  const bool notesEngine = OverlayModelSetting::supportsDirectNotes(engine);
  if (notesEngine && !s->api_->korvelCloud()) throw ApiException(t::kNeedsCloud);
  const std::string trimmed = notes ? trimText(*notes) : std::string();
  // Notes made of nothing but blanks are dropped and pass with any engine. Other notes need an
  // engine that supports them and at most 650 code points after trimming, so 650 pass and 651 are
  // refused.
  if (!trimmed.empty() && (!notesEngine || codePointLength(trimmed) > kMaxNotes)) throw ApiException(t::kNotesRule);

  OverlayTask::Options options;
  if (!trimmed.empty()) options.placementNotes = trimmed;
  options.automaticApplication = true;
  // The engine number is kept for engines with notes and for 3 and 4. For engines without notes
  // support this gives: engine 1, version 1 and no stored engine; engine 2, version 2 and no
  // stored engine; engine 3, version 2 and stored engine 3.
  const bool keepEngine = notesEngine || engine == 3 || engine == 4;
  auto task = std::make_shared<OverlayTask>(projectId, s->workspace(), ids, engine == 1 || notesEngine ? 1 : 2,
                                            s->options.modelFor(engine),
                                            keepEngine ? std::optional<std::int64_t>(engine) : std::nullopt,
                                            projectTitle(project), options);

  // Done before the list is touched: if startNew fails, the former task is still in place. The
  // back-off belonged to the former request and would otherwise delay the new one's recovery.
  if (replan) {
    auto clearing = s->client(key, projectId)->startNew();
    co_await std::move(clearing);
    s->forgetBackoff(key);
  }

  State::Tasks dropped;
  // Room is needed only for a new key, since an existing task is replaced in its own slot. What
  // had to go is remembered in dropped so a failed save can bring it back.
  if (!existing && !s->makeRoom(kMaxOverlayTasks, &dropped)) throw ApiException(t::kTooManyTasks);
  s->put(key, task);
  std::exception_ptr saveFailure;
  try {
    auto saving = save(s);
    co_await std::move(saving);
  } catch (...) {
    saveFailure = std::current_exception();
  }
  if (saveFailure) {
    // Only this start's changes are undone: other keys may have changed meanwhile.
    if (existing) s->put(key, existing);
    else std::erase_if(s->taskByKey, [&](const auto& entry) { return entry.first == key; });
    // Dropped tasks return at the end of the list, except where their key has been given a new
    // task while the save was pending.
    for (auto& entry : dropped) {
      if (!s->find(entry.first)) s->taskByKey.push_back(std::move(entry));
    }
    std::rethrow_exception(saveFailure);
  }
  if (s->owner) s->owner->changed();
  // The run begins only after the save has succeeded, so a restart in the middle of a request
  // finds the task it belongs to.
  auto beginning = begin(s, task, false, false);
  co_await std::move(beginning);
}

Task<> startStep(std::shared_ptr<State> s, std::string key, std::uint64_t token, std::string projectId,
                 std::vector<std::string> ids, std::string captured, std::optional<std::string> notes, bool replan,
                 std::optional<Json> verified) {
  std::exception_ptr failure;
  try {
    auto starting = startOn(s, key, std::move(projectId), std::move(ids), std::move(captured), std::move(notes), replan,
                            std::move(verified));
    co_await std::move(starting);
  } catch (...) {
    failure = std::current_exception();
  }
  // The replan mark is made together with the entry in scheduleStart, so it is removed only when
  // this step really took out that entry.
  if (endEntry(*s, s->starting, key, token)) s->replanning.erase(key);
  if (failure) std::rethrow_exception(failure);
}

// --- Recovery, resumption and discovery ---------------------------------------------------------

constexpr Duration kRecoveryWait = std::chrono::seconds(30);
constexpr Duration kLongestRecoveryWait = std::chrono::seconds(300);
constexpr Duration kScanInterval = std::chrono::seconds(30);
// Clocks of devices and the cloud disagree: a listed plan may look a little older than its task.
constexpr std::int64_t kCloudClockSkewMs = 5 * 60 * 1000;
constexpr std::size_t kLongestListedProjectId = 200;

// The type is tested first because get_ref throws on a value that is not a string; a missing or
// numeric status simply gives false.
bool oneOf(const Json& value, std::initializer_list<const char*> texts) {
  if (!value.is_string()) return false;
  const std::string& got = value.get_ref<const std::string&>();
  return std::any_of(texts.begin(), texts.end(), [&](const char* one) { return got == one; });
}

// Listed ids become task keys, receipt keys and paths: only plain ones are used.
bool usableListedIds(const Json& record) {
  const Json& project = field(record, "project_id");
  if (!project.is_string()) return false;
  const std::string& id = project.get_ref<const std::string&>();
  // Keys are joined with "|", so an id containing that character could be read as part of another
  // key. The length is counted in UTF-16 units.
  if (id.empty() || utf16Length(id) > kLongestListedProjectId || id.find('|') != std::string::npos) return false;
  // The cast matters where char is signed: bytes from 0x80 up would be negative, fall below 0x20
  // and make ids with non-ASCII letters unusable.
  if (std::any_of(id.begin(), id.end(), [](char c) { return (unsigned char)c < 0x20 || c == 0x7f; })) return false;
  const Json& request = field(record, "request_id");
  return request.is_string() && validOverlayRequestId(request.get_ref<const std::string&>());
}

bool sameIds(const Json& listed, const std::vector<std::string>& ids) {
  if (!listed.is_array() || listed.size() != ids.size()) return false;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (!listed[i].is_string() || listed[i].get_ref<const std::string&>() != ids[i]) return false;
  }
  return true;
}

bool cloudCandidate(const Json& record, const OverlayTask& task) {
  if (!usableListedIds(record) || field(record, "project_id") != task.projectId) return false;
  if (!oneOf(field(record, "status"), {"queued", "running", "completed"})) return false;
  const Json& updated = field(record, "updated");
  if (!updated.is_number()) return false;
  // The listed time is scaled by 1000 to compare it with milliseconds. For a task created at
  // 1,000,000 ms the bound is 700,000, so an entry updated at 700 passes and one at 699 does not.
  const double updatedMs = updated.get<double>() * 1000.0;
  if (updatedMs < double(task.createdAt.toMSecsSinceEpoch() - kCloudClockSkewMs)) return false;
  return sameIds(field(record, "slide_ids"), task.slideIds);
}

// Listeners are told after the status is stored. If the save fails, the exception leaves before
// changed(), while the task in memory keeps its new status.
Task<> saveAndNotify(std::shared_ptr<State> s) {
  auto saving = save(s);
  co_await std::move(saving);
  s->changed();
}

Task<> recoverOn(std::shared_ptr<State> s, std::string key, std::string projectId, bool passive) {
  {
    if (!s->restoring) s->restoring = std::make_shared<Operation>(restoreOn(s));
    auto restoring = s->restoring->wait();
    co_await std::move(restoring);
  }
  if (s->restoreError) throw ApiException(*s->restoreError);
  const std::shared_ptr<OverlayTask> task = s->find(key);
  if (!task) throw ApiException(t::kNoSavedTask);
  if (task->slideIds.size() > kMaxPhotos) throw ApiException(t::kOlderSelectionTooLarge);
  if (auto found = s->running.find(key); found != s->running.end()) {
    auto joining = found->second.operation->wait();
    co_await std::move(joining);
    co_return;
  }
  const std::shared_ptr<OverlayRequestClient> client = s->client(key, projectId);
  const std::optional<Json> receipt = client->pending();
  requireApplicationScope(*s, *task);
  const bool cloud = s->api_->korvelCloud();

  // Covers a task that was saved without a request id and for which the client holds no receipt.
  // The cloud's list is then the remaining way to find its plan, by project, status, time and
  // exact photo order.
  if (cloud && !task->requestId && !receipt) {
    auto listing = s->api_->get(korvelPath({"projects", projectId, "overlays", "tasks"}), KorvelQuery{{"limit", "100"}});
    const Json listed = co_await std::move(listing);
    requireApplicationScope(*s, *task);
    std::vector<Json> candidates;
    for (const Json& record : maps(field(listed, "tasks"))) {
      if (cloudCandidate(record, *task)) candidates.push_back(record);
    }
    bool adopted = false;
    // Adoption needs exactly one match and a recovery somebody asked for. An automatic attempt
    // with one match only records that a choice is open, and with several matches nothing is
    // picked.
    if (candidates.size() == 1 && !passive) {
      auto adopting = client->adopt(candidates.front(), true);
      adopted = co_await std::move(adopting);
      requireApplicationScope(*s, *task);
      if (adopted) task->requestId = text(candidates.front(), "request_id");
    }
    if (!adopted) {
      if (candidates.empty()) {
        task->status = "failed";
        task->error = kMissingCloudTextPlan;
        task->detail = t::kNoCloudMatchDetail;
      } else {
        task->status = "recovery_available";
        task->error = candidates.size() == 1 ? t::kOneCloudMatch : t::kSeveralCloudMatches;
        task->detail = t::kReviewOptionsDetail;
      }
      auto saving = saveAndNotify(s);
      co_await std::move(saving);
      co_return;
    }
  }

  if (task->requestId) {
    const std::string requestId = *task->requestId;
    // receipt was read before the adoption above and does not show it. Comparing the client's own
    // request id as well avoids reading a request the client already has.
    if (!receipt && client->requestId != task->requestId) {
      Json record;
      // C++ does not allow co_await inside a catch block, so the failure is carried out and the
      // status is saved afterwards.
      std::exception_ptr failure;
      std::optional<std::string> missing;
      try {
        auto reading = client->readSaved(requestId);
        record = co_await std::move(reading);
      } catch (const ApiException& error) {
        failure = std::current_exception();
        // Only a 404 from the cloud settles the task as failed. Other errors, such as a lost
        // connection, leave its status as it is so a later attempt can try again; either way the
        // error is rethrown below.
        if (cloud && error.statusCode() == 404) missing = error.message();
      } catch (...) {
        failure = std::current_exception();
      }
      if (failure) {
        if (missing) {
          requireApplicationScope(*s, *task);
          task->status = "failed";
          task->error = *missing;
          task->detail = t::kStartNewPlanDetail;
          auto saving = saveAndNotify(s);
          co_await std::move(saving);
        }
        std::rethrow_exception(failure);
      }
      requireApplicationScope(*s, *task);
      bool verified = field(record, "request_id") == requestId;
      if (verified) {
        auto adopting = client->adopt(record, true);
        verified = co_await std::move(adopting);
      }
      if (!verified) throw ApiException(t::kNotVerified);
    } else if (receipt && field(*receipt, "request_id") != requestId) {
      // A receipt of another request has to be dealt with first; going on here would run this task
      // on a reply that is not its own.
      throw ApiException(t::kOtherRequestFirst);
    }
  } else if (!task->automaticApplication) {
    throw ApiException(t::kNoVerifiedRequestId);
  }

  requireApplicationScope(*s, *task);
  // begin() refuses tasks without this flag, so it is set and saved beforehand. If the save fails
  // the former value comes back, and a discovered task still needs an explicit recovery.
  const bool wasAutomatic = task->automaticApplication;
  task->automaticApplication = true;
  std::exception_ptr saveFailure;
  try {
    auto saving = save(s);
    co_await std::move(saving);
  } catch (...) {
    saveFailure = std::current_exception();
  }
  if (saveFailure) {
    task->automaticApplication = wasAutomatic;
    std::rethrow_exception(saveFailure);
  }
  // cloud is handed on as recoverOnly, whereas a plain start passes false there.
  auto beginning = begin(s, task, passive, cloud);
  co_await std::move(beginning);
}

Task<> recoverStep(std::shared_ptr<State> s, std::string key, std::uint64_t token, std::string projectId,
                   bool passive) {
  std::exception_ptr failure;
  try {
    auto recovering = recoverOn(s, key, std::move(projectId), passive);
    co_await std::move(recovering);
  } catch (...) {
    failure = std::current_exception();
  }
  endEntry(*s, s->recovering, key, token);
  if (failure) std::rethrow_exception(failure);
}

Task<> queueRecovery(std::shared_ptr<State> s, std::string projectId, bool passive) {
  const std::string key = s->workspace() + "|" + projectId;
  if (auto found = s->recovering.find(key); found != s->recovering.end()) return found->second.operation->wait();
  // A replan is joined because it is replacing the very task that would be recovered. A plain
  // start must not be joined: startOn calls this function itself for an unfinished task and would
  // then wait for its own end forever.
  if (s->replanning.contains(key)) {
    if (auto pending = s->starting.find(key); pending != s->starting.end()) return pending->second.operation->wait();
  }
  // Somebody asked for this recovery, so the waits collected by earlier automatic attempts no
  // longer count.
  if (!passive) s->forgetBackoff(key);
  const std::uint64_t token = ++s->nextToken;
  auto operation = std::make_shared<Operation>(recoverStep(s, key, token, std::move(projectId), passive));
  if (!s->ended.erase(token) && !operation->done()) s->recovering[key] = {token, operation};
  return operation->wait();
}

// One automatic attempt: a passive recovery whose error is ignored, then the key's back-off.
Task<> resumeOne(std::shared_ptr<State> s, std::string key, std::string projectId) {
  try {
    auto recovering = queueRecovery(s, std::move(projectId), true);
    co_await std::move(recovering);
  } catch (...) {
  }
  const std::shared_ptr<OverlayTask> task = s->find(key);
  // The task is gone or has reached another status, so the next interruption starts again from the
  // shortest wait.
  if (!task || task->status != "waiting_connection") {
    s->forgetBackoff(key);
    co_return;
  }
  int& attempts = s->recoveryAttempts[key];
  attempts = std::min(attempts + 1, 5);
  // The wait doubles with each attempt that leaves the task waiting: 30, 60, 120 and 240 seconds.
  // The fifth would be 480 and is cut to 300, and since attempts stops at 5 the shift cannot grow
  // further.
  s->nextRecoveryAt[key] = appClock().monotonic() + std::min(kRecoveryWait * (1 << (attempts - 1)), kLongestRecoveryWait);
}

// Sets status and counts from what the cloud reports, without applying anything to the photos.
// With a total of 3 and a completed record, three matching drafts give completed; two give
// recovery_available with saved 2 and completed 0.
void observe(OverlayTask& task, const Json& project, const Json& record) {
  std::map<std::string, Json> slides;
  for (Json& slide : maps(field(project, "slides"))) {
    if (field(slide, "id").is_string()) slides.emplace(text(slide, "id"), std::move(slide));
  }
  const bool completed = field(record, "status") == "completed";
  std::int64_t count = 0;
  if (completed && task.requestId) {
    // Only this request's own drafts with captions count: an older plan's layout or a blank
    // one is no saved result of it.
    const std::string batch = overlayDraftRequestId(*task.requestId, "sequence");
    for (const std::string& id : task.slideIds) {
      const auto found = slides.find(id);
      if (found == slides.end()) continue;
      const Json draft = currentOverlayDraft(found->second);
      const Json& draftRequest = field(draft, "request_id");
      // A draft belongs to this request if it carries the id derived for its own photo or the one
      // derived for the whole sequence.
      const bool ours = draftRequest.is_string() &&
                        (draftRequest == overlayDraftRequestId(*task.requestId, id) || draftRequest == batch);
      if (ours && detail::hasCurrentLayout(found->second, /*requireText=*/true)) ++count;
    }
  }
  const bool allSaved = completed && count == task.total;
  if (allSaved) {
    task.status = "completed";
    task.detail = t::kObservedSavedDetail;
  } else if (oneOf(field(record, "status"), {"queued", "running"})) {
    task.status = "remote_pending";
    task.detail = t::kObservedPendingDetail;
  } else {
    task.status = "recovery_available";
    task.detail = t::kObservedRecoverDetail;
  }
  task.completed = allSaved ? task.total : 0;
  task.saved = count;
}

Task<> scanForTasks(std::shared_ptr<State> s) {
  if (!s->current() || s->restoreError) co_return;
  s->lastScanAt = appClock().monotonic();
  const std::string workspace = s->workspace();
  // Asked after the waits in the loop: once the workspace has changed, the remaining records
  // belong to a list that is no longer shown.
  auto still = [s, workspace] { return s->current() && s->workspace() == workspace; };
  auto listing = s->api_->get("/overlays/tasks");
  const Json listed = co_await std::move(listing);
  if (!listed.is_object()) co_return;
  for (const Json& record : maps(field(listed, "tasks"))) {
    if (!still()) co_return;
    if (!usableListedIds(record) || !field(record, "slide_ids").is_array() ||
        !oneOf(field(record, "status"), {"queued", "running", "completed", "uncertain"}))
      continue;
    const std::string projectId = text(record, "project_id");
    const std::string requestId = text(record, "request_id");
    const std::string key = workspace + "|" + projectId;
    const std::shared_ptr<OverlayTask> seen = s->find(key);
    // Automatic tasks are left to their own run and recovery, and a task with another request id
    // must not take over this record's status.
    if (seen && (seen->automaticApplication || seen->requestId != requestId)) continue;
    const std::shared_ptr<OverlayRequestClient> client = s->client(key, projectId);
    if (!seen) {
      auto adopting = client->adopt(record, false);
      if (!co_await std::move(adopting)) continue;
    }
    if (!still()) co_return;
    auto reading = s->api_->get(korvelPath({"projects", projectId}));
    const Json project = co_await std::move(reading);
    if (!project.is_object()) co_return;
    std::shared_ptr<OverlayTask> task = seen;
    if (!task) {
      std::vector<std::string> ids;
      for (const Json& id : field(record, "slide_ids")) {
        if (!id.is_string()) co_return;
        ids.push_back(id.get<std::string>());
      }
      OverlayTask::Options options;
      options.requestId = requestId;
      // Just a starting value: observe() replaces it from the record before the task enters the
      // list.
      options.status = "waiting_connection";
      options.executionTarget = field(record, "execution_target").is_string() ? text(record, "execution_target")
                                                                                : std::string("Original korvel");
      options.runsRemotely = field(record, "runs_remotely") == true;
      options.executionKind = optionalText(record, "execution_kind");
      // A plan found by scanning is shown but not applied; begin() refuses it until somebody
      // recovers it.
      options.automaticApplication = false;
      const Json& version = field(record, "placement_version");
      const Json& engine = field(record, "overlay_engine_version");
      task = std::make_shared<OverlayTask>(
          projectId, workspace, std::move(ids), version.is_number() ? std::int64_t(version.get<double>()) : 1,
          optionalText(record, "overlay_model"),
          engine.is_number_integer() ? std::optional<std::int64_t>(engine.get<std::int64_t>()) : std::nullopt,
          projectTitle(project), options);
    }
    if (!still()) co_return;
    // The list may have changed during the waits above, for example through a start for the same
    // project. That task then stays, and the record is skipped.
    if (s->find(key) != seen || (seen && seen->automaticApplication)) continue;
    // A new task goes in through the cap like any other.
    if (!seen && !s->makeRoom(kMaxOverlayTasks)) continue;
    // The text before and after is compared so that a scan which finds nothing new causes neither
    // a write nor a notification.
    const std::string before = seen ? orderedJsonText(seen->toJson()) : std::string();
    observe(*task, project, record);
    s->put(key, task);
    if (seen && orderedJsonText(task->toJson()) == before) continue;
    auto saving = saveAndNotify(s);
    co_await std::move(saving);
  }
}

// A scan never fails its callers: any error ends it, and tasks already updated stay.
Task<> scanStep(std::shared_ptr<State> s) {
  try {
    auto scanning = scanForTasks(s);
    co_await std::move(scanning);
  } catch (...) {
  }
  s->scan.reset();
}

Task<> discoverOn(std::shared_ptr<State> s, bool force);

Task<> forcedFollowUp(std::shared_ptr<State> s, std::shared_ptr<Operation> running) {
  auto waiting = running->wait();
  co_await std::move(waiting);
  // Cleared before the new scan is asked for. If it stayed set and another scan were already
  // running, discoverOn would wait on this very operation and never end.
  s->forcedScan.reset();
  auto discovering = discoverOn(s, true);
  co_await std::move(discovering);
}

Task<> discoverOn(std::shared_ptr<State> s, bool force) {
  if (!s->current() || s->restoreError) co_return;
  if (!s->scan) {
    if (!force && s->lastScanAt && appClock().monotonic() - *s->lastScanAt < kScanInterval) co_return;
    auto scan = std::make_shared<Operation>(scanStep(s));
    // A scan that ended inside its own call has already cleared s->scan. Storing it now would
    // leave a finished scan there and keep new ones from beginning.
    if (!scan->done()) s->scan = scan;
    auto waiting = scan->wait();
    co_await std::move(waiting);
    co_return;
  }
  if (!force) co_return;
  // The running scan may have read the cloud's list before the change the caller wants to see, so
  // a forced call asks for one more afterwards. Several forced calls during the same scan share
  // that one follow-up.
  if (!s->forcedScan) s->forcedScan = std::make_shared<Operation>(forcedFollowUp(s, s->scan));
  auto waiting = s->forcedScan->wait();
  co_await std::move(waiting);
}

void resumeTasks(std::shared_ptr<State> s) {
  if (!s->current() || s->restoreError) return;
  const Duration now = appClock().monotonic();
  const std::string here = s->workspace();
  // A recovery may run partly inside its own call and change taskByKey, which would invalidate an
  // iteration over it, so the loop below works on a copy.
  std::vector<std::shared_ptr<OverlayTask>> snapshot;
  for (const auto& [key, task] : s->taskByKey) {
    if (task->workspace == here) snapshot.push_back(task);
  }
  for (const std::shared_ptr<OverlayTask>& task : snapshot) {
    if (!task->automaticApplication || task->status != "waiting_connection") continue;
    const std::string key = task->workspace + "|" + task->projectId;
    if (s->recovering.contains(key) || s->running.contains(key)) continue;
    // Without a request id there is nothing an automatic attempt could look up with certainty;
    // such a task waits for an explicit recovery.
    if (!task->requestId) continue;
    if (auto next = s->nextRecoveryAt.find(key); next != s->nextRecoveryAt.end() && now < next->second) continue;
    // Set before the attempt, so calls that follow closely do not repeat it. The order also
    // matters because resumeOne may finish inside the call and clear or lengthen this time, which
    // a later assignment would overwrite.
    s->nextRecoveryAt[key] = now + kRecoveryWait;
    resumeOne(s, key, task->projectId);
  }
  discoverOn(s, false);
}

Task<> fail(std::string message) {
  throw ApiException(std::move(message));
  // Not reached, but it makes this function a coroutine. The exception therefore arrives in the
  // returned task, where callers of start and replan expect it, and is not thrown out of
  // scheduleStart.
  co_return;
}

}  // namespace

std::shared_ptr<KorvelApi> OverlayTasks::api() const { return state_->api_; }

OverlayTasks::OverlayTasks(std::shared_ptr<KorvelApi> api, Options options) : state_(std::make_shared<State>()) {
  state_->api_ = std::move(api);
  if (!options.preferences) options.preferences = captureKorvelPreferences();
  if (!options.captureEngine) {
    options.captureEngine = [] { return OverlayModelSetting::instance()->capturePlacementEngine(); };
  }
  if (!options.modelFor) options.modelFor = [](int engine) { return OverlayModelSetting::instance()->modelFor(engine); };
  if (!options.encode)
    options.encode = [](std::function<Json()> build) {
      return KorvelStorageWorker::instance().encodeJsonText(std::move(build));
    };
  if (!options.release) options.release = [](QString text) { KorvelStorageWorker::instance().release(std::move(text)); };
  state_->options = std::move(options);
  state_->owner = this;
}

OverlayTasks::~OverlayTasks() {
  // Runs still waiting end quietly.
  state_->disposed = true;
  // Steps that are still waiting hold the state and may wake after this object is gone; they test
  // owner before notifying it.
  state_->owner = nullptr;
  state_->notifyTimer.reset();
}

bool OverlayTasks::current() const { return state_->current(); }

std::string OverlayTasks::workspace() const { return state_->workspace(); }

std::shared_ptr<OverlayTask> OverlayTasks::taskFor(const std::string& projectId) const {
  return state_->find(workspace() + "|" + projectId);
}

std::vector<std::shared_ptr<OverlayTask>> OverlayTasks::tasks() const {
  std::vector<std::shared_ptr<OverlayTask>> list;
  const std::string here = workspace();
  for (const auto& [key, task] : state_->taskByKey) {
    if (task->workspace == here) list.push_back(task);
  }
  return list;
}

Task<> OverlayTasks::start(std::string projectId, std::vector<std::string> slideIds, std::optional<std::string> notes) {
  return scheduleStart(std::move(projectId), std::move(slideIds), std::move(notes), false);
}

Task<> OverlayTasks::replan(std::string projectId, std::vector<std::string> slideIds, std::optional<std::string> notes) {
  return scheduleStart(std::move(projectId), std::move(slideIds), std::move(notes), true);
}

// Answers beforehand whether a start would be refused as a demo, without creating a task. The
// library is fetched only for demos, where the refusal may name a sample from it.
Task<std::optional<std::string>> OverlayTasks::planRefusal(std::string projectId) {
  const std::shared_ptr<KorvelApi> api = state_->api_;
  auto reading = api->get(korvelPath({"projects", projectId}));
  const Json project = co_await std::move(reading);
  if (field(project, "demo") != Json(true)) co_return std::nullopt;
  auto listing = libraryFor(api);
  const Json library = co_await std::move(listing);
  co_return demoPlanRefusal(project, library);
}

Task<> OverlayTasks::scheduleStart(std::string projectId, std::vector<std::string> slideIds,
                                   std::optional<std::string> notes, bool replan, std::optional<Json> verifiedProject) {
  const std::shared_ptr<State>& s = state_;
  const std::string captured = s->workspace();
  const std::string key = captured + "|" + projectId;
  const auto pending = s->starting.find(key);
  // A replan never joins a plain start or a run: their future would report a plan never made.
  if (replan && (s->running.contains(key) || (pending != s->starting.end() && !s->replanning.contains(key))))
    return fail(t::kStillProcessing);
  // A joined caller gets the result of the start already under way; its own photo list and notes
  // are not used.
  if (pending != s->starting.end()) return pending->second.operation->wait();
  if (auto running = s->running.find(key); running != s->running.end()) return running->second.operation->wait();
  const std::uint64_t token = ++s->nextToken;
  auto operation = std::make_shared<Operation>(
      startStep(s, key, token, std::move(projectId), std::move(slideIds), captured, std::move(notes), replan,
                std::move(verifiedProject)));
  // The start may have ended inside its own call; then neither the entry nor the replan mark is
  // made, as nobody would be left to remove them.
  if (!s->ended.erase(token) && !operation->done()) {
    s->starting[key] = {token, operation};
    if (replan) s->replanning.insert(key);
  }
  return operation->wait();
}

Task<> OverlayTasks::queueRecovery(std::string projectId, bool passive) {
  return korvel::queueRecovery(state_, std::move(projectId), passive);
}

void OverlayTasks::resume() { resumeTasks(state_); }

Task<> OverlayTasks::discover(bool force) { return discoverOn(state_, force); }

Task<> OverlayTasks::restore() {
  if (!state_->restoring) state_->restoring = std::make_shared<Operation>(restoreOn(state_));
  return state_->restoring->wait();
}

void OverlayTasks::changed() {
  const std::shared_ptr<State>& s = state_;
  if (!s->current()) return;
  const std::string here = s->workspace();
  for (const auto& [key, task] : s->taskByKey) {
    if (task->workspace != here || !task->automaticApplication) continue;
    if (task->active()) {
      s->published.insert(key);
    } else if (!s->published.erase(key)) {
      continue;
    }
    LiveProgressPublication publication;
    publication.active = task->active();
    publication.deviceLabel = task->executionTarget;
    publication.progress = SlideshowPipelineProgress::text(
        task->active(), task->completed, task->statusLabel(), task->phase != OverlayPlanningPhase::waiting, task->saved,
        task->phase == OverlayPlanningPhase::saving, task->status == "completed", task->total);
    publication.projectId = task->projectId;
    publication.kind = "overlays";
    publication.photoCount = task->total;
    publication.workspaceScope = LiveSlideshowProgress::scope(*s->api_);
    publication.title = task->projectTitle;
    publication.detail = task->detail;
    LiveSlideshowProgress::instance().publish(std::move(publication));
  }
  // An active timer is not started again, so steady changes cannot put the signal off: it comes 16
  // ms after the first of them.
  if (s->notifyTimer && s->notifyTimer->isActive()) return;
  if (!s->notifyTimer) s->notifyTimer = appClock().createTimer();
  // The state owns the timer, so a strong reference in the callback would form a cycle and keep
  // the state alive.
  std::weak_ptr<State> weak = s;
  s->notifyTimer->start(kNotifyDelay, false, [weak] {
    auto held = weak.lock();
    if (held && held->current() && held->owner) Q_EMIT held->owner->notified();
  });
}

void OverlayTasks::dispose() {
  // Set before the clients are closed, so a step woken by the closing already sees current() as
  // false.
  state_->disposed = true;
  if (state_->notifyTimer) state_->notifyTimer->stop();
  for (auto& [key, client] : state_->clients) client->close();
}

std::optional<std::string> OverlayTasks::pauseReason() const { return state_->restoreError; }

void OverlayTasks::setPauseReason(std::string reason) {
  if (state_->restoreError) return;
  state_->restoreError = std::move(reason);
  changed();
}

std::shared_ptr<OverlayRequestClient> OverlayTasks::clientFor(const std::string& projectId) {
  return state_->client(workspace() + "|" + projectId, projectId);
}

}  // namespace korvel
