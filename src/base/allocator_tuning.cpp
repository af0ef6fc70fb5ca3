#include "base/allocator_tuning.h"

#include "base/process_pool.h"

#include <QThreadPool>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace korvel {

namespace {

QThreadPool& freeingPool() {
  static QThreadPool* pool = newProcessPool(1);
  return *pool;
}

}  // namespace

namespace detail {

void freeOnWorker(std::function<void()> free) { freeingPool().start(std::move(free)); }

}  // namespace detail

void keepAllocatorPausesShort() {
#if defined(__GLIBC__)
  // Freed small blocks otherwise wait in fast lists that are merged all at once when a large
  // block is freed or asked for: after a search drops tens of thousands of them, that merge
  // alone holds the UI thread for milliseconds, longer than a slice of solver work.
  mallopt(M_MXFAST, 0);
  // A fixed threshold: pictures get mappings of their own, which go back to the system when the
  // picture is freed. Left sliding, the first freed picture raises the threshold to its size and
  // every later one lands in an arena (a worker thread's, mostly) that keeps the pages: two
  // exports left about 100 MB freed but resident.
  mallopt(M_MMAP_THRESHOLD, int(kOwnMappingBytes));
  // Freed pages at the heap's top stay mapped up to this much (returnFreedMemory gives them back
  // where the user pauses). Given back at each free past 128 KB, the next solver run met them
  // again as fresh pages, a few hundred a run, and the free that gave them back held the thread.
  mallopt(M_TRIM_THRESHOLD, int(kKeptHeapTopBytes));
#endif
}

void returnFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace korvel
