#pragma once
// A stable merge sort that stops at the run's check points, for lists too long to sort within
// one slice. The search's orders are not strict weak orders (the 1,000-point score rule), so
// the result depends on which comparisons are made, and this sort fixes them: the two halves
// (the first longer by one for an odd length) are each insertion-sorted in chunks of 7, then
// merged in passes of doubling runs; the halves are merged last, forwards when the first is
// not longer, else backwards; a merge takes from the later run only when it comes strictly
// first. These are the comparisons of GCC's stable sort with its full buffer.

#include "base/allocator_tuning.h"
#include "overlay/solver/feature_budget.h"
#include "overlay/solver/feature_kept_storage.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace korvel::feature_solver {

namespace sliced_sort {

// Element steps between two check points: a step is one comparison or one move.
inline constexpr std::ptrdiff_t kStepsPerCheck = 512;
inline constexpr std::ptrdiff_t kChunk = 7;

template <typename T, typename Less>
void insertionSort(T* first, T* last, Less& less) {
  if (first == last) return;
  for (T* i = first + 1; i != last; ++i) {
    if (less(*i, *first)) {
      T value = std::move(*i);
      std::move_backward(first, i, i + 1);
      *first = std::move(value);
    } else {
      // The comparison with *first just failed, so the walk stops there at the latest.
      T value = std::move(*i);
      T* hole = i;
      T* next = i - 1;
      while (less(value, *next)) {
        *hole = std::move(*next);
        hole = next;
        --next;
      }
      *hole = std::move(value);
    }
  }
}

// Counts steps and says when a check point is due.
class Pacer {
 public:
  explicit Pacer(Budget& budget) : budget_(budget) {}
  // Null, or the pause to wait for; checks only every kStepsPerCheck steps.
  FeaturePause step(std::ptrdiff_t steps = 1, std::source_location site = std::source_location::current()) {
    steps_ += steps;
    if (steps_ < kStepsPerCheck) return nullptr;
    steps_ = 0;
    return budget_.pauseIfNeeded(site);
  }

 private:
  Budget& budget_;
  std::ptrdiff_t steps_ = 0;
};

#define KORVEL_SORT_STEP(pacer, n)                     \
  do {                                                 \
    FeaturePause korvelSortPause_ = (pacer).step(n);   \
    if (korvelSortPause_) co_await korvelSortPause_->wait(); \
  } while (false)

// Merges [a, aEnd) and [b, bEnd) into out, taking from b only when it comes strictly first.
// The rest of a, then of b, follows.
template <typename T, typename Less>
Task<> mergeInto(T* a, T* aEnd, T* b, T* bEnd, T* out, Less& less, Pacer& pacer) {
  while (a != aEnd && b != bEnd) {
    if (less(*b, *a)) {
      *out++ = std::move(*b++);
    } else {
      *out++ = std::move(*a++);
    }
    KORVEL_SORT_STEP(pacer, 1);
  }
  for (; a != aEnd; ++a) {
    *out++ = std::move(*a);
    KORVEL_SORT_STEP(pacer, 1);
  }
  for (; b != bEnd; ++b) {
    *out++ = std::move(*b);
    KORVEL_SORT_STEP(pacer, 1);
  }
}

// One pass over runs of `step` elements: each pair of runs merged from [first, last) into out.
template <typename T, typename Less>
Task<> mergePass(T* first, T* last, T* out, std::ptrdiff_t step, Less& less, Pacer& pacer) {
  const std::ptrdiff_t twoSteps = 2 * step;
  while (last - first >= twoSteps) {
    co_await mergeInto(first, first + step, first + step, first + twoSteps, out, less, pacer);
    out += twoSteps;
    first += twoSteps;
  }
  step = std::min<std::ptrdiff_t>(last - first, step);
  co_await mergeInto(first, first + step, first + step, last, out, less, pacer);
}

// Sorts [first, last) with a buffer at least as long: insertion-sorted chunks of 7, then
// merge passes back and forth between the range and the buffer.
template <typename T, typename Less>
Task<> sortWithBuffer(T* first, T* last, T* buffer, Less& less, Pacer& pacer) {
  const std::ptrdiff_t length = last - first;
  T* chunk = first;
  while (last - chunk >= kChunk) {
    insertionSort(chunk, chunk + kChunk, less);
    chunk += kChunk;
    KORVEL_SORT_STEP(pacer, kChunk * 3);
  }
  insertionSort(chunk, last, less);
  std::ptrdiff_t step = kChunk;
  while (step < length) {
    co_await mergePass(first, last, buffer, step, less, pacer);
    step *= 2;
    co_await mergePass(buffer, buffer + length, first, step, less, pacer);
    step *= 2;
  }
}

// Merges the sorted halves [first, middle) and [middle, last), the shorter one moved out to
// the buffer first: forwards when the first half is not longer, else backwards.
template <typename T, typename Less>
Task<> mergeHalves(T* first, T* middle, T* last, T* buffer, Less& less, Pacer& pacer) {
  const std::ptrdiff_t length1 = middle - first;
  const std::ptrdiff_t length2 = last - middle;
  if (length1 <= length2) {
    T* bufferEnd = std::move(first, middle, buffer);
    T* a = buffer;
    T* b = middle;
    T* out = first;
    while (a != bufferEnd && b != last) {
      if (less(*b, *a)) {
        *out++ = std::move(*b++);
      } else {
        *out++ = std::move(*a++);
      }
      KORVEL_SORT_STEP(pacer, 1);
    }
    // What is left of the second half is already in place.
    std::move(a, bufferEnd, out);
    co_return;
  }
  if (length2 == 0) co_return;
  T* bufferEnd = std::move(middle, last, buffer);
  T* a = middle - 1;    // last of the first half
  T* b = bufferEnd - 1;  // last of the second half
  T* out = last;
  while (true) {
    if (less(*b, *a)) {
      *--out = std::move(*a);
      if (a == first) {
        std::move_backward(buffer, b + 1, out);
        co_return;
      }
      --a;
    } else {
      *--out = std::move(*b);
      if (b == buffer) co_return;
      --b;
    }
    KORVEL_SORT_STEP(pacer, 1);
  }
}

#undef KORVEL_SORT_STEP

// The kept lists of positions the sorts work in.
struct SortOrder;
struct SortBuffer;

}  // namespace sliced_sort

// Sorts `items` stably by `less` (a callable taking two const T&), stopping at the run's
// check points. Positions are sorted, then the items moved into their order, so T needs no
// default value and is moved about n times rather than n log n.
template <typename T, typename Less>
Task<> stableSortInSlices(std::vector<T>& items, Less less, Budget& budget) {
  const std::ptrdiff_t n = std::ssize(items);
  if (n < 2) co_return;
  // Lists kept from sort to sort, so a sort no longer than an earlier one meets no fresh page.
  std::vector<std::size_t> order = takeKeptList<std::size_t, sliced_sort::SortOrder>();
  order.resize(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto byItem = [&items, &less](std::size_t a, std::size_t b) { return less(items[a], items[b]); };
  std::vector<std::size_t> buffer = takeKeptList<std::size_t, sliced_sort::SortBuffer>();
  buffer.resize(static_cast<std::size_t>((n + 1) / 2));
  sliced_sort::Pacer pacer(budget);
  std::size_t* first = order.data();
  std::size_t* middle = first + (n + 1) / 2;
  std::size_t* last = first + n;
  co_await sliced_sort::sortWithBuffer(first, middle, buffer.data(), byItem, pacer);
  co_await sliced_sort::sortWithBuffer(middle, last, buffer.data(), byItem, pacer);
  co_await sliced_sort::mergeHalves(first, middle, last, buffer.data(), byItem, pacer);

  // The items follow their positions in place, one cycle of the permutation at a time: a second
  // list of megabytes would be fresh memory, and each of its pages a fault on first touch.
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    T held = std::move(items[start]);
    std::size_t at = start;
    while (order[at] != start) {
      const std::size_t from = order[at];
      items[at] = std::move(items[from]);
      order[at] = at;
      at = from;
      FeaturePause pause = pacer.step(8);
      if (pause) co_await pause->wait();
    }
    items[at] = std::move(held);
    order[at] = at;
  }
  order.clear();
  buffer.clear();
  keepList<std::size_t, sliced_sort::SortOrder>(order);
  keepList<std::size_t, sliced_sort::SortBuffer>(buffer);
}

}  // namespace korvel::feature_solver
