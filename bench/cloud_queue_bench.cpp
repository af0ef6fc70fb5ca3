// One cloud Text & Arrows queue request of 20 photos of 4,000 × 6,000 pixels through the cloud
// workspace transport (photo reads, analysis JPEG and coordinate guide of each photo under the one
// analysis turn and the work budget, the uploads, the project reads and the task post, all against
// a loopback model of the workspace), beside the same 40 encodings run bare, one after another, in
// the same run. Counters: the request's wall time, the bare encodings' time, the time the encoders
// took inside the request, the share the request adds to the bare encodings (aim under 5 %), and the
// UI loop's longest stall while the request runs (aim under 16 ms).
#include "api/korvel_api.h"
#include "cloud_workspace/cloud_korvel_transport.h"
#include "overlay/planning/vision_upload.h"
#include "support/fake_account_server.h"
#include "support/fake_cloud_workspace.h"

#include "bench_tasks.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace korvel {
namespace {

QByteArray bigPhoto(int seed) {
  QImage image(4000, 6000, QImage::Format_RGB32);
  image.fill(QColor(0xF4, 0xEF, 0xE8));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 24; ++i) {
    p.setBrush(QColor::fromHsv((i * 29 + seed * 13) % 360, 160, 200));
    p.drawEllipse(QRectF(4000 * (i % 4) / 4.0, 6000 * (i / 4) / 6.0, 4000 / 4.5, 6000 / 6.5));
  }
  p.end();
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  QImageWriter writer(&out, "jpeg");
  writer.setQuality(88);
  writer.write(image);
  return bytes;
}

Task<> encodeBare(const std::vector<QByteArray>* photos) {
  for (const QByteArray& photo : *photos) {
    QByteArray jpeg = co_await analysisJpeg(photo);
    QByteArray guide = co_await analysisCoordinateGuide(jpeg);
    benchmark::DoNotOptimize(guide.size());
  }
}

void BM_CloudQueueTwentyLargePhotos(benchmark::State& state) {
  static const std::vector<QByteArray> photos = [] {
    std::vector<QByteArray> made;
    for (int i = 0; i < 20; ++i) made.push_back(bigPhoto(i));
    return made;
  }();
  testing::FakeAccountServer server;
  testing::FakeCloudWorkspace cloud(server, systemClock());
  using testing::FakeCloudWorkspace;
  Json slides = Json::array();
  for (int i = 0; i < 20; ++i)
    slides.push_back(Json{{"id", "s" + std::to_string(i + 1)}, {"status", "complete"}, {"approved", true},
                          {"asset", cloud.addPhoto(photos[std::size_t(i)])}});
  const std::string pid = cloud.addProject(Json{{"slides", slides}})["id"];
  Json ids = Json::array();
  for (const Json& s : slides) ids.push_back(s["id"]);

  auto api = KorvelApi::create({.base = server.origin() + "/api/korvel", .token = cloud.token,
                                .fingerprint = server.fingerprint(), .diagnostics = nullptr});
  api->workspace = "cloud:" + cloud.accountId;
  // In cloud mode the media cache answers photo reads; here from memory, so the request measures the
  // transport, not the loopback server's sending of 20 large photos on this same thread.
  if (state.range(0) == 1) {
    FakeCloudWorkspace* model = &cloud;
    api->assetHook = [model](std::string path) -> Task<QByteArray> { co_return model->assets.at(path.substr(8)); };
  }
  // The encoders as shipped, timed.
  auto inside = std::make_shared<qint64>(0);
  CloudTransportOptions options;
  const CloudAnalysisEncoders standard = CloudAnalysisEncoders::standard();
  const auto timed = [inside](std::function<Task<QByteArray>(QByteArray)> encoder) {
    return [inside, encoder](QByteArray bytes) -> Task<QByteArray> {
      QElapsedTimer t;
      t.start();
      QByteArray out = co_await encoder(std::move(bytes));
      *inside += t.nsecsElapsed();
      co_return out;
    };
  };
  options.encoders.jpeg = timed(standard.jpeg);
  options.encoders.coordinateGuide = timed(standard.coordinateGuide);
  auto transport = CloudKorvelTransport::create(api, options);

  double queueMs = 0, bareMs = 0, insideMs = 0, stall = 0, stallCpu = 0, uploadsMs = 0, uploadBytes = 0;
  int n = 0;
  for (auto _ : state) {
    *inside = 0;
    QElapsedTimer timer;
    bench::StallMeter meter;
    timer.start();
    const Json task = bench::await(transport->request(
        "POST", "/projects/" + pid + "/overlays/tasks",
        Json{{"request_id", "bench-" + std::to_string(++n)}, {"slide_ids", ids}, {"placement_version", 1}}));
    queueMs = double(timer.nsecsElapsed()) / 1e6;
    stall = std::max(stall, meter.milliseconds());
    stallCpu = std::max(stallCpu, meter.cpuMilliseconds());
    insideMs = double(*inside) / 1e6;
    benchmark::DoNotOptimize(task.size());

    state.PauseTiming();
    // Where the rest goes: the same uploads again, alone, one after another.
    std::vector<QByteArray> sent;
    for (const auto& [id, bytes] : cloud.uploads) sent.push_back(bytes);
    uploadBytes = 0;
    QElapsedTimer uploading;
    uploading.start();
    for (const QByteArray& bytes : sent) {
      uploadBytes += double(bytes.size());
      const std::string digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
      benchmark::DoNotOptimize(bench::await(api->upload("/network/assets/" + digest, bytes)).size());
    }
    uploadsMs = double(uploading.nsecsElapsed()) / 1e6;
    QElapsedTimer bare;
    bare.start();
    bench::await(encodeBare(&photos));
    bareMs = double(bare.nsecsElapsed()) / 1e6;
    state.ResumeTiming();
  }
  state.counters["queue_ms"] = queueMs;
  state.counters["bare_encodings_ms"] = bareMs;
  state.counters["encoders_in_queue_ms"] = insideMs;
  state.counters["added_percent"] = bareMs > 0 ? 100.0 * (queueMs - bareMs) / bareMs : 0;
  state.counters["turn_added_percent"] = bareMs > 0 ? 100.0 * (insideMs - bareMs) / bareMs : 0;
  state.counters["ui_stall_ms"] = stall;
  state.counters["ui_stall_cpu_ms"] = stallCpu;
  state.counters["uploads_alone_ms"] = uploadsMs;
  state.counters["uploaded_mb"] = uploadBytes / 1e6;
}
// 0: photos read from the loopback server; 1: photos from memory, as the media cache gives them.
BENCHMARK(BM_CloudQueueTwentyLargePhotos)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace korvel
