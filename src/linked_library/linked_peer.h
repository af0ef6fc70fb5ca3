#pragma once
// One linked Korvel server of the unified library: the back end on this Mac, a NAS or a paired
// computer, with its clients and the state its checks and syncs keep.

#include "api/korvel_api.h"
#include "base/clock.h"
#include "base/json.h"
#include "network_sync/sync_peer_ledger.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvel {

inline constexpr const char* kMacPeerId = "mac-backend";

// A peer's cached catalog: a list of catalog entries that changes only as a whole list, by
// assignment, an added entry or a clear. Every change takes a new generation, never given twice
// in the process, so a reader that saw a generation knows the entries have not changed since.
class PeerCatalog {
 public:
  PeerCatalog() = default;
  PeerCatalog& operator=(std::vector<Json> entries) {
    entries_ = std::move(entries);
    generation_ = nextGeneration();
    return *this;
  }
  PeerCatalog& operator=(std::initializer_list<Json> entries) { return *this = std::vector<Json>(entries); }

  const std::vector<Json>& entries() const { return entries_; }
  operator const std::vector<Json>&() const { return entries_; }  // NOLINT: read as its list
  std::vector<Json>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Json>::const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const Json& operator[](std::size_t i) const { return entries_[i]; }

  void push_back(Json entry) {
    entries_.push_back(std::move(entry));
    generation_ = nextGeneration();
  }
  void clear() {
    entries_.clear();
    generation_ = nextGeneration();
  }
  // Hands the entries to `read` as one JSON list without copying them: they are moved into the list
  // and back, unchanged, also when `read` throws.
  template <typename Reader>
  auto readAsList(Reader&& read) {
    Lent lent(entries_);
    return read(std::as_const(lent.list));
  }

  std::uint64_t generation() const { return generation_; }

 private:
  static std::uint64_t nextGeneration() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
  }

  // The entries moved into `list` for a while, and back when it ends.
  struct Lent {
    explicit Lent(std::vector<Json>& held) : entries(held) { list.get_ref<Json::array_t&>().swap(entries); }
    ~Lent() { list.get_ref<Json::array_t&>().swap(entries); }
    Lent(const Lent&) = delete;
    Lent& operator=(const Lent&) = delete;
    std::vector<Json>& entries;
    Json list = Json::array();
  };

  std::vector<Json> entries_;
  std::uint64_t generation_ = nextGeneration();
};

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
  PeerCatalog catalog;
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
