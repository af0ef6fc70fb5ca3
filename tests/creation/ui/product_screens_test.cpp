// The product pages in a window over a fake home, with listing photos served by a loopback HTTPS
// fake: the empty search, results with a selected card and its bar, the overview, the product
// page with several variants and with one, the photo preview, the import dialog loading and
// failed, and the question before replacing a setup; each at the desktop size and a narrow one.
#include "creation/desktop_discover.h"
#include "creation/product_detail.h"
#include "creation/ui/discover_views.h"
#include "views/ui/korvel_web_photo.h"

#include "../fake_creation_host.h"
#include "support/async.h"
#include "listing_photo_host.h"
#include "support/render.h"
#include "views/ui/quick_scene.h"

#include <QBuffer>
#include <QPainter>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::FakeCreationHost;
using testing::QuickScene;

// Both sizes run through the same checks. Only kNarrow is under the width of 700 below which the
// product page test asks for its narrow layout, so one pass covers each layout.
const QSize kWide(1180, 850), kNarrow(420, 600);

// A simple product picture: a soft background and a shape in the product's colour.
QByteArray listingPhoto(QColor colour, int shape) {
  // QImage leaves its pixels uninitialised, so the fill has to come before the painter draws on
  // it.
  QImage image(600, 600, QImage::Format_RGB32);
  image.fill(QColor(0xF4, 0xEF, 0xE8));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(colour.darker(115));
  p.drawEllipse(QRectF(150, 470, 300, 50));
  p.setBrush(colour);
  // Shape 0 is a bottle and 1 a lamp; any other value falls through to the box with a white label.
  if (shape == 0) {
    p.drawRoundedRect(QRectF(250, 150, 100, 330), 40, 40);
    p.drawRoundedRect(QRectF(270, 110, 60, 60), 12, 12);
  } else if (shape == 1) {
    p.drawEllipse(QRectF(170, 120, 260, 260));
    p.drawRect(QRectF(285, 360, 30, 120));
  } else {
    p.drawRoundedRect(QRectF(160, 200, 280, 280), 30, 30);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(200, 240, 200, 60), 12, 12);
  }
  // The painter must let go of the image before it is saved: ending it here completes the drawing
  // while the image is still in use below.
  p.end();
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  image.save(&out, "JPEG", 88);
  return bytes;
}

// Paints all six photos up front under /p0.jpg to /p5.jpg, the paths that photo() builds its
// addresses from. With i % 3 the shapes run 0, 1, 2, 0, 1, 2, so photos 1 and 4 share a shape and
// differ by colour.
struct PhotoServer : testing::ListingPhotoHost {
  PhotoServer() {
    for (int i = 0; i < 6; ++i)
      photos["/p" + QByteArray::number(i) + ".jpg"] = listingPhoto(testing::kListingColours[i], i % 3);
  }
  // Must run before a scene asks for its first photo, because image addresses are resolved through
  // the provider registered on that engine.
  void install(QQmlEngine& engine) {
    // A bare new without a delete: addImageProvider hands the ownership to the engine, which
    // destroys the provider when it goes.
    auto* provider = new KorvelWebPhotoProvider();
    HttpClientOptions options;
    options.trustedRootPem = certificate.authorityPem;
    options.connectTo = {"::127.0.0.1:" + std::to_string(server.port())};
    provider->setClient(HttpClient::create(options));
    engine.addImageProvider(QString::fromLatin1(kWebPhotoProviderId), provider);
  }
};

std::string photo(int i) { return "https://img.test/p" + std::to_string(i) + ".jpg"; }

// Six search results whose fields differ in type and presence from row to row: a blank title in
// row 3, a price that is a number in row 2 and text elsewhere, and a rating in rows 0, 1 and 4
// alone.
Json results() {
  const char* titles[] = {"Portable insulated water bottle with carry loop, 750 ml",
                          "Adjustable LED desk lamp",
                          "Compact countertop storage box set, three sizes",
                          "   ",
                          "Ceramic pour-over coffee dripper",
                          "Travel toiletry organiser"};
  Json list = Json::array();
  for (int i = 0; i < 6; ++i) {
    // The ids need all 64 bits of an integer. Doubles of this size lie 256 apart, so reading ids
    // ending in 0 to 5 as doubles would turn all six into the same number.
    Json r = {{"id", 1729000000000000000LL + i}, {"title", titles[i]}, {"url", "https://www.tiktok.com/view/product/" + std::to_string(i)},
              {"thumbnail", photo(i)}, {"seller", i % 2 ? "Lumen Home" : "Daily Carry Co."}};
    // Row 0 costs "$12.99", row 1 "$15.99" and row 5 "$27.99", while row 2 carries the bare number
    // 14.5 with no currency sign.
    r["price"] = i == 2 ? Json(14.5) : Json("$" + std::to_string(12 + 3 * i) + ".99");
    // Three spellings of a rating: a fraction, an integer 5 and a floating 5.0. The last two are
    // equal in value but of different JSON types.
    if (i == 0) r["rating"] = 4.8;
    if (i == 1) r["rating"] = 5;
    if (i == 4) r["rating"] = 5.0;
    r["review_count"] = 15230 - 1000 * i;
    // The count is fractional on purpose of the data's shape: 2500.9 for row 0, 5001.8 for row 1,
    // so whoever shows it has to cope with a non-integer.
    r["sold_count"] = 2500.9 * (i + 1);
    if (i == 0) {
      r["original_price"] = "$19.99";
      r["discount"] = "20% off";
      r["currency"] = "USD";
    }
    list.push_back(r);
  }
  return list;
}

// The scene is built before it has a model, so the bar's bindings test page.model for null first,
// and the overview gets an empty object until one is set. The 140 added to the content height lets
// the end of the page scroll clear of the bar lying over it.
QByteArray discoverScene() {
  return R"(
Rectangle {
    id: top
    color: KorvelTheme.pageBackground
    property alias model: page.model
    property alias scrollY: flick.contentY
    property var overview: null
    Flickable {
        id: flick
        objectName: "flick"
        anchors.fill: parent
        contentHeight: page.implicitHeight + 140
        clip: true
        DesktopDiscoverPage { id: page; objectName: "page"; x: 20; y: 16; width: flick.width - 40; viewport: flick }
    }
    MobileDiscoverIsland {
        objectName: "island"
        visible: page.model !== null && page.model.hasSelection
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(640, parent.width - 32)
        title: page.model ? page.model.selectionTitle : ""
        busy: page.model !== null && page.model.busy
        inRow: page.model !== null && page.model.islandInRow(width, 1.0)
    }
    CatalogProductOverview {
        visible: top.overview !== null
        anchors.fill: parent
        overview: top.overview !== null ? top.overview : ({})
    }
}
)";
}

// The photo server, the fake home and the two controllers are declared before the scene that draws
// from them, so they outlive it. Tests change host.s and host.replies directly to set up what the
// page should find.
struct Screen {
  PhotoServer photos;
  FakeCreationHost host;
  CreationDiscovery discovery;
  CreationProduct product;
  std::unique_ptr<QuickScene> scene;

  Screen() {
    // The two controllers point at each other, so both must exist before either is attached; that
    // is why this happens in the body.
    discovery.attach(&host, &host.draft, &product);
    product.attach(&host, &host.draft, &discovery);
    host.s.scene = 1;
    host.s.sceneChosen = true;
  }
  ~Screen() {
    // Members are destroyed only after this body ends, so the scene is reset by hand: the event
    // loop then still turns with the server and the home alive.
    scene.reset();
    // The provider's client closes with it: loads still in flight end here.
    testing::spin(100);
  }
  // The order matters: the provider is installed before the window shows and before the model is
  // set, since the model is what brings photo addresses into the page. The property named must
  // exist on the scene's root.
  void open(const QByteArray& qml, QSize size, const char* property, QObject* model) {
    scene = std::make_unique<QuickScene>(qml, size, false);
    photos.install(scene->engine);
    scene->window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&scene->window));
    scene->root->setProperty(property, QVariant::fromValue(model));
    settle();
  }
  // Lets the listing photos arrive and decode.
  void settle() {
    // A fixed wait rather than a condition, so a caller that needs a certain state has to check it
    // afterwards.
    testing::spin(400);
    scene->frames(4);
  }
  void save(const QString& name) { testing::savePng(testing::renderWindow(scene->window), name); }
};

// For example QSize(420, 600) gives "-420x600.png", which keeps the pictures of the two sizes from
// overwriting each other.
QString suffixOf(QSize size) { return QStringLiteral("-%1x%2.png").arg(size.width()).arg(size.height()); }

// One screen is carried through the states in turn, each step building on the last: the selection
// needs the search's results, and configuring needs the selection.
TEST(ProductScreens, DiscoveryEmptyResultsSelectedAndOverview) {
  for (QSize size : {kWide, kNarrow}) {
    Screen s;
    DesktopDiscoverPageModel model;
    model.attach(&s.host, &s.discovery, &s.product, true);
    s.open(discoverScene(), size, "model", &model);
    ASSERT_TRUE(s.scene->item("discoverEmpty"));
    EXPECT_TRUE(s.scene->item("discoverEmpty")->isVisible());
    s.save("product-discover-empty" + suffixOf(size));

    // The reply has to be in place before discover() runs, as the fake home answers from this
    // table by method and path.
    s.host.replies["GET /products/search"] = {{"products", results()}, {"has_more", true}};
    s.host.s.searchText = "water bottle";
    testing::runTask(s.discovery.discover());
    s.discovery.select(s.host.s.discoverResults[1]);
    // The search and the selection went through the discovery controller, not the page's model, so
    // the model is refreshed before the screen is looked at.
    model.refresh();
    s.settle();
    QQuickItem* grid = s.scene->item("resultsGrid");
    ASSERT_TRUE(grid);
    // The expected count is worked out from the grid's real width, so one check serves both sizes.
    EXPECT_EQ(grid->property("columns").toInt(), discoverColumns(grid->width(), 1.0));
    QQuickItem* island = s.scene->item("island");
    ASSERT_TRUE(island);
    EXPECT_TRUE(island->isVisible());
    EXPECT_TRUE(s.scene->item("loadMore")->isVisible());
    s.save("product-discover-results" + suffixOf(size));

    // The bar's button loads the selected result's listing.
    s.host.replies["GET /products/detail"] = s.host.s.discoverResults[1];
    QQuickItem* configure = s.scene->item("configureProduct");
    ASSERT_TRUE(configure);
    // Calls the model directly instead of clicking; the lookup above only proves that the button
    // is there.
    model.configure();
    // The result of the wait is not used: if two seconds pass without the stage changing, the
    // check below reports it.
    testing::spinUntil([&] { return s.host.s.stage == kProductStage; }, 2000);
    EXPECT_EQ(s.host.s.stage, kProductStage);
    EXPECT_EQ(s.host.labels.back(), detail_text::kLoadingProduct);

    // Opens result 0 while result 1 is the selected one, so the overview does not depend on the
    // selection.
    s.scene->root->setProperty("overview", model.overview(0));
    s.settle();
    ASSERT_TRUE(s.scene->item("chooseProduct"));
    EXPECT_TRUE(s.scene->item("chooseProduct")->isEnabled());
    s.save("product-overview" + suffixOf(size));
  }
}

// Every item under `item` whose text is `text`.
void collectShowing(QQuickItem* item, const QString& text, std::vector<QQuickItem*>& found) {
  // An item without a text property reads as an empty string and so cannot match a non-empty text.
  // Hidden items are collected too, and `found` is added to, not cleared.
  if (item->property("text").toString() == text) found.push_back(item);
  for (QQuickItem* child : item->childItems()) collectShowing(child, text, found);
}

TEST(ProductScreens, AHostileTitleShowsAsCharactersAndFetchesNothing) {
  // A loopback server that only counts who calls it.
  QTcpServer trap;
  // No port is given, so the system picks a free one; the title can be built only after this, when
  // serverPort() is known.
  ASSERT_TRUE(trap.listen(QHostAddress::LocalHost));
  int connections = 0;
  QObject::connect(&trap, &QTcpServer::newConnection, [&] {
    // One signal may stand for several waiting connections, so the queue is emptied each time to
    // count them all.
    while (QTcpSocket* socket = trap.nextPendingConnection()) {
      ++connections;
      socket->close();
      socket->deleteLater();
    }
  });
  const QString hostile = QStringLiteral(R"(<img src="http://127.0.0.1:%1/x.png" width="300" height="200">)")
                              .arg(trap.serverPort());

  Screen s;
  DesktopDiscoverPageModel model;
  model.attach(&s.host, &s.discovery, &s.product, true);
  s.open(discoverScene(), kWide, "model", &model);
  Json list = results();
  // Row 0 is changed because the overview opened further down is that of result 0.
  list[0]["title"] = hostile.toStdString();
  s.host.replies["GET /products/search"] = {{"products", list}, {"has_more", false}};
  s.host.s.searchText = "water bottle";
  testing::runTask(s.discovery.discover());
  model.refresh();
  s.settle();
  std::vector<QQuickItem*> onCard;
  collectShowing(s.scene->window.contentItem(), hostile, onCard);
  s.save("product-discover-hostile-title.png");

  s.scene->root->setProperty("overview", model.overview(0));
  s.settle();
  std::vector<QQuickItem*> everywhere;
  collectShowing(s.scene->window.contentItem(), hostile, everywhere);
  s.save("product-overview-hostile-title.png");
  // Leaves time for a late image request to reach the trap before the connections are counted.
  testing::spin(300);

  // Without a match the loop below would check nothing and pass. The larger second count shows
  // that the overview added its own copy of the title to those on the cards, which are still in
  // the tree.
  EXPECT_FALSE(onCard.empty());
  EXPECT_GT(everywhere.size(), onCard.size());
  for (QQuickItem* item : everywhere) {
    EXPECT_EQ(item->property("textFormat").toInt(), int(Qt::PlainText)) << item->metaObject()->className();
    // As characters the tag is a line or two of text; as an image it would be 200 points tall.
    EXPECT_LT(item->property("contentHeight").toReal(), 150);
  }
  EXPECT_EQ(connections, 0);
}

// The flag is spliced into the QML as a literal, so the layout is fixed when the scene is created
// and does not follow a later resize.
QByteArray productScene(bool narrow) {
  return QByteArray(R"(
Rectangle {
    color: KorvelTheme.pageBackground
    property alias model: page.model
    property alias scrollY: flick.contentY
    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: page.implicitHeight + 40
        clip: true
        ProductPage { id: page; objectName: "page"; x: 20; y: 16; width: parent.width - 40; narrow: )") +
         (narrow ? "true" : "false") + R"( }
    }
}
)";
}

TEST(ProductScreens, ProductPageWithSeveralVariantsAndWithOne) {
  for (QSize size : {kWide, kNarrow}) {
    for (bool several : {true, false}) {
      Screen s;
      // Starts on the product stage with the product filled in by hand, so no search or detail
      // request is needed.
      s.host.s.stage = kProductStage;
      s.host.s.product = {{"id", "1729000000000000001"},
                          {"title", "Portable insulated water bottle with carry loop, 750 ml"},
                          {"seller", "Daily Carry Co."},
                          {"price", "$24.99"},
                          {"url", "https://www.tiktok.com/view/product/1729000000000000001"},
                          {"store_url", "https://www.tiktok.com/shop/store/daily-carry"},
                          {"references", {photo(0), photo(3), photo(4)}}};
      if (several) {
        s.host.s.product["variants"] = {{{"id", "v1"}, {"name", "Violet · 750 ml"}, {"image", photo(0)}},
                                        {{"id", "v2"}, {"name", "Teal · 750 ml"}, {"image", photo(2)}},
                                        {{"id", "v3"}, {"name", "Rose · 500 ml"}, {"image", photo(3)}}};
        // Must be the id of one of the variants above, as the field looked up below is named after
        // it.
        s.host.s.variant = QStringLiteral("v2");
      } else {
        s.host.s.product["variants"] = {{{"id", "only"}, {"name", "Violet · 750 ml"}}};
        // This pass differs from the other in two ways, a single variant and the demo mark; the
        // hidden review button checked below belongs to the mark.
        s.host.s.product["demo"] = true;
        s.host.s.variant = QStringLiteral("only");
      }
      ProductPageView model;
      model.attach(&s.host, &s.product);
      s.open(productScene(size.width() < 700), size, "model", &model);
      const QString key = several ? QStringLiteral("variant-1729000000000000001-v2")
                                  : QStringLiteral("variant-1729000000000000001-only");
      QQuickItem* field = s.scene->item(key);
      ASSERT_TRUE(field);
      EXPECT_EQ(field->isEnabled(), several);
      // isVisible() is also false for an item inside a hidden parent, so the sections are opened
      // before their buttons are checked.
      for (const char* section : {"section-references", "section-information"})
        s.scene->item(section)->setProperty("open", true);
      s.settle();
      EXPECT_EQ(s.scene->item("reviewReferences")->isVisible(), several) << "a demo product has no review button";
      EXPECT_TRUE(s.scene->item("browseShop")->isVisible());
      if (size.width() < 700) {
        s.scene->root->setProperty("scrollY", 420);  // the panel under the gallery
        s.settle();
      }
      s.save(QStringLiteral("product-page-%1").arg(several ? "variants" : "one") + suffixOf(size));
    }
  }
}

TEST(ProductScreens, PreviewImportDialogAndQuestion) {
  for (QSize size : {kWide, kNarrow}) {
    {
      Screen s;
      // open() always sets a property to an object, but the preview takes no model; this empty
      // object and the root's `unused` property fill that place.
      QObject holder;
      s.open(R"(
Rectangle {
    color: KorvelTheme.pageBackground
    property var unused: null
    property alias path: preview.path
    function show() { preview.open() }
    KorvelPhotoPreview { id: preview; title: "Product reference 2" }
})", size, "unused", &holder);
      // The path is set before the preview opens, and names a photo the server holds; an unknown
      // path would be answered with 404.
      s.scene->root->setProperty("path", QStringLiteral("https://img.test/p3.jpg"));
      QMetaObject::invokeMethod(s.scene->root.get(), "show");
      s.settle();
      s.save("product-preview" + suffixOf(size));
    }
    for (bool failed : {false, true}) {
      Screen s;
      Completer<Json> pending;  // unanswered while the dialog is drawn loading
      auto state = std::make_shared<SharedProductImportState>(QStringLiteral("https://vm.tiktok.com/ZMabc123/"),
                                                              [failed, pending](QString) -> Task<Json> {
                                                                // The loader is no coroutine, so this throws out of
                                                                // the call itself before any task exists, and load()
                                                                // has to turn it into the failed state.
                                                                if (failed) throw std::runtime_error("offline");
                                                                return pending.wait();
                                                              });
      SharedProductImportView view;
      view.setState(state);
      s.open(R"(
Item {
    property alias model: d.model
    Rectangle { anchors.fill: parent; color: KorvelTheme.pageBackground }
    SharedProductImportDialog { id: d; anchors.fill: parent }
})", size, "model", &view);
      state->load();
      s.settle();
      EXPECT_EQ(s.scene->item("importRetry")->isVisible(), failed);
      EXPECT_EQ(view.message(), failed ? share_text::kCouldNotOpen : share_text::kImportLoading);
      s.save(QStringLiteral("product-import-%1").arg(failed ? "failed" : "loading") + suffixOf(size));
      // The state is closed before the pending answer is failed, so the loading pass does not
      // leave its wait unfinished and the error arrives at a dialog already closed. In the failed
      // pass nothing waits on it.
      state->close();
      pending.fail(std::make_exception_ptr(std::runtime_error("closed")));
    }
    {
      // Needs neither the photo server nor the home, so it uses a plain scene and draws frames
      // without waiting for loads.
      QuickScene question(R"(
Item {
    Rectangle { anchors.fill: parent; color: KorvelTheme.pageBackground }
    CreationQuestionDialog {
        anchors.fill: parent
        title: "Open the shared product?"
        text: "This replaces your unfinished slideshow setup. Your saved slideshows and any photos processing on another device are kept."
        buttons: ["Keep current setup", "Open product"]
        emphasised: 1
    }
})", size);
      question.frames();
      testing::savePng(testing::renderWindow(question.window), "product-open-shared" + suffixOf(size));
    }
  }
}

}  // namespace
}  // namespace korvel
