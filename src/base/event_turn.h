#pragma once

#include "base/clock.h"

#include <cstdint>

namespace korvel {

// The turn of this thread's event loop that runs now, from the moment the loop handed the thread
// over: paced work that resumes late in a turn has that much less of its slice left. Noted by the
// system clock's timers and the queued calls of postToEventLoop; nested turns restore the one
// around them.
class EventTurn {
 public:
  EventTurn();
  ~EventTurn();
  EventTurn(const EventTurn&) = delete;
  EventTurn& operator=(const EventTurn&) = delete;

  // Microseconds the current turn has run on the process's clock; 0 outside a noted turn.
  static std::int64_t elapsed();

 private:
  const Clock* previousClock_;
  std::int64_t previousStart_;
};

}  // namespace korvel
