// A library warm-up pass over 1,000 projects of 7 photos whose previews are all warmed, beside
// the plain loop that computes the same 7,000 signatures and keys (the floor); and the dashboard's
// plan identity and preparer update over a 1,000-project list.
#include "api/korvel_api.h"
#include "photos/korvel_preview_preparer.h"
#include "photos/korvel_thumbnail_cache.h"
#include "runtime/work_budget.h"
#include "support/fake_image_store.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>

namespace korvel {
namespace {

using Cache = KorvelThumbnailCache;

Json draft(int slide) {
  Json layers = Json::array();
  for (int i = 0; i < 3; ++i)
    layers.push_back({{"id", "c" + std::to_string(i)}, {"text", "Stays crisp in the oven"}, {"x", 0.3 + i * 0.1},
                      {"y", 0.42}, {"size", 0.062}});
  return {{"version", 1}, {"revision", slide}, {"request_id", "r-" + std::to_string(slide)},
          {"source_asset", "/assets/p/s.png"}, {"rendered_asset", nullptr}, {"base_revision", 1}, {"layers", layers}};
}

PreviewProjects library(int projects, int photos) {
  std::vector<std::shared_ptr<const Json>> list;
  for (int p = 0; p < projects; ++p) {
    Json slides = Json::array();
    for (int s = 0; s < photos; ++s) {
      const std::string id = "p" + std::to_string(p) + "-s" + std::to_string(s);
      Json slide = {{"id", id}, {"asset", "/assets/" + id + ".png"}, {"status", "complete"}};
      if (s % 2 == 0) slide["overlay_draft"] = draft(s);
      slides.push_back(std::move(slide));
    }
    list.push_back(std::make_shared<const Json>(
        Json{{"id", "project-" + std::to_string(p)}, {"name", "Slideshow"}, {"slides", std::move(slides)}}));
  }
  return std::make_shared<const std::vector<std::shared_ptr<const Json>>>(std::move(list));
}

std::shared_ptr<KorvelApi> localApi() {
  auto api = KorvelApi::create();
  api->localStore = std::make_shared<testing::FakeImageStore>(std::vector<std::string>{"/projects", "/assets/"});
  api->workspace = "library:bench";
  return api;
}

// The floor: every photo's signature and full-level key, in a plain loop.
void BM_SignaturesAndKeysOfAThousandProjects(benchmark::State& state) {
  const PreviewProjects projects = library(1000, 7);
  auto api = localApi();
  const std::string scope = api->imageCacheScope();
  for (auto _ : state) {
    std::size_t total = 0;
    for (const auto& project : *projects) {
      const std::string id = project->at("id").get<std::string>();
      for (const Json& slide : project->at("slides")) {
        const std::string key = Cache::slideKey_(scope, id, slide.at("id").get<std::string>(), Cache::slideSignature(slide));
        total += key.size();
      }
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * 7000);
}
BENCHMARK(BM_SignaturesAndKeysOfAThousandProjects)->Unit(benchmark::kMillisecond);

Task<> finish(Task<> task, QEventLoop* loop, bool* done) {
  co_await std::move(task);
  *done = true;
  loop->quit();
}

void BM_WarmUpPassOverWarmedKeys(benchmark::State& state) {
  const PreviewProjects projects = library(1000, 7);
  auto api = localApi();
  QTemporaryDir temp;
  KorvelWorkBudget budget;
  Cache::Environment environment;
  environment.cacheFolder = [&temp] { return temp.path(); };
  Cache cache(std::move(environment), &budget);
  const std::string scope = api->imageCacheScope();
  for (const auto& project : *projects) {
    const std::string id = project->at("id").get<std::string>();
    for (const Json& slide : project->at("slides"))
      cache.warmedSizes()[Cache::slideKey_(scope, id, slide.at("id").get<std::string>(), Cache::slideSignature(slide))] = 90'000;
  }
  double longest = 0;
  std::int64_t over = 0;
  for (auto _ : state) {
    // The longest stretch the UI thread spends without coming back to its event loop.
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      const double gap = double(sinceTick.nsecsElapsed()) / 1e6;
      longest = std::max(longest, gap);
      if (gap > 8) ++over;
      sinceTick.restart();
    });
    probe.start();
    QEventLoop loop;
    bool done = false;
    Task<> run = finish(cache.precomputeProjects(api, projects), &loop, &done);
    if (!done) loop.exec();
    probe.stop();
  }
  if (cache.reusedCount() != std::int64_t(state.iterations()) * 3500) state.SkipWithError("the pass did not reuse");
  state.counters["longest_stretch_ms"] = longest;
  state.counters["stretches_over_8ms"] = double(over);
  state.SetItemsProcessed(state.iterations() * 3500);
}
BENCHMARK(BM_WarmUpPassOverWarmedKeys)->Unit(benchmark::kMillisecond);

void BM_PlanIdentityAndUpdateOfAThousandProjects(benchmark::State& state) {
  const PreviewProjects projects = library(1000, 7);
  auto api = localApi();
  KorvelWorkBudget budget;
  QTemporaryDir temp;
  Cache::Environment environment;
  environment.cacheFolder = [&temp] { return temp.path(); };
  Cache cache(std::move(environment), &budget);
  KorvelPreviewPreparer::Environment surroundings;
  surroundings.cache = &cache;
  surroundings.budget = &budget;
  KorvelPreviewPreparer preparer(std::move(surroundings));
  preparer.setPaused(true);
  for (auto _ : state) {
    benchmark::DoNotOptimize(preparer.planIdentity(*api, projects));
    preparer.update(api, projects);
  }
  preparer.dispose();
}
BENCHMARK(BM_PlanIdentityAndUpdateOfAThousandProjects)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace korvel
