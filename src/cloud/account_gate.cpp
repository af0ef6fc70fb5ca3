/*
 * Turns the account session's state into the one screen to show, and tells views when to read it
 * again. start() subscribes to the session and begins a quiet restore; the restore's end, a retry
 * and a real change of the session each lead to rebuild(), which sends the signals. The chosen
 * screen is not stored: screen() works it out at each call from the session and the restore's
 * result, and the keys for views derive from it. Until a restore has ended the answer is the
 * opening screen, whatever the session says.
 */
#include "cloud/account_gate.h"

#include "cloud/account_pages.h"
#include "cloud/sign_in_page.h"

namespace korvel {

AccountGateState::AccountGateState(AccountPort* session, bool reducedMotion, QObject* parent)
    : QObject(parent), session_(session), reducedMotion_(reducedMotion) {}

AccountGateState::~AccountGateState() = default;

void AccountGateState::start() {
  connect(session_, &AccountPort::changed, this, &AccountGateState::changed);
  // The baseline is taken before the restore starts, so a later signal that brings nothing new is
  // dropped by changed().
  lastSeen_ = seen();
  rebuild();
  // Reading the keychain must not prompt the user at start.
  Task<> restoring = restoreOn(QPointer<AccountGateState>(this), false);
  (void)restoring;
}

void AccountGateState::tryAgain() {
  restoreError_.reset();
  restoreDone_ = false;
  rebuild();
  Task<> restoring = restoreOn(QPointer<AccountGateState>(this), true);
  (void)restoring;
}

Task<> AccountGateState::restoreOn(QPointer<AccountGateState> self, bool interactive) {
  std::optional<std::string> error;
  try {
    Task<> restore = self->session_->restore(interactive);
    co_await std::move(restore);
  } catch (...) {
    error = kKeychainRestoreError;
  }
  // The gate may be destroyed while the restore is awaited, hence the static function and the
  // guarded pointer.
  if (!self) co_return;
  self->restoreError_ = error;
  self->restoreDone_ = true;
  self->rebuild();
}

AccountGateState::Seen AccountGateState::seen() const {
  // Once the account is admitted the application's text is left out, so further edits to it cause
  // no rebuild.
  const std::string admission = session_->admitted() ? std::string("approved") : session_->application().dump();
  return {session_->accountId(), session_->generation(), admission};
}

void AccountGateState::changed() {
  Seen now = seen();
  if (lastSeen_ && *lastSeen_ == now) return;
  lastSeen_ = std::move(now);
  rebuild();
}

GateScreen AccountGateState::screen() const {
  if (!restoreDone_) return GateScreen::Opening;
  const bool identity = session_->token() && session_->accountId();
  // This test comes before the restore error, so an account that got signed in and admitted by
  // other means opens the root even after a failed restore.
  if (identity && session_->admitted()) return GateScreen::Root;
  if (restoreError_) return GateScreen::Unlock;
  if (!identity) return GateScreen::SignIn;
  const Json application = session_->application();
  if (application.is_object() && application.value("status", Json()) == "terms") return GateScreen::Terms;
  return GateScreen::Admission;
}

QString AccountGateState::screenName() const {
  switch (screen()) {
    case GateScreen::Opening:
      return QStringLiteral("opening");
    case GateScreen::Unlock:
      return QStringLiteral("unlock");
    case GateScreen::SignIn:
      return QStringLiteral("signIn");
    case GateScreen::Terms:
      return QStringLiteral("terms");
    case GateScreen::Admission:
      return QStringLiteral("admission");
    case GateScreen::Root:
      break;
  }
  return QStringLiteral("root");
}

QString AccountGateState::entranceKeyText() const {
  return screenName() + QLatin1Char('|') + QString::fromStdString(entranceKey().second);
}

QString AccountGateState::accountName() const {
  return QString::fromStdString(session_->name().value_or(session_->accountId().value_or(std::string())));
}

QString AccountGateState::rootKeyText() const {
  const auto key = rootKey();
  return key ? QString::fromStdString(key->accountId) + QLatin1Char('|') + QString::number(key->generation) : QString();
}

std::optional<RootKey> AccountGateState::rootKey() const {
  if (screen() != GateScreen::Root) return std::nullopt;
  // The id can be dereferenced here because screen() gives Root only when the session has one.
  return RootKey{*session_->accountId(), session_->generation()};
}

std::pair<GateScreen, std::string> AccountGateState::entranceKey() const {
  return {screen(), session_->accountId().value_or(std::string())};
}

int AccountGateState::entranceDuration() const { return !restoreDone_ || reducedMotion_ ? 0 : kGateEntranceMs; }

void AccountGateState::rebuild() {
  ++builds_;
  Q_EMIT rebuilt();
  if (restoreDone_ && screen() != GateScreen::Root) Q_EMIT destinationReady();
}

QObject* AccountGateState::makeSignInPage(QObject* parent) const { return new SignInPageState(session_, parent); }
QObject* AccountGateState::makeTermsPage(QObject* parent) const { return new TermsPageState(session_, parent); }
QObject* AccountGateState::makeAdmissionPage(QObject* parent) const {
  return new AdmissionPageState(session_, nullptr, nullptr, parent);
}
QObject* AccountGateState::makeCloudStatus(QObject* parent) const { return new CloudStatusState(session_, parent); }

}  // namespace korvel
