// The classic canvas drawn offscreen: selection frame, handles, proxy links, presses and drags,
// the photo's decode width and the shared photo transition.
#include "editors/ui/editor_canvas_items.h"
#include "editors/ui/photo_editor_transition.h"

#include "base/json.h"
#include "overlay/model/callout_layout.h"
#include "support/render.h"

#include <QBuffer>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace korvel {
namespace {

QByteArray photoPng() {
  QImage image(540, 960, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(40 + x / 12, 60 + y / 20, 70));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

const char* kCaptionAndArrow = R"([
  {"text":"Leakproof lid","x":0.5,"y":0.3,"width":0.6,"size":0.07,"rotation":-12,"arrow":null,"manualPlacement":true},
  {"text":"","x":0.3,"y":0.7,"width":0.5,"size":0.064,"rotation":0,"manualPlacement":true,
   "arrow":{"sx":-0.2,"sy":0.6,"cx":0.5,"cy":0.5,"ex":1.3,"ey":1.2}}])";

// One canvas in a 360 × 640 window, the frame filling it.
struct Canvas {
  explicit Canvas(const char* layers, std::optional<PhotoEditorTag> tag = std::nullopt) {
    CalloutEditorInputs in;
    in.layers = parseCallouts(*parseJson(layers), true);
    in.photoBytes = photoPng();
    in.photoTag = std::move(tag);
    editor = std::make_unique<CalloutEditor>(std::move(in));
    model.setEditor(editor.get());
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Korvel/EditorPreview.qml")));
    root.reset(qobject_cast<QQuickItem*>(component.create()));
    if (!root) ADD_FAILURE() << component.errorString().toStdString();
    window.resize(360, 640);
    window.setColor(Qt::black);
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(360, 640));
    root->setProperty("model", QVariant::fromValue(&model));
    window.show();
    EXPECT_TRUE(QTest::qWaitFor([this] { return photo()->decodedWidth() > 0; }, 5000));
  }
  ~Canvas() {
    root.reset();
    testing::releaseWindowContent(window);
  }

  template <typename T>
  T* find() const {
    return root->findChild<T*>();
  }
  EditorPhotoItem* photo() const { return find<EditorPhotoItem>(); }
  // Through the item tree: the handles are a repeater's items, made as the arrow tool first shows.
  QQuickItem* handle(const QString& key, QQuickItem* under = nullptr) const {
    for (QQuickItem* item : (under ? under : root.get())->childItems()) {
      if (item->property("key").toString() == key && item->width() == 56) return item;
      if (QQuickItem* found = handle(key, item)) return found;
    }
    return nullptr;
  }
  QImage render() { return testing::renderWindow(window); }

  QQmlEngine engine;
  std::unique_ptr<CalloutEditor> editor;
  CalloutEditorModel model;
  QQuickWindow window;
  std::unique_ptr<QQuickItem> root;
};

// The lilac of the frame, also where its thin stroke is blended with the photo; neither the
// white captions nor the photo's colours pass.
bool isFrameColour(QRgb p) {
  return qBlue(p) >= 150 && qGreen(p) >= 110 && qBlue(p) - qGreen(p) >= 25 && qRed(p) - qGreen(p) >= 10;
}

// Frame-coloured pixels around the first caption (the handles' purple stays out of the count).
int frameColourPixels(const QImage& image) {
  const char* first = R"({"text":"Leakproof lid","x":0.5,"y":0.3,"width":0.6,"size":0.07,"rotation":-12,"manualPlacement":true})";
  QRect region = calloutLayout(PhotoCallout::fromJson(*parseJson(first)), QSizeF(360, 640))
                     .bounds()
                     .adjusted(-12, -12, 12, 12)
                     .toAlignedRect()
                     .intersected(image.rect());
  int count = 0;
  for (int y = region.top(); y <= region.bottom(); ++y)
    for (int x = region.left(); x <= region.right(); ++x) count += isFrameColour(image.pixel(x, y));
  return count;
}

TEST(EditorCanvas, TheSelectionFrameSurroundsTheTiltedTextFourPixelsOut) {
  Canvas canvas(kCaptionAndArrow);
  ASSERT_EQ(canvas.editor->selected(), 0);
  // The frame comes with the caption's picture, made in the worker.
  QImage image;
  EXPECT_TRUE(QTest::qWaitFor([&] { return frameColourPixels(image = canvas.render()) > 100; }, 5000));
  testing::savePng(image, "editor_canvas_text_tool.png");

  CalloutLayout layout = calloutLayout(canvas.editor->layers()[0], QSizeF(360, 640));
  QSizeF text = layout.textSize();
  // The pixel at (along, across) in the caption's own axes; a point on an edge may fall on
  // either of two pixels, so the one towards the centre counts too.
  auto at = [&](double along, double across) {
    double c = std::cos(layout.rotation), s = std::sin(layout.rotation);
    QRgb best = 0;
    for (double inward : {0.0, 0.75}) {
      double a = along - (along > 0 ? inward : along < 0 ? -inward : 0);
      double b = across - (across > 0 ? inward : across < 0 ? -inward : 0);
      QPointF p = layout.center + QPointF(a * c - b * s, a * s + b * c);
      QRgb pixel = image.pixel(int(std::floor(p.x())), int(std::floor(p.y())));
      if (isFrameColour(pixel)) return pixel;
      best = pixel;
    }
    return best;
  };
  double halfHeight = text.height() / 2, halfWidth = text.width() / 2;
  // The frame's edges, 4 px outside the text; nothing of it 3 px further out or 3 px further in.
  EXPECT_TRUE(isFrameColour(at(0, -(halfHeight + 4))));
  EXPECT_TRUE(isFrameColour(at(0, halfHeight + 4)));
  EXPECT_TRUE(isFrameColour(at(halfWidth + 4, 0)));
  EXPECT_TRUE(isFrameColour(at(-(halfWidth + 4), 0)));
  EXPECT_FALSE(isFrameColour(at(0, -(halfHeight + 7))));
  EXPECT_FALSE(isFrameColour(at(halfWidth + 7, 0)));
  EXPECT_FALSE(isFrameColour(at(halfWidth + 1, 0)));

  canvas.root->setProperty("cleanPreview", true);
  QImage clean = canvas.render();
  testing::savePng(clean, "editor_canvas_clean.png");
  EXPECT_EQ(frameColourPixels(clean), 0);

  canvas.root->setProperty("cleanPreview", false);
  canvas.editor->setTool("arrow");
  EXPECT_EQ(frameColourPixels(canvas.render()), 0);
}

// Once its picture is there, the selected caption's frame is drawn from the layout the picture was
// placed with: a whole repaint measures no caption again on the UI thread.
TEST(EditorCanvas, TheSelectionFrameIsDrawnFromTheCaptionsKeptLayout) {
  Canvas canvas(kCaptionAndArrow);
  auto* painter = canvas.find<EditorPainterItem>();
  ASSERT_TRUE(QTest::qWaitFor([&] { return frameColourPixels(canvas.render()) > 100; }, 5000));
  canvas.editor->select(1);
  EXPECT_EQ(frameColourPixels(canvas.render()), 0) << "the arrow has no frame";
  canvas.editor->select(0);
  ASSERT_FALSE(painter->pendingRepaint()) << "a whole repaint";
  const std::int64_t measured = calloutLayoutCount();
  const int paints = painter->paintCount();
  const QImage image = canvas.render();
  EXPECT_GT(painter->paintCount(), paints);
  EXPECT_EQ(calloutLayoutCount() - measured, 0);
  EXPECT_GT(frameColourPixels(image), 100);
}

TEST(EditorCanvas, HandlesStayInsideAndLinksJoinPointsShownElsewhere) {
  Canvas canvas(kCaptionAndArrow);
  auto* links = canvas.find<ArrowProxyLinksItem>();
  // With the text tool the links are hidden: the editor's changes paint none of them.
  canvas.render();
  ASSERT_FALSE(links->isVisible());
  canvas.editor->change([](CalloutList& l) { l[0].setText("Leakproof"); });
  canvas.render();
  EXPECT_EQ(links->paintCount(), 0);
  canvas.editor->select(1);  // the arrow-only callout opens with the arrow tool
  ASSERT_EQ(canvas.editor->tool(), "arrow");
  QImage image = canvas.render();
  testing::savePng(image, "editor_canvas_arrow_tool.png");

  for (const char* key : {"start", "curve", "end"}) {
    QQuickItem* handle = canvas.handle(key);
    ASSERT_NE(handle, nullptr) << key;
    EXPECT_TRUE(handle->isVisible());
    EXPECT_GE(handle->x(), 0) << key;
    EXPECT_GE(handle->y(), 0) << key;
    EXPECT_LE(handle->x() + 56, 360) << key;
    EXPECT_LE(handle->y() + 56, 640) << key;
  }
  // Start and end lie outside the photo: shown at its edge and linked; the curve is shown at its point.
  EXPECT_EQ(links->paintCount(), 1) << "painted as it shows";
  EXPECT_EQ(links->lineCount(), 2);
  EXPECT_EQ(frameColourPixels(image), 0);

  canvas.editor->change([](CalloutList& l) {
    l[1].setArrow(CalloutArrow{QPointF(0.2, 0.6), QPointF(0.5, 0.5), QPointF(0.8, 0.8)});
  });
  canvas.render();
  EXPECT_EQ(links->lineCount(), 0) << "a handle shown at its point has no line";

  canvas.root->setProperty("cleanPreview", true);
  EXPECT_FALSE(canvas.handle("end")->isVisible());
}

// The callouts' surface comes a frame after the canvas enters a window: they must then show with
// no further change of the editor, also in a window already on screen and in a second window.
TEST(EditorCanvas, TheCalloutsShowWithoutAChangeWhereverTheCanvasEntersAWindow) {
  Canvas canvas(kCaptionAndArrow);
  auto* painter = canvas.find<EditorPainterItem>();
  const auto shows = [&](QQuickWindow& window) {
    return QTest::qWaitFor([&] { return frameColourPixels(testing::renderWindow(window)) > 100; }, 5000);
  };
  EXPECT_TRUE(shows(canvas.window)) << "parented before the window showed";
  EXPECT_NE(testing::renderWindow(canvas.window).pixel(340, 20), qRgb(0, 0, 0)) << "the photo shows once decoded";

  QQuickWindow second;
  second.resize(360, 640);
  second.setColor(Qt::black);
  (void)testing::renderWindow(second);
  const int paints = painter->paintCount();
  canvas.root->setParentItem(second.contentItem());
  EXPECT_TRUE(shows(second)) << "moved into a window already drawing";
  EXPECT_GT(painter->paintCount(), paints);
  EXPECT_EQ(canvas.editor->revision(), 0);
  canvas.root->setParentItem(canvas.window.contentItem());
  testing::releaseWindowContent(second);
}

// Pixels of two pictures further apart than a blend's rounding.
int farPixels(const QImage& a, const QImage& b) {
  int far = 0;
  for (int y = 0; y < std::min(a.height(), b.height()); ++y)
    for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      far += std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))}) > 24;
    }
  return far;
}

// A drag repaints only where the caption was and is, over the safe zones, in the painter's own
// picture: the canvas then shows what a canvas opened on the moved caption shows, with nothing
// left where the caption was.
TEST(EditorCanvas, ADraggedCaptionLeavesNothingWhereItWas) {
  Canvas canvas(kCaptionAndArrow);
  canvas.root->setProperty("showSafeZones", true);
  auto* painter = canvas.find<EditorPainterItem>();
  ASSERT_TRUE(QTest::qWaitFor([&] { return frameColourPixels(canvas.render()) > 100; }, 5000));
  const QImage before = canvas.render();
  const QPointF centre = calloutLayout(canvas.editor->layers()[0], QSizeF(360, 640)).center;
  canvas.editor->startDrag(centre, QSizeF(360, 640));
  canvas.editor->drag(QPointF(0, 220), QSizeF(360, 640));
  canvas.editor->finishDrag();
  ASSERT_TRUE(painter->pendingRepaint().has_value()) << "a repaint of the moved caption's areas only";

  Json moved = Json::array();
  for (const PhotoCallout& c : canvas.editor->layers()) moved.push_back(c.toJson());
  const std::string movedText = writeJson(moved);
  Canvas fresh(movedText.c_str());
  fresh.root->setProperty("showSafeZones", true);
  QImage shown, expected;
  EXPECT_TRUE(QTest::qWaitFor([&] {
    shown = canvas.render();
    expected = fresh.render();
    return farPixels(shown, expected) < 40;
  }, 5000)) << farPixels(shown, expected) << " pixels differ";
  EXPECT_GT(farPixels(before, shown), 400) << "the caption moved";
  testing::savePng(shown, "editor_canvas_dragged.png");
}

// A canvas of the size of one that went away paints into that one's picture (or into one made
// in a worker as it entered the window), never into a fresh one of its own.
TEST(EditorCanvas, APaintersFirstPaintTakesAPictureMadeBeforeIt) {
  {
    Canvas first(kCaptionAndArrow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frameColourPixels(first.render()) > 100; }, 5000));
  }
  const int fresh = EditorPainterItem::freshPictures();
  Canvas second(kCaptionAndArrow);
  second.root->setProperty("showSafeZones", true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return frameColourPixels(second.render()) > 100; }, 5000));
  EXPECT_EQ(EditorPainterItem::freshPictures(), fresh);
  const QImage image = second.render();
  EXPECT_NE(image.pixel(20, 20), image.pixel(20, 300)) << "the safe zone over the top of the photo";
}

TEST(EditorCanvas, ThePainterRepaintsOnlyWhenItsSignatureChanges) {
  Canvas canvas(kCaptionAndArrow);
  auto* painter = canvas.find<EditorPainterItem>();
  int before = painter->repaints();
  canvas.editor->change([](CalloutList&) {});
  canvas.editor->finishDrag();
  EXPECT_EQ(painter->repaints(), before);
  canvas.editor->select(1);
  EXPECT_EQ(painter->repaints(), before + 1);
  EXPECT_NE(painter->signature().find("\"text\":\"Leakproof lid\""), std::string::npos);
}

TEST(EditorCanvas, APressBecomesADragAfterFourPixels) {
  Canvas canvas(kCaptionAndArrow);
  QPointF centre = calloutLayout(canvas.editor->layers()[0], QSizeF(360, 640)).center;
  QPoint press = centre.toPoint();
  double x0 = canvas.editor->layers()[0].x();

  QTest::mousePress(&canvas.window, Qt::LeftButton, {}, press);
  QTest::mouseMove(&canvas.window, press + QPoint(3, 0));
  EXPECT_EQ(canvas.editor->revision(), 0) << "within the touch slop nothing moves";
  QTest::mouseMove(&canvas.window, press + QPoint(18, 0));
  QTest::mouseMove(&canvas.window, press + QPoint(36, 0));
  QTest::mouseRelease(&canvas.window, Qt::LeftButton, {}, press + QPoint(36, 0));
  EXPECT_NEAR(canvas.editor->layers()[0].x(), x0 + 36 / 360.0, 1e-9) << "the drag counts from the press point";
  EXPECT_EQ(canvas.editor->undoStack().size(), 1u);
  EXPECT_TRUE(canvas.editor->dragTarget().empty());

  // Press, no move: a tap on empty photo keeps the selection and records nothing.
  QTest::mouseClick(&canvas.window, Qt::LeftButton, {}, QPoint(340, 40));
  EXPECT_EQ(canvas.editor->selected(), 0);
  EXPECT_EQ(canvas.editor->undoStack().size(), 1u);

  // The clean preview takes no presses.
  canvas.root->setProperty("cleanPreview", true);
  QTest::mousePress(&canvas.window, Qt::LeftButton, {}, press + QPoint(36, 0));
  QTest::mouseMove(&canvas.window, press + QPoint(80, 0));
  QTest::mouseRelease(&canvas.window, Qt::LeftButton, {}, press + QPoint(80, 0));
  EXPECT_EQ(canvas.editor->undoStack().size(), 1u);
}

TEST(EditorCanvas, DraggingAHandleMovesThatPoint) {
  Canvas canvas(R"([{"text":"","x":0.3,"y":0.7,"width":0.5,"size":0.064,"rotation":0,"manualPlacement":true,
                     "arrow":{"sx":0.2,"sy":0.6,"cx":0.5,"cy":0.5,"ex":0.8,"ey":0.8}}])");
  canvas.render();
  QPoint curve(180, 320);
  QTest::mousePress(&canvas.window, Qt::LeftButton, {}, curve);
  QTest::mouseMove(&canvas.window, curve + QPoint(0, 10));
  QTest::mouseMove(&canvas.window, curve + QPoint(0, 64));
  QTest::mouseRelease(&canvas.window, Qt::LeftButton, {}, curve + QPoint(0, 64));
  EXPECT_EQ(canvas.editor->arrowHandle(), "curve");
  EXPECT_NEAR(canvas.editor->layers()[0].arrow()->control.y(), 0.6, 1e-9);
  EXPECT_EQ(canvas.editor->undoStack().size(), 1u);
}

TEST(EditorCanvas, ThePhotoIsDecodedAtTheWidthShown) {
  Canvas canvas(kCaptionAndArrow);
  EditorPhotoItem* photo = canvas.photo();
  EXPECT_EQ(photo->decodedWidth(), 360);
  canvas.window.resize(180, 320);
  canvas.root->setSize(QSizeF(180, 320));
  EXPECT_EQ(photo->decodedWidth(), 360) << "the previous picture stays while the next decodes";
  EXPECT_TRUE(QTest::qWaitFor([photo] { return photo->decodedWidth() == 180; }, 5000));
}

TEST(PhotoEditorImage, TheFlightViewStandsInWhileFlyingUnlessAnimationsAreReduced) {
  PhotoEditorTag tag = reviewPhotoEditorTag("p1", Json{{"id", "s1"}, {"asset", "a1"}});
  Canvas canvas(kCaptionAndArrow, tag);
  PhotoEditorTransitions registry;
  EXPECT_NE(registry.find(QString::fromStdString(tag.key())), nullptr);
  auto* flight = canvas.find<PhotoEditorFlightItem>();
  auto* painter = canvas.find<EditorPainterItem>();

  canvas.root->setProperty("flying", true);
  canvas.root->setProperty("flightProgress", 0.0);
  EXPECT_TRUE(flight->isVisible());
  EXPECT_FALSE(painter->isVisible());
  EXPECT_EQ(flight->cornerRadius(), 8);
  QImage start = canvas.render();
  testing::savePng(start, "editor_flight_start.png");
  EXPECT_EQ(start.pixel(0, 0), qRgb(0, 0, 0)) << "the corner is cut";
  EXPECT_NE(start.pixel(180, 600), qRgb(0, 0, 0));
  canvas.root->setProperty("flightProgress", 1.0);
  EXPECT_NE(canvas.render().pixel(0, 0), qRgb(0, 0, 0));

  ReducedAnimations::instance().setRequested(true);
  EXPECT_FALSE(flight->isVisible());
  EXPECT_TRUE(painter->isVisible());
  EXPECT_EQ(registry.find(QString::fromStdString(tag.key())), nullptr);
  ReducedAnimations::instance().setRequested(false);
}

// The flight changes size on every frame: the photo and its callouts are drawn once at the
// editor's size and only scaled, and drawn again when the editor's size changes.
TEST(PhotoEditorImage, TheFlightDrawsThePhotoAndCalloutsOnceForAllItsFrames) {
  PhotoEditorTag tag = reviewPhotoEditorTag("p1", Json{{"id", "s1"}, {"asset", "a1"}});
  Canvas canvas(kCaptionAndArrow, tag);
  auto* flight = canvas.find<PhotoEditorFlightItem>();
  canvas.render();
  EXPECT_EQ(flight->contentPaints(), 0) << "a flight not shown draws nothing";
  canvas.root->setProperty("flying", true);
  canvas.root->setProperty("flightProgress", 1.0);
  canvas.render();
  EXPECT_GT(flight->contentPaints(), 0) << "it draws once it shows";
  ASSERT_TRUE(QTest::qWaitFor([&] {
    canvas.render();
    return !flight->picturesPending();
  }, 5000));
  QImage shown = canvas.render();
  const int drawn = flight->contentPaints();

  // What the editor's frame shows: the photo fitted, the callouts over it.
  QImage expected(shown.size(), QImage::Format_ARGB32_Premultiplied);
  expected.fill(Qt::black);
  {
    QPainter p(&expected);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage& photo = canvas.photo()->image();
    p.drawImage(EditorPhotoItem::fittedRect(photo.size(), QSizeF(360, 640)), photo);
    paintCallouts(p, QSizeF(360, 640), canvas.editor->layers());
  }
  int far = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) {
      const QRgb a = shown.pixel(x, y), b = expected.pixel(x, y);
      far += std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))}) > 64;
    }
  EXPECT_LT(far, shown.width() * shown.height() / 200) << "the flight at its end shows the editor's frame";

  for (double t : {0.0, 0.4, 0.8, 1.0}) {
    canvas.root->setProperty("flightProgress", t);
    canvas.render();
  }
  EXPECT_EQ(flight->contentPaints(), drawn) << "frames of the flight only scale the picture";

  canvas.window.resize(180, 320);
  canvas.root->setSize(QSizeF(180, 320));
  canvas.render();
  EXPECT_GT(flight->contentPaints(), drawn) << "a new editor size draws the picture again";
  // The photo decoded at the new width and the callouts' pictures at the new size come later, and
  // each draws the picture again: they land before the count below is taken.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    canvas.render();
    return canvas.photo()->decodedWidth() == 180 && !flight->picturesPending();
  }, 5000));

  {
    EditorPhotoItem other;
    flight->setPhoto(&other);
    flight->setPhoto(canvas.photo());
    canvas.render();
    const int before = flight->contentPaints();
    other.setSize(QSizeF(90, 160));
    canvas.render();
    EXPECT_EQ(flight->contentPaints(), before) << "a photo the flight let go of no longer draws its picture again";
  }
}

}  // namespace
}  // namespace korvel
