/*
 * Runs one HTTP transfer against a timer and an optional cancel signal, and settles a single
 * result with whichever finishes first. The timer, the transfer's events and the cancel signal all
 * lead to fail() or to the end handler, and the ended flag lets just one of them through. The
 * waiting coroutine owns the shared state; the callbacks hold it weakly.
 */
#include "cloud/timed_exchange.h"

#include "base/completer.h"

#include <optional>

namespace korvel {

namespace {

struct Exchange : std::enable_shared_from_this<Exchange> {
  Completer<HttpReply> result;
  std::shared_ptr<HttpTransfer> transfer;
  std::unique_ptr<Timer> timer;
  std::optional<CancelSignal> cancel;
  std::uint64_t cancelToken = 0;
  std::optional<HttpHead> head;
  HttpRequest request;
  bool ended = false;

  void fail(std::exception_ptr failure) {
    if (ended) return;
    // Set before the transfer is aborted, so an end event raised by the abort finds the exchange
    // settled and does nothing.
    ended = true;
    timer->stop();
    if (cancel) cancel->unsubscribe(cancelToken);
    if (transfer) transfer->abort();
    result.fail(std::move(failure));
  }

  void begin(const std::shared_ptr<HttpClient>& client, TimedExchangeLimits limits) {
    // The exchange owns the timer and the transfer, so strong captures in their callbacks would
    // form a cycle and keep it alive.
    std::weak_ptr<Exchange> weak = weak_from_this();
    // Created before the transfer starts, since fail() uses the timer without a null check.
    timer = appClock().createTimer();
    timer->start(limits.time, false, [weak, timeout = limits.timeout] {
      if (auto self = weak.lock()) self->fail(timeout());
    });
    HttpTransferEvents events;
    events.head = [weak](const HttpHead& h) {
      if (auto self = weak.lock()) self->head = h;
    };
    events.overflow = [weak, text = limits.overflowText] {
      if (auto self = weak.lock()) self->fail(std::make_exception_ptr(HttpError(HttpError::Kind::format, text)));
    };
    events.end = [weak](std::exception_ptr failure) {
      auto self = weak.lock();
      if (!self || self->ended) return;
      // An end without an error still fails when no head arrived. With a head, any status, 404
      // included, completes as a reply.
      if (failure || !self->head) {
        self->fail(failure ? failure
                           : std::make_exception_ptr(HttpError(HttpError::Kind::client, std::string(kClosedBeforeHeader))));
        return;
      }
      self->ended = true;
      self->timer->stop();
      if (self->cancel) self->cancel->unsubscribe(self->cancelToken);
      HttpReply reply;
      reply.statusCode = self->head->statusCode;
      reply.headers = self->head->headers;
      reply.reasonPhrase = self->head->reasonPhrase;
      reply.body = self->transfer->takeBody();
      reply.request = std::move(self->request);
      self->result.complete(std::move(reply));
    };
    transfer = client->start(request, limits.bodyBytes, std::move(events));
    // An exchange already settled during start() must not subscribe, as nothing would unsubscribe
    // it later.
    if (limits.cancel && !ended) {
      cancel = limits.cancel;
      cancelToken = cancel->onComplete([weak] {
        if (auto self = weak.lock())
          self->fail(std::make_exception_ptr(HttpError(HttpError::Kind::aborted, "The transfer was cancelled.")));
      });
    }
  }
};

}  // namespace

Task<HttpReply> timedExchange(std::shared_ptr<HttpClient> client, HttpRequest request, TimedExchangeLimits limits) {
  // Must be held by a shared_ptr before begin(), which takes a weak pointer to it. This local
  // keeps the exchange alive until the reply or failure arrives.
  auto call = std::make_shared<Exchange>();
  call->request = std::move(request);
  call->begin(client, std::move(limits));
  Task<HttpReply> waiting = call->result.wait();
  HttpReply reply = co_await std::move(waiting);
  co_return reply;
}

}  // namespace korvel
