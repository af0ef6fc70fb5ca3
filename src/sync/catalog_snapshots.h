#pragma once
// The catalog view of many projects at once. One argument, so that the catalog cache can run
// it on its own thread or in the worker kChangedSyncRevisionsWorker, as the batch size asks.

#include "base/json.h"

#include <string>

namespace korvel {

inline constexpr const char* kChangedSyncRevisionsWorker = "Korvel changed sync revisions";

struct KorvelCatalogSnapshotInput {
  Json rows = Json::array();  // project maps
  std::string sourceId;
  std::string sourceName;
};

// networkSnapshot of every row, in row order.
Json korvelCatalogSnapshots(const KorvelCatalogSnapshotInput& input);

}  // namespace korvel
