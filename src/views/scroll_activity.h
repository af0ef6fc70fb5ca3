#pragma once
// The scroll and touch signal for background work: one process-wide clock of the last scroll,
// and the interaction leases of the pointers that are down.

#include "base/clock.h"
#include "runtime/work_budget.h"

#include <cstdint>
#include <map>
#include <utility>

namespace korvel {

inline constexpr std::int64_t kScrollActivityWindowMs = 180;

// A stopwatch over the process's clock that starts at its first reading and never goes back,
// even when a test installs another clock.
class ScrollActivityClock {
 public:
  std::int64_t nowMs();
  // A scroll notification of any kind, from any scroll view.
  void noteScroll();
  bool active();
  std::int64_t lastEvent() const { return lastEvent_; }

 private:
  Clock* clock_ = nullptr;
  std::int64_t originUs_ = 0;
  std::int64_t lastReading_ = 0;
  std::int64_t baseUs_ = 0;
  std::int64_t lastUs_ = 0;
  std::int64_t lastEvent_ = -1000;  // so that nothing counts as active before the first scroll
};

// The class-wide clock that every reader of "scroll or pointer activity" shares.
class KorvelScrollActivity {
 public:
  // A scroll happened less than 180 ms ago.
  static bool active() { return clock().active(); }
  // Notes the scroll on the clock and tells the work budget.
  static void noteScroll();
  static ScrollActivityClock& clock();
};

// One pointer is a device and its point id; a mouse has one whatever buttons it holds.
using PointerKey = std::pair<std::int64_t, int>;

// The leases of the pointers that are down, one per pointer.
class InteractionLeases {
 public:
  InteractionLeases() = default;
  InteractionLeases(const InteractionLeases&) = delete;
  InteractionLeases& operator=(const InteractionLeases&) = delete;
  ~InteractionLeases() { releaseAll(); }

  // A pointer that is already down opens nothing.
  void press(PointerKey pointer);
  // Up or cancel; nothing when the pointer holds no lease.
  void release(PointerKey pointer);
  // Wheel and trackpad scrolls.
  void signal();
  void releaseAll();
  // A cancelled touch sequence ends every point of its device.
  void releaseDevice(std::int64_t device);
  int size() const { return int(leases_.size()); }
  bool holds(PointerKey pointer) const { return leases_.count(pointer) > 0; }

 private:
  std::map<PointerKey, KorvelInteractionLease> leases_;
};

}  // namespace korvel
