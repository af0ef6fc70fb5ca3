// The task service saves every task of the account at each change. 1,000 maximal tasks (20
// photos, 650-character notes, every map full with 800-unit review notes): one save through the
// service (UI-thread snapshot, encoding on the storage worker, the preference write) with the
// longest time the UI thread's event loop went without a turn, beside building the same map and
// encoding it with writeJson on one thread, and the UI thread's share alone: copying the tasks.
#include "bench_tasks.h"

#include "api/korvel_api.h"
#include "base/platform/preference_store.h"
#include "overlay_tasks/overlay_tasks.h"
#include "support/fake_overlay_processor.h"

#include <QHash>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace korvel {
namespace {

class BenchPreferences final : public PreferenceStore {
 public:
  QVariant get(const QString& key) const override { return values_.value(key); }
  QSet<QString> getKeys() const override { return QSet<QString>(values_.keyBegin(), values_.keyEnd()); }
  Task<bool> remove(QString key) override {
    values_.remove(key);
    co_return true;
  }

 protected:
  Task<bool> write(QString key, QVariant value) override {
    values_.insert(key, value);
    co_return true;
  }

 private:
  QHash<QString, QVariant> values_;
};

std::vector<std::string> photoIds(int task) {
  std::vector<std::string> ids;
  for (int s = 0; s < 20; ++s) ids.push_back("slide-" + std::to_string(task) + "-" + std::to_string(s));
  return ids;
}

Json maximalTasks() {
  Json saved = Json::object();
  for (int t = 0; t < 1000; ++t) {
    OverlayTask::Options options;
    options.status = "review";
    options.placementNotes = std::string(650, 'n');
    options.detail = std::string(300, 'd');
    for (const std::string& id : photoIds(t)) {
      options.appliedSlideIds.push_back(id);
      options.fitReviewNotes.set(id, std::string(800, 'r'));
      CalloutFitDiagnostics diagnostics;
      diagnostics.layoutConflicts = 2;
      diagnostics.detectedLayoutConflicts = 3;
      diagnostics.omittedCopy = {{"f1", "Zero sugar"}, {"f2", "12 pack"}};
      options.fitLayoutDiagnostics.set(id, diagnostics);
      options.missingArrowCounts.set(id, 256);
    }
    options.completed = 20;
    options.saved = 20;
    OverlayTask task("project-" + std::to_string(t), "cloud:w", photoIds(t), 1, "gemini-3.8-flash", 11,
                     "Slideshow " + std::to_string(t), options);
    saved[task.workspace + "|" + task.projectId] = task.toJson();
  }
  return saved;
}

void BM_OverlayTasksSave(benchmark::State& state) {
  auto preferences = std::make_shared<BenchPreferences>();
  bench::await(preferences->setString(kOverlayTasksKey, QString::fromStdString(writeJson(maximalTasks()))));
  auto processor = std::make_shared<testing::FakeOverlayProcessor>();
  processor->addProject("project-0", photoIds(0));
  auto api = KorvelApi::create();
  api->workspace = "cloud:w";
  api->localStore = std::make_shared<testing::FakeOverlayProcessorStore>(processor);
  OverlayTasks::Options options;
  options.preferences = [preferences] { return std::shared_ptr<PreferenceStore>(preferences); };
  options.captureEngine = []() -> Task<int> { co_return 11; };
  options.modelFor = [](int) { return std::string("gemini-3.8-flash"); };
  // Only the save is measured: the run itself does nothing here.
  options.run = [](std::shared_ptr<OverlayTask>, bool, bool) -> Task<> { co_return; };
  OverlayTasks tasks(api, options);
  bench::await([](OverlayTasks* service) -> Task<bool> {
    co_await service->restore();
    co_return true;
  }(&tasks));
  double longest = 0, longestCpu = 0;
  for (auto _ : state) {
    tasks.taskFor("project-0")->status = "failed";
    bench::StallMeter meter;
    // A replan of one task saves all 1,000.
    bench::await([](OverlayTasks* service) -> Task<bool> {
      co_await service->replan("project-0", photoIds(0), std::string(650, 'n'));
      co_return true;
    }(&tasks));
    longest = std::max(longest, meter.milliseconds());
    longestCpu = std::max(longestCpu, meter.cpuMilliseconds());
    processor->log.clear();
  }
  state.counters["ui_longest_ms"] = longest;
  state.counters["ui_longest_cpu_ms"] = longestCpu;  // the UI thread's own work in that stretch
  state.counters["saved_bytes"] = double(preferences->getString(kOverlayTasksKey).value_or(QString()).size());
}
BENCHMARK(BM_OverlayTasksSave)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OverlayTasksSnapshotWriteJson(benchmark::State& state) {
  std::vector<std::shared_ptr<OverlayTask>> held;
  const Json saved = maximalTasks();
  for (auto it = saved.begin(); it != saved.end(); ++it)
    held.push_back(std::make_shared<OverlayTask>(OverlayTask::fromJson(it.value())));
  std::vector<std::pair<std::string, std::shared_ptr<OverlayTask>>> keyed;
  for (const auto& task : held) keyed.emplace_back(task->workspace + "|" + task->projectId, task);
  for (auto _ : state) {
    const Json snapshot = overlayTasksJson(keyed, [](const std::shared_ptr<OverlayTask>& task) -> const OverlayTask& {
      return *task;
    });
    benchmark::DoNotOptimize(writeJson(snapshot));
  }
}
BENCHMARK(BM_OverlayTasksSnapshotWriteJson)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the UI thread does for a save: copy the tasks (their maps share their entries).
void BM_OverlayTasksSnapshotCopy(benchmark::State& state) {
  std::vector<std::pair<std::string, std::shared_ptr<OverlayTask>>> keyed;
  const Json saved = maximalTasks();
  for (auto it = saved.begin(); it != saved.end(); ++it)
    keyed.emplace_back(it.key(), std::make_shared<OverlayTask>(OverlayTask::fromJson(it.value())));
  for (auto _ : state) {
    std::vector<std::pair<std::string, OverlayTask>> snapshot;
    snapshot.reserve(keyed.size());
    for (const auto& [key, task] : keyed) snapshot.emplace_back(key, *task);
    benchmark::DoNotOptimize(snapshot);
  }
}
BENCHMARK(BM_OverlayTasksSnapshotCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace korvel
