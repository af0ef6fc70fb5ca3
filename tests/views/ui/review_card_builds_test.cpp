// A review card handed a build queue shows its surface first and its parts over later turns, top
// first, and ends as the same card made at once.
#include "quick_scene.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

namespace korvel::testing {
namespace {

// The same card twice: through a queue that makes one part a turn, and at once.
const QByteArray kScene = R"(
Item {
    id: scene
    readonly property var card: ({ kind: "surface", children: [
        { kind: "other", role: "text", text: "01  Front view", tone: "bold" },
        { kind: "other", role: "text", text: "A long prompt that wraps over more than one line of the card", tone: "muted", maxLines: 3 },
        { kind: "wrap", children: [
            { kind: "explanation", reason: "Busy", children: [ { kind: "iconButton", icon: "\u2190", tooltip: "Move earlier", action: 1 } ] },
            { kind: "explanation", reason: "", children: [ { kind: "button", text: "Regenerate", key: "regenerate-0", action: 2 } ] }
        ] }
    ] })
    Column {
        width: 300
        KorvelReviewContent {
            objectName: "queued"
            node: scene.card
            builds: KorvelBuildQueue { objectName: "builds"; sliceMs: 0.01 }
        }
        KorvelReviewContent { objectName: "plain"; node: scene.card }
    }
}
)";

bool hasButton(QQuickItem* card) {
  return card && QuickScene::find(card, QStringLiteral("regenerate-0")) != nullptr;
}

TEST(ReviewCardBuilds, AQueuedCardComesPartByPartAndEndsLikeTheCardMadeAtOnce) {
  // Beside the module's files: a card loads its node by a path relative to its own.
  QuickScene scene(kScene, QSize(320, 600), true, QUrl("qrc:/qt/qml/Korvel/cardScene.qml"));
  QQuickItem* queued = scene.item(QStringLiteral("queued"));
  QQuickItem* plain = scene.item(QStringLiteral("plain"));
  QObject* builds = scene.root->findChild<QObject*>(QStringLiteral("builds"));
  ASSERT_TRUE(queued && plain && builds);
  EXPECT_TRUE(hasButton(plain));
  EXPECT_FALSE(hasButton(queued)) << "the tool row is made after the card's texts, not with its surface";
  EXPECT_GT(builds->property("pending").toInt(), 0);

  ASSERT_TRUE(QTest::qWaitFor([&] { return builds->property("idle").toBool(); }, 5000));
  scene.frames();
  EXPECT_TRUE(hasButton(queued));
  EXPECT_GT(plain->height(), 0);
  EXPECT_EQ(queued->height(), plain->height()) << "the queued card ends shorter or taller than the whole card";

  // A new descriptor of the card (the review rebuilt) keeps it whole: nothing waits for a turn again.
  QVariantMap next = scene.root->property("card").toMap();
  QVariantList kids = next.value("children").toList();
  QVariantMap title = kids[0].toMap();
  title["text"] = "01  Side view";
  kids[0] = title;
  next["children"] = kids;
  queued->setProperty("node", next);
  EXPECT_TRUE(hasButton(queued)) << "a rebuilt card lost its tool row until later turns";
  EXPECT_TRUE(builds->property("idle").toBool());
}

// Two cards on one queue, made in their order as the grid's cells are, each with a tool row of
// three buttons.
const QByteArray kTwoCards = R"(
Item {
    id: scene
    function card(n) {
        const tool = (name) => ({ kind: "explanation", reason: "", children: [ { kind: "button", text: name, key: name + "-" + n, action: 1 } ] })
        return { kind: "surface", children: [
            { kind: "other", role: "text", text: "0" + (n + 1) + "  Front view", tone: "bold" },
            { kind: "wrap", children: [ tool("generate"), tool("regenerate"), tool("fix") ] }
        ] }
    }
    KorvelBuildQueue { id: builds; objectName: "builds"; sliceMs: 0.01 }
    Component.onCompleted: {
        builds.enqueue(first)
        builds.enqueue(second)
    }
    Column {
        width: 300
        KorvelReviewContent { id: first; objectName: "first"; active: false; node: scene.card(0); builds: builds }
        KorvelReviewContent { id: second; objectName: "second"; active: false; node: scene.card(1); builds: builds }
        KorvelReviewContent { objectName: "plain"; node: scene.card(0) }
    }
}
)";

bool showsText(QQuickItem* from, const QString& text) {
  if (from->property("text").toString() == text) return true;
  for (QQuickItem* c : from->childItems())
    if (showsText(c, text)) return true;
  return false;
}

// A tool row made at its turn makes its buttons a few a turn, not all in the row's turn (a row of
// seven explained buttons held one turn 4-5 ms), and right after it: the card below waits until
// the row above is whole.
TEST(ReviewCardBuilds, AToolRowComesAButtonATurnBeforeTheNextCard) {
  QuickScene scene(kTwoCards, QSize(320, 900), true, QUrl("qrc:/qt/qml/Korvel/cardScene.qml"));
  QQuickItem* first = scene.item(QStringLiteral("first"));
  QQuickItem* second = scene.item(QStringLiteral("second"));
  QQuickItem* plain = scene.item(QStringLiteral("plain"));
  QObject* builds = scene.root->findChild<QObject*>(QStringLiteral("builds"));
  ASSERT_TRUE(first && second && plain && builds);
  const auto shown = [&](const char* key) { return QuickScene::find(first, QString::fromLatin1(key)) != nullptr; };
  bool apart = false, rowWhole = false, beforeNext = false;
  for (int turn = 0; turn < 50 && !builds->property("idle").toBool(); ++turn) {
    QCoreApplication::processEvents();
    if (shown("generate-0") && !shown("regenerate-0")) apart = true;
    if (shown("fix-0") && !rowWhole) {
      rowWhole = true;
      beforeNext = !showsText(second, QStringLiteral("02  Front view"));
    }
  }
  ASSERT_TRUE(builds->property("idle").toBool());
  EXPECT_TRUE(apart) << "the row's buttons were all made in one turn";
  EXPECT_TRUE(beforeNext) << "the next card's parts came before the row above was whole";
  scene.frames();
  EXPECT_TRUE(QuickScene::find(second, QStringLiteral("fix-1")));
  EXPECT_EQ(first->height(), plain->height()) << "the card made over turns ends unlike the card made at once";
}

// A card whose parts are let go before their turn (its node changed) makes none of them: a part
// made out of its gone context warned and drew nothing.
TEST(ReviewCardBuilds, PartsLetGoBeforeTheirTurnAreSkipped) {
  QuickScene scene(kScene, QSize(320, 600), true, QUrl("qrc:/qt/qml/Korvel/cardScene.qml"));
  QObject* builds = scene.root->findChild<QObject*>(QStringLiteral("builds"));
  QQuickItem* queued = scene.item(QStringLiteral("queued"));
  ASSERT_TRUE(builds && queued);
  ASSERT_GT(builds->property("pending").toInt(), 0);
  queued->setProperty("node", QVariantMap{{"kind", "gap"}, {"height", 30}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return builds->property("idle").toBool(); }, 5000));
  scene.frames();
  EXPECT_FALSE(hasButton(queued));
  EXPECT_EQ(queued->height(), 30);
}

}  // namespace
}  // namespace korvel::testing
