// Shared product links and listing photos: picking the product link from a long shared text
// beside one pass of the candidate pattern alone, and the UI thread's longest stall while a large
// listing JPEG loads at 1,080 wide beside the image reader's scaled decode alone.
#include "base/korvel_regex.h"
#include "creation/product_shares.h"
#include "views/web_photo.h"

#include "bench_tasks.h"
#include "support/fake_http_server.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace korvel {
namespace {

// 16,384 units with 500 "https://" candidates on other hosts and the product link last.
QString sharedText() {
  const QString product = QStringLiteral("https://www.tiktok.com/view/product/1729123456789012345?src=share");
  QString text;
  for (int i = 0; i < 500; ++i) text += QStringLiteral("https://cdn%1.example.net/p/%2 ").arg(i % 7).arg(i);
  text += product;
  // Spaces bring the text up to the limit without adding a candidate. The 500 links take 15,390
  // units and the product link 65, so 929 spaces reach 16,384.
  return text + QString(kSharedTextLimit - text.size(), QLatin1Char(' '));
}

void BM_SharedLinkPick(benchmark::State& state) {
  const QString text = sharedText();
  for (auto _ : state) benchmark::DoNotOptimize(sharedTikTokProductUrl(text));
}
BENCHMARK(BM_SharedLinkPick)->Unit(benchmark::kMicrosecond);

void BM_SharedLinkCandidatesAlone(benchmark::State& state) {
  const QString text = sharedText();
  // Static, so repeated calls of this benchmark reuse one compiled pattern, and the timed loop
  // holds matching alone. The shared text yields 501 matches: the 500 other links and the product
  // link.
  static const KorvelRegex candidates(R"(https://[^\s<>"\u201C\u201D]*)", RegexFlag::CaseInsensitive);
  for (auto _ : state) benchmark::DoNotOptimize(candidates.allMatches(text).size());
}
BENCHMARK(BM_SharedLinkCandidatesAlone)->Unit(benchmark::kMicrosecond);

// Draws and encodes the 4000 x 4000 picture on the first call and returns the same bytes
// afterwards, so the load and the plain decode work on identical input.
const QByteArray& listingJpeg() {
  static QByteArray bytes = [] {
    QImage image(4000, 4000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient fill(0, 0, 4000, 4000);
    fill.setColorAt(0, QColor(240, 230, 220));
    fill.setColorAt(1, QColor(90, 70, 160));
    painter.fillRect(image.rect(), fill);
    painter.setBrush(QColor(220, 120, 60));
    painter.drawEllipse(QRectF(1000, 1000, 2000, 2000));
    // Painting has to finish before the writer reads the image, because the painter is still in
    // scope here.
    painter.end();
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(88);
    writer.write(image);
    return out;
  }();
  return bytes;
}

void BM_WebPhotoLoadStall(benchmark::State& state) {
  using testing::FakeHttpServer;
  listingJpeg();  // encoded before measuring: the fake server shares the UI thread
  const auto certificate = testing::TestCertificate::issuedFor({"img.test"});
  FakeHttpServer server(
      [](const testing::FakeRequest&) {
        testing::FakeResponse r;
        r.headers.emplace_back("Content-Type", "image/jpeg");
        r.body = listingJpeg();
        return r;
      },
      certificate);
  HttpClientOptions options;
  options.trustedRootPem = certificate.authorityPem;
  // The URL keeps the name img.test, which the certificate is issued for, while the connection
  // goes to the port the local server was given.
  options.connectTo = {"::127.0.0.1:" + std::to_string(server.port())};
  auto client = HttpClient::create(options);
  double longest = 0, longestCpu = 0;
  for (auto _ : state) {
    bench::StallMeter meter;
    const QImage image = bench::await(loadWebPhoto(QStringLiteral("https://img.test/listing.jpg"), 1080, client));
    benchmark::DoNotOptimize(image.width());
    // The counters report the worst stall over the iterations, not an average, since a fresh meter
    // starts with each load.
    longest = std::max(longest, meter.milliseconds());
    longestCpu = std::max(longestCpu, meter.cpuMilliseconds());
  }
  state.counters["ui_stall_ms"] = longest;
  state.counters["ui_stall_cpu_ms"] = longestCpu;
}
BENCHMARK(BM_WebPhotoLoadStall)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ScaledDecodeAlone(benchmark::State& state) {
  const QByteArray bytes = listingJpeg();
  for (auto _ : state) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Set before read() so that the decode itself can scale down. Both sides are 1080 because the
    // source is square; another shape would be distorted.
    reader.setScaledSize(QSize(1080, 1080));
    benchmark::DoNotOptimize(reader.read().width());
  }
}
BENCHMARK(BM_ScaledDecodeAlone)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace korvel
