#pragma once
// Running a task to its end inside a benchmark, on this thread's event loop so that the
// task's pauses and timers can fire.

#include "base/task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

#include <optional>
#include <utility>

namespace korvel::bench {

template <typename T>
Task<> finishInto(Task<T> task, std::optional<T>* out, QEventLoop* loop) {
  out->emplace(co_await std::move(task));
  loop->quit();
}

template <typename T>
T await(Task<T> task) {
  QEventLoop loop;
  std::optional<T> out;
  Task<> run = finishInto(std::move(task), &out, &loop);
  if (!out) loop.exec();
  return std::move(*out);
}

// The longest gap between turns of this thread's event loop while the meter lives.
class StallMeter {
 public:
  StallMeter() {
    ticker_.setInterval(0);
    QObject::connect(&ticker_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      longest_ = std::max(longest_, now - last_);
      last_ = now;
    });
    clock_.start();
    ticker_.start();
  }
  double milliseconds() const { return double(longest_) / 1e6; }

 private:
  QTimer ticker_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
};

// The longest gap between two passes over this thread's queue of posted events, where input and
// queued calls wait. A zero-time timer is not enough: the loop may run it only when nothing else
// is pending, so it misses the turns a stream of queued calls makes.
class QueueStallMeter final : public QObject {
 public:
  QueueStallMeter() {
    clock_.start();
    QCoreApplication::postEvent(this, new QEvent(QEvent::User));
  }
  ~QueueStallMeter() override { QCoreApplication::removePostedEvents(this); }
  double milliseconds() const { return double(longest_) / 1e6; }

 protected:
  bool event(QEvent* e) override {
    if (e->type() != QEvent::User) return QObject::event(e);
    const qint64 now = clock_.nsecsElapsed();
    longest_ = std::max(longest_, now - last_);
    last_ = now;
    QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    return true;
  }

 private:
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
};

}  // namespace korvel::bench
