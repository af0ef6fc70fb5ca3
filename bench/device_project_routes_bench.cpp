// Two device project routes beside the work they cannot avoid, in one run: POST generate of 7
// slides in a library of 500 projects beside the same two whole-state commits made alone, and a
// text save of one photo beside decoding its two 1080 × 1920 images alone. Each reports the
// UI thread's longest stall while it ran.
#include "base/clock.h"
#include "base/json_values.h"
#include "device_backend/device_routes.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/task_completion.h"

#include "bench_tasks.h"
#include "device_backend/mobile_korvel_probe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

using korvel::Json;
using korvel::MobileKorvel;
using korvel::MobileKorvelProbe;
using korvel::Task;
using korvel::bench::await;
using korvel::bench::StallMeter;

// Both sides of each comparison build their library from these two numbers. The 30 generate rounds
// stay below 500, so no project is used twice in a run. The seven slide ids made in projectOf must
// match those in slideIds and generateWritesAlone.
constexpr int kProjects = 500;
constexpr int kSlides = 7;

// Slides start out complete and approved, so that queueing them for generation is a real change to
// stored data. Project 0's first slide gets the asset assets/p0/s0.png, the very path the
// text-save benchmark fills with a photo.
Json projectOf(int index) {
  Json slides = Json::array();
  for (int s = 0; s < kSlides; ++s)
    slides.push_back(Json{{"id", "slide-" + std::to_string(s)},
                          {"title", "Shot " + std::to_string(s)},
                          {"prompt", std::string(400, 'p')},
                          {"status", "complete"},
                          {"asset", "assets/p" + std::to_string(index) + "/s" + std::to_string(s) + ".png"},
                          {"approved", true},
                          {"error", nullptr},
                          {"history", Json::array({"assets/p/old.png"})}});
  return Json{{"id", "project-" + std::to_string(index)},
              {"name", "Project " + std::to_string(index)},
              {"product", {{"id", "prod"}, {"title", "Mug"}, {"references", Json::array({"https://a/1", "https://a/2"})}}},
              {"scene", "Kitchen"},
              {"updated", 1000.0 + index},
              {"slides", slides}};
}

// Returns a library whose 500 projects are already committed, so a timed commit does not also pay
// for their first write. The caller's directory must outlive the returned pointer.
std::shared_ptr<MobileKorvel> largeLibrary(const QTemporaryDir& dir) {
  auto library = await(MobileKorvel::open(dir.path(), Json::object()));
  library->credentials = Json{{"gemini", "key"}};
  library->jobSteps = nullptr;  // the queue leaves the jobs queued: only the route is timed
  for (int i = 0; i < kProjects; ++i) library->storeProject("project-" + std::to_string(i), projectOf(i));
  // The lambda captures nothing and takes the library as a parameter, so the coroutine frame holds
  // its own reference while the commit is suspended.
  await([](std::shared_ptr<MobileKorvel> l) -> Task<bool> {
    Task<> saving = l->persist();
    co_await std::move(saving);
    co_return true;
  }(library));
  return library;
}

// Gives the commit of a single project a bool result, so that await can drive it like the other
// tasks. The id is taken by value and lives in the coroutine frame across the suspension.
Task<bool> commitOf(std::shared_ptr<MobileKorvel> library, std::string projectId) {
  Task<> saving = library->persistProjects({projectId});
  co_await std::move(saving);
  co_return true;
}

Json slideIds() {
  Json ids = Json::array();
  for (int s = 0; s < kSlides; ++s) ids.push_back("slide-" + std::to_string(s));
  return ids;
}

// What the route writes before its commits, without its checks, then the same two commits. The
// slides change as the route changes them: an approval withdrawn is an edit the store journals.
Task<bool> generateWritesAlone(std::shared_ptr<MobileKorvel> library, std::string projectId, std::string requestId) {
  // This reference is used only up to the first co_await. After that commit the project is looked
  // up again instead of being reached through it.
  Json& project = library->project(projectId);
  project["image_provider"] = "gemini";
  for (int s = 0; s < kSlides; ++s) {
    const std::string slideId = "slide-" + std::to_string(s);
    const std::string jobId = requestId + "-" + slideId;
    // Runs before the copy below, so whatever it changes on the project is part of the job's
    // snapshot too.
    korvel::startProjectTaskWork(project, jobId);
    // Each job carries the project as it stands at its turn. For s = 3, slides 0 to 2 are already
    // queued in the copy while slide 3 still reads complete and approved, because a slide is
    // changed only after its job is stored.
    Json snapshot = MobileKorvel::copy(project);
    snapshot["scene_first"] = false;
    Json job{{"id", jobId},
             {"project_id", projectId},
             {"slide_id", slideId},
             {"project", std::move(snapshot)},
             {"slide", MobileKorvel::copy(project["slides"][s])},
             {"correction", nullptr},
             {"source_asset", nullptr},
             {"provider", "gemini"},
             {"ai_provider", "gemini"},
             {"model", MobileKorvel::geminiImageModel()},
             {"quality", nullptr},
             {"status", "queued"}};
    // The key joins request and slide, as in request-100000-slide-0. A fresh request id each round
    // therefore adds seven jobs instead of replacing earlier ones.
    library->mutableSection("jobs")[jobId] = std::move(job);
    Json& slide = project["slides"][s];
    slide["approved"] = false;
    slide["status"] = "queued";
    slide["error"] = nullptr;
  }
  library->mutableSection("image_submissions")[requestId] = Json{{"project_id", projectId}, {"body", "{}"}};
  // The first commit carries the jobs, the submission and the queued slides. The second has only
  // the new time stamp to add, yet it goes through the same whole-state call.
  Task<> first = library->persist();
  co_await std::move(first);
  library->project(projectId)["updated"] = korvel::appClock().epochSeconds();
  Task<> second = library->persist();
  co_await std::move(second);
  co_return true;
}

// The counter comes in by value as a shared pointer, so it stays valid for a gate that runs after
// the caller's scope has moved on.
Task<> countWrite(std::shared_ptr<int> writes) {
  ++*writes;
  co_return;
}

// Each side has its own library and directory, so both can use the same project and request ids
// without meeting each other's jobs. The benchmark's own time covers both sides together; the
// separate figures are in the counters.
void BM_GenerateSevenSlidesBesideTwoWholeCommits(benchmark::State& state) {
  QTemporaryDir routeDir;
  QTemporaryDir aloneDir;
  auto library = largeLibrary(routeDir);
  auto alone = largeLibrary(aloneDir);
  auto routeWrites = std::make_shared<int>(0);
  auto aloneWrites = std::make_shared<int>(0);
  // The gates go in after largeLibrary has made its set-up commit, so only the commits of the
  // timed rounds are counted.
  MobileKorvelProbe::gateCommits(*library, [routeWrites] { return countWrite(routeWrites); });
  MobileKorvelProbe::gateCommits(*alone, [aloneWrites] { return countWrite(aloneWrites); });
  double routeMs = 0;
  double commitsMs = 0;
  double stallMs = 0;
  int round = 0;
  for (auto _ : state) {
    const std::string projectId = "project-" + std::to_string(round % kProjects);
    // Starting at 100000 keeps every id six digits long, so the size of the records does not drift
    // with the round number.
    const std::string requestId = "request-" + std::to_string(100000 + round);
    // Both strings are made before this step, so the first round uses project-0 and
    // request-100000, and the parity test below then sees 1 and runs the route first.
    ++round;

    // Alternate which side goes first, so that neither always meets a cooler disk.
    auto timeRoute = [&] {
      StallMeter stall;
      QElapsedTimer timer;
      timer.start();
      await(MobileKorvelProbe::route(*library, "POST", "/projects/" + projectId + "/generate",
                                     Json{{"request_id", requestId}, {"slide_ids", slideIds()}}));
      routeMs += double(timer.nsecsElapsed()) / 1e6;
      stallMs = std::max(stallMs, stall.milliseconds());
    };
    auto timeAlone = [&] {
      StallMeter same;  // the meter turns the loop; both sides pay for it alike
      QElapsedTimer timer;
      timer.start();
      await(generateWritesAlone(alone, projectId, requestId));
      commitsMs += double(timer.nsecsElapsed()) / 1e6;
    };
    if (round % 2) {
      timeRoute();
      timeAlone();
    } else {
      timeAlone();
      timeRoute();
    }
  }
  const double runs = double(state.iterations());
  state.counters["route_ms"] = routeMs / runs;
  state.counters["commits_alone_ms"] = commitsMs / runs;
  // A ratio of the two sums, in which the number of rounds cancels out.
  state.counters["route_over_commits"] = routeMs / commitsMs;
  state.counters["route_writes"] = double(*routeWrites) / runs;
  state.counters["route_jobs_bytes"] = double(library->section("jobs").dump().size());
  // Nothing in generateWritesAlone removes a job, so this side ends with 30 × 7 = 210 of them.
  // Similar sizes on both sides show that they committed comparable amounts of data.
  state.counters["alone_jobs_bytes"] = double(alone->section("jobs").dump().size());
  state.counters["alone_writes"] = double(*aloneWrites) / runs;
  state.counters["longest_stall_ms"] = stallMs;
}
BENCHMARK(BM_GenerateSevenSlidesBesideTwoWholeCommits)->Unit(benchmark::kMillisecond)->Iterations(30);

// A photo-like image: noise over a gradient, so that it neither compresses to nothing nor
// decodes in no time.
void writePhoto(const QString& file, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  // The fixed seed gives the same pixels on every run, and the same picture for both files of the
  // text-save benchmark.
  QRandomGenerator random(7);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const int noise = int(random.bounded(32));
      // The mask wraps bright values round instead of clamping them: at x = 1079 of 1080 the
      // gradient is 254, and noise of 31 gives 285, stored as 29. Blue stays between 128 and 159
      // and does not wrap.
      line[x] = qRgb((x * 255 / width + noise) & 255, (y * 255 / height + noise) & 255, (128 + noise) & 255);
    }
  }
  // QImage::save does not create folders, so the asset's folder has to exist first.
  QDir().mkpath(QFileInfo(file).absolutePath());
  image.save(file, "PNG");
}

void BM_TextSaveBesideDecodingItsImages(benchmark::State& state) {
  QTemporaryDir dir;
  auto library = largeLibrary(dir);
  const std::string photo = "assets/p0/s0.png";
  const std::string preview = "assets/network/" + std::string(64, 'a') + ".png";
  writePhoto(library->asset(photo), 1080, 1920);
  writePhoto(library->asset(preview), 1080, 1920);
  const Json layers = Json::array(
      {Json{{"text", "Big handle"}, {"x", 0.3}, {"y", 0.4}, {"width", 0.5}, {"size", 0.06}, {"rotation", 0}}});
  double routeMs = 0;
  double decodeMs = 0;
  double commitMs = 0;
  double stallMs = 0;
  // Mirrors the revision of the slide's overlay: the first save expects 0, and every save that
  // follows expects one more. The route must therefore run exactly once per round.
  int revision = 0;
  for (auto _ : state) {
    const Json body{{"request_id", "save-" + std::to_string(100000 + revision)},
                    {"source_asset", photo},
                    {"expected_revision", revision},
                    {"layers", layers},
                    {"rendered_asset", preview}};
    // The body already holds the old value. The raised one serves the parity test and the time
    // stamp further down.
    ++revision;
    auto timeRoute = [&] {
      StallMeter stall;
      QElapsedTimer timer;
      timer.start();
      await(MobileKorvelProbe::route(*library, "POST", "/projects/project-0/slides/slide-0/overlay", body));
      routeMs += double(timer.nsecsElapsed()) / 1e6;
      stallMs = std::max(stallMs, stall.milliseconds());
    };
    auto timeDecode = [&] {
      StallMeter same;  // the meter turns the loop; both sides pay for it alike
      QElapsedTimer timer;
      timer.start();
      const korvel::device_routes::DecodedSizes sizes =
          await(korvel::device_routes::decodeImageSizes(library->asset(photo), library->asset(preview)));
      // Keeps the otherwise unused sizes, and so the decoding, from being optimized away.
      benchmark::DoNotOptimize(sizes);
      decodeMs += double(timer.nsecsElapsed()) / 1e6;
    };
    if (revision % 2) {
      timeRoute();
      timeDecode();
    } else {
      timeDecode();
      timeRoute();
    }
    // The one-project commit the route makes after decoding, for the figures.
    QElapsedTimer timer;
    timer.start();
    // Edits project-1, so project-0 and its overlay revisions are left alone. The value differs
    // each round, which gives the commit a change to write.
    library->project("project-1")["updated"] = double(revision);
    await(commitOf(library, "project-1"));
    commitMs += double(timer.nsecsElapsed()) / 1e6;
  }
  const double runs = double(state.iterations());
  state.counters["route_ms"] = routeMs / runs;
  state.counters["decode_alone_ms"] = decodeMs / runs;
  state.counters["one_project_commit_ms"] = commitMs / runs;
  state.counters["route_over_decode"] = routeMs / decodeMs;
  state.counters["longest_stall_ms"] = stallMs;
}
BENCHMARK(BM_TextSaveBesideDecodingItsImages)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
