#include "shell/startup_layers.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace korvel {

namespace {
double easeOut(double t) { return 1 - (1 - t) * (1 - t); }
double easeInOut(double t) { return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2; }
double interval(double t, double begin, double end) { return std::clamp((t - begin) / (end - begin), 0.0, 1.0); }
}  // namespace

// ---- Start-up controller ----

KorvelStartupController::KorvelStartupController(Clock& clock, QObject* parent)
    : QObject(parent), fallback_(clock.createTimer()) {}

KorvelStartupController::~KorvelStartupController() { fallback_->stop(); }

void KorvelStartupController::storageReady() {
  if (finished_ || storageIsReady_) return;
  storageIsReady_ = true;
  fallback_->start(std::chrono::milliseconds(kStartupFallbackMs), false, [this] { finish(); });
  Q_EMIT changed();
}

void KorvelStartupController::finish() {
  if (finished_) return;
  fallback_->stop();
  finished_ = true;
  Q_EMIT changed();
}

// ---- Launch animation ----

KorvelLaunchAnimation::KorvelLaunchAnimation(Clock& clock, AfterFrame afterFrame, QObject* parent)
    : QObject(parent),
      clock_(clock),
      afterFrame_(std::move(afterFrame)),
      motionTimer_(clock.createTimer()),
      exitTimer_(clock.createTimer()) {}

KorvelLaunchAnimation::~KorvelLaunchAnimation() {
  *alive_ = false;
  motionTimer_->stop();
  exitTimer_->stop();
}

double KorvelLaunchAnimation::elapsedMs(Duration since) const {
  return std::chrono::duration<double, std::milli>(clock_.monotonic() - since).count();
}

void KorvelLaunchAnimation::start(bool reducedMotion) {
  if (finished_) return;
  if (reducedMotion) {
    motionTimer_->stop();
    exitTimer_->stop();
    finished_ = true;
    Q_EMIT finishedChanged();
    Q_EMIT frame();
    return;
  }
  if (motionStart_) return;
  motionStart_ = clock_.monotonic();
  motionTimer_->start(std::chrono::milliseconds(kLaunchMotionMs), false, [this] {
    advance();
    tryExit();
  });
}

void KorvelLaunchAnimation::destinationReady() {
  if (finished_ || destinationIsReady_) return;
  destinationIsReady_ = true;
  auto alive = alive_;
  auto attempt = [this, alive] {
    if (*alive) tryExit();
  };
  if (afterFrame_) {
    afterFrame_(std::move(attempt));
  } else {
    attempt();
  }
}

void KorvelLaunchAnimation::tryExit() {
  if (finished_ || !destinationIsReady_ || !motionStart_ || exitStart_) return;
  if (elapsedMs(*motionStart_) < kLaunchMotionMs) return;
  spinAtExit_ = spin();
  exitStart_ = clock_.monotonic();
  exitTimer_->start(std::chrono::milliseconds(kLaunchExitMs), false, [this] {
    finished_ = true;
    Q_EMIT finishedChanged();
    Q_EMIT frame();
  });
  Q_EMIT frame();
}

void KorvelLaunchAnimation::advance() {
  if (!finished_) Q_EMIT frame();
}

std::optional<double> KorvelLaunchAnimation::exitStartedAtMs() const {
  if (!exitStart_ || !motionStart_) return std::nullopt;
  return std::chrono::duration<double, std::milli>(*exitStart_ - *motionStart_).count();
}

double KorvelLaunchAnimation::motion() const {
  if (finished_) return 1;
  if (!motionStart_) return 0;
  return std::clamp(elapsedMs(*motionStart_) / kLaunchMotionMs, 0.0, 1.0);
}

double KorvelLaunchAnimation::spin() const {
  if (!motionStart_) return 0;
  if (exitStart_) {
    // From the running speed to rest with a decelerating curve.
    return spinAtExit_ + kLaunchExitTurn * easeOut(exitValue());
  }
  return std::fmod(elapsedMs(*motionStart_) / kLaunchSpinPeriodMs, 1.0);
}

double KorvelLaunchAnimation::exitValue() const {
  if (finished_) return 1;
  if (!exitStart_) return 0;
  return std::clamp(elapsedMs(*exitStart_) / kLaunchExitMs, 0.0, 1.0);
}

double KorvelLaunchAnimation::wordmarkOpacity() const { return easeOut(interval(motion(), 0.49, 0.78)); }

double KorvelLaunchAnimation::layerOpacity() const {
  if (finished_) return 0;
  return 1 - easeInOut(interval(exitValue(), 0.16, 1.0));
}

std::array<double, 6> KorvelLaunchAnimation::landing() const {
  std::array<double, 6> out{};
  const double ms = motion() * kLaunchMotionMs;
  for (int i = 0; i < 6; ++i) {
    const double t = std::clamp((ms - 22.0 * i) / 900.0, 0.0, 1.0);
    out[i] = 1 - std::pow(1 - t, 3);
  }
  return out;
}

}  // namespace korvel
