// Renaming, moving, restoring and pausing an open project, on a device library in a temporary
// folder: what each action sends, and what the open record shows afterwards.
#include "review/project_edits.h"

#include "api/korvel_api.h"
#include "device_backend/mobile_korvel.h"

#include "device_backend/scripted_job_steps.h"
#include "review/follow_up_fake_home.h"
#include "support/async.h"
#include "support/memory_platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::FollowUpFakeHome;
using testing::runTask;

// Gives each test one project: s1 with three earlier photos, s2 finished without any, and s3 a
// draft with no photo. The steps reach the library through home.api, so a test can compare the
// open record with what the library holds.
class ProjectEditsTest : public ::testing::Test {
 public:
  testing::ScopedMemoryPlatform platform;
  QTemporaryDir dir;
  std::shared_ptr<MobileKorvel> library;
  FollowUpFakeHome home;

  void SetUp() override {
    // Called before opening and again in TearDown, so that no test starts from a library that
    // another left behind.
    MobileKorvel::resetForTests();
    library = runTask(MobileKorvel::open(dir.path(), Json::object()));
    library->jobSteps = nullptr;
    home.api = KorvelApi::create();
    home.api->localStore = library;
    // One file for each path the project names: d and e are the current photos of s1 and s2, and a
    // to c are the history of s1.
    for (const char* asset : {"a", "b", "c", "d", "e"}) writeAsset(std::string("assets/p1/") + asset + ".png");
    // The history mixes plain paths with an object that holds the path, so the steps have to read
    // both shapes. The object is at index 1, which the restore tests pick.
    library->storeProject(
        "p1", Json{{"id", "p1"},
                   {"name", "Mug"},
                   {"slides",
                    {Json{{"id", "s1"}, {"title", "Hold"}, {"status", "complete"}, {"asset", "assets/p1/d.png"},
                          {"history", {"assets/p1/a.png", Json{{"asset", "assets/p1/b.png"}}, "assets/p1/c.png"}}},
                     Json{{"id", "s2"}, {"title", "Pour"}, {"status", "complete"}, {"asset", "assets/p1/e.png"}},
                     Json{{"id", "s3"}, {"title", "Store"}, {"status", "draft"}}}},
                   {"updated", 1.0}});
    runTask(library->persist());
    // Read through api and not home.send, so sent is still empty when a test begins.
    home.record = runTask(home.api->get("/projects/p1"));
  }
  void TearDown() override {
    // The client's reference and the fixture's are both dropped before the reset, so neither keeps
    // the library alive past it.
    home.api->localStore.reset();
    library.reset();
    MobileKorvel::resetForTests();
  }
  void writeAsset(const std::string& path) {
    const QString file = dir.path() + "/" + QString::fromStdString(path);
    // The asset folder does not exist at first, and opening a file for writing does not create its
    // parents.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(testing::smallPng());
  }
};

// One step with all it should do. act is a plain function that sets the dialog's answer and then
// hands back the step's task; check looks at the home once the task has finished.
struct EditCase {
  const char* name;
  std::function<Task<>(FollowUpFakeHome&)> act;
  std::string method, path;
  Json body;
  QString label;
  std::function<void(const FollowUpFakeHome&)> check;
};

// Each row runs as its own test with a new fixture, so a rename or move in one row is not seen by
// the next.
class EditActions : public ProjectEditsTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditActions, SendItsRequestAndShowTheSavedRecord) {
  const EditCase& c = GetParam();
  runTask(c.act(home));
  EXPECT_EQ(home.error, QString());
  // Stops the test here when the count is wrong, as the next lines index the first entry.
  ASSERT_EQ(home.sent.size(), 1u);
  EXPECT_EQ(home.sent[0].method, c.method);
  EXPECT_EQ(home.sent[0].path, c.path);
  // Compared as text, so number types count too: history_index has to go out as 1, not 1.0.
  EXPECT_EQ(home.sent[0].body.dump(), c.body.dump());
  EXPECT_EQ(home.labels, std::vector<QString>{c.label});
  c.check(home);
}

// The move rows pass the photo's index and a step. From s1, s2, s3, moving index 1 by -1 gives s2,
// s1, s3, and by 1 gives s1, s3, s2; the request carries the whole new order, not the step. In the
// pause row the record has no queue_paused, which counts as running, so true is sent. The last
// function turns the row's name into the test's name, so names must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    OnTheDeviceLibrary, EditActions,
    ::testing::Values(
        EditCase{"RenameTrimmed",
                 [](FollowUpFakeHome& h) {
                   // The blanks around the name are taken off before sending, so the body holds
                   // "Travel mug".
                   h.nameAnswer = QStringLiteral("  Travel mug ");
                   return renameProject(h);
                 },
                 "PATCH", "/projects/p1", Json{{"name", "Travel mug"}}, QStringLiteral("Saving changes…"),
                 [](const FollowUpFakeHome& h) { EXPECT_EQ(h.record["name"], "Travel mug"); }},
        EditCase{"SecondPhotoEarlier", [](FollowUpFakeHome& h) { return moveSlide(h, 1, -1); }, "PATCH", "/projects/p1",
                 Json{{"order", {"s2", "s1", "s3"}}}, QStringLiteral("Saving photo order…"),
                 [](const FollowUpFakeHome& h) { EXPECT_EQ(h.record["slides"][0]["id"], "s2"); }},
        EditCase{"SecondPhotoLater", [](FollowUpFakeHome& h) { return moveSlide(h, 1, 1); }, "PATCH", "/projects/p1",
                 Json{{"order", {"s1", "s3", "s2"}}}, QStringLiteral("Saving photo order…"),
                 [](const FollowUpFakeHome& h) { EXPECT_EQ(h.record["slides"][2]["id"], "s2"); }},
        EditCase{"EarlierVersionTwo",
                 [](FollowUpFakeHome& h) {
                   // The answer is an index into the history, counted from zero, while labels
                   // count from one: 1 is the photo labelled "Earlier version 2".
                   h.versionAnswer = 1;
                   return compareImageVersions(h, h.record["slides"][0]);
                 },
                 "POST", "/projects/p1/slides/s1/restore", Json{{"history_index", 1}},
                 QStringLiteral("Restoring saved photo…"),
                 [](const FollowUpFakeHome& h) {
                   // Index 1 is the history entry stored as an object, so this also shows that its
                   // path was read out of it.
                   EXPECT_EQ(h.record["slides"][0]["asset"], "assets/p1/b.png");
                   EXPECT_EQ(h.notices, std::vector<QString>{kRestoredNotice});
                 }},
        EditCase{"PauseWithTheFlagMissing", [](FollowUpFakeHome& h) { return controlQueue(h); }, "POST",
                 "/projects/p1/queue", Json{{"paused", true}}, QStringLiteral("Pausing pending photos…"),
                 [](const FollowUpFakeHome& h) { EXPECT_EQ(h.record["queue_paused"], true); }}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

TEST_F(ProjectEditsTest, APausedProjectResumes) {
  // Changes only the open record and not the library, so the request shows that the step decides
  // from the record on screen.
  home.record["queue_paused"] = true;
  runTask(controlQueue(home));
  EXPECT_EQ(home.sent.at(0).body, (Json{{"paused", false}}));
  EXPECT_EQ(home.labels, std::vector<QString>{QStringLiteral("Resuming pending photos…")});
}

TEST_F(ProjectEditsTest, TheVersionsShowTheCurrentPhotoThenTheNewestEarlierOne) {
  // The history is stored oldest first and shown newest first, but each version keeps the number
  // of its stored place: c.png at index 2 stays version 3 though it comes right after the current
  // photo.
  const VersionCompareDialog dialog = versionCompareDialog(home.record["slides"][0]);
  EXPECT_EQ(dialog.title, QStringLiteral("Compare Hold"));
  std::vector<std::pair<QString, QString>> cells;
  for (const VersionCell& cell : dialog.cells) cells.emplace_back(cell.label, cell.asset);
  const std::vector<std::pair<QString, QString>> expected{
      {QStringLiteral("Current photo"), QStringLiteral("assets/p1/d.png")},
      {QStringLiteral("Earlier version 3"), QStringLiteral("assets/p1/c.png")},
      {QStringLiteral("Earlier version 2"), QStringLiteral("assets/p1/b.png")},
      {QStringLiteral("Earlier version 1"), QStringLiteral("assets/p1/a.png")}};
  EXPECT_EQ(cells, expected);
  // The second photo has no history key at all, which leaves just the cell of the current photo.
  EXPECT_EQ(versionCompareDialog(home.record["slides"][1]).cells.size(), 1u);
}

TEST_F(ProjectEditsTest, CancelledDialogsAndInvalidAnswersSendNothing) {
  runTask(renameProject(home));  // "Cancel"
  // Only blanks: trimming leaves nothing, so this counts as no name.
  home.nameAnswer = QStringLiteral("   ");
  runTask(renameProject(home));
  runTask(compareImageVersions(home, home.record["slides"][0]));  // "Keep current"
  // The first photo has no earlier place and, in the next call, the last has no later one; both
  // moves fall outside the list and are dropped.
  runTask(moveSlide(home, 0, -1));
  runTask(moveSlide(home, 2, 1));
  EXPECT_TRUE(home.sent.empty());
  // The function returns why a name cannot be saved, so an empty text means that it can.
  EXPECT_EQ(renameSaveReason(QStringLiteral("  ")), kRenameReason);
  EXPECT_EQ(renameSaveReason(QStringLiteral(" a ")), QString());
}

// Index 1 still exists after the change but now means c.png, so a range check would let it through
// and restore a photo nobody picked. The step has to see that the entry is no longer the one
// shown.
TEST_F(ProjectEditsTest, AHistoryChangedWhileTheDialogWasOpenSendsNothing) {
  home.versionAnswer = 1;  // "Earlier version 2", assets/p1/b.png
  home.beforeVersionAnswer = [this] {
    // A poll replaced the record: the second entry is another photo now.
    home.record["slides"][0]["history"] = Json::array({"assets/p1/a.png", "assets/p1/c.png"});
  };
  runTask(compareImageVersions(home, home.record["slides"][0]));
  EXPECT_TRUE(home.sent.empty());
  EXPECT_EQ(home.notices, std::vector<QString>{kVersionsChanged});
  // Looks at the library itself, since the open record was changed by the test.
  EXPECT_EQ(library->project("p1")["slides"][0]["asset"], "assets/p1/d.png");
}

// A reply without the record keeps the open one and reads the project again; a read that is no
// record either ends the step with a sentence and leaves the record as it was.
TEST(ProjectReply, OnlyTheOpenProjectsRecordReplacesIt) {
  const Json open{{"id", "p1"}, {"name", "Mug"}};
  struct Case {
    const char* name;
    std::vector<Json> replies;  // the reply, then the read
    std::string shownName;
    QString error;
    std::size_t requests;
  };
  // A reply counts only if it is a record with the open project's id. An acknowledgement has no id
  // and p2 has the wrong one, so both lead to a second request. In the last row that read is no
  // record either, and the step ends after two requests instead of asking again.
  const std::vector<Case> cases{
      {"the record", {Json{{"id", "p1"}, {"name", "New"}}}, "New", {}, 1},
      {"an acknowledgement", {Json{{"ok", true}}, Json{{"id", "p1"}, {"name", "Read"}}}, "Read", {}, 2},
      {"another project", {Json{{"id", "p2"}}, Json{{"id", "p1"}, {"name", "Read"}}}, "Read", {}, 2},
      {"nothing readable", {Json::array(), Json{{"ok", true}}}, "Mug", kUnexpectedReply, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FollowUpFakeHome home;
    home.record = open;
    for (const Json& reply : c.replies) home.replies.push_back(reply);
    // The same name is typed in each case, so a shown "Read" proves that the name comes from the
    // record read back and not from the dialog.
    home.nameAnswer = QStringLiteral("New");
    runTask(renameProject(home));
    EXPECT_EQ(home.record["name"], c.shownName);
    EXPECT_EQ(home.error, c.error);
    EXPECT_EQ(home.sent.size(), c.requests);
    if (c.requests == 2) EXPECT_EQ(home.sent[1].method + " " + home.sent[1].path, "GET /projects/p1");
  }
}

TEST(ProjectReply, AFailedRequestLeavesTheRecord) {
  FollowUpFakeHome home;
  home.record = Json{{"id", "p1"}, {"queue_paused", false}};
  // A text in replies makes send throw it as the error. The step would have set queue_paused to
  // true, so the unchanged false shows that the record waits for a reply.
  home.replies.push_back(QStringLiteral("Cannot reach the korvel."));
  runTask(controlQueue(home));
  EXPECT_EQ(home.error, QStringLiteral("Cannot reach the korvel."));
  EXPECT_EQ(home.record["queue_paused"], false);
}

}  // namespace
}  // namespace korvel
