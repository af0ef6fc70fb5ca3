#include "network_sync/sync_peer_ledger.h"

#include "base/json_values.h"

#include <algorithm>

namespace korvel {

SyncPeerLedger SyncPeerLedger::fromJson(const Json& saved) {
  SyncPeerLedger ledger;
  const Json& held = field(saved, "held");
  if (!held.is_object()) return ledger;
  for (auto it = held.begin(); it != held.end(); ++it) {
    if (!it.value().is_array()) continue;
    for (const Json& revision : it.value())
      if (revision.is_string()) ledger.record(it.key(), revision.get<std::string>());
  }
  ledger.revision_ = 0;
  return ledger;
}

Json SyncPeerLedger::toJson() const {
  Json held = Json::object();
  for (const std::string& origin : order_) {
    Json revisions = Json::array();
    for (const std::string& revision : held_.at(origin)) revisions.push_back(revision);
    held[origin] = std::move(revisions);
  }
  return Json{{"version", 1}, {"held", std::move(held)}};
}

bool SyncPeerLedger::held(const std::string& origin, const std::string& revision) const {
  const auto it = held_.find(origin);
  return it != held_.end() && std::find(it->second.begin(), it->second.end(), revision) != it->second.end();
}

void SyncPeerLedger::record(const std::string& origin, const std::string& revision) {
  if (origin.empty() || revision.empty()) return;
  auto [it, added] = held_.try_emplace(origin);
  std::vector<std::string>& revisions = it->second;
  const auto known = std::find(revisions.begin(), revisions.end(), revision);
  if (!added && known != revisions.end() && known + 1 == revisions.end() && order_.back() == origin) return;
  if (known != revisions.end()) revisions.erase(known);
  revisions.push_back(revision);
  if (revisions.size() > kRevisionsPerOrigin) revisions.erase(revisions.begin());
  if (!added) order_.erase(std::find(order_.begin(), order_.end(), origin));
  order_.push_back(origin);
  while (order_.size() > kMaxOrigins) {
    held_.erase(order_.front());
    order_.erase(order_.begin());
  }
  ++revision_;
}

void SyncPeerLedger::keepOnly(const std::set<std::string>& origins) {
  const std::size_t before = order_.size();
  std::erase_if(order_, [&](const std::string& origin) { return !origins.contains(origin); });
  if (order_.size() == before) return;
  std::erase_if(held_, [&](const auto& entry) { return !origins.contains(entry.first); });
  ++revision_;
}

}  // namespace korvel
