#include "dashboard/dashboard_batch_review.h"

#include "api/korvel_api.h"
#include "base/canonical_json.h"
#include "base/target_platform.h"
#include "batches/batch_queue.h"
#include "batches/batch_review_text.h"
#include "batches/batch_workflow.h"
#include "dashboard/batch_workspace_hosting.h"
#include "dashboard/dashboard_model.h"
#include "overlay/tasks/overlay_tasks.h"

namespace korvel {

// The dashboard as the approval and plan handlers reach it.
class DashboardBatchReview::Port final : public BatchHostingPort {
 public:
  Port(QPointer<DashboardModel> model, DashboardBatchReviewEnvironment* environment)
      : model_(std::move(model)), environment_(environment) {}

  std::shared_ptr<KorvelApi> api() const override { return model_ ? model_->configuration().api : nullptr; }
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
  Task<std::optional<QString>> placementNotes(std::int64_t photoCount) override {
    if (environment_->placementNotes) return environment_->placementNotes(photoCount);
    return none();
  }
  Task<> planBatchReviewText(std::shared_ptr<KorvelApi> api, Json project, std::optional<std::string> notes,
                             bool recoverOnly, bool replace) override {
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

Task<> noAction() { co_return; }

}  // namespace

DashboardBatchReview::DashboardBatchReview(DashboardModel* model, DashboardBatchReviewEnvironment environment,
                                           QObject* parent)
    : QObject(parent), model_(model), environment_(std::move(environment)) {
  port_ = std::make_shared<Port>(model_, &environment_);
  BatchWorkspaceInputs inputs;
  bindBatchHosting(inputs, port_);
  actions_ = std::make_shared<BatchReviewActions>();
  actions_->onApprove = inputs.onApprove;
  actions_->onPlanText = inputs.onPlanText;
  actions_->onReplanText = inputs.onReplanText;
  // The classic layout has no separate check of a saved plan: its check runs the plan handler.
  actions_->photoFirst = usesPhotoFirstBatch();
  actions_->android = targetPlatform() == TargetPlatform::android;
  if (actions_->photoFirst) actions_->onRecoverText = inputs.onRecoverText;
  QPointer<DashboardModel> held = model_;
  actions_->onExport = [held](Json project) -> Task<> {
    if (!held || !held->configuration().onExportBatchProject) return noAction();
    return held->configuration().onExportBatchProject(std::move(project));
  };
  std::weak_ptr<Port> port = port_;
  actions_->taskFor = [port](const Json& project) -> std::shared_ptr<const OverlayTask> {
    auto held = port.lock();
    OverlayTasks* service = held ? held->tasks() : nullptr;
    return service ? service->taskFor(textForm(field(project, "id"))) : nullptr;
  };
  // The slideshow opens at the photo without the editor, as a blocking dashboard action.
  actions_->onOpen = [held](Json project, std::optional<std::string> slideId) -> Task<> {
    if (!held || !held->configuration().onOpenProject) return noAction();
    auto open = held->configuration().onOpenProject;
    std::optional<QString> target;
    if (slideId) target = QString::fromStdString(*slideId);
    return held->run([open, project, target]() { return open(project, target, false); });
  };
  actions_->confirm = environment_.confirm;
  actions_->session = environment_.session;
  actions_->nextFrame = environment_.nextFrame;
  if (model_) connect(model_, &DashboardModel::changed, this, &DashboardBatchReview::refresh);
  refresh();
}

DashboardBatchReview::~DashboardBatchReview() {
  if (queue_ && queueListener_ >= 0) queue_->unlisten(queueListener_);
  disconnect(tasksConnection_);
}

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

void DashboardBatchReview::refresh() {
  if (!model_) return;
  listenToTasks();
  Json entries = Json::array();
  if (queue_ && queue_->queue())
    for (Json& entry : queue_->queue()->entries()) entries.push_back(std::move(entry));
  OverlayTasks* service = port_->tasks();
  auto isTextActive = [service](const Json& project) {
    auto task = service ? service->taskFor(textForm(field(project, "id"))) : nullptr;
    return task && task->active();
  };
  Json projects = Json::array();
  for (Json& p : batchReviewProjects(projectListJson(model_->fields().projects), entries, isTextActive))
    projects.push_back(std::move(p));
  auto location = environment_.location ? environment_.location() : nullptr;
  if (!location) location = location_ ? location_ : std::make_shared<BatchReviewLocation>();
  if (!review_ || location != location_) {
    // Another library: a fresh review at that library's place.
    location_ = location;
    initialId_ = location_->projectId;
    delete review_;
    review_ = new BatchReview(actions_, location_, std::move(projects), initialId_, this);
    Q_EMIT reviewChanged();
    return;
  }
  review_->update(std::move(projects), initialId_);
}

}  // namespace korvel
