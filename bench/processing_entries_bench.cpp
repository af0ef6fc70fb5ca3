// The Processing section's rebuild over 500 slideshows of three saved versions each (1,500
// records of ten slides) and 200 Text & Arrows tasks:
//  - BM_ProcessingEntries: the tasks shown and the entries, one per slideshow, newest first.
//  - BM_ProcessingCards: the entries and the card values of every rail and page card.
//  - BM_ProcessingRecentGroups: `recentProjectGroups` of the same list, the floor.
#include "dashboard/processing_rules.h"
#include "device_backend/task_completion.h"
#include "library/project_library.h"
#include "overlay_tasks/overlay_task.h"
#include "sync/project_records.h"

#include <benchmark/benchmark.h>

#include <set>

namespace {

using namespace korvel;

struct Fixture {
  ProjectList projects;
  ProjectList shown;
  std::vector<ProcessingTask> tasks;
};

const Fixture& fixture() {
  static const Fixture made = [] {
    Fixture f;
    std::vector<ProjectRef> records;
    for (int p = 0; p < 500; ++p) {
      for (int v = 0; v < 3; ++v) {
        Json slides = Json::array();
        for (int s = 0; s < 10; ++s) {
          Json slide{{"id", "s" + std::to_string(s)}, {"status", (p + s) % 17 == 0 ? "running" : "complete"}};
          if ((p + s) % 17 != 0) slide["asset"] = "assets/" + std::to_string(p) + "-" + std::to_string(s) + ".png";
          slides.push_back(std::move(slide));
        }
        Json project{{"id", "p" + std::to_string(p) + "-v" + std::to_string(v)},
                     {"name", "Slideshow " + std::to_string(p)},
                     {"created", 1.7e9 + p * 60 + v},
                     {"_network_logical_origin", "nas:" + std::to_string(p)},
                     {"project_home", {{"kind", p % 3 == 0 ? "nas" : "local"}, {"id", "home"}}},
                     {"slides", std::move(slides)}};
        if (p % 4 == 0)
          project["task_completion"] = {{"work_ids", Json::array()}, {"completed_work_ids", Json::array({"initial"})}};
        records.push_back(makeProject(std::move(project)));
      }
    }
    f.projects = makeProjectList(records);
    std::vector<ProjectRef> shown;
    for (const ProjectRef& r : records)
      if (projectExecutionBusy(*r) || !projectTasksComplete(*r)) shown.push_back(r);
    f.shown = makeProjectList(shown);
    static const char* statuses[] = {"running", "completed", "failed", "fitting", "review"};
    for (int t = 0; t < 200; ++t) {
      OverlayTask::Options o;
      o.status = statuses[t % 5];
      o.runsRemotely = t % 2 == 0;
      f.tasks.push_back(std::make_shared<OverlayTask>("p" + std::to_string(t * 2) + "-v0", "ws",
                                                      std::vector<std::string>{"s1", "s2", "s3"}, 1, std::nullopt,
                                                      std::nullopt, "Slideshow", o));
    }
    return f;
  }();
  return made;
}

void BM_ProcessingEntries(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    // One rebuild: the tasks shown once, both lists.
    auto shown = shownProcessingTasks(f.tasks, f.projects);
    auto home = processingEntriesOf(f.projects, f.shown, shown, true);
    auto page = processingEntriesOf(f.projects, f.shown, shown, false);
    benchmark::DoNotOptimize(home.size() + page.size());
  }
}
BENCHMARK(BM_ProcessingEntries)->Unit(benchmark::kMillisecond);

void BM_ProcessingCards(benchmark::State& state) {
  const Fixture& f = fixture();
  const std::set<std::string> exported = {"p10-v0", "p20-v1"};
  const QDateTime now = processingLocalTime(QDateTime::currentMSecsSinceEpoch());  // as the dashboard reads it
  for (auto _ : state) {
    auto shown = shownProcessingTasks(f.tasks, f.projects);
    std::size_t sum = 0;
    // The rail shows at most six cards; every page entry gets one.
    std::vector<ProcessingEntry> cards = processingEntriesOf(f.projects, f.shown, shown, false);
    {
      auto home = processingEntriesOf(f.projects, f.shown, shown, true);
      std::vector<std::string> kinds;
      std::vector<QDateTime> dates;
      for (const ProcessingEntry& entry : home) {
        kinds.push_back(processingDeviceOf(*entry.project, entry.task.get()));
        dates.push_back(processingCreatedDate(*entry.project, entry.task.get(), now));
      }
      for (std::size_t i : processingRailOrder(kinds, dates)) cards.push_back(home[i]);
    }
    {
      for (const ProcessingEntry& entry : cards) {
        const ProcessingCardValues v = processingCardValues(*entry.project, entry.task.get(), std::nullopt, exported);
        sum += v.step.size() + processingDeviceOf(*entry.project, entry.task.get()).size();
        sum += processingLocationText(*entry.project, entry.task.get(), "ws", std::nullopt).size();
        sum += taskTimeLabel(processingCreatedDate(*entry.project, entry.task.get(), now), now).size();
      }
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ProcessingCards)->Unit(benchmark::kMillisecond);

void BM_ProcessingRecentGroups(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(recentProjectGroups(f.projects).size());
}
BENCHMARK(BM_ProcessingRecentGroups)->Unit(benchmark::kMillisecond);

}  // namespace
