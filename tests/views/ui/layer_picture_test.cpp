// A layer's picture drawn by its own item: beside its source it shows the source pixel for pixel,
// the right way up and at its size, in the very frame that takes it, as the window shows it.
#include "views/ui/layer_picture.h"

#include "quick_scene.h"

#include <QScreen>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::QuickScene;

// Quadrants of four colours and a mark off the centre: a picture flipped, shifted or scaled
// differs from its source somewhere.
const QByteArray kScene = R"(
Item {
    property alias source: source
    property alias mark: mark
    property alias effect: layer
    property alias picture: picture
    Rectangle {
        id: source
        width: 60; height: 40
        color: "#D03020"
        Rectangle { x: source.width / 2; width: source.width - x; height: source.height / 2; color: "#20A040" }
        Rectangle { y: source.height / 2; width: source.width / 2; height: source.height - y; color: "#2040D0" }
        Rectangle { id: mark; x: source.width / 2 + 3; y: source.height / 2 + 2; width: 9; height: 5; color: "#F0E020" }
    }
    ShaderEffectSource {
        id: layer
        x: 70
        width: picture.drawing ? 0 : source.width
        height: picture.drawing ? 0 : source.height
        sourceItem: source
        live: false
        textureMirroring: picture.drawing ? ShaderEffectSource.NoMirroring : ShaderEffectSource.MirrorVertically
    }
    KorvelLayerPicture { id: picture; x: 70; width: source.width; height: source.height; source: layer }
}
)";

struct Scene {
  QuickScene scene{kScene, QSize(140, 50)};
  QObject* get(const char* name) const { return scene.root->property(name).value<QObject*>(); }
  // The next frame as the window shows it: drawn the usual way, only where something changed.
  QImage nextFrame() {
    QSignalSpy swapped(&scene.window, &QQuickWindow::frameSwapped);
    scene.window.update();
    EXPECT_TRUE(swapped.wait(5000));
    return scene.window.screen()->grabWindow(scene.window.winId()).toImage();
  }
  // The source's place against the picture's, pixel for pixel.
  void expectPictureOfSource(const QImage& frame, const char* when) {
    const QSize size(get("source")->property("width").toInt(), get("source")->property("height").toInt());
    const QImage source = frame.copy(QRect(QPoint(0, 0), size));
    const QImage picture = frame.copy(QRect(QPoint(70, 0), size));
    EXPECT_TRUE(picture == source) << when << ": the picture is not its source";
    // Just past the picture: the window's ground, not a picture stretched beyond its source.
    EXPECT_EQ(frame.pixelColor(70 + size.width() + 1, 2), QColor(0x10, 0x11, 0x14)) << when;
  }
};

TEST(KorvelLayerPicture, ShowsItsSourceUprightInTheFrameThatTakesIt) {
  struct Case {
    const char* name;
    QColor mark;
    QSize resized;  // the source's new size, else kept
  } const cases[] = {
      {"a told change", QColor("#FFFFFF"), {}},
      {"a new size", QColor("#F0E020"), {47, 31}},
  };
  for (const Case& c : cases) {
    Scene s;
    ASSERT_TRUE(s.scene.root) << c.name;
    ASSERT_TRUE(s.get("picture")->property("drawing").toBool()) << "the tests draw with the software renderer";
    s.scene.frames();
    s.expectPictureOfSource(s.nextFrame(), "as first taken");

    s.get("mark")->setProperty("color", c.mark);
    if (c.resized.isValid()) {
      s.get("source")->setProperty("width", c.resized.width());
      s.get("source")->setProperty("height", c.resized.height());
    }
    QMetaObject::invokeMethod(s.get("effect"), "scheduleUpdate");
    s.expectPictureOfSource(s.nextFrame(), c.name);
  }
}

}  // namespace
}  // namespace korvel
