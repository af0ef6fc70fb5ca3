/*
 * Reduces project records and overlay tasks to the ordered entries, texts and layout numbers that
 * a dashboard section draws. Tasks are filtered first, then joined with the projects shown without
 * a task, folded into one entry per logical identity and sorted by creation time. This joining
 * exists twice: a free function that reads the records afresh, and a class that keeps derived
 * facts per record between calls; a change to one has to be made in the other. Card values then
 * combine the step, busy, attention and export tests for a single entry. Apart from those kept
 * facts and a per-thread time zone, nothing here lasts from one call to the next.
 */
#include "dashboard/processing_rules.h"

#include "batches/batch_workflow.h"
#include "dashboard/dashboard_model.h"
#include "device_backend/task_completion.h"
#include "library/project_library.h"
#include "overlay_tasks/overlay_task.h"
#include "sync/project_records.h"

#include <QTimeZone>
#include <cstdlib>

#include <algorithm>
#include <deque>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace korvel {

namespace {

// Gives callers something to iterate even when the slides are missing or not an array. The
// reference points into the record or at the static empty array, so the record must outlive it.
const Json& slidesOf(const Json& project) {
  static const Json none = Json::array();
  const Json& slides = field(project, "slides");
  return slides.is_array() ? slides : none;
}

// A status that is missing or not a string matches nothing, so the get_ref below is reached only
// for a real string.
bool statusIn(const Json& value, std::initializer_list<const char*> statuses) {
  const Json& status = field(value, "status");
  if (!status.is_string()) return false;
  const std::string& s = status.get_ref<const std::string&>();
  for (const char* candidate : statuses)
    if (s == candidate) return true;
  return false;
}

// Compares with a JSON boolean, so the string "true" or the number 1 does not count as set.
bool isTrue(const Json& project, const char* key) { return field(project, key) == Json(true); }

bool hasAsset(const Json& slide) { return slide.is_object() && !field(slide, "asset").is_null(); }

bool oneOfKinds(const std::string& kind) { return kind == "nas" || kind == "pc" || kind == "local" || kind == "cloud"; }
// The kinds above without "local". An unknown kind is not remote either, so the rail order puts it
// among the local entries.
bool remoteKind(const std::string& kind) { return kind == "nas" || kind == "pc" || kind == "cloud"; }

QString q(const std::string& text) { return QString::fromStdString(text); }

// A null task matches no status, which lets the card values pass their optional task without a
// check.
bool taskStatusIn(const OverlayTask* task, std::initializer_list<const char*> statuses) {
  if (!task) return false;
  for (const char* candidate : statuses)
    if (task->status == candidate) return true;
  return false;
}

// The record tests of the lower floors refuse a malformed record; here such a record reads as idle,
// incomplete and not needing attention, so that one bad record cannot stop a build.
template <typename F>
bool lenient(F&& test, const Json& project) {
  try {
    return test(project);
  } catch (const std::exception&) {
    return false;
  }
}
bool busyProject(const Json& p) { return lenient(projectExecutionBusy, p); }
bool completeProject(const Json& p) { return lenient(projectTasksComplete, p); }
bool attentionProject(const Json& p) { return lenient(projectNeedsAttention, p); }
bool finishedProject(const Json& p) { return lenient(projectFinished, p); }

}  // namespace

std::vector<ProcessingTask> shownProcessingTasks(const std::vector<ProcessingTask>& tasks,
                                                 const ProjectList& projects) {
  // Several records may carry the same id, so each id keeps a list. The raw pointers stay valid
  // because `projects` holds the records during the call.
  std::unordered_map<std::string, std::vector<const Json*>> listed;
  listed.reserve(projects->size());
  for (const ProjectRef& project : *projects) listed[text(*project, "id")].push_back(project.get());
  // Completion is read only for the projects of idle tasks: the rest of the list never matters here.
  std::unordered_map<std::string, bool> complete;
  auto isComplete = [&](const std::string& id, const std::vector<const Json*>& records) {
    // The false is a placeholder. Only the lookup that inserts it runs the test, so several idle
    // tasks of one project cost one evaluation. One complete record among those with the id is
    // enough to hide the task.
    auto [at, inserted] = complete.try_emplace(id, false);
    if (inserted)
      at->second = std::any_of(records.begin(), records.end(), [](const Json* p) { return completeProject(*p); });
    return at->second;
  };
  std::vector<ProcessingTask> shown;
  for (const ProcessingTask& task : tasks) {
    // Null tasks are dropped here; the entry builders below dereference every task they are given.
    if (!task) continue;
    // An active task skips both the listing and the completion test, so it is shown even when its
    // project is not in the list.
    if (!task->active()) {
      auto found = listed.find(task->projectId);
      if (found == listed.end()) continue;
      if (isComplete(task->projectId, found->second)) continue;
    }
    shown.push_back(task);
  }
  // A lower number sorts earlier. The stable sort keeps the incoming order among tasks of equal
  // priority.
  auto priority = [](const ProcessingTask& task) { return task->active() ? 0 : task->needsAttention() ? 1 : 2; };
  std::stable_sort(shown.begin(), shown.end(),
                   [&](const ProcessingTask& a, const ProcessingTask& b) { return priority(a) < priority(b); });
  return shown;
}

// The task may be null, the project may not.
bool processingEntryWorking(const ProcessingEntry& entry) {
  return (entry.task && entry.task->active()) || busyProject(*entry.project);
}

namespace {

// The entry that stands for a group of versions of one project: working entries first; among the
// candidates left, the group's recency order decides. That order is a stable one by each version's
// own values, so the candidates alone order as they would among the whole group.
template <typename Working>
std::size_t groupLeader(const std::vector<ProcessingEntry>& entries, const std::vector<std::size_t>& members,
                        const Working& working) {
  // `members` must hold at least one index. A single member is returned before any record is
  // looked at.
  if (members.size() == 1) return members.front();
  std::vector<std::size_t> candidates;
  for (std::size_t i : members)
    if (working(i)) candidates.push_back(i);
  // With no working version the whole group competes.
  if (candidates.empty()) candidates = members;
  if (candidates.size() == 1) return candidates.front();
  std::vector<ProjectRef> versions;
  versions.reserve(candidates.size());
  for (std::size_t i : candidates) versions.push_back(entries[i].project);
  // The leader comes back as a record, so it is matched by address to find its entry. Two idle
  // tasks of one listed project share one record; the loop then returns the earlier entry, so the
  // order of the tasks decides between them.
  const Json* first = leadingProjectVersion(versions).get();
  for (std::size_t i : candidates)
    if (entries[i].project.get() == first) return i;
  return candidates.front();
}

}  // namespace

std::vector<ProcessingEntry> processingEntriesOf(const ProjectList& projects, const ProjectList& imageProjects,
                                                 const std::vector<ProcessingTask>& layoutTasks, bool home) {
  // Keys view the ids inside the records and tasks, which outlive this call.
  const auto idOf = [](const Json& project) -> std::string_view {
    // An id that is not a string becomes an empty key, and all such records then count as the same
    // id.
    const Json& id = field(project, "id");
    return id.is_string() ? std::string_view(id.get_ref<const std::string&>()) : std::string_view();
  };
  std::unordered_map<std::string_view, ProjectRef> byId;
  byId.reserve(projects->size());
  // try_emplace keeps the first record when an id occurs twice, so list order decides which one a
  // task is joined to.
  for (const ProjectRef& project : *projects) byId.try_emplace(idOf(*project), project);

  std::vector<ProcessingEntry> entries;
  std::unordered_set<std::string_view> remembered;
  for (const ProcessingTask& task : layoutTasks) {
    // A task skipped here is not remembered, so its project can still enter through
    // `imageProjects` below, as an entry without a task.
    if (home && !task->active() && !task->needsAttention()) continue;
    auto found = byId.find(task->projectId);
    // A task whose project is not listed gets a minimal record with its id and title, so that
    // every entry has a project to read.
    ProjectRef project = found != byId.end()
                             ? found->second
                             : makeProject(Json{{"id", task->projectId}, {"name", task->projectTitle}});
    entries.push_back({std::move(project), task});
    remembered.insert(task->projectId);
  }
  for (const ProjectRef& project : *imageProjects) {
    // The insert tests and records in one step. It drops projects already entered with a task and
    // also repeats within `imageProjects`.
    if (!remembered.insert(idOf(*project)).second) continue;
    entries.push_back({project, nullptr});
  }

  // One entry per logical project, groups in first-seen order.
  std::vector<std::vector<std::size_t>> groups;
  std::unordered_map<std::string, std::size_t> groupOf;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // groups.size() is the index a new group will get; a known identity returns its existing index
    // instead. Identities A, B, A give the groups {0, 2} and {1}.
    auto [at, inserted] = groupOf.try_emplace(logicalProjectIdentity(*entries[i].project), groups.size());
    if (inserted) groups.emplace_back();
    groups[at->second].push_back(i);
  }
  std::vector<ProcessingEntry> result;
  result.reserve(groups.size());
  for (const auto& members : groups)
    result.push_back(entries[groupLeader(entries, members, [&](std::size_t i) { return processingEntryWorking(entries[i]); })]);
  // Pairs each creation time with its position, so a record's time is read once and not at every
  // comparison.
  std::vector<std::pair<double, std::size_t>> times;
  times.reserve(result.size());
  for (std::size_t i = 0; i < result.size(); ++i) times.emplace_back(projectCreatedTime(*result[i].project), i);
  // Descending by time only; equal times keep the first-seen order of their groups.
  std::stable_sort(times.begin(), times.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<ProcessingEntry> sorted;
  sorted.reserve(result.size());
  for (const auto& [time, i] : times) sorted.push_back(std::move(result[i]));
  return sorted;
}

// Facts are kept under the record's address. The map also stores the ProjectRef, which keeps the
// record alive, so its address cannot come to mean another record while the facts are kept.
// Inserting does not move the elements of an unordered_map, so a returned reference lasts until
// keepOnly erases that record.
const ProcessingRecordFacts& ProcessingEntryLists::facts(const ProjectRef& project) {
  auto found = facts_.find(project.get());
  if (found != facts_.end()) return found->second.second;
  // Filled by position, so these values must follow the order of the fields in
  // ProcessingRecordFacts. The empty set passed last leaves out the export list, which can change
  // without the record changing.
  ProcessingRecordFacts made{logicalProjectIdentity(*project),
                             projectCreatedTime(*project),
                             busyProject(*project),
                             DashboardModel::imageProjectShown(*project),
                             processingDeviceOf(*project, nullptr),
                             text(*project, "id"),
                             hasRecordedExport(*project, {})};
  return facts_.emplace(project.get(), std::pair{project, std::move(made)}).first->second.second;
}

// Deriving the facts here also fills the map for entries(), which then finds these records ready.
ProjectList ProcessingEntryLists::imageProjects(const ProjectList& projects) {
  std::vector<ProjectRef> shown;
  for (const ProjectRef& project : *projects)
    if (facts(project).shown) shown.push_back(project);
  return makeProjectList(std::move(shown));
}

void ProcessingEntryLists::keepOnly(const ProjectList& projects) {
  // Sweeps only when the surplus is large, so most calls cost one comparison. With 100 listed
  // projects nothing is erased until more than 264 records are kept.
  if (facts_.size() <= 2 * projects->size() + 64) return;
  std::unordered_set<const Json*> listed;
  listed.reserve(projects->size());
  for (const ProjectRef& project : *projects) listed.insert(project.get());
  // Erasing drops the shared hold on the record and ends every reference that facts() gave out for
  // it.
  std::erase_if(facts_, [&](const auto& kept) { return !listed.contains(kept.first); });
}

// processingEntriesOf's steps, reading each record's identity, time and state from its facts.
std::vector<ProcessingEntry> ProcessingEntryLists::entries(const ProjectList& projects,
                                                           const ProjectList& imageProjects,
                                                           const std::vector<ProcessingTask>& layoutTasks, bool home) {
  const auto idOf = [](const Json& project) -> std::string_view {
    const Json& id = field(project, "id");
    return id.is_string() ? std::string_view(id.get_ref<const std::string&>()) : std::string_view();
  };
  std::unordered_map<std::string_view, ProjectRef> byId;
  // Only tasks look projects up by id, so the index is not built when there are none.
  if (!layoutTasks.empty()) {
    byId.reserve(projects->size());
    for (const ProjectRef& project : *projects) byId.try_emplace(idOf(*project), project);
  }

  std::vector<ProcessingEntry> entries;
  // Runs parallel to `entries`: of[i] holds the facts of entries[i]. Each push to one needs a push
  // to the other, or grouping and sorting would read the wrong record.
  std::vector<const ProcessingRecordFacts*> of;
  // A task's project that is not listed is made for this call; its facts are not kept.
  std::deque<ProcessingRecordFacts> made;
  std::unordered_set<std::string_view> remembered;
  for (const ProcessingTask& task : layoutTasks) {
    if (home && !task->active() && !task->needsAttention()) continue;
    auto found = byId.find(task->projectId);
    if (found != byId.end()) {
      of.push_back(&facts(found->second));
      entries.push_back({found->second, task});
    } else {
      ProjectRef project = makeProject(Json{{"id", task->projectId}, {"name", task->projectTitle}});
      // Identity, time and busy state are all that this function reads, so the remaining fields
      // are left at plain defaults. The facts are taken before the project is moved into its
      // entry.
      made.push_back({logicalProjectIdentity(*project), projectCreatedTime(*project), busyProject(*project), false, {}});
      of.push_back(&made.back());
      entries.push_back({std::move(project), task});
    }
    remembered.insert(task->projectId);
  }
  remembered.reserve(remembered.size() + imageProjects->size());
  entries.reserve(entries.size() + imageProjects->size());
  of.reserve(entries.capacity());
  for (const ProjectRef& project : *imageProjects) {
    if (!remembered.insert(idOf(*project)).second) continue;
    of.push_back(&facts(project));
    entries.push_back({project, nullptr});
  }

  std::vector<std::vector<std::size_t>> groups;
  // The keys view the identity strings inside the facts, which stay in place for the whole call,
  // so no identity is copied.
  std::unordered_map<std::string_view, std::size_t> groupOf;
  groupOf.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto [at, inserted] = groupOf.try_emplace(of[i]->identity, groups.size());
    if (inserted) groups.emplace_back();
    groups[at->second].push_back(i);
  }
  // The same test as processingEntryWorking, with the kept busy flag in place of a new look at the
  // record.
  const auto working = [&](std::size_t i) { return (entries[i].task && entries[i].task->active()) || of[i]->busy; };
  std::vector<std::size_t> result;
  result.reserve(groups.size());
  for (const auto& members : groups) result.push_back(groupLeader(entries, members, working));
  // Sorts indices instead of entries, because the creation times are reached through `of` by the
  // original index.
  std::stable_sort(result.begin(), result.end(),
                   [&](std::size_t a, std::size_t b) { return of[a]->created > of[b]->created; });
  std::vector<ProcessingEntry> sorted;
  sorted.reserve(result.size());
  // Each index belongs to one group and appears once, so no entry is moved from twice.
  for (std::size_t i : result) sorted.push_back(std::move(entries[i]));
  return sorted;
}

// The first match wins, so the order of the tests is the priority: a task's own label hides
// everything about the project, and a paused queue hides any stage still marked as running.
QString processingStepText(const Json& project, const OverlayTask* task, bool savedTextReady) {
  if (task) return q(task->statusLabel());
  if (isTrue(project, "queue_paused")) return QStringLiteral("Processing paused");
  // The order of the table matters too. With "scenario_plan" running and "expansion" queued, the
  // text is "Preparing the shot plan".
  static const std::pair<const char*, const char*> stages[] = {{"reference_analysis", "Checking product photos"},
                                                               {"scenario_plan", "Preparing the shot plan"},
                                                               {"quality_review", "Checking photo quality"},
                                                               {"expansion", "Planning additional photos"}};
  for (const auto& [key, label] : stages)
    if (statusIn(field(project, key), {"queued", "running"})) return QString::fromUtf8(label);
  // Unlike the stages above, the caption state is a plain string on the project, so statusIn does
  // not fit.
  const Json& caption = field(project, "caption_status");
  if (caption == Json("queued") || caption == Json("running")) return QStringLiteral("Writing the post caption");
  const Json& slides = slidesOf(project);
  // Running slides are sought through the whole list before queued ones, so a queued slide
  // followed by a running one gives "Creating photos".
  if (std::any_of(slides.begin(), slides.end(), [](const Json& s) { return statusIn(s, {"running"}); }))
    return QStringLiteral("Creating photos");
  if (std::any_of(slides.begin(), slides.end(), [](const Json& s) { return statusIn(s, {"queued"}); }))
    return QStringLiteral("Photos are queued");
  if (attentionProject(project)) return QStringLiteral("Needs review");
  if (savedTextReady) return QStringLiteral("Text ready for review");
  return finishedProject(project) ? QStringLiteral("Photos ready for review") : QStringLiteral("Review slideshow");
}

std::string processingDeviceOf(const Json& project, const OverlayTask* task) {
  const std::string executionKind = text(project, "_network_execution_kind");
  // A task that is still preparing does not decide the device; the project's own execution record
  // does, as if there were no task.
  if (task && task->status != "preparing") {
    if (task->executionKind && oneOfKinds(*task->executionKind)) return *task->executionKind;
    // Without a usable kind of its own, a task that does not run remotely is local, whatever the
    // project record names.
    if (!task->runsRemotely) return "local";
    // Tested with remoteKind, so a "local" left in the record cannot override a task that runs
    // remotely. The project's home is tried next under the same rule.
    if (remoteKind(executionKind)) return executionKind;
    const std::string home = projectHomeKind(project);
    if (remoteKind(home)) return home;
    // Last resort for a remote task: a target that does not read as "nas" counts as "pc", so the
    // answer stays a remote kind.
    return processingDeviceKind(Json(task->executionTarget)) == "nas" ? "nas" : "pc";
  }
  if (oneOfKinds(executionKind)) return executionKind;
  const Json& execution = field(project, "_network_execution");
  // An execution object takes precedence even when it has no name; the separate label is read only
  // when there is no such object.
  const Json& name = execution.is_object() ? field(execution, "name") : field(project, "_network_execution_label");
  if (name.is_string() && !name.get_ref<const std::string&>().empty()) return processingDeviceKind(name);
  return projectHomeKind(project);
}

QString processingLocationText(const Json& project, const OverlayTask* task, const std::string& workspace,
                               const std::optional<QString>& warning) {
  const Json& home = field(project, "project_home");
  QString place;
  if (home.is_object() && field(home, "name").is_string()) {
    place = q(field(home, "name").get<std::string>());
  } else {
    place = q(projectHomeLabel(project));
    const qsizetype at = place.indexOf(QStringLiteral("Started on "));
    // 11 is the length of "Started on ", trailing space included. "Started on Studio PC" becomes
    // "Studio PC", which then fits behind "Project on ".
    if (at >= 0) place.remove(at, 11);
  }
  const bool cloud = projectHomeKind(project) == "cloud";
  const QString base = cloud ? QStringLiteral("Project in Korvel account") : QStringLiteral("Project on ") + place;
  // Comes before the warning, so a local automatic task of this project and workspace keeps its
  // location text even when a connection warning exists. A blank request id does not qualify.
  if (task && task->projectId == text(project, "id") && task->workspace == workspace && task->automaticApplication &&
      !task->runsRemotely && task->requestId && !QString::fromStdString(*task->requestId).trimmed().isEmpty())
    return base + QStringLiteral(" · Text & arrows on this device");
  if (warning) return *warning;
  const bool busy = busyProject(project);
  // An idle cloud project stops here, so an execution label still in its record adds no processing
  // suffix.
  if (cloud && !(task && task->active()) && !busy) return base;
  if (!task) {
    const Json& label = field(project, "_network_execution_label");
    if (label.is_string() && !label.get_ref<const std::string&>().empty())
      return base + QStringLiteral(" · processing on ") + q(label.get<std::string>());
    return base;
  }
  if (!task->runsRemotely) return base + QStringLiteral(" · processing on this device");
  return base + QStringLiteral(" · processing on ") + q(task->executionTarget);
}

namespace {
// The system's zone as a zone value, made again only when TZ changes. Converting through it reads
// the zone's own tables; a local-time value asks the C library, which checks the zone file on every
// conversion. Invalid when the system names no zone Qt reads; local time is used then.
const QTimeZone& localZone() {
  struct Cached {
    bool made = false, set = false;
    std::string tz;
    QTimeZone zone;
  };
  // One copy per thread, so no lock is needed. The returned reference stays usable on that thread,
  // but a later call may replace the zone behind it.
  thread_local Cached cached;
  const char* tz = std::getenv("TZ");
  // `set` records whether TZ existed at all, because the stored text alone could not tell an unset
  // variable from an empty one.
  if (!cached.made || cached.set != (tz != nullptr) || (tz && cached.tz != tz)) {
    cached.made = true;
    cached.set = tz != nullptr;
    cached.tz = tz ? tz : "";
    cached.zone = QTimeZone::systemTimeZone();
  }
  return cached.zone;
}

// In `now`'s zone.
QDateTime inZoneOf(const QDateTime& time, const QDateTime& now) {
  // A `now` with an explicit zone or offset decides the result, so a caller can fix the zone by
  // the clock it passes. Only a local-time `now` goes through the cached system zone.
  if (now.timeSpec() != Qt::LocalTime) return time.toTimeZone(now.timeZone());
  const QTimeZone& zone = localZone();
  return zone.isValid() ? time.toTimeZone(zone) : time.toLocalTime();
}
}  // namespace

QDateTime processingLocalTime(qint64 msecs) {
  const QTimeZone& zone = localZone();
  return zone.isValid() ? QDateTime::fromMSecsSinceEpoch(msecs, zone) : QDateTime::fromMSecsSinceEpoch(msecs);
}

QDateTime processingCreatedDate(const Json& project, const OverlayTask* task, const QDateTime& now) {
  if (task) return inZoneOf(task->createdAt, now);
  const double seconds = projectCreatedTime(project);
  // A time of zero or less counts as unknown and falls through to `now`. The record holds seconds,
  // possibly with a fraction: 1700000000.5 becomes 1700000000500 milliseconds.
  if (seconds > 0) return inZoneOf(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(seconds * 1000), Qt::UTC), now);
  return now;
}

QString taskTimeLabel(const QDateTime& time, const QDateTime& at) {
  const QDateTime local = inZoneOf(time, at);
  const QDateTime now = inZoneOf(at, at);
  // Positive for a time in the past. A future time gives a negative number, fails all the relative
  // tests and gets the dated form.
  const qint64 seconds = local.secsTo(now);
  if (seconds >= 0 && seconds < 60) return QStringLiteral("Just now");
  // Covers 60 to 3599 seconds and rounds down: 150 seconds give "2m ago".
  if (seconds >= 60 && seconds / 60 <= 59) return QStringLiteral("%1m ago").arg(seconds / 60);
  const int hour = local.time().hour();
  // Hours 0 and 12 both show as 12. Thus 0:05 reads "12:05 AM" and 13:05 reads "1:05 PM".
  const QString clock = QStringLiteral("%1:%2 %3")
                            .arg(hour % 12 == 0 ? 12 : hour % 12)
                            .arg(local.time().minute(), 2, 10, QLatin1Char('0'))
                            .arg(hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
  const qint64 hours = seconds / 3600;
  // Comparing the day of the month is enough, because a gap under 24 hours cannot reach the same
  // day number in another month. Three hours ago but before midnight therefore gets the dated
  // form.
  if (seconds >= 0 && hours >= 1 && hours <= 23 && local.date().day() == now.date().day())
    return QStringLiteral("Today, ") + clock;
  // Fixed English names, so the label does not follow the system's language.
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return QStringLiteral("%1 %2, ").arg(QLatin1String(months[local.date().month() - 1])).arg(local.date().day()) +
         clock;
}

// The values build on each other, so the order of the assignments matters: the counts feed the
// progress, and the unconfirmed, working and export flags feed the home card's texts at the end.
ProcessingCardValues processingCardValues(const Json& project, const OverlayTask* task,
                                          const std::optional<QString>& warning,
                                          const std::set<std::string>& exportIds) {
  ProcessingCardValues v;
  const Json& slides = slidesOf(project);
  const bool busy = busyProject(project);
  const bool paused = isTrue(project, "queue_paused");
  const bool attention = attentionProject(project);
  const bool activeTask = task && task->active();
  // True when the photos are ready and the number of saved text drafts equals the number of
  // slides. A record that makes either test throw counts as not ready.
  v.batchTextReady = lenient(batchPhotosReady, project) &&
                     lenient([&](const Json& p) { return savedTextDraftCount(p) == static_cast<int>(slides.size()); },
                             project);
  v.savedTextReady = v.batchTextReady && !task && !paused && !busy && !attention;
  v.textMode = task || v.savedTextReady;
  if (task) {
    v.ready = overlayTaskDisplaySavedCount(*task, project);
    v.total = task->total;
  } else {
    // A slide counts only with both an asset and the status "complete", so a finished slide
    // without its asset is left out.
    v.ready = std::count_if(slides.begin(), slides.end(),
                            [](const Json& s) { return hasAsset(s) && statusIn(s, {"complete"}); });
    v.total = static_cast<std::int64_t>(slides.size());
  }
  // The project claims to be busy while a warning puts its connection in doubt. An active task or
  // a paused queue rules this out.
  v.unconfirmed = !activeTask && !paused && busy && warning.has_value();
  // With a task present the step stays the task's own label, even when the progress is
  // unconfirmed.
  if (!task && v.unconfirmed) {
    // Recognises the kind of warning by its opening words, so rewording a warning where it is made
    // also needs a change here. Any other text reads as disconnected.
    if (warning->startsWith(QStringLiteral("Original processor progress unconfirmed.")))
      v.step = QStringLiteral("Original processor progress unconfirmed");
    else if (warning->startsWith(QStringLiteral("Checking connection")))
      v.step = QStringLiteral("Checking connection · progress unconfirmed");
    else
      v.step = QStringLiteral("Disconnected · progress unconfirmed");
  } else {
    v.step = processingStepText(project, task, v.savedTextReady);
  }
  v.working = activeTask ? true : (v.unconfirmed || paused) ? false : busy;
  v.progress = QStringLiteral("%1/%2 %3").arg(v.ready).arg(v.total).arg(v.textMode ? QStringLiteral("text ready")
                                                                                  : QStringLiteral("photos ready"));
  if (activeTask) {
    // The bar follows the task's `completed`, while the text above shows the saved count. With 0
    // of 8 the value stays unset and the bar indeterminate; with 2 of 8 it is 0.25.
    if (task->completed >= 1 && task->total >= 1)
      v.progressValue = std::clamp(double(task->completed) / double(task->total), 0.0, 1.0);
  } else if (v.total >= 1) {
    v.progressValue = std::clamp(double(v.ready) / double(v.total), 0.0, 1.0);
  }

  const Json& job = field(project, "cloud_job");
  // Wraps the job's "state" in an object with a "status" so that statusIn can test it. A paused
  // job still counts as running.
  v.cloudJobRunning = job.is_object() && statusIn(Json{{"status", field(job, "state")}}, {"queued", "running", "paused"});
  v.cloudTextPlanning = v.cloudJobRunning && field(job, "kind") == Json("overlays");
  v.exported = hasRecordedExport(project, exportIds);
  // An export outranks the text stage, so an exported project shows step 2 even while a task is
  // active.
  v.currentStep = v.exported ? 2 : (v.batchTextReady || activeTask || v.cloudTextPlanning) ? 1 : 0;
  v.inProgress = v.cloudJobRunning || v.working || v.unconfirmed;
  v.attention = v.unconfirmed || attention || taskStatusIn(task, {"failed", "uncertain", "review"});
  v.homeStep = v.step;
  // "Exported" gives way to work in progress and to anything that needs attention; in those cases
  // the ordinary step text stays.
  if (v.exported && !v.inProgress && !v.attention)
    v.homeStep = QStringLiteral("Exported");
  else if (v.cloudTextPlanning && !task)
    v.homeStep = QStringLiteral("Planning text & arrows");
  // A task in "review" sets this and the attention flag alike. Progress or an export suppresses
  // it.
  v.reviewText = !v.inProgress && !v.exported && (v.savedTextReady || taskStatusIn(task, {"completed", "review"}));
  if (v.cloudTextPlanning && !task) {
    // The job's own counters are used when present; otherwise 0 completed and the number of slides
    // as the total.
    v.homeProgress = QStringLiteral("%1/%2 text ready")
                         .arg(optionalInteger(job, "completed").value_or(0))
                         .arg(optionalInteger(job, "total").value_or(v.total));
  } else {
    v.homeProgress = v.progress;
  }
  // Progress comes first and the review text second.
  v.openLabel = v.inProgress    ? QStringLiteral("View progress")
                : v.reviewText  ? QStringLiteral("Review text")
                                : QStringLiteral("Open project");
  v.openTextReview = v.reviewText;
  return v;
}

// `dates` must be at least as long as `kinds`, since the indices taken from `kinds` look up the
// times. The result holds indices, not entries.
std::vector<std::size_t> processingRailOrder(const std::vector<std::string>& kinds,
                                             const std::vector<QDateTime>& dates) {
  std::vector<std::size_t> remote, local;
  for (std::size_t i = 0; i < kinds.size(); ++i) (remoteKind(kinds[i]) ? remote : local).push_back(i);
  // Each date read once: comparing local-time values converts both on every comparison.
  std::vector<qint64> times;
  times.reserve(dates.size());
  for (const QDateTime& date : dates) times.push_back(date.toMSecsSinceEpoch());
  auto newer = [&](std::size_t a, std::size_t b) { return times[a] > times[b]; };
  std::stable_sort(remote.begin(), remote.end(), newer);
  std::stable_sort(local.begin(), local.end(), newer);
  std::vector<std::size_t> order;
  // Both groups get their newest entry in front before the cut to six. Seven remote entries and
  // one local one give R1, L1, R2, R3, R4, R5, so the local one is not pushed out.
  if (!remote.empty() && !local.empty()) {
    order.push_back(remote.front());
    order.push_back(local.front());
    order.insert(order.end(), remote.begin() + 1, remote.end());
    order.insert(order.end(), local.begin() + 1, local.end());
  } else {
    // With one group empty the other is used as it is; with both empty the order is empty.
    order = remote.empty() ? local : remote;
  }
  if (order.size() > 6) order.resize(6);
  return order;
}

std::string processingRailKind(const std::vector<std::string>& kinds) {
  // The order of this list is the priority; the order of `kinds` has no effect.
  for (const char* kind : {"nas", "pc", "cloud"})
    if (std::find(kinds.begin(), kinds.end(), kind) != kinds.end()) return kind;
  return "local";
}

ProcessingRailLayout processingRailLayout(double width, double textScale, std::size_t entries,
                                          const std::function<double(double)>& sidecarHeight, bool versionsShown,
                                          double windowWidth) {
  ProcessingRailLayout layout;
  layout.width = width;
  layout.gap = width >= 920 ? 14 : 12;
  if (textScale <= 1.4) {
    // Three cards and two gaps fill the width: 630 with a gap of 12 gives (630 - 24) / 3 = 202.
    // From 580 two cards share it, so 600 gives 294. Below that a single card leaves 22 free when
    // another follows, which is the gap of 12 and 10 of the next card.
    if (width >= 630)
      layout.cardWidth = (width - 2 * layout.gap) / 3;
    else if (width >= 580)
      layout.cardWidth = (width - layout.gap) / 2;
    else
      layout.cardWidth = entries >= 2 ? width - 22 : width;
  } else {
    // Enlarged text gets one wide card, at most 500, whatever the number of entries.
    layout.cardWidth = std::min(width, 500.0);
  }
  // Needs the final card width, so it follows the choice above. An empty function gives 0, because
  // calling it would throw.
  layout.height = sidecarHeight ? sidecarHeight(layout.cardWidth) : 0;
  // The versions row depends on the window's width, not the rail's: 36 when the window is wide and
  // the text normal, otherwise 68.
  if (versionsShown) layout.height += windowWidth >= 580 && textScale <= 1.4 ? 36 : 68;
  return layout;
}

// The extent equals cardWidth plus endPadding for the same item, so the two methods must change
// together. In a rail 400 wide with two cards of 378, the extents are 390 and 400 and the paddings
// 12 and 22.
double ProcessingRailLayout::itemExtent(std::size_t index, std::size_t count) const {
  // Written as index + 1 because count - 1 would wrap around for an unsigned count of 0.
  if (index + 1 < count) return cardWidth + gap;
  return width >= 580 || count == 1 ? cardWidth : width;
}

double ProcessingRailLayout::endPadding(std::size_t index, std::size_t count) const {
  if (index + 1 < count) return gap;
  return width >= 580 || count == 1 ? 0 : width - cardWidth;
}

ProcessingHeaderLayout processingHeaderLayout(double width, double textScale, int count) {
  ProcessingHeaderLayout layout;
  // The limit grows with the text: at scale 1 a header with entries stacks below 380, at 1.5 below
  // 450. Without entries the limit is a fixed 260.
  layout.stacked = count == 0 ? width < 260 : width < 380 + 140 * (textScale - 1);
  // At scale 1.5 the drop-down is 175 + 17.5 = 192.5 wide.
  layout.dropdownWidth = layout.stacked ? 0 : 175 + 35 * (textScale - 1);
  return layout;
}

std::vector<std::pair<QString, QString>> processingFilterItems(bool cloudWorkspace, const QString& filter) {
  std::vector<std::pair<QString, QString>> items = {{QStringLiteral("All projects"), QStringLiteral("all")},
                                                    {QStringLiteral("Computer projects"), QStringLiteral("pc")},
                                                    {QStringLiteral("Projects on this device"), QStringLiteral("local")},
                                                    {QStringLiteral("NAS projects"), QStringLiteral("nas")}};
  // The cloud item is also added when it is the current filter, so that the selection is found
  // among the items outside a cloud workspace too.
  if (cloudWorkspace || filter == QStringLiteral("cloud"))
    items.emplace_back(QStringLiteral("Cloud projects"), QStringLiteral("cloud"));
  return items;
}

QString processingEmptyTitle(const QString& filter) {
  if (filter == QStringLiteral("all")) return QStringLiteral("No active tasks");
  // A filter without a wording of its own appears in the title as it stands.
  QString kind = filter;
  if (filter == QStringLiteral("local")) kind = QStringLiteral("device");
  if (filter == QStringLiteral("nas")) kind = QStringLiteral("NAS");
  if (filter == QStringLiteral("pc")) kind = QStringLiteral("computer");
  if (filter == QStringLiteral("cloud")) kind = QStringLiteral("Cloud");
  return QStringLiteral("No %1 tasks").arg(kind);
}

QString processingPillLabel(const std::string& kind) {
  if (kind == "nas") return QStringLiteral("NAS");
  if (kind == "pc") return QStringLiteral("Computer");
  if (kind == "cloud") return QStringLiteral("Cloud");
  // Every other kind ends here, unknown ones included.
  return QStringLiteral("This device");
}

namespace {
// Zero takes the plural: "0 slideshows".
QString slideshows(std::size_t n) { return n == 1 ? QStringLiteral("slideshow") : QStringLiteral("slideshows"); }
}  // namespace

QString completeAllTitle(std::size_t targets) {
  return QStringLiteral("Mark %1 %2 complete?").arg(targets).arg(slideshows(targets));
}

QString completeAllText(std::size_t stillProcessing) {
  QString text = QStringLiteral(
      "Clear finished slideshows from Processing on your synced devices. Your projects, photos and edits stay saved.");
  if (stillProcessing >= 1) text += QStringLiteral("\n\n%1 still processing will stay in this list.").arg(stillProcessing);
  return text;
}

// The first sentence is always there, the others only for counts above zero. One marked and two
// with newer work give "1 slideshow marked complete. 2 have newer work and were kept."
QString completeAllNotice(std::size_t marked, std::size_t stillProcessing, std::size_t newerWork, std::size_t failed) {
  QString notice = QStringLiteral("%1 %2 marked complete.").arg(marked).arg(slideshows(marked));
  if (stillProcessing >= 1) notice += QStringLiteral(" %1 still processing were kept.").arg(stillProcessing);
  if (newerWork >= 1) notice += QStringLiteral(" %1 have newer work and were kept.").arg(newerWork);
  if (failed >= 1) notice += QStringLiteral(" %1 could not be cleared; reconnect or retry those entries.").arg(failed);
  return notice;
}

}  // namespace korvel
