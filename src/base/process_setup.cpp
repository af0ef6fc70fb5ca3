#include "base/process_setup.h"

#include "base/allocator_tuning.h"

#include <openssl/crypto.h>

namespace korvel {

void prepareProcess() {
  // Only the first initialisation of OpenSSL decides on the exit handler, so this comes first.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  keepAllocatorPausesShort();
}

}  // namespace korvel
