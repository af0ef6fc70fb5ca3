/*
 * Checks the feed of activities built from a project list, saved exports and text tasks: wording,
 * ids, stages, flags and order. It also covers the readers that find one project's issue or
 * working step, and the photo search. Helpers build projects from JSON text, and feedOf passes
 * them with tasks and exports to korvelActivities; tests that depend on a batch phase call
 * korvelActivities directly with a reader of their own. Long details are often compared by their
 * start only.
 */
#include "library/korvel_activity.h"

#include "base/canonical_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel {
namespace {

ProjectRef project(const std::string& text) { return makeProject(Json::parse(text)); }

// Takes tasks before exports, the reverse of korvelActivities, because more tests need tasks. No
// phase reader is passed.
std::vector<KorvelActivity> feedOf(std::vector<ProjectRef> projects, std::vector<ActivityTask> tasks = {},
                                   std::vector<ExportRecord> exports = {}) {
  return korvelActivities(makeProjectList(std::move(projects)), exports, tasks);
}

// Builds a JSON array with one slide per status and ids from s1 up. Only complete slides get an
// asset and only failed ones an error, so {"complete","failed"} gives s1 with asset a1 and s2 with
// the error text. The error is pasted in without escaping, so it must hold no quotes or
// backslashes.
std::string slidesWithStatuses(const std::vector<std::string>& statuses, const std::string& error = "HTTP 429") {
  std::string out = "[";
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    if (i) out += ",";
    out += R"({"id":"s)" + std::to_string(i + 1) + R"(","status":")" + statuses[i] + R"(")";
    if (statuses[i] == "complete") out += R"(,"asset":"a)" + std::to_string(i + 1) + R"(")";
    if (statuses[i] == "failed") out += R"(,"error":")" + error + R"(")";
    out += "}";
  }
  return out + "]";
}

TEST(ActivityIssue, FailedPhotosAreNamedAndCounted) {
  struct Case {
    std::vector<std::string> statuses;
    std::string title, detailStart;
  };
  // Photo numbers are positions in the slide list, counted from 1. At most four are named: six
  // failures read "1, 2, 3, 4 and 2 more". A single failure puts its category in the title instead
  // of a count.
  const std::vector<Case> cases = {
      {{"failed", "failed", "complete"}, "2 photo requests failed",
       "Photos 1, 2 · 2 provider quota or rate limit. Provider quota or rate limit reached. Check quota before "
       "retrying. 1 of 3 photos ready."},
      {{"complete", "failed", "complete", "complete", "failed"}, "2 photo requests failed", "Photos 2, 5 · 2 "},
      {{"failed", "failed", "failed", "failed", "failed", "failed"}, "6 photo requests failed",
       "Photos 1, 2, 3, 4 and 2 more · 6 "},
      {{"complete", "failed"}, "Photo 2 failed — provider quota or rate limit", "Photo 2 · 1 provider"},
  };
  for (const auto& c : cases) {
    const auto issue = korvelActivityIssue(Json::parse(R"({"id":"p","slides":)" + slidesWithStatuses(c.statuses) + "}"));
    ASSERT_TRUE(issue);
    EXPECT_EQ(issue->title, c.title);
    // The detail is cut to the length of the expected start, so a row may leave out the wording
    // that follows.
    EXPECT_EQ(issue->detail.substr(0, c.detailStart.size()), c.detailStart) << issue->detail;
    EXPECT_FALSE(issue->focus);
  }
  // Two categories: both counted, in order of first appearance.
  const auto mixed = korvelActivityIssue(Json::parse(
      R"({"slides":[{"id":"a","status":"failed","error":"disk full"},{"id":"b","status":"failed","error":"quota"},{"id":"c","status":"failed","error":"no space"}]})"));
  // "disk full" and "no space" fall into one category, which gives 2, and "quota" gives 1. Storage
  // comes first because photo 1 has it, and the advice that follows is the storage one.
  const std::string start = "Photos 1, 2, 3 · 2 device storage; 1 provider quota or rate limit. The device could not";
  EXPECT_EQ(mixed->detail.substr(0, start.size()), start);
}

TEST(ActivityIssue, StepsCaptionAndConflict) {
  EXPECT_EQ(korvelActivityIssue(Json::parse(R"({"scenario_plan":{"status":"stale"}})"))->title, "Photo plan is out of date");
  const auto failedStep = korvelActivityIssue(
      Json::parse(R"({"reference_analysis":{"status":"failed","error":"401"},"slides":[{"status":"complete","asset":"a"}]})"));
  // The step's own error, 401, decides the category; the finished photo only adds the ready count
  // to the detail.
  EXPECT_EQ(failedStep->title, "Product reference check failed — provider access or key");
  EXPECT_EQ(failedStep->detail, "Provider access was rejected. Check provider settings on the original korvel. 1 of 1 photos ready.");
  const auto caption = korvelActivityIssue(Json::parse(R"({"caption_status":"failed","caption_error":"timeout"})"));
  EXPECT_EQ(caption->title, "Post title and description failed — korvel connection interrupted");
  // A caption belongs to no photo, so the focus is a fixed marker and not a slide id.
  EXPECT_EQ(caption->focus, "__post_copy__");
  EXPECT_EQ(korvelActivityIssue(Json::parse(R"({"_network_conflict":true})"))->title, "Saved sync version needs review");
  // A status the reader does not know raises no issue, even when it begins like a known one.
  EXPECT_FALSE(korvelActivityIssue(Json::parse(R"({"quality_review":{"status":"stale2"}})")));

  // These three show the order of precedence: a running caption wins over a queued expansion, an
  // expansion wins over a running photo, and queued photos are named when nothing else is at work.
  EXPECT_EQ(korvelActivityWorkingStep(Json::parse(R"({"caption_status":"running","expansion":{"status":"queued"}})")),
            "Writing post title and description");
  EXPECT_EQ(korvelActivityWorkingStep(Json::parse(R"({"expansion":{"status":"queued"},"slides":[{"status":"running"}]})")),
            "Expanding photos");
  EXPECT_EQ(korvelActivityWorkingStep(Json::parse(R"({"slides":[{"status":"queued"}]})")), "Creating photos");
  EXPECT_FALSE(korvelActivityWorkingStep(Json::parse(R"({"slides":[{"status":"complete"}]})")));
}

TEST(ActivityFeed, ProjectActivityIdFollowsWhatTheUserSees) {
  const auto settled = feedOf({project(R"({"id":"p1","name":"Mug","updated":20,"slides":)" +
                                       slidesWithStatuses({"complete", "complete"}) + "}")});
  ASSERT_EQ(settled.size(), 1u);
  // The whole id is pinned as literal text, so a change in how it is built fails here even if ids
  // still differ from one another.
  EXPECT_EQ(settled[0].id, "project:p1:4d23072e4f6ee5a7d168");
  EXPECT_EQ(settled[0].title, "Ready to review");
  EXPECT_EQ(settled[0].detail, "Mug · 2 of 2 photos ready");
  EXPECT_TRUE(settled[0].current);
  EXPECT_FALSE(settled[0].running);
  // The project's updated value is used as the time unchanged, unlike the millisecond times of
  // tasks and exports.
  EXPECT_DOUBLE_EQ(settled[0].time, 20);

  const auto more = feedOf({project(R"({"id":"p1","name":"Mug","slides":)" +
                                    slidesWithStatuses({"complete", "complete", "complete"}) + "}")});
  EXPECT_NE(more[0].id, settled[0].id) << "another finished photo reads as a new activity";

  // While the project works, its id lists slide ids only and stays put as photos progress.
  const auto early = feedOf({project(R"({"id":"p1","slides":)" + slidesWithStatuses({"complete", "running"}) + "}")});
  // The second photo moves from running to queued. Both count as work under way, so the id must
  // not change.
  const auto later = feedOf({project(R"({"id":"p1","slides":)" + slidesWithStatuses({"complete", "queued"}) + "}")});
  EXPECT_EQ(early[0].id, later[0].id);
  EXPECT_EQ(early[0].title, "Creating photos");
  EXPECT_TRUE(early[0].running);
  EXPECT_FALSE(early[0].current);

  // A complete status without an asset does not make a photo ready, so this project gives no
  // activity.
  EXPECT_TRUE(feedOf({project(R"({"id":"p2","slides":[{"id":"s1","status":"complete"}]})")}).empty())
      << "nothing ready, nothing running, nothing wrong";
}

TEST(ActivityFeed, StagesAndBatchPhases) {
  // The photo is ready, yet the failed caption decides the stage, the attention flag and the
  // focus.
  const auto copy = feedOf({project(R"({"id":"p","caption_status":"failed","slides":[{"id":"s","asset":"a","status":"complete"}]})")});
  EXPECT_EQ(copy[0].stage, KorvelEventStage::copy);
  EXPECT_TRUE(copy[0].attention);
  EXPECT_EQ(copy[0].focus, "__post_copy__");

  const BatchPhaseReader phases = [](const Json& p) { return ActivityBatchPhase{text(p, "phase"), "Phase " + text(p, "phase")}; };
  // Updated times 2 and 1 fix the order of the feed, newest first. Both projects have their photo
  // ready, so only the phase can explain the different stage and current flag.
  const ProjectList batch = makeProjectList(
      {project(R"({"id":"b1","batch_mode":true,"phase":"text_review","updated":2,"slides":[{"id":"s","asset":"a","status":"complete"}]})"),
       project(R"({"id":"b2","batch_mode":true,"phase":"approve","updated":1,"slides":[{"id":"s","asset":"a","status":"complete"}]})")});
  const auto feed = korvelActivities(batch, {}, {}, phases);
  ASSERT_EQ(feed.size(), 2u);
  EXPECT_EQ(feed[0].stage, KorvelEventStage::text);
  EXPECT_TRUE(feed[0].current);
  EXPECT_EQ(feed[0].title, "Phase text_review");
  EXPECT_EQ(feed[1].stage, KorvelEventStage::photos);
  EXPECT_FALSE(feed[1].current);
}

// The feed is rebuilt on each new project list, mostly of the same records: each record's activity
// is kept by its identity. A changed record, a record freed and another made in its place, and a
// batch project whose phase moved on all read afresh.
TEST(ActivityFeed, EachNewListReadsChangedRecordsAfresh) {
  const BatchPhaseReader phases = [](const Json& p) { return ActivityBatchPhase{text(p, "phase"), "Phase " + text(p, "phase")}; };
  const ProjectRef mug = project(R"({"id":"mug","name":"Mug","updated":3,"slides":)" + slidesWithStatuses({"complete"}) + "}");
  // Not const, because the test later replaces this record with another of the same id.
  ProjectRef batch = project(R"({"id":"b","batch_mode":true,"phase":"approve","updated":2,"slides":)" +
                             slidesWithStatuses({"complete"}) + "}");
  const auto first = korvelActivities(makeProjectList({mug, batch}), {}, {}, phases);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].project, mug) << "the activity points at the record of this list";

  // Same id, name and updated time as mug; only the photo's status differs. Reuse keyed by any of
  // those values would bring back the old activity.
  const ProjectRef failed = project(R"({"id":"mug","name":"Mug","updated":3,"slides":)" + slidesWithStatuses({"failed"}) + "}");
  const auto changed = korvelActivities(makeProjectList({failed, batch}), {}, {}, phases);
  EXPECT_TRUE(changed[0].attention);
  EXPECT_EQ(changed[0].project, failed);
  // The batch record is the same one as in the first list, so its activity keeps its id.
  EXPECT_EQ(changed[1].id, first[1].id);

  // Kept to compare with the title read after the record is replaced.
  const std::string before = first[1].title;
  // Only the phase differs from the earlier batch record, so the new title must come from asking
  // the reader again.
  batch = project(R"({"id":"b","batch_mode":true,"phase":"text_review","updated":2,"slides":)" +
                  slidesWithStatuses({"complete"}) + "}");
  EXPECT_NE(korvelActivities(makeProjectList({batch}), {}, {}, phases)[0].title, before);

  // Each record may be freed at the end of its turn, so the next can land at the same address. The
  // number in the name exposes a stale activity: turn 7 must read "New 7".
  for (int i = 0; i < 50; ++i) {  // records come and go; an address used again is another record
    const ProjectRef made = project(R"({"id":"n","name":"New )" + std::to_string(i) + R"(","slides":)" +
                                    slidesWithStatuses({"complete"}) + "}");
    EXPECT_EQ(feedOf({made})[0].detail, "New " + std::to_string(i) + " · 1 of 1 photos ready");
  }
}

// A complete slide with a saved text draft. The draft's request id is a hash of the task's request
// id and the slide id, such as "req-new|s1", which ties the draft to one task and one slide.
std::string draftSlide(const std::string& id, const std::string& requestId) {
  const Json slide = {{"id", id},
                      {"asset", "a-" + id},
                      {"status", "complete"},
                      {"overlay_draft",
                       {{"request_id", "draft-" + sha256Hex(requestId + "|" + id)},
                        {"source_asset", "a-" + id},
                        {"layers", Json::array({Json{{"text", "Hi"}}})}}}};
  return orderedJsonText(slide);
}

// A task of project p1 over slides s1 and s2. The created time is in milliseconds, and a task may
// have no request id.
ActivityTask task(std::string status, std::string label, std::optional<std::string> requestId, std::int64_t created) {
  ActivityTask t;
  t.projectId = "p1";
  t.slideIds = {"s1", "s2"};
  t.status = std::move(status);
  t.statusLabel = std::move(label);
  t.requestId = std::move(requestId);
  t.createdAtMs = created;
  t.photoCount = 2;
  return t;
}

TEST(ActivityFeed, TextAndArrowsTasks) {
  const ProjectRef p1 = project(R"({"id":"p1","name":"Mug","slides":[)" + draftSlide("s1", "req-new") + "," +
                                draftSlide("s2", "req-new") + "]}");
  ActivityTask older = task("completed", "Text ready for review", "req-old", 1000);
  // Both tasks claim two saved drafts, but the slides hold drafts of req-new only. The older task
  // must therefore show 0 of 2 and be marked as earlier.
  older.saved = 2;
  ActivityTask newer = task("completed", "Text ready for review", "req-new", 5000);
  newer.saved = 2;
  const auto feed = feedOf({p1}, {older, newer});
  // The feed also holds the activity of p1 itself, so the task entries are picked out by their id
  // prefix. The pointers stay valid because feed is not changed afterwards.
  std::vector<const KorvelActivity*> layout;
  for (const auto& a : feed)
    if (a.id.rfind("layout:", 0) == 0) layout.push_back(&a);
  ASSERT_EQ(layout.size(), 2u);
  EXPECT_EQ(layout[0]->id, "layout:p1:req-new:completed:2");
  EXPECT_EQ(layout[0]->title, "Text drafts saved");
  EXPECT_EQ(layout[0]->detail, "Mug · Open the slideshow to review saved text and arrows. 2 of 2 text drafts saved.");
  EXPECT_TRUE(layout[0]->current);
  EXPECT_EQ(layout[0]->focus, "s1");
  EXPECT_EQ(layout[1]->title, "Earlier text plan · text ready for review");
  EXPECT_FALSE(layout[1]->current);
  EXPECT_FALSE(layout[1]->running);
  EXPECT_FALSE(layout[1]->attention);
  EXPECT_EQ(layout[1]->detail, "Mug · Open the slideshow to review saved text and arrows. 0 of 2 text drafts saved.");
  // 5000 milliseconds become 5 seconds, the unit projects use.
  EXPECT_DOUBLE_EQ(layout[0]->time, 5);

  // The saving status appears as "working" in the id. The task comes first in the feed because the
  // project has no updated time to compete with.
  const auto saving = feedOf({p1}, {task("saving", "Saving text drafts", "req-x", 7000)});
  const auto& s = saving.front();
  EXPECT_EQ(s.id, "layout:p1:req-x:working:0");
  EXPECT_EQ(s.focus, "__batch_text__");
  EXPECT_TRUE(s.running);
  EXPECT_EQ(s.title, "Saving text drafts");

  const auto noRequest = feedOf({p1}, {task("uncertain", "Text plan needs recovery", std::nullopt, 1767000000123)});
  // Without a request id, the created time takes its place in the id.
  EXPECT_EQ(noRequest.front().id, "layout:p1:1767000000123:uncertain:0");
  EXPECT_EQ(noRequest.front().title, "Text & Arrows result not confirmed");
  EXPECT_TRUE(noRequest.front().attention);

  // The single entry left is the activity of p1.
  EXPECT_EQ(feedOf({p1}, {[] {
                      ActivityTask t = task("running", "x", "r", 1);
                      t.projectId = "other";
                      return t;
                    }()})
                .size(),
            1u)
      << "a task of a project not in the list is skipped";
}

TEST(ActivityFeed, PlacementReviewOfATask) {
  // The slides have neither status nor asset, so the project adds no activity and the task's entry
  // stands alone.
  const ProjectRef p1 = project(R"({"id":"p1","name":"Mug","slides":[{"id":"s1"},{"id":"s2"},{"id":"s3"}]})");
  ActivityTask t = task("completed", "Text ready for review", "r", 10);
  // 1 + 2 + 0 makes the 3 of the title. Photo 1 has a count of zero and so is not named among the
  // photos.
  t.missingArrowCounts = {{"s2", 1}, {"s3", 2}, {"s1", 0}};
  // The pair gives one omitted caption and one overlap, each with its own sentence in the detail.
  t.fitDiagnostics = {{"s1", {1, 1}}};
  const auto feed = feedOf({p1}, {t});
  ASSERT_EQ(feed.size(), 1u);
  EXPECT_EQ(feed[0].title, "3 arrows missing");
  EXPECT_EQ(feed[0].detail,
            "Mug · 3 arrows are missing on photos 2, 3. 1 caption was omitted to avoid a placement conflict. 1 "
            "text/arrow overlap needs review. Open Text & Arrows to review or edit the saved plan; a new AI request is "
            "optional. 0 of 2 text drafts saved.");
  EXPECT_TRUE(feed[0].attention);

  ActivityTask notes = task("review", "Text needs review", "r", 10);
  // The note is free text, and "TIP" in capitals still leads to the arrow tip title.
  notes.fitReviewNotes = {{"s1", "Arrow TIP touches the label"}};
  EXPECT_EQ(feedOf({p1}, {notes})[0].title, "Arrow tips need placement review");
  ActivityTask elsewhere = task("review", "Text needs review", "r", 10);
  // No slide of the project has this id, so there is no photo number to name and the wording falls
  // back to "selected photos".
  elsewhere.missingArrowCounts = {{"gone", 1}};
  EXPECT_NE(feedOf({p1}, {elsewhere})[0].detail.find("1 arrow is missing on selected photos."), std::string::npos);
}

TEST(ActivityFeed, ExportsAndOrder) {
  ExportRecord one;
  one.id = "export-1-1";
  one.name = "Mug";
  one.files = {"01.png"};
  // Export times are in milliseconds and project times in seconds. 3000 and 1000 become 3 and 1,
  // so the project at 2 must land between them; left unconverted, both exports would come first.
  one.created = 3000;
  ExportRecord five = one;
  five.id = "export-2-2";
  five.files = {"01.png", "02.png", "03.png", "04.png", "05.png"};
  five.created = 1000;
  const ProjectRef p = project(R"({"id":"p","updated":2,"slides":[{"id":"s","asset":"a","status":"complete"}]})");
  // The older export is passed first, so the expected order has to come from sorting.
  const auto feed = feedOf({p}, {}, {five, one});
  ASSERT_EQ(feed.size(), 3u);
  EXPECT_EQ(feed[0].detail, "Mug · 1 photo");
  EXPECT_EQ(feed[0].title, "Export saved");
  EXPECT_TRUE(feed[0].export_);
  EXPECT_EQ(feed[1].project, p);
  EXPECT_EQ(feed[2].detail, "Mug · 5 photos");
}

TEST(LibraryPhotos, KeepsExportablePhotosThatMatch) {
  // Photo 2 is queued and photo 3 has no asset, so neither is kept, while photo 4 failed but has
  // an asset and stays. Photo 5 matches by its own title, and photo 6 matches nothing for "mug".
  const ProjectList list = makeProjectList({
      project(R"({"id":"m","name":"Mug deal","slides":[{"id":"1","asset":"a","status":"complete"},{"id":"2","asset":"b","status":"queued"},{"id":"3","status":"complete"},{"id":"4","asset":"c","status":"failed"}]})"),
      project(R"({"id":"c","name":"Cup","scene":"Kitchen","slides":[{"id":"5","asset":"d","title":"MUG on shelf"},{"id":"6","asset":"e"}]})"),
  });
  std::vector<std::string> ids;
  // The spaces and capitals of the query must not matter.
  for (const auto& photo : libraryPhotos(list, "  MUG ")) ids.push_back(text(photo.slide(), "id"));
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "4", "5"}));
  EXPECT_EQ(libraryPhotos(list, "").size(), 4u);
  // The scene belongs to the project, so both photos of Cup match.
  EXPECT_EQ(libraryPhotos(list, "kitchen").size(), 2u);
}

}  // namespace
}  // namespace korvel
