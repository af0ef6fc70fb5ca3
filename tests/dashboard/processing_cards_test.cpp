// The Processing page's cards model: the rows follow the cards by id and tell a view only what
// changed, so the page keeps every other card's delegate; and a refresh where one slideshow moved
// on changes that one card.

#include "dashboard/dashboard_view.h"
#include "dashboard/processing_cards.h"
#include "dashboard_fixture.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <algorithm>

namespace korvel::testing {
namespace {

QVariantList cardsOf(const std::string& text) {
  // "a b c": cards a, b and c; "b*": card b with another text.
  QVariantList cards;
  for (const QString& word : QString::fromStdString(text).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    const bool other = word.endsWith(QLatin1Char('*'));
    const QString id = other ? word.chopped(1) : word;
    cards.push_back(QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("title"), other ? id + "!" : id}});
  }
  return cards;
}

std::string idsOf(const ProcessingCardsModel& rows) {
  std::string out;
  for (int i = 0; i < rows.rowCount(); ++i) {
    const QVariantMap card = rows.data(rows.index(i), ProcessingCardsModel::kCardRole).toMap();
    if (!out.empty()) out += ' ';
    out += card.value("id").toString().toStdString();
    if (card.value("title").toString().endsWith('!')) out += '*';
  }
  return out;
}

TEST(ProcessingCardsModel, RowsFollowTheCardsByIdAndTellOnlyWhatChanged) {
  struct Case {
    const char* before;
    const char* after;
    int changed, inserted, removed, moved, resets;
  };
  const Case cases[] = {
      {"a b c", "a b c", 0, 0, 0, 0, 0},
      {"a b c", "a b* c", 1, 0, 0, 0, 0},
      {"a b c d", "a d", 0, 0, 1, 0, 0},        // b and c go as one run
      {"a b c", "x a b c y", 0, 2, 0, 0, 0},
      {"a b c", "c a b", 0, 0, 0, 1, 0},
      {"a b c", "c* b a", 1, 0, 0, 2, 0},
      {"a b c", "x y", 0, 1, 1, 0, 0},
      {"a b", "", 0, 0, 0, 0, 1},
      {"a b", "a a", 0, 0, 0, 0, 1},            // ids that cannot be told apart start again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " -> " + c.after);
    ProcessingCardsModel rows;
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    rows.setCards(cardsOf(c.before));
    std::map<std::string, QPersistentModelIndex> kept;
    for (int i = 0; i < rows.rowCount(); ++i)
      kept[rows.data(rows.index(i), ProcessingCardsModel::kCardRole).toMap().value("id").toString().toStdString()] =
          QPersistentModelIndex(rows.index(i));
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged), inserted(&rows, &QAbstractItemModel::rowsInserted),
        removed(&rows, &QAbstractItemModel::rowsRemoved), moved(&rows, &QAbstractItemModel::rowsMoved),
        resets(&rows, &QAbstractItemModel::modelReset);

    rows.setCards(cardsOf(c.after));
    EXPECT_EQ(idsOf(rows), c.after);
    EXPECT_EQ(changed.size(), c.changed);
    EXPECT_EQ(inserted.size(), c.inserted);
    EXPECT_EQ(removed.size(), c.removed);
    EXPECT_EQ(moved.size(), c.moved);
    EXPECT_EQ(resets.size(), c.resets);
    if (c.resets) continue;
    // A row that stayed is the same row, wherever it went: a view keeps its delegate.
    for (const auto& [id, index] : kept) {
      if (!QString(c.after).contains(QString::fromStdString(id))) continue;
      ASSERT_TRUE(index.isValid()) << id;
      EXPECT_EQ(index.data(ProcessingCardsModel::kCardRole).toMap().value("id").toString().toStdString(), id);
    }
  }
}

class ProcessingCardsRefresh : public DashboardFixture {
 protected:
  // `count` slideshows, each with its last of three photos running; the list the server now lists.
  Json showRunning(int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
      Json p = project("p" + std::to_string(i), 1000 - i, 3);
      p["slides"][2]["status"] = "running";
      p["slides"][2].erase("asset");
      list.push_back(std::move(p));
    }
    reply = list;
    return list;
  }
};

TEST_F(ProcessingCardsRefresh, ARefreshWhereOneSlideshowMovedOnChangesOnlyItsCard) {
  Json list = showRunning(4);
  start();
  model->openSection(QStringLiteral("Processing"));
  processEvents();
  DashboardView view(model.get());
  view.setPageCardsSlice(1'000'000'000);  // made at once however busy the machine
  auto* rows = qobject_cast<ProcessingCardsModel*>(view.processingCards());
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->rowCount(), 4);
  const QVariantMap untouched = rows->cards()[0].toMap();
  const QString before = rows->cards()[2].toMap().value("statusLine").toString();
  QSignalSpy changed(rows, &QAbstractItemModel::dataChanged), inserted(rows, &QAbstractItemModel::rowsInserted),
      removed(rows, &QAbstractItemModel::rowsRemoved), resets(rows, &QAbstractItemModel::modelReset);

  // p2's last photo finished.
  list[2]["slides"][2]["status"] = "complete";
  list[2]["slides"][2]["asset"] = "assets/p2-2.png";
  list[2]["updated"] = 2000;
  reply = list;
  runTask(model->refresh());
  processEvents();

  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 2);
  EXPECT_NE(rows->cards()[2].toMap().value("statusLine").toString(), before);
  EXPECT_EQ(rows->cards()[2].toMap(), view.processingPageCards()[2].toMap());
  EXPECT_TRUE(rows->cards()[0].toMap().isSharedWith(untouched)) << "an unchanged card is not made again";
  EXPECT_EQ(inserted.size() + removed.size() + resets.size(), 0);
}

// Left, the page's rows stay as they were through later changes, which build no cards; shown
// again, the page reads its cards anew and a card that changed meanwhile shows its change.
TEST_F(ProcessingCardsRefresh, APageLeftBuildsNoCardsAndShowsTheChangesAsItOpensAgain) {
  Json list = showRunning(3);
  start();
  model->openSection(QStringLiteral("Processing"));
  processEvents();
  DashboardView view(model.get());
  view.setPageCardsSlice(1'000'000'000);
  auto* rows = qobject_cast<ProcessingCardsModel*>(view.processingCards());
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->rowCount(), 3);
  const QString before = rows->cards()[1].toMap().value("statusLine").toString();

  model->closeSection();
  processEvents();
  QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
  list[1]["slides"][2]["status"] = "complete";
  list[1]["slides"][2]["asset"] = "assets/p1-2.png";
  list[1]["updated"] = 2000;
  reply = list;
  runTask(model->refresh());
  processEvents();
  EXPECT_EQ(changed.size(), 0) << "no card is made for a page that is not shown";

  model->openSection(QStringLiteral("Processing"));
  processEvents();
  ASSERT_EQ(qobject_cast<ProcessingCardsModel*>(view.processingCards()), rows);
  ASSERT_EQ(rows->rowCount(), 3);
  EXPECT_NE(rows->cards()[1].toMap().value("statusLine").toString(), before);
  EXPECT_EQ(rows->cards(), view.processingPageCards());
}

TEST_F(ProcessingCardsRefresh, TheRailKeepsItsRowsAndShowsTheChangeOfTheOneSlideshowThatMovedOn) {
  Json list = showRunning(3);
  start();
  runTask(model->refresh());
  processEvents();
  DashboardView view(model.get());
  auto* rows = qobject_cast<ProcessingCardsModel*>(view.processingRailCards());
  ASSERT_TRUE(rows);
  const auto ids = [&] {
    std::vector<std::string> out;
    for (const QVariant& card : rows->cards()) out.push_back(card.toMap().value("id").toString().toStdString());
    return out;
  };
  const std::vector<std::string> order = ids();
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(rows->cards(), view.processingSummary().value("cards").toList());
  QSignalSpy changed(rows, &QAbstractItemModel::dataChanged), inserted(rows, &QAbstractItemModel::rowsInserted),
      removed(rows, &QAbstractItemModel::rowsRemoved), resets(rows, &QAbstractItemModel::modelReset);

  // p1's last photo finished: its card alone changes, in its place.
  list[1]["slides"][2]["status"] = "complete";
  list[1]["slides"][2]["asset"] = "assets/p1-2.png";
  reply = list;
  runTask(model->refresh());
  processEvents();
  ASSERT_EQ(ids(), order);
  const int row = int(std::find(order.begin(), order.end(), "p1") - order.begin());
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), row);
  EXPECT_EQ(rows->cards(), view.processingSummary().value("cards").toList()) << "the rows are the summary's cards";
  EXPECT_EQ(inserted.size() + removed.size() + resets.size(), 0);

  // A finished second version of p2 comes: p2's record stays as it was, and its card alone shows
  // the versions.
  const int p2 = int(std::find(order.begin(), order.end(), "p2") - order.begin());
  EXPECT_EQ(rows->cards()[p2].toMap().value("versionsLabel").toString(), QString());
  Json version = project("p2b", 990, 3);
  version["_network_logical_origin"] = "local:p2";
  list.push_back(version);
  reply = list;
  changed.clear();
  runTask(model->refresh());
  processEvents();
  ASSERT_EQ(ids(), order);
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), p2);
  EXPECT_EQ(rows->cards()[p2].toMap().value("versionsLabel").toString(), QStringLiteral("2 versions"));
  list.erase(list.size() - 1);

  // p0 removed from the library: its row goes, the others stay.
  list.erase(list.begin());
  reply = list;
  runTask(model->refresh());
  processEvents();
  EXPECT_EQ(rows->cards(), view.processingSummary().value("cards").toList());
  EXPECT_EQ(removed.size(), 1);
  EXPECT_EQ(resets.size(), 0);
}

// A first build that takes longer than a slice is made a slice a turn: the rows stay as they were
// and the view tells how far it got until every card is made, then the rows are the cards a build
// at once makes. A later rebuild that fits in a slice is made at once.
TEST_F(ProcessingCardsRefresh, AFirstBuildLongerThanASliceIsMadeASliceATurnWithItsProgress) {
  Json list = showRunning(5);
  start();
  model->openSection(QStringLiteral("Processing"));
  processEvents();
  DashboardView view(model.get());
  view.setPageCardsSlice(0);  // one new card a slice
  const auto preparation = [&] { return view.processingPreparation(); };
  auto* rows = qobject_cast<ProcessingCardsModel*>(view.processingCards());
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->rowCount(), 0);
  std::vector<double> progress;
  for (int turn = 0; turn < 20 && preparation().value("preparing").toBool(); ++turn) {
    progress.push_back(preparation().value("progress").toDouble());
    QCoreApplication::processEvents();
  }
  EXPECT_FALSE(preparation().value("preparing").toBool());
  EXPECT_EQ(progress, (std::vector<double>{0.2, 0.4, 0.6, 0.8})) << "a card a turn, the last one's turn ends it";
  DashboardView atOnce(model.get());
  ASSERT_EQ(rows->rowCount(), 5);
  EXPECT_EQ(rows->cards(), atOnce.processingPageCards());

  view.setPageCardsSlice(1'000'000'000);  // a slice one changed card fits in however busy the machine
  const QVariant before = rows->cards()[2];
  QSignalSpy told(&view, &DashboardView::processingPreparationChanged);
  list[2]["slides"][2]["status"] = "complete";
  list[2]["slides"][2]["asset"] = "assets/p2-2.png";
  list[2]["updated"] = 2000;
  reply = list;
  runTask(model->refresh());
  processEvents();
  (void)view.processingCards();
  EXPECT_EQ(rows->cards(), view.processingPageCards());
  EXPECT_NE(rows->cards()[2], before);
  EXPECT_EQ(told.size(), 0) << "a rebuild within a slice shows no progress";
}

// Asked for by the page as it opens, a first build judges from the cards made in its trial
// whether the rest fits in the slice: one that fits appears at once, with no word of preparing;
// one that does not stops after its trial, so the page's own stretch holds no whole slice, and
// the turns after make the rest.
TEST_F(ProcessingCardsRefresh, AFirstBuildAskedByThePageGoesOnAtOnceOnlyWhenItFitsTheSlice) {
  struct Case {
    int slideshows;
    qint64 sliceNs;
    bool atOnce;
  };
  // A trial of one card: 300 cards at its cost cannot fit in 4 ms, 5 fit in a second.
  for (const Case c : {Case{5, 1'000'000'000, true}, Case{300, 4'000'000, false}}) {
    SCOPED_TRACE(c.slideshows);
    showRunning(c.slideshows);
    start();
    model->openSection(QStringLiteral("Processing"));
    processEvents();
    DashboardView view(model.get());
    (void)view.processingPage();  // the page's header reads the entries first
    view.setPageCardsSlice(c.sliceNs, 0);
    QSignalSpy told(&view, &DashboardView::processingPreparationChanged);
    auto* rows = qobject_cast<ProcessingCardsModel*>(view.processingCards());
    ASSERT_TRUE(rows);
    const QVariantMap asked = view.processingPreparation();
    if (c.atOnce) {
      EXPECT_EQ(rows->rowCount(), c.slideshows);
      EXPECT_FALSE(asked.value("preparing").toBool());
      QCoreApplication::processEvents();
      EXPECT_EQ(told.size(), 0) << "a build that fits shows no progress";
    } else {
      EXPECT_EQ(rows->rowCount(), 0);
      EXPECT_TRUE(asked.value("preparing").toBool());
      EXPECT_DOUBLE_EQ(asked.value("progress").toDouble(), 1.0 / c.slideshows) << "only the trial's card";
      for (int turn = 0; turn < 1000 && view.processingPreparation().value("preparing").toBool(); ++turn)
        QCoreApplication::processEvents();
      EXPECT_FALSE(view.processingPreparation().value("preparing").toBool());
    }
    DashboardView atOnce(model.get());
    EXPECT_EQ(rows->cards(), atOnce.processingPageCards());
  }
}

// A card's time follows the clock while its slideshow stays as it was: a recent one goes from
// "Just now" to minutes ago, and one made days ago keeps its date.
TEST_F(ProcessingCardsRefresh, CardTimesFollowTheClockWithoutAChange) {
  const double now = appClock().epochSeconds();
  Json recent = project("recent", now - 30, 3), old = project("old", now - 3 * 86400, 3);
  for (Json* p : {&recent, &old}) {
    (*p)["slides"][2]["status"] = "running";
    (*p)["slides"][2].erase("asset");
  }
  reply = Json::array({recent, old});
  start();
  runTask(model->refresh());
  processEvents();
  DashboardView view(model.get());
  const auto timeOf = [&](int row) { return view.processingPageCards().value(row).toMap().value("time").toString(); };
  ASSERT_EQ(view.processingPageCards().size(), 2);
  EXPECT_EQ(timeOf(0), "Just now");
  const QString date = timeOf(1);
  EXPECT_FALSE(date.contains("ago") || date.startsWith("Today")) << date.toStdString();
  clock.advance(std::chrono::seconds(90));
  EXPECT_EQ(timeOf(0), "2m ago");
  EXPECT_EQ(timeOf(1), date);
}

}  // namespace
}  // namespace korvel::testing
