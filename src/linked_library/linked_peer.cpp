/*
 * Gives a linked server its identity and two clients beside the main one, made on first use and
 * made again when the main client's address, token or pin changes. Both accessors share one
 * routine, which compares a remembered key with the current one. Closing drops clients and keys
 * together, so a later request builds afresh.
 */
#include "linked_library/linked_peer.h"

namespace korvel {

LinkedPeer::LinkedPeer(std::shared_ptr<KorvelApi> api, std::string configuredId, std::string name,
                       std::optional<std::string> expectedServerId, bool nas)
    : configuredId(std::move(configuredId)),
      name(std::move(name)),
      api(std::move(api)),
      nas(nas),
      expectedServerId(std::move(expectedServerId)) {}

LinkedPeer::~LinkedPeer() = default;

std::string LinkedPeer::id() const {
  const Json& serverId = field(config, "server_id");
  if (serverId.is_string()) return serverId.get<std::string>();
  // A numeric id of 42 gives "42", so it compares equal to a server that sends the text.
  if (serverId.is_number_integer()) return std::to_string(serverId.get<std::int64_t>());
  if (serverId.is_number()) return serverId.dump();
  return configuredId;
}

std::shared_ptr<KorvelApi> LinkedPeer::channel(std::shared_ptr<KorvelApi>& client, std::optional<std::string>& key) {
  // "\x01" stands for no pin: no real fingerprint can contain it.
  const std::string wanted = api->base + "|" + api->token + "|" + api->fingerprint.value_or("\x01");
  if (client && key == wanted) return client;
  // The main client may sit in this slot and must stay open for its other users.
  if (client && client != api) client->close();
  key = wanted;
  client = api->createControlChannel();
  return client;
}

std::shared_ptr<KorvelApi> LinkedPeer::control() { return channel(control_, controlKey_); }

std::shared_ptr<KorvelApi> LinkedPeer::health() { return channel(health_, healthKey_); }

bool LinkedPeer::owns(const KorvelApi& client) const {
  return &client == api.get() || &client == control_.get() || &client == health_.get();
}

void LinkedPeer::closeControl() {
  if (control_ && control_ != api) control_->close();
  // Also compared with control_, so one client held in both slots is closed once.
  if (health_ && health_ != api && health_ != control_) health_->close();
  control_.reset();
  health_.reset();
  controlKey_.reset();
  healthKey_.reset();
}

}  // namespace korvel
