// The batch workspace derives its lists and the Queue list's row keys on every build: 400 setups
// and 200 batch projects in two versions each, beside grouping the same projects alone (the floor).
#include "batches/batch_workspace.h"
#include "library/project_library.h"

#include <benchmark/benchmark.h>

namespace korvel {
namespace {

// Times deriving the workspace's lists and row keys from generated projects and queue entries,
// beside grouping the same projects' versions alone. Both benchmarks take their input from one
// builder, called before the timed loop, so building the JSON is not measured. The floor leaves
// the queue entries untouched.
struct Inputs {
  ProjectList projects;
  Json entries = Json::array();
};

Inputs workspaceInputs() {
  Inputs in;
  std::vector<ProjectRef> projects;
  for (int p = 0; p < 200; ++p) {
    for (int v = 0; v < 2; ++v) {
      Json slides = Json::array();
      for (int s = 0; s < 5; ++s)
        slides.push_back({{"id", "s" + std::to_string(s)},
                          {"status", "complete"},
                          {"asset", "assets/p" + std::to_string(p) + "-" + std::to_string(v) + "/s" +
                                        std::to_string(s) + ".png"}});
      // The two versions of a slideshow share a lineage value but differ in id and in time: for p
      // = 3 they are p3-v0 at 1700000030 and p3-v1 at 1700000031. The step of 10 per slideshow
      // keeps the times distinct, with v1 the newer.
      projects.push_back(makeProject({{"id", "p" + std::to_string(p) + "-v" + std::to_string(v)},
                                      {"name", "Slideshow " + std::to_string(p)},
                                      {"batch_mode", true},
                                      {"_network_logical_origin", "lineage-" + std::to_string(p)},
                                      {"updated_at", 1700000000 + p * 10 + v},
                                      {"slides", slides}}));
    }
  }
  in.projects = makeProjectList(std::move(projects));
  // Every third entry, from e = 0 to e = 399, is preparing: 134 of them, against 266 waiting.
  for (int e = 0; e < 400; ++e)
    in.entries.push_back({{"id", "batch-" + std::to_string(e)},
                          {"name", "Setup " + std::to_string(e)},
                          {"phase", e % 3 == 0 ? "preparing" : "waiting"},
                          {"scope", "scope-a"}});
  return in;
}

void BM_BatchWorkspaceListsAndRowKeys(benchmark::State& state) {
  const Inputs in = workspaceInputs();
  // Made once outside the loop, so wrapping the lambda is not timed; it answers false for every
  // project.
  const std::function<bool(const Json&)> inactive = [](const Json&) { return false; };
  for (auto _ : state) {
    const BatchWorkspaceLists lists = batchWorkspaceLists(in.projects, in.entries, inactive, true, 0);
    benchmark::DoNotOptimize(batchWorkspaceRows(lists, 2));
  }
}
BENCHMARK(BM_BatchWorkspaceListsAndRowKeys)->Unit(benchmark::kMillisecond);

// The floor: grouping the same projects' versions alone.
void BM_RecentProjectGroupsOfTheSameProjects(benchmark::State& state) {
  const Inputs in = workspaceInputs();
  for (auto _ : state) benchmark::DoNotOptimize(recentProjectGroups(in.projects));
}
BENCHMARK(BM_RecentProjectGroupsOfTheSameProjects)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvel
