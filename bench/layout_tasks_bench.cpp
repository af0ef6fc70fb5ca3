// Saved Text & Arrows tasks: the envelope of a completed 20-photo task, answered from its layout receipt
// of about 300 KB (read, SHA-256, decode), beside the digest and decode of that file alone; and the task
// list over 1,000 stored tasks beside copying the fields of its 100 envelopes alone.

#include "device_backend/device_state.h"
#include "device_backend/layout_tasks.h"
#include "device_backend/mobile_korvel.h"
#include "runtime/json_codecs.h"

#include "bench_kept.h"
#include "bench_tasks.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using korvel::Json;
using korvel::MobileKorvel;
using korvel::bench::await;

constexpr int kPhotos = 20;
constexpr int kStoredTasks = 1000;
// Ties the fixture together: the receipt's file name, the request record's key and the last stored
// task all use this id, so they describe one and the same task.
const std::string kTaskId = "bench-task-0001";

// Wraps a task without a result in one that yields true, so that await has a value to hand back.
// The value says only that the inner task was awaited to its end.
korvel::Task<bool> finished(korvel::Task<> task) {
  co_await std::move(task);
  co_return true;
}

// A plan of 20 photos, four callouts each, padded to about 300 KB of compact JSON.
Json plan() {
  Json slides = Json::array();
  for (int i = 0; i < kPhotos; ++i) {
    Json callouts = Json::array();
    for (int c = 0; c < 4; ++c) {
      // The notes make up nearly all of the size: 20 photos * 4 callouts * 3600 letters = 288,000
      // bytes, and the remaining fields bring it to about 300 KB. The largest c + i is 3 + 19 =
      // 22, so the letters run from 'a' to 'w'.
      callouts.push_back(Json{{"text", "Callout " + std::to_string(c) + " of photo " + std::to_string(i)},
                              {"anchor", {{"x", 100 + c}, {"y", 200 + i}}},
                              {"box", {{"x", 10}, {"y", 20}, {"width", 300}, {"height", 80}}},
                              {"notes", std::string(3600, 'a' + (c + i) % 26)}});
    }
    slides.push_back(Json{{"slide_id", "s" + std::to_string(i)}, {"callouts", std::move(callouts)}});
  }
  return Json{{"feature_map_version", 2}, {"slides", std::move(slides)}};
}

struct Fixture {
  // Declared before library so that it would be destroyed after it: the directory must outlast the
  // library opened in it.
  QTemporaryDir dir;
  std::shared_ptr<MobileKorvel> library;
  // A copy, not a reference into the section, so the timed call's argument doesn't depend on the
  // library's own storage.
  Json task;
  QString receipt;
  std::size_t receiptBytes = 0;

  Fixture() {
    library = await(MobileKorvel::open(dir.path(), Json::object()));
    Json slides = Json::array();
    Json ids = Json::array();
    Json assets = Json::object();
    Json pairs = Json::array();
    for (int i = 0; i < kPhotos; ++i) {
      const std::string id = "s" + std::to_string(i);
      const std::string asset = "assets/p1/" + id + ".png";
      slides.push_back(Json{{"id", id}, {"asset", asset}, {"status", "complete"}});
      ids.push_back(id);
      assets[id] = asset;
      // These [id, asset] pairs, written as JSON, become the request's fingerprint, so they have
      // to list the same slides in the same order as the stored project.
      pairs.push_back(Json::array({id, asset}));
    }
    library->storeProject("p1", Json{{"id", "p1"}, {"slides", slides}});

    const std::string encoded = korvel::writeJson(plan());
    receiptBytes = encoded.size();
    // The same bytes are stored as the receipt and digested for result_digest below. Altering one
    // without the other would leave a digest that doesn't belong to the file.
    const QByteArray bytes(encoded.data(), static_cast<qsizetype>(encoded.size()));
    await(finished(library->storeResponse("receipts/layouts/" + kTaskId + ".json", bytes)));
    receipt = library->responseFile("receipts/layouts/" + kTaskId + ".json");
    Json order = Json::array();
    for (const Json& slide : slides) order.push_back(slide["id"]);
    library->mutableSection(korvel::device_section::kRequests)[kTaskId] =
        Json{{"project_id", "p1"},         {"ai_provider", "gemini"},
             {"placement_version", 2},     {"placement_algorithm", "feature_map_v2"},
             {"feature_map_version", 2},   {"fingerprint", korvel::writeJson(pairs)},
             {"photo_order", order},       {"status", "complete"},
             {"result_saved", true},       {"result_digest", await(korvel::korvelImageDigest(bytes))}};

    Json& tasks = library->mutableSection(korvel::device_section::kLayoutTasks);
    for (int n = 0; n < kStoredTasks; ++n) {
      // The last of the 1000 tasks gets the id that has a receipt and a request record; the others
      // run from task-100000 to task-100998 and have neither.
      const std::string id = n == kStoredTasks - 1 ? kTaskId : "task-" + std::to_string(100000 + n);
      Json t{{"request_id", id},
             {"ai_provider", "gemini"},
             {"placement_version", 2},
             {"placement_algorithm", "feature_map_v2"},
             {"feature_map_version", 2},
             {"project_id", "p1"},
             {"slide_ids", ids},
             {"source_assets", assets},
             {"source_digests", assets},
             {"status", "completed"},
             {"baseline_revisions", Json::object()}};
      for (const Json& id2 : ids) t["baseline_revisions"][id2.get<std::string>()] = Json::array({0, 0});
      // Taken only after every slide has its baseline revision, because the snapshot is computed
      // from t as it stands at this point, and before t is moved into the section.
      t["snapshot"] = korvel::compactLayoutSnapshot(t);
      tasks[id] = std::move(t);
    }
    task = tasks[kTaskId];
  }
};

// Built on the first call and shared by all four benchmarks. Each calls it ahead of its timed
// loop, so storing the project, receipt and tasks is not measured. Anything a benchmark changed in
// the library would be seen by those that run after it.
Fixture& fixture() {
  static auto* f = korvel::bench::keptForTheRun(new Fixture);
  return *f;
}

void BM_CompletedTaskEnvelope(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    Json envelope = await(f.library->layoutTaskEnvelope(f.task, true));
    benchmark::DoNotOptimize(envelope);
  }
  state.counters["receipt_kb"] = double(f.receiptBytes) / 1024.0;
}

void BM_ReceiptDigestAndDecodeAlone(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    QFile file(f.receipt);
    file.open(QIODevice::ReadOnly);
    QByteArray bytes = file.readAll();
    // The digest must come before the decode, which takes the bytes by move and leaves nothing
    // reliable to hash.
    std::string digest = await(korvel::korvelImageDigest(bytes));
    Json decoded = await(korvel::decodeKorvelJsonBytes(std::move(bytes)));
    benchmark::DoNotOptimize(digest);
    benchmark::DoNotOptimize(decoded);
  }
}

void BM_TaskListOf1000(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    Json list = await(f.library->layoutTasks("GET", std::nullopt, Json::object()));
    benchmark::DoNotOptimize(list);
  }
}

void BM_HundredEnvelopeFieldsAlone(benchmark::State& state) {
  Fixture& f = fixture();
  // A reference into the library's section, so this loop copies nothing but the fields it picks.
  // It holds only while nothing changes the section.
  const Json& tasks = f.library->section(korvel::device_section::kLayoutTasks);
  for (auto _ : state) {
    Json listed = Json::array();
    std::size_t n = 0;
    // Goes backwards from the section's last entry and stops at the list limit or when the tasks
    // run out, whichever comes first.
    for (auto it = tasks.rbegin(); it != tasks.rend() && n < korvel::kLayoutTaskListLimit; ++it, ++n) {
      Json envelope = Json::object();
      for (const char* name : korvel::kLayoutEnvelopeKeys) {
        auto found = it->find(name);
        // A key the task lacks is left out of the envelope, not written as null.
        if (found != it->end()) envelope[name] = *found;
      }
      listed.push_back(std::move(envelope));
    }
    benchmark::DoNotOptimize(listed);
  }
}

BENCHMARK(BM_CompletedTaskEnvelope)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReceiptDigestAndDecodeAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TaskListOf1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HundredEnvelopeFieldsAlone)->Unit(benchmark::kMicrosecond);

}  // namespace
