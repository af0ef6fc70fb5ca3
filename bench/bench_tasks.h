#pragma once
// Running a task to its end inside a benchmark, on this thread's event loop so that the
// task's pauses and timers can fire.

#include "base/task.h"
#include "bench_stall_trace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <exception>

#include <optional>
#include <utility>

namespace korvel::bench {

// A task that fails ends the wait too, and its failure is thrown here: a benchmark whose set-up
// fails stops with the error instead of waiting for ever.
template <typename T>
Task<> finishInto(Task<T> task, std::optional<T>* out, std::exception_ptr* failure, QEventLoop* loop) {
  try {
    out->emplace(co_await std::move(task));
  } catch (...) {
    *failure = std::current_exception();
  }
  loop->quit();
}

template <typename T>
T await(Task<T> task) {
  QEventLoop loop;
  std::optional<T> out;
  std::exception_ptr failure;
  Task<> run = finishInto(std::move(task), &out, &failure, &loop);
  if (!out && !failure) loop.exec();
  if (failure) std::rethrow_exception(failure);
  return std::move(*out);
}

inline Task<> finishVoidInto(Task<> task, bool* done, std::exception_ptr* failure, QEventLoop* loop) {
  try {
    co_await std::move(task);
  } catch (...) {
    *failure = std::current_exception();
  }
  *done = true;
  loop->quit();
}

inline void await(Task<> task) {
  QEventLoop loop;
  bool done = false;
  std::exception_ptr failure;
  Task<> run = finishVoidInto(std::move(task), &done, &failure, &loop);
  if (!done) loop.exec();
  if (failure) std::rethrow_exception(failure);
}

// The longest gap between turns of this thread's event loop while the meter lives, in real time
// and in this thread's own CPU time. On a loaded machine the real gap also holds the time the
// thread waited for a core; the CPU gap is the work the thread did between two turns.
class StallMeter {
 public:
  // With no tick the meter turns as often as the loop goes round, which keeps the thread busy
  // and takes a core from the rest of the process. With a tick (a millisecond) the loop sleeps
  // between turns as it does for a user, and a gap is known to within the tick.
  explicit StallMeter(std::chrono::milliseconds tick = std::chrono::milliseconds(0)) {
    ticker_.setTimerType(Qt::PreciseTimer);
    ticker_.setInterval(tick);
    QObject::connect(&ticker_, &QTimer::timeout, [this] { turned("loop"); });
    if (trace_) lastMark_ = trace_->mark();
    clock_.start();
    lastCpu_ = threadCpuNanoseconds();
    ticker_.start();
  }
  // Counts the gap from the last turn to the end of the measured work, which no later turn closes.
  void stop() {
    if (!ticker_.isActive()) return;
    ticker_.stop();
    turned("end");
  }
  double milliseconds() const { return double(longest_) / 1e6; }
  double cpuMilliseconds() const { return double(longestCpu_) / 1e6; }

 private:
  static qint64 threadCpuNanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  }
  void turned(const char* what) {
    const qint64 now = clock_.nsecsElapsed();
    longest_ = std::max(longest_, now - last_);
    last_ = now;
    const qint64 cpu = threadCpuNanoseconds();
    longestCpu_ = std::max(longestCpu_, cpu - lastCpu_);
    lastCpu_ = cpu;
    if (trace_) {
      const StallTrace::Mark m = trace_->mark();
      trace_->report(what, lastMark_, m);
      lastMark_ = m;
    }
  }
  StallTrace* trace_ = StallTrace::instance();
  StallTrace::Mark lastMark_;
  QTimer ticker_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
  qint64 lastCpu_ = 0;
  qint64 longestCpu_ = 0;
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
  // Counts the gap from the last pass to the end of the measured work, which no later pass closes.
  void stop() {
    if (stopped_) return;
    stopped_ = true;
    QCoreApplication::removePostedEvents(this);
    passed();
  }
  double milliseconds() const { return double(longest_) / 1e6; }

 protected:
  bool event(QEvent* e) override {
    if (e->type() != QEvent::User) return QObject::event(e);
    passed();
    QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    return true;
  }

 private:
  void passed() {
    const qint64 now = clock_.nsecsElapsed();
    longest_ = std::max(longest_, now - last_);
    last_ = now;
  }
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
  bool stopped_ = false;
};

}  // namespace korvel::bench
