#pragma once
// The review scroll view's snapping, over a Flickable that stops at its bounds: on release it asks
// the snap physics and runs the spring frame by frame, it keeps a gesture begun below the snap
// offset from passing above it, settles wheel bursts, and measures the details anchor after the
// frame (one measurement waiting at a time).

#include "views/review_snap.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QPropertyAnimation>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace korvel {

class KorvelReviewSnap : public QObject, public QQmlParserStatus, public ReviewSnapScrollPort {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(QQuickItem* flickable READ flickable WRITE setFlickable NOTIFY flickableChanged)
  Q_PROPERTY(QQuickItem* anchor READ anchor WRITE setAnchor NOTIFY anchorChanged)
  Q_PROPERTY(bool snap READ snap WRITE setSnap NOTIFY snapChanged)
  Q_PROPERTY(qreal gap READ gap WRITE setGap NOTIFY anchorChanged)
  Q_PROPERTY(qreal snapOffset READ snapOffset NOTIFY snapOffsetChanged)
  Q_PROPERTY(qreal revealOffset READ revealOffset NOTIFY snapOffsetChanged)
  Q_PROPERTY(qreal detailsScale READ detailsScale NOTIFY detailsScaleChanged)
  Q_PROPERTY(bool springing READ springing NOTIFY springingChanged)

 public:
  explicit KorvelReviewSnap(QObject* parent = nullptr);
  ~KorvelReviewSnap() override;

  void classBegin() override {}
  void componentComplete() override;

  QQuickItem* flickable() const { return flickable_; }
  void setFlickable(QQuickItem* flickable);
  QQuickItem* anchor() const { return anchor_; }
  void setAnchor(QQuickItem* anchor);
  bool snap() const { return state_.snap(); }
  void setSnap(bool snap);
  qreal gap() const { return gap_; }
  void setGap(qreal gap);
  // Schedules a measurement after the frame unless one waits.
  qreal snapOffset();
  qreal revealOffset() const { return revealOffset_; }
  qreal detailsScale() const;
  bool springing() const { return springStart_.has_value(); }
  const ReviewSnapScrollState& state() const { return state_; }

  Q_SLOT void measureAfterFrame();

  // ReviewSnapScrollPort
  bool attached() const override { return flickable_ != nullptr; }
  SnapPosition position() const override;
  void jumpTo(double pixels) override;
  void animateTo(double pixels, int milliseconds) override;

 Q_SIGNALS:
  void flickableChanged();
  void anchorChanged();
  void snapChanged();
  void snapOffsetChanged();
  void detailsScaleChanged();
  void springingChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private Q_SLOTS:
  void contentMoved();
  void dragStarted();
  void released();

 private:
  void measure();
  void springFrame();
  void stopSpring();
  double contentY() const;
  void setContentY(double y);

  QPointer<QQuickItem> flickable_;
  QPointer<QQuickItem> anchor_;
  qreal gap_ = kReviewSnapGap;
  ReviewSnapScrollState state_{*this};
  MeasureAfterFrame measure_;
  qreal revealOffset_ = 1;
  double lastY_ = 0;
  bool dragActive_ = false;
  bool settingY_ = false;
  SnapSpring spring_;
  std::optional<qint64> springStart_;
  QElapsedTimer springClock_;
  QMetaObject::Connection springFrame_;
  QPropertyAnimation wheelMove_;
};

}  // namespace korvel
