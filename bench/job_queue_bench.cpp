// The device job queue over 200 queued photo jobs of 200 projects on a real store, with job
// steps that answer at once, beside the same commits made alone with the same records in them:
// what the queue's selection, steps and files add to the commits it makes.
#include "base/json_values.h"
#include "device_backend/job_steps.h"
#include "device_backend/mobile_korvel.h"

#include "bench_tasks.h"
#include "device_backend/mobile_korvel_probe.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

using korvel::Json;
using korvel::MobileKorvel;
using korvel::Task;
using korvel::bench::await;

constexpr int kJobs = 200;

// Answers with fixed values and never suspends on anything, so the time measured around work()
// holds almost none of the steps' own cost. The empty objects and "shot" are enough for the queue
// to carry a job through to its end.
class InstantSteps final : public korvel::DeviceJobSteps {
 public:
  Task<> inspectReferences(std::shared_ptr<MobileKorvel>, std::string) override { co_return; }
  Task<> planScenarios(std::shared_ptr<MobileKorvel>, std::string, bool) override { co_return; }
  Task<Json> scenarioSpec(std::shared_ptr<MobileKorvel>) override { co_return Json::object(); }
  std::string scenarioFingerprint(const Json&, const Json&) override { return {}; }
  Task<Json> additionalPhotos(std::shared_ptr<MobileKorvel>, std::string, Json) override { co_return Json::object(); }
  Task<Json> regenerateCopy(std::shared_ptr<MobileKorvel>, std::string, std::string) override {
    co_return Json::object();
  }
  std::string phonePrompt(const Json&, const Json&, const Json&) override { return "shot"; }
  Task<Json> generateImage(std::shared_ptr<MobileKorvel>, Json, std::string, std::string,
                           std::vector<std::string>) override {
    // The usage of one unit must equal the one commitsAlone writes into the slide, or the
    // comparison of the records at the end fails.
    co_return Json{{"data", Json::array({Json{{"b64_json", "iVBORw0KGgo="}}})}, {"usage", {{"units", 1}}}};
  }
  // The length is given explicitly: these eight bytes are the PNG signature alone, with no image
  // behind them, and normalizeReceivedAsset above accepts them unread.
  Task<QByteArray> receivedImage(Json) override { co_return QByteArray("\x89PNG\r\n\x1a\n", 8); }
  Task<> normalizeReceivedAsset(std::shared_ptr<MobileKorvel>, std::string, QByteArray) override { co_return; }
  Task<Json> generateCaption(std::shared_ptr<MobileKorvel>, Json, Json, std::optional<std::string>) override {
    co_return Json::object();
  }
  Task<Json> generateQuality(std::shared_ptr<MobileKorvel>, Json, std::optional<std::string>) override {
    co_return Json::object();
  }
  void maybeAutoCaption(MobileKorvel&, const std::string&) override {}
};

// The bench helper answers values: a done flag stands in for nothing.
Task<bool> finished(Task<> task) {
  // Wraps a task without a result into one that answers true, which gives await a value to return.
  co_await std::move(task);
  co_return true;
}
void run(Task<> task) { await(finished(std::move(task))); }

// Runs at the commit gate and lets each commit through at once after counting it. The counter is
// taken by value, so the coroutine shares its ownership while it runs.
Task<> passGate(std::shared_ptr<int> writes) {
  ++*writes;
  co_return;
}

// Both sides of the comparison start from this same library: for i = 7 it holds project "p7" and
// its queued job "r-p7-s", each carrying a 300-character prompt.
std::shared_ptr<MobileKorvel> queuedLibrary(const QTemporaryDir& dir, std::shared_ptr<int> writes) {
  auto library = await(MobileKorvel::open(dir.path(), Json::object()));
  library->credentials = Json{{"gemini", "key"}};
  library->jobSteps = std::make_shared<InstantSteps>();
  Json& jobs = library->mutableSection("jobs");
  for (int i = 0; i < kJobs; ++i) {
    const std::string id = "p" + std::to_string(i);
    Json project{{"id", id},
                 {"name", "Project " + std::to_string(i)},
                 {"updated", 1.0},
                 {"slides", Json::array({Json{{"id", "s"}, {"status", "queued"}, {"prompt", std::string(300, 'p')}}})}};
    // The job takes its own copies of the project and the slide, so this has to come before the
    // project is moved into the store below.
    jobs["r-" + id + "-s"] = Json{{"id", "r-" + id + "-s"}, {"project_id", id},     {"slide_id", "s"},
                                  {"project", project},     {"slide", project["slides"][0]}, {"correction", nullptr},
                                  {"provider", "gemini"},   {"ai_provider", "gemini"}, {"status", "queued"}};
    library->storeProject(id, std::move(project));
  }
  run(library->persist());
  // Set only after persist() has finished, so the commit that stores the starting records is not
  // in the count.
  korvel::MobileKorvelProbe::gateCommits(*library, [writes] { return passGate(writes); });
  return library;
}

// The same commits as the queue makes, with the same records in them: each photo job's five
// saves, after the changes the queue makes to the project, its slide and its job before each.
// Only the queue's selection, steps and files are left out.
Task<> commitsAlone(std::shared_ptr<MobileKorvel> library) {
  for (int i = 0; i < kJobs; ++i) {
    const std::string id = "p" + std::to_string(i);
    const std::string jobId = "r-" + id + "-s";
    // The three helpers look their record up again on each use, so no reference into the library
    // is held across a co_await.
    auto job = [&]() -> Json& { return library->mutableSection("jobs")[jobId]; };
    auto slide = [&]() -> Json& { return library->project(id)["slides"][0]; };
    auto save = [&]() { return library->persistWorkProjects({id}); };

    job()["status"] = "running";
    slide()["status"] = "running";
    co_await save();
    // For i = 7 this is "receipts/p7/s-r-p7-s-image-response.json". The path is part of the job
    // record, so its form has to match the queue's until the last save drops it.
    job()["response_asset"] = "receipts/" + id + "/s-" + jobId + "-image-response.json";
    co_await save();
    job()["received_asset"] = "assets/" + id + "/s-" + jobId + "-received.png";
    job()["received_usage"] = Json{{"units", 1}};
    co_await save();
    library->project(id)["quality_review"] = nullptr;
    slide()["asset"] = "assets/" + id + "/s-" + jobId + ".png";
    slide()["status"] = "complete";
    slide()["approved"] = false;
    slide()["error"] = nullptr;
    slide()["usage"] = Json{{"units", 1}};
    slide().erase("last_generation");
    job()["status"] = "complete";
    // The comparison at the end reads only the jobs and the slides, so this time stamp need not
    // match the queue's.
    library->project(id)["updated"] = double(i);
    job().erase("received_asset");
    job().erase("received_usage");
    co_await save();
    job().erase("response_asset");
    co_await save();
  }
}

// Each iteration builds two fresh libraries, one for the queue and one for the bare commits. The
// time the benchmark itself reports includes that setup; the counters hold only the two timed
// runs.
void BM_QueueOf200PhotoJobsBesideItsCommitsAlone(benchmark::State& state) {
  double queueMs = 0;
  double commitsMs = 0;
  int writes = 0;
  int aloneCommits = 0;
  bool sameRecords = false;
  for (auto _ : state) {
    // Declared before the library, so the folder is removed only after the local handle to the
    // library is gone.
    QTemporaryDir queueDir;
    auto counted = std::make_shared<int>(0);
    auto library = queuedLibrary(queueDir, counted);
    QElapsedTimer timer;
    timer.start();
    run(library->work());
    queueMs += double(timer.nsecsElapsed()) / 1e6;
    // Overwritten on each iteration, unlike the summed times, so the counters below divide it by
    // the jobs but not by the runs.
    writes = *counted;

    QTemporaryDir aloneDir;
    auto aloneWrites = std::make_shared<int>(0);
    auto alone = queuedLibrary(aloneDir, aloneWrites);
    // Restarted after the second library is built, which keeps its setup out of commitsMs.
    timer.restart();
    run(commitsAlone(alone));
    commitsMs += double(timer.nsecsElapsed()) / 1e6;
    aloneCommits = *aloneWrites;
    // Holds the answer of the last iteration only. The loop below stops at the first project whose
    // slides differ.
    sameRecords = korvel::korvelJsonValuesEqual(library->section("jobs"), alone->section("jobs"));
    for (int i = 0; i < kJobs && sameRecords; ++i) {
      const std::string id = "p" + std::to_string(i);
      sameRecords = korvel::korvelJsonValuesEqual(library->project(id)["slides"], alone->project(id)["slides"]);
    }
  }
  const double runs = double(state.iterations());
  // With 3 iterations the summed time is divided by 3 and then by 200 jobs.
  state.counters["queue_ms_per_job"] = queueMs / runs / kJobs;
  state.counters["commits_ms_per_job"] = commitsMs / runs / kJobs;
  state.counters["commits_per_job"] = double(writes) / kJobs;
  // Five saves for each of 200 jobs are 1,000 commits, so 5 is expected here if each save makes
  // one commit.
  state.counters["alone_commits_per_job"] = double(aloneCommits) / kJobs;
  // A 0 means the two sides ended with different records, and then the ratio below does not
  // compare equal work.
  state.counters["same_job_records"] = sameRecords ? 1 : 0;
  // Both sums cover the same runs and jobs, so nothing needs dividing out: 1.2 would mean the
  // queue takes 20 % longer than its commits alone.
  state.counters["queue_over_commits"] = queueMs / commitsMs;
}
BENCHMARK(BM_QueueOf200PhotoJobsBesideItsCommitsAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
