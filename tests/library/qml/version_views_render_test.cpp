// The version sheet and the comparison dialog render without a QML warning over real view models;
// the PNGs in the test output show what a user sees.
#include "library/version_views.h"

#include "support/render.h"

#include <QColor>
#include <QPainter>
#include <QUrl>
#include <gtest/gtest.h>

#include <map>

namespace korvel {
namespace {

// Qt takes a plain function as message handler, with no room for a context, so the list to fill is
// passed through this global. It is null except during a render, and then messages are dropped.
QStringList* capturedMessages = nullptr;
void captureWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg && capturedMessages) capturedMessages->append(message);
}

// A photo per slide id: a coloured 9:16 tile with the id written on it. Each test writes its own files,
// since ctest runs the tests side by side.
QString photoFile(const std::string& id) {
  static std::map<std::string, QString> files;
  const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  // The first lookup inserts an empty string, which marks the photo as not drawn yet. Later calls
  // for the same test and id return the stored address, so versions that share a slide share its
  // file.
  auto& file = files[test + "/" + id];
  if (file.isEmpty()) {
    QImage image(180, 320, QImage::Format_ARGB32);
    // The hue is the id's hash modulo 360, so a slide has the same colour in each version where it
    // appears.
    image.fill(QColor::fromHsv(int(qHash(QString::fromStdString(id)) % 360), 120, 200));
    QPainter painter(&image);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(48);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, QString::fromStdString(id));
    // The painter is ended before the image is written, so that drawing is finished when the file
    // is saved.
    painter.end();
    file = QUrl::fromLocalFile(testing::savePng(image, QString::fromStdString("version-photo-" + test + "-" + id + ".png"))).toString();
  }
  return file;
}

QString photoSource(const Json&, const Json& slide) { return photoFile(text(slide, "id")); }

// Warnings reach one list by two ways: renderQml adds its own, and the message handler adds what
// Qt logs during the call.
QImage render(const QString& file, QObject* model, int width, int height) {
  QStringList warnings;
  capturedMessages = &warnings;
  auto previous = qInstallMessageHandler(captureWarnings);
  QImage image = testing::renderQml(file, width, height, {{"model", QVariant::fromValue(model)}}, &warnings);
  // The old handler goes back before the pointer is cleared, and both happen before the local list
  // goes out of scope; a late message would otherwise write to a dead list.
  qInstallMessageHandler(previous);
  capturedMessages = nullptr;
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
  EXPECT_FALSE(image.isNull());
  return image;
}

const char* kBest =
    R"({"id":"p1","name":"Ceramic mug","slides":[{"id":"s1","asset":"a"},{"id":"s2","asset":"b"},{"id":"s3","asset":"c"}]})";
const char* kConflict =
    R"({"id":"c1","name":"Ceramic mug","_network_conflict":true,"_network_source":"Studio","slides":[{"id":"s1","asset":"a"},{"id":"s2","title":"New"}]})";
const char* kThird =
    R"({"id":"c2","name":"Ceramic mug","_network_media_pending":true,"slides":[{"id":"s2","asset":"b"},{"id":"s1","asset":"a"},{"id":"s3","asset":"c"}]})";

TEST(VersionViewsRender, ChooserWithOneAndThreeVersions) {
  VersionChooserModel one(nullptr, makeProjectList({makeProject(Json::parse(kBest))}), photoSource);
  testing::savePng(render("/qt/qml/Korvel/VersionChooserSheet.qml", &one, 430, 900), "version-chooser-one.png");

  VersionChooserModel three(nullptr,
                            makeProjectList({makeProject(Json::parse(kBest)), makeProject(Json::parse(kConflict)),
                                             makeProject(Json::parse(kThird))}),
                            photoSource);
  testing::savePng(render("/qt/qml/Korvel/VersionChooserSheet.qml", &three, 430, 900), "version-chooser-three.png");
}

TEST(VersionViewsRender, ComparisonSideBySideAndStacked) {
  // Slide s1 is on both sides with another title and other layers, s2 is just here and s3 is just
  // in the selected version, so the picture shows a changed, a missing and an added photo.
  const Json other = Json::parse(R"({"id":"p1","name":"Ceramic mug","style":"clean","slides":[
      {"id":"s1","asset":"a","title":"Handle","overlay":{"layers":[{"text":"Easy grip","x":0.25,"y":0.4,"width":0.5,
       "size":0.05,"rotation":5,"arrow":{"sx":0.3,"sy":0.45,"ex":0.5,"ey":0.6,"cx":0.4,"cy":0.5}}]}},
      {"id":"s2","asset":"b"}]})");
  const Json selected = Json::parse(R"({"id":"c1","name":"Ceramic mug","style":"bold","slides":[
      {"id":"s1","asset":"a","title":"Handle close-up","overlay":{"layers":[]}},{"id":"s3","asset":"c"}]})");
  VersionComparisonModel model(makeProject(other), makeProject(selected), photoSource);
  // The widths 800 and 500 lie on both sides of 540, the value from which the model's sideBySide
  // answers true.
  testing::savePng(render("/qt/qml/Korvel/VersionComparisonDialog.qml", &model, 800, 1400), "version-compare-760.png");
  testing::savePng(render("/qt/qml/Korvel/VersionComparisonDialog.qml", &model, 500, 1600), "version-compare-500.png");
}

}  // namespace
}  // namespace korvel
