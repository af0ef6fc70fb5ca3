#pragma once
// Running a task to its end inside a benchmark, on this thread's event loop so that the
// task's pauses and timers can fire.

#include "base/task.h"

#include <QElapsedTimer>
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

}  // namespace korvel::bench
