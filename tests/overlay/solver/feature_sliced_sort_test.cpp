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

// The orders above are not strict weak orders, so no sort is a reference for them unless it
// makes the very comparisons the sliced one documents. This is that sort, written plainly
// and without check points: the two halves (the first one longer by one when the length is
// odd) are each sorted by insertion in chunks of 7 then merged in passes of doubling runs, and
// the halves are merged last, forwards when the first half is not longer, else backwards.
// Every merge takes from the later run only when it comes strictly first.
template <typename Less>
void insertionReference(Item* first, Item* last, Less less) {
  for (Item* i = first + (first != last); i < last; ++i) {
    Item value = *i;
    if (less(value, *first)) {
      std::copy_backward(first, i, i + 1);
      *first = value;
      continue;
    }
    Item* hole = i;
    while (less(value, *(hole - 1))) {
      *hole = *(hole - 1);
      --hole;
    }
    *hole = value;
  }
}

template <typename Less>
void mergePassReference(Item* first, Item* last, Item* out, std::ptrdiff_t step, Less less) {
  while (last - first >= 2 * step) {
    out = std::merge(first, first + step, first + step, first + 2 * step, out, less);
    first += 2 * step;
  }
  step = std::min(last - first, step);
  std::merge(first, first + step, first + step, last, out, less);
}

template <typename Less>
void halfReference(Item* first, Item* last, Less less) {
  const std::ptrdiff_t n = last - first;
  std::vector<Item> buffer(static_cast<std::size_t>(n));
  Item* chunk = first;
  for (; last - chunk >= 7; chunk += 7) insertionReference(chunk, chunk + 7, less);
  insertionReference(chunk, last, less);
  for (std::ptrdiff_t step = 7; step < n; step *= 4) {
    mergePassReference(first, last, buffer.data(), step, less);
    mergePassReference(buffer.data(), buffer.data() + n, first, step * 2, less);
  }
}

template <typename Less>
std::vector<int> referenceOrder(std::vector<Item> items, Less less) {
  if (items.size() < 2) return ids(items);
  Item* first = items.data();
  Item* middle = first + (items.size() + 1) / 2;
  Item* last = first + items.size();
  halfReference(first, middle, less);
  halfReference(middle, last, less);
  const std::vector<Item> a(first, middle);
  const std::vector<Item> b(middle, last);
  if (a.size() <= b.size()) {
    std::merge(a.begin(), a.end(), b.begin(), b.end(), first, less);
  } else {
    // Backwards: from the ends, the later half's element goes last unless the earlier half's
    // comes strictly after it.
    std::ptrdiff_t i = std::ssize(a) - 1, j = std::ssize(b) - 1;
    for (Item* out = last; out != first;) {
      if (j < 0 || (i >= 0 && less(b[j], a[i]))) *--out = a[i--];
      else *--out = b[j--];
    }
  }
  return ids(items);
}

// For a strict weak order every stable sort gives one answer: a plain insertion sort.
template <typename Less>
std::vector<int> stableInsertionOrder(std::vector<Item> items, Less less) {
  for (std::size_t i = 1; i < items.size(); ++i)
    for (std::size_t k = i; k > 0 && less(items[k], items[k - 1]); --k) std::swap(items[k], items[k - 1]);
  return ids(items);
}

TEST(FeatureSlicedSort, MakesTheDocumentedComparisonsForEveryShortLength) {
  std::mt19937 random(7);
  for (std::size_t n = 0; n <= 70; ++n) {
    for (int round = 0; round < 20; ++round) {
      const std::vector<Item> items = randomItems(n, random);
      ASSERT_EQ(slicedOrder(items, beamLike), referenceOrder(items, beamLike)) << "n=" << n;
      ASSERT_EQ(slicedOrder(items, byGroup), stableInsertionOrder(items, byGroup)) << "n=" << n;
    }
  }
}

TEST(FeatureSlicedSort, LongListsPauseAndStillMakeTheDocumentedComparisons) {
  std::mt19937 random(11);
  for (std::size_t n : {1'000u, 4'097u, 30'001u, 30'002u}) {
    const std::vector<Item> items = randomItems(n, random);
    int pauses = 0;
    EXPECT_EQ(slicedOrder(items, beamLike, &pauses), referenceOrder(items, beamLike)) << "n=" << n;
    EXPECT_GT(pauses, 0) << "n=" << n;
    // Already sorted and reversed input take other merge branches.
    std::vector<Item> sorted = items;
    std::stable_sort(sorted.begin(), sorted.end(), byGroup);  // a strict weak order
    EXPECT_EQ(slicedOrder(sorted, beamLike), referenceOrder(sorted, beamLike)) << "n=" << n;
    std::reverse(sorted.begin(), sorted.end());
    EXPECT_EQ(slicedOrder(sorted, beamLike), referenceOrder(sorted, beamLike)) << "n=" << n;
    if (n == 1'000u) EXPECT_EQ(slicedOrder(items, byGroup), stableInsertionOrder(items, byGroup));
  }
}

}  // namespace
}  // namespace korvel
