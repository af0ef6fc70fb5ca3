#pragma once
// The account gate: which one screen stands between the launch animation and the application,
// chosen from the account session alone. The gate never navigates; it follows the session.

#include "cloud/account_port.h"

#include <QObject>
#include <QPointer>
#include <optional>
#include <string>
#include <tuple>

namespace korvel {

enum class GateScreen { Opening, Unlock, SignIn, Terms, Admission, Root };

inline constexpr const char* kKeychainRestoreError =
    "Korvel could not open its saved account in Keychain. If macOS requests access, allow it and try again.";
inline constexpr int kGateEntranceMs = 250;

// The root view's identity: a new key drops the old root view and all it owns.
struct RootKey {
  std::string accountId;
  std::int64_t generation = 0;
  bool operator==(const RootKey&) const = default;
};

class AccountGateState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString screen READ screenName NOTIFY rebuilt)
  Q_PROPERTY(QString entranceKey READ entranceKeyText NOTIFY rebuilt)
  Q_PROPERTY(int entranceDuration READ entranceDuration NOTIFY rebuilt)
  Q_PROPERTY(QString restoreError READ restoreErrorText NOTIFY rebuilt)
  Q_PROPERTY(QString rootKey READ rootKeyText NOTIFY rebuilt)
  Q_PROPERTY(QString accountName READ accountName NOTIFY rebuilt)
 public:
  AccountGateState(AccountPort* session, bool reducedMotion, QObject* parent = nullptr);
  ~AccountGateState() override;

  // Registers with the session and starts the silent restore.
  void start();
  // "Try again" on the unlock screen: the opening screen, then an interactive restore.
  Q_INVOKABLE void tryAgain();
  // "opening", "unlock", "signIn", "terms", "admission" or "root".
  QString screenName() const;
  QString entranceKeyText() const;
  QString restoreErrorText() const { return QString::fromStdString(restoreError_.value_or(std::string())); }
  QString rootKeyText() const;
  // The signed-in account's display name, else its id.
  QString accountName() const;
  AccountPort* session() const { return session_; }
  // The screens' states, owned by `parent` (the screen's view).
  Q_INVOKABLE QObject* makeSignInPage(QObject* parent) const;
  Q_INVOKABLE QObject* makeTermsPage(QObject* parent) const;
  Q_INVOKABLE QObject* makeAdmissionPage(QObject* parent) const;
  Q_INVOKABLE QObject* makeCloudStatus(QObject* parent) const;

  bool restoreDone() const { return restoreDone_; }
  const std::optional<std::string>& restoreError() const { return restoreError_; }
  GateScreen screen() const;
  std::optional<RootKey> rootKey() const;
  // The entrance animation's key (screen kind, account id) and its length (0: no animation).
  std::pair<GateScreen, std::string> entranceKey() const;
  int entranceDuration() const;
  void setReducedMotion(bool on) { reducedMotion_ = on; }
  // Counts the rebuilds, which tests read.
  int builds() const { return builds_; }

 Q_SIGNALS:
  // The gate's screen may have changed: views read screen() again.
  void rebuilt();
  // Sent on every build that shows the gate's own screens after the restore ended.
  void destinationReady();

 private:
  using Seen = std::tuple<std::optional<std::string>, std::int64_t, std::string>;
  Seen seen() const;
  void changed();
  void rebuild();
  static Task<> restoreOn(QPointer<AccountGateState> self, bool interactive);

  QPointer<AccountPort> session_;
  bool reducedMotion_;
  bool restoreDone_ = false;
  std::optional<std::string> restoreError_;
  std::optional<Seen> lastSeen_;
  int builds_ = 0;
};

}  // namespace korvel
