// The reference screens drawn: the reference sheet with its ticked tiles, with an error and busy
// while photos upload; the AI reference views dialog after a failed inspection and after a
// complete one; the product facts editor; each at the desktop size and a narrow one. Listing
// photos come from a loopback HTTPS fake, stored photos through the project photo loader.
#include "creation/reference_selection_sheet.h"
#include "creation/ui/reference_views_view.h"
#include "views/ui/korvel_photo_provider.h"
#include "views/ui/korvel_web_photo.h"

#include "../reference_fakes.h"
#include "support/async.h"
#include "listing_photo_host.h"
#include "support/render.h"
#include "views/ui/quick_scene.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::QuickScene;

// Every test here runs its whole body once per size with a new scene. The narrow window can only
// ever give the sheet's three-column layout, because the five-column check below needs tiles wider
// than 600.
const QSize kWide(1180, 850), kNarrow(420, 600);
const QColor* const kColours = testing::kListingColours;

struct ListingPhotos : testing::ListingPhotoHost {
  ListingPhotos() {
    // Serves /l0.jpg to /l5.jpg, the same paths that listing(i) builds, so the two must change
    // together. The colour table needs at least six entries.
    for (int i = 0; i < 6; ++i) photos["/l" + QByteArray::number(i) + ".jpg"] = testing::photoFile(480, 600, "JPEG", kColours[i]);
  }
};

// Stored photos answered by the client's asset hook.
std::shared_ptr<KorvelApi> storedPhotos() {
  auto api = KorvelApi::create();
  // Names under .invalid do not resolve, so a request that went past the hook would fail instead
  // of reaching a real server.
  api->base = "http://stored.invalid";
  api->assetHook = [](std::string path) -> Task<QByteArray> {
    // The remainder is taken on the unsigned hash before the cast, which keeps the index in 0 to
    // 5. One path keeps its colour for the whole run, but std::hash differs between standard
    // libraries, so the colours in the PNGs may too.
    const int colour = int(std::hash<std::string>()(path) % 6);
    // The lighter shade tells a stored photo from the listing photo of the same base colour.
    co_return testing::photoFile(480, 600, "PNG", kColours[colour].lighter(115));
  };
  return api;
}

std::string listing(int i) { return "https://img.test/l" + std::to_string(i) + ".jpg"; }

// Builds four views (the identity and listings 1 to 3) and seven candidates (the identity,
// listings 1 to 5 and one own photo). The four views are the ticked tiles behind "4 of 12
// references"; listings 4 and 5 and the own photo stay unticked.
Json project() {
  Json views = {{{"path", "assets/identity.png"}, {"selection_key", listing(0)}}};
  Json candidates = views;
  for (int i = 1; i < 6; ++i) {
    Json entry = {{"path", "assets/listing-" + std::to_string(i) + ".png"}, {"selection_key", listing(i)}};
    candidates.push_back(entry);
    if (i <= 3) views.push_back(entry);
  }
  // The one candidate without a selection_key, since it stands for no listing photo.
  candidates.push_back({{"path", "assets/network/own-1.png"}});
  return {{"id", "p1"},
          {"references", {"assets/identity.png"}},
          {"reference_views", views},
          {"reference_candidates", candidates},
          {"product", {{"references", {listing(0), listing(4), listing(5)}}}}};
}

// The members are destroyed in reverse order, so the scene must stay declared after the photo
// server and the api that its image providers use.
struct Screen {
  ListingPhotos listings;
  std::shared_ptr<KorvelApi> api = storedPhotos();
  std::unique_ptr<QuickScene> scene;
  ~Screen() {
    if (scene) {
      // The QML tree goes while its window is still alive. The posted deferred deletes are then
      // run by hand, and one more render lets the scene graph drop its textures before the window
      // itself is destroyed.
      scene->root.reset();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      scene->window.releaseResources();
      (void)testing::renderWindow(scene->window);
      testing::spin(50);
    }
    scene.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    testing::spin(100);
  }
  // Both image providers are registered before the model is set, because setting the model is what
  // makes the tiles ask for photos. The engine takes ownership of the providers, hence the plain
  // new.
  void open(const QByteArray& qml, QSize size, const char* property, QObject* model) {
    scene = std::make_unique<QuickScene>(qml, size, false);
    auto* web = new KorvelWebPhotoProvider();
    HttpClientOptions options;
    options.trustedRootPem = listings.certificate.authorityPem;
    options.connectTo = {"::127.0.0.1:" + std::to_string(listings.server.port())};
    web->setClient(HttpClient::create(options));
    scene->engine.addImageProvider(QString::fromLatin1(kWebPhotoProviderId), web);
    auto* stored = new KorvelPhotoProvider();
    // The tests take each model's cache scope from this same api, which ties the stored photo
    // addresses to this connection.
    stored->connections().add(api);
    scene->engine.addImageProvider(QString::fromLatin1(kPhotoProviderId), stored);
    scene->window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&scene->window));
    // The name must be a property the scene's root declares. For an unknown name Qt only adds a
    // dynamic property, and the dialog would stay without its model.
    scene->root->setProperty(property, QVariant::fromValue(model));
    settle();
  }
  // Photos load asynchronously, so events run first and the frames after them draw what arrived.
  void settle() {
    testing::spin(500);
    scene->frames(4);
  }
  void save(const QString& name) { testing::savePng(testing::renderWindow(scene->window), name); }
};

// For kWide this gives "-1180x850.png", which keeps the captures of the two sizes apart.
QString suffixOf(QSize size) { return QStringLiteral("-%1x%2.png").arg(size.width()).arg(size.height()); }

const QByteArray kSheetScene = R"(
Rectangle {
    color: KorvelTheme.pageBackground
    property alias sheet: s.sheet
    ReferenceSelectionSheet { id: s; anchors.fill: parent }
})";

TEST(ReferenceScreens, SheetTickedWithAnErrorAndBusy) {
  for (QSize size : {kWide, kNarrow}) {
    Screen s;
    testing::MemoryPhotoFiles files;
    ReferenceSelectionSheet sheet(s.api, project(), &files, QString::fromStdString(s.api->imageCacheScope()));
    s.open(kSheetScene, size, "sheet", &sheet);
    QQuickItem* tiles = s.scene->item("referenceTiles");
    ASSERT_TRUE(tiles);
    EXPECT_EQ(tiles->property("columns").toInt(), tiles->width() > 600 ? 5 : 3);
    EXPECT_EQ(s.scene->item("referenceCount")->property("text").toString(), "4 of 12 references");
    s.save("reference-sheet-ticked" + suffixOf(size));

    // Nine picks on top of the four ticked tiles would make 13, one past the limit of 12, so the
    // error line has to show.
    files.picks.push_back({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg", "g.jpg", "h.jpg", "i.jpg"});
    testing::runTask(sheet.addPhotos());
    s.settle();
    EXPECT_TRUE(s.scene->item("referenceError")->isVisible());
    s.save("reference-sheet-error" + suffixOf(size));

    // While held, the picker does not answer, so addPhotos stays unfinished and the sheet stays
    // busy for the checks and the capture.
    files.held = true;
    auto adding = sheet.addPhotos();
    s.settle();
    EXPECT_FALSE(s.scene->item("saveReferences")->isEnabled());
    EXPECT_FALSE(s.scene->item("addFromDevice")->isEnabled());
    EXPECT_FALSE(s.scene->item("sheetClose")->isEnabled());
    s.save("reference-sheet-busy" + suffixOf(size));
    // Lets the pending task run to its end while the sheet and the files it uses are still in
    // scope.
    files.release();
    testing::processEvents();
  }
}

const QByteArray kViewsScene = R"(
Rectangle {
    color: KorvelTheme.pageBackground
    property alias model: d.model
    ReferenceViewsDialog { id: d; anchors.fill: parent }
})";

TEST(ReferenceScreens, ViewsDialogFailedAndComplete) {
  Json views = {{{"path", "assets/identity.png"}, {"view", "identity"}},
                {{"path", "assets/front.png"}, {"view", "front"}, {"source", "ai"},
                 {"description", "Front of the bottle with the printed logo and the carry loop at the top."}},
                {{"path", "assets/side.png"}, {"view", "side"}, {"source", "ai"},
                 {"description", "Left side; the handle and the measuring scale are visible."}},
                {{"path", "assets/lid.png"}, {"view", "top"}, {"source", "ai"}, {"description", "The lid from above."}}};
  for (QSize size : {kWide, kNarrow}) {
    for (bool failed : {true, false}) {
      Screen s;
      ReferenceViewsInputs inputs;
      inputs.automatic = true;
      // Json::array keeps a single view as a list of one; plain braces around one value can be
      // read as a copy of it.
      inputs.views = failed ? Json::array({views[0]}) : views;
      inputs.status = failed ? "failed" : "complete";
      if (failed) inputs.error = QStringLiteral("The reference inspection timed out. Retry or use the main product photo.");
      else inputs.warning = QStringLiteral("Two listing photos were screenshots of reviews and were not used.");
      ReferenceViewsDialogModel model(inputs, QString::fromStdString(s.api->imageCacheScope()));
      s.open(kViewsScene, size, "model", &model);
      EXPECT_EQ(s.scene->item("viewsUseMain")->isVisible(), failed);
      // The complete set has identity, front, side and top but no back, which is what this note
      // reports.
      EXPECT_EQ(s.scene->item("noBackView")->isVisible(), !failed);
      s.save(QStringLiteral("reference-views-%1").arg(failed ? "failed" : "complete") + suffixOf(size));
    }
  }
}

TEST(ReferenceScreens, ProductFactsEditor) {
  for (QSize size : {kWide, kNarrow}) {
    Screen s;
    ProductFactsForm form(QStringLiteral("1 bottle (750 ml) + 1 spare lid. Bottle about 26 cm tall."));
    s.open(R"(
Rectangle {
    color: KorvelTheme.pageBackground
    property alias form: d.form
    ProductFactsDialog { id: d; anchors.fill: parent }
})", size, "form", &form);
    QQuickItem* field = s.scene->item("productFacts");
    ASSERT_TRUE(field);
    // 2100 characters must stay above kProductFactsLimit, or nothing would be cut and both size
    // checks would fail.
    field->setProperty("text", QString(2100, QLatin1Char('x')));
    EXPECT_EQ(form.text().size(), kProductFactsLimit);
    EXPECT_EQ(field->property("text").toString().size(), kProductFactsLimit) << "the field drops what is past the limit";
    // Puts ordinary text back so that the capture shows a usual entry, not the filler.
    field->setProperty("text", QStringLiteral("1 bottle (750 ml) + 1 spare lid. Bottle about 26 cm tall."));
    s.settle();
    s.save("product-facts" + suffixOf(size));
  }
}

}  // namespace
}  // namespace korvel
