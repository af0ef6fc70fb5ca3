#pragma once
// The HTTP client under the Korvel exchange: one connection pool per origin on libcurl's
// multi interface, driven by the Qt event loop. No redirects are followed, bodies stream
// into memory under a size limit, any transfer can be aborted at any stage, and a pinned
// pool accepts exactly one certificate (by the SHA-256 of its DER bytes) and trusts no root.
// Only reads (GET, HEAD) reuse a pooled connection, so a write is never sent twice.

#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvel {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;  // "GET", "POST", ... sent as written
  std::string url;     // absolute and already encoded
  HttpHeaders headers;
  std::optional<QByteArray> body;
  // A connection of its own, closed afterwards: no pooled connection can carry it or be
  // handed a silent resend of it.
  bool freshConnection = false;
  // Goes only over a connection whose listener belongs to this user (see
  // foreignLoopbackListener): a new connection is checked once, after it is made and before
  // the first request that asks for it goes on it; a connection the check refused carries
  // nothing and is never used again.
  bool ownListenerOnly = false;
  // Sending it twice does what sending it once does (the same bytes to their own content
  // address), so it may ride a kept connection like a read.
  bool replaySafe = false;
};

// The response line and headers; header names in lower case, repeated headers joined by ", ".
struct HttpHead {
  int statusCode = 0;
  std::string reasonPhrase;
  HttpHeaders headers;
  bool persistentConnection = true;

  std::optional<std::string> header(std::string_view lowerName) const;
  // The declared Content-Length, when it is a plain decimal number.
  std::optional<std::int64_t> contentLength() const;
};

struct HttpReply {
  int statusCode = 0;
  HttpHeaders headers;
  QByteArray body;
  HttpRequest request;
  bool isRedirect = false;  // redirects are never followed, so always false
  bool persistentConnection = true;
  std::string reasonPhrase;

  std::optional<std::string> header(std::string_view lowerName) const;
};

// A failure of the transport. The exchange maps each kind to its user text.
class HttpError : public std::runtime_error {
 public:
  enum class Kind {
    timeout,  // a time budget ran out
    format,   // the reply broke its size limit or was cut short
    socket,   // the connection could not be made or failed at the socket; osError says why
    tls,      // the handshake failed, a refused certificate included
    client,   // any other failure of the client; the message says which
    aborted,  // the transfer was aborted through its cancel signal
  };

  HttpError(Kind kind, const std::string& message, int osError = 0)
      : std::runtime_error(message), kind_(kind), osError_(osError) {}

  Kind kind() const noexcept { return kind_; }
  int osError() const noexcept { return osError_; }

 private:
  Kind kind_;
  int osError_;
};

// Messages of client errors, which the exchange tells apart by their text.
inline constexpr std::string_view kClosedBeforeHeader = "Connection closed before full header was received";
inline constexpr std::string_view kClosedWhileReceiving = "Connection closed while receiving data";
inline constexpr std::string_view kClientClosed = "Client is already closed";
inline constexpr std::string_view kForeignListenerRefused = "The port's listener is not this user's";

struct HttpClientOptions {
  // Lowercase hex SHA-256 of the one accepted certificate's DER bytes; none uses the
  // platform's trusted roots.
  std::optional<std::string> fingerprint;
  // The origin a pinned pool serves; a certificate presented for another host or port is refused.
  std::string pinnedHost;
  int pinnedPort = 0;
  // The pinned certificate must also lie within its validity dates (by the app clock).
  bool pinnedValidity = false;
  // PEM of the one root an unpinned pool trusts instead of the platform's (a test authority).
  std::optional<QByteArray> trustedRootPem;
  // "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT" entries that send a request for an origin to
  // another address while the request and certificate keep the origin's name (tests only).
  std::vector<std::string> connectTo;
  std::chrono::milliseconds connectTimeout{8000};
  std::chrono::seconds idleTimeout{20};
  int connectionsPerHost = 4;
};

// What a transfer reports, always from the event loop and never from inside libcurl.
struct HttpTransferEvents {
  std::function<void(const HttpHead&)> head;
  // Body bytes arrived; `total` is the count kept so far.
  std::function<void(std::int64_t total)> progress;
  // A chunk would take the body past its limit; it was dropped and the transfer stopped.
  std::function<void()> overflow;
  // The transfer ended: null on success, else an HttpError.
  std::function<void(std::exception_ptr)> end;
};

// How soon an origin has answered lately. A thread that sleeps until a reply pays the wake-up of an
// idle processor, which on a virtual machine takes longer than a reply from the same machine; so
// when the last replies all came that quickly, the event loop looks at the connection for a short,
// bounded time before it sleeps. One slow reply (a real network) ends that until a whole window of
// quick ones has come again, and a look that ends before its reply (a server that answers only once
// this thread lets it, or slower than it did) doubles the quick replies needed before the next.
class ReplyPace {
 public:
  static constexpr int kWindow = 8;
  // Replies at most this long after their send count as quick.
  static constexpr std::chrono::microseconds kQuick{200};
  // The longest look after a send, however the replies came.
  static constexpr std::chrono::microseconds kLongestLook{200};
  static constexpr int kMostMisses = 7;

  void learn(std::chrono::nanoseconds replyTime);
  // How a look ended: the reply came while looking, or the look ran out first.
  void looked(bool replyCame);
  // How long after its send a reply is looked for: twice the slowest of the last kWindow replies,
  // within kLongestLook; zero until enough quick replies came in a row.
  std::chrono::nanoseconds look() const;

 private:
  std::int64_t recent_[kWindow] = {};
  int next_ = 0;
  int quickRun_ = 0;  // quick replies in a row
  int misses_ = 0;    // looks in a row that ran out before their reply
};

class HttpTransfer;

class HttpClient : public std::enable_shared_from_this<HttpClient> {
  struct Token {};

 public:
  static std::shared_ptr<HttpClient> create(HttpClientOptions options = {});
  HttpClient(Token, HttpClientOptions options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Starts a transfer whose body may hold at most `bodyLimit` bytes. On a closed client the
  // transfer ends with the client error kClientClosed.
  std::shared_ptr<HttpTransfer> start(HttpRequest request, std::int64_t bodyLimit, HttpTransferEvents events);

  // Ends every transfer with kClientClosed and refuses new ones.
  void close();
  bool isClosed() const noexcept { return closed_; }
  const HttpClientOptions& options() const noexcept { return options_; }

  // Transfers in progress (tests and benchmarks look at it).
  int activeTransfers() const;

 private:
  friend class HttpTransfer;
  struct Impl;
  void notified(std::intptr_t socket, int mask);
  void drive(std::intptr_t socket, int mask);
  void serveDue();
  void configure(void* easy);
  void collectFinished();
  void dispatch();
  void dispatchLater();
  void detach(HttpTransfer* transfer);
  void lookBeforeSleep();

  HttpClientOptions options_;
  bool closed_ = false;
  std::unique_ptr<Impl> impl_;
};

// One request on a client. Dropping the last reference does not stop it; abort() does.
class HttpTransfer {
 public:
  ~HttpTransfer();
  // Stops the transfer at any stage; no event is reported afterwards.
  void abort();
  // The body kept so far, handed over once.
  QByteArray takeBody();
  // The request's own body, handed over once libcurl has let go of the transfer (empty before), so
  // that a caller can release a large one on another thread.
  QByteArray takeRequestBody();
  const HttpRequest& request() const noexcept { return request_; }
  // The reply's head and the whole request, handed over once the transfer has ended; a copy
  // before that.
  HttpHead takeHead();
  HttpRequest takeRequest();

 private:
  friend class HttpClient;
  friend struct HttpClient::Impl;
  HttpTransfer() = default;

  std::weak_ptr<HttpClient> client_;
  HttpRequest request_;
  HttpTransferEvents events_;
  void* easy_ = nullptr;
  std::shared_ptr<void> headerList_;  // shared by the transfers that send the same headers
  std::int64_t limit_ = 0;
  QByteArray body_;
  std::int64_t reported_ = 0;

  // Parsing of the header block as it arrives.
  HttpHead head_;
  bool headComplete_ = false;
  bool headReported_ = false;

  bool overflow_ = false;
  bool overflowReported_ = false;
  bool finished_ = false;
  std::exception_ptr error_;
  bool stopped_ = false;  // aborted or fully reported
  bool listenerRefused_ = false;  // its connection failed the listener check
  char errorText_[256] = {};
  // Steady-clock nanoseconds: when the request went to libcurl, and when its reply's first line came.
  std::int64_t sentAt_ = 0;
  std::int64_t repliedAt_ = 0;
};

// Lowercase hex SHA-256 of a certificate's DER bytes.
std::string certificateFingerprint(const QByteArray& der);

}  // namespace korvel
