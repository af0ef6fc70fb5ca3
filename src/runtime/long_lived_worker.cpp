#include "runtime/long_lived_worker.h"

#include "base/api_exception.h"

#include <QCoreApplication>
#include <QThread>

#include <map>
#include <vector>

namespace korvel {

namespace {

thread_local bool onLongLivedWorker = false;
thread_local bool workerEnding = false;

// The client side runs on the application's thread; every message from a worker is
// delivered there, after the messages queued before it.
void toClient(std::function<void()> message) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(message), Qt::QueuedConnection);
}

// One worker thread and its request port.
struct Session {
  QThread* thread = nullptr;
  QObject* requestPort = nullptr;  // lives on the worker thread
  bool cleaned = false;

  // Once the thread has ended: nothing runs on it any more.
  void cleanUp() {
    if (cleaned) return;
    cleaned = true;
    thread->wait();
    delete requestPort;
    delete thread;
  }
};

}  // namespace

struct LongLivedWorker::State {
  LongLivedWorkerTexts texts;
  Duration startTimeout{};
  std::shared_ptr<Completer<void>> pendingStart;
  std::unique_ptr<Timer> startTimer;
  std::shared_ptr<Session> session;
  bool hasRequestPort = false;
  std::map<std::int64_t, std::function<void(Reply&)>> pending;
  std::int64_t lastNumber = 0;
  std::vector<std::shared_ptr<Session>> threads;  // every worker thread not yet cleaned up

  std::exception_ptr error(const std::string& message) const { return std::make_exception_ptr(ApiException(message)); }
};

LongLivedWorker::LongLivedWorker(LongLivedWorkerTexts texts, Duration startTimeout)
    : state_(std::make_shared<State>()) {
  state_->texts = std::move(texts);
  state_->startTimeout = startTimeout;
}

LongLivedWorker::~LongLivedWorker() {
  closeState(*state_, nullptr);
  // The process's workers live until it ends; a client that is destroyed (in tests) lets
  // its threads finish their current request first.
  for (auto& session : std::exchange(state_->threads, {})) session->cleanUp();
}

bool LongLivedWorker::running() const { return state_->hasRequestPort; }

int LongLivedWorker::pendingRequests() const { return int(state_->pending.size()); }

void LongLivedWorker::close() { closeState(*state_, nullptr); }

void LongLivedWorker::endCurrentWorker() {
  if (onLongLivedWorker) workerEnding = true;
}

void LongLivedWorker::closeState(State& state, std::exception_ptr startFailure) {
  auto start = std::exchange(state.pendingStart, nullptr);
  state.startTimer.reset();
  state.hasRequestPort = false;
  if (auto session = std::exchange(state.session, nullptr)) session->thread->quit();
  auto pending = std::exchange(state.pending, {});

  // Callers resume only now that the state is clean: one that retries at once starts anew.
  if (start && !start->isCompleted()) start->fail(startFailure ? startFailure : state.error(state.texts.stoppedStarting));
  for (auto& [number, answer] : pending) {
    Reply reply;
    reply.error = state.error(state.texts.stoppedRetry);
    answer(reply);
  }
}

void LongLivedWorker::startWorker(const std::shared_ptr<State>& state) {
  auto session = std::make_shared<Session>();
  session->thread = new QThread;
  session->thread->setObjectName(state->texts.threadName);
  session->requestPort = new QObject;
  session->requestPort->moveToThread(session->thread);
  state->session = session;
  state->threads.push_back(session);
  auto start = std::make_shared<Completer<void>>();
  state->pendingStart = start;
  std::weak_ptr<State> weak = state;

  // The worker's first message: its request port is ready.
  QObject::connect(session->thread, &QThread::started, session->requestPort, [weak, session] {
    onLongLivedWorker = true;
    toClient([weak, session] {
      auto state = weak.lock();
      if (!state || state->session != session) return;
      state->startTimer.reset();
      state->hasRequestPort = true;
      if (state->pendingStart) state->pendingStart->complete();
    });
  });
  // The exit port: the thread ended, whatever the reason.
  QObject::connect(session->thread, &QThread::finished, QCoreApplication::instance(), [weak, session] {
    auto state = weak.lock();
    if (state && state->session == session) closeState(*state, nullptr);
    // Deleting the thread drops this connection: clean up in an event of its own. The client keeps the
    // session until then, so a client destroyed first still cleans it up.
    toClient([weak, session] {
      session->cleanUp();
      if (auto state = weak.lock()) std::erase(state->threads, session);
    });
  }, Qt::QueuedConnection);

  state->startTimer = appClock().createTimer();
  state->startTimer->start(state->startTimeout, false, [weak, session] {
    auto state = weak.lock();
    if (!state || state->session != session) return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(state->startTimeout).count();
    closeState(*state, std::make_exception_ptr(WorkerStartTimeout(
                           state->texts.threadName.toStdString() + " did not start within " +
                           std::to_string(seconds) + " seconds.")));
  });
  session->thread->start();
}

Task<> LongLivedWorker::started(std::shared_ptr<State> state) {
  if (!state->pendingStart) startWorker(state);
  std::shared_ptr<Completer<void>> start = state->pendingStart;
  co_await start->wait();
}

void LongLivedWorker::send(const std::shared_ptr<State>& state, std::function<std::any()> job,
                           std::function<void(Reply&)> answer) {
  if (!state->hasRequestPort || !state->session) {
    Reply reply;
    reply.error = state->error(state->texts.unavailable);
    answer(reply);
    return;
  }
  const std::int64_t number = ++state->lastNumber;
  state->pending.emplace(number, std::move(answer));
  std::weak_ptr<State> weak = state;
  auto session = state->session;

  auto request = [weak, session, number, job = std::move(job)] {
    if (workerEnding) return;  // a worker that is going away handles nothing more
    auto reply = std::make_shared<Reply>();
    try {
      reply->result = job();
      reply->ok = true;
    } catch (...) {
      // No stack trace travels with a C++ exception; the error itself does.
      reply->error = std::current_exception();
    }
    if (workerEnding) {
      QThread::currentThread()->quit();
      return;
    }
    toClient([weak, session, number, reply] {
      auto state = weak.lock();
      if (!state || state->session != session) return;  // answered as stopped already
      auto it = state->pending.find(number);
      if (it == state->pending.end()) return;
      auto answer = std::move(it->second);
      state->pending.erase(it);
      answer(*reply);
    });
  };
  QMetaObject::invokeMethod(session->requestPort, std::move(request), Qt::QueuedConnection);
}

}  // namespace korvel
