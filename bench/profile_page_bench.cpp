// The Profile tab's derivations after a refresh replaced the project list, over 2,000 projects of
// ten slides with saved versions (three versions for every fourth slideshow, cloud homes among them):
//  - BM_ProfileDerivations: the groups (`projectGroups`), the pin alias table and both pin lists
//    resolved (`resolveProfilePins`), the exportable photo count (`korvelPhotoCount`) and the
//    slideshow grid with its pinned order, as one build of the page pays them.
//  - BM_ProfileRepeatBuild: the same with the list unchanged (every memo holds).
//  - BM_RecentProjectGroupsFloor: grouping the list alone, the floor.
// Aim: a build of the page within one 16 ms frame.
#include "dashboard/dashboard_model.h"
#include "library/project_library.h"
#include "support/memory_platform.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace korvel;

constexpr int kProjects = 2000;
constexpr int kSlides = 10;

Json record(int p) {
  Json slides = Json::array();
  for (int s = 0; s < kSlides; ++s) {
    slides.push_back(Json{{"id", "s" + std::to_string(s)},
                          {"status", s == 9 && p % 5 == 0 ? "running" : "complete"},
                          {"asset", "assets/" + std::to_string(p) + "-" + std::to_string(s) + ".png"},
                          {"grid_version", "g1"}});
  }
  const std::string id = "p" + std::to_string(p);
  Json project{{"id", id},
               {"name", "Serum bottle " + std::to_string(p)},
               {"created", 1700000000 - p},
               {"slides", std::move(slides)}};
  // Every fourth slideshow has two more saved versions, one of them in the account cloud.
  const int group = p / 4 * 4;
  if (p % 4 < 3 && group % 8 == 0) {
    project["_network_logical_origin"] = "logical-" + std::to_string(group);
    project["_network_origin"] = "dev:src:" + id;
    if (p % 4 == 2) project["project_home"] = Json{{"kind", "cloud"}, {"id", "acct"}};
  }
  if (p % 3 == 0) project["has_export"] = true;
  return project;
}

struct ProfileBench {
  std::shared_ptr<testing::MemoryPreferenceStore> preferences = std::make_shared<testing::MemoryPreferenceStore>();
  std::unique_ptr<DashboardModel> model;
  Json first;

  ProfileBench() {
    DashboardServices services;
    services.preferences = [this] { return std::static_pointer_cast<PreferenceStore>(preferences); };
    model = std::make_unique<DashboardModel>(DashboardConfiguration{}, std::move(services));
    for (int p = 0; p < kProjects; ++p) model->replaceProject(record(p), true);
    first = record(0);
    // Ten pinned circles under several of their names, three grid pins.
    Json pinned = Json::array();
    for (int p = 0; p < 40; p += 4) pinned.push_back(p % 8 == 0 ? "local:p" + std::to_string(p + 2) : "local:p" + std::to_string(p));
    model->applyCreatorProfile(Json{{"pinned_project_origins", pinned},
                                    {"grid_pin_origins", {"local:p3", "logical-16", "dev:src:p9"}}});
  }
  void build() {
    benchmark::DoNotOptimize(model->projectGroups());
    benchmark::DoNotOptimize(model->resolveProfilePins(model->fields().pinnedProjectOrigins));
    benchmark::DoNotOptimize(model->korvelPhotoCount());
    benchmark::DoNotOptimize(model->profileGrid());
  }
};

void BM_ProfileDerivations(benchmark::State& state) {
  ProfileBench bench;
  for (auto _ : state) {
    state.PauseTiming();
    bench.model->replaceProject(bench.first);  // a refresh: a new list of the same records
    state.ResumeTiming();
    bench.build();
  }
}
BENCHMARK(BM_ProfileDerivations)->Unit(benchmark::kMillisecond);

void BM_ProfileRepeatBuild(benchmark::State& state) {
  ProfileBench bench;
  bench.build();
  for (auto _ : state) bench.build();
}
BENCHMARK(BM_ProfileRepeatBuild)->Unit(benchmark::kMillisecond);

void BM_RecentProjectGroupsFloor(benchmark::State& state) {
  ProfileBench bench;
  const ProjectList list = bench.model->fields().projects;
  for (auto _ : state) benchmark::DoNotOptimize(recentProjectGroups(list));
}
BENCHMARK(BM_RecentProjectGroupsFloor)->Unit(benchmark::kMillisecond);

}  // namespace
