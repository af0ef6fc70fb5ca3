#pragma once
// The process's general compute worker: runs a function of one argument away from the UI
// thread on one reused thread, so repeated work on large library data does not pay for a
// new thread each time.

#include "runtime/long_lived_worker.h"

namespace korvel {

class KorvelCompute final : public LongLivedWorker {
 public:
  // The shared client, created at first use; its worker starts with the first request.
  static KorvelCompute& metadata();

  KorvelCompute();
};

}  // namespace korvel
