#pragma once
// Process-wide allocator settings for a UI thread that works in short slices.

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace korvel {

// Called once at start, before the work begins.
void keepAllocatorPausesShort();

// Gives the pages of freed blocks back to the system. A few milliseconds on a large heap: called
// where the user pauses, after a screen's pictures went (back on the home), not mid-animation.
void returnFreedMemory();

// Blocks at least this big get mappings of their own, which go back to the system when freed:
// decoded photos (8 MB at 1080 × 1920), export frames and encoded images are.
inline constexpr std::size_t kOwnMappingBytes = std::size_t(1) << 20;

// Free space at the top of a heap kept mapped between two calls of returnFreedMemory.
inline constexpr std::size_t kKeptHeapTopBytes = std::size_t(4) << 20;

namespace detail {
// Runs `free` on a worker thread kept for the process.
void freeOnWorker(std::function<void()> free);
}  // namespace detail

// Destroys what `items` holds here and frees its storage: a block with a mapping of its own on a
// worker, since unmapping megabytes holds the calling thread for half a millisecond and more.
// Callers with many items empty the list in pieces first.
template <typename T>
void releaseStorage(std::vector<T>& items) {
  items.clear();
  if (items.capacity() * sizeof(T) < kOwnMappingBytes) {
    std::vector<T>().swap(items);
    return;
  }
  // Only the empty list crosses threads, so no item is touched there.
  auto held = std::make_shared<std::vector<T>>(std::move(items));
  items = std::vector<T>();
  detail::freeOnWorker([held = std::move(held)]() mutable { held.reset(); });
}

}  // namespace korvel
