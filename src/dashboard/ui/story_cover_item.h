#pragma once
// The story cover as a view: it owns the cover's cycle and tells it, at each tick, whether it is
// laid out, shown and at least partly inside the window. It also runs the front photo's fade-in,
// at kStoryCoverFadeFrameMs a frame rather than the display's rate: an 800 ms fade of opacity
// reads as smooth at 30 frames a second, and every frame repaints the whole cover.

#include "dashboard/home_sidecar.h"

#include <QElapsedTimer>
#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace korvel {

inline constexpr int kStoryCoverFadeFrameMs = 33;

class StoryCoverItem : public QQuickItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(KorvelStoryCover)
  Q_PROPERTY(int count READ count WRITE setCount NOTIFY countChanged)
  Q_PROPERTY(bool ticking READ ticking WRITE setTicking NOTIFY tickingChanged)
  Q_PROPERTY(QObject* cover READ cover CONSTANT)
  // The cycle's state as the layers read it.
  Q_PROPERTY(bool fading READ fading NOTIFY coverChanged)
  Q_PROPERTY(double textRightInset READ textRightInset NOTIFY coverChanged)
  Q_PROPERTY(QVariantList layers READ layers NOTIFY coverChanged)
  // The front photo's opacity: 0 when a fade starts, 1 at its end and while none runs.
  Q_PROPERTY(double frontOpacity READ frontOpacity NOTIFY frontOpacityChanged)

 public:
  explicit StoryCoverItem(QQuickItem* parent = nullptr);

  int count() const { return cover_.count(); }
  void setCount(int count);
  bool ticking() const { return ticking_; }
  void setTicking(bool ticking);
  QObject* cover() { return &cover_; }
  StoryCover& story() { return cover_; }
  bool onScreen() const;
  bool fading() const { return cover_.fading(); }
  double textRightInset() const { return cover_.textRightInset(); }
  QVariantList layers() const { return cover_.layers(); }
  Q_INVOKABLE QString roleOf(int number) const { return cover_.roleOf(number); }
  double frontOpacity() const { return frontOpacity_; }
  bool fadeRunning() const { return fadeFrames_.isActive(); }

 Q_SIGNALS:
  void countChanged();
  void tickingChanged();
  void coverChanged();
  void fadeStarted();
  void frontOpacityChanged();

 protected:
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  void startFade();
  void fadeFrame();
  void setFrontOpacity(double opacity);

  StoryCover cover_;
  bool ticking_ = true;
  double frontOpacity_ = 1;
  QTimer fadeFrames_;
  QElapsedTimer fading_;
};

}  // namespace korvel
