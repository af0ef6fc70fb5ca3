// Which processors the policy admits, in which order, and the choice of one for a new request.
#include "execution_fixture.h"

#include "support/loopback_korvel_peer.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::ExecutionFixture;
using testing::failureOf;
using testing::readyConfig;
using testing::runTask;
using P = KorvelExecutionPolicy;
using R = KorvelExecutionRequirements;

// Keeps the order of the peers, since the tests compare order as well as membership.
std::vector<std::string> ids(const std::vector<std::shared_ptr<LinkedPeer>>& peers) {
  std::vector<std::string> out;
  for (const auto& p : peers) out.push_back(p->configuredId);
  return out;
}

TEST(ExecutionPolicy, NasFirstThenByIdAndLoopbackMeansTheAddressNotTheName) {
  ExecutionFixture x;
  x.f.addPeer("b", "http://192.168.1.9:8080");
  x.f.addPeer("z", "http://192.168.1.8:8080", "t", std::nullopt, true);
  x.f.addPeer("a", "http://127.0.0.1:8080");
  x.f.addPeer("l", "http://localhost:8080");
  x.f.addPeer("v6", "http://[::1]:8080");
  EXPECT_EQ(ids(x.library->orderedExecutionPeers()), (std::vector<std::string>{"z", "a", "b", "l", "v6"}));
  struct Row {
    P policy;
    std::vector<std::string> admitted;
  };
  for (const auto& row : std::vector<Row>{{P::automatic, {"z", "a", "b", "l", "v6"}},
                                          {P::remoteOnly, {"z", "b", "l"}},
                                          {P::localOnly, {"a", "v6"}}}) {
    // Assigned directly, which skips the preference write that setExecutionPolicy does, so this
    // test covers only the filter.
    x.library->executionPolicy = row.policy;
    std::vector<std::string> admitted;
    for (const auto& p : x.library->orderedExecutionPeers())
      if (x.library->policyAllows(*p)) admitted.push_back(p->configuredId);
    EXPECT_EQ(admitted, row.admitted) << toString(row.policy);
  }
  EXPECT_EQ(x.library->processorLabel("device"), "Local");
  EXPECT_EQ(x.library->processorLabel("z"), "NAS");
  EXPECT_EQ(x.library->processorLabel("a"), "PC");
  // An id with no peer behind it still gets a label, the same as a paired computer, so callers can
  // name a processor that has since been removed.
  EXPECT_EQ(x.library->processorLabel("gone"), "PC");
}

// This device is listed last even when the policy refuses it; allowed tells the difference, not
// absence. Until its configuration is known it carries the checking issue and its "text"
// capability is false.
TEST(ExecutionPolicy, ProcessorRowsEndWithThisDeviceStillCheckingItsConfiguration) {
  ExecutionFixture x;
  auto nas = x.unreachable("nas", 8, true);
  nas->config = readyConfig();
  x.library->executionPolicy = P::remoteOnly;
  const auto rows = x.library->processors();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].kind, "nas");
  EXPECT_TRUE(rows[0].allowed);
  EXPECT_FALSE(rows[0].local);
  // at() throws on a missing key, so the capabilities must contain both names; false is written
  // out and not shown by leaving the key away.
  EXPECT_TRUE(rows[0].capabilities.at("text") && rows[0].capabilities.at("gemini"));
  EXPECT_EQ(rows[1].id, "device");
  EXPECT_EQ(rows[1].issue, "Checking device configuration");
  EXPECT_FALSE(rows[1].allowed);
  EXPECT_FALSE(rows[1].capabilities.at("text"));
  x.library->deviceConfig = readyConfig();
  // The policy is still remoteOnly, so the device remains refused, yet its issue is gone. The
  // issue speaks of the configuration only and never of the policy.
  EXPECT_FALSE(x.library->processors()[1].issue);
}

// The preference has to be written before the policy in memory changes and before the fallback
// reason is cleared; otherwise a refused write would leave the running library and the saved
// setting apart. After a successful write both change together, and the policy is stored by its
// name.
TEST(ExecutionPolicy, ARefusedPolicyWriteChangesNothing) {
  ExecutionFixture x;
  x.library->processingFallbackReason = "earlier";
  x.f.preferences->failWrites = true;
  EXPECT_EQ(failureOf(x.library->setExecutionPolicy(P::localOnly)), "Could not save the processing policy.");
  EXPECT_EQ(x.library->executionPolicy, P::automatic);
  EXPECT_EQ(x.library->processingFallbackReason, "earlier");
  x.f.preferences->failWrites = false;
  runTask(x.library->setExecutionPolicy(P::localOnly));
  EXPECT_EQ(x.library->executionPolicy, P::localOnly);
  EXPECT_FALSE(x.library->processingFallbackReason);
  EXPECT_EQ(x.f.preferences->getString(QStringLiteral("korvel_execution_policy")), QStringLiteral("localOnly"));
}

// With remoteOnly the device is no fallback, so the failure is built from the servers alone: each
// name with its own issue, in id order, joined by a middle dot. The device's "/config" must not
// even be read.
TEST(ExecutionPolicy, RemoteOnlyWithEveryServerDownNamesThemAllAndNeverAsksTheDevice) {
  ExecutionFixture x;
  auto a = x.unreachable("A", 21);
  auto b = x.unreachable("B", 22);
  x.library->executionPolicy = P::remoteOnly;
  x.library->processingFallbackReason = "earlier";
  const std::string message = failureOf(x.library->selectNew(R::forRequest("/projects/p1/generate", Json::object())));
  // Both issues are dereferenced in the next expectation, so the test has to stop here if either
  // is missing. They are set by the refused connection attempts, not by the test.
  ASSERT_TRUE(a->issue && b->issue);
  EXPECT_EQ(message, "No linked korvel is ready for image generation. Server A: " + *a->issue + " · Server B: " + *b->issue +
                         " No AI request was sent.");
  EXPECT_EQ(x.deviceReads("/config"), 0);
  EXPECT_EQ(x.library->processingFallbackReason, "earlier") << "a failure keeps the earlier reason";
}

TEST(ExecutionPolicy, TheDeviceIsChosenAfterTheServersWithTheReasonsTheyWerePassedOver) {
  ExecutionFixture x;
  // A null peer is the answer for this device, so nullptr below is a success and not a failed
  // search. A failed choice throws an ApiException instead.
  auto choose = [&x] { return runTask(x.library->selectNew(R::forRequest("/projects/p1/caption/generate", Json::object()))); };
  x.library->processingFallbackReason = "earlier";
  EXPECT_EQ(choose(), nullptr);
  EXPECT_FALSE(x.library->processingFallbackReason) << "no servers: no reason";
  EXPECT_EQ(x.deviceReads("/config"), 1);
  EXPECT_TRUE(korvelValuesEqual(x.library->deviceConfig, readyConfig()));

  auto nas = x.unreachable("nas", 8, true);
  EXPECT_EQ(choose(), nullptr);
  // The same choice now has a server ahead of the device. It is tried, fails, and its name and
  // issue become the reason why the device was used.
  EXPECT_EQ(x.library->processingFallbackReason, "Server nas: " + nas->issue.value_or("?"));

  // The provider and policy version stay valid, so the check goes past them and stops at the
  // missing caption_ready. With the servers down too, the message starts with the device's own
  // lack and then lists the servers. Once the NAS is removed, advice on connecting one takes their
  // place.
  x.f.store->replies["/config"] = Json{{"ai_provider", "gemini"}, {"ai_policy_version", 1}};
  EXPECT_EQ(failureOf(x.library->selectNew(R::forRequest("/projects/p1/caption/generate", Json::object()))),
            "This device: Missing Gemini key. Server nas: " + nas->issue.value_or("?") + " No AI request was sent.");
  x.library->removePeer("nas");
  EXPECT_EQ(failureOf(x.library->selectNew(R::forRequest("/projects/p1/caption/generate", Json::object()))),
            "This device: Missing Gemini key. Connect to your NAS or paired computer, or configure this device in Settings. "
            "No AI request was sent.");
}

// A hint narrows the choice to one processor, and each way it can fail has its own message. Under
// remoteOnly, "device" and "mac" are stopped by the policy, "gone" has no peer, and "far" passes
// the policy but cannot be contacted, so its own issue is quoted. In no case is another processor
// used instead.
TEST(ExecutionPolicy, AHintIsHonouredOrRefusedNeverReplaced) {
  ExecutionFixture x;
  x.f.addPeer("mac", "http://127.0.0.1:9");
  auto far = x.unreachable("far", 30);
  const R caption = R::forRequest("/projects/p1/caption/generate", Json::object());
  x.library->executionPolicy = P::remoteOnly;
  EXPECT_EQ(failureOf(x.library->selectNew(caption, "device")),
            "Local processing conflicts with NAS/PC only. Change the processing preference before starting a new request. "
            "No AI request was sent.");
  EXPECT_EQ(failureOf(x.library->selectNew(caption, "mac")),
            "The selected korvel conflicts with the current processing preference. Change the preference before starting a "
            "new request. No AI request was sent.");
  EXPECT_EQ(failureOf(x.library->selectNew(caption, "gone")),
            "The selected korvel is unavailable. Reconnect its saved connection. No AI request was sent.");
  const std::string unreachable = failureOf(x.library->selectNew(caption, "far"));
  EXPECT_EQ(unreachable, "The selected korvel is unavailable. " + far->issue.value_or("?") + " No AI request was sent.");
  x.library->executionPolicy = P::automatic;
  x.library->processingFallbackReason = "earlier";
  // "far" is still unusable here, but the hint names the device directly, so no server is tried
  // and the earlier reason is cleared, not replaced by one about "far".
  EXPECT_EQ(runTask(x.library->selectNew(caption, "device")), nullptr);
  EXPECT_FALSE(x.library->processingFallbackReason) << "the servers were not asked, so none was passed over";
}

TEST(ExecutionPolicy, AReadyLoopbackServerIsChosenOverTheDevice) {
  ExecutionFixture x;
  testing::LoopbackKorvelPeer server;
  server.library->credentials = Json{{"gemini", "key"}};
  auto mac = std::make_shared<LinkedPeer>(server.client(), "mac-backend", "This Mac");
  x.library->addPeer(mac);
  // Stopped after each added peer so that a timed sync cannot contact a server in the middle of
  // the choice and change its state.
  x.library->syncTimer->stop();
  auto nas = x.unreachable("nas", 8, true);
  x.library->syncTimer->stop();
  // The NAS comes first in the order and fails, which supplies the fallback reason; the loopback
  // server is next and ready, so the search ends before the device. That is why the device's
  // "/config" is read zero times.
  EXPECT_EQ(runTask(x.library->selectNew(R::forRequest("/projects/p1/generate", Json::object()))), mac);
  EXPECT_EQ(x.library->processingFallbackReason, "Server nas: " + nas->issue.value_or("?"));
  EXPECT_EQ(x.deviceReads("/config"), 0);
  // The server loses its key after it was already chosen once. The next choice must notice this,
  // so readiness has to come from a new answer and not from the config kept from the first choice.
  server.library->credentials = Json::object();
  EXPECT_EQ(failureOf(x.library->selectNew(R::forRequest("/projects/p1/generate", Json::object()), "mac-backend")),
            "This Mac: Missing Gemini key. No AI request was sent.");
}

TEST(ExecutionPolicy, AProjectHintFollowsWhereTheSlideshowStarted) {
  ExecutionFixture x;
  auto mac = x.f.addPeer("mac", "http://127.0.0.1:9");
  mac->expectedServerId = "srv-mac";
  // A destination saved under this key means the request was already placed. The hint for that key
  // is then empty, even for a project whose executor is unknown, which would otherwise be refused.
  x.library->operations["saved:p1:r1"] = "device";
  const Json unknown{{"_network_execution", {{"id", "srv-gone"}}}};
  const Json unknownNamed{{"_network_execution", {{"id", "srv-gone"}}}, {"project_home", {{"name", "Studio PC"}}}};
  const Json onMac{{"_network_execution", {{"id", "srv-mac"}}}};
  const Json here{{"_network_origin", "src-1:abc"}};
  const std::string startedElsewhere =
      "This slideshow started on another device. Reconnect that device to continue processing. Your synced photos and "
      "edits are available here. No AI request was sent.";
  struct Case {
    const char* name;
    P policy;
    Json project;
    std::string key;
    std::optional<std::string> target;
    std::string expected;  // a processor id, "none" or the failure message
  };
  // The project stores a server id while the hint is a configured peer id, so "srv-mac" becomes
  // "mac" through expectedServerId. An explicit target is returned ahead of the history. An
  // unknown executor is an error, except under localOnly, where it gives no hint. A known origin
  // that the policy refuses also gives no hint, so a new processor may be chosen.
  const std::vector<Case> cases = {
      {"unknown executor", P::automatic, unknown, "k", std::nullopt, startedElsewhere},
      {"unknown executor, remote only", P::remoteOnly, unknown, "k", std::nullopt, startedElsewhere},
      {"unknown executor, this device only", P::localOnly, unknown, "k", std::nullopt, "none"},
      {"unknown executor with a home name", P::automatic, unknownNamed, "k", std::nullopt,
       "This slideshow started on Studio PC. Reconnect that device to continue processing. Your synced photos and edits "
       "are available here. No AI request was sent."},
      {"a saved destination governs", P::automatic, unknown, "saved:p1:r1", std::nullopt, "none"},
      {"an explicit target", P::automatic, unknown, "k", "nas", "nas"},
      {"bound to a server by its expected id", P::automatic, onMac, "k", std::nullopt, "mac"},
      {"bound to a server the policy refuses", P::remoteOnly, onMac, "k", std::nullopt, "none"},
      {"started here", P::automatic, here, "k", std::nullopt, "device"},
      {"started here, remote only", P::remoteOnly, here, "k", std::nullopt, "none"},
      {"no history", P::automatic, Json{{"id", "p1"}}, "k", std::nullopt, "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    x.library->executionPolicy = c.policy;
    std::string got;
    try {
      // No hint is written as "none" so that ids, empty results and refusals can share one column
      // of expected text.
      got = x.library->projectDestinationHint(c.project, c.key, c.target).value_or("none");
    } catch (const ApiException& e) {
      got = e.message();
    }
    EXPECT_EQ(got, c.expected);
  }
}

// The preview works from what the library holds at that moment, so the steps add knowledge one at
// a time: a NAS that is configured but offline, then the device's config, then the NAS online. A
// preview that went to the network would fail the two checks at the end.
TEST(ExecutionPolicy, ThePreviewNamesTheProcessorFromWhatIsKnownAndSendsNothing) {
  ExecutionFixture x;
  auto nas = x.unreachable("nas", 8, true);
  nas->expectedServerId = "srv-nas";
  nas->config = readyConfig();
  const Json onNas{{"id", "p1"}, {"_network_execution", {{"id", "srv-nas"}}}};
  const Json elsewhere{{"id", "p1"}, {"_network_execution", {{"id", "srv-gone"}}}, {"project_home", {{"kind", "pc"}}}};
  const auto preview = [&x](const std::string& path, const Json& project, Json body = Json::object()) {
    const auto d = x.library->previewAction(path, body, project);
    return (d.label + QStringLiteral(" | ") + d.detail).toStdString();
  };
  EXPECT_EQ(preview("/projects/p1/generate", onNas),
            "NAS | Planned on NAS: this slideshow keeps its original processor. Reconnect this korvel. The connection is "
            "verified before sending.");
  EXPECT_EQ(preview("/projects/p1/generate", elsewhere),
            "PC | This slideshow keeps its original processor. Reconnect it before starting this step.");
  EXPECT_EQ(preview("/projects/p1/generate", Json()),
            "Checking | No verified processor is ready for this action. Open Connections. Showing this label sends no request.")
      << "the device's configuration is not read yet";
  x.library->deviceConfig = readyConfig();
  // The same project was refused a new processor for "generate" above. The path makes the
  // difference, not the project: a plan under overlays/tasks is not bound to the original
  // processor, so the ready device takes it.
  EXPECT_EQ(preview("/projects/p1/overlays/tasks", elsewhere, Json{{"overlay_model", "gemini-3.8-flash"}}),
            "Local | Planned on this device. Its configuration is checked before sending.")
      << "a text plan may go to a new processor";
  nas->online = true;
  EXPECT_EQ(preview("/projects/p1/generate", Json()),
            "NAS | Planned on NAS. The korvel is verified before sending; Automatic may use the next eligible device if "
            "unavailable.");
  // The config is now known but lacks its caption key. The project is bound to this device, so the
  // preview stays with Local and names what is missing, although the NAS is online and ready.
  x.library->deviceConfig = Json{{"ai_provider", "gemini"}, {"ai_policy_version", 1}};
  const Json here{{"id", "p1"}, {"_network_origin", "src-1:abc"}};
  EXPECT_EQ(preview("/projects/p1/caption/generate", here),
            "Local | Planned on Local: this slideshow keeps its original processor. Missing Gemini key. The connection is "
            "verified before sending.");
  EXPECT_TRUE(x.f.store->calls.empty());
  // A refused connection attempt leaves an issue on the peer, as the tests above show, so an empty
  // issue is the proof that no server was tried. The store's call list covers only the device.
  EXPECT_EQ(nas->issue, std::nullopt) << "no connection was tried";
}

}  // namespace
}  // namespace korvel
