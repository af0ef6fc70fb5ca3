// Parse and write of a project-sized record: the cost every API reply and store write pays.
#include "base/json.h"

#include <benchmark/benchmark.h>

namespace {

// The size grows with the number of slides, each with one callout; approved alternates, so slide 0
// is true and slide 1 false.
korvel::Json projectRecord(int slides) {
  korvel::Json project = {{"id", "1767000000000000-42"}, {"name", "Hydrating face serum"}, {"slides", korvel::Json::array()}};
  for (int i = 0; i < slides; ++i) {
    project["slides"].push_back({{"id", "slide-" + std::to_string(i)},
                                 {"status", "ready"},
                                 {"approved", i % 2 == 0},
                                 {"asset", "assets/" + std::to_string(i) + ".png"},
                                 {"overlay", {{"version", 1}, {"revision", 3}, {"callouts", korvel::Json::array({{{"x", 0.25}, {"y", 0.5}, {"text", "Light texture"}}})}}}});
  }
  return project;
}

void BM_ParseProject(benchmark::State& state) {
  // Written once before the loop, so only parsing is timed, including the release of each parsed
  // value; its length also gives the bytes per second.
  std::string text = korvel::writeJson(projectRecord(int(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(korvel::parseJson(text));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
// Eight times the slides between the two sizes shows whether the cost grows in step with the
// record.
BENCHMARK(BM_ParseProject)->Arg(8)->Arg(64);

void BM_WriteProject(benchmark::State& state) {
  korvel::Json project = projectRecord(int(state.range(0)));
  // The record stays unchanged, so each pass writes the same text into a new string.
  for (auto _ : state) benchmark::DoNotOptimize(korvel::writeJson(project));
}
BENCHMARK(BM_WriteProject)->Arg(8)->Arg(64);

}  // namespace
