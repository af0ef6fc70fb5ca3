// A window drawn in software keeps the global pool to a few threads, so that each of Qt's raster
// fills wakes few of them; a pool already narrower stays as it was, and no window leaves it.
#include "views/ui/raster_fills.h"

#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(RasterFills, ASoftwareWindowNarrowsThePoolAndNeverWidensIt) {
  QThreadPool* pool = QThreadPool::globalInstance();
  const int before = pool->maxThreadCount();
  QQuickWindow window;
  // The tests draw offscreen in software, as the walks over the App do.
  ASSERT_EQ(window.rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
  struct Case {
    const QQuickWindow* window;
    int pool;
    int after;
  };
  const Case cases[] = {
      {&window, 16, kSoftwareFillThreads},
      {&window, kSoftwareFillThreads + 1, kSoftwareFillThreads},
      {&window, kSoftwareFillThreads, kSoftwareFillThreads},
      {&window, 1, 1},
      {nullptr, 16, 16},
  };
  for (const Case& c : cases) {
    pool->setMaxThreadCount(c.pool);
    narrowRasterFillsFor(c.window);
    EXPECT_EQ(pool->maxThreadCount(), c.after) << "a pool of " << c.pool << (c.window ? " with" : " without")
                                               << " a window";
  }
  pool->setMaxThreadCount(before);
}

}  // namespace
}  // namespace korvel
