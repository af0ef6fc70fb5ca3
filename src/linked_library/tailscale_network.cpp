#include "linked_library/tailscale_network.h"

#include "base/clock.h"

#include <QNetworkInterface>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <optional>

namespace korvel {

namespace {

NetworkInterfaceLister& installedLister() {
  static NetworkInterfaceLister lister;
  return lister;
}

struct TailscaleLookup {
  std::optional<Duration> startedAt;
  bool answer = false;
};

TailscaleLookup& sharedLookup() {
  static TailscaleLookup lookup;
  return lookup;
}

std::vector<NetworkInterfaceEntry> platformInterfaces() {
  std::vector<NetworkInterfaceEntry> out;
  for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
    NetworkInterfaceEntry entry{iface.name().toStdString(), {}};
    for (const QNetworkAddressEntry& address : iface.addressEntries()) entry.addresses.push_back(address.ip());
    out.push_back(std::move(entry));
  }
  return out;
}

// The interfaces with loopback and link-local addresses dropped, whoever listed them.
std::vector<NetworkInterfaceEntry> listInterfaces() {
  auto& lister = installedLister();
  std::vector<NetworkInterfaceEntry> all = lister ? lister() : platformInterfaces();
  for (auto& entry : all) {
    std::erase_if(entry.addresses, [](const QHostAddress& a) { return a.isNull() || a.isLoopback() || a.isLinkLocal(); });
  }
  return all;
}

bool nonPhysical(const std::string& name) {
  static const QRegularExpression pattern(QStringLiteral("^(pdp|rmnet|v4-rmnet|ccmni|utun|tun|ppp|ipsec|awdl|llw)"));
  return pattern.match(QString::fromStdString(name)).hasMatch();
}

bool ipv4(const QHostAddress& address) { return address.protocol() == QAbstractSocket::IPv4Protocol; }

}  // namespace

void setNetworkInterfaceLister(NetworkInterfaceLister lister) {
  installedLister() = std::move(lister);
  sharedLookup() = {};
}

bool privateIpv4(const QHostAddress& address) {
  if (!ipv4(address)) return false;
  const quint32 v = address.toIPv4Address();
  const unsigned a = v >> 24, b = (v >> 16) & 0xff;
  return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
}

bool tailscaleAddress(const QHostAddress& address) {
  if (ipv4(address)) {
    const quint32 v = address.toIPv4Address();
    const unsigned a = v >> 24, b = (v >> 16) & 0xff;
    return a == 100 && b >= 64 && b <= 127;
  }
  if (address.protocol() != QAbstractSocket::IPv6Protocol) return false;
  const Q_IPV6ADDR v6 = address.toIPv6Address();
  static constexpr unsigned char prefix[6] = {0xfd, 0x7a, 0x11, 0x5c, 0xa1, 0xe0};
  return std::equal(std::begin(prefix), std::end(prefix), v6.c);
}

std::string networkPrefix(const QHostAddress& address) {
  const quint32 v = address.toIPv4Address();
  return std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 0xff) + "." + std::to_string((v >> 8) & 0xff);
}

bool tailscaleTunnel(const std::string& name, const std::vector<QHostAddress>& addresses) {
  static const QRegularExpression pattern(QStringLiteral("^(tailscale|utun|tun)"));
  if (!pattern.match(QString::fromStdString(name)).hasMatch()) return false;
  return std::any_of(addresses.begin(), addresses.end(), [](const QHostAddress& a) { return tailscaleAddress(a); });
}

std::vector<std::string> physicalLanPrefixesNow() {
  std::vector<std::string> prefixes;
  try {
    for (const auto& entry : listInterfaces()) {
      if (nonPhysical(entry.name)) continue;
      for (const auto& address : entry.addresses) {
        if (!privateIpv4(address)) continue;
        std::string prefix = networkPrefix(address);
        if (std::find(prefixes.begin(), prefixes.end(), prefix) == prefixes.end()) prefixes.push_back(std::move(prefix));
      }
    }
  } catch (...) {
    return {};
  }
  return prefixes;
}

Task<std::vector<std::string>> physicalLanPrefixes() { co_return physicalLanPrefixesNow(); }

Task<bool> activeTailscaleConnection() {
  TailscaleLookup& lookup = sharedLookup();
  const Duration now = appClock().monotonic();
  if (lookup.startedAt && now - *lookup.startedAt < std::chrono::seconds(1) && now >= *lookup.startedAt)
    co_return lookup.answer;
  lookup.startedAt = now;
  bool answer = false;
  try {
    for (const auto& entry : listInterfaces()) answer = answer || tailscaleTunnel(entry.name, entry.addresses);
  } catch (...) {
    answer = false;
  }
  lookup.answer = answer;
  co_return answer;
}

}  // namespace korvel
