/*
 * Drives the overlay request client through whole calls against a fake processor, a fake clock and
 * an in-memory preference store, and checks the calls sent, the stored receipt and the error
 * texts. A fresh call reads the project, the photos and the configuration, writes a receipt, posts
 * a task and then polls it at a fixed interval. The receipt ties calls and clients together: a
 * later client finds it under the same key and decides from its submitted and confirmed marks
 * whether to follow, post again or stop. The HTTP fixture near the end repeats the main recovery
 * cases over a loopback socket.
 */
#include "overlay_tasks/overlay_request_client.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/format_exception.h"
#include "base/overlay_task_errors.h"
#include "base/text_units.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_overlay_processor.h"
#include "support/memory_platform.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {
namespace {

namespace t = overlay_request_texts;
using testing::FakeOverlayProcessor;
using testing::PendingTask;
using testing::processEvents;
using testing::runTask;
using Fault = FakeOverlayProcessor::Fault;
using namespace std::chrono_literals;

struct Ask {
  std::vector<std::string> ids = {"s1", "s2"};
  std::optional<int> engine = std::nullopt;
  std::optional<std::string> model = std::nullopt;
  std::optional<std::string> notes = std::nullopt;
  int version = 1;
  bool recoverOnly = false;
};

// The message of a failure, or "" when the call did not fail with an ApiException.
template <typename T>
std::string failure(const PendingTask<T>& task) {
  // An error of another type also gives "", so use failed() to learn whether a call succeeded. The
  // word `template` is needed because errorAs belongs to a type that depends on T.
  if (auto error = task.template errorAs<ApiException>()) return error->message();
  return "";
}

class OverlayRequestClientTest : public ::testing::Test {
 protected:
  // Some tests call this again inside a loop after emptying the processor, so it must also work on
  // a fixture already in use. It adds the project again and makes a client bound to whatever
  // `prefs` points to by then.
  void SetUp() override {
    // The preference scope is reached through static functions and so outlives a fixture.
    // Resetting it here and in TearDown keeps a test that activates "b" from affecting the next
    // one.
    KorvelPreferenceScope::reset();
    KorvelPreferenceScope::activate(QStringLiteral("a"));
    // The default workspace is not a cloud one; tests of cloud rules set "cloud:account" instead.
    // With localStore set, calls reach the fake within the process. The HTTP fixture clears it so
    // that they go through a socket.
    api->workspace = "linked:nas";
    api->localStore = store;
    processor->addProject("p", {"s1", "s2", "s3"});
    client = makeClient();
  }
  void TearDown() override { KorvelPreferenceScope::reset(); }

  std::shared_ptr<OverlayRequestClient> makeClient() {
    // The callback captures the store pointer as it is now, so a client keeps its store even if a
    // test later assigns a new one to `prefs`. The id callback reads the fixture's counter
    // instead, so two clients in one test do not issue the same id.
    auto held = prefs;
    return OverlayRequestClient::create(
        api, "p", [held] { return std::shared_ptr<PreferenceStore>(held); },
        [this] { return "request-" + std::to_string(++issued); });
  }

  // Starts a call and runs the events that are due without moving the clock. With the in-process
  // fake this carries a fresh call through the POST reply to its first wait, or to its end if a
  // check fails, so tests can look at the receipt straight away. Without `with`, the fixture's own
  // client makes the call.
  PendingTask<Json> start(Ask ask = {}, std::shared_ptr<OverlayRequestClient> with = nullptr) {
    auto on = with ? with : client;
    auto progress = [this](const Json& record) { statuses.push_back(text(record, "status")); };
    PendingTask<Json> task(on->suggest(ask.ids, progress, ask.engine, ask.model, ask.notes, ask.version, ask.recoverOnly));
    processEvents();
    return task;
  }

  // Moves fake time on, a poll interval at a time, until the call ends.
  void follow(PendingTask<Json>& task, int intervals = 50) {
    // Events run after each step so that a reply is handled, and the next wait set up, before time
    // moves again. One large jump would not give the same series of polls. The default of 50
    // intervals is 150 seconds of fake time.
    for (int i = 0; i < intervals && !task.done(); ++i) {
      clock.advance(OverlayRequestClient::kPollInterval);
      processEvents();
    }
    task.waitDone();
  }

  Json ask(Ask a = {}, std::shared_ptr<OverlayRequestClient> with = nullptr) {
    // The fake then finishes a task at its first poll. The setting stays in the processor after
    // this call and also applies to tasks started later in the test.
    processor->completeAfterPolls = 1;
    auto task = start(a, with);
    follow(task);
    // Rethrowing the original error lets EXPECT_NO_THROW work on this helper, and stops a test
    // before it reads a plan from a failed call.
    if (task.failed()) std::rethrow_exception(task.error());
    return task.value();
  }

  // The key is computed from the workspace the api names at this moment. After a test changes the
  // workspace, the helpers below look at a different receipt.
  QString receiptKey() const { return QString::fromStdString(client->key()); }
  std::optional<std::string> storedText() const {
    if (auto value = prefs->getString(receiptKey())) return value->toStdString();
    return std::nullopt;
  }
  // A missing receipt and one that is not JSON both come back as null here. Tests that must tell
  // the two apart use storedText.
  Json receipt() const { return parseJson(storedText().value_or("null")).value_or(Json()); }
  // Writes to the store directly, past the client, so that a test can plant a receipt the client
  // would not have written itself.
  void storeReceipt(const Json& value) { runTask(prefs->setString(receiptKey(), QString::fromStdString(writeJson(value)))); }

  int posts() const { return processor->count("POST /projects/p/overlays/tasks"); }
  int polls(const std::string& id = "request-1") const {
    return processor->count("GET /projects/p/overlays/tasks/" + id);
  }

  // The order of these members matters, since C++ constructs them from top to bottom and destroys
  // them in reverse. The scoped clock refers to `clock`, and the store is built from `processor`,
  // so each must come after what it uses.
  testing::ScopedMemoryPlatform platform;
  testing::FakeClock clock;
  testing::ScopedAppClock scopedClock{clock};
  std::shared_ptr<testing::MemoryPreferenceStore> prefs = std::make_shared<testing::MemoryPreferenceStore>();
  std::shared_ptr<FakeOverlayProcessor> processor = std::make_shared<FakeOverlayProcessor>();
  std::shared_ptr<testing::FakeOverlayProcessorStore> store =
      std::make_shared<testing::FakeOverlayProcessorStore>(processor);
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  std::shared_ptr<OverlayRequestClient> client;
  std::vector<std::string> statuses;
  // Raised before use, so the first id is "request-1". Its value also tells how many ids the
  // clients have asked for.
  int issued = 0;
};

// Gives 64 lower-case hex digits. The expected digests are computed here from the photo bytes, so
// the tests do not lean on the client's own hashing.
std::string sha256(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

// --- A fresh request -------------------------------------------------------------------------------

TEST_F(OverlayRequestClientTest, AFreshRequestIsRecordedBeforeItIsPostedAndFollowedEveryThreeSeconds) {
  // Holds the receipt as it stood when the fake saw the submit call. Reading it after the call
  // would not prove the order, because the receipt would be there either way. It stays empty if no
  // POST arrives, which the first assertion catches.
  std::optional<Json> atPost;
  processor->onCall = [&](const std::string& route) {
    if (route == FakeOverlayProcessor::kSubmit) atPost = receipt();
  };
  auto task = start();
  ASSERT_TRUE(atPost) << "the task was posted";
  EXPECT_EQ(field(*atPost, "submitted"), true) << "the receipt says submitted before the POST leaves";
  EXPECT_EQ(text(*atPost, "request_id"), "request-1");
  EXPECT_EQ(client->requestId, "request-1");

  // The interval is tested from both sides: at 2900 ms there is no poll, and 100 ms later, at
  // exactly 3000 ms, there is one.
  clock.advance(2900ms);
  processEvents();
  EXPECT_EQ(polls(), 0) << "no poll before the interval";
  clock.advance(100ms);
  processEvents();
  EXPECT_EQ(polls(), 1);
  clock.advance(3s);
  processEvents();
  EXPECT_EQ(polls(), 2);
  processor->finish("request-1");
  clock.advance(3s);
  processEvents();
  ASSERT_TRUE(task.waitDone());
  ASSERT_FALSE(task.failed()) << failure(task);
  EXPECT_EQ(polls(), 3);
  // The POST reply reports "queued" and the three polls report the rest, so progress is called
  // four times for three polls.
  EXPECT_EQ(statuses, (std::vector<std::string>{"queued", "running", "running", "completed"}));

  const Json& plan = task.value();
  EXPECT_EQ(plan["layout_seed"], "seed");
  EXPECT_EQ(plan["_placement_version"], 1);
  // The plan carries the baseline and the photo identities under names with a leading underscore,
  // so the caller can compare them with the project when it applies the plan.
  EXPECT_EQ(plan["_baseline"], (Json{{"s1", {1, 0}}, {"s2", {2, 0}}}));
  EXPECT_EQ(plan["_source_identities"]["s2"],
            (Json{{"asset", "/assets/s2.png"}, {"digest", sha256("photo-bytes-of-s2")}}));

  EXPECT_TRUE(storedText()) << "the receipt stays until the plan is applied";
  // complete() is the step that ends a request: it deletes the receipt and clears the id. A
  // finished suggest call does neither, so a plan that was received but not yet applied can be
  // fetched again.
  runTask(client->complete());
  EXPECT_FALSE(storedText());
  EXPECT_FALSE(client->requestId);
}

TEST_F(OverlayRequestClientTest, TheReceiptHoldsItsFieldsInOrderAndTheBodyIsTheTable) {
  api->workspace = "cloud:account";
  client = makeClient();
  processor->addProject("p", {"s1", "s2"}, /*cloudIds=*/true);
  ask({.engine = 11, .model = "gpt-6.2-sol", .notes = "  keep the label clear  "});
  Json stored = receipt();
  // The keys are collected in stored order, which is not alphabetical, so this comparison fails on
  // a moved field as well as on a missing or added one.
  std::vector<std::string> keys;
  for (auto it = stored.begin(); it != stored.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"placement_version", "overlay_model", "overlay_engine_version",
                                            "placement_notes", "request_id", "signature", "sources", "slide_ids",
                                            "protocol", "baseline", "submitted", "confirmed"}));
  // Notes are trimmed before they are stored and sent; the two spaces at each end are gone here
  // and in the body below.
  EXPECT_EQ(stored["placement_notes"], "keep the label clear");
  const std::string d1 = sha256("photo-bytes-of-s1");
  const std::string d2 = sha256("photo-bytes-of-s2");
  // The signature is itself JSON text: a list of [slide id, digest] pairs in the order of the
  // selection. Both a changed photo and a changed order therefore give another signature.
  EXPECT_EQ(text(stored, "signature"), "[[\"s1\",\"" + d1 + "\"],[\"s2\",\"" + d2 + "\"]]");

  // What went on the wire.
  const FakeOverlayProcessor::TaskState& task = processor->tasks.at("request-1");
  // The body is compared as text, not as parsed JSON, so a change in how it is serialised also
  // fails.
  EXPECT_EQ(task.bodyText, canonicalJsonText(Json{{"request_id", "request-1"},
                                                  {"slide_ids", {"s1", "s2"}},
                                                  {"placement_version", 1},
                                                  {"overlay_engine_version", 11},
                                                  {"placement_notes", "keep the label clear"},
                                                  {"overlay_model", "gpt-6.2-sol"}}));
}

TEST_F(OverlayRequestClientTest, PlacementVersionOneIsSentOnlyToTheCloud) {
  ask();
  // Off the cloud, a plain request sends just the id and the slides. The version, engine, model
  // and notes fields are left out instead of being sent as null.
  EXPECT_EQ(processor->tasks.at("request-1").bodyText,
            canonicalJsonText(Json{{"request_id", "request-1"}, {"slide_ids", {"s1", "s2"}}}));
}

// --- Resuming, resubmitting and what is never posted twice -------------------------------------------

TEST_F(OverlayRequestClientTest, ASubmittedReceiptIsFollowedWithoutPostingAgain) {
  auto first = start();
  // Closing does not cancel the task on the processor. The waiting call ends with the paused error
  // at its next wake-up, and the receipt stays for another client to pick up.
  client->close();
  follow(first);
  EXPECT_EQ(failure(first), t::kPaused);
  EXPECT_EQ(posts(), 1);

  auto again = makeClient();
  processor->completeAfterPolls = 1;
  Json plan = ask({}, again);
  EXPECT_EQ(posts(), 1) << "the same request is only followed";
  EXPECT_EQ(plan["_placement_version"], 1);
}

// Covers the state after a lost POST reply, when the processor may or may not hold the task. A
// poll that says the task is unknown permits a second POST under the same id; another error leaves
// the question open, so nothing is sent.
TEST_F(OverlayRequestClientTest, AnUnknownTaskIsPostedAgainOnlyWhileTheReceiptIsUnconfirmed) {
  struct Case {
    const char* name;
    // The two status-less cases differ only in their text. "(404)" is taken as not found, while
    // the 404 inside 1800000000404 is just part of a number and must not cause a second POST.
    Fault fault;
    const char* message;
    bool resubmits;
  } cases[] = {
      {"status 404", Fault::notFound, "", true},
      {"on-device text without a status", Fault::statusless, "Text task not found (404).", true},
      {"digits in a status-less text", Fault::statusless, "Request 1800000000404-7 could not be read.", false},
      {"status 500", Fault::serverError, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed from the second case on, because the end of the loop body empties the processor and
    // replaces the preference store.
    SetUp();
    // A POST whose reply was lost: submitted, never confirmed.
    processor->failNext(FakeOverlayProcessor::kSubmit, Fault::serverError);
    auto lost = start();
    ASSERT_TRUE(lost.done());
    EXPECT_EQ(field(receipt(), "submitted"), true);
    // submitted is written before the POST, confirmed only once a reply has echoed the task. True
    // and null together mean the request may or may not have arrived.
    EXPECT_TRUE(field(receipt(), "confirmed").is_null());

    processor->failNext(FakeOverlayProcessor::kPoll, c.fault, c.message);
    processor->completeAfterPolls = 1;
    auto again = start();
    follow(again);
    // In the resubmitting cases the first poll gets the fault, the POST is repeated, and the
    // second poll finds the task completed. Otherwise the call ends at the first poll.
    EXPECT_EQ(polls(), c.resubmits ? 2 : 1);
    if (c.resubmits) {
      EXPECT_FALSE(again.failed()) << failure(again);
      // The fake lists the id of each POST it receives, including the one answered with an error,
      // so the same id appears twice.
      EXPECT_EQ(processor->requestIds, (std::vector<std::string>{"request-1", "request-1"}));
      EXPECT_EQ(field(receipt(), "confirmed"), true);
    } else {
      EXPECT_TRUE(again.failed());
      EXPECT_EQ(processor->requestIds, (std::vector<std::string>{"request-1"}));
    }
    *processor = FakeOverlayProcessor();
    processor->addProject("p", {"s1", "s2", "s3"});
    prefs = std::make_shared<testing::MemoryPreferenceStore>();
    issued = 0;
  }
}

TEST_F(OverlayRequestClientTest, AProcessorThatForgetsAConfirmedTaskIsNotBilledTwice) {
  auto first = start();
  client->close();
  follow(first);
  ASSERT_EQ(field(receipt(), "confirmed"), true) << "the POST reply echoed the task";
  // The same unknown-task answer as for a lost POST now gets the opposite treatment. A confirmed
  // receipt proves the processor once held the task and may have run it, so posting again could
  // pay for the work twice.
  processor->tasks.clear();  // the processor lost it

  auto again = start({}, makeClient());
  follow(again);
  EXPECT_EQ(failure(again), t::kForgotten);
  EXPECT_EQ(posts(), 1);
  EXPECT_TRUE(storedText());
}

TEST_F(OverlayRequestClientTest, ANotSubmittedStatementReturnsTheReceiptToUnsentAndTheNextCallPostsTheSameId) {
  // This fault is a definite statement that nothing was sent, unlike a server error. It is
  // therefore the case where submitted may go back to false.
  processor->failNext(FakeOverlayProcessor::kSubmit, Fault::notSubmitted, "The device is busy; nothing was sent.");
  auto first = start();
  ASSERT_TRUE(first.done());
  EXPECT_TRUE(first.errorAs<OverlayTaskNotSubmitted>()) << "the processor's own error passes on";
  EXPECT_EQ(failure(first), "The device is busy; nothing was sent.");
  EXPECT_EQ(field(receipt(), "submitted"), false);

  ask();
  // The receipt keeps its id when it returns to unsent, so the second call sends that id again and
  // the counter stays at 1.
  EXPECT_EQ(processor->requestIds, (std::vector<std::string>{"request-1", "request-1"}));
  EXPECT_EQ(issued, 1) << "no new id was made";
}

TEST_F(OverlayRequestClientTest, ANotSubmittedStatementThatCannotBeRecordedSaysSo) {
  processor->failNext(FakeOverlayProcessor::kSubmit, Fault::notSubmitted);
  // Writes begin to fail when the POST arrives. The receipt written before it is therefore stored,
  // and the attempt to set submitted back to false is the one that fails.
  processor->onCall = [&](const std::string& route) {
    if (route == FakeOverlayProcessor::kSubmit) prefs->failWrites = true;
  };
  auto task = start();
  EXPECT_EQ(failure(task), t::kNotSubmittedUnsaved);
  // The stale mark errs on the cautious side: the next call will ask the processor about the task
  // before it posts.
  EXPECT_EQ(field(receipt(), "submitted"), true) << "the stored receipt keeps saying it may have been sent";
}

TEST_F(OverlayRequestClientTest, RefusedReceiptWritesSendNothing) {
  // With no receipt on the device, a lost reply would leave a task nobody could find again. The
  // call therefore ends before the POST if the first write is refused.
  prefs->failWrites = true;
  auto fresh = start();
  EXPECT_EQ(failure(fresh), t::kReceiptNotSaved);
  EXPECT_EQ(posts(), 0);

  EXPECT_FALSE(storedText());

  // A receipt that was never sent, whose submitted mark cannot be stored: still not sent.
  prefs->failWrites = false;
  processor->failNext(FakeOverlayProcessor::kSubmit, Fault::notSubmitted);
  auto unsent = start();
  ASSERT_EQ(field(receipt(), "submitted"), false);
  // Here an unsent receipt exists and the write that would mark it submitted is refused. Posting
  // anyway would leave a stored receipt that says nothing was sent, and a later call could trust
  // it. This has its own error text.
  prefs->failWrites = true;
  auto refused = start({}, makeClient());
  EXPECT_EQ(failure(refused), t::kRecoveryNotSaved);
  EXPECT_EQ(posts(), 1) << "only the post the processor refused";
}

TEST_F(OverlayRequestClientTest, ATaskStillWorkingAfterAnHourStopsBeingFollowedAndKeepsItsReceipt) {
  auto task = start();
  // The call gives up after 1200 polls: 1200 times 3 seconds is 3600 seconds. The 1300 intervals
  // leave room to show that polling stops by itself and not because the test ran out of time.
  follow(task, 1300);
  EXPECT_EQ(failure(task), t::kStillWorking);
  EXPECT_EQ(polls(), 1200);
  EXPECT_EQ(field(receipt(), "request_id"), "request-1");
}

TEST_F(OverlayRequestClientTest, ATaskThatEndsWithoutAPlanFailsWithItsDetail) {
  const std::string longDetail = std::string(900, 'x');
  struct Case {
    const char* name;
    std::string status;
    std::optional<std::string> detail;
    std::string expected;
  } cases[] = {
      {"uncertain with a detail", "uncertain", "The AI reply was cut off; it may have been billed.",
       "The AI reply was cut off; it may have been billed."},
      {"uncertain without a detail", "uncertain", std::nullopt, t::kUnconfirmed},
      {"failed with a blank detail", "failed", "", t::kUnconfirmed},
      {"control characters removed", "failed", "Line one\nline\x07 two.", "Line oneline two."},
      {"cut to 800 characters", "failed", longDetail, std::string(800, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fresh = makeClient();
    // Clears the receipt of the previous case, which is kept after a failure. Without this the
    // call would follow the old task instead of posting a new one.
    runTask(fresh->startNew());
    auto task = start({}, fresh);
    // The id is read from the client after start, when it is set. It differs from case to case
    // because the counter runs on.
    processor->end(*fresh->requestId, c.status, c.detail);
    follow(task);
    EXPECT_EQ(failure(task), c.expected);
    EXPECT_TRUE(storedText()) << "the receipt is kept";
  }
}

TEST_F(OverlayRequestClientTest, ACompletedTaskWithoutAnObjectResultIsATypeError) {
  processor->alterTask = [](Json& record) {
    // The POST reply and the running records have no result and pass through unchanged, so the
    // failure comes from the completed record alone.
    if (record.contains("result")) record["result"] = Json::array();
  };
  auto task = start();
  processor->finish("request-1");
  follow(task);
  // A result of the wrong shape is reported as a type error and not as an ApiException, so
  // failure() would return "" for it.
  EXPECT_TRUE(task.errorAs<RecordTypeError>());
}

// --- Echo and plan checks ---------------------------------------------------------------------------

TEST_F(OverlayRequestClientTest, EveryEchoOfTheRequestIsChecked) {
  struct Case {
    const char* name;
    Ask ask;
    // The engine and direct quality cases run on the cloud and the others off it. The workspace is
    // set before the client is made for each case.
    bool cloud;
    std::function<void(Json&)> alter;
    std::string expected;
  } cases[] = {
      {"another project", {}, false, [](Json& r) { r["project_id"] = "q"; }, t::kOtherProject},
      {"another request", {}, false, [](Json& r) { r["request_id"] = "request-9"; }, t::kOtherProject},
      {"placement version", {}, false, [](Json& r) { r["placement_version"] = 2; }, t::kOtherPlacementVersion},
      {"algorithm", {}, false, [](Json& r) { r["placement_algorithm"] = "feature_map_v2"; }, t::kOtherAlgorithm},
      {"engine 4 for no engine", {}, false, [](Json& r) { r["overlay_engine_version"] = 4; }, t::kOtherEngine},
      {"engine dropped", {.engine = 11}, true, [](Json& r) { r.erase("overlay_engine_version"); }, t::kOtherEngine},
      {"direct quality dropped", {.engine = 4}, true, [](Json& r) { r.erase("direct_quality"); }, t::kQualityContract},
      {"model", {.model = "gemini-3.8-flash"}, false, [](Json& r) { r["overlay_model"] = "gpt-6.2-sol"; },
       t::kOtherModel},
      {"a digest", {}, false, [](Json& r) { r["source_digests"]["s2"] = std::string(64, 'a'); }, t::kOtherSources},
      {"digests missing", {}, false, [](Json& r) { r.erase("source_digests"); }, t::kOtherSources},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    api->workspace = c.cloud ? "cloud:account" : "linked:nas";
    client = makeClient();
    runTask(client->startNew());
    // The POST reply is honest; the first poll is not.
    processor->alterTask = nullptr;
    auto task = start(c.ask);
    ASSERT_FALSE(task.done()) << failure(task);
    // Taken after the POST has been confirmed, so the comparison shows that a failed check changes
    // nothing in the stored text.
    const std::optional<std::string> before = storedText();
    processor->alterTask = c.alter;
    follow(task);
    EXPECT_EQ(failure(task), c.expected);
    EXPECT_EQ(storedText(), before) << "the receipt is byte-identical";
  }
  // Engine 2 sent as a number matches a request without an engine.
  api->workspace = "linked:nas";
  client = makeClient();
  runTask(client->startNew());
  // Engine 2 counts as the same as no engine. This is the counterpart of the "engine 4 for no
  // engine" case, which must fail.
  processor->alterTask = [](Json& r) { r["overlay_engine_version"] = 2; };
  EXPECT_NO_THROW(ask());
}

// These cases change the plan inside the result and leave the task record around it honest, so
// they reach the second set of checks. A version 2 plan must bring its algorithm, its feature maps
// and the matching versions; a version 1 plan must not name an algorithm.
TEST_F(OverlayRequestClientTest, ThePlanMustMatchTheReceipt) {
  struct Case {
    const char* name;
    Ask ask;
    std::function<void(Json&)> alter;
    std::string expected;
  } cases[] = {
      {"engine", {}, [](Json& p) { p["overlay_engine_version"] = 4; }, t::kOtherEngine},
      {"model", {.model = "gemini-3.8-flash"}, [](Json& p) { p["overlay_model"] = "gemini-4-hydrogen"; },
       t::kPlanOtherModel},
      {"an algorithm never asked for", {}, [](Json& p) { p["placement_algorithm"] = "feature_map_v2"; },
       t::kPlanOtherAlgorithm},
      {"feature maps missing", {.version = 2}, [](Json& p) { p.erase("feature_maps"); }, t::kPlanOtherAlgorithm},
      {"feature map version 1", {.version = 2}, [](Json& p) { p["feature_map_version"] = 1; }, t::kPlanOtherAlgorithm},
      {"placement version 1", {.version = 2}, [](Json& p) { p["placement_version"] = 1; }, t::kPlanOtherAlgorithm},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client = makeClient();
    runTask(client->startNew());
    processor->alterPlan = c.alter;
    processor->completeAfterPolls = 1;
    auto task = start(c.ask);
    const std::optional<std::string> before = storedText();
    follow(task);
    EXPECT_EQ(failure(task), c.expected);
    EXPECT_EQ(storedText(), before);
  }
  // An unaltered version 2 plan must pass, or the version 2 cases above could be failing for some
  // other reason.
  processor->alterPlan = nullptr;
  client = makeClient();
  runTask(client->startNew());
  Json plan = ask({.version = 2});
  EXPECT_EQ(plan["_placement_version"], 2);
  EXPECT_EQ(plan["placement_algorithm"], "feature_map_v2");
}

// --- What the processor can run ------------------------------------------------------------------------

TEST_F(OverlayRequestClientTest, TheProcessorsCapabilitiesAreCheckedBeforeAnythingIsStoredOrSent) {
  // The text has 650 code points but 1300 UTF-16 units and 2600 bytes. As it is accepted and one
  // more "a" is refused, the limit must count code points.
  const std::string notes650 = [] {
    std::string s;
    for (int i = 0; i < 650; ++i) s += "\xF0\x9F\x8D\x8B";  // one code point, two UTF-16 units, four bytes
    return s;
  }();
  // The alteration changes the fake's configuration before the call, and an empty one leaves it as
  // it is. An empty `expected` means the request must be posted. The engine cases also fix how
  // numbers are shown: 11 becomes V1.1, 12 becomes V1.2, and a number without a known name is left
  // out of the message.
  struct Case {
    const char* name;
    bool cloud;
    Ask ask;
    std::function<void(Json& config)> alter;
    std::string expected;  // "" passes
    bool demo = false;
  } cases[] = {
      {"engine 4 with a GPT model", false, {.engine = 4, .model = "gpt-6.2-sol", .version = 2}, nullptr,
       "Choose a Gemini model for Text & Arrows V2.0. No AI request was made."},
      {"no engine list", false, {.engine = 11}, [](Json& c) { c.erase("overlay_engine_versions"); },
       "This processor needs an update to run Text & Arrows V1.1. No AI request was made."},
      {"engine not listed", false, {.engine = 12}, [](Json& c) { c["overlay_engine_versions"] = {1, 2}; },
       "This processor needs an update to run Text & Arrows V1.2. No AI request was made."},
      {"engine 1 is not followed", false, {.engine = 1}, nullptr,
       "This processor needs an update to run Text & Arrows V1.0. No AI request was made."},
      {"an engine nobody named", false, {.engine = 987654321}, nullptr,
       "This processor needs an update to run Text & Arrows. No AI request was made."},
      {"a negative engine", false, {.engine = -3}, nullptr,
       "This processor needs an update to run Text & Arrows. No AI request was made."},
      {"engine 2 skips the check", false, {.engine = 2}, [](Json& c) { c.erase("overlay_engine_versions"); }, ""},
      {"cloud placement 1 without 1 listed", true, {}, [](Json& c) { c["overlay_engine_versions"] = {2, 4}; },
       t::kCloudNeedsV1},
      {"placement 2 on an older processor", false, {.version = 2}, [](Json& c) { c["overlay_placement_version"] = 1; },
       t::kNoV2},
      {"placement 2 without feature maps", false, {.version = 2}, [](Json& c) { c["feature_map_version"] = 1; },
       t::kNoFeatureMaps},
      {"direct quality not live", true, {.engine = 4}, [](Json& c) { c["overlay_direct_quality"] = 0; },
       t::kDirectQualityNotLive},
      {"notes of 650 code points", true, {.engine = 11, .notes = notes650}, nullptr, ""},
      {"notes of 651 code points", true, {.engine = 11, .notes = notes650 + "a"}, nullptr, t::kNotesRule},
      {"notes off the cloud", false, {.engine = 11, .notes = "left side"}, nullptr, t::kNotesRule},
      {"notes with engine 4", true, {.engine = 4, .notes = "left side"}, nullptr, t::kNotesRule},
      {"blank notes are none", false, {.notes = "  \n "}, nullptr, ""},
      {"a model not ready", false, {.model = "gemini-4-hydrogen"},
       [](Json& c) { c["overlay_models"]["gemini-4-hydrogen"]["ready"] = false; },
       "Configure a Gemini key on this processor for Gemini 4 Hydrogen. No AI request was made."},
      {"a model not ready on a demo project", false, {.model = "gemini-4-hydrogen"},
       [](Json& c) { c["overlay_models"]["gemini-4-hydrogen"]["ready"] = false; }, "", true},
      {"placement version 3", false, {.version = 3}, nullptr, t::kUnsupportedPlacementVersion},
  };
  // A copy of the untouched configuration, put back before each case so that an erased list or a
  // lowered version does not reach the next one.
  const Json defaults = processor->config;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    api->workspace = c.cloud ? "cloud:account" : "linked:nas";
    client = makeClient();
    runTask(client->startNew());
    processor->config = defaults;
    if (c.alter) c.alter(processor->config);
    processor->projects["p"]["demo"] = c.demo;
    // Both lists are cleared so that the count of posts and the last logged call belong to this
    // case alone.
    processor->log.clear();
    processor->requestIds.clear();
    auto task = start(c.ask);
    if (c.expected.empty()) {
      EXPECT_FALSE(task.failed()) << failure(task);
      EXPECT_EQ(processor->posts(), 1);
      if (c.ask.notes) {
        // Notes that are blank after trimming are not stored as a string, which is why "  \n "
        // passes off the cloud, where real notes are refused.
        EXPECT_EQ(field(receipt(), "placement_notes").is_string(), !trimText(*c.ask.notes).empty());
      }
      // Ends the accepted call before the next case changes the workspace and the configuration
      // under it.
      client->close();
      follow(task);
    } else {
      EXPECT_EQ(failure(task), c.expected);
      EXPECT_EQ(processor->log.back(), "GET /config") << "nothing sent after the configuration";
      EXPECT_FALSE(storedText()) << "nothing stored";
    }
  }
}

TEST_F(OverlayRequestClientTest, AProcessorWithoutTasksGetsALegacyReceiptAndOneSuggestCall) {
  // Version 0 stands for a processor without the task routes. The client then makes one suggest
  // call that returns the plan directly, so there is nothing to poll and progress hears a single
  // "running".
  processor->config["overlay_tasks_version"] = 0;
  Json plan = ask();
  EXPECT_EQ(receipt()["protocol"], "legacy");
  EXPECT_EQ(processor->count("POST /projects/p/overlays/suggest"), 1);
  EXPECT_EQ(posts(), 0);
  EXPECT_EQ(polls(), 0);
  EXPECT_EQ(statuses, (std::vector<std::string>{"running"}));
  EXPECT_EQ(plan["_placement_version"], 1);

  // A lost reply: the next call posts the suggest again under the same id.
  auto again = makeClient();
  // A legacy receipt has no task to ask about, so the request can only be repeated. The receipt
  // supplies the id, which keeps it the same.
  ask({}, again);
  EXPECT_EQ(processor->requestIds, (std::vector<std::string>{"request-1", "request-1"}));
}

TEST_F(OverlayRequestClientTest, PlacementTwoChecksTheProcessorAgainBeforeResubmitting) {
  processor->failNext(FakeOverlayProcessor::kSubmit, Fault::serverError);
  auto lost = start({.version = 2});
  ASSERT_TRUE(lost.failed());
  // The processor loses a needed capability between the first POST and the second. The check made
  // before the first one no longer holds, so the client reads the configuration again and stops
  // with no second POST.
  processor->config["feature_map_version"] = 1;
  auto again = start({.version = 2}, makeClient());  // the GET says 404: resubmission is due
  follow(again);
  EXPECT_EQ(failure(again), t::kBetaUnsupported);
  EXPECT_EQ(processor->requestIds, (std::vector<std::string>{"request-1"}));
}

// --- The selection -----------------------------------------------------------------------------------

TEST_F(OverlayRequestClientTest, TheSelectionIsCheckedAfterTheProjectRead) {
  std::vector<std::string> many;
  for (int i = 1; i <= 21; ++i) many.push_back("m" + std::to_string(i));
  processor->addProject("p", many);
  std::vector<std::string> twenty(many.begin(), many.begin() + 20);
  // Index 2 is m3, which becomes the one photo that is not ready. The "unfinished" case uses it,
  // and the final call has to avoid it.
  processor->projects["p"]["slides"][2]["status"] = "processing";
  struct Case {
    const char* name;
    std::vector<std::string> ids;
  } cases[] = {
      {"21 photos", many}, {"none", {}}, {"a repeat", {"m1", "m2", "m1"}}, {"an unfinished photo", {"m2", "m3"}},
      {"an unknown photo", {"m1", "zz"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    processor->log.clear();
    auto task = start({.ids = c.ids});
    EXPECT_EQ(failure(task), t::kChooseDistinct);
    // A bad selection costs one project read: no photo is fetched, no configuration is read and no
    // receipt is written.
    EXPECT_EQ(processor->log, (std::vector<std::string>{"GET /projects/p"}));
    EXPECT_FALSE(storedText());
  }
  // Swaps the unfinished m3 for m21. That leaves twenty distinct, finished photos, which is the
  // largest selection allowed; the first case, with 21, is over it.
  twenty[2] = "m21";
  ask({.ids = twenty});
  EXPECT_EQ(processor->posts(), 1) << "twenty photos are allowed";
}

TEST_F(OverlayRequestClientTest, AReceiptForOtherPhotosOrAnotherOrderIsRefused) {
  auto first = start({.ids = {"s1", "s2"}});
  client->close();
  follow(first);
  // The first list has the same photos in reverse order, the second has one other photo. Either
  // way the receipt describes a different request, and following it would return a plan for the
  // wrong selection.
  for (const auto& ids : {std::vector<std::string>{"s2", "s1"}, std::vector<std::string>{"s1", "s3"}}) {
    processor->log.clear();
    auto task = start({.ids = ids}, makeClient());
    EXPECT_EQ(failure(task), t::kDifferentSelection);
    EXPECT_EQ(posts() + polls(), 0);
  }
  processor->assets["/assets/s2.png"] = "edited";
  auto edited = start({.ids = {"s1", "s2"}}, makeClient());
  EXPECT_EQ(failure(edited), t::kDifferentSelection) << "a changed photo is another selection";
}

TEST_F(OverlayRequestClientTest, AnOlderAssetPathSignatureMatchesWhenTheDigestsAgree) {
  auto first = start();
  client->close();
  follow(first);
  Json old = receipt();
  old.erase("sources");
  // The older form pairs each slide with its asset path instead of a digest. The second path has
  // no leading slash, so the call below also shows that both spellings name the same asset.
  old["signature"] = R"([["s1","/assets/s1.png"],["s2","assets/s2.png"]])";
  storeReceipt(old);
  processor->completeAfterPolls = 1;
  EXPECT_NO_THROW(ask({}, makeClient()));
  EXPECT_EQ(posts(), 1);

  // A path whose photo is not today's photo of that slide does not match.
  Json moved = old;
  // The path of s3 is a valid asset, but it is not the photo that slide s1 shows now.
  moved["signature"] = R"([["s1","/assets/s3.png"],["s2","/assets/s2.png"]])";
  storeReceipt(moved);
  auto changed = start({}, makeClient());
  EXPECT_EQ(failure(changed), t::kDifferentSelection);
  // The same path holding an edited photo matches the signature, but not the processor's echo.
  storeReceipt(old);
  processor->assets["/assets/s1.png"] = "edited";
  auto edited = start({}, makeClient());
  // With `sources` gone, the receipt cannot tell that the bytes changed. The call gets as far as
  // polling, where the digests the processor recorded at submission no longer agree with the
  // photo.
  follow(edited);
  EXPECT_EQ(failure(edited), t::kOtherSources);
  // Nor does one whose text does not decode.
  old["signature"] = "not json";
  storeReceipt(old);
  auto garbled = start({}, makeClient());
  EXPECT_EQ(failure(garbled), t::kDifferentSelection);
}

// A recover-only call may return an existing plan but must not cause a new one. Without a receipt,
// or with a legacy one that could only be repeated, it ends after the project read and makes no
// id.
TEST_F(OverlayRequestClientTest, RecoverOnlyNeverSubmits) {
  api->workspace = "cloud:account";
  client = makeClient();
  processor->addProject("p", {"s1", "s2"}, true);
  // No receipt, then a legacy one.
  auto none = start({.recoverOnly = true});
  EXPECT_TRUE(none.errorAs<MissingCloudTextPlan>());
  EXPECT_EQ(none.errorAs<ApiException>()->statusCode(), 404);
  EXPECT_EQ(processor->log, (std::vector<std::string>{"GET /projects/p"}));

  processor->config["overlay_tasks_version"] = 0;
  ask();
  processor->log.clear();
  auto legacy = start({.recoverOnly = true}, makeClient());
  EXPECT_EQ(failure(legacy), kMissingCloudTextPlan);
  EXPECT_EQ(processor->log, (std::vector<std::string>{"GET /projects/p"}));

  // A task receipt whose task the cloud does not know.
  runTask(client->startNew());
  processor->config["overlay_tasks_version"] = 1;
  auto kept = start();
  client->close();
  follow(kept);
  processor->tasks.clear();
  processor->log.clear();
  auto unknown = start({.recoverOnly = true}, makeClient());
  EXPECT_TRUE(unknown.errorAs<MissingCloudTextPlan>());
  // The id is request-2: the legacy call took the first, the kept task the second, and the
  // recover-only calls took none. The unknown task gets one GET and no second POST.
  EXPECT_EQ(processor->log, (std::vector<std::string>{"GET /projects/p", "GET /projects/p/overlays/tasks/request-2"}));
}

// --- The receipt on the device -------------------------------------------------------------------------

TEST_F(OverlayRequestClientTest, AnUnreadableReceiptStopsTheCallAndIsLeftAsItIs) {
  // A receipt the client wrote itself, so a case fails because of its alteration and not because
  // of a faulty sample.
  Json good = [&] {
    auto task = start();
    client->close();
    follow(task);
    return receipt();
  }();
  struct Case {
    const char* name;
    std::function<void(Json&)> alter;
    std::optional<std::string> raw;
  } cases[] = {
      {"not JSON", nullptr, "{not json"},
      {"a list", nullptr, "[1]"},
      {"engine 1", [](Json& r) { r["overlay_engine_version"] = 1; }, std::nullopt},
      {"a model outside the catalogue", [](Json& r) { r["overlay_model"] = "gpt-1"; }, std::nullopt},
      {"an algorithm under placement 1", [](Json& r) { r["placement_algorithm"] = "feature_map_v2"; }, std::nullopt},
      {"an unknown algorithm", [](Json& r) {
         // The version is raised to 2 so that the unknown name is what gets refused. Under version
         // 1 the receipt would be refused for having an algorithm at all, as in the case before.
         r["placement_version"] = 2;
         r["placement_algorithm"] = "feature_map_v9";
       }, std::nullopt},
      {"no baseline", [](Json& r) { r.erase("baseline"); }, std::nullopt},
      {"a number as request id", [](Json& r) { r["request_id"] = 7; }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json bad = good;
    if (c.alter) c.alter(bad);
    // A case has either raw text or an alteration. The raw text wins and need not be JSON.
    const QString value = c.raw ? QString::fromStdString(*c.raw) : QString::fromStdString(writeJson(bad));
    runTask(prefs->setString(receiptKey(), value));
    auto fresh = makeClient();
    EXPECT_THROW(fresh->pending(), ApiException);
    auto task = start({}, fresh);
    EXPECT_EQ(failure(task), t::kUnreadableReceipt);
    // The receipt may stand for a request already sent, so the client neither deletes nor
    // overwrites it. Reading fails in pending() as well as in suggest.
    EXPECT_EQ(prefs->getString(receiptKey()), value);
  }
}

TEST_F(OverlayRequestClientTest, TheReceiptKeyHashesTheWorkspaceIdElseTheBaseAddress) {
  const std::string workspaceKey = client->key();
  // The hash covers the workspace and the project joined by "|", so two projects in one workspace
  // have separate receipts.
  EXPECT_EQ(workspaceKey, "overlay_pending_" + sha256("linked:nas|p"));
  api->workspace.reset();
  api->base = "http://10.0.0.2:8787";
  EXPECT_EQ(client->key(), "overlay_pending_" + sha256("http://10.0.0.2:8787|p"));
  api->fingerprint = "ab";
  // The fingerprint has no part in the receipt key. It does enter overlayWorkspaceKey, whose
  // result here changes from "device-local" to base and fingerprint once the local store is gone.
  EXPECT_EQ(client->key(), "overlay_pending_" + sha256("http://10.0.0.2:8787|p")) << "not the service's key";
  EXPECT_EQ(overlayWorkspaceKey(*api), "device-local");
  api->localStore.reset();
  EXPECT_EQ(overlayWorkspaceKey(*api), "http://10.0.0.2:8787|ab");
}

TEST_F(OverlayRequestClientTest, CompleteAndStartNewClearOnlyWhatTheyShould) {
  auto first = start();
  client->close();
  follow(first);
  // Another request's receipt stays.
  auto other = makeClient();
  // complete() deletes the stored receipt only if its id is the client's own. A client that
  // finishes late cannot remove the receipt of a newer request, though it still forgets its own
  // id.
  other->requestId = "request-other";
  runTask(other->complete());
  EXPECT_TRUE(storedText());
  EXPECT_FALSE(other->requestId);

  prefs->failWrites = true;
  auto same = makeClient();
  // pending() reads the stored receipt and takes over its id. Without this call the new client
  // would not know which request it is to complete.
  same->pending();
  EXPECT_EQ(same->requestId, "request-1");
  PendingTask<void> refused(same->complete());
  EXPECT_EQ(failure(refused), t::kNotCleared);
  PendingTask<void> notCleared(same->startNew());
  EXPECT_EQ(failure(notCleared), t::kPreviousNotCleared);
  // Both refused deletions leave the id in place, so memory and storage still agree and the step
  // can be repeated once writes work.
  EXPECT_EQ(same->requestId, "request-1");
  EXPECT_TRUE(storedText());

  prefs->failWrites = false;
  runTask(same->startNew());
  EXPECT_FALSE(storedText());
  EXPECT_FALSE(same->requestId);
}

// --- Adoption -----------------------------------------------------------------------------------------

class OverlayAdoptTest : public OverlayRequestClientTest {
 protected:
  // A record as a processor lists it, for the photos s1 and s2 as they are now.
  Json found() {
    // As it stands this record passes the adoption checks, so each refusal test below can alter
    // one field and know the cause.
    return Json{{"request_id", "request-found"},
                {"project_id", "p"},
                {"status", "running"},
                {"placement_version", 2},
                {"placement_algorithm", "feature_map_v2"},
                {"overlay_engine_version", 4},
                {"overlay_model", "gemini-3.8-flash"},
                {"feature_map_version", 2},
                {"slide_ids", {"s1", "s2"}},
                {"source_digests", {{"s1", sha256("photo-bytes-of-s1")}, {"s2", sha256("photo-bytes-of-s2")}}},
                {"baseline_revisions", {{"s1", {1, 0}}, {"s2", {2, 0}}}}};
  }
};

TEST_F(OverlayAdoptTest, AVerifiableTaskBecomesAReceiptInOrder) {
  // Without persist the call still makes the checks and returns their result, which lets a caller
  // ask whether a task could be adopted.
  EXPECT_TRUE(runTask(client->adopt(found(), /*persist=*/false)));
  EXPECT_FALSE(storedText()) << "without persist nothing is written";
  EXPECT_TRUE(runTask(client->adopt(found())));
  EXPECT_EQ(client->requestId, "request-found");
  const std::string d1 = sha256("photo-bytes-of-s1");
  const std::string d2 = sha256("photo-bytes-of-s2");
  const Json expected = {{"request_id", "request-found"},
                         {"signature", "[[\"s1\",\"" + d1 + "\"],[\"s2\",\"" + d2 + "\"]]"},
                         {"sources", {{"s1", {{"asset", "/assets/s1.png"}, {"digest", d1}}},
                                      {"s2", {{"asset", "/assets/s2.png"}, {"digest", d2}}}}},
                         {"slide_ids", {"s1", "s2"}},
                         {"placement_version", 2},
                         {"overlay_model", "gemini-3.8-flash"},
                         {"overlay_engine_version", 4},
                         {"placement_algorithm", "feature_map_v2"},
                         {"feature_map_version", 2},
                         {"protocol", "task_v1"},
                         {"submitted", true},
                         {"confirmed", true},
                         {"baseline", {{"s1", {1, 0}}, {"s2", {2, 0}}}}};
  // Compared as text, so the field order counts too; it differs from that of a fresh receipt. The
  // marks are both true because the processor already holds the task, so a later call follows it
  // and does not post it again.
  EXPECT_EQ(*storedText(), writeJson(expected));
  EXPECT_TRUE(client->pending());
}

// A record that fails a check gives false and not an error, and leaves the client as it was. The
// id is checked because it becomes part of the poll path, where "../../config" would lead to
// another route.
TEST_F(OverlayAdoptTest, RecordsThatCannotBeFollowedAreNotAdoptedAndNothingIsWritten) {
  struct Case {
    const char* name;
    std::function<void(Json&)> alter;
  } cases[] = {
      {"a digest off", [](Json& r) { r["source_digests"]["s2"] = std::string(64, 'b'); }},
      {"another project", [](Json& r) { r["project_id"] = "q"; }},
      {"engine 1", [](Json& r) { r["overlay_engine_version"] = 1; }},
      {"an algorithm with the wrong map version", [](Json& r) { r["feature_map_version"] = 1; }},
      {"a request id with a slash", [](Json& r) { r["request_id"] = "../../config"; }},
      {"a request id too short", [](Json& r) { r["request_id"] = "abc"; }},
      {"a repeated photo", [](Json& r) { r["slide_ids"] = {"s1", "s1"}; }},
      {"an unknown photo", [](Json& r) { r["slide_ids"] = {"s1", "zz"}; }},
      {"a baseline that is not a list", [](Json& r) { r["baseline_revisions"]["s2"] = 3; }},
      {"digests not an object", [](Json& r) { r["source_digests"] = Json::array(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json record = found();
    c.alter(record);
    EXPECT_FALSE(runTask(client->adopt(record)));
    EXPECT_FALSE(storedText());
    EXPECT_FALSE(client->requestId);
  }
}

// An existing receipt takes precedence. Adoption then answers whether the record is that same
// request, true for request-found and false for request-other, without checking the photos or
// writing.
TEST_F(OverlayAdoptTest, WithAReceiptPresentAdoptionOnlyComparesTheIds) {
  ASSERT_TRUE(runTask(client->adopt(found())));
  const std::optional<std::string> before = storedText();
  processor->log.clear();
  Json other = found();
  other["request_id"] = "request-other";
  EXPECT_FALSE(runTask(client->adopt(other)));
  EXPECT_TRUE(runTask(client->adopt(found())));
  EXPECT_EQ(storedText(), before);
  EXPECT_TRUE(processor->log.empty()) << "no project read";
}

TEST_F(OverlayAdoptTest, ARefusedWriteSaysSoAndAnAdoptedTaskIsFollowed) {
  prefs->failWrites = true;
  PendingTask<bool> refused(client->adopt(found()));
  EXPECT_EQ(failure(refused), t::kDiscoveredNotSaved);
  // The id is not set when the write fails, so the client does not claim a task that it could not
  // find again after a restart.
  EXPECT_FALSE(client->requestId);
  prefs->failWrites = false;

  // The processor holds the adopted task; following it posts nothing.
  processor->config["overlay_tasks_version"] = 1;
  auto own = makeClient();
  ASSERT_TRUE(runTask(own->adopt(found())));
  FakeOverlayProcessor::TaskState task;
  task.record = found();
  processor->tasks["request-found"] = task;
  processor->completeAfterPolls = 1;
  // Engine, model and version must repeat those of the adopted record, since the call's own checks
  // compare them with the receipt.
  Json plan = ask({.engine = 4, .model = "gemini-3.8-flash", .version = 2}, own);
  EXPECT_EQ(posts(), 0);
  EXPECT_EQ(plan["_baseline"], (Json{{"s1", {1, 0}}, {"s2", {2, 0}}}));
}

// --- Photo identities ---------------------------------------------------------------------------------

TEST_F(OverlayRequestClientTest, PhotoIdentities) {
  const std::string hex(64, 'c');
  processor->log.clear();
  // A network asset carries its digest in its name, so the identity is taken from the path and the
  // empty log shows that no call was made.
  EXPECT_EQ(runTask(client->photoIdentity("/assets/network/" + hex + ".png")), hex);
  EXPECT_TRUE(processor->log.empty()) << "no bytes read";

  // 262144 bytes is 256 KiB. Paths with and without the leading slash are both accepted and give
  // the same digest.
  QByteArray large(262144, 'z');
  large[1000] = 'q';
  processor->assets["/assets/large.png"] = large;
  EXPECT_EQ(runTask(client->photoIdentity("assets/large.png")), sha256(large));
  EXPECT_EQ(runTask(client->photoIdentity("/assets/s1.png")), sha256("photo-bytes-of-s1"));
  // The digest a read reuses belongs to the same bytes only: one byte changed under the same path
  // is another photo, and the first one back is itself again.
  QByteArray edited = large;
  edited[200000] = 'e';
  processor->assets["/assets/large.png"] = edited;
  EXPECT_EQ(runTask(client->photoIdentity("/assets/large.png")), sha256(edited));
  processor->assets["/assets/large.png"] = large;
  EXPECT_EQ(runTask(client->photoIdentity("/assets/large.png")), sha256(large));
  EXPECT_EQ(runTask(client->photoIdentity("/assets/large.png")), sha256(large));

  // These are refused from the path alone, before a call is made: parent steps, empty segments,
  // full addresses, queries, backslashes and anything outside /assets/.
  for (const char* bad : {"/assets/../config", "/assets//x.png", "http://host/assets/x.png", "/assets/x.png?y=1",
                          "/projects/p", "/assets/a\\b.png", "//evil/assets/x"}) {
    SCOPED_TRACE(bad);
    processor->log.clear();
    PendingTask<std::string> refused(client->photoIdentity(bad));
    EXPECT_EQ(failure(refused), t::kBadImagePath);
    EXPECT_TRUE(processor->log.empty());
  }
}

TEST_F(OverlayRequestClientTest, CloudPhotoIdentitiesComeFromVerifiedMetadataOnce) {
  api->workspace = "cloud:account";
  client = makeClient();
  const std::string uuid = FakeOverlayProcessor::uuidFor(1);
  processor->assets["/assets/" + uuid] = "cloud-photo";
  processor->log.clear();
  // The later calls answer from the cache, which must still hold the identity after answering.
  for (int call = 0; call < 3; ++call) EXPECT_EQ(runTask(client->photoIdentity("/assets/" + uuid)), sha256("cloud-photo"));
  // Three calls lead to one metadata read and no read of the bytes.
  EXPECT_EQ(processor->log, (std::vector<std::string>{"GET /assets/" + uuid + "/meta"}));

  const std::string other = FakeOverlayProcessor::uuidFor(2);
  processor->assets["/assets/" + other] = "x";
  // The answers are, in turn: another asset's id, a digest in capitals, no digest, and a list
  // instead of an object. Each is refused, and the client does not fall back to hashing the bytes.
  for (const Json& meta : {Json{{"id", FakeOverlayProcessor::uuidFor(3)}, {"sha256", std::string(64, 'd')}},
                           Json{{"id", other}, {"sha256", std::string(64, 'D')}}, Json{{"id", other}},
                           Json::array()}) {
    SCOPED_TRACE(meta.dump());
    processor->metaOverride[other] = meta;
    PendingTask<std::string> refused(client->photoIdentity("/assets/" + other));
    EXPECT_EQ(failure(refused), t::kCloudUnverified);
  }
  // Off the cloud the same path is hashed from its bytes.
  api->workspace = "linked:nas";
  EXPECT_EQ(runTask(makeClient()->photoIdentity("/assets/" + other)), sha256("x"));
}

// --- Scope changes mid-call ---------------------------------------------------------------------------

TEST_F(OverlayRequestClientTest, ClosingSwitchingAccountOrRepointingTheWorkspaceStopsAPollWithinOneInterval) {
  struct Case {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"closed", [this] { client->close(); }},
      {"account switch", [] { KorvelPreferenceScope::activate(QStringLiteral("b")); }},
      {"workspace re-pointed", [this] { api->workspace = "linked:other"; }},
      {"base moved without a workspace id", [this] {
         api->workspace.reset();
         api->base = "http://10.0.0.9:8787";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    runTask(client->startNew());
    auto task = start();
    clock.advance(3s);
    processEvents();
    const int before = polls();
    c.change();
    clock.advance(3s);
    processEvents();
    ASSERT_TRUE(task.done());
    EXPECT_EQ(failure(task), t::kPaused);
    EXPECT_EQ(polls(), before) << "no poll after the change";
    EXPECT_EQ(posts(), 1);
    // The workspace, base and account are put back first because the receipt key is computed from
    // the current api. Removing the receipt earlier would look under a different key and leave the
    // old one for the next case.
    api->workspace = "linked:nas";
    api->base = "http://127.0.0.1:8787";
    KorvelPreferenceScope::activate(QStringLiteral("a"));
    runTask(prefs->remove(receiptKey()));
    *processor = FakeOverlayProcessor();
  }
}

// --- Over loopback HTTP -------------------------------------------------------------------------------

class OverlayRequestClientHttpTest : public OverlayRequestClientTest {
 protected:
  // Runs the ordinary setup and then sends the api to the loopback server. Without a local store
  // the calls go over HTTP, while the same fake processor still answers them, so faults and logs
  // work as before.
  void SetUp() override {
    OverlayRequestClientTest::SetUp();
    api->localStore.reset();
    api->base = server.base();
    api->token = "token";
    client = makeClient();
  }

  // Waits in real time for the exchange, moving fake time a poll interval at a time.
  void followHttp(PendingTask<Json>& task, int intervals = 10) {
    for (int i = 0; i < intervals && !task.done(); ++i) {
      testing::spin(30);
      clock.advance(kInterval);
      task.waitDone(300);
    }
    task.waitDone();
  }
  PendingTask<Json> startHttp(Ask ask = {}, std::shared_ptr<OverlayRequestClient> with = nullptr) {
    auto on = with ? with : client;
    PendingTask<Json> task(on->suggest(ask.ids, nullptr, ask.engine, ask.model, ask.notes, ask.version, ask.recoverOnly));
    return task;
  }
  // Real time passes until the server has seen `count` calls.
  void awaitCalls(std::size_t count) {
    for (int i = 0; i < 300 && processor->log.size() < count; ++i) testing::spin(10);
  }

  testing::FakeHttpServer server{testing::overlayProcessorHandler(processor)};

 public:
  static constexpr Duration kInterval = OverlayRequestClient::kPollInterval;
};

TEST_F(OverlayRequestClientHttpTest, A404RepostsTheSameIdAndA500PostsNothing) {
  processor->failNext(FakeOverlayProcessor::kSubmit, Fault::serverError);
  auto lost = startHttp();
  ASSERT_TRUE(lost.waitDone());
  EXPECT_EQ(lost.errorAs<ApiException>()->statusCode(), 500);

  // The receipt is submitted but unconfirmed, so this second client polls first. A 500 does not
  // say whether the task exists, and the list of ids below stays at one.
  processor->failNext(FakeOverlayProcessor::kPoll, Fault::serverError);
  auto failing = startHttp({}, makeClient());
  ASSERT_TRUE(failing.waitDone());
  EXPECT_EQ(failing.errorAs<ApiException>()->statusCode(), 500);
  EXPECT_EQ(processor->requestIds, (std::vector<std::string>{"request-1"}));

  processor->completeAfterPolls = 1;
  auto reposted = startHttp({}, makeClient());  // the processor answers 404: it never took the first POST
  followHttp(reposted);
  ASSERT_TRUE(reposted.done());
  EXPECT_FALSE(reposted.failed()) << failure(reposted);
  EXPECT_EQ(processor->requestIds, (std::vector<std::string>{"request-1", "request-1"}));
}

TEST_F(OverlayRequestClientHttpTest, AResetAfterThePostWasReadKeepsTheRequestSubmitted) {
  // The server reads the POST and then resets the connection. To the client this looks like a
  // failed send, although the processor has the task.
  processor->failNext(FakeOverlayProcessor::kSubmit, Fault::reset);
  auto reset = startHttp();
  ASSERT_TRUE(reset.waitDone());
  EXPECT_TRUE(reset.failed());
  EXPECT_EQ(field(receipt(), "submitted"), true);
  EXPECT_EQ(processor->tasks.size(), 1u) << "the processor took the task";

  processor->completeAfterPolls = 1;
  processor->log.clear();
  auto again = startHttp({}, makeClient());
  followHttp(again);
  EXPECT_FALSE(again.failed()) << failure(again);
  // The poll finds the task, which settles that the first POST arrived, so no second one is made.
  // The log was cleared before the call, so the count covers this client alone.
  EXPECT_EQ(processor->count("POST /projects/p/overlays/tasks"), 0) << "followed, not posted";
  EXPECT_GE(polls(), 1);
  EXPECT_EQ(processor->requestIds, (std::vector<std::string>{"request-1"}));
}

TEST_F(OverlayRequestClientHttpTest, CloseOrAnAccountSwitchMidPollEndsTheCall) {
  for (bool switchAccount : {false, true}) {
    SCOPED_TRACE(switchAccount ? "account switch" : "close");
    auto on = makeClient();
    // Drops the receipt kept by the first pass; otherwise the second would follow it and not make
    // the five calls counted below.
    runTask(on->startNew());
    processor->tasks.clear();
    processor->log.clear();
    auto task = startHttp({}, on);
    awaitCalls(5);  // project, two photos, config, POST
    // The fifth call being logged means the POST was received, not that its reply was read. The
    // extra time lets the client reach its wait before the scope changes.
    testing::spin(30);
    ASSERT_FALSE(task.done()) << failure(task);
    if (switchAccount) KorvelPreferenceScope::activate(QStringLiteral("b"));
    else on->close();
    clock.advance(kInterval);
    ASSERT_TRUE(task.waitDone());
    EXPECT_EQ(failure(task), t::kPaused);
    EXPECT_EQ(processor->log.size(), 5u) << "no poll after the change";
    // Returns to the first account, under which the next pass has to run.
    KorvelPreferenceScope::activate(QStringLiteral("a"));
  }
}

}  // namespace
}  // namespace korvel
