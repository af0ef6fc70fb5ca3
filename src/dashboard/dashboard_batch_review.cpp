/*
 * Hosts the batch workspace inside the dashboard and keeps it in step with the dashboard, the
 * batch queue and the overlay tasks. Changes from these arrive at refresh() or follow(), which
 * gather a new set of inputs() and hand it to the workspace, or just mark it as behind while
 * another section is open. User actions travel the other way, through the handlers in those inputs
 * and through the port given to the hosting code. Both reach the dashboard through guarded
 * pointers and check them again after each wait, since the dashboard may close while a request
 * runs.
 */
#include "dashboard/dashboard_batch_review.h"

#include "api/korvel_api.h"
#include "base/canonical_json.h"
#include "base/korvel_path.h"
#include "base/target_platform.h"
#include "base/task_failures.h"
#include "batches/batch_queue.h"
#include "batches/batch_review_text.h"
#include "batches/batch_workflow.h"
#include "dashboard/batch_workspace_hosting.h"
#include "dashboard/dashboard_model.h"
#include "device_backend/task_completion.h"
#include "overlay_tasks/overlay_task.h"
#include "overlay_tasks/overlay_tasks.h"

namespace korvel {

// The dashboard as the approval and plan handlers reach it.
class DashboardBatchReview::Port final : public BatchHostingPort {
 public:
  // The environment is a plain pointer to the review's own member, so the port must not be used
  // for placement once the review is gone. The model is guarded and may vanish earlier; the
  // getters then answer with null, false or an empty value.
  Port(QPointer<DashboardModel> model, DashboardBatchReviewEnvironment* environment)
      : model_(std::move(model)), environment_(environment) {}

  std::shared_ptr<KorvelApi> api() const override { return model_ ? model_->configuration().api : nullptr; }
  // The address serves to tell one task service from another, not to call it.
  const void* overlayTasks() const override { return tasks(); }
  std::string batchQueueScope() const override {
    return model_ && model_->configuration().batchQueue ? model_->configuration().batchQueue->scope() : std::string();
  }
  bool shown() const override { return model_ && model_->shown(); }
  std::optional<Json> shownProject(const std::string& projectId) const override {
    if (!model_) return std::nullopt;
    for (const ProjectRef& p : *model_->fields().projects)
      if (textForm(field(*p, "id")) == projectId) return *p;
    return std::nullopt;
  }
  void replaceProject(Json project) override {
    if (model_) model_->replaceProject(project);
  }
  void scheduleRefresh() override {
    if (model_) model_->scheduleRefresh();
  }
  int placementEngine() const override {
    return environment_->placementEngine ? environment_->placementEngine() : 0;
  }
  bool hasTask(const std::string& projectId) const override {
    OverlayTasks* service = tasks();
    return service && service->taskFor(projectId) != nullptr;
  }
  // With no dialog supplied the answer is none, the same as a cancelled dialog, so the caller
  // needs no separate case.
  Task<std::optional<QString>> placementNotes(std::int64_t photoCount) override {
    if (environment_->placementNotes) return environment_->placementNotes(photoCount);
    return none();
  }
  Task<> planBatchReviewText(std::shared_ptr<KorvelApi> api, Json project, std::optional<std::string> notes,
                             bool recoverOnly, bool replace) override {
    // The namespace must be written out: the bare name would find this member function first and
    // not the free function.
    return korvel::planBatchReviewText(std::move(api), QPointer<OverlayTasks>(tasks()), std::move(project),
                                       std::move(notes), recoverOnly, replace);
  }
  Task<QByteArray> readPhoto(std::shared_ptr<KorvelApi> api, std::string path) override {
    return api->imageBytes(std::move(path));
  }

  OverlayTasks* tasks() const { return model_ ? model_->configuration().overlayTasks.data() : nullptr; }

 private:
  static Task<std::optional<QString>> none() { co_return std::nullopt; }
  QPointer<DashboardModel> model_;
  DashboardBatchReviewEnvironment* environment_;
};

namespace {

// An already empty piece of work, for handlers that are plain functions and must return a task
// even when their dashboard or queue is gone.
Task<> noAction() { co_return; }

// "Mark complete": the server marks the project's saved tasks complete; a shown dashboard takes
// the reply in place of its copy and refreshes quietly. Failures reach the workspace.
Task<> completeOn(QPointer<DashboardModel> model, Json project) {
  if (!model || !model->configuration().api) co_return;
  // The id is taken before the request so that the reply can be matched against the project that
  // was sent.
  const std::string id = textForm(field(project, "id"));
  auto sending = setProjectTasksComplete(model->configuration().api, id, project);
  const Json reply = co_await std::move(sending);
  if (!model || !model->shown()) co_return;
  // A reply that is not an object, or that carries another id, does not touch the shown list; the
  // refresh below still brings it up to date.
  if (reply.is_object() && textForm(field(reply, "id")) == id) model->replaceProject(reply);
  // Not awaited, and its failure is dropped: the tasks are already marked complete, so a failed
  // reload must not look like a failed action.
  ignoringFailure(model->refresh(true));
}

// For project 12 this posts {"paused": true} or {"paused": false} to the path made of projects, 12
// and queue. A failed post leaves through the await to the caller and skips the refresh.
Task<> pauseOn(QPointer<DashboardModel> model, Json project, bool paused) {
  if (!model || !model->configuration().api) co_return;
  Json body{{"paused", paused}};
  auto sending = model->configuration().api->post(korvelPath({"projects", textForm(field(project, "id")), "queue"}),
                                                 std::move(body));
  co_await std::move(sending);
  if (model && model->shown()) ignoringFailure(model->refresh(true));
}

// Without an export handler this ends quietly. The model is checked again after the export, which
// may outlast the dashboard; the refresh runs just for one still shown.
Task<> exportOn(QPointer<DashboardModel> model, Json project) {
  if (!model || !model->configuration().onExportBatchProject) co_return;
  auto exporting = model->configuration().onExportBatchProject(std::move(project));
  co_await std::move(exporting);
  if (model && model->shown()) ignoringFailure(model->refresh(true));
}

}  // namespace

DashboardBatchReview::DashboardBatchReview(DashboardModel* model, DashboardBatchReviewEnvironment environment,
                                           QObject* parent)
    : QObject(parent), model_(model), environment_(std::move(environment)) {
  // The order matters: binding needs the port, and inputs() copies bound_ and asks the port for
  // the task service, so both must stand before the workspace is built.
  port_ = std::make_shared<Port>(model_, &environment_);
  bindBatchHosting(bound_, port_);
  workspace_ = new BatchWorkspace(inputs(), this);
  connect(workspace_, &BatchWorkspace::reviewChanged, this, &DashboardBatchReview::reviewChanged);
  QPointer<DashboardModel> held = model_;
  connect(workspace_, &BatchWorkspace::backRequested, this, [held] {
    // The back button's enabled state dates from the last build, so the lock is tested again at
    // the moment of the request.
    if (held && !held->locked()) held->closeSection();
  });
  if (model_) {
    connect(model_, &DashboardModel::changed, this, &DashboardBatchReview::follow);
    connect(model_, &DashboardModel::pageChanged, this, [this] {
      // A page change needs a build just when earlier changes were skipped; otherwise the changed
      // signal has already been followed.
      if (behind_) refresh();
    });
  }
  refresh();
}

DashboardBatchReview::~DashboardBatchReview() {
  // The queue listener is no Qt connection and does not end with this object. The queue is shared,
  // so the listener must be taken off by its number; -1 means none was registered.
  if (queue_ && queueListener_ >= 0) queue_->unlisten(queueListener_);
  disconnect(tasksConnection_);
}

// The configuration may come to name another task service or queue, so each is compared with the
// one listened to now. An unchanged one is left alone, which keeps repeated calls from adding a
// second listener; a replaced one is let go first.
void DashboardBatchReview::listenToTasks() {
  OverlayTasks* service = port_->tasks();
  if (service != tasks_.data()) {
    disconnect(tasksConnection_);
    tasks_ = service;
    if (service) tasksConnection_ = connect(service, &OverlayTasks::notified, this, &DashboardBatchReview::refresh);
  }
  auto queue = model_ ? model_->configuration().batchQueue : nullptr;
  if (queue != queue_) {
    if (queue_ && queueListener_ >= 0) queue_->unlisten(queueListener_);
    queue_ = queue;
    queueListener_ = -1;
    QPointer<DashboardBatchReview> self(this);
    if (queue_) queueListener_ = queue_->listen([self] {
      if (self) self->refresh();
    });
  }
}

// Starts from the approval and plan handlers bound in the constructor and adds a snapshot of the
// current state plus handlers for later clicks. The handlers hold guarded or weak pointers, so a
// workspace that keeps them does not keep the dashboard, queue or task service alive.
BatchWorkspaceInputs DashboardBatchReview::inputs() {
  BatchWorkspaceInputs in = bound_;
  if (!model_) return in;
  QPointer<DashboardModel> held = model_;
  in.projects = model_->fields().projects;
  // queue_ is set by listenToTasks(), which has not yet run when the constructor first asks for
  // inputs. The workspace therefore begins without queue entries and gets them from a later
  // refresh().
  const std::shared_ptr<BatchQueue> queue = queue_ ? queue_->queue() : nullptr;
  if (queue) {
    for (Json& entry : queue->entries()) in.queueEntries.push_back(std::move(entry));
    in.queueBlockingError = queue->blockingError();
    in.queueUnreadable = queue->unreadable();
    in.queueScope = queue->scope();
    std::weak_ptr<BatchQueue> weak = queue;
    in.startNewQueue = [weak]() -> Task<QString> {
      auto q = weak.lock();
      // A queue that is gone answers with an empty string. The inner lambda captures nothing, so
      // its coroutine does not depend on the lambda object, which ends with this statement.
      if (!q) return []() -> Task<QString> { co_return QString(); }();
      return q->startNewQueue();
    };
    in.retrySetup = [weak](std::string id) -> Task<> {
      auto q = weak.lock();
      return q ? q->retry(std::move(id)) : noAction();
    };
    in.removeSetup = [weak](std::string id) -> Task<> {
      auto q = weak.lock();
      return q ? q->remove(std::move(id)) : noAction();
    };
  }
  in.compose = [held](std::function<void()> onQueued) -> Task<> {
    return held ? held->composeBatch(std::move(onQueued)) : noAction();
  };
  auto location = environment_.location ? environment_.location() : nullptr;
  // The home's place wins each time, so a change of library is followed. Without one, the place
  // used by the last build is kept, so that rebuilding the workspace does not lose it; a new one
  // is made just the first time.
  if (!location) location = location_ ? location_ : std::make_shared<BatchReviewLocation>();
  location_ = location;
  in.location = location;
  in.backButton = true;
  in.connectionBadge = true;
  in.backEnabled = !model_->locked();
  in.onMarkComplete = [held](Json project) { return completeOn(held, std::move(project)); };
  OverlayTasks* service = port_->tasks();
  QPointer<OverlayTasks> tasks(service);
  in.isTextActive = [tasks](const Json& project) {
    auto task = tasks ? tasks->taskFor(textForm(field(project, "id"))) : nullptr;
    return task && task->active();
  };
  in.taskFor = [tasks](const Json& project) -> std::shared_ptr<const OverlayTask> {
    return tasks ? tasks->taskFor(textForm(field(project, "id"))) : nullptr;
  };
  in.onExport = [held](Json project) { return exportOn(held, std::move(project)); };
  in.onCustomSetup = [held]() -> Task<> {
    if (!held || !held->configuration().onBatchCreate) return noAction();
    // The callback is copied out, so the action passed to run() does not have to reach back
    // through the model.
    auto create = held->configuration().onBatchCreate;
    return held->run([create]() -> Task<> {
      create();
      return noAction();
    });
  };
  in.onRefresh = [held]() -> Task<> { return held ? held->refresh(true) : noAction(); };
  // The slideshow opens at the photo without the editor, as a blocking dashboard action.
  in.onOpen = [held](Json project, std::optional<std::string> focus) -> Task<> {
    if (!held || !held->configuration().onOpenProject) return noAction();
    auto open = held->configuration().onOpenProject;
    std::optional<QString> target;
    if (focus) target = QString::fromStdString(*focus);
    return held->run([open, project, target]() { return open(project, target, false); });
  };
  in.onSetPaused = [held](Json project, bool paused) { return pauseOn(held, std::move(project), paused); };
  in.chooseVersion = environment_.chooseVersion;
  in.ask = environment_.ask;
  in.confirmReplan = environment_.confirm;
  in.session = environment_.session;
  in.nextFrame = environment_.nextFrame;
  in.photoFirst = usesPhotoFirstBatch();
  in.macOS = targetPlatform() == TargetPlatform::macOS;
  return in;
}

void DashboardBatchReview::refresh() {
  if (!model_ || !workspace_) return;
  // Comes before the section test so that a replaced queue or task service is picked up even while
  // the workspace is hidden, and before inputs(), which reads queue_.
  listenToTasks();
  // Only the Batch section shows the workspace. Elsewhere every change of the dashboard, the queue
  // or the tasks would derive its lists and cards again for nobody: it is built when the section
  // comes into view, from what stands then.
  behind_ = model_->fields().section != QStringLiteral("Batch");
  if (behind_) return;
  // Noted before the update, so that a shownWorkspace() call made from within it finds the numbers
  // equal and does not build a second time.
  builtAt_ = model_->rebuilds();
  workspace_->update(inputs());
}

void DashboardBatchReview::follow() {
  // The page may read the workspace in the dashboard's change before this listener hears of it.
  if (model_ && (behind_ || builtAt_ != model_->rebuilds())) refresh();
}

BatchWorkspace* DashboardBatchReview::shownWorkspace() {
  follow();
  return workspace_;
}

}  // namespace korvel
