#pragma once
// What one linked peer is known to have held: the project revisions this device sent to it or
// received from it, by origin. A deletion from that peer is accepted only for a copy at a revision
// the peer held, so a peer cannot archive projects it never had. The caller keeps the ledger with
// the peer and saves its JSON form when `revision` moved.

#include "base/json.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvel {

class SyncPeerLedger {
 public:
  // Revisions kept per origin (a deletion record covers at most 65) and origins kept in all.
  static constexpr std::size_t kRevisionsPerOrigin = 65;
  static constexpr std::size_t kMaxOrigins = 20000;

  // The ledger of `saved` (its JSON form); anything unreadable counts as knowing nothing.
  static SyncPeerLedger fromJson(const Json& saved);
  Json toJson() const;

  bool held(const std::string& origin, const std::string& revision) const;
  // The peer held the project of `origin` at `revision` (a copy went either way).
  void record(const std::string& origin, const std::string& revision);
  // Forgets the origins of projects this device no longer holds.
  void keepOnly(const std::set<std::string>& origins);
  std::size_t origins() const { return held_.size(); }

  // Moves at every change.
  std::uint64_t revision() const { return revision_; }

 private:
  std::map<std::string, std::vector<std::string>> held_;
  std::vector<std::string> order_;  // origins, least recently recorded first
  std::uint64_t revision_ = 0;
};

}  // namespace korvel
