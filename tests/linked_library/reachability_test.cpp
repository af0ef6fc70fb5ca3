// Which peers may be contacted on which networks.
#include "linked_fixture.h"

#include "support/private_network.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::interfaces;
using testing::kPin;
using testing::LinkedFixture;
using testing::runTask;

// One row of the table: a peer as it was linked, the interfaces with their addresses at the time
// of the check, and the expected answer. An empty fingerprint means that the peer was linked
// without a pin.
struct ReachCase {
  const char* name;
  std::string id;
  std::string base;
  std::optional<std::string> fingerprint;
  std::vector<std::pair<std::string, std::vector<std::string>>> network;
  bool usable;
};

TEST(PeerReachability, FollowsTheNetworkThePeerWasVerifiedOn) {
  const std::string lan = "https://192.168.1.20:8443";
  const std::string tail = "https://100.100.1.2:8443";
  // Most refused rows differ from an accepted one in a single point, so a failure names the broken
  // rule. In the cellular row both addresses share the peer's /24, and only the interface names
  // rule them out.
  const std::vector<ReachCase> cases = {
      {"pinned LAN peer on its own /24", "pc-1", lan, kPin, {{"en0", {"192.168.1.7"}}}, true},
      {"pinned LAN peer on another LAN", "pc-1", lan, kPin, {{"en0", {"10.0.0.5"}}}, false},
      {"unpinned LAN peer on its own /24", "pc-1", "http://192.168.1.20:8787", std::nullopt, {{"en0", {"192.168.1.7"}}}, false},
      {"https without a pin", "pc-1", lan, std::nullopt, {{"en0", {"192.168.1.7"}}}, false},
      {"pin that is not 64 lowercase hex", "pc-1", lan, std::string(64, 'A'), {{"en0", {"192.168.1.7"}}}, false},
      {"a host name", "pc-1", "https://localhost:8443", kPin, {{"en0", {"192.168.1.7"}}}, false},
      {"IPv6 loopback", "pc-1", "http://[::1]:8787", std::nullopt, {}, true},
      {"IPv4 loopback", "mac-backend", "http://127.0.0.1:8787", std::nullopt, {}, true},
      {"a public address", "pc-1", "https://8.8.8.8", kPin, {{"en0", {"8.8.8.1"}}}, false},
      {"LAN only on a cellular link", "pc-1", lan, kPin, {{"pdp_ip0", {"192.168.1.9"}}, {"awdl0", {"192.168.1.8"}}}, false},
      {"a Linux bridge counts as a LAN", "pc-1", lan, kPin, {{"docker0", {"192.168.1.1"}}}, true},
      {"Tailscale peer while utun3 carries 100.64/10", "pc-1", tail, kPin, {{"utun3", {"100.101.2.3"}}}, true},
      {"Tailscale peer with the address on en0", "pc-1", tail, kPin, {{"en0", {"100.101.2.3"}}}, false},
      {"Tailscale peer over plain http", "pc-1", "http://100.100.1.2:8787", std::nullopt, {{"utun3", {"100.101.2.3"}}}, false},
      {"this Mac's back end is never reached over Tailscale", "mac-backend", tail, kPin, {{"utun3", {"100.101.2.3"}}}, false},
      {"Tailscale IPv6 on a tunnel", "pc-1", tail, kPin, {{"tailscale0", {"fd7a:115c:a1e0::5"}}}, true},
  };
  for (const auto& c : cases) {
    LinkedFixture f;
    // The lister is set for the whole process and not for the fixture, so each case installs its
    // own before asking.
    setNetworkInterfaceLister(interfaces(c.network));
    auto peer = f.addPeer(c.id, c.base, "t", c.fingerprint);
    EXPECT_EQ(runTask(f.library->canUsePeer(peer)), c.usable) << c.name;
  }
}

// Permission can come from a remembered network as well as from the peer's own /24, and a
// disconnect by the user outranks both address rules and loopback.
TEST(PeerReachability, ARememberedNetworkOpensAnotherLanAndDisconnectingClosesEvenLoopback) {
  LinkedFixture f;
  auto peer = f.addPeer("pc-1", "https://192.168.1.20:8443", "t", kPin);
  auto local = f.addPeer("mac-backend", "http://[::1]:8787");
  setNetworkInterfaceLister(interfaces({{"en0", {"10.0.0.5"}}}));
  EXPECT_FALSE(runTask(f.library->canUsePeer(peer)));
  // Stores the prefix of the current LAN, 10.0.0, under a key that ends in the peer's id, so other
  // peers gain nothing from it.
  runTask(f.library->rememberNetwork(peer));
  EXPECT_TRUE(runTask(f.library->canUsePeer(peer)));
  EXPECT_EQ(f.preferences->getStringList("linked_lan_pc-1"), QStringList{"10.0.0"});

  runTask(f.library->setPeerDisconnected("mac-backend", true));
  EXPECT_FALSE(runTask(f.library->canUsePeer(local)));
  // The refusal also leaves its reason on the peer, so the user's own choice can be told from a
  // network problem.
  EXPECT_EQ(local->issue, linked_texts::kDisconnectedByYou);
  runTask(f.library->setPeerDisconnected("mac-backend", false));
  EXPECT_TRUE(runTask(f.library->canUsePeer(local)));
}

// The device is on 10.0.0 and the peer on 192.168.1, so the request has to be refused by the
// reachability check within the client.
TEST(PeerReachability, TheClientAsksBeforeEveryRequest) {
  LinkedFixture f;
  setNetworkInterfaceLister(interfaces({{"en0", {"10.0.0.5"}}}));
  auto peer = f.addPeer("pc-1", "https://192.168.1.20:1", "t", kPin);
  try {
    runTask(peer->api->get("/config"));
    FAIL() << "the request was sent";
  } catch (const ApiException& e) {
    // A failed connection could raise the same exception type; only the message shows that the
    // network rule stopped the request.
    EXPECT_EQ(e.message(), korvel_texts::kNotOnNetwork);
  }
}

TEST(NetworkPrefixes, PhysicalLansInOrderWithoutTunnelsOrDuplicates) {
  setNetworkInterfaceLister(interfaces({{"en0", {"192.168.1.7", "fe80::1", "192.168.1.8"}},
                                        {"awdl0", {"10.1.1.1"}},
                                        {"pdp_ip0", {"10.2.2.2"}},
                                        {"utun3", {"10.3.3.3"}},
                                        {"lo0", {"127.0.0.1"}},
                                        {"en1", {"172.20.0.3", "172.32.0.1", "8.8.8.8"}}}));
  EXPECT_EQ(physicalLanPrefixesNow(), (std::vector<std::string>{"192.168.1", "172.20.0"}));
  // A lister that throws is treated as having no network: callers get an empty list or false, not
  // the exception.
  setNetworkInterfaceLister([]() -> std::vector<NetworkInterfaceEntry> { throw std::runtime_error("no interfaces"); });
  EXPECT_TRUE(physicalLanPrefixesNow().empty());
  EXPECT_FALSE(runTask(activeTailscaleConnection()));
  // An empty function brings back the platform's own list, so the throwing lister does not reach
  // later tests.
  setNetworkInterfaceLister({});
}

// The platform's list is kept between calls, and a change of the machine's addresses shows at
// the very next call.
TEST(NetworkPrefixes, TheMachinesOwnListFollowsEachChangeOfItsAddresses) {
  // The steps below change real interfaces and expect en0 to start with an address in 10.77.0, so
  // they rely on the network set up here.
  KORVEL_IN_PRIVATE_NETWORK(NetworkPrefixes, TheMachinesOwnListFollowsEachChangeOfItsAddresses);
  setNetworkInterfaceLister({});
  // True only for exit code 0. A program that cannot be started gives a negative code, so the
  // assertions stop the test in that case as well.
  const auto ip = [](const QStringList& arguments) {
    return QProcess::execute(QStandardPaths::findExecutable(QStringLiteral("ip")), arguments) == 0;
  };
  const std::vector<std::string> start{"10.77.0"};
  EXPECT_EQ(physicalLanPrefixesNow(), start);
  // Asked twice without a change, so the second answer can come from the kept list before the next
  // step alters the addresses.
  EXPECT_EQ(physicalLanPrefixesNow(), start);
  ASSERT_TRUE(ip({"addr", "add", "192.168.77.5/24", "dev", "en0"}));
  // Called straight after the change with no wait: a kept list that was only renewed after some
  // time would still lack 192.168.77.
  EXPECT_EQ(physicalLanPrefixesNow(), (std::vector<std::string>{"10.77.0", "192.168.77"}));
  ASSERT_TRUE(ip({"addr", "del", "192.168.77.5/24", "dev", "en0"}));
  EXPECT_EQ(physicalLanPrefixesNow(), start);
  // Removing the interface takes its remaining address with it, so this covers a lost link and not
  // just a deleted address.
  ASSERT_TRUE(ip({"link", "del", "en0"}));
  EXPECT_TRUE(physicalLanPrefixesNow().empty()) << "the pair is gone";
}

TEST(NetworkPrefixes, AddressRanges) {
  const std::vector<std::pair<const char*, std::pair<bool, bool>>> cases = {
      // address -> (private IPv4, Tailscale)
      {"10.0.0.1", {true, false}},         {"172.15.255.1", {false, false}}, {"172.16.0.1", {true, false}},
      {"172.31.255.1", {true, false}},     {"172.32.0.1", {false, false}},   {"192.168.0.1", {true, false}},
      {"192.169.0.1", {false, false}},     {"100.63.255.1", {false, false}}, {"100.64.0.1", {false, true}},
      {"100.127.255.254", {false, true}},  {"100.128.0.1", {false, false}},  {"fd7a:115c:a1e0:ab::1", {false, true}},
      {"fd7a:115c:a1e1::1", {false, false}},
  };
  // Both checks run on every address, so a Tailscale address must also be refused as private IPv4,
  // and the other way round.
  for (const auto& [address, expected] : cases) {
    const QHostAddress a{QString::fromLatin1(address)};
    EXPECT_EQ(privateIpv4(a), expected.first) << address;
    EXPECT_EQ(tailscaleAddress(a), expected.second) << address;
  }
}

}  // namespace
}  // namespace korvel
