#include "api/korvel_send.h"

#include "base/completer.h"

#include <algorithm>

namespace korvel {

using std::chrono::seconds;

Duration korvelTransferBudget(std::int64_t size) {
  const std::int64_t started = size <= 0 ? 0 : (size + 32'767) / 32'768;
  return seconds(std::clamp<std::int64_t>(45 + started, 45, 660));
}

Duration korvelHeaderBudget(std::string_view path, std::int64_t requestSize) {
  if (path.starts_with("/network/")) return korvelTransferBudget(requestSize);
  if (path.ends_with("/overlays/suggest")) return seconds(330);
  if (path.ends_with("/scenarios/plan")) return seconds(300);
  return seconds(150);
}

std::int64_t korvelSizeLimit(std::string_view path) {
  if (path.starts_with("/network/assets/")) return 20'000'000;
  if (path.starts_with("/assets/")) return path.find("/view/") != std::string_view::npos ? 4'194'304 : 32'000'000;
  return 64'000'000;
}

namespace {

// One send: the reply, the signal and three timers race; the first outcome wins.
struct Send : std::enable_shared_from_this<Send> {
  Completer<HttpReply> result;
  CancelSignal signal;
  HttpRequest request;
  std::optional<Duration> readBudget;
  std::int64_t limit = 0;

  std::shared_ptr<HttpTransfer> transfer;
  std::unique_ptr<Timer> headerTimer;
  std::unique_ptr<Timer> readTimer;
  std::unique_ptr<Timer> idleTimer;
  std::optional<HttpHead> head;
  std::uint64_t signalToken = 0;
  bool ended = false;

  static std::exception_ptr error(HttpError::Kind kind, std::string_view message) {
    return std::make_exception_ptr(HttpError(kind, std::string(message)));
  }
  std::exception_ptr aborted() const {
    return error(HttpError::Kind::aborted, "Request aborted: " + request.url);
  }

  void stopTimers() {
    for (auto* timer : {headerTimer.get(), readTimer.get(), idleTimer.get()}) {
      if (timer) timer->stop();
    }
    signal.unsubscribe(signalToken);
  }

  void fail(std::exception_ptr failure) {
    if (ended) return;
    ended = true;
    stopTimers();
    if (!signal.isCompleted()) signal.complete();
    if (transfer) transfer->abort();
    result.fail(std::move(failure));
  }

  // A timer callback that fails the send; the send stays alive for the call.
  std::function<void()> failer(HttpError::Kind kind, std::string_view message) {
    std::weak_ptr<Send> weak = weak_from_this();
    return [weak, kind, message] {
      if (auto self = weak.lock()) self->fail(error(kind, message));
    };
  }

  void begin(const std::shared_ptr<HttpClient>& client, Duration headerBudget) {
    std::weak_ptr<Send> weak = weak_from_this();
    if (signal.isCompleted()) {
      fail(aborted());
      return;
    }
    signalToken = signal.onComplete([weak] {
      if (auto self = weak.lock()) self->fail(self->aborted());
    });
    headerTimer = appClock().createTimer();
    headerTimer->start(headerBudget, false, failer(HttpError::Kind::timeout, kWaitingForResponse));

    HttpTransferEvents events;
    events.head = [weak](const HttpHead& h) {
      if (auto self = weak.lock()) self->onHead(h);
    };
    events.progress = [weak](std::int64_t) {
      if (auto self = weak.lock(); self && !self->ended) self->idleTimer->start(kKorvelIdleLimit, false, self->failer(HttpError::Kind::timeout, kStoppedMakingProgress));
    };
    events.overflow = [weak] {
      if (auto self = weak.lock()) self->fail(error(HttpError::Kind::format, kExceedsSizeLimit));
    };
    events.end = [weak](std::exception_ptr failure) {
      if (auto self = weak.lock()) self->onEnd(std::move(failure));
    };
    transfer = client->start(request, limit, std::move(events));
  }

  void onHead(const HttpHead& h) {
    if (ended) return;
    headerTimer->stop();
    head = h;
    const auto declared = h.contentLength();
    if (declared && *declared > limit) {
      fail(error(HttpError::Kind::format, kExceedsSizeLimit));
      return;
    }
    const Duration budget = readBudget ? *readBudget : korvelTransferBudget(declared.value_or(limit));
    readTimer = appClock().createTimer();
    readTimer->start(budget, false, failer(HttpError::Kind::timeout, kReceivingResponse));
    idleTimer = appClock().createTimer();
    idleTimer->start(kKorvelIdleLimit, false, failer(HttpError::Kind::timeout, kStoppedMakingProgress));
  }

  void onEnd(std::exception_ptr failure) {
    if (ended) return;
    if (failure) {
      fail(std::move(failure));
      return;
    }
    HttpReply reply;
    reply.statusCode = head->statusCode;
    reply.headers = head->headers;
    reply.reasonPhrase = head->reasonPhrase;
    reply.persistentConnection = head->persistentConnection;
    reply.body = transfer->takeBody();
    const auto declared = head->contentLength();
    const bool bodiless = request.method == "HEAD" || reply.statusCode == 204 || reply.statusCode == 304;
    if (declared && !bodiless && !head->header("content-encoding") && *declared != std::int64_t(reply.body.size())) {
      fail(error(HttpError::Kind::format, kInterruptedBeforeAllBytes));
      return;
    }
    ended = true;
    stopTimers();
    reply.request = std::move(request);
    result.complete(std::move(reply));
  }
};

}  // namespace

Task<HttpReply> korvelSend(std::shared_ptr<HttpClient> client, HttpRequest request, CancelSignal signal,
                           std::optional<Duration> readBudget, Duration headerBudget, std::int64_t limit) {
  auto send = std::make_shared<Send>();
  send->signal = signal;
  send->request = std::move(request);
  send->readBudget = readBudget;
  send->limit = limit;
  send->begin(client, headerBudget);
  HttpReply reply = co_await send->result.wait();
  co_return reply;
}

}  // namespace korvel
