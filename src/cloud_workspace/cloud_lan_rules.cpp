/*
 * Decides which addresses belong to the local network and applies that one test in both
 * directions: to the endpoint a peer advertises and to the address this machine offers. Endpoints
 * are checked both as parsed by QUrl and as written, because parsing normalizes details the rules
 * depend on. Refusals come back as an empty optional, not as an exception.
 */
#include "cloud_workspace/cloud_lan_rules.h"

#include "base/korvel_regex.h"

#include <QNetworkInterface>

#include <algorithm>
#include <array>

namespace korvel {

namespace {

using namespace std::chrono_literals;

// Names of interfaces whose addresses other devices cannot reach. The Linux bridges, container
// networks and WireGuard tunnels come after the portable list: a bridge's private address would
// otherwise be advertised and never answer.
constexpr std::array kSkippedPrefixes{"utun", "tun", "tap", "lo", "awdl", "llw", "docker", "veth", "vmnet",
                                      "pdp", "rmnet", "ccmni", "virbr", "br-", "lxc", "lxd", "podman", "cni", "wg"};

// Lower ranks are tried first. The prefixes are lowercase, so callers must pass a lowercased name.
int rank(const QString& lowerName) {
  if (lowerName.startsWith(QLatin1String("wlan")) || lowerName.startsWith(QLatin1String("wifi"))) return 0;
  if (lowerName.startsWith(QLatin1String("en")) || lowerName.startsWith(QLatin1String("eth"))) return 1;
  return 2;
}

bool skipped(const QString& lowerName) {
  return std::any_of(kSkippedPrefixes.begin(), kSkippedPrefixes.end(),
                     [&](const char* prefix) { return lowerName.startsWith(QLatin1String(prefix)); });
}

}  // namespace

// Nothing is filtered here, so loopback and tunnels are listed too; `korvelLocalAddress` does the
// choosing.
std::vector<LanInterface> systemLanInterfaces() {
  std::vector<LanInterface> result;
  for (const QNetworkInterface& entry : QNetworkInterface::allInterfaces()) {
    LanInterface item{entry.name(), {}};
    for (const QNetworkAddressEntry& address : entry.addressEntries()) item.addresses.push_back(address.ip());
    result.push_back(std::move(item));
  }
  return result;
}

bool isKorvelLanAddress(const QHostAddress& address) {
  if (address.isNull()) return false;
  if (address.protocol() == QAbstractSocket::IPv4Protocol) {
    const quint32 ip = address.toIPv4Address();
    const unsigned first = ip >> 24;
    const unsigned second = (ip >> 16) & 0xff;
    return first == 10 || (first == 172 && second >= 16 && second <= 31) || (first == 192 && second == 168);
  }
  // The mask ignores the lowest bit of the first byte, so fc and fd both pass, while link-local
  // fe80:: does not.
  if (address.protocol() == QAbstractSocket::IPv6Protocol) return (address.toIPv6Address()[0] & 0xfe) == 0xfc;
  return false;
}

std::optional<QUrl> korvelLanPeerEndpoint(const QString& value) {
  if (value.size() > 128) return std::nullopt;
  const QUrl url(value, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https")) return std::nullopt;
  // The authority as written: QUrl drops an empty user part, and the rule is about the text.
  const qsizetype start = value.indexOf(QLatin1String("://"));
  if (start < 0) return std::nullopt;
  qsizetype end = value.size();
  for (const QChar stop : {QChar('/'), QChar('?'), QChar('#')}) {
    const qsizetype at = value.indexOf(stop, start + 3);
    if (at >= 0) end = std::min(end, at);
  }
  const QString authority = value.mid(start + 3, end - start - 3);
  if (authority.contains(QLatin1Char('@'))) return std::nullopt;
  // QUrl reports a missing port as -1, so an endpoint without an explicit port fails here as well.
  if (url.port() < 1024 || url.port() > 65535) return std::nullopt;
  if (!url.path().isEmpty() && url.path() != QLatin1String("/")) return std::nullopt;
  if (url.hasQuery() || url.hasFragment()) return std::nullopt;
  // The host as written, since QUrl rewrites shorthand IPv4 ("10.1"), which is a name here.
  static const KorvelRegex& literal = korvelPattern<R"(^(?:\d{1,3}(?:\.\d{1,3}){3}|\[[0-9A-Fa-f:.]+\]):\d+$)">();
  if (!literal.firstMatch(authority.toStdString())) return std::nullopt;
  const QString host = url.host();
  QHostAddress address;
  if (!address.setAddress(host) || !isKorvelLanAddress(address)) return std::nullopt;
  return url;
}

// Rounds up to whole milliseconds: 1 byte adds 1 ms, and 1 MiB adds 2,000 ms for 8 s in all. A
// negative size counts as zero and gives 6 s.
Duration cloudPeerTransferBudget(std::int64_t bytes) {
  const std::int64_t n = std::max<std::int64_t>(bytes, 0);
  return 6000ms + std::chrono::milliseconds((n * 1000 + 524'287) / 524'288);
}

std::optional<QHostAddress> korvelLocalAddress(const std::vector<LanInterface>& interfaces) {
  std::vector<const LanInterface*> ordered;
  for (const LanInterface& entry : interfaces)
    if (!skipped(entry.name.toLower())) ordered.push_back(&entry);
  // The sort must be stable to keep the system's order within a rank: eth0, wlan0, eth1 becomes
  // wlan0, eth0, eth1.
  std::stable_sort(ordered.begin(), ordered.end(), [](const LanInterface* a, const LanInterface* b) {
    return rank(a->name.toLower()) < rank(b->name.toLower());
  });
  for (const LanInterface* entry : ordered)
    for (const QHostAddress& address : entry->addresses) {
      // IPv6 is passed over even when unique-local, which `isKorvelLanAddress` alone would accept.
      // An interface with no fitting address gives way to the next.
      if (address.protocol() != QAbstractSocket::IPv4Protocol || address.isLoopback() || address.isLinkLocal())
        continue;
      if (isKorvelLanAddress(address)) return address;
    }
  return std::nullopt;
}

}  // namespace korvel
