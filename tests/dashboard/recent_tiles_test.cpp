// The home's recent tiles: kept while their records stay, told row by row when one changes.
#include "dashboard/recent_tiles.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace korvel {
namespace {

// Drives RecentTilesModel through hand-made project lists and checks names, tile pointers and
// model signals. The helpers turn small JSON records into shared project lists, one list per
// group, and read the model back either through its role or through its tile pointers. The first
// test feeds one model a chain of group lists, so every step is judged against the state the step
// before left. The second looks at the texts of single tiles.
ProjectRef tileRecord(const std::string& id, const std::string& name) {
  return makeProject(Json{{"id", id}, {"name", name}, {"slides", Json::array({{{"id", "s1"}, {"asset", id + ".png"}}})}});
}

// A group per record, each of `versions` copies of it (the first is the tile's).
std::vector<ProjectList> groups(const std::vector<ProjectRef>& records, std::size_t versions = 1) {
  // The same ref is repeated for the versions, so versions = 2 gives a list of two equal entries,
  // not two differing records.
  std::vector<ProjectList> out;
  for (const ProjectRef& r : records) out.push_back(makeProjectList(std::vector<ProjectRef>(versions, r)));
  return out;
}

// Reads through data() and the tile role, as a QML delegate would, so the role is checked along
// with the names.
std::vector<std::string> names(const RecentTilesModel& model) {
  std::vector<std::string> out;
  for (int i = 0; i < model.count(); ++i)
    out.push_back(model.data(model.index(i), RecentTilesModel::kTileRole).value<RecentTile*>()->name().toStdString());
  return out;
}

std::vector<RecentTile*> tiles(const RecentTilesModel& model) {
  std::vector<RecentTile*> out;
  for (int i = 0; i < model.count(); ++i) out.push_back(model.tile(i));
  return out;
}

TEST(RecentTiles, ChangesTellOnlyTheRowsWhoseTileChanged) {
  const auto a = tileRecord("a", "Alpha"), b = tileRecord("b", "Beta"), c = tileRecord("c", "Gamma"),
             d = tileRecord("d", "Delta"), e = tileRecord("e", "Epsilon");
  // Rows in changedRows are compared in signal order; keptRows index the tiles of the previous
  // step, so the first step must leave them empty.
  struct Step {
    const char* what;
    std::vector<ProjectList> groups;
    std::vector<std::string> names;
    std::vector<int> changedRows;  // rows told of a new tile
    std::vector<int> keptRows;     // rows whose tile is the very one of the step before
  };
  const auto b2 = tileRecord("b", "Beta renamed");
  std::vector<ProjectList> withVersions = groups({a, b2, c, d});
  // Record c is the same as before, so the name stays Gamma; the second version alone must make
  // row 2 a changed one.
  withVersions[2] = makeProjectList({c, c});
  std::vector<ProjectList> withEmpty = groups({a, b2});
  // The empty list sits between a and b, so three groups must give two tiles, with b at row 1.
  withEmpty.insert(withEmpty.begin() + 1, makeProjectList({}));
  const Step steps[] = {
      {"the first four groups", groups({a, b, c, d, e}), {"Alpha", "Beta", "Gamma", "Delta"}, {}, {}},
      {"the same records in a new list", groups({a, b, c, d, e}), {"Alpha", "Beta", "Gamma", "Delta"}, {}, {0, 1, 2, 3}},
      {"one record changed", groups({a, b2, c, d}), {"Alpha", "Beta renamed", "Gamma", "Delta"}, {1}, {0, 2, 3}},
      {"a second version", withVersions, {"Alpha", "Beta renamed", "Gamma", "Delta"}, {2}, {0, 1, 3}},
      {"a new one first", groups({e, a, b2, c}), {"Epsilon", "Alpha", "Beta renamed", "Gamma"}, {0, 1, 2, 3}, {}},
      {"two removed, an empty group skipped", withEmpty, {"Alpha", "Beta renamed"}, {0, 1}, {}},
      {"none left", {}, {}, {}, {}},
  };
  // One model lives through all steps; a fresh one per step would have no earlier tiles to keep.
  RecentTilesModel model;
  std::vector<RecentTile*> before;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setGroups(step.groups);
    EXPECT_EQ(names(model), step.names);
    std::vector<int> told;
    // Reads just the top-left row of a signal, so {0, 1, 2, 3} needs four signals; one signal
    // spanning the four rows would give {0} and fail.
    for (const auto& signal : changed) told.push_back(signal.at(0).toModelIndex().row());
    EXPECT_EQ(told, step.changedRows);
    EXPECT_EQ(reset.count(), 0);
    const std::vector<RecentTile*> now = tiles(model);
    // Compares pointers, not contents: a tile rebuilt with equal values would still fail here.
    for (int row : step.keptRows) EXPECT_EQ(now[std::size_t(row)], before[std::size_t(row)]) << "row " << row;
    before = now;
  }
}

TEST(RecentTiles, ATileShowsItsVersionsAndItsCoverRecord) {
  RecentTilesModel model;
  const auto a = tileRecord("a", "Alpha");
  const auto bare = makeProject(Json{{"id", "n"}, {"name", "No photo"}});
  model.setGroups({makeProjectList({a, a}), makeProjectList({bare})});
  ASSERT_EQ(model.count(), 2);
  EXPECT_EQ(model.tile(0)->versions(), "2v");
  EXPECT_EQ(model.tile(0)->cover(), "a.png");
  // The tile hands its record over as JSON text, so it is parsed back and compared by value rather
  // than by key order or spacing.
  EXPECT_EQ(Json::parse(model.tile(0)->project().toStdString()), *a);
  EXPECT_EQ(model.tile(1)->versions(), "");
  EXPECT_EQ(model.tile(1)->cover(), "");
  EXPECT_EQ(model.tile(1)->project(), "") << "a tile without a cover carries no record";
}

}  // namespace
}  // namespace korvel
