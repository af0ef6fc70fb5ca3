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

// One send: the reply, the signal and three time limits race; the first outcome wins. The
// limits share one timer, armed for the earliest of them: a send makes one timer, not three,
// and progress only moves the idle deadline, which the timer looks at when it fires.
struct Send : std::enable_shared_from_this<Send> {
  Completer<HttpReply> result;
  CancelSignal signal;
  HttpRequest request;
  std::optional<Duration> readBudget;
  std::int64_t limit = 0;

  std::shared_ptr<HttpTransfer> transfer;
  std::unique_ptr<Timer> timer;
  std::optional<Duration> armedFor;  // the deadline the timer fires at
  // Deadlines on the app clock's monotonic time; on a tie the header, then the read budget, wins.
  std::optional<Duration> headerDue;
  std::optional<Duration> readDue;
  std::optional<Duration> idleDue;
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
    headerDue.reset();
    readDue.reset();
    idleDue.reset();
    armedFor.reset();
    if (timer) timer->stop();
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

  // The earliest deadline, and what failing at it says.
  std::optional<std::pair<Duration, std::string_view>> earliest() const {
    std::optional<std::pair<Duration, std::string_view>> first;
    auto consider = [&](const std::optional<Duration>& due, std::string_view message) {
      if (due && (!first || *due < first->first)) first.emplace(*due, message);
    };
    consider(headerDue, kWaitingForResponse);
    consider(readDue, kReceivingResponse);
    consider(idleDue, kStoppedMakingProgress);
    return first;
  }

  // Arms the timer for the earliest deadline unless it already fires no later than that.
  void arm() {
    const auto first = earliest();
    if (!first) {
      armedFor.reset();
      timer->stop();
      return;
    }
    if (armedFor && *armedFor <= first->first && timer->isActive()) return;
    armedFor = first->first;
    std::weak_ptr<Send> weak = weak_from_this();
    timer->start(std::max(first->first - appClock().monotonic(), Duration(0)), false, [weak] {
      if (auto self = weak.lock()) self->onTimer();
    });
  }

  void onTimer() {
    if (ended) return;
    armedFor.reset();
    const auto first = earliest();
    if (first && first->first <= appClock().monotonic()) {
      fail(error(HttpError::Kind::timeout, first->second));
      return;
    }
    arm();  // the deadline it was armed for has moved on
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
    timer = appClock().createTimer();
    headerDue = appClock().monotonic() + headerBudget;
    arm();

    HttpTransferEvents events;
    events.head = [weak](const HttpHead& h) {
      if (auto self = weak.lock()) self->onHead(h);
    };
    events.progress = [weak](std::int64_t) {
      if (auto self = weak.lock(); self && !self->ended) {
        self->idleDue = appClock().monotonic() + kKorvelIdleLimit;
        self->arm();
      }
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
    headerDue.reset();
    head = h;
    const auto declared = h.contentLength();
    if (declared && *declared > limit) {
      fail(error(HttpError::Kind::format, kExceedsSizeLimit));
      return;
    }
    const Duration budget = readBudget ? *readBudget : korvelTransferBudget(declared.value_or(limit));
    const Duration now = appClock().monotonic();
    readDue = now + budget;
    idleDue = now + kKorvelIdleLimit;
    arm();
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
