#include "overlay/fit/overlay_fit_scheduler.h"

#include <QtCore/QDebug>

namespace korvel {

struct OverlayFitScheduler::State {
  std::deque<Turn> queue;
  bool running = false;
  Pause pause;
};

void OverlayFitScheduler::startDrain(const std::shared_ptr<State>& state) {
  state->running = true;
  drain(state);  // nobody awaits the drain; it ends when the queue is empty
}

// The drain holds its own share of the state: queued turns still end if a scheduler goes first.
Task<> OverlayFitScheduler::drain(std::shared_ptr<State> state) {
  try {
    while (!state->queue.empty()) {
      Turn turn = std::move(state->queue.front());
      state->queue.pop_front();
      Task<> execution = turn();
      co_await std::move(execution);
      Task<> pause = state->pause ? state->pause() : yieldToEventLoop();
      co_await std::move(pause);
    }
    state->running = false;
  } catch (const std::exception& e) {
    qWarning("Overlay fit queue: the drain stopped: %s", e.what());
    state->running = false;
  } catch (...) {
    qWarning("Overlay fit queue: the drain stopped.");
    state->running = false;
  }
  if (state->running || state->queue.empty()) co_return;
  // Turns still queued after a failed drain would otherwise wait for some unrelated later run, and
  // their callers for ever: a fresh drain takes them on the next loop turn.
  postToEventLoop([state] {
    if (!state->running && !state->queue.empty()) startDrain(state);
  });
}

OverlayFitScheduler::OverlayFitScheduler(Pause pauseBetweenTurns) : state_(std::make_shared<State>()) {
  state_->pause = std::move(pauseBetweenTurns);
}

OverlayFitScheduler& OverlayFitScheduler::shared() {
  static OverlayFitScheduler scheduler;  // lives as long as the application
  return scheduler;
}

bool OverlayFitScheduler::running() const { return state_->running; }

std::size_t OverlayFitScheduler::queuedTurns() const { return state_->queue.size(); }

void OverlayFitScheduler::enqueue(Turn turn) {
  state_->queue.push_back(std::move(turn));
  if (!state_->running) startDrain(state_);
}

}  // namespace korvel
