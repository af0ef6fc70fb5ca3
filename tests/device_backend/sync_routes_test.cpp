/*
 * Drives the deletion, archive, completion and edit-journal routes of two device libraries, a
 * sender and a receiver, and checks both the answers and what is left in their state. Deletion,
 * restore and completion tests send requests straight to a library and run the returned task to
 * its end, while the journal tests go through a client bound to the same library. Commits pass
 * through a replaceable gate that counts, delays or fails them, so a test can tell whether a
 * request wrote the store. Refusals are compared as a message with an optional status. The journal
 * tests start from a committed project on one side and a copy with the same origin on the other.
 */
#include "device_backend/network_fixture.h"

#include "api/korvel_api.h"
#include "base/canonical_json.h"
#include "base/completer.h"
#include "base/file_system_exception.h"
#include "device_backend/sync_routes.h"
#include "store/device_store.h"

#include <QCoreApplication>
#include <QCryptographicHash>

#include <algorithm>
#include <random>

namespace korvel {
namespace {

using testing::runTask;

// Lower-case digits matter, because the routes refuse upper-case ids and revisions. The tests use
// length 32 for record ids and 64 for revisions.
std::string hex(std::mt19937& random, std::size_t length) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < length; ++i) out.push_back(digits[random() % 16]);
  return out;
}

// Takes the pointer by value so that the suspended coroutine owns a share of the completer; a
// reference could dangle once the gate that created the task has returned.
Task<> waitFor(std::shared_ptr<Completer<void>> release) { co_await release->wait(); }

// The exception comes after the wait, which leaves the test a window to act between the change in
// memory and the failure of its commit.
Task<> failAfter(std::shared_ptr<Completer<void>> release) {
  co_await release->wait();
  throw FileSystemException("disk full");
}

// A = sender, B = receiver of the network fixture, each behind its own client.
class SyncRoutesTest : public testing::NetworkFixture {
 protected:
  // These initialisers run after the base constructor and before SetUp, so sender and receiver
  // must already be set by then.
  std::shared_ptr<KorvelApi> apiA = client(sender);
  std::shared_ptr<KorvelApi> apiB = client(receiver);
  // The fixed seed makes the ids repeat from run to run. Each test has its own fixture object, so
  // one test's draws don't shift another's.
  std::mt19937 random{30};
  // The commit gates hold references to these counters, so the counters must outlive any commit
  // that can still run.
  int commitsA = 0, commitsB = 0;

  void SetUp() override {
    countCommits(*sender, commitsA);
    countCommits(*receiver, commitsB);
  }

  // Requests made through this client act on the given library: the journal tests see their
  // effects in that library's own state and store, not at the loopback address.
  static std::shared_ptr<KorvelApi> client(std::shared_ptr<MobileKorvel> library) {
    auto api = KorvelApi::create(
        {.base = "http://127.0.0.1:9", .token = "", .fingerprint = std::nullopt, .diagnostics = nullptr});
    api->localStore = std::move(library);
    return api;
  }
  // Installing this gate also takes the place of an earlier one; tests call it again to end a run
  // of failing commits. The count goes up when the gate is called, before its task is awaited.
  static void countCommits(MobileKorvel& library, int& count) {
    std::function<Task<>()> gate = [&count]() -> Task<> {
      ++count;
      // The inner coroutine captures nothing on purpose. A lambda's captures live in the closure,
      // not in the coroutine frame, and this closure is destroyed before the task is awaited.
      return []() -> Task<> { co_return; }();
    };
    MobileKorvelProbe::gateCommits(library, gate);
  }

  // Through the library's entry, so that the journal chain applies.
  static Json call(MobileKorvel& library, const std::string& method, const std::string& path,
                   Json body = Json::object(), std::optional<KorvelQuery> query = std::nullopt) {
    // An exception from the route leaves through runTask, which is what refused and EXPECT_THROW
    // rely on.
    return runTask(library.request(method, path, std::move(body), std::move(query)));
  }
  // Returns the message and status of a refusal. The status is optional because some refusals,
  // such as an invalid completion entry, carry none.
  template <typename F>
  static std::pair<std::string, std::optional<int>> refused(F&& action) {
    auto outcome = refusal(std::forward<F>(action));
    EXPECT_TRUE(outcome) << "answered";
    // If the action answered after all, an empty pair keeps the test running without reading an
    // empty optional; the expectation above has already failed.
    return outcome ? *outcome : std::make_pair(std::string(), std::optional<int>());
  }

  // The revision is computed from the project as it is now, so a test that needs the revision of a
  // deleted project must read it before the deletion.
  std::string revisionOf(MobileKorvel& library, const std::string& id) {
    return networkSnapshot(library.project(id), library.sourceId(), "")["revision"].get<std::string>();
  }
  // Without a revision the current one is looked up, which needs the project to be present. Calls
  // that name a project already gone therefore pass a revision themselves.
  Json deleteProject(MobileKorvel& library, const std::string& id, const std::string& eventId,
                     std::optional<std::string> revision = std::nullopt) {
    return call(library, "POST", "/projects/" + id + "/delete",
                {{"request_id", eventId}, {"expected_revision", revision ? *revision : revisionOf(library, id)}});
  }
  // Each call draws a new id, so two calls with equal arguments give two distinct records. To send
  // the same record twice, keep the returned value.
  Json record(const std::string& origin, Json revisions) {
    return {{"id", hex(random, 32)}, {"origin", origin}, {"revisions", std::move(revisions)}};
  }
  // A project with no `_network_origin` gets the library's source id, a colon and its own id, for
  // example "<source>:p1"; a project that has the field is known by that value.
  std::string originOf(MobileKorvel& library, const std::string& id) {
    return networkProjectOrigin(library.project(id), library.sourceId());
  }
};

// ---- Deletion records ----

TEST_F(SyncRoutesTest, DeletionFeedPagesInIdOrderFromItsCursor) {
  // The records go straight into the section, in the random order of their ids, so a sorted reply
  // has to come from the route itself.
  Json& stored = receiver->mutableSection(device_section::kDeletions);
  std::vector<std::string> ids;
  for (int i = 0; i < 70; ++i) {
    Json r = record("o" + std::to_string(i), {hex(random, 64)});
    ids.push_back(r["id"]);
    stored[r["id"].get<std::string>()] = r;
  }
  // All ids are lower-case hex of equal length, so plain string order is the id order expected
  // from the feed.
  std::sort(ids.begin(), ids.end());
  const auto page = [&](const std::string& after) {
    std::vector<std::string> got;
    const Json reply = call(*receiver, "GET", "/network/deletions", Json::object(), KorvelQuery{{"after", after}});
    for (const Json& r : reply["events"]) got.push_back(r["id"]);
    return got;
  };
  // With 70 records the first page holds ids 0 to 63. The cursor is exclusive: asking after
  // ids[63] gives the remaining six, 64 to 69.
  EXPECT_EQ(page(""), std::vector<std::string>(ids.begin(), ids.begin() + 64));
  EXPECT_EQ(page(ids[63]), std::vector<std::string>(ids.begin() + 64, ids.end()));
  // Leaving out the query starts at the beginning, just as an empty cursor does.
  EXPECT_EQ(call(*receiver, "GET", "/network/deletions")["events"].size(), 64u);

  // The cursor's form is checked before it is used as a bound: an existing id in capitals and a
  // string that is too short are both refused.
  std::string upper = ids[0];
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  for (const std::string& bad : {upper, std::string("abc")}) {
    const auto r = refused([&] { page(bad); });
    EXPECT_EQ(r, std::make_pair(std::string("Invalid deletion cursor."), std::optional<int>(422)));
  }
}

TEST_F(SyncRoutesTest, ReceivedRecordsApplyAloneWhileABadBatchStoresNothing) {
  storeProject(*receiver, "gone");
  storeProject(*receiver, "edited");
  // A running slide marks the project as being processed, so a matching deletion is put off
  // instead of carried out.
  storeProject(*receiver, "busy", {{"slides", {{{"id", "s1"}, {"status", "running"}}}}});
  // Stored beforehand so that a later record with this id but another origin counts as a reused
  // identity.
  const Json known = record("elsewhere", {hex(random, 64)});
  receiver->mutableSection(device_section::kDeletions)[known["id"].get<std::string>()] = known;
  const std::string before = receiver->section(device_section::kDeletions).dump();

  // Too many, or not a list: refused whole.
  Json many = Json::array();
  // One more than the 64 records a batch may hold.
  for (int i = 0; i < 65; ++i) many.push_back(record("o", {hex(random, 64)}));
  const auto post = [&](Json events) {
    return call(*receiver, "POST", "/network/deletions", {{"events", std::move(events)}});
  };
  EXPECT_EQ(refused([&] { post(many); }), std::make_pair(std::string("Too many deletion records."), std::optional<int>(409)));
  EXPECT_EQ(refused([&] { post("x"); }), std::make_pair(std::string("Invalid deletion records."), std::optional<int>(422)));
  EXPECT_EQ(receiver->section(device_section::kDeletions).dump(), before);

  // One reused id among valid records is refused alone.
  Json reused = known;
  reused["origin"] = "another";
  // The three outcomes depend on the revision and the slide state. "gone" names the project's
  // current revision and is removed; "edited" names an unrelated revision, so the local content is
  // kept as a conflict; "busy" matches but is still running, so it is deferred.
  const Json gone = record(originOf(*receiver, "gone"), {revisionOf(*receiver, "gone")});
  const Json edited = record(originOf(*receiver, "edited"), {hex(random, 64)});
  const Json busy = record(originOf(*receiver, "busy"), {revisionOf(*receiver, "busy")});
  const Json reply = post({reused, gone, edited, busy});
  // Storing a record is separate from removing its project: the conflicting and the deferred
  // record are kept as well, and only the reused one is missing from this list.
  EXPECT_EQ(reply["stored_ids"], Json::array({gone["id"], edited["id"], busy["id"]}));
  EXPECT_EQ(reply["removed_ids"], Json::array({"gone"}));
  EXPECT_EQ(reply["conflict_ids"], Json::array({"edited"}));
  EXPECT_EQ(reply["deferred_ids"], Json::array({"busy"}));
  ASSERT_EQ(reply["refused"].size(), 1u);
  EXPECT_EQ(reply["refused"][0]["id"], known["id"]);
  EXPECT_EQ(reply["refused"][0]["reason"], "Deletion identity reused.");
  EXPECT_FALSE(receiver->section(device_section::kProjects).contains("gone"));
  // The refused record must not overwrite the one that first used the id.
  EXPECT_EQ(receiver->section(device_section::kDeletions)[known["id"].get<std::string>()], known);

  const Json conflicts = call(*receiver, "GET", "/project-archive/conflicts");
  EXPECT_EQ(conflicts, Json::parse(R"([{"id":"edited","reason":"Newer edits kept after removal on another device"},
                                       {"id":"busy","reason":"Processing; removal deferred"}])"));

  // The same records again change nothing and commit nothing.
  const int commits = commitsB;
  // "edited" is still in conflict here, so this also shows that an unresolved conflict causes no
  // new commit when its record comes back.
  post({gone, edited});
  EXPECT_EQ(commitsB, commits);
}

TEST_F(SyncRoutesTest, DeletingHereArchivesTheProjectAndRefusesWhatItCannotDo) {
  storeProject(*receiver, "p1");
  storeProject(*receiver, "p2");
  storeProject(*receiver, "generating", {{"slides", {{{"id", "s1"}, {"status", "queued"}}}}});
  const std::string event = hex(random, 32);
  // Read before the deletion because the repeated request below needs the same revision when the
  // project is gone.
  const std::string revision = revisionOf(*receiver, "p1");
  const Json answer = {{"deleted", true}, {"event_id", event}};
  EXPECT_EQ(deleteProject(*receiver, "p1", event), answer);
  EXPECT_FALSE(receiver->section(device_section::kProjects).contains("p1"));
  // The archive entry carries the id of the deletion event, which later restores use in their
  // path. Its restored_id stays null until a restore has been made.
  EXPECT_EQ(call(*receiver, "GET", "/project-archive"),
            Json::array({{{"event_id", event}, {"project_id", "p1"}, {"name", "Bottle p1"}, {"restored_id", nullptr}}}));
  const Json& stored = receiver->section(device_section::kDeletions)[event];
  EXPECT_EQ(stored["origin"], receiver->sourceId() + ":p1");
  EXPECT_EQ(stored["revisions"], Json::array({revision}));

  // A retry with the same event, project and revision gets the first answer again instead of a
  // 404, and writes nothing.
  const int commits = commitsB;
  EXPECT_EQ(deleteProject(*receiver, "p1", event, revision), answer);
  EXPECT_EQ(commitsB, commits);

  const std::string valid = hex(random, 32);
  struct Case {
    std::string id, eventId;
    std::optional<std::string> revision;
    std::string message;
    int status;
  };
  // No revision means the current one. An event id is bound to its project and its revision, so
  // changing either is a reuse (rows one and two). A revision of 64 times 'a' is well formed but
  // stale and gives 409, while 64 times 'A' fails the format check with 422.
  const Case cases[] = {
      {"p2", event, std::nullopt, "Deletion identity reused.", 409},
      {"p1", event, std::string(64, 'a'), "Deletion identity reused.", 409},
      {"p2", valid, std::string(64, 'a'), "Project changed or is processing; deletion was not performed.", 409},
      {"generating", valid, std::nullopt, "Project changed or is processing; deletion was not performed.", 409},
      {"none", valid, std::string(64, 'a'), "Project not found.", 404},
      {"p2", "ABC", std::nullopt, "Invalid deletion request.", 422},
      {"p2", valid, std::string(64, 'A'), "Invalid deletion request.", 422},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + " " + c.eventId);
    const auto r = refused([&] { deleteProject(*receiver, c.id, c.eventId, c.revision); });
    EXPECT_EQ(r.first, c.message);
    EXPECT_EQ(r.second, c.status);
  }
  // After all the refusals both projects are still there, and the single deletion record is the
  // one from the successful call.
  EXPECT_TRUE(receiver->section(device_section::kProjects).contains("p2"));
  EXPECT_TRUE(receiver->section(device_section::kProjects).contains("generating"));
  EXPECT_EQ(receiver->section(device_section::kDeletions).size(), 1u);
}

TEST_F(SyncRoutesTest, AFailedDeletionCommitBringsTheProjectBackAndKeepsLaterEdits) {
  storeProject(*receiver, "p1");
  storeProject(*receiver, "p2");
  auto release = std::make_shared<Completer<void>>();
  // Replaces the counting gate with one that holds the commit until release completes and then
  // fails it.
  std::function<Task<>()> gate = [release]() { return failAfter(release); };
  MobileKorvelProbe::gateCommits(*receiver, gate);

  // The request is left pending instead of being run to its end, so the test can change the
  // library while the commit waits.
  testing::PendingTask<Json> deleting(receiver->request(
      "POST", "/projects/p1/delete", Json{{"request_id", hex(random, 32)}, {"expected_revision", revisionOf(*receiver, "p1")}},
      std::nullopt));
  // Turns the event loop until the project has left memory. The limit of 20 rounds makes a request
  // that never gets there fail the assertion below instead of hanging the test.
  for (int i = 0; i < 20 && receiver->section(device_section::kProjects).contains("p1"); ++i)
    QCoreApplication::processEvents();
  ASSERT_FALSE(receiver->section(device_section::kProjects).contains("p1"));  // removed, commit awaited
  // An edit to another project during the wait. Undoing the deletion by putting back a whole
  // earlier state would lose this name, so the rollback has to be confined to what the deletion
  // changed.
  receiver->project("p2")["name"] = "Renamed meanwhile";
  release->complete();
  ASSERT_TRUE(deleting.waitDone());
  ASSERT_TRUE(deleting.failed());

  EXPECT_EQ(receiver->project("p1")["name"], "Bottle p1");
  EXPECT_EQ(receiver->project("p2")["name"], "Renamed meanwhile");
  // The deletion record and the archived copy must go too; otherwise the project would be present
  // and recorded as deleted at once.
  EXPECT_EQ(receiver->section(device_section::kDeletions), Json::object());
  EXPECT_EQ(receiver->section(device_section::kDeletedProjects), Json::object());
}

// ---- Archive and restore ----

TEST_F(SyncRoutesTest, RestoringGivesOneIdentityPerEventUntilThatCopyIsRemovedAgain) {
  // Two copies of one origin at one revision: one record archives both.
  storeProject(*receiver, "c1", {{"_network_origin", "peer:c"}});
  // The twin shares content and origin with c1 and differs only in its id, which does not enter
  // the revision. That is why one record covers both.
  Json twin = receiver->project("c1");
  twin["id"] = "c2";
  receiver->storeProject("c2", std::move(twin));
  // A null name checks the fallback title, "Slideshow", in the archive list.
  storeProject(*receiver, "bare", {{"name", nullptr}});
  const std::string event = hex(random, 32);
  deleteProject(*receiver, "c1", event);
  EXPECT_FALSE(receiver->section(device_section::kProjects).contains("c2"));
  deleteProject(*receiver, "bare", hex(random, 32));

  const Json archive = call(*receiver, "GET", "/project-archive");
  ASSERT_EQ(archive.size(), 3u);
  EXPECT_EQ(archive[1]["project_id"], "c2");
  EXPECT_EQ(archive[2]["name"], "Slideshow");

  // The restored identity is the SHA-256 of event id, colon and origin. The project id plays no
  // part, so c1 and c2 of one event lead to the same copy. The first 24 hex digits form the
  // project id, and the whole digest goes into the new origin.
  const std::string digest =
      QCryptographicHash::hash(QByteArray::fromStdString(event + ":peer:c"), QCryptographicHash::Sha256).toHex().toStdString();
  const std::string expected = "restored-" + digest.substr(0, 24);
  const auto restore = [&](const std::string& e, const std::string& p) {
    return call(*receiver, "POST", "/project-archive/" + e + "/" + p + "/restore");
  };
  EXPECT_EQ(restore(event, "c1"), (Json{{"id", expected}}));
  const Json& copy = receiver->project(expected);
  EXPECT_EQ(copy["_network_origin"], "restored:" + digest);
  EXPECT_EQ(copy["name"], "Bottle c1");
  // Neither a repeat nor the twin makes a second copy; both answer with the id that exists
  // already.
  EXPECT_EQ(restore(event, "c1"), (Json{{"id", expected}}));
  EXPECT_EQ(restore(event, "c2"), (Json{{"id", expected}}));
  EXPECT_EQ(call(*receiver, "GET", "/project-archive")[0]["restored_id"], expected);
  EXPECT_EQ(refused([&] { restore(event, "none"); }),
            std::make_pair(std::string("Archived project not found on this device."), std::optional<int>(404)));

  // Once the restored copy has itself been deleted, the old event can no longer bring it back,
  // since the newer archive holds the later state.
  deleteProject(*receiver, expected, hex(random, 32));
  EXPECT_EQ(refused([&] { restore(event, "c1"); }),
            std::make_pair(std::string("The restored project was removed again. Restore its newer archive instead."),
                           std::optional<int>(409)));
}

TEST_F(SyncRoutesTest, RestoreRefusesAFencedOrDoubledIdentityAndUndoesAFailedCommit) {
  storeProject(*receiver, "p1");
  const std::string event = hex(random, 32);
  // The origin is needed for the digest and must be read while the project still exists.
  const std::string origin = originOf(*receiver, "p1");
  deleteProject(*receiver, "p1", event);
  const std::string digest = sha256Hex(event + ":" + origin);
  const auto restore = [&] { return call(*receiver, "POST", "/project-archive/" + event + "/p1/restore"); };

  // A commit that fails leaves neither the copy nor the restore record.
  std::function<Task<>()> failing = []() -> Task<> { throw FileSystemException("disk full"); co_return; };
  // The co_return after the throw is never reached but makes the lambda a coroutine, so the
  // exception appears when the commit is awaited and not when the gate is called.
  MobileKorvelProbe::gateCommits(*receiver, failing);
  EXPECT_THROW(restore(), FileSystemException);
  EXPECT_FALSE(receiver->section(device_section::kProjects).contains("restored-" + digest.substr(0, 24)));
  EXPECT_EQ(receiver->section(device_section::kRestores), Json::object());
  // Puts a succeeding gate back; the restores below have to commit.
  countCommits(*receiver, commitsB);

  // Two copies that carry the restored identity (received from other devices).
  storeProject(*receiver, "r1", {{"_network_origin", "restored:" + digest}});
  storeProject(*receiver, "r2", {{"_network_origin", "restored:" + digest}});
  EXPECT_EQ(refused(restore).first, "Multiple restored edits exist; review those versions before restoring again.");
  receiver->removeProject("r2");
  EXPECT_EQ(restore(), (Json{{"id", "r1"}}));  // the one copy there is keeps its id

  // Forgetting the earlier restore keeps the next call from being answered out of that record. The
  // deletion record added below, for the restored origin, then has to cause the refusal even
  // though r1 is still stored.
  receiver->state[device_section::kRestores] = Json::object();
  receiver->mutableSection(device_section::kDeletions)[std::string(32, 'f')] =
      Json{{"id", std::string(32, 'f')}, {"origin", "restored:" + digest}, {"revisions", {hex(random, 64)}}};
  EXPECT_EQ(refused(restore), std::make_pair(std::string("This restored identity was already deleted. Use its newer archive."),
                                             std::optional<int>(409)));
}

// ---- Completions ----

TEST_F(SyncRoutesTest, CompletionPagesGoByOriginInUtf16Order) {
  // The zero padding makes text order agree with number order: "o09" comes before "o10", whereas
  // "o9" would come after it.
  for (int i = 0; i < 65; ++i) {
    const std::string id = "p" + std::to_string(i);
    receiver->storeProject(id, Json{{"id", id}, {"_network_origin", "o" + std::string(i < 10 ? "0" : "") + std::to_string(i)}});
  }
  const auto page = [&](std::optional<std::string> after) {
    return call(*receiver, "GET", "/network/completions", Json::object(),
                after ? std::optional<KorvelQuery>(KorvelQuery{{"after", *after}}) : std::nullopt);
  };
  const Json first = page(std::nullopt);
  ASSERT_EQ(first["entries"].size(), 64u);
  EXPECT_EQ(first["entries"][0]["origin"], "o00");
  // The next cursor is the last origin of this page, and the following page starts after it. 65
  // origins give 64 entries and then one.
  EXPECT_EQ(first["next"], "o63");
  const Json second = page("o63");
  ASSERT_EQ(second["entries"].size(), 1u);
  EXPECT_EQ(second["entries"][0]["origin"], "o64");
  EXPECT_TRUE(second["next"].is_null());
  // Now exactly 64 origins remain. The page is full but nothing follows, so next must be null: it
  // tells that more entries exist, not that the page reached its limit.
  receiver->removeProject("p64");
  EXPECT_TRUE(page(std::nullopt)["next"].is_null());
  EXPECT_EQ(refused([&] { page(std::string(257, 'x')); }).first, "Invalid completion cursor.");

  // Two copies of one origin answer as one, the union; a code point above U+FFFF sorts by its
  // surrogates, before U+FF5E (UTF-8 bytes would put it after).
  receiver->state[device_section::kProjects] = Json::object();
  // In UTF-16, U+1F600 begins with the unit D83D, which is below FF5E, so it comes first. In UTF-8
  // it begins with F0, above the EF of U+FF5E, and the order would be reversed.
  receiver->storeProject("a", Json{{"id", "a"}, {"_network_origin", "x\uFF5E"}});
  receiver->storeProject("b", Json{{"id", "b"}, {"_network_origin", "x\U0001F600"},
                                   {"task_completion", {{"work_ids", {"initial"}}, {"completed_work_ids", Json::array()}}}});
  receiver->storeProject("c", Json{{"id", "c"}, {"_network_origin", "x\U0001F600"},
                                   {"task_completion", {{"work_ids", {"w1"}}, {"completed_work_ids", {"w1"}}}}});
  const Json both = page(std::nullopt)["entries"];
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0]["origin"], "x\U0001F600");
  EXPECT_EQ(both[0]["completion"]["work_ids"], Json::array({"initial", "w1"}));
  EXPECT_EQ(both[0]["completion"]["completed_work_ids"], Json::array({"w1"}));
  // The cursor is compared in the same order: after the emoji origin only the U+FF5E one is left.
  // A byte comparison here would skip it.
  EXPECT_EQ(page("x\U0001F600")["entries"].size(), 1u);
}

TEST_F(SyncRoutesTest, CompletionBatchesMergeWholeOrNotAtAllAndCommitOnlyChanges) {
  // The updated value is there to show that merging completions leaves the project's time alone.
  receiver->storeProject("a", Json{{"id", "a"}, {"_network_origin", "o:a"}, {"updated", 5.0}});
  receiver->storeProject("a2", Json{{"id", "a2"}, {"_network_origin", "o:a"}});
  const Json done = {{"work_ids", {"initial"}}, {"completed_work_ids", {"initial"}}};
  const auto post = [&](Json entries) {
    return call(*receiver, "POST", "/network/completions", {{"entries", std::move(entries)}});
  };

  // The first entry is valid and the second has an empty origin. The project must stay untouched,
  // so the batch has to be checked in full before anything is merged.
  EXPECT_EQ(refused([&] { post({{{"origin", "o:a"}, {"completion", done}}, {{"origin", ""}, {"completion", done}}}); }),
            std::make_pair(std::string("Invalid completion entry."), std::optional<int>()));
  EXPECT_FALSE(receiver->project("a").contains("task_completion"));
  EXPECT_EQ(refused([&] { post("x"); }).first, "Invalid completion batch.");
  EXPECT_EQ(refused([&] { post({{{"origin", "o:a"}, {"completion", {{"work_ids", {"bad id"}}}}}}); }).first,
            "Invalid shared task completion.");
  EXPECT_EQ(refused([&] { post(Json(std::vector<Json>(65, {{"origin", "o:a"}, {"completion", done}}))); }).first,
            "Invalid completion batch.");

  int commits = commitsB;
  // The count is of projects, not entries: "o:a" matches both a and a2, and "o:none" matches
  // nothing and is no error. Both changes share one commit.
  EXPECT_EQ(post({{{"origin", "o:a"}, {"completion", done}}, {{"origin", "o:none"}, {"completion", done}}}),
            (Json{{"changed", 2}}));
  EXPECT_EQ(commitsB, commits + 1);
  EXPECT_EQ(receiver->project("a2")["task_completion"], done);
  EXPECT_EQ(receiver->project("a")["updated"], 5.0);

  commits = commitsB;
  EXPECT_EQ(post({{{"origin", "o:a"}, {"completion", done}}}), (Json{{"changed", 0}}));
  EXPECT_EQ(commitsB, commits);

  // A change whose commit failed is written by the next batch, even one that changes nothing.
  std::function<Task<>()> failing = []() -> Task<> { throw FileSystemException("disk full"); co_return; };
  MobileKorvelProbe::gateCommits(*receiver, failing);
  // A superset of done. It reaches memory although its commit fails, and unlike a failed deletion
  // it is not taken back.
  const Json more = {{"work_ids", {"initial", "w2"}}, {"completed_work_ids", {"initial"}}};
  EXPECT_THROW(post({{{"origin", "o:a"}, {"completion", more}}}), FileSystemException);
  countCommits(*receiver, commitsB);
  commits = commitsB;
  // Merging done into the larger set changes nothing, hence the 0, yet one commit must happen to
  // write what the failed one left behind. The second call finds nothing outstanding and does not
  // commit.
  EXPECT_EQ(post({{{"origin", "o:a"}, {"completion", done}}}), (Json{{"changed", 0}}));
  EXPECT_EQ(commitsB, commits + 1);
  EXPECT_EQ(post({{{"origin", "o:a"}, {"completion", done}}}), (Json{{"changed", 0}}));
  EXPECT_EQ(commitsB, commits + 1);
}

// ---- Edit journal ----

class EditJournalTest : public SyncRoutesTest {
 protected:
  const std::string peerA = "peer-aaaaaaaa", peerB = "peer-bbbbbbbb";

  // "p1" on A, and on B a copy of the same origin and content.
  void SetUp() override {
    // The base set-up comes first so that the commits below pass through the counting gates.
    SyncRoutesTest::SetUp();
    storeProject(*sender, "p1");
    // Both libraries are committed before a test edits anything, which gives later renames a
    // stored state to differ from.
    runTask(sender->persist());
    Json copy = sender->project("p1");
    // The local id differs on purpose; the two projects are matched by origin, which is why it is
    // written into the copy explicitly.
    copy["id"] = "b1";
    copy["_network_origin"] = originOf(*sender, "p1");
    receiver->storeProject("b1", copy);
    runTask(receiver->persist());
  }
  // Supplies the two version keys with every journal read, so that a refusal in a test comes from
  // the parameter under test and not from a missing version.
  static KorvelQuery guarded(std::map<std::string, std::string> more = {}) {
    KorvelQuery query{{"network_snapshot_guard_version", "1"}, {"callout_identity_version", "1"}};
    for (auto& [k, v] : more) query.emplace_back(k, v);
    return query;
  }
  Json offered(std::shared_ptr<KorvelApi> api, const std::string& peer) {
    return runTask(api->get("/network/edit-journal", guarded({{"peer", peer}})))["events"];
  }
  // For writes the guard version travels in the body, as a number, and not in the query.
  Json post(std::shared_ptr<KorvelApi> api, Json events) {
    return runTask(api->post("/network/edit-journal", {{"network_snapshot_guard_version", 1}, {"events", std::move(events)}}));
  }
  Json ack(std::shared_ptr<KorvelApi> api, Json body) {
    body["network_snapshot_guard_version"] = 1;
    return runTask(api->post("/network/edit-journal/ack", std::move(body)));
  }
  // Commits after each rename. Two calls therefore leave two edits behind, even if the second
  // restores the old name; both changes within one commit would leave no difference.
  void rename(MobileKorvel& library, const std::string& id, const std::string& name) {
    library.project(id)["name"] = name;
    runTask(library.persist());
  }
};

TEST_F(EditJournalTest, AnEditIsOfferedAppliedAcknowledgedAndNotOfferedAgain) {
  rename(*sender, "p1", "Renamed on A");
  const Json events = offered(apiA, peerB);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["field"], "name");
  EXPECT_EQ(events[0]["origin"], sender->sourceId() + ":p1");
  // The sender's local project id stays out of the event, since the receiver knows its copy under
  // another id.
  EXPECT_FALSE(events[0].contains("project_id"));

  const std::string id = events[0]["id"];
  EXPECT_EQ(post(apiB, events), Json::parse(R"({"stored_ids":[")" + id + R"("],"applied_ids":[")" + id + R"("]})"));
  EXPECT_EQ(receiver->project("b1")["name"], "Renamed on A");
  // Stored: a fresh read of B's store holds the inbox entry and the applied project.
  const Json stored = readKorvelEditState(receiverDir.path(), std::nullopt, true);
  EXPECT_TRUE(stored["edit_inbox"].contains(id));
  EXPECT_EQ(readKorvelState(receiverDir.path())["projects"]["b1"]["name"], "Renamed on A");

  // Sent again: stored, never applied twice.
  EXPECT_EQ(post(apiB, events)["applied_ids"], Json::array());

  // A second peer that keeps receipts here: the event waits for it too.
  EXPECT_EQ(ack(apiA, {{"peer", "peer-cccccccc"}, {"ids", Json::array()}}), (Json{{"ok", true}}));
  // Only one of the two known peers has confirmed, so the event is withheld from that peer but
  // must stay in the outbox for the other.
  EXPECT_EQ(ack(apiA, {{"peer", peerB}, {"ids", {id}}}), (Json{{"ok", true}}));
  EXPECT_EQ(offered(apiA, peerB), Json::array());
  EXPECT_EQ(offered(apiA, "peer-cccccccc").size(), 1u);  // receipts are per peer
  // Once every peer confirmed it, the event leaves the outbox, in the store too.
  EXPECT_EQ(ack(apiA, {{"peer", "peer-cccccccc"}, {"ids", {id}}}), (Json{{"ok", true}}));
  EXPECT_FALSE(readKorvelEditState(senderDir.path(), std::nullopt, true)["edit_outbox"].contains(id));
  EXPECT_FALSE(obj(sender->state["edit_outbox"]).contains(id));
}

TEST_F(EditJournalTest, AnUnconfirmedLocalEditFromTheSameBaseKeepsPrecedence) {
  rename(*sender, "p1", "Renamed on A");
  const Json events = offered(apiA, peerB);
  // B renamed its copy and back: its current revision is the shared base again, but its own
  // edit from that base is still unconfirmed.
  rename(*receiver, "b1", "Renamed on B");
  rename(*receiver, "b1", "Bottle p1");
  const Json reply = post(apiB, events);
  // Stored and applied are reported separately: the event is accepted into the inbox although B
  // keeps its own name.
  EXPECT_EQ(reply["stored_ids"], Json::array({events[0]["id"]}));
  EXPECT_EQ(reply["applied_ids"], Json::array());
  EXPECT_EQ(receiver->project("b1")["name"], "Bottle p1");
}

TEST_F(EditJournalTest, RefusalsStoreAndRecordNothing) {
  rename(*sender, "p1", "Renamed on A");
  const Json events = offered(apiA, peerB);
  ASSERT_EQ(events.size(), 1u);
  // Puts the event into B's inbox, so that the altered version below collides with a known id.
  post(apiB, events);
  // Three variants of one event: known id with other content, malformed id, and a valid event
  // under an unused id.
  Json changed = events[0];
  changed["after"] = {{"name", "Other"}};
  Json invalid = events[0];
  invalid["id"] = "not hex";
  Json fresh = events[0];
  fresh["id"] = std::string(32, 'e');
  // Both snapshots are taken from the stores after the successful exchange and compared again at
  // the end.
  const std::string inbox = readKorvelEditState(receiverDir.path(), std::nullopt, true)["edit_inbox"].dump();
  const std::string receipts = readKorvelEditState(senderDir.path(), std::nullopt, true)["edit_receipts"].dump();

  struct Case {
    std::string name;
    std::function<void()> action;
    std::string message;
    int status;
  };
  // The mixed batches put the acceptable item first. A route that handled items one by one would
  // store fresh, or record the receipt for the known id, before meeting the bad one, and the
  // checks after the loop would show it.
  const Case cases[] = {
      {"no peer", [&] { runTask(apiA->get("/network/edit-journal", guarded())); }, "Invalid receipt peer.", 422},
      {"short peer", [&] { offered(apiA, "short"); }, "Invalid receipt peer.", 422},
      {"GET ack", [&] { runTask(apiA->get("/network/edit-journal/ack", guarded({{"peer", peerB}}))); },
       "Unsupported edit journal action.", 405},
      {"ack without ids", [&] { ack(apiA, {{"peer", peerB}}); }, "Invalid edit receipt.", 422},
      {"ack bad peer", [&] { ack(apiA, {{"peer", "x"}, {"ids", Json::array()}}); }, "Invalid edit receipt.", 422},
      {"unknown receipt", [&] { ack(apiA, {{"peer", peerB}, {"ids", {events[0]["id"], std::string(32, 'd')}}}); },
       "Unknown edit receipt.", 409},
      {"batch not a list", [&] { post(apiB, "x"); }, "Invalid edit batch.", 422},
      {"batch of 65", [&] { post(apiB, Json(std::vector<Json>(65, events[0]))); }, "Invalid edit batch.", 422},
      {"invalid event", [&] { post(apiB, {fresh, invalid}); }, "Invalid edit event.", 422},
      {"reused id", [&] { post(apiB, {fresh, changed}); }, "Edit identity reused with different content.", 409},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = refused(c.action);
    EXPECT_EQ(r.first, c.message);
    EXPECT_EQ(r.second, c.status);
  }
  EXPECT_EQ(readKorvelEditState(receiverDir.path(), std::nullopt, true)["edit_inbox"].dump(), inbox);
  EXPECT_EQ(readKorvelEditState(senderDir.path(), std::nullopt, true)["edit_receipts"].dump(), receipts);
  // The stored inbox was compared above; this covers the copy in memory, where a half-applied
  // batch could also leave the event.
  EXPECT_FALSE(receiver->section(device_section::kEditInbox).contains(fresh["id"].get<std::string>()));
}

TEST_F(EditJournalTest, ChainedRoutesReadTheStoreAfterTheCommitInProgress) {
  // A rename whose commit is still being written when the offer arrives is offered all the same.
  auto release = std::make_shared<Completer<void>>();
  std::function<Task<>()> gate = [release]() { return waitFor(release); };
  MobileKorvelProbe::gateCommits(*sender, gate);
  sender->project("p1")["name"] = "Renamed on A";
  // The commit has to start before the offer is requested, so that the offer finds it in progress.
  testing::PendingTask<void> committing(sender->persist());
  testing::PendingTask<Json> offering(apiA->get("/network/edit-journal", guarded({{"peer", peerB}})));
  // Gives the offer a chance to run as far as it can. It must still be waiting, because the store
  // does not yet hold the rename.
  QCoreApplication::processEvents();
  EXPECT_FALSE(offering.done());
  release->complete();
  ASSERT_TRUE(offering.waitDone());
  ASSERT_FALSE(offering.failed());
  // The one event proves that the store was read after the commit ended; an earlier read would
  // have found no edit to offer.
  EXPECT_EQ(offering.value()["events"].size(), 1u);
}

}  // namespace
}  // namespace korvel
