/*
 * An item that feeds the model what it cannot see from inside the scene: application state, its
 * own visibility, screen refresh rate, frame times and pointer activity. Entering a window hooks
 * its signals and events, and leaving it or being destroyed unhooks them. Timestamps are taken on
 * the render thread, while the model is called only on the UI thread.
 */
#include "export/ui/overlay_korvel_watch.h"

#include "export/overlay_korvel.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

namespace korvel {

OverlayKorvelWatch::OverlayKorvelWatch(QQuickItem* parent) : QQuickItem(parent) {
  clock_.start();
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (model_) model_->setApplicationActive(state == Qt::ApplicationActive);
  });
  connect(this, &QQuickItem::visibleChanged, this, [this] {
    if (model_) model_->setRouteCurrent(isVisible());
  });
}

OverlayKorvelWatch::~OverlayKorvelWatch() { attach(nullptr); }

QObject* OverlayKorvelWatch::model() const { return model_.data(); }

void OverlayKorvelWatch::setModel(QObject* model) {
  // An object of another type becomes null, which detaches the model.
  auto* screen = qobject_cast<OverlayKorvel*>(model);
  if (screen == model_) return;
  model_ = screen;
  // attach() sends the rate too, so it arrives whether the model or the window comes first.
  if (model_ && window_ && window_->screen()) model_->setRefreshRate(window_->screen()->refreshRate());
  Q_EMIT modelChanged();
}

void OverlayKorvelWatch::itemChange(ItemChange change, const ItemChangeData& value) {
  // The window is null when the item leaves its scene, and attach() then only unhooks.
  if (change == ItemSceneChange) attach(value.window);
  QQuickItem::itemChange(change, value);
}

void OverlayKorvelWatch::attach(QQuickWindow* window) {
  // The old window is released first; otherwise moving between windows would keep reporting the
  // frames and input of both.
  for (const auto& connection : connections_) disconnect(connection);
  connections_.clear();
  if (window_) window_->removeEventFilter(this);
  window_ = window;
  if (!window) return;
  window->installEventFilter(this);
  if (model_ && window->screen()) model_->setRefreshRate(window->screen()->refreshRate());
  // The render thread reports its moments; the sums reach the model on the UI thread.
  connections_ << connect(window, &QQuickWindow::beforeFrameBegin, this,
                          [this] { frameStart_ = clock_.nsecsElapsed() / 1000; }, Qt::DirectConnection);
  connections_ << connect(window, &QQuickWindow::afterSynchronizing, this,
                          [this] { syncEnd_ = clock_.nsecsElapsed() / 1000; }, Qt::DirectConnection);
  connections_ << connect(window, &QQuickWindow::beforeRendering, this,
                          [this] { renderStart_ = clock_.nsecsElapsed() / 1000; }, Qt::DirectConnection);
  // Build runs from frame start to the end of synchronizing, raster from render start to here.
  // With marks at 1000, 5000, 5200 and 9200, build is 4000 and raster 4000. Both are copied into
  // the queued call, so the next frame cannot change them.
  connections_ << connect(window, &QQuickWindow::afterRendering, this, [this] {
    const qint64 end = clock_.nsecsElapsed() / 1000;
    const qint64 build = syncEnd_ - frameStart_;
    const qint64 raster = end - renderStart_;
    QMetaObject::invokeMethod(this, [this, build, raster] {
      // A frame that brings no new synchronizing mark leaves syncEnd_ older than frameStart_; the
      // negative difference is reported as 0.
      if (model_) model_->frameTiming(std::max<qint64>(0, build), std::max<qint64>(0, raster));
    }, Qt::QueuedConnection);
  }, Qt::DirectConnection);
  // Queued, so the model hears of the shown frame on the UI thread.
  connections_ << connect(window, &QQuickWindow::frameSwapped, this, [this] {
    if (model_) model_->afterBuild();
  }, Qt::QueuedConnection);
}

// Only observes: the event goes on to the base class, so the controls still receive it. Moves
// without a pressed button count as activity too, but nothing is reported while the item is
// hidden.
bool OverlayKorvelWatch::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
      if (model_ && isVisible()) model_->pointerActivity();
      break;
    default:
      break;
  }
  return QQuickItem::eventFilter(watched, event);
}

}  // namespace korvel
