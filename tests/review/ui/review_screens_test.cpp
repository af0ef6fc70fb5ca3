// The review screen rendered offscreen over its model, for looking at: the busy fixture in the
// vertical review at a narrow size, and finished photos in the horizontal review.
#include "base/completer.h"
#include "base/held_text.h"
#include "base/text_units.h"
#include "review/fake_review_host.h"
#include "review/review_fixtures.h"
#include "review/ui/review_view_model.h"
#include "support/async.h"
#include "overlay/ui/callout_layer_item.h"
#include "photos/ui/preview_views.h"
#include "support/render.h"
#include "views/ui/quick_scene.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace korvel {
namespace {

std::shared_ptr<testing::FakeReviewHost> hostFor(const char* fixture) {
  auto host = std::make_shared<testing::FakeReviewHost>();
  host->home.project = Json::parse(fixture);
  host->home.stage = 4;
  host->home.connected = true;
  host->home.busyLabel = "Working…";
  host->home.draftWorkspace = "|null";
  return host;
}

QImage render(ReviewViewModel& model, int width, int height, double scroll = 0) {
  model.setAvailableWidth(width);
  model.setAvailableHeight(height);
  model.rebuild();
  QStringList warnings;
  // The review makes its blocks over a few turns as it opens.
  QImage image = testing::renderQml("/qt/qml/Korvel/KorvelReviewStage.qml", width, height,
                                    {{"view", QVariant::fromValue<QObject*>(&model)}, {"initialScroll", scroll}},
                                    &warnings, {}, 300);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
  return image;
}

TEST(ReviewScreens, VerticalAndHorizontal) {
  struct Row {
    const char* name;
    const char* fixture;
    bool horizontal;
    int width, height;
    double scroll;
  } const rows[] = {
      {"review-busy-vertical-420x600", testing::fixtures::busy, false, 420, 600, 0},
      {"review-busy-vertical-420x600-cards", testing::fixtures::busy, false, 420, 600, 1200},
      {"review-busy-vertical-1180x850-cards", testing::fixtures::busy, false, 1180, 850, 600},
      {"review-finished-horizontal-1180x850", testing::fixtures::eightComplete, true, 1180, 850, 0},
      {"review-finished-horizontal-1180x850-details", testing::fixtures::eightComplete, true, 1180, 850, 700},
      {"review-finished-horizontal-420x600", testing::fixtures::eightComplete, true, 420, 600, 0},
  };
  for (const auto& r : rows) {
    auto host = hostFor(r.fixture);
    host->home.localHandlingOff = r.horizontal;
    ReviewViewModel model(host);
    const QImage image = render(model, r.width, r.height, r.scroll);
    ASSERT_FALSE(image.isNull()) << r.name;
    EXPECT_EQ(model.horizontal(), r.horizontal) << r.name;
    testing::savePng(image, QString("%1.png").arg(r.name));
  }
}

// A card's photo takes its callouts and its slide from the card's entry, where both are held texts
// that QML only hands on: the callout layer paints the draft's callouts, and the grid preview shown
// while the photo loads reads the slide.
TEST(ReviewScreens, ACardsPhotoShowsItsCalloutsAndItsSlidesGridWhileLoading) {
  auto host = hostFor(testing::fixtures::threeCloud);
  ReviewViewModel model(host);
  model.setAvailableWidth(420);
  model.setAvailableHeight(600);
  model.rebuild();
  ASSERT_FALSE(model.horizontal());
  testing::QuickScene scene("KorvelReviewStage { initialScroll: 500 }", QSize(420, 600));
  scene.root->setProperty("view", QVariant::fromValue<QObject*>(&model));
  // Through the visual tree: delegates have no object parent to search.
  const auto visit = [&](auto&& self, QQuickItem* item, const std::function<void(QQuickItem*)>& each) -> void {
    each(item);
    for (QQuickItem* c : item->childItems()) self(self, c, each);
  };
  const auto painted = [&] {
    CalloutLayerItem* found = nullptr;
    visit(visit, scene.root.get(), [&](QQuickItem* item) {
      if (auto* layer = qobject_cast<CalloutLayerItem*>(item); layer && !layer->callouts().empty()) found = layer;
    });
    return found;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return painted() != nullptr; }, 5000)) << "no card's photo shows its callouts";
  ASSERT_EQ(painted()->callouts().size(), 1u);
  EXPECT_EQ(painted()->callouts()[0].text(), "Crunchy");
  const auto grids = [&] {
    QStringList ids;
    visit(visit, scene.root.get(), [&](QQuickItem* item) {
      for (LocalGridModel* grid : item->findChildren<LocalGridModel*>(Qt::FindDirectChildrenOnly))
        if (auto slide = parseJson(utf8(textOfHeld(grid->slide()))))
          ids << QString::fromStdString(text(*slide, "id"));
        else
          ids << QStringLiteral("(no slide)");
    });
    ids.sort();
    return ids;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return grids().contains(QStringLiteral("s1")); }, 5000))
      << "the loading photo shows no grid preview of its slide";
  EXPECT_FALSE(grids().contains(QStringLiteral("(no slide)")));
}

// Photos from the account's cloud: the strip builds pages off screen only once the network check
// allowed it for the focus in view, and an answer for a focus the user has left changes nothing.
TEST(ReviewScreens, CloudPagesOffScreenFollowTheNetworkCheckOfTheFocusInView) {
  struct Media final : ReviewMediaPort {
    std::optional<std::string> reviewPath(const std::string&) override { return std::nullopt; }
    void focusReview(std::vector<std::optional<std::string>>, int, std::function<Task<bool>()>,
                     std::optional<std::pair<int, int>>) override {}
  } media;
  auto host = hostFor(testing::fixtures::threeCloud);
  host->home.localHandlingOff = true;
  std::vector<Completer<bool>> answers;
  host->coverNetwork = [&answers] {
    answers.emplace_back();
    return answers.back().wait();
  };
  ReviewViewModel model(host);
  model.rebuild();
  EXPECT_FALSE(model.networkChecked()) << "photos that cost no network";
  EXPECT_TRUE(answers.empty());

  host->cache = &media;
  model.rebuild();
  ASSERT_TRUE(model.networkChecked());
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(model.aheadAllowed()) << "nothing off screen before the answer";
  model.rebuild();
  EXPECT_EQ(answers.size(), 1u) << "a rebuild on the same focus asks once";
  answers[0].complete(true);
  EXPECT_TRUE(model.aheadAllowed());

  // Two moves; the first one's answer comes last.
  for (const char* slide : {"s2", "s1"}) {
    host->selectReviewPhoto("p1", slide);
    model.rebuild();
  }
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_TRUE(model.aheadAllowed()) << "the last answer holds while the next is asked";
  answers[2].complete(false);
  EXPECT_FALSE(model.aheadAllowed());
  answers[1].complete(true);
  EXPECT_FALSE(model.aheadAllowed()) << "a stale answer";
}

// A review hidden under the page that uncovered it keeps its blocks and cards; told to let go, it
// lets them go over turns, a card or a block a turn, and tells when they have gone.
TEST(ReviewScreens, AHiddenReviewKeepsItsContentAndLetsItGoOverTurns) {
  auto host = hostFor(testing::fixtures::busy);
  ReviewViewModel model(host);
  model.setAvailableWidth(1180);
  model.setAvailableHeight(850);
  model.rebuild();
  ASSERT_FALSE(model.horizontal());
  ASSERT_GE(model.cardCount(), 2);
  testing::QuickScene scene("Item { KorvelReview { objectName: \"review\"; width: 1100 } }", QSize(1180, 850));
  QQuickItem* review = scene.item(QStringLiteral("review"));
  ASSERT_TRUE(review);
  review->setProperty("view", QVariant::fromValue<QObject*>(&model));
  // What is in the tree under the review (an item let go leaves it at once, and is freed later).
  const auto count = [&](auto&& self, QQuickItem* item, bool cards) -> int {
    // A grid card: the review's content delegate that knows its index.
    const QVariant index = item->property("itemIndex");
    const bool card = QByteArray(item->metaObject()->className()).startsWith("KorvelReviewContent") &&
                      index.isValid() && index.toInt() >= 0;
    int n = cards ? int(card) : 1;
    for (QQuickItem* c : item->childItems()) n += self(self, c, cards);
    return n;
  };
  const auto items = [&] { return count(count, review, false); };
  const auto cards = [&] { return count(count, review, true); };
  ASSERT_TRUE(QTest::qWaitFor([&] { return cards() == model.cardCount(); }, 5000));
  int whole = 0;
  for (int settled = 0; settled < 5; whole = items()) {
    QTest::qWait(20);
    settled = items() == whole ? settled + 1 : 0;
  }

  scene.root->setVisible(false);
  scene.frames();
  EXPECT_EQ(items(), whole) << "the hidden review let content go";
  EXPECT_EQ(cards(), model.cardCount());

  QSignalSpy done(review, SIGNAL(letGoDone()));
  review->setProperty("leaving", true);
  EXPECT_EQ(items(), whole) << "content went in the turn that set the review leaving";
  int turns = 0, mostInATurn = 0;
  for (int before = items(), cardsBefore = cards(); done.isEmpty() && turns < 200; ++turns) {
    QCoreApplication::processEvents();
    const int now = items(), cardsNow = cards();
    EXPECT_GE(cardsNow, cardsBefore - 1) << "more than a card went in one turn";
    mostInATurn = std::max(mostInATurn, before - now);
    before = now;
    cardsBefore = cardsNow;
  }
  ASSERT_EQ(done.count(), 1) << "the review never told it had let go";
  EXPECT_EQ(cards(), 0);
  EXPECT_LT(items(), whole / 4) << "the blocks stayed";
  EXPECT_LT(mostInATurn, whole / 2) << "one turn let most of the review go";
  EXPECT_GT(turns, model.cardCount() + model.headerCount());
}

}  // namespace
}  // namespace korvel
