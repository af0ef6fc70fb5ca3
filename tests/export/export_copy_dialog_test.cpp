// The post text dialog: its sections, "Copy all" over a fake clock and the app's lifecycle, and
// the missing-copy round through the post copy sheet with its workspace check. Also the sheet's
// route on an in-memory navigator.
#include "export/export_copy_dialog.h"

#include "base/platform/app_lifecycle.h"
#include "base/target_platform.h"
#include "caption_fakes.h"
#include "export/caption_dialog.h"
#include "export/caption_sheet.h"
#include "support/async.h"
#include "support/fake_export_navigator.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::RecordingHandler;

// Runs the post text dialog's copyAll and generateMissingCopy, then takes the caption sheet's
// route through an edit, a refused back and a save. Each test first sets the clipboard's limit or
// the handler's replies, starts the action, moves the clock, lifecycle or navigator by hand, and
// reads the feedback and recorded writes. Target platform and lifecycle state outlive a single
// test, so the fixtures put them back in their destructors. closedWith plays a sheet that closes
// at once with the given project.
Task<std::optional<Json>> closedWith(std::optional<Json> project) { co_return project; }

// The last value is the number of selected photos, which the dialog's photo line reports.
ExportCopy fullCopy() { return ExportCopy{"Berry title", "Berry description #protein", "Mixes fast.", 3}; }

class ExportCopyDialogTest : public ::testing::Test, protected testing::PostCopySurroundings {
 protected:
  // The lifecycle is shared by the whole process, so a test that pauses the app, or stops early on
  // a failed ASSERT, must not leave the next one in the background.
  ~ExportCopyDialogTest() override { AppLifecycle::instance().setState(AppLifecycleState::resumed); }
};

// On a computer the clipboard keeps one text: "Copy all" writes the sections as one, in order, a
// blank line between them, and says which it copied.
TEST_F(ExportCopyDialogTest, OnAComputerCopyAllWritesOneText) {
  struct Case {
    const char* name;
    ExportCopy copy;
    // The limit counts writes already kept, so 0 refuses the very first one.
    std::optional<int> refuseAfter;
    // Null skips the comparison of writes, leaving only the feedback to check.
    const char* written;
    const char* feedback;
  };
  // Sections are trimmed before they are joined, and one holding only spaces counts as empty: "
  // Berry title " and "  " give "Berry title", a single blank line and then the on-screen text,
  // and the feedback names just those two.
  const Case cases[] = {
      {"three sections", fullCopy(), std::nullopt, "Berry title\n\nBerry description #protein\n\nMixes fast.",
       "Copied the title, description and on-screen text as one text. Paste it where you post."},
      {"no description", ExportCopy{" Berry title ", "  ", "Mixes fast.", 1}, std::nullopt, "Berry title\n\nMixes fast.",
       "Copied the title and on-screen text as one text. Paste it where you post."},
      {"only on-screen text", ExportCopy{"", "", "Mixes fast.", 1}, std::nullopt, "Mixes fast.",
       "Copied the on-screen text as one text. Paste it where you post."},
      {"clipboard refuses", fullCopy(), 0, nullptr, export_copy_text::kClipboardFailed},
  };
  ASSERT_TRUE(desktopTarget());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing matters beyond the comparison, since writes left from an earlier case would count
    // towards refuseAfter.
    clipboard.writes.clear();
    clipboard.refuseAfter = c.refuseAfter;
    ExportCopyDialog dialog(c.copy, std::nullopt, nullptr, std::nullopt);
    testing::PendingTask<void> copying(dialog.copyAll());
    ASSERT_TRUE(copying.done()) << "no pause on a computer";
    if (c.written) EXPECT_EQ(clipboard.writes, (std::vector<QString>{QString::fromUtf8(c.written)}));
    EXPECT_EQ(dialog.feedback(), QString::fromUtf8(c.feedback));
    EXPECT_FALSE(dialog.copying());
  }
}

// On a phone the sections go one after another, for the keyboard's clipboard history.
class PhoneCopyDialogTest : public ExportCopyDialogTest {
 protected:
  PhoneCopyDialogTest() { setTargetPlatform(TargetPlatform::iOS); }
  // The desktop test asserts a desktop target, so the phone setting must not outlast this fixture.
  ~PhoneCopyDialogTest() override { setTargetPlatform(TargetPlatform::macOS); }
};

TEST_F(PhoneCopyDialogTest, CopyAllWritesEachSectionInOrderWithAPauseBetween) {
  ExportCopyDialog dialog(fullCopy(), QStringLiteral("Exported 3 images."), nullptr, std::nullopt);
  EXPECT_EQ(dialog.title(), "Ready to post");
  testing::PendingTask<void> copying(dialog.copyAll());
  // The first section is written before copyAll first suspends, so no clock advance is needed to
  // see it.
  EXPECT_EQ(clipboard.writes, (std::vector<QString>{"Berry title"}));
  EXPECT_TRUE(dialog.copying());
  // The pause is 650 ms: at 649 there is still one write, and one millisecond more brings the
  // second.
  clock.advance(std::chrono::milliseconds(649));
  EXPECT_EQ(clipboard.writes.size(), 1u);
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(clipboard.writes.size(), 2u);
  EXPECT_EQ(dialog.feedback(), "Copying description\u2026");
  // The third section is the last and no pause follows it, so the task is done as soon as it is
  // written.
  clock.advance(kCopyAllPause);
  ASSERT_TRUE(copying.done());
  EXPECT_EQ(clipboard.writes, (std::vector<QString>{"Berry title", "Berry description #protein", "Mixes fast."}));
  EXPECT_EQ(dialog.feedback(),
            "Copied 3 sections separately. Earlier copies are available if your keyboard keeps clipboard history.");
  EXPECT_FALSE(dialog.copying());
}

TEST_F(PhoneCopyDialogTest, CopyAllEndsWithTheRightLine) {
  struct Case {
    const char* name;
    ExportCopy copy;
    std::optional<int> refuseAfter;
    bool leaveAfterFirst;
    const char* feedback;
    std::size_t writes;
  };
  // In the refusing case the first write passes with 0 kept and the second fails with 1 kept,
  // hence "1 of 3". The title-only case skips its empty sections and so ends after one write with
  // no failure.
  const Case cases[] = {
      {"only a title", ExportCopy{"  Just a title ", "", "", 1}, std::nullopt, false,
       "Copied 1 sections separately. Earlier copies are available if your keyboard keeps clipboard history.", 1},
      {"leaves the foreground", fullCopy(), std::nullopt, true,
       "Copied 1 of 3 sections. Tap Copy all again when you return.", 1},
      {"clipboard refuses", fullCopy(), 1, false, "Copied 1 of 3 sections. Could not finish copying; try again.", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clipboard.writes.clear();
    clipboard.refuseAfter = c.refuseAfter;
    // The case that leaves the foreground ends paused, and the next one has to start with the app
    // in front.
    AppLifecycle::instance().setState(AppLifecycleState::resumed);
    ExportCopyDialog dialog(c.copy, std::nullopt, nullptr, std::nullopt);
    testing::PendingTask<void> copying(dialog.copyAll());
    // At this point copyAll has written the title and is waiting out its pause, so the change is
    // met before the second section.
    if (c.leaveAfterFirst) AppLifecycle::instance().setState(AppLifecycleState::paused);
    // Two seconds cover both 650 ms pauses, so all three sections would be written if nothing
    // stopped the round.
    clock.advance(std::chrono::seconds(2));
    ASSERT_TRUE(copying.done());
    EXPECT_EQ(dialog.feedback(), c.feedback);
    EXPECT_EQ(clipboard.writes.size(), c.writes);
    EXPECT_FALSE(dialog.copying());
  }
  EXPECT_EQ(clipboard.writes[0], "Berry title");
}

TEST_F(ExportCopyDialogTest, WithoutAnApiEmptySectionsShowWhyAndNothingOffersToGenerate) {
  ExportCopyDialog dialog(ExportCopy{"", "", "", 1}, std::nullopt, nullptr, std::nullopt);
  EXPECT_EQ(dialog.title(), "Copy post text");
  EXPECT_FALSE(dialog.generateShown());
  EXPECT_FALSE(dialog.copyAllEnabled());
  const QVariantList sections = dialog.sections();
  ASSERT_EQ(sections.size(), 3);
  const char* reasons[] = {"Create a title in Title & description first.",
                           "Create a description in Title & description first.",
                           "No editable text is included in these selected photos."};
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(sections[i].toMap()["enabled"].toBool());
    EXPECT_EQ(sections[i].toMap()["emptyReason"], reasons[i]);
  }
  EXPECT_EQ(sections[2].toMap()["button"], "Copy all on-screen text");
  EXPECT_EQ(dialog.photoLine(), "On-screen text is one paragraph from 1 selected photo, including your latest edits.");

  // Given an API and a project id, the dialog leaves the empty title and description out of its
  // list, so only the on-screen text remains.
  ExportCopyDialog missing(ExportCopy{"", "", "Text.", 2}, std::nullopt, api, std::string("p1"));
  EXPECT_TRUE(missing.generateShown());
  EXPECT_EQ(missing.sections().size(), 1) << "with an API the empty title and description are generated instead";
}

TEST_F(ExportCopyDialogTest, TheMissingCopyRoundOpensTheSheetAndTakesTheNewCopy) {
  Json before = {{"id", "p1"}, {"slides", Json::array()}};
  Json after = {{"id", "p1"}, {"caption", {{"title", " New title "}, {"description", "New description"}}}};
  // Replies are taken in order: the first has no caption, the second has one, and a third request
  // would get a 404 because nothing stands for this path. The title checked below exists only in
  // the second reply, where its surrounding spaces also show that it is trimmed.
  handler->queued["GET /projects/p1"] = {RecordingHandler::ok(before), RecordingHandler::ok(after)};
  std::vector<Json> opened;
  CaptionSheetOpener opener = [&opened](std::shared_ptr<KorvelApi>, Json project, bool generateIfMissing) {
    EXPECT_TRUE(generateIfMissing);
    opened.push_back(project);
    return closedWith(std::move(project));
  };
  ExportCopyDialog dialog(ExportCopy{"", "", "Text.", 2}, std::nullopt, api, std::string("p1"), opener);
  testing::runTask(dialog.generateMissingCopy());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0]["id"], "p1");
  EXPECT_EQ(dialog.currentCopy().title, "New title");
  // The project replies carry no on-screen text, so the dialog must keep the text it was opened
  // with.
  EXPECT_EQ(dialog.currentCopy().text, "Text.");
  EXPECT_EQ(dialog.feedback(), export_copy_text::kReady);
  EXPECT_FALSE(dialog.checkingCopy());
}

TEST_F(ExportCopyDialogTest, AWorkspaceChangeWhileTheSheetIsOpenKeepsTheCopyAndSaysReconnect) {
  using Change = std::function<void(KorvelApi&)>;
  struct Case {
    const char* name;
    Change change;
  };
  // Each case changes just one part of the connection, and any one of them is enough to make the
  // dialog drop the round.
  const Case cases[] = {
      {"workspace", [](KorvelApi& a) { a.workspace = "other"; }},
      {"base address", [](KorvelApi& a) { a.base = "http://127.0.0.1:9999"; }},
      {"in-process handler", [](KorvelApi& a) { a.localStore = std::make_shared<RecordingHandler>(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case altered this same api object, so all three parts are set again before the
    // next dialog is built.
    api->localStore = handler;
    api->workspace = "home";
    api->base = "http://127.0.0.1:8787";
    // The reply carries a full caption on purpose: had the dialog accepted it after the change,
    // the title would read "T" rather than stay empty.
    handler->standing["GET /projects/p1"] =
        RecordingHandler::ok(Json{{"id", "p1"}, {"caption", {{"title", "T"}, {"description", "D"}}}});
    auto current = api;
    // The opener changes the very api object the dialog holds, and does so while the dialog is
    // waiting for the sheet to close.
    CaptionSheetOpener opener = [current, change = c.change](std::shared_ptr<KorvelApi>, Json, bool) {
      change(*current);
      return closedWith(std::nullopt);
    };
    const ExportCopy copy{"", "", "Text.", 2};
    ExportCopyDialog dialog(copy, std::nullopt, api, std::string("p1"), opener);
    testing::runTask(dialog.generateMissingCopy());
    EXPECT_EQ(dialog.feedback(), export_copy_text::kReconnect);
    EXPECT_EQ(dialog.currentCopy().title, "");
    EXPECT_FALSE(dialog.checkingCopy());
  }
}

TEST_F(ExportCopyDialogTest, TheSheetRouteClosesWithItsLatestSnapshotAfterItsTransition) {
  // The handler answers unscripted paths with a 404, so both the settings request and the save
  // need a standing reply.
  handler->standing["GET /caption/settings"] = RecordingHandler::ok(Json{{"custom_tags", Json::array()}});
  handler->standing["PATCH /projects/p1/caption"] =
      RecordingHandler::ok(Json{{"id", "p1"}, {"caption", {{"title", "Saved"}, {"description", "D"}}}});
  testing::FakeExportNavigator navigator;
  Json project = {{"id", "p1"}, {"caption", {{"title", "Old"}, {"description", "D"}}}};
  testing::PendingTask<std::optional<Json>> showing(showCaptionSheet(&navigator, api, project));
  ASSERT_EQ(navigator.routes.size(), 1u);
  auto route = navigator.routes[0];
  EXPECT_EQ(route->request.name, kCaptionSheetRouteName);
  EXPECT_EQ(route->request.kind, ExportRouteKind::approvalSheet);
  auto* sheet = qobject_cast<CaptionDialog*>(route->request.model.get());
  // qobject_cast gives null for any other model type, so this also checks which model the route
  // carries.
  ASSERT_NE(sheet, nullptr);
  testing::processEvents();

  sheet->editTitle("Saved");
  // The refused back is not lost: once events have run, the sheet asks for confirmation while its
  // route stays present.
  EXPECT_FALSE(route->back()) << "unsaved edits refuse the pop";
  testing::processEvents();
  EXPECT_TRUE(sheet->confirming());
  EXPECT_TRUE(route->present);
  sheet->answerConfirmation("save");
  testing::processEvents();
  // After the save answer the route leaves once the frame is reported and events have run; its
  // result still waits for endTransition.
  navigator.frame.complete();
  testing::processEvents();
  EXPECT_FALSE(route->present);
  EXPECT_FALSE(showing.done()) << "waits for the closing transition";
  route->endTransition();
  ASSERT_TRUE(showing.waitDone());
  ASSERT_TRUE(showing.value().has_value());
  // The sheet opened with "Old", so this shows that the result is the project after the save and
  // not the one passed in.
  EXPECT_EQ((*showing.value())["caption"]["title"], "Saved");
}

}  // namespace
}  // namespace korvel
