// The creation road on this device: the wizard's controllers over the API client whose local
// store is a real device library, with the product-data service, the listing photos' host and the
// AI provider as loopback HTTPS fakes. Search, detail, confirm, scene, create, plan and "Create
// photos": one stored image submission and one image request per slide; the review shows them.
#include "api/korvel_api.h"
#include "base/canonical_json.h"
#include "base/http_client.h"
#include "base/korvel_path.h"
#include "base/text_units.h"
#include "creation/create_request.h"
#include "creation/creation_draft.h"
#include "creation/creation_starts.h"
#include "creation/desktop_scene.h"
#include "creation/desktop_discover.h"
#include "creation/generation_submissions.h"
#include "creation/product_detail.h"
#include "creation/workflow_page.h"
#include "device_backend/background_leases.h"
#include "device_backend/device_state.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/provider_calls.h"
#include "device_backend/worker_job_steps.h"
#include "review/review_screen.h"

#include "creation/fake_creation_host.h"
#include "review/fake_review_host.h"
#include "support/async.h"
#include "support/fake_gemini.h"
#include "support/fake_http_server.h"
#include "support/memory_platform.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace korvel {
namespace {

using testing::FakeGemini;
using testing::FakeHttpServer;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::runTask;
using testing::spinUntil;
using testing::TestCertificate;

// Shared by both ends of the service call: SetUp stores it as the library's "scrape" credential,
// and answerService answers 401 when the x-api-key header differs from it.
constexpr const char* kServiceKey = "road-service-key";

// The buffer writes into the local array, so `bytes` holds the encoded PNG once save returns.
// Callers vary the colour to get pictures with different content.
QByteArray pngOf(QColor colour, QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  image.save(&out, "PNG");
  return bytes;
}

// The create's outside over the same client, counting its POSTs by path.
class RoadRequestsPort final : public CreationRequestsPort {
 public:
  // The ledger is held as a raw pointer, so it must outlive the port; the test declares it first
  // for that reason.
  RoadRequestsPort(std::shared_ptr<KorvelApi> client, GenerationSubmissions* submissions)
      : api(std::move(client)), submissionsLedger(submissions) {}
  // Built from the client's current fields on each call, so a later change of base, fingerprint or
  // workspace shows at the next call.
  ConnectionTriple connection() const override { return {api->base, api->fingerprint, api->workspace}; }
  OwnPhotoIdentity ownPhotoIdentity() const override { return {api->workspace, api->localStore.get(), {}, false}; }
  bool compositionV2() const override { return false; }
  Task<> ensureCompositionSupport(Json) override { co_return; }
  Task<Json> post(std::string path, Json body) override {
    // Counted before the request is made, so a post that fails counts too. It must also come
    // before the next line, which moves `path` away.
    ++posts[path];
    auto posting = api->post(std::move(path), std::move(body));
    Json reply = co_await std::move(posting);
    co_return reply;
  }
  void recordProjectMilestones(const Json&) override {}
  Task<> addBatch(Json, QString) override { co_return; }
  // An empty result means that nothing was imported; this road uses listing photos, not the user's
  // own.
  Task<std::optional<Json>> importOwnPhotos(Json, Json, std::function<bool()>) override { co_return std::nullopt; }
  void requestNetworkSync() override {}
  GenerationSubmissions* ledger() override { return submissionsLedger; }

  std::shared_ptr<KorvelApi> api;
  GenerationSubmissions* submissionsLedger;
  // Posts made through this port, by path. A request sent straight through `api` is not counted
  // here.
  std::map<std::string, int> posts;
};

// Every candidate numbered once, the first the front identity.
Json inspectionReply(const Json& body) {
  // The first text part of the prompt is itself a JSON document, so it is parsed a second time to
  // reach image_count. A prompt whose first part is plain text would fail here.
  const Json context = Json::parse(body["contents"][0]["parts"][0]["text"].get<std::string>());
  Json images = Json::array();
  // Images are numbered from 1 and the bound is inclusive: an image_count of 2 gives image 1 as
  // "front" and image 2 as "side", both matching the product and neither a duplicate.
  for (std::int64_t i = 1; i <= context["image_count"].get<std::int64_t>(); ++i)
    images.push_back(Json{{"image", i}, {"view", i == 1 ? "front" : "side"}, {"match", "same"},
                          {"confidence", "high"}, {"duplicate_of", 0}, {"description", "The canvas tote."},
                          {"components", Json::array()}, {"component_match", "same"}});
  return Json{{"images", images}};
}

// One shot per alias the plan asks for.
Json plannedReply(const Json& body) {
  // The aliases come from the slide_id enum in the response schema the request carries, so the
  // reply uses exactly the ids the request allows, in their order, whatever the number of slides.
  const Json& aliases =
      body["generationConfig"]["responseFormat"]["properties"]["shots"]["items"]["properties"]["slide_id"]["enum"];
  Json shots = Json::array();
  for (std::size_t i = 0; i < aliases.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    // Role and framing depend on position. With three aliases the roles are establish, use, use
    // and the framings wide, medium, wide; the number in title, direction and setting keeps the
    // shots distinct. Each shot refers to image 1, which inspectionReply calls the front.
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

// Builds the whole provider envelope, candidates and usage included, because SetUp registers it
// through answerRaw. The picture travels as base64 text in inlineData.
Json imageReply(const QByteArray& png) {
  return Json{{"candidates",
               {{{"content",
                  {{"parts", {{{"inlineData", {{"mimeType", "image/png"}, {"data", png.toBase64().toStdString()}}}}}}}}}}},
              {"usageMetadata", {{"totalTokenCount", 1290}}}};
}

// Walks the tree depth first, parent before children, and appends to `out` without clearing it, so
// one list can gather several trees. Each view adds seven entries, blank ones included.
void collectTexts(const ReviewView& view, QStringList& out) {
  out << view.text << view.title;
  for (const char* key : {"text", "title", "subtitle", "pill", "stateText"}) out << view.data.value(key).toString();
  for (const auto& child : view.children) collectTexts(child, out);
}

// Matches a substring within one collected text, so words split across two views are not found. An
// empty `words` would match the first text and prove nothing.
bool showsText(const ReviewScreen& screen, const QString& words) {
  QStringList texts;
  for (const auto* blocks : {&screen.header, &screen.cards, &screen.footer, &screen.details})
    for (const auto& view : *blocks) collectTexts(view, texts);
  for (const QString& t : texts)
    if (t.contains(words)) return true;
  return false;
}

// Member order matters here. The certificates and the call counter are declared before the servers
// that use them, so they are built first and destroyed after those servers.
class DeviceRoadTest : public ::testing::Test {
 protected:
  testing::ScopedMemoryPlatform platform;
  QTemporaryDir root;
  FakeGemini gemini;
  TestCertificate serviceCertificate = TestCertificate::issuedFor({kProductServiceHost});
  // The listing's pictures sit on a.photos.test, which the wildcard name covers; "photos.test"
  // alone would not match that host.
  TestCertificate photosCertificate = TestCertificate::issuedFor({"photos.test", "*.photos.test"});
  std::map<std::string, int> serviceCalls;  // by path
  FakeHttpServer service{[this](const FakeRequest& request) { return answerService(request); }, serviceCertificate};
  // Serves two pictures and answers 404 to other paths. Their colours differ so that the front and
  // side files do not have identical bytes.
  FakeHttpServer photos{[](const FakeRequest& request) {
                          if (request.path != "/tote-front.png" && request.path != "/tote-side.png")
                            return FakeResponse::json("{}", 404);
                          FakeResponse response;
                          response.headers.emplace_back("Content-Type", "image/png");
                          response.body = pngOf(request.path == "/tote-front.png" ? QColor(200, 190, 170)
                                                                                  : QColor(180, 170, 150),
                                                QSize(600, 800));
                          return response;
                        },
                        photosCertificate};
  std::shared_ptr<BackgroundCoordinator> coordinator = std::make_shared<BackgroundCoordinator>();
  std::shared_ptr<MobileKorvel> library;
  // Has no local store until the end of SetUp, so requests that need the device library must wait
  // until then.
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  std::shared_ptr<testing::MemoryPreferenceStore> ledgerStore = std::make_shared<testing::MemoryPreferenceStore>();

  // The path is counted before the key is checked, so refused calls show in serviceCalls as well.
  // The counts of 1 in the test therefore also rule out a first try with a wrong key.
  FakeResponse answerService(const FakeRequest& request) {
    const std::string path = request.path.toStdString();
    ++serviceCalls[path];
    if (request.header("x-api-key") != kServiceKey) return FakeResponse::json("{}", 401);
    // One product and has_more false, so the search is complete after a single page.
    if (path == "/v1/tiktok/shop/search")
      return FakeResponse::json(R"({"products":[{"product_id":"1729","title":"Everyday Canvas Tote",)"
                                R"("seo_url":{"canonical_url":"https://www.tiktok.com/view/product/1729"}}],"has_more":false})");
    if (path == "/v1/tiktok/product")
      return FakeResponse::json(R"({"product_base":{"title":"Everyday Canvas Tote","desc":"A heavy cotton tote.",)"
                                R"("images":["https://a.photos.test/tote-front.png","https://a.photos.test/tote-side.png"]}})");
    return FakeResponse::json("{}", 404);
  }

  // The overrides are static and outlive a single test, so the reset comes first, and the client
  // options and coordinator are in place before the library is opened. TearDown takes them back.
  void SetUp() override {
    MobileKorvel::resetForTests();
    HttpClientOptions provider;
    provider.connectTo = {gemini.connectTo(),
                          std::string(kProductServiceHost) + ":443:127.0.0.1:" + std::to_string(service.port())};
    // Two authorities joined into one PEM bundle, since this one client talks to both the AI
    // provider and the product service.
    provider.trustedRootPem = gemini.authorityPem() + serviceCertificate.authorityPem;
    MobileKorvel::setProviderClientOptionsForTests(provider);
    HttpClientOptions listing;
    listing.trustedRootPem = photosCertificate.authorityPem;
    // The host and port to match are left empty, so the entry applies to whichever listing host is
    // asked for, a.photos.test included.
    listing.connectTo = {"::127.0.0.1:" + std::to_string(photos.port())};
    MobileKorvel::setContextHttpClient(HttpClient::create(listing));
    BackgroundGeneration::overrideCoordinator(coordinator);

    // These two handlers return just the model's JSON answer and go through answer; the image
    // handler supplies a full envelope and needs answerRaw.
    gemini.answer(FakeGemini::Kind::references, inspectionReply);
    gemini.answer(FakeGemini::Kind::scenarios, plannedReply);
    gemini.answerRaw(FakeGemini::Kind::image, [](const Json&) { return imageReply(pngOf(QColor(60, 110, 90), QSize(1024, 1024))); });

    library = runTask(MobileKorvel::open(root.path() + "/library", Json::object()));
    library->credentials = Json{{"gemini", "test-key"}, {"scrape", kServiceKey}};
    library->jobSteps = std::make_shared<WorkerJobSteps>();
    // Names the parent domain, while the product detail links to its subdomain a.photos.test.
    library->referenceHosts = {"photos.test"};
    // From here the client shares ownership of the library, which is why TearDown has to release
    // both pointers.
    api->localStore = library;
  }
  void TearDown() override {
    // Waits for running jobs before the library is released, because they still call the fake
    // servers this fixture owns. The check for null covers a SetUp that failed before the library
    // was opened.
    if (library) spinUntil([&] { return !library->working; }, 20000);
    api->localStore.reset();
    library.reset();
    MobileKorvel::resetForTests();
    MobileKorvel::setProviderClientOptionsForTests(std::nullopt);
    BackgroundGeneration::overrideCoordinator(nullptr);
  }
};

TEST_F(DeviceRoadTest, SearchToCreatePhotosOnTheDevice) {
  // The lambda keeps its own share of the preference store, so the store lives as long as the
  // ledger's callback does.
  GenerationSubmissions ledger(api, [s = ledgerStore] { return s; });
  // The home on this device, over the real client; every question is dismissed.
  testing::FakeCreationHost host;
  host.client = api;
  host.handler = true;
  host.layout = true;
  host.workspace = QStringLiteral("device-local");
  host.workspaceIdValue.reset();
  host.answer.complete(std::nullopt);
  // The device takes only ids of 8 characters or more, as it draws them.
  host.s.createId.clear();
  // The prefix alone is 8 characters long, so an id meets the minimum whatever suffix follows it.
  host.idPrefix = QStringLiteral("road-id-");
  RoadRequestsPort port(api, &ledger);
  CreationDiscovery discovery;
  CreationProduct product;
  CreationRequests requests;
  // Discovery and product point at each other, so both must exist before either is attached.
  discovery.attach(&host, &host.draft, &product);
  product.attach(&host, &host.draft, &discovery);
  requests.attach(&host, &host.draft, &host.starts, &port);

  // Search and the result's detail.
  discovery.changeText(QStringLiteral("tote"));
  runTask(discovery.discover());
  // Stops the test on a wrong count, because the next step indexes the first result.
  ASSERT_EQ(host.s.discoverResults.size(), 1u) << host.h.error.toStdString();
  discovery.select(host.s.discoverResults[0]);
  runTask(product.configureSelection());
  ASSERT_TRUE(host.h.error.isEmpty()) << host.h.error.toStdString();
  EXPECT_EQ(text(host.s.product, "title"), "Everyday Canvas Tote");
  EXPECT_EQ(host.s.stage, kProductStage);

  // Confirm, a scene, and the plan page.
  confirmProduct(host, host.draft);
  EXPECT_EQ(host.s.stage, kSceneStage);
  host.scenes.selectScene(2);
  host.scenes.nextScene();
  ASSERT_EQ(host.s.stage, kPlanStage);

  // Create: the saved project is planned on the device.
  runTask(requests.createProject());
  ASSERT_TRUE(host.h.error.isEmpty()) << host.h.error.toStdString();
  ASSERT_TRUE(host.s.project.is_object());
  EXPECT_EQ(text(field(host.s.project, "scenario_plan"), "status"), "complete") << host.s.project.dump();
  EXPECT_EQ(host.notices.back(), kPlanReadyText);
  const std::string id = textForm(field(host.s.project, "id"));
  const Json& slides = field(host.s.project, "slides");
  // Without slides the later checks would compare zero with zero and pass without a single photo
  // being made.
  ASSERT_FALSE(slides.empty());

  // "Create photos".
  std::vector<std::string> slideIds;
  // The ids are copied out because `slides` refers into host.s.project, which may be replaced
  // while the queue runs.
  for (const Json& slide : slides) slideIds.push_back(textForm(field(slide, "id")));
  runTask(requests.queue(slideIds));
  ASSERT_TRUE(host.h.error.isEmpty()) << host.h.error.toStdString();
  // Needs both conditions: the library can be idle before the work has started, and the last
  // request can be counted before its result is saved. The comparison is "at least" so that a
  // surplus request ends the wait and fails the exact check below.
  ASSERT_TRUE(spinUntil(
      [&] { return !library->working && gemini.posts(FakeGemini::Kind::image) >= int(slideIds.size()); }, 90000))
      << library->project(id).dump();
  // Gives a surplus image request time to arrive before the counts are compared.
  testing::spin(200);

  const Json& submissions = library->section(device_section::kImageSubmissions);
  ASSERT_EQ(submissions.size(), 1u) << submissions.dump();
  EXPECT_EQ(text(submissions.begin().value(), "project_id"), id);
  EXPECT_EQ(gemini.posts(FakeGemini::Kind::image), int(slideIds.size())) << "one image request per slide";
  EXPECT_EQ(gemini.posts(FakeGemini::Kind::scenarios), 1);
  EXPECT_EQ(serviceCalls["/v1/tiktok/shop/search"], 1);
  EXPECT_EQ(serviceCalls["/v1/tiktok/product"], 1);
  EXPECT_EQ(photos.requests().size(), 2u) << "each listing photo fetched once";
  // Both listing photos are inspected in a single request, so this is 1 although two files were
  // fetched.
  EXPECT_EQ(gemini.posts(FakeGemini::Kind::references), 1);
  EXPECT_EQ(port.posts["/projects"], 1);
  EXPECT_FALSE(ledger.pending(qtext(id))) << "confirmed and removed";

  // The identical request again, as a ledger killed while removing it would send it: no new jobs.
  const Json sentBody = parseJson(text(submissions.begin().value(), "body")).value_or(Json());
  ASSERT_EQ(text(sentBody, "request_id"), submissions.begin().key());
  // Goes to the client directly, past the port and its ledger, so the device library alone has to
  // recognise the repeated request_id.
  runTask(api->post(korvelPath({"projects", id, "generate"}), sentBody));
  // Spins first because the library may still look idle right after the post; a wrongly started
  // job needs time to show before the wait for idle.
  testing::spin(300);
  ASSERT_TRUE(spinUntil([&] { return !library->working; }, 20000));
  EXPECT_EQ(gemini.posts(FakeGemini::Kind::image), int(slideIds.size()));
  EXPECT_EQ(library->section(device_section::kImageSubmissions).size(), 1u);

  // The review reads the project back through the same client.
  auto review = std::make_shared<testing::FakeReviewHost>();
  // This is the creation side's copy of the project; refreshProject then reads the current one
  // through `read`, set below.
  review->home.project = host.s.project;
  review->home.stage = 4;
  review->home.connected = true;
  review->home.productFirstLayout = true;
  review->home.draftWorkspace = QStringLiteral("device-local");
  review->read = [client = api](std::string path) { return client->get(std::move(path)); };
  runTask(refreshProject(review));
  ASSERT_TRUE(review->home.error.isEmpty()) << review->home.error.toStdString();
  const ReviewScreen screen = reviewSlivers(*review, false, 800);
  ASSERT_EQ(screen.viewer.slides.size(), slideIds.size());
  for (const Json& slide : screen.viewer.slides) {
    EXPECT_EQ(text(slide, "status"), "complete") << slide.dump();
    EXPECT_FALSE(text(slide, "asset").empty());
  }
  // QString::arg replaces both %1 markers at once, so five slides give "5/5 photos saved · Ready
  // to review".
  const QString status = QStringLiteral("%1/%1 photos saved · Ready to review").arg(slideIds.size());
  EXPECT_TRUE(showsText(screen, status)) << status.toStdString();
}

}  // namespace
}  // namespace korvel
