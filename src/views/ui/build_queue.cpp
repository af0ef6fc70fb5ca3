/*
 * Turns queued parts on in time-limited turns of a zero-interval, single-shot timer, and later
 * turns them off one a turn. The enqueue calls fill parts_ and start the timer; turn takes parts
 * out through activateNext, which records each in made_. letGo empties parts_ and switches turn
 * over to releaseNext, which works through made_ until letGoDone is emitted.
 */
#include "views/ui/build_queue.h"

#include <QElapsedTimer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTimer>
#include <QVariant>

#include <algorithm>

namespace korvel {

namespace {

// The top of an item's tree (the part itself when it is no item).
QObject* topOf(QObject* part) {
  auto* item = qobject_cast<QQuickItem*>(part);
  if (!item) return part;
  while (item->parentItem()) item = item->parentItem();
  return item;
}

}  // namespace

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
  if (!part || lettingGo_ || part->property("active").toBool()) return;
  parts_.push_back({part, qmlEngine(part) != nullptr});
  if (!timer_->isActive()) timer_->start();
  Q_EMIT pendingChanged();
}

void KorvelBuildQueue::enqueueSoon(QObject* part) {
  if (!part || lettingGo_ || part->property("active").toBool()) return;
  // With A and B waiting, pieces p then q give p, q, A, B, as soonAt_ goes from 0 to 2.
  soonAt_ = std::min(soonAt_, parts_.size());
  parts_.insert(parts_.begin() + std::ptrdiff_t(soonAt_), Part{part, qmlEngine(part) != nullptr});
  ++soonAt_;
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
    if (soonAt_ > 0) --soonAt_;
    QObject* part = next.object;
    if (!part || (next.fromQml && !qmlEngine(part)) || part->property("active").toBool()) continue;
    // Reset before the part is turned on, as that can run code that calls enqueueSoon at once, and
    // those pieces belong at the very front.
    soonAt_ = 0;
    part->setProperty("active", true);
    made_.push_back({part, next.fromQml, nullptr});
    // Gone entries are swept only at twice prunedAt_, first at 128 entries; if 100 stay, the next
    // sweep comes at 200.
    if (made_.size() >= 2 * prunedAt_) {
      std::erase_if(made_, [](const Made& m) { return m.object.isNull(); });
      prunedAt_ = std::max<std::size_t>(64, made_.size());
    }
    return true;
  }
  return false;
}

void KorvelBuildQueue::letGo() {
  if (lettingGo_) return;
  lettingGo_ = true;
  parts_.clear();
  soonAt_ = 0;
  // Tops are taken before any part is turned off, so releaseNext can tell which parts have left
  // their tree since.
  for (Made& m : made_)
    if (m.object) m.top = topOf(m.object);
  timer_->start();
  Q_EMIT pendingChanged();
  Q_EMIT lettingGoChanged();
}

bool KorvelBuildQueue::releaseNext() {
  while (!made_.empty()) {
    const Made next = made_.front();
    made_.pop_front();
    QObject* part = next.object;
    if (!part || (next.fromQml && !qmlEngine(part)) || !part->property("active").toBool()) continue;
    // Inside a part turned off before it: it goes with that one.
    if (topOf(part) != next.top.data()) continue;
    part->setProperty("active", false);
    return true;
  }
  return false;
}

void KorvelBuildQueue::turn() {
  if (lettingGo_) {
    // One part a turn: what it held is freed in the turn after, beside the next part's release.
    if (releaseNext()) timer_->start();
    else Q_EMIT letGoDone();
    return;
  }
  QElapsedTimer slice;
  slice.start();
  const qint64 budget = qint64(sliceMs_ * 1e6);
  // At least one part a turn, then another while one more like the last still fits.
  qint64 before = 0;
  while (activateNext()) {
    const qint64 now = slice.nsecsElapsed();
    const qint64 cost = now - before;
    before = now;
    // With a 4 ms slice and parts of 1.5 ms, the second ends at 3 ms and a third would reach 4.5,
    // so the turn stops at two.
    if (now + cost > budget) break;
  }
  if (!parts_.empty()) timer_->start();
  Q_EMIT pendingChanged();
}

}  // namespace korvel
