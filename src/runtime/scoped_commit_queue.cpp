#include "runtime/scoped_commit_queue.h"

#include "base/event_loop.h"

namespace korvel {

const KorvelCommitScope& KorvelCommitScope::all() {
  static const KorvelCommitScope everything{std::nullopt, true};
  return everything;
}

struct ScopedCommitQueue::State {
  Writer write;
  std::shared_ptr<Completer<void>> latest;
  std::shared_ptr<Completer<void>> waiting;
  std::optional<std::set<std::string>> waitingProjects;
  bool waitingAll = false;
  bool waitingGlobals = false;
  bool lastFailed = false;
};

ScopedCommitQueue::ScopedCommitQueue(Writer write) : state_(std::make_shared<State>()) {
  state_->write = std::move(write);
}

std::optional<KorvelCommit> ScopedCommitQueue::latest() const {
  if (!state_->latest) return std::nullopt;
  return KorvelCommit(state_->latest);
}

Task<> ScopedCommitQueue::commit() {
  state_->waitingAll = true;
  return join();
}

Task<> ScopedCommitQueue::commit(std::vector<std::string> projects, bool includeGlobals) {
  State& s = *state_;
  // Once everything is due, ids and flags add nothing.
  if (!s.waitingAll) {
    if (!s.waitingProjects) s.waitingProjects.emplace();
    s.waitingProjects->insert(projects.begin(), projects.end());
    s.waitingGlobals = s.waitingGlobals || includeGlobals;
  }
  return join();
}

Task<> ScopedCommitQueue::join() {
  State& s = *state_;
  if (!s.waiting) {
    auto predecessor = s.latest;
    auto result = std::make_shared<Completer<void>>();
    s.latest = result;
    s.waiting = result;
    runCommit(state_, std::move(predecessor), result);
  }
  return s.waiting->wait();
}

Task<> ScopedCommitQueue::runCommit(std::shared_ptr<State> state, std::shared_ptr<Completer<void>> predecessor,
                                    std::shared_ptr<Completer<void>> result) {
  if (predecessor) {
    try {
      co_await predecessor->wait();
    } catch (...) {
      // Its own callers received that failure.
    }
  }
  // Every request made in the same synchronous stretch joins this commit.
  co_await yieldToEventLoop();

  State& s = *state;
  KorvelCommitScope scope;
  if (s.waitingAll || s.lastFailed) {
    scope = KorvelCommitScope::all();
  } else {
    scope.projects = s.waitingProjects.value_or(std::set<std::string>{});
    scope.includeGlobals = s.waitingGlobals;
  }
  s.waitingAll = false;
  s.waitingGlobals = false;
  s.waitingProjects.reset();
  s.waiting.reset();

  std::exception_ptr failure;
  try {
    co_await s.write(scope);
  } catch (...) {
    failure = std::current_exception();
  }
  s.lastFailed = failure != nullptr;
  // Cleared before the callers resume, so that one which waits on latest until it reads
  // nothing sees the end of this commit at once.
  if (s.latest == result) s.latest.reset();
  if (failure) result->fail(failure);
  else result->complete();
}

}  // namespace korvel
