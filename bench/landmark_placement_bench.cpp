// The landmark fitter's caption placements over every landmark of a seven-photo slideshow, default
// and with expanded lanes: layouts measured, CPU, and the longest stretch between two yields on the
// real clock; beside it bare calloutLayout of the same captions, to see whether caching layouts
// would pay. Then the contour and grid primitives the route stage calls per candidate.
#include "overlay/landmarks/landmark_fit_inputs.h"
#include "overlay/landmarks/landmark_rays.h"

#include "bench_clocks.h"
#include "bench_tasks.h"

#include "../tests/support/landmark_slideshow_fixture.h"

#include <QByteArray>

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <set>
#include <tuple>

namespace korvel {
namespace {

// Stands in for a real consumer: accept only counts and returns without awaiting anything, so the
// sink itself adds no waits between placements. One sink serves all iterations of a benchmark, so
// its total has to be divided by the iteration count before it means anything.
class CountingSink final : public CaptionPlacementSink {
 public:
  Task<> accept(CaptionPlacement placement) override {
    ++accepted;
    benchmark::DoNotOptimize(placement.inkContours.size());
    co_return;
  }
  std::int64_t accepted = 0;
};

// Built on the first call and kept until the program ends, so the reference stays valid across
// every suspension of placeSlideshow. Later calls pay only for the lookup.
const Json& plan() {
  static const Json value = testing::landmarkSlideshowPlan();
  return value;
}

// One fit call per photo: preparation, setups and every landmark's placements. Photo fits are
// separate turns of the fit scheduler, which gives the event loop its turn between them.
Task<std::int64_t> placeSlideshow(Clock* clock, LandmarkFitOptions options, CountingSink* sink) {
  // Sums the layout counts that each landmarkCaptionPlacements call returns; the placements
  // themselves go to the sink.
  std::int64_t layouts = 0;
  std::int64_t photo = 0;
  // The optional is engaged in either case: a plan without this key passes an empty string on, not
  // nullopt.
  const std::optional<std::string> identity = plan().value("opening_identity", std::string());
  for (const std::string& id : testing::landmarkSlideshowIds()) {
    // Yields between photos but not before the first, so seven photos give six yields here.
    if (photo > 0) co_await clock->sleep(Duration(0));
    // slide below is a reference into prepared, and the setups and awaited calls use it. prepared
    // therefore has to stay alive in the coroutine frame until the photo's last landmark is done.
    auto prepared = prepareLandmarkSlide(plan()["feature_maps"][id], identity, *clock);
    // std::get throws std::bad_variant_access if preparation gave another alternative, so a photo
    // that can't be prepared ends the run instead of quietly lowering the counts.
    auto& slide = std::get<PreparedLandmarkSlide>(prepared);
    for (const LandmarkSetup& setup : landmarkSetups(slide, identity, options))
      layouts += co_await landmarkCaptionPlacements(setup, slide.geometry, photo, 0, options, slide.stopwatch, *sink);
    ++photo;
  }
  co_return layouts;
}

void BM_LandmarkCaptionPlacements(benchmark::State& state) {
  const LandmarkFitOptions options{.expandedLanes = state.range(0) != 0};
  bench::StretchClock clock;
  CountingSink sink;
  // Overwritten by each run, while sink.accepted keeps adding up. After three iterations layouts
  // still describes one slideshow and accepted describes three, which is why only accepted is
  // divided by the iterations below.
  std::int64_t layouts = 0;
  for (auto _ : state) {
    clock.begin();
    layouts = bench::await(placeSlideshow(&clock, options, &sink));
    clock.ended();
  }
  // placeSlideshow returns layouts only, so the landmarks are counted in a second pass after the
  // timed loop, where it costs the result nothing. Identity and options must match those of the
  // timed run or the ratio would mix two different sets.
  std::int64_t landmarks = 0;
  const std::optional<std::string> identity = plan().value("opening_identity", std::string());
  for (const std::string& id : testing::landmarkSlideshowIds()) {
    bench::StillClock still;
    auto prepared = prepareLandmarkSlide(plan()["feature_maps"][id], identity, still);
    landmarks += std::int64_t(landmarkSetups(std::get<PreparedLandmarkSlide>(prepared), identity, options).size());
  }
  state.counters["landmarks"] = double(landmarks);
  state.counters["layoutsPerLandmark"] = double(layouts) / double(landmarks);
  state.counters["acceptedPerRun"] = double(sink.accepted) / double(state.iterations());
  state.counters["longestStretchUs"] = double(clock.longest().count());
}
// Arg 0 is the default and Arg 1 the expanded lanes. The work passes through an event loop and
// yields, so wall time decides the iteration count.
BENCHMARK(BM_LandmarkCaptionPlacements)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same measurements without the fitter: only calloutLayout, and how many distinct
// (text, width, size, rotation, centre) keys they hold, which a cache could have saved.
void BM_BareCalloutLayoutsOfTheSameCaptions(benchmark::State& state) {
  const LandmarkFitOptions options{.expandedLanes = state.range(0) != 0};
  bench::StillClock still;
  std::vector<PhotoCallout> callouts;
  std::int64_t photo = 0;
  const std::optional<std::string> identity = plan().value("opening_identity", std::string());
  for (const std::string& id : testing::landmarkSlideshowIds()) {
    auto prepared = prepareLandmarkSlide(plan()["feature_maps"][id], identity, still);
    auto& slide = std::get<PreparedLandmarkSlide>(prepared);
    for (const LandmarkSetup& setup : landmarkSetups(slide, identity, options)) {
      // Builds the full product of centres, widths and rotations: 2 centres, 3 widths and 2
      // rotations would give 12 callouts for one landmark. It all happens before the timed loop.
      for (QPointF centre : landmarkCaptionCenters(setup, *slide.geometry, options))
        for (double width : landmarkCaptionWidths(setup, options))
          for (double rotation : landmarkCaptionRotations(0, photo, setup.index, options)) {
            PhotoCalloutOptions values;
            values.x = centre.x();
            values.y = centre.y();
            values.width = width;
            values.size = kLandmarkCaptionSize;
            values.rotation = rotation;
            values.arrowWidth = kLandmarkArrowWidth;
            values.preserveFontSize = true;
            callouts.emplace_back(setup.text, values);
          }
    }
    ++photo;
  }
  // Size is left out of the tuple because every callout gets the same one. The doubles are
  // compared exactly, so two centres that differ in the last bit count as two keys.
  std::set<std::tuple<std::string, double, double, double, double>> keys;
  for (const PhotoCallout& c : callouts) keys.emplace(c.text(), c.width(), c.rotation(), c.x(), c.y());
  for (auto _ : state)
    for (const PhotoCallout& c : callouts) benchmark::DoNotOptimize(calloutLayout(c, kPortraitFrame).center);
  // The gap between the two counters is what a perfect cache would save: 1000 layouts with 400
  // distinct keys would leave 600 repeats.
  state.counters["layouts"] = double(callouts.size());
  state.counters["distinctKeys"] = double(keys.size());
}
BENCHMARK(BM_BareCalloutLayoutsOfTheSameCaptions)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The centre line runs from (200, 900) up to about y 700 halfway and down to (700, 900). The
// offset of 6 is vertical, so the band is 12 high at every x.
LandmarkContour ribbon() {
  // A curved ribbon of 120 points: 60 along one side of an arc and 60 back along the other.
  std::vector<QPointF> points;
  for (int i = 0; i < 60; ++i) {
    const double t = i / 59.0;
    points.emplace_back(200 + 500 * t, 900 - 200 * std::sin(t * std::numbers::pi) - 6);
  }
  // Walks back from t = 1 to 0 so that the points go round the band in one ring. Running forward
  // again would join (700, 894) to (200, 906) and make the contour cross itself.
  for (int i = 59; i >= 0; --i) {
    const double t = i / 59.0;
    points.emplace_back(200 + 500 * t, 900 - 200 * std::sin(t * std::numbers::pi) + 6);
  }
  return LandmarkContour(std::move(points));
}

// Ten points on an ellipse centred at (540, 1000) with radii 300 and 500, from (840, 1000) round.
// k stops at 9 because k = 10 would repeat the first point.
LandmarkContour outline() {
  std::vector<QPointF> points;
  for (int k = 0; k < 10; ++k) {
    const double angle = 2 * std::numbers::pi * k / 10;
    points.emplace_back(540 + 300 * std::cos(angle), 1000 + 500 * std::sin(angle));
  }
  return LandmarkContour(std::move(points));
}

void BM_ContourIntersects(benchmark::State& state) {
  const LandmarkContour arrow = ribbon();
  // Three different cases for the ribbon. It starts left of the outline and ends inside it, so
  // they cross. The rectangle ends at y 620, above the ribbon's top near 694, so they are apart.
  // The last shape only just overlaps: its corner (655, 840) lies in the band, which spans about y
  // 838 to 850 there.
  const LandmarkContour against[] = {outline(), LandmarkContour::rect(QRectF(600, 500, 200, 120)),
                                     LandmarkContour(std::vector<QPointF>{{650, 780}, {900, 770}, {905, 830}, {655, 840}})};
  const LandmarkContour& other = against[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(arrow.intersects(other));
}
BENCHMARK(BM_ContourIntersects)->ArgName("outline_rect_ink")->Arg(0)->Arg(1)->Arg(2);

void BM_ContourRayBoundary(benchmark::State& state) {
  const LandmarkContour shape = outline();
  // The ray starts outside the outline and passes close to its centre, at about (540, 972), so
  // there is a boundary to find. The direction is not of unit length.
  for (auto _ : state) benchmark::DoNotOptimize(shape.rayBoundary({100, 400}, {1, 1.3}));
}
BENCHMARK(BM_ContourRayBoundary);

void BM_DetailGridScore(benchmark::State& state) {
  // One byte per cell: 48 * 80 = 3840. A change to the width or height below needs the same change
  // here.
  QByteArray cells(3840, '\0');
  // 37 is odd, so the values run through all 256 bytes before repeating: 0, 37, 74, and at i = 7,
  // 259 % 256 = 3.
  for (int i = 0; i < cells.size(); ++i) cells[i] = char((i * 37) % 256);
  const auto grid = landmark_detail::DetailGrid::read(
      Json{{"width", 48}, {"height", 80}, {"values", cells.toBase64().toStdString()}});
  const LandmarkContour owner = outline();
  const LandmarkContour arrow = ribbon();
  QPolygonF shaft;
  for (QPointF p : arrow.points()) shaft << p;
  QPolygonF wing;
  // Twenty points on a straight diagonal from (700, 700) to (681, 719). The same wing is passed
  // twice below, so the score gets three polygons.
  for (int i = 0; i < 20; ++i) wing << QPointF(700 - i, 700 + i);
  const std::vector<QPolygonF> ribbons{shaft, wing, wing};
  for (auto _ : state)
    benchmark::DoNotOptimize(grid->score({200, 900}, {450, 600}, {700, 900}, &owner, ribbons, 500));
}
BENCHMARK(BM_DetailGridScore);

}  // namespace
}  // namespace korvel
