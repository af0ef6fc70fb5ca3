#pragma once
// The small pool of threads that file work (reads, writes, listings, renames, deletes) runs on. A call hands a function of copied
// values to the pool and resumes the caller on its own thread with the result or the failure.

#include "base/task.h"
#include "runtime/short_lived_worker.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace korvel {

namespace detail {
// Runs `work` on the pool, then `done` on the calling thread (which needs an event loop).
void startOnFilePool(std::function<void()> work, std::function<void()> done);
}  // namespace detail

// Pool calls whose result has not yet reached their caller (tests wait for none before they end).
int filePoolCallsInFlight();

template <typename R>
Task<R> runOnFilePool(std::function<R()> work) {
  return detail::resolveFromWorker<R>(&detail::startOnFilePool, std::move(work));
}

}  // namespace korvel
