#pragma once
// Korvel servers nearby: each advertised `_slideshow._tcp` service as a candidate server with
// its pinned certificate, the first of its addresses that answers, and the browse that finds them.

#include "api/korvel_api.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/platform/dns_sd.h"
#include "base/task.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

inline constexpr const char* kKorvelServiceType = "_slideshow._tcp";

namespace nearby_texts {
inline constexpr const char* kIdentityMismatch = "The discovered korvel identity does not match its saved pairing.";
inline constexpr const char* kUnreachable =
    "This korvel could not be reached through its discovered addresses. Check Wi-Fi, firewall or Tailscale. ";
}  // namespace nearby_texts

struct NearbyMac {
  std::string id;
  std::string name;
  std::string base;  // https://<address>:<port>
  std::string fp;    // the certificate pin of every client made for this server
  bool nas = false;
  std::vector<std::string> alternates;

  // None when the service does not qualify (no id, a bad fp, no private IPv4 address, a bad port).
  static std::optional<NearbyMac> fromService(const DnsSdService& service);
  // The first address that answers within 3 s ("/health", or "/config" naming `id` with a token),
  // tried one after another; the caller owns and closes the client.
  Task<std::shared_ptr<KorvelApi>> reachableApi(std::optional<std::string> token) const;
  // The record's `id` and `fp` equal this server's.
  bool matches(const Json& record) const;
};

// Forced, on another network, or 60 s or more since the last browse.
bool macDiscoveryDue(bool force, Duration lastBrowse, Duration now, const std::string& lastKey,
                     const std::string& currentKey);

// One browse at a time, ended by `stop`, by the 12 s limit or by a later `start`.
class MacDiscovery : public std::enable_shared_from_this<MacDiscovery> {
 public:
  using Found = std::function<void(const NearbyMac&)>;
  using Done = std::function<void()>;

  // None: the registered platform browser.
  explicit MacDiscovery(std::shared_ptr<DnsSd> dnsSd = nullptr);
  ~MacDiscovery();

  // Completes once the browse runs (or was dismantled because a stop came first).
  Task<> start(Found found, Done done);
  // Ends the current browse and calls its done callback once; safe when nothing runs.
  Task<> stop();

 private:
  static Task<> startOn(std::shared_ptr<MacDiscovery> self, Found found, Done done);
  static Task<> stopOn(std::shared_ptr<MacDiscovery> self);
  void onEvent(std::int64_t generation, const Found& found, const DnsSdEvent& event);

  std::shared_ptr<DnsSd> dnsSd_;
  std::shared_ptr<DnsSdBrowse> browse_;
  bool subscribed_ = false;
  std::unique_ptr<Timer> timer_;
  bool stopped_ = false;
  Done onDone_;
  std::int64_t generation_ = 0;
};

}  // namespace korvel
