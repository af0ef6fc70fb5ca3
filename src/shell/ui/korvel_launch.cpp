/*
 * Drives the launch animation from the window's frames: afterAnimating advances the clock-driven
 * state, the animation's frame signal schedules a repaint, and paint draws the current spin and
 * landing. Callbacks due after a frame go through afterFrame. Start-up code reaches the newest
 * living layer through a static pointer.
 */
#include "shell/ui/korvel_launch.h"

#include "shell/aperture_shapes.h"

#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace korvel {

namespace {
KorvelLaunchLayer* currentLayer = nullptr;
}

KorvelLaunchLayer::KorvelLaunchLayer(QQuickItem* parent) : QQuickPaintedItem(parent) {
  animation_ = std::make_unique<KorvelLaunchAnimation>(appClock(), [this](std::function<void()> f) { afterFrame(std::move(f)); });
  connect(animation_.get(), &KorvelLaunchAnimation::frame, this, [this] {
    update();
    Q_EMIT frame();
  });
  connect(animation_.get(), &KorvelLaunchAnimation::finishedChanged, this, &KorvelLaunchLayer::changed);
  currentLayer = this;
}

KorvelLaunchLayer::~KorvelLaunchLayer() {
  // A newer layer may have registered since, and its pointer must survive this one's end.
  if (currentLayer == this) currentLayer = nullptr;
}

KorvelLaunchLayer* KorvelLaunchLayer::current() { return currentLayer; }

void KorvelLaunchLayer::destinationReadyOf() {
  if (currentLayer) currentLayer->destinationReady();
}

void KorvelLaunchLayer::setReducedMotion(bool on) {
  if (on == reducedMotion_) return;
  reducedMotion_ = on;
  // Before componentComplete the value is only stored, so the first start already uses it; a later
  // change starts the animation again.
  if (complete_) animation_->start(reducedMotion_);
  Q_EMIT changed();
}

void KorvelLaunchLayer::componentComplete() {
  QQuickPaintedItem::componentComplete();
  complete_ = true;
  animation_->start(reducedMotion_);
  attachWindow(window());
}

void KorvelLaunchLayer::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickPaintedItem::itemChange(change, value);
  if (change == ItemSceneChange) attachWindow(value.window);
}

void KorvelLaunchLayer::attachWindow(QQuickWindow* window) {
  if (window == window_) return;
  if (window_) disconnect(window_, nullptr, this, nullptr);
  window_ = window;
  if (!window_) return;
  // Every frame samples the clock and asks for the next one until the layer is gone.
  connect(window_, &QQuickWindow::afterAnimating, this, [this] {
    if (animation_->finished()) return;
    animation_->advance();
    if (window_) window_->update();
  });
  window_->update();
}

void KorvelLaunchLayer::afterFrame(std::function<void()> callback) {
  if (!window_) {
    QTimer::singleShot(0, this, std::move(callback));
    return;
  }
  connect(window_, &QQuickWindow::frameSwapped, this, std::move(callback), Qt::SingleShotConnection);
  // An idle window swaps no frame by itself, so without this request the callback could wait
  // indefinitely.
  window_->update();
}

void KorvelLaunchLayer::paint(QPainter* painter) {
  if (animation_->finished()) return;
  painter->setRenderHint(QPainter::Antialiasing);
  const double w = width(), h = height();
  // An 800 by 600 item gives 600 / 160 = 3.75, capped to 1.32; a shorter side of 160 gives 1.
  const double scale = std::min(std::min(w, h) / 160.0, 1.32);
  // Half the diagonal plus 100: 800 by 600 gives 500 + 100 = 600.
  const double distance = std::hypot(w, h) / 2 + 100;
  aperture::paintAperture(*painter, QPointF(w / 2, h / 2 - 16), scale, animation_->spin(), animation_->landing(),
                          distance);
}

}  // namespace korvel
