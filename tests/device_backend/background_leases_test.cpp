/*
 * Checks how background leases are counted and how that count drives the work budget. The
 * coordinator hands out numbered leases, and background processing is allowed while a lease with
 * local processing is held. A lease may require a local parent when it is acquired, yet it
 * outlives that parent. The last test covers replacing the shared coordinator.
 */
#include "device_backend/background_leases.h"

#include "runtime/work_budget.h"

#include "support/async.h"

#include <gtest/gtest.h>

#include <memory>

namespace korvel {
namespace {

using testing::runTask;

class BackgroundLeaseTest : public ::testing::Test {
 protected:
  KorvelWorkBudget budget;
  // Holds a raw pointer to budget, which is declared first and so outlives the fixture's
  // reference.
  std::shared_ptr<BackgroundCoordinator> coordinator = std::make_shared<BackgroundCoordinator>(&budget);

  std::shared_ptr<BackgroundLease> acquire(BackgroundLeaseOptions options = {}) {
    return runTask(coordinator->acquire(std::move(options)));
  }
};

TEST_F(BackgroundLeaseTest, IdsGrowAndAreNeverReused) {
  auto first = acquire();
  auto second = acquire({.localProcessing = true});
  EXPECT_EQ(first->id(), 1);
  EXPECT_EQ(second->id(), 2);
  runTask(first->release());
  // Id 1 is free again by now, but numbering goes on from the highest id given out.
  EXPECT_EQ(acquire()->id(), 3);
}

TEST_F(BackgroundLeaseTest, BackgroundProcessingFollowsTheLocalAndChildLeases) {
  auto plain = acquire();
  EXPECT_FALSE(budget.backgroundProcessingAllowed());  // without local processing it never counts
  EXPECT_FALSE(coordinator->hasLocalProcessingLease());

  auto parent = acquire({.localProcessing = true});
  EXPECT_TRUE(budget.backgroundProcessingAllowed());
  auto child = acquire({.localProcessing = true, .requireLocalParent = true});
  EXPECT_TRUE(coordinator->hasLocalProcessingLease());

  runTask(parent->release());
  // Child leases do not count here, although the budget below still counts them.
  EXPECT_FALSE(coordinator->hasLocalProcessingLease());
  EXPECT_TRUE(budget.backgroundProcessingAllowed());  // the child alone keeps it allowed

  // Only a child is held: a lease that needs a parent is refused and books nothing.
  const std::int64_t last = coordinator->lastId();
  try {
    acquire({.localProcessing = true, .requireLocalParent = true});
    // FAIL returns from the test without throwing, so the catch below cannot swallow it.
    FAIL() << "acquired without a parent";
  } catch (const BackgroundUnavailable& e) {
    EXPECT_EQ(e.message(),
              "Background time is unavailable. No new request was sent. Open the app and resume the saved queue.");
    EXPECT_FALSE(e.statusCode());
  }
  // The ids stand at 3 after plain, parent and child; the refused request must not use up a
  // fourth.
  EXPECT_EQ(coordinator->lastId(), last);

  runTask(child->release());
  EXPECT_FALSE(budget.backgroundProcessingAllowed());
  runTask(plain->release());
}

TEST_F(BackgroundLeaseTest, ALeaseIsActiveUntilItsFirstRelease) {
  auto lease = acquire({.localProcessing = true, .onInterrupted = [](const std::string&) {}});
  auto other = acquire({.localProcessing = true});
  EXPECT_TRUE(lease->active());
  runTask(lease->release());
  EXPECT_FALSE(lease->active());
  runTask(lease->release());  // a second release changes nothing
  EXPECT_FALSE(lease->active());
  EXPECT_TRUE(other->active());
  // If the repeated release were counted twice, it would cancel the other lease's share and this
  // would be false.
  EXPECT_TRUE(budget.backgroundProcessingAllowed());
  // Releasing by id at the coordinator ends the lease too.
  runTask(coordinator->release(other->id()));
  EXPECT_FALSE(other->active());
  EXPECT_FALSE(budget.backgroundProcessingAllowed());
}

TEST_F(BackgroundLeaseTest, StateStaysIdleAndItsNotificationsReapplyTheBudget) {
  EXPECT_EQ(coordinator->state().value(), Json::parse(R"({"active":false,"protected":false,"mode":"idle"})"));
  EXPECT_EQ(coordinator->channel().name(), "korvel/background_generation");
  auto lease = acquire({.localProcessing = true});
  // Switches the budget off behind the coordinator's back, so only a reapplied count can turn it
  // on again.
  budget.setBackgroundProcessingAllowed(false);
  // Sets the value it already has: the notification must go out even without a change.
  coordinator->state().set(coordinator->state().value());
  EXPECT_TRUE(budget.backgroundProcessingAllowed());
  coordinator->didChangeAppLifecycleState("paused");
  runTask(coordinator->resumeRequested());
  EXPECT_FALSE(coordinator->resumePending());
  EXPECT_TRUE(lease->active());
}

TEST(BackgroundGenerationTest, TestsInstallAFreshCoordinator) {
  auto fresh = std::make_shared<BackgroundCoordinator>();
  BackgroundGeneration::overrideCoordinator(fresh);
  EXPECT_EQ(&BackgroundGeneration::coordinator(), fresh.get());
  BackgroundGeneration::overrideCoordinator(nullptr);
  // fresh is still alive, so its address cannot have been reused and a different address does mean
  // another coordinator.
  EXPECT_NE(&BackgroundGeneration::coordinator(), fresh.get());
  // After the reset, repeated calls must give the same instance, not a new one each time.
  EXPECT_EQ(&BackgroundGeneration::coordinator(), &BackgroundGeneration::coordinator());
}

}  // namespace
}  // namespace korvel
