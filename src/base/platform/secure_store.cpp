#include "base/platform/secure_store.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <memory>

namespace korvel {

namespace {

template <typename JobT>
struct JobDeleter {
  void operator()(JobT* job) const { job->deleteLater(); }
};

template <typename JobT>
std::unique_ptr<JobT, JobDeleter<JobT>> makeJob(const QString& service, const QString& account) {
  std::unique_ptr<JobT, JobDeleter<JobT>> job(new JobT(service));
  job->setAutoDelete(false);
  job->setKey(account);
  return job;
}

Task<> run(QKeychain::Job* job) {
  job->start();
  co_await qCoro(job, &QKeychain::Job::finished);
}

}  // namespace

Task<std::optional<QByteArray>> SystemSecureStore::read(QString service, QString account, SecureReadOptions) {
  // Secret Service offers no way to refuse an unlock prompt; a locked store that the user
  // does not unlock ends the read as a failure.
  auto job = makeJob<QKeychain::ReadPasswordJob>(service, account);
  co_await run(job.get());
  if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
  if (job->error() != QKeychain::NoError) throw SecureStoreError(job->errorString().toStdString());
  co_return job->binaryData();
}

Task<> SystemSecureStore::write(QString service, QString account, QByteArray secret) {
  auto job = makeJob<QKeychain::WritePasswordJob>(service, account);
  job->setBinaryData(secret);
  co_await run(job.get());
  if (job->error() != QKeychain::NoError) throw SecureStoreError(job->errorString().toStdString());
}

Task<> SystemSecureStore::remove(QString service, QString account) {
  auto job = makeJob<QKeychain::DeletePasswordJob>(service, account);
  co_await run(job.get());
  if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
    throw SecureStoreError(job->errorString().toStdString());
}

}  // namespace korvel
