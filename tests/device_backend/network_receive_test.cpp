/*
 * Pushes variations of one valid project body at the receiver and checks both the reply and the
 * record left behind. SetUp builds that body and uploads its images, so a test starts with the
 * images on the receiver but no project there. Tests then clone the body, change the copy and push
 * it, or first plant local copies, deletion records or journal entries for the push to collide
 * with. Commit gates let a test count, fail or suspend the receiver's writes in the middle of a
 * push. Between them the tests cover refusal, creation, replacement, merging, conflict copies and
 * the per-device request ledger.
 */
#include "device_backend/network_fixture.h"

#include "base/canonical_json.h"
#include "base/completer.h"
#include "base/file_system_exception.h"

#include <functional>

namespace korvel {
namespace {

using testing::PendingTask;
using testing::pngBytes;
using testing::runTask;

class NetworkReceiveTest : public testing::NetworkFixture {
 protected:
  // Walks the original while erasing from the clone, so the iterator stays valid. Used to compare
  // records by project content when the sync annotations may differ.
  static Json withoutNetwork(const Json& record) {
    Json copy = cloneKorvelValue(record);
    for (auto it = record.begin(); it != record.end(); ++it)
      if (isNetworkAnnotation(it.key())) copy.erase(it.key());
    return copy;
  }
  void SetUp() override {
    storeProject(*sender, "p1");
    body = pushBody(*sender, *receiver, packet(*sender, "p1"));
  }
  // The valid push body that tests start from. Most clone it before editing;
  // JournaledDraftTest::prepare changes it in place, so pushes made after prepare carry its
  // changes.
  Json body;

  // The id a first push gets on the receiver. It depends on the origin alone, so later revisions
  // of the same project lead to the same id.
  std::string networkId(const std::string& origin) const { return "network-" + sha256Hex(origin).substr(0, 24); }

  // Commits of the receiver, counted.
  int countCommits() {
    // The total is read through commitCount, not the return value. The gate shares ownership of
    // the counter, and each call starts a new one at zero.
    auto count = std::make_shared<int>(0);
    commitCount = count;
    MobileKorvelProbe::gateCommits(*receiver, [count]() -> Task<> {
      ++*count;
      co_return;
    });
    return 0;
  }
  std::shared_ptr<int> commitCount;

  // The body of a later revision of the sender's project that descends from `parent`.
  Json descendant(const std::function<void(Json& project)>& edit, const std::string& parent) {
    // The edit must come before the revision is computed, since the revision is derived from the
    // edited project. Only `base_revision` names the parent; `ancestors` stays as it was in the
    // body.
    Json next = cloneKorvelValue(body);
    edit(next["project"]);
    next["revision"] = projectRevision(next["project"]);
    next["base_revision"] = parent;
    return next;
  }
};

// The number in a case name is the position of the check it should trip. Each case breaks one rule
// in an otherwise valid body, so the message shows which check answered.
TEST_F(NetworkReceiveTest, PacketChecksRunInOrderAndWriteNothing) {
  const std::string metadata = "Invalid shared project metadata.";
  // This hook throws for whatever project it sees, and the message tells whether `saved_plan` was
  // true at that moment. Case 16 expects "Plan refused." without setting the field itself. Case 15
  // gets the slide id message instead, which shows that slide ids are checked before the hook
  // runs.
  receiver->scenarioPlanCheck = [](const Json& project) {
    if (field(project, "saved_plan") != true) throw ApiException("Plan not saved.");
    throw ApiException("Plan refused.");
  };
  // The loop makes thirteen entries, the number its case needs to be refused. They repeat an image
  // the body already maps, so no missing file is involved.
  Json twelve = Json::array();
  for (int i = 0; i < 13; ++i) twelve.push_back("assets/p1/ref.png");
  Json candidates = Json::array();
  for (int i = 0; i < 25; ++i) candidates.push_back({{"path", "assets/p1/ref.png"}});
  Json reviews = Json::array();
  for (int i = 0; i < 201; ++i) reviews.push_back({"a", "b"});
  // The shot names s1, the slide storeProject creates, so this plan gets past the slide id check
  // of case 15 and reaches the hook.
  const Json completePlan = {{"status", "complete"}, {"shots", {{{"slide_id", "s1"}}}}};

  using Edit = std::function<void(Json& body, Json& project)>;
  struct Case {
    const char* name;
    Edit edit;
    std::string message;
    // Empty means the refusal carries no status code. Of these cases only the deletion record
    // expects one, 409.
    std::optional<int> status = std::nullopt;
  };
  const Case cases[] = {
      {"1 name", [](Json&, Json& p) { p["name"] = 5; }, metadata},
      {"2 thirteen references", [&](Json&, Json& p) { p["references"] = twelve; }, metadata},
      {"2 no slides", [](Json&, Json& p) { p["slides"] = Json::array(); }, metadata},
      {"2 variant", [](Json&, Json& p) { p["variant"] = "Blue"; }, metadata},
      {"2 not a map", [](Json&, Json& p) { p = Json::array(); }, metadata},
      {"3 candidates", [&](Json&, Json& p) { p["reference_candidates"] = candidates; },
       "Invalid shared reference inspection metadata."},
      {"3 view without path", [](Json&, Json& p) { p["reference_views"] = {{{"role", "side"}}}; },
       "Invalid shared reference inspection metadata."},
      {"4 photo source", [](Json&, Json& p) { p["photo_source"] = "scanned"; }, "Invalid shared photo source."},
      {"5 approvals", [&](Json&, Json& p) { p["batch_review"] = reviews; }, "Invalid shared image approval."},
      {"5 three texts", [](Json&, Json& p) { p["batch_review"] = {{"a", "b", "c"}}; }, "Invalid shared image approval."},
      {"5 a number", [](Json&, Json& p) { p["batch_review"] = {{"a", 1}}; }, "Invalid shared image approval."},
      {"6 scene", [](Json&, Json& p) { p["scene_constraints"] = std::string(501, 's'); }, "Invalid shared scene details."},
      {"7 zero", [](Json&, Json& p) { p["max_image_requests"] = 0; }, "Invalid shared generation limit."},
      {"7 over", [](Json&, Json& p) { p["max_image_requests"] = 501; }, "Invalid shared generation limit."},
      {"8 null caption", [](Json&, Json& p) { p["auto_caption"] = nullptr; }, "Invalid shared caption preference."},
      {"9 quality", [](Json&, Json& p) { p["quality_review"] = "done"; }, "Invalid shared project task metadata."},
      {"10 provider", [](Json&, Json& p) { p["image_provider"] = "other"; }, "Choose Gemini for image generation."},
      {"11 composition", [](Json&, Json& p) { p["callout_composition_version"] = 1; },
       "Invalid shared photo composition version."},
      {"12 hands", [](Json&, Json& p) { p["allow_hands"] = "yes"; }, "Invalid shared hands preference."},
      {"13 overlay", [](Json&, Json& p) { p["slides"][0]["overlay"] = {{"version", 7}}; },
       "Shared text overlays are invalid."},
      {"14 planning", [](Json&, Json& p) { p["auto_scenarios"] = 1; }, "Invalid shared scenario planning metadata."},
      {"15 slide ids", [](Json&, Json& p) { p["scenario_plan"] = {{"status", "complete"}, {"shots", {{{"slide_id", "x"}}}}}; },
       "Invalid shared scenario slide IDs."},
      {"16 plan", [&](Json&, Json& p) { p["scenario_plan"] = completePlan; }, "Plan refused."},
      {"17 unmapped", [](Json& b, Json&) { b["assets"].erase("assets/p1/ref.png"); },
       "A shared image is incomplete. Existing projects were kept."},
      {"17 not stored", [](Json& b, Json&) { b["assets"]["assets/p1/ref.png"] = "assets/network/" + std::string(64, 'c') + ".png"; },
       "A shared image is incomplete. Existing projects were kept."},
      {"17 not content-addressed", [](Json& b, Json&) { b["assets"]["assets/p1/ref.png"] = "assets/p1/ref.png"; },
       "A shared image is incomplete. Existing projects were kept."},
      {"18 completion", [](Json&, Json& p) { p["task_completion"] = {{"work_ids", "w"}}; },
       "Invalid shared task completion."},
      {"19 deletion", [this](Json& b, Json&) { receiver->state["deletions"] = {{"d1", {{"origin", b["origin"]}}}}; },
       "Project has a deletion record; restore explicitly before importing it.", 409},
      {"20 revision", [](Json& b, Json&) { b["revision"] = "ABC"; }, "Invalid shared project revision."},
      {"20 origin", [](Json& b, Json&) { b["origin"] = std::string(257, 'o'); }, "Invalid shared project revision."},
      {"origin not text", [](Json& b, Json&) { b["origin"] = 5; }, "Invalid shared project revision."},
      {"device name", [](Json& b, Json&) { b["source_name"] = "a\x07"; }, metadata},
      {"ledger", [](Json& b, Json&) { b["usage"] = {{"short", 1}}; }, "Invalid shared image request ledger."},
      {"parent", [](Json& b, Json&) { b["base_revision"] = "x"; }, "Invalid shared parent revision."},
      {"ancestry", [](Json& b, Json&) { b["ancestors"] = {"x"}; }, "Invalid shared revision ancestry."},
      {"execution", [](Json& b, Json&) { b["execution"] = {{"id", "short"}, {"name", "Mac"}}; },
       "Invalid shared execution identity."},
  };
  const std::string before = receiverProjects();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh clone for each case keeps one edit from leaking into the next. The second argument
    // below refers into the first, so an edit that replaces the project, as "2 not a map" does,
    // changes the body that is pushed.
    Json edited = cloneKorvelValue(body);
    c.edit(edited, edited["project"]);
    const auto refused = refusal([&] { push(*receiver, edited); });
    // Case 19 plants its deletion record in the receiver's state, not in the body. Left there, it
    // would still cover this origin when the following cases push it.
    receiver->state.erase("deletions");
    // Must be ASSERT: the lines below dereference the result, which is empty if the push was
    // accepted.
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->first, c.message);
    EXPECT_EQ(refused->second, c.status);
    EXPECT_EQ(receiverProjects(), before);
  }
  // The values next to the limits pass.
  receiver->scenarioPlanCheck = nullptr;
  // A limit of 500 passes where 501 was refused, and a null `expansion` passes where a null
  // `auto_caption` was refused.
  for (const Edit& edit : std::vector<Edit>{[](Json&, Json& p) { p["max_image_requests"] = 500; },
                                            [](Json&, Json& p) { p["expansion"] = nullptr; }}) {
    Json edited = cloneKorvelValue(body);
    edit(edited, edited["project"]);
    EXPECT_EQ(push(*receiver, edited)["unchanged"], false);
    // Both edits keep the body's origin and revision. With the first copy still present, the
    // second push would count as a repeat and answer `unchanged` true.
    receiver->removeProject(networkId(text(body, "origin")));
  }
}

TEST_F(NetworkReceiveTest, TheFirstPushCreatesTheCopyAndTheSameAgainWritesNothing) {
  const Json first = push(*receiver, body);
  const std::string id = networkId(text(body, "origin"));
  EXPECT_EQ(first, (Json{{"id", id}, {"unchanged", false}}));
  const Json& stored = receiver->project(id);
  // Image paths are rewritten on arrival: the copy refers to the receiver's stored files, not to
  // the sender's paths.
  EXPECT_EQ(stored["references"][0], body["assets"]["assets/p1/ref.png"]);
  EXPECT_EQ(stored["slides"][0]["asset"], body["assets"]["assets/p1/s1.png"]);
  EXPECT_EQ(stored["_network_origin"], body["origin"]);
  EXPECT_EQ(stored["_network_revision"], body["revision"]);
  // The hash records the content as received. While it equals the record's current revision
  // nothing was edited locally; the field edit test below relies on the two differing.
  EXPECT_EQ(stored["_network_received_hash"], projectRevision(stored));
  // storeProject sets this on the sender's project, and it must not reach the copy.
  EXPECT_FALSE(stored.contains("phone_owned"));
  EXPECT_TRUE(stored["_network_field_base"].is_object());

  // Waits for the first push to be written out before counting starts; a commit still under way
  // could otherwise be charged to the repeated push.
  runTask(MobileKorvelProbe::awaitDurable(*receiver));
  countCommits();
  const std::string before = receiverProjects();
  EXPECT_EQ(push(*receiver, body), (Json{{"id", id}, {"unchanged", true}}));
  EXPECT_EQ(receiverProjects(), before);
  EXPECT_EQ(*commitCount, 0);

  // A revision the copy already went past is superseded.
  const std::string old(64, 'a');
  // Listing the old revision as an ancestor makes the copy newer than the push below. The
  // different name shows that the superseded content was dropped and not merged.
  receiver->project(id)["_network_ancestors"] = {old};
  Json earlier = cloneKorvelValue(body);
  earlier["revision"] = old;
  earlier["project"]["name"] = "Older";
  EXPECT_EQ(push(*receiver, earlier), (Json{{"id", id}, {"unchanged", true}, {"superseded", true}}));
  EXPECT_NE(receiver->project(id)["name"], "Older");
}

TEST_F(NetworkReceiveTest, ADescendantReplacesTheCopyUnderItsIdAndAFailedCommitPutsItBack) {
  const std::string id = text(push(*receiver, body), "id");
  const std::string r1 = text(body, "revision");
  const Json next = descendant([](Json& p) { p["name"] = "Renamed"; }, r1);

  // The store refuses the write: the previous record is kept in memory.
  const Json before = cloneKorvelValue(receiver->project(id));
  // The co_return after the throw is never reached, but it makes the lambda a coroutine, so the
  // exception travels through the task as a failed write would.
  MobileKorvelProbe::gateCommits(*receiver, []() -> Task<> {
    throw FileSystemException("disk full");
    co_return;
  });
  EXPECT_ANY_THROW(push(*receiver, next));
  // Compares the whole record, sync annotations included, so a half-applied replacement would show
  // up.
  EXPECT_EQ(receiver->project(id), before);
  // With the gate gone the same body is pushed again and must succeed, which shows that the failed
  // attempt did not leave the revision marked as received.
  MobileKorvelProbe::gateCommits(*receiver, nullptr);

  EXPECT_EQ(push(*receiver, next), (Json{{"id", id}, {"unchanged", false}}));
  const Json& stored = receiver->project(id);
  EXPECT_EQ(stored["name"], "Renamed");
  EXPECT_EQ(stored["_network_revision"], next["revision"]);
  // The revision that was replaced becomes the copy's only ancestor.
  EXPECT_EQ(stored["_network_ancestors"], Json{r1});
}

TEST_F(NetworkReceiveTest, AFailedFirstCommitLeavesNoCopy) {
  MobileKorvelProbe::gateCommits(*receiver, []() -> Task<> {
    throw FileSystemException("disk full");
    co_return;
  });
  EXPECT_ANY_THROW(push(*receiver, body));
  // There is no earlier record to put back here, so undoing the push means removing the new one.
  EXPECT_EQ(receiver->section(device_section::kProjects).size(), 0u);
}

TEST_F(NetworkReceiveTest, TwoUnmergeableCopiesGetAThirdMarkedAsAConflict) {
  const std::string origin = text(body, "origin");
  const std::string id = networkId(origin);
  // Both copies share the origin but hold revisions 1... and 2..., while the push names 9... as
  // its parent, so it descends from neither. "Mine" already occupies the id a first push would
  // take.
  for (const auto& [localId, name, rev] : {std::tuple{id, "Mine", std::string(64, '1')},
                                          std::tuple{std::string("other"), "Theirs", std::string(64, '2')}}) {
    Json copy = cloneKorvelValue(body["project"]);
    copy["id"] = localId;
    copy["name"] = name;
    copy["_network_origin"] = origin;
    copy["_network_revision"] = rev;
    receiver->storeProject(localId, std::move(copy));
  }
  const Json next = descendant([](Json& p) { p["name"] = "Pushed"; }, std::string(64, '9'));
  const Json reply = push(*receiver, next);
  // The conflict copy's id is the usual network id, a dash and the first 12 characters of the
  // pushed revision, so it cannot land on either existing copy.
  const std::string third = id + "-" + text(next, "revision").substr(0, 12);
  EXPECT_EQ(reply, (Json{{"id", third}, {"unchanged", false}}));
  EXPECT_EQ(receiver->project(third)["_network_conflict"], true);
  EXPECT_EQ(receiver->project(id)["name"], "Mine");
  EXPECT_EQ(receiver->project("other")["name"], "Theirs");
}

// A running state only makes sense while some other device is doing the work. With no executing
// device, or with the receiver itself named, the slide, caption and expansion are all turned to
// failed, and the slide's approval is withdrawn.
TEST_F(NetworkReceiveTest, WorkRunningElsewhereIsClosedUnlessAnotherDeviceRunsIt) {
  const std::string closed =
      "The generation job stays on its original device. Check that result before starting another paid request.";
  struct Case {
    const char* name;
    Json execution;
    bool keptRunning;
  };
  const Case cases[] = {
      {"no executing device", nullptr, false},
      {"another device", {{"id", "studio-mac-01"}, {"name", "Studio Mac"}}, true},
      {"our own id", {{"id", "OWN"}, {"name", "This Mac"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json running = cloneKorvelValue(body);
    running["project"]["slides"][0]["status"] = "running";
    running["project"]["slides"][0]["approved"] = true;
    running["project"]["caption_status"] = "queued";
    running["project"]["expansion"] = {{"status", "running"}};
    running["execution"] = c.execution;
    // OWN is a placeholder in the table; the receiver's real id is filled in here for the pushed
    // body only.
    if (c.execution.is_object() && c.execution["id"] == "OWN") running["execution"]["id"] = receiver->sourceId();
    const std::string id = text(push(*receiver, running), "id");
    const Json& stored = receiver->project(id);
    const Json& slide = stored["slides"][0];
    if (c.keptRunning) {
      EXPECT_EQ(slide["status"], "running");
      EXPECT_EQ(stored["_network_execution"], c.execution);
      EXPECT_EQ(stored["caption_status"], "queued");
    } else {
      EXPECT_EQ(slide["status"], "failed");
      EXPECT_EQ(slide["approved"], false);
      EXPECT_EQ(slide["error"], closed);
      EXPECT_FALSE(stored.contains("_network_execution"));
      EXPECT_EQ(stored["caption_status"], "failed");
      EXPECT_EQ(stored["expansion"]["status"], "failed");
    }
    // The cases share one origin and revision, so without removal the next push would be answered
    // as unchanged and its states never examined.
    receiver->removeProject(id);
  }
}

TEST_F(NetworkReceiveTest, ADeletionFenceStopsThePushBeforeTheCompletionMerge) {
  const std::string origin = text(body, "origin");
  Json local = cloneKorvelValue(body["project"]);
  local["_network_origin"] = origin;
  // The two sides carry different work ids, w-local and w-pushed. Had the completion merge run
  // before the deletion check, the local list would have changed despite the refusal.
  local["task_completion"] = {{"work_ids", {"w-local"}}};
  receiver->storeProject("mine", std::move(local));
  receiver->state["deletions"] = {{"d1", {{"origin", origin}}}};
  Json pushed = cloneKorvelValue(body);
  pushed["project"]["task_completion"] = {{"work_ids", {"w-pushed"}}, {"completed_work_ids", Json::array()}};
  const auto refused = refusal([&] { push(*receiver, pushed); });
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, std::make_pair(std::string("Project has a deletion record; restore explicitly before importing it."),
                                     std::optional<int>(409)));
  EXPECT_EQ(receiver->project("mine")["task_completion"], (Json{{"work_ids", {"w-local"}}}));
}

TEST_F(NetworkReceiveTest, AMetadataPushWaitsForItsImagesAndTheFullPushClearsTheFlag) {
  // The images are on their way: mapped, not yet uploaded here.
  Json early = cloneKorvelValue(body);
  const QString network = receiver->directory() + "/assets/network";
  // Deletes the files SetUp uploaded while the body still maps them. A full push is refused in
  // this state; a metadata push is accepted and marks the copy as waiting for media.
  QDir(network).removeRecursively();
  const auto refused = refusal([&] { push(*receiver, early); });
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->first, "A shared image is incomplete. Existing projects were kept.");

  const std::string id = text(push(*receiver, early, true), "id");
  EXPECT_EQ(receiver->project(id)["_network_media_pending"], true);
  // Yields the status code, 0 for a refusal without one, or a null value when nothing was thrown,
  // so only a real 409 satisfies the check below.
  const Json refusedWork = [&] {
    try {
      route(*receiver, "POST", "/projects/" + id + "/generate");
      return Json();
    } catch (const ApiException& e) {
      return Json(e.statusCode().value_or(0));
    }
  }();
  EXPECT_EQ(refusedWork, 409);

  // Called for its uploads; the returned body is not needed because `body` already maps the same
  // images.
  pushBody(*sender, *receiver, packet(*sender, "p1"));  // the images arrive
  // The revision is already known, so the reply says unchanged, yet the push still clears the
  // pending flag now that the images are present.
  EXPECT_EQ(push(*receiver, body), (Json{{"id", id}, {"unchanged", true}}));
  EXPECT_FALSE(receiver->project(id).contains("_network_media_pending"));
}

// Suspends a push inside its commit, edits the local copy during that pause and then lets the push
// go on. The receiver has to notice the change after the wait and refuse, instead of writing over
// the edit.
TEST_F(NetworkReceiveTest, AnEditDuringAWaitRefusesThePush) {
  const std::string origin = text(body, "origin");
  Json local = cloneKorvelValue(body["project"]);
  local["_network_origin"] = origin;
  local["_network_revision"] = std::string(64, '1');
  receiver->storeProject("mine", std::move(local));
  Json pushed = descendant([](Json& p) { p["name"] = "Pushed"; }, std::string(64, '9'));
  pushed["project"]["task_completion"] = {{"work_ids", {"w1"}}, {"completed_work_ids", Json::array()}};  // the completion merge commits

  Completer<void> gate;
  bool reached = false;
  // The first commit sets the flag and then waits until the test completes the gate, which holds
  // the push at a known point.
  MobileKorvelProbe::gateCommits(*receiver, [&]() -> Task<> {
    reached = true;
    Task<> waiting = gate.wait();
    co_await std::move(waiting);
  });
  // Started without being waited for, so the test keeps control while the push is suspended.
  PendingTask<Json> pushing(MobileKorvelProbe::route(*receiver, "POST", "/network/projects", pushed));
  // Runs the event loop until the commit is reached, for at most 200 rounds, so a push that never
  // commits fails the assertion below instead of hanging.
  for (int i = 0; i < 200 && !reached; ++i) testing::processEvents();
  ASSERT_TRUE(reached);
  receiver->project("mine")["name"] = "Edited meanwhile";
  gate.complete();
  ASSERT_TRUE(pushing.waitDone());
  const auto error = pushing.errorAs<ApiException>();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message(), "Project changed during sync; retry to preserve your edits.");
  EXPECT_EQ(error->statusCode(), 409);
  EXPECT_EQ(receiver->project("mine")["name"], "Edited meanwhile");
  // Still one project: the refused push did not leave a conflict copy beside the local one.
  EXPECT_EQ(receiver->section(device_section::kProjects).size(), 1u);
}

TEST_F(NetworkReceiveTest, LocalFieldEditsAreLaidOverAPushThatMergesWithThem) {
  const std::string id = text(push(*receiver, body), "id");
  // The two sides change different fields, the slide title here and the project name there, so
  // both edits can survive in one record.
  receiver->project(id)["slides"][0]["title"] = "Edited here";
  const Json next = descendant([](Json& p) { p["name"] = "Renamed there"; }, text(body, "revision"));
  EXPECT_EQ(push(*receiver, next), (Json{{"id", id}, {"unchanged", false}}));
  const Json& stored = receiver->project(id);
  EXPECT_EQ(stored["name"], "Renamed there");
  EXPECT_EQ(stored["slides"][0]["title"], "Edited here");
  // The local edit still shows as unsent.
  EXPECT_NE(stored["_network_received_hash"], projectRevision(stored));
}

class JournaledDraftTest : public NetworkReceiveTest {
 protected:
  static Json draft(const std::string& requestId, const Json& asset, int revision) {
    return {{"version", 1}, {"revision", revision}, {"base_revision", 0}, {"source_asset", asset},
            {"request_id", requestId}, {"layers", Json::array()}};
  }
  // The receiver's copy carries a draft written over the pushed one, journaled as such.
  std::string prepare(const std::string& localRequestId) {
    // The revision is recomputed after this change to keep the body consistent. Work id w1 matters
    // later: together with slide s1 it forms the request id that marks a draft as made by that
    // work.
    body["project"]["task_completion"] = {{"work_ids", {"w1"}}, {"completed_work_ids", Json::array()}};
    body["revision"] = projectRevision(body["project"]);
    const std::string id = text(push(*receiver, body), "id");
    Json& copy = receiver->project(id);
    const Json asset = copy["slides"][0]["asset"];
    // The same draft goes into both the record and the outbox entry, so the journal's `after`
    // value agrees with what the copy now holds.
    copy["slides"][0]["overlay_draft"] = draft(localRequestId, asset, 1);
    receiver->state[device_section::kEditOutbox] = {
        {"e1",
         {{"id", "e1"}, {"project_id", id}, {"field", "slide_overlay_draft"}, {"slide_id", "s1"},
          {"before", Json::object()}, {"after", {{"overlay_draft", draft(localRequestId, asset, 1)}}}}}};
    runTask(receiver->persist());
    return id;
  }
};

TEST_F(JournaledDraftTest, AnAiDraftWrittenHereSupersedesThePush) {
  // The request id is "draft-" plus the SHA-256 of work id and slide id joined by a bar, here
  // w1|s1. That ties the draft to the work listed in `task_completion`.
  const std::string id = prepare("draft-" + sha256Hex("w1|s1"));
  const Json local = cloneKorvelValue(receiver->project(id));
  Json again = cloneKorvelValue(body);
  // Neither the revision nor its parent is known to the copy, so the push is not a plain repeat or
  // a direct descendant.
  again["revision"] = std::string(64, '7');
  again["base_revision"] = std::string(64, '6');
  EXPECT_EQ(push(*receiver, again), (Json{{"id", id}, {"unchanged", true}, {"superseded", true}}));
  EXPECT_EQ(withoutNetwork(receiver->project(id)), withoutNetwork(local));
}

TEST_F(JournaledDraftTest, AHandSavedDraftDoesNot) {
  // The setup matches the test above except for this request id, which is not derived from w1 and
  // s1. The push is then stored, and the reply has no `superseded` key at all.
  const std::string id = prepare("hand-saved-1");
  Json again = cloneKorvelValue(body);
  again["revision"] = std::string(64, '7');
  again["base_revision"] = std::string(64, '6');
  const Json reply = push(*receiver, again);
  EXPECT_EQ(reply["unchanged"], false);
  EXPECT_FALSE(reply.contains("superseded"));
}

TEST_F(NetworkReceiveTest, LedgerCountsOnlyGrowAndBadLedgersAreRefused) {
  const std::string me = receiver->sourceId();
  // The id seven77, with seven characters, is refused below. This makes sure the receiver's own id
  // is long enough, so the entries using it are refused for their value and not for their key.
  ASSERT_GE(me.size(), 8u);
  Json many = Json::object();
  // Makes 129 entries, device-1000 to device-1128, each valid on its own, so only their number can
  // be at fault.
  for (int i = 0; i < 129; ++i) many["device-" + std::to_string(1000 + i)] = 1;
  for (const Json& bad : {many, Json{{"seven77", 1}}, Json{{me, 10'000'001}}, Json{{me, 1.5}}, Json{{me, -1}},
                          Json("x")}) {
    Json record = {{"id", "p"}};
    const auto refused = refusal([&] { receiver->mergeImageUsage(record, bad); });
    ASSERT_TRUE(refused) << bad.dump().substr(0, 60);
    EXPECT_EQ(refused->first, "Invalid shared image request ledger.");
  }
  Json record = {{"id", "p"}, {"_network_usage", {{me, 5}, {"other-device", 2}}}};
  // Each device keeps the higher count: this device stays at 5 against 3, other-device rises from
  // 2 to 4, and third-device is added at 10,000,000, the highest value accepted, since one more
  // was refused above.
  receiver->mergeImageUsage(record, Json{{me, 3}, {"other-device", 4}, {"third-device", 10'000'000}});
  EXPECT_EQ(record["_network_usage"], (Json{{me, 5}, {"other-device", 4}, {"third-device", 10'000'000}}));
  EXPECT_EQ(record["_network_usage_checkpoint"], 0);

  // A peer's figure for this device's own requests is not taken, neither over a local copy nor on a new one.
  receiver->mergeImageUsage(record, Json{{me, 9'999'999}, {"other-device", 6}});
  EXPECT_EQ(record["_network_usage"], (Json{{me, 5}, {"other-device", 6}, {"third-device", 10'000'000}}));
  Json fresh = {{"id", "q"}};
  receiver->mergeImageUsage(fresh, Json{{me, 9'999'999}});
  EXPECT_FALSE(fresh["_network_usage"].contains(me));
}

}  // namespace
}  // namespace korvel
