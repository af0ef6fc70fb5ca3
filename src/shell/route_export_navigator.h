#pragma once
// The export routines' navigator over the root view's route stack: each request becomes a route
// whose content is the App's QML file for it with the request's model as its `model`, kept alive
// until the route has closed. Back navigation asks the request before it pops.

#include "export/export_navigation.h"
#include "shell/route_stack.h"

#include <QPointer>
#include <QVariant>

#include <functional>

namespace korvel {

struct RouteExportNavigatorContext {
  // The QML component for one of the App's files; a null variant when it cannot be made.
  std::function<QVariant(const QString& file)> component;
  std::function<bool()> settledCreationDock;
  // Runs the callback after the window's next frame.
  std::function<void(std::function<void()>)> afterFrame;
  // Collects the App's script garbage in a turn of its own, the next one.
  std::function<void()> collectNextTurn;
};

// What a request becomes on the stack, apart from its content.
RouteOptions exportRouteOptions(const ExportRouteRequest& request);

class RouteExportNavigator final : public ExportNavigator {
 public:
  RouteExportNavigator(KorvelRouteStack& stack, RouteExportNavigatorContext context);

  // Fails with an ApiException when the request's component cannot be made or the stack is gone.
  std::shared_ptr<ExportRoute> push(ExportRouteRequest request) override;
  bool hasSettledCreationDock() const override;
  Task<> endOfFrame() override;

 private:
  QPointer<KorvelRouteStack> stack_;
  RouteExportNavigatorContext context_;
};

}  // namespace korvel
