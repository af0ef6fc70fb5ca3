#pragma once
// Private to the sync operations: the identity of one client taken when an operation starts,
// checked after every awaited request and before every write.

#include "api/korvel_api.h"

#include <memory>
#include <optional>
#include <string>

namespace korvel::network_sync_detail {

class SyncConnectionGuard {
 public:
  explicit SyncConnectionGuard(std::shared_ptr<KorvelApi> api);

  // Throws ApiException "Connection changed while syncing. ..." when the base address, token,
  // fingerprint, workspace or in-process handler differs from the snapshot.
  void check() const;
  const std::shared_ptr<KorvelApi>& api() const { return api_; }

 private:
  std::shared_ptr<KorvelApi> api_;
  std::string base_;
  std::string token_;
  std::optional<std::string> fingerprint_;
  std::optional<std::string> workspace_;
  // Compared by identity; weak, so that a replaced handler's address cannot come back as it.
  std::weak_ptr<LocalImageStore> handler_;
  bool hadHandler_ = false;
};

}  // namespace korvel::network_sync_detail
