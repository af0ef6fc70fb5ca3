#pragma once
// A loopback HTTP(S) server for tests that answers from a handler and misbehaves on demand:
// it can close before or during the header, close during the body, reset the connection,
// stall, trickle the body under the test's control, send gzip, redirects or oversize bodies.

#include "base/task.h"

#include <cstdint>
#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvel::testing {

// A self-signed certificate for 127.0.0.1 and localhost, made fresh with OpenSSL.
struct TestCertificate {
  QSslCertificate certificate;
  QSslKey key;
  std::string fingerprint;  // lowercase hex SHA-256 of the DER bytes

  // PEM of the test authority that issued it; empty for a self-signed one.
  QByteArray authorityPem;

  static TestCertificate create();
  // A certificate for the given host names (wildcards such as "*.example.com" allowed) or IPv4
  // addresses, issued
  // by a fresh test authority, so a client that trusts `authorityPem` checks chain and name.
  static TestCertificate issuedFor(const std::vector<std::string>& hosts);
};

struct FakeRequest {
  QByteArray method;
  QByteArray target;  // path and query as sent
  QByteArray path;
  QByteArray query;
  std::vector<std::pair<QByteArray, QByteArray>> headers;  // names in lower case
  QByteArray body;
  int connection = 0;  // which accepted connection carried it, from 1

  QByteArray header(const QByteArray& lowerName) const;
};

struct FakeResponse {
  enum class Action {
    reply,              // status, headers and body (see the fields below)
    closeBeforeHeader,  // close the connection without a byte
    closeInHeader,      // send half a status line, then close
    reset,              // reset the connection (RST) without a reply
    stall,              // never answer
  };
  Action action = Action::reply;
  int status = 200;
  QByteArray reason = "OK";
  std::vector<std::pair<QByteArray, QByteArray>> headers;
  QByteArray body;
  // Content-Length to declare; none declares the body's length. Ignored when chunked.
  std::optional<qint64> declaredLength;
  bool declareLength = true;
  bool chunked = false;
  bool gzip = false;  // compress the body and say so
  // Send only this many body bytes, then: hold the connection (the test feeds the rest with
  // FakeHttpServer::feed), or close it, or reset it.
  std::optional<qint64> sendBodyBytes;
  enum class Then { hold, close, reset } then = Then::hold;

  static FakeResponse json(const std::string& text, int status = 200);
  static FakeResponse of(Action action) {
    FakeResponse r;
    r.action = action;
    return r;
  }
};

class FakeHttpServer : public QTcpServer {
 public:
  using Handler = std::function<FakeResponse(const FakeRequest&)>;
  // A handler that answers later (a real back end behind the server, a delay): the reply is
  // written when its task ends, on a connection that is still open.
  using AsyncHandler = std::function<Task<FakeResponse>(FakeRequest)>;

  explicit FakeHttpServer(Handler handler, std::optional<TestCertificate> tls = std::nullopt);
  explicit FakeHttpServer(AsyncHandler handler, std::optional<TestCertificate> tls = std::nullopt);
  ~FakeHttpServer() override;

  quint16 port() const { return serverPort(); }
  // Listens on another loopback address instead (one of a private network namespace).
  bool listenAt(const QHostAddress& address);
  // "http://127.0.0.1:<port>" or "https://..." with a certificate.
  std::string base() const;

  void setHandler(Handler handler) { handler_ = std::move(handler); }
  // Called with each request's head before its body has arrived; a function it returns takes the
  // body piece by piece as it arrives, and the handler then gets the request without its body.
  using BodyStream = std::function<void(QByteArray piece)>;
  using BodyStreamer = std::function<BodyStream(const FakeRequest& head, qint64 length)>;
  void setBodyStreamer(BodyStreamer streamer) { streamer_ = std::move(streamer); }
  const std::vector<FakeRequest>& requests() const { return requests_; }
  // Off: the log keeps each request without its body (large uploads).
  void setKeepBodies(bool keep) { keepBodies_ = keep; }
  int connections() const { return connections_; }
  // Bytes taken in from clients and written to them so far (requests and replies, heads included).
  qint64 bytesIn() const { return bytesIn_; }
  qint64 bytesOut() const { return bytesOut_; }

  // Writes more body bytes on every held reply; `finish` closes those connections afterwards.
  void feed(const QByteArray& bytes, bool finish = false);
  int heldReplies() const;
  // Writes the rest of each held reply's own body (a reply not chunked) and keeps its connection.
  void release();
  // Waits (on the event loop, real time) until every written byte left the server.
  void flush();

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  void serve(QTcpSocket* socket, int index);
  void answer(QTcpSocket* socket, const FakeRequest& request);
  void respond(QTcpSocket* socket, FakeResponse response);
  static Task<> answerLater(QPointer<FakeHttpServer> server, QPointer<QTcpSocket> socket, FakeRequest request);

  Handler handler_;
  AsyncHandler asyncHandler_;
  BodyStreamer streamer_;
  std::optional<TestCertificate> tls_;
  std::vector<FakeRequest> requests_;
  QList<QPointer<QTcpSocket>> held_;
  // The body bytes each held reply has still to send, by its socket's place in held_.
  QList<QByteArray> heldRest_;
  QList<QPointer<QTcpSocket>> sockets_;
  int connections_ = 0;
  qint64 bytesIn_ = 0;
  qint64 bytesOut_ = 0;
  bool keepBodies_ = true;
};

// Resets a connected socket: the peer sees "connection reset".
void resetSocket(QTcpSocket* socket);

// Gzip bytes of `data` (a full gzip member, as Content-Encoding: gzip wants).
QByteArray gzipBytes(const QByteArray& data);

// The CRC-32 of ZIP and PNG chunks.
std::uint32_t crc32(const QByteArray& data);

}  // namespace korvel::testing
