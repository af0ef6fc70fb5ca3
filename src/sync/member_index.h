#pragma once
// Constant-time member lookups in records whose maps only grow (deletions, journal sections, projects):
// ordered maps find keys one by one, so large sections are indexed once per call.

#include "api/json.h"

#include <string>
#include <unordered_map>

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

}  // namespace korvel::detail
