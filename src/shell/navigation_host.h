#pragma once
// What the navigation host shows around the root route stack: the side rail in wide windows,
// the floating bar in narrow ones, the photo editor's bar while an editor publishes one, or
// nothing (immersive routes, a popup on top, the on-screen keyboard, a creation that owns the
// screen); and how much room scrolling pages leave for the floating bar.

#include "base/korvel_version.h"
#include "shell/korvel_navigation.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace korvel {

inline constexpr double kWideNavigationWidth = 900;
inline constexpr double kFloatingBarHeight = 82;
inline constexpr double kBarClearanceWithoutBar = 16;
inline constexpr int kBarShowMs = 340;
inline constexpr int kBarHideMs = 280;
inline const QString kSwitchBlockedReason =
    QStringLiteral("Finish the current action or close the dialog before switching screens.");
inline const QString kItemBlockedReason = QStringLiteral("Finish the current action before switching screens.");
inline const QString kEditorBarBusyReason = QStringLiteral("Wait for the current action to finish.");
inline const QString kEditorBarUnavailableReason = QStringLiteral("This action is unavailable.");

struct NavigationFacts {
  double width = 0;
  double keyboardInset = 0;
  bool editor = false;
  bool creationFocus = false;
  bool onlyHome = true;
  bool creationPage = false;
  bool immersive = false;
  bool popupOnTop = false;
};

struct NavigationLayout {
  bool wide = false;
  bool keyboard = false;
  bool creationOwned = false;
  bool showBar = false;
  bool floating = false;  // the floating bar covers the bottom of the route area
  bool collapse = false;  // hiding collapses the bar into its create button
  bool railHidden = false;
};
NavigationLayout navigationLayout(const NavigationFacts& facts);

// The bottom room a scrolling page leaves, with and without the safe-area inset.
double floatingBarClearance(bool floating, double bottomSafeInset);
double floatingBarHeightOnly(bool floating);

// The floating bar at `progress` (0 collapsed into the create button, 1 open).
struct BottomBarMotion {
  double opacity = 0;
  double reveal = 0;
  double width = 0;
  bool itemsPresent = false;
};
BottomBarMotion bottomBarMotion(double progress, double availableWidth);

// The label of tab `index` in the bars; the create button reads "Current slideshow" while creating.
QString tabLabel(int index, bool creating);

// The host's state for QML: the controller's answers joined with the window's size.
class KorvelNavigationHostState final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* controller READ controllerObject NOTIFY changed)
  Q_PROPERTY(double width READ width WRITE setWidth NOTIFY changed)
  Q_PROPERTY(double keyboardInset READ keyboardInset WRITE setKeyboardInset NOTIFY changed)
  Q_PROPERTY(double bottomSafeInset READ bottomSafeInset WRITE setBottomSafeInset NOTIFY changed)
  Q_PROPERTY(bool wide READ wide NOTIFY changed)
  Q_PROPERTY(bool showBar READ showBar NOTIFY changed)
  Q_PROPERTY(bool floating READ floating NOTIFY changed)
  Q_PROPERTY(bool collapse READ collapse NOTIFY changed)
  Q_PROPERTY(bool railHidden READ railHidden NOTIFY changed)
  Q_PROPERTY(bool editorBar READ editorBar NOTIFY changed)
  Q_PROPERTY(double clearance READ clearance NOTIFY changed)
  // The floating bar's own height, without the safe-area inset.
  Q_PROPERTY(double barHeight READ barHeight NOTIFY changed)
  Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
  Q_PROPERTY(QString unreadText READ unreadText NOTIFY changed)
  Q_PROPERTY(QString createLabel READ createLabel NOTIFY changed)
 public:
  explicit KorvelNavigationHostState(KorvelNavigationController* controller, QObject* parent = nullptr);

  KorvelNavigationController* controller() const { return controller_; }
  QObject* controllerObject() const { return controller_; }
  double width() const { return width_; }
  void setWidth(double width);
  double keyboardInset() const { return keyboard_; }
  void setKeyboardInset(double inset);
  double bottomSafeInset() const { return safe_; }
  void setBottomSafeInset(double inset);

  NavigationLayout layout() const;
  bool wide() const { return layout().wide; }
  bool showBar() const { return layout().showBar; }
  bool floating() const { return layout().floating; }
  bool collapse() const { return layout().collapse; }
  bool railHidden() const { return layout().railHidden; }
  bool editorBar() const { return !layout().wide && controller_ && controller_->hasEditor(); }
  double clearance() const { return floatingBarClearance(floating(), safe_); }
  double barHeight() const { return floatingBarHeightOnly(floating()); }
  QString versionLine() const { return QString::fromLatin1(kKorvelVersionLine); }
  QString unreadText() const;
  QString createLabel() const { return tabLabel(2, controller_ && controller_->creating()); }
  Q_INVOKABLE QString label(int index) const { return tabLabel(index, controller_ && controller_->creating()); }

 Q_SIGNALS:
  void changed();

 private:
  QPointer<KorvelNavigationController> controller_;
  double width_ = 0, keyboard_ = 0, safe_ = 0;
};

}  // namespace korvel
