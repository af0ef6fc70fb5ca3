// The post text of an export, built on the UI thread: 20 photos of 256 callouts each, beside
// parsing the same layers alone (the floor it cannot go below). Aim: well under one 16 ms frame.
#include "export/export_copy.h"
#include "overlay/model/photo_callout.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using korvel::Json;

constexpr int kSlides = 20;
// 256 is 16 × 16, the grid into which layers places the callouts.
constexpr int kCallouts = 256;

Json layers(int slide) {
  Json out = Json::array();
  for (int i = 0; i < kCallouts; ++i) {
    korvel::PhotoCalloutOptions options;
    // Column and row come from the remainder and the whole quotient: callout 37 is in column 5,
    // row 2, so x = 0.1 + 0.8 × 5 / 16 = 0.35 and y = 0.2. The last column and row end at 0.85.
    options.x = 0.1 + 0.8 * (i % 16) / 16.0;
    options.y = 0.1 + 0.8 * (i / 16) / 16.0;
    out.push_back(korvel::PhotoCallout("Photo " + std::to_string(slide) + "  callout\n " + std::to_string(i), options).toJson());
  }
  return out;
}

Json project() {
  Json slides = Json::array();
  for (int s = 0; s < kSlides; ++s) {
    // The same name serves as the slide's asset and the draft's source_asset, so each draft
    // belongs to the photo its slide shows.
    const std::string asset = "asset-" + std::to_string(s) + ".png";
    slides.push_back({{"id", "s" + std::to_string(s)},
                      {"asset", asset},
                      {"status", "complete"},
                      {"overlay_draft",
                       {{"version", 1}, {"revision", 1}, {"base_revision", 0}, {"request_id", "r"},
                        {"source_asset", asset}, {"layers", layers(s)}}}});
  }
  return Json{{"id", "p"}, {"caption", {{"title", "Title"}, {"description", "Description"}}}, {"slides", slides}};
}

void BM_BuildExportCopy(benchmark::State& state) {
  // Built outside the loop, so only the reading of the 20 × 256 = 5120 callouts is timed, here and
  // in the parse benchmark.
  const Json p = project();
  for (auto _ : state) benchmark::DoNotOptimize(korvel::buildExportCopy(p, std::nullopt));
}
BENCHMARK(BM_BuildExportCopy)->Unit(benchmark::kMillisecond);

void BM_ParseCalloutsOfTheSameLayers(benchmark::State& state) {
  const Json p = project();
  for (auto _ : state)
    for (const Json& slide : p["slides"])
      benchmark::DoNotOptimize(korvel::parseCallouts(slide["overlay_draft"]["layers"], true));
}
BENCHMARK(BM_ParseCalloutsOfTheSameLayers)->Unit(benchmark::kMillisecond);

}  // namespace
