#pragma once
// Long-work feedback: the status line that counts the elapsed seconds, and the floating notice
// that holds it in the same drop-in pill as the toast, with its own timers.

#include "base/clock.h"
#include "shell/island_pill.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace korvel {

// The second line for `seconds` whole seconds of work: nothing below 5 s.
QString loadingElapsedLine(std::int64_t seconds);

class LoadingFeedback : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY changed)
  Q_PROPERTY(QString elapsedLine READ elapsedLine NOTIFY changed)

 public:
  explicit LoadingFeedback(Clock& clock, QObject* parent = nullptr);
  ~LoadingFeedback() override;

  QString label() const { return label_; }
  // A new label restarts the count; the same label keeps counting.
  void setLabel(const QString& label);
  std::int64_t elapsedSeconds() const;
  QString elapsedLine() const { return loadingElapsedLine(elapsedSeconds()); }

 Q_SIGNALS:
  void changed();

 private:
  Clock& clock_;
  QString label_;
  Duration started_;
  std::unique_ptr<Timer> tick_;
};

class FloatingKorvelNotice : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  Q_PROPERTY(bool held READ held NOTIFY changed)
  Q_PROPERTY(bool fading READ fading NOTIFY changed)
  Q_PROPERTY(double dragOffset READ dragOffset NOTIFY changed)

 public:
  // No duration: the notice stays until the user closes it or its owner removes it.
  FloatingKorvelNotice(Clock& clock, std::optional<Duration> duration, std::function<void()> onDismissed = {},
                       bool reducedMotion = false, QObject* parent = nullptr);
  ~FloatingKorvelNotice() override;

  bool shown() const { return shown_; }
  bool held() const { return held_; }
  // The exit has begun (the last 300 ms of the duration, or a swipe).
  bool fading() const { return shown_ && fading_; }
  double dragOffset() const { return dragOffset_; }
  double entrance() const { return entrance_.value(); }

  Q_INVOKABLE void pointerDown();
  Q_INVOKABLE void pointerReleased();
  Q_INVOKABLE void dragUpdate(double movement);
  Q_INVOKABLE void dragEnd(double velocity);
  // The close button: out at once, without the exit.
  Q_INVOKABLE void close() { dismissImmediately(); }

 Q_SIGNALS:
  void changed();

 private:
  void scheduleTimer(std::optional<Duration> override = std::nullopt);
  void stopTimers();
  void dismissImmediately();
  void dismissSmoothly();

  std::optional<Duration> duration_;
  std::function<void()> onDismissed_;
  bool reducedMotion_;
  PillEntrance entrance_;
  std::unique_ptr<Timer> dismissTimer_, fadeTimer_, holdTimer_;
  bool shown_ = true, held_ = false, fading_ = false;
  double dragOffset_ = 0;
};

}  // namespace korvel
