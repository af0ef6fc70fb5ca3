// Classic placement: what the pacer's check points cost against a loop without them, the ink
// crossing test against the bare boolean intersection, and one synchronous re-attachment of
// three loose callouts that find no better attachment.
#include "bench_tasks.h"

#include "overlay/model/callout_artwork.h"
#include "overlay/model/callout_layout.h"
#include "overlay/placement/callout_placement.h"
#include "overlay/placement/caption_ink.h"
#include "overlay/placement/placement_work.h"
#include "overlay/solver/feature_geometry_intersections.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace korvel;
using placement::PlacementPacer;

constexpr int kDriverSteps = 100'000;

QPointF unit(QPointF px) { return QPointF(px.x() / 1080, px.y() / 1920); }

Task<int> pacedWorker(PlacementPacer& pacer, int steps, int* pauses) {
  int sum = 0;
  for (int i = 0; i < steps; ++i) {
    if (FeaturePause pause = pacer.step()) {
      ++*pauses;
      co_await pause->wait();
    }
    benchmark::DoNotOptimize(sum += i);
  }
  co_return sum;
}

Task<int> plainWorker(int steps) {
  int sum = 0;
  for (int i = 0; i < steps; ++i) benchmark::DoNotOptimize(sum += i);
  co_return sum;
}

// 100,000 steps of one job through the queue and the pacer (CPU time: the pauses sleep).
void BM_PlacementDriverSteps(benchmark::State& state) {
  int pauses = 0;
  for (auto _ : state) {
    placement::PlacementWorker<int> worker = [&pauses](PlacementPacer& pacer) {
      return pacedWorker(pacer, kDriverSteps, &pauses);
    };
    benchmark::DoNotOptimize(bench::await(placement::runPlacementJob<int>(std::move(worker))));
  }
  state.SetItemsProcessed(state.iterations() * kDriverSteps);
  state.counters["pauses_per_job"] = double(pauses) / double(state.iterations());
}
BENCHMARK(BM_PlacementDriverSteps)->Unit(benchmark::kMicrosecond);

// The same loop without check points.
void BM_PlacementLoopWithoutCheckPoints(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(bench::await(plainWorker(kDriverSteps)));
  state.SetItemsProcessed(state.iterations() * kDriverSteps);
}
BENCHMARK(BM_PlacementLoopWithoutCheckPoints)->Unit(benchmark::kMicrosecond);

// A rotated caption of four lines and curved arrows around and through it.
PhotoCallout fourLineCaption(QPointF centre, double rotation, std::optional<CalloutArrow> arrow = std::nullopt) {
  return PhotoCallout("Soft silicone grip stays cool in hot pans all day long",
                      PhotoCalloutOptions{.x = centre.x(), .y = centre.y(), .width = 0.34, .size = 0.062,
                                          .rotation = rotation, .arrow = arrow});
}

std::vector<PhotoCallout> arrowCallouts() {
  std::vector<PhotoCallout> callouts;
  const QPointF tails[] = {{420, 420}, {700, 700}, {380, 1000}, {150, 760}, {520, 760}, {900, 500}, {600, 1200}, {300, 640}};
  for (QPointF tail : tails) {
    const QPointF tip(760, 1350);
    const QPointF control = (tail + tip) / 2 + QPointF(120, -60);
    callouts.push_back(fourLineCaption({0.5, 0.5}, 0, CalloutArrow{unit(tail), unit(control), unit(tip)}));
  }
  return callouts;
}

// Share of the calls answered before any boolean path operation, reported as counters.
void BM_CalloutArrowIntersectsCaptionInk(benchmark::State& state) {
  const PhotoCallout caption = fourLineCaption({0.4, 0.4}, -8);
  const std::vector<PhotoCallout> arrows = arrowCallouts();
  std::size_t i = 0;
  const std::int64_t before = feature_solver::pathIntersections();
  for (auto _ : state) benchmark::DoNotOptimize(calloutArrowIntersectsCaptionInk(arrows[i++ % arrows.size()], caption));
  const double combined = double(feature_solver::pathIntersections() - before);
  state.counters["settled_without_path_operation"] = 1 - combined / double(state.iterations());
}
BENCHMARK(BM_CalloutArrowIntersectsCaptionInk)->Unit(benchmark::kMicrosecond);

// The boolean intersection alone on the same shapes (ink outline grown by 0.5 px, arrow).
void BM_CaptionInkExactlyOverlap(benchmark::State& state) {
  const PhotoCallout caption = fourLineCaption({0.4, 0.4}, -8);
  const placement::CaptionInk ink(caption, calloutLayout(caption, kPortraitFrame));
  const QPainterPath outline = ink.outline(0.5)->path();
  std::vector<QPainterPath> shapes;
  for (const PhotoCallout& c : arrowCallouts()) shapes.push_back(placement::arrowShape(*c.arrow(), c.arrowWidth())->path());
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(feature_solver::exactlyOverlap(shapes[i++ % shapes.size()], outline));
}
BENCHMARK(BM_CaptionInkExactlyOverlap)->Unit(benchmark::kMicrosecond);

// A four-line caption where it measures, its tail 25 px off the middle of its last line's
// bottom edge (or its first line's top edge), its tip `reach` px further on, bent 40 px.
PhotoCallout looseFourLines(QPointF centre, bool below, QPointF reach) {
  PhotoCallout c("Soft grip that stays cool all day in hot pans",
                 PhotoCalloutOptions{.x = centre.x(), .y = centre.y(), .width = 0.34, .size = 0.062, .rotation = 0});
  const CalloutLayout layout = calloutLayout(c, kPortraitFrame);
  c.setX(layout.center.x() / 1080);
  c.setY(layout.center.y() / 1920);
  const placement::CaptionInk ink(c, layout);
  const QRectF line = below ? ink.lines().back() : ink.lines().front();
  const QPointF tail = ink.world(below ? QPointF(line.center().x(), line.bottom() + 25) : QPointF(line.center().x(), line.top() - 25));
  const QPointF tip = tail + reach;
  const QPointF control = (tail + tip) / 2 + QPointF(40, 0);
  c.setArrow(CalloutArrow{unit(tail), unit(control), unit(tip)});
  return c;
}

// Three loose four-line callouts whose tips lie in protected regions: every candidate arrow
// is drawn and fails, so the whole search runs.
void BM_RefineThreeLooseCallouts(benchmark::State& state) {
  const std::vector<PhotoCallout> callouts = {
      looseFourLines({0.25, 0.31}, true, {-120, 150}),
      looseFourLines({0.55, 0.52}, true, {100, 150}),
      looseFourLines({0.25, 0.735}, false, {-120, -150}),
  };
  std::vector<QRectF> protectedRegions;
  for (const PhotoCallout& c : callouts) {
    const QPointF tip = c.arrow()->end;
    protectedRegions.push_back(QRectF(tip - QPointF(30 / 1080.0, 30 / 1920.0), QSizeF(60 / 1080.0, 60 / 1920.0)));
  }
  int refined = 0;
  for (auto _ : state) {
    const auto out = refineAndroidCalloutAttachments(callouts, protectedRegions, {}, 0, {}, 0);
    for (const auto& r : out) refined += r.refined;
  }
  state.counters["refined"] = double(refined) / double(state.iterations());
  int searched = 0;
  for (const PhotoCallout& c : callouts) searched += generatedCalloutFitsSafeZone(c) && calloutCaptionTailGap(c) > 14.5;
  state.counters["searched_loose"] = searched;
  int lines = 0;
  for (const PhotoCallout& c : callouts) lines += int(placement::CaptionInk(c, calloutLayout(c, kPortraitFrame)).lines().size());
  state.counters["lines"] = lines;
}
BENCHMARK(BM_RefineThreeLooseCallouts)->Unit(benchmark::kMicrosecond);

}  // namespace
