// The route switch: where each call runs and what sync work it leaves, operations on a server
// with their counters, and the unified "/config".
#include "routing_fixture.h"

#include "base/json_values.h"
#include "linked_library/request_destinations.h"
#include "linked_library/routing_texts.h"
#include "support/loopback_korvel_peer.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::ExecutionFixture;
using testing::failureOf;
using testing::LoopbackKorvelPeer;
using testing::readyConfig;
using testing::runTask;
using testing::ScriptedServer;
namespace rt = routing_texts;

// Guards the empty log, because calling back() on an empty vector is undefined.
std::string lastCall(const testing::RecordingStore& store) {
  return store.calls.empty() ? "none" : store.calls.back().method + " " + store.calls.back().path;
}

TEST(RequestRouting, TheRouteTableSendsEachCallAndSchedulesItsSync) {
  struct Case {
    const char* method;
    const char* path;
    const char* device;  // the device call it makes last; "none": the device is not called
    bool librarySync;
    // A present false is not the same as none: it still expects "abc" among the edited projects,
    // just not among the saved edits. True expects it in both.
    std::optional<bool> projectSync;  // none: no project sync; else its background flag
    // Whether the reply comes back with the storage label added.
    bool decorated;
  };
  // The two PATCH rows differ in that flag: a slide edit sets it, an edit of the project itself
  // does not. The DELETE row asks for a library sync but no project sync, since the project is
  // gone.
  const std::vector<Case> cases = {
      {"GET", "/projects/abc", "GET /projects/abc", false, std::nullopt, true},
      {"POST", "/projects/abc/overlays/tasks/xyz", "POST /projects/abc/overlays/tasks/xyz", true, true, false},
      {"POST", "/caption/settings", "POST /caption/settings", true, std::nullopt, false},
      {"DELETE", "/projects/abc", "DELETE /projects/abc", true, std::nullopt, true},
      {"PATCH", "/projects/abc/slides/s1", "PATCH /projects/abc/slides/s1", true, true, true},
      {"PATCH", "/projects/abc", "PATCH /projects/abc", true, false, true},
      {"GET", "/caption/settings", "GET /caption/settings", false, std::nullopt, false},
      {"POST", "/network/ack", "POST /network/ack", false, std::nullopt, false},
      {"GET", "/products/demo", "GET /products/demo", false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    // A new fixture per row, because the timer and the sets of edited projects keep their state
    // between calls.
    ExecutionFixture x;
    // The "slides" array gives the reply the shape of a slideshow. It is scripted for the project
    // and for its slide, so the rows on those two paths are the ones expected to be decorated.
    const Json slideshow{{"id", "abc"}, {"slides", Json::array()}};
    x.f.store->replies["/projects/abc"] = slideshow;
    x.f.store->replies["/projects/abc/slides/s1"] = slideshow;
    const Json reply = runTask(x.library->request(c.method, c.path, Json::object(), std::nullopt));
    EXPECT_EQ(lastCall(*x.f.store), c.device);
    // The timer pointer may be null, so it is tested before it is asked.
    EXPECT_EQ(x.library->syncTimer && x.library->syncTimer->isActive(), c.librarySync);
    EXPECT_EQ(x.library->editedProjects, c.projectSync ? std::vector<std::string>{"abc"} : std::vector<std::string>{});
    // None and false both expect the project to be absent here; the check on `editedProjects`
    // tells them apart.
    EXPECT_EQ(x.library->savedEditProjects.contains("abc"), c.projectSync.value_or(false));
    EXPECT_EQ(fieldIsText(reply, "_network_storage_label", "This device"), c.decorated) << reply.dump();
  }
}

TEST(RequestRouting, ListsDiscoveryAndOperationsAreTakenBeforeTheDevice) {
  ExecutionFixture x;
  x.f.store->replies["/projects"] = Json::array({Json{{"id", "p1"}, {"slides", Json::array()}}});
  const Json listed = runTask(x.library->request("GET", "/projects", Json(), std::nullopt));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(fieldIsText(listed[0], "_network_storage_label", "This device"));

  const Json tasks = runTask(x.library->request("GET", "/overlays/tasks", Json(), std::nullopt));
  // With no server registered the merged list is empty, yet it still has its wrapper and version.
  EXPECT_TRUE(korvelValuesEqual(tasks, Json{{"tasks", Json::array()}, {"overlay_tasks_version", 1}}));
  EXPECT_EQ(x.deviceReads("/overlays/tasks"), 1) << "the device is asked for its own plans only";

  // An AI operation is keyed on its whole suffix, the project id and the request id, and runs on
  // the device the policy chose.
  x.f.store->replies["/projects/abc"] = Json{{"id", "abc"}, {"slides", Json::array()}};
  runTask(x.library->request("POST", "/projects/abc/caption/generate", Json{{"request_id", "r1"}}, std::nullopt));
  EXPECT_TRUE(fieldIsText(x.library->operations, "caption/generate:abc:r1", "device")) << x.library->operations.dump();
  EXPECT_EQ(lastCall(*x.f.store), "POST /projects/abc/caption/generate");
  EXPECT_EQ(x.library->remoteOperations, 0);

  // A saved legacy key keeps its request on it.
  x.library->operations["generate:r2"] = "device";
  runTask(x.library->request("POST", "/projects/abc/generate", Json{{"request_id", "r2"}}, std::nullopt));
  // A second entry under the newer key form would give one request two saved destinations, which
  // could then disagree.
  EXPECT_FALSE(x.library->operations.contains("generate:abc:r2"));
}

// A device library holding p1 and a scripted server that holds its copy r1, bound under the key.
struct OnServer : ExecutionFixture {
  LoopbackKorvelPeer deviceLibrary, serverLibrary;
  // Wraps the server library, so what a test does not script is answered by a real library that
  // holds r1. `serverLibrary` must stay declared first.
  std::shared_ptr<ScriptedServer> side = std::make_shared<ScriptedServer>(serverLibrary.library);
  std::shared_ptr<LinkedPeer> mac = testing::scriptedPeer(side, "mac-backend", "This Mac", readyConfig());
  // The value of `remoteOperations` at the moment each operation on r1 reached the server.
  std::vector<int> countersSeen;
  int changes = 0;

  OnServer() {
    f.device->localStore = deviceLibrary.library;
    deviceLibrary.addProject("p1", "Bottle", {testing::tinyPng(10)});
    serverLibrary.addProject("r1", "Bottle on the server", {testing::tinyPng(20)});
    library->addPeer(mac);
    library->syncTimer->stop();
    // The server calls this before it looks for a reply, so the counter is read while the
    // operation is still running. The listener captures `this`, so an OnServer must not be copied
    // or moved.
    side->heard = [this](const std::string& line) {
      // Only operations on the copy are sampled; catalog reads, config reads and sync traffic
      // would add unrelated values.
      if (line.starts_with("POST /projects/r1/")) countersSeen.push_back(library->remoteOperations);
    };
    QObject::connect(library.get(), &LinkedKorvel::changed, [this] { ++changes; });
  }
  // Saves the three entries a finished handoff leaves. For "quality:p1:q1", the ":project" entry
  // turns a call on p1 into one on r1.
  void bound(const std::string& key) {
    library->operations[key] = "mac-backend";
    // Must equal the "server_id" that scriptedPeer puts into the config, which is the configured
    // id; a different value would be refused as a changed identity.
    library->operations[key + ":server"] = "mac-backend";
    library->operations[key + ":project"] = "r1";
  }
};

TEST(RequestRouting, AnOperationOnAServerRaisesTheCounterForItsWholeRunAndRestoresIt) {
  // Success and refusal both run, because the counter has to come back down either way.
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "refused by the server" : "answered");
    OnServer x;
    x.bound("quality:p1:q1");
    x.side->replies["POST /projects/r1/quality"] = Json{{"score", 9}};
    // The scripted server checks refusals before replies, so the reply set above is ignored in
    // this pass.
    if (fails) x.side->failing.insert("POST /projects/r1/quality");
    // Setting up the fixture may already have raised signals, so only the increase from here on
    // counts.
    const int changesBefore = x.changes;
    auto running = x.library->request("POST", "/projects/p1/quality", Json{{"request_id", "q1"}}, std::nullopt);
    if (fails) {
      EXPECT_EQ(failureOf(std::move(running)), "The server refused.");
    } else {
      const Json reply = runTask(std::move(running));
      EXPECT_TRUE(korvelValuesEqual(reply, Json{{"score", 9}})) << "a reply that is not a slideshow comes back as it is";
    }
    // Exactly one operation arrived, and the counter already stood at 1 when it did.
    EXPECT_EQ(x.countersSeen, std::vector<int>{1});
    // A counter left raised after a refusal would report an operation that is no longer running.
    EXPECT_EQ(x.library->remoteOperations, 0);
    // The fixture stopped this timer, so finding it active means the operation scheduled a sync,
    // after a refusal too.
    EXPECT_TRUE(x.library->syncTimer->isActive());
    EXPECT_GT(x.changes, changesBefore);
  }
}

TEST(RequestRouting, AServersProjectIdStaysInsideItsOwnSegment) {
  OnServer x;
  x.bound("quality:p1:q1");
  // The id the server gave its copy, with characters that would add a path, a query or a fragment.
  x.library->operations["quality:p1:q1:project"] = "r/../1?x=1#y";
  // Each slash becomes %2F, "?" becomes %3F, "=" becomes %3D and "#" becomes %23, while the dots
  // stay. The whole id is then one segment and "/quality" remains the operation.
  x.side->replies["POST /projects/r%2F..%2F1%3Fx%3D1%23y/quality"] = Json{{"score", 9}};
  // The server holds no such copy to pull back afterwards: only where the request went matters.
  (void)failureOf(x.library->request("POST", "/projects/p1/quality", Json{{"request_id", "q1"}}, std::nullopt));
  const auto& calls = x.side->calls;
  EXPECT_NE(std::find(calls.begin(), calls.end(), "POST /projects/r%2F..%2F1%3Fx%3D1%23y/quality"), calls.end());
  // An id inserted unencoded would produce a path that starts this way.
  EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("POST /projects/r/"); }));
}

TEST(RequestRouting, ARegeneratedCopyUnderAnotherIdIsRefusedAndTheCountersRestored) {
  OnServer x;
  x.bound("regenerate-copy:p1:copy-1");
  // The reply names r1 as its source, but the id is not accepted as belonging to this request. A
  // matching source alone is not enough.
  x.side->replies["POST /projects/r1/regenerate-copy"] =
      Json{{"id", "someone-else"}, {"source_project_id", "r1"}, {"slides", Json::array()}};
  // Counted on the device library directly, so a copy pulled back in spite of the refusal would
  // show as one project more.
  const std::size_t projectsBefore =
      runTask(x.deviceLibrary.library->request("GET", "/projects", Json(), std::nullopt)).size();
  EXPECT_EQ(failureOf(x.library->request("POST", "/projects/p1/regenerate-copy", Json{{"request_id", "copy-1"}},
                                         std::nullopt)),
            rt::kDifferentSlideshow);
  // The request did reach the server once; the refusal comes from checking its reply, after the
  // work was done there.
  EXPECT_EQ(x.countersSeen, std::vector<int>{1});
  EXPECT_EQ(x.library->remoteOperations, 0);
  // A sync is still scheduled, although the reply was refused.
  EXPECT_TRUE(x.library->syncTimer->isActive());
  EXPECT_EQ(runTask(x.deviceLibrary.library->request("GET", "/projects", Json(), std::nullopt)).size(), projectsBefore)
      << "nothing was copied back";
}

TEST(RequestRouting, QueueControlRunsWhereTheProjectRuns) {
  ExecutionFixture x;
  x.unreachable("nas-1", 20, true);
  x.library->syncTimer->stop();
  // Run by a server that is offline: refused before anything is sent.
  x.f.store->replies["/projects/p1"] = Json{{"id", "p1"}, {"_network_execution", {{"id", "nas-1"}}}};
  EXPECT_EQ(failureOf(x.library->request("POST", "/projects/p1/queue", Json{{"action", "pause"}}, std::nullopt)),
            rt::kQueueAway);
  // The device may be asked for the project to learn who runs it, so the test rules out just the
  // queue call.
  EXPECT_NE(lastCall(*x.f.store), "POST /projects/p1/queue");
  // Run by this device: sent to the device although a server is registered.
  x.f.store->replies["/projects/p2"] = Json{{"id", "p2"}, {"_network_execution", {{"id", "src-1"}}}};
  runTask(x.library->request("POST", "/projects/p2/queue", Json{{"action", "pause"}}, std::nullopt));
  EXPECT_EQ(lastCall(*x.f.store), "POST /projects/p2/queue");
  // A call handled by the device is not counted as work on a server.
  EXPECT_EQ(x.library->remoteOperations, 0);
}

TEST(UnifiedConfig, WithoutCandidatesNothingIsReadyAndTheDeviceStillAnswers) {
  ExecutionFixture x;
  // The device could do all of this itself. Under remoteOnly it is no candidate, so the flags
  // expected to be false below come from the policy and not from a lacking config.
  Json device = readyConfig();
  device["overlay_tasks_version"] = 1;
  device["server_id"] = "this-device";
  x.f.store->replies["/config"] = device;
  x.library->executionPolicy = KorvelExecutionPolicy::remoteOnly;
  const Json config = runTask(x.library->request("GET", "/config", Json(), std::nullopt));
  // The fallback passed is true, so a key missing from the reply fails the check instead of
  // passing as not ready.
  for (const char* key : {"caption_ready", "scrape_ready", "image_ready"}) EXPECT_FALSE(truth(config, key, true)) << key;
  for (const auto& [id, model] : field(config, "overlay_models").items()) EXPECT_FALSE(truth(model, "ready", true)) << id;
  // Also keeps the loop above from passing on an empty list.
  EXPECT_EQ(field(config, "overlay_models").size(), 3u);
  // The fallback of -1 shows that the zeros are really written into the reply.
  for (const char* key : {"overlay_placement_version", "feature_map_version", "callout_composition_version"})
    EXPECT_EQ(integer(config, key, -1), 0) << key;
  // The task version stays at the device's own 1, although the other versions drop to 0.
  EXPECT_EQ(integer(config, "overlay_tasks_version"), 1);
  EXPECT_TRUE(truth(config, "phone_local"));
  EXPECT_EQ(text(config, "execution_target"), "This device");
  EXPECT_EQ(text(config, "execution_kind"), "local");
  EXPECT_EQ(text(config, "execution_summary"), "Linked devices only");
  EXPECT_TRUE(field(field(config, "execution_targets"), "text").is_null());
  EXPECT_TRUE(config.contains("processing_fallback_reason"));
  EXPECT_FALSE(truth(field(field(config, "image_providers"), "gemini"), "ready", true));
  // The stored device config is the raw reply, without the readiness changes made for the unified
  // one.
  EXPECT_TRUE(korvelValuesEqual(x.library->deviceConfig, device));
}

TEST(UnifiedConfig, TheNasOverlaysTheDeviceAndLeadsTheCandidates) {
  ExecutionFixture x;
  Json device = readyConfig();
  device["server_id"] = "this-device";
  // Present in the device config alone, while "marker" is in all three. Together they show which
  // side wins a shared key and that unshared keys survive.
  device["only_here"] = "device";
  device["marker"] = "device";
  x.f.store->replies["/config"] = device;
  auto nas = x.unreachable("nas-1", 20, true);
  auto mac = x.unreachable("mac-backend", 21);
  x.library->syncTimer->stop();
  Json nasConfig{{"server_id", "nas-1"}, {"server_kind", "nas"}, {"marker", "nas"}, {"scrape_ready", true},
                 {"overlay_tasks_version", 3}};
  Json macConfig = readyConfig();
  macConfig["server_id"] = "mac";
  macConfig["marker"] = "mac";
  macConfig["overlay_tasks_version"] = 2;
  nas->config = nasConfig;
  mac->config = macConfig;
  // Config and online state are set by hand because these peers cannot be reached to report them.
  nas->online = mac->online = true;
  const Json config = runTask(x.library->request("GET", "/config", Json(), std::nullopt));
  // The NAS wins the shared key over both the device and the Mac, although the Mac is online too.
  EXPECT_EQ(text(config, "marker"), "nas");
  EXPECT_EQ(text(config, "server_id"), "nas-1");
  EXPECT_EQ(text(config, "server_kind"), "nas");
  // A key the NAS does not send keeps the device's value.
  EXPECT_EQ(text(config, "only_here"), "device");
  EXPECT_EQ(text(config, "execution_kind"), "nas");
  EXPECT_EQ(text(config, "execution_target"), "Server nas-1");
  EXPECT_FALSE(truth(config, "phone_local", true));
  EXPECT_TRUE(truth(config, "nas_connected"));
  EXPECT_TRUE(truth(config, "caption_ready"));
  // The NAS has no text key: the Mac is the first text candidate, and its task version is reported.
  EXPECT_TRUE(korvelValuesEqual(field(config, "execution_targets"),
                                Json{{"text", "Server mac-backend"}, {"scrape", "Server nas-1"}, {"gemini", "Server mac-backend"}}));
  // The NAS reports 3, but the Mac's 2 is expected: the version has to describe the server that
  // will take the text tasks.
  EXPECT_EQ(integer(config, "overlay_tasks_version"), 2);
  EXPECT_EQ(integer(config, "feature_map_version"), 2);
  // This internal key must not leak at any depth, so the whole dumped text is searched. The
  // opening quote in the pattern keeps "execution_target" from matching.
  EXPECT_EQ(config.dump().find("\"_target\""), std::string::npos);
}

}  // namespace
}  // namespace korvel
