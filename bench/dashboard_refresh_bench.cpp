// The dashboard's refresh pipeline on the UI thread, over 500 and 2,000 projects of ten slides:
//  - BM_RefreshProjection: each record of a reply reduced to its projection (the reply's records are
//    handed over, as the refresh does, and dropped afterwards).
//  - BM_RefreshRecent: the projections ordered newest first.
//  - BM_RefreshReconcileUnchanged / BM_RefreshReconcileOneChange: merged into the shown list.
//  - BM_RefreshUnchanged: an unchanged reply from the parsed list to the kept shown list: its maps
//    taken, each compared with the shown record it would project to, ordered, the acknowledged
//    ids and the reconciliation, the reply handed to a pool thread to drop (what the UI thread pays
//    per poll when nothing changed; the cached copy is then not written).
//  - BM_RefreshDropReply: what dropping the reply's records would cost the UI thread.
//  - BM_CacheEncode: the cached copy's text (in a worker above 40 projects).
//  - BM_CacheDecode: the start-up decode of the cached copy into the shown list; BM_CacheParse:
//    parsing the same text alone, the floor.
#include "api/korvel_api.h"
#include "dashboard/dashboard_model.h"
#include "library/dashboard_projection.h"
#include "library/project_library.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace korvel;

Json slide(int p, int i) {
  const std::string id = "slide-" + std::to_string(i);
  const std::string asset = "assets/network/" + std::string(64, char('a' + (p + i) % 6)) + ".png";
  Json layers = Json::array();
  for (int c = 0; c < 3; ++c)
    layers.push_back(Json{{"callout_id", id + "-c" + std::to_string(c)}, {"text", "Light texture, quick to absorb"},
                          {"x", 0.125 * c}, {"y", 0.5}});
  return Json{{"id", id},
              {"status", "complete"},
              {"prompt", "Serum bottle on a marble shelf with eucalyptus, soft daylight, shallow depth of field"},
              {"asset", asset},
              {"grid_version", 2},
              {"overlay", Json{{"source_asset", asset}, {"rendered_asset", "r-" + id + ".png"}, {"layers", layers}}}};
}

Json record(int p) {
  Json slides = Json::array();
  for (int i = 0; i < 10; ++i) slides.push_back(slide(p, i));
  const std::string id = "p-" + std::to_string(p);
  return Json{{"id", id},
              {"name", "Slideshow " + std::to_string(p)},
              {"created", 1767000000 + p * 60},
              {"product", Json{{"title", "Ceramic mug"}, {"description", std::string(400, 'x')}}},
              {"variant", Json{{"name", "Red"}}},
              {"_network_origin", "dev:src:" + id},
              {"caption_status", "complete"},
              {"slides", slides}};
}

Json reply(int count) {
  Json list = Json::array();
  for (int p = 0; p < count; ++p) list.push_back(record(p));
  return list;
}

ProjectList shownList(const Json& listing) {
  return recentProjects(dashboardProjectCache(projectListFromJson(listing)));
}

void BM_RefreshProjection(benchmark::State& state) {
  const std::vector<Json> raw = maps(reply(int(state.range(0))));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Json> records = raw;
    state.ResumeTiming();
    benchmark::DoNotOptimize(dashboardProjectCache(std::move(records)));
  }
}

void BM_RefreshRecent(benchmark::State& state) {
  const ProjectList projected = dashboardProjectCache(projectListFromJson(reply(int(state.range(0)))));
  for (auto _ : state) benchmark::DoNotOptimize(recentProjects(projected));
}

void BM_RefreshReconcileUnchanged(benchmark::State& state) {
  const Json listing = reply(int(state.range(0)));
  const ProjectList shown = shownList(listing), fresh = shownList(listing);
  for (auto _ : state) benchmark::DoNotOptimize(reconcileDashboardProjects(shown, fresh));
}

void BM_RefreshReconcileOneChange(benchmark::State& state) {
  Json listing = reply(int(state.range(0)));
  const ProjectList shown = shownList(listing);
  listing[3]["name"] = "Renamed";
  const ProjectList fresh = shownList(listing);
  for (auto _ : state) benchmark::DoNotOptimize(reconcileDashboardProjects(shown, fresh));
}

void BM_RefreshUnchanged(benchmark::State& state) {
  const Json listing = reply(int(state.range(0)));
  const ProjectList shown = shownList(listing);
  for (auto _ : state) {
    state.PauseTiming();
    Json received = listing;
    state.ResumeTiming();
    std::vector<Json> records = maps(std::move(received));
    const ProjectList fresh = recentProjects(dashboardProjectCache(std::move(records), shown));
    releaseDashboardReply(std::move(records));
    benchmark::DoNotOptimize(dashboardAcknowledgedIds(fresh));
    if (reconcileDashboardProjects(shown, fresh) != shown) state.SkipWithError("the unchanged reply changed the list");
  }
}

void BM_RefreshDropReply(benchmark::State& state) {
  const std::vector<Json> listing = maps(reply(int(state.range(0))));
  for (auto _ : state) {
    state.PauseTiming();
    auto records = std::make_unique<std::vector<Json>>(listing);
    state.ResumeTiming();
    records.reset();
  }
}

void BM_CacheEncode(benchmark::State& state) {
  const Json cached = projectListJson(shownList(reply(int(state.range(0)))));
  for (auto _ : state) benchmark::DoNotOptimize(cached.dump());
  state.counters["bytes"] = double(cached.dump().size());
}

void BM_CacheDecode(benchmark::State& state) {
  const std::string text = projectListJson(shownList(reply(int(state.range(0))))).dump();
  for (auto _ : state) benchmark::DoNotOptimize(decodeDashboardCache(text));
}

void BM_CacheParse(benchmark::State& state) {
  const std::string text = projectListJson(shownList(reply(int(state.range(0))))).dump();
  for (auto _ : state) benchmark::DoNotOptimize(parseJson(text));
}

BENCHMARK(BM_RefreshProjection)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RefreshRecent)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RefreshReconcileUnchanged)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RefreshReconcileOneChange)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RefreshUnchanged)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RefreshDropReply)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CacheEncode)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CacheDecode)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CacheParse)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
