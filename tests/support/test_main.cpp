// Every test program runs its tests inside a Qt application on the offscreen platform.
#include "base/process_setup.h"
#include "base/platform/platform_plugins.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

// Sanitizer settings live here, so that a test program behaves the same under ctest and by hand.
// The runtime's __tls_get_addr interceptor (GCC up to 13) takes a malloc'd dynamic TLS block that happens
// to sit at a page offset of 16 for an old glibc header and reads garbage as its bounds; the leak checker's
// tracer then dies at exit now and then, after the tests have passed. The block is scanned without it.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0";
}
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
// Allocations that system libraries keep for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  // GStreamer's registry, its element types and the WebRTC elements' transport libraries (libnice,
  // usrsctp inside the SCTP element, OpenSSL's DTLS contexts) are of that kind too, and so is
  // OpenSSL's own state.
  return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
         "leak:libgstreamer-1.0.so\nleak:libgstnice.so\nleak:libnice.so\nleak:libgstsctp.so\n"
         "leak:libgstdtls.so\nleak:libgstwebrtc.so\n"
         // OpenSSL's per-thread state of a worker thread still running as the process ends.
         "leak:libcrypto.so\n";
}

namespace {

// Registrations made by one test never leak into the next.
class ClearPlugins : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override { korvel::PlatformPlugins::instance().clear(); }
};

void setDefault(const char* name, const char* value) {
  if (qEnvironmentVariableIsEmpty(name)) qputenv(name, value);
}

}  // namespace

int main(int argc, char** argv) {
  // The process settings of the application: the solver's slices are timed with its allocator.
  korvel::prepareProcess();
  setDefault("QT_QPA_PLATFORM", "offscreen");
  setDefault("QT_QUICK_BACKEND", "software");
  setDefault("KORVEL_TEST_OUTPUT", KORVEL_TEST_OUTPUT_DIR);
  ::testing::InitGoogleTest(&argc, argv);
  QGuiApplication app(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("KorvelTests"));
  ::testing::UnitTest::GetInstance()->listeners().Append(new ClearPlugins);
  return RUN_ALL_TESTS();
}
