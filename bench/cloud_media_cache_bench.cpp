// A verified disk hit of the photo cache beside the bare work it cannot avoid (reading the file
// and hashing it), what of it runs on the calling thread, and the same hit read through the cache
// as the App reads it; then the offline copy of a large project list: its JSON written and read
// back on a worker, with the hop back to the loop.
#include "base/canonical_json.h"
#include "bench_tasks.h"
#include "cloud_workspace/cloud_media_cache.h"
#include "cloud_workspace/cloud_media_files.h"
#include "runtime/short_lived_worker.h"

#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

using korvel::bench::await;
using korvel::CloudAssetInfo;
using korvel::Json;

const std::string kId = "6f1c2d3e-4a5b-4c6d-8e7f-0a1b2c3d4e5f";

struct StoredPhoto {
  QTemporaryDir dir;
  CloudAssetInfo info;
  QByteArray bytes;
  std::int64_t now = QDateTime::currentMSecsSinceEpoch() * 1000;

  explicit StoredPhoto(qsizetype size) : bytes(size, '\0') {
    for (qsizetype i = 0; i < size; ++i) bytes[i] = char((i * 131 + 7) & 0xff);
    info = {kId, korvel::sha256HexOfBytes(bytes), "image/jpeg",
            now + 3'600'000'000LL};
    await(korvel::storeCloudMedia(dir.path(), info, bytes, nullptr));
  }
  QString file() const { return dir.path() + "/" + QString::fromStdString(kId) + ".media"; }
};

void BM_CloudMediaVerifiedDiskHit(benchmark::State& state) {
  StoredPhoto photo(qsizetype(state.range(0)));
  for (auto _ : state) {
    auto hit = await(korvel::readCloudMedia(photo.dir.path(), kId, std::nullopt, photo.now));
    if (!hit) state.SkipWithError("no hit");
    benchmark::DoNotOptimize(hit);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CloudMediaVerifiedDiskHit)->Arg(300'000)->Arg(6 << 20)->Arg(24 << 20)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The floor: read the same file whole and hash its photo, on the calling thread, with the fastest
// SHA-256 the application has.
void BM_CloudMediaBareReadAndHash(benchmark::State& state) {
  StoredPhoto photo(qsizetype(state.range(0)));
  for (auto _ : state) {
    QFile file(photo.file());
    file.open(QIODevice::ReadOnly);
    const QByteArray all = file.readAll();
    benchmark::DoNotOptimize(korvel::sha256HexOfBytes(all.last(photo.bytes.size())));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CloudMediaBareReadAndHash)->Arg(300'000)->Arg(6 << 20)->Arg(24 << 20)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Only what the calling thread does before it can return to its loop; the hop back (the
// checksum's start, the result) is measured by the slowest resumption below.
void BM_CloudMediaDiskHitCallingThread(benchmark::State& state) {
  StoredPhoto photo(qsizetype(state.range(0)));
  for (auto _ : state) {
    auto task = korvel::readCloudMedia(photo.dir.path(), kId, std::nullopt, photo.now);
    state.PauseTiming();
    benchmark::DoNotOptimize(await(std::move(task)));
    state.ResumeTiming();
  }
}
// A fixed count: the paused wait for the whole read is many times the timed part, so a count
// chosen from the timed part alone would run for many minutes.
BENCHMARK(BM_CloudMediaDiskHitCallingThread)->Arg(300'000)->Arg(6 << 20)->Arg(24 << 20)->Iterations(40)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The whole read of the App: through the cache's read slot and single flight to the verified file,
// with the longest stall of the loop while it runs.
void BM_CloudMediaCacheRead(benchmark::State& state) {
  QTemporaryDir support;
  const std::string account(64, 'c');
  const QString folder = support.path() + "/cloud-media-v1/" + QString::fromStdString(account);
  StoredPhoto photo(qsizetype(state.range(0)));
  QDir().mkpath(folder);
  QFile::copy(photo.file(), folder + "/" + QString::fromStdString(kId) + ".media");
  auto api = korvel::KorvelApi::create({.base = "http://127.0.0.1:9/api/korvel", .token = "bench-token"});
  korvel::CloudMediaOptions options;
  options.session = [account] { return korvel::CloudMediaSession{account, "bench-token", "http://127.0.0.1:9"}; };
  options.request = [](std::string, std::optional<Json>) -> korvel::Task<Json> { co_return Json::object(); };
  options.watchIdentity = [](std::function<void()>) { return std::function<void()>([] {}); };
  options.supportFolder = support.path();
  auto cache = korvel::CloudMediaCache::create(std::move(options));
  await(cache->start(api));
  double stall = 0;
  double stallCpu = 0;
  for (auto _ : state) {
    korvel::bench::StallMeter meter;
    const QByteArray bytes = await(cache->read("/assets/" + kId));
    if (bytes.size() != photo.bytes.size()) state.SkipWithError("not read from disk");
    stall = std::max(stall, meter.milliseconds());
    stallCpu = std::max(stallCpu, meter.cpuMilliseconds());
  }
  await(cache->dispose());
  state.counters["stall_ms"] = stall;
  state.counters["stall_cpu_ms"] = stallCpu;
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CloudMediaCacheRead)->Arg(300'000)->Arg(6 << 20)->Arg(24 << 20)->Unit(benchmark::kMicrosecond)->UseRealTime();

Json projectList(std::size_t bytes) {
  Json list = Json::array();
  std::size_t size = 2;
  int n = 0;
  while (size < bytes) {
    Json row = {{"id", "00000000-0000-4000-8000-" + std::to_string(100000000000 + ++n)},
                {"name", "Canvas tote " + std::to_string(n)},
                {"revision", n},
                {"slides", Json::array({{{"id", "s1"}, {"asset", "assets/6f1c2d3e-4a5b-4c6d-8e7f-0a1b2c3d4e5f"}}})}};
    size += row.dump().size() + 1;
    list.push_back(std::move(row));
  }
  return list;
}

void BM_CloudListCopyDumpAndParseOnWorker(benchmark::State& state) {
  const auto list = std::make_shared<const Json>(projectList(std::size_t(8) << 20));
  double stall = 0;
  for (auto _ : state) {
    korvel::bench::StallMeter meter;
    std::function<std::string()> dump = [list] { return list->dump(); };
    const std::string text = await(korvel::runInShortLivedWorker<std::string>("bench dump", std::move(dump)));
    std::function<Json()> parse = [text] { return Json::parse(text); };
    benchmark::DoNotOptimize(await(korvel::runInShortLivedWorker<Json>("bench parse", std::move(parse))));
    stall = std::max(stall, meter.milliseconds());
  }
  state.counters["stall_ms"] = stall;
  state.counters["list_bytes"] = double(list->dump().size());
}
BENCHMARK(BM_CloudListCopyDumpAndParseOnWorker)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
