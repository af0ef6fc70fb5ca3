// The inbox rebuilds its feed whenever the project or export list changes; the linked library digests
// every shared project on each merge; every export copies its PNGs into the export library.
#include "bench_tasks.h"

#include "library/export_history.h"
#include "library/korvel_activity.h"
#include "photos/korvel_display_revision.h"
#include "sync/project_records.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace korvel;

Json feedProject(int p) {
  Json slides = Json::array();
  for (int i = 0; i < 7; ++i) {
    // Slide 3 fails in every tenth project and slide 6 is running in every seventh; the rest are
    // complete. Project 70 has both. Of 1000 projects, 100 have a failed photo and 143 a running
    // one.
    const std::string status = p % 10 == 0 && i == 3 ? "failed" : p % 7 == 0 && i == 6 ? "running" : "complete";
    Json slide = {{"id", "s" + std::to_string(i)}, {"status", status}, {"title", "Photo " + std::to_string(i)}};
    // Only a complete slide has an asset and only a failed one an error, so a running slide has
    // neither.
    if (status == "complete") slide["asset"] = "assets/" + std::to_string(p) + "-" + std::to_string(i) + ".png";
    if (status == "failed") slide["error"] = "Provider returned HTTP 429 (quota exceeded)";
    slides.push_back(std::move(slide));
  }
  return {{"id", "p" + std::to_string(p)},
          {"name", "Ceramic mug " + std::to_string(p)},
          {"updated", 1767000000 + p},
          {"scenario_plan", {{"status", p % 13 == 0 ? "stale" : "complete"}}},
          {"slides", std::move(slides)}};
}

void BM_KorvelActivities(benchmark::State& state) {
  std::vector<ProjectRef> projects;
  for (int p = 0; p < 1000; ++p) projects.push_back(makeProject(feedProject(p)));
  const ProjectList list = makeProjectList(std::move(projects));
  std::vector<ActivityTask> tasks;
  for (int t = 0; t < 200; ++t) {
    ActivityTask task;
    // Steps of five give p0 to p995, so every task belongs to a project in the list.
    task.projectId = "p" + std::to_string(t * 5);
    task.slideIds = {"s0", "s1", "s2"};
    // Every third task is still running, from t = 0 on: 67 of the 200.
    task.status = t % 3 ? "completed" : "running";
    task.statusLabel = "Text ready for review";
    task.requestId = "req-" + std::to_string(t);
    // Tasks and exports count in milliseconds, while a project's updated field has the same start
    // in seconds: 1767000000 against 1767000000000.
    task.createdAtMs = 1767000000000 + t;
    task.photoCount = 3;
    tasks.push_back(std::move(task));
  }
  std::vector<ExportRecord> exports;
  for (int e = 0; e < 200; ++e) {
    ExportRecord record;
    record.id = "export-" + std::to_string(e) + "-1";
    record.name = "Ceramic mug";
    record.files = {"01.png", "02.png"};
    record.created = 1767000000000 + e * 1000;
    exports.push_back(std::move(record));
  }
  for (auto _ : state) benchmark::DoNotOptimize(korvelActivities(list, exports, tasks));
}
BENCHMARK(BM_KorvelActivities)->Unit(benchmark::kMillisecond);

// Twenty slides with ten layers each, so 200 layers per project. The variant changes the project's
// updated time and each slide's draft revision and leaves the rest alone, so two variants of a
// project have the same id but different content.
Json digestProject(int p, int variant = 0) {
  Json slides = Json::array();
  for (int i = 0; i < 20; ++i) {
    Json layers = Json::array();
    for (int l = 0; l < 10; ++l)
      layers.push_back({{"id", "c" + std::to_string(l)}, {"text", "Light texture, quick to absorb"}, {"x", 0.1 * l},
                        {"y", 0.5}, {"arrow", {{"sx", 0.2}, {"sy", 0.3}, {"ex", 0.4}, {"ey", 0.6}}}});
    slides.push_back({{"id", "s" + std::to_string(i)},
                      {"asset", "assets/network/" + std::string(64, 'a') + ".png"},
                      {"status", "complete"},
                      {"overlay_draft", {{"layers", std::move(layers)}, {"revision", variant}}}});
  }
  return {{"id", "p" + std::to_string(p)}, {"name", "Serum"}, {"updated", 1767000000 + variant}, {"slides", std::move(slides)}};
}

std::vector<Json> digestProjects(int variant) {
  std::vector<Json> out;
  for (int p = 0; p < 500; ++p) out.push_back(digestProject(p, variant));
  return out;
}

void BM_DisplayDigestUnchanged(benchmark::State& state) {
  const std::vector<Json> projects = digestProjects(0);
  KorvelDisplayRevisions memo;
  // Fills the memo before timing, so each timed call asks about a project it has already digested
  // in the same state.
  for (const Json& p : projects) memo.digest(p, "lib");
  for (auto _ : state)
    for (const Json& p : projects) benchmark::DoNotOptimize(memo.digest(p, "lib"));
}
BENCHMARK(BM_DisplayDigestUnchanged)->Unit(benchmark::kMillisecond);

void BM_DisplayDigestChanged(benchmark::State& state) {
  const std::vector<Json> a = digestProjects(0), b = digestProjects(1);
  KorvelDisplayRevisions memo;
  bool flip = false;
  for (auto _ : state) {
    // Both vectors are const lvalues, so the conditional picks one by reference and copies no
    // projects. The first pass takes b, the next a, and so on: each pass brings the other variant
    // of all 500 projects.
    for (const Json& p : flip ? a : b) benchmark::DoNotOptimize(memo.digest(p, "lib"));
    flip = !flip;
  }
}
BENCHMARK(BM_DisplayDigestChanged)->Unit(benchmark::kMillisecond);

void BM_ProjectRevisionFloor(benchmark::State& state) {
  const std::vector<Json> projects = digestProjects(0);
  // Has no memo, so every pass computes the revision of all 500 projects again.
  for (auto _ : state)
    for (const Json& p : projects) benchmark::DoNotOptimize(projectRevision(p));
}
BENCHMARK(BM_ProjectRevisionFloor)->Unit(benchmark::kMillisecond);

std::vector<QString> exportFiles(const QTemporaryDir& dir) {
  std::vector<QString> files;
  const QByteArray bytes(2 * 1024 * 1024, 'x');
  for (int i = 1; i <= 10; ++i) {
    // Pads the number to two digits: 1 gives "/01.png" and 10 gives "/10.png".
    const QString path = dir.path() + QString("/%1.png").arg(i, 2, 10, QChar('0'));
    // Closed at the end of each turn, which flushes the 2 MiB, so the files are complete before
    // the caller copies them. The paths hold only as long as the caller keeps dir, since
    // QTemporaryDir deletes its folder.
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    files.push_back(path);
  }
  return files;
}

void BM_RetainTenPhotos(benchmark::State& state) {
  QTemporaryDir sources, library;
  const std::vector<QString> files = exportFiles(sources);
  auto history = ExportHistory::openAt(library.path() + "/export-library");
  // One slide id for each file; the two lists go to retain side by side and must have the same
  // length.
  std::vector<std::string> slides(files.size(), "s");
  int n = 0;
  for (auto _ : state) {
    // A new id each time, so every pass retains a new export and doesn't meet one already there.
    const std::string id = "export-" + std::to_string(++n) + "-1";
    benchmark::DoNotOptimize(
        bench::await(history->retain(ExportCopy{}, "folder", id, true, Json{{"id", "p"}}, slides, files)));
  }
}
BENCHMARK(BM_RetainTenPhotos)->Unit(benchmark::kMillisecond);

// The floor: cp of the same ten files into a new folder.
void BM_CopyTenPhotosWithCp(benchmark::State& state) {
  QTemporaryDir sources, target;
  const std::vector<QString> files = exportFiles(sources);
  int n = 0;
  for (auto _ : state) {
    const QString folder = target.path() + "/" + QString::number(++n);
    // cp takes several sources only if the last argument is an existing directory, so the folder
    // has to be made first. This is timed too.
    QDir().mkpath(folder);
    QStringList args(files.begin(), files.end());
    args.append(folder);
    // Waits for cp to finish, so the wall time includes starting the process. The CPU time of cp
    // itself is not in the benchmark's CPU column; compare the wall times.
    QProcess::execute("cp", args);
  }
}
BENCHMARK(BM_CopyTenPhotosWithCp)->Unit(benchmark::kMillisecond);

}  // namespace
