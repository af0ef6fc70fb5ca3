#pragma once
// The LAN media server's transport: an HTTPS listener on one IPv4 address with its own small
// HTTP/1.1 reader. Each connection carries one request; the reader hands over its head with the
// raw header list (repeated headers stay apart, so a doubled ticket can be told), and the caller
// answers through the exchange: a head, then chunks written unbuffered, each awaited until the
// socket took it, then the close. What the request may have is decided by the caller.

#include "base/clock.h"
#include "base/task.h"
#include "cloud_workspace/cloud_lan_identity.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QSslServer;
class QSslSocket;

namespace korvel {

class LanMediaExchange {
 public:
  using Headers = std::vector<std::pair<QByteArray, QByteArray>>;

  explicit LanMediaExchange(QSslSocket* socket);
  ~LanMediaExchange();

  QByteArray method;
  QByteArray path;
  bool hasQuery = false;
  bool hasFragment = false;
  Headers headers;  // names in lower case, in the order sent
  QHostAddress remote;

  // Every value of the header `lowerName`.
  std::vector<QByteArray> headerValues(const QByteArray& lowerName) const;
  bool headersSent() const { return headersSent_; }
  // The status line and headers ("connection: close" added); false once the connection is gone.
  bool sendHead(int status, const Headers& headers);
  // Writes one chunk and waits until the socket has taken it, at most `limit`; false on a
  // time-out or a closed connection.
  Task<bool> write(QByteArray chunk, Duration limit);
  // Flushes what is left, at most `limit`, and closes.
  Task<> close(Duration limit);

 private:
  static Task<bool> drained(QPointer<QSslSocket> socket, Duration limit);
  QPointer<QSslSocket> socket_;
  bool headersSent_ = false;
};

class LanMediaServer : public QObject {
  Q_OBJECT
 public:
  // Listens on `address`, a free port; none when it cannot bind.
  static std::shared_ptr<LanMediaServer> listen(const TlsIdentity& identity, const QHostAddress& address);
  ~LanMediaServer() override;

  QHostAddress address() const { return address_; }
  quint16 port() const { return port_; }
  bool listening() const;

  // One call per request whose head arrived; the exchange keeps the connection.
  std::function<void(std::shared_ptr<LanMediaExchange>)> onRequest;
  // The listener ended (closed or failed).
  std::function<void()> onClosed;
  // Stops listening and drops every connection at once.
  void close();

 private:
  LanMediaServer() = default;
  void accept();

  QSslServer* server_ = nullptr;
  QHostAddress address_;
  quint16 port_ = 0;
  std::vector<QPointer<QSslSocket>> connections_;
  bool closed_ = false;
};

}  // namespace korvel
