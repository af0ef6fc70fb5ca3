/*
 * Keeps the signed-in account's identity, sends its calls to the account server and stores its
 * token in the keychain. A request takes a stamp of the identity when it starts and checks it
 * again after each wait whose result it returns, so a reply meant for one account is not handed to
 * the next. Signing out clears memory first, then the preference scope, then the keychain.
 * Keychain work started here passes through one queue with a time limit. Coroutines hold the
 * session by QPointer, because it can be destroyed while they wait.
 */
#include "cloud/cloud_session.h"

#include "base/account_server_stand_in.h"

#include "base/api_exception.h"
#include "base/server_text.h"
#include "base/build_settings.h"
#include "base/completer.h"
#include "base/platform/platform_plugins.h"
#include "base/platform/preference_store.h"
#include "base/platform/secure_store.h"
#include "base/shared_operation.h"
#include "base/text_units.h"
#include "base/wait_at_most.h"
#include "cloud/preference_scope.h"
#include "cloud/timed_exchange.h"
#include "runtime/json_codecs.h"

#include <QRandomGenerator>

#include <array>

namespace korvel {

namespace {

// Account replies are small records; anything near this is not one.
constexpr std::int64_t kAccountReplyLimit = 16 * 1024 * 1024;
// A server "detail" is shown only when it is shorter than this, in UTF-16 units.
constexpr std::size_t kDetailLimit = 240;

// Stays empty until instance() or resetInstance() fills it, and can be emptied again by
// releaseInstance().
std::unique_ptr<CloudSession>& instanceSlot() {
  static std::unique_ptr<CloudSession> session;
  return session;
}

// Kept outside the session object, so the listener survives resetInstance() and releaseInstance().
std::function<void()>& beforeAccountSwitchListener() {
  static std::function<void()> listener;
  return listener;
}

std::optional<QString> asQString(const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  return qtext(*id);
}

Task<> completed() { co_return; }

ApiException::Options withStatus(int status) {
  ApiException::Options options;
  options.statusCode = status;
  return options;
}

// One account call on the wire, within the account's limits.
Task<HttpReply> exchange(std::shared_ptr<HttpClient> client, HttpRequest request) {
  return timedExchange(std::move(client), std::move(request),
                       TimedExchangeLimits{.time = kAccountRequestLimit,
                                           .bodyBytes = kAccountReplyLimit,
                                           .timeout = [] {
                                             // Built only when the limit is reached, so that
                                             // callers see the account's own timeout message.
                                             return std::make_exception_ptr(KorvelTimeoutException(kAccountTimeoutMessage));
                                           },
                                           .overflowText = "The account reply exceeds its size limit."});
}

std::optional<QString> contentTypeOf(const HttpReply& reply) {
  if (auto type = reply.header("content-type")) return QString::fromStdString(*type);
  return std::nullopt;
}

// The server's own sentence for a failed call, when it gave a short one.
Task<std::optional<std::string>> usableDetail(QByteArray body, std::optional<QString> contentType) {
  try {
    Json decoded = co_await decodeKorvelHttpJson(std::move(body), std::move(contentType));
    const Json& detail = field(decoded, "detail");
    if (detail.is_string()) {
      std::string readable = readableServerText(detail.get_ref<const std::string&>());
      // An empty text or one of 240 units or more counts as no detail, and the caller falls back
      // to a general message. 239 units still pass.
      if (!readable.empty() && utf16Length(readable) < kDetailLimit) co_return readable;
    }
  } catch (...) {
    // An undecodable body has no detail.
  }
  co_return std::nullopt;
}

// The store without an account: the migration flag and the verified-account cache have to be
// reachable when nobody is signed in.
std::shared_ptr<PreferenceStore> plainPreferences() { return korvelPreferencesForAccount(std::nullopt); }

Task<> deleteAccountCacheNow() {
  std::shared_ptr<PreferenceStore> store = plainPreferences();
  const QString key = QString::fromLatin1(kVerifiedAccountPreference);
  co_await store->remove(key);
}

// Removes the saved session: the flag says the item now lives under the session's service,
// and both the item and the verified-account cache go.
Task<> removeSavedSessionNow() {
  std::shared_ptr<PreferenceStore> store = plainPreferences();
  const QString flag = QString::fromLatin1(kAccountItemMigratedPreference);
  // The steps run in order and an exception skips the rest, so the cache is removed only once the
  // keychain item is gone.
  co_await store->setBool(flag, true);
  std::shared_ptr<SecureStore> keychain = CloudSession::keychain();
  const QString service = QString::fromLatin1(kAccountKeychainService);
  const QString item = QString::fromLatin1(kSessionKeychainItem);
  co_await keychain->remove(service, item);
  co_await deleteAccountCacheNow();
}

// The saved session's token, or null.
Task<Json> readSavedSessionNow() {
  std::shared_ptr<SecureStore> keychain = CloudSession::keychain();
  const QString service = QString::fromLatin1(kAccountKeychainService);
  const QString item = QString::fromLatin1(kSessionKeychainItem);
  std::optional<QByteArray> value = co_await keychain->read(service, item, SecureReadOptions{});
  // A missing item becomes a JSON null, while an item with no bytes becomes an empty string.
  // readSavedSessionItem() relies on this difference.
  co_return value ? Json(value->toStdString()) : Json();
}

// Saves a token as the session's own sign-in saves it: the item is marked as kept under the
// session's service, and a verified-account cache of an older token goes.
Task<> writeSavedSessionNow(std::string token) {
  std::shared_ptr<PreferenceStore> store = plainPreferences();
  const QString flag = QString::fromLatin1(kAccountItemMigratedPreference);
  co_await store->setBool(flag, true);
  std::shared_ptr<SecureStore> keychain = CloudSession::keychain();
  const QString service = QString::fromLatin1(kAccountKeychainService);
  const QString item = QString::fromLatin1(kSessionKeychainItem);
  const QByteArray secret = QByteArray::fromStdString(token);
  co_await keychain->write(service, item, secret);
  // Last on purpose: the cache is dropped only after the new token has been stored.
  co_await deleteAccountCacheNow();
}

}  // namespace

CloudSession& CloudSession::instance() {
  auto& slot = instanceSlot();
  if (!slot) slot = std::make_unique<CloudSession>(shippedOptions());
  return *slot;
}

CloudSession& CloudSession::resetInstance(CloudSessionOptions options) {
  auto& slot = instanceSlot();
  // The new session is built before the old one is destroyed. References obtained earlier from
  // instance() end with the old session.
  slot = std::make_unique<CloudSession>(std::move(options));
  return *slot;
}

void CloudSession::releaseInstance() { instanceSlot().reset(); }

CloudSessionOptions CloudSession::shippedOptions() {
  if (const auto& standIn = accountServerStandIn()) {
    HttpClientOptions options;
    // The client that trusts this root is paired with the matching origin, so the extra trust does
    // not extend to the regular account host.
    options.trustedRootPem = standIn->rootPem;
    return {standIn->origin, HttpClient::create(std::move(options))};
  }
  return {std::string("https://") + kAccountWebHost, HttpClient::create()};
}

void CloudSession::setBeforeAccountSwitch(std::function<void()> listener) {
  beforeAccountSwitchListener() = std::move(listener);
}

// A missing client is replaced with a default one, so client_ is set from here on.
CloudSession::CloudSession(CloudSessionOptions options)
    : origin_(std::move(options.origin)), client_(options.client ? std::move(options.client) : HttpClient::create()) {}

CloudSession::~CloudSession() {
  // Calls still on the wire end (later, on the event loop) instead of waiting forever.
  if (client_) client_->close();
}

std::shared_ptr<SecureStore> CloudSession::keychain() { return PlatformPlugins::instance().secureStore(); }

// Marks the calls that establish an identity. requestOn() lets them through in the demo, sends
// them without a token, and does not sign anyone out when they get a 401.
bool CloudSession::isSignInPath(std::string_view path) {
  return path.starts_with("/api/account/native/passkey/") || path.starts_with("/api/account/native/authorize/") ||
         path == "/api/account/link-device" || path == "/api/account/password/login" ||
         path == "/api/account/password/register";
}

HttpHeaders CloudSession::headers() const {
  HttpHeaders h;
  if (token_) h.emplace_back("Authorization", "Bearer " + *token_);
  h.emplace_back("Content-Type", "application/json");
  h.emplace_back("X-Korvel-Client", "native");
  return h;
}

// Makes a random version 4 UUID in lowercase: 32 hex digits and 4 dashes, 36 characters.
std::string CloudSession::requestId() {
  std::array<quint32, 4> words{};
  QRandomGenerator::system()->fillRange(words.data(), words.size());
  std::array<unsigned char, 16> bytes{};
  // Cuts each 32-bit word into four bytes, lowest first. Byte 5, for example, is bits 8 to 15 of
  // words[1].
  for (std::size_t i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>(words[i / 4] >> (8 * (i % 4)));
  // The high half of byte 6 holds the version and the top two bits of byte 8 the variant. A random
  // 0xAB becomes 0x4B in byte 6, and 0xFF becomes 0xBF in byte 8.
  bytes[6] = (bytes[6] & 0x0F) | 0x40;
  bytes[8] = (bytes[8] & 0x3F) | 0x80;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the groups 8-4-4-4-12.
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += kHex[bytes[i] >> 4];
    id += kHex[bytes[i] & 0x0F];
  }
  return id;
}

void CloudSession::requireCurrent_(const SessionStamp& stamp) const {
  if (!current_(stamp)) throw ApiException(kAccountChangedMessage, withStatus(409));
}

Task<Json> CloudSession::request(std::string path, std::optional<Json> body) {
  return requestOn(QPointer<CloudSession>(this), std::move(path), std::move(body));
}

Task<Json> CloudSession::requestOn(QPointer<CloudSession> self, std::string path, std::optional<Json> body) {
  // Taken before the first wait, so it describes the identity whose token the request carries.
  const SessionStamp stamp = self->stamp();
  const bool signIn = isSignInPath(path);
  // The demo's placeholder token must never reach the account server. Sign-in calls carry no
  // token, and a real sign-in is how the demo ends.
  if (self->demo_ && !signIn) throw ApiException(kDemoOfflineMessage);

  HttpRequest request;
  request.method = body ? "POST" : "GET";
  // Joined without a separator, so the path has to start with a slash and the origin must not end
  // with one.
  request.url = self->origin_ + path;
  for (auto& [key, value] : self->headers()) {
    if (key == "Authorization" && signIn) continue;
    // Only a POST names the charset; a GET keeps the plain type from headers().
    if (key == "Content-Type" && body) value = "application/json; charset=utf-8";
    request.headers.emplace_back(key, value);
  }
  if (body) request.body = QByteArray::fromStdString(body->dump());

  HttpReply reply = co_await exchange(self->client_, std::move(request));
  // The session may have been destroyed during the wait. That is reported as 409, the same as a
  // switch to another account.
  if (!self) throw ApiException(kAccountChangedMessage, withStatus(409));
  // Comes before the status is looked at, so a 401 that answers an older identity ends as 409 and
  // never reaches invalidate_().
  self->requireCurrent_(stamp);

  const int status = reply.statusCode;
  // A 401 normally means the token is no longer accepted. For passkey enrollment it does not end
  // the session, and falls through to the general failure handling below.
  if (status == 401 && !path.starts_with("/api/account/passkey/enroll/")) {
    if (!signIn) {
      try {
        // The session can go away during this wait too, so nothing after it on this path uses
        // self.
        co_await self->invalidate_(stamp);
      } catch (...) {
        // The identity is gone from memory; the call still reports that a sign-in is needed.
      }
    }
    throw ApiException(path == "/api/account/link-device" ? kLinkCodeRejectedMessage : kSignInToContinueMessage,
                       withStatus(401));
  }
  if (status < 200 || status > 299) {
    const std::optional<QString> type = contentTypeOf(reply);
    std::optional<std::string> detail = co_await usableDetail(reply.body, type);
    // The server's sentence wins for any status. Without one, 429 gives the too-many-attempts text
    // and a 500 the general failure text.
    std::string message = detail ? *detail : status == 429 ? kTooManyAttemptsMessage : kServerFailedMessage;
    throw ApiException(std::move(message), withStatus(status));
  }
  const std::optional<QString> type = contentTypeOf(reply);
  Json decoded = co_await decodeKorvelHttpJson(reply.body, type);
  // Decoding waits as well, so the identity is checked a second time before the data is handed
  // out.
  if (!self) throw ApiException(kAccountChangedMessage, withStatus(409));
  self->requireCurrent_(stamp);
  // Callers look up fields by name, so valid JSON of another kind, such as an array, is refused
  // here.
  if (!decoded.is_object()) throw ApiException(kInvalidAccountResponseMessage);
  co_return decoded;
}

void CloudSession::beforeScopeMove(const std::optional<std::string>& next) {
  // No call when the scope stays the same, for example when a session that has no account is
  // cleared again.
  if (KorvelPreferenceScope::accountId() == asQString(next)) return;
  if (auto& listener = beforeAccountSwitchListener()) listener();
}

void CloudSession::clearIdentity_() {
  savedSessionRead_.reset();
  // Moves on with every clearing, even when the same account signs in afterwards, so calls begun
  // before it can be told from later ones.
  ++generation_;
  demo_ = false;
  name_.reset();
  accountId_.reset();
  token_.reset();
  credits_ = 0;
  application_ = Json::object();
  online_ = false;
  config_ = Json::object();
  peers_ = Json::array();
  refreshInFlight_.reset();
  syncInFlight_.reset();
  syncAgain_.clear();
  lastRefresh_.reset();
  // Has to run before the scope is cleared: the listener still finds the old account in
  // KorvelPreferenceScope, although the session's own fields are already empty.
  beforeScopeMove(std::nullopt);
  KorvelPreferenceScope::clear();
  accountIdChanges_.set(std::nullopt);
  // Last, so that whoever reads the session on this signal sees token, scope and account id all
  // cleared.
  notify();
}

Task<> CloudSession::invalidate_(SessionStamp stamp) {
  // A late 401 of an older identity never signs out a newer one.
  if (!current_(stamp)) return completed();
  // This is a plain function, not a coroutine, so the identity is gone by the time it returns. The
  // returned task covers only the removal from storage.
  clearIdentity_();
  std::function<Task<>()> action = [] { return removeSavedSessionNow(); };
  return secure_(std::move(action));
}

Task<> CloudSession::deleteAccountCache_() { return deleteAccountCacheNow(); }

Task<std::optional<std::string>> CloudSession::readSavedSessionItem() {
  std::function<Task<Json>()> read = [] { return readSavedSessionNow(); };
  Task<Json> queued = secure_(std::move(read));
  Json value = co_await std::move(queued);
  // Null means that no item was saved. An empty saved token is still returned as an empty string.
  if (!value.is_string()) co_return std::nullopt;
  co_return value.get<std::string>();
}

Task<> CloudSession::writeSavedSessionItem(std::string token) {
  // The token is copied into the coroutine's own parameter, so it stays valid even if this lambda
  // is destroyed first.
  std::function<Task<>()> write = [token] { return writeSavedSessionNow(token); };
  return secure_(std::move(write));
}

Task<> CloudSession::deleteSavedSessionItem() {
  std::function<Task<>()> action = [] { return removeSavedSessionNow(); };
  return secure_(std::move(action));
}

// The stamp is taken at the call, so the sign-out applies to the identity of that moment and not
// to one that signs in later.
Task<> CloudSession::logout() { return logoutOn(QPointer<CloudSession>(this), stamp()); }

Task<> CloudSession::logoutOn(QPointer<CloudSession> self, SessionStamp stamp) {
  if (self->demo_) {
    // The demo holds a placeholder token, so there is no server to tell, and the saved keychain
    // item is left alone.
    self->clearIdentity_();
    co_return;
  }
  // The call is on its way with the current token before the identity is cleared.
  Task<Json> call = self->request("/api/account/logout", Json::object());
  std::exception_ptr removal;
  try {
    co_await self->invalidate_(stamp);
  } catch (...) {
    // Held back so that the server call is still awaited; the error is thrown again at the end.
    removal = std::current_exception();
  }
  try {
    // The identity has been cleared by now, so this call may itself end with the account-changed
    // error. That is swallowed like a network failure.
    co_await std::move(call);
  } catch (...) {
    // The server's answer to a sign-out changes nothing here.
  }
  // A token that could not be removed from the keychain is the one failure of a sign-out the
  // caller hears about.
  if (removal) std::rethrow_exception(removal);
}

Task<Json> CloudSession::enqueueSecure_(std::function<Task<Json>()> action) {
  return keychainQueue_.run<Json>(std::move(action));
}

Task<> CloudSession::enqueueSecure_(std::function<Task<>()> action) { return keychainQueue_.run<void>(std::move(action)); }

Task<Json> CloudSession::secure_(std::function<Task<Json>()> action) {
  // The limit covers the whole queued task, so time spent waiting behind earlier keychain work
  // counts as well.
  return waitAtMost(enqueueSecure_(std::move(action)), kKeychainWaitLimit, "The keychain did not answer in time.");
}

Task<> CloudSession::secure_(std::function<Task<>()> action) {
  return waitAtMost(enqueueSecure_(std::move(action)), kKeychainWaitLimit, "The keychain did not answer in time.");
}

}  // namespace korvel
