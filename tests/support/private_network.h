#pragma once
// A private network place for tests whose code refuses loopback: the test runs again as a child
// in its own user and network namespace, with a veth pair en0 (10.77.0.1/16) and en1 (10.77.0.2/16)
// and the public 198.51.100.7/32 on the loopback interface.
// Traffic never leaves the namespace.

#include <string>

namespace korvel::testing {

inline constexpr const char* kPrivateAddress = "10.77.0.2";
// The other end of the pair (en0), the first address an interface list of the place offers.
inline constexpr const char* kPrivatePeerAddress = "10.77.0.1";
// A public (documentation) address on the namespace's loopback, for a peer that is not local.
inline constexpr const char* kPublicAddress = "198.51.100.7";

// Whether this process is the child inside the namespace.
bool inPrivateNetwork();

struct PrivateRun {
  bool ran = false;      // false: no namespace could be made here (`why` says why)
  int exitCode = -1;
  std::string why;
  std::string output;
};

// Prints the lines of a child's output that a test wrote for its reader ("[ what ] ..."), so a
// passing run's log keeps them too.
void echoNotes(const std::string& output);

// Runs the test `test` ("Suite.Name") of this program inside a fresh private network namespace.
PrivateRun runInPrivateNetwork(const char* test);

// The same, with an mDNS responder of its own on that network (a system bus and avahi-daemon in
// their own mount namespace, ended with the test). Needs root and both daemons installed.
PrivateRun runInPrivateNetworkWithMdns(const char* test);

}  // namespace korvel::testing

// The first line of a test that must run in the private network place.
#define KORVEL_IN_PRIVATE_NETWORK(suite, name) KORVEL_IN_PRIVATE_PLACE(runInPrivateNetwork, suite, name)
#define KORVEL_IN_PRIVATE_NETWORK_WITH_MDNS(suite, name) \
  KORVEL_IN_PRIVATE_PLACE(runInPrivateNetworkWithMdns, suite, name)

#define KORVEL_IN_PRIVATE_PLACE(runner, suite, name)                                   \
  if (!::korvel::testing::inPrivateNetwork()) {                                        \
    const auto run = ::korvel::testing::runner(#suite "." #name);                      \
    if (!run.ran) GTEST_SKIP() << run.why;                                             \
    EXPECT_EQ(run.exitCode, 0) << run.output;                                          \
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test."), std::string::npos) << run.output; \
    ::korvel::testing::echoNotes(run.output);                                          \
    return;                                                                            \
  }
