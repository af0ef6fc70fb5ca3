#pragma once
// The computers this device paired with, kept in the keychain: the list of pairing records, the
// primary record its client uses and the pending attempt; and the exchange that pairs with a
// computer found nearby, or reconnects a stored pairing.

#include "api/korvel_api.h"
#include "base/json.h"
#include "base/task.h"
#include "linked_library/nearby_mac.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

inline constexpr const char* kPairingsItem = "korvel-pairings";
inline constexpr const char* kPairingItem = "korvel-pairing";
inline constexpr const char* kPairingAttemptItem = "korvel-pairing-attempt";

namespace pairing_texts {
inline constexpr const char* kDesktop = "Mac-to-Mac connections are not supported. Use your NAS connection.";
inline constexpr const char* kDeviceName =
    "Choose a device name in Advanced before connecting. Use 1\u201364 letters, numbers, spaces or hyphens.";
inline constexpr const char* kDeclined = "Your Mac declined this request.";
inline constexpr const char* kExpired = "Pairing expired. Start again and approve on your Mac within two minutes.";
inline constexpr const char* kApprovingMismatch = "The approving korvel identity did not match. No connection was saved.";
inline constexpr const char* kReconnectMismatch = "This Mac does not match the saved korvel identity. No connection was changed.";
inline constexpr const char* kConnected = "Connected. Your library will sync in the background.";
inline constexpr const char* kApproved = "Approved. Copying API access and projects to this phone\u2026";
inline constexpr const char* kForgotten = "Device forgotten. Saved projects are kept.";
inline constexpr const char* kRemovedHere = "Removed here. Revoke this device on the other computer when it is available.";
inline constexpr const char* kSyncUnfinished =
    "Pairing approved and saved. Initial project sync did not finish. Your existing photos and edits are kept. "
    "Reconnect to this Mac to resume syncing; another approval is not required.";
}  // namespace pairing_texts

// A computer's answer to a pairing request, as the exchange reads it.
struct PairingRequestReply {
  std::string secret;    // the client's token while it polls
  std::string code;      // shown to the user; may be empty
  std::string pollPath;  // "/pairing/<id>/poll", the id kept inside its segment
  Duration lifetime{};   // how long the request may be polled, at most a day
};
// RecordTypeError when `secret` is not a text or `expires_in` not an integer.
PairingRequestReply readPairingRequestReply(const Json& reply);

class PairedConnection {
 public:
  // The listed records, and the primary one when no listed record has its id.
  static Task<std::vector<Json>> readAll();
  static Task<std::optional<Json>> read();
  static Task<> save(Json record, bool onlyIfRemembered = false, bool primary = true);
  // None: the primary pairing.
  static Task<> forget(std::optional<std::string> serverId);
  static void apply(KorvelApi& api, const Json& record);
  // The pending attempt for this computer, reused while it is younger than 115 s.
  static Task<Json> attempt(NearbyMac mac);
  static std::string nonce();
  // Remembers the LAN prefixes on which `base` answered; Tailscale addresses and names are not.
  static Task<> rememberVerifiedNetwork(std::string serverId, std::string base);
};

// What the pairing exchange needs of the page that runs it.
class PairingPage {
 public:
  virtual ~PairingPage() = default;
  virtual bool open() const = 0;
  virtual bool desktop() const = 0;
  // The home runs a linked library that syncs connected computers itself.
  virtual bool syncInBackground() const = 0;
  virtual std::string deviceName() const = 0;
  virtual std::shared_ptr<KorvelApi> api() = 0;
  // The pairing code and the computer's identity while a new pairing waits; empty ends the display.
  virtual void showCode(const std::string& code, const std::string& identity) = 0;
  virtual void setMessage(const std::string& message) = 0;
  virtual Task<> setPrimary(Json record) = 0;  // keeps it and re-reads all records
  // The primary record the page holds, and reading the records again after a change.
  virtual std::optional<Json> primary() const = 0;
  virtual Task<> reloadPairings() = 0;
  virtual void close(bool result) = 0;
};

// Pairs with the computer, or reconnects its stored pairing; failures are ApiException.
Task<> pairWithComputer(std::shared_ptr<PairingPage> page, NearbyMac mac);

// Forgets a remembered computer here, and asks it (within 4 s) to revoke this device; a computer
// that cannot be reached is still forgotten, and the page's message says so.
Task<> forgetComputer(std::shared_ptr<PairingPage> page, Json record);

}  // namespace korvel
