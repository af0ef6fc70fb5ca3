// The Text & Arrows screen on the UI thread, over 20 slides with 256-callout drafts: a task change
// with the cards' view-model rebuild, and a saved-draft refresh whose reload differs (the deep
// comparison and the drafts restored, the reply made outside the timing), beside its two floors: the
// deep comparison of the two lists alone, and the draft reader over all 20 drafts.
#include "base/json_values.h"
#include "export/overlay_korvel.h"
#include "overlay/model/photo_callout.h"
#include "overlay/model/slide_overlay.h"
#include "overlay_tasks/overlay_task.h"

#include <benchmark/benchmark.h>
#include <QThreadPool>

namespace {

using namespace korvel;

Json draftedSlides(const char* caption) {
  Json slides = Json::array();
  for (int i = 0; i < 20; ++i) {
    const std::string id = "s" + std::to_string(i + 1);
    Json layers = Json::array();
    for (int k = 0; k < 256; ++k) {
      PhotoCalloutOptions options;
      options.x = 0.1 + 0.003 * k;
      options.y = 0.05 + 0.0035 * k;
      layers.push_back(PhotoCallout(std::string(caption) + " " + std::to_string(k), options).toJson());
    }
    Json slide = {{"id", id}, {"asset", id + ".png"}, {"title", "Shot"}, {"status", "complete"}, {"approved", true}};
    slide["overlay_draft"] = {{"version", 1}, {"revision", 1}, {"base_revision", 0}, {"request_id", "d"},
                              {"source_asset", slide["asset"]}, {"layers", layers}};
    slides.push_back(std::move(slide));
  }
  return slides;
}

class BenchTasks final : public OverlayKorvelTasks {
 public:
  std::shared_ptr<OverlayTask> current;
  std::shared_ptr<OverlayTask> taskFor(const std::string&) const override { return current; }
  Task<> start(std::string, std::vector<std::string>, std::optional<std::string>) override { co_return; }
  Task<> replan(std::string, std::vector<std::string>, std::optional<std::string>) override { co_return; }
  Task<> recover(std::string) override { co_return; }
  bool korvelCloud() const override { return false; }
  std::string imageCacheScope() const override { return "s"; }
  Task<Json> patch(std::string, Json) override { co_return Json::object(); }
  std::function<void()> listen(std::function<void()>) override { return [] {}; }
};

struct Screen {
  Json first = draftedSlides("Soft grip");
  Json second = draftedSlides("Easy pour");
  bool flip = false;
  Json next;
  std::shared_ptr<BenchTasks> tasks = std::make_shared<BenchTasks>();
  std::unique_ptr<OverlayKorvel> screen;

  Screen() {
    OverlayKorvelInputs inputs;
    inputs.slides = first;
    inputs.projectId = "p1";
    inputs.photoBuilder = [](const std::string& asset) { return QString::fromStdString("image://" + asset); };
    // The reply is made outside the timed part: reading it is the host's work, not the screen's.
    inputs.refreshSlides = [this]() -> Task<Json> {
      Json reply = std::move(next);
      co_return reply;
    };
    OverlayKorvelServices services;
    services.tasks = tasks;
    services.fitRunning = [] { return false; };
    services.leaseActive = [] { return false; };
    services.canRepair = [](const Json&) { return false; };
    screen = std::make_unique<OverlayKorvel>(std::move(inputs), std::move(services));
  }
};

void BM_OverlayTaskChangedWithCards(benchmark::State& state) {
  Screen s;
  OverlayTask::Options options;
  options.status = "running";  // on this device: no refresh until it ends
  s.tasks->current = std::make_shared<OverlayTask>("p1", "w", std::vector<std::string>{"s1"}, 1, std::nullopt,
                                                   std::nullopt, "Berry", options);
  for (auto _ : state) {
    s.screen->managedTaskChanged();
    QVariantList cards = s.screen->cards();
    benchmark::DoNotOptimize(cards);
  }
}
BENCHMARK(BM_OverlayTaskChangedWithCards)->Unit(benchmark::kMillisecond);

void BM_OverlayRefreshSavedDrafts(benchmark::State& state) {
  Screen s;
  for (auto _ : state) {
    state.PauseTiming();
    // The list a refresh replaces is freed on a pool thread; refreshes come 3 s apart, so the last
    // one's freeing is over before the next starts (back to back, they would fight over the allocator).
    QThreadPool::globalInstance()->waitForDone();
    s.flip = !s.flip;
    s.next = s.flip ? s.second : s.first;
    state.ResumeTiming();
    Task<> refreshing = s.screen->refreshSavedDrafts();
    benchmark::DoNotOptimize(refreshing);
  }
}
BENCHMARK(BM_OverlayRefreshSavedDrafts)->Unit(benchmark::kMillisecond);

// A cloud plan saving drafts one by one: each reload changes one photo's draft.
void BM_OverlayRefreshOneDraftChanged(benchmark::State& state) {
  Screen s;
  for (auto _ : state) {
    state.PauseTiming();
    // The list a refresh replaces is freed on a pool thread; refreshes come 3 s apart, so the last
    // one's freeing is over before the next starts (back to back, they would fight over the allocator).
    QThreadPool::globalInstance()->waitForDone();
    s.flip = !s.flip;
    s.next = s.first;
    if (s.flip) s.next[7] = s.second[7];
    state.ResumeTiming();
    Task<> refreshing = s.screen->refreshSavedDrafts();
    benchmark::DoNotOptimize(refreshing);
  }
}
BENCHMARK(BM_OverlayRefreshOneDraftChanged)->Unit(benchmark::kMillisecond);

void BM_OverlayRefreshFloorValuesEqual(benchmark::State& state) {
  const Json first = draftedSlides("Soft grip");
  const Json second = draftedSlides("Soft grip");
  for (auto _ : state) benchmark::DoNotOptimize(korvelValuesEqual(first, second));
}
BENCHMARK(BM_OverlayRefreshFloorValuesEqual)->Unit(benchmark::kMillisecond);

// The other floor of a refresh where every draft changed: the draft reader checking all 5,120 callouts.
void BM_OverlayRefreshFloorReadDrafts(benchmark::State& state) {
  const Json slides = draftedSlides("Soft grip");
  for (auto _ : state) {
    for (const Json& slide : slides) benchmark::DoNotOptimize(currentOverlayDraftCallouts(slide));
  }
}
BENCHMARK(BM_OverlayRefreshFloorReadDrafts)->Unit(benchmark::kMillisecond);

}  // namespace
