// Own photos. Preparing one picked photo (a 48-megapixel JPEG, a 10,000 × 10,000 PNG): decode,
// soft background (cover crop and blur), drawing and PNG encode timed apart, beside the floor of
// QImageReader's scaled read plus QImageWriter's PNG write of the same picture; the UI thread's
// longest stall while `prepareOwnPhoto` runs in its worker (aim: the blur under a quarter of the
// whole, no stall above 8 ms). And a 20-photo commit to the device library beside the same uploads
// and one import POST sent directly (aim: within 1.2x).
#include "api/korvel_api.h"
#include "device_backend/mobile_korvel.h"
#include "photos/own_photo_session.h"

#include "bench_photos.h"
#include "bench_tasks.h"
#include "support/memory_platform.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

namespace korvel {
namespace {

// Draws twelve ellipses in a grid of four columns and three rows, each a little smaller than its
// cell so that neighbours do not touch. For i = 6 the column is 2, the row is 1 (integer division)
// and the hue is 174.
QByteArray picture(int width, int height, const char* format) {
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
  // Set for JPEG only: Qt's PNG writer takes quality as a compression setting, so a value here
  // would change how the PNG is packed.
  if (QByteArray(format) == "jpeg") writer.setQuality(88);
  writer.write(image);
  return bytes;
}

// Goes through nanoseconds because QElapsedTimer's elapsed() gives whole milliseconds and would
// lose the fraction on short steps.
double msSince(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

// The floor: the scaled read and a PNG write of what it read.
double floorMs(const QByteArray& bytes) {
  QElapsedTimer timer;
  timer.start();
  QBuffer source;
  source.setData(bytes);
  source.open(QIODevice::ReadOnly);
  QImageReader reader(&source);
  // The limit is in megabytes and Qt's default is lower. The 10,000 × 10,000 picture at 4 bytes a
  // pixel needs about 381 MiB, which fits under 400 but would be refused by the default.
  reader.setAllocationLimit(400);
  const QSize stored = reader.size();
  // Fits the picture inside 2160 × 3840 and never enlarges it, thanks to the 1.0. An 8000 × 6000
  // photo gives min(0.27, 0.64, 1) = 0.27 and is read at 2160 × 1620; the square one gives 0.216
  // and 2160 × 2160.
  const double scale = std::min({2160.0 / stored.width(), 3840.0 / stored.height(), 1.0});
  reader.setScaledSize(QSize(int(stored.width() * scale + 0.5), int(stored.height() * scale + 0.5)));
  const QImage frame = reader.read();
  QByteArray png;
  QBuffer out(&png);
  out.open(QIODevice::WriteOnly);
  QImageWriter(&out, "png").write(frame);
  benchmark::DoNotOptimize(png.size());
  return msSince(timer);
}

// Each pass does the work twice: first the four steps one by one on this thread, each fed by the
// one before, then the whole of prepareOwnPhoto from the same bytes. The benchmark's own time
// therefore covers both, and the counters are the figures to read. They are assigned, not summed,
// so they show the last pass.
void prepare(benchmark::State& state, const QByteArray& bytes) {
  double decode = 0, background = 0, draw = 0, encode = 0, stall = 0, stallCpu = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    const QImage frame = own_photo_steps::decode(bytes);
    decode = msSince(timer);
    timer.restart();
    const QImage soft = own_photo_steps::background(frame);
    background = msSince(timer);
    timer.restart();
    const QImage canvas = own_photo_steps::draw(frame, soft);
    draw = msSince(timer);
    timer.restart();
    benchmark::DoNotOptimize(own_photo_steps::encode(canvas).size());
    encode = msSince(timer);
    // Started only after the direct steps, which block this thread and would otherwise count as a
    // stall.
    bench::StallMeter meter;
    benchmark::DoNotOptimize(bench::await(prepareOwnPhoto(bytes)).size());
    stall = meter.milliseconds();
    stallCpu = meter.cpuMilliseconds();
  }
  const double whole = decode + background + draw + encode;
  state.counters["decode_ms"] = decode;
  state.counters["background_blur_ms"] = background;
  state.counters["draw_ms"] = draw;
  state.counters["encode_ms"] = encode;
  state.counters["whole_ms"] = whole;
  // A share of the four steps' sum, not of the worker run: 100 ms of blur in 500 ms gives 0.2,
  // within the aim of a quarter.
  state.counters["blur_share"] = background / whole;
  // Measured once after the loop, so it adds nothing to the timed passes.
  state.counters["floor_read_write_ms"] = floorMs(bytes);
  state.counters["ui_stall_ms"] = stall;
  state.counters["ui_stall_cpu_ms"] = stallCpu;
}

void BM_PrepareOwnPhotoJpeg48Megapixels(benchmark::State& state) {
  // Static, so repeated runs of the benchmark reuse one encoded picture, and encoding it stays
  // before the timed loop.
  static const QByteArray bytes = picture(8000, 6000, "jpeg");
  prepare(state, bytes);
}
BENCHMARK(BM_PrepareOwnPhotoJpeg48Megapixels)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PrepareOwnPhotoPng10000x10000(benchmark::State& state) {
  static const QByteArray bytes = picture(10000, 10000, "png");
  prepare(state, bytes);
}
BENCHMARK(BM_PrepareOwnPhotoPng10000x10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Used both by the staged session and by the direct product request, so the two routes being
// compared carry the same product.
const Json kProduct{{"id", "p1"},
                    {"title", "Lamp"},
                    {"url", "https://www.tiktok.com/view/product/1"},
                    {"references", {"https://p16.tiktokcdn.com/a.jpg"}},
                    {"variants", Json::array()}};

// A library of its own in a new folder, as the commit's client sees it.
struct FreshLibrary {
  // Declared first and so destroyed last: the folder is removed only after the library and the
  // client are gone.
  QTemporaryDir dir;
  std::shared_ptr<MobileKorvel> library;
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  FreshLibrary() {
    MobileKorvel::resetForTests();
    library = bench::await(MobileKorvel::open(dir.path(), Json::object()));
    api->localStore = library;
  }
  ~FreshLibrary() {
    // The client's reference goes first, then this one, so the library is released here before the
    // reset, while its folder still exists.
    api->localStore.reset();
    library.reset();
    MobileKorvel::resetForTests();
  }
};

// Twenty staged photos, one frozen request.
struct StagedSelection {
  // The platform and the staging folder are declared before the session, so they exist before it
  // opens and outlive it.
  testing::ScopedMemoryPlatform platform;
  QTemporaryDir staging;
  std::shared_ptr<OwnPhotoSession> session;
  std::vector<QByteArray> pngs;
  StagedSelection() {
    const Json settings{{"product_id", "p1"}, {"variant_id", ""}, {"scene", "Kitchen"}, {"scene_constraints", ""},
                        {"style", "Bright"}};
    session = OwnPhotoSession::create(staging.filePath("selection"), settings, kProduct);
    bench::await(session->open());
    for (int i = 0; i < 20; ++i) {
      const QByteArray photo = bench::photoPng(i + 1, 540, 960);
      bench::await(session->add([photo](qint64) -> Task<QByteArray> { co_return photo; }));
    }
    // Reads back the files the session staged rather than keeping the generated photos, so the
    // direct uploads send the bytes that belong to the session's digests. The order follows
    // photos(), and the direct benchmark relies on pngs[i] matching photos()[i].
    for (const auto& entry : session->photos()) {
      QFile file(session->file(entry.digest));
      file.open(QIODevice::ReadOnly);
      pngs.push_back(file.readAll());
    }
  }
};

StagedSelection& staged() {
  static StagedSelection selection;
  return selection;
}

void BM_OwnPhotoCommit20(benchmark::State& state) {
  StagedSelection& selection = staged();
  for (auto _ : state) {
    state.PauseTiming();
    // Each pass commits the same session into an empty library, so no photo is already there from
    // an earlier pass. Opening the library and deleting its folder are both kept out of the
    // timing.
    auto fresh = std::make_unique<FreshLibrary>();
    state.ResumeTiming();
    const Json project = bench::await(selection.session->commit(fresh->api, [] { return true; }, nullptr));
    benchmark::DoNotOptimize(project.size());
    state.PauseTiming();
    fresh.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OwnPhotoCommit20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The same calls sent directly: the product, the check, twenty uploads and the import.
void BM_OwnPhotoCommit20Direct(benchmark::State& state) {
  StagedSelection& selection = staged();
  // This untimed commit gives the session the submitted request that the next line dereferences.
  // The temporary library lives until the end of the full expression, so it is still open while
  // the commit is awaited.
  bench::await(selection.session->commit(std::make_unique<FreshLibrary>()->api, [] { return true; }, nullptr));
  const Json request = *selection.session->submitted();
  for (auto _ : state) {
    state.PauseTiming();
    auto fresh = std::make_unique<FreshLibrary>();
    state.ResumeTiming();
    // The order matters: the import comes last, once the product and the photos its request refers
    // to are in the library. The check's answer is not used, since a new library needs all twenty
    // uploads anyway.
    bench::await(fresh->api->post("/network/products", Json{{"product", kProduct}}));
    Json digests = Json::array();
    for (const auto& entry : selection.session->photos()) digests.push_back(entry.digest);
    bench::await(fresh->api->post("/network/assets/check", Json{{"digests", digests}}));
    // One upload is awaited before the next is sent, so this baseline includes no gain from
    // overlapping uploads.
    for (std::size_t i = 0; i < selection.pngs.size(); ++i)
      bench::await(fresh->api->upload("/network/assets/" + selection.session->photos()[i].digest, selection.pngs[i]));
    benchmark::DoNotOptimize(bench::await(fresh->api->post("/projects/import-photos", request)).size());
    state.PauseTiming();
    fresh.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OwnPhotoCommit20Direct)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace korvel
