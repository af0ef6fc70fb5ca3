#pragma once
// Sending one Korvel request and collecting its whole reply under a header budget, a read
// budget with an idle limit between chunks, and a size limit on the body.

#include "base/cancel_signal.h"
#include "base/clock.h"
#include "base/http_client.h"
#include "base/task.h"

#include <coroutine>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace korvel {

inline constexpr Duration kKorvelIdleLimit = std::chrono::seconds(45);

inline constexpr std::string_view kWaitingForResponse = "Waiting for korvel response";
inline constexpr std::string_view kReceivingResponse = "Receiving korvel response";
inline constexpr std::string_view kStoppedMakingProgress = "Korvel response stopped making progress";
inline constexpr std::string_view kExceedsSizeLimit = "Korvel response exceeds its size limit.";
inline constexpr std::string_view kInterruptedBeforeAllBytes = "Korvel response was interrupted before all bytes arrived.";

namespace korvel_texts {
// The client's refusals of a loopback listener that is not this user's and of a reply nested too deeply.
inline constexpr const char* kForeignListener =
    "Another user's program is answering at the server address on this computer, so the connection token was not sent. "
    "Start the backend on your Mac, then try again.";
inline constexpr const char* kTooDeepReply =
    "The korvel reply nests its values too deeply to be read. Reopen the saved project to check its status; no automatic "
    "AI retry was made.";
}  // namespace korvel_texts

// 45 s plus 1 s per started 32,768 bytes, between 45 and 660 s.
Duration korvelTransferBudget(std::int64_t size);
// Time allowed until the response headers, by path and raw request body size.
Duration korvelHeaderBudget(std::string_view path, std::int64_t requestSize);
// The largest reply body a path may have, in bytes.
std::int64_t korvelSizeLimit(std::string_view path);

// Sends `request` and collects the reply, whatever its status. Every way out that is not a
// complete reply completes `signal` (unless it is complete already) and fails with an
// HttpError: aborted, timeout, format, or the transport's own failure.
Task<HttpReply> korvelSend(std::shared_ptr<HttpClient> client, HttpRequest request, CancelSignal signal,
                           std::optional<Duration> readBudget, Duration headerBudget, std::int64_t limit);

namespace detail {
struct KorvelSendState;
}  // namespace detail

// The same send, awaited straight from a coroutine that is already waiting for it, without a
// task between them. The send goes when this is made; it is stopped if this goes first.
class KorvelSending {
 public:
  KorvelSending(const std::shared_ptr<HttpClient>& client, HttpRequest request, CancelSignal signal,
                std::optional<Duration> readBudget, Duration headerBudget, std::int64_t limit);
  ~KorvelSending();
  KorvelSending(KorvelSending&&) noexcept;
  KorvelSending& operator=(KorvelSending&&) = delete;

  // What to co_await: the reply, or the send's failure.
  struct Outcome {
    detail::KorvelSendState* send;
    bool await_ready() const noexcept;
    void await_suspend(std::coroutine_handle<> waiter) const noexcept;
    HttpReply await_resume() const;
  };
  Outcome outcome() const noexcept { return Outcome{send_.get()}; }

 private:
  std::shared_ptr<detail::KorvelSendState> send_;
};

}  // namespace korvel
