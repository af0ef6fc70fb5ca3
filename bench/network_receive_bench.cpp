// Receiving pushed projects: a push of a 30-slide project that reaches the field merge over three
// local copies beside five revisions of the packet alone, and a 20,000,000-byte image upload
// beside the digest of the same bytes. Both report the UI thread's longest stall.
#include "base/json_values.h"
#include "device_backend/device_state.h"
#include "device_backend/mobile_korvel.h"
#include "runtime/json_codecs.h"
#include "sync/project_records.h"

#include "bench_tasks.h"
#include "device_backend/mobile_korvel_probe.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using korvel::Json;
using korvel::MobileKorvel;
using korvel::MobileKorvelProbe;
using korvel::bench::await;
using korvel::bench::StallMeter;

// Gives a task without a result a value to return. The task is taken by value, so the coroutine's
// frame owns it until it ends.
korvel::Task<bool> finished(korvel::Task<> task) {
  co_await std::move(task);
  co_return true;
}

QByteArray smallPng() {
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// A noise PNG just under 20,000,000 bytes: noise does not compress.
QByteArray largePng() {
  // The return is the only way out. At 2580 the pixels alone take 2580 × 2580 × 3 = 19,969,200
  // bytes; if the PNG's own overhead passes the limit, the next try is 2570, with 19,814,700.
  for (int side = 2580;; side -= 10) {
    QImage image(side, side, QImage::Format_RGB888);
    // The fixed seed is set anew for each size, so every call makes the same image and both 20 MB
    // benchmarks work on equal bytes.
    QRandomGenerator random(7);
    for (int y = 0; y < side; ++y) {
      uchar* line = image.scanLine(y);
      // Fills just the pixel bytes: a row of 2570 pixels has 7710, while its scan line is padded
      // to 7712.
      for (int x = 0; x < side * 3; ++x) line[x] = uchar(random.generate());
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 0);
    if (bytes.size() <= 20'000'000) return bytes;
  }
}

korvel::AssetPathMap toMap(const Json& assets) {
  korvel::AssetPathMap map;
  for (auto it = assets.begin(); it != assets.end(); ++it) map[it.key()] = it.value().get<std::string>();
  return map;
}

// Builds the receiving library and one push in `body` that can be sent again and again. The image
// is uploaded first, because the packet's assets name its stored path.
struct PushSetup {
  QTemporaryDir dir;
  std::shared_ptr<MobileKorvel> library;
  Json body;

  PushSetup() {
    library = await(MobileKorvel::open(dir.path(), Json::object()));
    const QByteArray png = smallPng();
    const std::string digest = await(korvel::korvelImageDigest(png));
    const std::string stored = "assets/network/" + digest + ".png";
    await(MobileKorvelProbe::route(*library, "PUT", "/network/assets/" + digest, png));
    Json slides = Json::array();
    Json assets = Json::object();
    // Thirty sender paths, and the reference below, all map to the one stored image. The packet
    // thus carries 31 asset entries but needs no further upload.
    for (int s = 0; s < 30; ++s) {
      const std::string path = "assets/sender/s" + std::to_string(s) + ".png";
      slides.push_back({{"id", "slide-" + std::to_string(s)}, {"title", "Shot " + std::to_string(s)},
                        {"prompt", std::string(300, 'p')}, {"status", "complete"}, {"approved", true},
                        {"asset", path}, {"history", Json::array()}});
      assets[path] = stored;
    }
    assets["assets/sender/ref.png"] = stored;
    Json project = {{"id", "p"}, {"name", "Mug"}, {"product", {{"title", "Mug"}}}, {"variant", {{"name", "Blue"}}},
                    {"references", {"assets/sender/ref.png"}}, {"slides", slides}};
    const std::string origin = "sender-source:p";
    const std::string parent(64, 'a');
    // Three local copies of the origin, each edited here since it was received, none mergeable.
    Json local = korvel::cloneKorvelValue(project);
    korvel::repairProjectAssetPaths(local, project, toMap(assets));
    for (int c = 0; c < 3; ++c) {
      Json copy = korvel::cloneKorvelValue(local);
      const std::string id = "copy-" + std::to_string(c);
      copy["id"] = id;
      copy["name"] = "Local " + std::to_string(c);
      copy["_network_origin"] = origin;
      // The copies get 64 times 'b', 'c' and 'd'. None equals the push's base revision, 64 times
      // 'a', and the push lists no ancestors, so no copy matches by revision.
      copy["_network_revision"] = std::string(64, char('b' + c));
      library->storeProject(id, std::move(copy));
    }
    // Renamed after the copies were cloned, so they differ from the push, and before
    // projectRevision is taken, so the revision belongs to the project as sent.
    project["name"] = "Pushed";
    body = {{"network_snapshot_guard_version", 1}, {"project", project}, {"assets", assets}, {"origin", origin},
            {"revision", korvel::projectRevision(project)}, {"base_revision", parent}, {"ancestors", Json::array()},
            {"source_name", "Studio Mac"}, {"usage", Json::object()}};
    // Waits for the setup to be written, so that this saving does not run into the first timed
    // push.
    await(finished(library->persist()));
  }
};

void BM_ReceivePushReachingTheFieldMerge(benchmark::State& state) {
  PushSetup setup;
  double longest = 0;
  for (auto _ : state) {
    StallMeter meter;
    const Json reply = await(setup.library->receiveNetwork(setup.body));
    // Keeps the worst stall of all iterations, not a mean, and reads the meter before the untimed
    // clean-up can add to it.
    longest = std::max(longest, meter.milliseconds());
    state.PauseTiming();
    // Removes the project named in the reply, so the next push does not meet the result of this
    // one.
    setup.library->removeProject(korvel::text(reply, "id"));
    state.ResumeTiming();
  }
  state.counters["longestStallMs"] = longest;
}
BENCHMARK(BM_ReceivePushReachingTheFieldMerge)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FivePacketRevisionsAlone(benchmark::State& state) {
  PushSetup setup;
  // Refers into setup.body without copying; setup lives until the function returns.
  const Json& project = setup.body["project"];
  for (auto _ : state)
    for (int i = 0; i < 5; ++i) benchmark::DoNotOptimize(korvel::projectRevision(project));
}
BENCHMARK(BM_FivePacketRevisionsAlone)->Unit(benchmark::kMillisecond);

void BM_Upload20MB(benchmark::State& state) {
  QTemporaryDir dir;
  auto library = await(MobileKorvel::open(dir.path(), Json::object()));
  const QByteArray png = largePng();
  const std::string digest = await(korvel::korvelImageDigest(png));
  double longest = 0;
  for (auto _ : state) {
    StallMeter meter;
    await(MobileKorvelProbe::route(*library, "PUT", "/network/assets/" + digest, png));
    longest = std::max(longest, meter.milliseconds());
    state.PauseTiming();
    // Deletes the stored file outside the timing, so that each upload finds the image absent and
    // has to store it again.
    QFile::remove(library->asset("assets/network/" + digest + ".png"));
    state.ResumeTiming();
  }
  // The real size is reported because largePng only promises an upper limit.
  state.counters["bytes"] = double(png.size());
  state.counters["longestStallMs"] = longest;
}
BENCHMARK(BM_Upload20MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_DigestOf20MBAlone(benchmark::State& state) {
  const QByteArray png = largePng();
  for (auto _ : state) benchmark::DoNotOptimize(await(korvel::korvelImageDigest(png)));
}
// Wall time and five iterations, as for the upload, so the two results can be set side by side.
BENCHMARK(BM_DigestOf20MBAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
