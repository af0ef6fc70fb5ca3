#pragma once
// The rules behind the dashboard's Processing section, as pure functions over project records and
// Text & Arrows tasks: which tasks and projects become entries and how saved versions collapse
// into one, the step, device, location and time texts of an entry, the values of its card, the
// order and layout of the home rail, the page header's layout, and the texts of "Mark all
// complete". The dashboard state feeds them its list, tasks, warnings and clock.

#include "base/json.h"
#include "library/project_list.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace korvel {

class OverlayTask;
using ProcessingTask = std::shared_ptr<const OverlayTask>;

// A project and, when it has one, its Text & Arrows task.
struct ProcessingEntry {
  ProjectRef project;
  ProcessingTask task;
};

// The tasks shown as processing: active ones always, others only while their project is listed
// and not complete; active first, then those that need attention, then the rest.
std::vector<ProcessingTask> shownProcessingTasks(const std::vector<ProcessingTask>& tasks, const ProjectList& projects);

// The entries of `layoutTasks` and of the projects shown without a task, one per logical project
// (a working version first, then the group's recency order), newest first. On the home only
// active tasks and those that need attention make entries of their own.
std::vector<ProcessingEntry> processingEntriesOf(const ProjectList& projects, const ProjectList& imageProjects,
                                                 const std::vector<ProcessingTask>& layoutTasks, bool home);

// The task is active or the project has queued or running work.
bool processingEntryWorking(const ProcessingEntry& entry);

// What the entries and the rail read of a record on its own, without a task.
struct ProcessingRecordFacts {
  std::string identity;  // logicalProjectIdentity
  double created = 0;    // projectCreatedTime
  bool busy = false;     // queued or running work
  bool shown = false;    // DashboardModel::imageProjectShown
  std::string device;    // processingDeviceOf without a task
  std::string id;        // text(project, "id")
  bool exportMarked = false;  // hasRecordedExport by the record's own marks, without the export list
};

// processingEntriesOf's lists, made again at every change from what is kept of each record. A
// record is an immutable shared snapshot, so while a list holds the same record its facts stand:
// a change derives again only the records it brought. The lists are the ones processingEntriesOf
// makes of the same inputs.
class ProcessingEntryLists {
 public:
  std::vector<ProcessingEntry> entries(const ProjectList& projects, const ProjectList& imageProjects,
                                       const std::vector<ProcessingTask>& layoutTasks, bool home);
  // The records of `projects` that DashboardModel::imageProjects would list, in order.
  ProjectList imageProjects(const ProjectList& projects);
  const ProcessingRecordFacts& facts(const ProjectRef& project);
  // Lets go of records `projects` no longer holds once many more are kept than are listed.
  void keepOnly(const ProjectList& projects);

 private:
  std::unordered_map<const Json*, std::pair<ProjectRef, ProcessingRecordFacts>> facts_;
};

QString processingStepText(const Json& project, const OverlayTask* task, bool savedTextReady = false);
// "nas", "pc", "local" or "cloud".
std::string processingDeviceOf(const Json& project, const OverlayTask* task);
// `workspace` is the task service's current workspace; `warning` the connection warning of the project.
QString processingLocationText(const Json& project, const OverlayTask* task, const std::string& workspace,
                               const std::optional<QString>& warning);
// The instant in the system's time zone, in the form the dates and labels below read cheaply.
QDateTime processingLocalTime(qint64 msecs);
// The task's creation, else the project's creation time, else `now`; in `now`'s time zone.
QDateTime processingCreatedDate(const Json& project, const OverlayTask* task, const QDateTime& now);
// "Just now", "<m>m ago", "Today, h:mm AM" or "Mon d, h:mm PM", read in `now`'s time zone.
QString taskTimeLabel(const QDateTime& time, const QDateTime& now);

// Everything a card shows about its entry's state.
struct ProcessingCardValues {
  bool batchTextReady = false;
  bool savedTextReady = false;
  bool textMode = false;
  std::int64_t ready = 0;
  std::int64_t total = 0;
  bool unconfirmed = false;
  bool working = false;
  QString step;
  QString progress;
  std::optional<double> progressValue;  // none: indeterminate
  // The home card's own values.
  bool cloudJobRunning = false;
  bool cloudTextPlanning = false;
  bool exported = false;
  int currentStep = 0;  // 0 Photos, 1 Text & Arrows, 2 Export
  bool inProgress = false;
  bool attention = false;
  QString homeStep;
  QString homeProgress;
  bool reviewText = false;
  QString openLabel;
  bool openTextReview = false;
};
ProcessingCardValues processingCardValues(const Json& project, const OverlayTask* task,
                                          const std::optional<QString>& warning,
                                          const std::set<std::string>& exportIds);

// The home rail's order: newest remote, newest local, the other remote entries, the other local
// ones; at most six. `kinds[i]` and `dates[i]` belong to `entries[i]`.
std::vector<std::size_t> processingRailOrder(const std::vector<std::string>& kinds,
                                             const std::vector<QDateTime>& dates);
// "nas" when any kind is "nas", else "pc", else "cloud", else "local".
std::string processingRailKind(const std::vector<std::string>& kinds);

struct ProcessingRailLayout {
  double gap = 12;
  double cardWidth = 0;
  double height = 0;
  // The room item i takes and its end padding.
  double itemExtent(std::size_t index, std::size_t count) const;
  double endPadding(std::size_t index, std::size_t count) const;
  double width = 0;
};
// `sidecarHeight` is the card body's height for the card width; `versionsShown` whether some entry
// has two or more saved versions; `windowWidth` the window's width.
ProcessingRailLayout processingRailLayout(double width, double textScale, std::size_t entries,
                                          const std::function<double(double cardWidth)>& sidecarHeight,
                                          bool versionsShown, double windowWidth);

// The header's layout: the drop-down on its own row with the button below, or one row.
struct ProcessingHeaderLayout {
  bool stacked = false;
  double dropdownWidth = 0;  // 0: the full width
};
ProcessingHeaderLayout processingHeaderLayout(double width, double textScale, int count);

// The drop-down's items as (label, kind).
std::vector<std::pair<QString, QString>> processingFilterItems(bool cloudWorkspace, const QString& filter);
QString processingEmptyTitle(const QString& filter);
// "NAS", "Computer", "Cloud" or "This device".
QString processingPillLabel(const std::string& kind);

QString completeAllTitle(std::size_t targets);
QString completeAllText(std::size_t stillProcessing);
QString completeAllNotice(std::size_t marked, std::size_t stillProcessing, std::size_t newerWork, std::size_t failed);

}  // namespace korvel
