// The Inbox half of the dashboard: the merged activities and their rows, cached on the list
// objects they came from, the read set and its marking, the badge, the open category, the
// opening of an activity and the notifications switch.
#include "dashboard/dashboard_model.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/json_values.h"
#include "batches/batch_workflow.h"
#include "overlay/model/export_images.h"
#include "overlay_tasks/overlay_task.h"
#include "runtime/file_pool.h"

#include <QStringList>

#include <unordered_map>

namespace korvel {

namespace {

// What the feed reads of one Text & Arrows task.
ActivityTask activityTaskOf(const OverlayTask& task, const Json& project) {
  // Copies the task into plain values, so the feed can later be made on another thread without
  // touching the live task.
  ActivityTask out;
  out.projectId = task.projectId;
  out.slideIds = task.slideIds;
  out.status = task.status;
  out.statusLabel = task.statusLabel();
  out.requestId = task.requestId;
  out.createdAtMs = task.createdAt.toMSecsSinceEpoch();
  out.saved = int(task.saved);
  // Counted against the project's current data; for a task whose project is not in the list,
  // activityInputs() passes an empty object.
  out.displaySavedCount = int(overlayTaskDisplaySavedCount(task, project));
  out.error = task.error ? Json(*task.error) : Json();
  for (const auto& [slide, count] : task.missingArrowCounts) out.missingArrowCounts.emplace_back(slide, int(count));
  for (const auto& [slide, d] : task.fitLayoutDiagnostics)
    out.fitDiagnostics.emplace_back(slide, ActivityTask::FitDiagnostics{int(d.layoutConflicts), int(d.omittedCopy.size())});
  for (const auto& [slide, note] : task.fitReviewNotes) out.fitReviewNotes.emplace_back(slide, note);
  out.photoCount = int(task.slideIds.size());
  return out;
}

// Handed to korvelActivities() as a function, which lets the feed ask for a project's phase
// without knowing the batch workflow.
ActivityBatchPhase activityPhaseOf(const Json& project) {
  BatchPhase phase = batchPhase(project);
  return {std::move(phase.key), std::move(phase.label)};
}

// A coroutine of its own, so the ids and the guarded pointer live in its frame and not in the
// captures of the lambda that starts it.
Task<> markThen(QPointer<DashboardModel> self, std::vector<std::string> ids) {
  if (!self) co_return;
  auto marking = self->markRead(std::move(ids));
  co_await std::move(marking);
}

// The tracker is held by value and so stays alive through the wait, even if the dashboard lets go
// of it meanwhile.
Task<> switchAlerts(QPointer<DashboardModel> self, std::shared_ptr<DashboardMilestones> milestones, bool wanted) {
  auto switching = milestones->setNotificationsEnabled(wanted);
  const bool on = co_await std::move(switching);
  // The note is for one case: alerts were wanted and are still off. Switching them off, or on with
  // success, stays silent.
  if (!self || !wanted || on) co_return;
  // A refused permission is no failure: the events still land in the Inbox.
  DashboardToast toast;
  toast.type = DashboardToast::Type::warning;
  toast.message = QStringLiteral("System alerts disabled");
  toast.detail = QStringLiteral("Updates still save in Inbox");
  // This desktop has no setting of its own that allows them, so the note points nowhere.
  toast.details = QStringLiteral(
      "System alerts are not available. Your completed slideshows and export updates remain saved in your Inbox.");
  toast.icon = QStringLiteral("notifications_off_outlined");
  self->toast(std::move(toast));
}

}  // namespace

namespace {

// What the activities are made from besides the projects and exports, read on the UI thread.
struct ActivityInputs {
  ProjectList projects;
  std::shared_ptr<const std::vector<ExportRecord>> exports;  // none: the home's own list
  std::vector<KorvelActivity> milestones;
  std::vector<ActivityTask> tasks;
};

// Reads live services, so it belongs on the UI thread; the result can then go to the file pool.
ActivityInputs activityInputs(const DashboardFields& f, OverlayTasks* overlayTasks) {
  ActivityInputs in;
  in.projects = f.projects;
  const std::vector<ProjectRef>& projects = *f.projects;
  if (f.milestones) in.milestones = f.milestones->activities(projects);
  if (overlayTasks) {
    // The map points into the project list held by f and is used within this call alone. If two
    // projects share an id, try_emplace keeps the first.
    std::unordered_map<std::string, const Json*> byId;
    for (const ProjectRef& project : projects)
      if (project) byId.try_emplace(text(*project, "id"), project.get());
    // A task without a listed project still enters the feed, counted against this empty object.
    static const Json none = Json::object();
    for (const auto& task : overlayTasks->tasks()) {
      if (!task) continue;
      const auto found = byId.find(task->projectId);
      in.tasks.push_back(activityTaskOf(*task, found != byId.end() ? *found->second : none));
    }
  }
  return in;
}

// Pure over its inputs: runs on the UI thread or the file pool.
DashboardModel::MadeActivities makeActivities(ActivityInputs in, const std::vector<ExportRecord>& exports) {
  std::vector<KorvelActivity> feed = korvelActivities(in.projects, exports, in.tasks, activityPhaseOf);
  DashboardModel::MadeActivities made;
  // The list object is remembered so that keepActivities() can tell whether the dashboard still
  // shows the same one.
  made.source = in.projects;
  auto merged = std::make_shared<const std::vector<KorvelActivity>>(
      mergeInboxActivities(std::move(in.milestones), std::move(feed)));
  // Grouping reads through merged, so it must come before the pointer is moved away below.
  made.groups = std::make_shared<const std::vector<KorvelInboxGroup>>(groupKorvelInbox(*merged, *in.projects));
  made.activities = std::move(merged);
  return made;
}

}  // namespace

// The activities and their groups are made together and kept while the project list object and the
// exports generation stay the same. A change of tasks or milestones is not part of that test and
// shows here once activityCache is dropped. The returned reference holds until the cache is
// replaced.
const std::vector<KorvelActivity>& DashboardModel::activities() {
  if (!f_.activityCache || f_.activitiesSource != f_.projects || f_.activitiesExports != f_.exportsGeneration) {
    MadeActivities made = makeActivities(activityInputs(f_, c_.overlayTasks), f_.exports);
    f_.inboxGroupCache = std::move(made.groups);
    f_.activityCache = std::move(made.activities);
    f_.activitiesSource = f_.projects;
    f_.activitiesExports = f_.exportsGeneration;
  }
  return *f_.activityCache;
}

// Makes the same result as activities() without holding up the UI thread: the live state is read
// before the first wait, and the pool works on that copy alone. Nothing is stored here; the caller
// passes the result to keepActivities(). None means there was no model or project list, or the
// making failed.
Task<std::optional<DashboardModel::MadeActivities>> DashboardModel::activitiesOn(
    QPointer<DashboardModel> self, std::shared_ptr<const std::vector<ExportRecord>> exports) {
  if (!self || !self->f_.projects) co_return std::nullopt;
  auto in = std::make_shared<ActivityInputs>(activityInputs(self->f_, self->c_.overlayTasks));
  in->exports = std::move(exports);
  // Taken together with the inputs, so that a task change during the wait shows as a different
  // number afterwards.
  const std::uint64_t taskChanges = self->taskChanges_;
  // On the file pool, where the list itself was made: a test that waits for the pool waits for this too.
  std::function<MadeActivities()> make = [in] {
    // The pointer is copied first because moving *in also empties in->exports, while
    // makeActivities() needs the list until it returns.
    const std::shared_ptr<const std::vector<ExportRecord>> exports = in->exports;
    return makeActivities(std::move(*in), *exports);
  };
  try {
    auto making = runOnFilePool<MadeActivities>(make);
    MadeActivities made = co_await std::move(making);
    made.taskChanges = taskChanges;
    co_return made;
  } catch (...) {
    // A failure costs just the early result: the caches are untouched, and activities() can still
    // make the list when it is asked.
    co_return std::nullopt;
  }
}

void DashboardModel::keepActivities(MadeActivities made) {
  // A result made from a replaced project list, or before a task change, is thrown away. If the
  // counter stood at 4 when the inputs were read and is 5 now, keeping the result would hide that
  // change behind a cache that looks current.
  if (made.source != f_.projects || made.taskChanges != taskChanges_) return;
  f_.inboxGroupCache = std::move(made.groups);
  f_.activityCache = std::move(made.activities);
  f_.activitiesSource = f_.projects;
  f_.activitiesExports = f_.exportsGeneration;
}

std::shared_ptr<const std::vector<KorvelInboxGroup>> DashboardModel::inboxGroupList() {
  // Called for its effect: it brings the group cache up to date along with the activities.
  activities();
  return f_.inboxGroupCache;
}

const std::vector<KorvelInboxGroup>& DashboardModel::inboxGroups() { return *inboxGroupList(); }

// The count is kept for one pair of objects, the group list and the read set, compared by pointer.
// This works because both are replaced and not edited in place, and because holding them here
// keeps a freed address from being reused and taken for the old one.
int DashboardModel::unread() {
  auto groups = inboxGroupList();
  if (f_.unreadSource != groups || f_.unreadReadIds != f_.readActivityIds) {
    f_.unreadCount = inboxUnreadRows(*groups, *f_.readActivityIds);
    f_.unreadSource = std::move(groups);
    f_.unreadReadIds = f_.readActivityIds;
  }
  return f_.unreadCount;
}

Task<> DashboardModel::markRead(std::vector<std::string> ids) {
  return markReadOn(QPointer<DashboardModel>(this), std::move(ids));
}

// Saves first and shows afterwards: the new read set replaces the old one after the store has
// confirmed the write. A refused write throws and leaves the rows unread, so the badge does not
// claim something that would be lost at the next start.
Task<> DashboardModel::markReadOn(QPointer<DashboardModel> self, std::vector<std::string> ids) {
  if (!self) co_return;
  auto next = std::make_shared<const InboxReadSet>(self->f_.readActivityIds->marked(ids, self->activities()));
  // The store already loaded is preferred; otherwise one is asked for. The local pointer keeps it
  // alive through the write.
  std::shared_ptr<PreferenceStore> store = self->f_.loadedPreferences ? self->f_.loadedPreferences : self->f_.preferences();
  QStringList stored;
  for (const std::string& id : next->ids()) stored.push_back(QString::fromStdString(id));
  auto writing = store->setStringList(QString::fromLatin1(kInboxReadKey), stored);
  const bool written = co_await std::move(writing);
  if (!written) throw ApiException(kInboxNotSaved);
  // The ids are saved by now, so a dashboard that was closed during the write just skips the
  // redraw.
  if (!self || !self->shown_ || self->disposed_) co_return;
  self->f_.readActivityIds = std::move(next);
  self->rebuild();
}

// The open category is not stored apart but read from the section name, and counts on tab 3 alone.
// The prefix has six characters, so inbox/abc passes abc to the lookup.
std::optional<InboxCategory> DashboardModel::inboxCategory() const {
  if (f_.tab != 3 || !f_.section || !f_.section->startsWith(QStringLiteral("inbox/"))) return std::nullopt;
  return inboxCategoryNamed(f_.section->mid(6).toStdString());
}

// Writes the section in the form inboxCategory() reads. The tab is left as it is, so the category
// takes effect while tab 3 is open.
void DashboardModel::openInboxCategory(InboxCategory category) {
  if (disposed_) return;
  f_.section = QStringLiteral("inbox/") + QString::fromLatin1(inboxCategoryInfo(category).key);
  movePage(false);
  reportPage();
}

// Not a mere getter: asking for a row's leading picture also notes its project for the previews.
InboxLeading DashboardModel::inboxLeading(const KorvelInboxGroup& group) {
  InboxLeading leading = inboxLeadingOf(group);
  if (leading.project) notePreviewProject(text(*leading.project, "id"));
  return leading;
}

// Prefers the slide the activity points at and falls back to the first that can be exported. With
// slides a, b and c, of which a cannot be exported, a focus on c gives c, while a focus on a, or
// none, gives b.
std::optional<Json> DashboardModel::inboxThumbnail(const KorvelActivity& activity) const {
  if (!activity.project) return std::nullopt;
  std::vector<Json> slides;
  try {
    slides = maps(field(*activity.project, "slides"));
  } catch (...) {
    // A slides value that cannot be read costs the row its picture, not the whole Inbox.
    return std::nullopt;
  }
  std::optional<Json> first;
  for (const Json& slide : slides) {
    if (!canExportSlide(slide)) continue;
    if (activity.focus && text(slide, "id") == *activity.focus) return slide;
    if (!first) first = slide;
  }
  return first;
}

Task<> DashboardModel::openActivity(KorvelActivity activity) {
  return openActivityOn(QPointer<DashboardModel>(this), std::move(activity));
}

// Marks the activity read as a dashboard action, then opens what it refers to.
Task<> DashboardModel::openActivityOn(QPointer<DashboardModel> self, KorvelActivity activity) {
  if (!self || self->disposed_ || self->locked()) co_return;
  auto action = [self, id = activity.id]() { return markThen(self, {id}); };
  auto running = self->run(std::move(action));
  co_await std::move(running);
  // An error standing after the marking, like a dashboard closed meanwhile, stops here, so the
  // opening does not cover the message.
  if (!self || !self->shown_ || self->disposed_ || self->f_.error) co_return;
  // The export goes first: an activity that carries both opens its export, and one with neither is
  // just marked read.
  if (activity.export_) {
    auto opening = self->openExport(*activity.export_);
    co_await std::move(opening);
  } else if (activity.project) {
    std::optional<QString> focus;
    if (activity.focus) focus = QString::fromStdString(*activity.focus);
    auto opening = self->openProject(*activity.project, std::move(focus));
    co_await std::move(opening);
  }
}

bool DashboardModel::inboxSettingsAvailable() const { return f_.milestones && f_.milestones->mobile(); }

bool DashboardModel::inboxAlertsEnabled() const { return f_.milestones && f_.milestones->alertsEnabled(); }

Task<> DashboardModel::setInboxNotifications(bool wanted) {
  return notificationsOn(QPointer<DashboardModel>(this), wanted);
}

Task<> DashboardModel::notificationsOn(QPointer<DashboardModel> self, bool wanted) {
  if (!self || !self->f_.milestones) co_return;
  // The action captures this copy, so the switch works on one tracker from start to end.
  auto milestones = self->f_.milestones;
  auto action = [self, milestones, wanted]() { return switchAlerts(self, milestones, wanted); };
  auto running = self->run(std::move(action));
  co_await std::move(running);
}

void DashboardModel::toast(DashboardToast toast) const {
  // Without a toast host the message is dropped, so nothing that must reach the user should depend
  // on it alone.
  if (s_.toasts) s_.toasts->show(std::move(toast));
}

}  // namespace korvel
