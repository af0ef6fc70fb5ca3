#pragma once
// The one account session of the process: who is signed in to the account server, with
// which token, what the server said about the account, and the client every account call
// goes through. Observable: `changed` tells the account screens to rebuild.
//
// Every operation that awaits takes the session stamp (generation, token) before the await
// and checks it after, so a reply that belongs to an earlier identity is never applied.

#include "base/clock.h"
#include "base/http_client.h"
#include "base/json.h"
#include "base/named_channel.h"
#include "base/task.h"
#include "cloud/preference_scope.h"
#include "runtime/serial_future_queue.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace korvel {

class SecureStore;
template <typename T>
class SharedOperation;

inline constexpr const char* kAccountKeychainService = "Korvel Account";
inline constexpr const char* kSessionKeychainItem = "korvel_cloud_device_session";
// Plain preferences (not account-scoped).
inline constexpr const char* kAccountItemMigratedPreference = "korvel_mac_account_item_migrated_v1";
inline constexpr const char* kVerifiedAccountPreference = "korvel_mac_verified_account_v1";

inline constexpr const char* kAccountChangedMessage = "The Korvel account changed. Open your account again.";
inline constexpr const char* kSignInToContinueMessage = "Sign in to your Korvel account to continue.";
inline constexpr const char* kLinkCodeRejectedMessage =
    "That code expired, was already used, or is incorrect. Get a new code from your Korvel account in the browser.";
inline constexpr const char* kTooManyAttemptsMessage = "Too many attempts. Wait a little before trying again.";
inline constexpr const char* kServerFailedMessage =
    "The Korvel server could not complete this action. Your saved work is kept.";
inline constexpr const char* kInvalidAccountResponseMessage = "The Korvel server returned an invalid account response.";
inline constexpr const char* kDemoOfflineMessage = "The Demo Showcase runs offline. Sign in to use your Korvel account.";
inline constexpr const char* kAccountTimeoutMessage = "The Korvel account server did not answer in time. Try again.";

// How long an account call may take, and how long a caller waits for a keychain action.
inline constexpr Duration kAccountRequestLimit = std::chrono::seconds(25);
inline constexpr Duration kKeychainWaitLimit = std::chrono::seconds(8);
// How long a refresh waits for its settings sync before it lets it run on.
inline constexpr Duration kSettingsSyncWaitLimit = std::chrono::seconds(8);

// The identity an operation started with.
struct SessionStamp {
  std::int64_t generation = 0;
  std::optional<std::string> token;
  bool operator==(const SessionStamp&) const = default;
  auto operator<=>(const SessionStamp&) const = default;
};

// An observable account id: set after every restore, refresh, sign-in, demo start and
// identity clearing, whether or not it changed.
class AccountIdValue final : public QObject {
  Q_OBJECT

 public:
  const std::optional<std::string>& value() const { return value_; }
  void set(std::optional<std::string> id) {
    value_ = std::move(id);
    Q_EMIT changed();
  }

 Q_SIGNALS:
  void changed();

 private:
  std::optional<std::string> value_;
};

struct CloudSessionOptions {
  // "https://" and the host, without a final slash; every account call goes there.
  std::string origin;
  std::shared_ptr<HttpClient> client;
};

class CloudSession final : public QObject {
  Q_OBJECT

 public:
  // The process's session, made with the shipped origin and client on first use.
  static CloudSession& instance();
  // Replaces the process's session by a new one (tests, with their own server).
  static CloudSession& resetInstance(CloudSessionOptions options);
  // Drops the process's session (the end of a test); the next instance() makes a shipped one.
  static void releaseInstance();
  // The shipped options: the account web host with the platform's trusted roots.
  static CloudSessionOptions shippedOptions();

  // Called before the session moves the preference scope to another account (or none), so
  // that per-account services can save what they hold for the old one. Process-wide.
  static void setBeforeAccountSwitch(std::function<void()> listener);

  explicit CloudSession(CloudSessionOptions options);
  ~CloudSession() override;

  // The identity and what the server reported.
  bool previousMacSignInAvailable() const { return previousMacSignInAvailable_; }
  const std::optional<std::string>& token() const { return token_; }
  const std::optional<std::string>& accountId() const { return accountId_; }
  const std::optional<std::string>& name() const { return name_; }
  bool demo() const { return demo_; }
  const Json& application() const { return application_; }
  std::int64_t credits() const { return credits_; }
  bool restored() const { return restored_; }
  bool online() const { return online_; }
  const Json& config() const { return config_; }
  const Json& peers() const { return peers_; }
  // Increases by one at every identity change.
  std::int64_t generation() const { return generation_; }

  AccountIdValue& accountIdChanges() { return accountIdChanges_; }
  const std::string& origin() const { return origin_; }
  const std::shared_ptr<HttpClient>& client() const { return client_; }

  // One account-server call: GET without a body, POST with one. Resolves with the reply's map.
  Task<Json> request(std::string path, std::optional<Json> body = std::nullopt);
  // Authorization (while a token is set), Content-Type and X-Korvel-Client.
  HttpHeaders headers() const;
  // Whether the path signs in: it carries no Authorization, and its 401 signs nobody out.
  static bool isSignInPath(std::string_view path);

  // A random version-4 UUID text.
  static std::string requestId();

  SessionStamp stamp() const { return {generation_, token_}; }

  // Signs out: tells the server (outside the demo) and removes the saved session.
  Task<> logout();

  // Restores the saved session once per process; only an interactive restore may prompt.
  Task<> restore(bool interactive = false);
  // The user's request to use a saved sign-in (may prompt).
  Task<> restorePreviousMacSignIn();

  // Sign-in ways; each ends with the account loaded or fails leaving no half identity.
  Task<> authenticate(std::string username, std::string password);
  Task<> registerWithAcceptedTerms(std::string email, std::string password);
  Task<> linkDevice(std::string code);
  // Sign-in in the system browser with PKCE (the browser also handles passkeys).
  Task<> signInWithSystemBrowser();
  Task<> signInWithPasskey() { return signInWithSystemBrowser(); }
  // The channel the browser sign-in asks the executable through ("korvel/native_auth").
  void setMessenger(ChannelMessenger* messenger) { messenger_ = messenger; }
  ChannelMessenger* messenger() const { return messenger_; }
  // The offline demo session, at once: no request, no keychain.
  void enterDemoShowcase();

  // Re-reads the account (at most every 5 s unless forced), its config and settings.
  Task<> refresh(bool force = false);
  // The application's "status" is absent or "approved".
  bool admitted() const;
  Task<> completeWelcomeTour();
  Task<> refreshPeers();
  // One settings sync for the current stamp (the same one while it runs).
  Task<> syncPreferences();

  // The keychain of the session: the secure-store plug-in, under kAccountKeychainService.
  static std::shared_ptr<SecureStore> keychain();

  // The saved session's keychain item for a screen that keeps its own token (the account page),
  // each action in this session's keychain queue; the session's own state is left alone. A write
  // marks the item as kept under this service and drops the verified-account cache of any older
  // token, so the next restore reads the new token.
  Task<std::optional<std::string>> readSavedSessionItem();
  Task<> writeSavedSessionItem(std::string token);
  Task<> deleteSavedSessionItem();

  // Tells the listeners that the session changed.
  void notify() { Q_EMIT changed(); }

 Q_SIGNALS:
  void changed();

 private:
  friend struct CloudSessionTesting;

  bool current_(const SessionStamp& stamp) const { return stamp == this->stamp(); }
  // Throws the account-changed ApiException (409) when the stamp is stale.
  void requireCurrent_(const SessionStamp& stamp) const;

  // Forgets the identity and everything the server said; notifies.
  void clearIdentity_();
  // When the stamp is current: forgets the identity and removes the saved session.
  Task<> invalidate_(SessionStamp stamp);
  // Removes the verified-account cache.
  Task<> deleteAccountCache_();

  // Keychain actions, one at a time in call order; a failure stops nothing else.
  Task<Json> enqueueSecure_(std::function<Task<Json>()> action);
  Task<> enqueueSecure_(std::function<Task<>()> action);
  // The same; the caller stops waiting after 8 s (WaitTimeout), the action keeps its place.
  Task<Json> secure_(std::function<Task<Json>()> action);
  Task<> secure_(std::function<Task<>()> action);

  static Task<Json> requestOn(QPointer<CloudSession> self, std::string path, std::optional<Json> body);

  // Restore and the verified-account cache.
  static Task<> restoreOn(QPointer<CloudSession> self, bool interactive);
  static Task<> restorePreviousOn(QPointer<CloudSession> self);
  Task<std::optional<std::string>> readSavedSession_(SessionStamp stamp, bool interactive);
  static Task<std::optional<std::string>> loadCredential_(QPointer<CloudSession> self, bool interactive);
  static Task<std::optional<std::string>> waitForSavedSession(
      QPointer<CloudSession> self, std::shared_ptr<SharedOperation<std::optional<std::string>>> read);
  // Applies a cached record when it is bound to `token`, fresh and current; false otherwise.
  static Task<> applyOlderRecord(QPointer<CloudSession> self, std::string token, SessionStamp stamp);
  bool applyCache_(const std::optional<std::string>& record, const std::string& token, const SessionStamp& stamp);

  // Sign-in.
  static std::string authNonce_();
  static Task<> signInOn(QPointer<CloudSession> self, std::string path, Json body);
  static Task<> saveSignIn(QPointer<CloudSession> self, SessionStamp stamp);
  static Task<> browserSignInOn(QPointer<CloudSession> self);

  // Refresh.
  void apply_(const Json& record);
  static Task<> refreshOn(QPointer<CloudSession> self, SessionStamp stamp);
  static Task<> forgetRefreshWhenDone(QPointer<CloudSession> self, std::shared_ptr<SharedOperation<void>> run);
  static Task<> completeWelcomeTourOn(QPointer<CloudSession> self);

  // Settings sync and its outbox (cloud name -> local value the server has not confirmed).
  KorvelPreferenceChangeHook changeHook_();
  static Task<> preferenceChangedOn(QPointer<CloudSession> self, QString accountId, QString key, QVariant value);
  Json pending_(const std::string& accountId) const;
  static Task<> savePending_(QPointer<CloudSession> self, std::string accountId, Json map);
  static Task<> retryUnsaved_(QPointer<CloudSession> self);
  static Task<> recordChange_(QPointer<CloudSession> self, std::string account, std::string cloud, Json value);
  static Task<> completedSync();
  static Task<> afterSync(QPointer<CloudSession> self, SessionStamp s, std::shared_ptr<SharedOperation<void>> run);
  static Task<> syncOwnerOn(QPointer<CloudSession> self, std::string account, SessionStamp s);
  static Task<Json> pendingCopy_(QPointer<CloudSession> self, std::string account);
  static Task<> confirmPushed_(QPointer<CloudSession> self, std::string account, Json pushed);
  static Task<Json> applyRemote_(QPointer<CloudSession> self, std::string account, SessionStamp s, Json remote);
  static Task<> refreshPeersOn(QPointer<CloudSession> self);
  static Task<> invalidateOn(QPointer<CloudSession> self);
  static Task<> logoutOn(QPointer<CloudSession> self, SessionStamp stamp);
  // Runs the listener of an account switch when the scope is about to move to `next`.
  void beforeScopeMove(const std::optional<std::string>& next);

  bool previousMacSignInAvailable_ = false;
  std::optional<std::string> token_;
  std::optional<std::string> accountId_;
  std::optional<std::string> name_;
  bool demo_ = false;
  Json application_ = Json::object();
  std::int64_t credits_ = 0;
  bool restored_ = false;
  bool online_ = false;
  Json config_ = Json::object();
  Json peers_ = Json::array();
  std::int64_t generation_ = 0;

  std::string origin_;
  std::shared_ptr<HttpClient> client_;
  QPointer<ChannelMessenger> messenger_;
  AccountIdValue accountIdChanges_;

  // Bookkeeping of later operations (restore, refresh, settings sync).
  struct InFlight {
    SessionStamp stamp;
    std::shared_ptr<SharedOperation<void>> operation;
  };
  std::optional<InFlight> refreshInFlight_;
  std::optional<InFlight> syncInFlight_;
  std::set<SessionStamp> syncAgain_;
  std::shared_ptr<SharedOperation<void>> restoreInFlight_;
  struct SavedSessionRead {
    SessionStamp stamp;
    std::shared_ptr<SharedOperation<std::optional<std::string>>> read;
  };
  std::optional<SavedSessionRead> savedSessionRead_;
  std::map<std::string, Json> unsavedOutboxes_;  // account id -> outbox that could not be saved
  std::optional<Duration> lastRefresh_;         // monotonic time of the last good refresh

  SerialFutureQueue keychainQueue_;
  SerialFutureQueue outboxQueue_;
};

}  // namespace korvel
