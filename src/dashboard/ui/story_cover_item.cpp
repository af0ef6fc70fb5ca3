/*
 * Drives the front photo's fade and gates the cover's cycle by visibility. The cycle's fade signal
 * zeroes the opacity and starts a frame timer; each frame raises the opacity with elapsed time
 * until the fade ends and the cycle is told. Separately, the cycle ticks only while the item is
 * both asked to tick and visible.
 */
#include "dashboard/ui/story_cover_item.h"

#include <QQuickWindow>

namespace korvel {

StoryCoverItem::StoryCoverItem(QQuickItem* parent) : QQuickItem(parent) {
  cover_.setOnScreen([this] { return onScreen(); });
  connect(&cover_, &StoryCover::changed, this, &StoryCoverItem::countChanged);
  connect(&cover_, &StoryCover::changed, this, &StoryCoverItem::coverChanged);
  connect(&cover_, &StoryCover::fadeStarted, this, &StoryCoverItem::fadeStarted);
  // Connected after the forwarding above, so outside listeners hear of the fade before the opacity
  // drops to 0.
  connect(&cover_, &StoryCover::fadeStarted, this, &StoryCoverItem::startFade);
  // A cycle that stops or jumps ends the fade with the front photo whole.
  connect(&cover_, &StoryCover::changed, this, [this] {
    if (!cover_.fading() && fadeFrames_.isActive()) {
      fadeFrames_.stop();
      setFrontOpacity(1);
    }
  });
  fadeFrames_.setInterval(kStoryCoverFadeFrameMs);
  fadeFrames_.setTimerType(Qt::PreciseTimer);
  connect(&fadeFrames_, &QTimer::timeout, this, &StoryCoverItem::fadeFrame);
}

void StoryCoverItem::startFade() {
  fading_.start();
  setFrontOpacity(0);
  fadeFrames_.start();
}

void StoryCoverItem::fadeFrame() {
  // Progress follows the clock, not a frame count, so late frames don't lengthen the fade: 200 ms
  // into 800 gives 0.25.
  const double done = double(fading_.elapsed()) / kStoryCoverFadeMs;
  // A cover nobody sees goes straight to the end of its fade.
  if (done < 1 && onScreen()) {
    setFrontOpacity(done);
    return;
  }
  // Timer and opacity settle first, so anything endFade() sets off synchronously finds the fade
  // finished.
  fadeFrames_.stop();
  setFrontOpacity(1);
  cover_.endFade();
}

void StoryCoverItem::setFrontOpacity(double opacity) {
  if (opacity == frontOpacity_) return;
  frontOpacity_ = opacity;
  Q_EMIT frontOpacityChanged();
}

void StoryCoverItem::setCount(int count) {
  if (count == cover_.count()) return;
  cover_.setCount(count);
}

void StoryCoverItem::setTicking(bool ticking) {
  if (ticking == ticking_) return;
  ticking_ = ticking;
  cover_.setTicking(ticking_ && isVisible());
  Q_EMIT tickingChanged();
}

bool StoryCoverItem::onScreen() const {
  const QQuickWindow* shown = window();
  if (!shown || !isVisible() || width() <= 0 || height() <= 0) return false;
  // A minimised or hidden window shows no cover: its fades would be frames nobody sees.
  if (shown->visibility() == QWindow::Minimized || shown->visibility() == QWindow::Hidden) return false;
  // Scene coordinates start at the window's top left; merely touching an edge doesn't count as
  // overlap.
  const QRectF onWindow = mapRectToScene(boundingRect());
  return onWindow.intersects(QRectF(0, 0, shown->width(), shown->height()));
}

void StoryCoverItem::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  // ticking_ keeps the requested value, so showing the item again resumes it.
  if (change == ItemVisibleHasChanged || change == ItemSceneChange) cover_.setTicking(ticking_ && isVisible());
}

}  // namespace korvel
