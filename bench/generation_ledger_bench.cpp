// The generation ledger's save of 1,000 stored requests into a settings file, as every submit,
// recover and forget pays for it:
//  - BM_LedgerSave: `save`: the entries' text, the write chain and the settings file's write.
//  - BM_LedgerTextWriteOnly: the same text written to the same settings file alone, the floor.
#include "base/canonical_json.h"
#include "base/platform/preference_store.h"
#include "base/text_units.h"
#include "api/korvel_api.h"
#include "creation/generation_submissions.h"

#include "bench_tasks.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace korvel;

struct LedgerFixture {
  QTemporaryDir dir;
  std::shared_ptr<PreferenceStore> store = std::make_shared<SettingsPreferenceStore>(dir.filePath("prefs.ini"));
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  std::unique_ptr<GenerationSubmissions> ledger;
  QString text;

  LedgerFixture() {
    auto s = store;
    ledger = std::make_unique<GenerationSubmissions>(api, [s] { return s; });
    Json entries = Json::object();
    for (int i = 0; i < 1000; ++i) {
      Json slides = Json::array();
      for (int k = 0; k < 5; ++k) slides.push_back("slide-" + std::to_string(i) + "-" + std::to_string(k));
      const Json body{{"request_id", "1766000000000000-" + std::to_string(100000 + i)},
                      {"slide_ids", slides},
                      {"product_facts", "Double-wall steel, 600 ml, keeps drinks cold for 24 hours."}};
      entries[ledger->key(QString("project-%1").arg(i))] = Json{
          {"project_id", "project-" + std::to_string(i)}, {"fingerprint", generationFingerprint(body)}, {"body", body}};
    }
    text = qtext(orderedJsonText(entries));
    bench::await([](std::shared_ptr<PreferenceStore> s, QString t) -> Task<bool> {
      co_return co_await s->setString(kGenerationSubmissionsKey, t);
    }(store, text));
    bench::await([](GenerationSubmissions* l) -> Task<bool> {
      co_await l->ensureRestored();
      co_return true;
    }(ledger.get()));
  }
};

void BM_LedgerSave(benchmark::State& state) {
  LedgerFixture f;
  for (auto _ : state)
    bench::await([](GenerationSubmissions* l) -> Task<bool> {
      co_await l->save();
      co_return true;
    }(f.ledger.get()));
}
BENCHMARK(BM_LedgerSave)->Unit(benchmark::kMillisecond);

void BM_LedgerTextWriteOnly(benchmark::State& state) {
  LedgerFixture f;
  for (auto _ : state)
    bench::await([](std::shared_ptr<PreferenceStore> s, QString t) -> Task<bool> {
      co_return co_await s->setString(kGenerationSubmissionsKey, t);
    }(f.store, f.text));
}
BENCHMARK(BM_LedgerTextWriteOnly)->Unit(benchmark::kMillisecond);

}  // namespace
