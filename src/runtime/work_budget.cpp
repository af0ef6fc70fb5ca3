/*
 * Decides when optional work may run and wakes the callers waiting for that moment. Interactions,
 * leases and flag changes update the shared state and then go through schedule(), which runs
 * passes over the list of waiting turns. A pass settles each turn that is cancelled or eligible
 * and leaves the others in the list. In the foreground it then sets a one-shot timer for the next
 * pass. All times are compared on one stopwatch that never runs backwards, even when the clock
 * behind it is replaced.
 */
#include "runtime/work_budget.h"

#include "base/completer.h"
#include "base/event_turn.h"

#include <QCoreApplication>

#include <algorithm>

namespace korvel {

namespace {

// In stopwatch microseconds, so five seconds, far longer than the default quiet period of 180 ms.
constexpr std::int64_t kIdleAfter = 5'000'000;

KorvelWorkBudget* overriddenInstance = nullptr;

// Waiters resume on the event loop after the pass that decided for them.
void deliver(Completer<bool> result, bool value) {
  auto* app = QCoreApplication::instance();
  if (!app) {
    result.complete(value);
    return;
  }
  QMetaObject::invokeMethod(
      app,
      [result, value] {
        const EventTurn turn;
        result.complete(value);
      },
      Qt::QueuedConnection);
}

}  // namespace

// One waiter. It stays in turns_ until a pass settles it, and completes with false if the budget
// is destroyed first.
struct KorvelWorkBudget::BackgroundTurn {
  std::function<bool()> isCancelled;
  bool allowBackground = false;
  Completer<bool> result;
};

KorvelInteractionLease::KorvelInteractionLease(KorvelInteractionLease&& other) noexcept
    : budget_(std::move(other.budget_)), number_(other.number_) {
  // The source must end up empty, or its destructor would end the interaction that now belongs to
  // this lease.
  other.budget_.clear();
}

KorvelInteractionLease& KorvelInteractionLease::operator=(KorvelInteractionLease&& other) noexcept {
  if (this != &other) {
    // The lease held so far ends first; otherwise its number would stay in the budget's set with
    // nobody left to erase it.
    release();
    budget_ = std::move(other.budget_);
    number_ = other.number_;
    other.budget_.clear();
  }
  return *this;
}

// A lease that is dropped without release would hold the budget interactive for good.
KorvelInteractionLease::~KorvelInteractionLease() { release(); }

void KorvelInteractionLease::release() {
  QPointer<KorvelWorkBudget> budget = budget_;
  // Cleared before the call because releasing runs a pass, and an isCancelled callback in it could
  // reach this lease again. The QPointer is null once the budget is destroyed, so a lease may
  // outlive it.
  budget_.clear();
  if (budget) budget->release(number_);
}

KorvelWorkBudget::KorvelWorkBudget(Options options)
    : quietPeriod_(options.quietPeriod), cancellationPoll_(options.cancellationPoll), fixedClock_(options.clock) {
  now();  // starts the stopwatch
}

// Waiters never hang on a budget that is gone: they hear "cancelled".
KorvelWorkBudget::~KorvelWorkBudget() {
  for (const auto& turn : turns_) deliver(turn->result, false);
}

KorvelWorkBudget& KorvelWorkBudget::instance() {
  if (overriddenInstance) return *overriddenInstance;
  static KorvelWorkBudget* budget = new KorvelWorkBudget();  // lives as long as the process
  return *budget;
}

void KorvelWorkBudget::overrideInstance(KorvelWorkBudget* budget) { overriddenInstance = budget; }

Clock& KorvelWorkBudget::clock() const { return fixedClock_ ? *fixedClock_ : appClock(); }

std::int64_t KorvelWorkBudget::now() const {
  Clock& c = clock();
  const std::int64_t reading = c.monotonic().count();
  // Example: the last value was 900 and the new clock reads 50. Origin becomes 50 and base 900, so
  // a later reading of 70 gives 920. The first call also lands here and starts the stopwatch at 0.
  if (&c != stopwatchClock_) {
    // Another clock was installed: continue from the last reading so time never goes back.
    stopwatchClock_ = &c;
    stopwatchOrigin_ = reading;
    stopwatchBase_ = stopwatchLast_;
  }
  stopwatchLast_ = std::max(stopwatchLast_, stopwatchBase_ + (reading - stopwatchOrigin_));
  return stopwatchLast_;
}

KorvelInteractionLease KorvelWorkBudget::interact() {
  const std::int64_t number = ++nextLease_;
  // Inserted before the pass that noteInteraction() runs, so that pass already sees the lease.
  // Numbers start at 1, so the 0 of a default lease matches no entry.
  leases_.insert(number);
  noteInteraction();
  return KorvelInteractionLease(this, number);
}

void KorvelWorkBudget::release(std::int64_t lease) {
  if (leases_.erase(lease) > 0) noteInteraction();  // lifting a finger counts as an interaction
}

void KorvelWorkBudget::noteInteraction() {
  lastInteraction_ = now();
  schedule();
}

bool KorvelWorkBudget::interactiveAt(std::int64_t at) const {
  if (!foreground_) return false;
  // A held lease keeps the budget interactive however long it lasts. The comparison is strict:
  // with a quiet period of 180,000, an elapsed 179,999 is still interactive and 180,000 is not.
  return !leases_.empty() || at - lastInteraction_ < quietPeriod_.count();
}

bool KorvelWorkBudget::interactive() const { return interactiveAt(now()); }

bool KorvelWorkBudget::hasBeenIdle() const {
  return foreground_ && leases_.empty() && now() - lastInteraction_ >= kIdleAfter;
}

bool KorvelWorkBudget::canRunOptionalWork(bool allowBackground) const {
  // The same rule as in runPass(); change both together, or a direct question and a wait will
  // disagree.
  if (foreground_) return !interactive();
  return allowBackground && backgroundProcessingAllowed_;
}

void KorvelWorkBudget::setForeground(bool value) {
  if (value == foreground_) return;
  foreground_ = value;
  // Set before schedule(), so the pass below sees a fresh quiet period and does not release
  // foreground waiters the moment the application returns.
  if (value) lastInteraction_ = now();  // coming back counts as an interaction
  schedule();
  Q_EMIT changed();
}

void KorvelWorkBudget::setBackgroundProcessingAllowed(bool value) {
  if (value == backgroundProcessingAllowed_) return;
  backgroundProcessingAllowed_ = value;
  schedule();
  Q_EMIT changed();
}

Task<bool> KorvelWorkBudget::waitForBackgroundTurn(TurnOptions options) {
  auto turn = std::make_shared<BackgroundTurn>();
  turn->isCancelled = std::move(options.isCancelled);
  turn->allowBackground = options.allowBackground;
  turns_.push_back(turn);
  Completer<bool> result = turn->result;
  // The first pass runs right here, so a turn that is already eligible or cancelled is decided
  // without waiting for a timer.
  schedule();
  return result.wait();
}

void KorvelWorkBudget::schedule() {
  // An isCancelled callback may itself ask for a pass; it runs once the current one ends.
  if (inPass_) {
    passAgain_ = true;
    return;
  }
  inPass_ = true;
  do {
    passAgain_ = false;
    runPass();
  } while (passAgain_);
  inPass_ = false;
}

void KorvelWorkBudget::runPass() {
  timer_.reset();

  // Callbacks may add turns to turns_ while this loop runs, so it walks a copy. The copy also
  // keeps each turn alive while finished holds raw pointers.
  const auto snapshot = turns_;
  std::vector<BackgroundTurn*> finished;
  for (const auto& turn : snapshot) {
    bool cancelled = false;
    if (turn->isCancelled) {
      try {
        cancelled = turn->isCancelled();
      } catch (...) {
        cancelled = true;
      }
    }
    bool eligible = false;
    if (!cancelled) {
      // Evaluated afresh for each turn, since an earlier callback may have started an interaction
      // or changed a flag.
      eligible = foreground_ ? !interactive() : (turn->allowBackground && backgroundProcessingAllowed_);
    }
    if (!cancelled && !eligible) continue;
    finished.push_back(turn.get());
    // A cancelled turn never becomes eligible, so it hears false even when the work could have
    // run.
    deliver(turn->result, eligible);
  }
  if (!finished.empty()) {
    std::erase_if(turns_, [&](const std::shared_ptr<BackgroundTurn>& turn) {
      return std::find(finished.begin(), finished.end(), turn.get()) != finished.end();
    });
  }

  // No timer runs in the background. A waiter there is looked at again only when something calls
  // schedule(), such as a setter, a new wait or reschedule().
  if (turns_.empty() || !foreground_) return;
  const std::int64_t remaining = quietPeriod_.count() - (now() - lastInteraction_);
  Duration wait = cancellationPoll_;
  // Example with the defaults: 150 ms after the last interaction 30 ms remain, so the timer takes
  // 30 ms; after 100 ms, 80 remain and the 50 ms poll wins. While a lease is held, only the poll
  // applies.
  if (leases_.empty() && remaining > 0 && remaining < cancellationPoll_.count()) wait = Duration(remaining);
  timer_ = clock().createTimer();
  timer_->start(wait, false, [this] { schedule(); });
}

}  // namespace korvel
