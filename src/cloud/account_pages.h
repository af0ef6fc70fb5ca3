/*
 * Backs three account screens with Qt objects whose properties the interface binds to. Each object
 * keeps a few flags of its own and reaches the account through an AccountPort that it holds by
 * QPointer and does not own. What a page shows is worked out when it is read, from those flags and
 * the session. User actions enter through the invokable methods, and longer work runs in static
 * coroutines that carry guarded pointers to the objects they use. One changed signal per class
 * covers all of its non-constant properties, so a single emit makes the bindings read them again.
 */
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
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace korvel {

// ---- terms

class TermsPageState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool accepted READ accepted WRITE setAccepted NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString error READ errorText NOTIFY changed)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
  Q_PROPERTY(bool canAccept READ canAccept NOTIFY changed)
  Q_PROPERTY(QString reviewText READ reviewText CONSTANT)
  Q_PROPERTY(bool acceptEnabled READ acceptEnabled NOTIFY changed)
 public:
  // The session is borrowed: it may be destroyed before the page, and session_ then reads as null
  // instead of dangling.
  explicit TermsPageState(AccountPort* session, QObject* parent = nullptr);

  bool accepted() const { return accepted_; }
  bool busy() const { return busy_; }
  const std::optional<QString>& error() const { return error_; }

  QString title() const { return QStringLiteral("Review the updated terms"); }
  QString subtitle() const;
  // The server asks for the version this build knows: the box and the accept button show.
  bool canAccept() const;
  QString reviewText() const;
  // Looks only at the ticked box and the running call. Whether the button belongs on the page at
  // all is a separate question that canAccept() answers, so a view needs both.
  bool acceptEnabled() const { return accepted_ && !busy_; }

  // The property is a plain QString, so no error is passed on as an empty string. C++ callers that
  // must tell the two apart use error().
  QString errorText() const { return error_.value_or(QString()); }
  Q_INVOKABLE void setAccepted(bool on);
  Q_INVOKABLE void accept();
  Q_INVOKABLE void signOut();

 Q_SIGNALS:
  void changed();

 private:
  // Static, with a QPointer for the page, because the page can be closed while the call is still
  // running. After each co_await both pointers have to be tested again before they are used.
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
  // Empty when the header has no step bar. The property cannot carry an empty value, so
  // headerStep() hands out 0 for it.
  std::optional<int> stepBar;  // of 3
};

inline constexpr Duration kAdmissionPollInterval = std::chrono::seconds(30);

// The status string decides the layout. "draft" covers both entering a username and confirming the
// profile, with editing() and checking() telling those apart, and "pending" keeps only the primary
// button. For any other status editing(), primaryShown() and correctShown() are all false.
class AdmissionPageState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString handle MEMBER handle NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString error READ errorText NOTIFY changed)
  Q_PROPERTY(QString status READ status NOTIFY changed)
  Q_PROPERTY(bool draft READ draft NOTIFY changed)
  Q_PROPERTY(bool editing READ editing NOTIFY changed)
  Q_PROPERTY(bool checking READ checking NOTIFY changed)
  Q_PROPERTY(bool found READ found NOTIFY changed)
  Q_PROPERTY(QString pageKey READ pageKey NOTIFY changed)
  Q_PROPERTY(bool slideReverse READ slideReverse NOTIFY changed)
  Q_PROPERTY(QString title READ headerTitle NOTIFY changed)
  Q_PROPERTY(QString icon READ headerIcon NOTIFY changed)
  Q_PROPERTY(QString subtitle READ headerSubtitle NOTIFY changed)
  Q_PROPERTY(int stepBar READ headerStep NOTIFY changed)
  Q_PROPERTY(QString avatarUrl READ avatarText NOTIFY changed)
  Q_PROPERTY(QString profileName READ profileNameText NOTIFY changed)
  Q_PROPERTY(QString handleLine READ handleLine NOTIFY changed)
  Q_PROPERTY(QString bio READ bioText NOTIFY changed)
  Q_PROPERTY(QString hint READ hintText NOTIFY changed)
  Q_PROPERTY(bool primaryShown READ primaryShown NOTIFY changed)
  Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY changed)
  Q_PROPERTY(bool primaryEnabled READ primaryEnabled NOTIFY changed)
  Q_PROPERTY(QString primaryAction READ primaryAction NOTIFY changed)
  Q_PROPERTY(bool correctShown READ correctShown NOTIFY changed)
 public:
  // Clock and lifecycle may be left null. A lifecycle that is passed in is kept as a raw pointer,
  // so it has to outlive the page.
  AdmissionPageState(AccountPort* session, Clock* clock = nullptr, AppLifecycle* lifecycle = nullptr,
                     QObject* parent = nullptr);
  ~AdmissionPageState() override;

  // Exposed through MEMBER, so a write through the property system emits changed when the value
  // differs. C++ code that assigns the field directly has to emit changed itself.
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
  // Two ways lead here within a draft: no lookup has been made yet, or the user chose to correct
  // the name. With status "pending" it stays false even if correcting_ is still set.
  bool editing() const { return draft() && (needsLookup() || correcting_); }

  AdmissionHeader header() const;
  // The profile card.
  std::optional<QUrl> avatarUrl() const;  // none: the placeholder
  std::optional<QString> profileName() const;
  QString handleLine() const;
  std::optional<QString> bio() const;
  std::optional<QString> hint() const;

  // Shown in both known states; primaryLabel() and primaryAction() supply what the button says and
  // does.
  bool primaryShown() const { return draft() || pending(); }
  QString primaryLabel() const;
  bool primaryEnabled() const { return !busy_ && !checking(); }
  QString primaryAction() const;
  // Offered only on the confirmation step. A draft that still needs its lookup counts as editing,
  // so the button is hidden there, as it is while a check runs.
  bool correctShown() const { return draft() && !editing() && !checking(); }

  QString errorText() const { return error_.value_or(QString()); }
  // The page's key for its transition: (status, editing, checking, found).
  QString pageKey() const;
  // Going back to the field to correct a name slides in reverse. The first visit to the same
  // field, where needsLookup() holds and correcting_ is false, slides forward.
  bool slideReverse() const { return editing() && correcting_; }
  QString headerTitle() const { return header().title; }
  QString headerIcon() const { return header().icon; }
  QString headerSubtitle() const { return header().subtitle.value_or(QString()); }
  // 0 means no bar, so a real step must never be numbered 0.
  int headerStep() const { return header().stepBar.value_or(0); }
  // An empty string tells the view to draw the placeholder.
  QString avatarText() const { return avatarUrl() ? avatarUrl()->toString() : QString(); }
  QString profileNameText() const { return profileName().value_or(QString()); }
  QString bioText() const { return bio().value_or(QString()); }
  QString hintText() const { return hint().value_or(QString()); }

  Q_INVOKABLE void correctUsername();
  // "profile", "submit", "refresh" or "logout".
  Q_INVOKABLE void run(const QString& action);
  // One tick of the 30-second poll.
  void poll();

 Q_SIGNALS:
  void changed();

 private:
  // Takes the action and body by value, so they stay valid in the coroutine after the invokable
  // that started it has returned.
  static Task<> runOn(QPointer<AdmissionPageState> self, QPointer<AccountPort> session, QString action, Json body);
  // Gets no page pointer, so a poll cannot touch busy_ or error_. Its effect can reach the page
  // only by way of the session.
  static Task<> pollOn(QPointer<AccountPort> session);
  Json application() const;

  QPointer<AccountPort> session_;
  AppLifecycle* lifecycle_;
  // Owned by the page, so it is destroyed together with it.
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
  Q_PROPERTY(QString balance READ balance NOTIFY changed)
  Q_PROPERTY(bool online READ online NOTIFY changed)
  Q_PROPERTY(QString badgeIcon READ badgeIcon NOTIFY changed)
  Q_PROPERTY(QString badgeTooltip READ badgeTooltip NOTIFY changed)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
  Q_PROPERTY(QString serverLine READ serverLine NOTIFY changed)
  Q_PROPERTY(QString serverNote READ serverNote CONSTANT)
  Q_PROPERTY(QVariantList devices READ deviceList NOTIFY changed)
  Q_PROPERTY(QString noDevicesNote READ noDevicesText NOTIFY changed)
  Q_PROPERTY(bool canRefresh READ canRefresh NOTIFY changed)
  Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
  Q_PROPERTY(QString refreshLabel READ refreshLabel NOTIFY changed)
  Q_PROPERTY(QString checkedLine READ checkedLine NOTIFY changed)
 public:
  explicit CloudStatusState(AccountPort* session, QObject* parent = nullptr);

  // The badge.
  QString balance() const;
  bool online() const;
  // Both icon getters derive from online(), so badge and sheet agree. They share the offline icon
  // and differ only when online: "star" here, "cloud-done" on the sheet.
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

  // CloudDevice is a plain struct without Qt meta-information, so the view gets the devices in
  // this variant form while C++ callers use devices().
  QVariantList deviceList() const;
  QString noDevicesText() const { return noDevicesNote().value_or(QString()); }
  // The demo reaches no server, so it offers no refresh; the sheet says so instead.
  bool canRefresh() const;
  bool refreshing() const { return refreshing_; }
  QString refreshLabel() const;
  // What the last "Refresh connection" found, or in the demo why there is nothing to refresh.
  QString checkedLine() const;
  // The sheet opens: the device list loads in the background.
  Q_INVOKABLE void opened();
  Q_INVOKABLE void refreshConnection();
  // The badge's long press shows the sheet; the sheet's close control and a tap outside close it.
  Q_INVOKABLE void showSheet() {
    // The callback is optional. Calling an empty std::function throws std::bad_function_call,
    // hence the test; without a callback the press does nothing.
    if (onShowSheet) onShowSheet();
  }
  Q_INVOKABLE void closeSheet() {
    if (onCloseSheet) onCloseSheet();
  }
  std::function<void()> onShowSheet;
  std::function<void()> onCloseSheet;

 Q_SIGNALS:
  void changed();

 private:
  static Task<> quietly(Task<> task);
  // Follows the same rule as the pages' coroutines: the sheet or the session can vanish during a
  // wait, so both are passed as guarded pointers.
  static Task<> refreshOn(QPointer<CloudStatusState> self, QPointer<AccountPort> session);
  QPointer<AccountPort> session_;
  bool refreshing_ = false;
  bool checked_ = false;
};

}  // namespace korvel
