/*
 * Checks that korvelCatalogSnapshots turns a list of project rows into the same array that
 * networkSnapshot gives row by row, whether it runs on the calling thread or inside a short-lived
 * worker.
 */
#include "sync/catalog_snapshots.h"

#include "base/json_values.h"
#include "runtime/short_lived_worker.h"
#include "sync/project_records.h"

#include "support/async.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(CatalogSnapshots, OneSnapshotPerRowInRowOrderOnEitherThread) {
  KorvelCatalogSnapshotInput input;
  input.sourceId = "device-1";
  input.sourceName = "Studio Mac";
  // p2 comes before p1, so sorting by id would show up as a wrong order; only the second row
  // carries an origin of its own.
  input.rows = Json::array({{{"id", "p2"}, {"name", "Second"}, {"slides", Json::array()}},
                            {{"id", "p1"}, {"name", "First"}, {"slides", Json::array()}, {"_network_origin", "nas:p9"}}});

  const Json snapshots = korvelCatalogSnapshots(input);
  ASSERT_EQ(snapshots.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(korvelJsonValuesEqual(snapshots[i], networkSnapshot(input.rows[i], "device-1", "Studio Mac")));
  }
  EXPECT_EQ(snapshots[0]["origin"], "device-1:p2");
  EXPECT_EQ(snapshots[1]["origin"], "nas:p9");

  // Capturing input by value gives the worker its own copy of the rows.
  std::function<Json()> work = [input] { return korvelCatalogSnapshots(input); };
  const Json inWorker =
      testing::runTask(runInShortLivedWorker<Json>(QString::fromLatin1(kChangedSyncRevisionsWorker), work));
  EXPECT_TRUE(korvelJsonValuesEqual(inWorker, snapshots));
  EXPECT_TRUE(korvelCatalogSnapshots({}).empty());
}

}  // namespace
}  // namespace korvel
