#pragma once
// The LAN media server's transport: a TCP listener on one IPv4 address that starts each
// connection's encryption itself, with its own small HTTP/1.1 reader. Each connection carries one
// request; the reader hands over its head with the raw header list (repeated headers stay apart,
// so a doubled ticket can be told), and the caller answers through the exchange: a head, then
// chunks written unbuffered, each awaited until the socket took it, then the close. What the
// request may have is decided by the caller.
//
// A connection has 4 seconds from its arrival to finish the handshake and send its head, and one
// remote address may hold only a few connections at that stage, so peers that open connections
// and never speak cannot stop the server accepting others. A listener that fails reports its end.

#include "base/clock.h"
#include "base/task.h"
#include "cloud_workspace/cloud_lan_identity.h"

#include <QByteArray>
#include <QHostAddress>
#include <QByteArrayView>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QSslSocket;
class QTcpServer;

namespace korvel {

// The largest request head read; a longer one drops the connection.
inline constexpr qsizetype kLanMediaLargestHead = 16'384;
// Connections of one remote address that may be handshaking or waiting for their head at once.
inline constexpr int kLanMediaOpeningPerAddress = 4;

using LanMediaHeaders = std::vector<std::pair<QByteArray, QByteArray>>;

// A request head as the server reads it.
struct LanMediaRequestHead {
  QByteArray method;
  QByteArray path;  // the target without its query and fragment
  bool hasQuery = false;
  bool hasFragment = false;
  LanMediaHeaders headers;  // names in lower case, in the order sent
};

// The head before the first blank line of `bytes` (which need not be there: the whole text is
// then the head); none when its request line is not "<method> <target> HTTP/1.x".
std::optional<LanMediaRequestHead> parseLanMediaHead(QByteArrayView bytes);

class LanMediaExchange : public LanMediaRequestHead {
 public:
  using Headers = LanMediaHeaders;

  LanMediaExchange(QSslSocket* socket, LanMediaRequestHead head);
  ~LanMediaExchange();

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
  void incoming(qintptr descriptor);

  QTcpServer* server_ = nullptr;
  QSslConfiguration tls_;
  QHostAddress address_;
  quint16 port_ = 0;
  std::vector<QPointer<QSslSocket>> connections_;
  // Connections per remote address that have not yet handed over a head.
  std::map<QByteArray, int> opening_;
  bool closed_ = false;
};

}  // namespace korvel
