#include "runtime/short_lived_worker.h"

#include <QMetaObject>
#include <QMutex>
#include <QThread>
#include <QThreadPool>

#include <atomic>

namespace korvel {

namespace {

thread_local QString workerName;

QMutex probeMutex;
std::function<void(const QString&)> probe;

std::atomic<int> inFlight{0};

}  // namespace

int shortLivedWorkersInFlight() { return inFlight.load(); }

QString currentShortLivedWorker() { return workerName; }

void setShortLivedWorkerProbe(std::function<void(const QString& name)> newProbe) {
  QMutexLocker lock(&probeMutex);
  probe = std::move(newProbe);
}

namespace {

void runAs(const QString& name, const std::function<void()>& work) {
  workerName = name;
  std::function<void(const QString&)> observe;
  {
    QMutexLocker lock(&probeMutex);
    observe = probe;
  }
  if (observe) observe(name);
  work();
  workerName.clear();
}

}  // namespace

void startShortLivedWorker(QString name, std::function<void()> work, std::function<void()> done) {
  // Linux shows at most 15 bytes of a thread name; the full name stays the worker's label.
  QThread* thread = QThread::create([name, work = std::move(work)] { runAs(name, work); });
  thread->setObjectName(name);
  ++inFlight;
  // The thread object lives on the calling thread, so `finished` is delivered there.
  QObject::connect(thread, &QThread::finished, thread, [thread, done = std::move(done)] {
    thread->wait();  // the run function has returned; this only lets the thread exit
    thread->deleteLater();
    --inFlight;
    done();
  });
  thread->start();
}

void startPooledWorker(QThreadPool& pool, QString name, std::function<void()> work, std::function<void()> done) {
  // One receiver per calling thread, living there, so the queued call comes back to that thread.
  // Never deleted: a pool thread may still hand back a result while the process exits.
  thread_local QObject* receiver = new QObject;
  ++inFlight;
  pool.start([to = receiver, name = std::move(name), work = std::move(work), done = std::move(done)]() mutable {
    runAs(name, work);
    QMetaObject::invokeMethod(
        to,
        [done = std::move(done)] {
          --inFlight;
          done();
        },
        Qt::QueuedConnection);
  });
}

}  // namespace korvel
