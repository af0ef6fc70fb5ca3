/*
 * Builds a parentless pool on the heap; its expiry timeout counts in milliseconds.
 */
#include "base/process_pool.h"

#include <QThreadPool>

namespace korvel {

QThreadPool* newProcessPool(int threads) {
  auto* pool = new QThreadPool;
  pool->setMaxThreadCount(threads);
  pool->setExpiryTimeout(5000);
  return pool;
}

}  // namespace korvel
