/*
 * Gives each test a newly opened library whose provider calls end at two local servers. Builders
 * wrap a Json answer in each provider's reply envelope, and the servers look up their answer
 * function at every request, so a test may swap it between runs. SetUp installs the client options
 * and the coordinator before it opens the library, then stores the pictures; TearDown undoes these
 * overrides.
 */
#pragma once
// The device's Text & Arrows runs against loopback HTTPS Gemini and OpenAI fakes that count what they
// receive: a library with keys, a copy of the shipped overlay rules and style examples the test may change, and
// "proj-7" with four finished photos (s1 larger than the analysis box) and three references of which one
// is missing and one is a selected photo.
#include "device_backend/text_arrows_run.h"

#include "base/api_exception.h"
#include "base/assets.h"
#include "base/format_exception.h"
#include "base/http_client.h"
#include "base/text_units.h"
#include "device_backend/background_leases.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/provider_calls.h"
#include "linking/korvel_diagnostics.h"
#include "overlay/planning/gemini_overlay_wire.h"

#include "support/async.h"
#include "support/fake_http_server.h"
#include "support/memory_platform.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel::testing::text_arrows {

using korvel::testing::FakeHttpServer;
using korvel::testing::FakeRequest;
using korvel::testing::FakeResponse;
using korvel::testing::PendingTask;
using korvel::testing::runTask;
using korvel::testing::TestCertificate;

inline constexpr const char* kKey = "test-key-0";
inline const std::string kGeminiPath = "/v1beta/models/gemini-3.8-flash:generateContent";

// The buffer has to be open for writing before save can encode into it.
inline QByteArray png(int width, int height, QColor colour) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Data that does not decode leaves a null image of size 0 by 0, so a size comparison fails instead
// of throwing.
inline QSize imageSize(const std::string& base64) {
  QImage image;
  image.loadFromData(QByteArray::fromBase64(QByteArray::fromStdString(base64)));
  return image.size();
}

// The model's answer travels as text inside the envelope, so it is dumped to a string here and has
// to be parsed a second time by the reader.
inline std::string geminiReply(const Json& object) {
  return Json{{"candidates", Json::array({Json{{"content", {{"parts", Json::array({Json{{"text", object.dump()}}})}}},
                                               {"finishReason", "STOP"}}})},
              {"usageMetadata", {{"promptTokenCount", 10}}}}
      .dump();
}

inline std::string openAiReply(const Json& object) {
  return Json{{"status", "completed"},
              {"output", Json::array({Json{{"type", "message"},
                                           {"content", Json::array({Json{{"type", "output_text"}, {"text", object.dump()}}})}}})},
              {"usage", Json::object()}}
      .dump();
}

// Both answers name no photo. Version 2 also states its coordinate space, and a Gemini replan,
// which asks for corners, refuses this one.
inline const Json kEmptyV2{{"feature_map_version", 2}, {"coordinate_space", "normalized_1000"}, {"slides", Json::array()}};
inline const Json kEmptyClassic{{"slides", Json::array()}};

inline Json slide(const char* id, const char* title) {
  return Json{{"id", id}, {"asset", std::string("assets/proj-7/") + id + ".png"}, {"status", "complete"}, {"title", title}};
}

// "proj-7": four finished photos, s1 larger than the analysis box; three references of which one is
// missing and one is a selected photo.
inline Json project() {
  // missing.png is never stored and s1.png is also a slide, so ref.png is the one reference left
  // as evidence when s1 is selected.
  return Json{{"id", "proj-7"},
              {"product", {{"title", "Bright Cola drink"}, {"description", "Sparkling cola. 12 cans."}, {"seller", "Fizz Co"}}},
              {"variant", {{"name", "Cherry"}}},
              {"scene", "Kitchen / food"},
              {"references", Json::array({"assets/proj-7/missing.png", "assets/proj-7/s1.png", "assets/proj-7/ref.png"})},
              {"slides", Json::array({slide("s1", "Hero"), slide("s2", "In hand"), slide("s3", "Label"), slide("s4", "Pour")})}};
}

// With nullopt both placement keys stay out of the request, which makes it a classic run.
inline Json plan(std::vector<std::string> ids, std::optional<std::string> algorithm = "feature_map_v2") {
  Json out{{"request_id", "req-1"}, {"slide_ids", ids}};
  if (algorithm) {
    out["placement_version"] = 2;
    out["placement_algorithm"] = *algorithm;
  }
  return out;
}

// Members are built in the order declared, so the certificate and the answer functions must stay
// above the servers that use them.
class TextArrowsRunTest : public ::testing::Test {
 protected:
  testing::ScopedMemoryPlatform platform;
  QTemporaryDir dir;
  QTemporaryDir assets;
  TestCertificate certificate = TestCertificate::issuedFor({kGeminiHost, kOpenAiHost});
  std::function<FakeResponse(const FakeRequest&)> geminiAnswer = [](const FakeRequest&) {
    return FakeResponse::json(geminiReply(kEmptyV2));
  };
  std::function<FakeResponse(const FakeRequest&)> openAiAnswer = [](const FakeRequest&) {
    return FakeResponse::json(openAiReply(kEmptyV2));
  };
  // The lambda calls through the member instead of copying it, so a function assigned later
  // answers the next request.
  FakeHttpServer gemini{[this](const FakeRequest& r) { return geminiAnswer(r); }, certificate};
  FakeHttpServer openai{[this](const FakeRequest& r) { return openAiAnswer(r); }, certificate};
  std::shared_ptr<BackgroundCoordinator> coordinator = std::make_shared<BackgroundCoordinator>();
  std::shared_ptr<MobileKorvel> library;

  void SetUp() override {
    HttpClientOptions options;
    options.trustedRootPem = certificate.authorityPem;
    options.connectTo = {std::string(kGeminiHost) + ":443:127.0.0.1:" + std::to_string(gemini.port()),
                         std::string(kOpenAiHost) + ":443:127.0.0.1:" + std::to_string(openai.port())};
    MobileKorvel::setProviderClientOptionsForTests(options);
    BackgroundGeneration::overrideCoordinator(coordinator);
    MobileKorvel::resetForTests();
    library = runTask(MobileKorvel::open(dir.path(), Json::object()));
    library->credentials = Json{{"gemini", kKey}, {"openai", kKey}};

    // The application's overlay rules and examples, in a folder the test may change.
    QDir(assets.path()).mkpath("overlay_examples");
    // QFile::copy creates no folders, so the examples folder has to exist before its files are
    // copied.
    QFile::copy(assetPath("overlay_spec.json"), assets.filePath("overlay_spec.json"));
    for (const QString& name : QDir(assetPath("overlay_examples")).entryList(QDir::Files)) {
      QFile::copy(assetPath("overlay_examples/" + name), assets.filePath("overlay_examples/" + name));
    }
    library->applicationAssets = assets.path();

    const QColor colours[] = {QColor(200, 40, 40), QColor(40, 200, 40), QColor(40, 40, 200), QColor(200, 200, 40)};
    // At 1200 by 2000 this photo is scaled down in a run, while the 90 by 160 ones keep their
    // size.
    runTask(library->storeAsset("assets/proj-7/s1.png", png(1200, 2000, colours[0])));
    for (int i = 2; i <= 4; ++i) {
      runTask(library->storeAsset("assets/proj-7/s" + std::to_string(i) + ".png", png(90, 160, colours[i - 1])));
    }
    runTask(library->storeAsset("assets/proj-7/ref.png", png(300, 300, Qt::white)));
  }

  void TearDown() override {
    // The fixture gives up its own reference first; the static overrides would otherwise outlast
    // this test.
    library.reset();
    MobileKorvel::resetForTests();
    MobileKorvel::setProviderClientOptionsForTests(std::nullopt);
    BackgroundGeneration::overrideCoordinator(nullptr);
  }

  // Adds up both servers, so zero means that neither provider was called.
  std::size_t sent() const { return gemini.requests().size() + openai.requests().size(); }

  Json run(Json record, Json request) { return runTask(library->suggestPhotoCallouts(std::move(record), std::move(request))); }

  // Returns an empty text when the run succeeds, so a check for a message fails then. Other
  // exception types pass through to the test.
  std::string failure(Json record, Json request) {
    try {
      run(std::move(record), std::move(request));
    } catch (const ApiException& e) {
      return e.message();
    } catch (const FormatException& e) {
      return e.message();
    }
    return "";
  }

  // Needs at least one received request, because back() on an empty list is undefined.
  Json lastBody(const FakeHttpServer& server) const { return Json::parse(server.requests().back().body.toStdString()); }
};

}  // namespace korvel::testing::text_arrows
