#pragma once
// Which of a caption box's routes can still be taken. The box keeps the cheapest `perGroup`
// routes of each group (a contact, and its tail side when groups are by side) and the `overall`
// cheapest of all; its routes are sorted by cost stably, so of two at one cost the one found
// first comes first. A route that could never be taken need be neither tested nor kept.

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace korvel::feature_solver {

class RouteShortlist {
 public:
  // perGroup and overall: at most 2 each.
  RouteShortlist(bool bySide, int perGroup, int overall) : bySide_(bySide), perGroup_(perGroup), overall_(overall) {}

  // Whether a route of this contact and side costing `cost`, found after those added, could be taken.
  bool wanted(int contact, int side, double cost) const {
    const Group* g = find(contact, side);
    if (!g || g->count < perGroup_ || cost < g->costs[perGroup_ - 1]) return true;
    return overall_ > 0 && (cheapestCount_ < overall_ || cost < cheapest_[overall_ - 1]);
  }
  // Notes a route found.
  void add(int contact, int side, double cost) {
    Group* g = find(contact, side);
    if (!g) g = &groups_.emplace_back(Group{contact, bySide_ ? side : 0, {}, 0});
    insertSorted(g->costs, g->count, perGroup_, cost);
    insertSorted(cheapest_, cheapestCount_, overall_, cost);
  }

  // Drops from `sorted` (stably sorted by cost) the routes that would not be taken. `groupOf`
  // gives a route's contact and side.
  template <typename Route, typename GroupOf>
  void prune(std::vector<Route>& sorted, GroupOf groupOf) const {
    std::vector<std::pair<std::pair<int, int>, int>> counts;  // group, routes met
    std::size_t kept = 0;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      std::pair<int, int> group = groupOf(sorted[i]);
      if (!bySide_) group.second = 0;
      auto c = std::find_if(counts.begin(), counts.end(), [&](const auto& x) { return x.first == group; });
      if (c == counts.end()) c = counts.insert(counts.end(), {group, 0});
      const bool taken = c->second++ < perGroup_ || i < std::size_t(overall_);
      if (!taken) continue;
      if (kept != i) sorted[kept] = std::move(sorted[i]);
      ++kept;
    }
    sorted.erase(sorted.begin() + std::ptrdiff_t(kept), sorted.end());
  }

 private:
  struct Group {
    int contact, side;
    std::array<double, 2> costs;  // the cheapest so far, in order
    int count;
  };
  static void insertSorted(std::array<double, 2>& costs, int& count, int limit, double cost) {
    if (limit == 0) return;
    int i = std::min(count, limit - 1);
    if (count >= limit && cost >= costs[i]) return;
    while (i > 0 && costs[i - 1] > cost) {
      costs[i] = costs[i - 1];
      --i;
    }
    costs[i] = cost;
    count = std::min(count + 1, limit);
  }
  const Group* find(int contact, int side) const {
    if (!bySide_) side = 0;
    for (const Group& g : groups_)
      if (g.contact == contact && g.side == side) return &g;
    return nullptr;
  }
  Group* find(int contact, int side) { return const_cast<Group*>(std::as_const(*this).find(contact, side)); }

  bool bySide_;
  int perGroup_;
  int overall_;
  std::vector<Group> groups_;
  std::array<double, 2> cheapest_{};
  int cheapestCount_ = 0;
};

}  // namespace korvel::feature_solver
