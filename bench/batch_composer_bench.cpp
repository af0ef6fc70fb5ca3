// One save of a batch setup with 20 loaded products (about 20 KB of listing each) into the App's
// settings file, as the composer pays for it on the UI thread after each debounced edit:
//  - BM_BatchComposerPersist: `persist`: the snapshot, its text, the write chain and the store's write.
//  - BM_BatchComposerSnapshot: the snapshot and its text alone (the encoding share).
#include "api/korvel_api.h"
#include "base/canonical_json.h"
#include "base/platform/platform_plugins.h"
#include "base/platform/preference_store.h"
#include "base/text_units.h"
#include "batches/batch_composer.h"
#include "device_backend/background_leases.h"

#include "bench_tasks.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace korvel;

// A loaded listing of about 20 KB: options with images, reference photos and a long description.
Json listing(int n) {
  Json variants = Json::array();
  for (int v = 0; v < 12; ++v)
    variants.push_back({{"id", "var-" + std::to_string(n) + "-" + std::to_string(v)},
                        {"name", "Option " + std::to_string(v)},
                        {"image", "https://p16.tiktokcdn.com/obj/" + std::string(80, 'a' + char(v)) + ".jpg"}});
  Json references = Json::array();
  for (int r = 0; r < 10; ++r) references.push_back("https://p16.tiktokcdn.com/ref/" + std::string(90, 'k') + std::to_string(r));
  return {{"id", "17290000000000" + std::to_string(10000 + n)},
          {"title", "Everyday Canvas Tote " + std::to_string(n)},
          {"description", std::string(15000, 'd')},
          {"variants", variants},
          {"references", references}};
}

struct ComposerFixture {
  QTemporaryDir dir;
  std::shared_ptr<PreferenceStore> store = std::make_shared<SettingsPreferenceStore>(dir.filePath("prefs.ini"));
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  std::shared_ptr<BatchQueue> queue;
  std::unique_ptr<BatchComposer> composer;
  std::size_t bytes = 0;

  ComposerFixture() {
    PlatformPlugins::instance().setPreferences(store);
    queue = std::make_shared<BatchQueue>(api, std::nullopt, nullptr);
    // A saved setup of 20 loaded rows, read back as the sheet opens.
    Json rows = Json::array();
    for (int i = 0; i < 20; ++i)
      rows.push_back({{"url", "https://www.tiktok.com/view/product/17290000000000" + std::to_string(10000 + i)},
                      {"product", listing(i)},
                      {"variant", "var-" + std::to_string(i) + "-0"},
                      {"copies", 2}});
    const Json saved = {{"intent", "batch-1-2"}, {"links_dirty", false}, {"scope", queue->scope()},
                        {"links", ""},           {"scene", "Cozy home"}, {"photos", 5},
                        {"hands", false},        {"constraints", ""},    {"custom", ""},
                        {"rows", rows}};
    const QString text = qtext(orderedJsonText(saved));
    bytes = utf8(text).size();
    bench::await([](std::shared_ptr<PreferenceStore> s, QString t) -> Task<bool> {
      co_return co_await s->setString(kBatchComposerKey, t);
    }(store, text));
    composer = std::make_unique<BatchComposer>(queue, BatchComposerEnvironment{api, {}, {}, {}});
    composer->start();
  }
  ~ComposerFixture() {
    composer->setShown(false);
    composer.reset();
    PlatformPlugins::instance().setPreferences(nullptr);
  }
};

void BM_BatchComposerPersist(benchmark::State& state) {
  ComposerFixture f;
  state.counters["bytes"] = double(f.bytes);
  state.counters["rows"] = double(f.composer->productRows().size());
  for (auto _ : state)
    bench::await([](BatchComposer* c) -> Task<bool> {
      co_await c->persist();
      co_return true;
    }(f.composer.get()));
}
BENCHMARK(BM_BatchComposerPersist)->Unit(benchmark::kMillisecond);

void BM_BatchComposerSnapshot(benchmark::State& state) {
  ComposerFixture f;
  for (auto _ : state) benchmark::DoNotOptimize(orderedJsonText(f.composer->snapshot()));
}
BENCHMARK(BM_BatchComposerSnapshot)->Unit(benchmark::kMillisecond);

}  // namespace
