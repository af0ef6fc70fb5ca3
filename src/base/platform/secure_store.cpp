#include "base/platform/secure_store.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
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

// One D-Bus call, answered asynchronously within 3 s.
Task<QDBusMessage> ask(QDBusConnection bus, QDBusMessage message) {
  auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(message, 3000));
  if (!watcher->isFinished()) co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
  co_return watcher->reply();
}

// UTF-8 text without a NUL, which the Secret Service keeps unchanged as a text secret.
bool storableAsText(const QByteArray& secret) {
  return !secret.contains('\0') && QString::fromUtf8(secret).toUtf8() == secret;
}

Task<> run(QKeychain::Job* job) {
  job->start();
  co_await qCoro(job, &QKeychain::Job::finished);
}

}  // namespace

Task<bool> secretServiceLocked() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) co_return false;
  const QString service = QStringLiteral("org.freedesktop.secrets");
  QDBusMessage alias = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/secrets"),
                                                      QStringLiteral("org.freedesktop.Secret.Service"),
                                                      QStringLiteral("ReadAlias"));
  alias << QStringLiteral("default");
  QDBusMessage aliasReply = co_await ask(bus, alias);
  if (aliasReply.type() != QDBusMessage::ReplyMessage || aliasReply.arguments().isEmpty()) co_return false;
  const QString path = qdbus_cast<QDBusObjectPath>(aliasReply.arguments().front()).path();
  if (path.isEmpty() || path == QLatin1String("/")) co_return false;
  QDBusMessage get = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
  get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
  QDBusMessage lockedReply = co_await ask(bus, get);
  if (lockedReply.type() != QDBusMessage::ReplyMessage || lockedReply.arguments().isEmpty()) co_return false;
  co_return qdbus_cast<QDBusVariant>(lockedReply.arguments().front()).variant().toBool();
}

Task<std::optional<QByteArray>> SystemSecureStore::read(QString service, QString account, SecureReadOptions options) {
  // Secret Service has no read that refuses to prompt, so a read that may not prompt looks
  // whether the collection is locked first.
  if (!options.allowPrompt && probe_) {
    const bool locked = co_await probe_();
    if (locked) throw SecureStoreError("The keychain is locked.");
  }
  auto job = makeJob<QKeychain::ReadPasswordJob>(service, account);
  co_await run(job.get());
  if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
  if (job->error() != QKeychain::NoError) throw SecureStoreError(job->errorString().toStdString());
  co_return job->binaryData();
}

Task<> SystemSecureStore::write(QString service, QString account, QByteArray secret) {
  auto job = makeJob<QKeychain::WritePasswordJob>(service, account);
  // Text is kept as text: then an item a person stored as text with the desktop's keyring tools is
  // the very item this write replaces (a binary write would leave it beside a second one, and the
  // text item is the one a read finds first), and the keyring's window shows what was written.
  if (storableAsText(secret)) job->setTextData(QString::fromUtf8(secret));
  else job->setBinaryData(secret);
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
