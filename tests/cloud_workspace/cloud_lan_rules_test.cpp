#include "cloud_workspace/cloud_lan_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;

TEST(CloudLanRules, PrivateAddressesAreTheThreeIpv4BlocksAndUniqueLocalIpv6) {
  const std::vector<std::pair<const char*, bool>> cases{
      {"10.0.0.1", true},        {"10.255.255.255", true}, {"172.15.0.1", false},   {"172.16.0.1", true},
      {"172.31.255.255", true},  {"172.32.0.1", false},    {"192.168.0.1", true},   {"192.169.0.1", false},
      {"8.8.8.8", false},        {"127.0.0.1", false},     {"169.254.1.1", false},  {"fe80::1", false},
      {"fd00::1", true},         {"fc00::1", true},        {"fe00::1", false},      {"::ffff:10.0.0.1", false},
      {"2001:db8::1", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(isKorvelLanAddress(QHostAddress(QString(text))), expected) << text;
  EXPECT_FALSE(isKorvelLanAddress(QHostAddress()));
}

TEST(CloudLanRules, PeerEndpointsAreHttpsOnAPrivateAddressWithAnExplicitPortAndNothingElse) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"https://192.168.1.5:8443", true},
      {"https://192.168.1.5:8443/", true},
      {"https://[fd12::1]:8443", true},
      {"https://10.0.0.2:1024", true},
      {"https://10.0.0.2:65535", true},
      {"https://192.168.1.5", false},
      {"https://192.168.1.5:1023", false},
      {"https://192.168.1.5:65536", false},
      {"http://192.168.1.5:8443", false},
      {"https://printer.local:8443", false},
      {"https://10.1:8443", false},
      {"https://user@192.168.1.5:8443", false},
      {"https://@192.168.1.5:8443", false},
      {"https://192.168.1.5:8443/media", false},
      {"https://192.168.1.5:8443/?a=1", false},
      {"https://192.168.1.5:8443/#top", false},
      {"https://8.8.8.8:8443", false},
      {"https://[fe80::1]:8443", false},
      {"https://192.168.1.5:8443/" + std::string(104, 'a'), false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& [text, expected] : cases) {
    const auto url = korvelLanPeerEndpoint(QString::fromStdString(text));
    EXPECT_EQ(url.has_value(), expected) << text;
    if (url) {
      EXPECT_EQ(url->port(), QUrl(QString::fromStdString(text)).port());
    }
  }
}

TEST(CloudLanRules, TheTransferBudgetIsSixSecondsPlusHalfAMebibytePerSecondRoundedUp) {
  const std::vector<std::pair<std::int64_t, std::chrono::milliseconds>> cases{
      {0, 6000ms}, {1, 6001ms}, {524'288, 7000ms}, {524'289, 7001ms}, {25'165'824, 54'000ms}};
  for (const auto& [bytes, budget] : cases) EXPECT_EQ(cloudPeerTransferBudget(bytes), Duration(budget)) << bytes;
  EXPECT_EQ(shorterPeerWait(225ms, 800ms), Duration(225ms));
  EXPECT_EQ(shorterPeerWait(800ms, 40ms), Duration(40ms));
}

LanInterface face(const char* name, std::vector<const char*> addresses) {
  LanInterface result{QString(name), {}};
  for (const char* text : addresses) result.addresses.emplace_back(QString(text));
  return result;
}

TEST(CloudLanRules, TheLocalAddressPrefersWifiThenWiredInSystemOrderAndSkipsTunnelsAndBridges) {
  struct Case {
    const char* what;
    std::vector<LanInterface> interfaces;
    const char* expected;  // nullptr: none
  };
  const std::vector<Case> cases{
      {"tunnels and peer links are never chosen",
       {face("utun0", {"10.8.0.2"}), face("awdl0", {"10.9.0.2"}), face("lo0", {"127.0.0.1"})}, nullptr},
      {"both rank 1: the system's order wins",
       {face("en0", {"192.168.1.20"}), face("en5", {"10.0.0.7"})}, "192.168.1.20"},
      {"both rank 1, the other order", {face("en5", {"10.0.0.7"}), face("en0", {"192.168.1.20"})}, "10.0.0.7"},
      {"wifi before wired, whatever the system's order",
       {face("eth0", {"10.0.0.7"}), face("wlan0", {"192.168.1.20"})}, "192.168.1.20"},
      {"an unranked name after wired", {face("bond0", {"10.1.0.1"}), face("eth1", {"10.2.0.1"})}, "10.2.0.1"},
      {"public, link-local and IPv6 addresses are passed over within the interface",
       {face("en0", {"fd00::5", "169.254.3.3", "81.2.3.4", "172.20.0.9"})}, "172.20.0.9"},
      {"linux bridges, containers and tunnels are skipped",
       {face("virbr0", {"192.168.122.1"}), face("br-1a2b", {"172.18.0.1"}), face("docker0", {"172.17.0.1"}),
        face("veth12", {"10.3.0.1"}), face("lxcbr0", {"10.0.3.1"}), face("podman0", {"10.88.0.1"}),
        face("cni0", {"10.22.0.1"}), face("wg0", {"10.66.0.2"}), face("LXD0", {"10.5.0.1"}), face("ens3", {"10.44.0.9"})},
       "10.44.0.9"},
      {"no private address at all", {face("en0", {"81.2.3.4"})}, nullptr},
  };
  for (const Case& c : cases) {
    const auto chosen = korvelLocalAddress(c.interfaces);
    if (!c.expected) {
      EXPECT_FALSE(chosen) << c.what << ": " << chosen->toString().toStdString();
    } else {
      ASSERT_TRUE(chosen) << c.what;
      EXPECT_EQ(chosen->toString().toStdString(), c.expected) << c.what;
    }
  }
}

}  // namespace
}  // namespace korvel::testing
