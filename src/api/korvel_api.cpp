/*
 * Carries the app's JSON and image requests to whichever back end serves them: for most calls an
 * installed hook comes first, then the store on this device if it handles the path, then HTTP.
 * Public methods pass shared_from_this() into static coroutines, so the client must be owned by a
 * shared_ptr and stays alive while a call is suspended. HTTP calls meet in requestOn, which checks
 * address and token rules, registers the exchange for cancelling, sends it and turns failures into
 * the exceptions callers see. Equal writes and equal image reads in flight are joined through maps
 * whose entries go when the operation ends.
 */
#include "api/korvel_api.h"

#include "base/account_server_stand_in.h"
#include "base/api_exception.h"
#include "base/format_exception.h"
#include "runtime/json_codecs.h"
#include "api/korvel_send.h"
#include "base/korvel_path.h"
#include "base/json_depth.h"
#include "base/server_text.h"
#include "base/text_units.h"
#include "linking/korvel_diagnostics.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QUrl>

#include <algorithm>
#include <type_traits>

namespace korvel {

namespace korvel_texts {
const char* const kUnreachable =
    "Cannot reach the backend. Start it on this computer, then check the server address and connection token in Settings.";
}  // namespace korvel_texts

using namespace korvel_texts;

namespace {

// "/network/assets/<SHA-256 in lower-case hex>": a PUT there stores the same bytes under the
// same name however often it arrives.
bool contentAddressedAsset(std::string_view path) {
  constexpr std::string_view prefix = "/network/assets/";
  // The length test comes first and settles the range for the scan below: 16 characters of prefix
  // and 64 digits make 80. Upper-case digits do not count, since the name would then differ from
  // the digest as it is written elsewhere.
  if (!path.starts_with(prefix) || path.size() != prefix.size() + 64) return false;
  return std::all_of(path.begin() + prefix.size(), path.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Awaits a shared operation, then drops its bookkeeping entry whether it succeeded or failed.
template <typename T>
Task<T> awaitThenForget(std::shared_ptr<SharedOperation<T>> operation, std::function<void()> forget) {
  T result;
  try {
    auto waiting = operation->wait();
    result = co_await std::move(waiting);
  } catch (...) {
    // Forgotten on failure too; otherwise a later call with the same key would join the failed
    // operation and get its old error instead of a new attempt.
    forget();
    throw;
  }
  forget();
  co_return result;
}

constexpr const char* kGuardKey = "network_snapshot_guard_version";

// A server's "detail" goes into dialogs: long enough for any sentence a server means to show.
constexpr std::size_t kServerTextLimit = 300;

// The server's sentence as a dialog may show it: cleaned, and cut with an ellipsis past the limit.
std::string shownServerText(const std::string& detail) {
  std::string readable = readableServerText(detail);
  // Lengths are counted in code points, so no character is cut in half. A text of 350 keeps its
  // first 299, loses white space at the cut and gains the ellipsis, 300 at most.
  if (codePointLength(readable) > kServerTextLimit)
    readable = trimText(firstCodePoints(readable, kServerTextLimit - 1)) + "\u2026";
  return readable;
}

std::string sha256Hex(const std::string& text) {
  return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toHex().toStdString();
}

// Gives an absent value a fixed text, so that the fields of a joined key keep their places.
std::string orNull(const std::optional<std::string>& value) { return value ? *value : "null"; }

bool startsWith(const std::string& text, std::string_view prefix) { return text.starts_with(prefix); }
bool endsWith(const std::string& text, std::string_view suffix) { return text.ends_with(suffix); }

// Puts the guard first with the value "1", but a guard the caller set itself replaces that value
// instead of being sent twice. A query of a=1 and guard=0 becomes guard=0, a=1; the other pairs
// keep their order.
KorvelQuery guardQuery(const std::optional<KorvelQuery>& query) {
  KorvelQuery guarded{{kGuardKey, "1"}};
  for (const auto& [key, value] : query.value_or(KorvelQuery{})) {
    if (key == kGuardKey) guarded.front().second = value;
    else guarded.emplace_back(key, value);
  }
  return guarded;
}

// The caller's own fields are written last, so a guard already in the body wins over the 1. The
// body must be an object, which writeOn checks before calling.
Json guardBody(const Json& body) {
  Json guarded = Json::object();
  guarded[kGuardKey] = 1;
  for (const auto& [key, value] : body.items()) guarded[key] = value;
  return guarded;
}

// Names and values are encoded one by one, so a "&" or "=" inside a value cannot split the pair: q
// with "a&b" becomes q=a%26b. An empty query gives an empty string, and parseAddress then adds no
// "?".
std::string encodeQuery(const KorvelQuery& query) {
  std::string out;
  for (const auto& [key, value] : query) {
    if (!out.empty()) out += '&';
    out += QUrl::toPercentEncoding(QString::fromStdString(key)).toStdString();
    out += '=';
    out += QUrl::toPercentEncoding(QString::fromStdString(value)).toStdString();
  }
  return out;
}

// A reply's header by its lower-case name, without a copy.
std::optional<std::string_view> headerOf(const HttpReply& reply, std::string_view lowerName) {
  // The view points into the reply, so it must not outlive it. The comparison is exact, and the
  // first header of that name wins.
  for (const auto& [name, value] : reply.headers) {
    if (name == lowerName) return std::string_view(value);
  }
  return std::nullopt;
}

// Most replies are small: decoded here and now, with decodeReply's failures, and no task made;
// nullopt for a body that a worker decodes.
std::optional<Json> decodeReplyNow(const HttpReply& reply) {
  const char* malformed = nullptr;
  try {
    return decodeKorvelHttpJsonInline(reply.body, headerOf(reply, "content-type"));
  } catch (const JsonTooDeepError&) {
    malformed = kTooDeepReply;
  } catch (const FormatException&) {
    malformed = kIncompleteReply;
  }
  // Reached only through one of the catches above, since the try block otherwise returns, be it a
  // value or nullopt.
  throw ApiException(malformed);
}

}  // namespace

// The origin part of a base address, parsed once per client and base.
struct detail::KorvelOrigin {
  std::string scheme;
  std::string host;
  // The port named in the base, or else the scheme's default, 443 for https and 80 for http.
  int port = 0;
  std::string prefix;   // scheme, host and port as sent, no trailing slash
  std::string poolKey;  // scheme://host:port, the key of the pool that serves it
  // Lets a token travel over plain http, on the condition that the listener belongs to this user.
  bool loopback = false;
  // A reserved ".invalid" name (the demo's pseudo-host), never resolved.
  bool reserved = false;
};

namespace {

using Origin = detail::KorvelOrigin;

// Returns null for a base that is not http or https, has no host, or carries user info, a query or
// a fragment; parseAddress turns the null into kBadAddress. Strict parsing refuses a malformed
// address instead of repairing it.
std::shared_ptr<const Origin> parseOrigin(const std::string& base) {
  const QUrl origin(QString::fromStdString(base), QUrl::StrictMode);
  const QString scheme = origin.scheme();
  if (!origin.isValid() || origin.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
      !origin.userInfo().isEmpty() || origin.hasQuery() || origin.hasFragment()) {
    return nullptr;
  }
  auto parsed = std::make_shared<Origin>();
  parsed->scheme = scheme.toStdString();
  parsed->host = origin.host().toStdString();
  parsed->port = origin.port(scheme == QLatin1String("https") ? 443 : 80);
  // A path in the base stays in the prefix: a back end served under /korvel/ gets "/korvel" before
  // each request path. The slashes at the end go because request paths bring their own.
  parsed->prefix = origin.toEncoded(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash).toStdString();
  while (parsed->prefix.ends_with('/')) parsed->prefix.pop_back();
  // The port is always written out, so a base with its scheme's default port and the same base
  // without one share a pool.
  parsed->poolKey = parsed->scheme + "://" + parsed->host + ":" + std::to_string(parsed->port);
  const QHostAddress ip(origin.host());
  // Decided from the text alone, without a name lookup: "localhost" or a literal loopback address.
  // Another name that happens to resolve to this computer does not count.
  parsed->loopback = origin.host() == QLatin1String("localhost") || (!ip.isNull() && ip.isLoopback());
  const std::string& host = parsed->host;
  parsed->reserved = host == "invalid" || endsWith(host, ".invalid") || endsWith(host, ".invalid.");
  return parsed;
}

// The parsed address of one exchange.
struct Address {
  // Shared, so that the origin stays valid through the exchange even if the client's base changes
  // meanwhile and origin_ replaces its cached copy.
  std::shared_ptr<const Origin> origin;
  std::string url;
};

// The address text is built here and sent as written (libcurl's path-as-is): the origin from
// the base, then the checked path, then the query. Nothing decodes and re-encodes the path, so
// an id the builder encoded ("%2E%2E", "a%2Fb") arrives as the one segment it was.
Address parseAddress(std::shared_ptr<const Origin> origin, const std::string& path,
                     const std::optional<KorvelQuery>& query) {
  if (!origin) throw ApiException(kBadAddress);
  std::optional<std::string> target = korvelRequestTarget(path);
  if (!target) throw ApiException(kBadAddress);
  if (query) {
    // A query passed apart replaces one written in the path: "/a?x=1" with y=2 becomes "/a?y=2".
    // Without a "?" the min turns npos into the length and nothing is erased.
    target->erase(std::min(target->find('?'), target->size()));
    const std::string encoded = encodeQuery(*query);
    if (!encoded.empty()) *target += "?" + encoded;
  }
  Address address;
  address.url.reserve(origin->prefix.size() + target->size());
  address.url = origin->prefix;
  address.url += *target;
  address.origin = std::move(origin);
  return address;
}

// Reduces an HTTP error to a short word that serves both the diagnostics and failureOfReason. The
// words must match in the two functions, and requestOn compares with "closed_header" to decide on
// a retry, so a change to one belongs in all three places.
std::string clientReason(const HttpError& error) {
  if (error.kind() == HttpError::Kind::aborted) return "cancelled";
  const std::string_view message = error.what();
  if (message == kClosedBeforeHeader) return "closed_header";
  if (message.find(kClosedWhileReceiving) != std::string_view::npos) return "closed_body";
  if (message.find("Connection reset by peer") != std::string_view::npos) return "reset";
  if (message.find(kClientClosed) != std::string_view::npos) return "closed_client";
  return "other";
}

KorvelTransportFailure failureOfReason(const std::string& reason) {
  if (reason == "cancelled") return KorvelTransportFailure::cancelled;
  if (reason == "closed_header") return KorvelTransportFailure::closedHeader;
  if (reason == "closed_body") return KorvelTransportFailure::closedBody;
  if (reason == "reset") return KorvelTransportFailure::reset;
  if (reason == "closed_client") return KorvelTransportFailure::closedClient;
  return KorvelTransportFailure::other;
}

// Reads in flight shared by every client: (scope digest, path) -> the one read.
std::map<std::pair<std::string, std::string>, std::shared_ptr<SharedOperation<QByteArray>>>& imageReads() {
  // The scope digest in the key keeps clients of different back ends or accounts apart, while two
  // clients of the same scope share one read.
  static std::map<std::pair<std::string, std::string>, std::shared_ptr<SharedOperation<QByteArray>>> reads;
  return reads;
}

bool safeSegments(std::string_view rest) {
  // Every segment between "/" is non-empty and neither "." nor "..".
  std::size_t start = 0;
  // An empty rest, a doubled slash and a slash at the end each leave an empty segment, so "",
  // "a//b" and "a/" are refused like "a/../b".
  while (true) {
    const auto slash = rest.find('/', start);
    const auto segment = rest.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// Accepts exactly one path segment. With strict it may hold letters, digits, "_" and "-" only; the
// cast to unsigned char is needed because isalnum is undefined for negative values.
bool idSegment(std::string_view s, bool strict) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c == '/') return false;
    if (strict && !(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
  }
  return true;
}

}  // namespace

// Compares the bare path, so a query written into it would keep an exact route from matching. For
// these routes getOn adds the guard to the query and writeOn adds it to an object body; other
// methods, such as PATCH and DELETE, are not guarded.
bool snapshotGuardedRoute(const std::string& method, const std::string& path) {
  const bool journal = path == "/network/edit-journal" || path == "/network/edit-journal/ack";
  if (method == "GET") return startsWith(path, "/network/projects/") || journal;
  if (method == "POST") {
    return path == "/network/projects" || path == "/network/projects/metadata" || path == "/network/ack" ||
           path == "/network/adopt" || journal;
  }
  return false;
}

namespace {

// Null gives an empty list; anything else but an array of objects throws. The elements are all
// checked before the first is taken, so a refused list is left whole.
template <class Value>
std::vector<Json> mapsOf(Value& value) {
  std::vector<Json> out;
  if (value.is_null()) return out;
  if (!value.is_array()) throw Json::type_error::create(302, "expected a list of maps", nullptr);
  for (const auto& element : value)
    if (!element.is_object()) throw Json::type_error::create(302, "expected a list of maps", nullptr);
  out.reserve(value.size());
  for (auto& element : value) {
    // Value is const for the overload that takes a reference, which copies the elements. For the
    // temporary it is plain Json, and the elements are moved out of it.
    if constexpr (std::is_const_v<Value>) {
      out.push_back(element);
    } else {
      out.push_back(std::move(element));
    }
  }
  return out;
}

}  // namespace

std::vector<Json> maps(const Json& value) { return mapsOf(value); }

std::vector<Json> maps(Json&& value) { return mapsOf(value); }

std::shared_ptr<KorvelApi> KorvelApi::create(KorvelApiOptions options) {
  // The object must be born in a shared_ptr, since the request methods call shared_from_this(),
  // which throws on an object no shared_ptr owns.
  return std::make_shared<KorvelApi>(Token{}, std::move(options));
}

KorvelApi::KorvelApi(Token, KorvelApiOptions options)
    : base(std::move(options.base)),
      token(std::move(options.token)),
      fingerprint(std::move(options.fingerprint)),
      diagnostics(options.diagnostics ? std::move(options.diagnostics) : KorvelDiagnostics::current()) {}

KorvelApi::~KorvelApi() {
  if (client_) client_->close();
}

// ---- Routing ----

bool KorvelApi::handlesLocally(const std::string& path) const {
  // A remote workspace wins over an installed local store: its requests go to the network even for
  // paths the store could answer.
  if (remoteWorkspace || !localStore) return false;
  return localStore->handles(path);
}

bool KorvelApi::korvelCloud() const { return workspace && startsWith(*workspace, "cloud:"); }

Task<Json> KorvelApi::get(std::string path, std::optional<KorvelQuery> query) {
  return getOn(shared_from_this(), std::move(path), std::move(query));
}

Task<Json> KorvelApi::getOn(std::shared_ptr<KorvelApi> self, std::string path, std::optional<KorvelQuery> query) {
  // Done before the routes part, so a hook and the local store see the guard as a server would.
  if (snapshotGuardedRoute("GET", path)) query = guardQuery(query);
  if (self->requestHook) {
    // A copy, because the hook on the client may be replaced during the wait, and a coroutine made
    // from a lambda still needs the lambda's captures until it ends.
    auto hook = self->requestHook;
    auto answering = hook("GET", path, query, Json());
    Json result = co_await std::move(answering);
    co_return result;
  }
  if (self->handlesLocally(path)) {
    auto store = self->localStore;
    auto answering = store->request("GET", path, Json(), query);
    Json result = co_await std::move(answering);
    co_return result;
  }
  KorvelRequestOptions options;
  options.query = query;
  auto exchange = self->request_("GET", path, std::move(options));
  HttpReply reply = co_await std::move(exchange);
  // A small body is decoded on the spot. The reply may be moved into decodeReply only after this
  // has returned nullopt, as it is read here in place.
  if (auto decoded = decodeReplyNow(reply)) co_return std::move(*decoded);
  auto decoding = self->decodeReply(std::move(reply));
  Json result = co_await std::move(decoding);
  co_return result;
}

Task<Json> KorvelApi::post(std::string path, Json body) { return write("POST", std::move(path), std::move(body)); }

Task<Json> KorvelApi::patch(std::string path, Json body) { return write("PATCH", std::move(path), std::move(body)); }

Task<Json> KorvelApi::write(std::string method, std::string path, Json body) {
  return writeOn(shared_from_this(), std::move(method), std::move(path), std::move(body));
}

// Takes the same route as getOn: hook, local store, network. The body arrives with its guard
// already added by writeOn, and nothing here joins equal writes.
Task<Json> KorvelApi::sendWrite(std::shared_ptr<KorvelApi> self, std::string method, std::string path, Json body) {
  if (self->requestHook) {
    auto hook = self->requestHook;
    auto answering = hook(method, path, std::nullopt, body);
    Json result = co_await std::move(answering);
    co_return result;
  }
  if (self->handlesLocally(path)) {
    auto store = self->localStore;
    auto answering = store->request(method, path, body, std::nullopt);
    Json result = co_await std::move(answering);
    co_return result;
  }
  KorvelRequestOptions options;
  options.body = body;
  auto exchange = self->request_(method, path, std::move(options));
  HttpReply reply = co_await std::move(exchange);
  if (auto decoded = decodeReplyNow(reply)) co_return std::move(*decoded);
  auto decoding = self->decodeReply(std::move(reply));
  Json result = co_await std::move(decoding);
  co_return result;
}

Task<Json> KorvelApi::writeOn(std::shared_ptr<KorvelApi> self, std::string method, std::string path, Json body) {
  // The guard goes in before the digest is taken and before request_id is looked up, because this
  // replaces the body that the reference below may point into.
  if (body.is_object() && snapshotGuardedRoute(method, path)) body = guardBody(body);
  const Json& requestId = field(body, "request_id");
  // Without a string request_id there is no telling a repeat from a new write, so each call is
  // sent on its own.
  if (!requestId.is_string()) {
    auto sending = sendWrite(self, method, path, body);
    Json result = co_await std::move(sending);
    co_return result;
  }
  // The same request_id against another server, pin, workspace, method or path is another write,
  // hence all of them in the key.
  const std::string key = self->base + "|" + orNull(self->fingerprint) + "|" + orNull(self->workspace) + "|" + method +
                          "|" + path + "|" + requestId.get<std::string>();
  const std::string digest = sha256Hex(writeJson(body));
  // Check and insert without a wait in between, so that callers arriving together meet.
  if (auto it = self->writes_.find(key); it != self->writes_.end()) {
    // Joining would hand this caller the answer to a different body, so a reused id with changed
    // content is refused while the first write is in flight.
    if (it->second.digest != digest) throw ApiException(kDuplicateRequest);
    auto joined = it->second.operation;
    auto waiting = joined->wait();
    Json result = co_await std::move(waiting);
    co_return result;
  }
  auto operation = std::make_shared<SharedOperation<Json>>(sendWrite(self, method, path, body));
  // The entry lasts only while the write runs. A call with the same request_id that comes after it
  // has ended finds nothing here and is sent again; recognising that repeat is left to whoever
  // answers.
  self->writes_[key] = Write{digest, operation};
  auto forget = [self, key, operation] {
    auto it = self->writes_.find(key);
    // Erases the entry only if it is still this write's own; one that a later write has put under
    // the same key must stay.
    if (it != self->writes_.end() && it->second.operation == operation) self->writes_.erase(it);
  };
  auto awaiting = awaitThenForget(operation, forget);
  Json result = co_await std::move(awaiting);
  co_return result;
}

Task<Json> KorvelApi::delete_(std::string path) { return deleteOn(shared_from_this(), std::move(path)); }

// Deletes carry no guard and are not joined: two equal calls send two requests.
Task<Json> KorvelApi::deleteOn(std::shared_ptr<KorvelApi> self, std::string path) {
  if (self->requestHook) {
    auto hook = self->requestHook;
    auto answering = hook("DELETE", path, std::nullopt, Json());
    Json result = co_await std::move(answering);
    co_return result;
  }
  if (self->handlesLocally(path)) {
    auto store = self->localStore;
    auto answering = store->request("DELETE", path, Json(), std::nullopt);
    Json result = co_await std::move(answering);
    co_return result;
  }
  auto exchange = self->request_("DELETE", path);
  HttpReply reply = co_await std::move(exchange);
  if (auto decoded = decodeReplyNow(reply)) co_return std::move(*decoded);
  auto decoding = self->decodeReply(std::move(reply));
  Json result = co_await std::move(decoding);
  co_return result;
}

Task<QByteArray> KorvelApi::bytes(std::string path) { return bytesOn(shared_from_this(), std::move(path)); }

Task<QByteArray> KorvelApi::bytesOn(std::shared_ptr<KorvelApi> self, std::string path) {
  // Only paths under "/assets/" go to the asset hook, and requestHook is not asked for bytes at
  // all. The local store comes next, then the network, whose body is returned undecoded.
  if (self->assetHook && startsWith(path, "/assets/")) {
    auto hook = self->assetHook;
    auto reading = hook(path);
    QByteArray result = co_await std::move(reading);
    co_return result;
  }
  if (self->handlesLocally(path)) {
    auto store = self->localStore;
    auto reading = store->bytes(path);
    QByteArray result = co_await std::move(reading);
    co_return result;
  }
  auto exchange = self->request_("GET", path);
  HttpReply reply = co_await std::move(exchange);
  QByteArray result = reply.body;
  co_return result;
}

Task<DigestedBytes> LocalImageStore::digestedBytes(std::string path) {
  auto reading = bytes(std::move(path));
  QByteArray read = co_await std::move(reading);
  auto hashing = korvelImageDigest(read);
  std::string digest = co_await std::move(hashing);
  co_return DigestedBytes{std::move(read), std::move(digest)};
}

Task<DigestedBytes> KorvelApi::digestedBytes(std::string path) {
  return digestedBytesOn(shared_from_this(), std::move(path));
}

Task<DigestedBytes> KorvelApi::digestedBytesOn(std::shared_ptr<KorvelApi> self, std::string path) {
  // The store is asked for bytes and digest together, unless the asset hook would serve the path.
  // The hook has to keep its precedence here, or this call and bytesOn could return different
  // images for one path.
  if (!(self->assetHook && startsWith(path, "/assets/")) && self->handlesLocally(path)) {
    auto store = self->localStore;
    auto reading = store->digestedBytes(std::move(path));
    co_return co_await std::move(reading);
  }
  auto reading = bytesOn(self, std::move(path));
  QByteArray read = co_await std::move(reading);
  auto hashing = korvelImageDigest(read);
  std::string digest = co_await std::move(hashing);
  co_return DigestedBytes{std::move(read), std::move(digest)};
}

Task<Json> KorvelApi::upload(std::string path, QByteArray bytes) {
  return uploadOn(shared_from_this(), std::move(path), std::move(bytes));
}

Task<Json> KorvelApi::uploadOn(std::shared_ptr<KorvelApi> self, std::string path, QByteArray bytes) {
  // Uploads ask no hook. The local store gets the raw bytes as the body of a PUT, where the
  // network path sends them labelled as PNG.
  if (self->handlesLocally(path)) {
    auto store = self->localStore;
    auto answering = store->request("PUT", path, bytes, std::nullopt);
    Json result = co_await std::move(answering);
    co_return result;
  }
  KorvelRequestOptions options;
  options.rawBody = bytes;
  options.rawMime = "image/png";
  // True only for a path that names its own content, where a second arrival changes nothing. It is
  // handed to the HTTP client; the retry in requestOn covers GET alone and does not look at it.
  options.replaySafe = contentAddressedAsset(path);
  auto exchange = self->request_("PUT", path, std::move(options));
  HttpReply reply = co_await std::move(exchange);
  if (auto decoded = decodeReplyNow(reply)) co_return std::move(*decoded);
  auto decoding = self->decodeReply(std::move(reply));
  Json result = co_await std::move(decoding);
  co_return result;
}

Task<QByteArray> KorvelApi::imageBytes(std::string path) { return imageBytesOn(shared_from_this(), std::move(path)); }

Task<QByteArray> KorvelApi::imageBytesOn(std::shared_ptr<KorvelApi> self, std::string path) {
  // Done before the key is made, so "assets/a.png" and "/assets/a.png" share one read.
  if (!startsWith(path, "/")) path = "/" + path;
  const auto key = std::make_pair(self->imageCacheScope(), path);
  auto& reads = imageReads();
  if (auto it = reads.find(key); it != reads.end()) {
    auto joined = it->second;
    auto waiting = joined->wait();
    QByteArray result = co_await std::move(waiting);
    co_return result;
  }
  // This joins reads in flight and is no cache: once the read ends its entry goes, and the next
  // call reads again. Callers that joined get the same bytes or the same failure.
  auto read = std::make_shared<SharedOperation<QByteArray>>(self->bytes(path));
  reads[key] = read;
  auto forget = [key, read] {
    auto& entries = imageReads();
    auto it = entries.find(key);
    if (it != entries.end() && it->second == read) entries.erase(it);
  };
  auto awaiting = awaitThenForget(read, forget);
  QByteArray result = co_await std::move(awaiting);
  co_return result;
}

Task<ViewingImage> KorvelApi::viewingBytes(std::string path) { return viewingBytesOn(shared_from_this(), std::move(path)); }

// Goes straight to the network, past the hooks and the local store. Its budget of 8 seconds
// replaces the one reckoned from the path, and a failed read is not repeated.
Task<ViewingImage> KorvelApi::viewingBytesOn(std::shared_ptr<KorvelApi> self, std::string path) {
  KorvelRequestOptions options;
  options.readBudget = std::chrono::seconds(8);
  options.recoverStoredRead = false;
  auto exchange = self->request_("GET", path, std::move(options));
  HttpReply reply = co_await std::move(exchange);
  // The match is exact, so a missing header or a type with parameters is refused too. A missing
  // digest header, in contrast, passes and leaves the digest empty.
  if (reply.header("content-type") != "image/webp") throw FormatException(kViewingFormat);
  ViewingImage image{reply.body, reply.header("x-view-sha256").value_or(std::string())};
  co_return image;
}

Task<QByteArray> KorvelApi::networkBytes(std::string path) { return networkBytesOn(shared_from_this(), std::move(path)); }

// Unlike bytesOn it asks neither the asset hook nor the local store, so the bytes come from the
// server even when this device could serve the path.
Task<QByteArray> KorvelApi::networkBytesOn(std::shared_ptr<KorvelApi> self, std::string path) {
  auto exchange = self->request_("GET", path);
  HttpReply reply = co_await std::move(exchange);
  QByteArray result = reply.body;
  co_return result;
}

Task<> KorvelApi::publishGridPreview(std::string path, QByteArray bytes) {
  return publishGridPreviewOn(shared_from_this(), std::move(path), std::move(bytes));
}

Task<> KorvelApi::publishGridPreviewOn(std::shared_ptr<KorvelApi> self, std::string path, QByteArray bytes) {
  KorvelRequestOptions options;
  options.rawBody = bytes;
  options.rawMime = "image/webp";
  auto exchange = self->request_("PUT", path, std::move(options));
  // The reply's body is of no interest, but a refusal still reaches the caller, because requestOn
  // throws for a status of 300 or more.
  co_await std::move(exchange);
}

Task<Json> KorvelApi::wireRequest(std::string method, std::string path, std::optional<Json> body,
                                  std::optional<KorvelQuery> query) {
  return wireRequestOn(shared_from_this(), std::move(method), std::move(path), std::move(body), std::move(query));
}

// The plain network call: no hook, no local store, no guard added and no joining by request_id.
// Callers that need these go through get, post or patch.
Task<Json> KorvelApi::wireRequestOn(std::shared_ptr<KorvelApi> self, std::string method, std::string path,
                                    std::optional<Json> body, std::optional<KorvelQuery> query) {
  KorvelRequestOptions options;
  options.body = std::move(body);
  options.query = std::move(query);
  auto exchange = self->request_(method, path, std::move(options));
  HttpReply reply = co_await std::move(exchange);
  if (auto decoded = decodeReplyNow(reply)) co_return std::move(*decoded);
  auto decoding = self->decodeReply(std::move(reply));
  Json result = co_await std::move(decoding);
  co_return result;
}

// ---- Image scope, addresses and headers ----

std::string KorvelApi::imageCacheScope() {
  std::string scopeText;
  if (korvelCloud()) {
    scopeText = "cloud|" + *workspace;
  } else if (handlesLocally("/assets/image-scope.png")) {
    if (workspace) scopeText = "local|" + *workspace;
    else if (auto identity = localStore->imageStoreIdentity()) scopeText = "local|" + *identity;
    else scopeText = "local|" + std::to_string(reinterpret_cast<std::uintptr_t>(localStore.get()));
  } else {
    // The token is part of the scope, so images read under one account are not shared with
    // another. Callers see the digest alone, which keeps the token out of their keys.
    scopeText = "remote|" + base + "|" + token + "|" + orNull(fingerprint) + "|" + orNull(workspace);
  }
  // Hashes again only when a field of the scope has changed. The text is never empty, so the first
  // call computes the digest before it is dereferenced below.
  if (scopeText != scopeText_) {
    scopeText_ = scopeText;
    scopeDigest_ = sha256Hex(scopeText);
  }
  return *scopeDigest_;
}

std::string KorvelApi::imageUrl(const std::string& pathOrAddress) const {
  if (startsWith(pathOrAddress, "http")) return pathOrAddress;
  // One separator between the base and the path, whether or not the path starts with "/".
  return base + "/" + (startsWith(pathOrAddress, "/") ? pathOrAddress.substr(1) : pathOrAddress);
}

std::map<std::string, std::string> KorvelApi::imageHeaders(const std::string& address) const {
  // A full address may lead to another host, so it gets no token.
  if (startsWith(address, "http")) return {};
  // The token never travels in clear text to another computer.
  const QUrl url(QString::fromStdString(base));
  const QHostAddress ip(url.host());
  const bool loopback = url.host() == QLatin1String("localhost") || (!ip.isNull() && ip.isLoopback());
  if (url.scheme() != QLatin1String("https") && !loopback) return {};
  return {{"Authorization", "Bearer " + token}};
}

std::map<std::string, std::string> KorvelApi::headers() const {
  return {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
}

// ---- Channels, cancelling and closing ----

std::shared_ptr<KorvelApi> KorvelApi::createControlChannel() const {
  // The channel has its own pool, writes and exchanges in flight, so closing it leaves this
  // client's alone. The local store is not handed on; the hooks are.
  auto channel = KorvelApi::create(KorvelApiOptions{base, token, fingerprint, diagnostics});
  channel->reachabilityHook = reachabilityHook;
  channel->workspace = workspace;
  channel->remoteWorkspace = remoteWorkspace;
  channel->requestHook = requestHook;
  channel->assetHook = assetHook;
  return channel;
}

void KorvelApi::cancelReadRequests(const std::set<std::string>& paths) {
  const auto snapshot = inFlight_;  // a completed signal may end its exchange, which unregisters
  for (const auto& [id, exchange] : snapshot) {
    // Compares with the path as the caller gave it, without a query passed apart: cancelling
    // "/projects" ends reads of it whatever their query.
    if (exchange.method != "GET" || !paths.contains(exchange.path)) continue;
    // Marked before the signal completes, because the exchange may go on at once and requestOn
    // looks for the mark before it repeats a read.
    cancelled_.insert(id);
    if (!exchange.signal.isCompleted()) exchange.signal.complete();
  }
}

// Ends the exchanges in flight and drops the pool, but the client stays usable: the next request
// builds a new pool in connection_.
void KorvelApi::close() {
  // Drop the pool first: an exchange ended by its signal may start the next one at once,
  // and that one belongs on a new pool.
  auto old = std::move(client_);
  client_.reset();
  clientKey_.reset();
  const auto snapshot = inFlight_;
  for (const auto& [id, exchange] : snapshot) {
    // The mark keeps requestOn from repeating a read that was closed on purpose.
    cancelled_.insert(id);
    if (!exchange.signal.isCompleted()) exchange.signal.complete();
  }
  if (old) old->close();
}

// ---- The exchange ----

std::shared_ptr<const detail::KorvelOrigin> KorvelApi::origin_() {
  // Parsed again only when the base has changed. A base that does not parse is remembered as null,
  // so its requests fail without another parse.
  if (parsedBase_ != base) {
    parsedOrigin_ = parseOrigin(base);
    parsedBase_ = base;
  }
  return parsedOrigin_;
}

const std::string& KorvelApi::authorization_() {
  // The header is rebuilt when the token changes, so callers may set the token at any time. The
  // reference holds until the next change; requestOn copies the text into its headers.
  if (bearerToken_ != token) {
    bearer_ = "Bearer " + token;
    bearerToken_ = token;
  }
  return bearer_;
}

std::shared_ptr<HttpClient> KorvelApi::connection_(const detail::KorvelOrigin& origin,
                                                   const std::optional<std::string>& pin) {
  // The key is origin.poolKey "|" pin; compared in place, built only for a new pool.
  const std::string_view pinText = pin ? std::string_view(*pin) : std::string_view("null");
  if (client_ && clientKey_) {
    const std::string_view key = *clientKey_;
    // The length is compared first, so the separator's index is in range and the two parts cannot
    // overlap. A pool key of 15 characters without a pin needs 15 + 1 + 4 = 20, the 4 for "null".
    if (key.size() == origin.poolKey.size() + 1 + pinText.size() && key.starts_with(origin.poolKey) &&
        key[origin.poolKey.size()] == '|' && key.ends_with(pinText)) {
      return client_;
    }
  }
  const std::string key = origin.poolKey + "|" + std::string(pinText);
  // A new server or pin ends every exchange registered on this client, not just its idle
  // connections. That is why requestOn asks for the connection before it registers its own
  // exchange.
  close();
  const std::string& host = origin.host;
  const int port = origin.port;
  HttpClientOptions options;
  options.fingerprint = pin;
  options.pinnedHost = host;
  options.pinnedPort = port;
  options.connectTimeout = std::chrono::seconds(8);
  options.idleTimeout = std::chrono::seconds(20);
  options.connectionsPerHost = 4;
  // With a pin the fingerprint decides which server is accepted, so an extra root is looked up
  // only without one.
  if (!pin) options.trustedRootPem = standInRootFor(origin.poolKey);
  client_ = HttpClient::create(std::move(options));
  clientKey_ = key;
  return client_;
}

std::string KorvelApi::unreachableText() const {
  if (korvelCloud()) return kCloudUnreachable;
  if (remoteWorkspace) return kNasUnreachable;
  return kUnreachable;
}

// Names the reads that requestOn may send a second time. A route missing here still works but gets
// no retry, and its socket failures are recorded as "request" instead of "saved_read".
bool KorvelApi::storedReadPath_(const std::string& path) {
  if (!startsWith(path, "/")) return false;
  for (unsigned char c : path) {
    // A path with its own query is thereby no stored read, and without "%" no encoded dot or slash
    // can slip past the segment check below.
    if (c <= 0x20 || c == '?' || c == '#' || c == '%' || c == '\\') return false;
  }
  if (!safeSegments(std::string_view(path).substr(1))) return false;
  static const std::set<std::string> kExact = {"/health", "/config", "/projects", "/caption/settings", "/network/catalog",
                                               "/network/changes", "/network/completions", "/network/edit-journal",
                                               "/network/deletions"};
  if (kExact.contains(path)) return true;
  if (startsWith(path, "/assets/")) return true;
  const std::string_view p(path);
  if (p.starts_with("/projects/")) {
    // 10 is the length of "/projects/", as 16 below is that of "/overlays/tasks/". For
    // "/projects/p1/overlays/tasks/t7" the rest has its slash at 2, the id is "p1", the tail
    // starts at that slash and the task is "t7".
    const auto rest = p.substr(10);
    if (idSegment(rest, false)) return true;
    // /projects/<id>/overlays/tasks/<task>
    const auto slash = rest.find('/');
    if (slash != std::string_view::npos && idSegment(rest.substr(0, slash), true)) {
      const auto tail = rest.substr(slash);
      if (tail.starts_with("/overlays/tasks/") && idSegment(tail.substr(16), true)) return true;
    }
  }
  for (std::string_view prefix : {"/network/projects/", "/network/products/", "/network/assets/"}) {
    if (p.starts_with(prefix) && idSegment(p.substr(prefix.size()), false)) return true;
  }
  return false;
}

// Gives the diagnostics a label without ids: "/network/projects/p1" becomes "network.projects" and
// "/network/edit-journal/ack" becomes "network.edit-journal". The slash added to each entry keeps
// "/healthz" from passing as "/health"; it ends up as "other".
std::string KorvelApi::transportPhase_(const std::string& path) {
  static const std::vector<std::string> kPhases = {"/health", "/config", "/network/catalog", "/network/changes",
                                                   "/network/completions", "/network/edit-journal", "/network/deletions",
                                                   "/network/ack", "/network/projects", "/network/products",
                                                   "/network/assets"};
  for (const auto& entry : kPhases) {
    if (path == entry || startsWith(path, entry + "/")) {
      std::string phase = entry.substr(1);
      std::replace(phase.begin(), phase.end(), '/', '.');
      return phase;
    }
  }
  if (startsWith(path, "/assets/")) return "asset";
  if (path == "/projects" || startsWith(path, "/projects/")) return "project";
  return "other";
}

Task<Json> KorvelApi::decodeReply(HttpReply reply) { return decodeReplyOn(std::move(reply)); }

// Takes the reply by value, so its body lives in the coroutine's frame while the decoding is
// awaited. Failures other than the two caught below pass through unchanged.
Task<Json> KorvelApi::decodeReplyOn(HttpReply reply) {
  std::optional<QString> contentType;
  if (auto header = reply.header("content-type")) contentType = QString::fromStdString(*header);
  const char* malformed = nullptr;
  Json result;
  try {
    auto decoding = decodeKorvelHttpJson(reply.body, contentType);
    result = co_await std::move(decoding);
  } catch (const JsonTooDeepError&) {
    malformed = kTooDeepReply;
  } catch (const FormatException&) {
    malformed = kIncompleteReply;
  }
  if (malformed) throw ApiException(malformed);
  co_return result;
}

Task<HttpReply> KorvelApi::request_(std::string method, std::string path, KorvelRequestOptions options) {
  return requestOn(shared_from_this(), std::move(method), std::move(path), std::move(options));
}

// Returns a reply only for a status below 300; anything else ends in an exception, redirects
// included. A stored read may call this a second time from inside itself, with options that bring
// the connection, the parent's signal and the parent's scope check.
Task<HttpReply> KorvelApi::requestOn(std::shared_ptr<KorvelApi> self, std::string method, std::string path,
                                     KorvelRequestOptions options) {
  // 1. Reachability.
  if (self->reachabilityHook) {
    auto hook = self->reachabilityHook;
    auto asking = hook(self->base);
    const bool reachable = co_await std::move(asking);
    if (!reachable) throw ApiException(kNotOnNetwork);
  }
  // 2. Address. A reserved ".invalid" name (the demo's pseudo-host) is never resolved, so
  // nothing held for it, the demo's token included, leaves the process.
  const Address address = parseAddress(self->origin_(), path, options.query);
  const Origin& origin = *address.origin;
  // Reported as a socket failure, as if the connection had been tried, so callers need no separate
  // case for it.
  if (origin.reserved) {
    throw ApiException(self->unreachableText(),
                       {.statusCode = std::nullopt, .transportFailure = KorvelTransportFailure::socket});
  }
  // 3. Retry guards.
  if ((options.parentRead && self->cancelled_.contains(options.parentRead->id())) ||
      (options.readScopeUnchanged && !options.readScopeUnchanged())) {
    // These guards matter to the second pass: the first read may have been cancelled, or the
    // client pointed elsewhere, while the reachability hook was awaited.
    throw ApiException(kReadCanceled);
  }
  // 4. Scope snapshot.
  std::function<bool()> scopeUnchanged = options.readScopeUnchanged;
  // The first pass takes the snapshot and the second is given the same check, so a repeat is
  // measured against the scope the read began with.
  if (!scopeUnchanged) {
    // Held weakly, so the check does not keep the client alive; a client that is gone counts as
    // changed.
    std::weak_ptr<KorvelApi> weak = self;
    scopeUnchanged = [weak, snapshot = self->scope()] {
      auto api = weak.lock();
      return api && api->scope() == snapshot;
    };
  }
  // 5. Pinning, and no token in clear text to another computer.
  if (self->fingerprint && origin.scheme != "https") throw ApiException(kRequiresHttps);
  // With a token set, plain http passes for a loopback host alone: "localhost" goes on to the
  // listener check, another computer's name throws here. Without a token plain http is allowed.
  if (!self->token.empty() && origin.scheme == "http" && !origin.loopback) throw ApiException(kClearTextToken);
  // Any user of this computer may listen on a loopback port: the token in clear text goes only to
  // a listener of this user's. The client checks each new connection once, after it is made (a
  // kept connection's peer is whoever accepted it), and drops one that fails.
  const bool ownListenerOnly = !self->token.empty() && origin.scheme == "http" && origin.loopback;
  // 6. Connection.
  const std::optional<std::string> pin = self->fingerprint;
  // The second pass brings its own connection and so leaves client_ and the other exchanges on it
  // untouched.
  auto client = options.readConnection ? options.readConnection
                                       : self->connection_(origin, pin);
  // 7. Registration, undone when the exchange ends, whichever way.
  CancelSignal signal;
  // Must follow connection_, whose close() completes the signal of each registered exchange:
  // registered earlier, this one would cancel itself whenever a new pool is made. The entry stays
  // through the retry as well.
  self->inFlight_.emplace(signal.id(), InFlight{signal, method, path});
  struct Unregister {
    // A plain pointer is enough: the coroutine's parameter self is destroyed after its local
    // variables, so the client outlives this guard.
    KorvelApi* api;
    std::uint64_t id;
    ~Unregister() {
      api->inFlight_.erase(id);
      api->cancelled_.erase(id);
    }
  } unregister{self.get(), signal.id()};

  // 8. Request.
  HttpRequest request;
  request.method = method;
  request.url = address.url;
  request.ownListenerOnly = ownListenerOnly;
  request.replaySafe = options.replaySafe;
  request.headers.reserve(2);
  request.headers.emplace_back("Authorization", self->authorization_());
  // Raw bytes win if both kinds of body are set.
  if (options.rawBody) {
    request.headers.emplace_back("Content-Type", options.rawMime);
    request.body = *options.rawBody;
  } else if (options.body) {
    request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    request.body = QByteArray::fromStdString(writeJson(*options.body));
  } else {
    request.headers.emplace_back("Content-Type", "application/json");
  }
  // 9, 10. Budgets and the size limit.
  const Duration headerBudget =
      options.readBudget ? *options.readBudget
                         : korvelHeaderBudget(path, options.rawBody ? std::int64_t(options.rawBody->size()) : 0);
  // The limit on the reply's size follows from the path, so a caller cannot widen it through the
  // options.
  const std::int64_t limit = korvelSizeLimit(path);

  // 11. Send and read.
  std::optional<HttpReply> reply;
  std::exception_ptr failure;
  try {
    KorvelSending sending(client, std::move(request), signal, options.readBudget, headerBudget, limit);
    const KorvelSending::Outcome outcome = sending.outcome();
    reply = co_await outcome;
  } catch (...) {
    // Kept for later because a coroutine may not await inside a catch block, and the mapping below
    // may have to await the repeated read.
    failure = std::current_exception();
  }

  // 12. Status.
  if (reply) {
    const int status = reply->statusCode;
    if (status < 300) {
      HttpReply result = std::move(*reply);
      co_return result;
    }
    // The fallback sentence. A 404 whose JSON detail is "No such project" shows that text; one
    // with an HTML page, or a detail that is empty once cleaned, shows "Backend returned HTTP
    // 404."
    std::string message = "Backend returned HTTP " + std::to_string(status) + ".";
    try {
      std::optional<QString> contentType;
      if (auto header = reply->header("content-type")) contentType = QString::fromStdString(*header);
      auto decoding = decodeKorvelHttpJson(reply->body, contentType);
      const Json decoded = co_await std::move(decoding);
      const Json& detail = field(decoded, "detail");
      if (detail.is_string()) {
        std::string readable = shownServerText(detail.get<std::string>());
        if (!readable.empty()) message = std::move(readable);
      } else if (detail.is_array()) {
        message = kInvalidValues;
      }
    } catch (...) {
      // no body, not JSON, not a map: the status sentence stays
    }
    // With a status and no transport failure callers can tell that a server answered, in contrast
    // to the failures below.
    throw ApiException(message, {.statusCode = status, .transportFailure = std::nullopt});
  }

  // Failure mapping.
  std::optional<HttpError> error;
  try {
    // Thrown again just to sort it by type. An exception that is no HttpError leaves the coroutine
    // here, so error is set from the next step on.
    std::rethrow_exception(failure);
  } catch (const HttpError& e) {
    error = e;
  }  // anything else passes unchanged
  // Comes before the switch, which would otherwise record it and report the back end as
  // unreachable.
  if (error->kind() == HttpError::Kind::client && std::string_view(error->what()) == kForeignListenerRefused)
    throw ApiException(kForeignListener);
  const Json methodField = method;
  const std::string phase = transportPhase_(path);
  auto record = [&](const char* name, Json fields) {
    if (self->diagnostics) self->diagnostics->record(name, fields);
  };

  // Timeouts, malformed or oversized replies and TLS failures throw inside the switch. Socket,
  // client and aborted errors break out of it, so they alone reach the retry decision.
  bool retry = false;
  std::optional<KorvelTransportFailure> transportFailure;
  std::string message;
  switch (error->kind()) {
    case HttpError::Kind::timeout:
      throw KorvelTimeoutException(startsWith(path, "/network/") ? kSyncTimeout : kTimeout);
    case HttpError::Kind::format:
      throw ApiException(std::string(kIncompleteOrLarge) + error->what());
    case HttpError::Kind::socket: {
      const int code = error->osError();
      record("transport.socket", {{"method", methodField},
                                  {"phase", phase},
                                  {"reason", "errno_" + std::to_string(code)},
                                  {"kind", storedReadPath_(path) ? "saved_read" : "request"}});
      retry = true;
      // A reset connection has another error number on each platform, 54 on macOS, 104 on Linux
      // and 10054 on Windows; the text is the fallback when the number does not tell.
      const bool reset = code == 54 || code == 104 || code == 10054 ||
                         std::string_view(error->what()).find("Connection reset by peer") != std::string_view::npos;
      transportFailure = reset ? KorvelTransportFailure::reset : KorvelTransportFailure::socket;
      message = self->unreachableText();
      break;
    }
    case HttpError::Kind::tls:
      record("transport.tls", {{"method", methodField}, {"phase", phase}, {"reason", "handshake"}});
      throw ApiException(self->korvelCloud() ? kCloudTls : kTls, {.statusCode = std::nullopt, .transportFailure = KorvelTransportFailure::tls});
    case HttpError::Kind::client:
    case HttpError::Kind::aborted: {
      const std::string reason = clientReason(*error);
      record("transport.client", {{"method", methodField},
                                  {"phase", phase},
                                  {"reason", reason},
                                  {"kind", options.recoverStoredRead ? "initial" : "recovery"}});
      // Of the client errors, a connection closed before the header qualifies, as a kept
      // connection does when the server has dropped it. One closed in the middle of the body does
      // not.
      retry = reason == "closed_header";
      transportFailure = failureOfReason(reason);
      message = self->unreachableText();
      break;
    }
  }

  // Stored-read retry: once, on a fresh pool, while nothing cancelled it or moved the client.
  retry = retry && options.recoverStoredRead && method == "GET" && storedReadPath_(path) &&
          !self->cancelled_.contains(signal.id()) && scopeUnchanged();
  // A socket failure on GET "/projects/p1" goes on to the repeat; the same failure on a POST, on a
  // path storedReadPath_ does not know, or after a cancel throws here with its cause.
  if (!retry) throw ApiException(message, {.statusCode = std::nullopt, .transportFailure = transportFailure});

  // Used for its separate pool alone: the repeat runs on self, so its exchange is registered with
  // this client and can be cancelled there.
  auto channel = self->createControlChannel();
  KorvelRequestOptions again;
  again.query = options.query;
  again.readConnection = channel->connection_(origin, pin);
  // Limits the recovery to one repeat; a failure of the second pass goes to the caller.
  again.recoverStoredRead = false;
  // Catches a cancel of the first read that comes before the second has registered a signal of its
  // own.
  again.parentRead = signal;
  again.readScopeUnchanged = scopeUnchanged;
  std::optional<HttpReply> repeated;
  std::exception_ptr repeatFailure;
  try {
    auto repeating = requestOn(self, method, path, std::move(again));
    repeated = co_await std::move(repeating);
  } catch (...) {
    repeatFailure = std::current_exception();
  }
  // Runs whether the repeat succeeded or failed, hence the exception held back until the next
  // step; the reply is already complete in memory.
  channel->close();
  if (repeatFailure) std::rethrow_exception(repeatFailure);
  HttpReply result = std::move(*repeated);
  co_return result;
}

}  // namespace korvel
