#include "overlay/solver/feature_kept_storage.h"

#include "support/async.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace korvel {
namespace {

using testing::spin;
using testing::spinUntil;

// A block of storage that notes the thread it was freed on, as the solver's lists of table
// pieces hold their megabytes in their items.
struct Freed {
  std::mutex lock;
  std::vector<std::thread::id> threads;
  std::size_t count() {
    std::lock_guard<std::mutex> hold(lock);
    return threads.size();
  }
  bool allOffThisThread() {
    std::lock_guard<std::mutex> hold(lock);
    for (std::thread::id id : threads)
      if (id == std::this_thread::get_id()) return false;
    return true;
  }
};

Freed& freed() {
  static Freed f;
  return f;
}

struct NotedBlock {
  std::unique_ptr<char[]> bytes = std::make_unique<char[]>(16);
  NotedBlock() = default;
  NotedBlock(NotedBlock&&) = default;
  NotedBlock& operator=(NotedBlock&&) = default;
  ~NotedBlock() {
    if (!bytes) return;
    std::lock_guard<std::mutex> hold(freed().lock);
    freed().threads.push_back(std::this_thread::get_id());
  }
};

constexpr std::size_t kMegabytes = std::size_t(1) << 20;

// A list of one block, kept as if it held megabytes.
std::vector<NotedBlock> blockOf() {
  std::vector<NotedBlock> list;
  list.emplace_back();
  return list;
}

struct IdleUse {};
struct ReplacedUse {};

TEST(FeatureKeptStorage, LargeKeptBlocksGoAfterTheIdleWaitOffTheThread) {
  freed().threads.clear();
  {
    feature_solver::KeptStorageRun run;
    std::vector<NotedBlock> list = blockOf();
    feature_solver::keepList<NotedBlock, IdleUse>(list, 8 * kMegabytes);
  }
  // Kept through a pause shorter than the idle wait.
  spin(4'000);
  EXPECT_EQ(freed().count(), 0u);
  ASSERT_TRUE(spinUntil([] { return freed().count() == 1; }, 3'000));
  EXPECT_TRUE(freed().allOffThisThread());
  EXPECT_TRUE((feature_solver::takeKeptList<NotedBlock, IdleUse>().empty()));
}

TEST(FeatureKeptStorage, ListsFreedAtKeepingLeaveTheThreadWhenLarge) {
  struct Case {
    const char* name;
    std::size_t keptBytes;
    std::size_t nextBytes;
  };
  // The first: a larger list replaces the kept one; the second: a list past the bound is not kept.
  const Case cases[] = {
      {"replaced", 4 * kMegabytes, 8 * kMegabytes},
      {"past the bound", 2 * kMegabytes, feature_solver::kMostKeptBytes + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freed().threads.clear();
    feature_solver::KeptStorageRun run;
    std::vector<NotedBlock> first = blockOf();
    feature_solver::keepList<NotedBlock, ReplacedUse>(first, c.keptBytes);
    std::vector<NotedBlock> next = blockOf();
    feature_solver::keepList<NotedBlock, ReplacedUse>(next, c.nextBytes);
    EXPECT_TRUE(next.empty());
    ASSERT_TRUE(spinUntil([] { return freed().count() == 1; }, 3'000));
    EXPECT_TRUE(freed().allOffThisThread());
    std::vector<NotedBlock> left = feature_solver::takeKeptList<NotedBlock, ReplacedUse>();
    EXPECT_EQ(left.size(), 1u);
  }
}

}  // namespace
}  // namespace korvel
