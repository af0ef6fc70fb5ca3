#pragma once
// Pauses the animations beneath an item while something covers it (the start-up overlay): every
// running animation under `target` that can be paused on its own, and any that starts there later
// (looked for after each frame of the target's window). Unpausing resumes exactly the ones it
// paused. Animations inside a Behavior, a Transition or a group are driven by their owner and are
// left alone; an animated image is paused like an animation.
//
// The scroll behaviour of the whole application lives beside it: every Flickable of a window
// (list, grid and scroll views included) stops at its bounds, with no overscroll bounce.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>
#include <vector>

namespace korvel {

class KorvelAnimationPause : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY changed)
  Q_PROPERTY(bool paused READ paused WRITE setPaused NOTIFY changed)
  Q_PROPERTY(int pausedCount READ pausedCount NOTIFY changed)
 public:
  explicit KorvelAnimationPause(QObject* parent = nullptr);
  ~KorvelAnimationPause() override;

  QQuickItem* target() const { return target_; }
  void setTarget(QQuickItem* target);
  bool paused() const { return paused_; }
  void setPaused(bool paused);
  // How many animations it holds paused now.
  int pausedCount() const;
  // Looks for running animations under the target again (after each frame while paused).
  void sweep();

 Q_SIGNALS:
  void changed();

 private:
  void attachWindow(QQuickWindow* window);
  void resumeAll();

  QPointer<QQuickItem> target_;
  QPointer<QQuickWindow> window_;
  bool paused_ = false;
  std::vector<QPointer<QObject>> held_;
};

// Installed once per window: every Flickable found when a press, a touch or a wheel turn starts,
// or shortly after frames were drawn, stops at its bounds.
class KorvelScrollBehavior : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QQuickItem* root READ root WRITE setRoot NOTIFY changed)
 public:
  explicit KorvelScrollBehavior(QObject* parent = nullptr);
  QQuickItem* root() const { return root_; }
  void setRoot(QQuickItem* root);
  // Applies the behaviour to every Flickable under `root`; returns how many it changed.
  static int apply(QQuickItem* root);
  // Wheel events further apart than this start a new turn.
  static constexpr int kWheelTurnGapMs = 250;
  // Views made while frames are drawn are looked at this long after the first of those frames.
  static constexpr int kSettledWalkMs = 300;

 Q_SIGNALS:
  void changed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void attachWindow(QQuickWindow* window);
  void walk();
  QPointer<QQuickItem> root_;
  QPointer<QQuickWindow> window_;
  QElapsedTimer sinceWheel_;
  QTimer settled_;
  bool framesSinceWalk_ = true;
};

}  // namespace korvel
