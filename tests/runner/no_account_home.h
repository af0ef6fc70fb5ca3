#pragma once
// The App started as the executable starts it (DrivenApp) with `--without-account` on its command
// line: in place of the account gate the App's root view (Korvel.qml, the same composition root as
// for a signed-in user) builds its home without an account session, whose back-end choice opens the
// device library in the platform's documents folder and answers the Korvel API in process.
//
// The outside services are loopback fakes reached under their real host names:
//   - `gemini`: the text AI (shot plans, post copy, reference inspection, the Text & Arrows plan
//     from the seven demo photos) and the image AI (each prompt gets one of the seven demo photos as
//     a PNG, chosen from the prompt, so a prompt always gets the same picture);
//   - `service`: the product-data service (one product, "Everyday Canvas Tote");
//   - `photos`: the listing photos' host.
// Each counts what it was sent. The provider keys are stored as the App stores them: one JSON map
// in the keychain item "korvel-provider-credentials" of the service "Korvel".
//
// Use:
//   NoAccountHome app;                  // or NoAccountHome app(folder) to reuse a library folder
//   app.fakes.gemini.answer(...);       // change an answer before or during the road
//   ASSERT_NO_FATAL_FAILURE(app.open());  // the App starts; its window shows the loaded home of the device library
//   app.click(app.labelled("Create photo plan")); app.shoot("plan");
//   app.library()                       // the open MobileKorvel, to check what it saved
// A folder given to the constructor keeps the library between processes (a restart test, whose
// child reaches the parent's Gemini fake through the options it is given).

#include "driven_app.h"

#include "api/korvel_api.h"
#include "base/assets.h"
#include "base/json.h"
#include "device_backend/background_leases.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/provider_calls.h"
#include "device_backend/provider_credentials.h"
#include "base/json_values.h"
#include "shell/connection_adapters.h"
#include "shell/connection_controller.h"
#include "shell/ui/device_library_hooks.h"
#include "shell/ui/korvel_engine.h"
#include "views/ui/korvel_web_photo.h"
#include "support/demo_overlay_plans.h"
#include "support/fake_gemini.h"
#include "support/fake_http_server.h"
#include "support/render.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvel::testing {

inline constexpr const char* kRoadGeminiKey = "road-gemini-key";
inline constexpr const char* kRoadServiceKey = "road-service-key";
inline constexpr const char* kRoadProductTitle = "Everyday Canvas Tote";

// The seven demo photos, in the order the Text & Arrows fixture describes them.
inline const std::vector<QString>& demoPhotoNames() {
  static const std::vector<QString> names = {"bundle-intro",   "held-drink",    "label-nutrition", "pour-drink",
                                             "compact-camera", "feature-camera", "detail-tote"};
  return names;
}

inline QByteArray pngBytes(const QImage& image) {
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  image.save(&out, "PNG");
  return bytes;
}

// Demo photo `index` (0 to 6) as a 1080 x 1920 PNG, drawn once per process.
inline QByteArray demoPhotoPng(int index) {
  static std::map<int, QByteArray> made;
  auto& bytes = made[index];
  if (bytes.isEmpty()) {
    QImage image(assetPath("overlay_examples/" + demoPhotoNames()[std::size_t(index)] + ".jpg"));
    bytes = pngBytes(image.convertToFormat(QImage::Format_RGB32));
  }
  return bytes;
}

// The shot number a prompt names ("view 3"), else a number drawn from the whole prompt; 0 to 6.
inline int demoPhotoFor(const std::string& prompt) {
  const auto match = QRegularExpression(QStringLiteral("view (\\d+)")).match(QString::fromStdString(prompt));
  if (match.hasMatch()) return (match.captured(1).toInt() + 6) % 7;
  const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(prompt), QCryptographicHash::Sha256);
  return int(static_cast<unsigned char>(digest[0]) % 7);
}

// The loopback stand-ins for the services the device library calls, each counting its requests.
struct DeviceProviderFakes {
  using Json = FakeGemini::Json;

  FakeGemini gemini;
  TestCertificate serviceCertificate = TestCertificate::issuedFor({kProductServiceHost});
  TestCertificate photosCertificate = TestCertificate::issuedFor({"p16.tiktokcdn.com", "*.tiktokcdn.com"});
  std::map<std::string, int> serviceCalls;  // by path
  FakeHttpServer service{[this](const FakeRequest& r) { return answerService(r); }, serviceCertificate};
  FakeHttpServer photos{[](const FakeRequest& r) { return answerPhoto(r); }, photosCertificate};
  DeviceProviderFakes() {
    // The Text & Arrows plan request asks for the slides it names; nothing else lands in "other".
    gemini.answer(FakeGemini::Kind::other, textArrowsReply);
    gemini.answer(FakeGemini::Kind::references, inspectionReply);
    gemini.answer(FakeGemini::Kind::scenarios, plannedReply);
    gemini.answerRaw(FakeGemini::Kind::image, [](const Json& body) { return imageReply(body); });
  }

  // Set: the text and image AI is another process's fake, reached and trusted as these say.
  std::optional<HttpClientOptions> outsideGemini;

  // The provider client's options: every provider host to its fake, each fake's authority trusted.
  HttpClientOptions providerOptions() const {
    HttpClientOptions o;
    const std::string service = std::string(kProductServiceHost) + ":443:127.0.0.1:" + std::to_string(this->service.port());
    if (outsideGemini) {
      o.connectTo = outsideGemini->connectTo;
      o.connectTo.push_back(service);
      o.trustedRootPem = outsideGemini->trustedRootPem.value_or(QByteArray()) + serviceCertificate.authorityPem;
    } else {
      o.connectTo = {gemini.connectTo(), service};
      o.trustedRootPem = gemini.authorityPem() + serviceCertificate.authorityPem;
    }
    return o;
  }
  // The listing photos' client: every host to the photos fake.
  HttpClientOptions listingOptions() const {
    HttpClientOptions o;
    o.trustedRootPem = photosCertificate.authorityPem;
    o.connectTo = {"::127.0.0.1:" + std::to_string(photos.port())};
    return o;
  }
  int imagePosts() const { return gemini.posts(FakeGemini::Kind::image); }
  int planPosts() const { return gemini.posts(FakeGemini::Kind::scenarios); }
  int textArrowsPosts() const { return gemini.posts(FakeGemini::Kind::other); }

  FakeResponse answerService(const FakeRequest& request) {
    const std::string path = request.path.toStdString();
    ++serviceCalls[path];
    if (request.header("x-api-key") != kRoadServiceKey) return FakeResponse::json("{}", 401);
    if (path == "/v1/tiktok/shop/search")
      return FakeResponse::json(R"({"products":[{"product_id":"1729","title":"Everyday Canvas Tote",)"
                                R"("seo_url":{"canonical_url":"https://www.tiktok.com/view/product/1729"}}],"has_more":false})");
    if (path == "/v1/tiktok/product")
      return FakeResponse::json(
          R"({"product_base":{"title":"Everyday Canvas Tote","desc":"A heavy cotton canvas tote with stitched handles.",)"
          R"("images":["https://p16.tiktokcdn.com/tote-front.png","https://p16.tiktokcdn.com/tote-side.png"]}})");
    return FakeResponse::json("{}", 404);
  }
  static FakeResponse answerPhoto(const FakeRequest& request) {
    if (request.path != "/tote-front.png" && request.path != "/tote-side.png") return FakeResponse::json("{}", 404);
    FakeResponse response;
    response.headers.emplace_back("Content-Type", "image/png");
    QImage image(assetPath("overlay_examples/detail-tote.jpg"));
    if (request.path == "/tote-side.png") image = image.mirrored(true, false);
    response.body = pngBytes(image.scaled(540, 960).convertToFormat(QImage::Format_RGB32));
    return response;
  }
  // Every candidate numbered once, the first the front identity.
  static Json inspectionReply(const Json& body) {
    const Json context = Json::parse(body["contents"][0]["parts"][0]["text"].get<std::string>());
    Json images = Json::array();
    for (std::int64_t i = 1; i <= context["image_count"].get<std::int64_t>(); ++i)
      images.push_back(Json{{"image", i}, {"view", i == 1 ? "front" : "side"}, {"match", "same"},
                            {"confidence", "high"}, {"duplicate_of", 0}, {"description", "The canvas tote."},
                            {"components", Json::array()}, {"component_match", "same"}});
    return Json{{"images", images}};
  }
  // One shot per alias the plan asks for, numbered: shot n's prompt names "view n".
  static Json plannedReply(const Json& body) {
    const Json& aliases =
        body["generationConfig"]["responseFormat"]["properties"]["shots"]["items"]["properties"]["slide_id"]["enum"];
    Json shots = Json::array();
    for (std::size_t i = 0; i < aliases.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      shots.push_back(Json{{"slide_id", aliases[i]},
                           {"title", "Tote shot " + n},
                           {"direction", "The canvas tote on a bench, view " + n},
                           {"subject", "The canvas tote"},
                           {"action", "Resting on a bench"},
                           {"angle", "Eye level"},
                           {"setting", "Park bench " + n},
                           {"evidence_note", "Front print"},
                           {"role", i == 0 ? "establish" : "use"},
                           {"framing", i == 0 || i + 1 == aliases.size() ? "wide" : "medium"},
                           {"reference_images", Json::array({1})},
                           {"include_hands", false}});
    }
    return Json{{"shots", shots}};
  }
  // The plan of the photos a Text & Arrows request names, in its order: photo n of the slideshow
  // shows demo photo n (its prompt named "view n"), so its callouts come from that photo's fixture.
  // A landmark request (Text & Arrows V3 and V4, whose schema asks for briefs) gets the same
  // features as landmarks.
  static Json textArrowsReply(const Json& body) {
    const Json& properties = body["generationConfig"]["responseFormat"]["properties"];
    const Json& ids = properties["slides"]["items"]["properties"]["slide_id"]["enum"];
    if (properties.contains("briefs")) {
      std::vector<std::string> named;
      for (const Json& id : ids) named.push_back(id.get<std::string>());
      return Json::parse(demoLandmarkReply(named).dump());
    }
    const std::vector<PlannedPhoto> photos = demoPhotos();
    Json slides = Json::array();
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const PlannedPhoto& p = photos[i % photos.size()];
      auto callout = [](const std::string& caption, const korvel::Json& at, const korvel::Json& target) {
        Json t = Json::parse(target.dump());
        t["feature"] = caption;
        return Json{{"text", caption}, {"x", at["x"].get<double>()}, {"y", at["y"].get<double>()}, {"width", 0.34},
                    {"size", 0.05}, {"rotation", 0}, {"arrowWidth", 0.006}, {"arrow", nullptr}, {"target", t}};
      };
      slides.push_back(Json{{"slide_id", ids[i]},
                            {"callouts", Json::array({callout(p.caption1, p.at1, p.target1),
                                                      callout(p.caption2, p.at2, p.target2)})},
                            {"protected_regions", Json::parse(p.keepClear.dump())}});
    }
    return Json{{"slides", slides}};
  }
  static Json imageReply(const Json& body) {
    const QByteArray png = demoPhotoPng(demoPhotoFor(body.dump()));
    return Json{{"candidates",
                 {{{"content",
                    {{"parts",
                      {{{"inlineData", {{"mimeType", "image/png"}, {"data", png.toBase64().toStdString()}}}}}}}}}}},
                {"usageMetadata", {{"totalTokenCount", 1290}}}};
  }
};

// A request answered by `library` in this process, as a peer or the App sends it.
inline Json route(MobileKorvel& library, const std::string& method, const std::string& path,
                  LocalImageStore::Body body = Json::object(), std::optional<KorvelQuery> query = std::nullopt) {
  return runTask(library.request(method, path, std::move(body), std::move(query)));
}

// A slideshow of `count` imported photos on `library`; its id.
inline std::string importSlideshow(MobileKorvel& library, int count = 3, const std::string& requestId = "versions-tote") {
  route(library, "POST", "/network/products",
        Json{{"product",
              {{"id", "tote"},
               {"title", kRoadProductTitle},
               {"url", "https://www.tiktok.com/view/product/1729"},
               {"references", {"https://p16.tiktokcdn.com/tote-front.png"}},
               {"variants", Json::array()}}}});
  Json photos = Json::array();
  for (int s = 0; s < count; ++s) {
    QImage image(1080, 1920, QImage::Format_RGB32);
    image.fill(QColor(60 + 60 * s, 110, 190 - 40 * s));
    const QByteArray png = pngBytes(image);
    const std::string digest = QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex().toStdString();
    const Json stored = route(library, "PUT", "/network/assets/" + digest, png);
    photos.push_back(Json{{"asset", text(stored, "path")}, {"title", "Photo " + std::to_string(s + 1)}});
  }
  const Json project = route(library, "POST", "/projects/import-photos",
                             Json{{"request_id", requestId}, {"product_id", "tote"}, {"variant_id", ""},
                                  {"scene", "Park bench"}, {"scene_constraints", ""}, {"style", "Bright"},
                                  {"photos", std::move(photos)}});
  return text(project, "id");
}

// The window with a home built without an account session over the device library.
struct NoAccountHome : DrivenApp {
  DeviceProviderFakes fakes;
  std::shared_ptr<BackgroundCoordinator> coordinator = std::make_shared<BackgroundCoordinator>();
  QTemporaryDir ownFolder;
  QString folder;  // the platform's root: documents, cache and support folders live in it

  // `libraryRoot`: a folder kept between processes; empty: a temporary one. `gemini`: reach the
  // text and image AI of another process (a restart test's parent) instead of this one's fake.
  explicit NoAccountHome(const QString& libraryRoot = {}, std::optional<HttpClientOptions> gemini = std::nullopt)
      : DrivenApp(QStringList{QString::fromLatin1(kWithoutAccountOption)}, false) {
    clickSettleMs = 80;
    prefix = QStringLiteral("road");
    // What the App installs at its start, before any library opens: a test's own peer libraries,
    // made before the App starts, are built as another Korvel process would build them.
    installDeviceLibraryHooks();
    fakes.outsideGemini = std::move(gemini);
    folder = libraryRoot.isEmpty() ? ownFolder.path() : libraryRoot;
    auto rooted = std::make_shared<RootedStandardFolders>(folder);
    platform->folders = rooted;
    PlatformPlugins::instance().setFolders(rooted);
    storeCredentials(Json{{"gemini", kRoadGeminiKey}, {"scrape", kRoadServiceKey}});
    MobileKorvel::resetForTests();
    MobileKorvel::setProviderClientOptionsForTests(fakes.providerOptions());
    MobileKorvel::setContextHttpClient(HttpClient::create(fakes.listingOptions()));
    BackgroundGeneration::overrideCoordinator(coordinator);
  }
  ~NoAccountHome() {
    quitLibrary();
    MobileKorvel::setProviderClientOptionsForTests(std::nullopt);
    MobileKorvel::setContextHttpClient(nullptr);
    BackgroundGeneration::overrideCoordinator(nullptr);
  }
  // The home and its library go as at the end of the App's process.
  void quitLibrary() {
    if (auto held = MobileKorvel::instance()) runUntil([&] { return !held->working; }, 20000);
    quit();
    // The closed clients' transfers end before the process may.
    run(400);
    MobileKorvel::resetForTests();
  }
  // The App ends; the next open() starts it again with `options` on its command line, on the same
  // folders, preferences and keychain, and its library is read again from its folder, as by a new
  // process.
  void restartWith(QStringList options) {
    quitLibrary();
    MobileKorvel::setProviderClientOptionsForTests(fakes.providerOptions());
    MobileKorvel::setContextHttpClient(HttpClient::create(fakes.listingOptions()));
    arguments = std::move(options);
  }

  // The provider keys as the App keeps them: one JSON map in one keychain item.
  void storeCredentials(const Json& credentials) {
    runTask(platform->secureStore->write(QString::fromLatin1(kKorvelKeychainService),
                                         QString::fromLatin1(kProviderCredentialsItem),
                                         QByteArray::fromStdString(credentials.dump())));
  }

  // The App's start with `--without-account` (or what `arguments` holds), as the executable
  // parses it, and its home loaded over the device library.
  // `withLibrary` false: the home is not expected to open the device library (old requests block it).
  void open(bool withLibrary = true) {
    if (!window) startWindow();
    processEvents();
    ASSERT_TRUE(window->engine()->started());
    // The screens' listing photos come from the photos fake too.
    if (auto* web = dynamic_cast<KorvelWebPhotoProvider*>(
            window->engine()->qmlEngine()->imageProvider(QString::fromLatin1(kWebPhotoProviderId))))
      web->setClient(HttpClient::create(fakes.listingOptions()));
    ASSERT_TRUE(runUntil([&] { return rootState() != nullptr; }));
    ASSERT_TRUE(runUntil([&] { return rootState()->home() && rootState()->homeLoaded(); }, 20000));
    ASSERT_TRUE(runUntil([&] { return !named("startupOverlay") && !named("launchLayer"); }, 8000));
    ASSERT_TRUE(runUntil([&] { return !rootState()->home()->draftRestorePending(); }));
    if (!withLibrary) return;
    ASSERT_TRUE(runUntil([&] { return MobileKorvel::instance() != nullptr; }, 20000))
        << "the home opened no device library: " << rootState()->homeError().toStdString();
  }

  const HomeState& state() const { return rootState()->home()->state(); }
  std::shared_ptr<KorvelApi> api() const { return rootState()->home()->connectionController()->api(); }
  std::shared_ptr<MobileKorvel> library() const { return MobileKorvel::instance(); }
  // The unified library over the device's own and the linked peers, once the home opened it.
  std::shared_ptr<LinkedKorvel> unifiedLibrary() const {
    auto* adapter = dynamic_cast<LinkedKorvelLibrary*>(rootState()->home()->connectionController()->linked().get());
    return adapter ? adapter->library() : nullptr;
  }
  // The device library's id of the slideshow named `name`; empty when it is not there.
  std::string deviceProjectId(const std::string& name) const {
    auto held = library();
    if (!held) return {};
    for (const auto& [id, project] : field(held->state, "projects").items())
      if (fieldIsText(project, "name", name)) return id;
    return {};
  }
  // The saved back end of the home, as the connection settings leave it: `base` and its token.
  void rememberBackEnd(const std::string& base, const char* token) {
    ASSERT_TRUE(runTask(platform->preferences->setString(QStringLiteral("server"), QString::fromStdString(base))));
    runTask(platform->secureStore->write(kBackendTokenItem, QStringLiteral("korvel"), QByteArray(token)));
  }
  // The status the dashboard's header pill reads (the App's connection badge stands in its slot).
  QString dashboardStatus() const {
    QString status;
    findVisible(root(), [&](QQuickItem* item) {
      auto* view = item->property("view").value<QObject*>();
      if (view && view->property("syncStatus").isValid()) status = view->property("syncStatus").toString();
      return view != nullptr && view->property("syncStatus").isValid();
    });
    return status;
  }

  // Any visible item whose text contains `words`.
  QQuickItem* showing(const QString& words) const {
    return findVisible(root(), [&](QQuickItem* i) { return i->property("text").toString().contains(words); });
  }
  void type(const std::string& text) {
    for (char c : text) QTest::keyClick(window.get(), c);
    run(100);
  }
};

}  // namespace korvel::testing
