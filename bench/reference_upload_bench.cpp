// Preparing a reference photo for upload: a 4,000 × 3,000 JPEG and a 10,000 × 10,000 PNG. Counters:
// the UI thread's longest stall while `prepareReferenceUpload` runs in its worker (aim under
// 4 ms), and beside its wall time the same work done alone on this thread: QImageReader's scaled
// decode plus the PNG encode.
#include "creation/reference_selection_sheet.h"

#include "bench_tasks.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace korvel {
namespace {

QByteArray photo(int width, int height, const char* format) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(0xF4, 0xEF, 0xE8));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 12; ++i) {
    p.setBrush(QColor::fromHsv((i * 29) % 360, 160, 200));
    p.drawEllipse(QRectF(width * (i % 4) / 4.0, height * (i / 4) / 3.0, width / 4.5, height / 3.5));
  }
  p.end();
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  QImageWriter writer(&out, format);
  if (QByteArray(format) == "jpeg") writer.setQuality(88);
  writer.write(image);
  return bytes;
}

// What the worker does, without the worker or the checks.
QByteArray decodeAndEncodeAlone(const QByteArray& bytes) {
  QBuffer source;
  source.setData(bytes);
  source.open(QIODevice::ReadOnly);
  QImageReader reader(&source);
  reader.setAllocationLimit(400);
  const QSize target = *referenceDecodeSize(reader.size());
  reader.setScaledSize(target);
  const QImage frame = reader.read();
  QByteArray png;
  QBuffer out(&png);
  out.open(QIODevice::WriteOnly);
  QImageWriter(&out, "png").write(frame);
  return png;
}

void prepare(benchmark::State& state, const QByteArray& bytes) {
  double stall = 0, stallCpu = 0, alone = 0;
  for (auto _ : state) {
    bench::StallMeter meter;
    const QByteArray png = bench::await(prepareReferenceUpload(bytes));
    benchmark::DoNotOptimize(png.size());
    stall = std::max(stall, meter.milliseconds());
    stallCpu = std::max(stallCpu, meter.cpuMilliseconds());
  }
  QElapsedTimer timer;
  timer.start();
  benchmark::DoNotOptimize(decodeAndEncodeAlone(bytes).size());
  alone = double(timer.nsecsElapsed()) / 1e6;
  state.counters["ui_stall_ms"] = stall;
  state.counters["ui_stall_cpu_ms"] = stallCpu;
  state.counters["decode_encode_alone_ms"] = alone;
}

void BM_PrepareReferenceJpeg4000x3000(benchmark::State& state) {
  static const QByteArray bytes = photo(4000, 3000, "jpeg");
  prepare(state, bytes);
}
BENCHMARK(BM_PrepareReferenceJpeg4000x3000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_PrepareReferencePng10000x10000(benchmark::State& state) {
  static const QByteArray bytes = photo(10000, 10000, "png");
  prepare(state, bytes);
}
BENCHMARK(BM_PrepareReferencePng10000x10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace korvel
