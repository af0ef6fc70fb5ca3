/*
 * Turns the page's fields and current step into one account call at a time and shows how it went.
 * Input is checked in submit(), which picks the session call; run() marks the page busy and hands
 * the call to runOn(), which awaits it, maps a failure to the error line and ends the busy state.
 * Nearly every action returns early while busy, so the step cannot change under a running call.
 * State changes made here are announced through the one changed() signal.
 */
#include "cloud/sign_in_page.h"

#include "base/api_exception.h"
#include "base/named_channel.h"
#include "base/text_units.h"

namespace korvel {

SignInPageState::SignInPageState(AccountPort* session, QObject* parent) : QObject(parent), session_(session) {}

QString SignInPageState::title() const {
  switch (step_) {
    case EntryStep::login:
      return QStringLiteral("Welcome back");
    case EntryStep::register_:
      return QStringLiteral("Create account");
    case EntryStep::link:
      return QStringLiteral("Link your device");
    case EntryStep::welcome:
      break;
  }
  return {};
}

std::optional<QString> SignInPageState::subtitle() const {
  if (step_ == EntryStep::register_) return QStringLiteral("Next, confirm your TikTok profile.");
  if (step_ == EntryStep::link) {
    return QStringLiteral("In your browser, choose Link Android or Mac. Enter the code within three minutes.");
  }
  return std::nullopt;
}

std::optional<int> SignInPageState::stepBar() const {
  return step_ == EntryStep::register_ ? std::optional<int>(1) : std::nullopt;
}

QString SignInPageState::primaryLabel() const {
  // Busy wins over the step, so the label reads the same for every kind of call, passkey and
  // browser included.
  if (busy_) return QStringLiteral("Connecting…");
  if (step_ == EntryStep::register_) return QStringLiteral("Create account");
  if (step_ == EntryStep::link) return QStringLiteral("Sign in");
  return QStringLiteral("Log in");
}

// Only registering depends on the terms. submit() repeats both conditions because it can be
// invoked without the button.
bool SignInPageState::primaryEnabled() const { return !busy_ && (step_ != EntryStep::register_ || termsAccepted_); }

// False once the session is gone, so useSavedLogin(), which asks here first, never reaches a null
// session.
bool SignInPageState::savedLoginOffered() const {
  return step_ == EntryStep::login && session_ && session_->previousMacSignInAvailable();
}

QString SignInPageState::stepName() const {
  switch (step_) {
    case EntryStep::login:
      return QStringLiteral("login");
    case EntryStep::register_:
      return QStringLiteral("register");
    case EntryStep::link:
      return QStringLiteral("link");
    case EntryStep::welcome:
      break;
  }
  return QStringLiteral("welcome");
}

// An unknown name matches no branch and leaves the page as it is.
void SignInPageState::showStep(const QString& step) {
  if (step == QLatin1String("login")) show(EntryStep::login);
  if (step == QLatin1String("register")) show(EntryStep::register_);
  if (step == QLatin1String("link")) show(EntryStep::link);
  if (step == QLatin1String("welcome")) show(EntryStep::welcome);
}

void SignInPageState::show(EntryStep next) {
  if (busy_ || next == step_) return;
  Q_EMIT unfocus();
  // Secrets and the terms consent do not survive a step change; username and email do, so they
  // need not be typed again.
  password.clear();
  code.clear();
  termsAccepted_ = false;
  passwordVisible_ = false;
  error_.reset();
  // Both directions compare the old step with the new one, so they must be worked out before step_
  // is assigned. Link to login goes from 3 to 1: reverse, not vertical. Welcome to login goes from
  // 0 to 1: vertical, not reverse.
  reverse_ = static_cast<int>(next) < static_cast<int>(step_);
  vertical_ = step_ == EntryStep::welcome || next == EntryStep::welcome;
  step_ = next;
  Q_EMIT changed();
}

// From welcome this asks for the step already shown, which show() ignores.
void SignInPageState::back() { show(step_ == EntryStep::link ? EntryStep::login : EntryStep::welcome); }

void SignInPageState::submit() {
  if (busy_) return;
  if (step_ == EntryStep::register_ && !termsAccepted_) return;
  if (step_ == EntryStep::login || step_ == EntryStep::register_) {
    const bool registering = step_ == EntryStep::register_;
    const QString identifier = (registering ? email : username).trimmed();
    // Passwords are never trimmed, and count code points.
    const std::size_t length = codePointLength(password.toStdString());
    // A name made only of spaces counts as empty here, while a password made of spaces does not.
    if (identifier.isEmpty() || length == 0) {
      error_ = registering ? QStringLiteral("Enter your email and password.")
                           : QStringLiteral("Enter your email or username and password.");
      Q_EMIT changed();
      return;
    }
    // Checked only when registering: 15 and 128 pass, 14 and 129 do not. Login accepts any
    // non-empty password and leaves the verdict to the session.
    if (registering && (length < 15 || length > 128)) {
      error_ = QString::fromUtf8(kPasswordLength);
      Q_EMIT changed();
      return;
    }
  }
  // The calls below capture copies of the fields, so typing while the call runs does not change
  // what is sent.
  const std::string secret = password.toStdString();
  std::function<Task<>()> action;
  std::function<void()> onSuccess;
  QPointer<SignInPageState> self(this);
  switch (step_) {
    case EntryStep::link: {
      const std::string c = code.toStdString();
      action = [self, c] { return self->session_->linkDevice(c); };
      onSuccess = [self] {
        if (self) self->code.clear();
      };
      break;
    }
    case EntryStep::register_: {
      const std::string e = email.toStdString();
      action = [self, e, secret] { return self->session_->registerWithAcceptedTerms(e, secret); };
      onSuccess = [self] {
        if (self) Q_EMIT self->autofillFinished();
      };
      break;
    }
    case EntryStep::login: {
      const std::string u = username.toStdString();
      action = [self, u, secret] { return self->session_->authenticate(u, secret); };
      onSuccess = [self] {
        if (self) Q_EMIT self->autofillFinished();
      };
      break;
    }
    case EntryStep::welcome:
      return;
  }
  run(std::move(action), QString::fromUtf8(kSignInFallback), std::move(onSuccess));
}

void SignInPageState::passkey() {
  QPointer<SignInPageState> self(this);
  run([self] { return self->session_->signInWithPasskey(); }, QString::fromUtf8(kPasskeyFallback));
}

void SignInPageState::openBrowser() {
  QPointer<SignInPageState> self(this);
  // The fallback text names the page's address, so the user can still open it by hand.
  run([self] { return self->session_->openAccountPage(); },
      QStringLiteral("Open ") + QString::fromStdString(accountPageWithoutScheme()) + QStringLiteral(" in your browser."));
}

void SignInPageState::useSavedLogin() {
  if (!savedLoginOffered()) return;
  QPointer<SignInPageState> self(this);
  run([self] { return self->session_->restorePreviousMacSignIn(); }, QString::fromUtf8(kSavedLoginFallback));
}

void SignInPageState::enterDemo() {
  // The demo starts directly, without run(), so it shows no busy state and sets no error.
  if (busy_ || step_ != EntryStep::login) return;
  session_->enterDemoShowcase();
}

void SignInPageState::setTermsAccepted(bool on) {
  if (busy_) return;
  termsAccepted_ = on;
  Q_EMIT changed();
}

void SignInPageState::togglePasswordVisible() {
  if (busy_) return;
  passwordVisible_ = !passwordVisible_;
  Q_EMIT changed();
}

void SignInPageState::toggleMotion() {
  // Unlike the other toggles this works while busy, and show() does not reset it.
  motionPaused_ = !motionPaused_;
  Q_EMIT changed();
}

void SignInPageState::run(std::function<Task<>()> action, QString fallback, std::function<void()> onSuccess) {
  if (busy_) return;
  Q_EMIT unfocus();
  // Set before the call starts, so a second tap finds the page busy and is ignored.
  busy_ = true;
  error_.reset();
  Q_EMIT changed();
  Task<> running = runOn(QPointer<SignInPageState>(this), std::move(action), std::move(fallback), std::move(onSuccess));
  (void)running;
}

// Static, with a guarded pointer instead of this, because the page may be destroyed while the call
// is awaited. The action and texts are taken by value so that they live as long as the coroutine.
Task<> SignInPageState::runOn(QPointer<SignInPageState> self, std::function<Task<>()> action, QString fallback,
                              std::function<void()> onSuccess) {
  std::optional<QString> error;
  bool failed = false;
  try {
    Task<> call = action();
    co_await std::move(call);
  } catch (const ChannelError& e) {
    // Set apart from the error text because a cancelled call has failed without a message: it must
    // skip onSuccess yet leave the error line empty.
    failed = true;
    if (e.code() == QLatin1String("no_credential")) {
      error = QString::fromUtf8(kNoPasskey);
    } else if (e.code() != QLatin1String("cancelled")) {
      error = fallback;  // a closed browser or passkey sheet says nothing
    }
  } catch (const ApiException& e) {
    failed = true;
    // The exception's own message is shown here instead of the fallback.
    error = QString::fromStdString(e.what());
  } catch (...) {
    failed = true;
    error = fallback;
  }
  if (!self) co_return;
  if (!failed && onSuccess) onSuccess();
  // Checked again because onSuccess can emit a signal, and a handler may have deleted the page.
  if (!self) co_return;
  // Cleared on success and failure alike; otherwise the page would stay locked.
  self->busy_ = false;
  self->error_ = error;
  Q_EMIT self->changed();
}

}  // namespace korvel
