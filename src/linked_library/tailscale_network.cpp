#include "linked_library/tailscale_network.h"

#include "base/clock.h"

#include <QNetworkInterface>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>

#ifdef __linux__
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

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

void dropLocalAddresses(std::vector<NetworkInterfaceEntry>& all) {
  for (auto& entry : all) {
    std::erase_if(entry.addresses, [](const QHostAddress& a) { return a.isNull() || a.isLoopback() || a.isLinkLocal(); });
  }
}

bool nonPhysical(const std::string& name) {
  static const QRegularExpression pattern(QStringLiteral("^(pdp|rmnet|v4-rmnet|ccmni|utun|tun|ppp|ipsec|awdl|llw)"));
  return pattern.match(QString::fromStdString(name)).hasMatch();
}

bool ipv4(const QHostAddress& address) { return address.protocol() == QAbstractSocket::IPv4Protocol; }

std::vector<std::string> lanPrefixesOf(const std::vector<NetworkInterfaceEntry>& interfaces);

// The platform's interfaces, read once and again only after the kernel has announced a change of
// a link or an address: every request to a peer asks for the LAN prefixes first, and a fresh
// listing costs a netlink dump and its parsing each time. The announcements wait on a socket of
// their own, so the test for one is a single read that never blocks, on any thread, with no
// event loop involved; a listing never outlives a change that came before the call.
class PlatformInterfaces {
 public:
  static PlatformInterfaces& shared() {
    static PlatformInterfaces* instance = new PlatformInterfaces();  // used until the process ends
    return *instance;
  }

  std::vector<NetworkInterfaceEntry> interfaces() {
    std::lock_guard lock(mutex_);
    refresh();
    return interfaces_;
  }
  std::vector<std::string> lanPrefixes() {
    std::lock_guard lock(mutex_);
    refresh();
    return prefixes_;
  }

 private:
  PlatformInterfaces() {
#ifdef __linux__
    // Opened before the first listing, so that a change while it runs shows at the next call.
    socket_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (socket_ >= 0) {
      sockaddr_nl local{};
      local.nl_family = AF_NETLINK;
      local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
      if (::bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(socket_);
        socket_ = -1;
      }
    }
#endif
  }

  // Whether the kernel announced anything since the last look; every waiting message is read.
  bool changed() {
#ifdef __linux__
    if (socket_ < 0) return true;
    bool any = false;
    char buffer[8192];
    for (;;) {
      const ssize_t n = ::recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        any = true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // Announcements lost to a full buffer (ENOBUFS) count as a change; none waiting ends it.
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) any = true;
      return any;
    }
#else
    return true;  // no announcements to wait for: every call lists the interfaces
#endif
  }

  void refresh() {
    if (listed_ && !changed()) return;
    std::vector<NetworkInterfaceEntry> fresh;
    try {
      fresh = platformInterfaces();
    } catch (...) {
      fresh.clear();
    }
    dropLocalAddresses(fresh);
    prefixes_ = lanPrefixesOf(fresh);
    interfaces_ = std::move(fresh);
    listed_ = true;
  }

  std::mutex mutex_;
  int socket_ = -1;
  bool listed_ = false;
  std::vector<NetworkInterfaceEntry> interfaces_;
  std::vector<std::string> prefixes_;
};

// The interfaces with loopback and link-local addresses dropped, whoever listed them.
std::vector<NetworkInterfaceEntry> listInterfaces() {
  auto& lister = installedLister();
  if (!lister) return PlatformInterfaces::shared().interfaces();
  std::vector<NetworkInterfaceEntry> all = lister();
  dropLocalAddresses(all);
  return all;
}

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

namespace {

std::vector<std::string> lanPrefixesOf(const std::vector<NetworkInterfaceEntry>& interfaces) {
  std::vector<std::string> prefixes;
  for (const auto& entry : interfaces) {
    if (nonPhysical(entry.name)) continue;
    for (const auto& address : entry.addresses) {
      if (!privateIpv4(address)) continue;
      std::string prefix = networkPrefix(address);
      if (std::find(prefixes.begin(), prefixes.end(), prefix) == prefixes.end()) prefixes.push_back(std::move(prefix));
    }
  }
  return prefixes;
}

}  // namespace

std::vector<std::string> physicalLanPrefixesNow() {
  try {
    if (!installedLister()) return PlatformInterfaces::shared().lanPrefixes();
    return lanPrefixesOf(listInterfaces());
  } catch (...) {
    return {};
  }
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
