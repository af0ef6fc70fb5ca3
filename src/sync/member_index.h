#pragma once
// Constant-time member lookups in records whose maps only grow (deletions, journal sections, projects):
// ordered maps find keys one by one, so large sections are indexed once per call.

#include "base/json.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace korvel::detail {

// Key -> position among the map's members; empty for a value that is not a map.
inline std::unordered_map<std::string, std::size_t> memberIndex(const Json& map) {
  std::unordered_map<std::string, std::size_t> index;
  if (!map.is_object()) return index;
  const auto& members = map.get_ref<const Json::object_t&>();
  index.reserve(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) index.emplace(members.begin()[std::ptrdiff_t(i)].first, i);
  return index;
}

inline const Json& memberAt(const Json& map, std::size_t position) {
  return map.get_ref<const Json::object_t&>().begin()[std::ptrdiff_t(position)].second;
}

inline Json& memberAt(Json& map, std::size_t position) { return map.get_ref<Json::object_t&>().begin()[std::ptrdiff_t(position)].second;
}

// Appends members with keys the map does not hold yet. Growing an ordered map copies its values (its
// key-value pairs cannot be moved without a copy of the key), so a full map is rebuilt by moving values.
inline void appendMembers(Json& map, std::vector<std::pair<std::string, Json>>&& additions) {
  if (!map.is_object()) map = Json::object();
  auto& members = map.get_ref<Json::object_t&>();
  if (members.capacity() < members.size() + additions.size()) {
    Json::object_t grown;
    grown.reserve(members.size() + additions.size() + members.size() / 2);
    for (auto& member : members) grown.emplace_back(member.first, std::move(member.second));
    members.swap(grown);
  }
  for (auto& [key, value] : additions) members.emplace_back(std::move(key), std::move(value));
}

// The member under `key`, added (null) when absent without copying the other members' values.
inline Json& memberOrInsert(Json& map, const std::string& key) {
  if (!map.is_object()) map = Json::object();
  auto& members = map.get_ref<Json::object_t&>();
  for (auto& member : members)
    if (member.first == key) return member.second;
  std::vector<std::pair<std::string, Json>> addition;
  addition.emplace_back(key, Json());
  appendMembers(map, std::move(addition));
  return members.back().second;
}

// The map without the members whose key `drop` accepts, keeping the order; values are moved.
template <typename Drop>
void removeMembers(Json& map, Drop drop) {
  auto& members = map.get_ref<Json::object_t&>();
  Json::object_t kept;
  kept.reserve(members.size());
  for (auto& member : members)
    if (!drop(member.first)) kept.emplace_back(member.first, std::move(member.second));
  members.swap(kept);
}

}  // namespace korvel::detail
