#pragma once
// What the toast, the floating notice and the loading line bind to: the pill's motion, the
// window's top layer that holds the visible toast, and QML-made forms of the notice and the
// loading feedback on the process's clock.

#include "shell/korvel_toast.h"
#include "shell/loading_feedback.h"

#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace korvel {

// The pill's entrance curves and width rule, for the views' bindings.
class KorvelPillMotion final : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  Q_INVOKABLE double shift(double t, bool entering, bool reducedMotion) const {
    return pillPose(t, entering, reducedMotion).shift;
  }
  Q_INVOKABLE double scale(double t, bool entering, bool reducedMotion) const {
    return pillPose(t, entering, reducedMotion).scale;
  }
  Q_INVOKABLE double opacity(double t, bool entering, bool reducedMotion) const {
    return pillPose(t, entering, reducedMotion).opacity;
  }
  Q_INVOKABLE double width(double maxWidth, double windowWidth) const { return pillWidth(maxWidth, windowWidth); }
  // The badge colours travel as ARGB numbers.
  Q_INVOKABLE QColor argb(double value) const { return QColor::fromRgba(QRgb(quint32(value))); }
};

// The window's top layer: above every route, sheet, popup and dialog. It installs itself as the
// toast center's layer (making the process's center on the app clock when there is none), shows
// the visible toast, and feeds every pointer release in the window to it without taking it.
class KorvelToastLayer : public QQuickItem, public ToastLayer {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* toast READ toast NOTIFY toastChanged)
  Q_PROPERTY(bool reducedMotion READ reducedMotion WRITE setReducedMotion NOTIFY reducedMotionChanged)

 public:
  explicit KorvelToastLayer(QQuickItem* parent = nullptr);
  ~KorvelToastLayer() override;

  QObject* toast() const { return toast_; }
  bool reducedMotion() const { return reducedMotion_; }
  void setReducedMotion(bool reduced);

  void insertToast(ToastView* view) override;
  void removeToast(ToastView* view) override;

  // The z the layer takes in the window's content item, above the popups' overlay.
  static constexpr double kTopZ = 2'000'000;

 Q_SIGNALS:
  void toastChanged();
  void reducedMotionChanged();

 protected:
  void itemChange(ItemChange change, const ItemChangeData& data) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void moveToTop();
  void fit();

  ToastCenter* center_ = nullptr;
  // A center made by a layer is shared by every layer using it: the next root view takes it
  // over while the old one still waits for its deletion.
  std::shared_ptr<ToastCenter> sharedCenter_;
  QPointer<ToastView> toast_;
  QPointer<QQuickWindow> window_;
  bool reducedMotion_ = false;
};

// The floating notice's state, made by its QML view; `duration` in milliseconds, negative for
// none (the notice stays until the user closes it). Timers start once the view is complete.
class KorvelNoticeState : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(int duration READ duration WRITE setDuration NOTIFY changed)
  Q_PROPERTY(bool reducedMotion READ reducedMotion WRITE setReducedMotion NOTIFY changed)
  // Releases anywhere in this window restart the notice's time.
  Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY changed)
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  Q_PROPERTY(bool held READ held NOTIFY changed)
  Q_PROPERTY(bool fading READ fading NOTIFY changed)
  Q_PROPERTY(double dragOffset READ dragOffset NOTIFY changed)

 public:
  explicit KorvelNoticeState(QObject* parent = nullptr);
  ~KorvelNoticeState() override;

  int duration() const { return duration_; }
  void setDuration(int ms);
  bool reducedMotion() const { return reducedMotion_; }
  void setReducedMotion(bool reduced);
  QQuickWindow* window() const { return window_; }
  void setWindow(QQuickWindow* window);
  bool shown() const { return notice_ ? notice_->shown() : !dismissed_; }
  bool held() const { return notice_ && notice_->held(); }
  bool fading() const { return notice_ && notice_->fading(); }
  double dragOffset() const { return notice_ ? notice_->dragOffset() : 0; }

  Q_INVOKABLE void pointerDown();
  Q_INVOKABLE void dragUpdate(double movement);
  Q_INVOKABLE void dragEnd(double velocity);
  Q_INVOKABLE void close();

  void classBegin() override {}
  void componentComplete() override;

 Q_SIGNALS:
  void changed();
  void dismissed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int duration_ = -1;
  bool reducedMotion_ = false;
  bool dismissed_ = false;
  QPointer<QQuickWindow> window_;
  std::unique_ptr<FloatingKorvelNotice> notice_;
};

// The loading line's state on the process's clock.
class KorvelLoadingState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY changed)
  Q_PROPERTY(QString elapsedLine READ elapsedLine NOTIFY changed)

 public:
  explicit KorvelLoadingState(QObject* parent = nullptr) : QObject(parent), feedback_(appClock()) {
    connect(&feedback_, &LoadingFeedback::changed, this, &KorvelLoadingState::changed);
  }
  QString label() const { return feedback_.label(); }
  void setLabel(const QString& label) { feedback_.setLabel(label); }
  QString elapsedLine() const { return feedback_.elapsedLine(); }

 Q_SIGNALS:
  void changed();

 private:
  LoadingFeedback feedback_;
};

// True for the events that end a pointer's press: a mouse release, a touch end or cancel.
bool isPointerRelease(const QEvent* event);

}  // namespace korvel
