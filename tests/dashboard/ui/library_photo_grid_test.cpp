// The Photo library's grid over a long list: a scroll keeps the tiles it built and rebinds them,
// and every tile in view shows the photo of its own place, at the top, a row down, a screen down
// and at the end, where the last row's places past the list stay empty; a new list reaches the
// tiles kept. Left for another page the grid keeps its tiles until the App rests.
#include "dashboard/library_view.h"
#include "views/ui/quick_scene.h"
#include "views/ui/rest_release.h"

#include <QSet>

namespace korvel::testing {
namespace {

constexpr int kPhotos = 500;

QByteArray pageQml() {
  return R"(
KorvelLibraryPages {
    id: pages
    property QtObject photoRows: null
    property string opened: ""
    view: QtObject {
        property string scope: ""
        property QtObject library: QtObject {
            property string page: "photos"
            property string query: ""
            property bool locked: false
            property bool hasArchive: false
            property var empty: ({})
            property QtObject photoRows: pages.photoRows
            property string photoCount: "500 photos"
            property var slideshowCards: []
            property string slideshowCount: ""
            property var projectTiles: []
            property var drafts: []
            property string draftHeading: ""
            property var exportRows: null
            function exportTile(id, version) { return ({}) }
            property var exportLedger: null
            property var exportsPanel: null
            property var manageChoices: []
            function photoColumns(width) { return 4 }
            function draftColumns(width) { return 2 }
            function notePreview(id) {}
            function setQuery(query) {}
            function openPhoto(project, slide) { pages.opened = project + "/" + slide }
        }
    }
}
)";
}

struct Grid {
  LibraryRows rows;
  QuickScene scene{pageQml(), QSize(900, 800)};
  QQuickItem* grid = nullptr;

  Grid() {
    show(QStringLiteral("Photo"));
    scene.root->setProperty("photoRows", QVariant::fromValue<QObject*>(&rows));
    scene.frames();
    grid = scene.item(QStringLiteral("photoGrid"));
    // The ring's tiles are made over a few turns.
    if (grid) QTRY_VERIFY(grid->property("tilesMade").toBool());
  }
  // A list of photos titled "<title> 1" onwards.
  void show(const QString& title) {
    rows.set(kPhotos, [title](int i) {
      return QVariantMap{{"projectId", QStringLiteral("p%1").arg(i / 10)},
                         {"slideId", QStringLiteral("s%1").arg(i)},
                         {"slide", QString()},
                         {"title", QStringLiteral("%1 %2").arg(title).arg(i + 1)},
                         {"name", QStringLiteral("Slideshow %1").arg(i / 10 + 1)}};
    });
  }
  // The page the library shows: "photos", or "" as another page covers it.
  void page(const QString& shown) {
    QObject* view = scene.root->property("view").value<QObject*>();
    view->property("library").value<QObject*>()->setProperty("page", shown);
  }
  // Every tile built, shown or not: the items that carry a photo index.
  QList<QQuickItem*> tiles() const {
    QList<QQuickItem*> out;
    collect(grid, out);
    return out;
  }
  static void collect(QQuickItem* from, QList<QQuickItem*>& out) {
    if (from->property("photoIndex").isValid()) return out.push_back(from);
    for (QQuickItem* c : from->childItems()) collect(c, out);
  }
  static QString titleOf(QQuickItem* tile) {
    QString found;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* i) {
      if (found.isEmpty() && i->inherits("QQuickText") && i->property("font").value<QFont>().bold())
        found = i->property("text").toString();
      for (QQuickItem* c : i->childItems()) walk(c);
    };
    walk(tile);
    return found;
  }
  // What a user sees: each shown tile in view, by its place on screen, with its title.
  void expectTilesInView(const char* where, const QString& title = QStringLiteral("Photo")) const {
    const double cellWidth = grid->property("cellWidth").toDouble();
    const double cellHeight = grid->property("cellHeight").toDouble();
    const double contentY = grid->property("contentY").toDouble();
    QSet<int> shown;
    for (QQuickItem* tile : tiles()) {
      const QRectF at = tile->mapRectToItem(grid, QRectF(0, 0, tile->width(), tile->height()));
      if (!at.intersects(QRectF(0, 0, grid->width(), grid->height()))) continue;
      const int row = int(std::lround((at.y() + contentY) / cellHeight));
      const int column = int(std::lround((at.x() - 16) / cellWidth));
      const int place = row * 4 + column;
      if (place >= kPhotos) {
        EXPECT_FALSE(tile->isVisible()) << where << ": the place " << place << " past the list shows a tile";
        continue;
      }
      shown.insert(place);
      EXPECT_TRUE(tile->isVisible()) << where << ": the place " << place << " is empty";
      EXPECT_EQ(titleOf(tile), QStringLiteral("%1 %2").arg(title).arg(place + 1)) << where << ", place " << place;
    }
    // Every place in view has its tile, none left blank above or below the rows the ring holds.
    QSet<int> expected;
    for (int row = int(contentY / cellHeight); row * cellHeight < contentY + grid->height(); ++row)
      for (int column = 0; column < 4 && row * 4 + column < kPhotos; ++column) expected.insert(row * 4 + column);
    EXPECT_FALSE(expected.isEmpty()) << where;
    EXPECT_EQ(shown, expected) << where << ": " << shown.size() << " places shown of " << expected.size();
  }
};

TEST(LibraryPhotoGrid, AScrollRebindsTheTilesItBuiltAndEachShowsThePhotoOfItsPlace) {
  Grid g;
  ASSERT_TRUE(g.grid);
  const double cellHeight = g.grid->property("cellHeight").toDouble();
  const double most = g.grid->property("contentHeight").toDouble() - g.grid->height();
  EXPECT_NEAR(g.grid->property("contentHeight").toDouble(), 125 * cellHeight, 0.5) << "500 photos in rows of 4";
  g.expectTilesInView("the top");
  const QList<QQuickItem*> built = g.tiles();
  const QSet<QQuickItem*> first(built.begin(), built.end());

  const struct {
    const char* where;
    double y;
  } scrolls[] = {{"a row down", cellHeight},         {"half a row further", cellHeight * 1.5},
                 {"a screen down", 900 + cellHeight}, {"far down", most / 2},
                 {"the end", most},                  {"back at the top", 0}};
  for (const auto& scroll : scrolls) {
    g.grid->setProperty("contentY", scroll.y);
    g.scene.frames(2);
    g.expectTilesInView(scroll.where);
    const QList<QQuickItem*> now = g.tiles();
    EXPECT_EQ(QSet<QQuickItem*>(now.begin(), now.end()), first) << scroll.where << ": the scroll built other tiles";
  }

  // A tile rebound far down opens its own photo.
  g.grid->setProperty("contentY", most);
  g.scene.frames(2);
  QQuickItem* last = nullptr;
  for (QQuickItem* tile : g.tiles())
    if (g.titleOf(tile) == QStringLiteral("Photo %1").arg(kPhotos)) last = tile;
  ASSERT_TRUE(last) << "no tile shows the last photo";
  const QPointF centre = last->mapToScene(QPointF(last->width() / 2, last->height() / 3));
  QTest::mouseClick(&g.scene.window, Qt::LeftButton, {}, centre.toPoint());
  EXPECT_EQ(g.scene.root->property("opened").toString(), QStringLiteral("p49/s499"));

  // Another list (a renamed photo, say) shows in the tiles kept, far down and at the top.
  g.show(QStringLiteral("Renamed"));
  g.scene.frames(2);
  g.expectTilesInView("far down after a change", QStringLiteral("Renamed"));
  g.grid->setProperty("contentY", 0);
  g.scene.frames(2);
  g.expectTilesInView("the top after a change", QStringLiteral("Renamed"));
  const QList<QQuickItem*> now = g.tiles();
  EXPECT_EQ(QSet<QQuickItem*>(now.begin(), now.end()), first) << "a new list built other tiles";
}

TEST(LibraryPhotoGrid, LeftForAnotherPageTheGridKeepsItsTilesUntilARestAndShowsCurrentWhenBack) {
  Grid g;
  ASSERT_TRUE(g.grid);
  const double screenDown = g.grid->height() + g.grid->property("cellHeight").toDouble();
  g.grid->setProperty("contentY", screenDown);
  g.scene.frames(2);
  g.expectTilesInView("scrolled before leaving");
  const QList<QQuickItem*> built = g.tiles();
  const QSet<QQuickItem*> first(built.begin(), built.end());

  // Covered by another page, the tiles stay; meanwhile the library hands over another list.
  g.page(QString());
  g.scene.frames(2);
  EXPECT_FALSE(g.grid->isVisible());
  QList<QQuickItem*> now = g.tiles();
  EXPECT_EQ(QSet<QQuickItem*>(now.begin(), now.end()), first) << "leaving the page let the tiles go";
  LibraryRows other;
  other.set(kPhotos, [](int i) {
    return QVariantMap{{"projectId", QStringLiteral("p%1").arg(i / 10)}, {"slideId", QStringLiteral("s%1").arg(i)},
                       {"slide", QString()},  {"title", QStringLiteral("Other %1").arg(i + 1)},
                       {"name", QStringLiteral("Slideshow %1").arg(i / 10 + 1)}};
  });
  g.scene.root->setProperty("photoRows", QVariant::fromValue<QObject*>(&other));
  g.scene.frames(2);

  // Back, it stands where it was left with the same tiles, showing the list of now.
  g.page(QStringLiteral("photos"));
  g.scene.frames(2);
  EXPECT_NEAR(g.grid->property("contentY").toDouble(), screenDown, 1);
  g.expectTilesInView("shown again", QStringLiteral("Other"));
  now = g.tiles();
  EXPECT_EQ(QSet<QQuickItem*>(now.begin(), now.end()), first) << "coming back built other tiles";

  // Hidden at a rest it lets them go; shown again its rows come a turn after the page, where it
  // was left.
  g.page(QString());
  g.scene.frames(2);
  EXPECT_GE(KorvelRestReleaseFlag::releaseHidden(), 1);
  g.scene.frames(2);
  EXPECT_TRUE(g.tiles().isEmpty()) << "a rest kept the hidden grid's tiles";
  g.page(QStringLiteral("photos"));
  EXPECT_EQ(g.grid->property("ringRows").toInt(), 0) << "the ring was made in the turn that showed the page";
  QTRY_VERIFY(g.grid->property("tilesMade").toBool());
  g.scene.frames(2);
  EXPECT_NEAR(g.grid->property("contentY").toDouble(), screenDown, 1);
  g.expectTilesInView("shown after a rest", QStringLiteral("Other"));
}

}  // namespace
}  // namespace korvel::testing
