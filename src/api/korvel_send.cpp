#include "api/korvel_send.h"

#include <algorithm>
#include <coroutine>
#include <utility>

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

namespace detail {

// One send: the reply, the signal and three time limits race; the first outcome wins. The
// limits share one timer, armed for the earliest of them: a send makes one timer, not three,
// and progress only moves the idle deadline, which the timer looks at when it fires.
struct KorvelSendState : std::enable_shared_from_this<KorvelSendState> {
  CancelSignal signal;
  HttpRequest request;  // until the transfer takes it
  std::optional<Duration> readBudget;
  std::int64_t limit = 0;

  std::shared_ptr<HttpTransfer> transfer;
  std::unique_ptr<Timer> timer;
  std::optional<Duration> armedFor;  // the deadline the timer fires at
  // Deadlines on the app clock's monotonic time; on a tie the header, then the read budget, wins.
  std::optional<Duration> headerDue;
  std::optional<Duration> readDue;
  std::optional<Duration> idleDue;
  std::uint64_t signalToken = 0;
  bool ended = false;

  // The outcome, and the one coroutine waiting for it (korvelSend's own).
  std::optional<HttpReply> reply;
  std::exception_ptr failure;
  std::coroutine_handle<> waiter;

  ~KorvelSendState() {
    if (transfer) transfer->abort();
  }

  void finish() {
    ended = true;
    if (auto handle = std::exchange(waiter, nullptr)) handle.resume();
  }

  static std::exception_ptr error(HttpError::Kind kind, std::string_view message) {
    return std::make_exception_ptr(HttpError(kind, std::string(message)));
  }
  std::exception_ptr aborted() const {
    return error(HttpError::Kind::aborted, "Request aborted: " + (transfer ? transfer->request() : request).url);
  }

  void stopTimers() {
    headerDue.reset();
    readDue.reset();
    idleDue.reset();
    armedFor.reset();
    if (timer) timer->stop();
    signal.unsubscribe(signalToken);
  }

  void fail(std::exception_ptr why) {
    if (ended) return;
    ended = true;
    stopTimers();
    if (!signal.isCompleted()) signal.complete();
    if (transfer) transfer->abort();
    failure = std::move(why);
    finish();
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
    startTimer(first->first);
  }

  void startTimer(Duration at) {
    armedFor = at;
    // The timer is the send's own and goes with it.
    timer->start(std::max(at - appClock().monotonic(), Duration(0)), false, [this] { onTimer(); });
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
    if (signal.isCompleted()) {
      fail(aborted());
      return;
    }
    const Duration now = appClock().monotonic();
    headerDue = now + headerBudget;

    // The transfer reports to this send only while the send exists: the send stops it when it
    // goes, and a stopped transfer reports nothing.
    HttpTransferEvents events;
    events.head = [this](const HttpHead& h) { onHead(h); };
    events.progress = [this](std::int64_t) {
      if (ended) return;
      idleDue = appClock().monotonic() + kKorvelIdleLimit;
      arm();
    };
    events.overflow = [this] { fail(error(HttpError::Kind::format, kExceedsSizeLimit)); };
    events.end = [this](std::exception_ptr failure) { onEnd(std::move(failure)); };
    transfer = client->start(std::move(request), limit, std::move(events));

    // The request is on its way; the rest waits for nothing (the transfer reports only from the
    // event loop). The read budget and the idle limit start with the head at the soonest, so no
    // deadline to come is earlier than this first shot: the head and the progress of a quick
    // exchange move deadlines without restarting the timer.
    std::weak_ptr<KorvelSendState> weak = weak_from_this();
    signalToken = signal.onComplete([weak] {
      if (auto self = weak.lock()) self->fail(self->aborted());
    });
    timer = appClock().createTimer();
    const Duration soonest = std::min({headerBudget, readBudget.value_or(korvelTransferBudget(0)), kKorvelIdleLimit});
    startTimer(now + soonest);
  }

  // The head stays with the transfer until the end; only its declared length matters here.
  void onHead(const HttpHead& h) {
    if (ended) return;
    headerDue.reset();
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

  void onEnd(std::exception_ptr why) {
    if (ended) return;
    if (why) {
      fail(std::move(why));
      return;
    }
    HttpHead head = transfer->takeHead();
    const auto declared = head.contentLength();
    const bool bodiless = transfer->request().method == "HEAD" || head.statusCode == 204 || head.statusCode == 304;
    const bool encoded = head.header("content-encoding").has_value();
    QByteArray body = transfer->takeBody();
    if (declared && !bodiless && !encoded && *declared != std::int64_t(body.size())) {
      fail(error(HttpError::Kind::format, kInterruptedBeforeAllBytes));
      return;
    }
    HttpReply& out = reply.emplace();
    out.body = std::move(body);
    out.statusCode = head.statusCode;
    out.headers = std::move(head.headers);
    out.reasonPhrase = std::move(head.reasonPhrase);
    out.persistentConnection = head.persistentConnection;
    out.request = transfer->takeRequest();
    ended = true;
    stopTimers();
    finish();
  }
};

}  // namespace detail

KorvelSending::KorvelSending(const std::shared_ptr<HttpClient>& client, HttpRequest request, CancelSignal signal,
                             std::optional<Duration> readBudget, Duration headerBudget, std::int64_t limit)
    : send_(std::make_shared<detail::KorvelSendState>()) {
  send_->signal = std::move(signal);
  send_->request = std::move(request);
  send_->readBudget = readBudget;
  send_->limit = limit;
  send_->begin(client, headerBudget);
}

KorvelSending::~KorvelSending() = default;
KorvelSending::KorvelSending(KorvelSending&&) noexcept = default;

bool KorvelSending::Outcome::await_ready() const noexcept { return send->ended; }

void KorvelSending::Outcome::await_suspend(std::coroutine_handle<> waiter) const noexcept { send->waiter = waiter; }

HttpReply KorvelSending::Outcome::await_resume() const {
  if (send->failure) std::rethrow_exception(send->failure);
  return std::move(*send->reply);
}

Task<HttpReply> korvelSend(std::shared_ptr<HttpClient> client, HttpRequest request, CancelSignal signal,
                           std::optional<Duration> readBudget, Duration headerBudget, std::int64_t limit) {
  KorvelSending sending(client, std::move(request), std::move(signal), readBudget, headerBudget, limit);
  const KorvelSending::Outcome outcome = sending.outcome();
  HttpReply reply = co_await outcome;
  co_return reply;
}

}  // namespace korvel
