// Every test program starts the way the App does, so what is checked here holds for both.
#include "base/process_setup.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace korvel {
namespace {

void reportTeardown() { _exit(3); }

// Library threads (ICE and DTLS workers) may still end while the process exits; their clean-up
// reaches OpenSSL's locks, so OpenSSL must not tear its state down in an exit handler.
TEST(ProcessSetup, OpenSslKeepsItsStateThroughTheProcessEnd) {
  EXPECT_EXIT(
      {
        // A digest sets OpenSSL up for real, as the App's first use does.
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_Digest("abc", 3, digest, &size, EVP_sha256(), nullptr);
        OPENSSL_atexit(&reportTeardown);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace korvel
