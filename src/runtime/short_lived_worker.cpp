#include "runtime/short_lived_worker.h"

#include <QMutex>
#include <QThread>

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

void startShortLivedWorker(QString name, std::function<void()> work, std::function<void()> done) {
  // Linux shows at most 15 bytes of a thread name; the full name stays the worker's label.
  QThread* thread = QThread::create([name, work = std::move(work)] {
    workerName = name;
    std::function<void(const QString&)> observe;
    {
      QMutexLocker lock(&probeMutex);
      observe = probe;
    }
    if (observe) observe(name);
    work();
    workerName.clear();
  });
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

}  // namespace korvel
