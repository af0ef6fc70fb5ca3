// Pairing records in the keychain, the attempt's reuse and the exchange with a computer's back end.
#include "linked_library/paired_connection.h"

#include "base/api_exception.h"
#include "base/json_values.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"
#include "support/memory_platform.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::PendingTask;
using testing::runTask;

const std::string kFp(64, 'f');

// A whole pairing record with values made from the id: "mac-a" gets the name "mac-a Mac" and the
// token "tok-mac-a".
Json record(const std::string& id, const std::string& fp = kFp) {
  return Json{{"id", id}, {"name", id + " Mac"}, {"base", "https://192.168.1.20:8443"}, {"fp", fp},
              {"token", "tok-" + id}, {"device_id", "dev-1"}};
}

// An empty keychain and a fake clock for each test, with ways to look past PairedConnection at
// what is really stored.
struct Keychain {
  testing::ScopedMemoryPlatform platform;
  testing::FakeClock clock;
  testing::ScopedAppClock scoped{clock};

  std::optional<Json> item(const char* name) {
    auto bytes = platform.secureStore->item("Korvel", name);
    if (!bytes) return std::nullopt;
    return Json::parse(bytes->toStdString());
  }
  // Takes raw text and not Json, so a test can also plant a damaged item.
  void put(const char* name, const std::string& text) {
    runTask(platform.secureStore->write("Korvel", name, QByteArray::fromStdString(text)));
  }
  // The ids in the order of the stored list, which the tests rely on as well.
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (const auto& r : runTask(PairedConnection::readAll())) out.push_back(text(r, "id"));
    return out;
  }
};

TEST(PairedConnection, RecordsKeepOnePrimaryAmongTheList) {
  Keychain k;
  EXPECT_TRUE(k.ids().empty());
  // An old single record without a list is read, and the next save lists it.
  k.put(kPairingItem, writeJson(record("mac-a")));
  EXPECT_EQ(k.ids(), std::vector<std::string>{"mac-a"});
  // The first false lets a computer be added that is not yet in the list; the second leaves the
  // primary as it is, which is why read() still gives mac-a below.
  runTask(PairedConnection::save(record("mac-b"), false, false));
  EXPECT_EQ(k.ids(), (std::vector<std::string>{"mac-a", "mac-b"}));
  EXPECT_EQ(text(*runTask(PairedConnection::read()), "id"), "mac-a");

  // Only when remembered: another fingerprint is not this computer.
  runTask(PairedConnection::save(record("mac-b", std::string(64, 'e')), true));
  // The save was limited to remembered computers. The id was known but the fingerprint was not, so
  // the stored record kept its own.
  EXPECT_EQ(text(runTask(PairedConnection::readAll())[1], "fp"), kFp);

  runTask(PairedConnection::save(record("mac-c"), false, false));
  // Without an id it is the primary that goes. With mac-b and mac-c left, the last in the list
  // takes its place.
  runTask(PairedConnection::forget(std::nullopt));  // the primary, mac-a
  EXPECT_EQ(k.ids(), (std::vector<std::string>{"mac-b", "mac-c"}));
  EXPECT_EQ(text(*runTask(PairedConnection::read()), "id"), "mac-c");  // the last remaining one
  runTask(PairedConnection::forget(std::string("mac-b")));
  runTask(PairedConnection::forget(std::string("mac-c")));
  // With no pairing left the single record is removed, while the list stays as an empty array.
  EXPECT_FALSE(k.item(kPairingItem));
  EXPECT_EQ(*k.item(kPairingsItem), Json::array());

  // A list that is not a list is an error and is not read as "no pairings".
  k.put(kPairingsItem, R"({"not":"a list"})");
  EXPECT_ANY_THROW(runTask(PairedConnection::readAll()));
}

TEST(PairedConnection, WritesOfSeveralCallersLandInCallOrder) {
  Keychain k;
  // While the store is held none of the three writes can finish, so they are all waiting when it
  // is released.
  k.platform.secureStore->hold();
  PendingTask<void> a(PairedConnection::save(record("mac-a")));
  PendingTask<void> b(PairedConnection::save(record("mac-b")));
  PendingTask<void> c(PairedConnection::forget(std::string("mac-a")));
  k.platform.secureStore->release();
  // The last call is the one waited for; in call order the two saves have ended before it. If the
  // forgetting had overtaken the first save, mac-a would still be listed.
  ASSERT_TRUE(c.waitDone());
  EXPECT_FALSE(a.failed() || b.failed() || c.failed());
  EXPECT_EQ(k.ids(), std::vector<std::string>{"mac-b"});
  EXPECT_EQ(text(*k.item(kPairingItem), "id"), "mac-b");
}

TEST(PairedConnection, AnAttemptIsReusedWithinItsLifeOnly) {
  Keychain k;
  const NearbyMac mac{"mac-a", "Studio", "https://192.168.1.20:8443", kFp, false, {}};
  // The attempt is kept in the keychain, so asking again for the same computer gives the same one
  // back while it lives.
  const Json first = runTask(PairedConnection::attempt(mac));
  EXPECT_EQ(text(first, "attempt").size(), 64u);
  EXPECT_NE(text(first, "attempt"), text(first, "proof"));
  // One second before the end of its life the whole record comes back unchanged; at 115 s a new
  // one is made.
  k.clock.advance(std::chrono::seconds(114));
  EXPECT_TRUE(korvelValuesEqual(runTask(PairedConnection::attempt(mac)), first));
  k.clock.advance(std::chrono::seconds(1));  // 115 s: expired
  const Json second = runTask(PairedConnection::attempt(mac));
  EXPECT_NE(text(second, "attempt"), text(first, "attempt"));

  Json ahead = second;
  // An attempt lives 115 s, so an expiry 180 s ahead cannot come from this clock. Judged by the
  // expiry alone it would be reused for too long.
  ahead["expires"] = k.clock.epochMillis() + 180'000;  // a clock set back
  // Both an impossible expiry and unreadable text are replaced by a new attempt, without an error.
  for (const std::string& stored : {writeJson(ahead), std::string("{not json")}) {
    k.put(kPairingAttemptItem, stored);
    EXPECT_NE(text(runTask(PairedConnection::attempt(mac)), "attempt"), text(second, "attempt"));
  }
  k.platform.secureStore->locked = true;  // a keychain failure is not "make a new one"
  EXPECT_ANY_THROW(runTask(PairedConnection::attempt(mac)));
}

TEST(PairedConnection, OnlyPrivateLanAddressesAreRemembered) {
  Keychain k;
  runTask(PairedConnection::rememberVerifiedNetwork("mac-t", "https://100.100.1.2:8443"));
  EXPECT_FALSE(k.platform.preferences->get("linked_lan_mac-t").isValid());
}

// The page that runs an exchange, as the exchange sees it.
struct FakePage final : PairingPage {
  bool isOpen = true, isDesktop = false;
  // The spaces are there to be trimmed; the approved exchange checks the name that was sent.
  std::string name = "  Kitchen phone  ";
  std::shared_ptr<KorvelApi> device = KorvelApi::create();
  std::string code, identity, message;
  std::optional<bool> closedWith;
  // The exchange asks before each wait to poll and after it: an odd count means it is waiting.
  mutable int openChecks = 0;
  bool open() const override {
    ++openChecks;
    return isOpen;
  }
  bool desktop() const override { return isDesktop; }
  bool syncInBackground() const override { return true; }
  std::string deviceName() const override { return name; }
  std::shared_ptr<KorvelApi> api() override { return device; }
  void showCode(const std::string& c, const std::string& i) override {
    // An empty code is ignored, so that clearing the display does not erase what the test wants to
    // look at.
    if (!c.empty()) code = c, identity = i;
  }
  void setMessage(const std::string& m) override { message = m; }
  Task<> setPrimary(Json r) override {
    primaryRecord = r;
    co_return;
  }
  // Unset until the exchange closes the page, which tells "never closed" from "closed with false".
  void close(bool result) override { closedWith = result; }
  std::optional<Json> primary() const override { return primaryRecord; }
  // Takes the primary from the keychain as it now is, so a change made there reaches the page only
  // through this call or setPrimary().
  Task<> reloadPairings() override {
    auto reading = PairedConnection::read();
    primaryRecord = co_await std::move(reading);
  }
  std::optional<Json> primaryRecord;
};

// A computer's back end: it answers the pairing request and then each poll with the next status.
struct FakeComputer {
  testing::TestCertificate certificate = testing::TestCertificate::create();
  // The answers to successive polls. When they run out each further poll gets "waiting", so an
  // empty list is a request nobody decides.
  std::vector<std::string> statuses;
  std::size_t polls = 0;
  // Declared after the certificate it is built with and after the members its handler reads, and
  // so destroyed before them.
  testing::FakeHttpServer server{[this](const testing::FakeRequest& r) { return answer(r); }, certificate};

  testing::FakeResponse answer(const testing::FakeRequest& r) {
    if (r.path == "/pairing/request")
      return testing::FakeResponse::json(R"({"id":"req 1","secret":"s3cret","code":"4821","expires_in":10})");
    // The request's id is "req 1", with a space. The poll meets this path only if the client
    // encodes the id as "%20".
    if (r.path == "/pairing/req%201/poll") {
      const std::string status = polls < statuses.size() ? statuses[polls] : "waiting";
      ++polls;
      if (status == "approved")
        return testing::FakeResponse::json(R"({"status":"approved","server_id":"mac-a","token":"tok-new","device_id":"d9"})");
      return testing::FakeResponse::json(writeJson(Json{{"status", status}}));
    }
    return testing::FakeResponse::json("{}");
  }
  // Carries the real certificate's fingerprint, so the exchange's pinned connection is accepted.
  NearbyMac mac() const { return NearbyMac{"mac-a", "Studio Mac", server.base(), certificate.fingerprint, false, {}}; }
  std::size_t requests(const std::string& path) const {
    return std::count_if(server.requests().begin(), server.requests().end(),
                         [&](const auto& r) { return r.path.toStdString() == path; });
  }
};

// Runs the event loop until the condition holds or five seconds of real time have passed. The
// limit does not use the fake clock, so a stuck exchange ends the wait as well.
bool pumpUntil(const std::function<bool()>& reached) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!reached() && elapsed.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return reached();
}

// Runs the exchange, moving the fake clock two seconds each time it waits to poll.
std::string runExchange(Keychain& k, FakeComputer& computer, std::shared_ptr<FakePage> page) {
  // Started but not awaited: the exchange sleeps on the fake clock, which the loop below has to
  // move.
  PendingTask<void> exchange(pairWithComputer(page, computer.mac()));
  int waits = 0;
  // The page is asked once before a wait and once after it. Before the first wait the count is 1,
  // and before the second it is 3, that is 2 * 1 + 1. Moving the clock only at those counts keeps
  // time from passing while a request is still under way.
  while (pumpUntil([&] { return exchange.done() || page->openChecks == 2 * waits + 1; }) && !exchange.done()) {
    k.clock.advance(std::chrono::seconds(2));
    ++waits;
  }
  // The outcome as text: the message of an ApiException, "ok", or words for an ending that no test
  // expects.
  if (!exchange.waitDone()) return "never ended";
  if (auto e = exchange.errorAs<ApiException>()) return e->message();
  return exchange.failed() ? "another failure" : "ok";
}

TEST(PairingExchange, ApprovedSavesAndApplies) {
  Keychain k;
  FakeComputer computer;
  // The first poll leaves the exchange waiting, so it has to go round once more before the
  // approval.
  computer.statuses = {"waiting", "approved"};
  auto page = std::make_shared<FakePage>();
  EXPECT_EQ(runExchange(k, computer, page), "ok");
  EXPECT_EQ(page->code, "4821");
  // The page shows the first 12 characters of the fingerprint, enough for a person to compare with
  // the computer.
  EXPECT_EQ(page->identity, computer.certificate.fingerprint.substr(0, 12));
  EXPECT_EQ(page->message, pairing_texts::kConnected);
  EXPECT_EQ(page->closedWith, std::optional<bool>(true));
  const Json saved = *k.item(kPairingItem);
  EXPECT_EQ(text(saved, "token"), "tok-new");
  EXPECT_EQ(text(saved, "base"), computer.server.base());
  // The approval reaches both the keychain and the running client, which now uses the computer's
  // address and the new token.
  EXPECT_EQ(page->device->base, computer.server.base());
  EXPECT_EQ(page->device->token, "tok-new");
  // An attempt serves one pairing and is removed once that is decided; the denial below does the
  // same.
  EXPECT_FALSE(k.item(kPairingAttemptItem));
  const auto& sent = computer.server.requests();
  // Searched for by path, so the check does not depend on how many polls or other requests
  // surround it.
  const auto request = std::find_if(sent.begin(), sent.end(), [](const auto& r) { return r.path == "/pairing/request"; });
  ASSERT_NE(request, sent.end());
  EXPECT_EQ(text(Json::parse(request->body.toStdString()), "name"), "Kitchen phone");  // trimmed
}

TEST(PairingExchange, DeniedExpiredAndRefusedBeforeAnyRequest) {
  {
    Keychain k;
    FakeComputer computer;
    computer.statuses = {"denied"};
    auto page = std::make_shared<FakePage>();
    EXPECT_EQ(runExchange(k, computer, page), pairing_texts::kDeclined);
    EXPECT_FALSE(k.item(kPairingAttemptItem));
    EXPECT_FALSE(k.item(kPairingItem));
  }
  {  // never decided: the 10 s the request lives, then the expiry text
    Keychain k;
    FakeComputer computer;
    auto page = std::make_shared<FakePage>();
    EXPECT_EQ(runExchange(k, computer, page), pairing_texts::kExpired);
    // The request lives 10 s and each wait takes 2 s, which makes five polls before it expires.
    EXPECT_EQ(computer.polls, 5u);
    EXPECT_FALSE(k.item(kPairingItem));
  }
  struct Case {
    const char* what;
    bool desktop;
    std::string name;
    const char* expected;
  };
  // In these cases a working computer is there to answer, so the empty request list shows that the
  // exchange refused before it sent anything.
  for (const Case& c : {Case{"desktop mode", true, "Kitchen", pairing_texts::kDesktop},
                        Case{"65 characters", false, std::string(65, 'a'), pairing_texts::kDeviceName},
                        Case{"a slash", false, "a/b", pairing_texts::kDeviceName}}) {
    Keychain k;
    FakeComputer computer;
    auto page = std::make_shared<FakePage>();
    page->isDesktop = c.desktop;
    page->name = c.name;
    EXPECT_EQ(runExchange(k, computer, page), c.expected) << c.what;
    EXPECT_TRUE(computer.server.requests().empty()) << c.what;
  }
}

TEST(PairingExchange, ForgettingAComputerThatCannotBeReachedStillRemovesIt) {
  Keychain k;
  FakeComputer reachable;
  // The record is pointed at the fake server and its certificate, so that the call to forget can
  // reach it.
  Json here = record("mac-a");
  here["base"] = reachable.server.base();
  here["fp"] = reachable.certificate.fingerprint;
  Json away = record("mac-b");
  away["base"] = "https://127.0.0.1:9";  // nothing listens there
  runTask(PairedConnection::save(away));
  // Saved last and therefore the primary; the order of these two saves matters to the test.
  runTask(PairedConnection::save(here));  // the primary
  auto page = std::make_shared<FakePage>();
  // The page and its client are first brought to the state of being paired with the reachable
  // computer, so that the later switch can be seen.
  runTask(page->reloadPairings());
  PairedConnection::apply(*page->device, here);

  runTask(forgetComputer(page, here));
  EXPECT_EQ(page->message, pairing_texts::kForgotten);
  // A computer that can be reached is told once, and the message differs from the one for a
  // removal on this device alone.
  EXPECT_EQ(reachable.requests("/pairing/forget"), 1u);
  EXPECT_EQ(k.ids(), std::vector<std::string>{"mac-b"});
  EXPECT_EQ(page->device->base, "https://127.0.0.1:9");  // the remaining pairing became primary

  // The computer cannot be told, yet its record goes; the text says that it was removed only here.
  runTask(forgetComputer(page, away));
  EXPECT_EQ(page->message, pairing_texts::kRemovedHere);
  EXPECT_TRUE(k.ids().empty());
  EXPECT_FALSE(k.item(kPairingItem));
  // No pairing left: the device answers in process again, with no token or pin of the computer.
  EXPECT_TRUE(page->device->localStore);
  EXPECT_TRUE(page->device->token.empty());
  EXPECT_FALSE(page->device->fingerprint);
}

}  // namespace
}  // namespace korvel
