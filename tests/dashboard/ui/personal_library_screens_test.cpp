// "Slideshows on this device" rendered offscreen over real library folders, for looking at: the
// spinner, the empty page, two cards with their covers, the error line and the storage dialog.
#include "dashboard/personal_library_page.h"

#include "support/async.h"
#include "support/render.h"
#include "support/scoped_time_zone.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace korvel::testing {
namespace {

// Creates the photo's folder first, because QImage::save makes no directories. A failed save is
// recorded as a test failure but returns only from this helper, so the calling test runs on.
void writePhoto(const QString& path, QColor color) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QImage image(540, 960, QImage::Format_RGB32);
  image.fill(color);
  QPainter painter(&image);
  painter.setBrush(Qt::white);
  painter.drawEllipse(QPointF(270, 480), 160, 160);
  // Painting ends here so that the image is complete and no longer held by the painter when it is
  // saved.
  painter.end();
  ASSERT_TRUE(image.save(path));
}

// Stores each body as one row exactly as given. It is bound as text and never parsed here, so a
// body that is not JSON reaches the page's own reader.
void writeLibrary(const QString& root, const std::vector<std::string>& projects) {
  QDir().mkpath(root);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(QDir(root).filePath("korvel.sqlite3").toUtf8().constData(), &db), SQLITE_OK);
  sqlite3_exec(db, "CREATE TABLE projects (body TEXT)", nullptr, nullptr, nullptr);
  for (const std::string& body : projects) {
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO projects VALUES (?)", -1, &insert, nullptr);
    // SQLITE_TRANSIENT has SQLite take its own copy of the text, and -1 has it read up to the
    // terminating null.
    sqlite3_bind_text(insert, 1, body.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_finalize(insert);
  }
  sqlite3_close(db);
}

class PersonalLibraryScreens : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  // Pins the local zone, so local times do not depend on the machine running the test.
  ScopedTimeZone zone{"America/New_York"};
  // Must stay under the "docs" folder that make() hands to the page, or the page would not find
  // the library written here.
  QString device() const { return dir.filePath("docs/device-korvel"); }
  std::unique_ptr<CloudPersonalLibraryPage> make() {
    CloudPersonalLibraryContext context;
    context.documents = dir.filePath("docs");
    context.log = [](const QString&) {};
    return std::make_unique<CloudPersonalLibraryPage>(std::move(context));
  }
  // Any QML warning fails the test, but the picture is still saved for looking at; only a null
  // image stops before the save.
  void shoot(CloudPersonalLibraryPage& page, const QString& name, int width = 900, int height = 760) {
    QStringList warnings;
    const QImage image = renderQml("/qt/qml/Korvel/CloudPersonalLibraryPage.qml", width, height,
                                   {{"page", QVariant::fromValue<QObject*>(&page)}}, &warnings, {}, 700);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
    ASSERT_FALSE(image.isNull());
    savePng(image, QStringLiteral("personal-library-%1.png").arg(name));
  }
};

// No library is written, so the load finds nothing. The first picture has to be taken before
// load() runs, while the page is still waiting.
TEST_F(PersonalLibraryScreens, LoadingAndEmpty) {
  auto page = make();
  shoot(*page, "loading");
  runTask(page->load());
  EXPECT_FALSE(page->emptyText().isEmpty());
  shoot(*page, "empty", 420, 700);
}

// Three rows give two cards: the row that is not JSON yields only the error line and does not hide
// the readable ones.
TEST_F(PersonalLibraryScreens, CardsErrorAndStorage) {
  writePhoto(device() + "/assets/lamp1.png", QColor("#e9a23b"));
  writePhoto(device() + "/assets/lamp2.png", QColor("#5b8def"));
  writePhoto(device() + "/assets/lamp3.png", QColor("#47b881"));
  writePhoto(device() + "/assets/mug1.png", QColor("#c65d7b"));
  writeLibrary(device(),
               {R"({"id":"a","name":"Desk Lamp","created":1767225600,"slides":[
                  {"id":"s1","asset":"assets/lamp1.png"},{"id":"s2","asset":"assets/lamp2.png"},
                  {"id":"s3","asset":"assets/lamp3.png"},{"id":"s4","asset":"assets/missing.png"}]})",
                R"({"id":"b","product":{"title":"Travel Mug"},"created":1767312000,"slides":[
                  {"id":"s1","asset":"assets/mug1.png"},{"id":"s2","status":"failed","error":"quota"}]})",
                "{not json"});
  auto page = make();
  runTask(page->load());
  ASSERT_EQ(page->cards().size(), 2);
  EXPECT_EQ(page->error(), "Some personal projects could not be read. Their files are unchanged.");
  // Waits for each cover to finish before the pictures are taken. A failed cover also ends its
  // wait, so an unreadable photo does not run into the timeout.
  for (const QVariant& card : page->cards()) {
    for (const QVariant& cover : card.toMap()["covers"].toList()) {
      auto* made = qobject_cast<PersonalLibraryCover*>(
          page->cover(cover.toMap()["root"].toString(), cover.toMap()["asset"].toString()));
      ASSERT_TRUE(spinUntil([&] { return made->failed() || !made->source().isEmpty(); }));
    }
  }
  shoot(*page, "cards");
  shoot(*page, "cards-narrow", 420, 900);
  // Card 0 names assets/missing.png, which was never written, so its total cannot be verified.
  // Card 1's failed slide names no asset at all, and its total is still given.
  runTask(page->showStorageDetails(0));
  EXPECT_EQ(page->storage()["text"], "Some files are unavailable. The total media size could not be verified.");
  shoot(*page, "storage-unverified");
  runTask(page->showStorageDetails(1));
  EXPECT_TRUE(page->storage()["text"].toString().startsWith("Saved media on this device: "));
  shoot(*page, "storage");
}

}  // namespace
}  // namespace korvel::testing
