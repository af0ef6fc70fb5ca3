#pragma once
// An in-memory navigator for the export routines: routes are records the test pops, removes and
// whose closing transitions it ends by hand.

#include "base/completer.h"
#include "export/export_navigation.h"

#include <memory>
#include <vector>

namespace korvel::testing {

class FakeExportRoute final : public ExportRoute {
 public:
  explicit FakeExportRoute(ExportRouteRequest r) : request(std::move(r)) {}

  bool inNavigator() const override { return present; }
  void pop() override {
    ++pops;
    leave();
  }
  void remove() override {
    ++removals;
    leave();
  }
  Task<> completed() override { return completion.wait(); }
  Task<> closed() override { return transition.wait(); }

  // Back navigation: refused while the route says so.
  bool back() {
    if (!present || !request.mayPop()) return false;
    pop();
    return true;
  }
  void endTransition() { transition.complete(); }

  ExportRouteRequest request;
  bool present = true;
  int pops = 0;
  int removals = 0;
  Completer<void> completion;
  Completer<void> transition;

 private:
  void leave() {
    if (!present) return;
    present = false;
    completion.complete();
  }
};

class FakeExportNavigator final : public ExportNavigator {
 public:
  // Frames end with the navigator: no waiter stays suspended.
  ~FakeExportNavigator() override { frame.complete(); }
  std::shared_ptr<ExportRoute> push(ExportRouteRequest request) override {
    auto route = std::make_shared<FakeExportRoute>(std::move(request));
    routes.push_back(route);
    return route;
  }
  bool hasSettledCreationDock() const override { return settledDock; }
  Task<> endOfFrame() override { return frame.wait(); }

  // The routes still on the navigator.
  int shown() const {
    int n = 0;
    for (const auto& r : routes) n += r->present ? 1 : 0;
    return n;
  }

  bool settledDock = false;
  Completer<void> frame;
  std::vector<std::shared_ptr<FakeExportRoute>> routes;
};

}  // namespace korvel::testing
