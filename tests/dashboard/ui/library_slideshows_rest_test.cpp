// The Slideshows tab at rest: scrolled a long way down as a flick takes it, once its cards are
// made nothing on the tab moves any more (so the window is asked for no frame), and the tab
// stands where it was left with the cards in view whole. The library's lists left for another
// tab let their rows go at a rest and come back where they were left.
#include "dashboard/dashboard_fixture.h"

#include "dashboard/dashboard_view.h"
#include "library/export_history.h"
#include "runtime/file_pool.h"
#include "shell/ui/idle_collector.h"
#include "runtime/short_lived_worker.h"
#include "support/async.h"
#include "views/ui/quick_scene.h"
#include "views/ui/rest_release.h"

#include <QAnimationDriver>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

namespace korvel::testing {
namespace {

// The scene's animations on a clock the test moves, a frame of 16 ms at a time: what still moves
// after a while is then a fact of the scene, not of the machine's speed.
class SteppedAnimations final : public QAnimationDriver {
 public:
  SteppedAnimations() { install(); }
  ~SteppedAnimations() override { uninstall(); }
  qint64 elapsed() const override { return now_; }
  void frames(int count) {
    for (int i = 0; i < count; ++i) {
      now_ += 16;
      advance();
      processEvents();
    }
  }

 private:
  qint64 now_ = 0;
};

// Where every item of the scene stands and how much of it shows.
using Place = std::pair<QRectF, qreal>;
std::map<QQuickItem*, Place> places(QQuickItem* from) {
  std::map<QQuickItem*, Place> out;
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    out[item] = {QRectF(item->x(), item->y(), item->width(), item->height()), item->opacity()};
    for (QQuickItem* child : item->childItems()) walk(child);
  };
  walk(from);
  return out;
}

class LibrarySlideshowsRest : public DashboardFixture {
 protected:
  // The Slideshows tab over `count` slideshows, the newest ten with their five photos, the older
  // ones none yet: the cards far down are shorter than those at the top.
  void openTab(int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) list.push_back(project("p" + std::to_string(i), 1000 - i, i < 10 ? 5 : 0));
    reply = std::move(list);
    start();
    runTask(model->refresh());
    processEvents();
    model->selectTab(1);
    view = std::make_unique<DashboardView>(model.get());
    scene = std::make_unique<QuickScene>("KorvelLibraryPages { }", QSize(1180, 850));
    scene->root->setProperty("view", QVariant::fromValue<QObject*>(view.get()));
    slideshows = scene->item(QStringLiteral("slideshowList"));
  }
  void TearDown() override {
    // The photos' reads end before the scene goes.
    spinUntil([] { return shortLivedWorkersInFlight() == 0 && filePoolCallsInFlight() == 0; });
    scene.reset();
    view.reset();
    DashboardFixture::TearDown();
  }
  // The cards whose places are in view.
  QList<QQuickItem*> cardsInView() const {
    QList<QQuickItem*> cards;
    const double top = slideshows->property("contentY").toDouble();
    for (QQuickItem* card : slideshows->property("contentItem").value<QQuickItem*>()->childItems()) {
      if (!card->isVisible() || !card->objectName().startsWith("slideshow-card-")) continue;
      if (card->y() + card->height() > top && card->y() < top + slideshows->height()) cards.push_back(card);
    }
    return cards;
  }
  // A card is whole once its content shows the slideshow of its row.
  static bool whole(QQuickItem* card) {
    const QString id = card->objectName().mid(int(qstrlen("slideshow-card-")));
    std::function<bool(QQuickItem*)> shows = [&](QQuickItem* item) {
      for (QQuickItem* child : item->childItems())
        if (child->property("cardId").toString() == id || shows(child)) return true;
      return false;
    };
    return shows(card);
  }
  bool made() const {
    const QList<QQuickItem*> cards = cardsInView();
    return !cards.isEmpty() && std::all_of(cards.begin(), cards.end(), whole);
  }
  // The list's cards reach its buffer on either side of the view, or the list's ends. A list
  // fills its buffer a card at a time, each in the layout of a drawn frame after a short pause:
  // on a busy machine, stepping the animations alone can leave cards still to come.
  bool buffered() const {
    const double top = slideshows->property("contentY").toDouble();
    const double buffer = slideshows->property("cacheBuffer").toDouble();
    const auto* current = slideshows->property("currentItem").value<QQuickItem*>();
    const QString first = QStringLiteral("slideshow-card-p0");
    const QString last = QStringLiteral("slideshow-card-p%1").arg(slideshows->property("count").toInt() - 1);
    bool above = false, below = false;
    for (QQuickItem* card : slideshows->property("contentItem").value<QQuickItem*>()->childItems()) {
      if (!card->isVisible() || !card->objectName().startsWith("slideshow-card-")) continue;
      above = above || card->objectName() == first || (card != current && card->y() <= top - buffer);
      below = below || card->objectName() == last || (card != current && card->y() + card->height() >= top + slideshows->height() + buffer);
    }
    return above && below;
  }
  void settle() {
    QElapsedTimer waited;
    waited.start();
    while (!(made() && buffered()) && waited.elapsed() < 20000) {
      animations.frames(1);
      scene->frames(1);
    }
    // Long enough for any of the tab's own fades to end.
    animations.frames(120);
  }
  // A screen at a time, one frame apart, as a flick goes; returns where the list was left.
  double flick(int screens) {
    double left = 0;
    for (int s = 1; s <= screens; ++s) {
      left = s * slideshows->height();
      slideshows->setProperty("contentY", left);
      animations.frames(1);
      scene->frames(1);
    }
    return left;
  }
  int cardsMade() const {
    int cards = 0;
    for (QQuickItem* item : slideshows->property("contentItem").value<QQuickItem*>()->childItems())
      cards += item->objectName().startsWith("slideshow-card-") ? 1 : 0;
    return cards;
  }

  SteppedAnimations animations;
  std::unique_ptr<DashboardView> view;
  std::unique_ptr<QuickScene> scene;
  QQuickItem* slideshows = nullptr;
};

TEST_F(LibrarySlideshowsRest, AScrolledListComesToRestWhereItWasLeft) {
  constexpr int kSlideshows = 120;
  openTab(kSlideshows);
  ASSERT_TRUE(slideshows);
  ASSERT_TRUE(spinUntil([&] { return slideshows->property("count").toInt() == kSlideshows; }));
  settle();
  ASSERT_TRUE(made());

  const double left = flick(12);
  settle();
  ASSERT_TRUE(made()) << "the cards twelve screens down have no content";
  const auto before = places(scene->root.get());
  animations.frames(60);
  const auto after = places(scene->root.get());
  for (const auto& [item, place] : after) {
    const auto was = before.find(item);
    EXPECT_TRUE(was != before.end() && was->second == place)
        << "at rest, " << qPrintable(QDebug::toString(item)) << " changes from "
        << qPrintable(QDebug::toString(was != before.end() ? was->second.first : QRectF())) << " to "
        << qPrintable(QDebug::toString(place.first)) << ", opacity " << place.second;
  }
  EXPECT_EQ(slideshows->property("contentY").toDouble(), left);
  for (QQuickItem* card : cardsInView())
    EXPECT_GE(card->objectName().mid(int(qstrlen("slideshow-card-p"))).toInt(), 12) << "a card of the list's top in view";
}

TEST_F(LibrarySlideshowsRest, LeftForAnotherTabTheCardsGoAtARestAndComeBackWhereTheListWasLeft) {
  openTab(60);
  ASSERT_TRUE(slideshows);
  ASSERT_TRUE(spinUntil([&] { return slideshows->property("count").toInt() == 60; }));
  settle();
  const double left = flick(3);
  settle();
  ASSERT_TRUE(made());
  const int cards = cardsMade();

  // The Inbox pressed: the cards stay as they were in that turn (letting them go held it).
  model->selectTab(3);
  processEvents();
  ASSERT_FALSE(slideshows->isVisible());
  EXPECT_EQ(cardsMade(), cards);
  // At a rest the hidden list lets its cards go, as the App's collector asks: the pages first,
  // then the pools they left.
  EXPECT_GE(KorvelRestReleaseFlag::releaseHidden(), 1);
  KorvelIdleCollector::releaseHiddenPools(scene->root.get());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(slideshows->property("count").toInt(), 0);
  EXPECT_EQ(cardsMade(), 0);

  // Back on the tab the cards are made again, whole, where the list was left.
  model->selectTab(1);
  processEvents();
  ASSERT_TRUE(slideshows->isVisible());
  ASSERT_TRUE(spinUntil([&] { return slideshows->property("count").toInt() == 60; }));
  settle();
  EXPECT_TRUE(made());
  EXPECT_EQ(slideshows->property("contentY").toDouble(), left);
}

// A search typed on a list scrolled down: the cards in view show the search's rows in the turn of
// the keystroke, before any frame, and once the turn is over no card that is shown holds a
// slideshow the search left out. A search that narrows the list hands its cards their new rows
// whole; one that widens it may make cards, whose content comes in a turn of its own as in a scroll.
TEST_F(LibrarySlideshowsRest, ASearchShowsItsRowsInTheTurnOfTheKeystroke) {
  constexpr int kSlideshows = 120;
  openTab(kSlideshows);
  ASSERT_TRUE(slideshows);
  ASSERT_TRUE(spinUntil([&] { return slideshows->property("count").toInt() == kSlideshows; }));
  settle();
  flick(1);
  settle();
  ASSERT_TRUE(made());
  QQuickItem* field = nullptr;
  for (QQuickItem* item = scene->item(QStringLiteral("searchField")); item && !field; item = item->parentItem())
    if (item->metaObject()->indexOfSignal("changed(QString)") >= 0) field = item;
  ASSERT_TRUE(field);
  // The rows the list holds for `query`, newest first, as slideshow numbers.
  const auto matching = [&](const QString& query) {
    std::vector<int> rows;
    for (int i = 0; i < kSlideshows; ++i)
      if (QStringLiteral("Slideshow p%1").arg(i).contains(query, Qt::CaseInsensitive)) rows.push_back(i);
    return rows;
  };
  const auto cardNumber = [](QQuickItem* card) {
    return card->objectName().mid(int(qstrlen("slideshow-card-p"))).toInt();
  };
  struct Keystroke {
    QString query;
    bool narrows;
  };
  for (const auto& [query, narrows] : {Keystroke{QStringLiteral("p1"), true}, Keystroke{QStringLiteral("p11"), true},
                                       Keystroke{QStringLiteral("p"), false}, Keystroke{QString(), false}}) {
    SCOPED_TRACE(query.toStdString());
    const std::vector<int> rows = query.isEmpty() ? matching(QStringLiteral("p")) : matching(query);
    QMetaObject::invokeMethod(field, "changed", Q_ARG(QString, query));
    ASSERT_EQ(slideshows->property("count").toInt(), int(rows.size()));
    const double top = slideshows->property("contentY").toDouble();
    int inView = 0;
    for (int i = 0; i < int(rows.size()); ++i) {
      QQuickItem* card = nullptr;
      QMetaObject::invokeMethod(slideshows, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, card), Q_ARG(int, i));
      if (!card || card->y() + card->height() <= top || card->y() >= top + slideshows->height()) continue;
      ++inView;
      EXPECT_EQ(cardNumber(card), rows[std::size_t(i)]) << "row " << i;
      if (narrows) EXPECT_TRUE(whole(card)) << qPrintable(card->objectName());
      EXPECT_TRUE(card->isVisible()) << qPrintable(card->objectName());
    }
    EXPECT_GT(inView, 0) << "no card in view";
    processEvents();
    for (QQuickItem* card : slideshows->property("contentItem").value<QQuickItem*>()->childItems()) {
      if (!card->isVisible() || !card->objectName().startsWith("slideshow-card-")) continue;
      EXPECT_NE(std::find(rows.begin(), rows.end(), cardNumber(card)), rows.end())
          << "shown after the turn: " << qPrintable(card->objectName());
    }
  }
}

Task<std::shared_ptr<ExportHistory>> historyOf(std::shared_ptr<ExportHistory> history) { co_return history; }

// The Exports section over an export library of 40 exports, scrolled, left for the Inbox: at a
// rest the hidden list lets its tiles go, and opened again it makes them, whole, where it was left.
TEST_F(LibrarySlideshowsRest, TheExportsLeftForAnotherTabLetTheirTilesGoAtARestAndComeBackWhereTheyWereLeft) {
  constexpr int kExports = 40;
  QTemporaryDir folder;
  auto history = ExportHistory::openAt(folder.filePath(QStringLiteral("export-library")));
  const QString photo = folder.filePath(QStringLiteral("01.png"));
  {
    QImage image(27, 48, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 150));
    ASSERT_TRUE(image.save(photo, "PNG"));
  }
  for (int i = 0; i < kExports; ++i) {
    runTask(history->retain(ExportCopy{"Post " + std::to_string(i), "", "", 0}, "folder", ExportHistory::newId(), false,
                            Json{{"id", "p0"}, {"name", "Slideshow p0"}}, {"p0-s0"}, {photo}));
  }
  configuration.openExportLibrary = [history] { return historyOf(history); };
  reply = projects(2);
  start();
  ASSERT_TRUE(spinUntil([&] { return model->fields().exports.size() == std::size_t(kExports); }));
  model->openSection(QStringLiteral("Exports"));
  processEvents();
  view = std::make_unique<DashboardView>(model.get());
  scene = std::make_unique<QuickScene>("KorvelLibraryPages { }", QSize(1180, 850));
  scene->root->setProperty("view", QVariant::fromValue<QObject*>(view.get()));
  QQuickItem* exports = scene->item(QStringLiteral("exportList"));
  ASSERT_TRUE(exports);
  ASSERT_TRUE(spinUntil([&] { return exports->isVisible() && exports->property("count").toInt() == kExports; }));
  auto* builds = exports->findChild<QObject*>(QStringLiteral("export-builds"));
  ASSERT_TRUE(builds);
  const auto tiles = [&] {
    QStringList shown;
    for (QQuickItem* item : exports->property("contentItem").value<QQuickItem*>()->childItems())
      if (item->isVisible() && item->objectName().startsWith(QStringLiteral("korvel-export-"))) shown << item->objectName();
    shown.sort();
    return shown;
  };
  const auto settled = [&] {
    for (int i = 0; i < 5; ++i) {
      scene->frames(1);
      QMetaObject::invokeMethod(builds, "finish");
    }
  };
  exports->setProperty("contentY", 600);
  settled();
  const QStringList made = tiles();
  ASSERT_GE(made.size(), 4);

  model->selectTab(3);
  processEvents();
  ASSERT_FALSE(exports->isVisible());
  EXPECT_GE(KorvelRestReleaseFlag::releaseHidden(), 1);
  KorvelIdleCollector::releaseHiddenPools(scene->root.get());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(exports->property("count").toInt(), 0);
  for (QQuickItem* item : exports->property("contentItem").value<QQuickItem*>()->childItems())
    EXPECT_FALSE(item->objectName().startsWith(QStringLiteral("korvel-export-"))) << "a tile stayed";

  model->openSection(QStringLiteral("Exports"));
  processEvents();
  ASSERT_TRUE(exports->isVisible());
  ASSERT_TRUE(spinUntil([&] { return exports->property("count").toInt() == kExports; }));
  settled();
  EXPECT_EQ(exports->property("contentY").toDouble(), 600);
  EXPECT_EQ(tiles(), made);
}

}  // namespace
}  // namespace korvel::testing
