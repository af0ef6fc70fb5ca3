/*
 * Times long work and runs the life of a floating notice, both on an injected clock. The notice
 * moves from its entrance through a countdown to a fade and then to dismissal. Touches suspend,
 * restart or shorten that path, and the shown, held and fading flags decide what a late timer may
 * still do. Each visible change is announced through the changed signal.
 */
#include "shell/loading_feedback.h"

namespace korvel {

using std::chrono::milliseconds;

QString loadingElapsedLine(std::int64_t seconds) {
  // 4 gives an empty line, 5 gives "5s elapsed", and from 30 the reassurance is appended.
  if (seconds < 5) return {};
  QString line = QString::number(seconds) + QStringLiteral("s elapsed");
  if (seconds >= 30) line += QStringLiteral(" · Still working; no need to click again.");
  return line;
}

LoadingFeedback::LoadingFeedback(Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock), started_(clock.monotonic()), tick_(clock.createTimer()) {
  // The tick only announces a change. The count itself comes from the monotonic clock, so a late
  // tick loses no seconds.
  tick_->start(std::chrono::seconds(1), true, [this] { Q_EMIT changed(); });
}

LoadingFeedback::~LoadingFeedback() = default;

void LoadingFeedback::setLabel(const QString& label) {
  if (label == label_) return;
  label_ = label;
  started_ = clock_.monotonic();
  Q_EMIT changed();
}

std::int64_t LoadingFeedback::elapsedSeconds() const {
  // The tick count is in microseconds and the division drops the fraction: 4,999,999 is still 4
  // seconds.
  return (clock_.monotonic() - started_).count() / 1'000'000;
}

FloatingKorvelNotice::FloatingKorvelNotice(Clock& clock, std::optional<Duration> duration,
                                           std::function<void()> onDismissed, bool reducedMotion, QObject* parent)
    : QObject(parent),
      duration_(duration),
      onDismissed_(std::move(onDismissed)),
      reducedMotion_(reducedMotion),
      entrance_(clock, milliseconds(440), milliseconds(300)),
      dismissTimer_(clock.createTimer()),
      fadeTimer_(clock.createTimer()),
      holdTimer_(clock.createTimer()) {
  entrance_.setReducedMotion(reducedMotion);
  entrance_.runForward(0.0);
  scheduleTimer();
}

FloatingKorvelNotice::~FloatingKorvelNotice() = default;

void FloatingKorvelNotice::stopTimers() {
  dismissTimer_->stop();
  fadeTimer_->stop();
  holdTimer_->stop();
}

// Both timers are stopped first, so a new countdown replaces the old one. The fade takes the last
// 300 ms: a duration of 2400 ms fades at 2100 and leaves at 2400, while one of 300 ms or less
// fades at once.
void FloatingKorvelNotice::scheduleTimer(std::optional<Duration> override) {
  dismissTimer_->stop();
  fadeTimer_->stop();
  const auto duration = override ? override : duration_;
  if (!duration || held_ || !shown_) return;
  const Duration exit = milliseconds(300);
  const Duration fadeAt = *duration > exit ? *duration - exit : Duration(0);
  fadeTimer_->start(fadeAt, false, [this] {
    if (!shown_ || held_) return;
    fading_ = true;
    entrance_.runReverse({});
    Q_EMIT changed();
  });
  dismissTimer_->start(*duration, false, [this] { dismissImmediately(); });
}

void FloatingKorvelNotice::dismissImmediately() {
  stopTimers();
  if (!shown_) return;
  // Cleared before the signal and the callback, so a dismissal they trigger returns early and the
  // callback runs only once.
  shown_ = false;
  Q_EMIT changed();
  if (onDismissed_) onDismissed_();
}

void FloatingKorvelNotice::dismissSmoothly() {
  // A countdown left running could end the exit animation early.
  stopTimers();
  if (!shown_) return;
  if (reducedMotion_) {
    dismissImmediately();
    return;
  }
  fading_ = true;
  entrance_.runReverse([this] { dismissImmediately(); });
  Q_EMIT changed();
}

void FloatingKorvelNotice::pointerDown() {
  if (!shown_) return;
  dismissTimer_->stop();
  fadeTimer_->stop();
  if (fading_) {
    fading_ = false;
    // Starts from the current entrance value, so a notice caught while fading comes back without a
    // jump.
    entrance_.runForward(entrance_.value());
    Q_EMIT changed();
  }
  holdTimer_->start(pill::holdDelay, false, [this] {
    if (!shown_) return;
    held_ = true;
    Q_EMIT changed();
  });
}

void FloatingKorvelNotice::pointerReleased() {
  holdTimer_->stop();
  if (!shown_) return;
  if (held_) {
    held_ = false;
    Q_EMIT changed();
    // After a hold the notice gets 2400 ms whatever its own duration is; after a plain tap the
    // full duration starts again. One without a duration stays.
    if (duration_) scheduleTimer(milliseconds(2400));
    return;
  }
  scheduleTimer();
}

void FloatingKorvelNotice::dragUpdate(double movement) {
  if (!shown_) return;
  if (movement < pill::holdCancelMove && !held_) holdTimer_->stop();
  const double offset = clampedDragOffset(dragOffset_, movement);
  bool rebuild = offset != dragOffset_;
  dragOffset_ = offset;
  // Dragging past the break offset ends the hold, so the release that follows restarts the full
  // duration instead of the short one.
  if (held_ && offset < pill::holdBreakOffset) {
    held_ = false;
    rebuild = true;
  }
  if (rebuild) Q_EMIT changed();
}

void FloatingKorvelNotice::dragEnd(double velocity) {
  if (!shown_) return;
  // Distance or speed alone is enough to dismiss; otherwise the pill returns to offset 0.
  if (dragOffset_ < pill::dismissOffset || velocity < pill::dismissVelocity) {
    dismissSmoothly();
    return;
  }
  if (dragOffset_ != 0) {
    dragOffset_ = 0;
    Q_EMIT changed();
  }
}

}  // namespace korvel
