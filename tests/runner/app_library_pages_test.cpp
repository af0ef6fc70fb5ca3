// The library pages in the no-account home over the device library: the Slideshows tab's cards
// with their media footers, a preview rebuild started through the dashboard, and an export of the
// local export library saved again into a folder of its own.
#include "no_account_home.h"
#include "folder_dialog_steps.h"

#include "base/task_failures.h"
#include "dashboard/dashboard_model.h"
#include "export/ui/folder_dialog_chooser.h"
#include "library/export_history.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace korvel {
namespace {

using testing::NoAccountHome;
using testing::runTask;

TEST(AppLibraryPages, FootersRebuildAndASavedExportSavedAgain) {
  NoAccountHome app;
  app.prefix = "library";
  ASSERT_NO_FATAL_FAILURE(app.open());
  const std::string id = testing::importSlideshow(*app.library(), 2, "library-tote");
  DashboardModel* model = app.rootState()->dashboardModel();
  ASSERT_TRUE(model);
  ignoringFailure(model->refresh(false));
  ASSERT_TRUE(app.runUntil([&] { return !model->fields().projects->empty(); }, 20000));

  // The Slideshows tab: each card's footer measures its media.
  ASSERT_TRUE(app.pressTab(QStringLiteral("Slideshows")));
  ASSERT_TRUE(app.runUntil([&] { return app.showing("Media: ") != nullptr; }, 20000))
      << "no footer read its media size";
  EXPECT_TRUE(app.named(QStringLiteral("slideshow-card-") + QString::fromStdString(id)));
  app.shoot("slideshows");
  model->selectLibraryView(true);
  ASSERT_TRUE(app.runUntil([&] { return app.named("photoGrid") != nullptr; }));
  app.run(600);
  app.shoot("photo-library");

  // The rebuild, started through the dashboard as the profile's row will, ends with its line.
  ignoringFailure(model->rebuildLocalPreviews());
  ASSERT_TRUE(app.runUntil([&] { return app.showing("Refresh previews") != nullptr; })) << "no rebuild sheet";
  app.shoot("rebuild-sheet");
  app.click(app.showing("Refresh previews"));
  ASSERT_TRUE(app.runUntil([&] { return model->fields().previewRebuildMessage.has_value(); }, 60000));
  EXPECT_TRUE(model->fields().previewRebuildMessage->contains(QStringLiteral("slideshow covers refreshed")))
      << model->fields().previewRebuildMessage->toStdString();

  // An export kept in the local export library, saved again from the Exports section.
  std::shared_ptr<ExportHistory> history = model->fields().exportHistory;
  ASSERT_TRUE(history) << "the dashboard opened no export library";
  QTemporaryDir made;
  std::vector<QString> files;
  for (int i = 1; i <= 2; ++i) {
    const QString path = made.filePath(QStringLiteral("0%1.png").arg(i));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QImage image(108, 192, QImage::Format_RGB32);
    image.fill(QColor(40 * i, 90, 150));
    file.write(testing::pngBytes(image));
    files.push_back(path);
  }
  std::vector<std::string> slideIds;
  for (const Json& slide : arr(field(app.library()->project(id), "slides"))) slideIds.push_back(text(slide, "id"));
  ASSERT_EQ(slideIds.size(), files.size());
  const ExportRecord record = runTask(history->retain(ExportCopy{"Tote", "Carry it all", "", 0}, "folder",
                                                      ExportHistory::newId(), false,
                                                      Json{{"id", id}, {"name", "Everyday tote"}}, slideIds, files));
  model->openSection(QStringLiteral("Exports"));
  const QString tile = QStringLiteral("korvel-export-") + QString::fromStdString(record.id);
  ASSERT_TRUE(app.runUntil([&] { return app.named(tile) != nullptr; }, 20000)) << "the export is not listed";
  app.shoot("exports");
  app.click(app.named(tile));
  ASSERT_TRUE(app.runUntil([&] { return app.named("exportSheetSave") != nullptr; })) << "no export sheet";
  app.shoot("export-sheet");
  app.click(app.named("exportSheetSave"));
  QTemporaryDir target;
  ASSERT_TRUE(testing::answerFolderDialog(app, target.path())) << "no folder dialog";
  ASSERT_TRUE(app.runUntil([&] { return app.named("exportCopyMessage") != nullptr; }, 30000))
      << "no copy dialog: " << (model->fields().error ? model->fields().error->toStdString() : std::string());
  app.shoot("saved-again");
  const QStringList folders = QDir(target.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  ASSERT_EQ(folders.size(), 1);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^Slideshow-[0-9]+$")).match(folders[0]).hasMatch());
  EXPECT_EQ(QDir(target.filePath(folders[0])).entryList(QDir::Files), (QStringList{"01.png", "02.png"}));
}

}  // namespace
}  // namespace korvel
