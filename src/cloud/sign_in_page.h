#pragma once
// The sign-in page's state: the four entry steps, local checks before anything is sent, the busy
// state and the error line. A successful sign-in changes the session; the gate then replaces the page.

#include "cloud/account_port.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <string>

namespace korvel {

// Declared in this order; moving to an earlier member slides in reverse.
enum class EntryStep { welcome, login, register_, link };

inline constexpr const char* kSignInFallback = "Could not reach Korvel. Check your connection and try again.";
inline constexpr const char* kPasskeyFallback = "Passkey sign-in could not finish. Try your password or browser.";
inline constexpr const char* kSavedLoginFallback =
    "Could not open the saved login. Try your Korvel password instead.";
inline constexpr const char* kNoPasskey = "No Korvel passkey was found. Log in with your password instead.";
inline constexpr const char* kPasswordLength = "Use 15–128 characters for your password.";

class SignInPageState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString username MEMBER username NOTIFY changed)
  Q_PROPERTY(QString email MEMBER email NOTIFY changed)
  Q_PROPERTY(QString password MEMBER password NOTIFY changed)
  Q_PROPERTY(QString code MEMBER code NOTIFY changed)
  Q_PROPERTY(QString step READ stepName NOTIFY changed)
  Q_PROPERTY(bool reverse READ reverse NOTIFY changed)
  Q_PROPERTY(bool vertical READ vertical NOTIFY changed)
  Q_PROPERTY(bool termsAccepted READ termsAccepted WRITE setTermsAccepted NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool motionPaused READ motionPaused NOTIFY changed)
  Q_PROPERTY(bool passwordVisible READ passwordVisible NOTIFY changed)
  Q_PROPERTY(QString error READ errorText NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString subtitle READ subtitleText NOTIFY changed)
  Q_PROPERTY(int stepBar READ stepBarNumber NOTIFY changed)
  Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY changed)
  Q_PROPERTY(bool primaryEnabled READ primaryEnabled NOTIFY changed)
  Q_PROPERTY(bool savedLoginOffered READ savedLoginOffered NOTIFY changed)
  Q_PROPERTY(bool demoOffered READ demoOffered NOTIFY changed)
  Q_PROPERTY(QString accountPage READ accountPage CONSTANT)
 public:
  explicit SignInPageState(AccountPort* session, QObject* parent = nullptr);

  // The fields, as the views edit them.
  QString username;
  QString email;
  QString password;
  QString code;

  EntryStep step() const { return step_; }
  bool reverse() const { return reverse_; }
  bool vertical() const { return vertical_; }
  bool termsAccepted() const { return termsAccepted_; }
  bool busy() const { return busy_; }
  bool motionPaused() const { return motionPaused_; }
  bool passwordVisible() const { return passwordVisible_; }
  const std::optional<QString>& error() const { return error_; }

  QString title() const;
  std::optional<QString> subtitle() const;
  // The step bars: step 1 of 3 while creating the account.
  std::optional<int> stepBar() const;
  QString primaryLabel() const;
  bool primaryEnabled() const;
  bool savedLoginOffered() const;
  bool demoOffered() const { return step_ == EntryStep::login; }
  // The password is masked: always on the link step, elsewhere unless shown.
  bool secretMasked(bool linkField) const { return linkField || !passwordVisible_; }
  // The platform back action closes the page only on the welcome step.
  bool backClosesPage() const { return step_ == EntryStep::welcome; }

  QString stepName() const;
  QString errorText() const { return error_.value_or(QString()); }
  QString subtitleText() const { return subtitle().value_or(QString()); }
  int stepBarNumber() const { return stepBar().value_or(0); }
  QString accountPage() const { return QString::fromStdString(accountPageAddress()); }

  void show(EntryStep step);
  // "welcome", "login", "register" or "link".
  Q_INVOKABLE void showStep(const QString& step);
  Q_INVOKABLE void back();
  Q_INVOKABLE void submit();
  Q_INVOKABLE void passkey();
  Q_INVOKABLE void openBrowser();
  Q_INVOKABLE void useSavedLogin();
  Q_INVOKABLE void enterDemo();
  Q_INVOKABLE void setTermsAccepted(bool on);
  Q_INVOKABLE void togglePasswordVisible();
  Q_INVOKABLE void toggleMotion();

 Q_SIGNALS:
  void changed();
  // The views give up the keyboard focus.
  void unfocus();
  // The platform may offer to save the credentials.
  void autofillFinished();

 private:
  void run(std::function<Task<>()> action, QString fallback, std::function<void()> onSuccess = {});
  static Task<> runOn(QPointer<SignInPageState> self, std::function<Task<>()> action, QString fallback,
                      std::function<void()> onSuccess);

  QPointer<AccountPort> session_;
  EntryStep step_ = EntryStep::welcome;
  bool reverse_ = false;
  bool vertical_ = true;
  bool termsAccepted_ = false;
  bool busy_ = false;
  bool motionPaused_ = false;
  bool passwordVisible_ = false;
  std::optional<QString> error_;
};

}  // namespace korvel
