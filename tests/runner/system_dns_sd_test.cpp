// The system DNS-SD browser against a real mDNS daemon on a private network: a service published
// there is found, resolved to its port, TXT map and IPv4 address, and lost when withdrawn; the
// discovery of nearby servers finds it through the browser the executable registers.
#include "runner/system_dns_sd.h"

#include "linked_library/nearby_mac.h"
#include "support/async.h"
#include "support/private_network.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <dns_sd.h>
#include <arpa/inet.h>
#include <sys/select.h>

#include <algorithm>
#include <string>
#include <vector>

namespace korvel {
namespace {

using testing::runTask;
using testing::spinUntil;

// Publishes services through the dns_sd C API and checks what the browser makes of them. Published
// registers in its constructor and waits there for the daemon's reply, so a test can check the
// registration before it browses. Events then arrive while a test spins the event loop; the first
// test's listener answers each found event with a resolve, whose result comes as a later event.
// The second test goes through plugin registration and MacDiscovery instead and sees only finished
// NearbyMac values.
constexpr const char* kFingerprint = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A service published through the daemon until destroyed; its registration is confirmed first.
class Published {
 public:
  Published(const char* name, const char* type, std::uint16_t port, std::vector<std::string> txt) {
    TXTRecordRef record;
    TXTRecordCreate(&record, 0, nullptr);
    // Each item splits at its first '=': "id=mac-studio" gives key "id" and value "mac-studio",
    // and an item without one gets an empty value. The length is passed as one byte, so a value
    // must stay under 256 bytes.
    for (const std::string& item : txt) {
      const auto eq = item.find('=');
      const std::string key = item.substr(0, eq);
      const std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
      TXTRecordSetValue(&record, key.c_str(), std::uint8_t(value.size()), value.data());
    }
    // The port goes out in network byte order: 8765 is 0x223D, which a little-endian machine
    // passes as 0x3D22. The callback gets this pointer, so the object must stay at its address.
    error = DNSServiceRegister(&ref_, 0, kDNSServiceInterfaceIndexAny, name, type, nullptr, nullptr, htons(port),
                               TXTRecordGetLength(&record), TXTRecordGetBytesPtr(&record), &registered, this);
    TXTRecordDeallocate(&record);
    // The registration's reply, read here: the browser under test owns the event loop's watches.
    for (int i = 0; error == kDNSServiceErr_NoError && !confirmed && i < 100; ++i) {
      // select may change both the set and the timeout, so each pass builds them anew. With 100
      // passes of at most 0.1 s the wait ends after about 10 s, with confirmed still false.
      fd_set readable;
      FD_ZERO(&readable);
      const int fd = DNSServiceRefSockFD(ref_);
      FD_SET(fd, &readable);
      timeval wait{0, 100000};
      if (select(fd + 1, &readable, nullptr, nullptr, &wait) > 0) error = DNSServiceProcessResult(ref_);
    }
  }
  ~Published() { withdraw(); }
  void withdraw() {
    // Clearing ref_ in the same step lets a test withdraw early and the destructor call this again
    // without releasing the registration twice.
    if (ref_) DNSServiceRefDeallocate(std::exchange(ref_, nullptr));
  }
  DNSServiceErrorType error = kDNSServiceErr_NoError;
  bool confirmed = false;

 private:
  // Runs only inside DNSServiceProcessResult, which only the constructor calls, so these fields no
  // longer change once the constructor returns.
  static void DNSSD_API registered(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType error, const char*, const char*,
                                   const char*, void* context) {
    auto* self = static_cast<Published*>(context);
    self->error = error;
    self->confirmed = error == kDNSServiceErr_NoError;
  }
  DNSServiceRef ref_ = nullptr;
};

TEST(SystemDnsSd, APublishedServiceIsFoundResolvedAndLost) {
  KORVEL_IN_PRIVATE_NETWORK_WITH_MDNS(SystemDnsSd, APublishedServiceIsFoundResolvedAndLost);
  Published service("Studio Mac", kKorvelServiceType, 8765, {"id=mac-studio", std::string("fp=") + kFingerprint});
  ASSERT_EQ(service.error, kDNSServiceErr_NoError);
  ASSERT_TRUE(service.confirmed) << "the daemon never confirmed the registration";

  auto browse = makeSystemDnsSd()->browse(QString::fromLatin1(kKorvelServiceType));
  std::vector<DnsSdEvent> events;
  browse->listen([&](const DnsSdEvent& event) {
    events.push_back(event);
    if (event.kind == DnsSdEvent::Kind::found) browse->resolve(event.service);
  });
  runTask(browse->initialised());
  EXPECT_TRUE(browse->ready());
  runTask(browse->start());
  const auto seen = [&](DnsSdEvent::Kind kind) {
    return std::find_if(events.begin(), events.end(), [&](const DnsSdEvent& e) { return e.kind == kind; });
  };
  ASSERT_TRUE(spinUntil([&] { return seen(DnsSdEvent::Kind::resolved) != events.end(); }, 20000))
      << events.size() << " events, none resolved";
  // This refers into events, which the listener may grow and reallocate whenever the event loop
  // runs, so every use of it comes before the next spinUntil.
  const DnsSdService& resolved = seen(DnsSdEvent::Kind::resolved)->service;
  EXPECT_EQ(resolved.name, QStringLiteral("Studio Mac"));
  EXPECT_EQ(resolved.port, 8765);
  EXPECT_EQ(resolved.txt.at(QStringLiteral("id")), QStringLiteral("mac-studio"));
  EXPECT_EQ(resolved.txt.at(QStringLiteral("fp")), QString::fromLatin1(kFingerprint));
  EXPECT_NE(std::find(resolved.addresses.begin(), resolved.addresses.end(), QString::fromLatin1(testing::kPrivateAddress)),
            resolved.addresses.end());
  ASSERT_TRUE(NearbyMac::fromService(resolved)) << "the resolved service qualifies as a nearby server";
  EXPECT_EQ(NearbyMac::fromService(resolved)->base, std::string("https://") + testing::kPrivateAddress + ":8765");

  service.withdraw();
  EXPECT_TRUE(spinUntil([&] { return seen(DnsSdEvent::Kind::lost) != events.end(); }, 20000)) << "never lost";
  runTask(browse->stop());
  EXPECT_TRUE(browse->stopped());
  // Counted after stop has finished, so a lost or found event that came earlier cannot be mistaken
  // for one heard by a stopped browse.
  const std::size_t heard = events.size();
  Published later("Later Mac", kKorvelServiceType, 8766, {"id=mac-later", std::string("fp=") + kFingerprint});
  testing::spin(1500);
  EXPECT_EQ(events.size(), heard) << "a stopped browse hears nothing";
}

TEST(SystemDnsSd, DiscoveryFindsANearbyServerThroughTheRegisteredBrowser) {
  KORVEL_IN_PRIVATE_NETWORK_WITH_MDNS(SystemDnsSd, DiscoveryFindsANearbyServerThroughTheRegisteredBrowser);
  Published service("Office Mac", kKorvelServiceType, 9443, {"id=mac-office", std::string("fp=") + kFingerprint, "kind=mac"});
  ASSERT_TRUE(service.confirmed);
  PlatformPlugins plugins;
  registerDnsSdPlugin(PluginRegistrar{QStringLiteral("DnsSdPlugin"), nullptr, &plugins});
  auto discovery = std::make_shared<MacDiscovery>(plugins.dnsSd());
  std::vector<NearbyMac> found;
  int done = 0;
  runTask(discovery->start([&](const NearbyMac& mac) { found.push_back(mac); }, [&] { ++done; }));
  ASSERT_TRUE(spinUntil([&] { return !found.empty(); }, 20000)) << "no nearby server found";
  EXPECT_EQ(found.front().id, "mac-office");
  EXPECT_EQ(found.front().name, "Office Mac");
  EXPECT_EQ(found.front().base, std::string("https://") + testing::kPrivateAddress + ":9443");
  EXPECT_FALSE(found.front().nas);
  runTask(discovery->stop());
  // The second callback counts its calls; exactly one is expected over the whole run from start to
  // stop.
  EXPECT_EQ(done, 1);
}

}  // namespace
}  // namespace korvel
