#pragma once
// One call on the wire with a time limit: the reply, a transport failure or the limit, whichever
// comes first. The limit aborts the transfer; a reply larger than its limit fails as a format error.

#include "base/cancel_signal.h"
#include "base/clock.h"
#include "base/http_client.h"
#include "base/task.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace korvel {

struct TimedExchangeLimits {
  Duration time{};
  std::int64_t bodyBytes = 0;
  // The failure when the time runs out.
  std::function<std::exception_ptr()> timeout;
  std::string overflowText = "The reply exceeds its size limit.";
  // Aborts the transfer, failing as HttpError aborted, when completed.
  std::optional<CancelSignal> cancel;
};

// The reply carries its request.
Task<HttpReply> timedExchange(std::shared_ptr<HttpClient> client, HttpRequest request, TimedExchangeLimits limits);

}  // namespace korvel
