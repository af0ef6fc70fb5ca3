// The batch review card's work for one movement of its pager, as every drag frame pays for it on
// the UI thread, for slideshows of 7 and 20 photos:
//  - BM_BatchReviewCardMove: the photos' placements for a new position, the status line and the
//    four labels, all read from the card (the task lookup included).
//  - BM_BatchReviewPlacements: the placements alone (the geometry's share).
#include "batches/batch_review.h"
#include "batches/batch_workflow.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace korvel;

Json slideshow(int photos) {
  Json slides = Json::array();
  for (int i = 0; i < photos; ++i)
    slides.push_back({{"id", "slide-" + std::to_string(i)},
                      {"status", "complete"},
                      {"asset", "assets/projects/p/slide-" + std::to_string(i) + ".png"},
                      {"title", "Photo " + std::to_string(i + 1)}});
  Json project{{"id", "p"}, {"name", "Canvas Tote"}, {"batch_mode", true}, {"slides", slides}};
  return project;
}

void BM_BatchReviewCardMove(benchmark::State& state) {
  auto actions = std::make_shared<BatchReviewActions>();
  actions->nextFrame = [](std::function<void()> f) { f(); };
  BatchPhotoReviewCard card(actions, slideshow(int(state.range(0))), true, std::nullopt, nullptr);
  card.setArea(420, 640);
  card.setCardSize(420, 820);
  double position = kCarouselBasePage;
  for (auto _ : state) {
    position += 0.013;
    card.pager()->jumpTo(position);
    benchmark::DoNotOptimize(card.placementList());
    benchmark::DoNotOptimize(card.status());
    benchmark::DoNotOptimize(card.planLabel());
    benchmark::DoNotOptimize(card.exportLabel());
    benchmark::DoNotOptimize(card.approveLabel());
    benchmark::DoNotOptimize(card.counter());
  }
}
BENCHMARK(BM_BatchReviewCardMove)->Arg(7)->Arg(20)->Unit(benchmark::kMicrosecond);

void BM_BatchReviewPlacements(benchmark::State& state) {
  const int photos = int(state.range(0));
  double position = kCarouselBasePage;
  for (auto _ : state) {
    position += 0.013;
    benchmark::DoNotOptimize(carouselPlacements("p", photos, 420, 640, position, false));
  }
}
BENCHMARK(BM_BatchReviewPlacements)->Arg(7)->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace
