/*
 * Mirrors the open routes of a route stack and derives from them what the navigation may do:
 * whether back works, whether steps are blocked, which editor bar applies and whether the view is
 * immersive. Stack signals reach the observer, which edits its list, drops what was registered for
 * a route and asks the controller to announce the change after the frame. User steps hold
 * `navigating_` while they await their callback, so a second step is refused meanwhile. The shared
 * `alive_` flag outlives the controller and is read after a suspension before members are touched.
 * After disposal the setters do nothing and no change is announced.
 */
#include "shell/korvel_navigation.h"

#include "base/json.h"

#include <QRegularExpression>
#include <algorithm>

namespace korvel {

namespace {

// Adapts the concrete tracker to the port. The controller falls back to it when its constructor
// gets a null tracker.
class LinkedServersTracker final : public ConnectionAttentionTrackerPort {
 public:
  std::optional<ConnectionAttention> observe(const std::vector<ConnectionPeerHealth>& peers) override {
    return tracker_.observe(peers);
  }

 private:
  ConnectionAttentionTracker tracker_;
};

}  // namespace

std::unique_ptr<ConnectionAttentionTrackerPort> connectionAttentionTracker() { return std::make_unique<LinkedServersTracker>(); }

// ---- Observer ----

void KorvelRouteObserver::pushed(RouteId route) {
  // A replacement has already put the new route in place.
  if (std::find(routes_.begin(), routes_.end(), route) != routes_.end()) return;
  routes_.push_back(route);
  controller_.routeChanged();
}

// Runs on the stack's closing signal. A route that is not listed returns early, so it neither
// loses registrations nor causes an announcement.
void KorvelRouteObserver::removed(RouteId route) {
  auto it = std::find(routes_.begin(), routes_.end(), route);
  if (it == routes_.end()) return;
  routes_.erase(it);
  controller_.forget(route, true);
  controller_.routeChanged();
}

// Keeps the position in the list: replacing A by B turns [home, A] into [home, B]. A following
// pushed(B) then finds B listed and returns, so B is not entered twice.
void KorvelRouteObserver::replaced(RouteId oldRoute, RouteId newRoute) {
  auto it = std::find(routes_.begin(), routes_.end(), oldRoute);
  if (it != routes_.end()) *it = newRoute;
  // Only the close handler goes: the editor bar and the immersive mark are the owner's to drop.
  controller_.forget(oldRoute, false);
  controller_.routeChanged();
}

// ---- Controller ----

KorvelNavigationController::KorvelNavigationController(KorvelRouteStack& stack, Clock& clock, AfterFrame afterFrame,
                                                       std::unique_ptr<ConnectionAttentionTrackerPort> tracker,
                                                       QObject* parent)
    : QObject(parent),
      stack_(stack),
      clock_(clock),
      afterFrame_(std::move(afterFrame)),
      observer_(*this),
      tracker_(tracker ? std::move(tracker) : connectionAttentionTracker()) {
  // The stack already holds the home page when the controller is made.
  for (RouteId route : stack_.routes()) observer_.routes_.push_back(route);
  connect(&stack_, &KorvelRouteStack::routePushed, this, [this](int route) { observer_.pushed(route); });
  connect(&stack_, &KorvelRouteStack::routeClosing, this, [this](int route) { observer_.removed(route); });
  connect(&stack_, &KorvelRouteStack::routeReplaced, this,
          [this](int oldRoute, int newRoute) { observer_.replaced(oldRoute, newRoute); });
}

KorvelNavigationController::~KorvelNavigationController() {
  *alive_ = false;
  // The flag is lowered first, so suspended steps and deferred callbacks that hold a copy of it
  // stop before reading members. Disposal may already have run, in which case this call returns at
  // once.
  dispose();
}

void KorvelNavigationController::notify() {
  if (!disposed_) Q_EMIT changed();
}

// With `all` false the editor bar and immersive mark stay under the old id. editor() and
// immersive() look up listed routes only, so these entries have no effect while that id is off the
// list.
void KorvelNavigationController::forget(RouteId route, bool all) {
  closeHandlers_.erase(route);
  if (!all) return;
  editorNavigations_.erase(route);
  immersiveRoutes_.erase(route);
}

std::optional<RouteId> KorvelNavigationController::top() const {
  if (observer_.routes().empty()) return std::nullopt;
  return observer_.routes().back();
}

// One handler per route: a later registration replaces the earlier one together with its owner.
void KorvelNavigationController::setCloseHandler(RouteId route, const void* owner, std::function<Task<bool>()> handler) {
  if (disposed_) return;
  closeHandlers_[route] = Handler{owner, std::move(handler)};
}

// The owner must match. If X registered, then Y took over the same route, a late removal by X
// leaves Y's handler in place.
void KorvelNavigationController::removeCloseHandler(RouteId route, const void* owner) {
  auto it = closeHandlers_.find(route);
  if (it != closeHandlers_.end() && it->second.owner == owner) closeHandlers_.erase(it);
}

void KorvelNavigationController::setEditorNavigation(RouteId route, std::optional<KorvelEditorNavigation> navigation) {
  if (disposed_) return;
  if (navigation) {
    editorNavigations_[route] = std::move(*navigation);
  } else {
    editorNavigations_.erase(route);
  }
}

void KorvelNavigationController::setImmersive(RouteId route, bool immersive) {
  if (disposed_) return;
  if (immersive) {
    immersiveRoutes_.insert(route);
  } else {
    immersiveRoutes_.erase(route);
  }
}

// Applies up to six values with a single announcement, or none when nothing differs. A missing
// `unread` keeps the current count: with 3 unread and the other values equal, the call returns
// silently.
void KorvelNavigationController::update(bool creating, bool busy, std::optional<QString> section, int tab,
                                        bool creationFocus, std::optional<int> unread) {
  if (disposed_) return;
  const int count = unread.value_or(unread_);
  if (tab == tab_ && section == section_ && creating == creating_ && creationFocus == creationFocus_ &&
      busy == busy_ && count == unread_)
    return;
  tab_ = tab;
  section_ = std::move(section);
  creating_ = creating;
  creationFocus_ = creationFocus;
  busy_ = busy;
  unread_ = count;
  notify();
}

void KorvelNavigationController::updateBackAvailability(bool canGoBack) {
  if (disposed_ || canGoBack == historyCanGoBack_) return;
  historyCanGoBack_ = canGoBack;
  notify();
}

// Announces after the frame when a scheduler was given, otherwise at once. The controller can be
// destroyed or disposed before the deferred call runs, hence both tests inside it.
void KorvelNavigationController::routeChanged() {
  if (disposed_) return;
  auto alive = alive_;
  auto after = [this, alive] {
    if (*alive && !disposed_) Q_EMIT changed();
  };
  if (afterFrame_) {
    afterFrame_(std::move(after));
  } else {
    after();
  }
}

// A popup on top blocks too, so such a popup has to go through dismissPopup(). The editor bar may
// belong to a route below the top, and its busy state still counts.
bool KorvelNavigationController::blocked() const {
  if (busy_ || navigating_) return true;
  if (popupOnTop()) return true;
  const KorvelEditorNavigation* bar = editor();
  return bar && bar->busy;
}

// Index 0 is taken as the home page and skipped. [home, dialog] gives true and [home, page] gives
// false; a route without options counts as a page.
bool KorvelNavigationController::onlyHomePage() const {
  const auto& routes = observer_.routes();
  for (std::size_t i = 1; i < routes.size(); ++i) {
    const RouteOptions* options = stack_.options(routes[i]);
    if (!options || options->kind == RouteKind::Page) return false;
  }
  return true;
}

bool KorvelNavigationController::popupOnTop() const {
  auto route = top();
  if (!route) return false;
  const RouteOptions* options = stack_.options(*route);
  return options && options->kind != RouteKind::Page;
}

// Searches from the top down, so a dialog without a bar still shows the bar of the editor beneath
// it. The pointer refers into the map and is valid only while that entry stays, so don't keep it
// across an await.
const KorvelEditorNavigation* KorvelNavigationController::editor() const {
  const auto& routes = observer_.routes();
  for (auto it = routes.rbegin(); it != routes.rend(); ++it)
    if (auto found = editorNavigations_.find(*it); found != editorNavigations_.end()) return &found->second;
  return nullptr;
}

// One immersive route at any depth is enough, marked either by its owner at run time or by its
// route options.
bool KorvelNavigationController::immersive() const {
  for (RouteId route : observer_.routes()) {
    if (immersiveRoutes_.count(route)) return true;
    const RouteOptions* options = stack_.options(route);
    if (options && options->immersive) return true;
  }
  return false;
}

// Popups count as routes here. With home alone the answer comes from the page history.
bool KorvelNavigationController::canGoBack() const { return observer_.routes().size() >= 2 || historyCanGoBack_; }

bool KorvelNavigationController::creationPageOnStack() const {
  for (RouteId route : observer_.routes()) {
    const RouteOptions* options = stack_.options(route);
    if (options && options->creationPage) return true;
  }
  return false;
}

// A blocked request is dropped, not queued. Listeners hear of the step twice: when `navigating_`
// goes up and when it comes down.
Task<> KorvelNavigationController::select(int index, std::optional<QString> section) {
  if (blocked() || !onNavigate) co_return;
  if (dropFocus) dropFocus();
  navigating_ = true;
  notify();
  auto alive = alive_;
  // The local copy keeps the callable alive through the suspension, even if `onNavigate` is
  // reassigned meanwhile.
  auto navigate = onNavigate;
  std::exception_ptr failure;
  try {
    co_await navigate(index, std::move(section));
  } catch (...) {
    failure = std::current_exception();
  }
  // With the controller gone there is no state left to release, and a captured failure is dropped
  // here.
  if (!*alive) co_return;
  navigating_ = false;
  notify();
  // Rethrown only after the flag is cleared and announced; otherwise a failed step would leave the
  // navigation blocked.
  if (failure) std::rethrow_exception(failure);
}

void KorvelNavigationController::select(int tab) { selectTab(tab); }

void KorvelNavigationController::selectTab(int index, const QString& section) {
  // The lambda captures nothing on purpose. Parameters are copied into the coroutine's frame,
  // while captures would die with `run` when this function returns during a suspension.
  auto run = [](KorvelNavigationController* self, int index, std::optional<QString> section) -> Task<> {
    try {
      co_await self->select(index, std::move(section));
    } catch (...) {
      // The home reports its own failures; the controller is free again either way.
    }
  };
  run(this, index, section.isEmpty() ? std::nullopt : std::optional<QString>(section));
}

Task<> KorvelNavigationController::back() {
  // An open creation menu takes the back step before the blocked check, so it closes even while
  // the home is busy.
  if (closeCreationMenu()) co_return;
  if (blocked() || !canGoBack()) co_return;
  if (dropFocus) dropFocus();
  navigating_ = true;
  notify();
  auto alive = alive_;
  std::exception_ptr failure;
  try {
    if (onlyHome()) {
      if (onBackToPreviousPage) {
        auto previous = onBackToPreviousPage;
        co_await previous();
      }
    } else {
      const RouteId route = *top();
      if (auto it = closeHandlers_.find(route); it != closeHandlers_.end()) {
        // Copied because closing the route makes the observer erase its map entry, which would
        // destroy the handler while it is still running.
        auto handler = it->second.run;
        co_await handler();  // its answer is the editor's to act on
      } else if (!stack_.backRefused()) {
        stack_.pop();
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!*alive) co_return;
  navigating_ = false;
  notify();
  if (failure) std::rethrow_exception(failure);
}

// Cannot use blocked(), which is true for the very popup to be closed, so the busy flags are
// tested one by one.
void KorvelNavigationController::dismissPopup() {
  if (!popupOnTop() || busy_ || navigating_ || stack_.backRefused()) return;
  stack_.pop();
}

// For callers that cannot await. A failure of back() ends here, after back() has already released
// `navigating_`.
void KorvelNavigationController::goBack() {
  auto run = [](KorvelNavigationController* self) -> Task<> {
    try {
      co_await self->back();
    } catch (...) {
    }
  };
  run(this);
}

void KorvelNavigationController::editorAction(const QString& label) {
  const KorvelEditorNavigation* bar = editor();
  // Handled before the bar is looked up, so it works without an editor; select() applies its own
  // blocked check.
  if (label == QLatin1String("Home")) {
    selectTab(0);
    return;
  }
  if (!bar || blocked()) return;
  // Copied out of the bar, since the action may replace or remove that bar while it runs. An
  // unknown label yields an empty function and does nothing.
  std::function<void()> action = label == QLatin1String("Previous") ? bar->onPrevious
                                 : label == QLatin1String("Next")   ? bar->onNext
                                 : label == QLatin1String("Expand") ? bar->onToggleExpanded
                                 : label == QLatin1String("Tools")  ? bar->onOpenTools
                                                                    : std::function<void()>();
  if (action) action();
}

// Closes from the top down until only home is left: [home, A, B] loses B, then A, and answers
// true. If A's handler refuses, B is already gone and the answer is false. It neither tests nor
// sets `navigating_`, so it can be awaited from within a running step.
Task<bool> KorvelNavigationController::closePages() {
  auto alive = alive_;
  while (true) {
    if (!*alive) co_return false;
    if (onlyHome()) co_return true;
    const RouteId route = *top();
    if (popupOnTop()) co_return false;
    if (auto it = closeHandlers_.find(route); it != closeHandlers_.end()) {
      auto handler = it->second.run;
      const bool closed = co_await handler();
      if (!closed) co_return false;
    } else {
      if (stack_.backRefused()) co_return false;
      auto removing = stack_.remove(route);
      co_await std::move(removing);
    }
    if (!*alive) co_return false;
    const auto& routes = observer_.routes();
    // A close that reported success but left the route listed would repeat this loop without end,
    // so it counts as a refusal.
    if (std::find(routes.begin(), routes.end(), route) != routes.end()) co_return false;
  }
}

bool KorvelNavigationController::closeCreationMenu() {
  if (!onCloseCreationMenu_) return false;
  // Copied so that the callback may clear or replace the member while it runs.
  auto close = onCloseCreationMenu_;
  close();
  return true;
}

void KorvelNavigationController::setCreationDockMounted(const void* token, bool mounted) {
  if (disposed_) return;
  if (mounted) {
    mountedCreationDocks_.insert(token);
  } else {
    mountedCreationDocks_.erase(token);
    // Unmounting also drops the settled mark, so the same token does not count as settled when it
    // is mounted again.
    settledCreationDocks_.erase(token);
  }
}

void KorvelNavigationController::setCreationDockSettled(const void* token, bool settled) {
  if (disposed_) return;
  if (settled) {
    settledCreationDocks_.insert(token);
  } else {
    settledCreationDocks_.erase(token);
  }
}

void KorvelNavigationController::updateConnection(const QString& label, const QString& detail) {
  if (disposed_) return;
  if (label == status_.label && detail == status_.detail) return;
  status_ = KorvelConnectionStatus{label, detail};
  notify();
}

void KorvelNavigationController::updateConnectionHealth(const std::vector<ConnectionPeerHealth>& peers) {
  if (disposed_) return;
  // What listeners currently see is recorded before the tracker runs, so the end of the method can
  // stay silent when key, detail and pulse are unchanged.
  const std::optional<QString> previousKey = attention_ ? std::optional<QString>(attention_->key()) : std::nullopt;
  const QString previousDetail = attentionDetail();
  const bool previousPulse = pulse_;
  attention_ = tracker_->observe(peers);
  if (!attention_) {
    if (pulseTimer_) pulseTimer_->stop();
    // Forgetting the key lets the same problem pulse again if it returns after a recovery.
    pulsedKey_.reset();
    // Only a new key starts a pulse. Key A pulses once, further reports of A leave the timer
    // alone, and a change to B restarts it.
    pulse_ = false;
  } else if (const QString key = attention_->key(); key != pulsedKey_) {
    pulsedKey_ = key;
    pulse_ = true;
    if (!pulseTimer_) pulseTimer_ = clock_.createTimer();
    auto alive = alive_;
    pulseTimer_->start(std::chrono::milliseconds(kAttentionPulseMs), false, [this, alive, key] {
      if (!*alive || disposed_) return;
      // The key is compared again so that a timer started for an earlier problem cannot end the
      // pulse of a later one.
      if (attention_ && attention_->key() == key) {
        pulse_ = false;
        notify();
      }
    });
  }
  const std::optional<QString> key = attention_ ? std::optional<QString>(attention_->key()) : std::nullopt;
  if (key == previousKey && attentionDetail() == previousDetail && pulse_ == previousPulse) return;
  notify();
}

void KorvelNavigationController::dispose() {
  if (disposed_) return;
  // Set before anything is cleared, so calls arriving during the cleanup are ignored and a second
  // dispose() returns at once.
  disposed_ = true;
  if (pulseTimer_) pulseTimer_->stop();
  pulseTimer_.reset();
  closeHandlers_.clear();
  editorNavigations_.clear();
  immersiveRoutes_.clear();
  mountedCreationDocks_.clear();
  settledCreationDocks_.clear();
  // Only listeners of `changed` are cut off. Stack signals may still arrive, but routeChanged()
  // then returns early.
  disconnect(this, &KorvelNavigationController::changed, nullptr, nullptr);
}

// As a dialog, the route makes popupOnTop() true while on top, which blocks select() and back().
RouteOptions immersiveDialogRoute(bool barrierDismissible, std::string name) {
  RouteOptions options;
  options.kind = RouteKind::Dialog;
  options.name = std::move(name);
  options.immersive = true;
  options.barrierDismissible = barrierDismissible;
  return options;
}

// As a page, the route makes onlyHomePage() false when above home, and its mark is what
// creationPageOnStack() looks for.
RouteOptions creationPageRoute(bool fade, std::string name) {
  RouteOptions options;
  options.kind = RouteKind::Page;
  options.name = std::move(name);
  options.creationPage = true;
  options.fade = fade;
  return options;
}

}  // namespace korvel
