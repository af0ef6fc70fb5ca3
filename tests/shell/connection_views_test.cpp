/*
 * Runs the connection pages against a real route stack. A call on the pages object pushes a route
 * and returns a pending task; the test takes the model out of that route's content, works with it
 * as a view would, and pops the route to finish the task. Animation is off, so a pop needs no
 * separate end of a transition. The wording test builds its texts directly, and the diagnostics
 * test adds a share sheet that records what it is given.
 */
#include "shell/connection_views.h"

#include "creation/desktop_scene.h"
#include "shell/connection_controller.h"

#include "base/api_exception.h"
#include "linking/connection_diagnostics_page.h"
#include "demo/korvel_showcase_backend.h"
#include "shell/route_stack.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

namespace korvel {
namespace {

using testing::PendingTask;
using testing::runTask;

TEST(RouteConnectionPages, PagesAreRoutesWithResults) {
  KorvelRouteStack stack;
  stack.setAnimated(false);
  stack.push(RouteOptions{}, QVariant(QStringLiteral("home")));  // the root page is never popped
  // The factory hands back a map in place of a view, so the test can read which page was asked for
  // and reach the live model behind it.
  RouteConnectionPages pages(stack, [](const QString& page, QObject* model) {
    QVariantMap content;
    content["page"] = page;
    content["model"] = QVariant::fromValue(model);
    return QVariant(content);
  });
  // The route is already pushed once the pending task exists, so the count is checked without
  // waiting: home plus this page makes 2.
  PendingTask<QString> nas(pages.nasWorkspace("", "https://nas.local:8443"));
  ASSERT_EQ(stack.count(), 2);
  const auto top = stack.content(stack.routes().back()).toMap();
  EXPECT_EQ(top["page"].toString(), "NasWorkspacePage");
  auto* model = qobject_cast<NasWorkspaceModel*>(top["model"].value<QObject*>());
  ASSERT_TRUE(model);
  EXPECT_TRUE(model->text().startsWith("Your NAS\nhttps://nas.local:8443\n\nJobs and edits are saved on your NAS"));
  // The value given to pop() becomes the call's result, here read as a QString.
  stack.pop(QVariant(QStringLiteral("device")));
  ASSERT_TRUE(nas.waitDone());
  EXPECT_EQ(nas.value(), "device");

  // The call writes back to the caller's variable: token starts as "t" and reads "fresh" after the
  // dialog closes with true, so it must outlive the task.
  QString address = "http://127.0.0.1:8787", token = "t";
  PendingTask<bool> dialog(pages.manualConnection(address, token));
  auto* form = qobject_cast<ManualConnectionForm*>(
      stack.content(stack.routes().back()).toMap()["model"].value<QObject*>());
  ASSERT_TRUE(form);
  EXPECT_EQ(stack.options(stack.routes().back())->kind, RouteKind::Dialog);
  EXPECT_TRUE(form->canSave());
  // A token of three spaces counts as missing: canSave() turns false although the address has not
  // changed.
  form->setToken("   ");
  EXPECT_FALSE(form->canSave());
  form->setToken("fresh");
  stack.pop(QVariant(true));
  ASSERT_TRUE(dialog.waitDone());
  EXPECT_TRUE(dialog.value());
  EXPECT_EQ(token, "fresh");

  // The approval dialog: the request's texts as plain text, and a dismissal answers false.
  const Json request{{"id", "r1"}, {"name", "<b>Ann</b>"}, {"code", "4821"}, {"kind", "phone"}};
  // Each pair holds the value popped and the answer expected. An invalid QVariant has to give an
  // optional holding false, not an empty optional.
  for (const auto& [answer, expected] : {std::pair{QVariant(true), true}, std::pair{QVariant(), false}}) {
    PendingTask<std::optional<bool>> pairing(pages.approvePhone(request, "F1"));
    auto* approval = qobject_cast<PhoneApproval*>(stack.content(stack.routes().back()).toMap()["model"].value<QObject*>());
    ASSERT_TRUE(approval);
    EXPECT_EQ(stack.content(stack.routes().back()).toMap()["page"].toString(), "PhoneApproval");
    EXPECT_EQ(approval->title(), "Connect <b>Ann</b>?");
    EXPECT_TRUE(approval->content().startsWith("Only approve if both values match the phone.\n\nThis computer\u2019s identity: F1\n"
                                               "Pairing code: 4821\n\nThis phone can exchange projects"));
    stack.pop(answer);
    ASSERT_TRUE(pairing.waitDone());
    EXPECT_EQ(pairing.value(), std::optional<bool>(expected));
  }
  // With no name and no code in the request, the kind alone picks the wording at both ends of the
  // text.
  const QString computer = PhoneApproval(Json{{"kind", "computer"}}, "F").content();
  EXPECT_TRUE(computer.startsWith("Only approve if both values match the other computer.")) << computer.toStdString();
  EXPECT_TRUE(computer.endsWith("This computer can exchange project copies. API keys stay on each computer."));
}

// What a desktop user reads about connecting speaks of this computer, never of a Mac, and
// gives no instructions for phone tooling.
TEST(ConnectionWords, ADesktopReadsNoMacOrPhoneTooling) {
  const ManualConnectionForm form(QStringLiteral("http://127.0.0.1:8787"), QStringLiteral("t"));
  const QString texts[] = {
      form.note(),
      form.help(),
      PhoneApproval(Json{{"kind", "phone"}, {"name", "Ann"}, {"code", "1"}}, "F").content(),
      PhoneApproval(Json{{"kind", "computer"}, {"name", "Bo"}, {"code", "2"}}, "F").content(),
      visibleErrorText(QStringLiteral("Cannot reach the backend."), VisibleErrorFacts{}),
      visibleErrorText(QStringLiteral("Cannot reach the backend."), VisibleErrorFacts{.linked = true}),
      sceneFooterStatus(true, true, false),
      sceneFooterStatus(false, false, false),
  };
  // The word boundaries make "Mac" and "Macs" match while a word such as "Machine" does not.
  const QRegularExpression foreign(QStringLiteral("\\bMacs?\\b|adb reverse|Android|launch-korvel\\.command"));
  for (const QString& text : texts) EXPECT_FALSE(foreign.match(text).hasMatch()) << text.toStdString();
}

// A share sheet that answers as told and keeps what it was offered.
struct RecordingShareSheet final : ShareSheet {
  // Finishes without suspending, so outcome has to be set before the share starts.
  Task<ShareOutcome> share(QString title, std::vector<SharedFile> files) override {
    offered.push_back({title, files});
    co_return outcome;
  }
  ShareOutcome outcome = ShareOutcome::success;
  std::vector<std::pair<QString, std::vector<SharedFile>>> offered;
};

TEST(RouteConnectionPages, DiagnosticsIsARouteWhoseShareNeedsASheet) {
  // The shared log is written to the system's temporary folder: this test's own.
  QTemporaryDir temporary;
  ASSERT_TRUE(temporary.isValid());
  // qgetenv() gives an empty array both for an unset variable and for an empty one, so whether it
  // was set is kept separately.
  const QByteArray before = qgetenv("TMPDIR");
  const bool had = qEnvironmentVariableIsSet("TMPDIR");
  qputenv("TMPDIR", QFile::encodeName(temporary.path()));
  // A guard, because a failing ASSERT leaves the test early. Being declared after the temporary
  // folder, it puts the variable back before that folder is removed.
  const auto restore = qScopeGuard([&] {
    if (had) qputenv("TMPDIR", before);
    else qunsetenv("TMPDIR");
  });
  KorvelRouteStack stack;
  stack.setAnimated(false);
  stack.push(RouteOptions{}, QVariant(QStringLiteral("home")));
  RouteConnectionPages pages(stack, [](const QString& page, QObject* model) {
    return QVariant(QVariantMap{{"page", page}, {"model", QVariant::fromValue(model)}});
  });
  // Uses EXPECT and returns the pointer for the caller to ASSERT, since ASSERT cannot be used in a
  // function that returns a value.
  const auto open = [&] {
    const auto top = stack.content(stack.routes().back()).toMap();
    EXPECT_EQ(top["page"].toString(), "ConnectionDiagnosticsPage");
    return qobject_cast<ConnectionDiagnosticsPage*>(top["model"].value<QObject*>());
  };
  const QString failed = QString::fromUtf8(diagnostics_page_texts::kFailed);

  // No share sheet on this device: "Share log" ends in the page's sentence.
  {
    PendingTask<void> shown(pages.diagnostics());
    ConnectionDiagnosticsPage* page = open();
    ASSERT_TRUE(page);
    // Sharing carries on after this call returns; the message is read only once busy() has
    // dropped.
    page->shareLog();
    ASSERT_TRUE(testing::spinUntil([&] { return !page->busy(); }));
    EXPECT_EQ(page->message(), failed);
    stack.pop();
    ASSERT_TRUE(shown.waitDone());
  }
  // A sheet that shows offers the one JSON file; one that cannot show is a failure.
  RecordingShareSheet sheet;
  pages.setShareSheet(&sheet);
  for (const auto outcome : {ShareOutcome::success, ShareOutcome::dismissed, ShareOutcome::unavailable}) {
    sheet.outcome = outcome;
    PendingTask<void> shown(pages.diagnostics());
    ConnectionDiagnosticsPage* page = open();
    ASSERT_TRUE(page);
    page->shareLog();
    ASSERT_TRUE(testing::spinUntil([&] { return !page->busy(); }));
    // Success and dismissal both leave the message empty; unavailable is the one outcome here that
    // shows the failure sentence.
    EXPECT_EQ(page->message(), outcome == ShareOutcome::unavailable ? failed : QString()) << int(outcome);
    stack.pop();
    ASSERT_TRUE(shown.waitDone());
  }
  // Three rounds give three offers: the unavailable round still reached the sheet, and the earlier
  // round without a sheet added nothing. The sizes are asserted first because the lines below
  // index into the vectors.
  ASSERT_EQ(sheet.offered.size(), 3u);
  ASSERT_EQ(sheet.offered[0].second.size(), 1u);
  EXPECT_EQ(sheet.offered[0].second[0].path, QDir(temporary.path()).filePath("slideshow-connection-diagnostics.json"));
  EXPECT_EQ(sheet.offered[0].second[0].mimeType, "application/json");
}

}  // namespace
}  // namespace korvel
