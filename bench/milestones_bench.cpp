// The milestone tracker sees the open project after every poll, with up to 1,000 stored states
// encoded and compared each time; the personal library scan reads a whole device store.
#include "base/canonical_json.h"
#include "bench_tasks.h"
#include "library/korvel_milestones.h"
#include "library/personal_library_scan.h"
#include "store/device_store.h"
#include "support/memory_platform.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace korvel {
namespace {

// Builds a project with six finished slides. For id "p7", slide "s2" gets the asset
// "assets/p7s2.png" and the work id "w1-s2"; work ids therefore repeat from project to project,
// while assets do not.
Json photoProject(const std::string& id) {
  Json slides = Json::array();
  Json work = Json::array();
  for (int s = 0; s < 6; ++s) {
    const std::string slide = "s" + std::to_string(s);
    slides.push_back(Json{{"id", slide}, {"status", "complete"}, {"asset", "assets/" + id + slide + ".png"}});
    work.push_back("w1-" + slide);
  }
  return Json{{"id", id},
              {"name", "Project " + id},
              {"slides", slides},
              {"task_completion", {{"work_ids", work}}},
              {"reference_analysis", {{"request_id", "r-" + id}, {"status", "complete"}}}};
}

// One tracker that already knows 1,000 projects.
struct KnownTracker {
  std::shared_ptr<testing::MemoryPreferenceStore> store = std::make_shared<testing::MemoryPreferenceStore>();
  std::unique_ptr<KorvelMilestones> milestones;
  double now = 1'800'000'000.0;
  KnownTracker() {
    KorvelMilestonesOptions options;
    options.preferences = [s = store] { return s; };
    // Each reading is one higher than the last, starting at 1800000001, so no two are equal and
    // the real clock plays no part. The lambda holds `this`, so a KnownTracker must stay where it
    // was built.
    options.now = [this] { return now += 1; };
    milestones = std::make_unique<KorvelMilestones>(std::move(options));
    std::vector<Json> projects;
    for (int i = 0; i < 1000; ++i) projects.push_back(photoProject("p" + std::to_string(i)));
    // All thousand are observed in one call before any timing, so the loop starts with every state
    // known.
    bench::await(milestones->observe(projects));
  }
};

void BM_MilestonesObserveOneOfAThousand(benchmark::State& state) {
  KnownTracker tracker;
  // Built exactly as in the setup, so each observation brings a project that has not changed.
  const Json open = photoProject("p500");
  for (auto _ : state) bench::await(tracker.milestones->observe({open}));
}
BENCHMARK(BM_MilestonesObserveOneOfAThousand)->Unit(benchmark::kMillisecond);

// The floor: the stored states encoded once.
void BM_MilestonesStatesEncodedOnce(benchmark::State& state) {
  Json states = Json::object();
  for (int i = 0; i < 1000; ++i) {
    const std::string id = "p" + std::to_string(i);
    // Snapshots are taken once, outside the loop, which leaves only the encoding to be timed.
    states[id] = KorvelMilestones::snapshot_(photoProject(id));
  }
  for (auto _ : state) benchmark::DoNotOptimize(orderedJsonText(states));
}
BENCHMARK(BM_MilestonesStatesEncodedOnce)->Unit(benchmark::kMillisecond);

// The folder is removed when this object goes, so it must outlive every read of the store.
struct DeviceStoreOfAThousand {
  QTemporaryDir dir;
  DeviceStoreOfAThousand() {
    Json projects = Json::object();
    for (int i = 0; i < 1000; ++i) {
      const std::string id = "p" + std::to_string(i);
      projects[id] = photoProject(id);
    }
    Json state = {{"projects", projects}};
    writeKorvelState(dir.path(), state);
  }
};

void BM_PersonalLibraryScanThousandProjects(benchmark::State& state) {
  DeviceStoreOfAThousand store;
  for (auto _ : state) {
    const PersonalLibraryScan scan = readPersonalLibraries({store.dir.path()});
    // A scan that missed projects would look fast, so a short result is reported as an error
    // instead of a time.
    if (scan.projects.size() != 1000) state.SkipWithError("not every project was read");
  }
}
BENCHMARK(BM_PersonalLibraryScanThousandProjects)->Unit(benchmark::kMillisecond);

// The floor: one prepared statement reading the same rows, each decoded.
void BM_PersonalLibraryOneStatementFloor(benchmark::State& state) {
  DeviceStoreOfAThousand store;
  // Kept in a variable outside the loop because constData() points into it on every open.
  const QByteArray path = (store.dir.path() + "/korvel.sqlite3").toUtf8();
  for (auto _ : state) {
    sqlite3* db = nullptr;
    // Opening and preparing are repeated in each iteration, so their cost is part of the floor.
    sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* rows = nullptr;
    sqlite3_prepare_v2(db, "SELECT value FROM korvel_values WHERE section='projects' AND item<>''", -1, &rows, nullptr);
    std::size_t read = 0;
    while (sqlite3_step(rows) == SQLITE_ROW) {
      // SQLite owns this text and may reuse it at the next step, so it is parsed before the loop
      // moves on. The byte count is asked for after the text, so it is the length of the UTF-8
      // form.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(rows, 0));
      benchmark::DoNotOptimize(parseJson(std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(rows, 0)))));
      ++read;
    }
    // The statement goes first: sqlite3_close refuses to close a connection that still has an open
    // statement, and every iteration would then leave one behind.
    sqlite3_finalize(rows);
    sqlite3_close(db);
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_PersonalLibraryOneStatementFloor)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvel
