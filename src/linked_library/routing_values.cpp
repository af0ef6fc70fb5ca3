/*
 * Reads loosely typed JSON into plain values, turning absent or wrongly typed fields into none,
 * empty text or 0 instead of an error. On top of these readers, savedPlanConfig_ fetches the
 * configuration that operation_ hands to savedPlanSupported before a saved plan is sent again.
 */
#include "linked_library/routing_values.h"

#include "base/api_exception.h"
#include "base/json_values.h"
#include "linked_library/linked_korvel.h"
#include "linked_library/linked_peer.h"
#include "linked_library/routing_texts.h"

#include <utility>

namespace korvel {

namespace routing_values {

std::optional<std::string> savedText(const Json& operations, const std::string& key) {
  const Json& value = field(operations, key);
  return value.is_string() ? std::optional<std::string>(value.get<std::string>()) : std::nullopt;
}

std::string idText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return value.dump();
  return {};
}

double version(const Json& config, std::string_view key) {
  const Json& value = field(config, key);
  return value.is_number() ? value.get<double>() : 0.0;
}

std::optional<std::string> takeTarget(Json& body) {
  std::optional<std::string> target;
  if (auto it = body.find("_korvel_target"); it != body.end()) {
    if (it->is_string()) target = it->get<std::string>();
    // Erased even when the value is not text, so a malformed target is dropped instead of being
    // sent on.
    body.erase(it);
  }
  return target;
}

bool savedPlanSupported(const Json& config, const Json& body) {
  if (version(config, "overlay_placement_version") < 2) return false;
  if (field(body, "placement_algorithm").is_null()) return true;
  // A plan naming feature_map_v2 needs version 2; another named algorithm needs 1. With
  // feature_map_version 1, v1 passes and v2 is refused.
  const double needed = fieldIsText(body, "placement_algorithm", "feature_map_v2") ? 2 : 1;
  return version(config, "feature_map_version") >= needed;
}

}  // namespace routing_values

// A saved plan sent again runs only where it was planned: this device's fresh "/config", or the
// configuration of the server saved under the key, reached again.
Task<Json> LinkedKorvel::savedPlanConfig_(std::shared_ptr<LinkedPeer> server, std::string key) {
  if (!server) {
    auto configuring = device->get("/config");
    Json config = co_await std::move(configuring);
    co_return config;
  }
  auto connecting = connectPeer(server, true);
  if (!co_await std::move(connecting)) throw ApiException(routing_texts::kReconnectForSavedPlan);
  // The peer's identity is kept beside the destination, under the request key plus ":server". A
  // mismatch is refused; when no identity was saved, the comparison is skipped.
  auto identity = routing_values::savedText(operations, key + ":server");
  if (identity && *identity != server->id()) throw ApiException(routing_texts::kSavedPlanOtherIdentity);
  co_return std::as_const(server->config);
}

}  // namespace korvel
