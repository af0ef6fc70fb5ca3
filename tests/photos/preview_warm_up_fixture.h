#pragma once
// The device library on a temporary folder with a few small photos, a preview store whose renders
// are injected (each answers bytes of a chosen size and records which key it rendered), and the
// real work budget on a fake clock.

#include "api/korvel_api.h"
#include "base/json_values.h"
#include "device_backend/mobile_korvel.h"
#include "photos/korvel_thumbnail_cache.h"
#include "runtime/file_pool.h"
#include "runtime/short_lived_worker.h"
#include "runtime/work_budget.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/memory_platform.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel::testing {

using Cache = KorvelThumbnailCache;
using Bytes = Cache::Bytes;

// JPEG-shaped bytes of exactly `size` bytes.
inline QByteArray jpegOfSize(std::int64_t size) {
  QByteArray bytes(qsizetype(std::max<std::int64_t>(size, 4)), 'x');
  bytes[0] = char(0xFF);
  bytes[1] = char(0xD8);
  bytes[bytes.size() - 2] = char(0xFF);
  bytes[bytes.size() - 1] = char(0xD9);
  return bytes;
}

inline QByteArray smallPng(int i) {
  QImage image(8, 12, QImage::Format_RGB32);
  image.fill(QColor(20 * i % 255, 80, 160));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

inline Json slide(const std::string& id, const std::string& asset) { return Json{{"id", id}, {"asset", asset}}; }

// A project `id` with `photos` slides <id>-s<i> whose assets are the library's photo-<i>.png.
inline Json warmProject(const std::string& id, int photos) {
  Json slides = Json::array();
  for (int i = 0; i < photos; ++i) slides.push_back(slide(id + "-s" + std::to_string(i), "/assets/photo-" + std::to_string(i % 10) + ".png"));
  return Json{{"id", id}, {"slides", std::move(slides)}};
}

inline PreviewProjects listOf(std::vector<Json> records) {
  std::vector<std::shared_ptr<const Json>> list;
  for (Json& record : records) list.push_back(std::make_shared<const Json>(std::move(record)));
  return std::make_shared<const std::vector<std::shared_ptr<const Json>>>(std::move(list));
}

inline PreviewProjects warmProjects(int count, int photos, const std::string& prefix = "p") {
  std::vector<Json> records;
  for (int i = 0; i < count; ++i) records.push_back(warmProject(prefix + std::to_string(i), photos));
  return listOf(std::move(records));
}

class WarmUpFixture : public ::testing::Test {
 protected:
  WarmUpFixture() : budget(KorvelWorkBudget::Options{.clock = &clock}) {
    MobileKorvel::resetForTests();
    library = runTask(MobileKorvel::open(temp.filePath("library"), Json::object()));
    for (int i = 0; i < 10; ++i) runTask(library->storeAsset("assets/photo-" + std::to_string(i) + ".png", smallPng(i)));
    api = localApi("library:one");
    Cache::Environment environment;
    environment.cacheFolder = [this] { return cacheFolder; };
    environment.ownedByUser = [](const QString&) { return true; };
    store = std::make_unique<Cache>(std::move(environment), &budget);
    store->setRenderHook([this](bool grid, std::optional<std::vector<PhotoCallout>>, QByteArray, int width) {
      return render(this, grid, width);
    });
  }
  ~WarmUpFixture() override {
    // Work still waiting for a turn or a render hears that it ended before the store goes.
    store->cancelPrecomputeProjects();
    testing::spinUntil([this] { return !store->warmUpRunning(); });
    testing::spin(30);
    testing::spinUntil([] { return shortLivedWorkersInFlight() == 0 && filePoolCallsInFlight() == 0; });
    QThreadPool::globalInstance()->waitForDone();
    store.reset();
    library.reset();
    MobileKorvel::resetForTests();
  }

  std::shared_ptr<KorvelApi> localApi(const std::string& workspace) {
    auto client = KorvelApi::create();
    client->localStore = library;
    client->workspace = workspace;
    return client;
  }

  // The key being rendered: these tests keep one retrieval in flight at a time, so it is the one demand.
  static Task<Bytes> render(WarmUpFixture* self, bool, int width) {
    std::string key;
    for (const auto& [candidate, unused] : self->store->demands()) key = candidate;
    self->rendered.push_back(key);
    self->widths.push_back(width);
    if (self->onRender) self->onRender(key);
    if (self->renderGate) {
      auto gate = *self->renderGate;
      co_await gate.wait();
    }
    const std::int64_t size = self->sizeOf ? self->sizeOf(key) : 1000;
    if (size <= 0) co_return std::nullopt;
    co_return jpegOfSize(size);
  }

  // Moves the fake clock in steps while the event loop lets file work and turns come back, until
  // `done` holds; false after `ms` of real time.
  template <typename Predicate>
  bool pump(Predicate done, int ms = 60000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < ms) {
      if (done()) return true;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      if (done()) return true;
      clock.advance(std::chrono::milliseconds(25));
    }
    return done();
  }

  QString root() const { return cacheFolder + "/korvel_thumbnails_v2"; }
  bool storedFile(const std::string& key) const { return QFile::exists(root() + "/" + QString::fromStdString(key)); }
  std::string fullKey(const std::string& project, const Json& s) const {
    return Cache::slideKey_(*api, project, Cache::textOf(s["id"]), Cache::slideSignature(s));
  }

  FakeClock clock;
  ScopedAppClock scopedClock{clock};
  ScopedMemoryPlatform platform;
  KorvelWorkBudget budget;
  QTemporaryDir temp;
  QString cacheFolder = temp.filePath("cache");
  std::shared_ptr<MobileKorvel> library;
  std::shared_ptr<KorvelApi> api;
  std::unique_ptr<Cache> store;

  std::vector<std::string> rendered;
  std::vector<int> widths;
  std::function<std::int64_t(const std::string& key)> sizeOf;
  std::function<void(const std::string& key)> onRender;
  std::optional<Completer<void>> renderGate;
};

}  // namespace korvel::testing
