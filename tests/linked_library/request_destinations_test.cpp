// Saved request destinations: the first saved processor wins, a saved one is never replaced by a
// new choice, and a request in flight is sent once.
#include "execution_fixture.h"

#include "base/overlay_task_errors.h"
#include "base/completer.h"
#include "linked_library/request_destinations.h"
#include "support/loopback_korvel_peer.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::ExecutionFixture;
using testing::failureOf;
using testing::LoopbackKorvelPeer;
using testing::PendingTask;
using testing::runTask;
using P = KorvelExecutionPolicy;
using R = KorvelExecutionRequirements;
namespace t = destination_texts;

// Reads what was written to the preferences, not what the library holds in memory. Gives a null
// value when nothing was saved, which differs from an empty object.
Json savedOperations(const ExecutionFixture& x) {
  auto saved = x.f.preferences->getString(QStringLiteral("linked_operations_v1"));
  return saved ? Json::parse(saved->toStdString()) : Json();
}

// A library with the loopback server as "This Mac", Gemini ready on it.
struct WithMac : ExecutionFixture {
  LoopbackKorvelPeer server;
  // Built from `server.client()`, so `server` must stay declared before it.
  std::shared_ptr<LinkedPeer> mac = std::make_shared<LinkedPeer>(server.client(), "mac-backend", "This Mac");
  WithMac() {
    server.library->credentials = Json{{"gemini", "key"}};
    library->addPeer(mac);
    // Keeps a timed sync from running in the middle of a test.
    library->syncTimer->stop();
  }
};

TEST(RequestDestinations, AFailedSaveChangesNothingAndTheNextSaveStillRuns) {
  ExecutionFixture x;
  x.f.preferences->failWrites = true;
  EXPECT_EQ(failureOf(x.library->assign("k1", "device")), t::kSaveFailed);
  // The value must not stay in memory after a failed write: the next assign would find it, take it
  // as settled and never save it.
  EXPECT_TRUE(x.library->operations.empty());
  EXPECT_FALSE(x.f.preferences->getString(QStringLiteral("linked_operations_v1")));
  x.f.preferences->failWrites = false;
  // The same key now accepts another choice. That shows that nothing of "device" remained, and
  // that the failed write did not block the saves queued after it.
  EXPECT_EQ(runTask(x.library->assign("k1", "mac")), "mac");
  // Queued behind each other: the second finds the first's value and writes nothing.
  PendingTask<std::string> first(x.library->assign("k2", "device"));
  // Started before the first is awaited, so both are under way for the same key with different
  // choices.
  PendingTask<std::string> second(x.library->assign("k2", "nas"));
  ASSERT_TRUE(first.waitDone() && second.waitDone());
  EXPECT_EQ(first.value(), "device");
  EXPECT_EQ(second.value(), "device");
  EXPECT_TRUE(korvelValuesEqual(savedOperations(x), Json{{"k1", "mac"}, {"k2", "device"}}));
  EXPECT_TRUE(korvelValuesEqual(savedOperations(x), x.library->operations));
}

// A request on a project this device no longer holds has settled for good: its entries go. A new
// slideshow's entry and an older key without a project stay, and so does a destination saved meanwhile.
TEST(RequestDestinations, RequestsOnProjectsThatAreGoneAreForgotten) {
  ExecutionFixture x;
  // Of these eight entries four go: "generate:p9:r2", its ":project" companion,
  // "overlay-task:p9:r3" and "caption/generate:p9:r4". In "create:p9" and "generate:r5" the one
  // part after the operation is a request id, so "p9" there does not name a project.
  x.library->operations = Json{{"generate:p1:r1", "mac-backend"},  {"generate:p1:r1:server", "srv"},
                               {"generate:p9:r2", "mac-backend"},  {"generate:p9:r2:project", "remote-9"},
                               {"overlay-task:p9:r3", "device"},   {"caption/generate:p9:r4", "device"},
                               {"create:p9", "mac-backend"},       {"generate:r5", "device"}};
  // The argument lists the projects the device still holds, not the ones to forget.
  PendingTask<bool> forgetting(x.library->forgetSettledRequests({"p1"}));
  // Saved for the missing p9 while the cleanup is under way. A cleanup that wrote back an older
  // copy of the map would lose this entry.
  PendingTask<std::string> meanwhile(x.library->assign("generate:p9:r6", "device"));
  ASSERT_TRUE(forgetting.waitDone() && meanwhile.waitDone());
  EXPECT_TRUE(forgetting.value());
  const Json kept = Json{{"generate:p1:r1", "mac-backend"}, {"generate:p1:r1:server", "srv"},
                         {"create:p9", "mac-backend"},     {"generate:r5", "device"},
                         {"generate:p9:r6", "device"}};
  EXPECT_TRUE(korvelValuesEqual(x.library->operations, kept)) << x.library->operations.dump();
  EXPECT_TRUE(korvelValuesEqual(savedOperations(x), kept));
  // With p9 listed as held, "generate:p9:r6" is not due to go either. The result tells whether
  // anything was removed.
  EXPECT_FALSE(runTask(x.library->forgetSettledRequests({"p1", "p9"}))) << "nothing left to forget";
}

// Which of the two choices is saved first is left open; the test reads the winner and requires
// both callers to have received it.
TEST(RequestDestinations, TwoChoicesForOneNewKeyBothEndWithTheFirstSaved) {
  WithMac x;
  const R generation = R::forRequest("/projects/p1/generate", Json::object());
  PendingTask<std::shared_ptr<LinkedPeer>> here(x.library->destination("generate:p1:r1", "device", generation));
  PendingTask<std::shared_ptr<LinkedPeer>> there(x.library->destination("generate:p1:r1", "mac-backend", generation));
  ASSERT_TRUE(here.waitDone() && there.waitDone());
  ASSERT_FALSE(here.failed() || there.failed());
  const std::string saved = text(x.library->operations, "generate:p1:r1");
  ASSERT_FALSE(saved.empty());
  // A null peer stands for this device, so it is compared as "device".
  EXPECT_EQ(here.value() ? here.value()->configuredId : "device", saved);
  EXPECT_EQ(there.value() ? there.value()->configuredId : "device", saved);
  EXPECT_EQ(x.library->routeStatus, "Handing off to " + x.library->processorLabel(saved) + "…");
}

TEST(RequestDestinations, ASavedDestinationIsHonouredOrTheRequestFailsUnsent) {
  ExecutionFixture x;
  auto mac = x.f.addPeer("mac-backend", "http://127.0.0.1:9");
  mac->name = "This Mac";
  // The peer stays registered but cannot be used, which sets it apart from "gone", for which no
  // peer exists.
  runTask(x.library->setPeerDisconnected("mac-backend", true));
  // One entry for each situation: this device, a known server that is disconnected, and an id
  // without a registered server.
  x.library->operations = Json{{"a", "device"}, {"b", "mac-backend"}, {"c", "gone"}};
  x.library->executionPolicy = P::remoteOnly;
  const R any = R::forRequest("/projects/p1/generate", Json::object());
  EXPECT_EQ(runTask(x.library->destination("a", std::nullopt, any)), nullptr) << "a saved device holds under remoteOnly";
  EXPECT_EQ(x.deviceReads("/config"), 0) << "no requirement is checked for a saved destination";
  const std::string offline = failureOf(x.library->destination("b", std::nullopt, any));
  // Asserted first because the expected text below dereferences it.
  ASSERT_TRUE(mac->issue);
  EXPECT_EQ(offline, "This request is assigned to This Mac. Reconnect and recover the same saved request. It was not sent "
                     "to another device. " + *mac->issue);
  // Without a peer there is neither a name nor an issue to quote, so the message falls back to a
  // general wording.
  EXPECT_EQ(failureOf(x.library->destination("c", std::nullopt, any)),
            std::string("This request is assigned to its original korvel") + t::kAssignedTail);
  EXPECT_EQ(x.library->operations.size(), 3u) << "nothing is added or redirected";
}

TEST(RequestDestinations, AChangedServerIdentityIsRefused) {
  WithMac x;
  // The configured id matches the registered peer, but the identity saved under ":server" does
  // not: the loopback server reports "loopback-korvel". The id alone is therefore not enough to
  // send the request.
  x.library->operations = Json{{"k", "mac-backend"}, {"k:server", "another-server"}};
  EXPECT_EQ(failureOf(x.library->destination("k", std::nullopt, R())), t::kOtherIdentity);
}

TEST(RequestDestinations, AFailedChoiceSavesNothingAndATextPlanSaysItWasNotSubmitted) {
  ExecutionFixture x;
  // With no server registered and the device excluded by this policy, no candidate is left.
  x.library->executionPolicy = P::remoteOnly;
  const R plan = R::forRequest("/projects/p1/overlays/tasks", Json::object());
  const std::string expected =
      "No linked korvel is ready for ai text and planning. Connect your NAS or a paired computer. No AI request was sent.";
  PendingTask<std::shared_ptr<LinkedPeer>> planned(x.library->destination("overlay-task:p1:r1", std::nullopt, plan));
  ASSERT_TRUE(planned.waitDone());
  // The kind of error follows the key. "overlay-task:" gets the error that says nothing was
  // submitted, while "create:" with the same requirements and the same text gets a plain
  // ApiException.
  auto notSubmitted = planned.errorAs<OverlayTaskNotSubmitted>();
  ASSERT_TRUE(notSubmitted);
  EXPECT_EQ(notSubmitted->message(), expected);
  PendingTask<std::shared_ptr<LinkedPeer>> created(x.library->destination("create:r1", std::nullopt, plan));
  ASSERT_TRUE(created.waitDone());
  EXPECT_FALSE(created.errorAs<OverlayTaskNotSubmitted>());
  EXPECT_EQ(created.errorAs<ApiException>()->message(), expected);
  EXPECT_TRUE(x.library->operations.empty());
  // The status still shows the check, because neither request got as far as a handoff.
  EXPECT_EQ(x.library->routeStatus, "Checking the processing device…");

  // This policy lets the device be chosen, so the next failure comes from the save and not from
  // the lack of a processor.
  x.library->executionPolicy = P::automatic;
  x.f.preferences->failWrites = true;
  EXPECT_EQ(failureOf(x.library->destination("create:r2", std::nullopt, plan)), t::kSaveFailed);
  x.f.preferences->failWrites = false;
  int prepared = 0;
  // This lambda is itself a coroutine, so it reaches `prepared` through its closure. Both must
  // outlive the task, and they do because runTask finishes it within this scope.
  std::function<Task<>()> prepare = [&prepared]() -> Task<> {
    ++prepared;
    co_return;
  };
  // The key whose save failed is chosen afresh, and the null result means this device.
  EXPECT_EQ(runTask(x.library->destination("create:r2", std::nullopt, plan, prepare)), nullptr);
  EXPECT_EQ(prepared, 1);
  EXPECT_EQ(text(x.library->operations, "create:r2"), "device");
}

// Takes the completer by value, so the waiting coroutine keeps its own handle. Copies share one
// result: completing `reply` in the test wakes a task started from a captured copy.
Task<Json> waitFor(Completer<Json> reply) { co_return co_await reply.wait(); }
// The co_return is never reached, but it makes this a coroutine. The exception is therefore
// carried by the task and does not escape from the call itself.
Task<Json> refuse() {
  throw ApiException("The server refused.");
  co_return Json();
}

TEST(RequestDestinations, ARequestInFlightIsSentOnce) {
  ExecutionFixture x;
  Completer<Json> reply;
  std::function<Task<Json>()> send = [reply] { return waitFor(reply); };
  // Stays in flight until `reply` is completed further down, which holds the window open for the
  // second attempt.
  PendingTask<Json> first(x.library->executing("generate:p1:r1", "device", send));
  EXPECT_EQ(x.library->routeStatus, "Sending request to Local…");
  EXPECT_EQ(x.library->activeExecutorKeys(), (std::map<std::string, std::string>{{"generate:p1:r1", "device"}}));
  int sentAgain = 0;
  std::function<Task<Json>()> again = [&sentAgain, reply] {
    ++sentAgain;
    return waitFor(reply);
  };
  // Refused by its key before the callback runs, so `sentAgain` stays 0 and the status of the
  // first request is not overwritten.
  EXPECT_EQ(failureOf(x.library->executing("generate:p1:r1", "device", again)), t::kInFlight);
  EXPECT_EQ(sentAgain, 0);
  EXPECT_EQ(x.library->routeStatus, "Sending request to Local…");
  reply.complete(Json{{"ok", true}});
  ASSERT_TRUE(first.waitDone());
  EXPECT_TRUE(fieldIsTrue(first.value(), "ok"));
  EXPECT_EQ(x.library->routeStatus, "Local confirmed this request. Saved results stay with that processor.");
  // The key is released on completion, which is why the next call may use it again.
  EXPECT_TRUE(x.library->activeExecutorKeys().empty());

  std::function<Task<Json>()> failing = [] { return refuse(); };
  EXPECT_EQ(failureOf(x.library->executing("generate:p1:r1", "nas", failing)), "The server refused.");
  EXPECT_EQ(x.library->routeStatus,
            "The request to PC did not finish successfully. Check its saved status before starting another request.");
  // A failure must release the key as well, or every retry would be refused as still in flight.
  EXPECT_TRUE(x.library->activeExecutorKeys().empty());
  // The processor is remembered even though its request failed.
  EXPECT_EQ(x.f.preferences->getString(QStringLiteral("linked_last_executor")), QStringLiteral("nas"));
  // One event per change of processor; the same processor again records nothing.
  std::vector<std::pair<std::string, std::string>> changes;
  for (const auto& event : x.f.diagnostics->entries())
    if (fieldIsText(event, "event", "route.selected")) changes.emplace_back(text(event, "executor"), text(event, "previous"));
  // Three calls to `executing` leave two events: the first goes to the device with nothing before
  // it, the refused repeat adds none, and the move to "nas" names the device as previous.
  EXPECT_EQ(changes, (std::vector<std::pair<std::string, std::string>>{
                         {"local", "none"}, {KorvelDiagnostics::id("nas"), KorvelDiagnostics::id("device")}}));
}

TEST(RequestDestinations, AGenerationHandedToTheLoopbackServerLeavesThreeSavedEntries) {
  WithMac x;
  LoopbackKorvelPeer deviceSide;
  deviceSide.addProject("p1", "Bottle", {testing::tinyPng(10)});
  // The device answers from a library that really holds p1, so there is a project to copy to the
  // server.
  x.f.device->localStore = deviceSide.library;
  const std::string key = "generate:p1:r1";
  // No choice is passed and nothing is saved yet, so the policy decides, and it picks the Mac.
  auto server = runTask(x.library->destination(key, std::nullopt, R::forRequest("/projects/p1/generate", Json::object())));
  ASSERT_EQ(server, x.mac);
  // The loopback server starts without a copy of p1, so this uploads one and returns the id it has
  // there.
  const std::string remoteId = runTask(x.library->boundRemoteProject(server, "p1", key, false, false));
  // A plain read takes the place of the generation: `executing` runs whatever task it is given,
  // and the name in the reply shows that the uploaded copy was reached.
  std::function<Task<Json>()> send = [server, remoteId] { return server->api->get("/projects/" + remoteId); };
  const Json sent = runTask(x.library->executing(key, server->configuredId, send));
  EXPECT_TRUE(fieldIsText(sent, "name", "Bottle"));
  const Json saved = savedOperations(x);
  // The key holds the configured id of the server, ":server" the identity that server reported,
  // and ":project" the id of the copy. The first two differ here, so mixing them up would show.
  EXPECT_TRUE(korvelValuesEqual(saved, Json{{key, "mac-backend"}, {key + ":server", "loopback-korvel"}, {key + ":project", remoteId}}))
      << saved.dump();
}

}  // namespace
}  // namespace korvel
