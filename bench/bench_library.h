#pragma once
// A device library in a temporary folder whose provider host is a loopback Gemini fake, for the
// benchmarks of device requests. The benchmark gives the fake its replies; answering every request
// at once keeps the fake's own work off the measured thread's path as far as a loopback server allows.

#include "base/json.h"
#include "device_backend/background_leases.h"
#include "device_backend/mobile_korvel.h"

#include "bench_photos.h"
#include "bench_tasks.h"
#include "support/fake_gemini.h"
#include "support/fake_http_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace korvel::bench {

struct FakeGeminiLibrary {
  QTemporaryDir dir;
  testing::FakeGemini gemini;
  std::shared_ptr<BackgroundCoordinator> coordinator = std::make_shared<BackgroundCoordinator>();
  std::shared_ptr<MobileKorvel> library;

  FakeGeminiLibrary() {
    MobileKorvel::setProviderClientOptionsForTests(gemini.clientOptions());
    BackgroundGeneration::overrideCoordinator(coordinator);
    library = await(MobileKorvel::open(dir.path(), Json::object()));
    library->credentials = Json{{"gemini", "bench-key"}};
  }
  ~FakeGeminiLibrary() {
    library.reset();
    MobileKorvel::resetForTests();
    MobileKorvel::setProviderClientOptionsForTests(std::nullopt);
    BackgroundGeneration::overrideCoordinator(nullptr);
  }
  FakeGeminiLibrary(const FakeGeminiLibrary&) = delete;
  FakeGeminiLibrary& operator=(const FakeGeminiLibrary&) = delete;

  // Every request is answered at once with `answer` as the model's structured reply.
  void answerEveryRequest(const Json& answer) {
    const std::string reply = testing::FakeGemini::replyOf(answer).dump();
    gemini.server().setHandler([reply](const testing::FakeRequest&) { return testing::FakeResponse::json(reply); });
  }

  // A photo-like PNG stored as the library asset `path`; its file.
  QString storePhoto(const std::string& path, int seed, int width, int height) {
    const QString file = library->asset(path);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write(photoPng(seed, width, height));
    return file;
  }
};

}  // namespace korvel::bench
