// The App over ten times what a busy creator holds, walked as a person would: the home over 1,000
// slideshows of five photos each (5,000 photos, a fifth of the slideshows with a failed photo),
// the Photo library scrolled a long way down, the Inbox, the drafts, the Processing page, the
// Slideshows tab scrolled and searched, and the editor on a photo with 20 long captions, a caption
// dragged across it. Each screen is saved whole as a PNG.
// How long each step takes is the benchmarks' business, never this test's.
#include "no_account_home.h"

#include "base/task_failures.h"
#include "dashboard/dashboard_model.h"
#include "shell/korvel_navigation.h"
#include "shell/ui/korvel_root.h"
#include "support/async.h"
#include "support/busy_library.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <map>

namespace korvel {
namespace {

using testing::NoAccountHome;

TEST(AppBusyLibrary, HomeLibraryInboxProcessingAndEditorOverTenTimesABusyLibrary) {
  NoAccountHome app;
  app.prefix = "busy-library";
  ASSERT_NO_FATAL_FAILURE(app.open());
  const testing::BusyLibrary made = testing::storeBusyLibrary(*app.library());
  DashboardModel* model = app.rootState()->dashboardModel();
  ASSERT_TRUE(model);
  // The library changed behind the home's back: the home's own refresh picks it up.
  ignoringFailure(model->refresh(false));
  ASSERT_TRUE(app.runUntil([&] { return model->fields().projects && model->fields().projects->size() >= 1000u; }, 120000))
      << "the home did not list the library";
  ASSERT_TRUE(app.runUntil([&] { return app.showing("Continue creating") != nullptr; }, 30000));
  app.shoot("home");

  // The Photo library from the home's button: its first screen, then three hundred screens down as
  // a long flick would take it.
  app.click(app.labelled("Photo library"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("photoGrid") != nullptr; }, 30000)) << "no photo grid";
  QQuickItem* grid = app.named("photoGrid");
  // The tiles in view that wait for their photos, and those that show them.
  const auto tilesInView = [&] {
    std::pair<int, int> waitingShown{0, 0};
    testing::findItem(grid, [&](QQuickItem* i) {
      QObject* thumb = i->property("model").value<QObject*>();
      if (!i->isVisible() || !thumb || !thumb->inherits("korvel::SlideThumbnailModel")) return false;
      const QRectF at = i->mapRectToItem(grid, QRectF(0, 0, i->width(), i->height()));
      if (!at.intersects(QRectF(0, 0, grid->width(), grid->height()))) return false;
      ++(thumb->property("hasPicture").toBool() ? waitingShown.second : waitingShown.first);
      return false;
    });
    return waitingShown;
  };
  EXPECT_TRUE(app.runUntil([&] { return tilesInView().first == 0 && tilesInView().second > 0; }, 60000))
      << "the first screen of the library shows no photos";
  app.shoot("photo-library");
  const double most = grid->property("contentHeight").toDouble() - grid->height();
  EXPECT_GT(most, 100 * grid->height()) << "the grid holds 5,000 photos";
  for (int screen = 1; screen <= 300; screen += 30) {
    grid->setProperty("contentY", std::min(most, screen * grid->height()));
    app.run(32);
  }
  // Tiles rebound while their reads were still under way load their new photos once seen.
  EXPECT_TRUE(app.runUntil([&] { return tilesInView().first == 0 && tilesInView().second > 0; }, 60000))
      << "the grid far down shows no tiles, or tiles that stay placeholders";
  app.shoot("photo-library-far-down");

  // The Inbox.
  app.click(app.named("korvel-tab-Inbox"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("inboxPage") != nullptr; }, 30000)) << "no Inbox";
  EXPECT_GE(model->activities().size(), 1000u);
  app.shoot("inbox");
  // A view opens at its top: the chips in sight.
  const auto chipsInSight = [&] {
    QQuickItem* chip = app.named("inbox-filter-unread");
    QQuickItem* view = app.named("inbox-list");
    return chip && view && chip->mapToItem(view, QPointF(0, 0)).y() >= 0;
  };
  EXPECT_TRUE(chipsInSight());
  // Its filters, then every activity, a long way down and back to the top, and back to the main view.
  app.click(app.named("inbox-filter-unread"));
  app.shoot("inbox-unread");
  app.click(app.named("inbox-filter-all"));
  app.click(app.named("inbox-all-activity"));
  ASSERT_TRUE(app.runUntil([&] { return model->inboxCategory() == InboxCategory::all && app.named("inbox-filter-active"); }, 30000))
      << "no activity list";
  app.shoot("inbox-all-activity");
  QQuickItem* list = app.named("inbox-list");
  ASSERT_TRUE(list);
  // The rows in view, in their order on screen: each a different group, newest first.
  const auto rowsInView = [&] {
    std::vector<std::pair<double, QString>> rows;
    testing::findItem(list, [&](QQuickItem* i) {
      const QPointF at = i->mapToItem(list, QPointF(0, 0));
      if (i->isVisible() && i->objectName().startsWith("inbox-row-") && at.y() + i->height() > 0 && at.y() < list->height())
        rows.emplace_back(at.y(), i->objectName());
      return false;
    });
    std::sort(rows.begin(), rows.end());
    QStringList names;
    for (const auto& [y, name] : rows) names.push_back(name);
    return names;
  };
  const double screen = list->height();
  for (int s = 1; s <= 12; ++s) {
    list->setProperty("contentY", list->property("contentY").toDouble() + screen);
    app.run(16);
  }
  app.run(600);
  const QStringList far = rowsInView();
  ASSERT_FALSE(far.isEmpty()) << "twelve screens down shows no rows";
  EXPECT_EQ(QSet<QString>(far.begin(), far.end()).size(), far.size()) << far.join(", ").toStdString();
  // Those needing attention first, then the others.
  QStringList inOrder;
  for (const bool attention : {true, false})
    for (const auto& group : model->inboxGroups())
      if (group.summary(KorvelInboxFilter::all).attention == attention)
        inOrder.push_back("inbox-row-" + QString::fromStdString(group.key()));
  const qsizetype first = inOrder.indexOf(far.front());
  ASSERT_GE(first, 0);
  EXPECT_EQ(inOrder.mid(first, far.size()), far) << "the reused rows show other rows than their places'";
  app.shoot("inbox-all-activity-far-down");
  // At rest no list's highlight is still on its way after its current row, which a list of rows of
  // many heights keeps guessing again far down: an empty highlight gliding there draws a frame
  // after frame for as long as the glide lasts.
  testing::findItem(app.window->contentItem(), [&](QQuickItem* view) {
    if (!view->inherits("QQuickItemView") || !view->property("highlightFollowsCurrentItem").toBool()) return false;
    const auto* highlight = view->property("highlightItem").value<QQuickItem*>();
    const auto* current = view->property("currentItem").value<QQuickItem*>();
    // A list's highlight moves along the list only.
    const bool across = view->property("orientation").toInt() == Qt::Horizontal;
    if (highlight && current)
      EXPECT_EQ(across ? highlight->x() : highlight->y(), across ? current->x() : current->y())
          << qPrintable(view->objectName()) << "'s highlight glides after its current row";
    return false;
  });
  ASSERT_NE(app.labelled("Back"), nullptr) << "All activity shows no Back";
  app.click(app.labelled("Back"));
  ASSERT_TRUE(app.runUntil([&] { return !model->inboxCategory() && app.named("inbox-all-activity"); }, 30000));
  EXPECT_TRUE(app.runUntil(chipsInSight, 1000)) << "the main view is back at its top";
  // Its header in its order: the chips, the category cards, the recent rows' title.
  const auto top = [&](const char* name) {
    QQuickItem* item = app.named(name);
    return item ? item->mapToScene(QPointF(0, 0)).y() : -1.0;
  };
  EXPECT_LT(top("inbox-filter-unread"), top("inbox-category-attention"));
  EXPECT_LT(top("inbox-category-attention"), top("inbox-all-activity"));
  app.shoot("inbox-back");

  // The drafts, from the home's "See all drafts" beside "Continue creating".
  app.click(app.named("korvel-tab-Home"));
  ASSERT_TRUE(app.runUntil([&] { return app.labelled("See all drafts") != nullptr; }, 30000));
  app.click(app.labelled("See all drafts"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("draftGrid") != nullptr; }, 30000)) << "no drafts";
  app.run(1000);
  app.shoot("drafts");

  // The Processing page, from the "Continue creating" heading.
  app.click(app.named("korvel-tab-Home"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("processing-rail-heading") != nullptr; }, 30000));
  app.click(app.named("processing-rail-heading"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("processingPage") != nullptr; }, 30000)) << "no Processing page";
  // The first open makes the cards a slice a turn under its progress bar.
  ASSERT_TRUE(app.runUntil([&] { return app.named("processing-preparing") == nullptr; }, 60000)) << "no cards came";
  app.run(1000);
  app.shoot("processing");

  // The Slideshows tab: its first screen, twelve screens down and back, a search and its clearing.
  const QString tile = QStringLiteral("slideshow-card-") + QString::fromStdString(made.calloutProject);
  app.click(app.named("korvel-tab-Slideshows"));
  ASSERT_TRUE(app.runUntil([&] { return app.named(tile) != nullptr; }, 30000)) << "the slideshow is not listed first";
  QQuickItem* slideshows = app.named("slideshowList");
  ASSERT_TRUE(slideshows);
  // The names of the slideshows whose cards stand in the list's view, top first, each with whether
  // its photos show.
  std::map<std::string, int> numberOf;
  for (std::size_t i = 0; i < made.ids.size(); ++i) numberOf[made.ids[i]] = int(i) + 1;
  const auto cardsInView = [&] {
    std::vector<std::pair<double, QString>> cards;
    bool pictures = true;
    testing::findItem(slideshows, [&](QQuickItem* i) {
      if (!i->isVisible() || !i->objectName().startsWith(QStringLiteral("slideshow-card-"))) return false;
      const QRectF at = i->mapRectToItem(slideshows, QRectF(0, 0, i->width(), i->height()));
      if (!at.intersects(QRectF(0, 0, slideshows->width(), slideshows->height()))) return false;
      const std::string id = i->objectName().mid(15).toStdString();
      const QString name = QStringLiteral("Slideshow %1").arg(numberOf.count(id) ? numberOf[id] : -1);
      // The name the card shows is its row's, also on a card handed another row.
      QQuickItem* shown = testing::findVisible(i, [](QQuickItem* t) {
        return t->property("text").toString().startsWith(QStringLiteral("Slideshow "));
      });
      cards.emplace_back(at.y(), shown && shown->property("text").toString() == name ? name : name + QStringLiteral(" shown as ") +
                                                                                        (shown ? shown->property("text").toString() : QStringLiteral("nothing")));
      // A card whose content is still to come has no photos yet.
      int photos = 0;
      testing::findItem(i, [&](QQuickItem* photo) {
        QObject* thumb = photo->property("model").value<QObject*>();
        const QRectF shown = photo->mapRectToItem(slideshows, QRectF(0, 0, photo->width(), photo->height()));
        if (!photo->isVisible() || !thumb || !thumb->inherits("korvel::SlideThumbnailModel")) return false;
        ++photos;
        if (shown.intersects(QRectF(0, 0, slideshows->width(), slideshows->height())) && !thumb->property("hasPicture").toBool())
          pictures = false;
        return false;
      });
      if (photos == 0) pictures = false;
      return false;
    });
    std::sort(cards.begin(), cards.end());
    QStringList names;
    for (const auto& [y, name] : cards) names << name;
    return std::make_pair(names, pictures);
  };
  ASSERT_TRUE(app.runUntil([&] { return !cardsInView().first.isEmpty() && cardsInView().second; }, 30000))
      << "the first cards show no photos";
  const QStringList firstCards = cardsInView().first;
  EXPECT_EQ(firstCards.front(), QStringLiteral("Slideshow 1000")) << "the newest first";
  app.shoot("slideshows");
  const double listMost = slideshows->property("contentHeight").toDouble() - slideshows->height();
  for (int step = 1; step <= 12; ++step) {
    slideshows->setProperty("contentY", std::min(listMost, step * slideshows->height()));
    app.run(16);
  }
  EXPECT_TRUE(app.runUntil([&] { return cardsInView().second; }, 30000)) << "the cards twelve screens down show no photos";
  const QStringList downCards = cardsInView().first;
  ASSERT_FALSE(downCards.isEmpty());
  EXPECT_LT(downCards.front().mid(10).toInt(), 1000 - 12) << "the list moved a dozen screens";
  app.shoot("slideshows-down");
  slideshows->setProperty("contentY", slideshows->property("originY").toDouble());
  EXPECT_TRUE(app.runUntil([&] { return cardsInView().first == firstCards && cardsInView().second; }, 30000))
      << "back at the top the first cards are not the ones shown first: " << qPrintable(cardsInView().first.join(", "));

  // A search keeps the cards of the slideshows that match, in the list's order: every word is
  // looked for on its own.
  app.click(app.named("searchField"));
  app.type("Slideshow 77");
  EXPECT_TRUE(app.runUntil([&] {
    const auto [names, pictures] = cardsInView();
    return !names.isEmpty() && names.front() == QStringLiteral("Slideshow 977") && pictures;
  }, 30000)) << qPrintable(cardsInView().first.join(", "));
  for (const QString& name : cardsInView().first) EXPECT_TRUE(name.mid(10).contains(QStringLiteral("77"))) << qPrintable(name);
  EXPECT_TRUE(app.showing("19 slideshows")) << "77, 177 to 977 and 770 to 779";
  app.shoot("slideshows-searched");
  app.click(app.named("searchClear"));
  EXPECT_TRUE(app.runUntil([&] { return cardsInView().first == firstCards && cardsInView().second; }, 30000))
      << "the cleared search shows " << qPrintable(cardsInView().first.join(", "));
  app.shoot("slideshows-cleared");

  // The editor on the photo with 20 long captions: from its slideshow's Text & Arrows screen.
  const QString open = QStringLiteral("open-slideshow-") + QString::fromStdString(made.calloutProject);
  app.reveal(app.named(open));
  app.click(app.named(open));
  ASSERT_TRUE(app.runUntil([&] { return app.rootState()->reviewShown(); }, 30000)) << "no review";
  const auto textArrows = [&] { return app.named(QStringLiteral("workflow-button-Text & arrows")); };
  ASSERT_TRUE(app.runUntil([&] { return textArrows() && textArrows()->isEnabled(); }, 30000));
  app.shoot("review");

  // A slideshow of the first screen renamed in the library while the review covers the Slideshows
  // tab; the review's back arrow: the tab shows the cards it showed, the renamed one with its new
  // name; the slideshow opens again from its card.
  const std::string second = made.ids[made.ids.size() - 2];
  Json record = app.library()->project(second);
  record["name"] = "Slideshow 999, renamed behind the review";
  app.library()->storeProject(second, record);
  testing::runTask(app.library()->persistProjects({second}));
  ignoringFailure(model->refresh(false));
  app.run(1000);
  ASSERT_TRUE(app.press(QStringLiteral("korvel-history-back"))) << "the review shows no back arrow";
  ASSERT_TRUE(app.runUntil([&] { return !app.rootState()->reviewShown() && slideshows->isVisible(); }, 30000))
      << "the back arrow did not lead back to the Slideshows tab";
  QStringList expected = firstCards;
  expected.replaceInStrings(QRegularExpression(QStringLiteral("^Slideshow 999$")),
                            QStringLiteral("Slideshow 999 shown as Slideshow 999, renamed behind the review"));
  ASSERT_TRUE(expected.contains(QStringLiteral("Slideshow 999 shown as Slideshow 999, renamed behind the review")))
      << "the renamed slideshow is not on the first screen: " << qPrintable(firstCards.join(", "));
  EXPECT_TRUE(app.runUntil([&] { return cardsInView().first == expected && cardsInView().second; }, 30000))
      << "back from the review the list shows " << qPrintable(cardsInView().first.join(", "));
  app.shoot("slideshows-after-review");
  app.reveal(app.named(open));
  app.click(app.named(open));
  ASSERT_TRUE(app.runUntil([&] { return app.rootState()->reviewShown(); }, 30000)) << "no review the second time";
  ASSERT_TRUE(app.runUntil([&] { return textArrows() && textArrows()->isEnabled(); }, 30000));

  // Back again, and the slideshow opened while its review lets its cards go (a card a turn): a new
  // review, made whole, not the one half let go.
  const auto cards = [&](QQuickItem* from) {
    int n = 0;
    const auto visit = [&](auto&& self, QQuickItem* item) -> void {
      const QVariant index = item->property("itemIndex");
      if (QByteArray(item->metaObject()->className()).startsWith("KorvelReviewContent") && index.isValid() &&
          index.toInt() >= 0)
        ++n;
      for (QQuickItem* c : item->childItems()) self(self, c);
    };
    if (from) visit(visit, from);
    return n;
  };
  // The cards of the rows near the window, once their builds are done.
  int whole = 0;
  ASSERT_TRUE(app.runUntil([&] {
    const int now = cards(app.named(QStringLiteral("reviewStage")));
    const bool settled = now >= 2 && now == whole;
    whole = now;
    return settled;
  }, 30000));
  QPointer<QQuickItem> leaving = app.named(QStringLiteral("reviewStage"));
  // Esc, at once (a press waits for its control to stand still, turns the letting go is over in),
  // then a turn at a time: the letting go lasts a few turns.
  QTest::keyClick(app.window.get(), Qt::Key_Escape);
  QElapsedTimer waited;
  waited.start();
  while (!(app.rootState()->reviewLettingGo() && cards(leaving) < whole) && waited.elapsed() < 30000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  ASSERT_TRUE(app.rootState()->reviewLettingGo() && leaving) << "the review let no card go";
  EXPECT_GT(cards(leaving), 0) << "the review let every card go in one turn";
  EXPECT_FALSE(leaving->isVisible()) << "the review letting go shows";
  // Pressed at once, as the home fades in (the walk's own press waits for the fade to end).
  QQuickItem* card = app.named(open);
  ASSERT_TRUE(card);
  QTest::mouseClick(app.window.get(), Qt::LeftButton, {},
                    card->mapToScene(QPointF(card->width() / 2, card->height() / 2)).toPoint());
  EXPECT_TRUE(app.rootState()->reviewShown() || app.rootState()->reviewLettingGo())
      << "the review's letting go ended before the press";
  ASSERT_TRUE(app.runUntil([&] { return app.rootState()->reviewShown(); }, 30000)) << "no review the third time";
  EXPECT_TRUE(app.runUntil([&] {
    QQuickItem* now = app.named(QStringLiteral("reviewStage"));
    return leaving.isNull() && now && now->isVisible() && cards(now) == whole;
  }, 30000)) << "the review opened while it let go was not made again whole";
  ASSERT_TRUE(app.runUntil([&] { return textArrows() && textArrows()->isEnabled(); }, 30000));
  app.click(textArrows());
  const QString enlarge = QStringLiteral("enlarge-overlay-") + QString::fromStdString(made.calloutSlide);
  ASSERT_TRUE(app.runUntil([&] {
    if (QQuickItem* all = app.labelled("Use all photos")) app.click(all);
    return app.named(enlarge) != nullptr;
  }, 30000)) << "the Text & Arrows screen shows no card of the photo";
  app.run(1000);  // the callouts' pictures are made in a worker
  app.shoot("text-arrows");
  // The blocks made in the turns after the screen's push span its column as its cards do.
  QQuickItem* about = app.named(QStringLiteral("overlay-about"));
  ASSERT_TRUE(about) << "the screen has no About section";
  EXPECT_GT(about->width(), app.window->width() / 2.0) << "the About section is " << about->width() << " wide";
  app.click(app.named(enlarge));
  QQuickItem* painter = nullptr;
  ASSERT_TRUE(app.runUntil([&] {
    painter = testing::findItem(app.root(), [](QQuickItem* i) { return i->inherits("korvel::EditorPainterItem"); });
    return painter != nullptr;
  }, 30000)) << "no editor";
  app.run(2000);  // the captions' pictures are made in a worker
  app.shoot("editor");

  // A caption dragged across the photo with a mouse: the canvas repaints what it touched.
  const QPointF from = painter->mapToScene(QPointF(painter->width() * 0.5, painter->height() * 0.5));
  QTest::mousePress(app.window.get(), Qt::LeftButton, {}, from.toPoint());
  for (int step = 1; step <= 12; ++step) {
    QTest::mouseMove(app.window.get(), (from + QPointF(step * 6, step * 3)).toPoint());
    app.run(16);
  }
  QTest::mouseRelease(app.window.get(), Qt::LeftButton, {}, (from + QPointF(72, 36)).toPoint());
  app.run(600);
  app.shoot("editor-after-drag");
}

}  // namespace
}  // namespace korvel
