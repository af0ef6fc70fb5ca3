#pragma once
// One export of the account's export history as the views show it: the record this device sent
// while it waits in the outbox, or the server's record once confirmed.

#include "base/json.h"
#include "library/export_copy.h"

#include <QDateTime>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

// One export as the ledger shows it; shared read-only with the views.
struct CloudExportEntry {
  Json json;  // the record sent while pending, the server's record once confirmed
  bool pending = false;
  bool blocked = false;

  std::string id() const;
  std::optional<QDateTime> created() const;
  std::vector<Json> slides() const;
  std::int64_t photoCount() const;
  bool available() const;
  std::string format() const;
  ExportCopy copy() const;
};

}  // namespace korvel
