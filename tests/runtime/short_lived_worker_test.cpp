#include "runtime/file_pool.h"
#include "runtime/short_lived_worker.h"

#include "base/api_exception.h"
#include "base/process_pool.h"

#include "support/async.h"

#include <QThreadPool>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

namespace korvel {
namespace {

using testing::runTask;

// Both ways of running work hand its result to the caller without copying it (results are often
// megabytes of photo text), and a failure arrives as itself.
TEST(WorkerResults, AreMovedToTheCallerAndFailuresKeepTheirType) {
  using Run = std::function<Task<std::string>(std::function<std::string()>)>;
  const Run runs[] = {
      [](std::function<std::string()> work) { return runInShortLivedWorker<std::string>("Test worker", std::move(work)); },
      [](std::function<std::string()> work) { return runOnFilePool<std::string>(std::move(work)); },
      [](std::function<std::string()> work) {
        static QThreadPool* pool = newProcessPool(1);
        return runInPooledWorker<std::string>(*pool, "Test pooled worker", std::move(work));
      },
  };
  for (const Run& run : runs) {
    std::atomic<const char*> made{nullptr};
    const std::string text = runTask(run([&made] {
      std::string big(1 << 20, 'x');
      made = big.data();
      return big;
    }));
    EXPECT_EQ(text.size(), std::size_t(1) << 20);
    EXPECT_EQ(text.data(), made.load());

    try {
      runTask(run([]() -> std::string { throw ApiException("The photo could not be read."); }));
      ADD_FAILURE();
    } catch (const ApiException& e) {
      EXPECT_EQ(e.message(), "The photo could not be read.");
    }
  }
}

}  // namespace
}  // namespace korvel
