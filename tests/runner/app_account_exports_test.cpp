// The account's export history driven from the window: a cloud slideshow exported to a folder is
// sent once to the account's history, the Exports section lists it under "Account exports", its
// details draw the photos again from the cloud originals, save them as one ZIP in the folder the
// dialog answered and show the post text; a later start whose history reads fail, or that cannot
// reach the account server at all, still lists it.
#include "signed_in_home.h"
#include "folder_dialog_steps.h"

#include "cloud_workspace/cloud_export_ledger.h"
#include "dashboard/cloud_exports_panel.h"
#include "dashboard/dashboard_model.h"
#include "export/ui/folder_browser.h"
#include "export/ui/folder_dialog_chooser.h"
#include "shell/ui/korvel_root.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace korvel::testing {
namespace {

QObject* shownDetails(SignedInHome& app) {
  QQuickItem* panel = app.named("cloudExportsPanel");
  if (!panel) return nullptr;
  QObject* model = panel->property("panel").value<QObject*>();
  return model ? model->property("details").value<QObject*>() : nullptr;
}

TEST(AccountExportsRoad, AnExportReachesTheHistoryAndItsPhotosSaveAgain) {
  SignedInHome app;
  app.prefix = "account-exports";
  app.cloud.config = Json{{"export_history_version", 1}};
  Json& tote = app.addSlideshow("Canvas tote", {"detail-tote", "held-drink"});
  for (Json& slide : tote["slides"]) slide["approved"] = true;
  ASSERT_NO_FATAL_FAILURE(app.open());
  ASSERT_TRUE(app.runUntil([&] { return app.tileNames().contains("Canvas tote"); }, 12000));
  ASSERT_TRUE(app.openTile("Canvas tote"));

  // Export to a folder.
  ASSERT_TRUE(app.runUntil([&] {
    QQuickItem* button = app.named(QStringLiteral("workflow-button-Export images"));
    return button && button->isEnabled();
  })) << "the review shows no enabled Export images";
  app.click(app.named(QStringLiteral("workflow-button-Export images")));
  ASSERT_TRUE(app.runUntil([&] { return app.named("exportSaveToFolder") && app.named("exportSaveToFolder")->isEnabled(); }))
      << "Export images opened no export page";
  QTemporaryDir target;
  KorvelRootState* root = app.rootState();
  app.click(app.named("exportSaveToFolder"));
  ASSERT_TRUE(testing::answerFolderDialog(app, target.path())) << "no folder dialog";
  ASSERT_TRUE(app.runUntil([&] { return app.named("exportCopyMessage") != nullptr; }, 60000))
      << "the export never reached its copy dialog";
  ASSERT_TRUE(app.runUntil([&] { return !app.cloud.exportRecords.empty(); }, 10000)) << app.requestLog();
  EXPECT_EQ(app.cloud.sent("POST", "/api/korvel/exports").size(), 1u);
  const Json sentRecord = app.cloud.exportRecords.front();
  EXPECT_EQ(sentRecord["destination"], "folder");
  EXPECT_EQ(sentRecord["slides"].size(), 2u);
  ASSERT_TRUE(app.runUntil([&] { return app.named("exportCopyDone") && app.named("exportCopyDone")->isEnabled(); }));
  // The post text dialog closes once its entrance has settled.
  for (int tries = 0; tries < 6 && app.named("exportCopyDone") && app.named("exportCopyDone")->isVisible(); ++tries) {
    app.run(400);
    app.click(app.named("exportCopyDone"));
  }
  app.run(400);

  // The Exports section lists it.
  ASSERT_TRUE(app.runUntil([&] { return !root->home()->state().exporting && !root->home()->state().busy; }, 20000))
      << "exporting " << root->home()->state().exporting << ", busy " << root->home()->state().busy;
  ASSERT_TRUE(app.backToTabs()) << "the back arrow never led home";
  ASSERT_TRUE(app.pressSideEntry(QStringLiteral("Exports"))) << "no Exports entry beside the tabs";
  const QString card = QStringLiteral("cloud-export-") + QString::fromStdString(text(sentRecord, "id"));
  ASSERT_TRUE(app.runUntil([&] { return app.named(card) != nullptr && app.named("cloudExportsTitle"); }, 10000))
      << "the Exports section shows no account export";
  EXPECT_EQ(app.named("cloudExportsTitle")->property("text").toString(), "Account exports");
  app.shoot("list");

  // Its details draw the photos from the cloud originals.
  app.click(app.named(card));
  ASSERT_TRUE(app.runUntil([&] {
    QObject* details = shownDetails(app);
    if (!details) return false;
    const QVariantList thumbnails = details->property("thumbnails").toList();
    return thumbnails.size() == 2 && thumbnails[0].toMap()["state"] == "ready" &&
           thumbnails[1].toMap()["state"] == "ready";
  }, 30000)) << "the details drew no photos";
  app.shoot("details");

  // "Save photos as ZIP" writes the archive into the folder the dialog answered.
  app.click(app.named("cloudExportSave"));
  ASSERT_TRUE(testing::answerFolderDialog(app, target.path())) << "no folder dialog";
  const QString zip = QDir(target.path()).filePath("Canvas tote.zip");
  ASSERT_TRUE(app.runUntil([&] {
    QObject* details = shownDetails(app);
    return details && details->property("message").toString() == "Saved 2 photos.";
  }, 30000));
  EXPECT_GT(QFileInfo(zip).size(), 0);
  app.shoot("saved");

  // "Copy post text" shows the post text.
  app.click(app.named("cloudExportCopy"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("exportCopyDone") != nullptr; }, 10000));
  app.shoot("post-text");
  app.click(app.named("exportCopyDone"));
  app.run(300);

  // Dragging the sheet's handle down closes it.
  QQuickItem* handle = app.named("cloudExportHandle");
  ASSERT_TRUE(handle);
  const QPointF from = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2));
  QTest::mousePress(app.window.get(), Qt::LeftButton, {}, from.toPoint());
  for (int step = 1; step <= 10; ++step) {
    QTest::mouseMove(app.window.get(), (from + QPointF(0, step * 25)).toPoint());
    app.run(16);
  }
  QTest::mouseRelease(app.window.get(), Qt::LeftButton, {}, (from + QPointF(0, 250)).toPoint());
  ASSERT_TRUE(app.runUntil([&] { return shownDetails(app) == nullptr; }, 5000)) << "the drag left the sheet open";

  // A new start whose history reads fail (the connection dropped) still lists the saved history.
  for (int i = 0; i < 8; ++i) app.cloud.listFaults.push_back(FakeCloudWorkspace::ExportFault::drop);
  ASSERT_NO_FATAL_FAILURE(app.reopen());
  ASSERT_TRUE(app.pressSideEntry(QStringLiteral("Exports"))) << "no Exports entry beside the tabs";
  ASSERT_TRUE(app.runUntil([&] { return app.named(card) != nullptr && app.named(card)->isVisible(); }, 15000))
      << "the saved history was not listed";
  ASSERT_TRUE(app.runUntil([&] {
    QQuickItem* line = app.named("cloudExportsError");
    return line && !line->property("text").toString().isEmpty();
  }, 15000));
  app.run(1500);
  app.shoot("history-unreachable");

  // A start with the account server out of reach altogether still lists it.
  app.cloud.unreachable = true;
  ASSERT_NO_FATAL_FAILURE(app.reopen());
  ASSERT_TRUE(app.pressSideEntry(QStringLiteral("Exports"))) << "no Exports entry beside the tabs";
  ASSERT_TRUE(app.runUntil([&] { return app.named(card) != nullptr && app.named(card)->isVisible(); }, 15000))
      << "an offline start listed no saved history";
  app.run(1500);
  app.shoot("history-offline");
}

}  // namespace
}  // namespace korvel::testing
