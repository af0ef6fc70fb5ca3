/*
 * Runs CreationRequests between two fakes and checks what goes out and what state the wizard is
 * left in. FakeCreationHost holds the setup, errors, notices and dialog answers; FakeRequestsPort
 * plays the connection, the backend, the batch queue and the own-photo sheet. Hooks in the port
 * run in the middle of a request, which lets a test change the setup or the connection at exactly
 * that point. Fixture wires these together with a setup that is ready to send. The functions that
 * build bodies, ids and photo ideas are pure and are called directly.
 */
#include "creation/create_request.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/text_units.h"
#include "creation/generation_submissions.h"
#include "creation/photo_ideas.h"
#include "creation/scene_table.h"
#include "fake_creation_host.h"
#include "support/async.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::FakeCreationHost;
using testing::runTask;

// The outside of the create: a connection that a test can switch, a recording POST with replies
// by path, the composition check's bodies, the batch queue's adds and the own-photo sheet.
class FakeRequestsPort final : public CreationRequestsPort {
 public:
  // Returns the triple as it is now, so a change made by a hook is seen the next time the code
  // under test asks.
  ConnectionTriple connection() const override { return triple; }
  OwnPhotoIdentity ownPhotoIdentity() const override { return OwnPhotoIdentity{triple.workspace, nullptr, triple.base, false}; }
  bool compositionV2() const override { return v2; }
  Task<> ensureCompositionSupport(Json body) override {
    // Recorded before the hook runs. The check always passes here; its use is to give a test a
    // moment between the start of a create and its POST.
    checked.push_back(body);
    if (duringCheck) duringCheck();
    co_return;
  }
  Task<Json> post(std::string path, Json body) override {
    // Recorded before the hook and the lookup, so a POST that fails is counted too. The planning
    // tests expect two posts even when the second one never gets a reply.
    posts.push_back({path, body});
    if (duringPost) duringPost();
    auto it = replies.find(path);
    // A path without a prepared reply acts as an unreachable backend. Tests simulate a network
    // failure by leaving the reply out.
    if (it == replies.end()) throw ApiException("Cannot reach the backend.");
    Json reply = it->second;
    co_return reply;
  }
  void recordProjectMilestones(const Json& project) override { milestones.push_back(project); }
  Task<> addBatch(Json body, QString name) override {
    // Thrown before the add is recorded, so added holds accepted batches only.
    if (!refusal.isEmpty()) throw ApiException(utf8(refusal));
    added.push_back({body, name});
    co_return;
  }
  Task<std::optional<Json>> importOwnPhotos(Json, Json setup, std::function<bool()> unchanged) override {
    sheetSetups.push_back(setup);
    // Stands for what the user does while the sheet is open, so it must run before unchanged() is
    // asked.
    if (whileSheetOpen) whileSheetOpen();
    sheetSawUnchanged = unchanged();
    // Returned whatever unchanged() said. Dropping the project of a stale sheet is therefore left
    // to CreationRequests, and that is what the test checks.
    co_return sheetProject;
  }
  void requestNetworkSync() override { ++syncs; }
  GenerationSubmissions* ledger() override { return ledgerValue; }

  ConnectionTriple triple{"http://127.0.0.1:8787", std::nullopt, std::string("cloud:acct")};
  bool v2 = false;
  // Empty by default and tested before each call, because calling an empty std::function throws.
  std::function<void()> duringCheck, whileSheetOpen, duringPost;
  std::vector<Json> checked, milestones;
  std::vector<std::pair<std::string, Json>> posts;
  std::map<std::string, Json> replies;
  QString refusal;
  std::vector<std::pair<Json, QString>> added;
  std::vector<Json> sheetSetups;
  std::optional<Json> sheetProject;
  bool sheetSawUnchanged = false;
  int syncs = 0;
  // Not owned. A test that uses the queue puts its own ledger here.
  GenerationSubmissions* ledgerValue = nullptr;
};

// Starts on the plan stage with a confirmed product, a variant and one shot, so createProject can
// be called at once and a test states just what differs.
struct Fixture {
  Fixture() {
    host.s.product = Json{{"id", "p-1"}, {"title", "Canvas tote"}};
    host.s.variant = QStringLiteral("v-2");
    host.s.confirmed = true;
    host.s.stage = kPlanStage;
    host.h.place.dashboard = false;
    // A known value, so a test can tell an id that was kept from one that was newly drawn.
    host.s.createId = QStringLiteral("first-id");
    host.s.shots = Json::array({Json{{"title", "A"}, {"prompt", "a"}}});
    // Hands over pointers to members of this fixture, so it must not be copied or moved
    // afterwards.
    requests.attach(&host, &host.draft, &host.starts, &port);
  }
  FakeCreationHost host;
  FakeRequestsPort port;
  // Declared after host and port and so destroyed before them, which keeps its pointers valid for
  // its whole life.
  CreationRequests requests;
};

Json mapOf(const std::string& text) { return parseJson(text).value(); }

// The scope is the text of the body last sent. If the new body matches it, the old id is used
// again, so a resend is recognizable as the same request. The 2.0 version field may be the one
// difference: then the earlier body is sent again unchanged instead of the new one.
TEST(CaptureProjectCreation, ReusesTheIdExactlyWhileTheSetupIsUnchanged) {
  CreationSetup s;
  s.product = Json{{"id", "p-1"}};
  const Json plain = createBody(s, false);
  const Json versioned = createBody(s, true);
  CreationSetup other = s;
  other.style = QStringLiteral("Studio");
  const QString plainScope = qtext(orderedJsonText(plain));
  Json v3 = versioned;
  // Differs from the versioned body in the version number alone. It must still draw a new id: only
  // a version 2 field that was added or removed is overlooked.
  v3["callout_composition_version"] = 3;

  struct Case {
    const char* name;
    Json body;
    // Empty when nothing has been sent for this setup yet.
    std::optional<QString> scope;
    bool keepsId;
    // The body that must go out. It differs from the body passed in when the 2.0 switch was
    // flipped after a send: a versioned body with a plain scope goes out plain.
    Json sent;
  } cases[] = {
      {"same setup", plain, plainScope, true, plain},
      {"another style", createBody(other, false), plainScope, false, createBody(other, false)},
      {"2.0 switched on after a send", versioned, plainScope, true, plain},
      {"2.0 switched off after a send", plain, qtext(orderedJsonText(versioned)), true, versioned},
      {"scope not JSON", plain, QStringLiteral("{not json"), false, plain},
      {"scope a list", plain, QStringLiteral("[1]"), false, plain},
      {"scope of version 3", versioned, qtext(orderedJsonText(v3)), false, versioned},
      {"no scope", plain, std::nullopt, false, plain},
  };
  for (const Case& c : cases) {
    // Counts calls to the id source, to prove that a kept id does not use up a new one.
    int drawn = 0;
    const ProjectCreation r = captureProjectCreation(c.body, QStringLiteral("old-id"), c.scope, [&] {
      ++drawn;
      return QStringLiteral("new-id");
    });
    EXPECT_EQ(r.requestId, c.keepsId ? "old-id" : "new-id") << c.name;
    EXPECT_EQ(drawn, c.keepsId ? 0 : 1) << c.name;
    EXPECT_EQ(orderedJsonText(r.body), orderedJsonText(c.sent)) << c.name;
    // The new scope describes the body really sent, not the one passed in, so the next call
    // compares with what went out.
    EXPECT_EQ(r.scope, qtext(orderedJsonText(c.sent))) << c.name;
  }
}

TEST(CreateRequest, IsByteExactAndKeepsALongNumericProductId) {
  CreationSetup s;
  // Parsed from text with an id far above 2^53 (about 9.0e15), the limit up to which a double
  // holds every integer. Passing through a double at any step would change its last digits and
  // fail the comparison below.
  s.product = mapOf(R"({"id":1729384756012345678,"title":"Tote"})");
  s.variant = QStringLiteral("blue");
  s.scene = 6;
  // The outer spaces must go while the inner space and the é stay: the body carries "rainy café".
  s.customScene = QStringLiteral("  rainy café  ");
  s.sceneConstraints = QStringLiteral(" no logos ");
  s.allowHands = true;
  s.shots = Json::array({Json{{"title", "Hero"}, {"prompt", "front"}}});
  // Compared as text and not as Json, so the order of the keys is tested along with their values.
  EXPECT_EQ(orderedJsonText(createRequest(createBody(s, true), QStringLiteral("rq-12345678"))),
            R"({"request_id":"rq-12345678","callout_composition_version":2,"image_provider":"gemini",)"
            R"("product_id":1729384756012345678,"variant_id":"blue","auto_reference_views":true,"auto_scenarios":true,)"
            R"("scene":"rainy café","scene_constraints":"no logos","style":"Natural realistic photography",)"
            R"("scene_first":false,"allow_hands":true,"shots":[{"title":"Hero","prompt":"front"}]})");
  // A demo product turns auto_scenarios off in the body below, where the first body had it on.
  s.product["demo"] = true;
  // batchBody takes the id from the setup, while createRequest was given it as an argument.
  s.createId = QStringLiteral("rq-12345678");
  EXPECT_EQ(orderedJsonText(batchBody(s, false)),
            R"({"request_id":"rq-12345678","product_id":1729384756012345678,"variant_id":"blue","batch_mode":true,)"
            R"("auto_caption":true,"image_provider":"gemini","auto_reference_views":true,"auto_scenarios":false,)"
            R"("scene":"rainy café","scene_constraints":"no logos","style":"Natural realistic photography",)"
            R"("scene_first":false,"allow_hands":true,"shots":[{"title":"Hero","prompt":"front"}]})");
}

TEST(CreateProject, ARefusedDraftWriteOrAConnectionChangeSendsNothing) {
  {
    Fixture f;
    f.host.layout = true;
    // Makes the write of the draft fail. The create has to stop there, so that no request goes out
    // under an id that was not stored.
    f.host.prefs->refuse.insert("draft");
    runTask(f.requests.createProject());
    EXPECT_EQ(f.host.h.error, kDraftIdentityNotSavedText);
    EXPECT_TRUE(f.port.posts.empty());
  }
  {
    Fixture f;
    // Switches the workspace while the composition check is under way. The connection must be
    // compared again after that wait, or the project would be created in the wrong library.
    f.port.duringCheck = [&] { f.port.triple.workspace = "library:other"; };
    runTask(f.requests.createProject());
    EXPECT_EQ(f.host.h.error, kConnectionChangedText);
    EXPECT_TRUE(f.port.posts.empty());
    EXPECT_EQ(f.host.s.stage, kPlanStage) << "the setup stays";
  }
}

TEST(CreateProject, TheSameSetupResendsItsBodyUnderItsIdAfterThe20Switch) {
  Fixture f;
  // The demo flag in the reply keeps createProject from going on to plan the shots, so each create
  // makes exactly one POST and the indexes below stay simple.
  f.port.replies["/projects"] = Json{{"id", "proj-1"}, {"demo", true}};
  runTask(f.requests.createProject());
  // The first create moved the wizard on to the review, so it is put back to send the same setup
  // again.
  f.host.s.stage = kPlanStage;
  f.port.v2 = true;
  runTask(f.requests.createProject());
  ASSERT_EQ(f.port.posts.size(), 2u);
  // Covers the request id too, since it is part of the body.
  EXPECT_EQ(f.port.posts[0].second, f.port.posts[1].second);
  EXPECT_FALSE(f.port.posts[1].second.contains("callout_composition_version"));
  EXPECT_FALSE(f.port.checked[1].contains("callout_composition_version")) << "no 2.0 check is due";

  // A changed style draws a new id.
  f.host.s.stage = kPlanStage;
  f.host.s.style = QStringLiteral("Bold studio");
  runTask(f.requests.createProject());
  EXPECT_NE(text(f.port.posts[2].second, "request_id"), text(f.port.posts[0].second, "request_id"));
}

TEST(CreateProject, ADemoReplyIsSavedWithoutPlanning) {
  Fixture f;
  // The product flag and the reply flag do different jobs: this one switches auto_scenarios off in
  // the body, the one in the reply skips the planning call.
  f.host.s.product["demo"] = true;
  f.port.replies["/projects"] = Json{{"id", "demo-1"}, {"demo", true}};
  runTask(f.requests.createProject());
  EXPECT_FALSE(truth(f.port.posts[0].second, "auto_scenarios"));
  EXPECT_EQ(f.host.s.stage, kReviewStage);
  EXPECT_EQ(text(f.host.s.project, "id"), "demo-1");
  EXPECT_EQ(f.host.notices, std::vector<QString>{kDemoSavedText});
  // Only the create itself; a planning call would have been a second POST.
  EXPECT_EQ(f.port.posts.size(), 1u);
  EXPECT_EQ(f.port.milestones.size(), 1u);
}

// Once a project without the demo flag is created, a second POST asks for the shot plan. The rows
// cover how that call can end, and in all of them the project itself stays open.
TEST(CreateProject, PlanningOutcomes) {
  struct Case {
    const char* name;
    std::optional<Json> planReply;  // none: the network fails
    // Served by the host as a GET, not by the port. It is needed only when the planning POST fails
    // and the project has to be read again.
    std::optional<Json> reread;
    QString error;
    std::string shownStatus;
  } cases[] = {
      {"failed without error", Json{{"id", "p9"}, {"scenario_plan", {{"status", "failed"}}}}, std::nullopt,
       kPlanNeedsAttentionText, "failed"},
      {"failed with its error", Json{{"id", "p9"}, {"scenario_plan", {{"status", "failed"}, {"error", "Too dark."}}}},
       std::nullopt, QStringLiteral("Too dark."), "failed"},
      {"network failure re-reads", std::nullopt, Json{{"id", "p9"}, {"scenario_plan", {{"status", "queued"}}}},
       QStringLiteral("Cannot reach the backend."), "queued"},
      {"complete", Json{{"id", "p9"}, {"scenario_plan", {{"status", "complete"}}}}, std::nullopt, QString(), "complete"},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.port.replies["/projects"] = Json{{"id", "p9"}};
    // Skipped for the network failure row, which makes the port throw for this path.
    if (c.planReply) f.port.replies["/projects/p9/scenarios/plan"] = *c.planReply;
    if (c.reread) f.host.replies["GET /projects/p9"] = *c.reread;
    runTask(f.requests.createProject());
    EXPECT_EQ(f.host.h.error, c.error) << c.name;
    // After the network failure this is the status from the new read, "queued", while the error of
    // the failed POST remains on show.
    EXPECT_EQ(text(field(f.host.s.project, "scenario_plan"), "status"), c.shownStatus) << c.name;
    // Must be cleared on failure as well, because controlReason keeps the controls locked for as
    // long as the flag is set.
    EXPECT_FALSE(f.host.s.shotPlanning) << c.name;
    ASSERT_EQ(f.port.posts.size(), 2u) << c.name;
    EXPECT_FALSE(truth(f.port.posts[1].second, "force")) << c.name;
  }
}

TEST(CreateProject, PlanningDropsAReplyForAProjectNoLongerOpen) {
  Fixture f;
  f.host.s.project = Json{{"id", "p9"}};
  f.host.s.stage = kReviewStage;
  // The read would succeed, and its "fresh" mark would show if the result were wrongly put in
  // place of the other project.
  f.host.replies["GET /projects/p9"] = Json{{"id", "p9"}, {"fresh", true}};
  // The network fails after the user opened another project: nothing is replaced.
  f.port.duringPost = [&] { f.host.s.project = Json{{"id", "other"}}; };
  runTask(f.requests.planScenarios(true));
  EXPECT_EQ(f.host.h.error, QStringLiteral("Cannot reach the backend."));
  EXPECT_EQ(text(f.host.s.project, "id"), "other");
  EXPECT_FALSE(f.host.s.shotPlanning);

  // Each plan call carries its own id.
  f.port.duringPost = nullptr;
  // With p9 open again the POST still fails, but now the project that was read belongs to the open
  // one and is applied.
  f.host.s.project = Json{{"id", "p9"}};
  runTask(f.requests.planScenarios(false));
  EXPECT_TRUE(truth(f.host.s.project, "fresh"));
  ASSERT_EQ(f.port.posts.size(), 2u);
  EXPECT_NE(f.port.posts[0].second["request_id"], f.port.posts[1].second["request_id"]);
  EXPECT_TRUE(truth(f.port.posts[0].second, "force"));
  EXPECT_FALSE(truth(f.port.posts[1].second, "force"));
}

TEST(CreateProject, AReplyThatIsNoMapFailsAndKeepsTheSetup) {
  Fixture f;
  // Valid JSON but not an object, so it has no id to open a project with.
  f.port.replies["/projects"] = Json::array({1});
  runTask(f.requests.createProject());
  EXPECT_EQ(f.host.h.error, kReplyNotMapText);
  EXPECT_EQ(f.host.s.stage, kPlanStage);
  EXPECT_TRUE(f.host.s.project.is_null());
}

TEST(BatchHandOff, DialogTextAndTheHandOff) {
  Fixture f;
  f.host.s.creatingBatch = true;
  f.host.s.count = 4;
  f.host.s.style = QStringLiteral("Bold studio");
  f.host.s.allowHands = true;
  // The lambda captures by reference and is a coroutine, so its object must outlive the run. It
  // does, because the temporary lives until runTask returns; storing the task and dropping the
  // lambda would leave dangling captures.
  runTask([&]() -> Task<> {
    // Runs up to the open dialog before it returns, which is why the flag and the question can be
    // checked before anything is awaited.
    auto running = f.requests.createProject();
    EXPECT_TRUE(f.host.h.submittingBatch);
    EXPECT_EQ(f.host.questions.size(), 1u);
    // Answer 1 confirms the dialog; the tests below use 0 to decline it.
    f.host.answer.complete(1);
    co_await std::move(running);
  }());
  ASSERT_EQ(f.host.questions.size(), 1u);
  EXPECT_EQ(f.host.questions[0].title, QStringLiteral("Queue this slideshow?"));
  // The 4 in "4 photos" and "up to 4 image requests" is the count set above; the setup holds just
  // one shot.
  EXPECT_EQ(f.host.questions[0].text,
            QStringLiteral("Canvas tote\n4 photos · ") + sceneLabel(0) + QStringLiteral("\n\nThis authorizes reference inspection, one "
                           "shot-planning request and up to 4 image requests with gemini, then one title-and-"
                           "description request when the photos finish. Your project request limit still applies."
                           "\n\nYou can prepare another slideshow while this one runs. Review the finished images "
                           "before choosing to plan text & arrows. On-screen text is not requested automatically."));
  ASSERT_EQ(f.port.added.size(), 1u);
  EXPECT_EQ(text(f.port.added[0].first, "request_id"), "first-id");
  EXPECT_EQ(f.port.added[0].second, QStringLiteral("Canvas tote"));
  // The wizard starts over for the next product and keeps the creative settings.
  EXPECT_TRUE(f.host.s.product.is_null());
  EXPECT_FALSE(f.host.s.creatingBatch);
  EXPECT_FALSE(f.host.h.submittingBatch);
  EXPECT_EQ(f.host.s.stage, kSceneStage);
  EXPECT_TRUE(f.host.h.place.dashboard && f.host.h.place.batchSection);
  // The id and the scope must both be renewed, or the next product could go out under the identity
  // of the batch just queued.
  EXPECT_NE(f.host.s.createId, QStringLiteral("first-id"));
  EXPECT_FALSE(f.host.s.createScope);
  EXPECT_EQ(f.host.s.style, QStringLiteral("Bold studio"));
  EXPECT_TRUE(f.host.s.allowHands);
  EXPECT_EQ(f.host.s.count, 4);
  // The stored batch flag has to follow the one in memory, or a restored draft would return to
  // batch mode.
  EXPECT_EQ(f.host.prefs->values.value("draft_batch_mode"), QVariant(false));

  CreationSetup demo = f.host.s;
  demo.product = Json{{"id", "d"}, {"title", "Demo"}, {"demo", true}};
  EXPECT_TRUE(batchDialogText(demo, batchBody(demo, false)).contains("This demo uses free local illustrations."));
}

TEST(BatchHandOff, RefusalsAndASwitchWhileTheDialogIsOpenQueueNothing) {
  {
    Fixture f;
    f.host.s.creatingBatch = true;
    runTask([&]() -> Task<> {
      auto running = f.requests.createProject();
      // Changes the address while the workspace stays the same, so either part alone counts as
      // another connection. The user then confirms, and still nothing may be queued.
      f.port.triple.base = "https://elsewhere:8787";
      f.host.answer.complete(1);
      co_await std::move(running);
    }());
    EXPECT_EQ(f.host.h.error, kConnectionChangedText);
    EXPECT_TRUE(f.port.added.empty());
    EXPECT_FALSE(f.host.s.product.is_null());
  }
  {
    Fixture f;
    f.host.s.creatingBatch = true;
    f.port.refusal = QStringLiteral("This saved batch identity has different settings. Keep the existing setup and "
                                    "start a new batch.");
    // Answered before the dialog opens, so the whole create can run in a single call.
    f.host.answer.complete(1);
    runTask(f.requests.createProject());
    EXPECT_EQ(f.host.h.error, f.port.refusal);
    EXPECT_EQ(f.host.s.createId, QStringLiteral("first-id")) << "a retry is the same entry";
    EXPECT_TRUE(f.host.s.creatingBatch);
  }
  {
    Fixture f;
    f.host.s.creatingBatch = true;
    f.host.answer.complete(0);
    runTask(f.requests.createProject());
    EXPECT_TRUE(f.port.added.empty());
    // Declining is a normal choice and must not leave an error behind.
    EXPECT_TRUE(f.host.h.error.isEmpty());
  }
}

TEST(OwnPhotos, AppliesOnlyAnUnchangedSetup) {
  {
    Fixture f;
    f.port.sheetProject = Json{{"id", "own-1"}};
    // Set to show both sides: the sheet still receives batch_mode in its setup, and applying the
    // project then ends the batch.
    f.host.s.creatingBatch = true;
    runTask(f.requests.useOwnPhotos());
    EXPECT_TRUE(f.port.sheetSawUnchanged);
    EXPECT_EQ(text(f.host.s.project, "id"), "own-1");
    EXPECT_EQ(f.host.s.stage, kReviewStage);
    EXPECT_FALSE(f.host.s.creatingBatch);
    EXPECT_EQ(f.port.syncs, 1);
    EXPECT_EQ(f.host.notices, std::vector<QString>{kOwnPhotosSavedText});
    EXPECT_TRUE(truth(f.port.sheetSetups[0], "batch_mode"));
    EXPECT_FALSE(f.host.h.importingOwnPhotos);
  }
  {
    Fixture f;
    f.port.sheetProject = Json{{"id", "own-1"}};
    // A different variant chosen while the sheet is open makes the result stale: the project is
    // dropped without a notice.
    f.port.whileSheetOpen = [&] { f.host.s.variant = QStringLiteral("v-3"); };
    runTask(f.requests.useOwnPhotos());
    EXPECT_TRUE(f.host.s.project.is_null());
    EXPECT_TRUE(f.host.notices.empty());
  }
  {
    Fixture f;
    // An unconfirmed product ends the call before the sheet opens, so not even a setup is
    // recorded.
    f.host.s.confirmed = false;
    runTask(f.requests.useOwnPhotos());
    EXPECT_TRUE(f.port.sheetSetups.empty());
  }
}

TEST(QueueStep, KeepsItsRequestIdUntilTheSelectionChanges) {
  Fixture f;
  f.host.s.project = Json{{"id", "p1"}, {"slides", Json::array()}};
  auto api = KorvelApi::create();
  std::vector<Json> sent;
  bool reachable = false;
  // Replaces the network of a real KorvelApi. It reads reachable by reference, so flipping the
  // variable later changes how the next request ends.
  api->requestHook = [&](std::string, std::string path, std::optional<KorvelQuery>, Json body) -> Task<Json> {
    // Kept before the throw, so the failed attempt can be compared with its resend.
    sent.push_back(body);
    if (!reachable) throw ApiException("Cannot reach the backend.");
    co_return Json{{"id", "p1"}, {"answered", path}};
  };
  auto prefs = f.host.prefs;
  GenerationSubmissions ledger(api, [prefs] { return prefs; });
  f.port.ledgerValue = &ledger;

  runTask(f.requests.queue({"s1"}));
  EXPECT_EQ(f.host.h.error, QStringLiteral("Cannot reach the backend."));
  ASSERT_TRUE(f.host.s.imageRequestId);
  // Copied out now, because the id is cleared from the setup once the resend succeeds.
  const QString first = *f.host.s.imageRequestId;

  reachable = true;
  runTask(f.requests.queue({"s1"}));
  ASSERT_EQ(sent.size(), 2u);
  // The resend must match in full, id included, so that both attempts count as one request.
  EXPECT_EQ(sent[0], sent[1]);
  EXPECT_EQ(qtext(text(sent[1], "request_id")), first);
  // The hook puts the path into its reply, which proves both where the request went and that the
  // reply became the open project.
  EXPECT_EQ(text(f.host.s.project, "answered"), "/projects/p1/generate");
  EXPECT_FALSE(f.host.s.imageRequestId);
  EXPECT_EQ(f.host.labels.back(), QStringLiteral("Starting image generation…"));

  // A request left unconfirmed holds back another selection of the same project.
  reachable = false;
  runTask(f.requests.queue({"s2"}, Json{{"lighting", "warmer"}}, QStringLiteral("600 ml")));
  // The id is newly drawn and cannot be known in advance, so it is taken from the body itself; all
  // the other fields are compared with fixed values.
  EXPECT_EQ(sent.back(), (Json{{"request_id", text(sent.back(), "request_id")},
                               {"slide_ids", Json::array({"s2"})},
                               {"correction", {{"lighting", "warmer"}}},
                               {"product_facts", "600 ml"}}));
  reachable = true;
  // The backend can be reached again, yet s3 is refused before sending, because the outcome of s2
  // is still open. The three requests are two for s1 and one for s2.
  runTask(f.requests.queue({"s3"}));
  EXPECT_EQ(f.host.h.error, kLedgerUnconfirmedText);
  EXPECT_EQ(sent.size(), 3u);
}

TEST(PhotoIdeas, TakeBeatsThreeTwoAndSix) {
  const Json ideas = additionalPhotoIdeas(std::nullopt, true);
  ASSERT_EQ(ideas.size(), 3u);
  EXPECT_EQ(text(ideas[0], "title"), "Another side");
  EXPECT_EQ(text(ideas[1], "title"), "In the routine");
  EXPECT_EQ(text(ideas[2], "title"), "A different moment");
  // rfind with start 0 can match only at the beginning, so a result of 0 means that the prompt
  // starts with this text.
  EXPECT_EQ(text(ideas[0], "prompt").rfind("Add a fresh view of the same selected product: ", 0), 0u);
  // An unknown scene name falls back to the same ideas as no scene at all.
  EXPECT_EQ(additionalPhotoIdeas(std::string("No such scene"), true), ideas);
}

}  // namespace
}  // namespace korvel
