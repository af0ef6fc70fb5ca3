#pragma once
// The client every screen and service reaches its data through. A call names a method and
// a path of the Korvel API; the client answers it from the request hook, from the
// in-process handler or over HTTP, marks the sync routes that carry the snapshot guard,
// sends one saved request once, and lets concurrent readers of one image share one read.

#include "base/cancel_signal.h"
#include "base/clock.h"
#include "base/http_client.h"
#include "base/json.h"
#include "base/shared_operation.h"
#include "base/task.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace korvel {

class KorvelDiagnostics;
namespace detail {
struct KorvelOrigin;
}

// Query parameters in the order they are sent.
using KorvelQuery = std::vector<std::pair<std::string, std::string>>;

// An image's bytes with the SHA-256 of exactly those bytes (64 lowercase hexadecimal digits).
struct DigestedBytes {
  QByteArray bytes;
  std::string digest;
};

// The interface of in-process handlers (the on-device back end, the linked library router).
class LocalImageStore {
 public:
  // A JSON body, or the raw bytes of an upload ("PUT").
  using Body = std::variant<Json, QByteArray>;

  virtual ~LocalImageStore() = default;
  // Whether the handler answers `path`; cheap, synchronous and without side effects.
  virtual bool handles(const std::string& path) const = 0;
  // Fails with ApiException carrying the status an HTTP server would have sent.
  virtual Task<Json> request(std::string method, std::string path, Body body, std::optional<KorvelQuery> query) = 0;
  virtual Task<QByteArray> bytes(std::string path) = 0;
  // `bytes` with their digest; a store that knows the digest of the file as it was read may
  // answer it without hashing the bytes again.
  virtual Task<DigestedBytes> digestedBytes(std::string path);
  // "library:" and the source id, or the store's directory; none when the handler has no identity.
  virtual std::optional<std::string> imageStoreIdentity() const { return std::nullopt; }
};

using KorvelRequestHook =
    std::function<Task<Json>(std::string method, std::string path, std::optional<KorvelQuery> query, Json body)>;
using KorvelAssetHook = std::function<Task<QByteArray>(std::string path)>;
using KorvelReachabilityHook = std::function<Task<bool>(std::string base)>;

struct KorvelApiOptions {
  std::string base = "http://127.0.0.1:8787";
  std::string token;
  std::optional<std::string> fingerprint;
  // None: the current account's log.
  std::shared_ptr<KorvelDiagnostics> diagnostics;
};

struct ViewingImage {
  QByteArray bytes;
  std::string digest;  // the "x-view-sha256" header, passed on unchecked
};

// Named arguments of the exchange.
struct KorvelRequestOptions {
  std::optional<Json> body;
  std::optional<KorvelQuery> query;
  std::optional<QByteArray> rawBody;
  std::string rawMime = "image/png";
  std::optional<Duration> readBudget;
  std::shared_ptr<HttpClient> readConnection;
  bool recoverStoredRead = true;
  std::optional<CancelSignal> parentRead;
  std::function<bool()> readScopeUnchanged;
  // The request may go twice over a kept connection (see HttpRequest::replaySafe).
  bool replaySafe = false;
};

// The texts the client and its exchange fail with.
namespace korvel_texts {
inline constexpr const char* kDuplicateRequest =
    "This saved request is already being sent with different details. Wait for its result before changing it.";
inline constexpr const char* kNotOnNetwork = "This linked korvel is not on the current network. Device copies remain available.";
inline constexpr const char* kReadCanceled = "The korvel read was canceled. Saved copies are kept.";
inline constexpr const char* kRequiresHttps = "A paired connection requires HTTPS.";
inline constexpr const char* kClearTextToken =
    "The connection token is only sent over HTTPS or to this computer. Use an https address or pair the server in Settings.";
inline constexpr const char* kBadAddress = "This Korvel address is not valid. Check the server address in Settings.";
inline constexpr const char* kInvalidValues = "Some values are invalid. Check your product, scene, and shot descriptions.";
inline constexpr const char* kSyncTimeout =
    "Sync paused because the connection stopped responding. Completed copies are kept; retry sync when the connection improves.";
inline constexpr const char* kTimeout =
    "The connection timed out before the korvel reply was confirmed. Your saved request stays assigned to its original korvel. "
    "Reopen the project to check its status before starting another AI request.";
inline constexpr const char* kIncompleteOrLarge = "The korvel reply was incomplete or too large. Your saved work is kept. ";
inline constexpr const char* kCloudTls = "Cannot establish a secure connection to Korvel Cloud.";
inline constexpr const char* kTls = "Cannot reach the backend securely. Check the server address and connection token in Settings.";
inline constexpr const char* kCloudUnreachable = "Cannot reach Korvel Cloud. Check your internet connection and try again.";
inline constexpr const char* kNasUnreachable =
    "Cannot reach the backend on your NAS. Connect to your home Wi-Fi or Tailscale and check that the NAS is awake. "
    "Accepted jobs continue on the NAS.";
// Defined in korvel_api.cpp, so that its words change without rebuilding every reader of this header.
extern const char* const kUnreachable;
inline constexpr const char* kIncompleteReply =
    "The korvel returned an incomplete reply. Reopen the saved project to check its status; no automatic AI retry was made.";
inline constexpr const char* kViewingFormat = "Unexpected viewing image format.";
}  // namespace korvel_texts

class KorvelApi : public std::enable_shared_from_this<KorvelApi> {
  struct Token {};

 public:
  static std::shared_ptr<KorvelApi> create(KorvelApiOptions options = {});
  KorvelApi(Token, KorvelApiOptions options);
  ~KorvelApi();
  KorvelApi(const KorvelApi&) = delete;
  KorvelApi& operator=(const KorvelApi&) = delete;

  // Owners reconfigure a client by setting these; changes of base or fingerprint take effect
  // at the next HTTP exchange.
  std::string base;
  std::string token;
  std::optional<std::string> fingerprint;
  std::shared_ptr<KorvelDiagnostics> diagnostics;
  std::shared_ptr<LocalImageStore> localStore;
  KorvelRequestHook requestHook;
  KorvelAssetHook assetHook;
  KorvelReachabilityHook reachabilityHook;
  std::optional<std::string> workspace;
  bool remoteWorkspace = false;
  bool liveChanges = false;
  std::int64_t libraryRevision = 0;
  std::optional<std::string> reviewFocusPath;
  std::function<void(int, int, int)> reviewFrameHook;

  Task<Json> get(std::string path, std::optional<KorvelQuery> query = std::nullopt);
  Task<Json> post(std::string path, Json body);
  Task<Json> patch(std::string path, Json body);
  Task<Json> write(std::string method, std::string path, Json body);
  Task<Json> delete_(std::string path);
  Task<QByteArray> bytes(std::string path);
  Task<DigestedBytes> digestedBytes(std::string path);
  Task<Json> upload(std::string path, QByteArray bytes);
  Task<QByteArray> imageBytes(std::string path);
  Task<ViewingImage> viewingBytes(std::string path);
  Task<QByteArray> networkBytes(std::string path);
  Task<> publishGridPreview(std::string path, QByteArray bytes);
  Task<Json> wireRequest(std::string method, std::string path, std::optional<Json> body = std::nullopt,
                         std::optional<KorvelQuery> query = std::nullopt);

  bool handlesLocally(const std::string& path) const;
  bool korvelCloud() const;
  std::string imageCacheScope();
  std::string imageUrl(const std::string& pathOrAddress) const;
  std::map<std::string, std::string> imageHeaders(const std::string& address) const;
  std::map<std::string, std::string> headers() const;

  // A new client to the same server, with its own pool and no handler.
  std::shared_ptr<KorvelApi> createControlChannel() const;
  // Cancels the GET exchanges in flight whose path is in `paths`.
  void cancelReadRequests(const std::set<std::string>& paths);
  // Cancels every exchange in flight and drops the pool; the client stays usable.
  void close();

  Task<Json> decodeReply(HttpReply reply);

  // The exchange itself: a reply with a status below 300, or ApiException.
  Task<HttpReply> request_(std::string method, std::string path, KorvelRequestOptions options = {});

  // The pure rules of the exchange.
  static bool storedReadPath_(const std::string& path);
  static std::string transportPhase_(const std::string& path);

  // Exchanges in flight (tests look at it).
  std::size_t inFlightCount() const { return inFlight_.size(); }

 private:
  struct Scope {
    std::string base;
    std::string token;
    std::optional<std::string> fingerprint;
    const LocalImageStore* localStore;
    std::optional<std::string> workspace;
    bool operator==(const Scope&) const = default;
  };
  struct Write {
    std::string digest;
    std::shared_ptr<SharedOperation<Json>> operation;
  };

  static Task<Json> getOn(std::shared_ptr<KorvelApi> self, std::string path, std::optional<KorvelQuery> query);
  static Task<Json> writeOn(std::shared_ptr<KorvelApi> self, std::string method, std::string path, Json body);
  static Task<Json> sendWrite(std::shared_ptr<KorvelApi> self, std::string method, std::string path, Json body);
  static Task<Json> deleteOn(std::shared_ptr<KorvelApi> self, std::string path);
  static Task<QByteArray> bytesOn(std::shared_ptr<KorvelApi> self, std::string path);
  static Task<DigestedBytes> digestedBytesOn(std::shared_ptr<KorvelApi> self, std::string path);
  static Task<Json> uploadOn(std::shared_ptr<KorvelApi> self, std::string path, QByteArray bytes);
  static Task<QByteArray> imageBytesOn(std::shared_ptr<KorvelApi> self, std::string path);
  static Task<ViewingImage> viewingBytesOn(std::shared_ptr<KorvelApi> self, std::string path);
  static Task<QByteArray> networkBytesOn(std::shared_ptr<KorvelApi> self, std::string path);
  static Task<> publishGridPreviewOn(std::shared_ptr<KorvelApi> self, std::string path, QByteArray bytes);
  static Task<Json> wireRequestOn(std::shared_ptr<KorvelApi> self, std::string method, std::string path,
                                  std::optional<Json> body, std::optional<KorvelQuery> query);
  static Task<Json> decodeReplyOn(HttpReply reply);
  static Task<HttpReply> requestOn(std::shared_ptr<KorvelApi> self, std::string method, std::string path,
                                   KorvelRequestOptions options);

  std::shared_ptr<HttpClient> connection_(const detail::KorvelOrigin& origin, const std::optional<std::string>& fingerprint);
  // The parsed `base`, parsed again only when it changes; none when it is not a valid address.
  std::shared_ptr<const detail::KorvelOrigin> origin_();
  // The Authorization header's value, built again only when the token changes.
  const std::string& authorization_();
  Scope scope() const { return Scope{base, token, fingerprint, localStore.get(), workspace}; }
  std::string unreachableText() const;

  std::shared_ptr<HttpClient> client_;
  std::optional<std::string> clientKey_;
  std::map<std::string, Write> writes_;
  // Cancel signal id -> (signal, method, path), in the order the exchanges started.
  struct InFlight {
    CancelSignal signal;
    std::string method;
    std::string path;
  };
  std::map<std::uint64_t, InFlight> inFlight_;
  std::set<std::uint64_t> cancelled_;
  std::optional<std::string> scopeText_;
  std::optional<std::string> parsedBase_;
  std::shared_ptr<const detail::KorvelOrigin> parsedOrigin_;
  std::optional<std::string> bearerToken_;
  std::string bearer_;
  std::optional<std::string> scopeDigest_;
};

// Whether a call must carry the snapshot guard marker.
bool snapshotGuardedRoute(const std::string& method, const std::string& path);
// A list of JSON maps read from a reply: none gives an empty list; anything that is not a
// list of maps fails with a type error.
std::vector<Json> maps(const Json& value);
// The same from a value the caller hands over: the maps are moved out, not copied.
std::vector<Json> maps(Json&& value);

}  // namespace korvel
