// Product records: the portable product gate on a 1 MiB record of 1,000 variants beside writing
// that record as JSON alone, and an own-photo import of 20 photos beside decoding the 20 PNGs alone.
#include "base/json.h"
#include "device_backend/device_state.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/product_records.h"

#include "bench_tasks.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using korvel::Json;
using korvel::MobileKorvel;
using korvel::bench::await;

// 1,000 variants with features, padded with a description to just under 1 MiB of JSON.
Json largeProduct() {
  Json variants = Json::array();
  for (int i = 0; i < 1000; ++i)
    variants.push_back(Json{{"id", "sku-" + std::to_string(i)},
                            {"name", "Color: Shade " + std::to_string(i) + ", Size: L"},
                            {"image", "https://p16-oec.tiktokcdn.com/obj/" + std::to_string(i) + ".jpeg"},
                            {"stock", i},
                            {"features", std::string(600, 'f')}});
  Json references = Json::array();
  for (int i = 0; i < 100; ++i) references.push_back("https://p16-oec.ibyteimg.com/ref/" + std::to_string(i) + ".jpeg");
  Json product{{"id", "1729384756"},
               {"title", "Ceramic lamp"},
               {"url", "https://www.tiktok.com/view/product/1729384756"},
               {"references", references},
               {"variants", variants},
               {"price", "$24.99"},
               {"description", ""},
               {"retrieved", 1.7e9}};
  // Measured while the description is still empty. The letter d needs no escaping, so each one
  // adds a single byte and the finished record comes to exactly kPortableProductMaxBytes. The
  // record without its description must stay within that limit, as the subtraction is unsigned and
  // would wrap around. With a limit of 1,048,576 and a measured size of 800,000, the padding would
  // be 248,576 letters.
  const std::size_t size = korvel::writeJson(product).size();
  product["description"] = std::string(korvel::kPortableProductMaxBytes - size, 'd');
  return product;
}

void BM_PortableProductOf1MiB(benchmark::State& state) {
  const Json product = largeProduct();
  for (auto _ : state) benchmark::DoNotOptimize(korvel::product_records::portableKorvelProduct(product));
}
BENCHMARK(BM_PortableProductOf1MiB)->Unit(benchmark::kMillisecond);

void BM_WriteJsonOf1MiBAlone(benchmark::State& state) {
  const Json product = largeProduct();
  for (auto _ : state) benchmark::DoNotOptimize(korvel::writeJson(product));
}
BENCHMARK(BM_WriteJsonOf1MiBAlone)->Unit(benchmark::kMillisecond);

// Takes its arguments by value so that the coroutine owns the library pointer, path and bytes
// while it is suspended. The returned 0 says no more than that the store has finished.
korvel::Task<int> storePhoto(std::shared_ptr<MobileKorvel> library, std::string path, QByteArray bytes) {
  korvel::Task<> storing = library->storeAsset(std::move(path), std::move(bytes));
  co_await std::move(storing);
  co_return 0;
}

std::vector<QByteArray> twentyPhotos() {
  std::vector<QByteArray> photos;
  for (int i = 0; i < 20; ++i) {
    QImage image(1080, 1920, QImage::Format_RGB32);
    // A different fill per photo gives distinct files, and so distinct digests in the import. The
    // channels stay within 0 to 255: photo 19 gets 190, 90 and 105.
    image.fill(QColor(10 * i, 90, 200 - 5 * i));
    // Dots on every eighth row, moved one pixel per such row, keep the picture from being one flat
    // color. For photo 3 the row y = 8 starts at x = (1 + 3) % 16 = 4 and goes on at 20, 36 and so
    // forth.
    for (int y = 0; y < 1920; y += 8)
      for (int x = (y / 8 + i) % 16; x < 1080; x += 16) image.setPixel(x, y, qRgb(x % 256, y % 256, i * 12));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    photos.push_back(bytes);
  }
  return photos;
}

void BM_ImportOfTwentyPhotos(benchmark::State& state) {
  // Declared before the library, so the directory is removed after this function's pointer to the
  // library is released.
  QTemporaryDir dir;
  auto library = await(MobileKorvel::open(dir.path(), Json::object()));
  Json photos = Json::array();
  int n = 0;
  for (const QByteArray& bytes : twentyPhotos()) {
    const std::string digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
    // The file is named by its content, so two equal photos would share one path.
    const std::string path = "assets/network/" + digest + ".png";
    // Each asset is stored before its path goes into the request, which refers to photos by path
    // alone.
    await(storePhoto(library, path, bytes));
    photos.push_back(Json{{"asset", path}, {"title", "Photo " + std::to_string(++n)}});
  }
  library->mutableSection(korvel::device_section::kProducts)["p1"] =
      Json{{"id", "p1"}, {"title", "Lamp"}, {"variants", Json::array()}};
  int run = 0;
  for (auto _ : state) {
    // A new id per iteration keeps one import from being taken for a repeat of another. The count
    // restarts at 0 when the benchmark function is called again, but that call also opens a new
    // directory and library.
    const std::string id = "bench-import-" + std::to_string(run++);
    Json body{{"request_id", id}, {"product_id", "p1"}, {"variant_id", ""}, {"scene", "Kitchen"},
              {"scene_constraints", ""}, {"style", "Bright"}, {"photos", photos}};
    benchmark::DoNotOptimize(await(library->request("POST", "/projects/import-photos", body, std::nullopt)));
    // Removal is left out of the timing, and it keeps projects from piling up across iterations.
    // Building the request body is still timed.
    state.PauseTiming();
    library->removeProject(id);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ImportOfTwentyPhotos)->Unit(benchmark::kMillisecond);

void BM_DecodeTwentyPngsAlone(benchmark::State& state) {
  const std::vector<QByteArray> photos = twentyPhotos();
  for (auto _ : state) {
    for (const QByteArray& bytes : photos) {
      // A new buffer and reader for each photo start at the first byte; the PNGs themselves are
      // encoded once, ahead of the loop.
      QBuffer buffer;
      buffer.setData(bytes);
      buffer.open(QIODevice::ReadOnly);
      QImageReader reader(&buffer);
      benchmark::DoNotOptimize(reader.read());
    }
  }
}
BENCHMARK(BM_DecodeTwentyPngsAlone)->Unit(benchmark::kMillisecond);

}  // namespace
