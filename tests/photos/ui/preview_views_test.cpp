// The preview views in a window, offscreen, over a real preview store on a temporary folder:
// what shows in the first frame, which views read, and what each state looks like (PNGs).
#include "photos/ui/preview_views.h"

#include "api/korvel_api.h"
#include "base/platform/app_lifecycle.h"
#include "photos/cached_thumbnail.h"
#include "photos/korvel_preview_jpeg.h"
#include "photos/korvel_thumbnail_cache.h"
#include "support/async.h"
#include "support/render.h"
#include "views/ui/korvel_photo_provider.h"

#include <QAccessible>
#include <QQmlComponent>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace korvel {
namespace {

using Cache = KorvelThumbnailCache;

QImage filled(QColor colour, int width = 384) {
  QImage image(width, width * 16 / 9, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

Json slideOf(const std::string& id, std::optional<std::string> asset = "/assets/a.jpg") {
  Json slide{{"id", id}};
  if (asset) slide["asset"] = *asset;
  return slide;
}

QString jsonText(const Json& value) { return QString::fromStdString(value.dump()); }

class PreviewViews : public ::testing::Test {
 protected:
  QTemporaryDir temp;
  std::unique_ptr<Cache> store;
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  std::string scope;
  std::unique_ptr<QQmlEngine> engine;
  std::unique_ptr<QQuickWindow> window;
  std::unique_ptr<QQuickItem> root;
  QStringList warnings;

  void SetUp() override {
    Cache::Environment environment;
    environment.cacheFolder = [this] { return temp.path(); };
    store = std::make_unique<Cache>(std::move(environment));
    Cache::overrideInstance(store.get());
    CachedThumbnail::clearDecodedCache();
    api->workspace = "library:views";
    scope = api->imageCacheScope();
    engine = std::make_unique<QQmlEngine>();
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    auto* photos = new KorvelPhotoProvider();
    engine->addImageProvider(QString::fromLatin1(kPhotoProviderId), photos);
    photos->connections().add(api);
    QObject::connect(engine.get(), &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
      for (const auto& e : list) warnings.append(e.toString());
    });
    window = std::make_unique<QQuickWindow>();
    window->setColor(Qt::white);
  }
  void TearDown() override {
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
    root.reset();
    testing::releaseWindowContent(*window);
    window.reset();
    engine.reset();
    Cache::overrideInstance(nullptr);
  }

  // Builds `body` (QML inside an Item of the given size) with `scope` and `slide(i)` at hand.
  QQuickItem* show(const QString& body, QSize size) {
    const QString qml = QStringLiteral(
                            "import QtQuick\nimport Korvel\nItem {\n id: top\n property string scope: \"%1\"\n%2\n}\n")
                            .arg(QString::fromStdString(scope), body);
    QQmlComponent component(engine.get());
    component.setData(qml.toUtf8(), QUrl(QStringLiteral("qrc:/qt/qml/Korvel/PreviewViewsTest.qml")));
    root.reset(qobject_cast<QQuickItem*>(component.create()));
    EXPECT_TRUE(root) << component.errorString().toStdString();
    if (!root) return nullptr;
    window->resize(size);
    root->setParentItem(window->contentItem());
    root->setSize(QSizeF(size));
    return root.get();
  }
  template <typename T = QQuickItem>
  T* child(const char* name) {
    return root ? root->findChild<T*>(QString::fromLatin1(name)) : nullptr;
  }
  QImage frame() { return testing::renderWindow(*window); }
  // The frame once the views' loads and frames of waiting are over.
  QImage settledFrame() {
    QImage shown;
    for (int i = 0; i < 20; ++i) {
      shown = frame();
      testing::spin(5);
    }
    return shown;
  }
  // A 90 x 160 grid tile of `projectId` showing `slide`, orange while it waits; the long retry keeps
  // a failed read's tile waiting, as a read still under way would. The tile, or null.
  QQuickItem* showGridTile(const char* projectId, const Json& slide) {
    show(QStringLiteral("Component { id: orange; Rectangle { color: \"#ffa500\" } }\n"
                        "SlideThumbnail { objectName: \"thumb\"; width: 90; height: 160; scope: top.scope;"
                        " projectId: \"%1\"; slide: '%2'; grid: true; retryDelay: 600000; placeholder: orange }")
             .arg(QString::fromLatin1(projectId), jsonText(slide)),
         QSize(90, 160));
    return child<QQuickItem>("thumb");
  }
  void storeGrid(const std::string& projectId, const Json& slide, QColor colour) {
    const std::string key = Cache::slideKey_(scope, projectId, Cache::textOf(slide["id"]), Cache::slideSignature(slide), true);
    store->storeInMemory_(key, *encodePreviewOnWhite(filled(colour), true), true);
  }
  static bool near(QRgb a, QColor b) {
    return std::abs(qRed(a) - b.red()) < 24 && std::abs(qGreen(a) - b.green()) < 24 && std::abs(qBlue(a) - b.blue()) < 24;
  }
};

TEST_F(PreviewViews, MemoryCopyShowsInTheFirstFrameWithoutAFetch) {
  const Json slide = slideOf("s1");
  storeGrid("p1", slide, QColor(0xd0, 0x40, 0x40));
  const std::int64_t before = CachedThumbnail::fetchCount();
  show(QStringLiteral("SlideThumbnail { objectName: \"thumb\"; width: 96; height: 170; scope: top.scope;"
                      " projectId: \"p1\"; slide: '%1'; thumbnailWidth: 1080; grid: true }")
           .arg(jsonText(slide)),
       QSize(96, 170));
  const QImage first = frame();
  EXPECT_TRUE(near(first.pixel(48, 85), QColor(0xd0, 0x40, 0x40))) << "the picture in the first frame";
  testing::spin(60);
  EXPECT_EQ(CachedThumbnail::fetchCount(), before);
  auto* model = child<QQuickItem>("thumb")->property("model").value<SlideThumbnailModel*>();
  ASSERT_TRUE(model);
  EXPECT_EQ(model->logicalWidth(), 384);
  EXPECT_EQ(model->decodeWidth(), 96);
  testing::savePng(first, "preview-slide-thumbnail-memory.png");
}

// A view that leaves decoding to the workers never decodes on the UI thread: its first frame shows
// the placeholder and the picture comes from a worker; once decoded, the same photo at the same size
// shows in the first frame of the next view built over it, as with decoding in the frame.
TEST_F(PreviewViews, AViewThatDecodesOffTheFrameShowsWhatWasDecodedAtOnceAndWaitsForTheRest) {
  const QColor red(0xd0, 0x40, 0x40);
  const Json slide = slideOf("s1");
  storeGrid("p1", slide, red);
  const auto build = [&](bool inFrame) {
    show(QStringLiteral("SlideThumbnail { objectName: \"thumb\"; width: 96; height: 170; scope: top.scope;"
                        " projectId: \"p1\"; slide: '%1'; thumbnailWidth: 1080; grid: true; decodesInFrame: %2 }")
             .arg(jsonText(slide), inFrame ? QStringLiteral("true") : QStringLiteral("false")),
         QSize(96, 170));
    return near(frame().pixel(48, 85), red);
  };
  const std::int64_t fetches = CachedThumbnail::fetchCount();
  CachedThumbnail::DecodeCount before = CachedThumbnail::decodeCount();
  // The first frame shows the placeholder, unless the worker beat the frame (a busy machine): what
  // holds either way is that the UI thread decoded nothing.
  (void)build(false);
  auto* model = child<QQuickItem>("thumb")->property("model").value<SlideThumbnailModel*>();
  ASSERT_TRUE(model);
  EXPECT_TRUE(testing::spinUntil([&] { return model->hasPicture(); }, 5000));
  EXPECT_TRUE(near(frame().pixel(48, 85), red));
  CachedThumbnail::DecodeCount after = CachedThumbnail::decodeCount();
  EXPECT_EQ(after.uiThread, before.uiThread);
  EXPECT_EQ(after.workers, before.workers + 1);

  for (bool inFrame : {false, true}) {
    root.reset();
    before = CachedThumbnail::decodeCount();
    EXPECT_TRUE(build(inFrame)) << "decoded before, in frame " << inFrame;
    after = CachedThumbnail::decodeCount();
    EXPECT_EQ(after.uiThread + after.workers, before.uiThread + before.workers) << inFrame;
  }
  EXPECT_EQ(CachedThumbnail::fetchCount(), fetches) << "a memory copy is never fetched";
}

// A reused view is handed its project and its slide one after the other. It looks up the pair it
// ends with, once, before the frame that shows it (a frame drawn in the same turn, as a flick's
// is): it never passes through the half-set pair (the new slide under the old project, or the
// old slide under the new one), nor shows the picture it had or another project's.
TEST_F(PreviewViews, AViewHandedAProjectAndASlideLooksUpOnlyThePairItEndsWith) {
  const QColor red(0xd0, 0x40, 0x40), blue(0x20, 0x60, 0xd0), green(0x30, 0xa0, 0x50), orange(0xff, 0xa5, 0x00);
  const Json a = slideOf("a", "/assets/a.jpg"), b = slideOf("b", "/assets/b.jpg"), c = slideOf("c", "/assets/c.jpg");
  storeGrid("pA", a, red);
  storeGrid("pB", b, blue);
  storeGrid("pA", c, green);
  storeGrid("pB", c, blue);
  auto* thumb = showGridTile("pA", a);
  ASSERT_TRUE(thumb);
  auto* model = thumb->property("model").value<SlideThumbnailModel*>();
  ASSERT_TRUE(model);
  const auto identity = [&](const char* project, const Json& slide) {
    return QString::fromStdString(Json::array({scope, project, slide["id"], slide["asset"]}).dump());
  };
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, QString>> handed;
    const char* project;
    Json slide;
    QColor shown;
    bool picture;
  };
  const Case cases[] = {
      {"the project, then the slide", {{"projectId", "pB"}, {"slide", jsonText(b)}}, "pB", b, blue, true},
      {"the slide, then the project", {{"slide", jsonText(b)}, {"projectId", "pB"}}, "pB", b, blue, true},
      {"the slide alone, stored for its project", {{"slide", jsonText(c)}}, "pA", c, green, true},
      {"the slide alone, stored for another project", {{"slide", jsonText(b)}}, "pA", b, orange, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    thumb->setProperty("projectId", "pA");
    thumb->setProperty("slide", jsonText(a));
    ASSERT_TRUE(near(frame().pixel(45, 80), red)) << "the first photo before the rebind";
    // A frame decodes memory copies for a few milliseconds of every frame's time, and a decode on a
    // busy machine can spend that: the rebind's decode gets a window of its own.
    testing::spin(40);
    const std::int64_t fetches = CachedThumbnail::fetchCount();
    QStringList states;
    const auto heard = QObject::connect(model, &PreviewViewModel::stateChanged, [&] { states << model->photo(); });
    for (const auto& [property, value] : k.handed) thumb->setProperty(property, value);
    const QImage shown = window->grabWindow();
    QObject::disconnect(heard);
    EXPECT_TRUE(near(shown.pixel(45, 80), k.shown)) << QColor(shown.pixel(45, 80)).name().toStdString();
    EXPECT_EQ(model->hasPicture(), k.picture);
    EXPECT_EQ(model->photo(), identity(k.project, k.slide));
    EXPECT_EQ(states.count(identity(k.project, k.slide)), states.size())
        << "a look-up of another pair: " << states.join(QStringLiteral(", ")).toStdString();
    EXPECT_FALSE(states.isEmpty());
    testing::spin(30);
    if (k.picture) EXPECT_EQ(CachedThumbnail::fetchCount(), fetches) << "a read for a photo in memory";
  }
}

TEST_F(PreviewViews, DelegateBuiltOutsideTheViewportFetchesOnlyOnceScrolledIn) {
  const std::int64_t before = CachedThumbnail::fetchCount();
  show(QStringLiteral(
           "ListView { id: list; objectName: \"list\"; anchors.fill: parent; model: 40; cacheBuffer: 600\n"
           "  delegate: SlideThumbnail { required property int index; width: 120; height: 100; scope: \"%1\";"
           "  projectId: \"p1\"; slide: JSON.stringify({id: \"s\" + index, asset: \"/assets/a.jpg\"}); grid: true;"
           "  thumbnailWidth: 384 } }")
           .arg(QString::fromStdString(scope)),
       QSize(120, 400));
  (void)frame();
  testing::spin(40);
  (void)frame();
  auto* list = child<QQuickItem>("list");
  ASSERT_TRUE(list);
  const std::int64_t shown = CachedThumbnail::fetchCount() - before;
  EXPECT_GE(shown, 4);
  EXPECT_LE(shown, 5) << "the cache buffer's delegates are built but never painted";
  list->setProperty("contentY", 1500);
  (void)frame();
  testing::spin(40);
  (void)frame();
  const std::int64_t scrolled = CachedThumbnail::fetchCount() - before;
  EXPECT_GE(scrolled, shown + 4);
  EXPECT_LE(scrolled, shown + 5);
}

// A grid's tile rebound to another photo while it still waits (a fast scroll reuses tiles whose
// reads had not ended) reads the new photo once its placeholder is seen again.
TEST_F(PreviewViews, TileReboundWhileWaitingReadsItsNewPhoto) {
  const std::int64_t before = CachedThumbnail::fetchCount();
  // The long retry keeps the first read's tile waiting, as a read still under way would.
  show(QStringLiteral("SlideThumbnail { objectName: \"thumb\"; width: 90; height: 160; scope: top.scope;"
                      " projectId: \"p5\"; slide: '%1'; grid: true; retryDelay: 600000 }")
           .arg(jsonText(slideOf("first", "/assets/first.jpg"))),
       QSize(90, 160));
  auto* thumb = child<QQuickItem>("thumb");
  auto* model = thumb->property("model").value<SlideThumbnailModel*>();
  ASSERT_TRUE(model);
  ASSERT_TRUE(testing::spinUntil([&] {
    (void)frame();
    return CachedThumbnail::fetchCount() == before + 1 && model->thumbnail()->retryPending();
  })) << "the first photo's read";
  ASSERT_FALSE(model->hasPicture() || model->failed()) << "the tile still waits";
  thumb->setProperty("slide", jsonText(slideOf("second", "/assets/second.jpg")));
  EXPECT_TRUE(testing::spinUntil([&] {
    (void)frame();
    return CachedThumbnail::fetchCount() == before + 2;
  })) << "the second photo was never read";
}

// A grid's tile keeps its placeholder once built and only hides it under a picture: rebound from a
// photo shown from memory to one that must be read, it shows the placeholder again, whose first
// paint reads the new photo, every time and not only the first.
TEST_F(PreviewViews, TileReboundFromAStoredPhotoToAnUnreadOneReadsIt) {
  const QColor blue(0x20, 0x60, 0xd0), orange(0xff, 0xa5, 0x00);
  const Json stored = slideOf("stored", "/assets/stored.jpg");
  storeGrid("p6", stored, blue);
  const std::int64_t before = CachedThumbnail::fetchCount();
  auto* thumb = showGridTile("p6", stored);
  ASSERT_TRUE(thumb);
  EXPECT_TRUE(near(frame().pixel(45, 80), blue)) << "the stored photo at once";
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    thumb->setProperty("slide", jsonText(slideOf("unread" + std::to_string(round), "/assets/unread.jpg")));
    QImage shown;
    EXPECT_TRUE(testing::spinUntil([&] {
      shown = frame();
      return CachedThumbnail::fetchCount() == before + round;
    })) << "the unread photo was never read";
    EXPECT_TRUE(near(shown.pixel(45, 80), orange)) << "the placeholder while it waits";
    thumb->setProperty("slide", jsonText(stored));
    EXPECT_TRUE(near(frame().pixel(45, 80), blue)) << "the stored photo over the hidden placeholder";
  }
}

// A view that keeps no placeholder lets it go once its picture shows and makes none again as it
// keeps placeholders again under the picture; handed a photo that must be read it still makes one,
// whose first paint reads the photo.
TEST_F(PreviewViews, AViewThatLetsItsPlaceholderGoMakesOneOnlyForAPhotoThatWaits) {
  const QColor blue(0x20, 0x60, 0xd0), orange(0xff, 0xa5, 0x00);
  const Json stored = slideOf("stored", "/assets/stored.jpg");
  storeGrid("p7", stored, blue);
  const std::int64_t before = CachedThumbnail::fetchCount();
  auto* thumb = showGridTile("p7", slideOf("unread1", "/assets/unread.jpg"));
  auto* holder = child<QQuickItem>("previewPlaceholder");
  ASSERT_TRUE(thumb && holder);
  const auto placeholder = [&] { return holder->property("item").value<QObject*>(); };
  QImage shown;
  ASSERT_TRUE(testing::spinUntil([&] {
    shown = frame();
    return CachedThumbnail::fetchCount() == before + 1;
  })) << "the first photo was never read";
  EXPECT_TRUE(near(shown.pixel(45, 80), orange)) << "the placeholder while it waits";

  thumb->setProperty("slide", jsonText(stored));
  EXPECT_TRUE(near(frame().pixel(45, 80), blue));
  EXPECT_TRUE(placeholder()) << "a view that keeps it lets it go";
  ASSERT_TRUE(thumb->setProperty("keepsPlaceholder", false));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(placeholder()) << "kept under the picture";
  EXPECT_TRUE(near(frame().pixel(45, 80), blue));
  thumb->setProperty("keepsPlaceholder", true);
  (void)frame();
  EXPECT_FALSE(placeholder()) << "made again under the picture";

  thumb->setProperty("keepsPlaceholder", false);
  thumb->setProperty("slide", jsonText(slideOf("unread2", "/assets/unread.jpg")));
  EXPECT_TRUE(testing::spinUntil([&] {
    shown = frame();
    return CachedThumbnail::fetchCount() == before + 2;
  })) << "the photo that waits was never read";
  EXPECT_TRUE(near(shown.pixel(45, 80), orange)) << "no placeholder while it waits";
}

TEST_F(PreviewViews, DecodeWidthsFollowTheLevelAndTheScreen) {
  struct Case {
    const char* name;
    int width;
    bool grid;
    double maxWidth;
    double dpr;
    int logical;
    int decode;
  };
  for (const Case& c : {Case{"grid 1080, unbounded", 1080, true, -1, 1, 384, 384},
                        Case{"grid 1080 at 2x in 96", 1080, true, 96, 2, 384, 240},
                        Case{"grid 60", 60, true, -1, 1, 96, 96}, Case{"grid 60 at 2x in 48", 60, true, 48, 2, 96, 96},
                        Case{"full 1080 in 300 at 2x", 1080, false, 300, 2, 1080, 720}}) {
    SCOPED_TRACE(c.name);
    SlideThumbnailModel model;
    model.setApi(api);
    model.setWidth(c.width);
    model.setGrid(c.grid);
    model.setMaxWidth(c.maxWidth);
    model.setDevicePixelRatio(c.dpr);
    model.setSlide(jsonText(slideOf("s1")));
    model.componentComplete();
    EXPECT_EQ(model.logicalWidth(), c.logical);
    EXPECT_EQ(model.decodeWidth(), c.decode);
    EXPECT_TRUE(model.usable());
  }
  {
    // A laid-out view whose width moves keeps its load within a decode width and asks again past it.
    SlideThumbnailModel model;
    model.setApi(api);
    model.setWidth(1080);
    model.setGrid(true);
    model.setMaxWidth(96);
    model.setDevicePixelRatio(2);
    model.setSlide(jsonText(slideOf("s1")));
    model.componentComplete();
    CachedThumbnail* first = model.thumbnail();
    ASSERT_NE(first, nullptr);
    model.setMaxWidth(110);
    EXPECT_EQ(model.decodeWidth(), 240);
    EXPECT_EQ(model.thumbnail(), first);
    model.setMaxWidth(170);
    EXPECT_EQ(model.decodeWidth(), 360);
    ASSERT_NE(model.thumbnail(), nullptr);
    EXPECT_EQ(model.thumbnail()->config().decodeWidth, 360);
    model.setDevicePixelRatio(1);
    EXPECT_EQ(model.decodeWidth(), 240) << "a ratio change asks again too";
  }
  for (double dpr : {1.0, 2.0}) {
    FileThumbnailModel file;
    file.setDevicePixelRatio(dpr);
    file.setFile(temp.filePath("none.png"));
    file.componentComplete();
    EXPECT_EQ(file.decodeWidth(), 240) << "an unbounded width at " << dpr;
  }
}

// A grid tile's picture is decoded and scaled for the tile as drawn, in device pixels, not at
// the larger decode width; a resize or another ratio decodes it again, never blank meanwhile.
TEST_F(PreviewViews, AGridTilesPictureIsDecodedAtTheSizeItIsDrawn) {
  const Json slide = slideOf("s1");
  storeGrid("p1", slide, QColor(0x40, 0x90, 0xd0));
  show(QStringLiteral("SlideThumbnail { objectName: \"thumb\"; width: 173; height: 231; scope: top.scope;"
                      " projectId: \"p1\"; slide: '%1'; thumbnailWidth: 1080; grid: true }")
           .arg(jsonText(slide)),
       QSize(200, 240));
  auto* thumb = child<QQuickItem>("thumb");
  auto* model = thumb->property("model").value<SlideThumbnailModel*>();
  ASSERT_TRUE(model);
  (void)frame();
  EXPECT_EQ(model->decodeWidth(), 240);
  EXPECT_EQ(model->image().size(), QSize(173, 231));
  struct Step {
    const char* name;
    double dpr;
    QSizeF size;
    QSize picture;
  };
  for (const Step& step : {Step{"at 2x", 2, {173, 231}, {346, 462}}, Step{"resized", 2, {120, 160}, {240, 320}},
                           Step{"back at 1x", 1, {120, 160}, {120, 160}}}) {
    SCOPED_TRACE(step.name);
    model->setDevicePixelRatio(step.dpr);
    thumb->setSize(step.size);
    EXPECT_TRUE(model->hasPicture()) << "a picture stays on screen while the new one decodes";
    EXPECT_TRUE(testing::spinUntil([&] {
      (void)frame();
      return model->image().size() == step.picture;
    })) << model->image().width() << "x" << model->image().height();
  }
  EXPECT_TRUE(near(frame().pixel(60, 80), QColor(0x40, 0x90, 0xd0)));
}

TEST_F(PreviewViews, SlideWithoutIdOrAssetShowsThePlaceholderAndAsksNothing) {
  const std::int64_t before = CachedThumbnail::fetchCount();
  for (const Json& slide : {slideOf("s1", std::nullopt), Json{{"asset", "/assets/a.jpg"}}, Json("broken")}) {
    SlideThumbnailModel model;
    model.setApi(api);
    model.setSlide(jsonText(slide));
    model.componentComplete();
    EXPECT_FALSE(model.usable()) << slide.dump();
    EXPECT_EQ(model.thumbnail(), nullptr);
  }
  const QString lilac = QStringLiteral("Component { id: lilac; Rectangle { color: \"#E7E0F8\" } }");
  const Json project{{"id", "p9"}, {"slides", Json::array({slideOf("a", std::nullopt), Json{{"id", "b"}, {"asset", nullptr}}})}};
  show(lilac + QStringLiteral("\nSlideCoverThumbnail { objectName: \"cover\"; width: 46; height: 46; scope: top.scope;"
                              " project: '%1'; placeholder: lilac }")
                   .arg(jsonText(project)),
       QSize(46, 46));
  const QImage image = frame();
  testing::spin(40);
  EXPECT_TRUE(near(image.pixel(23, 23), QColor(0xE7, 0xE0, 0xF8)));
  EXPECT_FALSE(child<QQuickItem>("cover")->property("hasCover").toBool());
  EXPECT_EQ(CachedThumbnail::fetchCount(), before) << "the cache is not asked";
}

TEST_F(PreviewViews, RecentTileWithoutAPhotoShowsTheLilacCover) {
  QVariantMap tile{{"name", "No photos yet"}, {"photos", "0 photos"}, {"place", "Phone"},
                   {"project", jsonText(Json{{"id", "p5"}, {"slides", Json::array({slideOf("a", std::nullopt)})}})}};
  QStringList tileWarnings;
  const QImage image = testing::renderQml("/qt/qml/Korvel/KorvelRecentTile.qml", 300, 88,
                                          {{"tile", tile}, {"scope", QString::fromStdString(scope)}}, &tileWarnings);
  ASSERT_FALSE(image.isNull()) << tileWarnings.join("\n").toStdString();
  EXPECT_TRUE(tileWarnings.isEmpty()) << tileWarnings.join("\n").toStdString();
  // The cover stands 46 square at the tile's left, inside the card's padding.
  bool lilac = false;
  for (int x = 0; x < 80 && !lilac; ++x) lilac = near(image.pixel(x, 44), QColor(0xE7, 0xE0, 0xF8));
  EXPECT_TRUE(lilac);
  testing::savePng(image, "preview-recent-tile-lilac.png");
}

// A project tile handed another project, as a grid's cell is at each scroll, shows that one's
// cover, and its lilac panel for a project without a photo.
TEST_F(PreviewViews, AProjectTileHandedAnotherProjectShowsThatOnesCover) {
  const Json green = slideOf("g", "/assets/g.jpg"), blue = slideOf("b", "/assets/b.jpg");
  storeGrid("p1", green, QColor(0x30, 0x90, 0x50));
  storeGrid("p3", blue, QColor(0x30, 0x50, 0xd0));
  struct Case {
    QString project;  // "" for a project without a photo
    QColor shown;
  };
  const Case cases[] = {
      {jsonText(Json{{"id", "p1"}, {"slides", Json::array({green})}}), QColor(0x30, 0x90, 0x50)},
      {QString(), QColor(0xEE, 0xE8, 0xFC)},
      {jsonText(Json{{"id", "p3"}, {"slides", Json::array({slideOf("a", ""), blue})}}), QColor(0x30, 0x50, 0xd0)},
  };
  show(QStringLiteral("KorvelProjectTile { objectName: \"tile\"; width: 120; height: 160; scope: top.scope }"), QSize(120, 160));
  QQuickItem* tile = child("tile");
  ASSERT_TRUE(tile);
  for (const Case& c : cases) {
    tile->setProperty("tile", QVariantMap{{"name", "Tile"}, {"line", "Ready"}});
    tile->setProperty("project", c.project);
    EXPECT_TRUE(testing::spinUntil([&] { return near(frame().pixel(20, 30), c.shown); }, 5000)) << qPrintable(c.project);
  }
}

TEST_F(PreviewViews, CoverIsTheFirstSlideWithAPhotoAtTheGridLevel) {
  const Json cover = slideOf("b", "/assets/b.jpg");
  storeGrid("p2", cover, QColor(0x30, 0x90, 0x50));
  const Json project{{"id", "p2"}, {"slides", Json::array({slideOf("a", ""), cover, slideOf("c", "/assets/c.jpg")})}};
  show(QStringLiteral("SlideCoverThumbnail { width: 120; height: 213; scope: top.scope; project: '%1' }")
           .arg(jsonText(project)),
       QSize(120, 213));
  const QImage image = frame();
  EXPECT_TRUE(near(image.pixel(60, 106), QColor(0x30, 0x90, 0x50)));
  testing::savePng(image, "preview-cover-thumbnail.png");
}

TEST_F(PreviewViews, AFailedReadShowsTheFailureViewElseThePlaceholderElseTheDefaultTile) {
  struct Case {
    const char* name;
    QString extra;
    QColor expected;
  };
  const QColor tile(0xF1, 0xF0, 0xF4);
  window->setColor(Qt::black);  // the default tile is nearly white
  for (const Case& c : {Case{"placeholder only", "placeholder: orange", QColor(0xff, 0xa5, 0x00)},
                        Case{"failure view", "placeholder: orange; failureView: grey", QColor(0x60, 0x60, 0x60)},
                        Case{"neither", "", tile}}) {
    SCOPED_TRACE(c.name);
    show(QStringLiteral("Component { id: orange; Rectangle { color: \"#ffa500\" } }\n"
                        "Component { id: grey; Rectangle { color: \"#606060\" } }\n"
                        "SlideThumbnail { objectName: \"thumb\"; width: 90; height: 160; scope: top.scope;"
                        " projectId: \"p3\"; slide: '%1'; grid: true; %2 }")
             .arg(jsonText(slideOf("missing", "/assets/missing.jpg")), c.extra),
         QSize(90, 160));
    (void)frame();
    auto* model = child<QQuickItem>("thumb")->property("model").value<SlideThumbnailModel*>();
    ASSERT_TRUE(model);
    ASSERT_TRUE(testing::spinUntil([&] {
      (void)frame();
      return model->failed();
    })) << "the photo cannot be read: this client has no server";
    const QImage image = frame();
    EXPECT_TRUE(near(image.pixel(45, 40), c.expected)) << QColor(image.pixel(45, 40)).name().toStdString();
    testing::savePng(image, QString("preview-slide-thumbnail-failed-%1.png").arg(QString(c.name).replace(" ", "-")));
  }
}

TEST_F(PreviewViews, RaisedRebuildCounterLooksAgainWithoutShowingThePlaceholder) {
  const Json slide = slideOf("s1");
  storeGrid("p1", slide, QColor(0xd0, 0x40, 0x40));
  show(QStringLiteral("SlideThumbnail { objectName: \"thumb\"; width: 96; height: 170; scope: top.scope;"
                      " projectId: \"p1\"; slide: '%1'; grid: true; thumbnailWidth: 1080 }")
           .arg(jsonText(slide)),
       QSize(96, 170));
  ASSERT_TRUE(near(frame().pixel(48, 85), QColor(0xd0, 0x40, 0x40)));
  // A rebuild rendered the slide again: only its file has the new picture.
  const std::string key = Cache::slideKey_(scope, "p1", "s1", Cache::slideSignature(slide), true);
  testing::runTask(store->writePersistentPreview_(key, *encodePreviewOnWhite(filled(QColor(0x30, 0x60, 0xd0)), true),
                                                  [] { return true; }));
  store->clearMemory_();
  const std::int64_t before = CachedThumbnail::fetchCount();
  Q_EMIT store->rebuildCounterChanged(1);
  EXPECT_EQ(CachedThumbnail::fetchCount(), before + 1) << "an immediate fetch, the picture being on screen";
  bool blue = false;
  for (int i = 0; i < 200 && !blue; ++i) {
    const QRgb centre = frame().pixel(48, 85);
    blue = near(centre, QColor(0x30, 0x60, 0xd0));
    ASSERT_TRUE(blue || near(centre, QColor(0xd0, 0x40, 0x40))) << "frame " << i << " showed something else";
    testing::spin(5);
  }
  EXPECT_TRUE(blue);
}

// A view whose new photo waits a frame: handed another photo it draws nothing in the frame that
// brings it (never the old photo) and the new one in the next; the same photo decoded again takes
// its place at once.
TEST_F(PreviewViews, ANewPhotoThatWaitsAFrameShowsNeitherTheOldNorALateOne) {
  const QColor red(0xd0, 0x40, 0x40), blue(0x30, 0x60, 0xd0), green(0x30, 0xa0, 0x50);
  const Json a = slideOf("a", "/assets/a.jpg"), b = slideOf("b", "/assets/b.jpg");
  storeGrid("p1", a, red);
  storeGrid("p1", b, blue);
  show(QStringLiteral("SlideThumbnail { objectName: \"thumb\"; width: 96; height: 170; scope: top.scope;"
                      " projectId: \"p1\"; slide: '%1'; grid: true; thumbnailWidth: 1080; newPhotoWaitsAFrame: true }")
           .arg(jsonText(a)),
       QSize(96, 170));
  auto* thumb = child<QQuickItem>("thumb");
  ASSERT_TRUE(thumb);
  ASSERT_TRUE(near(settledFrame().pixel(48, 85), red));

  thumb->setProperty("slide", jsonText(b));
  const QImage bringing = window->grabWindow();
  EXPECT_TRUE(near(bringing.pixel(48, 85), Qt::white)) << QColor(bringing.pixel(48, 85)).name().toStdString();
  QCoreApplication::processEvents();
  const QImage next = window->grabWindow();
  EXPECT_TRUE(near(next.pixel(48, 85), blue)) << QColor(next.pixel(48, 85)).name().toStdString();

  // The same photo rendered again: the old picture until the new one, never an empty frame.
  const std::string key = Cache::slideKey_(scope, "p1", "b", Cache::slideSignature(b), true);
  testing::runTask(store->writePersistentPreview_(key, *encodePreviewOnWhite(filled(green), true), [] { return true; }));
  store->clearMemory_();
  Q_EMIT store->rebuildCounterChanged(1);
  bool renewed = false;
  for (int i = 0; i < 200 && !renewed; ++i) {
    const QRgb centre = window->grabWindow().pixel(48, 85);
    renewed = near(centre, green);
    ASSERT_TRUE(renewed || near(centre, blue)) << "frame " << i << " showed " << QColor(centre).name().toStdString();
    testing::spin(5);
  }
  EXPECT_TRUE(renewed);
}

// A thumbnail mounted on a turned card is drawn upright, as its card, by a picture beside it: the
// empty card of the loading fill while it has no photo, then the card with its photo, clear outside
// the card; the thumbnail itself then draws neither the photo nor the loading tile's fill. Handed
// another photo, the frame that brings it shows the empty card, never the old photo.
TEST_F(PreviewViews, AMountedThumbnailIsDrawnUprightAsItsCard) {
  const QColor red(0xd0, 0x40, 0x40), blue(0x30, 0x60, 0xd0), loading(0xF1, 0xF0, 0xF4);
  const Json none = slideOf("n", std::nullopt), a = slideOf("a", "/assets/a.jpg"), b = slideOf("b", "/assets/b.jpg");
  storeGrid("p1", a, red);
  storeGrid("p1", b, blue);
  window->setColor(Qt::black);
  show(QStringLiteral("SlideThumbnail { id: thumb; objectName: \"thumb\"; y: 10; width: 96; height: 170;"
                      " scope: top.scope; projectId: \"p1\"; slide: '%1'; grid: true; thumbnailWidth: 1080;"
                      " newPhotoWaitsAFrame: true; barePlaceholder: true;"
                      " Component.onCompleted: model.mount = { tilt: 3, margin: 2, radius: 12, color: \"white\","
                      " borderColor: \"#1f000000\", borderWidth: 1 } }\n"
                      "KorvelPreviewPicture { x: 120; y: 10; width: 96; height: 170; model: thumb.model;"
                      " waitingFill: \"#F1F0F4\" }")
           .arg(jsonText(none)),
       QSize(240, 190));
  auto* thumb = child<QQuickItem>("thumb");
  ASSERT_TRUE(thumb);
  QImage shown = settledFrame();
  EXPECT_TRUE(near(shown.pixel(168, 40), loading)) << QColor(shown.pixel(168, 40)).name().toStdString();
  EXPECT_TRUE(near(shown.pixel(20, 40), Qt::black)) << "the bare placeholder draws no fill";

  thumb->setProperty("slide", jsonText(a));
  shown = settledFrame();
  EXPECT_TRUE(near(shown.pixel(168, 95), red));
  EXPECT_TRUE(near(shown.pixel(119, 95), Qt::white)) << "the card's margin";
  EXPECT_TRUE(near(shown.pixel(116, 95), Qt::black)) << "outside the card";
  EXPECT_TRUE(near(shown.pixel(48, 95), Qt::black)) << "the thumbnail draws no photo of its own";

  thumb->setProperty("slide", jsonText(b));
  const QImage bringing = window->grabWindow();
  EXPECT_TRUE(near(bringing.pixel(168, 95), Qt::white)) << QColor(bringing.pixel(168, 95)).name().toStdString();
  QCoreApplication::processEvents();
  const QImage next = window->grabWindow();
  EXPECT_TRUE(near(next.pixel(168, 95), blue)) << QColor(next.pixel(168, 95)).name().toStdString();
}

// The empty cards a mounted thumbnail's picture draws before its photo are made on a worker as
// soon as its view's size and turn are known, before any frame: the loading fill's and the card's
// own (the frame that brings another photo), each the very card a frame would make.
TEST_F(PreviewViews, AMountedPicturesEmptyCardsAreMadeAheadOfItsFirstFrame) {
  // A size no other test draws: the cards are kept for the process.
  const QSize drawn(93, 167);
  show(QStringLiteral("SlideThumbnail { id: thumb; objectName: \"thumb\"; width: %1; height: %2; scope: top.scope;"
                      " projectId: \"p1\"; slide: '%3'; grid: true; thumbnailWidth: 1080; newPhotoWaitsAFrame: true;"
                      " barePlaceholder: true;"
                      " Component.onCompleted: model.mount = { tilt: -3, margin: 2, radius: 12, color: \"white\","
                      " borderColor: \"#1f000000\", borderWidth: 1 } }\n"
                      "KorvelPreviewPicture { objectName: \"picture\"; width: %1; height: %2; model: thumb.model;"
                      " waitingFill: \"#F1F0F4\" }")
           .arg(drawn.width())
           .arg(drawn.height())
           .arg(jsonText(slideOf("n", std::nullopt))),
       QSize(120, 200));
  auto* thumb = child<QQuickItem>("thumb");
  ASSERT_TRUE(thumb);
  auto* model = thumb->property("model").value<PreviewViewModel*>();
  ASSERT_TRUE(model);
  const CachedThumbnail::Mount mount = model->mountPixels();
  ASSERT_TRUE(mount.shown());
  const QColor loading(0xF1, 0xF0, 0xF4), card(Qt::white);
  for (int i = 0; i < 400 && !(KorvelPreviewPicture::hasEmptyCard(drawn, mount, loading) &&
                               KorvelPreviewPicture::hasEmptyCard(drawn, mount, card));
       ++i)
    testing::spin(5);
  EXPECT_TRUE(KorvelPreviewPicture::hasEmptyCard(drawn, mount, loading));
  EXPECT_TRUE(KorvelPreviewPicture::hasEmptyCard(drawn, mount, card));
  for (const QColor& fill : {loading, card})
    EXPECT_EQ(KorvelPreviewPicture::emptyCardOf(drawn, mount, fill), CachedThumbnail::emptyCard(drawn, mount, fill))
        << fill.name().toStdString();
  // Another turn is another card, made in the frame that asks for it (and kept from then on).
  CachedThumbnail::Mount turned = mount;
  turned.tilt = 3;
  EXPECT_FALSE(KorvelPreviewPicture::hasEmptyCard(drawn, turned, loading));
  EXPECT_EQ(KorvelPreviewPicture::emptyCardOf(drawn, turned, loading), CachedThumbnail::emptyCard(drawn, turned, loading));
  EXPECT_TRUE(KorvelPreviewPicture::hasEmptyCard(drawn, turned, loading));
  EXPECT_TRUE(near(settledFrame().pixel(drawn.width() / 2, drawn.height() / 2), loading));
}

TEST_F(PreviewViews, LocalGridShowsTheStoredGridUnderTheBarOrTheBarAlone) {
  const Json stored = slideOf("g1");
  const Json absent = slideOf("g2");
  const std::string key = Cache::slideKey_(scope, "p4", "g1", Cache::slideSignature(stored), true);
  testing::runTask(store->writePersistentPreview_(key, *encodePreviewOnWhite(filled(QColor(0x80, 0x50, 0xc0), 384), true),
                                                  [] { return true; }));
  show(QStringLiteral("Row { LocalGridWhileLoading { objectName: \"stored\"; width: 200; height: 356; scope: top.scope;"
                      " projectId: \"p4\"; slide: '%1' }\n"
                      " LocalGridWhileLoading { objectName: \"absent\"; width: 200; height: 356; scope: top.scope;"
                      " projectId: \"p4\"; slide: '%2' } }")
           .arg(jsonText(stored), jsonText(absent)),
       QSize(400, 356));
  auto* storedModel = child<QQuickItem>("stored")->property("model").value<LocalGridModel*>();
  auto* absentModel = child<QQuickItem>("absent")->property("model").value<LocalGridModel*>();
  ASSERT_TRUE(storedModel && absentModel);
  ASSERT_TRUE(testing::spinUntil([&] { return !storedModel->reading() && !absentModel->reading(); }));
  EXPECT_EQ(storedModel->image().width(), 200) << "decoded fitted in the 200 x 356 it is drawn in";
  EXPECT_LE(storedModel->image().height(), 356);
  EXPECT_FALSE(absentModel->hasPicture());
  const QImage image = frame();
  EXPECT_TRUE(near(image.pixel(100, 178), QColor(0x80, 0x50, 0xc0)));
  EXPECT_TRUE(near(image.pixel(300, 178), Qt::white)) << "only the bar";
  const auto bars = root->findChildren<QQuickItem*>(QStringLiteral("gridLoadingBar"));
  ASSERT_EQ(bars.size(), 2);
  for (QQuickItem* bar : bars) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(bar);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Loading full-quality photo"));
  }
  testing::savePng(image, "preview-local-grid-while-loading.png");
}

TEST_F(PreviewViews, FileThumbnailRendersTheFileFittedInside) {
  const QString file = temp.filePath("export-1.png");
  ASSERT_TRUE(filled(QColor(0x20, 0x80, 0x80), 1080).save(file));
  show(QStringLiteral("FileThumbnail { objectName: \"file\"; width: 160; height: 160; file: \"%1\" }").arg(file),
       QSize(160, 160));
  (void)frame();
  auto* model = child<QQuickItem>("file")->property("model").value<FileThumbnailModel*>();
  ASSERT_TRUE(model);
  ASSERT_TRUE(testing::spinUntil([&] {
    (void)frame();
    return model->hasPicture() || model->failed();
  }, 10000));
  EXPECT_TRUE(model->hasPicture());
  const QImage image = frame();
  EXPECT_TRUE(near(image.pixel(80, 80), QColor(0x20, 0x80, 0x80)));
  EXPECT_TRUE(near(image.pixel(10, 80), Qt::white)) << "a portrait picture fitted inside a square";
  testing::savePng(image, "preview-file-thumbnail.png");
}

// A repeater or list lets go of a view in two steps: its bindings lose their context at once, the
// items are deleted on a later turn. A photo that finishes loading in between must not reach the
// released view (a binding of a variant on its model's state, run on the lost context, once
// crashed the App): a Processing card's photo and a file's preview, each still loading.
TEST_F(PreviewViews, AViewReleasedWhileItsPhotoLoadsHearsNothingOfIt) {
  constexpr int kCells = 3;
  for (int i = 0; i < kCells; ++i) {
    const Json slide = slideOf("s" + std::to_string(i), "/assets/" + std::to_string(i) + ".jpg");
    const std::string key = Cache::slideKey_(scope, "p8", Cache::textOf(slide["id"]), Cache::slideSignature(slide), true);
    testing::runTask(store->writePersistentPreview_(key, *encodePreviewOnWhite(filled(QColor(0x30, 0x90, 0x40)), true),
                                                    [] { return true; }));
    ASSERT_TRUE(filled(QColor(0x90, 0x30, 0x40), 1080).save(temp.filePath(QStringLiteral("photo-%1.png").arg(i))));
  }
  const std::int64_t before = CachedThumbnail::fetchCount();
  show(QStringLiteral(
           "Repeater { objectName: \"views\"; model: %1\n"
           "  delegate: Row { id: cell; required property int index; y: index * 160\n"
           "    KorvelProcessingThumb { width: 90; height: 160; scope: \"%2\"; projectId: \"p8\"; thumbnailWidth: 384;"
           " hasAsset: true; slide: JSON.stringify({id: \"s\" + cell.index, asset: \"/assets/\" + cell.index + \".jpg\"}) }\n"
           "    FileThumbnail { width: 90; height: 160; file: \"%3/photo-\" + cell.index + \".png\" } } }")
           .arg(kCells)
           .arg(QString::fromStdString(scope), temp.path()),
       QSize(180, 160 * kCells));
  std::vector<QPointer<PreviewViewModel>> models;
  const std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
    // The view and the frame, picture and placeholder inside it share one model.
    auto* model = item->property("model").value<PreviewViewModel*>();
    if (model && std::find(models.begin(), models.end(), model) == models.end()) models.emplace_back(model);
    for (QQuickItem* below : item->childItems()) collect(below);
  };
  collect(root.get());
  ASSERT_EQ(models.size(), std::size_t(2 * kCells));
  ASSERT_TRUE(testing::spinUntil([&] {
    (void)frame();
    return CachedThumbnail::fetchCount() == before + std::int64_t(models.size());
  })) << "every view's photo was asked for";
  // A stored preview is read in a few milliseconds and may be in before the last view asked for its
  // photo (a busy machine); the files' photos take far longer to make. Views already loaded must
  // hear nothing either, but the test needs some still loading.
  std::vector<std::unique_ptr<QSignalSpy>> heard;
  int loading = 0;
  for (const auto& model : models) {
    if (!model->hasPicture() && !model->failed()) ++loading;
    heard.push_back(std::make_unique<QSignalSpy>(model.data(), &PreviewViewModel::stateChanged));
  }
  ASSERT_GT(loading, 0) << "every photo loaded before its view was released";

  // Released from the test's own turn, the views wait for their deletion as long as the test spins.
  root->findChild<QQuickItem*>(QStringLiteral("views"))->setProperty("model", 0);
  testing::spin(1000);
  for (std::size_t i = 0; i < models.size(); ++i) {
    ASSERT_TRUE(models[i]) << "the released view was deleted before the test looked";
    EXPECT_EQ(heard[i]->count(), 0) << "released view " << i << " heard its photo's load";
    EXPECT_EQ(models[i]->thumbnail(), nullptr) << "released view " << i << " still loads";
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(std::none_of(models.begin(), models.end(), [](const auto& model) { return bool(model); }));
}

// The App's grid of reused cells beside a GridView of the same thumbnails, which builds each cell
// that scrolls in: after a first pass has decoded the stored photos, every frame of a second pass,
// at a screen's step and in between, is the same picture in both, no reused cell shows the photo it
// had before, and the reused grid builds no cell. Every fifth photo is unread and stays waiting,
// its loading bar at rest (how a reused bar starts again is the bar's own test).
TEST_F(PreviewViews, ReusedGridCellsShowTheirNewPhotoOrWaitNeverTheOld) {
  ReducedAnimations::instance().setRequested(true);
  const auto animations = qScopeGuard([] { ReducedAnimations::instance().setRequested(false); });
  constexpr int kCells = 60, kColumns = 3, kWidth = 90, kHeight = 160, kScreen = 400;
  const auto colourOf = [](int i) { return QColor::fromHsv(i * 6, 200, 220); };
  const QColor orange(0xff, 0xa5, 0x00);
  for (int i = 0; i < kCells; ++i)
    if (i % 5 != 4) storeGrid("p7", slideOf("s" + std::to_string(i), "/assets/" + std::to_string(i) + ".jpg"), colourOf(i));
  const QString thumbnail = QStringLiteral(
      "SlideThumbnail { anchors.fill: parent; scope: \"%2\"; projectId: \"p7\"; grid: true; retryDelay: 600000;"
      " placeholder: orange; slide: JSON.stringify({id: \"s\" + %1, asset: \"/assets/\" + %1 + \".jpg\"}) }");
  const auto thumbnailOf = [&](const QString& index) { return thumbnail.arg(index, QString::fromStdString(scope)); };
  show(QStringLiteral(
           "Component { id: orange; Rectangle { color: \"#ffa500\" } }\n"
           "GridView { objectName: \"plain\"; width: 270; height: %1; cellWidth: %2; cellHeight: %3; model: %4\n"
           "  delegate: Item { id: plainCell; required property int index; width: %2; height: %3\n  %5 } }\n"
           "KorvelReusedGrid { id: reused; objectName: \"reused\"; x: 270; width: 270; height: %1; columns: %6;"
           " cellWidth: %2; cellHeight: %3; itemCount: %4; property int built: 0\n"
           "  cell: Item { id: reusedCell; objectName: \"cell\"; property int cellIndex: -1;"
           " Component.onCompleted: reused.built++\n  %7 } }")
           .arg(kScreen)
           .arg(kWidth)
           .arg(kHeight)
           .arg(kCells)
           .arg(thumbnailOf(QStringLiteral("plainCell.index")))
           .arg(kColumns)
           .arg(thumbnailOf(QStringLiteral("reusedCell.cellIndex"))),
       QSize(540, kScreen));
  auto* plain = child<QQuickItem>("plain");
  auto* reused = child<QQuickItem>("reused");
  ASSERT_TRUE(plain && reused);
  const double most = kCells / kColumns * kHeight - kScreen;
  const auto scrollTo = [&](double y) {
    plain->setProperty("contentY", y);
    reused->setProperty("contentY", y);
    return frame();
  };
  for (double y = 0; y <= most; y += kScreen) {
    (void)scrollTo(y);
    testing::spin(30);
  }
  (void)scrollTo(0);
  testing::spin(30);
  (void)frame();
  const int built = reused->property("built").toInt();

  std::map<QQuickItem*, std::set<int>> places;
  for (const double y : {double(kScreen), 130.0, 2.0 * kScreen + 75, most, 3.0 * kScreen, 0.0, 1.5 * kScreen}) {
    SCOPED_TRACE(y);
    const QImage shown = scrollTo(y);
    if (shown.copy(0, 0, 270, kScreen) != shown.copy(270, 0, 270, kScreen)) {
      testing::savePng(shown, "preview-reused-grid-differs.png");
      FAIL() << "the two grids differ (preview-reused-grid-differs.png)";
    }
    std::vector<QQuickItem*> cells;
    const std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
      for (QQuickItem* below : item->childItems())
        below->objectName() == QLatin1String("cell") ? cells.push_back(below) : collect(below);
    };
    collect(reused);
    ASSERT_FALSE(cells.empty());
    for (QQuickItem* cell : cells) {
      const int index = cell->property("cellIndex").toInt();
      const QPointF centre = cell->mapToItem(root.get(), QPointF(kWidth / 2.0, kHeight / 2.0));
      if (!cell->isVisible() || !cell->parentItem()->isVisible() || centre.y() < 0 || centre.y() >= kScreen) continue;
      places[cell].insert(index);
      const QRgb pixel = shown.pixel(int(centre.x()), int(centre.y()));
      EXPECT_TRUE(near(pixel, index % 5 == 4 ? orange : colourOf(index))) << "cell " << index << " shows "
                                                                           << QColor(pixel).name().toStdString();
    }
    if (y == 130.0) testing::savePng(shown, "preview-reused-grid-mid-scroll.png");
  }
  EXPECT_EQ(reused->property("built").toInt(), built) << "the reused grid built cells as it scrolled";
  EXPECT_TRUE(std::any_of(places.begin(), places.end(), [](const auto& entry) { return entry.second.size() > 1; }))
      << "no cell was reused";
}

}  // namespace
}  // namespace korvel
