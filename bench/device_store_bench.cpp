// Commits of a library of 500 projects with 10 photos each: the whole state against one
// project, as the storage worker runs them (time per commit and bytes handed to the file
// system), and the copy the UI thread makes to stream a commit.
#include "store/device_store.h"
#include "store/sqlite_connection.h"
#include "store/storage_session.h"

#include <QDir>

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using korvel::Json;

constexpr int kProjects = 500;
constexpr int kSlides = 10;

Json slideRecord(int project, int slide) {
  const std::string id = "slide-" + std::to_string(project) + "-" + std::to_string(slide);
  Json layers = Json::array();
  for (int c = 0; c < 3; ++c)
    layers.push_back({{"callout_id", std::string(48, 'a' + c)},
                      {"text", "Light texture " + std::to_string(c)},
                      {"x", 0.25 + 0.1 * c},
                      {"y", 0.5},
                      {"arrowWidth", 6.0},
                      {"arrow", {{"sx", 100.5}, {"sy", 200.5}, {"cx", 300.0}, {"cy", 250.0}, {"ex", 420.0}, {"ey", 380.0}}}});
  return Json{{"id", id},
              {"title", "Photo " + std::to_string(slide)},
              {"prompt", "A bright kitchen counter with the product in soft morning light, photo " + std::to_string(slide)},
              {"status", "complete"},
              {"approved", slide % 2 == 0},
              {"asset", "assets/network/" + std::string(64, 'f') + ".png"},
              {"overlay", {{"version", 1}, {"source_asset", "assets/a.png"}, {"layers", layers}}},
              {"overlay_draft", {{"version", 1}, {"source_asset", "assets/a.png"}, {"layers", layers}}}};
}

Json library() {
  Json projects = Json::object();
  for (int p = 0; p < kProjects; ++p) {
    const std::string id = "project-" + std::to_string(p);
    Json slides = Json::array();
    for (int s = 0; s < kSlides; ++s) slides.push_back(slideRecord(p, s));
    projects[id] = Json{{"id", id},
                        {"name", "Hydrating face serum " + std::to_string(p)},
                        {"created", 1767000000.125},
                        {"updated", 1767000000.125},
                        {"style", "clean"},
                        {"allow_hands", false},
                        {"slides", slides}};
  }
  return Json{{"projects", projects}, {"products", Json::object()}, {"jobs", Json::object()}, {"source_id", "bench-device"}};
}

// Bytes this process has passed to write() so far.
std::int64_t writtenBytes() {
  QFile io(QStringLiteral("/proc/self/io"));
  if (!io.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : io.readAll().split('\n'))
    if (line.startsWith("wchar:")) return line.mid(6).trimmed().toLongLong();
  return 0;
}

struct Store {
  QTemporaryDir dir;
  Json state = library();
  Store() {
    korvel::writeKorvelCommit(dir.path(), state);
    // Start from a checkpointed log, so the figures are those of a library in steady use
    // rather than the one-time copy of the first write into the database file.
    korvel::SqliteConnection db(QDir(dir.path()).filePath("korvel.sqlite3"), korvel::SqliteConnection::Mode::readWriteCreate);
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
};

// One photo title changes per commit, a journaled content edit like a user's.
void editOnePhoto(Json& project, std::int64_t round) {
  project["slides"][0]["title"] = "Photo edited " + std::to_string(round);
}

void BM_WholeStateCommit(benchmark::State& state) {
  Store store;
  std::int64_t round = 0, bytes = 0, rows = 0;
  for (auto _ : state) {
    editOnePhoto(store.state["projects"]["project-250"], ++round);
    const std::int64_t before = writtenBytes();
    std::int64_t changed = 0;
    korvel::writeKorvelCommit(store.dir.path(), store.state, &changed);
    bytes += writtenBytes() - before;
    rows += changed;
  }
  state.counters["bytes_written"] = benchmark::Counter(double(bytes), benchmark::Counter::kAvgIterations);
  state.counters["rows_changed"] = benchmark::Counter(double(rows), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WholeStateCommit)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_OneProjectScopedCommit(benchmark::State& state) {
  Store store;
  std::int64_t round = 0, bytes = 0, rows = 0;
  for (auto _ : state) {
    Json& project = store.state["projects"]["project-250"];
    editOnePhoto(project, ++round);
    Json given{{"projects", {{"project-250", project}}}};
    const std::int64_t before = writtenBytes();
    std::int64_t changed = 0;
    auto result = korvel::writeKorvelProjects(store.dir.path(), given, false, &changed);
    bytes += writtenBytes() - before;
    rows += changed;
    if (!result) state.SkipWithError("the scoped commit declined");
    project["_network_ancestors"] = given["projects"]["project-250"]["_network_ancestors"];
  }
  state.counters["bytes_written"] = benchmark::Counter(double(bytes), benchmark::Counter::kAvgIterations);
  state.counters["rows_changed"] = benchmark::Counter(double(rows), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OneProjectScopedCommit)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// What the UI thread does for a commit: copy what is sent into the stream's messages.
void BM_StreamWholeStateOnCallingThread(benchmark::State& state) {
  const Json whole = library();
  for (auto _ : state) benchmark::DoNotOptimize(korvel::korvelCommitMessages(1, QStringLiteral("/store"), whole, false, false));
}
BENCHMARK(BM_StreamWholeStateOnCallingThread)->Unit(benchmark::kMillisecond);

void BM_StreamOneProjectOnCallingThread(benchmark::State& state) {
  const Json whole = library();
  for (auto _ : state) {
    auto scoped = korvel::korvelScopedCommitState(whole, {"project-250"}, false);
    benchmark::DoNotOptimize(korvel::korvelCommitMessages(1, QStringLiteral("/store"), std::move(*scoped), true, false));
  }
}
BENCHMARK(BM_StreamOneProjectOnCallingThread)->Unit(benchmark::kMicrosecond);

}  // namespace
