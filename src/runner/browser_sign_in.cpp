#include "runner/browser_sign_in.h"

#include "base/clock.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel {

namespace {

const QString kScheme = QStringLiteral("korvel.account");
const QByteArray kMimeKey = "x-scheme-handler/korvel.account";
const QString kDesktopFile = QStringLiteral("korvel-account-signin.desktop");
const QByteArray kAcknowledgement = "ok\n";
constexpr auto kCallbackWait = std::chrono::minutes(5);

QString environmentFolder(const char* name, const QString& fallback) {
  const QString value = qEnvironmentVariable(name);
  return QDir::isAbsolutePath(value) ? value : fallback;
}

// One argument of a desktop entry's Exec key, quoted as the desktop entry rules ask.
QString quotedExecArgument(const QString& argument) {
  QString quoted;
  for (const QChar c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return '"' + quoted + '"';
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFileIfChanged(const QString& path, const QByteArray& contents) {
  if (QFile::exists(path) && readFile(path) == contents) return true;
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(contents);
  return file.commit();
}

// mimeapps.list with the scheme's default line set, and nothing else changed.
QByteArray withDefaultHandler(const QByteArray& list, const QByteArray& desktopFile) {
  const QByteArray line = kMimeKey + '=' + desktopFile + ';';
  QList<QByteArray> lines = list.split('\n');
  const bool endsWithNewline = list.isEmpty() || list.endsWith('\n');
  if (endsWithNewline && !lines.isEmpty()) lines.removeLast();
  qsizetype section = -1;
  qsizetype sectionEnd = lines.size();
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QByteArray trimmed = lines[i].trimmed();
    if (trimmed.startsWith('[')) {
      if (section >= 0 && sectionEnd == lines.size()) sectionEnd = i;
      if (trimmed == "[Default Applications]" && section < 0) section = i;
    }
  }
  if (section < 0) {
    if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) lines.append(QByteArray());
    lines.append("[Default Applications]");
    lines.append(line);
  } else {
    bool replaced = false;
    for (qsizetype i = section + 1; i < sectionEnd; ++i) {
      const QByteArray key = lines[i].split('=').first().trimmed();
      if (key != kMimeKey) continue;
      if (!replaced) {
        lines[i] = line;
        replaced = true;
      } else {
        lines.removeAt(i--);
        --sectionEnd;
      }
    }
    if (!replaced) {
      // After the section's last entry, before any blank lines that end it.
      qsizetype at = sectionEnd;
      while (at > section + 1 && lines[at - 1].trimmed().isEmpty()) --at;
      lines.insert(at, line);
    }
  }
  return lines.join('\n') + '\n';
}

// A real folder (not a link) owned by this user that no one else may enter. With `create`, it is
// made when missing, and a folder of this user's that others may enter is closed to them first.
bool isPrivateFolder(const QString& path, bool create) {
  const QByteArray native = QFile::encodeName(path);
  if (create && ::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
  struct stat status {};
  // lstat: a link planted in the shared folder is not followed.
  if (::lstat(native.constData(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  if (status.st_uid != ::getuid()) return false;
  if ((status.st_mode & 077) == 0) return true;
  return create && ::chmod(native.constData(), 0700) == 0;
}

class BrowserSession final : public BrowserSignInSession {
 public:
  BrowserSession(QUrl url, Completion completion, BrowserSignInServices services)
      : url_(std::move(url)), completion_(std::move(completion)), services_(std::move(services)) {}

  bool start() override {
    if (services_.registerSchemeHandler && !services_.registerSchemeHandler()) return false;
    const bool opened = services_.openUrl && services_.openUrl(url_);
    if (!opened) return false;
    timer_ = appClock().createTimer();
    timer_->start(kCallbackWait, false, [this] { finish(std::nullopt, WebAuthenticationError::canceledLogin); });
    return true;
  }

  bool acceptCallback(const QUrl& callback) override { return finish(callback, std::nullopt); }

 private:
  bool finish(std::optional<QUrl> callback, std::optional<WebAuthenticationError> error) {
    if (!completion_) return false;
    if (timer_) timer_->stop();
    // The completion ends this session's life in the window; nothing of it is touched after.
    Completion completion = std::move(completion_);
    completion_ = nullptr;
    completion(std::move(callback), error);
    return true;
  }

  QUrl url_;
  Completion completion_;
  BrowserSignInServices services_;
  std::unique_ptr<Timer> timer_;
};

}  // namespace

DesktopFolders userDesktopFolders() {
  const QString home = QDir::homePath();
  return {environmentFolder("XDG_DATA_HOME", home + "/.local/share"),
          environmentFolder("XDG_CONFIG_HOME", home + "/.config")};
}

bool registerAccountSchemeHandler(const QString& executable, const DesktopFolders& folders) {
  const QByteArray entry = QStringLiteral(
                               "[Desktop Entry]\n"
                               "Type=Application\n"
                               "Name=Korvel sign-in\n"
                               "Exec=%1 %2 %u\n"
                               "MimeType=x-scheme-handler/korvel.account;\n"
                               "NoDisplay=true\n")
                               .arg(quotedExecArgument(QFileInfo(executable).absoluteFilePath()),
                                    QString::fromLatin1(kSignInCallbackOption))
                               .toUtf8();
  if (!writeFileIfChanged(folders.dataHome + "/applications/" + kDesktopFile, entry)) return false;
  const QString listPath = folders.configHome + "/mimeapps.list";
  return writeFileIfChanged(listPath, withDefaultHandler(readFile(listPath), kDesktopFile.toUtf8()));
}

QString defaultSignInCallbackServer() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime, false)) return runtime + "/korvel-signin";
  // The shared temporary folder lets any user take a name first: only a folder of our own holds the socket.
  const QString folder = QDir::tempPath() + QStringLiteral("/korvel-%1").arg(::getuid());
  if (isPrivateFolder(folder, true)) return folder + "/signin";
  // Someone else holds that name: Qt's runtime folder, which Qt makes this user's alone.
  const QString qtRuntime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (QDir::isAbsolutePath(qtRuntime) && isPrivateFolder(qtRuntime, false)) {
    qInfo().noquote() << "Korvel receives browser sign-ins in" << qtRuntime << "because" << folder
                      << "is not a private folder of this user's.";
    return qtRuntime + "/korvel-signin";
  }
  qWarning().noquote() << "Korvel cannot receive browser sign-ins: XDG_RUNTIME_DIR is not set to a private folder, and"
                       << folder << "and" << (qtRuntime.isEmpty() ? QStringLiteral("Qt's runtime folder") : qtRuntime)
                       << "are not private folders of this user's.";
  return {};
}

SignInCallbackListener::SignInCallbackListener(QString serverName, Deliver deliver, QObject* parent)
    : QObject(parent), serverName_(std::move(serverName)), deliver_(std::move(deliver)) {}

SignInCallbackListener::~SignInCallbackListener() {
  if (server_) server_->close();
}

bool SignInCallbackListener::listen() {
  if (server_) return server_->isListening();
  server_ = new QLocalServer(this);
  // Only this user's processes may hand over a sign-in.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &SignInCallbackListener::accept);
  QLocalServer::removeServer(serverName_);
  return server_->listen(serverName_);
}

void SignInCallbackListener::accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QPointer<SignInCallbackListener> self(this);
    connect(socket, &QLocalSocket::readyRead, socket, [self, socket] {
      QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
      const qsizetype end = buffer.indexOf('\n');
      if (end < 0 && buffer.size() <= kMaxSignInCallbackBytes) {
        socket->setProperty("buffer", buffer);
        return;
      }
      socket->disconnect(socket, &QLocalSocket::readyRead, nullptr, nullptr);
      // A message that is too long, not a URL of the scheme, or not wanted is dropped unanswered.
      if (end >= 0 && end <= kMaxSignInCallbackBytes && self) {
        const QUrl callback(QString::fromUtf8(buffer.left(end)), QUrl::StrictMode);
        if (callback.isValid() && callback.scheme() == kScheme && self->deliver_ && self->deliver_(callback)) {
          socket->write(kAcknowledgement);
          socket->flush();
        }
      }
      socket->disconnectFromServer();
    });
  }
}

int deliverSignInCallback(const QString& callback, const QString& serverName) {
  const QByteArray message = callback.toUtf8() + '\n';
  if (serverName.isEmpty() || message.size() > kMaxSignInCallbackBytes + 1 || callback.contains('\n')) return 1;
  QLocalSocket socket;
  socket.connectToServer(serverName);
  if (!socket.waitForConnected(2000)) return 1;
  // The callback carries the sign-in's code: it goes only to a Korvel of this same user.
  struct ucred peer {};
  socklen_t length = sizeof peer;
  if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
      peer.uid != ::getuid())
    return 1;
  socket.write(message);
  if (!socket.waitForBytesWritten(2000)) return 1;
  QByteArray answer;
  while (answer.size() < kAcknowledgement.size() && socket.waitForReadyRead(5000)) answer += socket.readAll();
  return answer.startsWith(kAcknowledgement) ? 0 : 1;
}

WebAuthenticationSessionFactory browserWebAuthenticationSessions(BrowserSignInServices services) {
  return [services](const QUrl& url, const QString&, WebAuthenticationSession::Completion completion) {
    return std::make_unique<BrowserSession>(url, std::move(completion), services);
  };
}

}  // namespace korvel
