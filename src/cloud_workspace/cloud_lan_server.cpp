#include "cloud_workspace/cloud_lan_server.h"

#include "base/completer.h"
#include "base/wait_at_most.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

namespace korvel {

namespace {

using namespace std::chrono_literals;

constexpr qsizetype kLargestHead = 16'384;
constexpr Duration kIdleConnection = 4s;

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

bool pending(const QSslSocket* socket) { return socket->bytesToWrite() > 0 || socket->encryptedBytesToWrite() > 0; }

}  // namespace

LanMediaExchange::LanMediaExchange(QSslSocket* socket) : socket_(socket) {}

LanMediaExchange::~LanMediaExchange() {
  if (socket_ && socket_->state() == QAbstractSocket::ConnectedState) socket_->disconnectFromHost();
}

std::vector<QByteArray> LanMediaExchange::headerValues(const QByteArray& lowerName) const {
  std::vector<QByteArray> values;
  for (const auto& [name, value] : headers)
    if (name == lowerName) values.push_back(value);
  return values;
}

bool LanMediaExchange::sendHead(int status, const Headers& extra) {
  if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) return false;
  QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " " + reason(status) + "\r\n";
  bool length = false;
  for (const auto& [name, value] : extra) {
    head += name + ": " + value + "\r\n";
    length = length || name == "content-length";
  }
  if (!length) head += "content-length: 0\r\n";
  head += "connection: close\r\n\r\n";
  headersSent_ = true;
  return socket_->write(head) == head.size();
}

Task<bool> LanMediaExchange::drained(QPointer<QSslSocket> socket, Duration limit) {
  if (!socket) co_return false;
  if (!pending(socket)) co_return true;
  if (limit <= Duration::zero()) co_return false;
  Completer<void> done;
  auto* context = new QObject;
  auto check = [socket, done] {
    if (done.isCompleted()) return;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
      done.fail(std::make_exception_ptr(std::runtime_error("The connection closed.")));
    else if (!pending(socket))
      done.complete();
  };
  QObject::connect(socket, &QSslSocket::bytesWritten, context, check);
  QObject::connect(socket, &QSslSocket::encryptedBytesWritten, context, check);
  QObject::connect(socket, &QSslSocket::disconnected, context, check);
  QObject::connect(socket, &QObject::destroyed, context, check);
  bool ok = false;
  try {
    auto waiting = waitAtMost(done.wait(), limit, "LAN media write");
    co_await std::move(waiting);
    ok = true;
  } catch (...) {
  }
  delete context;
  co_return ok;
}

Task<bool> LanMediaExchange::write(QByteArray chunk, Duration limit) {
  if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) co_return false;
  if (socket_->write(chunk) != chunk.size()) co_return false;
  auto draining = drained(socket_, limit);
  const bool ok = co_await std::move(draining);
  co_return ok;
}

Task<> LanMediaExchange::close(Duration limit) {
  QPointer<QSslSocket> socket = socket_;
  if (!socket) co_return;
  auto draining = drained(socket, limit);
  co_await std::move(draining);
  if (!socket || socket->state() != QAbstractSocket::ConnectedState) co_return;
  // A socket that has not closed by the end of the limit is dropped then; aborting it at once
  // would cut what disconnectFromHost still flushes.
  socket->disconnectFromHost();
  if (!socket || socket->state() == QAbstractSocket::UnconnectedState) co_return;
  // The socket's connection owns the timer, so it goes with the socket.
  std::shared_ptr<Timer> late(appClock().createTimer());
  late->start(limit, false, [socket] {
    if (socket) socket->abort();
  });
  QObject::connect(socket, &QSslSocket::disconnected, socket, [late] { late->stop(); });
}

std::shared_ptr<LanMediaServer> LanMediaServer::listen(const TlsIdentity& identity, const QHostAddress& address) {
  std::shared_ptr<LanMediaServer> self(new LanMediaServer);
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setLocalCertificate(QSslCertificate(QByteArray::fromStdString(identity.certificatePem), QSsl::Pem));
  tls.setPrivateKey(QSslKey(QByteArray::fromStdString(identity.privateKeyPem), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey));
  tls.setPeerVerifyMode(QSslSocket::VerifyNone);  // no client certificates
  tls.setProtocol(QSsl::TlsV1_2OrLater);
  self->server_ = new QSslServer(self.get());
  self->server_->setSslConfiguration(tls);
  self->server_->setHandshakeTimeout(int(std::chrono::duration_cast<std::chrono::milliseconds>(kIdleConnection).count()));
  if (!self->server_->listen(address, 0)) return nullptr;
  self->address_ = address;
  self->port_ = self->server_->serverPort();
  LanMediaServer* raw = self.get();
  QObject::connect(self->server_, &QTcpServer::pendingConnectionAvailable, raw, [raw] { raw->accept(); });
  QObject::connect(self->server_, &QTcpServer::acceptError, raw, [raw](QAbstractSocket::SocketError) {
    // A failed accept leaves the listener as it is; only its end is reported.
    if (!raw->server_->isListening()) raw->close();
  });
  return self;
}

LanMediaServer::~LanMediaServer() {
  onClosed = nullptr;
  close();
}

bool LanMediaServer::listening() const { return !closed_ && server_ && server_->isListening(); }

void LanMediaServer::close() {
  if (closed_) return;
  closed_ = true;
  if (server_) server_->close();
  for (const QPointer<QSslSocket>& socket : connections_)
    if (socket) socket->abort();
  connections_.clear();
  if (auto closed = std::move(onClosed)) closed();
}

void LanMediaServer::accept() {
  while (QTcpSocket* next = server_->nextPendingConnection()) {
    auto* socket = qobject_cast<QSslSocket*>(next);
    if (!socket || closed_) {
      next->abort();
      next->deleteLater();
      continue;
    }
    socket->setParent(this);
    connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                      [](const QPointer<QSslSocket>& s) { return s.isNull(); }),
                       connections_.end());
    connections_.emplace_back(socket);
    // The idle time-out: a connection whose head has not arrived in 4 s is dropped.
    std::shared_ptr<Timer> idle(appClock().createTimer());
    QPointer<QSslSocket> guard(socket);
    idle->start(kIdleConnection, false, [guard] {
      if (guard) guard->abort();
    });
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QIODevice::readyRead, socket, [this, guard, buffer, idle] {
      if (!guard || !idle) return;
      *buffer += guard->readAll();
      const qsizetype end = buffer->indexOf("\r\n\r\n");
      if (end < 0) {
        if (buffer->size() > kLargestHead) guard->abort();
        return;
      }
      idle->stop();
      QObject::disconnect(guard, &QIODevice::readyRead, guard, nullptr);
      auto exchange = std::make_shared<LanMediaExchange>(guard.data());
      const QList<QByteArray> lines = buffer->left(end).split('\n');
      const QList<QByteArray> request = lines.front().trimmed().split(' ');
      if (request.size() != 3 || !request[2].startsWith("HTTP/1.")) {
        guard->abort();
        return;
      }
      exchange->method = request[0];
      QByteArray target = request[1];
      if (const qsizetype hash = target.indexOf('#'); hash >= 0) {
        exchange->hasFragment = true;
        target = target.left(hash);
      }
      if (const qsizetype question = target.indexOf('?'); question >= 0) {
        exchange->hasQuery = true;
        target = target.left(question);
      }
      exchange->path = target;
      for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        exchange->headers.emplace_back(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
      }
      exchange->remote = guard->peerAddress();
      if (onRequest) onRequest(std::move(exchange));
    });
    if (socket->bytesAvailable() > 0) Q_EMIT socket->readyRead();
  }
}

}  // namespace korvel
