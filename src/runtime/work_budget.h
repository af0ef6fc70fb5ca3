#pragma once
// The one gate for optional work (solver passes, placement, previews, render and photo
// preparation): such work runs only while the user is not touching, dragging or scrolling,
// or in the background when a processing lease allows it.

#include "base/clock.h"
#include "base/task.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace korvel {

class KorvelWorkBudget;

// One pointer that is down. Releasing it (or dropping it) ends the interaction once.
class KorvelInteractionLease {
 public:
  KorvelInteractionLease() = default;
  KorvelInteractionLease(KorvelInteractionLease&& other) noexcept;
  KorvelInteractionLease& operator=(KorvelInteractionLease&& other) noexcept;
  KorvelInteractionLease(const KorvelInteractionLease&) = delete;
  KorvelInteractionLease& operator=(const KorvelInteractionLease&) = delete;
  ~KorvelInteractionLease();

  void release();
  std::int64_t number() const { return number_; }

 private:
  friend class KorvelWorkBudget;
  KorvelInteractionLease(KorvelWorkBudget* budget, std::int64_t number) : budget_(budget), number_(number) {}

  QPointer<KorvelWorkBudget> budget_;
  std::int64_t number_ = 0;
};

class KorvelWorkBudget final : public QObject {
  Q_OBJECT

 public:
  struct Options {
    Duration quietPeriod = std::chrono::milliseconds(180);
    Duration cancellationPoll = std::chrono::milliseconds(50);
    // The clock to read; null follows the process's clock (appClock()) as it changes.
    Clock* clock = nullptr;
  };

  struct TurnOptions {
    // The work may run while the application is not in the foreground.
    bool allowBackground = false;
    // Asked at every pass; true (or a throw) ends the wait with false.
    std::function<bool()> isCancelled;
  };

  explicit KorvelWorkBudget(Options options);
  KorvelWorkBudget() : KorvelWorkBudget(Options{}) {}
  ~KorvelWorkBudget() override;

  // The process's budget, created with the defaults on first use.
  static KorvelWorkBudget& instance();
  // Makes instance() answer `budget` (tests); nullptr restores the process's own.
  static void overrideInstance(KorvelWorkBudget* budget);

  Duration quietPeriod() const { return quietPeriod_; }
  Duration cancellationPoll() const { return cancellationPoll_; }

  KorvelInteractionLease interact();
  void noteInteraction();

  bool interactive() const;
  int activeInteractions() const { return int(leases_.size()); }
  bool hasBeenIdle() const;
  bool canRunOptionalWork(bool allowBackground) const;

  bool foreground() const { return foreground_; }
  void setForeground(bool value);
  bool backgroundProcessingAllowed() const { return backgroundProcessingAllowed_; }
  void setBackgroundProcessingAllowed(bool value);

  // Completes true when the work may start now, false when it was cancelled while waiting.
  // The result is delivered on the event loop after the deciding pass, never inside it.
  Task<bool> waitForBackgroundTurn(TurnOptions options);
  Task<bool> waitForBackgroundTurn() { return waitForBackgroundTurn(TurnOptions{}); }
  // Runs a pass now: a caller that just cancelled its work hears false without waiting a poll.
  void reschedule() { schedule(); }

 Q_SIGNALS:
  // The foreground flag or the background permission changed.
  void changed();

 private:
  friend class KorvelInteractionLease;
  struct BackgroundTurn;

  void release(std::int64_t lease);
  void schedule();
  void runPass();
  // Whole microseconds on the budget's stopwatch.
  std::int64_t now() const;
  Clock& clock() const;
  bool interactiveAt(std::int64_t at) const;

  Duration quietPeriod_;
  Duration cancellationPoll_;
  Clock* fixedClock_;
  // Stopwatch: elapsed = base + (clock.monotonic() - origin); rebased when the followed clock changes.
  mutable Clock* stopwatchClock_ = nullptr;
  mutable std::int64_t stopwatchOrigin_ = 0;
  mutable std::int64_t stopwatchBase_ = 0;
  mutable std::int64_t stopwatchLast_ = 0;

  std::set<std::int64_t> leases_;
  std::vector<std::shared_ptr<BackgroundTurn>> turns_;
  std::int64_t nextLease_ = 0;
  std::int64_t lastInteraction_ = -1'000'000;
  bool foreground_ = true;
  bool backgroundProcessingAllowed_ = false;
  std::unique_ptr<Timer> timer_;
  bool inPass_ = false;
  bool passAgain_ = false;
};

}  // namespace korvel
