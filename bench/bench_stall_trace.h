#pragma once
// What ran in a long gap between two turns of the event loop, for stall meters when the
// environment asks for it (KORVEL_STALL_TRACE_MS=<gap in ms>): every event the thread delivered
// in the gap, the check points of the clock the work asked (when the clock notes them), and the
// thread's page faults and context switches, printed to stderr as the gap ends.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>

#include <dlfcn.h>
#include <sys/resource.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace korvel::bench {

class StallTrace final : public QObject {
 public:
  // Null unless the environment asks for a trace.
  static StallTrace* instance() {
    static StallTrace* trace = [] () -> StallTrace* {
      const char* at = std::getenv("KORVEL_STALL_TRACE_MS");
      if (!at || !*at) return nullptr;
      auto* t = new StallTrace(std::atof(at));
      QCoreApplication::instance()->installEventFilter(t);
      return t;
    }();
    return trace;
  }

  qint64 now() const { return clock_.nsecsElapsed(); }
  // Names the gaps printed: the benchmark that runs.
  std::string label;

  // A check point of a clock: when it was asked and from where.
  void checkPoint(const void* from) {
    CheckPoint& c = checks_[checkCount_++ % checks_.size()];
    c.ns = now();
    c.from = from;
  }

  struct Mark {
    qint64 ns = 0;
    qint64 cpuNs = 0;
    rusage usage{};
    std::uint64_t events = 0;
    std::uint64_t checks = 0;
  };
  Mark mark() const {
    Mark m;
    m.ns = now();
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    m.cpuNs = qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    getrusage(RUSAGE_THREAD, &m.usage);
    m.events = eventCount_;
    m.checks = checkCount_;
    return m;
  }

  // Prints the gap from `from` to `to` when it is longer than the threshold.
  void report(const char* meter, const Mark& from, const Mark& to) const {
    const double gapMs = double(to.ns - from.ns) / 1e6;
    if (gapMs < thresholdMs_) return;
    std::fprintf(stderr, "[stall] %s %s gap %.3f ms cpu %.3f ms minflt %ld majflt %ld nvcsw %ld nivcsw %ld events %llu checks %llu\n",
                 label.c_str(), meter, gapMs, double(to.cpuNs - from.cpuNs) / 1e6, to.usage.ru_minflt - from.usage.ru_minflt,
                 to.usage.ru_majflt - from.usage.ru_majflt, to.usage.ru_nvcsw - from.usage.ru_nvcsw,
                 to.usage.ru_nivcsw - from.usage.ru_nivcsw, static_cast<unsigned long long>(to.events - from.events),
                 static_cast<unsigned long long>(to.checks - from.checks));
    for (std::uint64_t k = from.events; k < to.events; ++k) {
      if (to.events - k > events_.size()) continue;
      const Event& e = events_[k % events_.size()];
      std::fprintf(stderr, "[stall]   +%.3f ms event %d to %s\n", double(e.ns - from.ns) / 1e6, e.type, e.receiver);
    }
    // The check points: each step's length, the longest ones named by where they ended.
    qint64 last = from.ns;
    const void* lastFrom = nullptr;
    for (std::uint64_t k = from.checks; k < to.checks; ++k) {
      if (to.checks - k > checks_.size()) continue;
      const CheckPoint& c = checks_[k % checks_.size()];
      const qint64 step = c.ns - last;
      if (step > stepNs_ || k + 1 == to.checks || k == from.checks)
        std::fprintf(stderr, "[stall]   +%.3f ms check %llu after %.3f ms, from %s after %s\n", double(c.ns - from.ns) / 1e6,
                     static_cast<unsigned long long>(k - from.checks), double(step) / 1e6, where(c.from).c_str(),
                     where(lastFrom).c_str());
      last = c.ns;
      lastFrom = c.from;
    }
    std::fprintf(stderr, "[stall]   +%.3f ms end, %.3f ms after the last check\n", gapMs, double(to.ns - last) / 1e6);
  }

 protected:
  bool eventFilter(QObject* receiver, QEvent* e) override {
    Event& slot = events_[eventCount_++ % events_.size()];
    slot.ns = now();
    slot.type = int(e->type());
    slot.receiver = receiver ? receiver->metaObject()->className() : "";
    return false;
  }

 private:
  explicit StallTrace(double thresholdMs) : thresholdMs_(thresholdMs) {
    // Steps longer than this are named (KORVEL_STALL_TRACE_STEP_US, 200 µs unless told).
    if (const char* step = std::getenv("KORVEL_STALL_TRACE_STEP_US")) stepNs_ = qint64(std::atof(step) * 1000);
    clock_.start();
  }

  static std::string where(const void* address) {
    if (!address) return "-";
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return "?";
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s+0x%lx", info.dli_fname,
                  static_cast<unsigned long>(static_cast<const char*>(address) - static_cast<const char*>(info.dli_fbase)));
    return buffer;
  }

  struct Event {
    qint64 ns = 0;
    int type = 0;
    const char* receiver = "";
  };
  struct CheckPoint {
    qint64 ns = 0;
    const void* from = nullptr;
  };
  double thresholdMs_;
  qint64 stepNs_ = 200'000;
  QElapsedTimer clock_;
  std::array<Event, 4096> events_{};
  std::uint64_t eventCount_ = 0;
  std::array<CheckPoint, 16384> checks_{};
  std::uint64_t checkCount_ = 0;
};

}  // namespace korvel::bench
