#pragma once
// Large scratch storage of the solver, kept on its thread from one run to the next. A list of
// megabytes taken afresh each run is met page by page as it fills, and now and then one first
// touch of a page costs over 100 µs: inside a slice, that is an overrun no check point can
// foresee. A run that needs no more than an earlier one now touches no fresh page. What is kept
// is bounded, and goes back a few seconds after the thread's last run ended.

#include "base/allocator_tuning.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace korvel::feature_solver {

// Storage larger than this is freed after its run instead of kept.
inline constexpr std::size_t kMostKeptBytes = std::size_t(24) << 20;

// While one lives, a solver run works on this thread: kept storage stays. When the last one on
// the thread ends and no other begins for a few seconds, all kept storage of the thread goes.
class KeptStorageRun {
 public:
  KeptStorageRun();
  ~KeptStorageRun();
  KeptStorageRun(const KeptStorageRun&) = delete;
  KeptStorageRun& operator=(const KeptStorageRun&) = delete;
};

namespace kept_detail {

// Notes that `release` lets go of some kept storage of this thread, for when its runs stop.
void noteKept(void (*release)());

template <typename T, typename Use>
struct Kept {
  std::vector<T> list;
  std::size_t bytes = 0;
};

template <typename T, typename Use>
Kept<T, Use>& keptOf() {
  thread_local Kept<T, Use> kept;
  return kept;
}

// Frees `list` and what it holds, on a worker when that is a megabyte or more (`bytes`, as
// keepList counts it): a list of storage blocks holds its megabytes in its items, and unmapping
// a 24 MB table held the thread for milliseconds, a whole slice and more.
template <typename T>
void freeKeptList(std::vector<T>& list, std::size_t bytes) {
  if (std::max(bytes, list.capacity() * sizeof(T)) < kOwnMappingBytes) {
    std::vector<T>().swap(list);
    return;
  }
  auto held = std::make_shared<std::vector<T>>(std::move(list));
  list = std::vector<T>();
  korvel::detail::freeOnWorker([held = std::move(held)]() mutable { held.reset(); });
}

template <typename T, typename Use>
void releaseKept() {
  Kept<T, Use>& kept = keptOf<T, Use>();
  freeKeptList(kept.list, kept.bytes);
  kept.bytes = 0;
}

}  // namespace kept_detail

// The list of T kept on this thread for one use (a type that names it), with its storage and
// whatever it holds, or an empty one when none is kept or another run in flight has it.
template <typename T, typename Use = void>
std::vector<T> takeKeptList() {
  kept_detail::Kept<T, Use>& kept = kept_detail::keptOf<T, Use>();
  std::vector<T> out;
  out.swap(kept.list);
  kept.bytes = 0;
  return out;
}

// Keeps `list` for the next run on this thread when it is no larger than kMostKeptBytes and no
// smaller than the one kept; the other one is freed, off this thread when large. `bytes`: what
// the list holds, its capacity by default; a list of storage blocks counts the blocks. `list` is
// left empty.
template <typename T, typename Use = void>
void keepList(std::vector<T>& list, std::size_t bytes) {
  kept_detail::Kept<T, Use>& kept = kept_detail::keptOf<T, Use>();
  if (bytes <= kMostKeptBytes && bytes >= kept.bytes) {
    const std::size_t lastBytes = kept.bytes;
    kept.list.swap(list);
    kept.bytes = bytes;
    kept_detail::noteKept(&kept_detail::releaseKept<T, Use>);
    kept_detail::freeKeptList(list, lastBytes);
  } else {
    kept_detail::freeKeptList(list, bytes);
  }
}

template <typename T, typename Use = void>
void keepList(std::vector<T>& list) {
  keepList<T, Use>(list, list.capacity() * sizeof(T));
}

}  // namespace korvel::feature_solver
