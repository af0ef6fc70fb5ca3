/*
 * Checks the label and detail that the connection header shows, when it rescans stored projects,
 * which events it records, and how it opens connections and names an action's destination. A small
 * harness joins a real header to a real navigation controller and route stack, with a fake home
 * and library behind them. The header reaches the library, client and tasks through callbacks that
 * read the harness's fields at call time, so a test can swap them between updates.
 */
#include "shell/connection_header.h"

#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_home_core.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::FakeClock;
using testing::FakeHome;

// Claims every path and answers with empty results, so a client that has it as its local store
// needs no server. The header then reports "Local".
class NoRequests final : public LocalImageStore {
 public:
  bool handles(const std::string&) const override { return true; }
  Task<Json> request(std::string, std::string, Body, std::optional<KorvelQuery>) override { co_return Json(); }
  Task<QByteArray> bytes(std::string) override { co_return QByteArray(); }
};

// Hands back whatever the test put in its fields, so one test can change the data and the revision
// independently of each other.
class FakeLibrary final : public HeaderLibrary {
 public:
  std::vector<HeaderPeer> peerList;
  std::vector<std::string> executors;
  std::vector<HeaderProcessor> rows;
  std::optional<std::vector<Json>> deviceProjects;
  std::vector<HeaderPeer> peers() const override { return peerList; }
  std::vector<std::string> activeExecutorKeys() const override { return executors; }
  std::vector<HeaderProcessor> processors() const override { return rows; }
  bool forEachDeviceProject(const std::function<void(const Json&)>& visit) const override {
    // Unset means the projects could not be visited; an empty list is a successful visit that
    // finds nothing. The two must stay distinct for the caller.
    if (!deviceProjects) return false;
    for (const auto& p : *deviceProjects) visit(p);
    return true;
  }
  KorvelActionDestination previewAction(const std::string& path, const Json&, const Json&) const override {
    // The fixed label "Linked" shows that an answer came from the library and not from the
    // header's own rules.
    return {"Linked", QString::fromStdString(path)};
  }
  std::optional<std::int64_t> revision() const override { return rev; }
  std::optional<std::int64_t> rev;
};

// One project with one queued slide. Without an argument the "_network_execution" key is left out
// altogether, not set to null.
Json queuedProject(Json execution = Json()) {
  Json p{{"id", "p1"}, {"slides", Json::array({Json{{"id", "s1"}, {"status", "queued"}}})}};
  if (!execution.is_null()) p["_network_execution"] = execution;
  return p;
}

// The header is declared last and so destroyed first, while the fields its callbacks use are still
// alive.
struct Header {
  FakeClock clock;
  FakeHome home;
  KorvelRouteStack stack;
  std::unique_ptr<KorvelNavigationController> nav;
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  // Null until a test sets it, which the header sees as having no library.
  std::shared_ptr<FakeLibrary> library;
  std::vector<HeaderTask> tasks;
  std::vector<std::pair<std::string, Json>> events;
  int settingsOpened = 0;
  std::unique_ptr<ConnectionHeader> header;
  explicit Header(HomeSessionKind session = HomeSessionKind::none) {
    // The base route, which leaves the stack at a count of 1 before a test pushes anything.
    stack.push(RouteOptions{}, {});
    nav = std::make_unique<KorvelNavigationController>(stack, clock, nullptr);
    ConnectionHeaderContext c;
    c.navigation = [this] { return nav.get(); };
    c.home = &home;
    c.api = [this] { return api; };
    c.library = [this]() -> std::shared_ptr<HeaderLibrary> { return library; };
    c.activeTasks = [this] { return tasks; };
    c.record = [this](const std::string& n, const Json& f) { events.emplace_back(n, f); };
    c.session = session;
    c.settings = [this]() -> Task<> {
      ++settingsOpened;
      co_return;
    };
    header = std::make_unique<ConnectionHeader>(std::move(c));
  }
  // Updates first, then reads both texts back from the navigation controller, so the tests check
  // what was really delivered there.
  std::pair<QString, QString> run() {
    header->updateConnectionHeader();
    return {nav->connectionLabel(), nav->connectionDetail()};
  }
};

TEST(ConnectionHeader, LabelAndDetailTable) {
  struct Case {
    const char* name;
    std::function<void(Header&)> setup;
    QString label, detail;
  };
  const std::vector<Case> cases = {
      {"NAS task and a local queued slide",
       [](Header& h) {
         h.library = std::make_shared<FakeLibrary>();
         h.library->peerList = {HeaderPeer{"nas-1", "nas-1", "Attic NAS", true}};
         h.tasks = {HeaderTask{"nas", "", true}};
         // The running task yields "NAS" and the queued slide yields "Local", so the label joins
         // both, NAS first.
         h.library->deviceProjects = std::vector<Json>{queuedProject(Json{{"kind", "local"}})};
       },
       "NAS · Local", "Processing on NAS · Local. Accepted jobs stay on their original device."},
      {"only this device is ready",
       [](Header& h) {
         h.library = std::make_shared<FakeLibrary>();
         h.library->rows = {HeaderProcessor{"This device", "device", true, true, true}};
       },
       "Local", "Next processor: This device. Each action checks its required provider before starting."},
      {"direct back end without a ready provider",
       [](Header& h) {
         h.home.s.connected = true;
         // A capability that is present but false does not count as a provider. The label still
         // says "PC", because the home is connected directly.
         h.home.s.config = Json{{"capabilities", Json{{"text", false}}}};
       },
       "PC", kNoProcessorText},
      {"direct back end with Gemini",
       [](Header& h) {
         h.home.s.connected = true;
         h.home.s.config = Json{{"capabilities", Json{{"gemini", true}}}};
       },
       "PC", "Next processor: this computer. Gemini runs the AI features. Saved requests keep their original processor."},
      {"an offline NAS adds its problem line",
       [](Header& h) {
         h.library = std::make_shared<FakeLibrary>();
         // The first flag is false here, unlike in the ready row above, so the label falls back to
         // "Local". The reason follows the general text on its own line, prefixed with the
         // processor's name.
         h.library->rows = {HeaderProcessor{"Attic NAS", "nas", false, true, true, "Offline since 9:00"}};
       },
       "Local", kNoProcessorText + "\nAttic NAS: Offline since 9:00"},
      {"the open project runs on a peer found by name",
       [](Header& h) {
         h.library = std::make_shared<FakeLibrary>();
         h.library->peerList = {HeaderPeer{"k", "id-x", "Attic NAS", true}};
         // The id "elsewhere" matches neither "k" nor "id-x", so only the name "Attic NAS" can
         // lead to the peer.
         h.home.s.project = queuedProject(Json{{"id", "elsewhere"}, {"name", "Attic NAS"}});
       },
       "NAS", "Processing on NAS. Accepted jobs stay on their original device."},
  };
  for (const auto& c : cases) {
    // A fresh harness for each row, so no earlier scan or label carries over into the next.
    Header h;
    c.setup(h);
    const auto [label, detail] = h.run();
    EXPECT_EQ(label, c.label) << c.name;
    EXPECT_EQ(detail, c.detail) << c.name;
  }
}

// The projects change under an unchanged revision, so the stale "NAS" proves that the scan was
// reused. Moving from 1 to 2 makes the new data show.
TEST(ConnectionHeader, OnDeviceScanIsReusedOnlyWhileTheRevisionHolds) {
  Header h;
  h.library = std::make_shared<FakeLibrary>();
  h.library->rev = 1;
  h.library->deviceProjects = std::vector<Json>{queuedProject(Json{{"kind", "nas"}})};
  EXPECT_EQ(h.run().first, "NAS");
  h.library->deviceProjects = std::vector<Json>{queuedProject(Json{{"kind", "local"}})};
  EXPECT_EQ(h.run().first, "NAS");  // same revision: the scan is not redone
  h.library->rev = 2;
  EXPECT_EQ(h.run().first, "Local");
  h.library->rev.reset();  // no revision: every call scans
  h.library->deviceProjects = std::vector<Json>{};
  EXPECT_EQ(h.run().first, "Local");
  // The label alone would prove little, since the queued local slide also gave "Local". The detail
  // shows that the emptied list was really read.
  EXPECT_EQ(h.run().second, kNoProcessorText);
}

// Two updates with the same label must give one event, and its "previous" is null because nothing
// was shown before.
TEST(ConnectionHeader, OneMethodEventPerLabelChange) {
  Header h;
  h.api->localStore = std::make_shared<NoRequests>();
  h.run();
  h.run();
  // Stops the test here if the count is wrong, because the next lines index into the list.
  ASSERT_EQ(h.events.size(), 1u);
  EXPECT_EQ(h.events[0].second["method"], "Local");
  EXPECT_TRUE(h.events[0].second["previous"].is_null());
  // Takes away what made the label "Local" and offers a ready NAS, so the next update changes the
  // label once and records a second event carrying both names.
  h.api->localStore.reset();
  h.api->remoteWorkspace = true;
  h.library = std::make_shared<FakeLibrary>();
  h.library->rows = {HeaderProcessor{"Attic NAS", "nas", true, true, true}};
  h.run();
  ASSERT_EQ(h.events.size(), 2u);
  EXPECT_EQ(h.events[1].first, "header.method");
  EXPECT_EQ(h.events[1].second["method"], "NAS");
  EXPECT_EQ(h.events[1].second["previous"], "Local");
  EXPECT_EQ(h.events[1].second["ready_kind"], "nas");
  // and the controller got the header's callbacks
  EXPECT_TRUE(bool(h.nav->onOpenConnections));
}

TEST(ConnectionHeader, OpenConnectionsStopsWhenAPageRefuses) {
  Header h;
  const RouteId editor = h.stack.push(RouteOptions{}, {});
  // A page that refuses to close must stop the whole action: both routes stay and the settings do
  // not open.
  h.nav->setCloseHandler(editor, &h, []() -> Task<bool> { co_return false; });
  testing::runTask(h.header->openHeaderConnections());
  EXPECT_EQ(h.settingsOpened, 0);
  EXPECT_EQ(h.stack.count(), 2);
  // Removal names the same route and owner as the registration. With nothing left to refuse, the
  // editor route closes, the count drops from 2 to 1, and the settings open once.
  h.nav->removeCloseHandler(editor, &h);
  testing::runTask(h.header->openHeaderConnections());
  EXPECT_EQ(h.settingsOpened, 1);
  EXPECT_EQ(h.stack.count(), 1);
}

// Goes through the sources in turn: a plain client gives "PC", a remote workspace gives "NAS", and
// a library overrides both.
TEST(ConnectionHeader, ActionDestination) {
  Header h;
  h.home.s.project = Json{{"id", "p1"}};
  EXPECT_EQ(h.header->actionDestination("/projects/p1/generate"),
            (KorvelActionDestination{"PC", "Planned on PC. The saved connection is checked before sending."}));
  h.api->remoteWorkspace = true;
  EXPECT_EQ(h.header->actionDestination("/projects").label, "NAS");
  // remoteWorkspace is still true here, so "Linked" shows that the library's answer wins over the
  // client's.
  h.library = std::make_shared<FakeLibrary>();
  EXPECT_EQ(h.header->actionDestination("/projects/p1/overlays/tasks").label, "Linked");
}

// The demo's back end answers in this process: its buttons name this device, not the NAS its
// client is pointed at.
TEST(ConnectionHeader, TheDemosWorkIsPlannedLocally) {
  // Differs from the remote case above by its session kind, so that alone must turn "NAS" into
  // "Local".
  Header h(HomeSessionKind::demo);
  h.api->remoteWorkspace = true;
  EXPECT_EQ(h.header->actionDestination("/projects/p1/generate"),
            (KorvelActionDestination{"Local", "Planned on Local. The saved connection is checked before sending."}));
}

}  // namespace
}  // namespace korvel
