#include "base/http_client.h"

#include "base/clock.h"
#include "base/listening_sockets.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QObject>
#include <QSocketNotifier>

#include <curl/curl.h>
#include <glib.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cerrno>
#include <ctime>
#include <map>

namespace korvel {

namespace {

void ensureCurl() {
  static const bool initialized = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)initialized;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// The content codings this libcurl decodes, advertised as a header of our own: libcurl would
// build the same line anew for every request.
const std::string& acceptEncodingLine() {
  static const std::string line = [] {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    std::string codings;
    auto add = [&](const char* coding) { codings.append(codings.empty() ? "" : ", ").append(coding); };
    if (info->features & CURL_VERSION_LIBZ) {
      add("deflate");
      add("gzip");
    }
    if (info->features & CURL_VERSION_BROTLI) add("br");
    if (info->features & CURL_VERSION_ZSTD) add("zstd");
    return codings.empty() ? std::string() : "Accept-Encoding: " + codings;
  }();
  return line;
}

std::optional<std::string> findHeader(const HttpHeaders& headers, std::string_view lowerName) {
  for (const auto& [name, value] : headers) {
    if (name == lowerName) return value;
  }
  return std::nullopt;
}

std::int64_t steadyNanos() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Whether this thread's glib loop (Qt's on this system) has something to do already: a posted
// event, a due timer, a readable socket. Its sources are asked, none is run.
bool glibLoopHasWork() {
  GMainContext* context = g_main_context_get_thread_default();
  return g_main_context_pending(context ? context : g_main_context_default());
}

// A queued call on the event loop; `transfer` keeps what it needs alive.
void later(std::function<void()> call) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
}

bool isTlsFailure(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return true;
    default:
      return false;
  }
}

// One end of a TCP connection, as libcurl names it or the kernel reports it.
struct Endpoint {
  int family = AF_UNSPEC;
  std::array<unsigned char, 16> address{};
  int port = -1;
  bool operator==(const Endpoint&) const = default;
};

std::optional<Endpoint> endpointOf(const char* ip, int port) {
  Endpoint end;
  end.port = port;
  if (!ip) return std::nullopt;
  if (inet_pton(AF_INET, ip, end.address.data()) == 1) end.family = AF_INET;
  else if (inet_pton(AF_INET6, ip, end.address.data()) == 1) end.family = AF_INET6;
  else return std::nullopt;
  return end;
}

// This side's end of a socket (`local`), or the peer's.
std::optional<Endpoint> endpointOf(curl_socket_t socket, bool local) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  if ((local ? ::getsockname(socket, raw, &length) : ::getpeername(socket, raw, &length)) != 0) return std::nullopt;
  Endpoint end;
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    end.family = AF_INET;
    std::memcpy(end.address.data(), &v4.sin_addr, 4);
    end.port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    end.family = AF_INET6;
    std::memcpy(end.address.data(), &v6.sin6_addr, 16);
    end.port = ntohs(v6.sin6_port);
  } else {
    return std::nullopt;
  }
  return end;
}

}  // namespace

std::string certificateFingerprint(const QByteArray& der) {
  return QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex().toStdString();
}

std::optional<std::string> HttpHead::header(std::string_view lowerName) const { return findHeader(headers, lowerName); }

std::optional<std::int64_t> HttpHead::contentLength() const {
  auto value = header("content-length");
  if (!value || value->empty() || value->size() > 18) return std::nullopt;
  std::int64_t n = 0;
  for (char c : *value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::optional<std::string> HttpReply::header(std::string_view lowerName) const { return findHeader(headers, lowerName); }

void ReplyPace::learn(std::chrono::nanoseconds replyTime) {
  recent_[next_] = std::max<std::int64_t>(replyTime.count(), 0);
  next_ = (next_ + 1) % kWindow;
  quickRun_ = replyTime <= kQuick ? std::min(quickRun_ + 1, kWindow << kMostMisses) : 0;
}

void ReplyPace::looked(bool replyCame) {
  if (replyCame) {
    misses_ = 0;
    return;
  }
  misses_ = std::min(misses_ + 1, kMostMisses);
  quickRun_ = 0;
}

std::chrono::nanoseconds ReplyPace::look() const {
  if (quickRun_ < (kWindow << misses_)) return {};
  const std::int64_t slowest = *std::max_element(std::begin(recent_), std::end(recent_));
  return std::min(std::chrono::nanoseconds(2 * slowest), std::chrono::nanoseconds(kLongestLook));
}

// libcurl state and its ties to the event loop. libcurl measures its own deadlines on the
// real clock, so its wake-up timer is a real one too.
struct HttpClient::Impl {
  struct Watch {
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
    bool wantRead = false;  // libcurl's interest; the read notifier may stay on without it
  };
  // A header list as libcurl takes it, built once for every transfer that sends the same headers.
  struct HeaderList {
    HttpHeaders source;
    bool withBody = false;
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
  };
  // Easy handles kept for the next transfers: setting one up anew costs more than reusing it.
  static constexpr std::size_t kIdleHandles = 8;

  HttpClient* owner = nullptr;
  CURLM* multi = nullptr;
  std::map<curl_socket_t, Watch> sockets;
  std::unique_ptr<Timer> timer = systemClock().createTimer();
  std::vector<std::shared_ptr<HttpTransfer>> transfers;
  struct Pin {
    std::string fingerprint;
    bool validity = false;
  } pin;
  // Inside a multi call whose caller serves a zero timeout at once, instead of through the timer.
  bool serving = false;
  bool dueNow = false;  // libcurl asked for a timeout action with no delay
  // Reports due when start() returns run from the event loop's next turn, or sooner from a
  // dispatch already under way (see dispatch()). A zero-time timer rather than a posted call: a
  // post wakes the loop through its wake-up descriptor (a write and a read more for every quick
  // reply), a due timer only makes the loop's wait return at once.
  std::unique_ptr<Timer> dispatchTimer = systemClock().createTimer();
  std::vector<CURL*> idle;
  // The listener check belongs to the connection, not to the request: whoever accepted a
  // connection stays its peer for as long as it is open, whatever listens on the port later.
  // So a connection is checked once, when the first request that asks for the check goes on it,
  // and its result is kept, by its two ends, until its socket closes. Every socket libcurl
  // opens goes through onOpenSocket, so a connection without a kept result is always checked.
  struct Checked {
    curl_socket_t socket;
    Endpoint local;
    Endpoint peer;
    bool refused = false;
  };
  std::vector<Checked> checked;
  std::vector<curl_socket_t> openSockets;  // opened through onOpenSocket and not yet closed
  curl_slist* connectTo = nullptr;  // the options' entries, the same for every transfer
  std::shared_ptr<HeaderList> lastHeaders;
  ReplyPace pace;
  // To the thread's event dispatcher, only while transfers are under way: see lookBeforeSleep().
  QMetaObject::Connection beforeSleep;
  bool glibLoop = false;  // the dispatcher runs a glib loop, which can tell whether it will sleep
  std::int64_t timerDue = 0;  // when libcurl's timer fires (steady nanoseconds), 0 when it is off

  ~Impl() {
    QObject::disconnect(beforeSleep);
    curl_slist_free_all(connectTo);
  }

  static void drop(QSocketNotifier*& notifier) {
    if (!notifier) return;
    notifier->setEnabled(false);
    notifier->deleteLater();  // it may be the one whose signal is being handled
    notifier = nullptr;
  }

  // libcurl lets go of a pooled connection's socket after every exchange and asks for it again
  // with the next one: the notifiers stay with the socket until it is closed. The read notifier
  // is switched off only when it fires while libcurl does not want to read (an idle connection
  // the server closed), so that an exchange on a pooled connection switches nothing.
  void watch(curl_socket_t socket, int what) {
    if (what == CURL_POLL_REMOVE) {
      auto it = sockets.find(socket);
      if (it == sockets.end()) return;
      it->second.wantRead = false;
      if (it->second.write && it->second.write->isEnabled()) it->second.write->setEnabled(false);
      return;
    }
    auto& watch = sockets[socket];
    watch.wantRead = (what & CURL_POLL_IN) != 0;
    std::weak_ptr<HttpClient> weak = owner->weak_from_this();
    auto ensure = [&](QSocketNotifier*& notifier, QSocketNotifier::Type type, int mask, bool wanted) {
      if (!wanted) {
        if (type == QSocketNotifier::Write && notifier && notifier->isEnabled()) notifier->setEnabled(false);
        return;
      }
      if (!notifier) {
        notifier = new QSocketNotifier(qintptr(socket), type);
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [weak, socket, mask] {
          if (auto client = weak.lock()) client->notified(std::intptr_t(socket), mask);
        });
      }
      if (!notifier->isEnabled()) notifier->setEnabled(true);
    };
    ensure(watch.read, QSocketNotifier::Read, CURL_CSELECT_IN, watch.wantRead);
    ensure(watch.write, QSocketNotifier::Write, CURL_CSELECT_OUT, what & CURL_POLL_OUT);
  }

  // A socket number that closed or opens anew: nothing known of its connection is kept.
  void unmark(curl_socket_t socket) {
    std::erase_if(checked, [&](const Checked& c) { return c.socket == socket; });
    std::erase(openSockets, socket);
  }
  static curl_socket_t onOpenSocket(void* userp, curlsocktype, curl_sockaddr* address) {
    const curl_socket_t socket = ::socket(address->family, address->socktype, address->protocol);
    if (socket != CURL_SOCKET_BAD) {
      auto* impl = static_cast<Impl*>(userp);
      impl->unmark(socket);
      impl->openSockets.push_back(socket);
    }
    return socket;
  }

  // Once a connection is made or taken from the pool, before the request goes on it. A kept
  // refusal refuses again; a kept pass lets it go; otherwise the listener behind the peer's
  // address is checked now, if the request asks for it.
  bool admit(HttpTransfer& transfer, const char* peerIp, int peerPort, const char* localIp, int localPort) {
    const std::optional<Endpoint> local = endpointOf(localIp, localPort);
    const std::optional<Endpoint> peer = endpointOf(peerIp, peerPort);
    if (local && peer) {
      for (const Checked& c : checked) {
        if (c.local != *local || c.peer != *peer) continue;
        if (c.refused) transfer.listenerRefused_ = true;
        return !c.refused;
      }
    }
    if (!transfer.request_.ownListenerOnly) return true;
    const bool refused = !peerIp || peerPort <= 0 || peerPort > 65535 || foreignLoopbackListener(peerIp, quint16(peerPort));
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (local && peer) {
      for (curl_socket_t open : openSockets) {
        if (endpointOf(open, true) == local && endpointOf(open, false) == peer) {
          socket = open;
          break;
        }
      }
    }
    // Kept only for a socket whose closing forgets it; one not found is checked again next time.
    if (socket != CURL_SOCKET_BAD) checked.push_back({socket, *local, *peer, refused});
    if (!refused) return true;
    transfer.listenerRefused_ = true;
    // libcurl drops a connection whose request a callback refused; shut, it could carry nothing
    // even if it were kept.
    if (socket != CURL_SOCKET_BAD) ::shutdown(socket, SHUT_RDWR);
    return false;
  }
  static int onPrereq(void* userp, char* peerIp, char* localIp, int peerPort, int localPort) {
    auto* transfer = static_cast<HttpTransfer*>(userp);
    auto client = transfer ? transfer->client_.lock() : nullptr;
    if (!client || !client->impl_->admit(*transfer, peerIp, peerPort, localIp, localPort)) return CURL_PREREQFUNC_ABORT;
    return CURL_PREREQFUNC_OK;
  }

  // Before libcurl closes a socket: its notifiers go first, so none watches a closed descriptor.
  void forget(curl_socket_t socket) {
    unmark(socket);
    auto it = sockets.find(socket);
    if (it == sockets.end()) return;
    drop(it->second.read);
    drop(it->second.write);
    sockets.erase(it);
  }
  static int onCloseSocket(void* userp, curl_socket_t socket) {
    static_cast<Impl*>(userp)->forget(socket);
    return ::close(socket);
  }

  void schedule(long timeoutMs) {
    if (timeoutMs < 0) {
      timer->stop();
      timerDue = 0;
      return;
    }
    // Asked for "now" inside a call whose caller goes round again at once: no trip through
    // the event loop.
    if (timeoutMs == 0 && serving) {
      timer->stop();
      timerDue = 0;
      dueNow = true;
      return;
    }
    timerDue = steadyNanos() + std::int64_t(timeoutMs) * 1'000'000;
    std::weak_ptr<HttpClient> weak = owner->weak_from_this();
    timer->start(std::chrono::milliseconds(timeoutMs), false, [weak] {
      if (auto client = weak.lock()) client->drive(std::intptr_t(CURL_SOCKET_TIMEOUT), 0);
    });
  }

  static int onSocket(CURL*, curl_socket_t socket, int what, void* userp, void*) {
    static_cast<Impl*>(userp)->watch(socket, what);
    return 0;
  }
  static int onTimer(CURLM*, long timeoutMs, void* userp) {
    static_cast<Impl*>(userp)->schedule(timeoutMs);
    return 0;
  }

  // Header lines as they arrive; only the last block (after any 1xx) counts.
  static size_t onHeader(char* data, size_t size, size_t count, void* userp) {
    auto* transfer = static_cast<HttpTransfer*>(userp);
    const size_t length = size * count;
    std::string_view line = trim(std::string_view(data, length));
    HttpHead& head = transfer->head_;
    if (line.substr(0, 5) == "HTTP/") {
      if (!transfer->repliedAt_) transfer->repliedAt_ = steadyNanos();
      head = HttpHead{};
      head.headers.reserve(8);  // a reply's usual few headers without regrowing
      transfer->headComplete_ = false;
      auto space = line.find(' ');
      std::string_view version = line.substr(0, space);
      std::string_view rest = space == std::string_view::npos ? std::string_view() : trim(line.substr(space + 1));
      int status = 0;
      size_t i = 0;
      for (; i < rest.size() && i < 3 && rest[i] >= '0' && rest[i] <= '9'; ++i) status = status * 10 + (rest[i] - '0');
      head.statusCode = status;
      head.reasonPhrase = std::string(trim(rest.substr(i)));
      head.persistentConnection = version != "HTTP/1.0";
    } else if (line.empty()) {
      if (head.statusCode >= 200 || head.statusCode < 100) transfer->headComplete_ = true;
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      std::string name = lower(trim(line.substr(0, colon)));
      std::string value(trim(line.substr(colon + 1)));
      if (name == "connection") {
        auto token = lower(value);
        if (token.find("close") != std::string::npos) head.persistentConnection = false;
        if (token.find("keep-alive") != std::string::npos) head.persistentConnection = true;
      }
      auto it = std::find_if(head.headers.begin(), head.headers.end(), [&](const auto& h) { return h.first == name; });
      if (it == head.headers.end()) head.headers.emplace_back(std::move(name), std::move(value));
      else it->second += ", " + value;
    }
    return length;
  }

  static size_t onBody(char* data, size_t size, size_t count, void* userp) {
    auto* transfer = static_cast<HttpTransfer*>(userp);
    const size_t length = size * count;
    if (transfer->stopped_) return 0;
    if (std::int64_t(transfer->body_.size()) + std::int64_t(length) > transfer->limit_) {
      transfer->overflow_ = true;
      return 0;  // libcurl stops the transfer
    }
    if (transfer->body_.isEmpty()) {
      auto declared = transfer->head_.contentLength().value_or(0);
      transfer->body_.reserve(qsizetype(std::min(declared, transfer->limit_)));
    }
    transfer->body_.append(data, qsizetype(length));
    return length;
  }

  // Pinned pools trust no root: the one check is the certificate's fingerprint.
  static int verifyPinned(X509_STORE_CTX* store, void* arg) {
    const auto* pin = static_cast<const Pin*>(arg);
    const std::string* expected = &pin->fingerprint;
    X509* certificate = X509_STORE_CTX_get0_cert(store);
    if (certificate && pin->validity) {
      // Valid now by the app's clock: started, and not yet ended.
      time_t now = time_t(appClock().epochMillis() / 1000);
      if (X509_cmp_time(X509_get0_notBefore(certificate), &now) > 0 ||
          X509_cmp_time(X509_get0_notAfter(certificate), &now) <= 0)
        certificate = nullptr;
    }
    if (certificate) {
      const int length = i2d_X509(certificate, nullptr);
      if (length > 0) {
        QByteArray der(length, Qt::Uninitialized);
        auto* out = reinterpret_cast<unsigned char*>(der.data());
        if (i2d_X509(certificate, &out) == length && certificateFingerprint(der) == *expected) return 1;
      }
    }
    X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
    return 0;
  }
  static CURLcode onSslContext(CURL*, void* context, void* userp) {
    auto* ctx = static_cast<SSL_CTX*>(context);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(ctx, &Impl::verifyPinned, userp);
    return CURLE_OK;
  }

  std::exception_ptr classify(CURLcode code, long osError, const HttpTransfer& transfer) const {
    if (transfer.listenerRefused_) {
      return std::make_exception_ptr(HttpError(HttpError::Kind::client, std::string(kForeignListenerRefused)));
    }
    const std::string detail = transfer.errorText_[0] ? std::string(transfer.errorText_) : curl_easy_strerror(code);
    auto client = [](std::string_view message) {
      return std::make_exception_ptr(HttpError(HttpError::Kind::client, std::string(message)));
    };
    auto closed = [&] { return client(transfer.headComplete_ ? kClosedWhileReceiving : kClosedBeforeHeader); };
    switch (code) {
      case CURLE_OK:
        return transfer.headComplete_ ? nullptr : closed();
      case CURLE_COULDNT_RESOLVE_PROXY:
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_CONNECT:
      case CURLE_OPERATION_TIMEDOUT:
        return std::make_exception_ptr(HttpError(HttpError::Kind::socket, detail, int(osError)));
      case CURLE_SEND_ERROR:
      case CURLE_RECV_ERROR:
        if (osError != 0) return std::make_exception_ptr(HttpError(HttpError::Kind::socket, detail, int(osError)));
        return closed();
      case CURLE_GOT_NOTHING:
      case CURLE_PARTIAL_FILE:
        return closed();
      default:
        if (isTlsFailure(code)) return std::make_exception_ptr(HttpError(HttpError::Kind::tls, detail));
        return client(detail);
    }
  }

  void release(HttpTransfer& transfer) {
    if (transfer.easy_) {
      auto* easy = static_cast<CURL*>(transfer.easy_);
      if (multi) curl_multi_remove_handle(multi, easy);
      if (multi && idle.size() < kIdleHandles) {
        // Kept as configured: the next transfer sets every option that differs between transfers.
        // Nothing points into the ended transfer meanwhile.
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, nullptr);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, nullptr);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, nullptr);
        idle.push_back(easy);
      } else {
        curl_easy_cleanup(easy);
      }
      transfer.easy_ = nullptr;
    }
    transfer.headerList_.reset();
  }

  // Something a dispatch would report.
  static bool reportable(const HttpTransfer& t) {
    return !t.stopped_ && (t.finished_ || (t.headComplete_ && !t.headReported_) ||
                           std::int64_t(t.body_.size()) > t.reported_ || (t.overflow_ && !t.overflowReported_));
  }
  bool anyReportable() const {
    return std::any_of(transfers.begin(), transfers.end(), [](const auto& t) { return reportable(*t); });
  }
};

std::shared_ptr<HttpClient> HttpClient::create(HttpClientOptions options) {
  return std::make_shared<HttpClient>(Token{}, std::move(options));
}

HttpClient::HttpClient(Token, HttpClientOptions options) : options_(std::move(options)), impl_(std::make_unique<Impl>()) {
  ensureCurl();
  impl_->owner = this;
  impl_->pin.fingerprint = options_.fingerprint.value_or(std::string());
  impl_->pin.validity = options_.pinnedValidity;
  impl_->multi = curl_multi_init();
  curl_multi_setopt(impl_->multi, CURLMOPT_SOCKETFUNCTION, &Impl::onSocket);
  curl_multi_setopt(impl_->multi, CURLMOPT_SOCKETDATA, impl_.get());
  curl_multi_setopt(impl_->multi, CURLMOPT_TIMERFUNCTION, &Impl::onTimer);
  curl_multi_setopt(impl_->multi, CURLMOPT_TIMERDATA, impl_.get());
  curl_multi_setopt(impl_->multi, CURLMOPT_MAX_HOST_CONNECTIONS, long(options_.connectionsPerHost));
  curl_multi_setopt(impl_->multi, CURLMOPT_PIPELINING, long(CURLPIPE_NOTHING));
  for (const auto& entry : options_.connectTo) impl_->connectTo = curl_slist_append(impl_->connectTo, entry.c_str());
}

HttpClient::~HttpClient() { close(); }

int HttpClient::activeTransfers() const { return int(impl_->transfers.size()); }

// What every transfer of this client shares, set once for each new handle.
void HttpClient::configure(void* handle) {
  auto* easy = static_cast<CURL*>(handle);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  // No proxy, so no exceptions to it: libcurl would otherwise read them from the environment
  // for every transfer.
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(options_.connectTimeout.count()));
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, long(options_.idleTimeout.count()));
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::onBody);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &Impl::onCloseSocket);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, impl_.get());
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &Impl::onOpenSocket);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, impl_.get());
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Impl::onPrereq);
  if (options_.fingerprint) {
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);  // a resumed session would skip the check
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &Impl::onSslContext);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &impl_->pin);
  } else if (options_.trustedRootPem) {
    curl_blob root{const_cast<char*>(options_.trustedRootPem->constData()), std::size_t(options_.trustedRootPem->size()),
                   CURL_BLOB_COPY};
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &root);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  }

  if (impl_->connectTo) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, impl_->connectTo);
}

std::shared_ptr<HttpTransfer> HttpClient::start(HttpRequest request, std::int64_t bodyLimit, HttpTransferEvents events) {
  std::shared_ptr<HttpTransfer> transfer(new HttpTransfer);
  transfer->client_ = weak_from_this();
  transfer->request_ = std::move(request);
  transfer->events_ = std::move(events);
  transfer->limit_ = std::max<std::int64_t>(bodyLimit, 0);

  auto failLater = [&](HttpError error) {
    auto failure = std::make_exception_ptr(std::move(error));
    later([transfer, failure] {
      if (transfer->stopped_) return;
      transfer->stopped_ = true;
      if (transfer->events_.end) transfer->events_.end(failure);
    });
    return transfer;
  };
  if (closed_) return failLater(HttpError(HttpError::Kind::client, std::string(kClientClosed)));

  if (options_.fingerprint) {
    // A pinned pool serves its own origin only.
    CURLU* url = curl_url();
    const bool parsed = curl_url_set(url, CURLUPART_URL, transfer->request_.url.c_str(), 0) == CURLUE_OK;
    char* host = nullptr;
    char* port = nullptr;
    if (parsed) {
      curl_url_get(url, CURLUPART_HOST, &host, 0);
      curl_url_get(url, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
    }
    std::string hostText = host ? lower(host) : std::string();
    if (hostText.size() > 2 && hostText.front() == '[' && hostText.back() == ']') hostText = hostText.substr(1, hostText.size() - 2);
    const bool sameOrigin = host && port && lower(options_.pinnedHost) == hostText && std::to_string(options_.pinnedPort) == port;
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(url);
    if (parsed && !sameOrigin) {
      return failLater(HttpError(HttpError::Kind::tls, "The certificate was presented for another host or port"));
    }
  }
  CURL* easy = nullptr;
  if (!impl_->idle.empty()) {
    easy = impl_->idle.back();
    impl_->idle.pop_back();
  } else {
    easy = curl_easy_init();
    configure(easy);
  }
  transfer->easy_ = easy;

  // What differs between transfers is set on every one, defaults included: a kept handle still
  // holds the last transfer's settings.
  const HttpRequest& r = transfer->request_;
  curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
  curl_easy_setopt(easy, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorText_);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, transfer.get());

  // libcurl sends a request again by itself when a reused connection turns out dead before
  // any reply byte; only what may go twice does, so everything else takes a connection of its own.
  const bool mayGoTwice = r.method == "GET" || r.method == "HEAD" || r.replaySafe;
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, long(!mayGoTwice || r.freshConnection));
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, long(r.freshConnection));

  // The method last: setting the body (even to none) makes a POST, and a GET undoes HEAD.
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.body ? r.body->size() : -1));
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.body ? r.body->constData() : nullptr);
  if (r.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (r.body) {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);  // and no HEAD left over
    if (r.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    if (r.method != "GET") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }

  std::shared_ptr<Impl::HeaderList> headers = impl_->lastHeaders;
  const bool withBody = r.body.has_value();
  if (!headers || headers->withBody != withBody || headers->source != r.headers) {
    headers = std::make_shared<Impl::HeaderList>();
    headers->source = r.headers;
    std::string line;
    bool ownEncoding = false;
    for (const auto& [name, value] : r.headers) {
      line.assign(name).append(": ").append(value);
      headers->list = curl_slist_append(headers->list, line.c_str());
      ownEncoding = ownEncoding || lower(name) == "accept-encoding";
    }
    if (!ownEncoding && !acceptEncodingLine().empty()) {
      headers->list = curl_slist_append(headers->list, acceptEncodingLine().c_str());
    }
    headers->withBody = withBody;
    // No 100-continue round trip; only a body could ask for one.
    if (withBody) headers->list = curl_slist_append(headers->list, "Expect:");
    impl_->lastHeaders = headers;
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers->list);
  transfer->headerList_ = std::move(headers);

  impl_->transfers.push_back(transfer);
  // Told each time this thread's event loop is about to sleep, while transfers are under way.
  if (!impl_->beforeSleep) {
    if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
      std::weak_ptr<HttpClient> weak = weak_from_this();
      impl_->glibLoop = dispatcher->inherits("QEventDispatcherGlib");
      impl_->beforeSleep = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [weak] {
        if (auto client = weak.lock()) client->lookBeforeSleep();
      });
    }
  }
  transfer->sentAt_ = steadyNanos();
  // libcurl asks for a timeout action at once when a handle is added: it is served here, so
  // the request leaves now instead of after a trip through the event loop. start() is never
  // called from inside libcurl (its callbacks call no caller code), so this is no re-entry;
  // what the action finishes is reported from the event loop, never from inside start().
  const bool outer = impl_->serving;
  impl_->serving = true;
  curl_multi_add_handle(impl_->multi, easy);
  impl_->serving = outer;
  if (!outer) {
    serveDue();
    collectFinished();
    if (impl_->anyReportable()) dispatchLater();
  }
  return transfer;
}

void HttpClient::notified(std::intptr_t socket, int mask) {
  if (mask == CURL_CSELECT_IN) {
    auto it = impl_->sockets.find(curl_socket_t(socket));
    if (it == impl_->sockets.end()) return;
    if (!it->second.wantRead) {
      // Readable while libcurl does not read it: off until libcurl asks for it again.
      if (it->second.read) it->second.read->setEnabled(false);
      return;
    }
  }
  drive(socket, mask);
}

void HttpClient::drive(std::intptr_t socket, int mask) {
  if (!impl_->multi) return;
  auto keep = shared_from_this();
  int running = 0;
  impl_->serving = true;
  curl_multi_socket_action(impl_->multi, curl_socket_t(socket), mask, &running);
  impl_->serving = false;
  serveDue();
  // Finished transfers are reported right away, in this same turn of the event loop.
  collectFinished();
  dispatch();
}

// Timeout actions libcurl asked for with no delay, run here and now.
void HttpClient::serveDue() {
  if (!impl_->dueNow) return;
  auto keep = shared_from_this();
  int running = 0;
  impl_->serving = true;
  // A few rounds at most: a zero timeout comes back when a transfer moves on by itself.
  for (int round = 0; impl_->dueNow && impl_->multi && round < 16; ++round) {
    impl_->dueNow = false;
    curl_multi_socket_action(impl_->multi, CURL_SOCKET_TIMEOUT, 0, &running);
  }
  impl_->serving = false;
  if (impl_->dueNow) {
    // Still asked for more: let the event loop in first.
    impl_->dueNow = false;
    if (impl_->multi) impl_->schedule(0);
  }
}

// Just before the thread's event loop may sleep. When the origin's last replies all came within a
// few tens of microseconds of their send and the loop has nothing else to do, the reply awaited
// now is looked for until it is due (see ReplyPace), so that the thread is still awake when it
// comes: the loop's own wait then finds the socket readable and handles it as always. Nothing else
// is run here, and without transfers under way the loop is let go of.
void HttpClient::lookBeforeSleep() {
  if (impl_->transfers.empty()) {
    QObject::disconnect(impl_->beforeSleep);
    impl_->beforeSleep = {};
    return;
  }
  const std::int64_t look = impl_->pace.look().count();
  if (look == 0 || impl_->dispatchTimer->isActive()) return;
  std::int64_t due = 0;
  for (const auto& t : impl_->transfers) {
    if (!t->stopped_ && !t->finished_ && !t->repliedAt_ && t->sentAt_) due = std::max(due, t->sentAt_ + look);
  }
  const std::int64_t until = impl_->timerDue ? std::min(due, impl_->timerDue) : due;
  std::int64_t now = steadyNanos();
  if (until <= now) return;
  constexpr int kMostSockets = 8;
  pollfd fds[kMostSockets];
  nfds_t count = 0;
  for (const auto& [socket, watch] : impl_->sockets) {
    if (watch.wantRead && count < kMostSockets) fds[count++] = pollfd{socket, POLLIN, 0};
  }
  // Other work first: the loop would not sleep, and a server on this same thread answers only then.
  if (count == 0 || (impl_->glibLoop && glibLoopHasWork())) return;
  while (now < until) {
    if (::poll(fds, count, 0) != 0) {
      impl_->pace.looked(true);
      return;
    }
    now = steadyNanos();
  }
  if (now >= due) impl_->pace.looked(false);
}

void HttpClient::dispatchLater() {
  if (impl_->dispatchTimer->isActive()) return;
  std::weak_ptr<HttpClient> weak = weak_from_this();
  impl_->dispatchTimer->start(Duration(0), false, [weak] {
    if (auto client = weak.lock()) client->dispatch();
  });
}

void HttpClient::collectFinished() {
  if (!impl_->multi) return;
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(impl_->multi, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    HttpTransfer* transfer = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
    long osError = 0;
    curl_easy_getinfo(message->easy_handle, CURLINFO_OS_ERRNO, &osError);
    const CURLcode code = message->data.result;
    if (!transfer) continue;
    transfer->finished_ = true;
    // A transfer that ended without a reply counts as slow as its whole run.
    if (transfer->sentAt_) {
      const std::int64_t replied = transfer->repliedAt_ ? transfer->repliedAt_ : steadyNanos();
      impl_->pace.learn(std::chrono::nanoseconds(replied - transfer->sentAt_));
    }
    transfer->error_ = impl_->classify(code, osError, *transfer);
    impl_->release(*transfer);
  }
}

void HttpClient::dispatch() {
  // A callback may start a transfer that ends inside start() (a loopback server quick enough to
  // answer within the send, an address refused at once). start() leaves its report to the next
  // turn of the event loop; from here it goes out in the next round instead, once the callback
  // that started it has returned, without a turn of the loop (a zero-wait poll and a pass over
  // every source) between a reply and the request it leads to. A few rounds, so that a chain of
  // such transfers still lets the loop in.
  constexpr int kRounds = 8;
  for (int round = 0; round < kRounds && impl_->anyReportable(); ++round) {
    auto snapshot = impl_->transfers;
    for (auto& transfer : snapshot) {
      HttpTransfer& t = *transfer;
      if (t.stopped_) continue;
      if (t.headComplete_ && !t.headReported_) {
        t.headReported_ = true;
        if (t.events_.head) t.events_.head(t.head_);
        if (t.stopped_) continue;
      }
      if (std::int64_t(t.body_.size()) > t.reported_) {
        t.reported_ = t.body_.size();
        if (t.events_.progress) t.events_.progress(t.reported_);
        if (t.stopped_) continue;
      }
      if (t.overflow_ && !t.overflowReported_) {
        t.overflowReported_ = true;
        if (t.events_.overflow) t.events_.overflow();
        if (t.stopped_) continue;
      }
      if (t.finished_) {
        t.stopped_ = true;
        detach(&t);
        if (t.events_.end) t.events_.end(t.error_);
      }
    }
  }
  // The timer a nested start() armed stays armed only for what is still left: it still serves a
  // callback that waits for its transfer in an event loop of its own.
  if (impl_->anyReportable()) dispatchLater();
  else impl_->dispatchTimer->stop();
}

void HttpClient::detach(HttpTransfer* transfer) {
  impl_->release(*transfer);
  auto& list = impl_->transfers;
  list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& t) { return t.get() == transfer; }), list.end());
}

void HttpClient::close() {
  if (closed_ && !impl_->multi) return;
  closed_ = true;
  auto live = std::move(impl_->transfers);
  impl_->transfers.clear();
  for (auto& transfer : live) impl_->release(*transfer);
  for (CURL* easy : impl_->idle) curl_easy_cleanup(easy);
  impl_->idle.clear();
  impl_->lastHeaders.reset();
  if (impl_->multi) {
    curl_multi_cleanup(impl_->multi);
    impl_->multi = nullptr;
  }
  for (auto& [socket, watch] : impl_->sockets) {
    Impl::drop(watch.read);
    Impl::drop(watch.write);
  }
  impl_->sockets.clear();
  impl_->timer->stop();
  impl_->timerDue = 0;
  impl_->dispatchTimer->stop();
  QObject::disconnect(impl_->beforeSleep);
  impl_->beforeSleep = {};
  auto failure = std::make_exception_ptr(HttpError(HttpError::Kind::client, std::string(kClientClosed)));
  for (auto& transfer : live) {
    if (transfer->stopped_) continue;
    later([transfer, failure] {
      if (transfer->stopped_) return;
      transfer->stopped_ = true;
      if (transfer->events_.end) transfer->events_.end(failure);
    });
  }
}

// Only reached once the client let go of it, so libcurl no longer holds it.
HttpTransfer::~HttpTransfer() = default;

void HttpTransfer::abort() {
  if (stopped_) return;
  stopped_ = true;
  if (auto client = client_.lock()) client->detach(this);
}

QByteArray HttpTransfer::takeBody() { return std::exchange(body_, QByteArray()); }

HttpHead HttpTransfer::takeHead() { return finished_ ? std::exchange(head_, HttpHead()) : head_; }

HttpRequest HttpTransfer::takeRequest() {
  // While libcurl holds the transfer it reads straight from the request.
  if (easy_ || !finished_) return request_;
  return std::exchange(request_, HttpRequest());
}

QByteArray HttpTransfer::takeRequestBody() {
  // While libcurl holds the transfer it reads straight from these bytes.
  if (easy_ || !request_.body) return {};
  return std::exchange(*request_.body, QByteArray());
}

}  // namespace korvel
