// The device back end's entry and routes: the project list over a large library beside copying
// its records alone, a 20 MB listing photo from a loopback HTTPS server beside decoding, scaling
// and encoding it alone, GETs through the entry beside the stub behind it, and an export archive
// beside repairing and packing the same files directly.
#include "base/http_client.h"
#include "base/json_values.h"
#include "device_backend/device_state.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/route_rules.h"
#include "overlay/model/export_border_repair.h"
#include "overlay/model/export_images.h"

#include "bench_tasks.h"
#include "device_backend/mobile_korvel_probe.h"
#include "support/fake_http_server.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

using korvel::Json;
using korvel::MobileKorvel;
using korvel::bench::await;

// Callers declare the directory before the library, so the library is released first and its
// folder is still there when that happens.
std::shared_ptr<MobileKorvel> libraryIn(const QTemporaryDir& dir) {
  return await(MobileKorvel::open(dir.path(), Json::object()));
}

// With index running from 0 to 499 the updated values run from 1000 to 1499 without a tie, so
// sorting by time has one definite result.
Json projectOf(int index) {
  Json slides = Json::array();
  for (int s = 0; s < 8; ++s)
    slides.push_back(Json{{"id", "slide-" + std::to_string(s)},
                          {"title", "Shot " + std::to_string(s)},
                          {"prompt", std::string(400, 'p')},
                          {"status", "complete"},
                          {"asset", "assets/p" + std::to_string(index) + "/s" + std::to_string(s) + ".png"},
                          {"approved", true},
                          {"error", nullptr},
                          {"history", Json::array({"assets/p/old.png"})}});
  return Json{{"id", "project-" + std::to_string(index)},
              {"name", "Project " + std::to_string(index)},
              {"product", {{"id", "prod"}, {"title", "Mug"}, {"references", Json::array({"https://a/1", "https://a/2"})}}},
              {"scene", "Kitchen"},
              {"updated", 1000.0 + index},
              {"slides", slides}};
}

void fill(MobileKorvel& library) {
  for (int i = 0; i < 500; ++i) library.storeProject("project-" + std::to_string(i), projectOf(i));
}

void BM_ProjectListThroughTheEntry(benchmark::State& state) {
  QTemporaryDir dir;
  auto library = libraryIn(dir);
  fill(*library);
  // Each pass includes the coroutine and the event loop work of await, which the copy-and-sort
  // benchmark below does not have.
  for (auto _ : state) benchmark::DoNotOptimize(await(library->request("GET", "/projects", Json::object(), std::nullopt)));
}
BENCHMARK(BM_ProjectListThroughTheEntry)->Unit(benchmark::kMillisecond);

void BM_ProjectListCopiesAndSortAlone(benchmark::State& state) {
  QTemporaryDir dir;
  auto library = libraryIn(dir);
  fill(*library);
  for (auto _ : state) {
    // Built anew in each pass, so the growth of the vector is timed along with the copies.
    std::vector<Json> copies;
    for (const auto& project : library->section(korvel::device_section::kProjects))
      copies.push_back(korvel::cloneKorvelValue(project));
    std::stable_sort(copies.begin(), copies.end(), korvel::route_rules::newerFirst);
    benchmark::DoNotOptimize(copies);
  }
}
BENCHMARK(BM_ProjectListCopiesAndSortAlone)->Unit(benchmark::kMillisecond);

// 4000 × 3000: half noise so that it stays near 20 MB, padded up to 19,900,000 bytes.
QByteArray largePhoto() {
  QImage image(4000, 3000, QImage::Format_RGB32);
  // The lower half keeps this flat grey and compresses to very little. The noise in the upper half
  // makes up nearly all of the file: 4000 × 1500 pixels of 3 bytes are 18,000,000 bytes that PNG
  // can hardly shrink.
  image.fill(0xFF808080);
  auto* random = QRandomGenerator::global();
  for (int y = 0; y < 1500; ++y) {
    auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
    // The top byte is set to opaque and the low 24 bits are random, which fills all three colour
    // channels.
    for (int x = 0; x < 4000; ++x) line[x] = 0xFF000000u | (random->generate() & 0xFFFFFFu);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  // The zeros come after the end of the PNG data, so they add to the transfer without changing the
  // picture. A file that is already larger is left as it is.
  if (bytes.size() < 19'900'000) bytes.append(QByteArray(19'900'000 - bytes.size(), '\0'));
  return bytes;
}

const QByteArray& photo() {
  // Made once, on first use, so the loopback benchmark and the one without a network work on
  // identical bytes although the noise is not seeded. The first call belongs in set-up; otherwise
  // it would add the encoding to a timed pass.
  static const QByteArray bytes = largePhoto();
  return bytes;
}

void BM_ReferenceFromLoopbackHttps(benchmark::State& state) {
  using namespace korvel::testing;
  const TestCertificate certificate = TestCertificate::issuedFor({"*.photos.test"});
  FakeResponse reply;
  reply.body = photo();
  // The handler holds its own copy of the reply and gives the same answer to every request.
  FakeHttpServer server([reply](const FakeRequest&) { return reply; }, certificate);
  korvel::HttpClientOptions options;
  options.trustedRootPem = certificate.authorityPem;
  // Directs the connection to the local server's port while the URL keeps its host name, so the
  // certificate for *.photos.test still matches a.photos.test.
  options.connectTo = {"::127.0.0.1:" + std::to_string(server.port())};
  // The client is put in place before the library is opened and any reference is fetched.
  MobileKorvel::setContextHttpClient(korvel::HttpClient::create(options));
  QTemporaryDir dir;
  auto library = libraryIn(dir);
  // The photo's host, a.photos.test, lies under this name.
  library->referenceHosts = {"photos.test"};
  for (auto _ : state) benchmark::DoNotOptimize(await(library->reference("https://a.photos.test/photo.png")));
  state.counters["bytes"] = double(photo().size());
  // The library is let go before the shared state is reset, while the server and the directory
  // still exist.
  library.reset();
  MobileKorvel::resetForTests();
}
BENCHMARK(BM_ReferenceFromLoopbackHttps)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReferenceDecodeScaleEncodeAlone(benchmark::State& state) {
  for (auto _ : state) {
    QBuffer buffer;
    // QByteArray is implicitly shared, so this takes a reference to the photo and does not copy
    // some 20 MB.
    buffer.setData(photo());
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Set before read, so the reader delivers the image already scaled. 4000 × 3000 is 4:3, and so
    // is 2048 × 1536, which keeps the shape.
    reader.setScaledSize(QSize(2048, 1536));
    const QImage image = reader.read();
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    benchmark::DoNotOptimize(png);
  }
}
BENCHMARK(BM_ReferenceDecodeScaleEncodeAlone)->Unit(benchmark::kMillisecond)->Iterations(5);

// Has the signature of the library's routes, so it can stand behind the entry in BM_EntryGets and
// also be called directly in stubMany. It completes without suspending.
korvel::Task<Json> stub(std::string, std::string, korvel::LocalImageStore::Body, std::optional<korvel::KorvelQuery>) {
  co_return Json::object();
}

// Runs the calls one after another inside a single task, so the cost of await is spread over all
// of them. The loop has the same shape as stubMany, which leaves the entry itself as the
// difference between the two.
korvel::Task<int> getMany(std::shared_ptr<MobileKorvel> library, int count) {
  for (int i = 0; i < count; ++i) {
    korvel::Task<Json> call = library->request("GET", "/projects/p", Json::object(), std::nullopt);
    co_await std::move(call);
  }
  co_return count;
}

korvel::Task<int> stubMany(int count) {
  for (int i = 0; i < count; ++i) {
    korvel::Task<Json> call = stub("GET", "/projects/p", Json::object(), std::nullopt);
    co_await std::move(call);
  }
  co_return count;
}

void BM_EntryGets(benchmark::State& state) {
  QTemporaryDir dir;
  auto library = libraryIn(dir);
  // With the stub behind the entry it does not matter that the library is empty and has no project
  // p.
  korvel::MobileKorvelProbe::replaceRoutes(*library, stub);
  for (auto _ : state) benchmark::DoNotOptimize(await(getMany(library, 100'000)));
  // The flags turn 100,000 calls per iteration into a rate and invert it, which gives seconds per
  // call: an iteration of 50 ms yields 0.05 / 100,000 = 0.0000005.
  state.counters["per_call_us"] = benchmark::Counter(100'000, benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}
BENCHMARK(BM_EntryGets)->Unit(benchmark::kMillisecond);

void BM_StubGetsAlone(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(await(stubMany(100'000)));
  state.counters["per_call_us"] = benchmark::Counter(100'000, benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}
BENCHMARK(BM_StubGetsAlone)->Unit(benchmark::kMillisecond);

QByteArray slidePhoto(int i) {
  QImage image(1080, 1920, QImage::Format_RGB32);
  // For slides 1 to 20 the hue runs from 17 to 340 in steps of 17, so all twenty pictures differ.
  // Each is a single flat colour.
  image.fill(QColor::fromHsv((i * 17) % 360, 120, 200));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

korvel::Task<int> storeAsset(std::shared_ptr<MobileKorvel> library, std::string path, QByteArray bytes) {
  korvel::Task<> storing = library->storeAsset(std::move(path), std::move(bytes));
  co_await std::move(storing);
  co_return 0;
}

// The member order matters: the directory must exist before the library is opened in it, and is
// removed only after the library has been released. Both export benchmarks start from the same
// twenty slides.
struct ExportFixture {
  QTemporaryDir dir;
  std::shared_ptr<MobileKorvel> library = libraryIn(dir);
  std::vector<QString> files;
  ExportFixture() {
    Json slides = Json::array();
    for (int i = 1; i <= 20; ++i) {
      const std::string asset = "assets/x/s" + std::to_string(i) + ".png";
      // The file is stored before a slide names it, and awaited, so it is complete by the time
      // either benchmark reads it.
      await(storeAsset(library, asset, slidePhoto(i)));
      files.push_back(library->asset(asset));
      slides.push_back(Json{{"id", "s" + std::to_string(i)}, {"status", "complete"}, {"asset", asset}});
    }
    library->storeProject("x", Json{{"id", "x"}, {"slides", slides}});
  }
};

void BM_ExportThroughBytes(benchmark::State& state) {
  ExportFixture fixture;
  for (auto _ : state) benchmark::DoNotOptimize(await(fixture.library->bytes("/projects/x/export")));
}
BENCHMARK(BM_ExportThroughBytes)->Unit(benchmark::kMillisecond)->Iterations(5);

// The list is taken by value, so it lives in the coroutine frame while repairs are suspended.
// Files are read and repaired one at a time and in order, and all repaired images stay in memory
// until they are packed.
korvel::Task<QByteArray> repairAndPack(std::vector<QString> files) {
  std::vector<korvel::ExportImage> images;
  for (std::size_t i = 0; i < files.size(); ++i) {
    QFile f(files[i]);
    f.open(QIODevice::ReadOnly);
    korvel::Task<QByteArray> repairing = korvel::repairExportBorders(f.readAll());
    QByteArray repaired = co_await std::move(repairing);
    // The index starts at 0 and the file names at 1, hence the added one.
    images.push_back(korvel::ExportImage{korvel::exportFileName(i + 1, false), std::move(repaired)});
  }
  korvel::Task<QByteArray> packing = korvel::encodeExportImages(std::move(images));
  co_return co_await std::move(packing);
}

void BM_ExportRepairAndPackAlone(benchmark::State& state) {
  ExportFixture fixture;
  for (auto _ : state) benchmark::DoNotOptimize(await(repairAndPack(fixture.files)));
}
BENCHMARK(BM_ExportRepairAndPackAlone)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
