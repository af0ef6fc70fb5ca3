/*
 * Passes each row through networkSnapshot with the same source id and name, so output and row
 * indexes match.
 */
#include "sync/catalog_snapshots.h"

#include "sync/project_records.h"

namespace korvel {

Json korvelCatalogSnapshots(const KorvelCatalogSnapshotInput& input) {
  Json snapshots = Json::array();
  for (const Json& row : arr(input.rows)) snapshots.push_back(networkSnapshot(row, input.sourceId, input.sourceName));
  return snapshots;
}

}  // namespace korvel
