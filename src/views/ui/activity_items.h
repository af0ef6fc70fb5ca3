#pragma once
// The Qt Quick side of scroll activity and deferred previews. Qt Quick has no bubbling scroll
// notifications: the root wraps every page in KorvelScrollActivity, and every scroll view of the
// app carries the attached notifier (KorvelScrollActivity.notifies: true) that stands in for them.

#include "views/deferred_preview.h"
#include "views/scroll_activity.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace korvel {

// Runs `callback` once after the window's next frame, asking for one; nothing when `context` went.
void runAfterFrame(QQuickItem* context, std::function<void()> callback);
// The item's box and the visible clip of its window and clipping ancestors, in scene coordinates.
QRectF sceneBoxOf(const QQuickItem* item);
QRectF visibleClipOf(const QQuickItem* item);
// The speeds of every enclosing scroll view, innermost first: its fling's or, when faster, its
// content's own motion (KorvelScrollMotion), so a drag of its bar or positions set one after
// another count as a fling does.
std::vector<double> enclosingScrollSpeeds(const QQuickItem* item);
// Starts measuring the content's motion of every scroll view enclosing `item`.
void watchScrollMotion(const QQuickItem* item);

// The motion of one scroll view's content, shared by every preview inside it; a child of the view.
class KorvelScrollMotion : public QObject {
  Q_OBJECT

 public:
  // The measure of `flickable`, made at the first ask.
  static KorvelScrollMotion* of(QQuickItem* flickable);
  ~KorvelScrollMotion() override;
  // Logical pixels a second, the faster axis.
  double speed() const { return std::max(x_.speed(), y_.speed()); }

 private Q_SLOTS:
  void movedX();
  void movedY();

 private:
  explicit KorvelScrollMotion(QQuickItem* flickable);
  QQuickItem* flickable_;
  ContentMotion x_, y_;
};

// Attached to a scroll view: its content moves (user or programmatic) and its movement start and
// end count as scroll notifications.
class KorvelScrollNotifier : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(bool notifies READ notifies WRITE setNotifies NOTIFY notifiesChanged)

 public:
  explicit KorvelScrollNotifier(QObject* scrollView);
  bool notifies() const { return notifies_; }
  void setNotifies(bool value);

 Q_SIGNALS:
  void notifiesChanged();

 private Q_SLOTS:
  void noteScroll();

 private:
  bool notifies_ = false;
  QList<QMetaObject::Connection> connections_;
};

// Holds a work-budget lease for every pointer that is down in its window, read from the window's
// pointer events through an event filter, so it takes no hits; wheels note an interaction.
class KorvelInteractionBoundary : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int activeLeases READ activeLeases NOTIFY leasesChanged)

 public:
  explicit KorvelInteractionBoundary(QQuickItem* parent = nullptr);
  ~KorvelInteractionBoundary() override;
  int activeLeases() const { return leases_.size(); }

 Q_SIGNALS:
  void leasesChanged();

 protected:
  void itemChange(ItemChange change, const ItemChangeData& data) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watch(QQuickWindow* window);
  InteractionLeases leases_;
  QPointer<QQuickWindow> window_;
};

// The root wrapper: the interaction boundary over the page, and the attached scroll notifier.
class KorvelScrollActivityItem : public QQuickItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(KorvelScrollActivity)
  QML_ATTACHED(korvel::KorvelScrollNotifier)

 public:
  explicit KorvelScrollActivityItem(QQuickItem* parent = nullptr);
  static KorvelScrollNotifier* qmlAttachedProperties(QObject* object) { return new KorvelScrollNotifier(object); }
  KorvelInteractionBoundary* boundary() const { return boundary_; }

 private:
  KorvelInteractionBoundary* boundary_;
};

// The inherited flag of the centred, settled carousel photo: previews under it build at once.
class KorvelCenterPreviewFlag : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

 public:
  using QObject::QObject;
  bool active() const { return active_; }
  void setActive(bool value);

 Q_SIGNALS:
  void activeChanged();

 private:
  bool active_ = false;
};

class KorvelCenterPreview : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Attached only")
  QML_ATTACHED(korvel::KorvelCenterPreviewFlag)

 public:
  static KorvelCenterPreviewFlag* qmlAttachedProperties(QObject* object) { return new KorvelCenterPreviewFlag(object); }
  // The nearest ancestor's flag (the item's own included); false without one.
  static KorvelCenterPreviewFlag* nearest(const QQuickItem* item);
};

// Reports once per value the first frame in which it was seen inside the visible clip, with no
// enclosing scroll view moving faster than previews follow (its fling or its content's motion);
// seen while one does, it waits until the content stood still and looks again.
class KorvelOnPreviewPaint : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged)

 public:
  explicit KorvelOnPreviewPaint(QQuickItem* parent = nullptr);
  QVariant value() const { return value_; }
  void setValue(const QVariant& value);

 Q_SIGNALS:
  void valueChanged();
  void painted();

 protected:
  void itemChange(ItemChange change, const ItemChangeData& data) override;

 private:
  void afterFrame();
  void listen(QQuickWindow* window);
  QVariant value_;
  PreviewPaintObserver observer_;
  QMetaObject::Connection frame_;
  std::unique_ptr<Timer> still_;  // a frame once the content may have stood still
};

// A placeholder first; the real preview once the placeholder was seen and no enclosing scroll
// view moves fast. A new request keeps the old preview until the new one builds.
class KorvelDeferredPreview : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariant request READ request WRITE setRequest NOTIFY requestChanged)
  Q_PROPERTY(QQmlComponent* builder READ builder WRITE setBuilder NOTIFY builderChanged)
  Q_PROPERTY(QQmlComponent* placeholder READ placeholder WRITE setPlaceholder NOTIFY placeholderChanged)
  Q_PROPERTY(bool built READ built NOTIFY builtChanged)
  Q_PROPERTY(QVariant builtFor READ builtFor NOTIFY builtChanged)
  Q_PROPERTY(QQuickItem* content READ content NOTIFY builtChanged)

 public:
  explicit KorvelDeferredPreview(QQuickItem* parent = nullptr);
  ~KorvelDeferredPreview() override;

  QVariant request() const { return request_; }
  void setRequest(const QVariant& request);
  QQmlComponent* builder() const { return builder_; }
  void setBuilder(QQmlComponent* builder);
  QQmlComponent* placeholder() const { return placeholder_; }
  void setPlaceholder(QQmlComponent* placeholder);
  bool built() const { return state_.hasBuilt(); }
  QVariant builtFor() const { return builtFor_; }
  QQuickItem* content() const { return builtItem_; }

  // Process-wide count of previews built, for measurements.
  static int buildCount();

 Q_SIGNALS:
  void requestChanged();
  void builderChanged();
  void placeholderChanged();
  void builtChanged();

 protected:
  void componentComplete() override;
  void itemChange(ItemChange change, const ItemChangeData& data) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  Q_INVOKABLE void scrollChanged();
  void rebuild();
  void listen();
  void retryAfterFrame();
  void placeholderFrame();
  QQuickItem* create(QQmlComponent* component);
  void fill(QQuickItem* item);

  QVariant request_;
  QPointer<QQmlComponent> builder_;
  QPointer<QQmlComponent> placeholder_;
  DeferredPreviewState state_;
  PreviewPaintObserver observer_;
  QVariant builtFor_;
  QPointer<QQuickItem> builtItem_;
  QPointer<QQuickItem> placeholderItem_;
  QPointer<KorvelCenterPreviewFlag> centre_;
  QList<QMetaObject::Connection> scrollConnections_;
  QMetaObject::Connection paintFrame_;
  bool frameScheduled_ = false;
  bool complete_ = false;
};

// The thin bar shown while a preview loads: still in the middle until first seen on screen, then
// sweeping every 1,200 ms while animations are allowed.
class KorvelGridLoadingBar : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
  Q_PROPERTY(qreal phase READ phase NOTIFY phaseChanged)
  Q_PROPERTY(bool running READ running NOTIFY phaseChanged)
  // What the bar waits for: another value (a reused tile's next photo) makes it rest and wait to
  // be seen again, as a new bar does.
  Q_PROPERTY(QString load READ load WRITE setLoad NOTIFY loadChanged)

 public:
  explicit KorvelGridLoadingBar(QQuickItem* parent = nullptr);
  QColor color() const { return color_; }
  void setColor(const QColor& color);
  QString load() const { return load_; }
  void setLoad(const QString& value);
  qreal phase() const { return phase_; }
  bool running() const { return animation_.state() == QAbstractAnimation::Running; }
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void colorChanged();
  void phaseChanged();
  void loadChanged();

 protected:
  void itemChange(ItemChange change, const ItemChangeData& data) override;

 private:
  void updateMotion();
  void afterFrame();
  void watchFrames(QQuickWindow* window);
  void unseen();
  QColor color_ = QColor(0x7c, 0x4d, 0xff);
  QString load_;
  qreal phase_ = kLoadingBarRestPhase;
  bool painted_ = false;
  QVariantAnimation animation_;
  PreviewPaintObserver observer_;
  QMetaObject::Connection windowShown_;
  QMetaObject::Connection frame_;
};

}  // namespace korvel
