/*
 * Turns a batch project's phase, its text task and the active flag into at most two buttons and a
 * status line, and carries a press to the workspace's callbacks. setProject replaces that state
 * and emits changed; buttons, labels and views are worked out from it again at every read. A press
 * goes through run: resume, review and open call their callback directly, while plan, check and
 * export hand over a copy of the project inside act. A new plan in place of an old one is asked
 * about first and goes ahead only if project and session still match.
 */
#include "batches/batch_queue_actions.h"

#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/task_failures.h"
#include "base/text_units.h"
#include "batches/batch_workflow.h"
#include "cloud/cloud_session.h"
#include "overlay_tasks/overlay_task.h"

#include <set>

namespace korvel {

namespace {

// A plan in one of these statuses is only offered for checking; a new plan is not offered beside
// it.
bool waitingOnPlan(const std::string& status) {
  static const std::set<std::string> waiting = {"remote_pending", "uncertain", "waiting_connection",
                                                "recovery_available"};
  return waiting.count(status) > 0;
}

Task<> nothing() { co_return; }

}  // namespace

// The first match wins, so the order is the rule: a paused project offers its resume button even
// while active, and an active project or running task hides all the later ones. In phase
// text_review a failed task skips the export branch and gets the pair, while a completed one gets
// "Review & export".
std::vector<BatchQueueButton> batchQueueButtons(const Json& project, const OverlayTask* task, bool active) {
  const std::string k = batchPhase(project).key;
  const std::string s = task ? task->status : std::string();
  if (k == "paused") return {{"Resume queue", BatchQueueCall::resume}};
  if (active) return {};
  if (task && overlayTaskStatusActive(s)) return {};
  if (k == "queued" || k == "generating") return {};
  if (k == "attention") return {{"Review issue", BatchQueueCall::open}};
  if (k == "draft") return {{"Continue setup", BatchQueueCall::open}};
  if (k == "review") return {{"Review photos", BatchQueueCall::review}};
  if (!(task && (waitingOnPlan(s) || s == "failed"))) {
    if (k == "text_review") return {{"Review & export", BatchQueueCall::export_}};
    // Only a project with neither task nor saved drafts gets the plan call, which run makes
    // without a question; otherwise retryPlan asks first, as new drafts replace old layouts.
    if (!task && savedTextDraftCount(project) == 0) return {{"Generate text & arrows", BatchQueueCall::plan}};
    return {{"Retry text plan", BatchQueueCall::retryPlan}};
  }
  if (waitingOnPlan(s)) return {{"Check saved plan", BatchQueueCall::checkPlan}};
  return {{"Check saved plan", BatchQueueCall::checkPlan, true}, {"Retry text plan", BatchQueueCall::retryPlan}};
}

// The task speaks only in the two text phases; elsewhere, or without a task, the phase label
// stands. A completed task counts as incomplete while the phase is still "text".
std::string batchQueueStatus(const Json& project, const OverlayTask* task) {
  const BatchPhase phase = batchPhase(project);
  const std::string& k = phase.key;
  if ((k != "text" && k != "text_review") || !task) return phase.label;
  const std::string& s = task->status;
  if (s == "failed") return "Text plan failed";
  if (s == "review" && k == "text_review") return "Review text & export";
  if (s == "completed" && k != "text_review") return "Text plan incomplete";
  return task->statusLabel();
}

BatchQueueSession cloudBatchQueueSession() {
  BatchQueueSession session;
  // Read at each call, so values taken before and after a wait can be compared.
  session.generation = [] { return CloudSession::instance().generation(); };
  session.signedIn = [] {
    const CloudSession& cloud = CloudSession::instance();
    return cloud.token().has_value() && cloud.accountId().has_value();
  };
  return session;
}

BatchQueueActions::BatchQueueActions(BatchQueueCallbacks callbacks, BatchQueueSession session, QObject* parent)
    : QObject(parent), callbacks_(std::move(callbacks)), session_(std::move(session)) {}

void BatchQueueActions::setProject(Json project, std::shared_ptr<const OverlayTask> task, bool busy, bool active) {
  project_ = std::move(project);
  task_ = std::move(task);
  busy_ = busy;
  active_ = active;
  Q_EMIT changed();
}

std::vector<BatchQueueButton> BatchQueueActions::buttons() const {
  return batchQueueButtons(project_, task_.get(), active_);
}

QVariantList BatchQueueActions::buttonViews() const {
  QVariantList out;
  const std::string id = textForm(field(project_, "id"));
  for (const BatchQueueButton& b : buttons())
    out.push_back(QVariantMap{{"label", qtext(b.label)},
                              {"key", qtext("batch-queue-" + id + "-" + b.label)},
                              {"secondary", b.secondary}});
  return out;
}

QStringList BatchQueueActions::labels() const {
  QStringList out;
  for (const BatchQueueButton& b : buttons()) out.push_back(qtext(b.label));
  return out;
}

bool BatchQueueActions::pair() const { return buttons().size() == 2; }

void BatchQueueActions::press(int index) {
  if (busy_) return;
  const auto list = buttons();
  // The index is checked against the buttons as they are now, not as they were when drawn.
  if (index < 0 || index >= int(list.size())) return;
  ignoringFailure(run(list[std::size_t(index)].call));
}

// An unset callback gives a task that does nothing, so the result can be awaited in every case.
Task<> BatchQueueActions::run(BatchQueueCall call) {
  switch (call) {
    case BatchQueueCall::resume:
      return callbacks_.onResume ? callbacks_.onResume() : nothing();
    case BatchQueueCall::review:
      return callbacks_.onReview ? callbacks_.onReview() : nothing();
    case BatchQueueCall::open:
      return callbacks_.onOpen ? callbacks_.onOpen() : nothing();
    case BatchQueueCall::plan:
      return execute(callbacks_.onPlan);
    case BatchQueueCall::checkPlan:
      return execute(callbacks_.onCheckPlan);
    case BatchQueueCall::export_:
      return execute(callbacks_.onExport);
    case BatchQueueCall::retryPlan: {
      // The step may start after this object is gone; confirmOn then ends at once.
      QPointer<BatchQueueActions> self(this);
      return acted([self]() -> Task<> { return confirmOn(self); });
    }
  }
  return nothing();
}

Task<> BatchQueueActions::acted(std::function<Task<>()> step) {
  if (callbacks_.act) return callbacks_.act(std::move(step));
  return step();
}

Task<> BatchQueueActions::execute(std::function<Task<>(Json project)> callback) {
  if (!callback) return nothing();
  // The callback never sees the card's own map, which the next build replaces.
  const Json copy = project_;
  return acted([callback, copy]() -> Task<> { return callback(copy); });
}

Task<> BatchQueueActions::confirmRetry() { return confirmOn(QPointer<BatchQueueActions>(this)); }

// Static with a guarded pointer, because the object can be deleted while the question is open.
// Session generation, project id and photo stamp are noted before asking and compared afterwards:
// generation 4 at the question and 5 at the answer throws, even for the same project.
Task<> BatchQueueActions::confirmOn(QPointer<BatchQueueActions> self) {
  if (!self) co_return;
  const std::int64_t generation = self->session_.generation ? self->session_.generation() : 0;
  const std::string id = textForm(field(self->project_, "id"));
  const std::string stamp = orderedJsonText(batchPhotoStamp(self->project_));
  QString body = QStringLiteral(
      "Uses your current Text & Arrows settings. New drafts replace the previous layouts as they save.");
  if (self->session_.signedIn && self->session_.signedIn()) body += QStringLiteral(" This uses one Korvel credit.");
  CreationQuestion question{QStringLiteral("Start a new text plan?"), body,
                            {QStringLiteral("Cancel"), QStringLiteral("Start new plan")}, 1};
  question.keys = {QStringLiteral("batch-retry-cancel"), QStringLiteral("batch-retry-confirm")};
  std::optional<int> answer;
  if (self->callbacks_.ask) {
    auto asking = self->callbacks_.ask(std::move(question));
    answer = co_await std::move(asking);
  }
  // 1 is the index of "Start new plan". Cancel, a closed question and an unset ask all end here
  // without an error.
  if (!self || answer != std::optional<int>(1)) co_return;
  const Json& project = self->project_;
  const OverlayTask* task = self->task_.get();
  const bool unchanged = (self->session_.generation ? self->session_.generation() : 0) == generation &&
                         textForm(field(project, "id")) == id && orderedJsonText(batchPhotoStamp(project)) == stamp &&
                         batchPhotosApproved(project) && !self->active_ && !(task && task->active()) &&
                         !(task && task->status == "remote_pending");
  if (!unchanged) throw ApiException(kBatchSlideshowChanged);
  if (!self->callbacks_.onReplan) co_return;
  // Passes a copy, since the reference points into an object that may go away during the wait.
  auto replanning = self->callbacks_.onReplan(Json(project));
  co_await std::move(replanning);
}

}  // namespace korvel
