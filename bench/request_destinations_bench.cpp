// Saving one request destination: `assign` copies, encodes and writes the whole map of saved
// destinations per request. Beside it, a plain preference write of the same text, so that the
// cost the save chain and the copy add shows apart from the write itself. Aim: under 1.2x.
#include "bench_tasks.h"

#include "linked_library/linked_korvel.h"
#include "support/memory_platform.h"

#include <benchmark/benchmark.h>

namespace {

using namespace korvel;

Json savedDestinations(int entries) {
  Json operations = Json::object();
  for (int i = 0; i < entries; ++i) {
    const std::string key = "generate:project-" + std::to_string(i) + ":request-" + std::to_string(i);
    operations[key] = i % 3 ? "mac-backend" : "device";
    if (i % 3) operations[key + ":server"] = "server-id-0123456789";
  }
  return operations;
}

// state.range(0): the entries already saved.
void BM_AssignRequestDestination(benchmark::State& state) {
  auto preferences = std::make_shared<korvel::testing::MemoryPreferenceStore>();
  auto library = std::make_shared<LinkedKorvel>(KorvelApi::create(), "src-1",
                                                LinkedKorvelOptions{.openPreferences = [preferences] { return preferences; }});
  library->operations = savedDestinations(int(state.range(0)));
  std::int64_t n = 0;
  for (auto _ : state) {
    const std::string key = "generate:new-project:request-" + std::to_string(n++);
    benchmark::DoNotOptimize(bench::await(library->assign(key, "device")));
    state.PauseTiming();
    library->operations.erase(key);
    state.ResumeTiming();
  }
  library->dispose();
}
BENCHMARK(BM_AssignRequestDestination)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The same map encoded and written as one preference, without the save chain.
void BM_PlainPreferenceWrite(benchmark::State& state) {
  auto preferences = std::make_shared<korvel::testing::MemoryPreferenceStore>();
  Json operations = savedDestinations(int(state.range(0)));
  operations["generate:new-project:request-0"] = "device";
  for (auto _ : state) {
    const QString text = QString::fromStdString(writeJson(operations));
    benchmark::DoNotOptimize(bench::await(preferences->setString(QStringLiteral("linked_operations_v1"), text)));
    state.PauseTiming();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PlainPreferenceWrite)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
