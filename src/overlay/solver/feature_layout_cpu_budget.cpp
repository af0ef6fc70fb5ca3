#include "overlay/solver/feature_layout_cpu_budget.h"

#include "base/event_turn.h"
#include "runtime/work_budget.h"

#include <QGuiApplication>

#include <exception>

namespace korvel {

FeatureLayoutCpuBudget::FeatureLayoutCpuBudget(std::function<std::int64_t()> clock, std::function<Task<>()> yieldNow,
                                               std::function<std::int64_t()> sliceMicroseconds,
                                               std::int64_t shortestSliceMicroseconds,
                                               std::shared_ptr<CheckPointMemory> memory)
    : clock_(std::move(clock)),
      yieldNow_(std::move(yieldNow)),
      sliceMicroseconds_(std::move(sliceMicroseconds)),
      shortestSlice_(shortestSliceMicroseconds),
      sliceStart_(clock_()),
      memory_(memory ? std::move(memory) : std::make_shared<CheckPointMemory>()) {}

FeatureLayoutCpuBudget& FeatureLayoutCpuBudget::shared() {
  static FeatureLayoutCpuBudget budget(
      &feature_solver::clockMicroseconds, [] { return feature_solver::yieldForFeatureWork(); },
      [] {
        const bool foreground = feature_solver::featureForeground();
        // The work budget is asked only in the foreground: its answer matters nowhere else.
        return feature_solver::featureSliceMicroseconds(foreground,
                                                        foreground && KorvelWorkBudget::instance().interactive());
      },
      0,
      // Each process meets every check point afresh, and what first follows one can be long (the
      // first caption laid out in a font, the first outlines of a run): until measured, a point
      // ends the slice from its half on.
      std::make_shared<CheckPointMemory>(kUnseenGap));
  // Both read the process's clock.
  static const bool turns = (budget.measureTurnsWith([] { return EventTurn::elapsed(); }), true);
  (void)turns;
  // Made at the first check point, after whatever ran before it in the same turn of the event
  // loop (a sequence layout's construction, a fit's set-up): the first check point ends the slice,
  // as it does when the slicer was idle for a while.
  static const bool idle = (budget.endSlice(), true);
  (void)idle;
  return budget;
}

FeatureLayoutCpuBudget::SiteGap* FeatureLayoutCpuBudget::siteOf(const std::source_location& site) {
  const auto hash = reinterpret_cast<std::uintptr_t>(site.file_name()) ^ (std::uintptr_t(site.line()) * 0x9E3779B1u) ^
                    (std::uintptr_t(site.column()) << 7);
  for (std::size_t probe = 0; probe < kSites; ++probe) {
    SiteGap& slot = memory_->sites[(hash + probe) % kSites];
    if (slot.file == site.file_name() && slot.line == site.line() && slot.column == site.column()) return &slot;
    if (slot.file == nullptr) {
      slot.file = site.file_name();
      slot.line = site.line();
      slot.column = site.column();
      return &slot;
    }
  }
  return nullptr;
}

FeaturePause FeatureLayoutCpuBudget::startPause() {
  // The pause is no work of the point that called it. What was learned fades slowly, by a
  // 128th for each slice that met the point: one long stretch does not shorten slices for good,
  // and a point met only now and then (before the platform's outline combination, a caption's
  // layout) still knows the long work after it when it comes again (fading with every pause,
  // it had forgotten half of it by then). A jump's headroom fades as fast; the longest stretch
  // eight times slower, so that a dear step seen some cases before still bounds the headroom.
  ++pausesBegun_;
  pausedAt_ = lastSite_;
  pausedWeight_ = lastWeight_;
  lastSite_ = nullptr;
  for (std::size_t k = 0; k < memory_->metCount; ++k) {
    SiteGap& slot = memory_->sites[memory_->metSites[k]];
    slot.gap -= slot.gap / 128;
    slot.jump -= (slot.jump - kJumpUnit) / 128;
    slot.peak -= slot.peak / 1'024;
    slot.met = false;
  }
  memory_->metCount = 0;
  const std::int64_t checked = lastCheck_;
  auto pause = std::make_shared<const SharedOperation<void>>(yieldAndReset());
  // A pause that ended synchronously has already reset the slice; keeping it would leave the
  // slicer pausing for good.
  if (!pause->done()) {
    pendingPause_ = pause;
    lastSetUp_ = clock_() - checked;
    if (lastSetUp_ >= 0 && lastSetUp_ <= kLongestSetUp)
      handBack_ = std::max(lastSetUp_, handBack_ - handBack_ / 16);
  }
  return pause;
}

void FeatureLayoutCpuBudget::measureTurnsWith(std::function<std::int64_t()> turnElapsed) {
  turnElapsed_ = std::move(turnElapsed);
  sliceStart_ = std::min(sliceStart_, turnStart());
}

Task<> FeatureLayoutCpuBudget::yieldAndReset() {
  std::exception_ptr error;
  try {
    co_await yieldNow_();
  } catch (...) {
    error = std::current_exception();
  }
  // A failed pause still ends: the slicer never stays stuck pausing. The slice began with the
  // turn that ended the pause, and the work of the point that paused goes on from now.
  lastCheck_ = clock_();
  sliceStart_ = turnStart();
  lastSite_ = pausedAt_;
  lastWeight_ = pausedWeight_;
  lastExpected_ = expectedAfter(lastSite_, lastWeight_);
  if (lastSite_) memory_->meet(lastSite_);
  pendingPause_.reset();
  if (error) std::rethrow_exception(error);
}

Task<> FeatureLayoutCpuBudget::tick(std::source_location site) {
  FeaturePause pause = pauseIfNeeded(site);
  if (pause) co_await pause->wait();
}

std::int64_t FeatureStopwatch::microseconds() {
  Clock& clock = appClock();
  const std::int64_t now = clock.monotonic().count();
  if (&clock != followed_ || base_ + (now - origin_) < last_) {
    followed_ = &clock;
    base_ = last_;
    origin_ = now;
  }
  last_ = base_ + (now - origin_);
  return last_;
}

namespace feature_solver {

std::int64_t featureSliceMicroseconds(bool foreground, bool interactive) {
  if (!foreground) return kBackgroundSliceMicroseconds;
  return interactive ? kInteractiveSliceMicroseconds : kForegroundSliceMicroseconds;
}

namespace {
std::optional<bool> foregroundOverride;
}  // namespace

void overrideFeatureForeground(std::optional<bool> foreground) { foregroundOverride = foreground; }

bool featureForeground() {
  if (foregroundOverride) return *foregroundOverride;
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return false;
  return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

std::int64_t clockMicroseconds() {
  static FeatureStopwatch stopwatch;
  return stopwatch.microseconds();
}

Task<> yieldForFeatureWork() {
  const bool foreground = featureForeground();
  co_await yieldForFeatureWork(foreground, KorvelWorkBudget::instance(), appClock());
}

Task<> yieldForFeatureWork(bool foreground, KorvelWorkBudget& workBudget, Clock& clock) {
  if (!foreground) {
    co_await yieldForFeatureFrame(clock);
    co_return;
  }
  if (workBudget.interactive()) {
    co_await waitForBackgroundTurn(workBudget);
    co_await clock.sleep(kInteractivePauseTail);
    co_return;
  }
  co_await clock.sleep(kFramePause);
}

Task<> waitForBackgroundTurn(KorvelWorkBudget& workBudget) {
  // Granted or refused, the solver goes on after the turn; only the wait matters.
  KorvelWorkBudget::TurnOptions turn;
  turn.allowBackground = true;
  co_await workBudget.waitForBackgroundTurn(std::move(turn));
}

Task<> yieldForFeatureFrame(Clock& clock) { co_await clock.sleep(kFramePause); }

}  // namespace feature_solver
}  // namespace korvel
