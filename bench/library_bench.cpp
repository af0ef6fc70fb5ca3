// The dashboard projects and reconciles every poll's listing, and the library filters and groups the
// whole list on every keystroke of its search field: both must stay a small part of a 16 ms frame.
#include "base/json_values.h"
#include "library/dashboard_projection.h"
#include "library/project_library.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace korvel;

Json slide(int p, int i) {
  const std::string id = "slide-" + std::to_string(i);
  // Repeats one letter from 'a' to 'f' 64 times, in the form of a hex digest: p = 2, i = 5 gives 7
  // % 6 = 1, so 'b'. The letters come round after six slides, so slides 0 and 6 of a project share
  // an asset.
  const std::string asset = "assets/network/" + std::string(64, char('a' + (p + i) % 6)) + ".png";
  Json layers = Json::array();
  for (int c = 0; c < 3; ++c)
    layers.push_back(Json{{"callout_id", id + "-c" + std::to_string(c)},
                          {"text", "Light texture, quick to absorb"},
                          {"x", 0.125 * c},
                          {"y", 0.5},
                          {"arrow", Json{{"sx", 0.3}, {"sy", 0.7}, {"ex", 0.4}, {"ey", 0.6}}}});
  // The finished overlay and the draft hold separate copies of the same layers and name the
  // slide's current asset. That makes six layer objects per slide for a copy or comparison to
  // walk.
  return Json{{"id", id},
              {"status", "complete"},
              {"title", "Morning routine " + std::to_string(i)},
              {"prompt", "Serum bottle on a marble shelf with eucalyptus, soft daylight, shallow depth of field"},
              {"asset", asset},
              {"grid_version", 2},
              {"history", Json::array({Json{{"asset", "old.png"}, {"prompt", "take 1"}}})},
              {"overlay", Json{{"source_asset", asset}, {"rendered_asset", "r-" + id + ".png"}, {"layers", layers}}},
              {"overlay_draft", Json{{"source_asset", asset}, {"layers", layers}}}};
}

Json project(int p) {
  Json slides = Json::array();
  for (int i = 0; i < 7; ++i) slides.push_back(slide(p, i));
  const std::string id = "p-" + std::to_string(p);
  return Json{{"id", id},
              {"name", (p % 3 ? "Red coffee mug " : "Blue cup ") + std::to_string(p)},
              {"created", 1767000000 + p * 60},
              {"updated", 1767000000 + p * 61},
              {"product", Json{{"title", "Ceramic mug"}, {"price", 12.5}, {"description", std::string(400, 'x')}}},
              {"variant", Json{{"name", "Red"}}},
              {"scene", "kitchen counter"},
              {"_network_origin", "origin-" + std::to_string(p % 700)},
              {"scenario_plan", Json{{"status", "complete"}, {"request_id", "r-" + id}, {"shots", Json::array({1, 2, 3})}}},
              {"caption_status", "complete"},
              {"slides", std::move(slides)}};
}

// Makes every record anew on each call. Two lists from two calls are equal in value but share no
// record, and the benchmarks below rely on this.
ProjectList fullList() {
  std::vector<ProjectRef> out;
  for (int p = 0; p < 1000; ++p) out.push_back(makeProject(project(p)));
  return makeProjectList(std::move(out));
}

void BM_DashboardProjectCache(benchmark::State& state) {
  const ProjectList full = fullList();
  for (auto _ : state) benchmark::DoNotOptimize(dashboardProjectCache(full));
}
BENCHMARK(BM_DashboardProjectCache)->Unit(benchmark::kMillisecond);

// One poll: project the reply and reconcile it with the shown list.
void BM_DashboardPoll(benchmark::State& state) {
  const ProjectList full = fullList();
  const ProjectList shown = dashboardProjectCache(full);
  // With Arg 0 the reply is the very list that shown was projected from, so the poll brings no
  // change.
  ProjectList reply = full;
  if (state.range(0)) {
    std::vector<ProjectRef> changed(full->begin(), full->end());
    // Copies the record before editing, because full and the new list refer to the same one. The
    // other 999 entries still point to the shared records, so exactly one project differs.
    Json edited = *changed[500];
    edited["slides"][3]["title"] = "Edited";
    changed[500] = makeProject(std::move(edited));
    reply = makeProjectList(std::move(changed));
  }
  for (auto _ : state) {
    const ProjectList result = reconcileDashboardProjects(shown, dashboardProjectCache(reply));
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_DashboardPoll)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DashboardReconcile(benchmark::State& state) {
  const ProjectList shown = dashboardProjectCache(fullList());
  // Comes from a second fullList call, so no record is shared with shown and equality has to be
  // found by comparing values. The projection is done before the loop; unlike in BM_DashboardPoll,
  // only the reconcile is timed.
  ProjectList fresh = dashboardProjectCache(fullList());
  if (state.range(0)) {
    std::vector<ProjectRef> changed(fresh->begin(), fresh->end());
    // Here the edit is made to a project that has already been projected, again on a copy.
    Json edited = *changed[500];
    edited["slides"][3]["title"] = "Edited";
    changed[500] = makeProject(std::move(edited));
    fresh = makeProjectList(std::move(changed));
  }
  for (auto _ : state) benchmark::DoNotOptimize(reconcileDashboardProjects(shown, fresh));
}
BENCHMARK(BM_DashboardReconcile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor of an unchanged poll: one deep comparison per projected project.
void BM_ValuesEqualFloor(benchmark::State& state) {
  const ProjectList a = dashboardProjectCache(fullList());
  const ProjectList b = dashboardProjectCache(fullList());
  for (auto _ : state) {
    bool equal = true;
    // &= does not stop at the first difference, so all 1000 pairs are compared. They are equal, so
    // no comparison can end early either.
    for (std::size_t i = 0; i < a->size(); ++i) equal &= korvelValuesEqual(*(*a)[i], *(*b)[i]);
    benchmark::DoNotOptimize(equal);
  }
}
BENCHMARK(BM_ValuesEqualFloor)->Unit(benchmark::kMillisecond);

void BM_FilterProjects(benchmark::State& state) {
  const ProjectList shown = dashboardProjectCache(fullList());
  // The query's words don't stand together in the names: "Red coffee mug 7" has all three, but not
  // "red mug 7" as one piece.
  for (auto _ : state) benchmark::DoNotOptimize(filterProjects(shown, "red mug 7"));
}
BENCHMARK(BM_FilterProjects)->Unit(benchmark::kMillisecond);

void BM_RecentProjectGroups(benchmark::State& state) {
  const ProjectList shown = dashboardProjectCache(fullList());
  // Runs on the projected list, as the filter above does, so the cost of projecting is in neither
  // figure.
  for (auto _ : state) benchmark::DoNotOptimize(recentProjectGroups(shown));
}
BENCHMARK(BM_RecentProjectGroups)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The floor of the projection: a deep copy of every record (the projection copies slides whole).
void BM_DeepCopyFloor(benchmark::State& state) {
  // Copies the full records, not the projected ones, since these are what the projection reads.
  const ProjectList full = fullList();
  for (auto _ : state) {
    std::vector<Json> copies;
    // Reserving up front keeps the vector from growing and moving its elements during the
    // measurement. Freeing the copies at the end of each pass is still part of the time.
    copies.reserve(full->size());
    for (const ProjectRef& p : *full) copies.push_back(*p);
    benchmark::DoNotOptimize(copies);
  }
}
BENCHMARK(BM_DeepCopyFloor)->Unit(benchmark::kMillisecond);

}  // namespace
