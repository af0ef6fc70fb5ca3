#include "cloud_workspace/cloud_lan_server.h"

#include "base/completer.h"
#include "base/wait_at_most.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

#include <unistd.h>

namespace korvel {

namespace {

using namespace std::chrono_literals;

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

LanMediaExchange::LanMediaExchange(QSslSocket* socket, LanMediaRequestHead head)
    : LanMediaRequestHead(std::move(head)), socket_(socket) {}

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

namespace {

// A TCP listener that hands each accepted descriptor over instead of queueing a socket: nothing
// waits in its pending list, so it never stops accepting for connections that are slow to open.
class DescriptorListener final : public QTcpServer {
 public:
  using QTcpServer::QTcpServer;
  std::function<void(qintptr)> onDescriptor;

 protected:
  void incomingConnection(qintptr descriptor) override {
    if (onDescriptor) onDescriptor(descriptor);
    else closeDescriptor(descriptor);
  }

 public:
  static void closeDescriptor(qintptr descriptor) { ::close(int(descriptor)); }
};

}  // namespace

std::optional<LanMediaRequestHead> parseLanMediaHead(QByteArrayView bytes) {
  const qsizetype end = bytes.indexOf(QByteArrayView("\r\n\r\n"));
  const QByteArray head = (end < 0 ? bytes : bytes.first(end)).toByteArray();
  const QList<QByteArray> lines = head.split('\n');
  const QList<QByteArray> request = lines.front().trimmed().split(' ');
  if (request.size() != 3 || request[0].isEmpty() || !request[2].startsWith("HTTP/1.")) return std::nullopt;
  LanMediaRequestHead parsed;
  parsed.method = request[0];
  QByteArray target = request[1];
  if (const qsizetype hash = target.indexOf('#'); hash >= 0) {
    parsed.hasFragment = true;
    target = target.left(hash);
  }
  if (const qsizetype question = target.indexOf('?'); question >= 0) {
    parsed.hasQuery = true;
    target = target.left(question);
  }
  parsed.path = target;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) continue;
    parsed.headers.emplace_back(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
  }
  return parsed;
}

std::shared_ptr<LanMediaServer> LanMediaServer::listen(const TlsIdentity& identity, const QHostAddress& address) {
  std::shared_ptr<LanMediaServer> self(new LanMediaServer);
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setLocalCertificate(QSslCertificate(QByteArray::fromStdString(identity.certificatePem), QSsl::Pem));
  tls.setPrivateKey(QSslKey(QByteArray::fromStdString(identity.privateKeyPem), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey));
  tls.setPeerVerifyMode(QSslSocket::VerifyNone);  // no client certificates
  tls.setProtocol(QSsl::TlsV1_2OrLater);
  self->tls_ = tls;
  auto* listener = new DescriptorListener(self.get());
  self->server_ = listener;
  if (!listener->listen(address, 0)) return nullptr;
  self->address_ = address;
  self->port_ = listener->serverPort();
  LanMediaServer* raw = self.get();
  listener->onDescriptor = [raw](qintptr descriptor) { raw->incoming(descriptor); };
  // The listener pauses itself after a failed accept; a listener that can no longer accept is
  // ended, so that its owner binds a new one rather than keep advertising this one.
  QObject::connect(listener, &QTcpServer::acceptError, raw, [raw](QAbstractSocket::SocketError) { raw->close(); });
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

void LanMediaServer::incoming(qintptr descriptor) {
  auto* socket = new QSslSocket(this);
  if (closed_ || !socket->setSocketDescriptor(descriptor)) {
    delete socket;
    DescriptorListener::closeDescriptor(descriptor);
    return;
  }
  // The remote address as the connection gives it; the listener is IPv4, so it is one form only.
  const QByteArray remote = socket->peerAddress().toString().toLatin1();
  int& opening = opening_[remote];
  if (opening >= kLanMediaOpeningPerAddress) {
    socket->abort();
    delete socket;
    return;
  }
  ++opening;
  // Taken off the count once, whichever comes first: the head, the end of the connection or the
  // end of the server.
  QPointer<LanMediaServer> server(this);
  auto counted = std::make_shared<bool>(true);
  auto release = [server, remote, counted] {
    if (!*counted) return;
    *counted = false;
    if (!server) return;
    auto it = server->opening_.find(remote);
    if (it != server->opening_.end() && --it->second <= 0) server->opening_.erase(it);
  };
  connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                    [](const QPointer<QSslSocket>& s) { return s.isNull(); }),
                     connections_.end());
  connections_.emplace_back(socket);
  QObject::connect(socket, &QObject::destroyed, this, release);
  QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
  // A connection dropped before its head is gone at once, whether or not the socket reports its
  // end: its place among the address's opening connections is free again.
  QPointer<QSslSocket> guard(socket);
  auto drop = [guard, release] {
    release();
    if (!guard) return;
    guard->abort();
    guard->deleteLater();
  };
  QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, [guard, drop](QAbstractSocket::SocketError) {
    // A failed handshake or a reset: nothing more comes over this connection.
    if (guard && !guard->isEncrypted()) drop();
  });

  // The handshake and the head together get the idle time-out, counted from the arrival.
  std::shared_ptr<Timer> idle(appClock().createTimer());
  idle->start(kIdleConnection, false, drop);
  auto buffer = std::make_shared<QByteArray>();
  QObject::connect(socket, &QIODevice::readyRead, socket, [this, guard, buffer, idle, release, drop] {
    if (!guard || !idle) return;
    *buffer += guard->readAll();
    const qsizetype end = buffer->indexOf("\r\n\r\n");
    if (end < 0) {
      if (buffer->size() > kLanMediaLargestHead) drop();
      return;
    }
    idle->stop();
    release();
    QObject::disconnect(guard, &QIODevice::readyRead, guard, nullptr);
    std::optional<LanMediaRequestHead> head = parseLanMediaHead(buffer->left(end + 4));
    if (!head) {
      drop();
      return;
    }
    auto exchange = std::make_shared<LanMediaExchange>(guard.data(), std::move(*head));
    exchange->remote = guard->peerAddress();
    if (onRequest) onRequest(std::move(exchange));
  });
  socket->setSslConfiguration(tls_);
  socket->startServerEncryption();
}

}  // namespace korvel
