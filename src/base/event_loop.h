#pragma once
// Handing control back to the event loop of the current thread.

#include "base/task.h"

#include <functional>

namespace korvel {

// Runs `callback` on a later turn of this thread's event loop.
void postToEventLoop(std::function<void()> callback);

// Resumes the awaiting coroutine on a later turn of this thread's event loop, after the
// events already queued.
Task<> yieldToEventLoop();

}  // namespace korvel
