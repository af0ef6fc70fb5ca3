#include "views/ui/raster_fills.h"

#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QThreadPool>

namespace korvel {

void narrowRasterFillsFor(const QQuickWindow* window) {
  // The renderer's kind is known from the window's start, before its scene graph is up.
  if (window == nullptr || window->rendererInterface()->graphicsApi() != QSGRendererInterface::Software) return;
  QThreadPool* pool = QThreadPool::globalInstance();
  if (pool->maxThreadCount() > kSoftwareFillThreads) pool->setMaxThreadCount(kSoftwareFillThreads);
}

}  // namespace korvel
