// Measuring and painting callouts: solver passes measure thousands of captions per photo, and
// every preview and export paints them.
#include "overlay/model/callout_artwork.h"
#include "overlay/model/callout_layout.h"
#include "overlay/model/callout_painting.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

using namespace korvel;

PhotoCallout sample(int i) {
  return PhotoCallout("Keeps drinks cold for " + std::to_string(12 + i) + " hours",
                      {.x = 0.3 + 0.05 * (i % 3), .y = 0.3 + 0.08 * (i % 5), .width = 0.5, .size = 0.06,
                       .rotation = -8 + 3.0 * i,
                       .arrow = CalloutArrow{QPointF(0.3, 0.35), QPointF(0.22, 0.45), QPointF(0.45, 0.5)}});
}

// The same caption again: the cost a solver pays when it re-measures a candidate.
void BM_MeasureCalloutRepeated(benchmark::State& state) {
  PhotoCallout callout = sample(0);
  for (auto _ : state) benchmark::DoNotOptimize(calloutLayout(callout, kPortraitFrame));
}
BENCHMARK(BM_MeasureCalloutRepeated);

// A new text every time: nothing cached.
void BM_MeasureCalloutFresh(benchmark::State& state) {
  std::int64_t n = 0;
  for (auto _ : state) {
    PhotoCallout callout("Fresh caption number " + std::to_string(n++), {.x = 0.4, .y = 0.5});
    benchmark::DoNotOptimize(calloutLayout(callout, kPortraitFrame));
  }
}
BENCHMARK(BM_MeasureCalloutFresh);

void BM_ArrowArtwork(benchmark::State& state) {
  CalloutArrow arrow = *sample(0).arrow();
  for (auto _ : state) benchmark::DoNotOptimize(calloutArrowArtwork(arrow, kPortraitFrame, 0.013));
}
BENCHMARK(BM_ArrowArtwork);

// A callout that passes, so that both the caption and every arrow point are checked.
void BM_GeneratedCalloutFitsSafeZone(benchmark::State& state) {
  PhotoCallout callout = sample(0);
  callout.setX(0.4);
  if (!generatedCalloutFitsSafeZone(callout)) state.SkipWithError("the sample callout should fit");
  for (auto _ : state) benchmark::DoNotOptimize(generatedCalloutFitsSafeZone(callout));
}
BENCHMARK(BM_GeneratedCalloutFitsSafeZone);

void BM_PaintSixCallouts(benchmark::State& state) {
  std::vector<PhotoCallout> callouts;
  for (int i = 0; i < 6; ++i) callouts.push_back(sample(i));
  QImage canvas(1080, 1920, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    canvas.fill(QColor(150, 120, 100));
    QPainter painter(&canvas);
    paintCallouts(painter, QSizeF(1080, 1920), callouts);
  }
}
BENCHMARK(BM_PaintSixCallouts)->Unit(benchmark::kMillisecond);

}  // namespace
