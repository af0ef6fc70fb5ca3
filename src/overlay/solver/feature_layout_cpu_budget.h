#pragma once
// The cooperative time slicer of the feature-map solver. Every search of the solver, also
// several in flight at once, shares one slicer: after a slice of uninterrupted work on the
// UI thread the searches hand the thread back and wait together.

#include "base/clock.h"
#include "base/shared_operation.h"
#include "base/task.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <source_location>

namespace korvel {

class KorvelWorkBudget;

// A pause in progress; every caller that checks during it gets this same object.
using FeaturePause = std::shared_ptr<const SharedOperation<void>>;

class FeatureLayoutCpuBudget {
 public:
  // What slicers learn of the work that follows each check point. Slicers made one after another
  // for the same kind of work share one, so each does not learn it all again.
  class CheckPointMemory {
    friend class FeatureLayoutCpuBudget;

   public:
    // unseenGap: the work taken to follow a point not yet measured; none is assumed by default.
    explicit CheckPointMemory(std::int64_t unseenGap = 0) : unseenGap_(unseenGap) {}

   private:
    std::int64_t unseenGap_;
    // The longest stretch of work seen lately between a check point and the next one.
    struct SiteGap {
      const char* file = nullptr;
      std::uint_least32_t line = 0;
      std::uint_least32_t column = 0;
      std::int64_t gap = 0;
      // The longest stretch seen at all, forgotten much more slowly than `gap`.
      std::int64_t peak = 0;
      // How far the work once ran past what the point had learned, in kJumpUnit: kJumpUnit when
      // it never did. Work that jumped before (a candidate's free, an outline combination, a
      // run's set-up: dearer in one case than in the one before) is expected with that headroom.
      std::int64_t jump = 0;
      bool met = false;   // since the last pause
      bool seen = false;  // the work after it has been measured once
    };
    static constexpr std::size_t kSites = 128;
    std::array<SiteGap, kSites> sites{};
    // The sites met since the last pause, so that a pause fades those alone: going over every
    // site, cold after a slice of other work, took microseconds of the pause's set-up.
    std::array<std::uint8_t, kSites> metSites{};
    std::size_t metCount = 0;

    void meet(SiteGap* site) {
      if (site->met) return;
      site->met = true;
      metSites[metCount++] = std::uint8_t(site - sites.data());
    }
  };

  // clock: now in whole microseconds. yieldNow: starts one pause. sliceMicroseconds: the
  // slice length, asked anew at every check made while no pause is pending.
  // shortestSliceMicroseconds: no slice the function gives is shorter, so checks made sooner
  // than that after the slice began go on without asking it.
  // memory: what the slicer learns of its check points, shared with others; its own when null.
  FeatureLayoutCpuBudget(std::function<std::int64_t()> clock, std::function<Task<>()> yieldNow,
                         std::function<std::int64_t()> sliceMicroseconds, std::int64_t shortestSliceMicroseconds = 0,
                         std::shared_ptr<CheckPointMemory> memory = nullptr);
  FeatureLayoutCpuBudget(const FeatureLayoutCpuBudget&) = delete;
  FeatureLayoutCpuBudget& operator=(const FeatureLayoutCpuBudget&) = delete;

  // The solver's one slicer, created on first use.
  static FeatureLayoutCpuBudget& shared();

  // Null while the slice lasts (callers go on synchronously); otherwise the pending pause,
  // which the caller waits for. A slice also ends early when the work that followed this same
  // check point lately would carry it well past its length (never before half of it), so slices
  // end on time where no check point can come sooner.
  FeaturePause pauseIfNeeded(std::source_location site = std::source_location::current()) {
    return pauseIfNeeded(0, site);
  }
  // The same for work whose length grows with `weight` (a count of path elements, say): the
  // point learns the work per unit of weight, and expects that much for each unit given.
  FeaturePause pauseIfNeeded(std::int64_t weight, std::source_location site = std::source_location::current()) {
    if (pendingPause_) return pendingPause_;
    const std::int64_t now = clock_();
    const std::int64_t elapsed = now - sliceStart_;
    const std::int64_t ahead = learnGap(now, site, weight);
    // The pause's own set-up runs in the turn too, after the check that begins it.
    const std::int64_t used = elapsed + handBack_;
    if (shortestSlice_ > 0 && used + std::min(ahead, shortestSlice_ / 2) < shortestSlice_) return nullptr;
    const std::int64_t slice = sliceMicroseconds_();
    askedSlice_ = slice;
    // Work shorter than a fortieth of the slice cannot carry it far past its end.
    const std::int64_t early = ahead * 40 > slice ? std::min(ahead, slice / 2) : 0;
    if (used + early < slice) return nullptr;
    pausedElapsed_ = elapsed;
    return startPause();
  }

  // The same check point, waiting for the pause when one is due.
  Task<> tick(std::source_location site = std::source_location::current());

  // The slice is over: the next check point pauses, and a full slice follows the pause.
  void endSlice() { sliceStart_ = std::numeric_limits<std::int64_t>::min() / 2; }

  // turnElapsed: how long the turn of the event loop that runs now has already run, on this
  // slicer's clock. A slice is the whole turn's: one that begins late in a turn (a pause that
  // ends after other work of the turn, a slicer made after a run's set-up) is that much shorter.
  void measureTurnsWith(std::function<std::int64_t()> turnElapsed);

  bool pausing() const { return pendingPause_ != nullptr; }
  // The slice length the latest check asked for: the one a stretch that ended in a pause was
  // held to. 0 before any check asked.
  std::int64_t askedSlice() const { return askedSlice_; }
  std::int64_t sliceStart() const { return sliceStart_; }

  // The longest work seen between one check point (or the end of its pause) and the next, and
  // where it began: for benchmarks that say where a slice's time went.
  struct CheckGap {
    const char* file = nullptr;
    unsigned line = 0;
    std::int64_t micros = 0;
    // What the slicer expected of that work at the check point it began at.
    std::int64_t expected = 0;
  };
  CheckGap longestGap() const { return longestGap_; }
  // The last work measured, up to the latest check point: when that check paused, the step that
  // ended the slice.
  CheckGap lastGap() const { return lastGap_; }
  // How long the slice had run when the latest pause began, on the slicer's clock.
  std::int64_t pausedSliceWork() const { return pausedElapsed_; }
  // The pauses begun so far.
  std::int64_t pausesBegun() const { return pausesBegun_; }
  // What the latest pause took to set up, from the check that began it.
  std::int64_t lastPauseSetUp() const { return lastSetUp_; }
  // Starts the measure afresh: the next check point begins it.
  void forgetLongestGap() {
    longestGap_ = {};
    lastSite_ = nullptr;
  }

 private:
  using SiteGap = CheckPointMemory::SiteGap;
  static constexpr std::size_t kSites = CheckPointMemory::kSites;
  // Longer gaps held a pause or a wait for a core: not the work's own length.
  static constexpr std::int64_t kLongestLearnedGap = 6'000;
  // Taken for a slice's length or more: the early end's cap, half a slice, applies.
  static constexpr std::int64_t kUnseenGap = kLongestLearnedGap;
  static constexpr std::int64_t kWeightUnit = 1'024;
  static constexpr std::int64_t kJumpUnit = 1'024;
  // A jump counts up to twice what was learned: a longer one is a wait for a core, not work.
  static constexpr std::int64_t kMostJump = 2 * kJumpUnit;
  static constexpr std::int64_t kCountedJump = 3 * kJumpUnit;
  // A pause's set-up longer than this waited for a core: not the set-up's own work.
  static constexpr std::int64_t kLongestSetUp = 200;

  // Counts the time since the last check point against that point, and gives what followed
  // this one lately. A weighted point keeps its work per kWeightUnit units of weight.
  std::int64_t learnGap(std::int64_t now, const std::source_location& site, std::int64_t weight) {
    if (lastSite_ != nullptr) {
      const std::int64_t gap = now - lastCheck_;
      if (gap <= kLongestLearnedGap) {
        const std::int64_t measured = lastWeight_ > 0 ? gap * kWeightUnit / lastWeight_ : gap;
        if (!lastSite_->seen) {
          lastSite_->gap = measured;
          lastSite_->jump = kJumpUnit;
        } else if (measured > lastSite_->gap) {
          if (lastSite_->gap > 0) {
            const std::int64_t jump = measured * kJumpUnit / lastSite_->gap;
            if (jump <= kCountedJump) lastSite_->jump = std::max(lastSite_->jump, std::min(jump, kMostJump));
          }
          lastSite_->gap = measured;
        }
        lastSite_->peak = std::max(lastSite_->peak, measured);
        lastSite_->seen = true;
      }
      lastGap_ = {lastSite_->file, unsigned(lastSite_->line), gap, lastExpected_};
      if (gap > longestGap_.micros) longestGap_ = lastGap_;
    }
    lastSite_ = siteOf(site);
    lastWeight_ = lastSite_ ? std::max<std::int64_t>(weight, 0) : 0;
    if (lastSite_) memory_->meet(lastSite_);
    lastCheck_ = now;
    lastExpected_ = expectedAfter(lastSite_, lastWeight_);
    return lastExpected_;
  }
  std::int64_t expectedAfter(const SiteGap* site, std::int64_t weight) const {
    if (!site) return 0;
    if (!site->seen) return memory_->unseenGap_;
    // What it learned, with the headroom of its jumps, but never more than it ever took.
    const std::int64_t expected = std::min(site->gap * site->jump / kJumpUnit, std::max(site->gap, site->peak));
    return weight > 0 ? expected * weight / kWeightUnit : expected;
  }
  SiteGap* siteOf(const std::source_location& site);
  // Now, less what the turn had run before it.
  std::int64_t turnStart() const {
    const std::int64_t now = clock_();
    return turnElapsed_ ? now - std::max<std::int64_t>(0, turnElapsed_()) : now;
  }
  FeaturePause startPause();
  Task<> yieldAndReset();

  std::function<std::int64_t()> clock_;
  std::function<Task<>()> yieldNow_;
  std::function<std::int64_t()> sliceMicroseconds_;
  std::int64_t shortestSlice_;
  std::int64_t sliceStart_;
  FeaturePause pendingPause_;
  std::shared_ptr<CheckPointMemory> memory_;
  SiteGap* lastSite_ = nullptr;
  // The point that started the pending pause: the work after the pause goes on from there.
  SiteGap* pausedAt_ = nullptr;
  std::int64_t lastWeight_ = 0;
  std::int64_t pausedWeight_ = 0;
  std::int64_t lastCheck_ = 0;
  std::int64_t askedSlice_ = 0;
  std::int64_t lastExpected_ = 0;
  std::int64_t pausedElapsed_ = 0;
  std::int64_t pausesBegun_ = 0;
  std::function<std::int64_t()> turnElapsed_;
  // The set-up of the latest pauses, kept for the slice's end: the longest lately, fading.
  std::int64_t handBack_ = 0;
  std::int64_t lastSetUp_ = 0;
  CheckGap longestGap_;
  CheckGap lastGap_;
};

// Whole microseconds since the stopwatch's first reading, following the process's clock; when
// another clock is installed it carries on from where it was instead of jumping.
class FeatureStopwatch {
 public:
  std::int64_t microseconds();

 private:
  Clock* followed_ = nullptr;
  std::int64_t origin_ = 0;
  std::int64_t base_ = 0;
  std::int64_t last_ = 0;
};

namespace feature_solver {

inline constexpr std::int64_t kInteractiveSliceMicroseconds = 2'000;
inline constexpr std::int64_t kForegroundSliceMicroseconds = 3'000;
inline constexpr std::int64_t kBackgroundSliceMicroseconds = 6'000;
// Extra wait after the work budget grants a turn while the user interacts.
inline constexpr Duration kInteractivePauseTail = std::chrono::milliseconds(4);
inline constexpr Duration kFramePause = std::chrono::milliseconds(1);

// The slice for the application's state. The work budget counts an inactive application as
// foreground; the solver does not: only the resumed state is foreground here.
std::int64_t featureSliceMicroseconds(bool foreground, bool interactive);

// True exactly while the UI toolkit reports the application active (resumed); false in
// every other state and before the toolkit exists.
bool featureForeground();
// Puts `foreground` in place of the toolkit's state until it is given nullopt. For benchmarks
// that run every condition in one process: a toolkit with no window system keeps the
// application active once a window was, whatever is hidden after.
void overrideFeatureForeground(std::optional<bool> foreground);

// Microseconds on the solver's process-wide stopwatch (the process's clock).
std::int64_t clockMicroseconds();

// One pause of the shared slicer, for the application's current state.
Task<> yieldForFeatureWork();
// The same with its inputs given: not in the foreground a 1 ms frame; in the foreground while
// the user interacts, a background turn of the work budget and 4 ms more; otherwise 1 ms.
Task<> yieldForFeatureWork(bool foreground, KorvelWorkBudget& workBudget, Clock& clock);
// Completes after a 1 ms timer.
Task<> yieldForFeatureFrame(Clock& clock);
// Waits for a background turn of the work budget (allowBackground), whatever its answer.
Task<> waitForBackgroundTurn(KorvelWorkBudget& workBudget);

}  // namespace feature_solver
}  // namespace korvel
