// Growing a finished slideshow: seven additional photos of a seven-slide project against a
// Gemini fake that answers at once, beside the shot planning of the same planning copy alone;
// and a regenerated copy in a library of 500 projects beside one whole-state commit alone.
#include "base/json_values.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/scenario_planning.h"

#include "bench_library.h"
#include "bench_tasks.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using korvel::Json;
using korvel::MobileKorvel;
using korvel::ScenarioPlanning;
using korvel::bench::await;

// Used for the finished slides, the shots in the answer, the drafts of the planning copy and the
// count in the request body. They have to agree, so change the number here and not at one of its
// uses.
constexpr int kSlides = 7;

// Angle, framing and setting vary so that neighbouring shots differ: shot 0 is a close high angle
// on shelf 0, shot 1 a medium eye-level view on shelf 1.
Json planAnswer() {
  Json shots = Json::array();
  for (int i = 0; i < kSlides; ++i)
    shots.push_back({{"slide_id", "s" + std::to_string(i)},
                     {"title", "Added " + std::to_string(i)},
                     {"direction", "Photograph the bottle on shelf " + std::to_string(i)},
                     {"subject", "The bottle"},
                     {"action", "Standing on shelf " + std::to_string(i)},
                     {"angle", i % 2 ? "Eye level" : "High angle"},
                     {"setting", "Shelf " + std::to_string(i)},
                     {"evidence_note", "Front label"},
                     {"role", "use"},
                     {"framing", i % 2 ? "medium" : "close"},
                     {"reference_images", Json::array({1})},
                     {"include_hands", false}});
  return Json{{"shots", shots}};
}

// Keeps one finished project as a template. The benchmarks store it or clone it and do not change
// it, so each round can start from the same seven slides.
struct Library : korvel::bench::FakeGeminiLibrary {
  Json project;

  Library() {
    answerEveryRequest(planAnswer());
    // The one photo that is written. Projects made under other ids also refer to this path, so a
    // large library needs no further reference files.
    storePhoto("assets/p1/ref0.png", 0, 2048, 1536);
    project = finishedProject("p1");
  }

  // Seven finished photos with a current automatic plan.
  static Json finishedProject(const std::string& id) {
    Json slides = Json::array();
    Json shots = Json::array();
    for (int i = 0; i < kSlides; ++i) {
      // The id goes into the slide, its asset path and its shot, so the stored plan names the
      // slides that really exist, for example p1-slide-0.
      const std::string slide = id + "-slide-" + std::to_string(i);
      slides.push_back({{"id", slide},
                        {"title", "Shot " + std::to_string(i)},
                        {"prompt", "Photograph the bottle in the kitchen, view " + std::to_string(i)},
                        {"status", "complete"},
                        {"asset", "assets/" + id + "/" + slide + ".png"},
                        {"history", Json::array()},
                        {"approved", true}});
      shots.push_back({{"slide_id", slide}, {"title", "Shot " + std::to_string(i)}, {"direction", "Stored"},
                       {"role", "use"}, {"framing", "wide"}, {"subject", "The bottle"}, {"action", "Standing"},
                       {"angle", "Eye level"}, {"setting", "Kitchen"}, {"evidence_note", "Label"},
                       {"reference_images", Json::array({1})}});
    }
    Json project{{"id", id},
                 {"name", "Sage Bottle"},
                 {"auto_scenarios", true},
                 {"product", {{"title", "Sage Bottle"}, {"description", "A bottle."}}},
                 {"variant", {{"name", "Green"}}},
                 {"scene", "Kitchen / food"},
                 {"style", "Natural phone photography"},
                 {"slides", slides},
                 {"references", Json::array({"assets/p1/ref0.png"})},
                 {"caption", {{"title", "A bottle"}, {"description", std::string(600, 'd')}}},
                 {"scenario_plan", {{"status", "complete"}, {"shots", shots}}}};
    // Computed last, from the completed object. A later change to a field that the fingerprint
    // covers would leave the stored plan out of date, and the project would no longer count as
    // finished with a current plan.
    project["scenario_plan"]["fingerprint"] = ScenarioPlanning::fingerprint(project, ScenarioPlanning::spec());
    return project;
  }

  // The planning copy additionalPhotos builds for seven photos.
  std::shared_ptr<Json> planningCopy() const {
    // A clone, so planning can write into it while the template keeps its slides and its complete
    // plan. It is shared because the caller reads the outcome from the same object afterwards.
    auto copy = std::make_shared<Json>(korvel::cloneKorvelValue(project));
    Json slides = Json::array();
    for (int i = 0; i < kSlides; ++i)
      slides.push_back({{"id", MobileKorvel::id()}, {"title", "Additional photo"}, {"prompt", "Seven more scenes"},
                        {"status", "draft"}, {"asset", nullptr}, {"approved", false}, {"error", nullptr}});
    Json existing = Json::array();
    // Reads the template's slides, not the drafts made above, so the planner is told the titles
    // and prompts of the seven photos that already exist.
    for (const Json& slide : project["slides"]) existing.push_back({{"title", slide["title"]}, {"prompt", slide["prompt"]}});
    (*copy)["slides"] = std::move(slides);
    (*copy)["additional_batch"] = true;
    (*copy)["additional_prompt"] = "Seven more scenes";
    (*copy)["existing_scenes"] = std::move(existing);
    (*copy)["auto_scenarios"] = true;
    (*copy)["auto_reference_views"] = false;
    (*copy)["scenario_plan"] = Json{{"status", "pending"}};
    // The old plan was replaced as a whole, so neither its shots nor its fingerprint is left in
    // the copy.
    return copy;
  }
};

// Caller and coroutine hold the same copy. The plan is written into it, so the returned true says
// that planning ended, not that it succeeded.
korvel::Task<bool> plannedCopy(std::shared_ptr<MobileKorvel> library, std::shared_ptr<Json> copy) {
  korvel::Task<> planning = library->planScenarios(copy, false);
  co_await std::move(planning);
  co_return true;
}

void BM_AdditionalSevenPhotos(benchmark::State& state) {
  Library fixture;
  int n = 0;
  for (auto _ : state) {
    // Puts the project back to seven slides. Otherwise each round would start from what the
    // previous one left behind, and later rounds would measure a longer slideshow.
    fixture.library->storeProject("p1", fixture.project);
    // The counter gives each round its own request id, bench-grow-1, bench-grow-2 and so on, so no
    // round repeats an earlier request.
    const Json body{{"request_id", "bench-grow-" + std::to_string(++n)}, {"count", kSlides}, {"prompt", "Seven more scenes"}};
    const Json grown = await(fixture.library->additionalPhotos("p1", body));
    if (grown["expansion"]["status"] != "complete") state.SkipWithError("the batch failed");
  }
}
BENCHMARK(BM_AdditionalSevenPhotos)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_PlanningCopyAlone(benchmark::State& state) {
  Library fixture;
  fixture.library->storeProject("p1", fixture.project);
  for (auto _ : state) {
    // Cloning the project and making the drafts happens with the clock stopped; the time is that
    // of planning alone.
    state.PauseTiming();
    std::shared_ptr<Json> copy = fixture.planningCopy();
    state.ResumeTiming();
    await(plannedCopy(fixture.library, copy));
    // The status is read from the copy, since this form of planning is handed a Json object and
    // not the id of the stored project.
    if ((*copy)["scenario_plan"]["status"] != "complete") state.SkipWithError("the plan failed");
  }
}
BENCHMARK(BM_PlanningCopyAlone)->Unit(benchmark::kMillisecond)->Iterations(20);

// The base constructor runs first and supplies the open library and p1. The loop adds 499 more,
// project-1001 to project-1499, which makes 500.
struct FiveHundred : Library {
  FiveHundred() {
    library->storeProject("p1", project);
    for (int i = 1; i < 500; ++i) {
      const std::string id = "project-" + std::to_string(1000 + i);
      library->storeProject(id, finishedProject(id));
    }
    // Commits the whole library once during setup, so that no measured round has to carry the
    // first write of the 500 projects.
    await(persistAll(library));
  }
  // Static and given the library by value, so the coroutine depends on no fixture object while it
  // is suspended.
  static korvel::Task<bool> persistAll(std::shared_ptr<MobileKorvel> library) {
    korvel::Task<> committing = library->persist();
    co_await std::move(committing);
    co_return true;
  }
};

void BM_RegenerateCopyAmong500(benchmark::State& state) {
  FiveHundred fixture;
  int n = 0;
  for (auto _ : state) {
    const std::string id = "bench-copy-" + std::to_string(++n);
    const Json copy = await(fixture.library->regenerateCopy("p1", id));
    // The check and the removal below are kept out of the measured time.
    state.PauseTiming();
    if (copy["id"] != id) state.SkipWithError("no copy");
    // Takes the copy out again so that each round works among 500 projects; left in place, twenty
    // rounds would bring the library to 520.
    fixture.library->removeProject(id);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RegenerateCopyAmong500)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_WholeStateCommitOf500(benchmark::State& state) {
  FiveHundred fixture;
  // Nothing is changed between rounds, so each one commits the same 500 projects and serves as the
  // floor for the copy above.
  for (auto _ : state) await(FiveHundred::persistAll(fixture.library));
}
BENCHMARK(BM_WholeStateCommitOf500)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
