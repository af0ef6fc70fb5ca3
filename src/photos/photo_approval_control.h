#pragma once
// The state of the round approve button on a finished photo: the shown approval, the short
// label pill beside it and its timers. The view draws it and passes taps and rebuilds in.

#include "base/clock.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace korvel {

class PhotoApprovalControl final : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool approved READ approved NOTIFY changed)
  Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
  Q_PROPERTY(bool pressed READ pressed NOTIFY changed)
  Q_PROPERTY(bool labelVisible READ labelVisible NOTIFY changed)
  Q_PROPERTY(QString label READ label NOTIFY changed)
  Q_PROPERTY(QString tooltip READ tooltip NOTIFY changed)
  Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY changed)
  Q_PROPERTY(int markDuration READ markDuration CONSTANT)
  Q_PROPERTY(int colourDuration READ colourDuration CONSTANT)
  Q_PROPERTY(int pressDuration READ pressDuration CONSTANT)
  Q_PROPERTY(int releaseDuration READ releaseDuration CONSTANT)
  Q_PROPERTY(int labelFadeDuration READ labelFadeDuration CONSTANT)

 public:
  static constexpr auto kLabelShown = std::chrono::seconds(2);
  static constexpr auto kFeedbackWindow = std::chrono::milliseconds(600);

  PhotoApprovalControl(bool approved, bool enabled, bool selected, std::function<void()> onPressed,
                       bool reduceMotion = false, QObject* parent = nullptr);

  bool approved() const { return approved_; }
  bool enabled() const { return enabled_; }
  bool pressed() const { return pressed_; }
  bool labelVisible() const { return labelVisible_; }
  QString label() const { return label_; }
  QString tooltip() const;
  QString accessibleName() const;
  int markDuration() const { return reduceMotion_ ? 0 : 160; }
  int colourDuration() const { return reduceMotion_ ? 0 : 180; }
  int pressDuration() const { return reduceMotion_ ? 0 : 90; }
  int releaseDuration() const { return reduceMotion_ ? 0 : 190; }
  int labelFadeDuration() const { return reduceMotion_ ? 0 : 220; }

  // The first frame after the control was made.
  Q_INVOKABLE void firstFrame();
  // A rebuild with new values.
  Q_INVOKABLE void configure(bool approved, bool enabled, bool selected);
  // The pointer went down or up on the button.
  Q_INVOKABLE void setPressed(bool pressed);
  // A tap; taken only while enabled.
  Q_INVOKABLE void activate();
  // The view went away: nothing fires any more.
  void remove();

 Q_SIGNALS:
  void changed();

 private:
  void introduce();
  void show(const QString& text);
  void showApprovalFeedback();

  bool approved_;
  bool enabled_;
  bool selected_;
  std::function<void()> onPressed_;
  bool reduceMotion_;
  bool shown_ = true;
  bool pressed_ = false;
  bool introduced_ = false;
  bool labelVisible_ = false;
  QString label_;
  std::unique_ptr<Timer> hideTimer_;
  std::unique_ptr<Timer> feedbackTimer_;
};

}  // namespace korvel
