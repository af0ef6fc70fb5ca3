// The task service saves every task at each change: 1,000 tasks of 20 photos with full maps
// through toJson and fromJson, beside a plain deep copy of the same JSON.
#include "base/json_values.h"
#include "overlay_tasks/overlay_task.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using korvel::Json;
using korvel::OverlayTask;

// Makes 20,000 photo entries in all. Ids carry both the task's and the photo's number, such as
// "slide-3-7", so no two tasks share one and each map gets 20 separate entries.
std::vector<std::shared_ptr<OverlayTask>> fullTasks() {
  std::vector<std::shared_ptr<OverlayTask>> tasks;
  for (int t = 0; t < 1000; ++t) {
    std::vector<std::string> slides;
    OverlayTask::Options options;
    options.status = "review";
    for (int s = 0; s < 20; ++s) {
      const std::string id = "slide-" + std::to_string(t) + "-" + std::to_string(s);
      slides.push_back(id);
      options.appliedSlideIds.push_back(id);
      options.fitReviewNotes.set(id, "Check the lower caption: it sits close to the product's printed label.");
      korvel::CalloutFitDiagnostics diagnostics;
      diagnostics.layoutConflicts = 2;
      diagnostics.detectedLayoutConflicts = 3;
      diagnostics.omittedCopy = {{"f1", "Zero sugar"}, {"f2", "12 pack"}};
      options.fitLayoutDiagnostics.set(id, diagnostics);
      // Counts cycle through 0, 1 and 2, so in each task seven photos get 0, seven get 1 and six
      // get 2.
      options.missingArrowCounts.set(id, s % 3);
    }
    options.completed = 20;
    options.saved = 20;
    // The slide ids can be moved out here because the options already hold their own copies. Both
    // are declared inside the loop, so the next task starts with empty ones.
    tasks.push_back(std::make_shared<OverlayTask>("project-" + std::to_string(t), "cloud:w", std::move(slides), 2,
                                                  "gemini-3.8-flash", 4, "Slideshow " + std::to_string(t), options));
  }
  return tasks;
}

// As the service saves them: under their distinct keys, appended.
Json savedForm(const std::vector<std::shared_ptr<OverlayTask>>& tasks) {
  // The list holds shared pointers and the accessor returns a reference, so this step copies no
  // task. Task 3 gets the key "cloud:w|project-3"; the project number alone keeps the keys apart,
  // since the workspace is the same for all.
  std::vector<std::pair<std::string, std::shared_ptr<OverlayTask>>> keyed;
  for (const auto& task : tasks) keyed.emplace_back(task->workspace + "|" + task->projectId, task);
  return korvel::overlayTasksJson(keyed, [](const std::shared_ptr<OverlayTask>& task) -> const OverlayTask& {
    return *task;
  });
}

// Building the key list is timed along with the encoding, because both happen inside savedForm.
void BM_OverlayTasksToJson(benchmark::State& state) {
  const auto tasks = fullTasks();
  for (auto _ : state) benchmark::DoNotOptimize(savedForm(tasks));
}
BENCHMARK(BM_OverlayTasksToJson)->Unit(benchmark::kMillisecond);

// The records alone, without the keyed map around them.
void BM_OverlayTasksToJsonRecordsOnly(benchmark::State& state) {
  // The tasks are built before the loop, but the records are freed at the end of each pass, so
  // their release is part of the time.
  const auto tasks = fullTasks();
  for (auto _ : state) {
    std::vector<Json> records;
    records.reserve(tasks.size());
    for (const auto& task : tasks) records.push_back(task->toJson());
    benchmark::DoNotOptimize(records);
  }
}
BENCHMARK(BM_OverlayTasksToJsonRecordsOnly)->Unit(benchmark::kMillisecond);

// The JSON is made once before timing. Each pass reads the records into plain values in one
// reserved vector, so neither regrowth nor a shared pointer per task adds to the cost of parsing.
void BM_OverlayTasksFromJson(benchmark::State& state) {
  const Json saved = savedForm(fullTasks());
  for (auto _ : state) {
    std::vector<OverlayTask> read;
    read.reserve(saved.size());
    for (const auto& entry : saved.items()) read.push_back(OverlayTask::fromJson(entry.value()));
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_OverlayTasksFromJson)->Unit(benchmark::kMillisecond);

// The baseline for the two directions above: it copies the same tree without going through any
// task object.
void BM_OverlayTasksCloneJson(benchmark::State& state) {
  const Json saved = savedForm(fullTasks());
  for (auto _ : state) benchmark::DoNotOptimize(korvel::cloneKorvelValue(saved));
}
BENCHMARK(BM_OverlayTasksCloneJson)->Unit(benchmark::kMillisecond);

}  // namespace
