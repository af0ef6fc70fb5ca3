#pragma once
// The application's one transient notification. At most one toast is visible: a new message
// while one is shown replaces its content. Timing runs on the clock; the QML view feeds the
// pointer, tap and drag input into the visible toast and draws what it exposes.

#include "base/clock.h"
#include "shell/island_pill.h"
#include "shell/toast_text.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace korvel {

enum class KorvelToastType { info, success, error, warning };

struct ToastOptions {
  std::optional<QString> detail;
  std::optional<QString> details;
  Duration duration = std::chrono::milliseconds(2200);  // zero: until the user dismisses it
  QString icon;                                          // empty: the type's icon
  double topClearance = 0;
  KorvelToastType type = KorvelToastType::info;
};

struct ToastLook {
  QString icon;
  unsigned badgeColor;
  unsigned badgeForeground;
};
ToastLook toastLook(KorvelToastType type);

class ToastCenter;

// The visible toast: its text, look and interaction state.
class ToastView : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString detail READ detail NOTIFY changed)
  Q_PROPERTY(QString note READ note NOTIFY changed)
  Q_PROPERTY(bool canExpand READ canExpand NOTIFY changed)
  Q_PROPERTY(bool isLongNote READ isLongNote NOTIFY changed)
  Q_PROPERTY(bool expanded READ expanded NOTIFY changed)
  Q_PROPERTY(bool held READ held NOTIFY changed)
  Q_PROPERTY(bool open READ open NOTIFY changed)
  Q_PROPERTY(bool dismissing READ dismissing NOTIFY changed)
  Q_PROPERTY(double dragOffset READ dragOffset NOTIFY changed)
  Q_PROPERTY(double topClearance READ topClearance CONSTANT)
  Q_PROPERTY(QString icon READ icon NOTIFY changed)
  Q_PROPERTY(unsigned badgeColor READ badgeColor NOTIFY changed)
  Q_PROPERTY(unsigned badgeForeground READ badgeForeground NOTIFY changed)
  Q_PROPERTY(int maxWidth READ maxWidth NOTIFY changed)
  Q_PROPERTY(bool entering READ entering NOTIFY changed)

 public:
  ToastView(ToastCenter& center, Clock& clock, double topClearance, const detail::ParsedNotification& parsed,
            const ToastLook& look, bool reducedMotion);
  ~ToastView() override;

  const detail::ParsedNotification& parsed() const { return parsed_; }
  QString title() const { return parsed_.title; }
  QString detail() const { return parsed_.detail.value_or(QString()); }
  // The expanded note: details, else detail, else title.
  QString note() const;
  bool canExpand() const { return parsed_.canExpand(); }
  bool isLongNote() const { return parsed_.isLongNote; }
  bool expanded() const { return expanded_; }
  bool held() const { return held_; }
  bool open() const { return expanded_ || (held_ && canExpand()); }
  bool dismissing() const { return dismissing_; }
  double dragOffset() const { return dragOffset_; }
  double topClearance() const { return topClearance_; }
  QString icon() const { return look_.icon; }
  unsigned badgeColor() const { return look_.badgeColor; }
  unsigned badgeForeground() const { return look_.badgeForeground; }
  int maxWidth() const { return open() ? 392 : 360; }
  // True while the entrance runs towards the shown place (false while leaving).
  bool entering() const { return !entrance_.reversing() && !dismissing_; }
  double entrance() const { return entrance_.value(); }

  void update(const detail::ParsedNotification& parsed, const ToastLook& look);
  void animateOut(std::function<void()> done);

  Q_INVOKABLE void pointerDown();
  // Any release or cancel in the window while the toast is shown.
  Q_INVOKABLE void pointerReleased();
  Q_INVOKABLE void tap();
  Q_INVOKABLE void dragUpdate(double movement);
  // velocity in pixels per second, negative is up.
  Q_INVOKABLE void dragEnd(double velocity);
  Q_INVOKABLE void scrimTap();
  Q_INVOKABLE void dismissButton();
  // The pointer event that ended a hold has been handled.
  Q_INVOKABLE void pointerEventHandled() { suppressNextTap_ = false; }

 Q_SIGNALS:
  void changed();

 private:
  ToastCenter& center_;
  double topClearance_;
  detail::ParsedNotification parsed_;
  ToastLook look_;
  PillEntrance entrance_;
  bool expanded_ = false, held_ = false, dismissing_ = false, suppressNextTap_ = false;
  bool clearSuppressAfterEvent_ = false;
  double dragOffset_ = 0;
  std::unique_ptr<Timer> holdTimer_;
};

// Where the toast is shown: the window's top layer, above every route, sheet and dialog.
class ToastLayer {
 public:
  virtual ~ToastLayer() = default;
  virtual void insertToast(ToastView* view) = 0;
  virtual void removeToast(ToastView* view) = 0;
};

class ToastCenter : public QObject {
  Q_OBJECT
 public:
  explicit ToastCenter(Clock& clock, QObject* parent = nullptr);
  ~ToastCenter() override;

  // The root view installs its top layer; without one, messages are dropped silently.
  void setLayer(ToastLayer* layer);
  ToastLayer* layer() const { return layer_; }
  void setReducedMotion(bool reduced) { reducedMotion_ = reduced; }

  // Never fails: an empty message or no layer shows nothing.
  void show(const QString& message, const ToastOptions& options = {});
  ToastView* current() const { return current_.get(); }
  bool dismissPending() const { return dismissTimer_->isActive(); }

  // The view's callbacks.
  void pause();
  // No duration: the latest show's, so a toast revived by a later call keeps that call's time.
  void resume(std::optional<Duration> duration = std::nullopt);
  void dismiss();

  static ToastCenter* instance();
  static void setInstance(ToastCenter* center);

 Q_SIGNALS:
  void currentChanged();

 private:
  void scheduleDismiss(Duration duration);
  void removeCurrentEntry();

  Clock& clock_;
  ToastLayer* layer_ = nullptr;
  bool reducedMotion_ = false;
  std::unique_ptr<ToastView> current_;
  std::vector<std::unique_ptr<ToastView>> retired_;  // removed views, freed outside their own callbacks
  double entryTopClearance_ = 0;
  Duration latestDuration_ = std::chrono::milliseconds(2200);
  std::unique_ptr<Timer> dismissTimer_;
};

// The process-wide entry point screens call; a no-op until the root view installs a center.
namespace KorvelToast {
void show(const QString& message, const ToastOptions& options = {});
// The home's notice: an information toast that keeps its detail line and stays a little longer than a toast.
inline constexpr int kNoticeMs = 2600;
void notice(const QString& message, const QString& detail = {});
}

}  // namespace korvel
