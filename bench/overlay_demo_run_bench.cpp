// A whole engine 4 Text & Arrows run over the seven demo photos (the in-process test processor in
// front of the demo back end, answering "completed" in its submit reply),
// beside fitAndroidOverlayPhoto on the same seven photos with the same plan: the difference is the
// task layer (reads, hashing, judging, draft writes, task saves). Time is wall time, CPU the
// whole process's. Also the repair of seven saved drafts whose second arrow was lost.
#include "bench_tasks.h"

#include "api/korvel_api.h"
#include "base/assets.h"
#include "base/korvel_regex.h"
#include "cloud/preference_scope.h"
#include "demo/korvel_showcase_backend.h"
#include "overlay/fit/android_overlay_fit.h"
#include "overlay/model/photo_callout.h"
#include "overlay_tasks/overlay_draft_repair.h"
#include "overlay_tasks/overlay_tasks.h"
#include "support/demo_overlay_plans.h"
#include "support/fake_overlay_processor.h"
#include "support/memory_platform.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace korvel {
namespace {

using bench::await;

Task<bool> finished(Task<> task) {
  co_await std::move(task);
  co_return true;
}

struct DemoRun {
  testing::ScopedMemoryPlatform platform;
  std::shared_ptr<testing::FakeOverlayProcessor> processor = std::make_shared<testing::FakeOverlayProcessor>();
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  std::string projectId;
  std::vector<std::string> ids;
  Json slides;

  DemoRun() {
    // What the App does as it starts, before any run: its fonts registered, its written patterns
    // compiled. Left to the first run, the fonts' registration stood for half of its longest stretch.
    registerApplicationFonts();
    precompileRegexes();
    KorvelPreferenceScope::reset();
    KorvelPreferenceScope::activate(QStringLiteral("demo"));
    api->workspace = "cloud:demo";
    api->localStore = std::make_shared<testing::FakeOverlayProcessorStore>(processor);
    // The demo refuses to plan text itself; without its mark its records reach the run as any
    // processor's would.
    processor->behind = [](const std::string& method, const std::string& path, const Json& body) {
      Json reply = KorvelShowcaseBackend::instance().route(method, path, body, std::nullopt);
      if (reply.is_object()) reply.erase("demo");
      return reply;
    };
    processor->bytesBehind = [](const std::string& path) {
      return await(KorvelShowcaseBackend::instance().assetBytes(path));
    };
    // "completed" in the submit reply itself: no poll, so no 3 s poll wait.
    processor->alterTask = [this](Json& record) {
      if (text(record, "status") != "queued") return;
      Json result = processor->plan;
      for (const char* key : {"placement_version", "placement_algorithm", "overlay_engine_version", "overlay_model",
                              "feature_map_version"}) {
        if (record.contains(key)) result[key] = record[key];
      }
      result["photo_order"] = record["slide_ids"];
      record["status"] = "completed";
      record["result"] = std::move(result);
    };
    Json shots = Json::array();
    for (int i = 1; i <= 7; ++i) shots.push_back(Json{{"title", "Photo " + std::to_string(i)}});
    const Json project =
        KorvelShowcaseBackend::instance().route("POST", "/projects", Json{{"shots", shots}}, std::nullopt);
    projectId = text(project, "id");
    slides = project["slides"];
    for (const Json& slide : slides) ids.push_back(text(slide, "id"));
    processor->plan = testing::demoLandmarkPlan(ids, project, "demo-landmark-seed");
  }
  ~DemoRun() { KorvelPreferenceScope::reset(); }

  // One start of all seven photos through a fresh service; the task's saved count.
  std::int64_t run() {
    OverlayTasks::Options o;
    auto prefs = std::make_shared<testing::MemoryPreferenceStore>();
    o.preferences = [prefs] { return std::shared_ptr<PreferenceStore>(prefs); };
    o.captureEngine = []() -> Task<int> { co_return 4; };
    o.modelFor = [](int) { return std::string("gemini-3.8-flash"); };
    OverlayTasks service(api, o);
    await(finished(service.restore()));
    await(finished(service.start(projectId, ids, std::nullopt)));
    const auto task = service.taskFor(projectId);
    return task ? task->saved : -1;
  }

  // The plan the run fitted with: the completed result the processor sent.
  Json fittedPlan() const {
    for (const auto& [id, task] : processor->tasks) {
      Json record = task.record;
      processor->alterTask(record);
      if (record.contains("result")) return record["result"];
    }
    return Json();
  }
};

void BM_DemoLandmarkRun(benchmark::State& state) {
  std::int64_t saved = 0;
  double stall = 0, stallCpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto run = std::make_unique<DemoRun>();
    state.ResumeTiming();
    bench::StallMeter meter;
    saved = run->run();
    stall = std::max(stall, meter.milliseconds());
    stallCpu = std::max(stallCpu, meter.cpuMilliseconds());
    state.PauseTiming();
    run.reset();
    state.ResumeTiming();
  }
  state.counters["saved"] = double(saved);
  // The UI loop's longest stretch between two turns, in wall and in this thread's CPU time.
  state.counters["stallMs"] = stall;
  state.counters["stallCpuMs"] = stallCpu;
}

void BM_DemoLandmarkFitsAlone(benchmark::State& state) {
  DemoRun run;
  run.run();  // the plan exactly as the run received it
  const auto plan = std::make_shared<const Json>(run.fittedPlan());
  const std::optional<std::string> requestId = text(*plan, "layout_seed");
  for (auto _ : state) {
    for (std::size_t i = 0; i < run.ids.size(); ++i) {
      auto fit = await(fitAndroidOverlayPhoto(FitPlanView(plan), run.ids[i], nullptr, FeatureFitBudget(),
                                              std::int64_t(i), false, requestId));
      benchmark::DoNotOptimize(fit);
    }
  }
}

// Seven approved drafts with their saved feature maps; each draft's second callout lost its arrow.
Json repairableDrafts(const Json& slides) {
  const std::vector<testing::PlannedPhoto> photos = testing::demoPhotos();
  auto feature = [](std::string id, const std::string& caption, const Json& target) {
    Json contact = target;
    contact["x"] = number(target, "x") + number(target, "width") / 2 - 0.01;
    contact["y"] = number(target, "y") + number(target, "height") / 2 - 0.015;
    contact["width"] = 0.02;
    contact["height"] = 0.03;
    return Json{{"id", std::move(id)},     {"feature", caption},       {"captions", Json::array({caption})},
                {"visible", true},         {"feature_kind", "surface"}, {"approach_mode", "beside_detail"},
                {"target", target},        {"contact_patch", contact}};
  };
  Json out = Json::array();
  for (std::size_t i = 0; i < photos.size() && i < slides.size(); ++i) {
    const testing::PlannedPhoto& p = photos[i];
    Json slide = slides[i];
    slide["approved"] = true;
    const Json map{{"is_opening_slide", false},
                   {"is_final_slide", false},
                   {"product_regions", Json::array({p.target1, p.target2})},
                   {"important_regions", Json::array()},
                   {"arrow_protected_regions", Json::array()},
                   {"features", Json::array({feature("first", p.caption1, p.target1), feature("second", p.caption2, p.target2)})}};
    const QPointF at1(number(p.at1, "x"), number(p.at1, "y"));
    const QPointF end1(number(p.target1, "x") + number(p.target1, "width") / 2, number(p.target1, "y"));
    Json layers = Json::array();
    layers.push_back(PhotoCallout(p.caption1, {.x = at1.x(), .y = at1.y(), .width = 0.3, .size = 0.05, .rotation = 0,
                                               .arrow = CalloutArrow{at1 + QPointF(0, 0.03), (at1 + end1) / 2, end1}})
                         .toJson());
    layers.push_back(PhotoCallout(p.caption2, {.x = number(p.at2, "x"), .y = number(p.at2, "y"), .width = 0.3,
                                               .size = 0.05, .rotation = 0})
                         .toJson());
    slide["overlay_draft"] = Json{{"version", 1},          {"revision", 1},          {"base_revision", 0},
                                  {"source_asset", slide["asset"]}, {"layers", layers},
                                  {"placement_algorithm", "feature_map_v2"}, {"request_id", "draft-before-repair"}};
    slide["feature_suggestions"] = Json{{"feature_map", map}, {"source_asset", slide["asset"]}};
    out.push_back(std::move(slide));
  }
  return out;
}

void BM_RepairSevenDemoDrafts(benchmark::State& state) {
  DemoRun run;
  const Json slides = repairableDrafts(run.slides);
  std::size_t repaired = 0;
  for (auto _ : state) {
    const Json entries = await(repairOverlayDrafts(slides, true, [] { return false; }));
    repaired = entries.size();
  }
  state.counters["repaired"] = double(repaired);
}

BENCHMARK(BM_DemoLandmarkRun)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(10);
BENCHMARK(BM_DemoLandmarkFitsAlone)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(10);
BENCHMARK(BM_RepairSevenDemoDrafts)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
}  // namespace korvel
