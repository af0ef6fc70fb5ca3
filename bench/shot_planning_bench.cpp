// A shot planning request with 12 stored 2048 × 1536 reference photos against a Gemini fake that
// answers at once, beside the same decodes, PNG encodes and Base64 done directly on this thread,
// with the longest stall of this thread's event loop during the request; and the plan fingerprint
// of a 14-slide project with 12 references and 24 components beside the hash of its text alone.
#include "base/canonical_json.h"
#include "device_backend/bundle_coverage.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/scenario_planning.h"

#include "bench_library.h"
#include "bench_tasks.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using korvel::Json;
using korvel::MobileKorvel;
using korvel::ScenarioPlanning;
using korvel::bench::await;
using korvel::bench::StallMeter;

constexpr int kReferences = 12;
// Sizes the canned answer as well as the stored project, so the answer carries one shot for each
// stored slide.
constexpr int kSlides = 3;

// The shots name slides "s0" to "s2", while the slides in Library have ids like
// 1735000000100-a1b2. The two lists agree in count and order, not in id.
Json planAnswer() {
  Json shots = Json::array();
  for (int i = 0; i < kSlides; ++i)
    shots.push_back({{"slide_id", "s" + std::to_string(i)},
                     {"title", "Planned " + std::to_string(i)},
                     {"direction", "Photograph the bottle on shelf " + std::to_string(i)},
                     {"subject", "The bottle"},
                     {"action", "Standing on shelf " + std::to_string(i)},
                     {"angle", "Eye level"},
                     {"setting", "Shelf"},
                     {"evidence_note", "Front label"},
                     {"role", i == 0 ? "establish" : "use"},
                     {"framing", "wide"},
                     {"reference_images", Json::array({1})},
                     {"include_hands", false}});
  return Json{{"shots", shots}};
}

// Holds what both photo benchmarks share: project is what the planning benchmark stores before
// each round, files is what the direct benchmark reads from disk.
struct Library : korvel::bench::FakeGeminiLibrary {
  Json project;
  std::vector<QString> files;

  Library() {
    // Set in the constructor, so the answer is in place before a benchmark starts its first
    // request.
    answerEveryRequest(planAnswer());
    Json references = Json::array();
    for (int k = 0; k < kReferences; ++k) {
      const std::string path = "assets/p1/ref" + std::to_string(k) + ".png";
      // The project refers to a photo by its relative path; the QString that storePhoto returns is
      // kept as well, because the direct benchmark opens the file with it.
      files.push_back(storePhoto(path, k, 2048, 1536));
      references.push_back(path);
    }
    Json slides = Json::array();
    // Adding i to 100 keeps the ids equally long: 1735000000100-a1b2, then 101 and 102.
    for (int i = 0; i < kSlides; ++i)
      slides.push_back({{"id", "1735000000" + std::to_string(100 + i) + "-a1b2"},
                        {"title", "Draft"},
                        {"prompt", "Draft prompt"},
                        {"asset", nullptr},
                        {"history", Json::array()}});
    project = Json{{"id", "p1"},
                   {"auto_scenarios", true},
                   {"product", {{"title", "Sage Bottle"}, {"description", "A bottle."}}},
                   {"scene", "Kitchen / food"},
                   {"style", "Natural phone photography"},
                   {"slides", slides},
                   {"references", references},
                   {"scenario_plan", {{"status", "pending"}, {"request_id", "bench-0001"}}}};
  }
};

// Wraps the valueless planning task in one that yields true. The library comes in by value, so the
// coroutine frame holds a share of it until planning has ended.
korvel::Task<bool> planned(std::shared_ptr<MobileKorvel> library) {
  // The explicit std::string selects planning by project id; the method also has a form that takes
  // a shared Json copy and a flag.
  korvel::Task<> planning = library->planScenarios(std::string("p1"));
  co_await std::move(planning);
  co_return true;
}

void BM_PlanRequestWithTwelveReferences(benchmark::State& state) {
  Library fixture;
  double stall = 0;
  for (auto _ : state) {
    // Puts the pending plan back. Without this, the second round would start from the plan that
    // the first one completed. The store is inside the timed loop, so its cost is part of the
    // result.
    fixture.library->storeProject("p1", fixture.project);
    // Created after the store and anew in each round, so the stall it reports belongs to the
    // planning and not to storeProject.
    StallMeter meter;
    await(planned(fixture.library));
    // Keeps the worst round rather than an average: stalls of 4, 9 and 6 ms would be reported as
    // 9.
    stall = std::max(stall, meter.milliseconds());
    // A plan that ends in another state marks the benchmark as failed, so the time of a broken
    // request is not taken for a result.
    if (!(fixture.library->project("p1")["scenario_plan"]["status"] == "complete")) state.SkipWithError("plan failed");
  }
  state.counters["stall_ms"] = stall;
}
// The fixed count replaces the library's own choice of iterations, so stall_ms is the maximum over
// five requests.
BENCHMARK(BM_PlanRequestWithTwelveReferences)->Unit(benchmark::kMillisecond)->Iterations(5);

// Read, decode at 1024 × 768, PNG, Base64 of every reference, one after the other on this thread.
void BM_PlanPhotoWorkDirect(benchmark::State& state) {
  Library fixture;
  for (auto _ : state) {
    // Summing the encoded sizes makes the value passed to DoNotOptimize depend on every photo,
    // which keeps the work from being dropped as unused.
    std::size_t bytes = 0;
    for (const QString& file : fixture.files) {
      QFile input(file);
      input.open(QIODevice::ReadOnly);
      QImageReader reader(&input);
      // Must come before read(), which applies it while decoding. 2048 × 1536 becomes 1024 × 768,
      // exactly half on each side, so the proportions stay.
      reader.setScaledSize(QSize(1024, 768));
      const QImage image = reader.read();
      QByteArray png;
      // The buffer writes into png through this pointer, so png has to be declared first and
      // outlive it.
      QBuffer out(&png);
      out.open(QIODevice::WriteOnly);
      // The format is named because a buffer has no file extension to infer it from.
      image.save(&out, "PNG");
      // Base64 turns each 3 bytes into 4 characters, so a PNG of 300,000 bytes adds 400,000 here.
      bytes += png.toBase64().size();
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_PlanPhotoWorkDirect)->Unit(benchmark::kMillisecond)->Iterations(5);

// 14 slides, 12 inspected references whose views name 24 distinct components.
Json fingerprintProject() {
  Json slides = Json::array();
  for (int i = 0; i < 14; ++i) slides.push_back({{"id", "17350000" + std::to_string(1000 + i) + "-c0ffee"}});
  Json references = Json::array();
  Json views = Json::array();
  // Reference k names Item 2k and Item 2k + 1: the first gives 0 and 1, the last 22 and 23. No
  // name occurs twice, which is what makes the components 24 distinct ones.
  for (int k = 0; k < 12; ++k) {
    const std::string path = "assets/p1/ref" + std::to_string(k) + ".png";
    references.push_back(path);
    views.push_back({{"path", path},
                     {"role", k == 0 ? "identity" : "extra"},
                     {"view", "front"},
                     {"description", "A clear view of the set from one side."},
                     {"url", "https://img.example/" + std::to_string(k) + ".jpg"},
                     {"match", "same"},
                     {"confidence", "high"},
                     {"components", {"Item " + std::to_string(2 * k), "Item " + std::to_string(2 * k + 1)}}});
  }
  return Json{{"product", {{"title", "Gift set"}}},     {"variant", {{"name", "Large"}}},
              {"scene", "Kitchen / food"},              {"style", "Natural phone photography"},
              {"allow_hands", true},                    {"slides", slides},
              {"references", references},               {"reference_views", views},
              {"scene_constraints", "Warm evening light"}};
}

void BM_FingerprintOfFourteenSlides(benchmark::State& state) {
  // Project and spec are built before the loop, so the fingerprint call is all that is timed.
  const Json project = fingerprintProject();
  const Json spec{{"version", "bench-v1"}};
  for (auto _ : state) benchmark::DoNotOptimize(ScenarioPlanning::fingerprint(project, spec));
}
BENCHMARK(BM_FingerprintOfFourteenSlides)->Unit(benchmark::kMicrosecond);

void BM_FingerprintHashAlone(benchmark::State& state) {
  // Uses the same project and spec as the benchmark above but prepares the text beforehand. The
  // gap between the two results is therefore roughly the cost of building that text.
  const std::string text = ScenarioPlanning::fingerprintText(fingerprintProject(), Json{{"version", "bench-v1"}});
  for (auto _ : state) benchmark::DoNotOptimize(korvel::sha256Hex(text));
}
BENCHMARK(BM_FingerprintHashAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The bundle inventory alone: the part of the fingerprint that names the 24 components.
void BM_FingerprintInventoryAlone(benchmark::State& state) {
  // The same project again, so this time can be read as a share of the whole fingerprint.
  const Json project = fingerprintProject();
  for (auto _ : state) benchmark::DoNotOptimize(korvel::BundleCoverage::components(project));
}
BENCHMARK(BM_FingerprintInventoryAlone)->Unit(benchmark::kMicrosecond);

}  // namespace
