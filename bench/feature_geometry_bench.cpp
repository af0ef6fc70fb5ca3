// The solver's geometry: the outline combination (its costliest operation, reached only after
// a bounds test), cached answers, and the derivation of contact patches from product regions.
#include "overlay/solver/feature_contacts.h"
#include "overlay/solver/feature_geometry.h"
#include "overlay/solver/feature_geometry_intersections.h"
#include "overlay/solver/feature_rects.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using korvel::CalloutArrow;
using korvel::FeatureGeometryIntersections;
using korvel::FeaturePath;
using korvel::feature_solver::rectFromEdges;

CalloutArrow pixelArrow(QPointF s, QPointF c, QPointF e) {
  auto unit = [](QPointF p) { return QPointF(p.x() / 1080, p.y() / 1920); };
  return CalloutArrow{unit(s), unit(c), unit(e)};
}

// A slide of a boxed product: a bottle and its box, with a label and a cap.
const std::vector<QRectF> kProductRegions{rectFromEdges(180, 520, 560, 1480), rectFromEdges(600, 760, 930, 1500),
                                          rectFromEdges(240, 900, 500, 1180), rectFromEdges(300, 520, 440, 640)};

// One combination per iteration: bounds overlap, so each test reaches the boolean operation.
void BM_FeatureOutlineCombination(benchmark::State& state) {
  FeatureGeometryIntersections cache;
  auto arrow = cache.arrow(pixelArrow({760, 560}, {600, 700}, {470, 940}), 0.013);
  auto parallel = cache.arrow(pixelArrow({860, 560}, {700, 700}, {570, 940}), 0.013);
  FeaturePath caption =
      korvel::feature_solver::rotatedLinePolygonPath({700, 520}, {rectFromEdges(-160, -40, 160, 0), rectFromEdges(-120, 0, 120, 40)}, -8);
  std::vector<std::pair<FeaturePath, FeaturePath>> pairs;
  for (const QRectF& region : kProductRegions) pairs.emplace_back(arrow->path, cache.rectangle(region));
  pairs.emplace_back(arrow->path, parallel->path);
  pairs.emplace_back(caption, arrow->path);
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& [a, b] = pairs[i++ % pairs.size()];
    benchmark::DoNotOptimize(korvel::feature_solver::overlappingPathsIntersect(*a, *b));
  }
  state.SetItemsProcessed(state.iterations());  // path operations
}
BENCHMARK(BM_FeatureOutlineCombination);

// The boolean intersection alone, without the contact test in front of it.
void BM_FeatureExactIntersection(benchmark::State& state) {
  FeatureGeometryIntersections cache;
  auto arrow = cache.arrow(pixelArrow({760, 560}, {600, 700}, {470, 940}), 0.013);
  FeaturePath body = cache.rectangle(kProductRegions.front());
  for (auto _ : state) benchmark::DoNotOptimize(korvel::feature_solver::exactlyOverlap(arrow->path->path(), body->path()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FeatureExactIntersection);

// The same pair asked again, in the other order: a lookup, no combination.
void BM_FeatureCachedIntersection(benchmark::State& state) {
  FeatureGeometryIntersections cache;
  auto arrow = cache.arrow(pixelArrow({760, 560}, {600, 700}, {470, 940}), 0.013);
  FeaturePath body = cache.rectangle(kProductRegions.front());
  cache.intersects(arrow->path, body);
  for (auto _ : state) benchmark::DoNotOptimize(cache.intersects(body, arrow->path));
}
BENCHMARK(BM_FeatureCachedIntersection);

// Rejected by bounds: the common case for far-apart obstacles.
void BM_FeatureBoundsRejection(benchmark::State& state) {
  FeatureGeometryIntersections cache;
  FeaturePath caption =
      korvel::feature_solver::rotatedLinePolygonPath({700, 300}, {rectFromEdges(-160, -40, 160, 40)}, -8);
  FeaturePath body = cache.rectangle(kProductRegions.front());
  for (auto _ : state) benchmark::DoNotOptimize(cache.intersects(caption, body));
}
BENCHMARK(BM_FeatureBoundsRejection);

// Making an arrow's outline (the artwork) once per distinct arrow.
void BM_FeatureArrowOutline(benchmark::State& state) {
  double shift = 0;
  for (auto _ : state) {
    FeatureGeometryIntersections cache;
    shift = shift > 100 ? 0 : shift + 1;
    benchmark::DoNotOptimize(cache.arrow(pixelArrow({760, 560 + shift}, {600, 700}, {470, 940}), 0.013));
  }
}
BENCHMARK(BM_FeatureArrowOutline);

// Deriving the contact patches of one feature from the slide's product regions.
void BM_FeatureExposedOuterContacts(benchmark::State& state) {
  const QRectF target = rectFromEdges(180, 520, 930, 1500);
  for (auto _ : state) benchmark::DoNotOptimize(korvel::feature_solver::exposedOuterContacts(target, kProductRegions));
}
BENCHMARK(BM_FeatureExposedOuterContacts);

void BM_FeatureFactContacts(benchmark::State& state) {
  const std::vector<QRectF> one{kProductRegions.front()};
  for (auto _ : state) {
    benchmark::DoNotOptimize(korvel::feature_solver::exposedOuterContacts(
        one.front(), one, {.associationTolerance = 2, .longEdgesFirst = true, .useSideNormals = true}));
  }
}
BENCHMARK(BM_FeatureFactContacts);

void BM_FeaturePrintedExteriorContacts(benchmark::State& state) {
  const QRectF anchor = rectFromEdges(280, 960, 420, 1040);
  for (auto _ : state) {
    benchmark::DoNotOptimize(korvel::feature_solver::printedExteriorContacts(anchor, kProductRegions));
  }
}
BENCHMARK(BM_FeaturePrintedExteriorContacts);

void BM_FeatureReadableTip(benchmark::State& state) {
  const CalloutArrow arrow = pixelArrow({760, 560}, {600, 700}, {470, 940});
  for (auto _ : state) benchmark::DoNotOptimize(korvel::featureArrowHasReadableTip(arrow, 0.013));
}
BENCHMARK(BM_FeatureReadableTip);

}  // namespace
