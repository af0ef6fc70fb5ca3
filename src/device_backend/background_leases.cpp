/*
 * Books background leases by id and tells the work budget whether background turns are allowed.
 * Acquiring and releasing both change the id sets first and then recompute that permission from
 * them. A lease refers to its coordinator only weakly, so it can outlive it and then simply reads
 * as inactive.
 */
#include "device_backend/background_leases.h"

#include "runtime/work_budget.h"

#include <QString>

namespace korvel {

namespace {

struct Coordinators {
  std::shared_ptr<BackgroundCoordinator> own;
  std::shared_ptr<BackgroundCoordinator> overridden;
};

Coordinators& coordinators() {
  static auto* c = new Coordinators;  // lives as long as the process
  return *c;
}

Task<std::shared_ptr<BackgroundLease>> leaseReady(std::shared_ptr<BackgroundLease> lease) { co_return lease; }

Task<std::shared_ptr<BackgroundLease>> leaseRefused() {
  throw BackgroundUnavailable();
  // Never reached, but it makes this function a coroutine; without it the throw would leave
  // acquire() directly instead of running inside the task.
  co_return std::shared_ptr<BackgroundLease>();
}

Task<> done() { co_return; }

}  // namespace

void BackgroundState::set(Json value) {
  // Stored before the listeners run, so they read the new value.
  value_ = std::move(value);
  // A copy: a listener may add or remove listeners.
  const auto listeners = listeners_;
  for (const auto& [handle, listener] : listeners)
    if (listener) listener();
}

std::uint64_t BackgroundState::listen(std::function<void()> listener) {
  listeners_[++lastListener_] = std::move(listener);
  return lastListener_;
}

void BackgroundState::unlisten(std::uint64_t handle) { listeners_.erase(handle); }

bool BackgroundLease::active() const {
  if (released_) return false;
  auto coordinator = coordinator_.lock();
  return coordinator && coordinator->holds(id_);
}

Task<> BackgroundLease::release() {
  if (released_) return done();
  // Set before the coordinator is called, so a repeated release returns early.
  released_ = true;
  if (auto coordinator = coordinator_.lock()) return coordinator->release(id_);
  return done();
}

BackgroundCoordinator::BackgroundCoordinator(KorvelWorkBudget* budget)
    : channel_(QString::fromLatin1(kBackgroundGenerationChannel), nullptr), budget_(budget) {
  stateListener_ = state_.listen([this] { updateBudget(); });
}

BackgroundCoordinator::~BackgroundCoordinator() { state_.unlisten(stateListener_); }

Task<std::shared_ptr<BackgroundLease>> BackgroundCoordinator::acquire(AcquireOptions options) {
  if (options.requireLocalParent && !hasLocalProcessingLease()) return leaseRefused();
  const std::int64_t id = ++lastId_;
  // The entry is made even for an empty callback, because holds() looks for the key.
  callbacks_[id] = std::move(options.onInterrupted);
  // Child leases stay out of local_, so they cannot act as parents. With local lease 1 and child
  // 2, releasing 1 keeps the budget allowed through 2, yet a new child is refused.
  if (options.localProcessing) (options.requireLocalParent ? children_ : local_).insert(id);
  updateBudget();
  // weak_from_this() is empty unless a shared_ptr owns the coordinator; the lease would then never
  // be active.
  return leaseReady(std::shared_ptr<BackgroundLease>(new BackgroundLease(weak_from_this(), id)));
}

Task<> BackgroundCoordinator::release(std::int64_t id) {
  callbacks_.erase(id);
  local_.erase(id);
  children_.erase(id);
  updateBudget();
  return done();
}

Task<> BackgroundCoordinator::resumeRequested() {
  resumePending_ = false;
  return done();
}

void BackgroundCoordinator::didChangeAppLifecycleState(const std::string&) {}

void BackgroundCoordinator::updateBudget() {
  KorvelWorkBudget& budget = budget_ ? *budget_ : KorvelWorkBudget::instance();
  budget.setBackgroundProcessingAllowed(!local_.empty() || !children_.empty());
}

BackgroundCoordinator& BackgroundGeneration::coordinator() { return *sharedCoordinator(); }

std::shared_ptr<BackgroundCoordinator> BackgroundGeneration::sharedCoordinator() {
  Coordinators& c = coordinators();
  // The override wins without discarding the process's own coordinator, whose leases stay booked.
  if (c.overridden) return c.overridden;
  if (!c.own) c.own = std::make_shared<BackgroundCoordinator>();
  return c.own;
}

void BackgroundGeneration::overrideCoordinator(std::shared_ptr<BackgroundCoordinator> coordinator) {
  coordinators().overridden = std::move(coordinator);
}

}  // namespace korvel
