/*
 * Adapts the process's CloudSession to the AccountPort interface that the screens use. Reads and
 * operations are passed straight on and nothing is cached, so a screen that reacts to changed
 * reads the session's current values. Opening the account page is the exception: it bypasses the
 * session and goes over a platform channel.
 */
#include "cloud/account_port.h"

#include "base/build_settings.h"
#include "base/named_channel.h"
#include "cloud/cloud_session.h"

namespace korvel {

std::string accountPageWithoutScheme() { return std::string(kAccountWebHost) + "/account/"; }
std::string accountPageAddress() { return "https://" + accountPageWithoutScheme(); }

CloudSessionAccount::CloudSessionAccount(CloudSession* session, ChannelMessenger* messenger, QObject* parent)
    : AccountPort(parent), session_(session), messenger_(messenger) {
  // Signal to signal: each change of the session is re-emitted as the port's own. Qt drops the
  // connection when either object is destroyed, but session_ is a raw pointer, so the session must
  // outlive this adapter for the calls below.
  connect(session_, &CloudSession::changed, this, &AccountPort::changed);
}

std::optional<std::string> CloudSessionAccount::token() const { return session_->token(); }
std::optional<std::string> CloudSessionAccount::accountId() const { return session_->accountId(); }
std::optional<std::string> CloudSessionAccount::name() const { return session_->name(); }
Json CloudSessionAccount::application() const { return session_->application(); }
std::int64_t CloudSessionAccount::generation() const { return session_->generation(); }
bool CloudSessionAccount::admitted() const { return session_->admitted(); }
std::int64_t CloudSessionAccount::credits() const { return session_->credits(); }
bool CloudSessionAccount::online() const { return session_->online(); }
bool CloudSessionAccount::demo() const { return session_->demo(); }
Json CloudSessionAccount::peers() const { return session_->peers(); }
bool CloudSessionAccount::previousMacSignInAvailable() const { return session_->previousMacSignInAvailable(); }

Task<> CloudSessionAccount::restore(bool interactive) { return session_->restore(interactive); }
Task<> CloudSessionAccount::authenticate(std::string username, std::string password) {
  return session_->authenticate(std::move(username), std::move(password));
}
Task<> CloudSessionAccount::registerWithAcceptedTerms(std::string email, std::string password) {
  return session_->registerWithAcceptedTerms(std::move(email), std::move(password));
}
Task<> CloudSessionAccount::linkDevice(std::string code) { return session_->linkDevice(std::move(code)); }
Task<> CloudSessionAccount::signInWithPasskey() { return session_->signInWithPasskey(); }
Task<> CloudSessionAccount::restorePreviousMacSignIn() { return session_->restorePreviousMacSignIn(); }
void CloudSessionAccount::enterDemoShowcase() { session_->enterDemoShowcase(); }
// An absent body makes the session send a GET, a present one a POST. The default for body is
// declared on AccountPort only, so a caller holding a CloudSessionAccount has to pass it
// explicitly.
Task<Json> CloudSessionAccount::request(std::string path, std::optional<Json> body) {
  return session_->request(std::move(path), std::move(body));
}
Task<> CloudSessionAccount::refresh(bool force) { return session_->refresh(force); }
Task<> CloudSessionAccount::logout() { return session_->logout(); }
Task<> CloudSessionAccount::refreshPeers() { return session_->refreshPeers(); }

Task<> CloudSessionAccount::openAccountPage() {
  // The messenger may be null. The call then ends with the code "unavailable" before a channel is
  // built.
  if (messenger_ == nullptr) throw ChannelError(QStringLiteral("unavailable"), {}, {});
  // The channel is a local of the coroutine, so it stays alive until the awaited call has
  // finished.
  MethodChannel channel(QStringLiteral("korvel/cloud_account"), messenger_);
  co_await channel.invokeMethod(QStringLiteral("open"));
}

}  // namespace korvel
