// A Photo library tile's photo: the fields of the list's photo at the tile's place, none past the
// list's end, and the new photo when the list changes under a tile that keeps its place; a Drafts
// cell's draft alike; a Slideshows card's row and the photos of its strip.
#include "dashboard/ui/library_photo_tiles.h"

#include "dashboard/processing_cards.h"

#include <gtest/gtest.h>

namespace korvel::testing {
namespace {

QVariantMap photo(const QString& project, const QString& slide, const QString& title) {
  return {{"projectId", project},
          {"slideId", slide},
          {"slide", QStringLiteral("{\"id\":\"%1\"}").arg(slide)},
          {"title", title},
          {"name", QStringLiteral("Slideshow ") + project}};
}

struct Shown {
  bool present;
  QString projectId, slideId, slide, title, name;
};

Shown shown(const LibraryPhotoTile& tile) {
  return {tile.present(), tile.projectId(), tile.slideId(), tile.slide(), tile.title(), tile.name()};
}

void expectShown(const LibraryPhotoTile& tile, const Shown& expected, const char* where) {
  const Shown got = shown(tile);
  EXPECT_EQ(got.present, expected.present) << where;
  EXPECT_EQ(got.projectId, expected.projectId) << where;
  EXPECT_EQ(got.slideId, expected.slideId) << where;
  EXPECT_EQ(got.slide, expected.slide) << where;
  EXPECT_EQ(got.title, expected.title) << where;
  EXPECT_EQ(got.name, expected.name) << where;
}

const Shown kNone{false, {}, {}, {}, {}, {}};

TEST(LibraryPhotoTile, ShowsThePhotoAtItsPlaceAndNothingOutsideTheList) {
  LibraryPhotoList list;
  list.setPhotos({photo("p1", "s1", "Front"), photo("p1", "s2", "Back"), photo("p2", "s9", "Side")});
  const struct {
    const char* where;
    int index;
    Shown expected;
  } cases[] = {
      {"the first place", 0, {true, "p1", "s1", "{\"id\":\"s1\"}", "Front", "Slideshow p1"}},
      {"the last place", 2, {true, "p2", "s9", "{\"id\":\"s9\"}", "Side", "Slideshow p2"}},
      {"just past the end", 3, kNone},
      {"far past the end", 400, kNone},
      {"a place before the list", -1, kNone},
  };
  for (const auto& c : cases) {
    LibraryPhotoTile tile;
    tile.setList(&list);
    tile.setIndex(c.index);
    expectShown(tile, c.expected, c.where);
  }
  // A map without some fields shows them empty.
  list.setPhotos({QVariantMap{{"title", "Only a title"}}});
  LibraryPhotoTile partial;
  partial.setIndex(0);
  partial.setList(&list);
  expectShown(partial, {true, {}, {}, {}, "Only a title", {}}, "a photo with a title alone");
}

TEST(LibraryPhotoTile, FollowsItsPlaceAndTheListItReads) {
  LibraryPhotoList list;
  list.setPhotos({photo("p1", "s1", "Front"), photo("p1", "s2", "Back")});
  LibraryPhotoTile tile;
  tile.setList(&list);
  tile.setIndex(0);

  tile.setIndex(1);  // a scroll rebinds the tile
  expectShown(tile, {true, "p1", "s2", "{\"id\":\"s2\"}", "Back", "Slideshow p1"}, "a row on");
  // A search gives a new list: the tile keeps its place and shows the new photo there.
  list.setPhotos({photo("p7", "s70", "Found"), photo("p8", "s80", "Also found")});
  expectShown(tile, {true, "p8", "s80", "{\"id\":\"s80\"}", "Also found", "Slideshow p8"}, "after a search");
  list.setPhotos({photo("p7", "s70", "Found")});
  expectShown(tile, kNone, "a shorter list");
}

// A draft cell: told again only when the list's change reaches its own place, so a draft that
// did not change keeps its cell as it was; without the pages it asks no cover.
TEST(LibraryDraftTile, TellsACellOnlyWhenItsOwnDraftChanged) {
  LibraryPhotoList list;
  const QVariantMap a{{"id", "a"}, {"name", "Mug"}, {"line", "Continue setup"}, {"photos", true}, {"serial", 1}},
      b{{"id", "b"}, {"name", "Lamp"}, {"line", "Review text"}};
  list.setPhotos({a, b});
  LibraryDraftTile first, second;
  first.setList(&list);
  first.setIndex(0);
  second.setList(&list);
  second.setIndex(1);
  EXPECT_EQ(first.name(), "Mug");
  EXPECT_EQ(first.project(), QString()) << "no pages to ask";
  int firstTold = 0, secondTold = 0;
  QObject::connect(&first, &LibraryDraftTile::shownChanged, [&] { ++firstTold; });
  QObject::connect(&second, &LibraryDraftTile::shownChanged, [&] { ++secondTold; });

  QVariantMap changed = b;
  changed["line"] = "Review photos \u00b7 1/2";
  list.setPhotos({a, changed});
  EXPECT_EQ(firstTold, 0) << "the same draft at the same place";
  EXPECT_EQ(secondTold, 1);
  EXPECT_EQ(second.line(), QStringLiteral("Review photos \u00b7 1/2"));

  list.setPhotos({changed});  // the first draft went: the second moves up, the second place empties
  EXPECT_EQ(first.id(), "b");
  EXPECT_EQ(first.name(), "Lamp");
  EXPECT_EQ(second.id(), QString());
  EXPECT_EQ(second.name(), QString());
  EXPECT_EQ(secondTold, 2);
  second.setIndex(0);
  EXPECT_EQ(second.id(), "b") << "a reused cell handed another place";
}

QVariantMap slideshowCard(const QString& id, const QString& name, const QStringList& slides) {
  QVariantList photos;
  for (const QString& slide : slides) photos.push_back(QStringLiteral("{\"id\":\"%1\",\"asset\":\"a.jpg\"}").arg(slide));
  return {{"id", id},          {"name", name},       {"pill", "5 photos"}, {"warning", false},
          {"showDelete", true}, {"deleteEnabled", true}, {"photos", photos},  {"storage", "On this device"},
          {"notice", ""},       {"showExport", false}};
}

TEST(LibrarySlideshowTile, ShowsItsRowAndItsPhotosAndFollowsOnlyWhatChangedThere) {
  ProcessingCardsModel rows;
  rows.setCards({slideshowCard("a", "Mug", {"a1", "a2"}), slideshowCard("b", "Lamp", {"b1"}),
                 slideshowCard("c", "Desk", {})});
  LibrarySlideshowTile first, second;
  first.setRows(&rows);
  first.setIndex(0);
  second.setRows(&rows);
  second.setIndex(1);
  LibrarySlideshowPhoto photo;
  photo.setTile(&first);
  photo.setIndex(1);
  EXPECT_EQ(first.id(), "a");
  EXPECT_EQ(first.name(), "Mug");
  EXPECT_EQ(first.pill(), "5 photos");
  EXPECT_TRUE(first.showDelete());
  EXPECT_EQ(first.photoCount(), 2);
  EXPECT_EQ(first.photoId(0), "a1");
  EXPECT_EQ(first.photoId(2), QString()) << "past the strip";
  EXPECT_EQ(photo.slide(), "{\"id\":\"a2\",\"asset\":\"a.jpg\"}");

  int firstTold = 0, secondTold = 0, photoTold = 0;
  QObject::connect(&first, &LibrarySlideshowTile::shownChanged, [&] { ++firstTold; });
  QObject::connect(&second, &LibrarySlideshowTile::shownChanged, [&] { ++secondTold; });
  QObject::connect(&photo, &LibrarySlideshowPhoto::slideChanged, [&] { ++photoTold; });
  // Another name for the second card: only its tile hears of it.
  rows.setCards({slideshowCard("a", "Mug", {"a1", "a2"}), slideshowCard("b", "Lamp light", {"b1"}),
                 slideshowCard("c", "Desk", {})});
  EXPECT_EQ(firstTold, 0);
  EXPECT_EQ(photoTold, 0);
  EXPECT_EQ(secondTold, 1);
  EXPECT_EQ(second.name(), "Lamp light");

  // A search leaves the third card alone: the view gives the first card's row no place (-1), and
  // that card keeps what it shows until it is handed another row.
  rows.setCards({slideshowCard("c", "Desk", {})});
  first.setIndex(-1);
  EXPECT_EQ(first.id(), "a");
  EXPECT_EQ(photo.slide(), "{\"id\":\"a2\",\"asset\":\"a.jpg\"}");
  first.setIndex(0);
  EXPECT_EQ(first.id(), "c");
  EXPECT_EQ(first.photoCount(), 0);
  EXPECT_EQ(photo.slide(), QString()) << "a card without photos leaves the strip's photo empty";
  EXPECT_EQ(photoTold, 1);
}

TEST(LibrarySlideshowTile, KeepsWhatItShowsWhenItsListLetsTheRowsGo) {
  // A list left for another tab lets its rows go with its cards: a card told to show nothing
  // first would make its strip again just before it goes.
  ProcessingCardsModel rows;
  rows.setCards({slideshowCard("a", "Mug", {"a1", "a2"})});
  LibrarySlideshowTile tile;
  tile.setRows(&rows);
  tile.setIndex(0);
  int told = 0;
  QObject::connect(&tile, &LibrarySlideshowTile::shownChanged, [&] { ++told; });
  tile.setRows(nullptr);
  EXPECT_EQ(told, 0);
  EXPECT_EQ(tile.id(), "a");
  EXPECT_EQ(tile.photoCount(), 2);
  // Given the rows again, it follows them.
  rows.setCards({slideshowCard("b", "Lamp", {"b1"})});
  tile.setRows(&rows);
  EXPECT_EQ(tile.id(), "b");
  EXPECT_EQ(tile.photoCount(), 1);
  EXPECT_EQ(told, 1);
}

}  // namespace
}  // namespace korvel::testing
