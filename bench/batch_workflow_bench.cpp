// The batch cards derive each project's phase on every rebuild.
#include "batches/batch_workflow.h"
#include "overlay/model/photo_callout.h"

#include <benchmark/benchmark.h>

namespace korvel {
namespace {

// Times two passes over the same 1000 generated projects: deriving each project's phase and saved
// draft count, and, as the floor, parsing each slide's layers once. Both benchmarks build the
// input before their timed loop, so the gap between them is the work beyond a single parse. One
// iteration covers 1000 projects x 7 slides x 10 layers = 70,000 callouts.
Json batchProjects() {
  Json layers = Json::array();
  for (int c = 0; c < 10; ++c) {
    PhotoCalloutOptions options;
    options.x = 0.2 + c * 0.05;
    options.y = 0.3 + c * 0.04;
    // The last layer (c = 9) lands at x = 0.65 and y = 0.66, so each position stays between 0 and
    // 1.
    layers.push_back(PhotoCallout("Crunchy coating " + std::to_string(c), options).toJson());
  }
  Json projects = Json::array();
  for (int p = 0; p < 1000; ++p) {
    Json slides = Json::array();
    Json stamp = Json::array();
    for (int s = 0; s < 7; ++s) {
      const std::string id = "s" + std::to_string(s);
      const std::string asset = "assets/p" + std::to_string(p) + "/" + id + ".png";
      slides.push_back({{"id", id}, {"status", "complete"}, {"asset", asset},
                        {"overlay_draft", {{"version", 1}, {"revision", 2}, {"request_id", "r-" + id},
                                           {"source_asset", asset}, {"rendered_asset", nullptr}, {"base_revision", 0},
                                           {"layers", layers}}}});
      // The stamp lists [id, asset] in slide order from the strings the slide itself uses;
      // changing one without the other would make them disagree.
      stamp.push_back(Json::array({id, asset}));
    }
    projects.push_back({{"id", "p" + std::to_string(p)}, {"slides", slides}, {"batch_review", stamp}});
  }
  return projects;
}

void BM_BatchPhaseOfAThousandProjects(benchmark::State& state) {
  const Json projects = batchProjects();
  for (auto _ : state) {
    int drafts = 0;
    for (const Json& project : projects) {
      benchmark::DoNotOptimize(batchPhase(project));
      drafts += savedTextDraftCount(project);
    }
    // Consuming the sum keeps the draft counting from being optimized away.
    benchmark::DoNotOptimize(drafts);
  }
}
BENCHMARK(BM_BatchPhaseOfAThousandProjects)->Unit(benchmark::kMillisecond);

// The floor: parsing the same layers once each.
void BM_ParseCalloutsOfTheSameLayers(benchmark::State& state) {
  const Json projects = batchProjects();
  for (auto _ : state) {
    for (const Json& project : projects)
      for (const Json& slide : project["slides"]) benchmark::DoNotOptimize(parseCallouts(slide["overlay_draft"]["layers"], true));
  }
}
BENCHMARK(BM_ParseCalloutsOfTheSameLayers)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvel
