// Text-plan requests: what is refused before anything is read or sent, where a plan runs and how
// its reply is enveloped, and the discovery of plans running on linked servers.
#include "routing_fixture.h"

#include "base/json_values.h"
#include "linked_library/routing_texts.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::ExecutionFixture;
using testing::failureOf;
using testing::readyConfig;
using testing::runTask;
using testing::ScriptedServer;
namespace rt = routing_texts;

TEST(TextPlans, MalformedOrUnsavedRequestsAreRefusedBeforeAnythingIsRead) {
  struct Case {
    const char* name;
    const char* method;
    std::string path;
    Json body;
    const char* message;
  };
  // The first four break the rules for a request id: too short, a character that is not allowed,
  // not a string, and the same bad character in the path of a read. The others have a well-formed
  // id and fail later, on the missing destination or on the algorithm.
  const std::vector<Case> cases = {
      {"seven characters", "POST", "/projects/p1/overlays/tasks", Json{{"request_id", "abc1234"}}, rt::kInvalidPlanRequest},
      {"a dot", "POST", "/projects/p1/overlays/tasks", Json{{"request_id", "abc.defgh"}}, rt::kInvalidPlanRequest},
      {"not a text", "POST", "/projects/p1/overlays/tasks", Json{{"request_id", 12345678}}, rt::kInvalidPlanRequest},
      {"a dotted read", "GET", "/projects/p1/overlays/tasks/abc.defgh", Json(), rt::kInvalidPlanRequest},
      {"a read with no saved destination", "GET", "/projects/p1/overlays/tasks/request-0001", Json(),
       rt::kNoSavedDestination},
      {"feature map V2 on placement 1", "POST", "/projects/p1/overlays/tasks",
       Json{{"request_id", "request-0001"}, {"placement_algorithm", "feature_map_v2"}, {"placement_version", 1}},
       rt::kUnsupportedAlgorithm},
      {"an unknown algorithm", "POST", "/projects/p1/overlays/tasks",
       Json{{"request_id", "request-0001"}, {"placement_algorithm", "grid"}, {"placement_version", 2}},
       rt::kUnsupportedAlgorithm},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExecutionFixture x;
    // failureOf gives the message of the failure, or "no failure" when the request went through,
    // so a request that is wrongly accepted fails this line as well.
    EXPECT_EQ(failureOf(x.library->request(c.method, c.path, c.body, std::nullopt)), c.message);
    EXPECT_TRUE(x.f.store->calls.empty()) << "nothing is read from any processor";
    // A refused request must not leave the counter raised, because library syncs do not start
    // while it is above zero.
    EXPECT_EQ(x.library->remoteOperations, 0);
  }
}

TEST(TextPlans, ADevicePlanIsEnvelopedAsLocal) {
  ExecutionFixture x;
  // The device's project is scripted as well as the plan route, since a plan request reads the
  // project on its way.
  x.f.store->replies["/projects/p1"] = Json{{"id", "p1"}, {"slides", Json::array()}};
  x.f.store->replies["/projects/p1/overlays/tasks"] = Json{{"request_id", "request-0001"}, {"project_id", "p1"}, {"status", "queued"}};
  const Json task = runTask(x.library->request("POST", "/projects/p1/overlays/tasks",
                                               Json{{"request_id", "request-0001"}, {"_korvel_target", "device"}}, std::nullopt));
  // The envelope keeps the processor's own fields and adds three: where the plan runs, of what
  // kind that place is, and whether it is remote.
  EXPECT_TRUE(korvelValuesEqual(task, Json{{"request_id", "request-0001"}, {"project_id", "p1"}, {"status", "queued"},
                                           {"execution_target", "This device"}, {"execution_kind", "local"},
                                           {"runs_remotely", false}}))
      << task.dump();
  // The target is an instruction to the router. It is taken out of the body before the device sees
  // it.
  EXPECT_FALSE(std::get<Json>(x.f.store->calls.back().body).contains("_korvel_target"));
  // The choice is saved under the project and request id together. A later read carries no target
  // and finds its processor through this entry.
  EXPECT_TRUE(fieldIsText(x.library->operations, LinkedKorvel::layoutKey("p1", "request-0001"), "device"));
}

// The device holding p1, and "This Mac" holding its copy r1.
struct PlanOnMac : ExecutionFixture {
  std::shared_ptr<ScriptedServer> side = std::make_shared<ScriptedServer>();
  std::shared_ptr<LinkedPeer> mac = testing::scriptedPeer(side, "mac-backend", "This Mac", readyConfig());
  // Three entries belong to one plan: the key itself holds the chosen processor, key + ":server"
  // the server's id, and key + ":project" the project's id on that server.
  std::string key = LinkedKorvel::layoutKey("p1", "request-0001");
  // The value of remoteOperations at the moment each plan request reaches the Mac. This is how a
  // test sees that the counter was up during the call and not just before or after it.
  std::vector<int> countersSeen;

  PlanOnMac() {
    f.store->replies["/projects/p1"] = Json{{"id", "p1"}, {"slides", Json::array()}};
    library->addPeer(mac);
    // Adding the peer starts the timer. It is stopped so that a later isActive() speaks for the
    // request under test.
    library->syncTimer->stop();
    // Stands for an earlier match of p1 with the Mac's copy; it is where the r1 in the server
    // paths comes from.
    library->operations[key + ":project"] = "r1";
    // The handler holds a pointer to this fixture, so the fixture has to stay where it was built
    // and must not be copied or moved.
    side->heard = [this](const std::string& line) {
      if (line.find("/overlays/tasks") != std::string::npos) countersSeen.push_back(library->remoteOperations);
    };
  }
};

TEST(TextPlans, APlanOnAServerUsesItsProjectIdAndStaysThereForLaterReads) {
  PlanOnMac x;
  // The server answers in its own terms, with r1. The envelope must turn that back into p1 and
  // keep r1 as remote_project_id.
  x.side->replies["POST /projects/r1/overlays/tasks"] = Json{{"request_id", "request-0001"}, {"project_id", "r1"}};
  const Json task = runTask(x.library->request(
      "POST", "/projects/p1/overlays/tasks", Json{{"request_id", "request-0001"}, {"_korvel_target", "mac-backend"}}, std::nullopt));
  EXPECT_TRUE(korvelValuesEqual(task, Json{{"request_id", "request-0001"}, {"project_id", "p1"}, {"remote_project_id", "r1"},
                                           {"execution_target", "This Mac"}, {"execution_kind", "pc"}, {"runs_remotely", true}}))
      << task.dump();
  EXPECT_FALSE(x.side->bodies.back().contains("_korvel_target"));
  // Both entries are needed later: reads and repeated sends go by them when the request itself
  // names no target.
  EXPECT_TRUE(fieldIsText(x.library->operations, x.key, "mac-backend"));
  EXPECT_TRUE(fieldIsText(x.library->operations, x.key + ":server", "mac-backend"));
  EXPECT_TRUE(x.library->syncTimer->isActive()) << "a plan request schedules a sync";

  // Stopped again so that the last check can tell whether the read started it.
  x.library->syncTimer->stop();
  x.side->replies["GET /projects/r1/overlays/tasks/request-0001"] =
      Json{{"request_id", "request-0001"}, {"project_id", "r1"}, {"status", "done"}};
  // Carries no target, so it reaches the Mac only through the destination that the POST saved.
  const Json later = runTask(x.library->request("GET", "/projects/p1/overlays/tasks/request-0001", Json(), std::nullopt));
  EXPECT_TRUE(fieldIsText(later, "status", "done"));
  EXPECT_EQ(x.f.store->calls.back().path, "/projects/p1") << "the read went to the server, not the device";
  // One entry for the POST and one for the read: the counter stood at 1 in both calls, and it is
  // back at 0 after them.
  EXPECT_EQ(x.countersSeen, (std::vector<int>{1, 1}));
  EXPECT_EQ(x.library->remoteOperations, 0);
  EXPECT_FALSE(x.library->syncTimer->isActive()) << "a read schedules nothing";
}

TEST(TextPlans, AServersProjectIdStaysInsideItsOwnSegment) {
  PlanOnMac x;
  // An id with a slash, dots, a question mark and a hash would change the path or cut it short if
  // it were pasted in as it is.
  x.library->operations[x.key + ":project"] = "r1/../other?x#y";
  // The reply is filed under the encoded path: the slash becomes %2F, the question mark %3F and
  // the hash %23, while dots stay as they are. A request sent with the raw id would not find it.
  x.side->replies["GET /projects/r1%2F..%2Fother%3Fx%23y/overlays/tasks/request-0001"] =
      Json{{"request_id", "request-0001"}, {"project_id", "r1/../other?x#y"}, {"status", "done"}};
  // There was no POST before this read, so the destination it needs is written by hand.
  x.library->operations[x.key] = "mac-backend";
  x.library->operations[x.key + ":server"] = "mac-backend";
  const Json later = runTask(x.library->request("GET", "/projects/p1/overlays/tasks/request-0001", Json(), std::nullopt));
  EXPECT_TRUE(fieldIsText(later, "status", "done")) << later.dump() << "\n" << x.side->calls.back();
}

TEST(TextPlans, AServerReplyForTheDeviceProjectIdIsRefusedAndTheCounterRestored) {
  PlanOnMac x;
  // The question went out for r1, so a reply that speaks of p1 cannot be about the same project,
  // even though p1 is the id the caller used.
  x.side->replies["POST /projects/r1/overlays/tasks"] = Json{{"request_id", "request-0001"}, {"project_id", "p1"}};
  EXPECT_EQ(failureOf(x.library->request("POST", "/projects/p1/overlays/tasks",
                                         Json{{"request_id", "request-0001"}, {"_korvel_target", "mac-backend"}}, std::nullopt)),
            rt::kOtherTask);
  // The refusal comes after the server has answered, when the counter has already been raised; it
  // has to come down on this road as well.
  EXPECT_EQ(x.library->remoteOperations, 0);
  // Another task's id is refused the same way.
  EXPECT_EQ(failureOf(x.library->layoutEnvelope(x.mac, "p1", "request-0001", "r1",
                                                Json{{"request_id", "request-0002"}, {"project_id", "r1"}})),
            rt::kOtherTask);
}

TEST(TextPlans, ARefusalBeforeTheServerIsAskedLeavesTheCounterAlone) {
  PlanOnMac x;
  x.library->operations[x.key] = "mac-backend";
  // The two saved entries disagree about the server, so the request is turned down before the Mac
  // is asked.
  x.library->operations[x.key + ":server"] = "someone-else";
  // The wording is left open here; what matters is that the request fails.
  EXPECT_NE(failureOf(x.library->request("GET", "/projects/p1/overlays/tasks/request-0001", Json(), std::nullopt)),
            "no failure");
  EXPECT_EQ(x.library->remoteOperations, 0);
  // The Mac heard no plan request at all, so the refusal was made from the saved entries.
  EXPECT_TRUE(x.countersSeen.empty());
}

// A Text and Arrows 2.0 plan sent again is checked against the processor it was saved on, this
// device or a server, through the plan route and the suggestion route alike.
TEST(TextPlans, ASavedPlanSentAgainNeedsItsProcessorToStillReadIt) {
  struct Case {
    const char* name;
    bool onMac;
    Json config;  // merged over the processor's ready configuration
    // Null means that the request leaves the field out, not that it sends a null.
    Json algorithm;
    const char* message;  // none: the plan is sent
  };
  // Placement version 2 is needed in every case. The feature map is checked against the algorithm:
  // V2 needs version 2, V1 is content with 1, and a plan without an algorithm needs none.
  const std::vector<Case> cases = {
      {"the Mac still reads it", true, Json::object(), "feature_map_v2", nullptr},
      {"the Mac lost placement 2", true, Json{{"overlay_placement_version", 1}}, Json(), rt::kSavedPlanUnsupported},
      {"the Mac reads only feature map 1", true, Json{{"feature_map_version", 1}}, "feature_map_v2",
       rt::kSavedPlanUnsupported},
      {"feature map 1 is enough for V1", true, Json{{"feature_map_version", 1}}, "feature_map_v1", nullptr},
      {"no algorithm needs no feature map", false, Json{{"feature_map_version", nullptr}}, Json(), nullptr},
      {"the device lost placement 2", false, Json{{"overlay_placement_version", nullptr}}, "feature_map_v1",
       rt::kSavedPlanUnsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlanOnMac x;
    // A reference into the scripted replies, so the patch below changes what that processor will
    // answer.
    Json& config = c.onMac ? x.side->replies["GET /config"] : x.f.store->replies["/config"];
    // In a merge patch a null removes the field. The cases with nullptr therefore test a processor
    // that does not report the version, not one that reports null.
    config.merge_patch(c.config);
    // A saved destination is what makes this POST a plan sent again. The body names no target, so
    // the processor comes from this entry.
    x.library->operations[x.key] = c.onMac ? "mac-backend" : "device";
    if (c.onMac) x.library->operations[x.key + ":server"] = "mac-backend";
    x.side->replies["POST /projects/r1/overlays/tasks"] = Json{{"request_id", "request-0001"}, {"project_id", "r1"}};
    x.f.store->replies["/projects/p1/overlays/tasks"] = Json{{"request_id", "request-0001"}, {"project_id", "p1"}};
    Json body{{"request_id", "request-0001"}, {"placement_version", 2}};
    if (!c.algorithm.is_null()) body["placement_algorithm"] = c.algorithm;
    const std::string outcome = failureOf(x.library->request("POST", "/projects/p1/overlays/tasks", body, std::nullopt));
    EXPECT_EQ(outcome, c.message ? c.message : "no failure");
    // Adds up both processors, so a plan that went to the wrong one does not pass unnoticed in a
    // refused case, and a plan sent to both would count 2.
    const int sent = x.side->count("POST /projects/r1/overlays/tasks") +
                     x.deviceReads("/projects/p1/overlays/tasks");
    EXPECT_EQ(sent, c.message ? 0 : 1);
    EXPECT_EQ(x.library->remoteOperations, 0);
  }

  // The suggestion route reads the same rule, and refuses an algorithm it does not know first.
  ExecutionFixture device;
  device.f.store->replies["/projects/p1"] = Json{{"id", "p1"}, {"slides", Json::array()}};
  const auto suggest = [&](Json body) {
    return failureOf(device.library->request("POST", "/projects/p1/overlays/suggest", body, std::nullopt));
  };
  // The configuration is still the ready one at this point, so the algorithm's name alone causes
  // the refusal. The message differs from the one the plan route gives for a new plan.
  EXPECT_EQ(suggest(Json{{"placement_version", 2}, {"placement_algorithm", "grid"}}), rt::kUnsupportedSavedAlgorithm);
  // V2 needs feature map 2, so with 1 the device can no longer read the saved plan, although it
  // knows the algorithm's name.
  device.f.store->replies["/config"]["feature_map_version"] = 1;
  EXPECT_EQ(suggest(Json{{"placement_version", 2}, {"placement_algorithm", "feature_map_v2"}}), rt::kSavedPlanUnsupported);
  // Covers both refusals: neither suggestion reached the device.
  EXPECT_EQ(device.deviceReads("/projects/p1/overlays/suggest"), 0);
}

TEST(TextPlanDiscovery, WithoutServersTheListIsEmpty) {
  ExecutionFixture x;
  const Json reply = runTask(x.library->discoverLayouts());
  // The version is part of the reply even when there is nothing to list.
  EXPECT_TRUE(korvelValuesEqual(reply, Json{{"tasks", Json::array()}, {"overlay_tasks_version", 1}}));
}

TEST(TextPlanDiscovery, ThisDevicesOwnPlansAreListedAndKeptOnIt) {
  ExecutionFixture x;
  // This plan is already saved as the Mac's. The device lists it too, but that must not take it
  // over, so it is missing from the reply.
  x.library->operations[LinkedKorvel::layoutKey("p8", "request-0200")] = "mac-backend";
  // Of the three only the first comes through: the second has an id that is too short, and the
  // third belongs to the Mac. The status "uncertain" is passed on as it is.
  x.f.store->replies["/overlays/tasks"] =
      Json{{"tasks", Json::array({Json{{"request_id", "request-0100"}, {"project_id", "p7"}, {"status", "uncertain"}},
                                  Json{{"request_id", "short"}, {"project_id", "p7"}},
                                  Json{{"request_id", "request-0200"}, {"project_id", "p8"}}})}};
  const Json reply = runTask(x.library->discoverLayouts());
  EXPECT_TRUE(korvelValuesEqual(
      reply, Json{{"tasks", Json::array({Json{{"request_id", "request-0100"}, {"project_id", "p7"}, {"status", "uncertain"},
                                              {"execution_target", "This device"}, {"execution_kind", "local"},
                                              {"runs_remotely", false}}})},
                  {"overlay_tasks_version", 1}}))
      << reply.dump();
  // Its later read by id goes to the device.
  EXPECT_TRUE(fieldIsText(x.library->operations, LinkedKorvel::layoutKey("p7", "request-0100"), "device"));
}

TEST(TextPlanDiscovery, ServersContributeTheirMatchedTasksAndAFailingServerKeepsWhatWasFound) {
  ExecutionFixture x;
  Json tasksOn = readyConfig();
  // This field makes a server one that is asked for its tasks. The old PC gets the ready
  // configuration without it.
  tasksOn["overlay_tasks_version"] = 1;
  auto macSide = std::make_shared<ScriptedServer>();
  auto nasSide = std::make_shared<ScriptedServer>();
  auto oldSide = std::make_shared<ScriptedServer>();
  auto mac = testing::scriptedPeer(macSide, "mac-backend", "This Mac", tasksOn);
  auto nas = testing::scriptedPeer(nasSide, "nas-1", "NAS", tasksOn, true);
  auto old = testing::scriptedPeer(oldSide, "pc-old", "Old PC", readyConfig());
  for (const auto& p : {mac, nas, old}) x.library->addPeer(p);
  x.library->syncTimer->stop();

  // Ties this request to the NAS, so the Mac's claim to the same request is not believed.
  x.library->operations[LinkedKorvel::layoutKey("p1", "request-0003")] = "nas-1";
  // One task survives. The second names a project that is not in the Mac's catalog, the third is
  // saved as the NAS's, the fourth has a number for an id, and the last has two possible device
  // copies.
  macSide->replies["GET /overlays/tasks"] = Json{
      {"tasks", Json::array({Json{{"request_id", "request-0001"}, {"project_id", "r1"}, {"status", "running"}},
                             Json{{"request_id", "request-0002"}, {"project_id", "unknown"}},
                             Json{{"request_id", "request-0003"}, {"project_id", "r1"}},
                             Json{{"request_id", 7}, {"project_id", "r1"}},
                             Json{{"request_id", "request-0004"}, {"project_id", "r2"}}})}};
  // The catalog links the server's ids to origins, and origins link to the device: r1 has origin
  // src-1:p1, which on the device is p1. The revisions differ, a against b, but with a single copy
  // the origin is enough.
  macSide->replies["GET /network/catalog"] = Json::array({Json{{"id", "r1"}, {"origin", "src-1:p1"}, {"revision", "a"}},
                                                          Json{{"id", "r2"}, {"origin", "src-1:p2"}, {"revision", "a"}}});
  // Two device copies of p2's origin, neither at the server's revision: that task is skipped.
  x.f.store->replies["/network/catalog"] =
      Json::array({Json{{"id", "p1"}, {"origin", "src-1:p1"}, {"revision", "b"}},
                   Json{{"id", "p2"}, {"origin", "src-1:p2"}, {"revision", "b"}},
                   Json{{"id", "p2-copy"}, {"origin", "src-1:p2"}, {"revision", "c"}}});
  // The NAS does offer a task, but without its catalog n1 cannot be matched to a project on the
  // device, so the task is dropped while the Mac's stays.
  nasSide->replies["GET /overlays/tasks"] = Json{{"tasks", Json::array({Json{{"request_id", "request-0009"}, {"project_id", "n1"}}})}};
  nasSide->failing.insert("GET /network/catalog");

  const Json reply = runTask(x.library->request("GET", "/overlays/tasks", Json(), std::nullopt));
  const std::string key = LinkedKorvel::layoutKey("p1", "request-0001");
  EXPECT_TRUE(korvelValuesEqual(
      reply, Json{{"tasks", Json::array({Json{{"request_id", "request-0001"}, {"project_id", "p1"}, {"status", "running"},
                                              {"remote_project_id", "r1"}, {"execution_target", "This Mac"},
                                              {"execution_kind", "pc"}, {"runs_remotely", true}}})},
                  {"overlay_tasks_version", 1}}))
      << reply.dump();
  // Discovery saves the same three entries that a plan request uses, so a later read by id goes to
  // the Mac and asks for r1.
  EXPECT_TRUE(fieldIsText(x.library->operations, key, "mac-backend"));
  EXPECT_TRUE(fieldIsText(x.library->operations, key + ":server", "mac-backend"));
  EXPECT_TRUE(fieldIsText(x.library->operations, key + ":project", "r1"));
  EXPECT_EQ(oldSide->count("GET /overlays/tasks"), 0) << "a server without task support is not asked";
  EXPECT_EQ(x.deviceReads("/network/catalog"), 1) << "the device catalog is read once";
}

}  // namespace
}  // namespace korvel
