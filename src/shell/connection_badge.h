#pragma once
// The connection badge of the top bars and its quick status sheet, kept out of QML: what it reads
// from the navigation controller, its texts, widths and explanation, the ripple's timing, and what
// a tap and a long press do. With an account session (the demo included) the account's credit
// badge stands in its place and nothing moves.

#include "base/clock.h"
#include "base/task.h"
#include "shell/korvel_navigation.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

namespace korvel {

inline const QString kBlockedConnectionsPrefix = QStringLiteral("Finish the current action before opening Connections. ");
inline const QString kBadgeHint = QStringLiteral("Click for Connections. Right-click for quick status and retry.");
inline constexpr int kBadgeRippleMs = 1200, kBadgeRippleAttentionMs = 850;
inline constexpr int kBadgePulseEveryMs = 2800, kBadgePulseAttentionEveryMs = 1250;
inline constexpr double kQuickStatusSideBySideWidth = 400;

struct BadgeWidth {
  double min = 48, max = 88;
};
// While pulsing the badge widens to 0.56 of the screen, clamped to 112 … 240.
BadgeWidth badgeWidth(bool pulsing, double screenWidth);

class KorvelConnectionBadgeState final : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool accountBadge READ accountBadge CONSTANT)
  Q_PROPERTY(bool present READ present NOTIFY changed)
  Q_PROPERTY(QString label READ label NOTIFY changed)
  Q_PROPERTY(QString text READ text NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(QString note READ note WRITE setNote NOTIFY changed)
  Q_PROPERTY(bool attention READ attention NOTIFY changed)
  Q_PROPERTY(bool pulsing READ pulsing NOTIFY changed)
  Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
  Q_PROPERTY(QString explanation READ explanation NOTIFY changed)
  Q_PROPERTY(QString accessibleLabel READ accessibleLabel NOTIFY changed)
  Q_PROPERTY(QString icon READ icon NOTIFY changed)
  Q_PROPERTY(int rippleMs READ rippleMs NOTIFY changed)
  Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
  Q_PROPERTY(QString sheetTitle READ sheetTitle NOTIFY changed)
  Q_PROPERTY(QString sheetSubtitle READ sheetSubtitle NOTIFY changed)
  Q_PROPERTY(QString sheetStatus READ sheetStatus NOTIFY changed)
 public:
  KorvelConnectionBadgeState(KorvelNavigationController* controller, bool accountSession, Clock& clock,
                             bool animationsDisabled, QObject* parent = nullptr);
  ~KorvelConnectionBadgeState() override;

  // Inputs that override the controller's.
  std::optional<QString> labelOverride, detailOverride;
  std::function<Task<>()> openOverride, retryOverride;
  QString note() const { return note_; }
  void setNote(const QString& note);

  bool accountBadge() const { return account_; }
  bool present() const { return !account_ && controller_; }
  QString label() const;
  QString detail() const;
  QString text() const;  // the label, while pulsing followed by " · " and the short message
  QString message() const;
  bool attention() const { return controller_ && controller_->hasAttention(); }
  bool pulsing() const { return attention() && controller_->attentionPulse(); }
  bool enabled() const;
  QString explanation() const;
  QString accessibleLabel() const;
  QString icon() const;  // "error", "server", "laptop" or "devices"
  int rippleMs() const { return attention() ? kBadgeRippleAttentionMs : kBadgeRippleMs; }
  bool periodicPulseRunning() const { return pulseTimer_ && pulseTimer_->isActive(); }
  int ripples() const { return ripples_; }
  bool refreshing() const { return refreshing_; }
  QString sheetTitle() const { return label() + QStringLiteral(" Korvel"); }
  QString sheetSubtitle() const;
  QString sheetStatus() const;

  // A tap: pulse, then the open callback; a failure shows the "Connections unavailable" toast.
  Task<> openSettings();
  // A long press: pulse, the retry starts at once in the background, then the sheet opens.
  void openQuickStatus();
  // The sheet's "Refresh now": awaits the retry, errors swallowed.
  Task<> refresh();
  Q_INVOKABLE void tap();
  Q_INVOKABLE void longPress();
  Q_INVOKABLE void refreshNow();
  Q_INVOKABLE void allSettings();
  Q_INVOKABLE void closeSheetNow() {
    if (closeSheet) closeSheet();
  }

  // Shows the quick status sheet; the view installs it.
  std::function<void()> showSheet;
  std::function<void()> closeSheet;
  // Shows a toast: message, detail, details, duration.
  std::function<void(const QString&, const QString&, const QString&, int)> toast;

 Q_SIGNALS:
  void changed();
  // The ripple runs once from 0 to 1.
  void ripple();

 private:
  void syncMotion();
  void triggerPulse();

  QPointer<KorvelNavigationController> controller_;
  bool account_;
  Clock& clock_;
  bool animationsDisabled_;
  QString note_;
  std::unique_ptr<Timer> pulseTimer_;
  bool motionSetUp_ = false;
  bool motionAttention_ = false;
  int ripples_ = 0;
  bool refreshing_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvel
