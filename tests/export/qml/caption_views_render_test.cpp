// The post copy sheet and the post text dialog load without a QML warning and render offscreen in
// the states a user meets; the PNGs in the test output show what a user sees.
#include "export/caption_dialog.h"
#include "export/export_copy_dialog.h"

#include "../caption_fakes.h"
#include "support/async.h"
#include "support/render.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::RecordingHandler;

// A Qt message handler is a plain function without user data, so the list it fills has to be
// reached through a global. It is null outside a render, and messages are then dropped.
QStringList* capturedMessages = nullptr;
void captureWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
  // Keeps warnings and anything graver. Nothing is passed on to the previous handler, so such
  // messages show only in the failure text of renderBoth.
  if (type != QtDebugMsg && type != QtInfoMsg && capturedMessages) capturedMessages->append(message);
}

void renderBoth(const char* file, QObject* model, const QString& name) {
  for (const QSize size : {QSize(1180, 850), QSize(420, 600)}) {
    // The list is filled from two sides, by the message handler and by renderQml through its last
    // argument, and it must stay empty for each size.
    QStringList warnings;
    capturedMessages = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
    const QImage image = testing::renderQml(QString("/qt/qml/Korvel/") + file, size.width(), size.height(),
                                            {{"model", QVariant::fromValue(model)}}, &warnings);
    // Undone before the checks: ASSERT_FALSE returns early, and a handler left installed would
    // write into a list that no longer exists.
    qInstallMessageHandler(previous);
    capturedMessages = nullptr;
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
    // Leaves renderBoth only. The calling test goes on with its next view, but the remaining size
    // is skipped.
    ASSERT_FALSE(image.isNull());
    testing::savePng(image, name + (size.width() > 600 ? "-wide.png" : "-narrow.png"));
  }
}

Json demoProject() {
  Json slides = Json::array();
  // The third slide is complete but has a null asset, so the project holds a slide without a
  // picture.
  for (int i = 1; i <= 4; ++i)
    slides.push_back({{"id", "s" + std::to_string(i)}, {"asset", i == 3 ? Json() : Json("a.png")}, {"status", "complete"}});
  return Json{{"id", "p1"},
              {"demo", true},
              {"revision", 1},
              {"slides", slides},
              {"caption",
               {{"title", "Is this the smoothest protein shake you will try this year?"},
                {"description", "Twenty-five grams of clean protein.\n\n#proteinshake #gymtok"}}}};
}

class CaptionViews : public ::testing::Test, protected testing::PostCopySurroundings {};

TEST_F(CaptionViews, TheSheetWithFullSlotsAFailedLoadAndTheClosingQuestion) {
  // The answer has to stand before the dialog is made, since the dialog asks for the settings
  // without a further call and processEvents lets the answer arrive.
  handler->standing["GET /caption/settings"] = RecordingHandler::ok(
      Json{{"custom_tags", Json::array({"#tiktokshopfinds", "#dailyessentials"})}, {"tag_bank", Json::array({"#FYP"})}});
  CaptionDialog full(api, demoProject());
  testing::processEvents();
  renderBoth("CaptionSheet.qml", &full, "caption-sheet-slots-full");

  // The edit comes first because closing with a changed title is what brings up the question; the
  // assertion makes sure that the picture shows it.
  full.editTitle("An edited title");
  full.pressClose();
  ASSERT_TRUE(full.confirming());
  renderBoth("CaptionSheet.qml", &full, "caption-sheet-keep-changes");
  full.answerConfirmation("");
  testing::processEvents();

  // Replaces the standing answer under the same key, so the dialog made below meets a failed load.
  handler->standing["GET /caption/settings"] = RecordingHandler::failure(500);
  Json plain = demoProject();
  plain.erase("demo");
  plain.erase("caption");
  CaptionDialog failed(api, plain);
  testing::processEvents();
  // Without this check a sheet whose tags did load would be saved under the name of the failed
  // state.
  ASSERT_TRUE(failed.tagsLoadFailed());
  renderBoth("CaptionSheet.qml", &failed, "caption-sheet-hashtags-failed");
}

TEST_F(CaptionViews, TheCopyDialogWithAndWithoutItsCopy) {
  // Gets neither an api nor a project id: the view has to render from the copy handed to it.
  ExportCopyDialog ready(ExportCopy{"Berry title", "Berry description #protein", "Mixes fast. Zero sugar.", 5},
                         QStringLiteral("Exported 5 images to /home/maya/Pictures/DEMO-Slideshow-1"), nullptr,
                         std::nullopt);
  // Copying before the render puts the state after a copy into the picture.
  ready.copy("Title", "Berry title");
  renderBoth("ExportCopyDialog.qml", &ready, "export-copy-ready");

  ExportCopyDialog missing(ExportCopy{"", "", "", 1}, std::nullopt, api, std::string("p1"));
  renderBoth("ExportCopyDialog.qml", &missing, "export-copy-missing");
}

}  // namespace
}  // namespace korvel
