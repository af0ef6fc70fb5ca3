#pragma once
// A profile grid tile's press state, for the QML tile that wraps a tile's content.

#include <QObject>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

namespace korvel {

// A profile grid tile's press state: it grows while pressed (unless motion is reduced); a tap runs
// `tapped`, a long press or a secondary click runs `held` with the tile's rectangle, only when the
// tile is holdable.
inline constexpr double kProfilePressScale = 1.045;
inline constexpr int kProfilePressMs = 160;
class ProfilePressTileState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool pressed READ pressed NOTIFY changed)
  Q_PROPERTY(bool holdable READ holdable WRITE setHoldable NOTIFY changed)
  Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY changed)
  Q_PROPERTY(double scale READ scale NOTIFY changed)
  Q_PROPERTY(int duration READ duration CONSTANT)

 public:
  using QObject::QObject;
  bool pressed() const { return pressed_; }
  bool holdable() const { return holdable_; }
  void setHoldable(bool on);
  bool reduceMotion() const { return reduceMotion_; }
  void setReduceMotion(bool on);
  double scale() const { return pressed_ && !reduceMotion_ ? kProfilePressScale : 1.0; }
  int duration() const { return reduceMotion_ ? 0 : kProfilePressMs; }

  Q_INVOKABLE void press(bool down);
  Q_INVOKABLE void tap();
  // A long press or a secondary click at the tile's rectangle in the root overlay.
  Q_INVOKABLE void hold(double x, double y, double width, double height);

 Q_SIGNALS:
  void changed();
  void tapped();
  void held(QRectF rect);

 private:
  bool pressed_ = false, holdable_ = false, reduceMotion_ = false;
};

}  // namespace korvel
