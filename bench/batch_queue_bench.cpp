// One save of a batch queue of 400 entries (about 2.5 KB of shots each) into the App's settings
// file, as every step of the run loop pays for it on the UI thread:
//  - BM_BatchQueueSave: `save`: the snapshot's text, the write chain and the settings file's write.
//  - BM_BatchQueueEncode: the snapshot's text alone (the encoding share of a save).
//  - BM_BatchQueueStoreWrite: the same text through the settings store alone (the store's share).
//  - BM_BatchQueueSaveFileFloor: the same bytes written with QSaveFile, the floor.
#include "base/canonical_json.h"
#include "base/platform/platform_plugins.h"
#include "base/platform/preference_store.h"
#include "base/text_units.h"
#include "api/korvel_api.h"
#include "batches/batch_queue.h"

#include "bench_tasks.h"

#include <QSaveFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace korvel;

Json queueEntries() {
  const std::string scope = sha256Hex("device-local");
  Json list = Json::array();
  for (int i = 0; i < 400; ++i) {
    Json shots = Json::array();
    for (int k = 0; k < 5; ++k)
      shots.push_back({{"title", "Slide " + std::to_string(k + 1)},
                       {"prompt", std::string(480, 'a' + char(k)) + " on a warm oak desk, soft window light"}});
    const std::string id = "1766000000000000-" + std::to_string(100000 + i);
    Json request = {{"request_id", id},     {"product_id", "1729384756"}, {"variant_id", "olive"},
                    {"batch_mode", true},   {"auto_caption", true},       {"image_provider", "gemini"},
                    {"scene", "Cozy home"}, {"style", "editorial"},       {"shots", shots}};
    list.push_back({{"id", id},
                    {"name", "Everyday Canvas Tote"},
                    {"request", request},
                    {"generation_id", "batch-" + id},
                    {"scope", scope},
                    {"phase", i % 2 ? "submitted" : "waiting"}});
  }
  return list;
}

struct QueueFixture {
  QTemporaryDir dir;
  std::shared_ptr<PreferenceStore> store = std::make_shared<SettingsPreferenceStore>(dir.filePath("prefs.ini"));
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  std::unique_ptr<BatchQueue> queue;
  Json entries = queueEntries();
  QString text = qtext(orderedJsonText(entries));

  QueueFixture() {
    PlatformPlugins::instance().setPreferences(store);
    bench::await([](std::shared_ptr<PreferenceStore> s, QString t) -> Task<bool> {
      co_return co_await s->setString(kBatchSubmissionsKey, t);
    }(store, text));
    queue = std::make_unique<BatchQueue>(api, std::nullopt, nullptr);
    bench::await([](BatchQueue* q) -> Task<bool> {
      co_await q->restore();
      co_return true;
    }(queue.get()));
  }
  ~QueueFixture() { PlatformPlugins::instance().setPreferences(nullptr); }
};

void BM_BatchQueueSave(benchmark::State& state) {
  QueueFixture f;
  state.counters["bytes"] = double(utf8(f.text).size());
  for (auto _ : state)
    bench::await([](BatchQueue* q) -> Task<bool> {
      co_await q->save();
      co_return true;
    }(f.queue.get()));
}
BENCHMARK(BM_BatchQueueSave)->Unit(benchmark::kMillisecond);

void BM_BatchQueueEncode(benchmark::State& state) {
  QueueFixture f;
  for (auto _ : state) benchmark::DoNotOptimize(qtext(orderedJsonText(f.entries)));
}
BENCHMARK(BM_BatchQueueEncode)->Unit(benchmark::kMillisecond);

void BM_BatchQueueStoreWrite(benchmark::State& state) {
  QueueFixture f;
  for (auto _ : state)
    bench::await([](std::shared_ptr<PreferenceStore> s, QString t) -> Task<bool> {
      co_return co_await s->setString(kBatchSubmissionsKey, t);
    }(f.store, f.text));
}
BENCHMARK(BM_BatchQueueStoreWrite)->Unit(benchmark::kMillisecond);

void BM_BatchQueueSaveFileFloor(benchmark::State& state) {
  QueueFixture f;
  const QByteArray bytes = f.text.toUtf8();
  const QString path = f.dir.filePath("floor.json");
  for (auto _ : state) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) state.SkipWithError("cannot open the floor file");
    file.write(bytes);
    benchmark::DoNotOptimize(file.commit());
  }
}
BENCHMARK(BM_BatchQueueSaveFileFloor)->Unit(benchmark::kMillisecond);

}  // namespace
