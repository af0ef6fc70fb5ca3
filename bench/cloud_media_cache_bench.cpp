// A verified disk hit of the photo cache beside the bare work it cannot avoid (reading the file
// and hashing it), and what of it runs on the calling thread; then the offline copy of a large
// project list: its JSON written and read back on a worker, with the hop back to the loop.
#include "bench_tasks.h"
#include "cloud_workspace/cloud_media_files.h"
#include "runtime/short_lived_worker.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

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
    info = {kId, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString(), "image/jpeg",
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

// The floor: read the same file whole and hash its photo, on the calling thread.
void BM_CloudMediaBareReadAndHash(benchmark::State& state) {
  StoredPhoto photo(qsizetype(state.range(0)));
  for (auto _ : state) {
    QFile file(photo.file());
    file.open(QIODevice::ReadOnly);
    const QByteArray all = file.readAll();
    benchmark::DoNotOptimize(QCryptographicHash::hash(QByteArrayView(all).last(photo.bytes.size()),
                                                      QCryptographicHash::Sha256));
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
BENCHMARK(BM_CloudMediaDiskHitCallingThread)->Arg(300'000)->Arg(6 << 20)->Arg(24 << 20)->Unit(benchmark::kMicrosecond)->UseRealTime();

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
  for (auto _ : state) {
    std::function<std::string()> dump = [list] { return list->dump(); };
    const std::string text = await(korvel::runInShortLivedWorker<std::string>("bench dump", std::move(dump)));
    std::function<Json()> parse = [text] { return Json::parse(text); };
    benchmark::DoNotOptimize(await(korvel::runInShortLivedWorker<Json>("bench parse", std::move(parse))));
  }
  state.counters["list_bytes"] = double(list->dump().size());
}
BENCHMARK(BM_CloudListCopyDumpAndParseOnWorker)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
