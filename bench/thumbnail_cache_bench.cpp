// The preview keys a frame builds for every thumbnail, the memory level at its limit, and one
// trim of a full disk level.
#include "base/canonical_json.h"
#include "photos/korvel_thumbnail_cache.h"
#include "runtime/work_budget.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace korvel {
namespace {

using Cache = KorvelThumbnailCache;

// Callouts differ only in id and x, which grows by 0.01 from 0.31, so twenty of them end at 0.50.
// The count sets the length of the text to be serialized and hashed.
Json layer(int callouts) {
  Json layers = Json::array();
  for (int i = 0; i < callouts; ++i)
    layers.push_back({{"id", "c" + std::to_string(i)}, {"text", "Crunchy coating that stays crisp"}, {"x", 0.31 + i * 0.01},
                      {"y", 0.42}, {"width", 0.4}, {"size", 0.062}, {"rotation", 0},
                      {"arrow", {{"start", {0.4, 0.5}}, {"control", {0.45, 0.55}}, {"end", {0.5, 0.6}}, {"width", 0.01}}}});
  return {{"version", 1}, {"revision", 7}, {"request_id", "r-123456789"}, {"source_asset", "assets/p/s-j.png"},
          {"rendered_asset", nullptr}, {"base_revision", 3}, {"layers", layers}};
}

// Draft and finished overlay each carry twenty callouts, so one signature has a slide with forty
// to deal with.
Json busySlide() { return {{"id", "s1"}, {"asset", "assets/p/s-j.png"}, {"overlay_draft", layer(20)}, {"overlay", layer(20)}}; }

void BM_SlideSignatureAndKey(benchmark::State& state) {
  const Json slide = busySlide();
  const std::string scope(64, 'a');
  for (auto _ : state) {
    const std::string signature = Cache::slideSignature(slide);
    benchmark::DoNotOptimize(Cache::slideKey_(scope, "p1", "s1", signature, true));
  }
}
BENCHMARK(BM_SlideSignatureAndKey);

// The floor: hashing the same text without building it.
void BM_Sha256OfTheSameText(benchmark::State& state) {
  const Json slide = busySlide();
  Json identity = Json::array({"overlay-preview-identity-3", 0.2, 0.16, 0.22, 0.82, 0.21, 0.83, 0.062, 0.042,
                               slide["asset"], Json::array(), Json::array()});
  // Joined before the loop, so that only the hashing is timed.
  const std::string text = orderedJsonText(identity) + orderedJsonText(slide);
  for (auto _ : state) benchmark::DoNotOptimize(sha256Hex(text));
}
BENCHMARK(BM_Sha256OfTheSameText);

Cache::Environment environmentIn(const QString& root) {
  Cache::Environment environment;
  // The path is captured by copy because callers pass the temporary returned by temp.path(), which
  // is gone before the cache asks for its folder.
  environment.cacheFolder = [root] { return root; };
  environment.temporaryFolder = [] { return QString(); };
  return environment;
}

void BM_MemoryLevelAtItsLimit(benchmark::State& state) {
  QTemporaryDir temp;
  KorvelWorkBudget budget;
  Cache cache(environmentIn(temp.path()), &budget);
  // 128 entries stored with the extra flag and 1,872 without it make 2,000 entries of 1,000 bytes
  // before timing starts.
  for (int i = 0; i < 128; ++i) cache.storeInMemory_("grid" + std::to_string(i), QByteArray(1000, 'g'), true);
  for (int i = 0; i < 1872; ++i) cache.storeInMemory_("full" + std::to_string(i), QByteArray(1000, 'f'));
  std::vector<std::string> keys;
  // Built ahead to keep this string work off the clock. With 4,096 keys, a key comes round again
  // only after 4,095 others have been stored.
  for (int i = 0; i < 4096; ++i) keys.push_back("new" + std::to_string(i));
  const QByteArray bytes(1000, 'n');
  std::size_t i = 0;
  for (auto _ : state) {
    cache.storeInMemory_(keys[i % keys.size()], bytes);
    benchmark::DoNotOptimize(cache.memory_("full" + std::to_string(i % 1872), false));
    ++i;
  }
}
BENCHMARK(BM_MemoryLevelAtItsLimit);

Task<> finish(Task<> task, QEventLoop* loop, bool* done) {
  co_await std::move(task);
  *done = true;
  // The flag is set before quit() because a quit on a loop that is not yet running has no effect;
  // runToEnd then relies on the flag alone.
  loop->quit();
}

void runToEnd(Task<> task) {
  QEventLoop loop;
  bool done = false;
  Task<> run = finish(std::move(task), &loop, &done);
  // A task that finishes without suspending has already called quit(), and entering the loop now
  // would wait for ever. The loop and the flag are locals, which is sound because this function
  // returns only once the task is done.
  if (!done) loop.exec();
}

// 10,000 stored previews of 50 KB each (sparse), 2,000 over the file limit.
void plantFolder(const QString& root, int files) {
  for (int i = 0; i < files; ++i) {
    // Files are spread over 100 folders: number 1234 goes to p-34, and 10,000 files put 100 in
    // each.
    const QString dir = root + QString("/korvel_thumbnails_v2/scope/p-%1").arg(i % 100);
    QDir().mkpath(dir);
    QFile file(dir + QString("/s%1_sig_q4-j84c444_384.jpg").arg(i));
    file.open(QIODevice::WriteOnly);
    // Growing an empty file sets its size without writing data, so 10,000 files show 500 MB in
    // total while taking up little disk space.
    file.resize(50'000);
    file.close();
    file.setFileTime(QDateTime::fromSecsSinceEpoch(1'700'000'000 + i), QFileDevice::FileModificationTime);
  }
}

void BM_MaintainDiskOverTenThousandFiles(benchmark::State& state) {
  for (auto _ : state) {
    // A trim uses up the surplus files, so every iteration needs a freshly planted folder, made
    // while the clock is stopped.
    state.PauseTiming();
    QTemporaryDir temp;
    plantFolder(temp.path(), 10'000);
    KorvelWorkBudget budget;
    Cache cache(environmentIn(temp.path()), &budget);
    state.ResumeTiming();
    runToEnd(cache.maintainDisk());
  }
}
BENCHMARK(BM_MaintainDiskOverTenThousandFiles)->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor: listing the same folder with sizes and times by find.
void BM_FindListingTheSameFolder(benchmark::State& state) {
  QTemporaryDir temp;
  // Planted once, since find only reads the folder and each iteration meets the same files.
  plantFolder(temp.path(), 10'000);
  for (auto _ : state) {
    QProcess find;
    // Prints size, modification time in seconds and path. No shell is involved, so the pattern
    // needs no quoting, and the doubled backslash hands find a \n that it expands itself.
    find.start("find", {temp.path() + "/korvel_thumbnails_v2", "-type", "f", "-printf", "%s %T@ %p\\n"});
    // -1 waits without a time limit, so starting the process and its whole run are part of the
    // measured time.
    find.waitForFinished(-1);
    benchmark::DoNotOptimize(find.readAllStandardOutput());
  }
}
BENCHMARK(BM_FindListingTheSameFolder)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace korvel
