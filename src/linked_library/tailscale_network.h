#pragma once
// Which networks the device is on: the /24 prefixes of its physical LANs and whether a
// Tailscale tunnel is up. Pure tests of addresses, and two readings of the interface list,
// which comes from the platform unless a test installs a list of its own.

#include "base/task.h"

#include <QHostAddress>

#include <functional>
#include <string>
#include <vector>

namespace korvel {

struct NetworkInterfaceEntry {
  std::string name;
  std::vector<QHostAddress> addresses;
};

// The device's interfaces with their addresses; may throw. None installed: QNetworkInterface.
using NetworkInterfaceLister = std::function<std::vector<NetworkInterfaceEntry>()>;
// Installs `lister` for the whole process (an empty function restores the platform's) and
// forgets the shared Tailscale lookup.
void setNetworkInterfaceLister(NetworkInterfaceLister lister);

// 10.0.0.0/8, 172.16.0.0/12 or 192.168.0.0/16.
bool privateIpv4(const QHostAddress& address);
// 100.64.0.0/10 or fd7a:115c:a1e0::/48.
bool tailscaleAddress(const QHostAddress& address);
// The first three octets of an IPv4 address, "192.168.1".
std::string networkPrefix(const QHostAddress& address);
// A tunnel interface ("tailscale", "utun", "tun") carrying a Tailscale address.
bool tailscaleTunnel(const std::string& name, const std::vector<QHostAddress>& addresses);

// The prefixes of the private IPv4 addresses on physical interfaces, in the order found; cellular,
// tunnel, VPN and peer-to-peer links are left out. Linux bridges (docker0, virbr0) are not: they
// count as LANs. Never fails: an error while listing gives none.
std::vector<std::string> physicalLanPrefixesNow();
Task<std::vector<std::string>> physicalLanPrefixes();
// Whether any interface is a Tailscale tunnel; one lookup serves the whole process for a second.
Task<bool> activeTailscaleConnection();

}  // namespace korvel
