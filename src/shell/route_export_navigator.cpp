#include "shell/route_export_navigator.h"

#include "base/api_exception.h"
#include "base/completer.h"
#include "base/event_loop.h"
#include "shell/korvel_navigation.h"

#include <algorithm>
#include <stdexcept>

namespace korvel {

namespace {

// The view reads the model through a plain pointer until its closing transition has ended. The
// model goes a turn later, after the view let go then: gone before it, it would have run every
// binding of the still standing view once more over a null model. A stack whose owner ends lets
// it go at once.
Task<> keepUntilClosed(QPointer<KorvelRouteStack> stack, RouteHost::RouteId id, std::shared_ptr<QObject> model) {
  if (!stack) co_return;
  auto closing = stack->closed(id);
  co_await std::move(closing);
  if (stack && !stack->ending()) postToEventLoop([model = std::move(model)] {});
}

class StackExportRoute final : public ExportRoute {
 public:
  StackExportRoute(QPointer<KorvelRouteStack> stack, RouteHost::RouteId id) : stack_(std::move(stack)), id_(id) {}

  bool inNavigator() const override {
    if (!stack_) return false;
    const auto ids = stack_->routes();
    return std::find(ids.begin(), ids.end(), id_) != ids.end();
  }
  void pop() override {
    if (!inNavigator()) return;
    const auto ids = stack_->routes();
    // A pop takes the top route; one that is covered leaves by removal, still without a result.
    if (ids.back() == id_) {
      stack_->pop();
    } else {
      stack_->remove(id_);
    }
  }
  void remove() override {
    if (inNavigator()) stack_->remove(id_);
  }
  Task<> completed() override {
    if (!stack_) co_return;
    auto waiting = stack_->result(id_);
    co_await std::move(waiting);
  }
  Task<> closed() override {
    if (!stack_) co_return;
    auto waiting = stack_->closed(id_);
    co_await std::move(waiting);
  }

 private:
  QPointer<KorvelRouteStack> stack_;
  RouteHost::RouteId id_;
};

}  // namespace

RouteOptions exportRouteOptions(const ExportRouteRequest& request) {
  // A tap outside closes only what back navigation may close.
  const bool dismissible = !request.mayPop || request.mayPop();
  RouteOptions options;
  switch (request.kind) {
    case ExportRouteKind::approvalSheet: options = approvalSheetRoute("export-sheet"); break;
    case ExportRouteKind::creationPage: options = creationPageRoute(false, "export-page"); break;
    case ExportRouteKind::creationPageFade: options = creationPageRoute(true, "export-page"); break;
    case ExportRouteKind::dialog: options = immersiveDialogRoute(dismissible, "export-dialog"); break;
  }
  if (!dismissible) options.barrierDismissible = false;
  if (!request.name.empty()) options.name = request.name;
  options.mayPop = request.mayPop;
  return options;
}

RouteExportNavigator::RouteExportNavigator(KorvelRouteStack& stack, RouteExportNavigatorContext context)
    : stack_(&stack), context_(std::move(context)) {}

std::shared_ptr<ExportRoute> RouteExportNavigator::push(ExportRouteRequest request) {
  if (!stack_) throw ApiException("The window closed before export could open. Reopen export to continue.");
  const QVariant component = context_.component ? context_.component(request.component) : QVariant();
  if (component.isNull() || !component.isValid())
    throw ApiException("Export could not open this screen. Restart Korvel and try again.");
  RouteOptions options = exportRouteOptions(request);
  // Asked before the push, so that it comes ahead of the turns the page makes itself in.
  if (request.collectFirst && context_.collectNextTurn) context_.collectNextTurn();
  const QVariantMap properties{{QStringLiteral("model"), QVariant::fromValue<QObject*>(request.model.get())}};
  const RouteHost::RouteId id =
      stack_->push(std::move(options), QVariantMap{{QStringLiteral("component"), component},
                                                   {QStringLiteral("properties"), properties}});
  keepUntilClosed(stack_, id, std::move(request.model));
  return std::make_shared<StackExportRoute>(stack_, id);
}

bool RouteExportNavigator::hasSettledCreationDock() const {
  return context_.settledCreationDock && context_.settledCreationDock();
}

Task<> RouteExportNavigator::endOfFrame() {
  Completer<void> frame;
  if (context_.afterFrame) {
    context_.afterFrame([frame] { frame.complete(); });
  } else {
    frame.complete();
  }
  auto waiting = frame.wait();
  co_await std::move(waiting);
}

}  // namespace korvel
