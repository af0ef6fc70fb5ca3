/*
 * Ties an editor to one route on the root stack and passes its requests to the stack, the
 * navigation controller, the toast and the input history. The route must be set first, since the
 * route calls do nothing without it. Stack and controller are held as weak pointers and checked
 * before use, because either may be destroyed while an editor is still finishing.
 */
#include "shell/route_editor_surroundings.h"

#include "base/task_failures.h"
#include "cloud/input_history.h"
#include "shell/korvel_toast.h"

#include <algorithm>

namespace korvel {

namespace {

bool onStackOf(const KorvelRouteStack* stack, RouteId route) {
  if (!stack) return false;
  const auto ids = stack->routes();
  return std::find(ids.begin(), ids.end(), route) != ids.end();
}

// The stack pointer is taken by value so that the coroutine keeps its own copy while suspended.
Task<> poppedFrom(QPointer<KorvelRouteStack> stack, RouteId route) {
  if (!stack) co_return;
  // The result arrives as the route leaves the stack, before its closing transition.
  auto waiting = stack->result(route);
  co_await std::move(waiting);
}

}  // namespace

RouteEditorSurroundings::RouteEditorSurroundings(KorvelRouteStack& stack, KorvelNavigationController* navigation,
                                                 AfterFrame afterFrame)
    : stack_(&stack), navigation_(navigation), afterFrame_(std::move(afterFrame)) {}

bool RouteEditorSurroundings::onStack() const { return route_ && onStackOf(stack_.data(), *route_); }

void RouteEditorSurroundings::showErrorToast(const std::string& message) {
  ToastOptions options;
  options.type = KorvelToastType::error;
  options.duration = std::chrono::seconds(5);
  options.topClearance = 56;
  KorvelToast::show(QString::fromStdString(message), options);
}

void RouteEditorSurroundings::setCloseHandler(const void* owner, std::function<Task<bool>()> handler) {
  // Registers only while the route is on the stack, whereas removal below needs just a known
  // route, so cleanup still works after the route has left.
  if (navigation_ && onStack()) navigation_->setCloseHandler(*route_, owner, std::move(handler));
}

void RouteEditorSurroundings::removeCloseHandler(const void* owner) {
  if (navigation_ && route_) navigation_->removeCloseHandler(*route_, owner);
}

void RouteEditorSurroundings::removeRouteMarks() {
  if (!navigation_ || !route_) return;
  navigation_->setEditorNavigation(*route_, std::nullopt);
  navigation_->setImmersive(*route_, false);
  // Sent last, once the editor bar and the immersive mark are both gone.
  navigation_->routeChanged();
}

void RouteEditorSurroundings::closeRoute(std::optional<bool> result) {
  if (!route_) return;
  QPointer<KorvelRouteStack> stack = stack_;
  const RouteId route = *route_;
  // The closure captures copies and not this object, so it can run after a later frame even if the
  // surroundings are gone by then.
  auto close = [stack, route, result] {
    // Checked when the closure runs, since the route may have left while the frame was pending;
    // otherwise the pop could hit another route.
    if (!onStackOf(stack.data(), route)) return;
    // A covered route leaves by removal, without a result.
    if (stack->routes().back() == route) {
      // A missing result pops without a value, which differs from popping with false.
      stack->pop(result ? std::optional<QVariant>(QVariant(*result)) : std::nullopt);
    } else {
      stack->remove(route);
    }
  };
  if (afterFrame_) {
    afterFrame_(std::move(close));
  } else {
    close();
  }
}

Task<> RouteEditorSurroundings::routePopped() {
  // With a null stack the task finishes at once, and the 0 is never looked up.
  if (!route_) return poppedFrom(nullptr, 0);
  return poppedFrom(stack_, *route_);
}

void RouteEditorSurroundings::rememberInput(const std::string& field, const std::string& text) {
  // Remembering is best effort: the task is not awaited here, and the editor gets no result from
  // it.
  ignoringFailure(InputHistory::remember(QString::fromStdString(field), QString::fromStdString(text)));
}

void RouteEditorSurroundings::publish(const EditorBarActions& actions) {
  // A view that publishes after its route left adds nothing for a route that is gone.
  if (!navigation_ || !onStack()) return;
  KorvelEditorNavigation bar;
  bar.onPrevious = actions.previous;
  bar.onNext = actions.next;
  bar.onToggleExpanded = actions.expand;
  bar.onOpenTools = actions.tools;
  bar.busy = actions.busy;
  // Replaces the bar and the immersive mark together, so each publish must carry the full current
  // state.
  navigation_->setEditorNavigation(*route_, std::move(bar));
  navigation_->setImmersive(*route_, actions.immersive);
}

void RouteEditorSurroundings::markImmersive() {
  if (!navigation_ || !onStack()) return;
  navigation_->setImmersive(*route_, true);
}

void RouteEditorSurroundings::routesChanged() {
  if (navigation_) navigation_->routeChanged();
}

}  // namespace korvel
