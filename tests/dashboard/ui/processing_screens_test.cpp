// The Processing section on the demo's slideshows rendered offscreen, and the card border's sweep.
#include "dashboard_shots.h"

#include "base/platform/app_lifecycle.h"
#include "dashboard/dashboard_view.h"
#include "dashboard/processing_cards.h"
#include "dashboard/ui/processing_border.h"
#include "dashboard/ui/story_cover_item.h"
#include "demo/korvel_showcase_backend.h"
#include "runtime/work_budget.h"
#include "photos/korvel_preview_jpeg.h"
#include "photos/korvel_thumbnail_cache.h"
#include "photos/ui/preview_views.h"
#include "photos/ui/korvel_preview_provider.h"
#include "support/fake_clock.h"
#include "support/render.h"
#include "views/ui/korvel_photo_provider.h"
#include "views/ui/rest_release.h"
#include "views/ui/quick_scene.h"

#include <QPainter>
#include <QQmlEngine>
#include <QScopeGuard>
#include <QQuickWindow>
#include <QTest>
#include <QTemporaryDir>

#include <map>
#include <set>

namespace korvel::testing {
namespace {

class ProcessingScreens : public DashboardShots {
 protected:
  void shoot(const QString& name, const std::function<void(DashboardView&)>& check) {
    shootSizes(QStringLiteral("processing"), name, {{1180, 850}, {420, 600}}, check, 900);
  }
  // The model over `slideshows`, with its Processing section open (the page's cards are made
  // only while it is).
  void openProcessing(Json slideshows) {
    reply = std::move(slideshows);
    start();
    runTask(model->refresh());
    processEvents();
    model->openSection("Processing");
  }
};

// The page of `scene` given `view`, once the view's rows are its `count` cards: its build queue.
QObject* givePage(QuickScene& scene, DashboardView& view, int count) {
  scene.root->setProperty("view", QVariant::fromValue<QObject*>(&view));
  auto* rows = qobject_cast<ProcessingCardsModel*>(view.processingCards());
  EXPECT_TRUE(rows && spinUntil([&] { return rows->count() == count; }));
  return scene.root->findChild<QObject*>(QStringLiteral("processing-builds"));
}

// A few frames, with every card due made between them.
void settlePage(QuickScene& scene, QObject* builds) {
  scene.frames(2);
  QMetaObject::invokeMethod(builds, "finish");
  scene.frames(2);
}

TEST_F(ProcessingScreens, DemoRailAndPage) {
  installShowcaseBackend(*api);
  session->isDemo = true;
  start();
  runTask(model->refresh());
  processEvents();
  shoot("home", [](DashboardView& view) {
    const QVariantMap summary = view.processingSummary();
    EXPECT_TRUE(summary.value("visible").toBool());
    EXPECT_EQ(summary.value("heading").toString(), "Continue creating");
    EXPECT_FALSE(summary.value("cards").toList().isEmpty());
  });
  model->openSection("Processing");
  shoot("page", [](DashboardView& view) {
    const QVariantList cards = view.processingPageCards();
    EXPECT_FALSE(cards.isEmpty());
    for (const QVariant& card : cards) EXPECT_FALSE(card.toMap().value("slides").toList().isEmpty());
  });
}

TEST(ProcessingBorder, SweepsOnlyWhileWorkingInTheForegroundWithMotion) {
  ProcessingBorderItem border;
  EXPECT_FALSE(border.hasController());  // made on first use
  border.setAnimate(true);
  EXPECT_TRUE(border.running());
  KorvelWorkBudget::instance().setForeground(false);
  EXPECT_FALSE(border.running());
  KorvelWorkBudget::instance().setForeground(true);
  EXPECT_TRUE(border.running());
  ReducedAnimations::instance().setRequested(true);
  EXPECT_FALSE(border.running());
  ReducedAnimations::instance().setRequested(false);
  border.setTicking(false);
  EXPECT_FALSE(border.running());
  border.setTicking(true);
  border.setAnimate(false);
  EXPECT_FALSE(border.running());
}

// The page keeps the cards that scroll out and hands them the rows that scroll in. Scrolled a
// screen at a time to the end and back, every card on screen shows its own row: its texts, its
// strip's photos at the place kept for that slideshow (a few were left scrolled), the details of
// that slideshow; a card kept aside is hidden, holds no details and its sweep stands. No scroll overwrites
// the place kept for another slideshow's strip.
TEST_F(ProcessingScreens, AReusedCardShowsItsNewRowWithItsStripWhereThatRowLeftIt) {
  constexpr int kSlideshows = 24, kPhotos = 12;
  Json list = Json::array();
  for (int i = 0; i < kSlideshows; ++i) {
    Json p = project("p" + std::to_string(i), 1000 - i, kPhotos);
    p["slides"][kPhotos - 1]["status"] = "running";
    p["slides"][kPhotos - 1].erase("asset");
    list.push_back(std::move(p));
  }
  openProcessing(std::move(list));
  DashboardView view(model.get());
  std::map<QString, double> kept;
  for (int i : {1, 4, 9, 17}) {
    const QString key = QStringLiteral("task-photos-p%1").arg(i);
    kept[key] = 30.0 * (i % 4 + 1);
    view.keepScrollOffset(key, kept[key]);
  }
  QuickScene scene("KorvelProcessingPage { objectName: \"page\" }", QSize(420, 640));
  QQuickItem* page = scene.root.get();
  QObject* builds = givePage(scene, view, kSlideshows);
  ASSERT_TRUE(builds);
  auto* rows = qobject_cast<ProcessingCardsModel*>(view.processingCards());
  const auto settle = [&] { settlePage(scene, builds); };
  settle();

  std::map<QQuickItem*, std::set<QString>> rowsShown;
  const auto check = [&] {
    const QRectF screen(0, page->property("contentY").toReal(), page->width(), page->height());
    for (QQuickItem* card : page->property("contentItem").value<QQuickItem*>()->childItems()) {
      if (!card->property("cardId").isValid()) continue;
      if (card->property("pooled").toBool()) {
        EXPECT_FALSE(card->isVisible()) << "a card kept aside can be found with its last row";
        EXPECT_EQ(card->property("lentId").toString(), "") << "a card kept aside holds its last row's details";
        EXPECT_FALSE(card->property("running").toBool()) << "a card kept aside sweeps";
        continue;
      }
      if (!QRectF(card->x(), card->y(), card->width(), card->height()).intersects(screen)) continue;
      const QString id = card->property("cardId").toString();
      rowsShown[card].insert(id);
      SCOPED_TRACE(id.toStdString());
      int row = -1;
      for (int i = 0; i < rows->count(); ++i)
        if (rows->cards()[i].toMap().value("id").toString() == id) row = i;
      QQuickItem* atRow = nullptr;
      QMetaObject::invokeMethod(page, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, atRow), Q_ARG(int, row));
      EXPECT_EQ(atRow, card) << "the card stands at another row's place";
      EXPECT_EQ(card->property("lentId").toString(), id);
      auto* details = card->property("details").value<QObject*>();
      ASSERT_TRUE(details);
      EXPECT_TRUE(details->property("key").toString().endsWith(id)) << details->property("key").toString().toStdString();
      auto* strip = card->property("photoStrip").value<QQuickItem*>();
      ASSERT_TRUE(strip);
      const QString key = "task-photos-" + id;
      EXPECT_EQ(strip->property("contentX").toReal(), kept.count(key) ? kept[key] : 0.0);
      int thumbs = 0;
      for (int i = 0; i < strip->property("count").toInt(); ++i) {
        QQuickItem* thumb = nullptr;
        QMetaObject::invokeMethod(strip, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, thumb), Q_ARG(int, i));
        if (!thumb) continue;
        ++thumbs;
        EXPECT_EQ(thumb->objectName(), QStringLiteral("progress-thumb-%1-%1-s%2").arg(id).arg(i));
      }
      EXPECT_GT(thumbs, 0);
    }
  };
  const double most = page->property("contentHeight").toReal() - page->height();
  std::vector<double> places;
  for (double y = 0; y < most; y += page->height()) places.push_back(y);
  for (double y = most; y > 0; y -= page->height() * 1.5) places.push_back(y);
  places.push_back(page->property("topY").toReal());
  for (double y : places) {
    SCOPED_TRACE(y);
    page->setProperty("contentY", y + page->property("topY").toReal());
    settle();
    check();
  }
  const bool reused = std::any_of(rowsShown.begin(), rowsShown.end(), [](const auto& c) { return c.second.size() > 1; });
  EXPECT_TRUE(reused) << "no card was handed another row";
  for (const auto& [key, offset] : kept) EXPECT_EQ(view.scrollOffset(key), offset) << key.toStdString();
  for (int i = 0; i < kSlideshows; ++i) {
    const QString key = QStringLiteral("task-photos-p%1").arg(i);
    if (!kept.count(key)) {
      EXPECT_EQ(view.scrollOffset(key), 0) << key.toStdString();
    }
  }
}

// Shown again, the page stands at the offset it was left at once its cards are laid out: the key
// it is kept under is read after the view is given, and the list's own layout, as its cards are
// counted, puts it at its top after the first notice that its content grew.
TEST_F(ProcessingScreens, ShownAgainThePageGoesBackToTheOffsetItWasLeftAt) {
  Json list = Json::array();
  for (int i = 0; i < 12; ++i) list.push_back(project("p" + std::to_string(i), 1000 - i, 4));
  openProcessing(std::move(list));
  DashboardView view(model.get());
  const QString key = view.processingPage().value("pageKey").toString();
  ASSERT_FALSE(key.isEmpty());
  view.keepScrollOffset(key, 420);
  QuickScene scene("KorvelProcessingPage { objectName: \"page\" }", QSize(420, 640));
  QQuickItem* page = scene.root.get();
  const auto offset = [&] { return page->property("contentY").toReal() - page->property("topY").toReal(); };
  for (double left : {420.0, 900.0}) {
    SCOPED_TRACE(left);
    QObject* builds = givePage(scene, view, 12);
    ASSERT_TRUE(builds);
    settlePage(scene, builds);
    EXPECT_EQ(offset(), left);
    EXPECT_EQ(view.scrollOffset(key), left) << "the page's own layout overwrote the kept offset";
    // Scrolled further, then hidden: the page lets go of its view.
    page->setProperty("contentY", page->property("topY").toReal() + 900);
    scene.frames(1);
    scene.root->setProperty("view", QVariant::fromValue<QObject*>(nullptr));
    scene.frames(2);
    EXPECT_EQ(view.scrollOffset(key), 900);
  }
}

// Left for the home, the page keeps its cards (and its view) until the App rests; shown again
// before that, it shows the entries as they stand then, not as it was left.
TEST_F(ProcessingScreens, LeftAndShownAgainBeforeARestThePageShowsTheEntriesAsTheyStand) {
  Json list = Json::array();
  for (int i = 0; i < 6; ++i) list.push_back(project("p" + std::to_string(i), 1000 - i, 4));
  openProcessing(list);
  DashboardView view(model.get());
  QuickScene scene("KorvelProcessingPage { objectName: \"page\" }", QSize(420, 640));
  QQuickItem* page = scene.root.get();
  QObject* builds = givePage(scene, view, 6);
  ASSERT_TRUE(builds);
  settlePage(scene, builds);
  ASSERT_EQ(page->property("count").toInt(), 6);

  model->closeSection();
  page->setVisible(false);
  scene.frames(1);
  // Two slideshows finish and go while the page is hidden.
  list.erase(list.begin(), list.begin() + 2);
  reply = list;
  runTask(model->refresh());
  processEvents();
  auto* rows = qobject_cast<ProcessingCardsModel*>(view.processingCards());
  ASSERT_TRUE(rows);

  model->openSection("Processing");
  page->setVisible(true);
  settlePage(scene, builds);
  EXPECT_EQ(rows->count(), 4);
  EXPECT_EQ(page->property("count").toInt(), 4) << "the page shows the entries as it left them";
}

// The picture's model of a photo's view, through the items it was made under.
SlideThumbnailModel* pictureOf(QQuickItem* item) {
  if (auto* model = item->findChild<SlideThumbnailModel*>(QString(), Qt::FindDirectChildrenOnly)) return model;
  for (QQuickItem* child : item->childItems())
    if (SlideThumbnailModel* model = pictureOf(child)) return model;
  return nullptr;
}

// The visible items under `item`, each by its type, name, place, size and text, in the order drawn.
QStringList drawnItems(QQuickItem* item, QQuickItem* page) {
  QStringList out;
  if (!item->isVisible()) return out;
  const QPointF at = item->mapToItem(page, QPointF(0, 0));
  out << QStringLiteral("%1 %2 %3,%4 %5x%6 %7")
             .arg(QString::fromLatin1(item->metaObject()->className()).section(QLatin1Char('_'), 0, 0), item->objectName())
             .arg(at.x())
             .arg(at.y())
             .arg(item->width())
             .arg(item->height())
             .arg(item->property("text").toString());
  for (QQuickItem* child : item->childItems()) out << drawnItems(child, page);
  return out;
}

// Whether every photo view under `item` that can show a picture has it (or has failed).
bool picturesLanded(QQuickItem* item) {
  for (auto* photo : item->findChildren<SlideThumbnailModel*>(Qt::FindDirectChildrenOnly))
    if (photo->usable() && !photo->hasPicture() && !photo->failed()) return false;
  for (QQuickItem* child : item->childItems())
    if (!picturesLanded(child)) return false;
  return true;
}

// Cards made a part a turn end as the cards made at once: every title, photo, picture and
// button in its place.
TEST_F(ProcessingScreens, CardsMadeOverManyTurnsEndAsCardsMadeAtOnce) {
  constexpr int kSlideshows = 6, kPhotos = 4;
  Json list = Json::array();
  for (int i = 0; i < kSlideshows; ++i) list.push_back(project("p" + std::to_string(i), 1000 - i, kPhotos));
  list[1]["slides"][2]["status"] = "running";
  openProcessing(std::move(list));
  DashboardView view(model.get());
  const QByteArray page = "KorvelProcessingPage { objectName: \"page\"; reducedMotion: true; scope: \"s\" }";
  const auto shown = [&](bool atOnce) {
    QuickScene scene(page, QSize(420, 900));
    QObject* builds = scene.root->findChild<QObject*>(QStringLiteral("processing-builds"));
    EXPECT_TRUE(builds);
    if (!builds) return QStringList();
    if (!atOnce) builds->setProperty("sliceMs", 0);  // a part a turn
    givePage(scene, view, kSlideshows);
    if (atOnce) QMetaObject::invokeMethod(builds, "finish");
    // Pictures decode on the workers, and a frame can lay out a card more ahead of the screen,
    // whose parts the queue then makes: both pages are compared once a frame leaves them as they
    // were, every part made and every photo with its own picture.
    const auto settled = [&] {
      return builds->property("idle").toBool() && picturesLanded(scene.window.contentItem());
    };
    for (int round = 0; round < 20; ++round) {
      EXPECT_TRUE(spinUntil(settled));
      scene.frames(2);
      if (settled()) break;
    }
    QStringList cards;
    for (QQuickItem* card : scene.root->property("contentItem").value<QQuickItem*>()->childItems())
      if (card->property("cardId").isValid()) cards << drawnItems(card, scene.root.get());
    return cards;
  };
  const QStringList whole = shown(true);
  EXPECT_GT(whole.filter(QStringLiteral("progress-thumb-")).size(), kPhotos * 2);
  EXPECT_GT(whole.filter(QStringLiteral("SlideThumbnail ")).size(), kPhotos * 2);
  const QStringList inTurns = shown(false);
  ASSERT_EQ(inTurns.size(), whole.size());
  for (qsizetype i = 0; i < whole.size(); ++i) ASSERT_EQ(inTurns[i].toStdString(), whole[i].toStdString()) << i;
}

// The home's rail behind another tab lets its cards go at a rest (each script collection marked
// them), and covered on its own tab keeps them for the fade back. Its tab shown again, it makes
// none of them in that turn but a few a turn after it, and ends as it was: the same cards drawn
// alike, where it was scrolled.
TEST_F(ProcessingScreens, TheRailBehindAnotherTabLetsItsCardsGoAtARestAndEndsAsItWasWhenShownAgain) {
  Json list = Json::array();
  for (int i = 0; i < 8; ++i) list.push_back(project("p" + std::to_string(i), 1000 - i, 3));
  reply = std::move(list);
  start();
  runTask(model->refresh());
  processEvents();
  DashboardView view(model.get());
  QuickScene scene("Item { KorvelProcessingRail { objectName: \"rail\"; width: 420; reducedMotion: true } }", QSize(420, 600));
  auto* rail = scene.child<QQuickItem>("rail");
  ASSERT_TRUE(rail);
  rail->setProperty("view", QVariant::fromValue<QObject*>(&view));
  scene.frames(2);
  const auto railList = [&]() -> QQuickItem* {
    for (QQuickItem* item : rail->childItems())
      if (item->objectName().startsWith(QStringLiteral("processing-row-"))) return item;
    return nullptr;
  };
  const auto cards = [&] {
    QStringList names;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
      if (item->objectName().startsWith(QStringLiteral("processing-animation-"))) names << item->objectName();
      for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(rail);
    return names;
  };
  const auto rest = [] {
    KorvelRestReleaseFlag::releaseHidden();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
  QQuickItem* shownList = railList();
  ASSERT_TRUE(shownList);
  shownList->setProperty("contentX", 260);
  EXPECT_TRUE(spinUntil([&] { return picturesLanded(rail); }));
  scene.frames(2);
  const QStringList made = cards();
  ASSERT_GE(made.size(), 2);
  // The cards as drawn, in the rail's order.
  const auto drawn = [&] {
    QStringList out;
    for (const QString& name : cards()) out << drawnItems(scene.item(name), scene.root.get());
    return out;
  };
  const QStringList before = drawn();

  ASSERT_TRUE(view.isHomePage());
  scene.root->setVisible(false);
  rest();
  EXPECT_EQ(cards(), made) << "covered on its own tab, the rail let its cards go";
  scene.root->setVisible(true);

  view.selectTab(1);
  ASSERT_FALSE(view.isHomePage());
  scene.root->setVisible(false);
  rest();
  EXPECT_TRUE(cards().isEmpty());

  view.selectTab(0);
  scene.root->setVisible(true);
  EXPECT_TRUE(cards().isEmpty()) << "the cards were made in the turn that showed the tab";
  auto* builds = shownList->property("builds").value<QObject*>();
  ASSERT_TRUE(builds);
  EXPECT_TRUE(spinUntil([&] { return builds->property("idle").toBool() && cards() == made && picturesLanded(rail); }));
  scene.frames(2);
  ASSERT_EQ(railList(), shownList);
  EXPECT_EQ(shownList->property("contentX").toReal(), 260);
  const QStringList again = drawn();
  ASSERT_EQ(again.size(), before.size());
  for (qsizetype i = 0; i < before.size(); ++i) ASSERT_EQ(again[i].toStdString(), before[i].toStdString()) << i;
}

// Scrolled with its photos in the store's memory, each photo of every card on screen shows its own
// slideshow's picture in the very frame the scroll is drawn in (no turn of the event loop between):
// a card handed another row never shows the photos of the row it showed before, nor a photo of
// the slide it was handed under the project it had.
TEST_F(ProcessingScreens, AReusedCardsPhotosShowTheirOwnRowsPicturesInTheFrameOfTheScroll) {
  constexpr int kSlideshows = 24, kPhotos = 3;
  Json list = Json::array();
  for (int i = 0; i < kSlideshows; ++i) list.push_back(project("p" + std::to_string(i), 1000 - i, kPhotos));
  openProcessing(std::move(list));
  DashboardView view(model.get());
  QTemporaryDir folder;
  KorvelThumbnailCache::Environment environment;
  environment.cacheFolder = [&folder] { return folder.path(); };
  KorvelThumbnailCache previews(std::move(environment));
  KorvelThumbnailCache::overrideInstance(&previews);
  const auto restore = qScopeGuard([] { KorvelThumbnailCache::overrideInstance(nullptr); });
  const std::string scope = api->imageCacheScope();
  const auto colourOf = [](int project, int photo) { return QColor::fromHsv(project * 15, 120 + photo * 60, 230); };
  // The slide a photo's view is handed is the card's text of it: its signature is that text's.
  for (const QVariant& value : view.processingPageCards()) {
    const QVariantMap card = value.toMap();
    const std::string id = card.value("id").toString().toStdString();
    for (const QVariant& photo : card.value("slides").toList()) {
      const Json slide = Json::parse(photo.toMap().value("slide").toString().toStdString());
      const std::string slideId = slide["id"];
      QImage image(90, 160, QImage::Format_RGB32);
      image.fill(colourOf(std::stoi(id.substr(1)), slideId.back() - '0'));
      previews.storeInMemory_(KorvelThumbnailCache::slideKey_(scope, id, slideId, KorvelThumbnailCache::slideSignature(slide), true),
                              *encodePreviewOnWhite(image, true), true);
    }
  }
  QuickScene scene(QByteArray("KorvelProcessingPage { objectName: \"page\"; reducedMotion: true; scope: \"") +
                       QByteArray::fromStdString(scope) + "\" }",
                   QSize(420, 640));
  auto* photos = new KorvelPhotoProvider();
  photos->connections().add(api);
  scene.engine.addImageProvider(QString::fromLatin1(kPhotoProviderId), photos);
  QQuickItem* page = scene.root.get();
  QObject* builds = givePage(scene, view, kSlideshows);
  ASSERT_TRUE(builds);
  const auto settle = [&] { settlePage(scene, builds); };
  settle();

  std::map<QQuickItem*, std::set<QString>> rowsShown;
  int checked = 0;
  const auto check = [&](const QImage& shown) {
    const QRectF screen(0, 0, page->width(), page->height());
    for (QQuickItem* card : page->property("contentItem").value<QQuickItem*>()->childItems()) {
      if (!card->property("cardId").isValid() || !card->isVisible()) continue;
      auto* strip = card->property("photoStrip").value<QQuickItem*>();
      if (!strip) continue;
      const QString id = card->property("cardId").toString();
      rowsShown[card].insert(id);
      SCOPED_TRACE(id.toStdString());
      for (int i = 0; i < strip->property("count").toInt(); ++i) {
        QQuickItem* thumb = nullptr;
        QMetaObject::invokeMethod(strip, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, thumb), Q_ARG(int, i));
        if (!thumb || !thumb->isVisible()) continue;
        const QPointF centre = thumb->mapToItem(page, QPointF(thumb->width() / 2, thumb->height() / 2));
        const QPointF inStrip = thumb->mapToItem(strip, QPointF(thumb->width() / 2, thumb->height() / 2));
        if (!screen.contains(centre) || inStrip.x() < 0 || inStrip.x() >= strip->width()) continue;
        auto* preview = pictureOf(thumb);
        ASSERT_TRUE(preview);
        EXPECT_TRUE(preview->photo().contains(QStringLiteral("\"%1\",\"%1-s%2\"").arg(id).arg(i)))
            << "photo " << i << " looked up " << preview->photo().toStdString();
        const QRgb pixel = shown.pixel(centre.toPoint());
        const QColor want = colourOf(id.mid(1).toInt(), i);
        EXPECT_TRUE(std::abs(qRed(pixel) - want.red()) < 24 && std::abs(qGreen(pixel) - want.green()) < 24 &&
                    std::abs(qBlue(pixel) - want.blue()) < 24)
            << "photo " << i << " shows " << QColor(pixel).name().toStdString() << " for " << want.name().toStdString();
        ++checked;
      }
    }
  };
  const double top = page->property("topY").toReal();
  const double most = page->property("contentHeight").toReal() - page->height();
  std::vector<double> places;
  for (double y = 0; y < most; y += page->height() * 0.8) places.push_back(y);
  for (double y = most; y > 0; y -= page->height() * 1.3) places.push_back(y);
  places.push_back(0);
  for (double y : places) {
    SCOPED_TRACE(y);
    page->setProperty("contentY", y + top);
    check(scene.window.grabWindow());
    settle();
  }
  EXPECT_GT(checked, kSlideshows);
  EXPECT_TRUE(std::any_of(rowsShown.begin(), rowsShown.end(), [](const auto& c) { return c.second.size() > 1; }))
      << "no card was handed another row";
}

// The sweep turns in its window, stops where it stands when the window is minimised and goes on
// from there when it is shown again; its frames repaint the ring's pieces alone.
TEST(ProcessingBorder, SweepsOnlyWhileItsWindowIsShown) {
  QQuickWindow window;
  window.resize(320, 420);
  ProcessingBorderItem border(window.contentItem());
  border.setSize(QSizeF(300, 400));
  border.setAnimate(true);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_TRUE(border.running());
  const int paints = border.piecePaints();
  ASSERT_TRUE(spinUntil([&] { return border.value() > 0.05; }, 5000));
  EXPECT_GT(border.piecePaints(), paints);

  window.showMinimized();
  ASSERT_TRUE(spinUntil([&] { return window.visibility() == QWindow::Minimized; }, 2000));
  EXPECT_FALSE(border.running());
  const double stood = border.value();
  spin(200);
  EXPECT_EQ(border.value(), stood);
  window.showNormal();
  ASSERT_TRUE(spinUntil([&] { return border.running(); }, 2000));
  ASSERT_TRUE(spinUntil([&] { return border.value() != stood; }, 2000));
  EXPECT_LT(std::fmod(border.value() - stood + 1, 1.0), 0.5) << "it goes on from where it stood";
}

// Frames repaint only the pieces the sweep lights now or lit before, from pictures painted in its
// first turn: after it, the ring on screen is the ring painted whole at the value where it stopped.
TEST(ProcessingBorder, FramesThatRepaintPartOfTheRingLeaveNoPieceBehind) {
  for (const QSizeF size : {QSizeF(300, 400), QSizeF(520, 180)}) {
    SCOPED_TRACE(size.width());
    QQuickWindow window;
    window.resize(int(size.width()) + 20, int(size.height()) + 20);
    window.setColor(Qt::white);
    ProcessingBorderItem border(window.contentItem());
    border.setPosition(QPointF(10, 10));
    border.setSize(size);
    border.setAnimate(true);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int frames = 0;
    QObject::connect(&border, &ProcessingBorderItem::valueChanged, [&frames] { ++frames; });
    // The steps frames showed: a loaded machine skips some in a turn, and a step never shown has no
    // pictures yet.
    std::set<int> rendered;
    QObject::connect(&window, &QQuickWindow::afterRendering, &border, [&] { rendered.insert(border.step()); },
                     Qt::DirectConnection);
    ASSERT_TRUE(spinUntil([&] { return border.value() > 0.9; }, 8000));
    ASSERT_TRUE(spinUntil([&] { return border.value() < 0.1; }, 8000));  // a whole turn
    EXPECT_LT(border.piecePaints(), border.pieceCount() * frames) << "some frames leave pieces as they were";
    ASSERT_TRUE(spinUntil([&] { return int(rendered.size()) == kProcessingBorderShades; }, 30000));
    const int painted = ProcessingBorderItem::ringPaints(), pictures = border.piecePaints();
    // Later frames, waited for as frames: a loaded machine can already stand past any value here.
    ASSERT_TRUE(spinUntil([&] { return border.piecePaints() > pictures; }, 8000));
    ASSERT_TRUE(spinUntil([&] { return border.value() > 0.6; }, 8000));
    EXPECT_EQ(ProcessingBorderItem::ringPaints(), painted) << "a later turn shows the pictures of the first";
    border.setTicking(false);  // stops where it stands
    spin(100);
    const QImage shown = window.grabWindow();
    // Placed again taller (more pieces) and back, every piece painted again at the same value.
    border.setSize(size + QSizeF(1, 200));
    spin(100);
    (void)window.grabWindow();
    border.setSize(size);
    spin(100);
    EXPECT_EQ(window.grabWindow(), shown);
  }
}

// A ring at rest is drawn by one node of its own in the software renderer: in a clipping parent
// and under an opacity it shows the pixels the ring's own painting gives, in its place; sweeping
// again and back at rest, it shows the same.
TEST(ProcessingBorder, RingAtRestShowsTheRingItPaints) {
  ASSERT_EQ(qEnvironmentVariable("QT_QUICK_BACKEND"), QStringLiteral("software"));
  QQuickWindow window;
  window.resize(360, 260);
  window.setColor(Qt::white);
  QQuickItem clip(window.contentItem());
  clip.setPosition(QPointF(7, 13));
  clip.setSize(QSizeF(250, 200));  // cuts the ring's right and bottom sides away
  clip.setClip(true);
  clip.setOpacity(0.6);
  ProcessingBorderItem border(&clip);
  border.setPosition(QPointF(11, 5));
  border.setSize(QSizeF(300, 220));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  spin(50);

  QImage ring(window.size(), QImage::Format_ARGB32_Premultiplied);
  ring.fill(Qt::transparent);
  {
    QPainter painter(&ring);
    painter.translate(18, 18);
    border.paintRing(&painter, -1);
  }
  QImage want(window.size(), QImage::Format_ARGB32_Premultiplied);
  want.fill(Qt::white);
  {
    QPainter painter(&want);
    painter.setClipRect(QRect(7, 13, 250, 200));
    painter.setOpacity(0.6);
    painter.drawImage(0, 0, ring);
  }
  const auto differing = [&](const QImage& shown) {
    const QImage got = shown.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int off = 0;
    for (int y = 0; y < want.height(); ++y)
      for (int x = 0; x < want.width(); ++x) {
        const QRgb a = got.pixel(x, y), b = want.pixel(x, y);
        if (std::abs(qRed(a) - qRed(b)) > 2 || std::abs(qGreen(a) - qGreen(b)) > 2 || std::abs(qBlue(a) - qBlue(b)) > 2)
          ++off;
      }
    return off;
  };
  EXPECT_EQ(differing(window.grabWindow()), 0);
  EXPECT_NE(want.pixel(18, 120), qRgb(255, 255, 255)) << "the ring's left side is drawn";

  border.setAnimate(true);
  border.setTicking(false);
  spin(50);
  (void)window.grabWindow();
  border.setAnimate(false);
  spin(50);
  EXPECT_EQ(differing(window.grabWindow()), 0);
}

}  // namespace
}  // namespace korvel::testing

namespace korvel::testing {
namespace {

// The cover's fade-in runs at its own frame rate, ends the cover's fade at full opacity, and a
// cover in a minimised window ends its fade on the next frame instead of drawing it.
TEST(StoryCoverFade, RunsAtItsFrameRateToTheEndAndEndsAtOnceWhenNotSeen) {
  FakeClock clock;
  ScopedAppClock scoped(clock);
  QQuickWindow window;
  window.resize(240, 140);
  StoryCoverItem cover(window.contentItem());
  cover.setSize(QSizeF(200, 100));
  cover.setCount(2);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  int frames = 0;
  QObject::connect(&cover, &StoryCoverItem::frontOpacityChanged, [&frames] { ++frames; });

  clock.advance(std::chrono::milliseconds(kStoryCoverInterval));
  ASSERT_TRUE(cover.fading());
  EXPECT_EQ(cover.frontOpacity(), 0);
  ASSERT_TRUE(spinUntil([&] { return !cover.fading(); }, 3000));
  EXPECT_EQ(cover.frontOpacity(), 1);
  EXPECT_FALSE(cover.fadeRunning());
  EXPECT_LE(frames, kStoryCoverFadeMs / kStoryCoverFadeFrameMs + 3) << "not at the display's rate";
  EXPECT_GE(frames, 10);

  clock.advance(std::chrono::milliseconds(kStoryCoverInterval));
  ASSERT_TRUE(cover.fading());
  window.showMinimized();
  ASSERT_TRUE(spinUntil([&] { return !cover.fading(); }, 300));
  EXPECT_EQ(cover.frontOpacity(), 1);
}

}  // namespace
}  // namespace korvel::testing
