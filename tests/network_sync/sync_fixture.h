/*
 * Gives sync tests a source and a target library, with helpers to fill, read and judge them. A
 * test writes photos and a project into the device library, runs a sync task between the two
 * clients, then compares their catalogs, the calls logged by the store and the requests logged by
 * the peer. Members are built in declaration order and several use earlier ones, so moving a
 * declaration can break the setup.
 */
#pragma once
// Two real device libraries: `local` answers in process (through a store that logs every call),
// `remote` is the loopback peer behind HTTP with its bearer token.

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/json_values.h"
#include "device_backend/mobile_korvel.h"
#include "network_sync/network_sync.h"

#include "support/async.h"
#include "support/loopback_korvel_peer.h"
#include "support/memory_platform.h"

#include <QBuffer>
#include <QColor>
#include <QCryptographicHash>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel::testing {

// The device library as a linked library's device client reaches it, with a log of every call.
class LoggingStore final : public LocalImageStore {
 public:
  explicit LoggingStore(std::shared_ptr<MobileKorvel> inner) : inner_(std::move(inner)) {}
  bool handles(const std::string& path) const override { return inner_->handles(path); }
  Task<Json> request(std::string method, std::string path, Body body, std::optional<KorvelQuery> query) override {
    // The entry is written first because the next line moves both strings away. A call that later
    // fails is therefore in the log too.
    log.push_back(method + " " + path);
    return inner_->request(std::move(method), std::move(path), std::move(body), std::move(query));
  }
  Task<QByteArray> bytes(std::string path) override {
    log.push_back("BYTES " + path);
    return inner_->bytes(std::move(path));
  }
  Task<DigestedBytes> digestedBytes(std::string path) override {
    // Logged under the same word as a plain read, so counting "BYTES /assets/" gives the image
    // reads whichever of the two calls was used.
    log.push_back("BYTES " + path);
    return inner_->digestedBytes(std::move(path));
  }
  std::optional<std::string> imageStoreIdentity() const override { return inner_->imageStoreIdentity(); }

  int count(const std::string& prefix) const {
    int n = 0;
    for (const auto& line : log) n += line.starts_with(prefix) ? 1 : 0;
    return n;
  }
  std::vector<std::string> log;

 private:
  std::shared_ptr<MobileKorvel> inner_;
};

// The bytes depend only on colour and size, so a repeated call gives the same digest and can stand
// for a duplicate image, while another colour gives another digest.
inline QByteArray photoPng(QColor color, int width = 8, int height = 12) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

inline std::string sha256(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

class SyncFixture : public ::testing::Test {
 protected:
  ScopedMemoryPlatform platform;
  QTemporaryDir deviceDir;
  std::shared_ptr<MobileKorvel> device = runTask(MobileKorvel::open(deviceDir.path(), Json::object()));
  std::shared_ptr<LoggingStore> deviceStore = std::make_shared<LoggingStore>(device);
  // The lambda reads deviceStore while the fixture is being built, so this member must stay below
  // it.
  std::shared_ptr<KorvelApi> local = [this] {
    auto api = KorvelApi::create();
    api->localStore = deviceStore;
    return api;
  }();
  LoopbackKorvelPeer peer;
  std::shared_ptr<KorvelApi> remote = peer.client();

  // A slideshow in the device library, one slide per photo, the first also its reference photo.
  void addDeviceProject(const std::string& id, const std::string& name, const std::vector<QByteArray>& photos) {
    Json slides = Json::array();
    for (std::size_t i = 0; i < photos.size(); ++i) {
      // Slides count from 1 and photos from 0: photos[2] of project "p1" is stored as
      // assets/p1/s3.png.
      const std::string path = "assets/" + id + "/s" + std::to_string(i + 1) + ".png";
      writeDeviceAsset(path, photos[i]);
      slides.push_back(Json{{"id", "s" + std::to_string(i + 1)},
                            {"title", "Photo " + std::to_string(i + 1)},
                            {"status", "complete"},
                            {"asset", path}});
    }
    // Pass at least one photo: the reference names s1.png whatever the count, and with none that
    // file is not written here.
    device->storeProject(id, Json{{"id", id},
                                  {"name", name},
                                  {"updated", 1.0},
                                  {"created", 1.0},
                                  {"product", {{"title", name}}},
                                  {"variant", {{"name", "Standard"}}},
                                  {"references", Json::array({"assets/" + id + "/s1.png"})},
                                  {"slides", slides}});
    runTask(device->persistProjects({id}));
  }
  void writeDeviceAsset(const std::string& path, const QByteArray& bytes) {
    // Writes straight to the file, past the logging store, so a test can replace an image in
    // mid-copy without adding to the log. Opening for writing drops the old content.
    const QString file = device->asset(path);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
  }

  static Json catalog(const std::shared_ptr<KorvelApi>& api) { return runTask(api->get("/network/catalog")); }
  // Gives a copy of the first entry with that name, which a test may edit freely, or a null value
  // when there is none.
  static Json entryOf(const Json& catalog, const std::string& name) {
    for (const auto& e : arr(catalog))
      if (text(e, "name") == name) return e;
    return Json();
  }

  template <typename T>
  static std::string failureOf(PendingTask<T>& task) {
    // The wait is bounded, so a hung task shows up as text in a failed comparison instead of
    // blocking the run.
    if (!task.waitDone(20000)) return "(still running)";
    auto error = task.template errorAs<ApiException>();
    return error ? error->message() : std::string("(no failure)");
  }
};

}  // namespace korvel::testing
