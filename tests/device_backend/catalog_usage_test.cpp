/*
 * Checks how a library counts the image requests its jobs have used, and how that count enters the
 * usage reported with each catalog entry. The first tests put jobs straight into the library's
 * state and read the counts back, for one project and for the whole catalog. The last test joins
 * these counts with cached snapshots into a complete catalog, then checks when the library still
 * accepts it as current: not while a save is running, after a failed save, or once the usage has
 * moved.
 */
#include "device_backend/mobile_korvel.h"

#include "store/sqlite_connection.h"

#include "support/async.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace korvel {
namespace {

using testing::PendingTask;
using testing::runTask;

// The first three jobs are photo jobs of "p". The caption and quality jobs must add nothing, "q-1"
// counts although it names no mode, and the job whose project id is a number must not appear in
// any total.
Json jobs() {
  return Json::parse(R"({
    "p-1": {"project_id": "p", "status": "complete", "slide": {"id": "s1", "prompt": "Mine"},
            "project": {"scene_first": true, "auto_scenarios": false}},
    "p-2": {"project_id": "p", "status": "queued", "project": {}},
    "p-3": {"project_id": "p", "status": "failed", "correction": "lighting", "project": {"scene_first": true}},
    "caption-p": {"project_id": "p", "mode": "caption"},
    "quality-p": {"project_id": "p", "mode": "quality"},
    "q-1": {"project_id": "q"},
    "odd": {"project_id": 7}
  })");
}

class CatalogUsageTest : public ::testing::Test {
 protected:
  // Declared before the library, so the library pointer is released before the folder is deleted.
  QTemporaryDir dir;
  std::shared_ptr<MobileKorvel> library = runTask(MobileKorvel::open(dir.path(), Json::object()));

};

TEST_F(CatalogUsageTest, PhotoJobsCountOneRequestAndScenePlatesTwo) {
  library->state["jobs"] = jobs();
  // Scene-first p-1 had the user's own shot and p-3 was a correction: one each, like p-2.
  EXPECT_EQ(library->localImageRequestUnits("p"), 3);
  // A project without jobs counts as zero here, while the catalog map below simply has no entry
  // for it.
  EXPECT_EQ(library->localImageRequestUnits("none"), 0);
  EXPECT_EQ(library->catalogImageRequestUnits(), (std::map<std::string, std::int64_t>{{"p", 3}, {"q", 1}}));

  // An older scene-first shot without a plan or correction used the plate: two.
  library->state["jobs"]["p-5"] = Json{{"project_id", "p"}, {"project", {{"scene_first", true}}}, {"slide", {{"id", "s5"}}}};
  // The three earlier requests plus two for the new job. The per-project count and the catalog map
  // have to agree.
  EXPECT_EQ(library->localImageRequestUnits("p"), 5);
  EXPECT_EQ(library->catalogImageRequestUnits().at("p"), 5);
}

// The own entry becomes ledger + (local count - checkpoint), with the difference never below zero.
// For "p" the local count is 3: 5 + (3 - 1) = 7, while checkpoint 4 leaves 5 as it is. For "q" it
// is 1 - 1 = 0, and a zero entry is left out. Entries of other devices pass through unchanged.
TEST_F(CatalogUsageTest, LedgerEntryGrowsByTheRequestsSinceItsCheckpoint) {
  library->state["jobs"] = jobs();
  const std::string self = library->sourceId();
  struct Case {
    const char* name;
    Json project;
    Json expected;
  };
  const Case cases[] = {
      {"checkpoint 1, ledger 5", Json{{"id", "p"}, {"_network_usage", {{self, 5}, {"peer-a", 2}}}, {"_network_usage_checkpoint", 1}},
       Json{{self, 7}, {"peer-a", 2}}},
      {"checkpoint 4 keeps 5", Json{{"id", "p"}, {"_network_usage", {{self, 5}}}, {"_network_usage_checkpoint", 4}},
       Json{{self, 5}}},
      {"no ledger yet", Json{{"id", "p"}}, Json{{self, 3}}},
      {"a ledger of another type", Json{{"id", "p"}, {"_network_usage", "broken"}}, Json{{self, 3}}},
      {"nothing spent here", Json{{"id", "q"}, {"_network_usage_checkpoint", 1}}, Json::object()},
  };
  for (const Case& c : cases) {
    // Kept to show that working out the usage leaves the project itself untouched.
    const Json before = c.project;
    EXPECT_EQ(library->imageUsage(c.project), c.expected) << c.name;
    EXPECT_EQ(c.project, before) << c.name;
  }
  // A count passed in takes the place of the one worked out from the jobs: 0 + 10 instead of 0 +
  // 3.
  EXPECT_EQ(library->imageUsage(Json{{"id", "p"}}, 10), (Json{{self, 10}}));
  // A ledger that is not an object counts as missing, but a text amount inside a proper ledger is
  // an error.
  EXPECT_THROW(library->imageUsage(Json{{"id", "p"}, {"_network_usage", {{self, "five"}}}}), Json::type_error);
}

TEST_F(CatalogUsageTest, CachedCatalogIsCurrentOnlyWhileNothingChangedOrIsBeingSaved) {
  library->storeProject("a", Json{{"id", "a"}, {"name", "A"}, {"slides", Json::array()}});
  library->storeProject("b", Json{{"id", "b"}, {"name", "B"}, {"slides", Json::array()}});
  library->state["jobs"] = Json{{"a-1", {{"project_id", "a"}}}};
  // Everything is saved first, because a catalog does not count as current while a save is
  // outstanding.
  runTask(library->persist());

  std::vector<const Json*> rows{&library->project("a"), &library->project("b")};
  auto current = [this](const std::string& id) -> const Json* {
    auto& projects = library->state["projects"];
    auto it = projects.find(id);
    return it == projects.end() ? nullptr : &*it;
  };
  // This request leaves the proofs in the library's own cache, and the checks below compare the
  // entries with them.
  const Json snapshots = runTask(library->catalogCache.snapshots(rows, library->sourceId(), true, current));
  Json entries = Json::array();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Json entry = snapshots[i];
    entry["id"] = (*rows[i])["id"];
    entry["usage"] = library->imageUsage(*rows[i]);
    entry["assets_ready"] = true;
    entries.push_back(entry);
  }
  EXPECT_TRUE(library->catalogSnapshotCurrent(entries));
  Json reversed = entries;
  std::reverse(reversed.begin(), reversed.end());
  EXPECT_TRUE(library->catalogSnapshotCurrent(reversed));

  Json otherUsage = entries;
  // Project "a" has one job and so reports one request. An empty usage no longer agrees with that,
  // although its snapshot still does.
  otherUsage[0]["usage"] = Json::object();
  EXPECT_FALSE(library->catalogSnapshotCurrent(otherUsage));
  EXPECT_FALSE(library->catalogSnapshotCurrent(Json::array({entries[0]})));
  EXPECT_FALSE(library->catalogSnapshotCurrent("not a catalog"));

  // A queued commit, then a failed one until the whole state is written again.
  PendingTask<void> saving(library->persistProjects({"a"}));
  // No project has changed, so the running save alone makes the answer false.
  EXPECT_FALSE(library->catalogSnapshotCurrent(entries));
  ASSERT_TRUE(saving.waitDone());
  EXPECT_TRUE(library->catalogSnapshotCurrent(entries));
  {
    // The trigger is stored in the database file, so it also stops inserts made through the
    // library's own connection. The block closes this second connection before the library writes.
    SqliteConnection db(QDir(dir.path()).filePath("korvel.sqlite3"), SqliteConnection::Mode::readWriteCreate);
    db.exec("CREATE TRIGGER refuse BEFORE INSERT ON korvel_values BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  // A change outside the projects gives the save something to write while leaving the entries
  // themselves correct.
  library->state["caption_settings"] = Json{{"tone", "warm"}};
  EXPECT_ANY_THROW(runTask(library->persist()));
  EXPECT_FALSE(library->catalogSnapshotCurrent(entries));
  {
    SqliteConnection db(QDir(dir.path()).filePath("korvel.sqlite3"), SqliteConnection::Mode::readWriteCreate);
    db.exec("DROP TRIGGER refuse");
  }
  runTask(library->persist());
  EXPECT_TRUE(library->catalogSnapshotCurrent(entries));

  // A new photo job changes the usage this library reports.
  library->state["jobs"]["a-2"] = Json{{"project_id", "a"}};
  // Project "a" now counts two requests where the entry still says one.
  EXPECT_FALSE(library->catalogSnapshotCurrent(entries));
}

}  // namespace
}  // namespace korvel
