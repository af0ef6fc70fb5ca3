/*
 * Times the last scroll on a stopwatch shared by the whole process and holds a work-budget lease
 * per pressed pointer. A scroll notification stamps that stopwatch before telling the budget.
 * Leases close one by one, by device or all together.
 */
#include "views/scroll_activity.h"

#include <algorithm>
#include <vector>

namespace korvel {

std::int64_t ScrollActivityClock::nowMs() {
  Clock& clock = appClock();
  const std::int64_t reading = clock.monotonic().count();
  // A monotonic reading that goes back is another clock made where the old one lived.
  if (clock_ != &clock || reading < lastReading_) {
    // Started at the first reading; a new clock continues from where the old one stopped.
    clock_ = &clock;
    // Say 500000 µs were counted when a new clock first reads 20: its later reading of 1020 gives
    // 500000 + 1000, so time neither jumps nor goes back.
    originUs_ = reading;
    baseUs_ = lastUs_;
  }
  lastReading_ = reading;
  lastUs_ = std::max(lastUs_, baseUs_ + (reading - originUs_));
  return lastUs_ / 1000;
}

void ScrollActivityClock::noteScroll() { lastEvent_ = nowMs(); }

bool ScrollActivityClock::active() { return nowMs() - lastEvent_ < kScrollActivityWindowMs; }

ScrollActivityClock& KorvelScrollActivity::clock() {
  static ScrollActivityClock instance;
  return instance;
}

void KorvelScrollActivity::noteScroll() {
  clock().noteScroll();
  KorvelWorkBudget::instance().noteInteraction();
}

void InteractionLeases::press(PointerKey pointer) {
  if (leases_.count(pointer)) return;
  leases_.emplace(pointer, KorvelWorkBudget::instance().interact());
}

void InteractionLeases::release(PointerKey pointer) {
  auto it = leases_.find(pointer);
  if (it == leases_.end()) return;
  KorvelInteractionLease lease = std::move(it->second);
  leases_.erase(it);
  lease.release();
}

void InteractionLeases::signal() { KorvelWorkBudget::instance().noteInteraction(); }

void InteractionLeases::releaseDevice(std::int64_t device) {
  // The keys are copied first, since release() erases from the map that this loop would be
  // walking.
  std::vector<PointerKey> keys;
  for (const auto& [pointer, lease] : leases_)
    if (pointer.first == device) keys.push_back(pointer);
  for (const auto& key : keys) release(key);
}

void InteractionLeases::releaseAll() {
  auto leases = std::move(leases_);
  leases_.clear();
  for (auto& [pointer, lease] : leases) lease.release();
}

}  // namespace korvel
