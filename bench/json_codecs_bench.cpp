// Where large payloads are handled: one unit under the limit runs on the calling thread, one
// unit over it in a short-lived worker. The pairs show what the worker costs in wall time and
// what it saves the calling thread.
#include "runtime/json_codecs.h"
#include "bench_tasks.h"

#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <optional>

namespace {

using korvel::bench::await;

using korvel::Json;
using korvel::Task;

// A document of exactly `size` bytes: a list of small records, as an API reply is.
QByteArray documentOfSize(std::size_t size) {
  std::string doc = "[";
  const std::string record = R"({"id":"slide-00","status":"ready","x":0.25,"y":0.5},)";
  while (doc.size() + record.size() + 16 < size) doc += record;
  doc += R"({"pad":")";
  doc += std::string(size - doc.size() - 3, 'x');
  doc += R"("}])";
  return QByteArray(doc.data(), qsizetype(doc.size()));
}

void BM_HttpJsonDecode(benchmark::State& state) {
  const QByteArray body = documentOfSize(std::size_t(state.range(0)));
  const auto contentType = std::optional<QString>(QStringLiteral("application/json"));
  for (auto _ : state) benchmark::DoNotOptimize(await(korvel::decodeKorvelHttpJson(body, contentType)));
  state.SetBytesProcessed(int64_t(state.iterations()) * body.size());
}
BENCHMARK(BM_HttpJsonDecode)->Arg(262'143)->Arg(262'144)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Only the part of the call that runs on the calling thread before it can return to its loop.
void BM_HttpJsonDecodeCallingThread(benchmark::State& state) {
  const QByteArray body = documentOfSize(std::size_t(state.range(0)));
  const auto contentType = std::optional<QString>(QStringLiteral("application/json"));
  for (auto _ : state) {
    Task<Json> task = korvel::decodeKorvelHttpJson(body, contentType);
    state.PauseTiming();
    benchmark::DoNotOptimize(await(std::move(task)));
    state.ResumeTiming();
  }
}
BENCHMARK(BM_HttpJsonDecodeCallingThread)->Arg(262'143)->Arg(262'144)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ImageEncode(benchmark::State& state) {
  const QByteArray bytes(qsizetype(state.range(0)), '\x5A');
  for (auto _ : state) benchmark::DoNotOptimize(await(korvel::encodeKorvelImage(bytes)));
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_ImageEncode)->Arg(262'143)->Arg(262'144)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ImageDigest(benchmark::State& state) {
  const QByteArray bytes(qsizetype(state.range(0)), '\x5A');
  for (auto _ : state) benchmark::DoNotOptimize(await(korvel::korvelImageDigest(bytes)));
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_ImageDigest)->Arg(262'143)->Arg(262'144)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
