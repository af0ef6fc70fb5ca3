/*
 * Configures the shared worker client with its thread name and failure texts; starting, queueing
 * and restarting are all inherited from LongLivedWorker.
 */
#include "runtime/korvel_compute.h"

namespace korvel {

KorvelCompute::KorvelCompute()
    : LongLivedWorker({.threadName = QStringLiteral("Korvel library metadata"),
                       .stoppedStarting = "Metadata worker stopped.",
                       .unavailable = "Metadata worker unavailable.",
                       .stoppedRetry = "Metadata worker stopped; retry the saved read."}) {}

KorvelCompute& KorvelCompute::metadata() {
  // Held by a pointer that is never deleted, so static destruction at exit never runs the base
  // destructor, which blocks until its threads end.
  static KorvelCompute* compute = new KorvelCompute;  // lives as long as the process
  return *compute;
}

}  // namespace korvel
