/*
 * Runs a function on a shared pool, then a second one back on the calling thread, by a queued call
 * to an object living there. A counter covers the whole trip.
 */
#include "runtime/file_pool.h"

#include "base/process_pool.h"

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <atomic>

namespace korvel::detail {

namespace {

QThreadPool& filePool() {
  static QThreadPool* pool = newProcessPool(2);
  return *pool;
}

std::atomic<int> inFlight{0};

}  // namespace

void startOnFilePool(std::function<void()> work, std::function<void()> done) {
  // Lives on the calling thread, so the queued call comes back there.
  auto* receiver = new QObject;
  ++inFlight;
  filePool().start([receiver, work = std::move(work), done = std::move(done)]() mutable {
    work();
    QMetaObject::invokeMethod(
        receiver,
        [receiver, done = std::move(done)] {
          done();
          // Lowered only after done() has returned, so a call whose result is still queued counts
          // as in flight.
          --inFlight;
          receiver->deleteLater();
        },
        Qt::QueuedConnection);
  });
}

}  // namespace korvel::detail

namespace korvel {
int filePoolCallsInFlight() { return detail::inFlight.load(); }
}  // namespace korvel
