/*
 * Times two checks made on captions over one generated list of 10,000 texts. The first cleans each
 * text and derives its fact key; the second asks a plan, built once from a response and a dozen
 * spent captions, whether the text was used. Both prepare their data before the timed loop and
 * report texts per second.
 */
#include "overlay/model/caption_fact_keys.h"
#include "overlay/model/caption_sequence_plan.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// 10,000 captions of the kinds the solvers weigh: amounts, counts, weights and plain copy.
std::vector<std::string> captions() {
  const char* const shapes[] = {
      "%d g Protein",          "Zero Sugar label",        "Pack of %d",         "%d oz Bag",
      "Caffeine %d milligrams", "Rich chocolate fudge flavor", "Net Wt. %d oz", "%d Servings per tub",
      "Baker’s Choice — Double-Chocolate!", "Easy Pantry Stock",
  };
  std::vector<std::string> out;
  out.reserve(10000);
  char buffer[128];
  for (int i = 0; i < 10000; ++i) {
    // Shapes without %d ignore the argument. Ten divides fifty, so shape 0 meets only 0, 10, 20,
    // 30 and 40, and the list holds 34 distinct texts.
    std::snprintf(buffer, sizeof buffer, shapes[i % 10], i % 50);
    out.emplace_back(buffer);
  }
  return out;
}

void BM_CaptionFactKey10k(benchmark::State& state) {
  const auto texts = captions();
  for (auto _ : state)
    for (const auto& text : texts) benchmark::DoNotOptimize(korvel::captionFactKey(korvel::caption_text::clean(text)));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_CaptionFactKey10k)->Unit(benchmark::kMillisecond);

void BM_UsedCaption10k(benchmark::State& state) {
  const auto texts = captions();
  const korvel::Json response = {{"placement_algorithm", "feature_map_v2"}, {"caption_strategy_version", 1}};
  // Eleven distinct texts: entry 11 is "Zero Sugar label" again, like entry 1.
  std::vector<std::string> spent(texts.begin(), texts.begin() + 12);
  const auto plan = korvel::CaptionSequencePlan::fromResponse(response, korvel::Json::array(), spent);
  for (auto _ : state)
    for (const auto& text : texts) benchmark::DoNotOptimize(plan.usedCaption(text));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_UsedCaption10k)->Unit(benchmark::kMillisecond);

}  // namespace
