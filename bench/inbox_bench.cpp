// The Inbox after the dashboard replaced its project list: 500 slideshows of 3 saved versions each,
// 200 Text & Arrows tasks, 300 exports and 1,000 milestone events.
//  - BM_InboxRebuild: the whole rebuild the next frame pays: the feed, the merge with the
//    milestone events, the grouping by slideshow and the unread count.
//  - BM_InboxFeed: the feed (`korvelActivities`) alone over the same lists, the floor.
//  - BM_InboxCachedRead: the groups and the badge read again with nothing replaced.
#include "base/platform/preference_store.h"
#include "dashboard/dashboard_model.h"
#include "dashboard/korvel_inbox.h"
#include "library/korvel_activity.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace korvel;

constexpr int kSlideshows = 500, kVersions = 3, kTasks = 200, kExports = 300, kEvents = 1000;

Json version(int s, int v) {
  Json slides = Json::array();
  for (int i = 0; i < 6; ++i) {
    const bool failed = s % 17 == 0 && i == 2;
    Json slide = {{"id", "s" + std::to_string(i)}, {"status", failed ? "failed" : "complete"}};
    if (!failed) slide["asset"] = "assets/" + std::to_string(s) + "-" + std::to_string(v) + "-" + std::to_string(i) + ".png";
    slides.push_back(std::move(slide));
  }
  const std::string id = "p" + std::to_string(s) + "v" + std::to_string(v);
  return {{"id", id},
          {"name", "Ceramic mug " + std::to_string(s)},
          {"updated", 1767000000 + s * 60 + v},
          {"_network_origin", "dev" + std::to_string(v) + ":" + id},
          {"_network_logical_origin", "root:p" + std::to_string(s)},
          {"slides", std::move(slides)}};
}

struct Library {
  std::vector<ProjectRef> projects;
  std::vector<ExportRecord> exports;
  std::vector<ActivityTask> tasks;
  std::vector<KorvelActivity> events;
};

const Library& library() {
  static const Library made = [] {
    Library l;
    for (int s = 0; s < kSlideshows; ++s)
      for (int v = 0; v < kVersions; ++v) l.projects.push_back(makeProject(version(s, v)));
    for (int t = 0; t < kTasks; ++t) {
      ActivityTask task;
      task.projectId = "p" + std::to_string(t * 2) + "v0";
      task.slideIds = {"s0", "s1", "s2", "s3", "s4", "s5"};
      task.status = t % 4 ? "completed" : "running";
      task.statusLabel = "Text ready for review";
      task.requestId = "req-" + std::to_string(t);
      task.createdAtMs = 1767000000000 + t * 1000;
      task.saved = t % 4 ? 6 : 0;
      task.displaySavedCount = task.saved;
      task.photoCount = 6;
      l.tasks.push_back(std::move(task));
    }
    for (int e = 0; e < kExports; ++e) {
      ExportRecord record;
      record.id = "export-" + std::to_string(e) + "-1";
      record.projectId = "p" + std::to_string(e) + "v1";
      record.name = "Ceramic mug " + std::to_string(e);
      record.files = {"01.png", "02.png", "03.png"};
      record.created = 1767000000000 + e * 1000;
      l.exports.push_back(std::move(record));
    }
    static const char* keys[] = {"references", "plan", "photos", "caption", "overlays"};
    for (int e = 0; e < kEvents; ++e) {
      const ProjectRef& project = l.projects[std::size_t(e % kSlideshows) * kVersions];
      KorvelActivity a;
      const std::string key = keys[e / kSlideshows % 5];
      a.id = "milestone:" + text(*project, "id") + ":" + key + ":" + std::to_string(1767000000 + e) + ":1";
      a.title = "Photos ready to review";
      a.detail = text(*project, "name");
      a.time = 1767000000 + e;
      a.project = project;
      a.current = true;
      l.events.push_back(std::move(a));
    }
    return l;
  }();
  return made;
}

// The tracker's answer, as the desktop App's tracker would give it for these projects.
class StoredMilestones final : public DashboardMilestones {
 public:
  Task<> restore() override { co_return; }
  std::vector<KorvelActivity> activities(const std::vector<ProjectRef>&) const override { return library().events; }
};

// A dashboard holding the library's lists, as after a refresh.
struct InboxDashboard {
  QTemporaryDir folder;
  std::unique_ptr<DashboardModel> model;
  InboxDashboard() {
    DashboardServices services;
    auto store = std::make_shared<SettingsPreferenceStore>(folder.filePath("prefs.ini"));
    services.preferences = [store] { return std::static_pointer_cast<PreferenceStore>(store); };
    services.milestones = std::make_shared<StoredMilestones>();
    model = std::make_unique<DashboardModel>(DashboardConfiguration{}, std::move(services));
    fields().exports = library().exports;
    ++fields().exportsGeneration;
  }
  DashboardFields& fields() { return const_cast<DashboardFields&>(model->fields()); }
  // What each refresh does to the list: a new list object.
  void replaceList() { fields().projects = makeProjectList(library().projects); }
};

}  // namespace

// The rebuild without the tasks' records: the bench's dashboard has no task service, so its tasks
// are timed with the feed (BM_InboxFeed) and the merge and grouping with the rest.
static void BM_InboxRebuild(benchmark::State& state) {
  InboxDashboard dashboard;
  std::size_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    dashboard.replaceList();
    state.ResumeTiming();
    benchmark::DoNotOptimize(dashboard.model->unread());
    rows = dashboard.model->inboxGroups().size();
  }
  state.counters["rows"] = double(rows);
  state.counters["activities"] = double(dashboard.model->activities().size());
}
BENCHMARK(BM_InboxRebuild)->Unit(benchmark::kMillisecond);

// The whole pipeline with the tasks, as pure functions: feed, merge, grouping and unread count.
static void BM_InboxRebuildWithTasks(benchmark::State& state) {
  const Library& l = library();
  const ProjectList list = makeProjectList(l.projects);
  const InboxReadSet read;
  for (auto _ : state) {
    std::vector<KorvelActivity> feed = korvelActivities(list, l.exports, l.tasks);
    std::vector<KorvelActivity> merged = mergeInboxActivities(l.events, feed);
    std::vector<KorvelInboxGroup> groups = groupKorvelInbox(merged, l.projects);
    benchmark::DoNotOptimize(inboxUnreadRows(groups, read));
  }
}
BENCHMARK(BM_InboxRebuildWithTasks)->Unit(benchmark::kMillisecond);

static void BM_InboxFeed(benchmark::State& state) {
  const Library& l = library();
  const ProjectList list = makeProjectList(l.projects);
  for (auto _ : state) benchmark::DoNotOptimize(korvelActivities(list, l.exports, l.tasks));
}
BENCHMARK(BM_InboxFeed)->Unit(benchmark::kMillisecond);

static void BM_InboxCachedRead(benchmark::State& state) {
  InboxDashboard dashboard;
  dashboard.replaceList();
  dashboard.model->unread();
  for (auto _ : state) {
    benchmark::DoNotOptimize(dashboard.model->inboxGroups().size());
    benchmark::DoNotOptimize(dashboard.model->unread());
  }
}
BENCHMARK(BM_InboxCachedRead)->Unit(benchmark::kNanosecond);

// The rebuild's steps after the feed, each alone.
static void BM_InboxMerge(benchmark::State& state) {
  const Library& l = library();
  const std::vector<KorvelActivity> feed = korvelActivities(makeProjectList(l.projects), l.exports, l.tasks);
  for (auto _ : state) benchmark::DoNotOptimize(mergeInboxActivities(l.events, feed));
}
BENCHMARK(BM_InboxMerge)->Unit(benchmark::kMillisecond);

static void BM_InboxGroup(benchmark::State& state) {
  const Library& l = library();
  const std::vector<KorvelActivity> merged =
      mergeInboxActivities(l.events, korvelActivities(makeProjectList(l.projects), l.exports, l.tasks));
  for (auto _ : state) benchmark::DoNotOptimize(groupKorvelInbox(merged, l.projects));
}
BENCHMARK(BM_InboxGroup)->Unit(benchmark::kMillisecond);
