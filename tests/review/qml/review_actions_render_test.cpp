// The review's export and Text & Arrows views load without a QML warning and render offscreen at a
// wide and a narrow size; the PNGs in the test output show what a user sees.
#include "base/assets.h"
#include "editors/ui/editor_canvas_items.h"
#include "editors/ui/overlay_editor_view.h"
#include "export/choose_export.h"
#include "export/export_dialog.h"
#include "photos/ui/approval_views.h"
#include "export/export_copy_dialog.h"
#include "review/overlay_korvel_opening.h"
#include "review/photo_text_editing.h"
#include "review/project_export.h"

#include "review/review_fixture.h"
#include "support/async.h"
#include "support/fake_editor_surroundings.h"
#include "support/render.h"

#include <QFile>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace korvel {
namespace {

// Each test here goes through both sizes, and the size is part of every PNG's name, so the narrow
// picture does not overwrite the wide one.
const QSize kSizes[] = {QSize(1180, 850), QSize(420, 600)};

QString sizeName(QSize size) { return QStringLiteral("%1x%2").arg(size.width()).arg(size.height()); }

// Loads a QML file with the model set as an initial property and returns the picture. The property
// name has a default because most pages call it "model"; the approved photo sheet calls its own
// "sheet". Both checks are non-fatal, so a page that only warns still leaves its PNG for a look.
QImage render(const QString& file, QObject* model, QSize size, const char* property = "model") {
  QStringList warnings;
  QImage image = testing::renderQml(file, size.width(), size.height(),
                                    {{QString::fromLatin1(property), QVariant::fromValue(model)}}, &warnings);
  EXPECT_TRUE(warnings.isEmpty()) << file.toStdString() << ": " << warnings.join("\n").toStdString();
  EXPECT_FALSE(image.isNull());
  return image;
}

// Draws a numbered photo once and keeps its file URL for later calls, so both sizes of a page use
// the same file. The hue moves 47 degrees with each number and wraps at 360: photo 5 gets 235,
// photo 8 gets 376 - 360 = 16.
QString photoFile(int i) {
  static std::map<int, QString> files;
  auto& file = files[i];
  if (file.isEmpty()) {
    QImage image(108, 192, QImage::Format_ARGB32);
    image.fill(QColor::fromHsv((i * 47) % 360, 110, 210));
    QPainter painter(&image);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Photo %1").arg(i));
    // The painter must be finished before the image is saved; it would otherwise stay active on
    // the image until the end of the block.
    painter.end();
    file = QUrl::fromLocalFile(testing::savePng(image, QStringLiteral("review-actions-photo-%1.png").arg(i))).toString();
  }
  return file;
}

// Five finished photos of which the fourth, s4, is not approved, so the export page is drawn with
// both kinds. The numbers in the asset names run from 1 and are read back by the export test's
// image builder.
Json fivePhotos() {
  Json slides = Json::array();
  const char* titles[] = {"Hero bundle", "Shaker in hand", "Nutrition label", "Cold pour", "Grab and go"};
  for (int i = 0; i < 5; ++i)
    slides.push_back({{"id", "s" + std::to_string(i + 1)}, {"asset", "assets/" + std::to_string(i + 1) + ".png"},
                      {"title", titles[i]}, {"status", "complete"}, {"approved", i != 3}});
  return slides;
}

TEST(ReviewActionsRender, TheExportChoiceWithItsPostTextSection) {
  for (QSize size : kSizes) {
    // The section is declared before the page that gets a plain pointer to it, so it is destroyed
    // after the page. Swapping the two would leave the page with a dangling header model while it
    // closes.
    PostTextSection section([] {});
    ExportDialogConfig c;
    c.slides = fivePhotos();
    // "assets/" is seven characters long, so index 7 holds the photo's digit: "assets/3.png" gives
    // 3. This works for one-digit numbers only.
    c.imageBuilder = [](const std::string& asset) { return photoFile(int(asset[7] - '0')); };
    c.headerComponent = QStringLiteral("ExportPostTextSection.qml");
    c.headerModel = &section;
    c.stepLabels = {"Product", "Shots", "Photos", "Review", "Approve", "Text", "Export"};
    ExportDialog page(c);
    testing::savePng(render("/qt/qml/Korvel/ExportDialogPage.qml", &page, size),
                     "review-export-page-" + sizeName(size) + ".png");
  }
}

TEST(ReviewActionsRender, TheProgressDialogAndReadyToPost) {
  for (QSize size : kSizes) {
    ExportProgress progress;
    progress.setStatus(QStringLiteral("2 of 5 ready. Preparing photo 3\u2026"));
    testing::savePng(render("/qt/qml/Korvel/ExportProgressDialog.qml", &progress, size),
                     "review-export-progress-" + sizeName(size) + ".png");

    ExportCopy copy;
    copy.title = "Berry Burst in 30 seconds";
    copy.description = "Cold, creamy and 24 g of protein. #protein #shaker #berry";
    copy.text = "Mixes in seconds. 24 g protein per scoop. Zero added sugar.";
    copy.photoCount = 5;
    // The message decides the title. With a sentence about a finished export the dialog is "Ready
    // to post"; the same copy without a message is "Copy post text".
    ExportCopyDialog ready(copy, QStringLiteral("Exported 5 images to /home/maya/Pictures/Slideshow-1798470021696375"),
                           nullptr, std::nullopt);
    EXPECT_EQ(ready.title(), "Ready to post");
    testing::savePng(render("/qt/qml/Korvel/ExportCopyDialog.qml", &ready, size),
                     "review-ready-to-post-" + sizeName(size) + ".png");
    ExportCopyDialog copying(copy, std::nullopt, nullptr, std::nullopt);
    EXPECT_EQ(copying.title(), "Copy post text");
  }
}

TEST(ReviewActionsRender, TheApprovedPhotoSheet) {
  for (QSize size : kSizes) {
    ApprovedPhotoSheetState sheet;
    // One approved photo out of three finished ones is a state in which the sheet has a real
    // choice to offer.
    sheet.setApprovedCount(1);
    sheet.setFinishedCount(3);
    testing::savePng(render("/qt/qml/Korvel/ApprovedPhotoSheet.qml", &sheet, size, "sheet"),
                     "review-approved-photo-sheet-" + sizeName(size) + ".png");

  }
}

// The editor route of a review visit: the classic editor built from the visit's view.
class RenderedEditorRoutes final : public PhotoEditorRoutes {
 public:
  explicit RenderedEditorRoutes(QSize size) : size_(size) {}
  // Does all its work before it returns: it builds the editor, runs the event loop until the photo
  // is there, takes the picture and tears the window down. Only then does it hand back a finished
  // task without a result, which the caller sees as an editor closed without a final save.
  Task<std::optional<bool>> show(std::shared_ptr<PhotoEditorVisit> visit) override {
    CalloutEditorInputs in = calloutEditorInputsFor(visit);
    in.surroundings = std::make_shared<testing::FakeEditorSurroundings>();
    // The view is declared before the engine and the root item, so it outlives the QML objects
    // that hold a pointer to it.
    OverlayEditorView view(std::move(in), nullptr);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QStringList warnings;
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError>& list) {
      for (const auto& e : list) warnings << e.toString();
    });
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Korvel/OverlayEditor.qml")));
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{QStringLiteral("editor"), QVariant::fromValue(&view)}})));
    EXPECT_TRUE(root) << component.errorString().toStdString();
    QQuickWindow window;
    window.resize(size_);
    // This makes the window the visual parent only. The unique_ptr still owns the item, which is
    // why it is reset below before the window goes.
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(size_));
    window.show();
    // The editor's screen is made in a turn after its page.
    EXPECT_TRUE(QTest::qWaitFor([&] {
      auto* photo = root->findChild<EditorPhotoItem*>();
      return photo && photo->decodedWidth() > 0;
    }, 5000));
    image = testing::renderWindow(window);
    // The item is destroyed before the window's content is released and before the warnings are
    // checked, so a binding that complains during teardown also fails the test.
    root.reset();
    testing::releaseWindowContent(window);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    return closed();
  }
  // Stays null until an editor was rendered; the test reads it after the edit has ended.
  QImage image;

 private:
  // A separate coroutine supplies the result so that show itself can stay an ordinary function,
  // with its locals on the stack while the event loop runs.
  static Task<std::optional<bool>> closed() { co_return std::nullopt; }
  QSize size_;
};

// Goes through the real editing step rather than building the editor directly, so the picture
// shows what a visit from the review passes on: title, position, saved callouts and photo.
TEST(ReviewActionsRender, TheEditorOpenedFromReview) {
  QFile file(assetPath(QStringLiteral("overlay_examples/held-drink.jpg")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray photo = file.readAll();
  for (QSize size : kSizes) {
    auto host = std::make_shared<testing::FakeReviewActionsHost>();
    Json project = testing::projectOf(3);
    // The slide's asset, the overlay's source_asset and the backend's path all name the same file.
    // An overlay made for another asset would bring up the photo-changed warning, and a path
    // without bytes would not give this photo.
    project["slides"][1]["asset"] = "assets/held.jpg";
    project["slides"][1]["title"] = "Shaker in hand";
    project["slides"][1]["overlay"] = {
        {"version", 1}, {"revision", 1}, {"request_id", "r"}, {"source_asset", "assets/held.jpg"},
        {"layers", Json::array({testing::calloutLayer("Mixes smooth in 10 shakes"),
                                testing::calloutLayer("Fits every cup holder")})}};
    // Both layers come from the same helper and differ only in their text, so the second gets its
    // own height to be told apart from the first.
    project["slides"][1]["overlay"]["layers"][1]["y"] = 0.75;
    host->open(project);
    host->backend->assetBytes["/assets/held.jpg"] = photo;
    auto routes = std::make_shared<RenderedEditorRoutes>(size);
    auto editing = std::make_shared<PhotoTextEditing>(host, routes);
    EditOptions options;
    options.fromPhotoReview = true;
    // The selection is taken from the same finished record the host has open; it has to be built
    // after the asset and overlay above are set.
    options.selection = ApprovedPhotoSelection(project["slides"]);
    testing::runTask(editing->editPhotoText(project["slides"][1], options));
    // A null image means the route was never shown or rendered nothing, so the test stops before
    // it saves a PNG.
    ASSERT_FALSE(routes->image.isNull());
    testing::savePng(routes->image, "review-editor-from-review-" + sizeName(size) + ".png");
  }
}

}  // namespace
}  // namespace korvel
