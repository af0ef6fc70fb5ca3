/*
 * Posts imports of the user's own photos through the API client to an opened device library, and
 * checks the stored project, the refusals and their status codes. A test usually shares a product,
 * stages PNG bytes under names made from their digest, builds a body from those paths and then
 * posts it or captures its error. The request id becomes the id of the stored project, so a second
 * post with the same id meets the first record. A gate counts commits and can make the next ones
 * fail, and the last test leaves a post pending to store a project in the middle of it.
 */
#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "device_backend/device_state.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/mobile_korvel_probe.h"
#include "own_photo_import/own_photo_import.h"

#include "support/async.h"
#include "support/memory_platform.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace korvel {
namespace {

using testing::PendingTask;
using testing::runTask;

// Matched word for word against the library's errors. In these tests kDifferent comes with status
// 409, kMissing and kCanvas with 422, and kVariant with no status.
const char* const kDifferent =
    "This import is already saved with different photos. Open the saved slideshow or start a new import.";
const char* const kMissing = "An imported photo is missing or incomplete. Retry the saved import; no AI request was made.";
const char* const kCanvas = "An imported photo needs a 1080 × 1920 canvas.";
const char* const kVariant = "Confirm the product variant before importing photos.";

// The shade is the red channel: another shade gives other bytes and so another asset name, while
// the same shade and size give the same asset again.
QByteArray png(int shade, int width = 1080, int height = 1920) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(shade, 80, 160));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

std::string digestOf(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

// The library as the local store of a client, imports posted as the client posts them.
class OwnPhotoRouteTest : public ::testing::Test {
 protected:
  testing::ScopedMemoryPlatform platform;
  QTemporaryDir dir;
  std::shared_ptr<MobileKorvel> library;
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  // Staging photos or sharing a product may commit as well, so tests compare with a count taken
  // just before the import.
  int commits = 0;
  int failingCommits = 0;  // the next commits that fail

  void SetUp() override {
    MobileKorvel::resetForTests();
    library = runTask(MobileKorvel::open(dir.path(), Json::object()));
    api->localStore = library;
    std::function<Task<>()> gate = [this]() -> Task<> {
      // Counted before the failure check, so a failed commit counts too.
      ++commits;
      if (failingCommits > 0) {
        --failingCommits;
        // Thrown inside a coroutine, so it reaches whoever awaits the commit and not the code that
        // calls the gate.
        throw ApiException("The disk is full.");
      }
      co_return;
    };
    // Installed after open, so commits made while opening are neither counted nor failed.
    MobileKorvelProbe::gateCommits(*library, gate);
  }
  void TearDown() override {
    api->localStore.reset();
    library.reset();
    MobileKorvel::resetForTests();
  }

  // Uploads the photo as the client does; bytes the upload refuses are stored directly.
  std::string stage(const QByteArray& bytes) {
    const std::string digest = digestOf(bytes);
    const std::string path = "assets/network/" + digest + ".png";
    try {
      const Json stored = runTask(api->upload("/network/assets/" + digest, bytes));
      EXPECT_EQ(stored["path"], path);
    } catch (const ApiException&) {
      runTask(library->storeAsset(path, bytes));
    }
    return path;
  }

  void shareProduct(Json variants = Json::array()) {
    Json product{{"id", "p1"},
                 {"title", "Lamp"},
                 {"url", "https://www.tiktok.com/view/product/1"},
                 {"references", {"https://p16.tiktokcdn.com/a.jpg"}},
                 {"variants", std::move(variants)}};
    runTask(api->post("/network/products", Json{{"product", product}}));
  }

  // The request id is fixed, so two bodies from here address the same project unless a test
  // changes it. The product id is the one shareProduct stores.
  Json importOf(const std::vector<std::string>& assets, std::string variantId = "") {
    Json photos = Json::array();
    for (std::size_t i = 0; i < assets.size(); ++i)
      photos.push_back(Json{{"asset", assets[i]}, {"title", "Photo " + std::to_string(i + 1)}});
    return Json{{"request_id", "import-0001"}, {"product_id", "p1"}, {"variant_id", std::move(variantId)},
                {"scene", "Kitchen"},          {"scene_constraints", ""}, {"style", "Bright"},
                {"photos", std::move(photos)}};
  }

  Json post(const Json& body) { return runTask(api->post("/projects/import-photos", body)); }
  // An accepted import gives an empty message and no status, so a comparison with an expected
  // error fails instead of passing unnoticed.
  std::pair<std::string, std::optional<int>> refusal(const Json& body) {
    try {
      post(body);
      return {"", std::nullopt};
    } catch (const ApiException& e) {
      return {e.message(), e.statusCode()};
    }
  }
  const Json& projects() const { return library->section(device_section::kProjects); }
};

TEST_F(OwnPhotoRouteTest, TheSameImportAnswersOneStoredProject) {
  shareProduct();
  const Json body = importOf({stage(png(1)), stage(png(2))});
  const int before = commits;
  const Json first = post(body);
  EXPECT_EQ(commits, before + 1);
  // The product has no variants, so an empty variant id is accepted and this placeholder is
  // stored.
  EXPECT_EQ(first["variant"]["name"], "As pictured in the selected listing");
  EXPECT_EQ(first["variant"]["id"], "");
  EXPECT_EQ(first["slides"].size(), 2u);
  EXPECT_EQ(first["project_home"], (Json{{"id", library->sourceId()}, {"name", "Mac korvel"}, {"kind", "pc"}}));
  EXPECT_EQ(first["phone_owned"], true);
  EXPECT_EQ(projects().at("import-0001"), first);

  // The repeat is answered from the stored project, without another commit.
  EXPECT_EQ(post(body), first);
  EXPECT_EQ(commits, before + 1);
  EXPECT_EQ(projects().size(), 1u);

  // One changed title is enough to make it a different import, even though the photos are the
  // same.
  Json retitled = body;
  retitled["photos"][1]["title"] = "Other";
  EXPECT_EQ(refusal(retitled), std::make_pair(std::string(kDifferent), std::optional<int>(409)));
  EXPECT_EQ(projects().at("import-0001"), first);
}

TEST_F(OwnPhotoRouteTest, ProductAndVariantMustBeKnown) {
  const Json body = importOf({stage(png(1))});
  EXPECT_EQ(refusal(body).first, "Reload the selected product before importing photos.");
  shareProduct(Json::array({Json{{"id", "red"}, {"name", "Red"}}, Json{{"id", "blue"}, {"name", "Blue"}}}));
  // Once a product has variants, leaving the id empty is refused just like an unknown one.
  for (const char* variant : {"", "green"})
    EXPECT_EQ(refusal(importOf({stage(png(1))}, variant)), std::make_pair(std::string(kVariant), std::optional<int>()))
        << variant;
  EXPECT_TRUE(projects().empty());
  // The body carries only the id; the name comes from the stored product.
  EXPECT_EQ(post(importOf({stage(png(1))}, "blue"))["variant"], (Json{{"id", "blue"}, {"name", "Blue"}}));
}

TEST_F(OwnPhotoRouteTest, PhotosMustBeWholeAndOfTheCanvas) {
  shareProduct();
  const std::string good = stage(png(1));
  // The replacement also has the right canvas, so only comparing the bytes with the digest in the
  // name can reveal it.
  const std::string changed = stage(png(3));
  // The stored file no longer holds what its name says.
  runTask(library->storeAsset(changed, png(4)));
  struct Case {
    const char* why;
    std::string asset;
    const char* message;
  };
  // A PNG gives its width and height in bytes 16 to 23, so a 23-byte file ends one byte before the
  // height is complete and has no readable canvas.
  const Case cases[] = {
      {"landscape", stage(png(2, 1920, 1080)), kCanvas},
      {"23 bytes", stage(png(5).left(23)), kCanvas},
      {"changed bytes", changed, kMissing},
      {"never uploaded", "assets/network/" + std::string(64, 'e') + ".png", kMissing},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal(importOf({good, c.asset})), std::make_pair(std::string(c.message), std::optional<int>(422))) << c.why;
  }
  // A header of the canvas over bytes that do not decode: the decoder's own error.
  QByteArray broken = png(6).left(40);
  // Forty bytes hold the signature and the whole header chunk, which end at byte 33, so the size
  // reads correctly but the image data is cut off. The decoder's text is kept for the table of
  // orders below.
  const auto [message, status] = refusal(importOf({stage(broken)}));
  EXPECT_FALSE(message.empty());
  EXPECT_NE(message, kCanvas);
  EXPECT_FALSE(status.has_value());

  // Photos are checked several at a time, but the first photo in order that fails gives the failure.
  const std::string landscape = stage(png(2, 1920, 1080));
  const std::string missing = "assets/network/" + std::string(64, 'f') + ".png";
  const std::string undecodable = stage(broken);
  std::vector<std::string> g;
  for (int shade = 10; shade < 16; ++shade) g.push_back(stage(png(shade)));
  // The two lists of eight place failures at positions six to eight behind valid photos. In the
  // third list the undecodable photo comes before the landscape one, so its message wins; in the
  // fourth the landscape one comes first.
  const struct {
    std::vector<std::string> assets;
    std::string message;
  } orders[] = {
      {{good, landscape, missing}, kCanvas},
      {{good, missing, landscape}, kMissing},
      {{g[0], g[1], g[2], g[3], g[4], undecodable, landscape, missing}, message},
      {{g[0], g[1], g[2], g[3], g[4], g[5], landscape, undecodable}, kCanvas},
  };
  for (const auto& c : orders) EXPECT_EQ(refusal(importOf(c.assets)).first, c.message) << c.assets.size();
  EXPECT_TRUE(projects().empty());
}

TEST_F(OwnPhotoRouteTest, AFailedCommitLeavesNoProjectAndTheImportCanBePostedAgain) {
  shareProduct();
  const Json body = importOf({stage(png(1))});
  // Set after staging and sharing, so the single failure falls on the import's own commit.
  failingCommits = 1;
  EXPECT_EQ(refusal(body).first, "The disk is full.");
  EXPECT_FALSE(projects().contains("import-0001"));
  // The failure has been used up, so the same body now goes through under the same id.
  EXPECT_EQ(post(body)["id"], "import-0001");
  EXPECT_TRUE(projects().contains("import-0001"));
}

TEST_F(OwnPhotoRouteTest, SixPhotosGiveFiveReferencesAndSixSlides) {
  shareProduct();
  std::vector<std::string> assets;
  for (int i = 0; i < 6; ++i) assets.push_back(stage(png(10 + i)));
  const Json project = post(importOf(assets));
  // The sixth photo becomes a slide but not a reference.
  EXPECT_EQ(project["references"], Json(std::vector<std::string>(assets.begin(), assets.begin() + 5)));
  ASSERT_EQ(project["slides"].size(), 6u);
  EXPECT_EQ(project["slides"][5]["asset"], assets[5]);
  EXPECT_NE(project["slides"][0]["id"], project["slides"][1]["id"]);
}

TEST_F(OwnPhotoRouteTest, AProjectStoredWhileThePhotosAreCheckedWins) {
  shareProduct();
  const Json body = importOf({stage(png(1)), stage(png(2))});
  // The same import stored from a linked device during the checks: that record is the answer.
  PendingTask<Json> importing(api->post("/projects/import-photos", body));
  // The post must still be running here, or the project stored next would not arrive during the
  // checks.
  ASSERT_FALSE(importing.done());
  // The record carries the validated form of the same import, which is what makes it match
  // although its name differs and it has no slides.
  Json linked{{"id", "import-0001"}, {"name", "From the Mac"}, {"photo_import", validatePhotoImport(body)}};
  library->storeProject("import-0001", linked);
  ASSERT_TRUE(importing.waitDone());
  EXPECT_EQ(importing.value(), linked);
  EXPECT_EQ(projects().at("import-0001"), linked);

  // Stored from elsewhere during the checks, with other photos: the import refuses to replace it.
  Json other = body;
  other["request_id"] = "import-0002";
  PendingTask<Json> second(api->post("/projects/import-photos", other));
  ASSERT_FALSE(second.done());
  // This photo_import holds nothing but the request id, so it does not match the posted photos and
  // the import ends in a refusal.
  Json elsewhere{{"id", "import-0002"}, {"photo_import", {{"request_id", "import-0002"}}}, {"slides", Json::array()}};
  library->storeProject("import-0002", elsewhere);
  ASSERT_TRUE(second.waitDone());
  ASSERT_TRUE(second.failed());
  const auto error = second.errorAs<ApiException>();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message(), kDifferent);
  EXPECT_EQ(error->statusCode(), 409);
  EXPECT_EQ(projects().at("import-0002"), elsewhere);
}

}  // namespace
}  // namespace korvel
