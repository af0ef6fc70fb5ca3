// The Connections page's state on a computer, over its back end's pairing endpoints on 127.0.0.1:
// the sharing poll (one at a time, on the fake clock), redraws only for a changed reply, the
// review of a request, the one action at a time, and what its notice shows of a message.
#include "linked_library/connection_page.h"

#include "base/api_exception.h"
#include "base/platform/app_lifecycle.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_sharing_server.h"
#include "support/memory_platform.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::FakeClock;
using testing::FakeSharingServer;
using testing::ScopedAppClock;
using testing::spinUntil;
using namespace std::chrono_literals;

// The notice is the text up to the first end mark that is followed by white space or the end of
// the message, or up to a line break. If that sentence is longer than 160 UTF-16 units, a fixed
// text replaces it instead of a cut.
TEST(ConnectionNoticeText, FirstSentenceUpTo160Utf16Units) {
  const std::string emoji = "\xF0\x9F\x94\x8C";  // two UTF-16 units
  struct Case {
    const char* name;
    QString message, notice;
  };
  // The names count what stands before the final dot, so s159 is 160 units long and just fits.
  const QString s159 = QString(159, u'a') + u'.';
  const QString s161 = QString(160, u'a') + u'.';
  const QString pair159 = QString(157, u'a') + QString::fromStdString(emoji) + u'.';  // 160 units
  // This is 158 letters, two units for the emoji and the dot, 161 units in all but just 160 code
  // points. Counting code points would let it through.
  const QString pair160 = QString(158, u'a') + QString::fromStdString(emoji) + u'.';  // 161 units
  const std::vector<Case> cases = {
      {"two sentences", "Could not pair. Try again later.", "Could not pair."},
      {"a dot inside a word does not end it", "Version 1.2 failed! Retry.", "Version 1.2 failed!"},
      {"a line break ends it", "Is it awake?\nCheck it.", "Is it awake?"},
      {"no end mark", "Waiting for the Mac", "Waiting for the Mac"},
      {"160 units", s159 + " More.", s159},
      {"161 units", s161 + " More.", connection_page_texts::kNeedsAttention},
      {"a surrogate pair counts two, 160", pair159, pair159},
      {"a surrogate pair counts two, 161", pair160, connection_page_texts::kNeedsAttention},
  };
  for (const auto& c : cases) EXPECT_EQ(connectionNoticeText(c.message), c.notice) << c.name;
}

// Runs a desktop page against the fake sharing server, with callbacks that record what the page
// asks of its host. The callbacks capture this, so a Page must stay where it was built.
struct Page {
  FakeClock clock;
  ScopedAppClock scoped{clock};
  FakeSharingServer server;
  std::shared_ptr<KorvelApi> api = KorvelApi::create({server.base(), "token", std::nullopt, nullptr});
  std::vector<std::pair<std::string, std::string>> asked;  // (request id, fingerprint)
  // Must be set before a test calls review(), since approvePhone dereferences it. The coroutine
  // waits on a copy, and completing the original releases it, so the copies share one result.
  std::optional<Completer<std::optional<bool>>> answer;
  std::set<std::string> connected;
  std::shared_ptr<ConnectionPage> page;
  int manualRuns = 0;
  std::optional<std::string> manualFailure;

  Page() {
    ConnectionPageInputs inputs;
    inputs.api = api;
    // The lambda calls a static coroutine instead of being one: the pointer is then a parameter
    // kept in the coroutine's own frame and does not depend on the lambda object staying alive.
    inputs.manualSettings = [this]() -> Task<> { return manual(this); };
    inputs.connectedComputerIds = [this] { return connected; };
    inputs.approvePhone = [this](Json request, std::string fingerprint) {
      asked.emplace_back(text(request, "id"), fingerprint);
      return wait(*answer);
    };
    page = ConnectionPage::create(std::move(inputs));
  }
  // Closes the page while the server, the clock and the recorded state its callbacks use still
  // exist.
  ~Page() { page->close(); }
  static Task<> manual(Page* self) {
    // Counted before the throw, so failed runs are included.
    ++self->manualRuns;
    if (self->manualFailure) throw ApiException(*self->manualFailure);
    co_return;
  }
  static Task<std::optional<bool>> wait(Completer<std::optional<bool>> answer) { co_return co_await answer.wait(); }
  // Waits for both the poll and any action, because an action such as setSharing() can be followed
  // by a change in status.
  void settle() {
    spinUntil([&] { return !page->refreshing() && !page->busy(); });
  }
  void start() {
    page->start();
    settle();
  }
};

TEST(ConnectionPage, DesktopUnlessToldAndTheSwitchFollowsTheStatus) {
  Page p;
  EXPECT_TRUE(p.page->desktop());
  EXPECT_EQ(p.page->title(), "Connections");
  EXPECT_EQ(p.page->sharingSubtitle(), "Checking this computer…");
  // The switch stays disabled until a first status has arrived, as there is no known state to
  // toggle before that.
  EXPECT_FALSE(p.page->sharingSwitchEnabled());
  p.start();
  EXPECT_EQ(p.page->sharingSubtitle(), "Discoverable on this network");
  EXPECT_TRUE(p.page->sharingSwitchEnabled());
  p.page->setSharing(false);
  p.settle();
  EXPECT_EQ(p.server.count("POST", "/sharing"), 1);
  EXPECT_EQ(p.page->sharingSubtitle(), "Not discoverable");
  EXPECT_FALSE(p.page->sharingEnabled());
}

TEST(ConnectionPage, AnIdenticalReplyDoesNotRedrawAndAChangedOneDoes) {
  Page p;
  p.start();
  const int drawn = p.page->redraws();
  p.clock.advance(3s);
  p.settle();
  // One read came from start() and one from the 3 s timer. The second returned the same status, so
  // the redraw count must not move.
  EXPECT_EQ(p.server.count("GET", "/sharing"), 2);
  EXPECT_EQ(p.page->redraws(), drawn);
  p.server.status["requests"] = Json::array({Json{{"id", "r1"}, {"name", "Pat's phone"}}});
  p.clock.advance(3s);
  p.settle();
  EXPECT_EQ(p.page->redraws(), drawn + 1);
  ASSERT_EQ(p.page->requests().size(), 1);
  EXPECT_EQ(p.page->requests()[0].toMap().value("name").toString(), "Pat's phone");
  // A failing poll keeps the status and says why once.
  p.server.failReads = 500;
  p.clock.advance(3s);
  p.settle();
  EXPECT_EQ(p.page->notice(), "Pairing is unavailable on this computer.");
  EXPECT_EQ(p.page->details(), connection_page_texts::kSharingUnavailable);
  // The request from the last good reply stays listed although the read failed.
  EXPECT_EQ(p.page->requests().size(), 1);
  const int failedOnce = p.page->redraws();
  p.clock.advance(3s);
  p.settle();
  // The second failure gives the same message, so there is nothing new to draw.
  EXPECT_EQ(p.page->redraws(), failedOnce);
}

TEST(ConnectionPage, ThePollNeverOverlapsAndEndsWithThePage) {
  Page p;
  // Keeps the first read unanswered while three poll intervals pass.
  p.server.stallReads = true;
  p.page->start();
  spinUntil([&] { return p.server.count("GET", "/sharing") == 1; });
  for (int i = 0; i < 3; ++i) p.clock.advance(3s);
  // The condition never holds, so this simply waits out its limit and gives an unwanted request
  // time to reach the server.
  spinUntil([&] { return false; }, 50);
  EXPECT_EQ(p.server.count("GET", "/sharing"), 1);
  EXPECT_TRUE(p.page->refreshing());
  // Closed with a read still outstanding. Neither the late reply nor the later clock steps may
  // start another poll, and the poll's timer must be gone as well.
  p.page->close();
  p.server.stallReads = false;
  for (int i = 0; i < 3; ++i) p.clock.advance(3s);
  spinUntil([&] { return false; }, 50);
  EXPECT_EQ(p.server.count("GET", "/sharing"), 1);
  EXPECT_EQ(p.clock.pendingTimers(), 0);
}

TEST(ConnectionPage, ReviewAsksThenSendsTheDecisionAndATapMeanwhileDoesNothing) {
  Page p;
  // The slash in the id checks the escaping: sent raw it would split the path in two, so the
  // decision has to arrive as r%2F1.
  p.server.status["requests"] = Json::array({Json{{"id", "r/1"}, {"name", "Pat's phone"}}});
  p.start();
  // Left incomplete so that the review stays open and the page stays busy while the other actions
  // are tried.
  p.answer = Completer<std::optional<bool>>();
  p.page->review("r/1");
  spinUntil([&] { return !p.asked.empty(); });
  EXPECT_TRUE(p.page->busy());
  EXPECT_FALSE(p.page->sharingSwitchEnabled());
  EXPECT_EQ(p.page->busyNotice(), "Connecting and syncing korvel…");
  // Every action is refused while one runs.
  p.page->review("r/1");
  p.page->setSharing(false);
  p.page->manualConnection();
  // The refused actions have nothing to signal, so the test gives them a moment in which they
  // could have had an effect.
  spinUntil([&] { return false; }, 50);
  EXPECT_EQ(p.asked.size(), 1u);
  EXPECT_EQ(p.server.count("POST", "/sharing"), 0);
  EXPECT_EQ(p.manualRuns, 0);
  p.answer->complete(true);
  p.settle();
  EXPECT_EQ(p.asked[0], (std::pair<std::string, std::string>{"r/1", std::string(64, 'c')}));
  // The id from the LAN is one path segment.
  ASSERT_EQ(p.server.decisions.size(), 1u);
  EXPECT_EQ(p.server.decisions[0], (std::pair<std::string, bool>{"r%2F1", true}));
  // Once its decision is sent, the request leaves the list.
  EXPECT_TRUE(p.page->requests().isEmpty());
}

TEST(ConnectionPage, AnUnaskedRequestSendsNoDecision) {
  Page p;
  p.server.status["requests"] = Json::array({Json{{"id", "r1"}, {"name", "Phone"}}});
  p.start();
  p.answer = Completer<std::optional<bool>>();
  // An empty answer is different from false: no decision was made, so nothing is sent and the
  // request stays listed for another review. It is completed before review(), so the wait finds it
  // ready.
  p.answer->complete(std::nullopt);
  p.page->review("r1");
  p.settle();
  EXPECT_TRUE(p.server.decisions.empty());
  EXPECT_EQ(p.page->requests().size(), 1);
}

TEST(ConnectionPage, ThisComputerAndConnectedOnesAreNotListedAmongNearby) {
  Page p;
  p.start();
  // Set after the page has loaded and without a clock step, so the filter has to take the
  // connected ids as they are when visibleNearby() is called.
  p.connected = {"linked-pc"};
  auto mac = [](std::string id) {
    NearbyMac m;
    m.id = std::move(id);
    return m;
  };
  EXPECT_EQ(p.page->visibleNearby({mac("this-mac"), mac("other"), mac("linked-pc")}), (std::vector<std::string>{"other"}));
}

TEST(ConnectionPage, PairedDevicesAndForgettingOne) {
  Page p;
  // The second device has nothing but an id, which exercises the fallback name and tooltip.
  p.server.status["devices"] = Json::array({Json{{"id", "d1"}, {"name", "Pat's phone"}, {"fp", "0123456789abcdef"}},
                                            Json{{"id", "d2"}}});
  p.connected = {"d1"};
  p.start();
  const auto rows = p.page->pairedDevices();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].toMap().value("status").toString(), "Connected");
  EXPECT_EQ(rows[0].toMap().value("tooltip").toString(), "Manage Pat's phone");
  EXPECT_EQ(rows[1].toMap().value("name").toString(), "Paired device");
  EXPECT_EQ(rows[1].toMap().value("status").toString(), "Paired");
  EXPECT_EQ(rows[1].toMap().value("tooltip").toString(), "Manage device");
  // The details show the first 12 of the fingerprint's 16 characters.
  EXPECT_TRUE(p.page->deviceDetails("d1").value("lines").toStringList().contains("Identity: 0123456789ab"));
  p.page->forgetDevice("d1");
  p.settle();
  EXPECT_EQ(p.server.count("DELETE", "/sharing/devices/d1"), 1);
  EXPECT_EQ(p.page->pairedDevices().size(), 1);
}

TEST(ConnectionPage, ALongFailureShowsAttentionWithTheWholeTextInDetails) {
  Page p;
  p.start();
  const std::string sentence = std::string(160, 'x') + ".";  // 161 units
  // The first sentence alone is one unit over the limit, so the notice falls back to the fixed
  // text, while details keeps all 172 characters.
  p.manualFailure = sentence + " Then more.";
  p.page->manualConnection();
  p.settle();
  EXPECT_EQ(p.manualRuns, 1);
  EXPECT_EQ(p.page->notice(), "Connection needs attention.");
  EXPECT_EQ(p.page->details().toStdString(), *p.manualFailure);
  EXPECT_FALSE(p.page->busy());
  // The next action clears it.
  p.manualFailure.reset();
  p.page->manualConnection();
  p.settle();
  EXPECT_TRUE(p.page->notice().isEmpty());
}

// Builds a service record like one a computer on the network would publish. The kind entry is
// added for a NAS alone, so an ordinary computer is recognised without it.
DnsSdService advertised(const std::string& id, const QString& name, bool nas = false) {
  DnsSdService s;
  s.name = name;
  s.type = QString::fromLatin1(kKorvelServiceType);
  s.port = 8789;
  s.txt = {{"id", QString::fromStdString(id)}, {"fp", QString(64, u'f')}};
  if (nas) s.txt["kind"] = "nas";
  s.addresses = {"10.0.0.9"};
  return s;
}

// Runs a page over an in-memory platform, where a test fills dnsSd->published to decide what a
// scan can find. The found list records each computer the page reports through foundComputer. The
// page is created by open() or by the test itself, so the destructor allows for there being none.
struct PhonePage {
  FakeClock clock;
  ScopedAppClock scoped{clock};
  testing::ScopedMemoryPlatform platform;
  std::vector<std::string> found;
  std::shared_ptr<ConnectionPage> page;

  void open(bool desktop = false) {
    ConnectionPageInputs inputs;
    inputs.api = KorvelApi::create();
    inputs.desktop = desktop;
    inputs.dnsSd = platform.dnsSd;
    inputs.foundComputer = [this](const NearbyMac& mac) { found.push_back(mac.id); };
    page = ConnectionPage::create(std::move(inputs));
    page->start();
    // The result is dropped, so open() also returns when no scan has begun in that time; a test
    // that depends on one checks scanning() itself.
    spinUntil([&] { return page->scanning(); }, 500);
  }
  ~PhonePage() {
    if (page) page->close();
  }
};

TEST(ConnectionPage, PhoneScanListsComputersNotNasAndTheEmptyScanSaysWhy) {
  // Both services have the same type and differ in their kind entry, so leaving out "attic" has to
  // come from reading the record.
  PhonePage p;
  p.platform.dnsSd->published[QString::fromLatin1(kKorvelServiceType)] = {advertised("desk", "Desk Mac"),
                                                                         advertised("attic", "Attic", true)};
  p.open();
  ASSERT_TRUE(spinUntil([&] { return p.page->nearbyRows().size() == 1; }));
  EXPECT_EQ(p.page->nearbyRows()[0].toMap().value("name").toString(), "Desk Mac");
  EXPECT_EQ(p.page->nearbyRows()[0].toMap().value("status").toString(), "Available");
  EXPECT_EQ(p.page->nearbyRows()[0].toMap().value("button").toString(), "Connect");
  EXPECT_EQ(p.found, (std::vector<std::string>{"desk"}));
  // A scan lasts 12 s on the fake clock. Having found a computer, it ends without a notice.
  p.clock.advance(std::chrono::seconds(12));
  ASSERT_TRUE(spinUntil([&] { return !p.page->scanning(); }));
  EXPECT_TRUE(p.page->notice().isEmpty());

  p.platform.dnsSd->published.clear();
  p.page->scan();
  // The clock may move only once the new scan is running, or the 12 s would not count towards it.
  ASSERT_TRUE(spinUntil([&] { return p.page->scanning(); }));
  p.clock.advance(std::chrono::seconds(12));
  ASSERT_TRUE(spinUntil([&] { return !p.page->scanning(); }));
  EXPECT_EQ(p.page->details(), connection_page_texts::kNoMacs);
  EXPECT_EQ(p.page->notice(), "No computers found.");
  EXPECT_FALSE(p.page->noNearby()) << "the message says it already";
}

TEST(ConnectionPage, PausingEndsTheScanAndResumingStartsAnother) {
  PhonePage p;
  p.platform.dnsSd->published[QString::fromLatin1(kKorvelServiceType)] = {advertised("desk", "Desk Mac")};
  p.platform.dnsSd->holdNext = true;  // the first browse waits
  p.open();
  ASSERT_TRUE(p.page->scanning());
  AppLifecycle::instance().setState(AppLifecycleState::paused);
  // Checked without waiting: the scan has to be over by the time setState() returns.
  EXPECT_FALSE(p.page->scanning());
  ASSERT_FALSE(p.platform.dnsSd->browses.empty());
  // Lets the held browse deliver after its scan has ended. Its result must be dropped, or the
  // computer would be reported here and again after resuming.
  p.platform.dnsSd->browses.front()->release();
  spinUntil([&] { return false; }, 50);
  EXPECT_TRUE(p.found.empty()) << "the paused scan reported a computer";
  // The lifecycle object is shared by the whole process, so this also puts it back in the
  // foreground for the tests that follow.
  AppLifecycle::instance().setState(AppLifecycleState::resumed);
  ASSERT_TRUE(spinUntil([&] { return p.page->nearbyRows().size() == 1; }));
  EXPECT_EQ(p.found, (std::vector<std::string>{"desk"}));
}

TEST(ConnectionPage, ConnectAPcOffersConnectOnARememberedComputer) {
  PhonePage p;
  // Saved before the page starts, so that the page finds the computer when it loads its remembered
  // connections.
  testing::runTask(PairedConnection::save(Json{{"id", "studio"}, {"name", "Studio Mac"}, {"base", "https://10.0.0.5:8789"},
                                               {"fp", std::string(64, 'e')}, {"token", "t"}}));
  ConnectionPageInputs inputs;
  inputs.api = KorvelApi::create();
  inputs.desktop = false;
  inputs.connectPc = true;
  // Live progress is requested and a NAS handler supplied, so the two false results below come
  // from connectPc and not from missing inputs.
  inputs.liveProgress = true;
  inputs.connectNas = []() -> Task<bool> { co_return true; };
  inputs.dnsSd = p.platform.dnsSd;
  p.page = ConnectionPage::create(std::move(inputs));
  p.page->start();
  ASSERT_TRUE(spinUntil([&] { return p.page->pairedDevices().size() == 1; }));
  EXPECT_EQ(p.page->title(), "Connect a PC");
  EXPECT_FALSE(p.page->liveProgress());
  EXPECT_FALSE(p.page->showNasEntry());
  const auto row = p.page->pairedDevices()[0].toMap();
  // The row's key is built from the saved id, and the button's key adds "connect-" in front of it.
  EXPECT_EQ(row.value("key").toString(), "saved-peer-studio");
  EXPECT_TRUE(row.value("connect").toBool());
  EXPECT_EQ(row.value("connectKey").toString(), "connect-saved-peer-studio");
  EXPECT_TRUE(p.page->deviceDetails("studio").value("lines").toStringList().contains("https://10.0.0.5:8789"));
}

TEST(ConnectionPage, ADesktopPageRefusesThePairingExchange) {
  PhonePage p;
  p.open(true);
  // The computer has an id, a base and a full-length fingerprint, so the refusal comes from the
  // page being a desktop one and not from incomplete data.
  NearbyMac mac;
  mac.id = "desk";
  mac.base = "https://10.0.0.9:8789";
  mac.fp = std::string(64, 'f');
  try {
    testing::runTask(pairWithComputer(p.page, mac));
    FAIL() << "paired from a computer";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.message(), pairing_texts::kDesktop);
  }
  // The refused exchange must leave no row behind.
  EXPECT_TRUE(p.page->nearbyRows().isEmpty());
}

}  // namespace
}  // namespace korvel
