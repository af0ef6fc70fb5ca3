#include "views/ui/focus_ring.h"

#include <QKeyEvent>

#include <algorithm>

namespace korvel {

std::optional<QRectF> focusRingRect(const QQuickItem* item, double margin) {
  if (!item || !item->isVisible() || item->width() <= 0 || item->height() <= 0) return std::nullopt;
  if (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")) return std::nullopt;
  QRectF ring = item->mapRectToScene(item->boundingRect()).adjusted(-margin, -margin, margin, margin);
  for (const QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
    if (!up->isVisible()) return std::nullopt;
    if (up->clip()) ring &= up->mapRectToScene(up->boundingRect());
  }
  if (ring.isEmpty()) return std::nullopt;
  return ring;
}

void scrollIntoView(QQuickItem* item) {
  if (!item) return;
  for (QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
    if (!up->inherits("QQuickFlickable")) continue;
    const QRectF at = item->mapRectToItem(up, item->boundingRect());
    const auto follow = [up](const char* position, const char* extent, double start, double length, double view) {
      const double now = up->property(position).toDouble();
      const double most = std::max(0.0, up->property(extent).toDouble() - view);
      double next = now;
      if (start < 0) next = now + start;
      else if (start + length > view) next = now + std::min(start, start + length - view);
      next = std::clamp(next, 0.0, most);
      if (next != now) up->setProperty(position, next);
    };
    follow("contentY", "contentHeight", at.y(), at.height(), up->height());
    follow("contentX", "contentWidth", at.x(), at.width(), up->width());
    return;
  }
}

KorvelFocusRing::KorvelFocusRing(QObject* parent) : QObject(parent) {}

void KorvelFocusRing::setWindow(QQuickWindow* window) {
  if (window == window_) return;
  if (window_) {
    window_->removeEventFilter(this);
    disconnect(focusMoved_);
    disconnect(frame_);
  }
  window_ = window;
  if (window_) {
    window_->installEventFilter(this);
    focusMoved_ = connect(window_, &QQuickWindow::activeFocusItemChanged, this, [this] {
      if (keyboard_ && window_) scrollIntoView(window_->activeFocusItem());
      refresh();
    });
    // Scrolling and animation move the focused item without telling anyone: follow each frame.
    frame_ = connect(window_, &QQuickWindow::afterAnimating, this, &KorvelFocusRing::refresh);
  }
  keyboard_ = false;
  refresh();
  Q_EMIT windowChanged();
}

bool KorvelFocusRing::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_) {
    switch (event->type()) {
      case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) keyboard_ = true;
        break;
      }
      case QEvent::MouseButtonPress:
      case QEvent::TouchBegin:
      case QEvent::TabletPress:
        if (keyboard_) {
          keyboard_ = false;
          refresh();
        }
        break;
      default:
        break;
    }
  }
  return QObject::eventFilter(watched, event);
}

void KorvelFocusRing::refresh() {
  std::optional<QRectF> next;
  if (keyboard_ && window_) {
    QQuickItem* item = window_->activeFocusItem();
    if (item && item != window_->contentItem()) next = focusRingRect(item);
  }
  if (next == rect_) return;
  rect_ = next;
  Q_EMIT changed();
}

}  // namespace korvel
