// The session's account operations: restore with the keychain and the verified-account
// cache, the sign-in ways, the demo, and the account refresh.
#include "cloud/cloud_session.h"

#include "base/api_exception.h"
#include "base/korvel_regex.h"
#include "base/named_channel.h"
#include "base/platform/preference_store.h"
#include "base/platform/secure_store.h"
#include "base/shared_operation.h"
#include "base/text_units.h"
#include "base/wait_at_most.h"
#include "cloud/preference_scope.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>

#include <array>

namespace korvel {

namespace {

// The cache tag's fixed label: 30 ASCII characters, never changed between versions.
constexpr std::string_view kCacheTagLabel = "korvel-verified-account-cache1";
static_assert(kCacheTagLabel.size() == 30);

// A cached account is trusted offline for less than 29 days after the server confirmed it.
constexpr std::int64_t kCacheLifetimeMs = 2'505'600'000;
constexpr Duration kRefreshSpacing = std::chrono::seconds(5);
constexpr std::size_t kShortestToken = 24;

constexpr const char* kTermsVersion = "2026-12-13.2";
constexpr const char* kDemoToken = "exhibit-sample-keys";
constexpr const char* kDemoAccountId = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

const char* const kUnverifiedIdentity = "The account identity could not be verified.";
const char* const kChangedIdentity = "Reopen Korvel to verify the changed account identity.";
const char* const kSignInUnconfirmed = "Account sign-in could not be confirmed.";
const char* const kBadLinkCode = "Enter the 32-character code from your Korvel account in the browser.";

std::string sha256Hex(const std::string& text) {
  return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toHex().toStdString();
}

std::string cacheTag(const std::string& token, const std::string& record) {
  QMessageAuthenticationCode mac(QCryptographicHash::Sha256, QByteArray::fromStdString(token));
  mac.addData(QByteArray::fromStdString(std::string(kCacheTagLabel) + ":" + record));
  return mac.result().toHex().toStdString();
}

std::shared_ptr<PreferenceStore> plainStore() { return korvelPreferencesForAccount(std::nullopt); }

const QString& flagKey() {
  static const QString key = QString::fromLatin1(kAccountItemMigratedPreference);
  return key;
}

Task<> completedTask() { co_return; }

ApiException::Options status(int code) {
  ApiException::Options options;
  options.statusCode = code;
  return options;
}

// Writes the verified-account cache, in the keychain queue, only while the stamp is current.
Task<> writeCacheIfCurrent(QPointer<CloudSession> self, SessionStamp stamp, std::string token, std::string record) {
  if (!self || self->stamp() != stamp) co_return;
  const QString key = QString::fromLatin1(kVerifiedAccountPreference);
  const Json cache = {{"record", record}, {"tag", cacheTag(token, record)}};
  std::shared_ptr<PreferenceStore> store = plainStore();
  const QString text = qtext(cache.dump());
  co_await store->setString(key, text);
}

Task<Json> readCacheRecord(std::string token) {
  co_await completedTask();
  // Read through the keychain queue, as every access of the saved session is.
  const QString key = QString::fromLatin1(kVerifiedAccountPreference);
  std::optional<QString> text = plainStore()->getString(key);
  if (!text) co_return Json();
  std::optional<Json> cache = parseJson(utf8(*text));
  if (!cache || !cache->is_object()) co_return Json();
  const Json& record = field(*cache, "record");
  const Json& tag = field(*cache, "tag");
  if (!record.is_string() || !tag.is_string()) co_return Json();
  if (tag.get<std::string>() != cacheTag(token, record.get<std::string>())) co_return Json();
  co_return record;
}

// The older keychain's verified-account record, read without a prompt, seeds the cache when
// the server cannot be reached. Any failure ends it quietly.
Task<Json> readOlderRecord() {
  std::shared_ptr<SecureStore> keychain = CloudSession::keychain();
  const std::optional<QString> older = keychain->olderService();
  if (!older) co_return Json();
  SecureReadOptions options;
  options.allowPrompt = false;
  const QString item = QStringLiteral("korvel_cloud_verified_account_v2");
  std::optional<QByteArray> value = co_await keychain->read(*older, item, options);
  if (!value) co_return Json();
  co_return Json(value->toStdString());
}

}  // namespace

Task<> CloudSession::applyOlderRecord(QPointer<CloudSession> self, std::string token, SessionStamp stamp) {
  try {
    std::function<Task<Json>()> read = [] { return readOlderRecord(); };
    Json record = co_await self->secure_(std::move(read));
    if (!self || !record.is_string()) co_return;
    if (!self->applyCache_(record.get<std::string>(), token, stamp)) co_return;
    const std::string text = record.get<std::string>();
    std::function<Task<>()> write = [self, stamp, token, text] { return writeCacheIfCurrent(self, stamp, token, text); };
    co_await self->secure_(std::move(write));
  } catch (...) {
  }
}

// ---- restore ---------------------------------------------------------------------------

Task<> CloudSession::restore(bool interactive) {
  if (restored_) return completedTask();
  if (!restoreInFlight_) {
    auto run = std::make_shared<SharedOperation<void>>(restoreOn(QPointer<CloudSession>(this), interactive));
    restoreInFlight_ = run;
    if (run->done()) {
      restoreInFlight_.reset();
      return run->wait();
    }
  }
  return restoreInFlight_->wait();
}

Task<> CloudSession::restoreOn(QPointer<CloudSession> self, bool interactive) {
  std::exception_ptr failure;
  try {
    const SessionStamp s0 = self->stamp();
    std::optional<std::string> token = co_await self->readSavedSession_(s0, interactive);
    if (!self) co_return;
    self->requireCurrent_(s0);
    self->token_ = token;
    const SessionStamp s1 = self->stamp();
    if (token) {
      try {
        std::string saved = *token;
        std::function<Task<Json>()> read = [saved] { return readCacheRecord(saved); };
        Json record = co_await self->secure_(std::move(read));
        if (self) self->applyCache_(record.is_string() ? std::optional(record.get<std::string>()) : std::nullopt, *token, s1);
      } catch (...) {
        // No usable cache: the refresh decides.
      }
      if (self && self->current_(s1)) {
        bool refreshed = true;
        try {
          co_await self->refresh(true);
        } catch (...) {
          refreshed = false;
        }
        if (!refreshed && self && self->current_(s1)) {
          self->online_ = false;
          if (!self->accountId_) co_await applyOlderRecord(self, *token, s1);
        }
      }
    }
    if (!self) co_return;
    self->restored_ = true;
    self->accountIdChanges_.set(self->accountId_);
    self->notify();
  } catch (...) {
    failure = std::current_exception();
  }
  if (self) self->restoreInFlight_.reset();
  if (failure) std::rethrow_exception(failure);
}

Task<> CloudSession::restorePreviousMacSignIn() { return restorePreviousOn(QPointer<CloudSession>(this)); }

Task<> CloudSession::restorePreviousOn(QPointer<CloudSession> self) {
  if (self->token_ && self->accountId_) co_return;
  self->restored_ = false;
  co_await self->restore(true);
  if (!self || !self->token_ || !self->accountId_) throw ApiException(kSignInToContinueMessage);
}

bool CloudSession::applyCache_(const std::optional<std::string>& recordText, const std::string& token,
                               const SessionStamp& stamp) {
  std::optional<Json> record = parseJson(recordText.value_or("{}"));
  requireCurrent_(stamp);
  if (!record || !record->is_object()) return false;
  const Json& verifiedAt = field(*record, "verified_at");
  if (!verifiedAt.is_number() || !field(*record, "account_id").is_string()) return false;
  if (text(*record, "session_sha256") != sha256Hex(token)) return false;
  const double age = double(appClock().epochMillis()) - verifiedAt.get<double>();
  if (age < 0 || age >= double(kCacheLifetimeMs)) return false;
  try {
    apply_(*record);
  } catch (const ApiException&) {
    return false;
  }
  if (const Json& config = field(*record, "config"); config.is_object() && config_.empty()) config_ = config;
  return true;
}

Task<std::optional<std::string>> CloudSession::readSavedSession_(SessionStamp stamp, bool interactive) {
  if (!savedSessionRead_ || savedSessionRead_->stamp != stamp) {
    QPointer<CloudSession> self(this);
    std::function<Task<std::optional<std::string>>()> load = [self, interactive] { return loadCredential_(self, interactive); };
    auto read = std::make_shared<SharedOperation<std::optional<std::string>>>(keychainQueue_.run(std::move(load)));
    savedSessionRead_ = SavedSessionRead{stamp, read};
  }
  std::shared_ptr<SharedOperation<std::optional<std::string>>> read = savedSessionRead_->read;
  return waitForSavedSession(QPointer<CloudSession>(this), read);
}

Task<std::optional<std::string>> CloudSession::waitForSavedSession(
    QPointer<CloudSession> self, std::shared_ptr<SharedOperation<std::optional<std::string>>> read) {
  std::optional<std::string> token;
  try {
    token = co_await waitAtMost(read->wait(), kKeychainWaitLimit, "The keychain did not answer in time.");
  } catch (...) {
    // A failed read is forgotten so that the next restore reads again; one that is only slow stays.
    if (self && read->failed() && self->savedSessionRead_ && self->savedSessionRead_->read == read)
      self->savedSessionRead_.reset();
    throw;
  }
  if (self && self->savedSessionRead_ && self->savedSessionRead_->read == read) self->savedSessionRead_.reset();
  co_return token;
}

Task<std::optional<std::string>> CloudSession::loadCredential_(QPointer<CloudSession> self, bool interactive) {
  std::shared_ptr<PreferenceStore> prefs = plainStore();
  std::shared_ptr<SecureStore> keychain = CloudSession::keychain();
  const QString service = QString::fromLatin1(kAccountKeychainService);
  const QString item = QString::fromLatin1(kSessionKeychainItem);
  if (prefs->getBool(flagKey()) == true) {
    SecureReadOptions options;
    options.allowPrompt = interactive;
    std::optional<QByteArray> value = co_await keychain->read(service, item, options);
    if (!value) co_return std::nullopt;
    co_return value->toStdString();
  }
  const std::optional<QString> older = keychain->olderService();
  if (!older) co_return std::nullopt;  // no earlier version kept a sign-in here
  if (!interactive) {
    if (self) self->previousMacSignInAvailable_ = true;
    co_return std::nullopt;
  }
  std::optional<QByteArray> value = co_await keychain->read(*older, item, SecureReadOptions{});
  if (!value) co_return std::nullopt;
  co_await keychain->write(service, item, *value);
  co_await prefs->setBool(flagKey(), true);
  if (self) self->previousMacSignInAvailable_ = false;
  co_return value->toStdString();
}

// ---- sign-in ---------------------------------------------------------------------------

std::string CloudSession::authNonce_() {
  std::array<quint32, 8> words{};
  QRandomGenerator::system()->fillRange(words.data(), words.size());
  const QByteArray bytes(reinterpret_cast<const char*>(words.data()), 32);
  return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
}

Task<> CloudSession::authenticate(std::string username, std::string password) {
  Json body = {{"username", trimText(username)}, {"password", password}};
  return signInOn(QPointer<CloudSession>(this), "/api/account/password/login", std::move(body));
}

Task<> CloudSession::registerWithAcceptedTerms(std::string email, std::string password) {
  Json body = {{"email", trimText(email)}, {"password", password}, {"accepted_terms", kTermsVersion}};
  return signInOn(QPointer<CloudSession>(this), "/api/account/password/register", std::move(body));
}

namespace {
Task<> failWith(ApiException error) {
  co_await completedTask();
  throw error;
}
}  // namespace

Task<> CloudSession::linkDevice(std::string code) {
  const std::string trimmed = trimText(code);
  static const KorvelRegex pattern = korvelPattern<"^[A-Za-z0-9_-]{32}$">();
  if (!pattern.test(trimmed)) return failWith(ApiException(kBadLinkCode));
  return signInOn(QPointer<CloudSession>(this), "/api/account/link-device", Json{{"code", trimmed}});
}

Task<> CloudSession::signInOn(QPointer<CloudSession> self, std::string path, Json body) {
  const SessionStamp s0 = self->stamp();
  Task<Json> call = self->request(path, std::move(body));
  Json reply = co_await std::move(call);
  if (!self) throw ApiException(kAccountChangedMessage, status(409));
  self->requireCurrent_(s0);
  const Json& token = field(reply, "token");
  if (!token.is_string() || token.get_ref<const std::string&>().size() < kShortestToken) throw ApiException(kSignInUnconfirmed);

  self->clearIdentity_();
  self->token_ = token.get<std::string>();
  const SessionStamp s1 = self->stamp();
  std::exception_ptr failure;
  try {
    std::function<Task<>()> save = [self, s1] { return saveSignIn(self, s1); };
    co_await self->secure_(std::move(save));
    if (!self) throw ApiException(kAccountChangedMessage, status(409));
    self->requireCurrent_(s1);
    co_await self->refresh(true);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  if (self) {
    try {
      co_await self->invalidate_(s1);
    } catch (...) {
      // The sign-in's own failure is the one to show.
    }
  }
  std::rethrow_exception(failure);
}

Task<> CloudSession::saveSignIn(QPointer<CloudSession> self, SessionStamp stamp) {
  if (!self) throw ApiException(kAccountChangedMessage, status(409));
  self->requireCurrent_(stamp);
  std::shared_ptr<PreferenceStore> prefs = plainStore();
  co_await prefs->setBool(flagKey(), true);
  if (self) self->previousMacSignInAvailable_ = false;
  std::shared_ptr<SecureStore> keychain = CloudSession::keychain();
  const QString service = QString::fromLatin1(kAccountKeychainService);
  const QString item = QString::fromLatin1(kSessionKeychainItem);
  const QByteArray secret = QByteArray::fromStdString(*stamp.token);
  co_await keychain->write(service, item, secret);
  const QString cacheKey = QString::fromLatin1(kVerifiedAccountPreference);
  co_await prefs->remove(cacheKey);
}

Task<> CloudSession::signInWithSystemBrowser() { return browserSignInOn(QPointer<CloudSession>(this)); }

namespace {

const char* const kBadAuthorizeLink = "Korvel could not open a valid authorization link.";
const char* const kBadCallback = "Korvel could not confirm this sign-in. Start again.";

int defaultPort(const QUrl& url) { return url.port(url.scheme() == QLatin1String("https") ? 443 : 80); }

// An https link on the account server's own origin, to exactly "/account/".
bool acceptableAuthorizeUrl(const QString& text, const std::string& origin) {
  const QUrl url(text, QUrl::StrictMode);
  const QUrl own(qtext(origin));
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.authority().isEmpty() &&
         url.userInfo().isEmpty() && url.host().compare(own.host(), Qt::CaseInsensitive) == 0 &&
         defaultPort(url) == defaultPort(own) && url.path() == QLatin1String("/account/");
}

// The code of a callback "korvel.account://signin/complete?state=...&code=...", or nullopt.
std::optional<std::string> callbackCode(const QString& text, const std::string& state) {
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("korvel.account") || url.authority() != QLatin1String("signin") ||
      url.path() != QLatin1String("/complete") || url.hasFragment())
    return std::nullopt;
  const QUrlQuery query(url);
  const QStringList states = query.allQueryItemValues(QStringLiteral("state"), QUrl::FullyDecoded);
  const QStringList codes = query.allQueryItemValues(QStringLiteral("code"), QUrl::FullyDecoded);
  if (states.size() != 1 || utf8(states.front()) != state || codes.size() != 1 || codes.front().isEmpty())
    return std::nullopt;
  return utf8(codes.front());
}

}  // namespace

Task<> CloudSession::browserSignInOn(QPointer<CloudSession> self) {
  const SessionStamp s0 = self->stamp();
  const std::string state = authNonce_();
  const std::string verifier = authNonce_();
  const std::string challenge = QCryptographicHash::hash(QByteArray::fromStdString(verifier), QCryptographicHash::Sha256)
                                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                                    .toStdString();
  Json startBody = {{"state", state}, {"code_challenge", challenge}};
  Task<Json> start = self->request("/api/account/native/authorize/start", std::move(startBody));
  Json started = co_await std::move(start);
  if (!self) throw ApiException(kAccountChangedMessage, status(409));
  const QString authorizeUrl = qtext(text(started, "authorize_url"));
  if (!acceptableAuthorizeUrl(authorizeUrl, self->origin_)) throw ApiException(kBadAuthorizeLink);

  MethodChannel channel(QStringLiteral("korvel/native_auth"), self->messenger_.data());
  Task<QVariant> opened = channel.invokeMethod(QStringLiteral("authorizeInBrowser"), authorizeUrl);
  const QVariant callback = co_await std::move(opened);  // a channel failure ("cancelled") passes on as it is
  if (!self) throw ApiException(kAccountChangedMessage, status(409));
  self->requireCurrent_(s0);
  const std::optional<std::string> code =
      callback.typeId() == QMetaType::QString ? callbackCode(callback.toString(), state) : std::nullopt;
  if (!code) throw ApiException(kBadCallback);
  Json exchangeBody = {{"code", *code}, {"state", state}, {"code_verifier", verifier}};
  Task<> finish = signInOn(self, "/api/account/native/authorize/exchange", std::move(exchangeBody));
  co_await std::move(finish);
}

void CloudSession::enterDemoShowcase() {
  savedSessionRead_.reset();
  ++generation_;
  demo_ = true;
  token_ = kDemoToken;
  accountId_ = kDemoAccountId;
  name_ = "Harbor & Pine Goods";
  credits_ = 42;
  application_ = Json{{"status", "approved"}, {"tutorial_completed", true}};
  online_ = true;
  restored_ = true;
  config_ = Json{{"overlay_model_selection_version", 1}, {"image_providers", {{"gemini", {{"ready", true}}}}}};
  peers_ = Json::array({Json{{"name", "Studio NAS"}}, Json{{"name", "Workbench laptop"}}});
  beforeScopeMove(accountId_);
  KorvelPreferenceScope::activate(qtext(kDemoAccountId));
  accountIdChanges_.set(accountId_);
  notify();
}

// ---- refresh ---------------------------------------------------------------------------

bool CloudSession::admitted() const {
  const Json& state = field(application_, "status");
  return state.is_null() || state == "approved";
}

void CloudSession::apply_(const Json& record) {
  static const KorvelRegex idPattern = korvelPattern<"^[a-f0-9]{64}$">();
  const Json& id = field(record, "account_id");
  if (!id.is_string() || !idPattern.test(id.get_ref<const std::string&>())) throw ApiException(kUnverifiedIdentity);
  const std::string accountId = id.get<std::string>();
  if (accountId_ && *accountId_ != accountId) throw ApiException(kChangedIdentity);

  Json application = field(record, "application").is_object() ? field(record, "application") : Json::object();
  if (truth(record, "terms_required")) application = Json{{"status", "terms"}, {"version", field(record, "terms_version")}};
  application_ = std::move(application);
  accountId_ = accountId;
  const Json& name = field(record, "name");
  name_ = name.is_null() ? std::string("Your korvel") : name.is_string() ? name.get<std::string>() : name.dump();
  if (auto credits = optionalInteger(record, "credits")) credits_ = *credits;
  else credits_ = optionalInteger(record, "test_credits").value_or(0);
  beforeScopeMove(accountId_);
  KorvelPreferenceScope::activate(qtext(accountId));
  KorvelPreferenceScope::setChangeHook(changeHook_());
}

Task<> CloudSession::refresh(bool force) {
  if (demo_ || !token_) return completedTask();
  const SessionStamp s = stamp();
  if (refreshInFlight_ && refreshInFlight_->stamp == s) return refreshInFlight_->operation->wait();
  if (!force && lastRefresh_ && appClock().monotonic() - *lastRefresh_ < kRefreshSpacing) return completedTask();
  auto run = std::make_shared<SharedOperation<void>>(refreshOn(QPointer<CloudSession>(this), s));
  if (!run->done()) {
    refreshInFlight_ = InFlight{s, run};
    forgetRefreshWhenDone(QPointer<CloudSession>(this), run);
  }
  return run->wait();
}

Task<> CloudSession::forgetRefreshWhenDone(QPointer<CloudSession> self, std::shared_ptr<SharedOperation<void>> run) {
  try {
    co_await run->wait();
  } catch (...) {
    // Its callers see the failure.
  }
  if (self && self->refreshInFlight_ && self->refreshInFlight_->operation == run) self->refreshInFlight_.reset();
}

Task<> CloudSession::refreshOn(QPointer<CloudSession> self, SessionStamp s) {
  std::exception_ptr failure;
  bool identityChanged = false;
  Json record;
  try {
    Task<Json> call = self->request("/api/account");
    record = co_await std::move(call);
    if (!self) throw ApiException(kAccountChangedMessage, status(409));
    self->requireCurrent_(s);
    try {
      self->apply_(record);
    } catch (const ApiException& error) {
      identityChanged = error.message() == kChangedIdentity;
      throw;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (identityChanged) {
    // The cache names the account shown; without it the next start verifies the new one.
    try {
      co_await self->deleteAccountCache_();
    } catch (...) {
    }
  }
  if (failure) {
    if (self && self->current_(s)) {
      self->online_ = false;
      self->accountIdChanges_.set(self->accountId_);
      self->notify();
    }
    std::rethrow_exception(failure);
  }

  self->online_ = true;
  self->lastRefresh_ = appClock().monotonic();
  const std::int64_t verifiedAt = appClock().epochMillis();

  if (self->current_(s) && self->admitted()) {
    try {
      Task<Json> call = self->request("/api/korvel/config");
      Json config = co_await std::move(call);
      self->requireCurrent_(s);
      self->config_ = std::move(config);
      try {
        co_await waitAtMost(self->syncPreferences(), kSettingsSyncWaitLimit, "The settings sync is still running.");
      } catch (...) {
        // The outbox keeps its entries; the sync goes on or runs again later.
      }
    } catch (...) {
      // The old config stays, and there is no sync.
    }
  }
  if (!self || !self->current_(s) || !self->accountId_ || !self->name_) co_return;
  // The config goes into the cache too: an offline start still knows which account features are on.
  Json cached = {{"account_id", *self->accountId_}, {"name", *self->name_}, {"credits", self->credits_},
                 {"application", self->application_}, {"verified_at", verifiedAt},
                 {"session_sha256", sha256Hex(*s.token)}};
  if (self->config_.is_object() && !self->config_.empty()) cached["config"] = self->config_;
  const std::string recordText = cached.dump();
  const std::string token = *s.token;
  std::function<Task<>()> write = [self, s, token, recordText] { return writeCacheIfCurrent(self, s, token, recordText); };
  Task<> cacheWrite = self->secure_(std::move(write));
  try {
    co_await std::move(cacheWrite);
  } catch (...) {
    // A cache that could not be written only costs the offline start.
  }
  if (self && self->current_(s)) {
    self->accountIdChanges_.set(self->accountId_);
    self->notify();
  }
}

Task<> CloudSession::completeWelcomeTour() { return completeWelcomeTourOn(QPointer<CloudSession>(this)); }

Task<> CloudSession::completeWelcomeTourOn(QPointer<CloudSession> self) {
  if (!self->demo_) {
    const SessionStamp s = self->stamp();
    Json body = {{"completed", true}};
    Task<Json> call = self->request("/api/account/application/tutorial", std::move(body));
    co_await std::move(call);
    if (!self) throw ApiException(kAccountChangedMessage, status(409));
    self->requireCurrent_(s);
  }
  Json application = self->application_;
  application["tutorial_completed"] = true;
  self->application_ = std::move(application);
}

Task<> CloudSession::refreshPeers() { return refreshPeersOn(QPointer<CloudSession>(this)); }

Task<> CloudSession::refreshPeersOn(QPointer<CloudSession> self) {
  if (self->demo_ || !self->token_ || !self->accountId_) co_return;
  const SessionStamp s = self->stamp();
  try {
    Task<Json> call = self->request("/api/korvel/devices");
    Json reply = co_await std::move(call);
    if (!self || !self->current_(s)) co_return;
    Json peers = Json::array();
    for (const Json& device : arr(field(reply, "devices")))
      if (device.is_object()) peers.push_back(device);
    self->peers_ = std::move(peers);
    self->notify();
  } catch (...) {
    if (self && self->current_(s)) {
      self->peers_ = Json::array();
      self->notify();
    }
  }
}

}  // namespace korvel
