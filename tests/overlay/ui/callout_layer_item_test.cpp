#include "overlay/ui/callout_layer_item.h"

#include "support/render.h"

#include <QPainter>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace korvel {
namespace {

const char* kLayers = R"([{"text":"Leakproof lid","x":0.4,"y":0.3,"width":0.5,"size":0.07,"rotation":-8,
  "arrow":{"sx":0.4,"sy":0.34,"cx":0.3,"cy":0.45,"ex":0.45,"ey":0.5}}])";

int whitePixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += (image.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
  return count;
}

// Pixels of `shown` far from a direct paint of the callouts over the window's grey.
int farFromDirectPaint(const QImage& shown, const std::vector<PhotoCallout>& callouts) {
  QImage expected(shown.size(), QImage::Format_ARGB32_Premultiplied);
  expected.fill(QColor(90, 90, 90));
  {
    QPainter p(&expected);
    p.setRenderHint(QPainter::Antialiasing);
    paintCallouts(p, QSizeF(shown.size()), callouts);
  }
  int far = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) {
      const QRgb a = shown.pixel(x, y), b = expected.pixel(x, y);
      far += std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))}) > 64;
    }
  return far;
}

// The window once the layer's pictures are all made and drawn.
QImage settled(QQuickWindow& window, CalloutLayerItem& layer) {
  testing::renderWindow(window);
  EXPECT_TRUE(QTest::qWaitFor([&] {
    testing::renderWindow(window);
    return !layer.picturesPending();
  }, 5000));
  return testing::renderWindow(window);
}

TEST(CalloutLayer, PaintsTheLayersFromPicturesMadeInAWorkerAndShowsNothingForMalformedOnes) {
  QQuickWindow window;
  window.resize(270, 480);
  window.setColor(QColor(90, 90, 90));
  CalloutLayerItem layer(window.contentItem());
  layer.setSize(QSizeF(270, 480));

  EXPECT_EQ(whitePixels(testing::renderWindow(window)), 0);
  layer.setLayersJson(QString::fromUtf8(kLayers));
  ASSERT_EQ(layer.callouts().size(), 1u);
  QImage painted = settled(window, layer);
  testing::savePng(painted, "callout_layer.png");
  EXPECT_GT(whitePixels(painted), 200);
  EXPECT_LT(farFromDirectPaint(painted, layer.callouts()), painted.width() * painted.height() / 200)
      << "the layer shows what the export painter draws";

  // Another text in the same place shows once its picture is there, not the previous text.
  layer.setLayersJson(QString::fromUtf8(kLayers).replace("Leakproof lid", "Fits every cup holder"));
  ASSERT_EQ(layer.callouts().size(), 1u);
  QImage changed = settled(window, layer);
  EXPECT_NE(changed, painted);
  EXPECT_LT(farFromDirectPaint(changed, layer.callouts()), changed.width() * changed.height() / 200);

  // A callout outside the rules rejects the whole list: the plain photo shows.
  layer.setLayersJson(R"([{"text":"x","x":1.5,"y":0.3,"width":0.5,"size":0.07,"rotation":0}])");
  EXPECT_TRUE(layer.callouts().empty());
  EXPECT_EQ(whitePixels(settled(window, layer)), 0);
  layer.setLayersJson("not json");
  EXPECT_TRUE(layer.callouts().empty());
}

}  // namespace
}  // namespace korvel
