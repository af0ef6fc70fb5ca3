// The dashboard state's Processing members: its entries over the home's tasks, the labels that need
// the state (workspace, warnings, clock), and the two completion runs.

#include "api/korvel_api.h"
#include "base/clock.h"
#include "dashboard/dashboard_model.h"
#include "dashboard/home_sidecar.h"
#include "device_backend/task_completion.h"
#include "library/project_library.h"
#include "overlay_tasks/overlay_task.h"
#include "overlay_tasks/overlay_tasks.h"
#include "sync/project_records.h"

#include <QTimeZone>

#include <unordered_set>

namespace korvel {

namespace {

// Joins the home's projects with the overlay's tasks into Processing entries and marks finished
// work complete through the API. The reading methods gather the state (projects, shown tasks,
// workspace, warning, clock) and leave the rules to free functions. Both completion runs are
// coroutines that go through run(); they hold the model by QPointer and test it again after each
// await, since it may be closed or gone by then. They send one request per saved version and put a
// reply into the list only if its id matches the request.
inline constexpr const char* kClearingFinished = "Clearing finished tasks…";

// The version as the completion request sends it: its id and its normalised completion record.
Json reducedVersion(const Json& project) {
  return Json{{"id", field(project, "id")}, {"task_completion", mergeTaskCompletion({field(project, "task_completion")})}};
}

std::string idText(const Json& project) {
  const Json& id = field(project, "id");
  if (id.is_string()) return id.get<std::string>();
  if (id.is_number()) return id.dump();
  return {};
}

// Only a map that names the project it was sent for may enter the list.
bool replyForProject(const Json& reply, const Json& sent) {
  // Ids are compared as JSON values, so a sent 7 does not match a reply of "7", and two records
  // that both lack an id do not match either.
  return reply.is_object() && !field(sent, "id").is_null() && field(reply, "id") == field(sent, "id");
}

}  // namespace

void DashboardModel::listenToTasks() {
  // Dropping the earlier connection first lets this run again, with the same overlay or another,
  // without one notification being handled twice.
  QObject::disconnect(tasksConnection_);
  tasksListened_ = c_.overlayTasks;
  if (!tasksListened_) return;
  QPointer<DashboardModel> self(this);
  tasksConnection_ = QObject::connect(tasksListened_.data(), &OverlayTasks::notified, this, [self] {
    if (!self) return;
    // The Inbox's rows read the tasks: a retried or finished task replaces its earlier failure.
    self->f_.activityCache.reset();
    ++self->taskChanges_;
    self->batchChanged();
  });
}

ProjectList DashboardModel::savedVersions(const Json& project) {
  return savedVersions(project, logicalProjectIdentity(project));
}

ProjectList DashboardModel::savedVersions(const Json& project, const std::string& identity) {
  // Called for its effect: groupsByIdentity is read straight after it. A project outside the
  // groups still gets a list of one, itself.
  projectGroups();
  auto found = f_.groupsByIdentity.find(identity);
  if (found != f_.groupsByIdentity.end()) return found->second;
  return makeProjectList({makeProject(project)});
}

std::vector<ProcessingTask> DashboardModel::layoutTasks() const {
  if (!c_.overlayTasks) return {};
  std::vector<ProcessingTask> tasks;
  for (auto& task : c_.overlayTasks->tasks()) tasks.push_back(task);
  return shownProcessingTasks(tasks, f_.projects);
}

std::vector<ProcessingEntry> DashboardModel::processingEntries(bool home) {
  return processingEntriesOf(f_.projects, imageProjects(), layoutTasks(), home);
}

std::string DashboardModel::processingWorkspace() const {
  return c_.overlayTasks ? c_.overlayTasks->workspace() : std::string();
}

std::optional<QString> DashboardModel::connectionWarning(const Json& project) const {
  return c_.connectionWarning ? c_.connectionWarning(project) : std::nullopt;
}

QString DashboardModel::processingLocation(const Json& project, const OverlayTask* task) const {
  return processingLocationText(project, task, processingWorkspace(), connectionWarning(project));
}

QDateTime DashboardModel::processingNow() const {
  const auto micros = appClock().sinceEpoch().count();
  return processingLocalTime(micros / 1000);
}

QDateTime DashboardModel::taskCreatedDate(const Json& project, const OverlayTask* task) const {
  return processingCreatedDate(project, task, processingNow());
}

ProcessingCardValues DashboardModel::processingCard(const ProcessingEntry& entry,
                                                   const std::set<std::string>& exported) const {
  return processingCardValues(*entry.project, entry.task.get(), connectionWarning(*entry.project), exported);
}

void DashboardModel::setProcessingDeviceFilter(const QString& kind) {
  if (disposed_ || f_.processingDeviceFilter == kind) return;
  f_.processingDeviceFilter = kind;
  rebuild();
}

double DashboardModel::processingRailHeight(double cardWidth, double textScale) const {
  // The hook takes the card width first, while HomeSidecar takes the text scale first; both are
  // doubles, so a swap would compile.
  if (s_.railHeight) return s_.railHeight(cardWidth, textScale);
  return HomeSidecar::railHeight(textScale, cardWidth, interTextWidth);
}

Task<> DashboardModel::completeProcessingGroup(Json project) {
  std::vector<Json> versions;
  // Copies the records, so the projects replaced during the run do not change which versions it
  // sends.
  for (const ProjectRef& version : *savedVersions(project)) versions.push_back(*version);
  QPointer<DashboardModel> self(this);
  // The whole group runs inside one blocking action: a second action while it runs is refused.
  auto action = [self, versions]() { return completeGroupOn(self, versions); };
  return run(std::move(action));
}

// Takes its arguments by value: they are copied into the coroutine's frame and so outlive the
// lambda that started it.
Task<> DashboardModel::completeGroupOn(QPointer<DashboardModel> self, std::vector<Json> versions) {
  for (const Json& version : versions) {
    if (!self || !self->shown_ || self->disposed_) co_return;
    const Json reduced = reducedVersion(version);
    auto sending = setProjectTasksComplete(self->c_.api, idText(version), reduced);
    // A request that throws is not caught here: it ends the loop, with earlier versions already
    // marked and later ones not sent.
    Json reply = co_await std::move(sending);
    if (!self || !self->shown_ || self->disposed_) co_return;
    if (replyForProject(reply, reduced)) {
      self->replaceProject(reply, true);
      self->rebuild();
    }
    auto refreshing = self->refresh(true);
    (void)refreshing;
  }
}

Task<> DashboardModel::completeAllProcessingProjects() { return completeAllOn(QPointer<DashboardModel>(this)); }

Task<> DashboardModel::completeAllOn(QPointer<DashboardModel> self) {
  if (!self || self->disposed_ || self->locked()) co_return;
  // finished holds pointers into this vector, so it must stay unchanged for as long as they are
  // read.
  const std::vector<ProcessingEntry> entries = self->processingEntries(false);
  std::vector<const ProcessingEntry*> finished;
  for (const ProcessingEntry& entry : entries)
    if (!processingEntryWorking(entry)) finished.push_back(&entry);
  if (finished.empty()) co_return;
  const std::size_t stillProcessing = entries.size() - finished.size();

  // An entry that is finished can still bring in a version with work of its own, as
  // savedVersions() returns the whole group. Each version is therefore tested by its own record
  // and by the active tasks' project ids.
  std::unordered_set<std::string> activeIds;
  for (const ProcessingTask& task : self->layoutTasks())
    if (task->active()) activeIds.insert(task->projectId);
  std::vector<Json> targets;
  std::unordered_set<std::string> seen;
  for (const ProcessingEntry* entry : finished) {
    for (const ProjectRef& version : *self->savedVersions(*entry->project)) {
      const std::string id = idText(*version);
      if (projectExecutionBusy(*version) || activeIds.contains(id)) continue;
      // Two entries may lead to the same group; a version is sent and counted once.
      if (!seen.insert(id).second) continue;
      targets.push_back(*version);
    }
  }
  if (targets.empty()) co_return;

  DashboardQuestion question{completeAllTitle(targets.size()), completeAllText(stillProcessing),
                             QStringLiteral("Mark all complete"), QStringLiteral("confirm-complete-all-processing")};
  // Without an ask hook this stays false and nothing is cleared.
  bool yes = false;
  if (self->s_.ask) {
    auto asking = self->s_.ask(std::move(question));
    yes = co_await std::move(asking);
  }
  // The question can stay open for long, so the lock and the model are tested again before the run
  // starts.
  if (!yes || !self || !self->shown_ || self->disposed_ || self->locked()) co_return;
  auto action = [self, targets, stillProcessing]() { return clearTargetsOn(self, targets, stillProcessing); };
  auto running = self->run(std::move(action), QString::fromUtf8(kClearingFinished));
  co_await std::move(running);
}

Task<> DashboardModel::clearTargetsOn(QPointer<DashboardModel> self, std::vector<Json> targets,
                                      std::size_t stillProcessing) {
  std::size_t marked = 0, newer = 0, failed = 0, done = 0;
  for (const Json& target : targets) {
    if (!self || !self->shown_ || self->disposed_) co_return;
    // Stays empty when the request throws, so one failure is counted and the remaining targets are
    // still sent.
    std::optional<Json> reply;
    Json reduced;
    try {
      reduced = reducedVersion(target);
      auto sending = setProjectTasksComplete(self->c_.api, idText(target), reduced);
      reply = co_await std::move(sending);
    } catch (...) {
    }
    if (!self || !self->shown_ || self->disposed_) co_return;
    if (reply && replyForProject(*reply, reduced)) {
      self->replaceProject(*reply);
      // A reply can match the project and still not be complete; it is put into the list but
      // counted as newer, not as marked.
      ++(projectTasksComplete(*reply) ? marked : newer);
    } else {
      ++failed;
    }
    ++done;
    // Rebuilding after every reply would remake the lists each time: 20 targets show progress at
    // 8, 16 and 20.
    if (done % 8 == 0 || done == targets.size()) {
      self->f_.runningMessage = QStringLiteral("Clearing tasks · %1 of %2").arg(done).arg(targets.size());
      self->rebuild();
    }
  }
  if (!self || !self->shown_ || self->disposed_) co_return;
  self->f_.processingMessage = completeAllNotice(marked, stillProcessing, newer, failed);
  self->rebuild();
  auto refreshing = self->refresh(true);
  (void)refreshing;
}

}  // namespace korvel
