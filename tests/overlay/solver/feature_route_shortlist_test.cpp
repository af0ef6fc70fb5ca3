#include "overlay/solver/feature_route_shortlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace korvel::feature_solver {
namespace {

struct Route {
  int id, contact, side;
  double cost;
};

// What a box takes of all its routes: stably sorted by cost, the first `perGroup` of each group
// and the first `overall` of all.
std::vector<int> takenOfAll(std::vector<Route> routes, bool bySide, int perGroup, int overall) {
  std::stable_sort(routes.begin(), routes.end(), [](const Route& a, const Route& b) { return a.cost < b.cost; });
  std::vector<int> taken;
  std::vector<std::pair<std::pair<int, int>, int>> counts;
  for (std::size_t i = 0; i < routes.size(); ++i) {
    const std::pair<int, int> group{routes[i].contact, bySide ? routes[i].side : 0};
    auto c = std::find_if(counts.begin(), counts.end(), [&](const auto& x) { return x.first == group; });
    if (c == counts.end()) c = counts.insert(counts.end(), {group, 0});
    if (c->second++ < perGroup || i < std::size_t(overall)) taken.push_back(routes[i].id);
  }
  return taken;
}

// Routes found one by one, passed over when the shortlist no longer wants them (tested with a
// cost below their own, as before their tests), then pruned: the same routes, in the same order,
// as taking from them all. Few distinct costs make ties common.
TEST(RouteShortlist, KeepsExactlyWhatTheBoxWouldTakeOfAllItsRoutes) {
  struct Rules {
    bool bySide;
    int perGroup, overall;
  };
  const Rules rules[] = {{true, 1, 2}, {true, 1, 0}, {false, 2, 0}, {false, 2, 2}};
  std::mt19937 rng(20261231);
  for (const Rules& r : rules) {
    for (int trial = 0; trial < 300; ++trial) {
      std::vector<Route> all;
      const int n = 1 + int(rng() % 40);
      for (int i = 0; i < n; ++i) all.push_back({i, int(rng() % 3), int(rng() % 4), double(rng() % 12)});
      RouteShortlist shortlist(r.bySide, r.perGroup, r.overall);
      std::vector<Route> found;
      for (const Route& route : all) {
        const double before = route.cost - double(rng() % 3);  // what is known before its tests
        if (!shortlist.wanted(route.contact, route.side, before)) continue;
        if (!shortlist.wanted(route.contact, route.side, route.cost)) continue;
        shortlist.add(route.contact, route.side, route.cost);
        found.push_back(route);
      }
      std::stable_sort(found.begin(), found.end(), [](const Route& a, const Route& b) { return a.cost < b.cost; });
      shortlist.prune(found, [](const Route& x) { return std::pair(x.contact, x.side); });
      std::vector<int> kept;
      for (const Route& route : found) kept.push_back(route.id);
      ASSERT_EQ(kept, takenOfAll(all, r.bySide, r.perGroup, r.overall))
          << "by side " << r.bySide << ", " << r.perGroup << " a group, " << r.overall << " overall, trial " << trial;
    }
  }
}

}  // namespace
}  // namespace korvel::feature_solver
