// One candidate generation for one feature, as the solver runs it on the UI thread inside its
// time slices: the time of a call, and the caption measurements and outline combinations it
// needs. Slices never end here, so nothing waits.
#include "overlay/solver/feature_candidates.h"
#include "overlay/solver/feature_rects.h"

#include <benchmark/benchmark.h>

#include <optional>

namespace {

using korvel::Task;
using korvel::feature_solver::Budget;
using korvel::feature_solver::Candidate;
using korvel::feature_solver::CandidateOptions;
using korvel::feature_solver::rectFromEdges;

// The slicer's pause for this benchmark: a coroutine that finishes at once, so even a pause that
// was taken would not need an event loop.
Task<> noPause() { co_return; }

// Hands the coroutine's result to the caller through `out`, which must outlive the task. The
// benchmark reads the list right after this call without awaiting, so it counts on the whole chain
// running to its end inside the call.
Task<> collect(Task<std::vector<Candidate>> task, std::vector<Candidate>* out) { *out = co_await std::move(task); }

struct Fixture {
  std::optional<QRectF> contact;
  bool v2 = true;
  std::optional<std::int64_t> seed;
  bool quickSearch = false;
  CandidateOptions options;
};

const QRectF kProduct = rectFromEdges(300, 700, 700, 1500);
// A 30 px wide strip on the product's left edge (x 300 to 330), inside the height of `kTarget`.
const QRectF kPatch = rectFromEdges(300, 1000, 330, 1060);
const QRectF kTarget = rectFromEdges(300, 950, 520, 1150);

Fixture fixture(int which) {
  Fixture f;
  f.contact = kPatch;
  f.options.featureRegion = kTarget;
  f.options.approachMode = "beside_detail";
  switch (which) {
    case 0: break;                                     // v2 feature, no seed
    case 1: f.seed = 7; break;                         // v2 feature, seeded
    case 2: f.quickSearch = true; break;               // quick search
    // Here the contact is the whole target region instead of the narrow patch on the edge.
    case 3: f.v2 = false; f.contact = kTarget; break;  // older feature map
    // Assigning `{}` also clears the region and approach mode set above, so only `cta` remains.
    case 4: f.contact = std::nullopt; f.options = {}; f.options.cta = true; break;
  }
  return f;
}

void BM_FeatureCandidates(benchmark::State& state) {
  const Fixture f = fixture(int(state.range(0)));
  // The clock stays at 0 and the slice is 2^40 µs, so elapsed time never reaches the end of a
  // slice.
  korvel::FeatureLayoutCpuBudget slicer([] { return std::int64_t(0); }, [] { return noPause(); },
                                        [] { return std::int64_t(1) << 40; });
  const std::vector<std::string> captions = {"Soft silicone grip", "Soft grip"};
  std::int64_t pathOperations = 0;
  std::size_t produced = 0;
  // This counter runs across calls, so the report uses its growth since here. Path operations are
  // counted per budget and have to be summed in the loop.
  const std::int64_t layoutsBefore = korvel::feature_solver::candidateTextLayouts();
  for (auto _ : state) {
    Budget::Inputs inputs;
    inputs.quickSearch = f.quickSearch;
    inputs.productRegions = {kProduct};
    // A new budget each iteration starts with an empty intersection cache; a shared one would
    // answer later iterations from the first one's work.
    Budget budget(std::move(inputs), slicer);
    std::vector<Candidate> list;
    Task<> run = collect(korvel::feature_solver::candidates(captions, f.contact, {kProduct}, budget, {}, {}, f.seed,
                                                            f.v2, f.options),
                         &list);
    benchmark::DoNotOptimize(list.data());
    pathOperations += budget.intersections().pathOperations();
    produced = list.size();
  }
  const double n = double(state.iterations());
  state.counters["candidates"] = double(produced);
  state.counters["pathOps"] = double(pathOperations) / n;
  state.counters["textLayouts"] = double(korvel::feature_solver::candidateTextLayouts() - layoutsBefore) / n;
}
// The range must match the cases in `fixture`: a number without a case would silently run as case
// 0.
BENCHMARK(BM_FeatureCandidates)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace
