// The stored form of a received photo: exportPng of 2048 × 2048 and 1536 × 2752 replies beside the
// same decode, smooth scale, draw and PNG save done directly on this thread, with the longest stall
// of this thread's event loop meanwhile; and a 4 MB Base64 reply through receivedImage beside
// decodeKorvelImage alone.
#include "device_backend/mobile_korvel.h"
#include "runtime/json_codecs.h"

#include "bench_tasks.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

namespace {

using korvel::Json;
using korvel::MobileKorvel;
using korvel::bench::await;
using korvel::bench::StallMeter;

// A photo-like PNG: gradients with a little grain, so decoder and encoder have real work.
QByteArray photoPng(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  QRandomGenerator random(7);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const int grain = int(random.bounded(9)) - 4;
      line[x] = qRgb(std::clamp(x * 255 / width + grain, 0, 255), std::clamp(y * 255 / height + grain, 0, 255),
                     std::clamp((x + y) % 256 + grain, 0, 255));
    }
  }
  QByteArray png;
  QBuffer out(&png);
  out.open(QIODevice::WriteOnly);
  image.save(&out, "PNG");
  return png;
}

const QByteArray& reply(int index) {
  static const QByteArray square = photoPng(2048, 2048);
  static const QByteArray tall = photoPng(1536, 2752);
  return index == 0 ? square : tall;
}

void BM_ExportPng(benchmark::State& state) {
  const QByteArray& bytes = reply(int(state.range(0)));
  double stall = 0;
  for (auto _ : state) {
    StallMeter meter;
    benchmark::DoNotOptimize(await(MobileKorvel::exportPng(bytes)));
    stall = std::max(stall, meter.milliseconds());
  }
  state.counters["stall_ms"] = stall;
}
BENCHMARK(BM_ExportPng)->Arg(0)->Arg(1)->ArgName("tall")->Unit(benchmark::kMillisecond)->Iterations(10);

// The same work on this thread: QImageReader decode, QImage::scaled, drawn on the canvas, PNG saved.
void BM_ExportDirect(benchmark::State& state) {
  const QByteArray& bytes = reply(int(state.range(0)));
  for (auto _ : state) {
    QBuffer input;
    input.setData(bytes);
    input.open(QIODevice::ReadOnly);
    QImageReader reader(&input);
    const QImage image = reader.read();
    const double s = std::min(1080.0 / image.width(), 1920.0 / image.height());
    const QImage scaled = image.scaled(QSize(qRound(image.width() * s), qRound(image.height() * s)),
                                       Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage canvas(1080, 1920, QImage::Format_RGB32);
    canvas.fill(0xFFF4F2EF);
    {
      QPainter painter(&canvas);
      painter.drawImage(QPointF((1080 - scaled.width()) / 2.0, (1920 - scaled.height()) / 2.0), scaled);
    }
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    canvas.save(&out, "PNG");
    benchmark::DoNotOptimize(png);
  }
}
BENCHMARK(BM_ExportDirect)->Arg(0)->Arg(1)->ArgName("tall")->Unit(benchmark::kMillisecond)->Iterations(10);

// About 4 MB of Base64: a 3 MB image reply.
const std::string& base64Reply() {
  static const std::string text = [] {
    QByteArray bytes(3 * 1024 * 1024, '\0');
    QRandomGenerator random(3);
    for (char& c : bytes) c = char(random.bounded(256));
    return bytes.toBase64().toStdString();
  }();
  return text;
}

void BM_ReceivedImageOf4MBReply(benchmark::State& state) {
  const Json result{{"data", {{{"b64_json", base64Reply()}}}}, {"usage", Json::object()}};
  double stall = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Json copy = result;  // the queue hands its reply over: the copy is not part of the call
    state.ResumeTiming();
    StallMeter meter;
    benchmark::DoNotOptimize(await(MobileKorvel::receivedImage(std::move(copy))));
    stall = std::max(stall, meter.milliseconds());
  }
  state.counters["stall_ms"] = stall;
}
BENCHMARK(BM_ReceivedImageOf4MBReply)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_DecodeKorvelImageOf4MBReply(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(await(korvel::decodeKorvelImage(base64Reply())));
}
BENCHMARK(BM_DecodeKorvelImageOf4MBReply)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
