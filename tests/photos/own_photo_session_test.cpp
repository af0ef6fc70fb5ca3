/*
 * Checks two layers of a photo import: turning picked bytes into a 1080 by 1920 PNG, and keeping a
 * selection on disk until it is committed to the library. A session stages each prepared photo
 * under its digest and lists it in selection.json. Commit freezes the request in that manifest,
 * stores the product, uploads the photos the library lacks and then asks for the project. The
 * session tests put a logging wrapper in front of the library that can fail a call or lose or
 * rewrite its reply, and they reopen the same folder to play a restart. The request id ties
 * repeated attempts together.
 */
#include "photos/own_photo_session.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/file_system_exception.h"
#include "base/format_exception.h"
#include "base/json_values.h"
#include "device_backend/device_state.h"
#include "device_backend/mobile_korvel.h"
#include "own_photo_import/own_photo_import.h"

#include "own_photo_fixtures.h"
#include "support/async.h"
#include "support/memory_platform.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace korvel {
namespace {

using testing::runTask;

// Runs a step and returns its error text, or "" when nothing was thrown. The "other: " prefix
// keeps an exception of an unexpected type from passing a comparison just because its words match.
std::string failureOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const ApiException& e) {
    return e.message();
  } catch (const FormatException& e) {
    return e.message();
  } catch (const std::exception& e) {
    return std::string("other: ") + e.what();
  }
  return "";
}

// The format is forced to PNG, so output in another format, or none at all, gives a null image and
// fails the size checks.
QImage canvasOf(const QByteArray& png) {
  QImage image;
  image.loadFromData(png, "PNG");
  return image;
}

// Compares channel by channel and ignores alpha: with the default tolerance an expected 220
// accepts 214 to 226.
bool isShade(QRgb pixel, QRgb expected, int tolerance = 6) {
  return std::abs(qRed(pixel) - qRed(expected)) <= tolerance && std::abs(qGreen(pixel) - qGreen(expected)) <= tolerance &&
         std::abs(qBlue(pixel) - qBlue(expected)) <= tolerance;
}

TEST(PrepareOwnPhoto, TheWholePhotoIsContainedOverItsSoftBackground) {
  const QRgb red = qRgb(220, 30, 30);
  struct Case {
    const char* name;
    int width, height;
    QPoint band;  // a canvas point outside the photo; (-1, -1) when the photo covers the canvas
  };
  // How each photo fits 1080 by 1920: 450x800 scales by 2.4 and covers the canvas exactly.
  // 1600x900 scales by 0.675 to about 1080x608, which leaves bands above and below, so (540, 40)
  // lies outside it. 300x1920 already has the full height and stays 300 wide, which leaves x = 40
  // beside it.
  const Case cases[] = {{"nine by sixteen", 450, 800, {-1, -1}},
                        {"landscape", 1600, 900, {540, 40}},
                        {"tall", 300, 1920, {40, 960}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QImage photo(c.width, c.height, QImage::Format_RGB32);
    photo.fill(red);
    const QByteArray png = prepareOwnPhotoNow(testing::encodedImage(photo, "PNG"));
    const QImage canvas = canvasOf(png);
    ASSERT_EQ(canvas.size(), QSize(1080, 1920));
    EXPECT_TRUE(isShade(canvas.pixel(540, 960), red));
    if (c.band.x() < 0) {
      for (const QPoint corner : {QPoint(0, 0), QPoint(1079, 0), QPoint(0, 1919), QPoint(1079, 1919)})
        EXPECT_TRUE(isShade(canvas.pixel(corner), red)) << corner.x() << "," << corner.y();
    } else {
      // The band shows the photo's colour blurred and darkened: neither the photo nor the bare fill.
      const QRgb band = canvas.pixel(c.band);
      EXPECT_FALSE(isShade(band, red));
      EXPECT_FALSE(isShade(band, 0xFF242129));
      // The fill colour has 190 between red and green. Darkening narrows that gap, but a band made
      // from the photo must still be clearly red.
      EXPECT_GT(qRed(band), qGreen(band) + 60);
      EXPECT_LT(qRed(band), qRed(red));
    }
    // The digest names the photo: the same input gives the same bytes.
    EXPECT_EQ(prepareOwnPhotoNow(testing::encodedImage(photo, "PNG")), png);
  }
}

TEST(PrepareOwnPhoto, AHugeJpegIsDecodedScaledAndAccepted) {
  // This is exactly 100,000,000 pixels, the largest count accepted; the refusal cases below start
  // one pixel higher. Grayscale keeps the test's own image near 100 MB instead of the 400 MB of a
  // 32-bit format, and it is released before decoding starts.
  QImage big(10'000, 10'000, QImage::Format_Grayscale8);
  big.fill(140);
  const QByteArray jpeg = testing::encodedImage(big, "JPEG", 80);
  big = QImage();
  // The decode step already returns a reduced image, so the later steps never work on the full
  // 10,000 pixel square.
  EXPECT_EQ(own_photo_steps::decode(jpeg).size(), QSize(2160, 2160));
  EXPECT_EQ(canvasOf(prepareOwnPhotoNow(jpeg)).size(), QSize(1080, 1920));
}

TEST(PrepareOwnPhoto, RefusesWhatItCannotOrMustNotDecode) {
  struct Case {
    const char* name;
    QByteArray bytes;
    std::string message;
  };
  // The first case is 17 * 5,882,353 = 100,000,001 pixels, one more than the JPEG accepted above.
  // Its data is a header without pixels, so the answer has to come from the stated dimensions.
  // Empty input shares the message of a file that is too large, since both fail the check on the
  // byte count.
  const Case cases[] = {
      {"one pixel over the limit, from the header", testing::pngHeaderOnly(17, 5'882'353), own_photo_text::kDimensions},
      {"well over the limit", testing::pngHeaderOnly(10'001, 10'000), own_photo_text::kDimensions},
      {"an animated GIF", testing::animatedGif(), own_photo_text::kAnimated},
      {"an animated WebP", testing::animatedWebp(), own_photo_text::kAnimated},
      {"over 40 MiB", QByteArray(kMaxOwnPhotoFileBytes + 1, 'x'), own_photo_text::kTooLarge},
      {"empty", QByteArray(), own_photo_text::kTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failureOf([&] { prepareOwnPhotoNow(c.bytes); }), c.message);
  }
  // Bytes no decoder takes fail with the decoder's own words, never as a prepared photo.
  EXPECT_NE(failureOf([] { prepareOwnPhotoNow(QByteArray("not a photo")); }), "");
}

TEST(PrepareOwnPhoto, TheBlurKeepsAFlatAreaFlatAndSpreadsAnEdge) {
  // Black up to x = 29, grey 200 from x = 30. The outer columns are far from the edge and must
  // keep their exact values, so the blur may not fade at the image border. Taking 4 as the
  // standard deviation, the centre of pixel 29 lies 0.5 / 4 = 0.125 deviations before the edge and
  // gets about 45% of 200, which is 90; pixel 30 mirrors it with 110.
  QImage image(60, 10, QImage::Format_ARGB32_Premultiplied);
  image.fill(qRgb(0, 0, 0));
  for (int y = 0; y < 10; ++y)
    for (int x = 30; x < 60; ++x) image.setPixel(x, y, qRgb(200, 200, 200));
  const QImage blurred = own_photo_steps::gaussianBlur(image, 4);
  EXPECT_EQ(qRed(blurred.pixel(0, 5)), 0);
  EXPECT_EQ(qRed(blurred.pixel(59, 5)), 200);
  EXPECT_NEAR(qRed(blurred.pixel(29, 5)), 90, 15);
  EXPECT_NEAR(qRed(blurred.pixel(30, 5)), 110, 15);
}

TEST(OwnPhotoStaging, TheKeyNamesLibraryProductVariantAndBatch) {
  const std::string scope(64, 'a');
  // The plain key is pinned to the SHA-256 hex of the compact JSON array of scope, product and
  // variant, so a change in spacing or order of the parts shows here. The other keys only have to
  // differ from it.
  const QString plain = ownPhotoStagingKey(scope, "p1", "", false);
  EXPECT_EQ(plain, QString::fromLatin1(QCryptographicHash::hash(
                                            R"(["aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","p1",""])",
                                            QCryptographicHash::Sha256)
                                            .toHex()));
  EXPECT_NE(ownPhotoStagingKey(scope, "p1", "", true), plain);
  EXPECT_NE(ownPhotoStagingKey(scope, "p1", "v1", false), plain);
  EXPECT_NE(ownPhotoStagingKey(std::string(64, 'b'), "p1", "", false), plain);
}

// A session over a folder of its own, and the device library behind a logged store.
class OwnPhotoSessionTest : public ::testing::Test {
 protected:
  testing::ScopedMemoryPlatform platform;
  QTemporaryDir libraryDir;
  QTemporaryDir staging;
  std::shared_ptr<MobileKorvel> library;
  std::shared_ptr<testing::LoggedLibrary> logged;
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  Json settings{{"product_id", "p1"}, {"variant_id", ""}, {"scene", "Kitchen"},
                {"scene_constraints", ""}, {"style", "Bright"}};
  Json product{{"id", "p1"},
               {"title", "Lamp"},
               {"url", "https://www.tiktok.com/view/product/1"},
               {"references", {"https://p16.tiktokcdn.com/a.jpg"}},
               {"variants", Json::array()}};

  void SetUp() override {
    MobileKorvel::resetForTests();
    library = runTask(MobileKorvel::open(libraryDir.path(), Json::object()));
    logged = std::make_shared<testing::LoggedLibrary>(library);
    api->localStore = logged;
  }
  void TearDown() override {
    api->localStore.reset();
    logged.reset();
    library.reset();
    MobileKorvel::resetForTests();
  }

  QString folder() const { return staging.filePath("selection"); }
  // A null product means the fixture's own. The settings are read at the time of the call, so a
  // test can change them between two sessions over the same folder.
  std::shared_ptr<OwnPhotoSession> opened(Json withProduct = {}) {
    auto session = OwnPhotoSession::create(folder(), settings, withProduct.is_null() ? product : withProduct);
    runTask(session->open());
    return session;
  }
  // Plays a picked file that hands out at most limit bytes. The bytes live in the closure and the
  // coroutine reaches them through it, so the closure has to outlive the task it returns.
  static PickedPhotoRead picked(QByteArray bytes) {
    return [bytes](qint64 limit) -> Task<QByteArray> { co_return bytes.left(limit); };
  }
  // Returns false when the photo is already in the selection. Different shades give different
  // photos.
  static bool add(const std::shared_ptr<OwnPhotoSession>& session, int shade) {
    return runTask(session->add(picked(testing::photoFile(shade))));
  }
  QByteArray manifestBytes(const std::shared_ptr<OwnPhotoSession>& session) const {
    QFile file(session->manifest());
    file.open(QIODevice::ReadOnly);
    return file.readAll();
  }
  // Creates the folder first, since no session may have run yet, and replaces an existing manifest
  // because WriteOnly alone truncates. A failed ASSERT here leaves only this helper, not the test
  // that called it.
  void writeManifest(const Json& record) {
    QDir().mkpath(folder());
    QFile file(QDir(folder()).filePath("selection.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(record.dump()));
  }
  // Without a guard the library counts as unchanged throughout. Progress lines pile up in the
  // member over repeated commits of one test.
  Json commit(const std::shared_ptr<OwnPhotoSession>& session, std::function<bool()> isCurrent = {}) {
    if (!isCurrent) isCurrent = [] { return true; };
    return runTask(session->commit(api, isCurrent, [this](QString line) { progress.push_back(line); }));
  }
  std::string commitFailure(const std::shared_ptr<OwnPhotoSession>& session, std::function<bool()> isCurrent = {}) {
    return failureOf([&] { commit(session, std::move(isCurrent)); });
  }
  // Reads the library directly, so looking at the projects adds no entry to the call log.
  const Json& projects() const { return library->section(device_section::kProjects); }

  QStringList progress;
};

TEST_F(OwnPhotoSessionTest, ANewSelectionStartsARequestIdAndAnEmptyManifest) {
  auto session = opened();
  EXPECT_TRUE(QString::fromStdString(session->requestId()).contains(QRegularExpression("^photos-\\d+-[0-9a-f]{12}$")));
  // Opening alone has already written the manifest, which is how the request id survives until the
  // next open.
  const Json saved = Json::parse(manifestBytes(session).toStdString());
  EXPECT_EQ(saved, (Json{{"version", 1}, {"request_id", session->requestId()}, {"photos", Json::array()},
                         {"submitted", nullptr}}));
  // Opened again, the same selection.
  auto again = opened();
  EXPECT_EQ(again->requestId(), session->requestId());
}

TEST_F(OwnPhotoSessionTest, TheSameImageTwiceIsAddedOnce) {
  auto session = opened();
  EXPECT_TRUE(add(session, 10));
  const QByteArray before = manifestBytes(session);
  EXPECT_FALSE(add(session, 10));
  EXPECT_EQ(manifestBytes(session), before);
  ASSERT_EQ(session->photos().size(), 1u);
  EXPECT_TRUE(QFile::exists(session->file(session->photos()[0].digest)));
}

TEST_F(OwnPhotoSessionTest, ASelectionOverItsSizeCapRefusesTheNextPhoto) {
  auto session = opened();
  ASSERT_TRUE(add(session, 10));
  // The staged file grows (sparsely) to the cap: the next photo would pass it.
  QFile staged(session->file(session->photos()[0].digest));
  // Only 100 bytes are left under the cap, less than the next prepared photo needs. The growth
  // happens on disk behind the session's back, so the refusal shows that the total comes from the
  // staged files and not from a sum kept in memory.
  ASSERT_TRUE(staged.resize(kMaxOwnPhotoSelectionBytes - 100));
  const QByteArray before = manifestBytes(session);
  EXPECT_EQ(failureOf([&] { add(session, 20); }), own_photo_text::kSelectionTooLarge);
  EXPECT_EQ(manifestBytes(session), before);
  EXPECT_EQ(session->photos().size(), 1u);
}

TEST_F(OwnPhotoSessionTest, SaveSweepsOnlyUnlistedStagedPhotos) {
  auto session = opened();
  ASSERT_TRUE(add(session, 10));
  const QDir dir(folder());
  // The name has the form of a staged photo, 64 hex digits and .png, but no entry lists it.
  // notes.txt does not have that form and has to survive the sweep.
  const QString stray = dir.filePath(QString(64, QLatin1Char('a')) + ".png");
  const QString notes = dir.filePath("notes.txt");
  for (const QString& path : {stray, notes}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
  }
  runTask(session->save());
  EXPECT_FALSE(QFile::exists(stray));
  EXPECT_TRUE(QFile::exists(notes));
  EXPECT_TRUE(QFile::exists(session->file(session->photos()[0].digest)));
  EXPECT_FALSE(QFile::exists(dir.filePath("selection.tmp")));
}

TEST_F(OwnPhotoSessionTest, TitlesCountTheEntriesBeforeTheNewOne) {
  auto session = opened();
  for (int shade : {10, 20, 30}) ASSERT_TRUE(add(session, shade));
  auto photos = session->photos();
  const std::string removed = photos.front().digest;
  photos.erase(photos.begin());
  session->setPhotos(photos);
  runTask(session->save());
  EXPECT_FALSE(QFile::exists(session->file(removed)));
  ASSERT_TRUE(add(session, 40));
  // After the removal the list holds "Photo 2" and "Photo 3", so the new entry becomes number 2 +
  // 1 = 3 and the title occurs twice. Titles are therefore no identity; the digest is.
  EXPECT_EQ(session->photos().back().title, "Photo 3");
  EXPECT_EQ(session->photos()[1].title, "Photo 3");
}

TEST_F(OwnPhotoSessionTest, OpenRefusesASavedSelectionItCannotTrust) {
  const std::string digest(64, 'c');
  QDir().mkpath(folder());
  {
    // Neither a real PNG nor content that hashes to its name, yet the last open in this test
    // succeeds with it. Opening checks that the file is there; the bytes are compared with the
    // digest at commit, as the tampering test shows.
    QFile png(QDir(folder()).filePath(QString::fromStdString(digest) + ".png"));
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    png.write("png");
  }
  const Json one = Json::array({Json{{"digest", digest}, {"title", "Photo 1"}}});
  Json many = Json::array();
  for (int i = 0; i < 21; ++i) many.push_back(Json{{"digest", digest}, {"title", "Photo"}});
  // The product id is the one thing that does not fit the session, as the end of the test proves
  // by changing it to "p1" and opening the same request.
  Json request{{"request_id", "photos-1-abcdefabcdef"}, {"product_id", "p2"}, {"variant_id", ""},
               {"scene", "Kitchen"}, {"scene_constraints", ""}, {"style", "Bright"},
               {"photos", Json::array({Json{{"asset", "assets/network/" + digest + ".png"}, {"title", "Photo 1"}}})}};
  auto manifest = [](Json photos, Json submitted = nullptr) {
    return Json{{"version", 1}, {"request_id", "photos-1-abcdefabcdef"}, {"photos", std::move(photos)},
                {"submitted", std::move(submitted)}};
  };
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  // The message tells how far reading got: bad JSON, a wrong top-level shape, a refused header or
  // count, then a single bad entry. A digest becomes a file name, so "../../x" must be refused as
  // invalid and not reported as a missing file.
  const Case cases[] = {
      {"21 photos", manifest(many).dump(), own_photo_text::kOpenFailed},
      {"another version", Json{{"version", 2}, {"request_id", "photos-1-abcdefabcdef"}, {"photos", one}}.dump(),
       own_photo_text::kOpenFailed},
      {"a short request id", Json{{"version", 1}, {"request_id", "p-1"}, {"photos", one}}.dump(),
       own_photo_text::kOpenFailed},
      {"a missing photo", manifest(Json::array({Json{{"digest", std::string(64, 'd')}, {"title", "Photo 1"}}})).dump(),
       own_photo_text::kPhotoMissing},
      {"a title that is no text", manifest(Json::array({Json{{"digest", digest}, {"title", 3}}})).dump(),
       own_photo_text::kPhotoMissing},
      {"a digest that is no digest", manifest(Json::array({Json{{"digest", "../../x"}, {"title", "Photo 1"}}})).dump(),
       own_photo_text::kInvalid},
      {"a submitted request of another product", manifest(one, request).dump(), own_photo_text::kMismatch},
      {"not JSON", "{\"version\": 1,", "The saved photo selection is not valid JSON."},
      {"not a map", "[1]", "The saved photo selection is not a map."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile file(QDir(folder()).filePath("selection.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(c.text));
    file.close();
    auto session = OwnPhotoSession::create(folder(), settings, product);
    EXPECT_EQ(failureOf([&] { runTask(session->open()); }), c.message);
  }
  // The same request for this product opens, frozen.
  request["product_id"] = "p1";
  writeManifest(manifest(one, request));
  auto session = opened();
  ASSERT_TRUE(session->isSubmitted());
  EXPECT_TRUE(korvelValuesEqual(*session->submitted(), validatePhotoImport(request)));
}

TEST_F(OwnPhotoSessionTest, ACommitStoresProductPhotosAndTheProjectInOrder) {
  auto session = opened();
  ASSERT_TRUE(add(session, 10));
  ASSERT_TRUE(add(session, 20));
  const Json project = commit(session);
  const std::string id = session->requestId();
  EXPECT_EQ(project["id"], id);
  EXPECT_TRUE(korvelValuesEqual(project["photo_import"], *session->submitted()));
  const std::string d1 = session->photos()[0].digest, d2 = session->photos()[1].digest;
  // The product goes first because the project refers to it. The GET looks for a project left by
  // an earlier attempt, and the check tells which photos to upload; the import comes last, when
  // everything it names is stored.
  EXPECT_EQ(logged->calls, (std::vector<std::string>{"POST /network/products", "GET /projects/" + id,
                                                      "POST /network/assets/check", "PUT /network/assets/" + d1,
                                                      "PUT /network/assets/" + d2, "POST /projects/import-photos"}));
  EXPECT_EQ(progress, (QStringList{"Saving photo 1 of 2", "Saving photo 2 of 2", "Finishing your slideshow"}));
  EXPECT_EQ(projects().size(), 1u);
  ASSERT_TRUE(projects().contains(id));
  // The selection stays until the owner discards it.
  EXPECT_TRUE(QFile::exists(session->manifest()));
  runTask(session->discard());
  EXPECT_FALSE(QDir(folder()).exists());
}

TEST_F(OwnPhotoSessionTest, AGuardTurningFalseStopsTheCommitAndKeepsTheSelection) {
  // The guards in order: 1 before the freeze, 2 before the product, 3 before the read, 4 before
  // the check, 5 after it, 6 before and 7 after the upload of the one photo, 8 before the import.
  for (const int falseAt : {1, 2, 4, 7, 8}) {
    SCOPED_TRACE(falseAt);
    QDir(folder()).removeRecursively();
    logged->calls.clear();
    auto session = opened();
    // The library lives on through all turns, and a photo it already has is not uploaded again.
    // Turn 7 gets as far as uploading shade 17; if turn 8 used the same shade instead of 18, its
    // upload guards would drop out and the count would shift.
    ASSERT_TRUE(add(session, 10 + falseAt));
    int guards = 0;
    // With falseAt = 4, calls 1 to 3 answer true and the fourth stops the commit just before the
    // check.
    EXPECT_EQ(commitFailure(session, [&] { return ++guards < falseAt; }), own_photo_text::kLibraryChanged);
    EXPECT_EQ(logged->count("POST /projects/import-photos"), 0);
    // The selection is saved: frozen once the freeze ran, else still open for editing.
    auto reopened = opened();
    EXPECT_EQ(reopened->requestId(), session->requestId());
    EXPECT_EQ(reopened->photos(), session->photos());
    EXPECT_EQ(reopened->isSubmitted(), falseAt > 1);
  }
  EXPECT_EQ(projects().size(), 0u);
}

TEST_F(OwnPhotoSessionTest, ARetryAfterALostImportReplyFindsTheProject) {
  auto session = opened();
  ASSERT_TRUE(add(session, 10));
  // Unlike fail, lose lets the call reach the library and drops only the answer, so the project
  // exists although the commit reports an error.
  logged->lose = [](const std::string& call) { return call == "POST /projects/import-photos"; };
  EXPECT_EQ(commitFailure(session), "The reply was lost.");
  logged->lose = nullptr;
  logged->calls.clear();
  const Json project = commit(session);
  EXPECT_EQ(project["id"], session->requestId());
  // count matches by the start of the call, so "PUT " covers uploads of any digest. The GET alone
  // settles this retry.
  EXPECT_EQ(logged->count("PUT "), 0);
  EXPECT_EQ(logged->count("POST /projects/import-photos"), 0);
  EXPECT_EQ(logged->count("GET /projects/"), 1);
  EXPECT_EQ(projects().size(), 1u);
}

TEST_F(OwnPhotoSessionTest, ARetryAfterAFailedUploadSendsOnlyWhatIsMissing) {
  auto session = opened();
  for (int shade : {10, 20, 30}) ASSERT_TRUE(add(session, shade));
  const std::string second = session->photos()[1].digest;
  logged->fail = [second](const std::string& call) { return call == "PUT /network/assets/" + second; };
  EXPECT_EQ(commitFailure(session), "The connection dropped.");
  logged->fail = nullptr;
  logged->calls.clear();
  // The retry asks the library again which photos it lacks, so no record of finished uploads is
  // needed on this side.
  commit(session);
  // The first photo reached the library before the failure; the other two had not.
  EXPECT_EQ(logged->count("PUT /network/assets/" + session->photos()[0].digest), 0);
  EXPECT_EQ(logged->count("PUT /network/assets/" + second), 1);
  EXPECT_EQ(logged->count("PUT /network/assets/" + session->photos()[2].digest), 1);
  EXPECT_EQ(projects().size(), 1u);
}

TEST_F(OwnPhotoSessionTest, ATamperedStagedPhotoIsNotSent) {
  auto session = opened();
  ASSERT_TRUE(add(session, 10));
  QFile staged(session->file(session->photos()[0].digest));
  ASSERT_TRUE(staged.open(QIODevice::ReadWrite));
  // Overwrites bytes in place: the file is still there under its name, but its content no longer
  // hashes to the digest in that name.
  staged.seek(100);
  staged.write("tampered");
  staged.close();
  EXPECT_EQ(commitFailure(session), own_photo_text::kIncomplete);
  EXPECT_EQ(logged->count("PUT "), 0);
  EXPECT_EQ(projects().size(), 0u);
}

TEST_F(OwnPhotoSessionTest, ADemoProductIsNotPosted) {
  // The library knows the product from elsewhere; the demo's own record is never shared.
  runTask(library->request("POST", "/network/products", Json{{"product", product}}, std::nullopt));
  Json demo = product;
  demo["demo"] = true;
  auto session = opened(demo);
  ASSERT_TRUE(add(session, 10));
  commit(session);
  EXPECT_EQ(logged->count("POST /network/products"), 0);
  EXPECT_EQ(logged->count("POST /projects/import-photos"), 1);
  EXPECT_EQ(projects().size(), 1u);
}

TEST_F(OwnPhotoSessionTest, AFrozenSelectionReopensFrozenAfterARestart) {
  auto session = opened();
  ASSERT_TRUE(add(session, 10));
  // The check runs after the freeze, so this failure leaves a submitted request in the manifest
  // with nothing uploaded.
  logged->fail = [](const std::string& call) { return call == "POST /network/assets/check"; };
  EXPECT_EQ(commitFailure(session), "The connection dropped.");
  logged->fail = nullptr;
  const Json frozen = *session->submitted();
  session.reset();
  auto restarted = opened();
  EXPECT_EQ(restarted->requestId(), field(frozen, "request_id").get<std::string>());
  ASSERT_TRUE(restarted->isSubmitted());
  EXPECT_TRUE(korvelValuesEqual(*restarted->submitted(), frozen));
  // A frozen selection refuses more photos with the same message as a full one, although it holds
  // just one.
  EXPECT_EQ(failureOf([&] { add(restarted, 20); }), own_photo_text::kFull);
  // Later changes of the wizard do not reach it.
  settings["scene"] = "Garden";
  auto changed = opened();
  const Json project = commit(changed);
  EXPECT_EQ(project["scene"], "Kitchen");
}

TEST_F(OwnPhotoSessionTest, AReplyForOtherPhotosIsRefused) {
  auto session = opened();
  ASSERT_TRUE(add(session, 10));
  // The library has handled the call before the reply is altered, so the project is really stored.
  // That is why the second commit below gets an answer to its GET and can have that one altered
  // too.
  logged->rewrite = [](const std::string& call, Json& reply) {
    if (call == "POST /projects/import-photos") reply["photo_import"]["photos"] = Json::array();
  };
  EXPECT_EQ(commitFailure(session), own_photo_text::kDifferentPhotos);
  // The read of an earlier attempt is held to the same check.
  logged->rewrite = [](const std::string& call, Json& reply) {
    if (call.rfind("GET /projects/", 0) == 0) reply["id"] = "photos-someone-else";
  };
  EXPECT_EQ(commitFailure(session), own_photo_text::kDifferentPhotos);
}

}  // namespace
}  // namespace korvel
