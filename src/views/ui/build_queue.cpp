#include "views/ui/build_queue.h"

#include <QElapsedTimer>
#include <QQmlEngine>
#include <QTimer>
#include <QVariant>

namespace korvel {

KorvelBuildQueue::KorvelBuildQueue(QObject* parent) : QObject(parent), timer_(new QTimer(this)) {
  timer_->setSingleShot(true);
  timer_->setInterval(0);
  connect(timer_, &QTimer::timeout, this, &KorvelBuildQueue::turn);
}

KorvelBuildQueue::~KorvelBuildQueue() = default;

void KorvelBuildQueue::setSliceMs(double value) {
  if (value == sliceMs_) return;
  sliceMs_ = value;
  Q_EMIT sliceMsChanged();
}

void KorvelBuildQueue::enqueue(QObject* part) {
  if (!part || part->property("active").toBool()) return;
  parts_.push_back({part, qmlEngine(part) != nullptr});
  if (!timer_->isActive()) timer_->start();
  Q_EMIT pendingChanged();
}

void KorvelBuildQueue::finish() {
  timer_->stop();
  while (activateNext()) {
  }
  Q_EMIT pendingChanged();
}

bool KorvelBuildQueue::activateNext() {
  while (!parts_.empty()) {
    const Part next = parts_.front();
    parts_.pop_front();
    QObject* part = next.object;
    if (!part || (next.fromQml && !qmlEngine(part)) || part->property("active").toBool()) continue;
    part->setProperty("active", true);
    return true;
  }
  return false;
}

void KorvelBuildQueue::turn() {
  QElapsedTimer slice;
  slice.start();
  const qint64 budget = qint64(sliceMs_ * 1e6);
  // At least one part a turn, then another while one more like the last still fits.
  qint64 before = 0;
  while (activateNext()) {
    const qint64 now = slice.nsecsElapsed();
    const qint64 cost = now - before;
    before = now;
    if (now + cost > budget) break;
  }
  if (!parts_.empty()) timer_->start();
  Q_EMIT pendingChanged();
}

}  // namespace korvel
