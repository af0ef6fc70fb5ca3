#pragma once
// A one-shot signal that aborts one HTTP exchange at any stage. Copies share one state;
// the first completion runs the listeners, later ones do nothing.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace korvel {

class CancelSignal {
  struct State {
    std::uint64_t id = 0;
    bool completed = false;
    std::uint64_t nextListener = 1;
    std::map<std::uint64_t, std::function<void()>> listeners;
  };

 public:
  CancelSignal() : state_(std::make_shared<State>()) { state_->id = nextId(); }

  bool isCompleted() const noexcept { return state_->completed; }
  // Unique per signal for the life of the process; orders signals by creation.
  std::uint64_t id() const noexcept { return state_->id; }

  void complete() const {
    if (state_->completed) return;
    state_->completed = true;
    auto listeners = std::move(state_->listeners);
    state_->listeners.clear();
    for (auto& [token, listener] : listeners) listener();
  }

  // Runs `listener` on completion, at once when already complete. The token unsubscribes.
  std::uint64_t onComplete(std::function<void()> listener) const {
    if (state_->completed) {
      listener();
      return 0;
    }
    auto token = state_->nextListener++;
    state_->listeners.emplace(token, std::move(listener));
    return token;
  }
  void unsubscribe(std::uint64_t token) const { state_->listeners.erase(token); }

  friend bool operator==(const CancelSignal& a, const CancelSignal& b) { return a.state_ == b.state_; }

 private:
  static std::uint64_t nextId() {
    static std::uint64_t counter = 0;
    return ++counter;
  }
  std::shared_ptr<State> state_;
};

}  // namespace korvel
