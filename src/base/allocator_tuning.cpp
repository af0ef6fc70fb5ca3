#include "base/allocator_tuning.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace korvel {

void keepAllocatorPausesShort() {
#if defined(__GLIBC__)
  // Freed small blocks otherwise wait in fast lists that are merged all at once when a large
  // block is freed or asked for: after a search drops tens of thousands of them, that merge
  // alone holds the UI thread for milliseconds, longer than a slice of solver work.
  mallopt(M_MXFAST, 0);
#endif
}

}  // namespace korvel
