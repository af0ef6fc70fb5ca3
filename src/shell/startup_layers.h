#pragma once
// The two layers that cover the application while it starts. The launch animation (outermost,
// once per process) shows the flying aperture until the destination beneath says it is ready and
// the fly-in has ended, then fades out. The start-up controller (one per root view) ends the
// start-up overlay when the dashboard's first view is ready, or 1,400 ms after storage is ready.
// Both are driven by the clock and sampled by their views every frame.

#include "base/clock.h"
#include "shell/connection_seams.h"

#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace korvel {

inline constexpr int kLaunchMotionMs = 1010;
inline constexpr int kLaunchSpinPeriodMs = 2700;
inline constexpr int kLaunchExitMs = 640;
inline constexpr double kLaunchExitTurn = 32.0 / 270.0;
inline constexpr int kStartupFallbackMs = 1400;

inline const QString kOpeningLibraryText = QStringLiteral("Opening your library…");
inline const QString kPreparingPreviewsText = QStringLiteral("Preparing your previews…");

class KorvelStartupController final : public QObject, public StartupController {
  Q_OBJECT
  Q_PROPERTY(bool finished READ finished NOTIFY changed)
  Q_PROPERTY(bool storageIsReady READ storageReadyTold NOTIFY changed)
  Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
 public:
  explicit KorvelStartupController(Clock& clock, QObject* parent = nullptr);
  ~KorvelStartupController() override;

  bool finished() const override { return finished_; }
  bool storageReadyTold() const override { return storageIsReady_; }
  // Arms the 1,400 ms fallback that finishes.
  void storageReady() override;
  Q_INVOKABLE void finish();
  QString statusText() const { return storageIsReady_ ? kPreparingPreviewsText : kOpeningLibraryText; }

 Q_SIGNALS:
  void changed();

 private:
  std::unique_ptr<Timer> fallback_;
  bool finished_ = false;
  bool storageIsReady_ = false;
};

// The launch layer's state: fly-in, turning while waiting, exit, finished.
class KorvelLaunchAnimation final : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool finished READ finished NOTIFY finishedChanged)
  Q_PROPERTY(double motion READ motion NOTIFY frame)
  Q_PROPERTY(double spin READ spin NOTIFY frame)
  Q_PROPERTY(double wordmarkOpacity READ wordmarkOpacity NOTIFY frame)
  Q_PROPERTY(double layerOpacity READ layerOpacity NOTIFY frame)
 public:
  using AfterFrame = std::function<void(std::function<void()>)>;
  KorvelLaunchAnimation(Clock& clock, AfterFrame afterFrame, QObject* parent = nullptr);
  ~KorvelLaunchAnimation() override;

  // The view's environment was resolved (or changed): reduced motion skips the layer for good.
  void start(bool reducedMotion);
  // Whatever lies beneath can be shown; the exit is tried at the end of the next frame.
  Q_INVOKABLE void destinationReady();
  // Samples the clock; the view calls it every frame and repaints on `frame`.
  Q_INVOKABLE void advance();

  bool finished() const { return finished_; }
  bool destinationIsReady() const { return destinationIsReady_; }
  bool exiting() const { return exitStart_.has_value() && !finished_; }
  // When the exit started, in milliseconds since the fly-in began.
  std::optional<double> exitStartedAtMs() const;
  double motion() const;  // 0 … 1 over the fly-in
  double spin() const;    // turns
  double exitValue() const;
  double wordmarkOpacity() const;
  double layerOpacity() const;
  // Landing progress of the six blades.
  std::array<double, 6> landing() const;

 Q_SIGNALS:
  void frame();
  void finishedChanged();

 private:
  void tryExit();
  double elapsedMs(Duration since) const;

  Clock& clock_;
  AfterFrame afterFrame_;
  std::unique_ptr<Timer> motionTimer_, exitTimer_;
  std::optional<Duration> motionStart_, exitStart_;
  double spinAtExit_ = 0;
  bool finished_ = false;
  bool destinationIsReady_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvel
