#pragma once
// A device library in a temporary folder whose Gemini calls go to a counting loopback fake,
// with stored test photos: the setting of the worker's text AI tests.

#include "base/http_client.h"
#include "device_backend/background_leases.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/provider_calls.h"

#include "support/async.h"
#include "support/fake_gemini.h"
#include "support/memory_platform.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace korvel::testing {

class WorkerTest : public ::testing::Test {
 public:
  ScopedMemoryPlatform platform;
  QTemporaryDir dir;
  FakeGemini gemini;
  std::shared_ptr<BackgroundCoordinator> coordinator = std::make_shared<BackgroundCoordinator>();
  std::shared_ptr<MobileKorvel> library;

  void SetUp() override {
    MobileKorvel::setProviderClientOptionsForTests(gemini.clientOptions());
    BackgroundGeneration::overrideCoordinator(coordinator);
    MobileKorvel::resetForTests();
    library = runTask(MobileKorvel::open(dir.path(), Json::object()));
    library->credentials = Json{{"gemini", "test-key"}};
  }

  void TearDown() override {
    library.reset();
    MobileKorvel::resetForTests();
    MobileKorvel::setProviderClientOptionsForTests(std::nullopt);
    BackgroundGeneration::overrideCoordinator(nullptr);
  }

  // Stores a PNG of the size at the asset path; returns the path.
  std::string storePhoto(const std::string& path, int width, int height, QColor color = QColor(120, 160, 90)) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    const QString file = library->asset(path);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write(png);
    return path;
  }
};

// The size of the image of a Gemini inline-data part.
inline QSize inlineImageSize(const nlohmann::ordered_json& part) {
  const QByteArray png = QByteArray::fromBase64(QByteArray::fromStdString(part["inlineData"]["data"].get<std::string>()));
  return QImage::fromData(png, "PNG").size();
}

}  // namespace korvel::testing
