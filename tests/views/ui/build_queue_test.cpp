#include "views/ui/build_queue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQuickItem>
#include <QSignalSpy>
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

// A part that, as it is made, queues its own pieces with `enqueueSoon` (as a card's tool row
// queues its buttons), noting the order in which parts are made.
class PartWithPieces final : public QObject {
 public:
  PartWithPieces(const char* name, KorvelBuildQueue& queue, std::vector<QString>& log)
      : name_(QString::fromLatin1(name)), queue_(queue), log_(log) {
    setProperty("active", false);
  }
  std::vector<QObject*> pieces;

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::DynamicPropertyChange && property("active").toBool() && !made_) {
      made_ = true;
      log_.push_back(name_);
      for (QObject* piece : pieces) queue_.enqueueSoon(piece);
    }
    return QObject::event(e);
  }

 private:
  QString name_;
  KorvelBuildQueue& queue_;
  std::vector<QString>& log_;
  bool made_ = false;
};

// The pieces a part queues as it is made come right after it, in their order and before every
// part that waited already, nested pieces first; one queued soon between turns goes after the
// pieces the last part queued, still before the parts that waited.
TEST(KorvelBuildQueue, PiecesQueuedSoonComeRightAfterTheirPart) {
  KorvelBuildQueue queue;
  queue.setSliceMs(0);
  std::vector<QString> log;
  PartWithPieces a("a", queue, log), a1("a1", queue, log), a1x("a1x", queue, log), a2("a2", queue, log),
      b("b", queue, log), first("first", queue, log);
  a.pieces = {&a1, &a2};
  a1.pieces = {&a1x};
  queue.enqueue(&a);
  queue.enqueue(&b);
  QCoreApplication::processEvents();
  EXPECT_EQ(log, (std::vector<QString>{"a"})) << "a piece was made in its part's turn with a slice of none";
  queue.enqueueSoon(&first);
  while (!queue.idle()) QCoreApplication::processEvents();
  EXPECT_EQ(log, (std::vector<QString>{"a", "a1", "a1x", "a2", "first", "b"}));

  // While letting go nothing is queued, soon or not.
  PartWithPieces late("late", queue, log);
  queue.letGo();
  queue.enqueueSoon(&late);
  EXPECT_TRUE(queue.idle());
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

// Letting go turns the made parts off one a turn, oldest first, drops the waiting ones and queues
// no new one; a part inside one turned off before it (its item taken out of the tree) takes no
// turn of its own, and `letGoDone` comes in a turn after the last.
TEST(KorvelBuildQueue, LetsItsMadePartsGoOneATurnAndTellsWhenDone) {
  KorvelBuildQueue queue;
  queue.setSliceMs(60'000);
  QQuickItem tree;
  std::vector<std::unique_ptr<QQuickItem>> cards;
  for (int i = 0; i < 3; ++i) {
    cards.push_back(std::make_unique<QQuickItem>());
    cards.back()->setParentItem(&tree);
    cards.back()->setProperty("active", false);
  }
  // The second card's inner part: its holder stands for the item the card's loader made.
  QQuickItem holder;
  holder.setParentItem(cards[1].get());
  QQuickItem inner;
  inner.setParentItem(&holder);
  inner.setProperty("active", false);
  for (const auto& card : cards) queue.enqueue(card.get());
  queue.enqueue(&inner);
  QCoreApplication::processEvents();
  ASSERT_TRUE(queue.idle());
  const auto waiting = parts(1);
  queue.setSliceMs(0);
  queue.enqueue(waiting[0].get());

  QSignalSpy done(&queue, &KorvelBuildQueue::letGoDone);
  const auto activeCards = [&] {
    std::vector<bool> active;
    for (const auto& card : cards) active.push_back(card->property("active").toBool());
    return active;
  };
  queue.letGo();
  EXPECT_TRUE(queue.lettingGo());
  EXPECT_TRUE(queue.idle()) << "the waiting part was kept";
  EXPECT_EQ(activeCards(), (std::vector<bool>{true, true, true})) << "a part went inside letGo";
  QCoreApplication::processEvents();
  EXPECT_EQ(activeCards(), (std::vector<bool>{false, true, true}));
  QCoreApplication::processEvents();
  EXPECT_EQ(activeCards(), (std::vector<bool>{false, false, true}));
  // As the second card's loader does as it is turned off: its item leaves the tree.
  holder.setParentItem(nullptr);
  QCoreApplication::processEvents();
  EXPECT_EQ(activeCards(), (std::vector<bool>{false, false, false}));
  EXPECT_TRUE(inner.property("active").toBool()) << "the part gone with its card took a turn of its own";
  EXPECT_EQ(done.count(), 0) << "done told before the last part's turn was over";
  QCoreApplication::processEvents();
  EXPECT_EQ(done.count(), 1);

  queue.enqueue(waiting[0].get());
  QCoreApplication::processEvents();
  EXPECT_FALSE(waiting[0]->property("active").toBool()) << "a part was made while the queue let go";
  EXPECT_EQ(done.count(), 1);

  // A queue that made nothing still tells, in a later turn.
  KorvelBuildQueue empty;
  QSignalSpy emptyDone(&empty, &KorvelBuildQueue::letGoDone);
  empty.letGo();
  EXPECT_EQ(emptyDone.count(), 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(emptyDone.count(), 1);
}

}  // namespace
}  // namespace korvel
