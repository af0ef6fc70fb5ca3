// Pair validation judges every fitter's result, several times per photo: it should cost a small
// multiple of measuring the same callouts once.
#include "overlay/fit/feature_map_pairs.h"
#include "overlay/model/callout_artwork.h"
#include "overlay/model/callout_layout.h"
#include "overlay/model/caption_fact_keys.h"
#include "overlay/solver/feature_geometry.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace korvel;

// Measures that let every callout through, so that each step of validation runs.
class PassingCaptionInk final : public CaptionInkGeometry {
 public:
  double tailGap(const PhotoCallout&) const override { return 10; }
  bool arrowIntersectsCaptionInk(const PhotoCallout&, const PhotoCallout&) const override { return false; }
};

std::vector<PhotoCallout> threeCallouts() {
  std::vector<PhotoCallout> callouts;
  const char* texts[] = {"Leak proof lid", "Keeps drinks cold for 24 hours", "Get yours here"};
  for (int i = 0; i < 3; ++i) {
    const double x = 0.3, y = 0.28 + 0.17 * i;
    callouts.emplace_back(texts[i], PhotoCalloutOptions{.x = x, .y = y, .width = 0.4, .size = 0.05, .rotation = 0,
                                                        .arrow = CalloutArrow{QPointF(x, y + 0.04), QPointF(x + 0.02, y + 0.09),
                                                                              QPointF(x + 0.04, y + 0.14)}});
  }
  return callouts;
}

void BM_CalloutLayoutOfThree(benchmark::State& state) {
  const auto callouts = threeCallouts();
  for (auto _ : state)
    for (const auto& c : callouts) benchmark::DoNotOptimize(calloutLayout(c, kPortraitFrame));
}
BENCHMARK(BM_CalloutLayoutOfThree);

// Every step but the caption-ink measures, which placement provides.
void BM_ValidatedFeatureMapPairsOfThree(benchmark::State& state) {
  const auto callouts = threeCallouts();
  const PassingCaptionInk ink;
  if (validatedFeatureMapPairs(callouts, ink).size() != 3) state.SkipWithError("all three should validate");
  for (auto _ : state) benchmark::DoNotOptimize(validatedFeatureMapPairs(callouts, ink));
}
BENCHMARK(BM_ValidatedFeatureMapPairsOfThree);

}  // namespace

namespace {

// The shares of the steps, on the same callouts.
void BM_PairStepSafeZone(benchmark::State& state) {
  const auto callouts = threeCallouts();
  for (auto _ : state)
    for (const auto& c : callouts) benchmark::DoNotOptimize(generatedCalloutFitsSafeZone(c));
}
BENCHMARK(BM_PairStepSafeZone);

void BM_PairStepReadableTip(benchmark::State& state) {
  const auto callouts = threeCallouts();
  for (auto _ : state)
    for (const auto& c : callouts) benchmark::DoNotOptimize(featureArrowHasReadableTip(*c.arrow(), c.arrowWidth()));
}
BENCHMARK(BM_PairStepReadableTip);

void BM_PairStepFactKey(benchmark::State& state) {
  const auto callouts = threeCallouts();
  for (auto _ : state)
    for (const auto& c : callouts) benchmark::DoNotOptimize(photoCalloutFactKey(c.text()));
}
BENCHMARK(BM_PairStepFactKey);

}  // namespace
