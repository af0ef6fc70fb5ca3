#include "support/fake_clock.h"

#include <algorithm>
#include <functional>

namespace korvel::testing {

class FakeTimer final : public Timer {
 public:
  FakeTimer(FakeClock& clock, std::shared_ptr<bool> clockAlive) : clock_(clock), clockAlive_(std::move(clockAlive)) {}
  ~FakeTimer() override { stop(); }

  void start(Duration interval, bool repeating, std::function<void()> callback) override {
    stop();
    interval_ = std::max(interval, Duration(0));
    repeating_ = repeating;
    callback_ = std::move(callback);
    ticket_ = clock_.arm(this, clock_.now_ + interval_);
  }
  void stop() override {
    if (ticket_ && *clockAlive_) clock_.disarm(ticket_);
    ticket_ = 0;
  }
  bool isActive() const override { return ticket_ != 0; }

  // Called by the clock when due; the timer may be restarted or destroyed by the callback.
  void fire() {
    ticket_ = 0;
    if (repeating_) {
      // The clock stands at this timer's due time, so the next shot is one interval later.
      ticket_ = clock_.arm(this, clock_.now_ + std::max(interval_, Duration(1)));
    }
    auto callback = callback_;
    if (callback) callback();
  }

 private:
  FakeClock& clock_;
  std::shared_ptr<bool> clockAlive_;
  Duration interval_{0};
  bool repeating_ = false;
  std::function<void()> callback_;
  std::uint64_t ticket_ = 0;
};

FakeClock::FakeClock(Duration epoch) : epoch_(epoch) {}

FakeClock::~FakeClock() { *alive_ = false; }

std::unique_ptr<Timer> FakeClock::createTimer() { return std::make_unique<FakeTimer>(*this, alive_); }

std::uint64_t FakeClock::arm(FakeTimer* timer, Duration due) {
  auto ticket = nextTicket_++;
  queue_.emplace(std::make_pair(due, ticket), timer);
  dueByTicket_.emplace(ticket, due);
  return ticket;
}

void FakeClock::disarm(std::uint64_t ticket) {
  auto it = dueByTicket_.find(ticket);
  if (it == dueByTicket_.end()) return;
  queue_.erase(std::make_pair(it->second, ticket));
  dueByTicket_.erase(it);
}

void FakeClock::advance(Duration step) {
  const Duration target = now_ + std::max(step, Duration(0));
  while (!queue_.empty()) {
    auto first = queue_.begin();
    if (first->first.first > target) break;
    now_ = std::max(now_, first->first.first);
    FakeTimer* timer = first->second;
    dueByTicket_.erase(first->first.second);
    queue_.erase(first);
    timer->fire();
  }
  // A timer's callback may itself have moved time further on; time never goes back.
  now_ = std::max(now_, target);
}

int FakeClock::pendingTimers() const { return int(queue_.size()); }

}  // namespace korvel::testing
