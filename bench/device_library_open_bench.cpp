// Opening the device library: 1,000 projects of 8 photos, 3,000 jobs (500 of them interrupted
// with a saved reply receipt) and 10,000 edit-journal entries. The open (read, recovery,
// whole-state write and building the library) against the read and the write of that state
// alone, and the longest time the UI thread's event loop went without a turn during the open.
#include "bench_tasks.h"

#include "device_backend/device_state.h"
#include "device_backend/mobile_korvel.h"
#include "store/device_store.h"
#include "store/sqlite_connection.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

using korvel::Json;

// The sizes depend on each other: with no more interrupted jobs than projects, each interrupted
// job has a project of its own, and job-0, which openLibrary checks, is among them.
constexpr int kProjects = 1000;
constexpr int kSlides = 8;
constexpr int kJobs = 3000;
constexpr int kInterruptedJobs = 500;
constexpr int kOutbox = 10000;

// Photo 0 of every project is left running and the others complete; library() points its jobs at
// that same photo 0.
Json slideRecord(int project, int slide) {
  const std::string id = "slide-" + std::to_string(project) + "-" + std::to_string(slide);
  Json layers = Json::array();
  // Gives callout ids of 48 times 'a', 'b' and 'c', placed at x 0.25, 0.35 and 0.45.
  for (int c = 0; c < 3; ++c)
    layers.push_back({{"callout_id", std::string(48, 'a' + c)},
                      {"text", "Light texture " + std::to_string(c)},
                      {"x", 0.25 + 0.1 * c},
                      {"y", 0.5},
                      {"arrow", {{"sx", 100.5}, {"sy", 200.5}, {"cx", 300.0}, {"cy", 250.0}, {"ex", 420.0}, {"ey", 380.0}}}});
  return Json{{"id", id},
              {"title", "Photo " + std::to_string(slide)},
              {"prompt", "A bright kitchen counter with the product in soft morning light, photo " + std::to_string(slide)},
              {"status", slide == 0 ? "running" : "complete"},
              {"approved", slide % 2 == 0},
              {"asset", "assets/project-" + std::to_string(project) + "/" + id + ".png"},
              {"overlay", {{"version", 1}, {"layers", layers}}}};
}

Json library() {
  Json projects = Json::object();
  for (int p = 0; p < kProjects; ++p) {
    const std::string id = "project-" + std::to_string(p);
    Json slides = Json::array();
    for (int s = 0; s < kSlides; ++s) slides.push_back(slideRecord(p, s));
    projects[id] = Json{{"id", id},
                        {"name", "Hydrating face serum " + std::to_string(p)},
                        {"updated", 1767000000.125},
                        {"caption_status", p % 10 == 0 ? "running" : "complete"},
                        {"slides", slides}};
  }
  Json jobs = Json::object();
  for (int j = 0; j < kJobs; ++j) {
    // Jobs wrap around the projects, so job-0, job-1000 and job-2000 all belong to project-0. Past
    // the interrupted ones, every third job is queued: job-501 is queued, job-502 complete.
    const int p = j % kProjects;
    const std::string id = "job-" + std::to_string(j);
    Json job{{"id", id},
             {"project_id", "project-" + std::to_string(p)},
             {"slide_id", "slide-" + std::to_string(p) + "-0"},
             {"status", j < kInterruptedJobs ? "running" : (j % 3 == 0 ? "queued" : "complete")},
             {"provider", "gemini"},
             {"model", "gemini-nano-banana-3"}};
    // Must name the same path as the file InterruptedLibrary writes for this job, relative to the
    // library folder.
    if (j < kInterruptedJobs) job["response_asset"] = "receipts/project-" + std::to_string(p) + "/" + id + ".json";
    jobs[id] = std::move(job);
  }
  Json outbox = Json::object();
  for (int e = 0; e < kOutbox; ++e) {
    // Six digits and 26 letters make 32 characters. Starting at 100000 keeps the number's width
    // fixed, so the ids sort as text in the order of `e`: entry 7 is 100007 followed by the
    // letters.
    const std::string id = std::to_string(100000 + e) + std::string(26, 'a');
    outbox[id] = Json{{"id", id},
                      {"project_id", "project-" + std::to_string(e % kProjects)},
                      {"slide_id", "slide-0"},
                      {"action", "overlay_draft"},
                      {"after", {{"title", "Edited " + std::to_string(e)}}}};
  }
  return Json{{"projects", projects}, {"products", Json::object()}, {"jobs", jobs}, {"edit_outbox", outbox}};
}

// A library folder as an interrupted run left it, and the way back to that store before each round.
struct InterruptedLibrary {
  // Declared first, since the two paths below are built from it; its destructor removes the whole
  // folder with every copy.
  QTemporaryDir dir;
  QString folder = QDir(dir.path()).filePath("device-korvel");
  // Kept beside the library folder, not in it, so opening the library does not meet a second
  // database there.
  QString pristine = QDir(dir.path()).filePath("pristine.sqlite3");

  // `recovered`: as a previous open left it, with nothing to repair.
  explicit InterruptedLibrary(bool recovered = false) {
    // Written once for all rounds: reset() puts back only the database, not the receipts.
    for (int j = 0; j < kInterruptedJobs; ++j) {
      const QString path = QDir(folder).filePath(QString("receipts/project-%1/job-%2.json").arg(j % kProjects).arg(j));
      QDir().mkpath(QFileInfo(path).absolutePath());
      QFile file(path);
      file.open(QIODevice::WriteOnly);
      file.write("{}");
    }
    Json state = library();
    korvel::writeKorvelCommit(folder, state);
    // One full repair before the copy is taken, so that each round starts from the repaired state.
    if (recovered) korvel::readRecoverAndCommitKorvelState(folder);
    {
      // Commits may still be in the write-ahead log. The checkpoint moves them into the main file
      // and empties the log, so copying that one file takes the whole state; the inner scope
      // closes the connection before the copy.
      korvel::SqliteConnection db(database(), korvel::SqliteConnection::Mode::readWriteCreate);
      db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    QFile::copy(database(), pristine);
  }
  QString database() const { return QDir(folder).filePath("korvel.sqlite3"); }
  void reset() const {
    // QFile::copy does not overwrite, so the old database has to go first. The log and
    // shared-memory files belong to the previous round's database and must not be found beside the
    // restored one.
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(database() + suffix);
    QFile::copy(pristine, database());
  }
};

void openLibrary(benchmark::State& state, bool recovered) {
  InterruptedLibrary store(recovered);
  double longestStall = 0;
  bool recoveredJob = true;
  for (auto _ : state) {
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
    std::shared_ptr<korvel::MobileKorvel> opened;
    {
      // Lives only around the open, so neither restoring the store nor releasing the library
      // counts as a stall.
      korvel::bench::StallMeter meter;
      opened = korvel::bench::await(korvel::MobileKorvel::open(store.folder, Json::object()));
      // Keeps the worst stall of all rounds, not an average.
      longestStall = std::max(longestStall, meter.milliseconds());
    }
    state.PauseTiming();
    // The library was written with job-0 running, so finding it queued shows that the recovery
    // took place, in this open or the earlier one. One failed round keeps the flag false to the
    // end.
    recoveredJob = recoveredJob && opened->state["jobs"]["job-0"]["status"] == "queued";
    // Let go before the next round replaces the database files, and while timing is paused so that
    // the teardown is not measured.
    opened.reset();
    state.ResumeTiming();
  }
  if (!recoveredJob) state.SkipWithError("the interrupted job was not queued");
  state.counters["ui_stall_ms"] = longestStall;
}

// Compared with the recovered variant below, the difference in time is what repairing the
// interrupted jobs adds to an open.
void BM_OpenInterruptedLibrary(benchmark::State& state) { openLibrary(state, false); }
BENCHMARK(BM_OpenInterruptedLibrary)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OpenRecoveredLibrary(benchmark::State& state) { openLibrary(state, true); }
BENCHMARK(BM_OpenRecoveredLibrary)->Unit(benchmark::kMillisecond)->Iterations(5);

// The read and the write of the interrupted library alone: what the open costs without the
// recovery, the worker and building the library.
void BM_ReadAndWriteWithoutRecovery(benchmark::State& state) {
  InterruptedLibrary store;
  for (auto _ : state) {
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
    // Both calls run directly on this thread, with no event loop turning in between.
    Json read = korvel::readKorvelState(store.folder);
    korvel::writeKorvelCommit(store.folder, read);
    state.PauseTiming();
    // Frees the large state while timing is paused; otherwise its destruction at the end of the
    // round would be measured too.
    read = Json();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReadAndWriteWithoutRecovery)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
