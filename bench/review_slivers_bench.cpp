// The review's build on a 60-photo project (10 earlier images per photo, a saved overlay and a
// draft of 8 callouts each), in both layouts, beside the floor: a plain copy of the record.
#include "base/json_values.h"
#include "overlay/model/photo_callout.h"
#include "review/review_screen.h"
#include "review/ui/review_view_model.h"

#include "review/fake_review_host.h"

#include <benchmark/benchmark.h>

namespace {

using korvel::Json;

// Eight callouts stepping down and to the right, from (0.2, 0.15) at i = 0 to (0.69, 0.78) at i =
// 7, so both coordinates stay between 0 and 1. Each goes through PhotoCallout::toJson, so the
// saved shape follows the model.
Json layers(const char* word) {
  Json out = Json::array();
  for (int i = 0; i < 8; ++i) {
    korvel::PhotoCalloutOptions options;
    options.x = 0.2 + 0.07 * i;
    options.y = 0.15 + 0.09 * i;
    out.push_back(korvel::PhotoCallout(std::string(word) + " " + std::to_string(i), options).toJson());
  }
  return out;
}

Json project() {
  Json slides = Json::array();
  for (int i = 1; i <= 60; ++i) {
    const std::string asset = "assets/p-" + std::to_string(i) + ".png";
    Json history = Json::array();
    // i * 10 + h gives photo 1 the names old-10 to old-19, photo 2 old-20 to old-29 and so on, so
    // the 600 history paths all differ.
    for (int h = 0; h < 10; ++h) history.push_back(Json{{"asset", "assets/old-" + std::to_string(i * 10 + h) + ".png"}});
    // Every third photo is approved, 20 of the 60. The draft's base_revision equals the overlay's
    // revision, and both name the photo's current asset as their source; keep these in step.
    slides.push_back(Json{
        {"id", "s" + std::to_string(i)}, {"title", "Shot " + std::to_string(i)}, {"prompt", "Direction " + std::to_string(i)},
        {"status", "complete"}, {"asset", asset}, {"history", history}, {"approved", i % 3 == 0},
        {"overlay", {{"version", 1}, {"revision", 1}, {"request_id", "save"}, {"source_asset", asset},
                     {"layers", layers("Saved")}, {"rendered_asset", "assets/r-" + std::to_string(i) + ".png"}}},
        {"overlay_draft", {{"version", 1}, {"revision", 2}, {"base_revision", 1}, {"request_id", "draft"},
                           {"source_asset", asset}, {"layers", layers("Draft")}, {"updated", 1.5}}}});
  }
  return Json{{"id", "p1"}, {"name", "Berry Protein Mix"}, {"scene", "Kitchen"}, {"variant", {{"name", "500 g"}}},
              {"slides", slides}, {"references", {"r1.png", "r2.png", "r3.png"}},
              {"scenario_plan", {{"status", "complete"}, {"shots", Json::array()}}}};
}

void BM_ReviewRecordCopy(benchmark::State& state) {
  const Json record = project();
  for (auto _ : state) {
    // The copy is destroyed at the end of each pass, so freeing it counts in the floor too.
    Json copy = korvel::cloneKorvelValue(record);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_ReviewRecordCopy)->Unit(benchmark::kMillisecond);

void BM_ReviewSlivers(benchmark::State& state) {
  auto host = std::make_shared<korvel::testing::FakeReviewHost>();
  host->home.project = project();
  host->home.stage = 4;
  host->home.connected = true;
  // The argument picks the layout through this flag: 1 is labelled horizontal, 0 vertical.
  host->home.localHandlingOff = state.range(0) == 1;
  for (auto _ : state) {
    auto screen = korvel::reviewSlivers(*host, false, 800);
    benchmark::DoNotOptimize(screen);
  }
  state.SetLabel(state.range(0) == 1 ? "horizontal" : "vertical");
}
BENCHMARK(BM_ReviewSlivers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The whole rebuild the screen does on a change of the home: the build and its QML values.
void BM_ReviewViewModelRebuild(benchmark::State& state) {
  auto host = std::make_shared<korvel::testing::FakeReviewHost>();
  host->home.project = project();
  host->home.stage = 4;
  host->home.connected = true;
  host->home.localHandlingOff = state.range(0) == 1;
  korvel::ReviewViewModel model(host);
  // One model is rebuilt over an unchanged home: its construction is not timed, and whatever it
  // keeps from one rebuild is there for the next.
  for (auto _ : state) model.rebuild();
  state.SetLabel(state.range(0) == 1 ? "horizontal" : "vertical");
}
BENCHMARK(BM_ReviewViewModelRebuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
