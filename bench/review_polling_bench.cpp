// One accepted poll of the open project: the deep copy taken before the read and the two deep
// comparisons after it (the open record against the copy, the reply against the open record),
// beside a plain copy of the record as the floor.
#include "base/json.h"
#include "base/json_values.h"

#include <benchmark/benchmark.h>

namespace {

using korvel::Json;

Json layers(int slide, const char* kind) {
  Json out = Json::array();
  for (int i = 0; i < 8; ++i) {
    out.push_back({{"id", std::string(kind) + "-" + std::to_string(slide) + "-" + std::to_string(i)},
                   {"text", "Plant protein with berries"},
                   {"x", 0.1 + 0.1 * i},
                   {"y", 0.2 + 0.05 * i},
                   {"fontSize", 34},
                   {"arrow", {{"from", {{"x", 0.3}, {"y", 0.4}}}, {"to", {{"x", 0.55}, {"y", 0.62}}}, {"curve", 0.2}}},
                   {"style", {{"fill", "#ffffff"}, {"stroke", "#111111"}, {"weight", 600}}}});
  }
  return out;
}

// 60 slides, each with 10 history entries and an overlay and a draft of 8 layers.
Json reviewProject() {
  Json project = {{"id", "1767000000000000-42"},
                  {"title", "Berry Protein Mix"},
                  {"caption_status", "running"},
                  {"quality_review", {{"status", "queued"}}},
                  {"scenario_plan", {{"status", "complete"}}},
                  {"slides", Json::array()}};
  for (int s = 0; s < 60; ++s) {
    Json history = Json::array();
    for (int h = 0; h < 10; ++h) {
      history.push_back({{"asset", "assets/" + std::to_string(s) + "-" + std::to_string(h) + ".png"},
                         {"created_at", 1767000000.125 + h},
                         {"prompt", "Kitchen counter, morning light, the pouch beside a bowl"},
                         {"status", "complete"}});
    }
    project["slides"].push_back({{"id", "slide-" + std::to_string(s)},
                                 {"status", s < 50 ? "complete" : "running"},
                                 {"approved", s % 3 == 0},
                                 {"asset", "assets/" + std::to_string(s) + ".png"},
                                 {"history", history},
                                 {"overlay", {{"version", 3}, {"layers", layers(s, "overlay")}}},
                                 {"draft", {{"version", 3}, {"layers", layers(s, "draft")}}}});
  }
  return project;
}

void BM_ReviewPollAccepted(benchmark::State& state) {
  const Json open = reviewProject();
  // The reply is parsed apart, as a server's would be: no shared storage with the open record.
  const Json reply = *korvel::parseJson(korvel::writeJson(open));
  for (auto _ : state) {
    Json copy = korvel::cloneKorvelValue(open);
    benchmark::DoNotOptimize(korvel::korvelValuesEqual(open, copy));
    benchmark::DoNotOptimize(korvel::korvelValuesEqual(reply, open));
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_ReviewPollAccepted)->Unit(benchmark::kMicrosecond);

void BM_ReviewPollFloorPlainCopy(benchmark::State& state) {
  const Json open = reviewProject();
  for (auto _ : state) {
    Json copy = open;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_ReviewPollFloorPlainCopy)->Unit(benchmark::kMicrosecond);

}  // namespace
