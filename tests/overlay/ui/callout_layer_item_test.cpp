#include "overlay/ui/callout_layer_item.h"

#include "support/render.h"

#include <QQuickWindow>
#include <gtest/gtest.h>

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

TEST(CalloutLayer, PaintsTheLayersAndShowsNothingForMalformedOnes) {
  QQuickWindow window;
  window.resize(270, 480);
  window.setColor(QColor(90, 90, 90));
  CalloutLayerItem layer(window.contentItem());
  layer.setSize(QSizeF(270, 480));

  EXPECT_EQ(whitePixels(testing::renderWindow(window)), 0);
  layer.setLayersJson(QString::fromUtf8(kLayers));
  ASSERT_EQ(layer.callouts().size(), 1u);
  QImage painted = testing::renderWindow(window);
  testing::savePng(painted, "callout_layer.png");
  EXPECT_GT(whitePixels(painted), 200);

  // A callout outside the rules rejects the whole list: the plain photo shows.
  layer.setLayersJson(R"([{"text":"x","x":1.5,"y":0.3,"width":0.5,"size":0.07,"rotation":0}])");
  EXPECT_TRUE(layer.callouts().empty());
  EXPECT_EQ(whitePixels(testing::renderWindow(window)), 0);
  layer.setLayersJson("not json");
  EXPECT_TRUE(layer.callouts().empty());
}

}  // namespace
}  // namespace korvel
