/*
 * Checks the small decision functions behind the device's routes, with no library, server or files
 * involved. Each test gives literal JSON records to a few related rules and compares the answer,
 * mostly from tables whose rows differ in one detail. The rules cover identity choice, sync and
 * restore records, pending work, final text saves, slide order and image job counts. Most of them
 * only read the JSON they are given, while putIfAbsent changes it.
 */
#include "device_backend/route_rules.h"

#include "base/api_exception.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace korvel {
namespace {

using namespace route_rules;

// Lets the tables hold their JSON as plain text, which also serves as the message when a row
// fails.
Json parse(const char* text) { return Json::parse(text); }

TEST(RouteRules, IdentityPickPrefersTheIdentityRole) {
  struct Case {
    const char* project;
    std::optional<Json> pick;
  };
  // An entry with the identity role wins wherever it stands, as in the first row, where it comes
  // second. Without one the first entry is taken whatever its role. No value in the table means
  // that nothing can be picked.
  const Case cases[] = {
      {R"({"reference_candidates":[{"role":"extra","path":"a"},{"role":"identity","path":"b"}]})",
       parse(R"({"role":"identity","path":"b"})")},
      {R"({"reference_candidates":[{"role":"extra","path":"a"},{"role":"side","path":"b"}]})",
       parse(R"({"role":"extra","path":"a"})")},
      {R"({"reference_views":[{"role":"side","path":"v"}]})", parse(R"({"role":"side","path":"v"})")},
      // A candidates value, even empty, is used instead of the views.
      {R"({"reference_candidates":[],"reference_views":[{"path":"v"}]})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(identityPick(parse(c.project)), c.pick) << c.project;
}

TEST(RouteRules, DigestsAndPngSignatures) {
  const std::string digest(64, 'a');
  struct Case {
    Json value;
    bool invalid;
  };
  // A digest is a string of exactly 64 characters in lower case. One capital letter, one character
  // too few or too many, the number 64 and null are all refused.
  const Case cases[] = {
      {digest, false},
      {std::string(63, 'a') + "A", true},
      {std::string(63, 'a'), true},
      {digest + "0", true},
      {std::string(32, 'f'), true},  // a deletion id is not a digest
      {64, true},
      {nullptr, true},
  };
  for (const auto& c : cases) EXPECT_EQ(invalidDigest(c.value), c.invalid) << c.value.dump();
  // The lengths are passed explicitly so that each array holds the intended bytes: the 8 of the
  // signature with 4 more behind them, then only the first 7, then all 8 with one altered. Content
  // after the signature does not matter.
  EXPECT_TRUE(pngSignature(QByteArray("\x89PNG\r\n\x1a\nrest", 12)));
  EXPECT_FALSE(pngSignature(QByteArray("\x89PNG\r\n\x1a", 7)));
  EXPECT_FALSE(pngSignature(QByteArray("\x89PNG\r\n\x1b\n", 8)));
}

TEST(RouteRules, ArchiveRestoreFindsCopiesAndNeverOverwrites) {
  // Two projects carry the origin of the same restored archive and one has no origin at all.
  Json projects = parse(R"({
    "r1": {"id":"r1","_network_origin":"restored:hash","_network_revision":"x","name":"one"},
    "p2": {"id":"p2"},
    "r3": {"id":"r3","_network_origin":"restored:hash"}})");
  // Both earlier restores are found, so a caller can tell that the archive is already present. A
  // different hash matches none of them.
  EXPECT_EQ(restoredCopies(projects, "src", "hash"), (std::vector<std::string>{"r1", "r3"}));
  EXPECT_EQ(restoredCopies(projects, "src", "other"), std::vector<std::string>{});
  // Both _network_ fields go, and the project's own content stays.
  EXPECT_EQ(stripSyncKeys(projects["r1"]), parse(R"({"id":"r1","name":"one"})"));
  // An occupied id gives false and leaves the stored record as it was. Only a free id is filled.
  EXPECT_FALSE(putIfAbsent(projects, "p2", parse(R"({"id":"new"})")));
  EXPECT_EQ(projects["p2"], parse(R"({"id":"p2"})"));
  EXPECT_TRUE(putIfAbsent(projects, "p4", parse(R"({"id":"p4"})")));
}

TEST(RouteRules, DeletionFeedGivesLaterIdsInOrderAtMost64) {
  Json deletions = Json::object();
  auto id = [](int i) {
    // Room for 32 hexadecimal digits and the terminating zero. The leading zeros give all ids the
    // same length, so sorting them as text equals sorting them by number.
    char buffer[33];
    std::snprintf(buffer, sizeof buffer, "%032x", i);
    return std::string(buffer);
  };
  // Filled from the highest id down, so the ascending result cannot come from the order of
  // insertion.
  for (int i = 100; i > 0; --i) deletions[id(i)] = Json{{"id", id(i)}};
  // The given id is itself left out. After 10 there are 90 later ids, and the page stops at 64 of
  // them, from 11 to 74.
  const auto page = deletionsAfter(deletions, id(10));
  ASSERT_EQ(page.size(), 64u);
  EXPECT_EQ(page.front(), id(11));
  EXPECT_EQ(page.back(), id(74));
  // The last id of one page is the starting point of the next, and a final page may be shorter
  // than 64.
  EXPECT_EQ(deletionsAfter(deletions, id(99)), std::vector<std::string>{id(100)});
  EXPECT_EQ(deletionsAfter(deletions, "").size(), 64u);
}

TEST(RouteRules, EditJournalWaitsForMatchesWorkAndEarlierEdits) {
  // "a" and "b" share a foreign origin, while "c" has none and is therefore known by this device's
  // name and its own id, "me:c".
  const Json projects = parse(R"({
    "a": {"id":"a","_network_origin":"peer:x"},
    "b": {"id":"b","_network_origin":"peer:x"},
    "c": {"id":"c"}})");
  EXPECT_EQ(projectsWithOrigin(projects, "me", "peer:x"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(projectsWithOrigin(projects, "me", "me:c"), std::vector<std::string>{"c"});

  // The complete request does not hold "a" back. A queued task is enough for "b", and a running
  // request for "c".
  const Json requests = parse(R"({"r1":{"project_id":"a","status":"complete"},"r2":{"project_id":"c","status":"running"}})");
  const Json tasks = parse(R"({"t1":{"project_id":"b","status":"queued"}})");
  EXPECT_FALSE(pendingProjectWork(requests, tasks, "a"));
  EXPECT_TRUE(pendingProjectWork(requests, tasks, "b"));
  EXPECT_TRUE(pendingProjectWork(requests, tasks, "c"));

  // An earlier edit conflicts only if both the project and the base revision agree, so each of the
  // two refusals below changes one of them.
  const Json outbox = parse(R"([{"project_id":"a","base_revision":"rev1"}])");
  EXPECT_TRUE(outboxConflict(outbox, "a", "rev1"));
  EXPECT_FALSE(outboxConflict(outbox, "a", "rev2"));
  EXPECT_FALSE(outboxConflict(outbox, "b", "rev1"));

  // Two received edits start from the same revision, but only those listed as applied count. With
  // e1 applied, rev1 is a conflict. With nothing applied there is none, although the inbox is
  // unchanged.
  const Json inbox = parse(R"({"e1":{"origin":"peer:x","base_revision":"rev1"},"e2":{"origin":"peer:x","base_revision":"rev1"}})");
  EXPECT_TRUE(appliedBaseConflict(parse(R"({"e1":"a"})"), inbox, "peer:x", "rev1"));
  EXPECT_FALSE(appliedBaseConflict(parse(R"({"e1":"a"})"), inbox, "peer:x", "rev2"));
  EXPECT_FALSE(appliedBaseConflict(Json::object(), inbox, "peer:x", "rev1"));
}

TEST(RouteRules, CatalogRowsAndTheirAssets) {
  // The entry "c" is text and not a record, so it appears in no row and cannot be looked up.
  const Json projects = parse(R"({"a":{"id":"a","_network_origin":"o"},"b":{"id":"b"},"c":"not a record"})");
  EXPECT_EQ(catalogRows(projects, "me", std::nullopt).size(), 2u);
  // Filtering by origin also finds a project without a stored origin, through the name made from
  // the device and project ids.
  const auto mine = catalogRows(projects, "me", std::string("me:b"));
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ((*mine[0])["id"], "b");
  EXPECT_EQ(currentRecord(projects, "c"), nullptr);
  // The result points into the given projects and is no copy, so it is valid only as long as they
  // are.
  EXPECT_EQ(currentRecord(projects, "a"), &projects["a"]);
  // A row without assets is ready. Otherwise each named asset must be in the map with the value
  // true, and a missing entry counts like false.
  EXPECT_TRUE(rowAssetsReady({}, {}));
  EXPECT_TRUE(rowAssetsReady({"x"}, {{"x", true}}));
  EXPECT_FALSE(rowAssetsReady({"x", "y"}, {{"x", true}}));
  EXPECT_FALSE(rowAssetsReady({"x"}, {{"x", false}}));
}

TEST(RouteRules, TaskCompletionBusyAndKnownWork) {
  const Json project = parse(R"({"id":"p","slides":[{"status":"complete"}],"task_completion":{"work_ids":["w1","w2"]}})");
  const Json none = Json::object();
  // The arguments are the project, the requests and the tasks. A project whose slides are complete
  // is not busy while both collections are empty.
  EXPECT_FALSE(taskBusy(project, none, none));
  EXPECT_TRUE(taskBusy(parse(R"({"id":"p","slides":[{"status":"running"}]})"), none, none));
  EXPECT_TRUE(taskBusy(project, none, parse(R"({"t":{"project_id":"p","status":"queued"}})")));
  // The same status weighs differently by place: a queued task makes the project busy, as above,
  // whereas a request does so when running but not when merely queued.
  EXPECT_TRUE(taskBusy(project, parse(R"({"r":{"project_id":"p","status":"running"}})"), none));
  EXPECT_FALSE(taskBusy(project, parse(R"({"r":{"project_id":"p","status":"queued"}})"), none));
  // The order of the ids is irrelevant, but one id outside work_ids is enough to make the list
  // unknown.
  EXPECT_FALSE(unknownWork(project, parse(R"(["w2","w1"])")));
  EXPECT_TRUE(unknownWork(project, parse(R"(["w3"])")));
  // A project without task_completion knows no work at all, so even "w1" is unknown there.
  EXPECT_TRUE(unknownWork(parse(R"({"id":"p"})"), parse(R"(["w1"])")));
}

TEST(RouteRules, FinalTextSaveChecksInOrder) {
  // The saved text is at revision 1 and the draft at revision 3. The rows below state these
  // numbers correctly or get one of them wrong.
  const Json slide = parse(R"({"id":"s","asset":"assets/p/s-1.png","status":"complete",
                               "overlay":{"revision":1},"overlay_draft":{"revision":3}})");
  const std::string refreshed = rule_text::kRefreshedElsewhere;
  const std::string draft = rule_text::kDraftChanged;
  const std::string edited = rule_text::kEditedElsewhere;
  const std::string photo = rule_text::kPhotoChanged;
  struct Case {
    bool veryRecord;
    Json slide;
    const char* body;
    std::string failure;  // empty: passes
  };
  // Same photo and same revisions as the slide above, but a new image is already queued.
  Json regenerating = slide;
  regenerating["status"] = "queued";
  // Without overlay fields both revisions count as 0, which is what the passing row for this slide
  // expects.
  Json bare = parse(R"({"asset":"assets/p/s-1.png","status":"complete"})");
  // Each refused row breaks one condition. The draft revision may be left out but must match when
  // given. The saved revision is required and must be an integer, so 1.0 is refused although it
  // equals 1. Both a different asset and a slide that is no longer complete count as a changed
  // photo.
  const Case cases[] = {
      {true, slide, R"({"source_asset":"assets/p/s-1.png","expected_revision":1})", ""},
      {true, slide, R"({"source_asset":"assets/p/s-1.png","expected_revision":1,"expected_draft_revision":3})", ""},
      {false, slide, R"({"source_asset":"assets/p/s-1.png","expected_revision":1})", refreshed},
      {true, slide, R"({"source_asset":"assets/p/s-1.png","expected_revision":1,"expected_draft_revision":2})", draft},
      {true, bare, R"({"source_asset":"assets/p/s-1.png","expected_revision":0,"expected_draft_revision":0})", ""},
      {true, slide, R"({"source_asset":"assets/p/s-1.png","expected_revision":1.0})", edited},
      {true, slide, R"({"source_asset":"assets/p/s-1.png","expected_revision":2})", edited},
      {true, slide, R"({"source_asset":"assets/p/s-1.png"})", edited},
      {true, bare, R"({"source_asset":"assets/p/s-1.png","expected_revision":-1})", edited},
      {true, regenerating, R"({"source_asset":"assets/p/s-1.png","expected_revision":1})", photo},
      {true, slide, R"({"source_asset":"assets/p/s-0.png","expected_revision":1})", photo},
  };
  for (const auto& c : cases) {
    // Stays empty when the check passes, which matches the empty text in the passing rows.
    std::string failure;
    try {
      checkCurrent(c.veryRecord, c.slide, parse(c.body));
    } catch (const ApiException& e) {
      failure = e.message();
    }
    EXPECT_EQ(failure, c.failure) << c.body << " very=" << c.veryRecord;
  }
}

TEST(RouteRules, SlidesDraftsOrderAndStartedWork) {
  // The path begins with a slash, so the first segment is empty. The slide's segment is returned
  // still percent-encoded, as "s%2F1", and the caller has to decode it.
  const std::vector<std::string> segments = {"", "projects", "p", "slides", "s%2F1", "overlay"};
  EXPECT_EQ(slidePathSegment(segments), "s%2F1");
  // A path that ends at "slides" names no slide, and this is reported as no value.
  EXPECT_EQ(slidePathSegment({"", "projects", "p", "slides"}), std::nullopt);

  Json project = parse(R"({"slides":[{"id":"a","asset":"x.png"},{"id":"b","history":["old.png"]},
                                     {"id":"c","status":"draft"}]})");
  EXPECT_EQ((*slideById(project, "b"))["history"][0], "old.png");
  // An unknown id gives a null pointer, so the result has to be checked before use.
  EXPECT_EQ(slideById(project, "z"), nullptr);
  EXPECT_TRUE(draftSlideIdsDistinct(parse(R"([{"slide_id":"a"},{"slide_id":"b"}])")));
  EXPECT_FALSE(draftSlideIdsDistinct(parse(R"([{"slide_id":"a"},{"slide_id":"a"}])")));

  struct OrderCase {
    const char* order;
    bool valid;
  };
  // A valid order names each of the three slides exactly once. Repeated, missing, unknown and
  // surplus ids are refused, as is a value that is not a list.
  const OrderCase orders[] = {
      {R"(["c","a","b"])", true}, {R"(["a","a","b"])", false}, {R"(["a","b"])", false},
      {R"(["a","b","z"])", false}, {R"(["a","b","c","a"])", false}, {R"("abc")", false},
  };
  for (const auto& o : orders) EXPECT_EQ(orderValid(project, parse(o.order)), o.valid) << o.order;
  // The result holds the complete slides in the requested order, not just their ids.
  const Json ordered = orderedSlides(project, parse(R"(["c","a","b"])"));
  EXPECT_EQ(ordered[0]["id"], "c");
  EXPECT_EQ(ordered[2]["id"], "b");

  // Without force an image or a history counts as started; with it only queued or running work.
  EXPECT_TRUE(anyStartedWork(project, false));
  EXPECT_FALSE(anyStartedWork(project, true));
  // Slide "c", a draft until now, starts running, and that blocks the change even with force.
  project["slides"][2]["status"] = "running";
  EXPECT_TRUE(anyStartedWork(project, true));
  // An empty history is the same as none.
  EXPECT_FALSE(slideStartedWork(parse(R"({"history":[]})"), false));

  // A candidate that has only an address is skipped, because no file has been stored for it.
  project["reference_candidates"] = parse(R"([{"path":"p1"},{"url":"u"},{"path":"p2"}])");
  EXPECT_EQ(candidatePaths(project), (std::vector<std::string>{"p1", "p2"}));
}

TEST(RouteRules, GenerationJobsSlidesAndUnits) {
  // The third job is stored under "other" although its id field begins like the request. It is not
  // found, so the key decides which jobs belong to a request.
  const Json jobs = parse(R"({
    "req-0001-a": {"id":"req-0001-a","slide_id":"a","project_id":"p"},
    "req-0001-b": {"id":"req-0001-b","slide_id":"b","project_id":"q"},
    "other": {"id":"req-0001-c","slide_id":"d","project_id":"p"}})");
  EXPECT_EQ(requestJobs(jobs, "req-0001"), (std::vector<std::string>{"req-0001-a", "req-0001-b"}));
  // The job belongs to the request but was made for project "q", which makes it foreign to "p".
  EXPECT_TRUE(foreignJob(jobs["req-0001-b"], "p"));
  EXPECT_FALSE(foreignJob(jobs["req-0001-a"], "p"));
  // Slide "a" already has a job under this request and is not counted again. "c" and "d" have none
  // under a matching key, so 3 - 1 = 2 units are new.
  EXPECT_EQ(newImageRequestUnits(jobs, "req-0001", parse(R"(["a","c","d"])")), 2);

  const Json project = parse(R"({"slides":[{"id":"a","asset":"x.png"},{"id":"b"}]})");
  struct Case {
    const char* ids;
    bool valid;
    bool correction;
  };
  // A list of slides is valid if it is not empty, has no repeats and names known slides. A
  // correction also needs exactly one slide that already has an image, so "a" passes while "b" and
  // the pair do not.
  const Case cases[] = {
      {R"(["a"])", true, true},      {R"(["b"])", true, false},      {R"(["a","b"])", true, false},
      {R"([])", false, false},       {R"(["a","a"])", false, false}, {R"(["z"])", false, false},
      {R"("a")", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(slideIdsValid(project, parse(c.ids)), c.valid) << c.ids;
    EXPECT_EQ(correctionSlideValid(project, parse(c.ids)), c.correction) << c.ids;
  }
}

TEST(RouteRules, ProjectListAndNewSlides) {
  // The times are compared as numbers whatever their JSON type. 2 and 2.0 are therefore a tie, and
  // a tie gives false, as a strict ordering for sorting requires.
  EXPECT_TRUE(newerFirst(parse(R"({"updated":2.5})"), parse(R"({"updated":2})")));
  EXPECT_FALSE(newerFirst(parse(R"({"updated":2})"), parse(R"({"updated":2.0})")));
  // A project without an updated time comes after one that has it, in whichever order the two are
  // passed.
  EXPECT_TRUE(newerFirst(parse(R"({"updated":1})"), parse(R"({})")));
  EXPECT_FALSE(newerFirst(parse(R"({})"), parse(R"({"updated":1})")));

  // The shot keeps its own id, but its status "complete" is ignored: a new slide starts as an
  // unapproved draft without an asset.
  EXPECT_EQ(slideFromShot(parse(R"({"title":"T","prompt":"P","id":"own","status":"complete"})"), "new"),
            parse(R"({"id":"own","title":"T","prompt":"P","status":"draft","asset":null,"approved":false,"error":null})"));
  // The id passed in is used only when the shot has none.
  EXPECT_EQ(slideFromShot(parse(R"({"title":"T"})"), "new")["id"], "new");
}

}  // namespace
}  // namespace korvel
