// The processing panel over a unified library with peers on the loopback address (never started,
// so nothing is sent): the rows and their texts, the next processor under each policy, the issue
// texts, and the panel's actions with their one failure message.
#include "linked_library/connection_status_panel.h"

#include "execution_fixture.h"

#include "base/text_units.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::ExecutionFixture;
using testing::readyConfig;
using testing::runTask;
using testing::spinUntil;
using P = KorvelExecutionPolicy;

// Returns the first row whose "kind" matches. If there is none, the result is an empty map in
// which every value reads as an empty string, so a check for a non-empty text also proves that the
// row exists, while a check for "" does not.
QVariantMap kindRow(const ConnectionStatusPanel& panel, const QString& kind) {
  for (const auto& entry : panel.kinds())
    if (entry.toMap().value("kind").toString() == kind) return entry.toMap();
  return {};
}

// Member order matters: x is declared before panel, so the library is built first and destroyed
// last. Both actions capture this and write to opened and nasOpened, so a Panel has to stay where
// it was built; a copy's panel would still report into the first object.
struct Panel {
  ExecutionFixture x;
  std::vector<std::string> opened;  // ids given to the processor action
  int nasOpened = 0;
  std::optional<std::string> processorFailure;
  std::shared_ptr<ConnectionStatusPanel> panel;

  explicit Panel(bool withNas = true) {
    ConnectionStatusPanel::NasAction nas;
    // Without a NAS the action stays empty, and the panel is expected to show this by leaving the
    // button text "". The lambda is a coroutine that reads its capture through the closure object,
    // so the stored action must outlive the task it returns.
    if (withNas) nas = [this]() -> Task<> {
        ++nasOpened;
        co_return;
      };
    panel = ConnectionStatusPanel::create(
        x.library, nas, [this](KorvelProcessorStatus row) -> Task<> {
          // The id is recorded before the possible throw, so a refused action still shows up in
          // opened. The reconnect test relies on this when it expects "nas-a" in the list together
          // with a failure message.
          opened.push_back(row.id);
          if (processorFailure) throw ApiException(*processorFailure);
          co_return;
        });
  }
  // The destructor body runs before any member is destroyed, so dispose() is called while the
  // library and the lists written by the actions still exist.
  ~Panel() { panel->dispose(); }

  // Adds a peer and then sets its state by hand, because no connection is ever made that could
  // fill in online, config or issue. The address is loopback, so the peer counts as local for the
  // policy; tests that need a remote one use x.unreachable instead. The returned pointer lets a
  // test change the peer later.
  std::shared_ptr<LinkedPeer> peer(const std::string& id, bool nas, bool online, Json config = readyConfig(),
                                   std::optional<std::string> issue = std::nullopt) {
    auto p = x.f.addPeer(id, "http://127.0.0.1:9", "t", std::nullopt, nas);
    p->name = "Server " + id;
    p->online = online;
    p->config = std::move(config);
    p->issue = std::move(issue);
    return p;
  }
};

// The rows for a NAS and a PC exist even when the library has no such peer. Both rounds run the
// same steps, so the only difference in the expected texts and counts comes from whether a NAS
// action was given.
TEST(ConnectionStatusPanel, WithoutNasOrPcTheRowsReadNotConnectedAndNotPaired) {
  for (const bool withNas : {true, false}) {
    Panel p(withNas);
    const auto nas = kindRow(*p.panel, "nas"), pc = kindRow(*p.panel, "mac"), local = kindRow(*p.panel, "device");
    EXPECT_EQ(nas.value("status").toString(), "Not connected");
    EXPECT_EQ(pc.value("status").toString(), "Not paired");
    EXPECT_EQ(nas.value("action").toString(), withNas ? "Connect" : "");
    EXPECT_EQ(pc.value("action").toString(), "");
    EXPECT_EQ(nas.value("detailsTooltip").toString(), "NAS details");
    EXPECT_EQ(local.value("label").toString(), "Local");
    p.panel->rowAction("nas");
    p.panel->rowAction("mac");
    // Read straight after rowAction with no spin, so the NAS action has to run within the call.
    // Without an action the same call must do nothing, and the "mac" row never reaches the
    // processor action because no peer is behind it.
    EXPECT_EQ(p.nasOpened, withNas ? 1 : 0);
    EXPECT_TRUE(p.opened.empty());
    const auto details = p.panel->details("nas");
    EXPECT_EQ(details.value("title").toString(), "NAS details");
    const auto row = details.value("rows").toList().at(0).toMap();
    EXPECT_EQ(row.value("label").toString(), "NAS");
    EXPECT_EQ(row.value("lines").toStringList().at(0),
              "Connect this korvel once to make it available for future jobs and project sync.");
    EXPECT_EQ(row.value("action").toString(), withNas ? "Connect NAS" : "");
  }
}

TEST(ConnectionStatusPanel, RowStatusTextsAndTheirButtons) {
  Panel p;
  struct Case {
    const char* name;
    bool nas, online;
    Json config;
    std::optional<std::string> issue;
    const char* status;
    const char* action;
  };
  const Json notReady = Json{{"ai_provider", "none"}};
  // The issue is weighed before readiness: with a ready config and online set, "HTTP 401 from the
  // NAS" still gives "Reconnect needed". An issue does not always ask for a button, as the delayed
  // check shows none. Being offline reads "Disconnected" or "Offline" depending on the issue
  // alone.
  const std::vector<Case> cases = {
      {"401 while connected", true, true, readyConfig(), "HTTP 401 from the NAS", "Reconnect needed", "Reconnect"},
      {"disconnected by you", true, false, readyConfig(), "Disconnected by you. Connect to resume.", "Disconnected",
       "Connect"},
      {"offline", true, false, readyConfig(), std::nullopt, "Offline", "Connect"},
      {"check delayed", true, true, readyConfig(), "Connection check delayed. Checking the saved korvel again.",
       "Checking connection", ""},
      {"ready", true, true, readyConfig(), std::nullopt, "Ready", ""},
      {"no gemini", true, true, notReady, std::nullopt, "Gemini setup needed", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto peer = p.peer("nas", c.nas, c.online, c.config, c.issue);
    const auto row = kindRow(*p.panel, "nas");
    EXPECT_EQ(row.value("status").toString().toStdString(), c.status);
    EXPECT_EQ(row.value("action").toString().toStdString(), c.action);
    // Every case reuses the id "nas", so the peer is removed before the next one is added. A
    // leftover peer could be the one selected for the NAS row and hide the state under test.
    p.x.library->removePeer("nas");
  }
  // A connected NAS away from this computer under "Local only" still syncs but runs nothing.
  auto away = p.x.unreachable("nas", 8, true);
  away->online = true;
  away->config = readyConfig();
  p.x.library->executionPolicy = P::localOnly;
  EXPECT_EQ(kindRow(*p.panel, "nas").value("status").toString(), "Sync only");
  EXPECT_FALSE(kindRow(*p.panel, "nas").value("highlighted").toBool());
}

TEST(ConnectionStatusPanel, AReconnectButtonHandsTheSelectedRowToTheProcessorAction) {
  Panel p;
  p.peer("nas-a", true, false);
  p.peer("nas-b", true, true, readyConfig(), "certificate changed");
  // The connected one is selected over the first one.
  EXPECT_EQ(kindRow(*p.panel, "nas").value("action").toString(), "Reconnect");
  p.panel->rowAction("nas");
  // The action finishes on the event loop, so opened and message() are read only once opening() is
  // false again. Starting the next action earlier would also test a panel that is still occupied.
  spinUntil([&] { return !p.panel->opening(); });
  EXPECT_EQ(p.opened, (std::vector<std::string>{"nas-b"}));
  const auto rows = p.panel->details("nas").value("rows").toList();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].toMap().value("action").toString(), "Connection settings");
  EXPECT_EQ(rows[1].toMap().value("lines").toStringList().at(0),
            "This korvel\u2019s identity needs to be verified again. Reconnect it before sending photos.");
  EXPECT_EQ(rows[1].toMap().value("action").toString(), "Reconnect");
  p.processorFailure = "refused";
  // The index counts the rows of details("nas"), not the selected peer. Row 0 is nas-a, although
  // nas-b is the one behind the main NAS row, so the recorded ids become nas-b and then nas-a.
  p.panel->detailsAction("nas", 0);
  spinUntil([&] { return !p.panel->opening(); });
  EXPECT_EQ(p.opened, (std::vector<std::string>{"nas-b", "nas-a"}));
  // The thrown text "refused" must not reach the user; any failing action ends in the same fixed
  // message.
  EXPECT_EQ(p.panel->message(), panel_texts::kFailed);
  // This device has no details action.
  EXPECT_EQ(p.panel->details("device").value("rows").toList().at(0).toMap().value("action").toString(), "");
}

TEST(ConnectionStatusPanel, IssueTextsByGroupInOrder) {
  struct Case {
    std::string issue, text;
    bool reconnect;
  };
  // One character over the 240 limit, so the raw text is replaced by the general message instead
  // of being shown.
  const std::string long241 = std::string(241, 'x');
  // The prefix has 11 characters, and 11 + 229 = 240, so this issue fits the limit even when
  // counted with its prefix. What is shown is the 229 characters after it.
  const std::string exception240 = "Exception: " + std::string(229, 'y');
  // The groups are tried in order and the first match wins: "Token expired; connection refused"
  // also speaks of a failed connection but gets the sign-in text and the reconnect flag. Matching
  // ignores case, as "TIMED OUT" shows. An exception prefix and the spaces after it are dropped
  // only at the start of the text, so "Something Exception: inside" stays whole.
  const std::vector<Case> cases = {
      {"Token expired; connection refused", "Sign-in needs attention. Reconnect this korvel before sending another job.", true},
      {"TLS handshake failed", "This korvel\u2019s identity needs to be verified again. Reconnect it before sending photos.",
       true},
      {"Disk is full", "This korvel needs more free storage. Existing projects are kept.", false},
      {"Not on the home Wi-Fi", "Connect to your home network or Tailscale, then refresh the connection.", false},
      {"Server version too old", "Update and restart this korvel, then refresh the connection.", false},
      {"Missing Gemini key", "Set up Gemini on this korvel before starting a new AI job.", false},
      {"Request TIMED OUT", "This korvel is not reachable. Check that it is awake and connected, then refresh.", false},
      {long241, panel_texts::kCouldNotCheck, false},
      {exception240, std::string(229, 'y'), false},
      {"ApiException:   Odd reply", "Odd reply", false},
      {"Something Exception: inside", "Something Exception: inside", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.issue.substr(0, 40));
    ASSERT_LE(utf16Length(exception240), 240u);
    const auto issue = ProcessorIssue::from(c.issue);
    EXPECT_EQ(issue.text, c.text);
    EXPECT_EQ(issue.reconnect, c.reconnect);
  }
}

TEST(ConnectionStatusPanel, NextProcessorUnderEachPolicy) {
  // Every row is connected and allowed, so a row passed over in the cases below is passed over
  // because of the policy argument, its local flag or its missing capabilities. For example,
  // remoteOnly over {loopbackPc, device} finds two local rows and names nothing, while automatic
  // skips n2 for having no capabilities and takes m.
  auto row = [](std::string id, std::string kind, bool local, bool ready = true) {
    KorvelProcessorStatus r;
    r.id = id;
    r.kind = kind;
    r.connected = true;
    r.allowed = true;
    r.local = local;
    if (ready) r.capabilities = {{"text", true}};
    return r;
  };
  const auto nas = row("n", "nas", false), loopbackPc = row("m", "mac", true), device = row("device", "device", true);
  const auto unready = row("n2", "nas", false, false);
  struct Case {
    const char* name;
    std::vector<KorvelProcessorStatus> rows;
    P policy;
    std::optional<std::string> next;
  };
  const std::vector<Case> cases = {
      {"automatic takes the first", {nas, loopbackPc, device}, P::automatic, "n"},
      {"an unready NAS is passed over", {unready, loopbackPc, device}, P::automatic, "m"},
      {"local only never names a NAS", {nas, device}, P::localOnly, "device"},
      {"local only takes a loopback PC", {nas, loopbackPc, device}, P::localOnly, "m"},
      {"remote only skips local rows", {loopbackPc, device}, P::remoteOnly, std::nullopt},
      {"remote only takes the NAS", {loopbackPc, nas, device}, P::remoteOnly, "n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto next = nextProcessor(c.rows, c.policy);
    EXPECT_EQ(next ? std::optional<std::string>(next->id) : std::nullopt, c.next);
  }
}

// The library fields are assigned directly and nothing tells the panel, so nextText() and
// localNote() have to work from the library's state at the moment of the call. Each step changes
// one input: the device config, the policy, then a NAS that is both online and configured.
TEST(ConnectionStatusPanel, NextLineFollowsTheLibrary) {
  Panel p;
  EXPECT_EQ(p.panel->nextText(), "Next: waiting for a processor");  // this device's "/config" is not known yet
  p.x.library->deviceConfig = readyConfig();
  EXPECT_EQ(p.panel->nextText(), "Next: Local");
  EXPECT_TRUE(p.panel->localNote());
  p.x.library->executionPolicy = P::remoteOnly;
  EXPECT_EQ(p.panel->nextText(), "Next: waiting for a processor");
  p.x.unreachable("nas", 8, true)->online = true;
  p.x.library->peer("nas")->config = readyConfig();
  EXPECT_EQ(p.panel->nextText(), "Next: NAS");
  EXPECT_FALSE(p.panel->localNote());
  p.x.library->executionPolicy = P::localOnly;
  EXPECT_EQ(p.panel->nextText(), "Next: Local");
}

TEST(ConnectionStatusPanel, AFailedPolicyChangeKeepsTheOldPolicyWithOneMessage) {
  Panel p;
  p.x.f.preferences->failWrites = true;
  // The panel takes the policy as an index equal to the enum's integer value, so reordering
  // KorvelExecutionPolicy would change what each choice means here.
  p.panel->choosePolicy(int(P::localOnly));
  spinUntil([&] { return !p.panel->busy(); });
  EXPECT_EQ(p.panel->message(), panel_texts::kFailed);
  EXPECT_EQ(p.panel->policyIndex(), int(P::automatic));
  p.x.f.preferences->failWrites = false;
  p.panel->choosePolicy(int(P::remoteOnly));
  // Checked before the spin: the old message has to go when the action starts, not when it ends,
  // or a stale failure would stand beside a running change.
  EXPECT_TRUE(p.panel->message().isEmpty());  // cleared as the next action starts
  spinUntil([&] { return !p.panel->busy(); });
  EXPECT_EQ(p.panel->policyIndex(), int(P::remoteOnly));
}

TEST(ConnectionStatusPanel, WhileTheLibraryChecksItsProcessorsNothingStarts) {
  Panel p;
  p.x.library->refreshingProcessors = true;
  EXPECT_TRUE(p.panel->busy());
  EXPECT_EQ(p.panel->refreshText(), "Checking…");
  // Both calls must be dropped, not queued. The policy is checked only at the end of the test,
  // after the event loop has run for the refresh, so a change that was merely postponed would show
  // up as localOnly there.
  p.panel->choosePolicy(int(P::localOnly));
  p.panel->rowAction("nas");
  EXPECT_EQ(p.nasOpened, 0);
  p.x.library->refreshingProcessors = false;
  EXPECT_EQ(p.panel->refreshText(), "Refresh");
  // A refresh reads this device's "/config" and shows it.
  p.panel->refresh();
  spinUntil([&] { return !p.panel->busy(); });
  EXPECT_EQ(p.x.deviceReads("/config"), 1);
  EXPECT_EQ(kindRow(*p.panel, "device").value("status").toString(), "Ready");
  EXPECT_EQ(p.x.library->executionPolicy, P::automatic);
}

TEST(ConnectionStatusPanel, SyncSheetListsPeersWithTheirSyncText) {
  Panel p;
  p.peer("nas", true, true)->syncIssue = "2 projects waiting";
  p.peer("pc", false, true);
  const auto lines = p.panel->syncSheet();
  // Asserted rather than expected, because lines[0] is read next and must not be indexed in an
  // empty list.
  ASSERT_GE(lines.size(), 4);
  EXPECT_EQ(lines[0], QString::fromLatin1(linked_texts::kDeviceStatus));
  EXPECT_TRUE(lines.contains("Server nas: 2 projects waiting"));
  // The second peer is not a NAS and has no sync text, so its name must be nowhere in the sheet.
  // Joining the lines searches all of them at once, including a line that would hold the name
  // beside other text.
  EXPECT_FALSE(lines.join('\n').contains("Server pc"));
}

}  // namespace
}  // namespace korvel
