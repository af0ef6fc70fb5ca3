#pragma once
// The terms page, the admission page and the credit badge with its status sheet: their texts and
// decisions over the account session.

#include "base/clock.h"
#include "base/platform/app_lifecycle.h"
#include "cloud/account_port.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

namespace korvel {

// ---- terms

class TermsPageState : public QObject {
  Q_OBJECT
 public:
  explicit TermsPageState(AccountPort* session, QObject* parent = nullptr);

  bool accepted() const { return accepted_; }
  bool busy() const { return busy_; }
  const std::optional<QString>& error() const { return error_; }

  QString title() const { return QStringLiteral("Review the updated terms"); }
  QString subtitle() const;
  // The server asks for the version this build knows: the box and the accept button show.
  bool canAccept() const;
  QString reviewText() const;
  bool acceptEnabled() const { return accepted_ && !busy_; }

  void setAccepted(bool on);
  void accept();
  void signOut();

 Q_SIGNALS:
  void changed();

 private:
  static Task<> acceptOn(QPointer<TermsPageState> self, QPointer<AccountPort> session);
  QPointer<AccountPort> session_;
  bool accepted_ = false;
  bool busy_ = false;
  std::optional<QString> error_;
};

// ---- admission

struct AdmissionHeader {
  QString title;
  QString icon;  // "", "clock" or "mail"
  std::optional<QString> subtitle;
  std::optional<int> stepBar;  // of 3
};

inline constexpr Duration kAdmissionPollInterval = std::chrono::seconds(30);

class AdmissionPageState : public QObject {
  Q_OBJECT
 public:
  AdmissionPageState(AccountPort* session, Clock* clock = nullptr, AppLifecycle* lifecycle = nullptr,
                     QObject* parent = nullptr);
  ~AdmissionPageState() override;

  QString handle;  // the username field

  bool busy() const { return busy_; }
  bool correcting() const { return correcting_; }
  const std::optional<QString>& error() const { return error_; }

  QString status() const;
  bool draft() const { return status() == QLatin1String("draft"); }
  bool pending() const { return status() == QLatin1String("pending"); }
  bool needsLookup() const;
  bool found() const;
  bool checking() const;
  bool editing() const { return draft() && (needsLookup() || correcting_); }

  AdmissionHeader header() const;
  // The profile card.
  std::optional<QUrl> avatarUrl() const;  // none: the placeholder
  std::optional<QString> profileName() const;
  QString handleLine() const;
  std::optional<QString> bio() const;
  std::optional<QString> hint() const;

  bool primaryShown() const { return draft() || pending(); }
  QString primaryLabel() const;
  bool primaryEnabled() const { return !busy_ && !checking(); }
  QString primaryAction() const;
  bool correctShown() const { return draft() && !editing() && !checking(); }

  void correctUsername();
  // "profile", "submit", "refresh" or "logout".
  void run(const QString& action);
  // One tick of the 30-second poll.
  void poll();

 Q_SIGNALS:
  void changed();

 private:
  static Task<> runOn(QPointer<AdmissionPageState> self, QPointer<AccountPort> session, QString action, Json body);
  static Task<> pollOn(QPointer<AccountPort> session);
  Json application() const;

  QPointer<AccountPort> session_;
  AppLifecycle* lifecycle_;
  std::unique_ptr<Timer> timer_;
  bool busy_ = false;
  bool correcting_ = false;
  std::optional<QString> error_;
};

// ---- credit badge and status sheet

struct CloudDevice {
  QString name;
  QString line;
  QString pill;
};

class CloudStatusState : public QObject {
  Q_OBJECT
 public:
  explicit CloudStatusState(AccountPort* session, QObject* parent = nullptr);

  // The badge.
  QString balance() const;
  bool online() const;
  QString badgeIcon() const { return online() ? QStringLiteral("star") : QStringLiteral("cloud-off"); }
  QString badgeTooltip() const;

  // The sheet.
  QString title() const { return QStringLiteral("Korvel connection"); }
  QString subtitle() const;
  QString serverLine() const;
  QString serverIcon() const { return online() ? QStringLiteral("cloud-done") : QStringLiteral("cloud-off"); }
  QString serverNote() const;
  std::vector<CloudDevice> devices() const;
  // Shown instead of device cards when there are none.
  std::optional<QString> noDevicesNote() const;

  // The sheet opens: the device list loads in the background.
  void opened();
  void refreshConnection();

 Q_SIGNALS:
  void changed();

 private:
  static Task<> quietly(Task<> task);
  QPointer<AccountPort> session_;
};

}  // namespace korvel
