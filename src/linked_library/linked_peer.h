#pragma once
// One linked Korvel server of the unified library: the back end on this Mac, a NAS or a paired
// computer, with its clients and the state its checks and syncs keep.

#include "api/korvel_api.h"
#include "base/clock.h"
#include "base/json.h"
#include "network_sync/sync_peer_ledger.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

inline constexpr const char* kMacPeerId = "mac-backend";

class LinkedPeer {
 public:
  LinkedPeer(std::shared_ptr<KorvelApi> api, std::string configuredId, std::string name,
             std::optional<std::string> expectedServerId = std::nullopt, bool nas = false);
  ~LinkedPeer();
  LinkedPeer(const LinkedPeer&) = delete;
  LinkedPeer& operator=(const LinkedPeer&) = delete;

  std::string configuredId;
  std::string name;
  std::shared_ptr<KorvelApi> api;
  bool nas = false;
  std::optional<std::string> expectedServerId;
  // Times on the monotonic clock.
  std::optional<Duration> lastVerified;
  // Holds the token: memory only, never logged or stored.
  std::optional<std::string> verifiedScope;
  bool online = false;
  int syncFailures = 0;
  Duration nextSyncAt{0};
  Json config = Json::object();
  std::vector<Json> catalog;
  std::optional<std::string> issue;
  std::optional<std::string> syncIssue;
  bool settingsPending = false;
  int checkFailures = 0;
  std::int64_t probeGeneration = 0;
  std::optional<Duration> lastVisibleCheck;
  // The project revisions this device sent to the server or received from it; saved under
  // "linked_held_<configured id>" when `revision` moved past `ledgerSaved`.
  std::shared_ptr<SyncPeerLedger> ledger = std::make_shared<SyncPeerLedger>();
  std::uint64_t ledgerSaved = 0;

  // The server's identity: the `server_id` of `config` as text, else the configured id.
  std::string id() const;
  // The client for long polls, made again when the main client's base, token or pin changed.
  std::shared_ptr<KorvelApi> control();
  // The client for health checks, so that they never queue behind a long poll.
  std::shared_ptr<KorvelApi> health();
  void closeControl();
  // One of the peer's clients (main, control or health).
  bool owns(const KorvelApi& client) const;

 private:
  std::shared_ptr<KorvelApi> channel(std::shared_ptr<KorvelApi>& client, std::optional<std::string>& key);

  std::shared_ptr<KorvelApi> control_;
  std::optional<std::string> controlKey_;
  std::shared_ptr<KorvelApi> health_;
  std::optional<std::string> healthKey_;
};

}  // namespace korvel
