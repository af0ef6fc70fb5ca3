// A whole new slideshow through the API client with the device library as its local store, on a
// real store: only the outside servers are fakes (a listing-photo host, Gemini for text and
// images). Create with automatic reference views, plan, generate every photo, the automatic
// copy, a quality review, a regenerated copy and two more photos; every POST sent again adds
// nothing. The stored photos are drawn as a contact sheet into the test output.
#include "api/korvel_api.h"
#include "base/http_client.h"
#include "base/json_values.h"
#include "device_backend/background_leases.h"
#include "device_backend/device_state.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/scenario_planning.h"
#include "device_backend/worker_job_steps.h"

#include "support/async.h"
#include "support/fake_gemini.h"
#include "support/fake_http_server.h"
#include "support/memory_platform.h"
#include "support/png_output.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace korvel {
namespace {

using testing::FakeGemini;
using testing::FakeHttpServer;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::runTask;
using testing::spinUntil;
using testing::TestCertificate;

QByteArray encodePng(const QImage& image) {
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  image.save(&out, "PNG");
  return bytes;
}

// The fill colour is the only difference between listing photos, and it gives each path its own
// bytes.
QImage listingPhoto(QColor colour) {
  QImage image(600, 800, QImage::Format_RGB32);
  image.fill(colour);
  QPainter painter(&image);
  painter.setBrush(QColor(240, 240, 230));
  painter.drawRoundedRect(QRect(220, 160, 160, 480), 40, 40);
  return image;
}

// A 1024 × 1024 photo in its own colour, with the shot title the prompt asked for.
QImage generatedPhoto(int n, const QString& title) {
  // Colours repeat after six photos: n = 0 takes the first, and n = 6 would take it again.
  static const QColor palette[] = {QColor(46, 110, 90), QColor(170, 80, 60), QColor(60, 90, 160),
                                   QColor(150, 120, 40), QColor(110, 60, 140), QColor(40, 130, 150)};
  QImage image(1024, 1024, QImage::Format_RGB32);
  image.fill(palette[n % 6]);
  QPainter painter(&image);
  painter.setPen(Qt::white);
  QFont font(QStringLiteral("Inter"));
  font.setPixelSize(64);
  painter.setFont(font);
  // The box leaves a 40 pixel margin on every side (40 + 944 + 40 = 1024), and long titles wrap
  // inside it.
  painter.drawText(QRect(40, 40, 944, 944), Qt::AlignCenter | Qt::TextWordWrap, title);
  return image;
}

// Builds the whole response envelope, because it is served through answerRaw; inspectionReply and
// plannedReply return just the inner JSON. The extra pair of braces around an object makes a
// one-element array, which candidates and parts both need. Dropping a pair would turn the list
// into a plain object.
Json imageReply(const QByteArray& png) {
  return Json{{"candidates",
               {{{"content",
                  {{"parts", {{{"inlineData", {{"mimeType", "image/png"}, {"data", png.toBase64().toStdString()}}}}}}}}}}},
              {"usageMetadata", {{"totalTokenCount", 1290}}}};
}

// Every candidate numbered once, the first the front identity.
Json inspectionReply(const Json& body) {
  // The first text part of the prompt is itself JSON, and its image_count decides how many entries
  // the reply holds. A prompt that no longer starts with JSON makes parse throw here.
  const Json context = Json::parse(body["contents"][0]["parts"][0]["text"].get<std::string>());
  const std::vector<std::string> views = {"front", "side", "back", "top", "detail"};
  Json images = Json::array();
  // Numbers start at 1 while the views are indexed from 0, so three candidates become front, side
  // and back, and a sixth would be front again.
  for (std::int64_t i = 1; i <= context["image_count"].get<std::int64_t>(); ++i)
    images.push_back(Json{{"image", i}, {"view", views[std::size_t(i - 1) % views.size()]}, {"match", "same"},
                          {"confidence", "high"}, {"duplicate_of", 0}, {"description", "The steel bottle."},
                          {"components", Json::array()}, {"component_match", "same"}});
  return Json{{"images", images}};
}

// Joins the API client to a real library in a temporary folder and sends the library's outside
// traffic to the two fakes. The order of the fields matters: dir reads root, and photos reads
// certificate and, on each request, listing, so those must be built first and destroyed later.
class NewSlideshowTest : public ::testing::Test {
 protected:
  testing::ScopedMemoryPlatform platform;
  QTemporaryDir root;
  QString dir = root.path() + "/library";
  FakeGemini gemini;
  // Used on both ends: the photo server presents this certificate, and SetUp trusts its authority.
  // The wildcard is needed because the listing addresses use a subdomain.
  TestCertificate certificate = TestCertificate::issuedFor({"photos.test", "*.photos.test"});
  // Looked up when a request arrives, so SetUp can fill it after the server has been constructed.
  // A path that is not in it is answered with 404.
  std::map<std::string, QByteArray> listing;  // by path
  FakeHttpServer photos{[this](const FakeRequest& request) {
                          auto found = listing.find(request.path.toStdString());
                          if (found == listing.end()) return FakeResponse::json("{}", 404);
                          FakeResponse response;
                          response.headers.emplace_back("Content-Type", "image/png");
                          response.body = found->second;
                          return response;
                        },
                        certificate};
  std::shared_ptr<BackgroundCoordinator> coordinator = std::make_shared<BackgroundCoordinator>();
  std::shared_ptr<MobileKorvel> library;
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  // Planning replies given so far; plannedReply puts the number in the titles, which shows later
  // which plan a slide came from.
  int plans = 0;
  // Photos drawn so far, counted from 0 to choose the palette colour.
  int images = 0;

  void SetUp() override {
    // Clears static state first, then sets the provider options, the HTTP client and the
    // coordinator before open, so the library runs against the fakes from its start. TearDown puts
    // the provider options and the coordinator back.
    MobileKorvel::resetForTests();
    MobileKorvel::setProviderClientOptionsForTests(gemini.clientOptions());
    HttpClientOptions options;
    options.trustedRootPem = certificate.authorityPem;
    // The two empty fields at the front match any host and port, as in curl's connect-to entries,
    // so requests for the listing hosts reach the local server while the certificate is still
    // checked against the original name.
    options.connectTo = {"::127.0.0.1:" + std::to_string(photos.port())};
    MobileKorvel::setContextHttpClient(HttpClient::create(options));
    BackgroundGeneration::overrideCoordinator(coordinator);

    listing["/main.png"] = encodePng(listingPhoto(QColor(200, 210, 220)));
    listing["/side.png"] = encodePng(listingPhoto(QColor(210, 200, 190)));
    listing["/back.png"] = encodePng(listingPhoto(QColor(190, 220, 200)));
    gemini.answer(FakeGemini::Kind::references, inspectionReply);
    gemini.answer(FakeGemini::Kind::scenarios, [this](const Json& body) { return plannedReply(body); });
    gemini.answerRaw(FakeGemini::Kind::image, [this](const Json& body) {
      const QString prompt = QString::fromStdString(body["contents"][0]["parts"][0]["text"].get<std::string>());
      // The title comes back out of the prompt text, which ties each drawn photo to its planned
      // shot. The capture ends at the first quote, so planned titles must not contain one. A
      // prompt without a title draws "?" and shows up on the contact sheet.
      const auto match = QRegularExpression(QStringLiteral("\"shot_title\":\"([^\"]*)\"")).match(prompt);
      return imageReply(encodePng(generatedPhoto(images++, match.hasMatch() ? match.captured(1) : QString("?"))));
    });

    library = runTask(MobileKorvel::open(dir, Json::object()));
    library->credentials = Json{{"gemini", "test-key"}};
    library->jobSteps = std::make_shared<WorkerJobSteps>();
    // The product's photos sit on a subdomain of this entry, so the run relies on it admitting
    // subdomains as well.
    library->referenceHosts = {"photos.test"};
    // From here on the client's posts are answered by the library, so its keys, job steps and
    // hosts are set before this.
    api->localStore = library;
  }
  void TearDown() override {
    // Background work may still use the library and the fakes, so it gets time to stop before
    // anything is released. The pointer is null when open failed in SetUp.
    if (library) spinUntil([&] { return !library->working; }, 20000);
    // The client shares ownership of the library, so its reference must go too before the reset
    // below can release it.
    api->localStore.reset();
    library.reset();
    MobileKorvel::resetForTests();
    MobileKorvel::setProviderClientOptionsForTests(std::nullopt);
    BackgroundGeneration::overrideCoordinator(nullptr);
  }

  // One planned shot per alias, titled by the plan and the shot.
  Json plannedReply(const Json& body) {
    // The allowed slide ids are read from the enum in the request's response schema, so the reply
    // names exactly the slides the planner asked about, in their order.
    const Json& aliases =
        body["generationConfig"]["responseFormat"]["properties"]["shots"]["items"]["properties"]["slide_id"]["enum"];
    // Counted before the titles are built, so the first plan is "Plan 1".
    ++plans;
    Json shots = Json::array();
    // With three aliases the first plan gives an establishing wide shot, a medium one and a
    // closing wide one. A later plan with two aliases gives two wide shots, both in the role
    // "use", because only the first plan may establish.
    for (std::size_t i = 0; i < aliases.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      shots.push_back(Json{{"slide_id", aliases[i]},
                           {"title", "Plan " + std::to_string(plans) + " shot " + n},
                           {"direction", "The steel bottle on the counter, view " + n},
                           {"subject", "The steel bottle"},
                           {"action", "Standing by a fruit bowl"},
                           {"angle", i == 0 ? "Eye level" : "High angle"},
                           {"setting", "Kitchen counter " + n},
                           {"evidence_note", "Front label"},
                           {"role", i == 0 && plans == 1 ? "establish" : "use"},
                           {"framing", i == 0 || i + 1 == aliases.size() ? "wide" : "medium"},
                           {"reference_images", Json::array({1})},
                           {"include_hands", false}});
    }
    return Json{{"shots", shots}};
  }

  Json post(const std::string& path, const Json& body) { return runTask(api->post(path, body)); }
  const Json& project(const std::string& id) { return library->project(id); }

  // Kinds with no requests are entered as 0, so the result can be compared with a full map and an
  // unexpected kind of request shows up under other.
  std::map<FakeGemini::Kind, int> counts() const {
    std::map<FakeGemini::Kind, int> n;
    for (auto kind : {FakeGemini::Kind::references, FakeGemini::Kind::scenarios, FakeGemini::Kind::image,
                      FakeGemini::Kind::copy, FakeGemini::Kind::quality, FakeGemini::Kind::other})
      n[kind] = gemini.posts(kind);
    return n;
  }

  // The stored photos side by side with their titles, then the copy and the review summary.
  QImage contactSheet(const Json& slideshow) {
    const Json& slides = slideshow["slides"];
    constexpr int kThumbW = 270, kThumbH = 480, kGap = 20;
    const int columns = int(slides.size());
    // Each column takes 290 pixels after the first gap, so five slides give a sheet 1470 wide.
    QImage sheet(kGap + columns * (kThumbW + kGap), 900, QImage::Format_RGB32);
    sheet.fill(QColor(250, 250, 248));
    QPainter painter(&sheet);
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(16);
    painter.setFont(font);
    for (int i = 0; i < columns; ++i) {
      const Json& slide = slides[std::size_t(i)];
      const QRect cell(kGap + i * (kThumbW + kGap), kGap, kThumbW, kThumbH);
      const std::string asset = text(slide, "asset");
      // A slide that is planned but has no photo yet has an empty asset and gets a grey cell.
      // Stored photos of 1080 × 1920 shrink by exactly four into the cell, so they are not
      // distorted.
      if (!asset.empty()) {
        painter.drawImage(cell, QImage(library->asset(asset)));
      } else {
        painter.fillRect(cell, QColor(225, 225, 225));
        painter.drawText(cell, Qt::AlignCenter, QStringLiteral("draft"));
      }
      painter.drawText(QRect(cell.left(), cell.bottom() + 8, kThumbW, 44), Qt::TextWordWrap,
                       QString::fromStdString(text(slide, "title")));
    }
    const Json& caption = field(slideshow, "caption");
    const QString copy = QString::fromStdString(text(caption, "title") + "\n" + text(caption, "description") +
                                                "\n\nReview: " + text(field(slideshow, "quality_review"), "summary"));
    painter.drawText(QRect(kGap, kThumbH + 100, sheet.width() - 2 * kGap, 280), Qt::TextWordWrap, copy);
    return sheet;
  }
};

TEST_F(NewSlideshowTest, CreatePlanGenerateCopyReviewRegenerateAndGrow) {
  library->mutableSection(device_section::kProducts)["shop-1"] =
      Json{{"id", "shop-1"},
           {"title", "Sage Steel Bottle"},
           {"description", "A 750 ml insulated steel bottle."},
           {"references",
            {"https://a.photos.test/main.png", "https://a.photos.test/side.png", "https://a.photos.test/back.png"}},
           {"variants", Json::array()},
           {"demo", false}};
  // The request id doubles as the project id: base is built from it before the project exists.
  const std::string id = "slideshow-0001";
  const std::string base = "/projects/" + id;
  std::vector<std::pair<std::string, Json>> sent;
  // Keeps each path and body for the replay at the end; a request made with plain post would be
  // left out of it.
  auto send = [&](const std::string& path, const Json& body) {
    sent.emplace_back(path, body);
    return post(path, body);
  };

  const Json created = send("/projects", Json{{"request_id", id},
                                              {"product_id", "shop-1"},
                                              {"scene", "Kitchen / food"},
                                              {"style", "Natural phone photography"},
                                              {"shots", Json::array({Json::object(), Json::object(), Json::object()})}});
  EXPECT_EQ(created["auto_reference_views"], true);
  EXPECT_EQ(created["reference_candidates"].size(), 3u);

  // Planning also analyses the listing photos, which is why the reference results are expected in
  // the same answer.
  const Json planned = send(base + "/scenarios/plan", Json{{"request_id", "plan-000001"}});
  ASSERT_EQ(planned["scenario_plan"]["status"], "complete") << planned["scenario_plan"].dump();
  EXPECT_EQ(planned["reference_analysis"]["status"], "complete");
  EXPECT_EQ(planned["references"].size(), 3u);

  Json slideIds = Json::array();
  for (const Json& slide : planned["slides"]) slideIds.push_back(slide["id"]);
  send(base + "/generate", Json{{"request_id", "photos-000001"}, {"slide_ids", slideIds}});
  // No request here asks for the copy; it follows the photos by itself, so the wait covers both
  // and then the end of background work.
  auto finished = [&] {
    return MobileKorvel::growthComplete(project(id)) && fieldIsText(project(id), "caption_status", "complete") &&
           !library->working;
  };
  ASSERT_TRUE(spinUntil(finished, 90000)) << project(id).dump();
  // The fake returns 1024 × 1024 photos, so this size shows that they were brought to the canvas
  // before being stored. An unreadable file loads as an empty image and fails too.
  for (const Json& slide : project(id)["slides"]) EXPECT_EQ(QImage(library->asset(text(slide, "asset"))).size(), QSize(1080, 1920));

  send(base + "/quality", Json{{"request_id", "review-000001"}});
  ASSERT_TRUE(spinUntil([&] { return fieldIsText(project(id)["quality_review"], "status", "complete") && !library->working; },
                        60000))
      << project(id)["quality_review"].dump();

  // Taken by value, because project returns a reference into the library's own state.
  const Json photographed = project(id);
  const Json copy = send(base + "/regenerate-copy", Json{{"request_id", "regenerated-01"}});
  EXPECT_EQ(copy["source_project_id"], id);
  // The stored fingerprint is compared with one computed from the new project itself, so a plan
  // carried over without matching its new record fails here.
  EXPECT_EQ(copy["scenario_plan"]["fingerprint"], ScenarioPlanning::fingerprint(copy, ScenarioPlanning::spec()));
  EXPECT_EQ(copy["references"], photographed["references"]);

  const Json grown =
      send(base + "/additional-photos", Json{{"request_id", "more-photos-01"}, {"count", 2}, {"prompt", "Two picnic scenes"}});
  ASSERT_EQ(grown["expansion"]["status"], "complete") << grown["expansion"].dump();
  ASSERT_EQ(grown["slides"].size(), 5u);
  // Index 3 is the first added slide: the three existing slides stay in front, and the new titles
  // come from the second plan.
  EXPECT_EQ(grown["slides"][3]["title"], "Plan 2 shot 1");
  EXPECT_EQ(grown["scenario_plan"]["shots"].size(), 5u);
  EXPECT_EQ(grown["scenario_plan"]["fingerprint"], ScenarioPlanning::fingerprint(grown, ScenarioPlanning::spec()));

  // Two plans are the first one and the one for the added photos. Images stay at 3 because the two
  // added slides are planned but not generated, and the regenerated copy asks for nothing.
  const std::map<FakeGemini::Kind, int> expected = {
      {FakeGemini::Kind::references, 1}, {FakeGemini::Kind::scenarios, 2}, {FakeGemini::Kind::image, 3},
      {FakeGemini::Kind::copy, 1},       {FakeGemini::Kind::quality, 1},   {FakeGemini::Kind::other, 0}};
  EXPECT_EQ(counts(), expected);
  EXPECT_EQ(photos.requests().size(), 3u);

  // Every request again, with its own request id: nothing new is asked of any server.
  for (const auto& [path, body] : sent) {
    SCOPED_TRACE(path);
    // Uses post instead of send, which would append to the vector being iterated.
    post(path, body);
  }
  // Late background work may not have started when the last post returns. Without this pause the
  // wait below could see an idle library and pass too early.
  testing::spin(300);
  ASSERT_TRUE(spinUntil([&] { return !library->working; }, 20000));
  EXPECT_EQ(counts(), expected);
  EXPECT_EQ(photos.requests().size(), 3u);
  EXPECT_EQ(library->section(device_section::kProjects).size(), 2u);
  // Reads the state back from disk, so the comparison covers what was saved and not just what is
  // in memory.
  EXPECT_TRUE(korvelJsonValuesEqual(readKorvelState(dir)["projects"][id], project(id)));

  const QString sheet = testing::savePng(contactSheet(project(id)), QStringLiteral("new_slideshow_contact_sheet.png"));
  std::printf("contact sheet: %s\n", qPrintable(sheet));
}

}  // namespace
}  // namespace korvel
