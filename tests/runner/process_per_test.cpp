// A runner program asked to run more than one test runs each in a process of its own, as ctest
// does: the App keeps state for the life of its process (the demo's library, the account session,
// the preference scope, decoded photos), so roads run one after another in one process would each
// meet what the one before left, and a wide --gtest_filter would report faults no user meets.
// KORVEL_TESTS_IN_ONE_PROCESS=1 runs them in this process instead (a debugger's session).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

std::vector<std::string> selectedTests(const ::testing::UnitTest& unit) {
  std::vector<std::string> names;
  for (int i = 0; i < unit.total_test_suite_count(); ++i) {
    const ::testing::TestSuite* suite = unit.GetTestSuite(i);
    for (int j = 0; j < suite->total_test_count(); ++j) {
      const ::testing::TestInfo* test = suite->GetTestInfo(j);
      if (test->should_run()) names.push_back(std::string(suite->name()) + "." + test->name());
    }
  }
  return names;
}

// The test's own process: this program again, told to run that test alone. Its exit status.
int runAlone(const std::string& name) {
  std::vector<std::string> args{"/proc/self/exe", "--gtest_filter=" + name};
  if (GTEST_FLAG_GET(also_run_disabled_tests)) args.push_back("--gtest_also_run_disabled_tests");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child == 0) {
    // The parent has already taken its shard: a child that sharded its one test again would run
    // nothing in every shard but the first, and pass.
    unsetenv("GTEST_TOTAL_SHARDS");
    unsetenv("GTEST_SHARD_INDEX");
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (child < 0) return -1;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class ProcessPerTest : public ::testing::EmptyTestEventListener {
  void OnTestProgramStart(const ::testing::UnitTest& unit) override {
    if (const char* one = std::getenv("KORVEL_TESTS_IN_ONE_PROCESS"); one && *one) return;
    const std::vector<std::string> names = selectedTests(unit);
    if (names.size() <= 1) return;
    std::vector<std::string> failed;
    for (const std::string& name : names)
      if (runAlone(name) != 0) failed.push_back(name);
    std::printf("\n%zu tests, each in a process of its own: %zu passed, %zu failed\n", names.size(),
                names.size() - failed.size(), failed.size());
    for (const std::string& name : failed) std::printf("[  FAILED  ] %s\n", name.c_str());
    std::fflush(stdout);
    std::_Exit(failed.empty() ? 0 : 1);
  }
};

// Installed before main runs; the framework owns and ends its listeners.
const bool installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ProcessPerTest);
  return true;
}();

}  // namespace
