#include "views/ui/build_queue.h"

#include <QCoreApplication>
#include <QVariant>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace korvel {
namespace {

// A part as the queue meets it: anything with an `active` property.
std::vector<std::unique_ptr<QObject>> parts(int n) {
  std::vector<std::unique_ptr<QObject>> made;
  for (int i = 0; i < n; ++i) {
    made.push_back(std::make_unique<QObject>());
    made.back()->setProperty("active", false);
  }
  return made;
}

std::vector<bool> activeOf(const std::vector<std::unique_ptr<QObject>>& made) {
  std::vector<bool> active;
  for (const auto& part : made) active.push_back(part->property("active").toBool());
  return active;
}

// A slice too small for a second part still makes one a turn, oldest first, and gives the event
// loop its turn between; a slice that holds them all makes them in one turn.
TEST(KorvelBuildQueue, MakesPartsInOrderASliceATurn) {
  KorvelBuildQueue queue;
  queue.setSliceMs(0);
  const auto made = parts(3);
  for (const auto& part : made) queue.enqueue(part.get());
  EXPECT_EQ(queue.pending(), 3);
  EXPECT_EQ(activeOf(made), (std::vector<bool>{false, false, false})) << "nothing is made inside enqueue";
  QCoreApplication::processEvents();
  EXPECT_EQ(activeOf(made), (std::vector<bool>{true, false, false}));
  QCoreApplication::processEvents();
  EXPECT_EQ(activeOf(made), (std::vector<bool>{true, true, false}));
  QCoreApplication::processEvents();
  EXPECT_TRUE(queue.idle());
  EXPECT_EQ(activeOf(made), (std::vector<bool>{true, true, true}));

  KorvelBuildQueue roomy;
  roomy.setSliceMs(60'000);
  const auto more = parts(4);
  for (const auto& part : more) roomy.enqueue(part.get());
  QCoreApplication::processEvents();
  EXPECT_TRUE(roomy.idle());
  EXPECT_EQ(activeOf(more), (std::vector<bool>{true, true, true, true}));
}

// A part that went before its turn is passed over, one already made is not queued, and finish
// makes every waiting part at once.
TEST(KorvelBuildQueue, SkipsPartsThatWentOrWereMadeAndFinishesOnRequest) {
  KorvelBuildQueue queue;
  queue.setSliceMs(0);
  auto made = parts(3);
  auto ready = std::make_unique<QObject>();
  ready->setProperty("active", true);
  queue.enqueue(ready.get());
  queue.enqueue(nullptr);
  EXPECT_TRUE(queue.idle());
  for (const auto& part : made) queue.enqueue(part.get());
  made[0].reset();
  QCoreApplication::processEvents();
  EXPECT_TRUE(made[1]->property("active").toBool()) << "the part that went took no turn";
  EXPECT_FALSE(made[2]->property("active").toBool());
  queue.finish();
  EXPECT_TRUE(queue.idle());
  EXPECT_TRUE(made[2]->property("active").toBool());
  QCoreApplication::processEvents();  // no turn left behind
}

}  // namespace
}  // namespace korvel
