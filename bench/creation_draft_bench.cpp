// The creation draft's save with a 1 MiB product, as the UI thread pays for it:
//  - BM_SaveDraftKeystroke: one keystroke's saveDraft with the layout on; saves nobody awaits rest
//    and are coalesced, so this is the keystroke's own share.
//  - BM_DraftWrite: one coalesced write: the snapshot, product trim, encode and the settings
//    file's write, which syncs the file (what a resting save costs once, at most every 3 s).
//  - BM_DraftSnapshotOnly: the snapshot and its text, without the store.
//  - BM_WriteDraftTextToFile: the same text written to a plain file alone, the floor.
#include "base/canonical_json.h"
#include "base/platform/preference_store.h"
#include "base/text_units.h"
#include "creation/creation_draft.h"
#include "creation/creation_workflow.h"

#include "bench_tasks.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace korvel;

// A product record of about 1 MiB: a long description and many references and variants.
Json bigProduct() {
  Json product{{"id", "p-1"}, {"title", "Insulated coffee tumbler"}, {"price", 24.99}, {"url", "https://shop.example/p-1"}};
  product["description"] = std::string(700 * 1024, 'd');
  Json references = Json::array();
  for (int i = 0; i < 2000; ++i) references.push_back("https://cdn.example/products/p-1/reference-photo-" + std::to_string(i) + ".jpg");
  product["references"] = std::move(references);
  Json variants = Json::array();
  for (int i = 0; i < 1200; ++i)
    variants.push_back(Json{{"id", i}, {"name", "Colour " + std::to_string(i)}, {"image", "https://cdn.example/v/" + std::to_string(i) + ".jpg"}, {"stock", 5}});
  product["variants"] = std::move(variants);
  return product;
}

class BenchHost final : public CreationHost {
 public:
  explicit BenchHost(std::shared_ptr<PreferenceStore> store) : store_(std::move(store)) {
    restored_.complete(true);
    s.product = bigProduct();
    s.stage = 2;
    s.createId = QStringLiteral("1-1");
  }
  const CreationSetup& setup() const override { return s; }
  CreationHomeFields home() const override { return h; }
  void changeState(const std::function<void(CreationSetup&, CreationHomeFields&)>& change) override { change(s, h); }
  bool mounted() const override { return true; }
  std::shared_ptr<PreferenceStore> preferences() const override { return store_; }
  Task<> action(QString, std::function<Task<>()> body) override { co_await body(); }
  void notice(const QString&) override {}
  QString newId() const override { return QStringLiteral("1-2"); }
  QString draftWorkspace() const override { return QStringLiteral("cloud:bench"); }
  std::optional<std::string> workspaceId() const override { return std::string("cloud:bench"); }
  bool inProcessHandler() const override { return false; }
  bool productFirstLayout() const override { return true; }
  Completer<bool> draftRestored() const override { return restored_; }
  Task<Json> get(std::string) override { co_return Json(); }
  Task<Json> patch(std::string, Json) override { co_return Json(); }
  Task<std::optional<int>> ask(CreationQuestion) override { co_return std::nullopt; }
  void resetPageScrollAfterBuild() override {}
  QString controlReason() const override { return {}; }

  CreationSetup s;
  CreationHomeFields h;

 private:
  std::shared_ptr<PreferenceStore> store_;
  Completer<bool> restored_;
};

// The draft attached to a host whose preferences are a settings file in a temporary folder.
struct StoredDraft {
  QTemporaryDir dir;
  std::shared_ptr<SettingsPreferenceStore> store = std::make_shared<SettingsPreferenceStore>(dir.filePath("prefs.ini"));
  BenchHost host{store};
  CreationDraft draft;
  int key = 0;

  StoredDraft() { draft.attach(&host); }
  // One more letter in the search field, and the save it asks for.
  void keystroke() {
    host.s.searchText += QChar(u'a' + (key++ % 26));
    draft.saveDraft();
  }
};

void BM_SaveDraftKeystroke(benchmark::State& state) {
  StoredDraft stored;
  for (auto _ : state) stored.keystroke();
  stored.draft.flush();
}
BENCHMARK(BM_SaveDraftKeystroke)->Unit(benchmark::kMicrosecond)->Iterations(50);

void BM_DraftWrite(benchmark::State& state) {
  StoredDraft stored;
  for (auto _ : state) {
    stored.keystroke();
    stored.draft.flush();
  }
  state.counters["draft_bytes"] =
      double(stored.store->getString(QStringLiteral("draft")).value_or(QString()).toUtf8().size());
}
BENCHMARK(BM_DraftWrite)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_DraftSnapshotOnly(benchmark::State& state) {
  BenchHost host(nullptr);
  for (auto _ : state) {
    host.s.searchText += QChar(u'a');
    benchmark::DoNotOptimize(qtext(orderedJsonText(draftSnapshot(host.s, true, host.draftWorkspace()))));
  }
}
BENCHMARK(BM_DraftSnapshotOnly)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_WriteDraftTextToFile(benchmark::State& state) {
  QTemporaryDir dir;
  BenchHost host(nullptr);
  const QByteArray text = QByteArray::fromStdString(orderedJsonText(draftSnapshot(host.s, true, host.draftWorkspace())));
  for (auto _ : state) {
    QFile file(dir.filePath("draft.json"));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text);
    file.flush();
    file.close();
  }
  state.counters["draft_bytes"] = double(text.size());
}
BENCHMARK(BM_WriteDraftTextToFile)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
