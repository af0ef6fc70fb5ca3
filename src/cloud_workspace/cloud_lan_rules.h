#pragma once
// The address rules of the LAN media server and the nearby fetch, shared with the WebRTC transfer:
// which addresses count as the local network, which advertised endpoints a device may be fetched
// from, which of this machine's addresses the server binds, and how long a transfer may take.

#include "base/clock.h"

#include <QHostAddress>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace korvel {

// One network interface as the system lists it, with its addresses in the system's order.
struct LanInterface {
  QString name;
  std::vector<QHostAddress> addresses;
};
// Lists the machine's interfaces; tests give a fixed list.
using LanInterfaceList = std::function<std::vector<LanInterface>()>;
// The system's interfaces (QNetworkInterface), in its order.
std::vector<LanInterface> systemLanInterfaces();

// 10/8, 172.16/12, 192.168/16 and the unique-local IPv6 block fc00::/7; a null address is none.
bool isKorvelLanAddress(const QHostAddress& address);
// An https endpoint on a private address with an explicit port 1024-65535 and nothing else.
std::optional<QUrl> korvelLanPeerEndpoint(const QString& value);
// Six seconds plus the time the bytes take at 512 KiB per second.
Duration cloudPeerTransferBudget(std::int64_t bytes);
inline Duration shorterPeerWait(Duration a, Duration b) { return a < b ? a : b; }
// The private IPv4 address the server binds: Wi-Fi before wired before others, the system's order
// within each rank; tunnels, containers, bridges and point-to-point links are never chosen.
std::optional<QHostAddress> korvelLocalAddress(const std::vector<LanInterface>& interfaces);

}  // namespace korvel
