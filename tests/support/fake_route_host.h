#pragma once
// A route host that records its routes; tests close them as the user would.

#include "base/completer.h"
#include "views/route_host.h"

#include <map>
#include <set>
#include <vector>

namespace korvel::testing {

// Routes by id; the test pops them with a value, remove() closes them without one.
class FakeRouteHost final : public RouteHost {
 public:
  RouteId push(RouteOptions options, QVariant content) override {
    const RouteId id = next++;
    routes[id] = Route{std::move(options), std::move(content), {}, {}};
    order.push_back(id);
    return id;
  }
  Task<std::optional<QVariant>> result(RouteId route) override {
    auto done = routes.at(route).result;
    auto waiting = done.wait();
    std::optional<QVariant> value = co_await std::move(waiting);
    co_return value;
  }
  Task<> closed(RouteId route) override {
    auto done = routes.at(route).closed;
    auto waiting = done.wait();
    co_await std::move(waiting);
  }
  Task<> remove(RouteId route) override {
    finish(route, std::nullopt);
    co_return;
  }
  void setBackRefused(const void* owner, bool refused) override {
    if (refused) {
      refusers.insert(owner);
    } else {
      refusers.erase(owner);
    }
  }
  // The back action: refused while an owner refuses.
  bool back(RouteId route) {
    if (!refusers.empty()) return false;
    finish(route, std::nullopt);
    return true;
  }
  void finish(RouteId route, std::optional<QVariant> value) {
    auto& r = routes.at(route);
    r.result.complete(value);
    r.closed.complete();
  }

  struct Route {
    RouteOptions options;
    QVariant content;
    Completer<std::optional<QVariant>> result;
    Completer<void> closed;
  };
  std::map<RouteId, Route> routes;
  std::vector<RouteId> order;
  std::set<const void*> refusers;
  RouteId next = 1;
};

}  // namespace korvel::testing
