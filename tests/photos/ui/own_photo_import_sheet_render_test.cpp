// The own-photo import sheet's QML over its state, offscreen, in each of its states: opening,
// open failed, editing, the 20-photo limit, committing and submitted. Each is saved as a PNG.
#include "photos/own_photo_import_sheet.h"

#include "api/korvel_api.h"
#include "device_backend/mobile_korvel.h"

#include "../own_photo_fixtures.h"
#include "support/async.h"
#include "support/memory_photo_files.h"
#include "support/memory_platform.h"
#include "support/render.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::runTask;

// Shows the sheet's QML in a window of its own, with the item filling it. It holds only a pointer
// to the sheet, so each test block makes the sheet first and the view second, and the view is
// destroyed before it.
struct SheetView {
  SheetView(OwnPhotoImportSheet* sheet, QSize size) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Korvel/OwnPhotoImportSheet.qml")));
    item.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties({{"sheet", QVariant::fromValue(sheet)}})));
    EXPECT_TRUE(item) << component.errorString().toStdString();
    window.resize(size);
    window.setColor(QColor(0x30, 0x2c, 0x36));
    if (!item) return;
    item->setParentItem(window.contentItem());
    item->setSize(QSizeF(size));
  }
  QQuickItem* child(const char* name) const { return item->findChild<QQuickItem*>(name); }
  // Waiting here runs the event loop, so work that is under way can move on during a shot. A state
  // that must stay still for its picture has to be held, as the commit is below.
  void shoot(const char* name) {
    testing::spin(150);  // the thumbnails load asynchronously
    testing::savePng(testing::renderWindow(window), QString("own-photo-sheet-%1.png").arg(name));
  }
  QQmlEngine engine;
  QQuickWindow window;
  std::unique_ptr<QQuickItem> item;
};

// Puts a sheet over a real library in a temporary folder. The api reaches the library through a
// logging wrapper, which lets a test count, hold or fail a call by its method and path. Picked
// photos come from memory.
class OwnPhotoSheetRender : public ::testing::Test {
 protected:
  testing::ScopedMemoryPlatform platform;
  QTemporaryDir libraryDir, staging;
  std::shared_ptr<MobileKorvel> library;
  std::shared_ptr<testing::LoggedLibrary> logged;
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  testing::MemoryPhotoFiles files;
  // The product and variant ids refer to the product below: p1 and its second variant, "Forest
  // green".
  Json settings{{"product_id", "p1"}, {"variant_id", "v2"}, {"scene", "Kitchen"}, {"scene_constraints", ""},
                {"style", "Bright"}};
  Json product{{"id", "p1"},
               {"title", "Everyday Canvas Tote with a Long Name That Wraps Onto a Second Line of the Sheet"},
               {"url", "https://www.tiktok.com/view/product/1"},
               {"references", {"https://p16.tiktokcdn.com/a.jpg"}},
               {"variants", {Json{{"id", "v1"}, {"name", "Sand"}}, Json{{"id", "v2"}, {"name", "Forest green"}}}}};

  void SetUp() override {
    MobileKorvel::resetForTests();
    library = runTask(MobileKorvel::open(libraryDir.path(), Json::object()));
    logged = std::make_shared<testing::LoggedLibrary>(library);
    api->localStore = logged;
    // Makes 22 photos, two more than a sheet takes. Every third one, starting with photo 1, is 320
    // x 180 and the others are 180 x 320, so the shot of three photos shows both shapes.
    for (int i = 0; i < 22; ++i) {
      const bool wide = i % 3 == 1;
      files.files[QString("photo-%1.png").arg(i)] =
          testing::photoFile(10 + i * 11, wide ? 320 : 180, wide ? 180 : 320);
    }
  }
  void TearDown() override {
    // The fixture gives up its references from the api inwards, so it holds none to the library
    // when the reset runs.
    api->localStore.reset();
    logged.reset();
    library.reset();
    MobileKorvel::resetForTests();
  }
  // The name picks the sheet's own staging folder, so no sheet finds another's saved selection.
  std::unique_ptr<OwnPhotoImportSheet> sheetAt(const QString& name) {
    return std::make_unique<OwnPhotoImportSheet>(api, product, settings, [] { return true; }, &files,
                                                 staging.filePath(name));
  }
};

TEST_F(OwnPhotoSheetRender, EachStateAsAUserSeesIt) {
  const QSize size(720, 1000);
  {
    auto sheet = sheetAt("fresh");
    SheetView view(sheet.get(), size);
    ASSERT_TRUE(view.item);
    view.shoot("opening");
    // load() has not run yet, so there is nothing to select with.
    EXPECT_FALSE(view.child("selectPhotos")->isVisible());
    runTask(sheet->load());
    view.shoot("empty");
    EXPECT_TRUE(view.child("selectPhotos")->isVisible());
    EXPECT_FALSE(view.child("useOwnPhotos")->isEnabled());

    // The answer to the photo picker is queued first, since selectPhotos() takes it during the
    // call.
    files.picks.push_back({"photo-0.png", "photo-1.png", "photo-2.png"});
    runTask(sheet->selectPhotos());
    view.shoot("three-photos");
    EXPECT_TRUE(view.child("addMorePhotos")->isVisible());
    EXPECT_TRUE(view.child("useOwnPhotos")->isEnabled());
    EXPECT_EQ(view.child("useOwnPhotos")->property("text").toString(), "Use 3 photos");

    // Committing: nothing is enabled, Close included.
    logged->held = [](const std::string& call) { return call == "POST /network/assets/check"; };
    // Started without waiting for its end: the submit stops at the held check call, and running it
    // to completion here would block, as the gate is opened only further down.
    testing::PendingTask<void> submitting(sheet->submit());
    ASSERT_TRUE(testing::spinUntil([&] { return logged->count("POST /network/assets/check") == 1; }));
    view.shoot("committing");
    EXPECT_FALSE(view.child("ownPhotosClose")->isEnabled());
    EXPECT_FALSE(view.child("useOwnPhotos")->isEnabled());
    EXPECT_FALSE(view.child("addMorePhotos")->isEnabled());
    // The failure is set while the submit is still held, so that the import call that comes after
    // the check meets it. The sheet then offers a retry of what it saved, allows no more photos
    // and can be closed again.
    logged->fail = [](const std::string& call) { return call == "POST /projects/import-photos"; };
    logged->gate.complete();
    ASSERT_TRUE(submitting.waitDone(30000));
    view.shoot("submitted");
    EXPECT_FALSE(view.child("addMorePhotos")->isVisible());
    EXPECT_TRUE(view.child("retryNote")->isVisible());
    EXPECT_EQ(view.child("useOwnPhotos")->property("text").toString(), "Retry saved import");
    EXPECT_TRUE(view.child("ownPhotosClose")->isEnabled());
  }
  {
    auto sheet = sheetAt("full");
    SheetView view(sheet.get(), size);
    runTask(sheet->load());
    QStringList many;
    for (int i = 0; i < 22; ++i) many << QString("photo-%1.png").arg(i);
    // All 22 are picked at once, which must show the limit's message and leave no way to add more.
    files.picks.push_back(many);
    runTask(sheet->selectPhotos());
    view.shoot("twenty-photos");
    EXPECT_EQ(view.child("ownPhotosError")->property("text").toString(), own_photo_sheet_text::kUpTo20);
    EXPECT_FALSE(view.child("addMorePhotos")->isEnabled());
  }
  {
    // Puts an unreadable selection in the folder that sheetAt("broken") is about to use, before
    // the sheet exists. load() must then report that opening failed, with Close as the way out and
    // submitting disabled.
    QDir().mkpath(staging.filePath("broken"));
    QFile manifest(QDir(staging.filePath("broken")).filePath("selection.json"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write("not json");
    // Closing writes the buffered text out before load() reads the file.
    manifest.close();
    auto sheet = sheetAt("broken");
    SheetView view(sheet.get(), size);
    runTask(sheet->load());
    view.shoot("open-failed");
    EXPECT_EQ(view.child("ownPhotosError")->property("text").toString(), own_photo_sheet_text::kOpenFailed);
    EXPECT_TRUE(view.child("ownPhotosClose")->isEnabled());
    EXPECT_FALSE(view.child("useOwnPhotos")->isEnabled());
  }
}

}  // namespace
}  // namespace korvel
