#include "overlay/solver/feature_sliced_sort.h"

#include "base/clock.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using feature_solver::Budget;
using feature_solver::stableSortInSlices;

struct Item {
  int group = 0;
  double score = 0;
  int id = 0;
};

// Shaped like the search's beam order: a clear score gap decides first, so the order is not
// transitive and the result depends on which pairs get compared.
bool beamLike(const Item& a, const Item& b) {
  if (std::abs(a.score - b.score) >= 1000) return a.score < b.score;
  if (a.group != b.group) return a.group < b.group;
  return a.score < b.score;
}

bool byGroup(const Item& a, const Item& b) { return a.group < b.group; }

std::vector<Item> randomItems(std::size_t n, std::mt19937& random) {
  std::uniform_int_distribution<int> group(0, 4);
  std::uniform_int_distribution<int> score(0, 4000);
  std::vector<Item> items;
  for (std::size_t i = 0; i < n; ++i) items.push_back({group(random), double(score(random)), int(i)});
  return items;
}

std::vector<int> ids(const std::vector<Item>& items) {
  std::vector<int> out;
  for (const Item& i : items) out.push_back(i.id);
  return out;
}

// A slicer whose clock moves a microsecond per check, with a short slice and pauses that
// really hand the thread back.
struct SlicedRun {
  std::int64_t now = 0;
  int pauses = 0;
  FeatureLayoutCpuBudget slicer{[this] { return ++now; },
                                [this] {
                                  ++pauses;
                                  return systemClock().sleep(0ms);
                                },
                                [] { return std::int64_t(20); }};
  Budget budget{{}, slicer};
};

template <typename Less>
std::vector<int> slicedOrder(std::vector<Item> items, Less less, int* pauses = nullptr) {
  SlicedRun run;
  testing::runTask(stableSortInSlices(items, less, run.budget));
  if (pauses) *pauses = run.pauses;
  return ids(items);
}

template <typename Less>
std::vector<int> standardOrder(std::vector<Item> items, Less less) {
  std::stable_sort(items.begin(), items.end(), less);
  return ids(items);
}

TEST(FeatureSlicedSort, GivesTheStandardStableOrderForEveryShortLength) {
  std::mt19937 random(7);
  for (std::size_t n = 0; n <= 70; ++n) {
    for (int round = 0; round < 20; ++round) {
      const std::vector<Item> items = randomItems(n, random);
      ASSERT_EQ(slicedOrder(items, beamLike), standardOrder(items, beamLike)) << "n=" << n;
      ASSERT_EQ(slicedOrder(items, byGroup), standardOrder(items, byGroup)) << "n=" << n;
    }
  }
}

TEST(FeatureSlicedSort, LongListsPauseAndStillGiveTheStandardOrder) {
  std::mt19937 random(11);
  for (std::size_t n : {1'000u, 4'097u, 30'001u, 30'002u}) {
    const std::vector<Item> items = randomItems(n, random);
    int pauses = 0;
    EXPECT_EQ(slicedOrder(items, beamLike, &pauses), standardOrder(items, beamLike)) << "n=" << n;
    EXPECT_GT(pauses, 0) << "n=" << n;
    // Already sorted and reversed input take other merge branches.
    std::vector<Item> sorted = items;
    std::stable_sort(sorted.begin(), sorted.end(), byGroup);
    EXPECT_EQ(slicedOrder(sorted, beamLike), standardOrder(sorted, beamLike)) << "n=" << n;
    std::reverse(sorted.begin(), sorted.end());
    EXPECT_EQ(slicedOrder(sorted, beamLike), standardOrder(sorted, beamLike)) << "n=" << n;
  }
}

}  // namespace
}  // namespace korvel
