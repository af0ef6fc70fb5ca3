// One save of the batch queue and one of the batch composer's setup into the App's settings store,
// as a busy creator's store stands: 400 queued slideshows (about 1.3 MB), a composer setup of 20
// loaded products, 3,000 request destinations, 2,000 read Inbox activities and 200 small settings.
//  - BM_SettingsQueueSave: `BatchQueue::save` of the 400 entries: its text and the store's write.
//  - BM_SettingsComposerSave: `BatchComposer::persist` with those 400 slideshows queued.
//  - BM_SettingsSmallWrite: one small setting written beside all of that.
//  - BM_SettingsQueueFloor / BM_SettingsComposerFloor: the same bytes written with `write`.
//  - the *OneFile variants: the same saves into a store that keeps every value in the one settings
//    file, rewritten and read again at each write (the store before large values had files).
// CPU is the calling (UI) thread's time; the value files are written by the store's own thread.
#include "api/korvel_api.h"
#include "base/canonical_json.h"
#include "base/platform/platform_plugins.h"
#include "base/platform/preference_store.h"
#include "base/text_units.h"
#include "batches/batch_composer.h"
#include "batches/batch_queue.h"

#include "bench_tasks.h"

#include <QSettings>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace korvel;

// Most of the size is in the prompts: 480 repeated letters and a 38-character ending make 518
// bytes, five to an entry, so 400 entries hold 1,036,000 bytes of prompt text. Changing any of
// these counts changes what the queue benchmarks measure.
Json queueEntries(const std::string& scope) {
  Json list = Json::array();
  for (int i = 0; i < 400; ++i) {
    Json shots = Json::array();
    for (int k = 0; k < 5; ++k)
      shots.push_back({{"title", "Slide " + std::to_string(k + 1)},
                       {"prompt", std::string(480, 'a' + char(k)) + " on a warm oak desk, soft window light"}});
    // Adding i to 100000 keeps six digits throughout (100000 to 100399), so the ids are unique and
    // equally long. The same id serves as request_id and, prefixed, as generation_id.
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

// One loaded product. The 15,000-character description outweighs the rest: the 12 variant images
// come to about 1.4 KB and the 10 references to about 1.2 KB.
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

// Each row's link and variant must match the product that listing(i) builds. For i = 3 the link
// ends in 1729000000000010003, which is the listing's id, and var-3-0 is its first variant.
Json composerSetup(const std::string& scope) {
  Json rows = Json::array();
  for (int i = 0; i < 20; ++i)
    rows.push_back({{"url", "https://www.tiktok.com/view/product/17290000000000" + std::to_string(10000 + i)},
                    {"product", listing(i)},
                    {"variant", "var-" + std::to_string(i) + "-0"},
                    {"copies", 2}});
  return {{"intent", "batch-1-2"}, {"links_dirty", false}, {"scope", scope},   {"links", ""},
          {"scene", "Cozy home"},  {"photos", 5},          {"hands", false},   {"constraints", ""},
          {"custom", ""},          {"rows", rows}};
}

// Three keys per request, the plain one and those ending in :server and :project, so 1,000 passes
// give the 3,000 destinations.
Json destinations() {
  Json map = Json::object();
  for (int i = 0; i < 1000; ++i) {
    const std::string key = "generate:project-" + std::to_string(i) + ":1766000000000000-" + std::to_string(i);
    map[key] = "mac-backend";
    map[key + ":server"] = "a1b2c3d4-server";
    map[key + ":project"] = "remote-" + std::to_string(i);
  }
  return map;
}

// Stores one value and waits for it. A QStringList goes to setStringList, anything else is written
// as its text. The coroutine takes its inputs as parameters, which are copied into its frame;
// captures would stay in the lambda object instead.
void set(const std::shared_ptr<PreferenceStore>& store, const QString& key, QVariant value) {
  bench::await([](std::shared_ptr<PreferenceStore> s, QString k, QVariant v) -> Task<bool> {
    if (v.typeId() == QMetaType::QStringList) co_return co_await s->setStringList(k, v.toStringList());
    co_return co_await s->setString(k, v.toString());
  }(store, key, std::move(value)));
}

// Every value in one settings file, each write rewriting and syncing the whole file.
class OneFileStore final : public PreferenceStore {
 public:
  explicit OneFileStore(const QString& path) : settings_(path, QSettings::IniFormat) {}
  // Reverses write: the stored value is JSON text, where a string gives a QString and an array a
  // QStringList. A missing key, text that does not parse or any other JSON type gives an invalid
  // QVariant. The array branch relies on write putting only strings in it.
  QVariant get(const QString& key) const override {
    const QVariant stored = settings_.value(key);
    if (!stored.isValid()) return {};
    auto json = parseJson(stored.toString().toStdString());
    if (!json) return {};
    if (json->is_string()) return QString::fromStdString(json->get<std::string>());
    if (json->is_array()) {
      QStringList list;
      for (const auto& item : *json) list.append(QString::fromStdString(item.get<std::string>()));
      return list;
    }
    return {};
  }
  QSet<QString> getKeys() const override {
    QSet<QString> keys;
    for (const auto& k : settings_.allKeys()) keys.insert(k);
    return keys;
  }
  Task<bool> remove(QString key) override {
    settings_.remove(key);
    settings_.sync();
    co_return true;
  }

 protected:
  // JSON text keeps a list of one apart from a plain string, which an INI file would read back
  // alike. setValue alone changes only memory; sync brings the file up to date before status is
  // read. Nothing here suspends, so encoding and file work both run on the thread that runs the
  // coroutine.
  Task<bool> write(QString key, QVariant value) override {
    Json json;
    if (value.typeId() == QMetaType::QStringList) {
      json = Json::array();
      for (const auto& item : value.toStringList()) json.push_back(item.toStdString());
    } else {
      json = value.toString().toStdString();
    }
    settings_.setValue(key, QString::fromStdString(writeJson(json)));
    settings_.sync();
    co_return settings_.status() == QSettings::NoError;
  }

 private:
  mutable QSettings settings_;
};

enum class StoreKind { valueFiles, oneFile };

std::shared_ptr<PreferenceStore> makeStore(StoreKind kind, const QString& path) {
  if (kind == StoreKind::oneFile) return std::make_shared<OneFileStore>(path);
  return std::make_shared<SettingsPreferenceStore>(path);
}

// A store filled as described at the top, with a queue restored from it. dir is declared before
// store because the store's path comes from it, and members are destroyed in reverse, so the
// directory is removed last. Keep one instance alive at a time: the constructor replaces the
// process-wide preferences and the destructor clears them.
struct BusyStore {
  QTemporaryDir dir;
  std::shared_ptr<PreferenceStore> store;
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  std::shared_ptr<BatchQueue> queue;
  QByteArray queueBytes, composerBytes;

  explicit BusyStore(StoreKind kind = StoreKind::valueFiles) : store(makeStore(kind, dir.filePath("prefs.ini"))) {
    PlatformPlugins::instance().setPreferences(store);
    // The queue comes before the texts because both carry its scope. It is restored only at the
    // end, once its entries are in the store.
    queue = std::make_shared<BatchQueue>(api, std::nullopt, nullptr);
    const QString queueText = qtext(orderedJsonText(queueEntries(queue->scope())));
    const QString composerText = qtext(orderedJsonText(composerSetup(queue->scope())));
    // The UTF-8 form of the stored texts, kept so that the floors write the same bytes and the
    // counters report their size.
    queueBytes = queueText.toUtf8();
    composerBytes = composerText.toUtf8();
    set(store, kBatchSubmissionsKey, queueText);
    set(store, kBatchComposerKey, composerText);
    set(store, "linked_operations_v1", qtext(orderedJsonText(destinations())));
    QStringList read;
    for (int i = 0; i < 2000; ++i) read << QStringLiteral("activity-%1-1766000000000000").arg(i);
    set(store, "korvel_activity_read_v1", read);
    // Each setting is a separate write. With OneFileStore each one syncs a file that already holds
    // the large values, so this setup is slow, but it runs before any timing loop.
    for (int i = 0; i < 200; ++i) set(store, QStringLiteral("setting_%1").arg(i), QStringLiteral("value %1").arg(i));
    bench::await([](BatchQueue* q) -> Task<bool> {
      co_await q->restore();
      co_return true;
    }(queue.get()));
  }
  // Runs before the members are destroyed, so the process-wide pointer is cleared while the store
  // and its directory still exist.
  ~BusyStore() { PlatformPlugins::instance().setPreferences(nullptr); }
};

// Shared by both store kinds. The fixture is built before the loop, so only the saves are timed,
// each of the queue as the restore and earlier saves left it.
void queueSave(benchmark::State& state, StoreKind kind) {
  BusyStore f(kind);
  state.counters["bytes"] = double(f.queueBytes.size());
  for (auto _ : state)
    bench::await([](BatchQueue* q) -> Task<bool> {
      co_await q->save();
      co_return true;
    }(f.queue.get()));
}
void BM_SettingsQueueSave(benchmark::State& state) { queueSave(state, StoreKind::valueFiles); }
BENCHMARK(BM_SettingsQueueSave)->Unit(benchmark::kMillisecond);
void BM_SettingsQueueSaveOneFile(benchmark::State& state) { queueSave(state, StoreKind::oneFile); }
BENCHMARK(BM_SettingsQueueSaveOneFile)->Unit(benchmark::kMillisecond);

void composerSave(benchmark::State& state, StoreKind kind) {
  BusyStore f(kind);
  // Declared after f, so the composer is destroyed first, while the queue and API it was given
  // still exist.
  BatchComposer composer(f.queue, BatchComposerEnvironment{f.api, {}, {}, {}});
  composer.start();
  state.counters["bytes"] = double(f.composerBytes.size());
  // Shows how much of the saved setup the composer holds after start; composerSetup writes 20
  // rows.
  state.counters["rows"] = double(composer.productRows().size());
  for (auto _ : state)
    bench::await([](BatchComposer* c) -> Task<bool> {
      co_await c->persist();
      co_return true;
    }(&composer));
  composer.setShown(false);
}
void BM_SettingsComposerSave(benchmark::State& state) { composerSave(state, StoreKind::valueFiles); }
BENCHMARK(BM_SettingsComposerSave)->Unit(benchmark::kMillisecond);
void BM_SettingsComposerSaveOneFile(benchmark::State& state) { composerSave(state, StoreKind::oneFile); }
BENCHMARK(BM_SettingsComposerSaveOneFile)->Unit(benchmark::kMillisecond);

void smallWrite(benchmark::State& state, StoreKind kind) {
  BusyStore f(kind);
  int n = 0;
  // The value runs 4, 5, 6, 3 and round again, so no write repeats the one before it.
  for (auto _ : state) set(f.store, QStringLiteral("korvel_default_photo_count_v1"), QString::number(3 + (++n % 4)));
}
void BM_SettingsSmallWrite(benchmark::State& state) { smallWrite(state, StoreKind::valueFiles); }
BENCHMARK(BM_SettingsSmallWrite)->Unit(benchmark::kMillisecond);
void BM_SettingsSmallWriteOneFile(benchmark::State& state) { smallWrite(state, StoreKind::oneFile); }
BENCHMARK(BM_SettingsSmallWriteOneFile)->Unit(benchmark::kMillisecond);

// The floor for a save: open, truncate, one write and close, with no encoding and no store. There
// is no fsync, so the time covers handing the bytes to the system, not getting them onto the disk.
void writeFloor(benchmark::State& state, const QByteArray& bytes, const QString& path) {
  const QByteArray file = path.toLocal8Bit();
  for (auto _ : state) {
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) state.SkipWithError("cannot open the floor file");
    benchmark::DoNotOptimize(::write(fd, bytes.constData(), size_t(bytes.size())));
    ::close(fd);
  }
  state.counters["bytes"] = double(bytes.size());
}

// The store is built only for its bytes and its directory. The floor file sits beside the settings
// file, so both are on the same file system.
void BM_SettingsQueueFloor(benchmark::State& state) {
  BusyStore f;
  writeFloor(state, f.queueBytes, f.dir.filePath("floor-queue.json"));
}
BENCHMARK(BM_SettingsQueueFloor)->Unit(benchmark::kMillisecond);

void BM_SettingsComposerFloor(benchmark::State& state) {
  BusyStore f;
  writeFloor(state, f.composerBytes, f.dir.filePath("floor-composer.json"));
}
BENCHMARK(BM_SettingsComposerFloor)->Unit(benchmark::kMillisecond);

}  // namespace
