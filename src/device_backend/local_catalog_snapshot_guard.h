#pragma once
// What the linked library router asks the device library before it fetches the catalog again.

#include "base/json.h"

namespace korvel {

class LocalCatalogSnapshotGuard {
 public:
  virtual ~LocalCatalogSnapshotGuard() = default;
  // Whether catalog entries fetched earlier are still exactly what the library would answer
  // now; false whenever that cannot be shown.
  virtual bool catalogSnapshotCurrent(const Json& entries) = 0;
};

}  // namespace korvel
