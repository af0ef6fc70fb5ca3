// The review's lists as the screen binds to them: a build that leaves a list as it was tells
// nothing of it (its rows are not made again), and a build that changes it tells and shows it.
#include "review/fake_review_host.h"
#include "review/review_fixtures.h"
#include "review/ui/review_view_model.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <functional>

namespace korvel {
namespace {

bool holdsText(const QVariant& value, const QString& text) {
  if (value.typeId() == QMetaType::QString) return value.toString().contains(text);
  if (value.canConvert<QVariantList>() && value.typeId() == QMetaType::QVariantList) {
    for (const QVariant& v : value.toList())
      if (holdsText(v, text)) return true;
    return false;
  }
  if (value.typeId() == QMetaType::QVariantMap) {
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
      if (holdsText(it.value(), text)) return true;
  }
  return false;
}

// The review of the busy fixture, as the home shows it.
std::shared_ptr<testing::FakeReviewHost> busyReview() {
  auto host = std::make_shared<testing::FakeReviewHost>();
  host->home.project = Json::parse(testing::fixtures::busy);
  host->home.stage = 4;
  host->home.connected = true;
  host->home.draftWorkspace = "|null";
  return host;
}

void laidOut(ReviewViewModel& model) {
  model.setAvailableWidth(1180);
  model.setAvailableHeight(850);
  model.rebuild();
}

TEST(ReviewViewModel, TellsOfAListOnlyWhenABuildChangedIt) {
  auto host = busyReview();
  ReviewViewModel model(host);
  laidOut(model);
  const QString failure = QStringLiteral("The image service timed out.");
  ASSERT_TRUE(holdsText(model.cards(), failure));

  QSignalSpy header(&model, &ReviewViewModel::headerChanged), cards(&model, &ReviewViewModel::cardsChanged),
      footer(&model, &ReviewViewModel::footerChanged), title(&model, &ReviewViewModel::titleChanged),
      any(&model, &ReviewViewModel::changed);
  const QVariantList before = model.cards();

  // The same home again: every list stays, and says nothing.
  model.rebuild();
  EXPECT_EQ(any.count(), 1);
  EXPECT_EQ(header.count() + cards.count() + footer.count() + title.count(), 0);
  EXPECT_EQ(model.cards(), before);

  // The failed photo finished: its card shows it, once.
  Json& slide = host->home.project["slides"][1];
  slide["status"] = "complete";
  slide["asset"] = "a2.png";
  slide.erase("error");
  model.rebuild();
  EXPECT_EQ(cards.count(), 1);
  EXPECT_FALSE(holdsText(model.cards(), failure)) << "the changed card shows its change";
  model.rebuild();
  EXPECT_EQ(cards.count(), 1) << "an unchanged build after it tells nothing more";

  // A name the header shows.
  host->home.project["name"] = "Berry Protein Mix, 1 kg";
  model.rebuild();
  EXPECT_GE(header.count() + title.count(), 1);
  EXPECT_TRUE(holdsText(model.header(), QStringLiteral("1 kg")) || holdsText(model.title(), QStringLiteral("1 kg")));
}

// Held under a page, the review builds nothing, whatever changed (the home, its space); released,
// it shows what changed meanwhile, and a release with nothing changed builds nothing.
TEST(ReviewViewModel, HeldItBuildsOnlyOnceReleased) {
  auto host = busyReview();
  ReviewViewModel model(host);
  laidOut(model);
  QSignalSpy any(&model, &ReviewViewModel::changed);

  model.setHeld(true);
  host->home.project["name"] = "Berry Protein Mix, 1 kg";
  model.rebuild();
  model.setAvailableHeight(700);
  EXPECT_EQ(any.count(), 0);
  EXPECT_FALSE(holdsText(model.header(), QStringLiteral("1 kg")) || holdsText(model.title(), QStringLiteral("1 kg")));

  model.setHeld(false);
  EXPECT_EQ(any.count(), 1) << "one build for all that changed";
  EXPECT_TRUE(holdsText(model.header(), QStringLiteral("1 kg")) || holdsText(model.title(), QStringLiteral("1 kg")));

  model.setHeld(true);
  model.setHeld(false);
  EXPECT_EQ(any.count(), 1) << "nothing changed while held";
}

// A new height on a built review shows what a build at that height shows: side by side only the
// viewer's height follows it (the title's room kept above it), stacked nothing does.
TEST(ReviewViewModel, ANewHeightShowsWhatABuildAtItShows) {
  struct Case {
    bool sideBySide;
    double width, textScale, height;
  };
  const Case cases[] = {
      {true, 1180, 1.0, 600}, {true, 1180, 1.3, 980}, {true, 420, 1.0, 700},
      {true, 1180, 1.0, 90},  {false, 420, 1.0, 600},  {false, 1180, 1.3, 980},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "side by side " << c.sideBySide << ", " << c.width << " wide, scale "
                                      << c.textScale << ", to " << c.height);
    auto host = busyReview();
    host->home.productFirstLayout = c.sideBySide;
    host->home.textScale = c.textScale;
    const auto built = [&](ReviewViewModel& model, double height) {
      model.setAvailableWidth(c.width);
      model.setAvailableHeight(height);
      model.rebuild();
    };
    ReviewViewModel model(host), fresh(host);
    built(model, 850);
    const double before = model.viewerHeight();
    QSignalSpy told(&model, &ReviewViewModel::changed);
    model.setAvailableHeight(c.height);
    built(fresh, c.height);

    ASSERT_EQ(model.horizontal(), c.sideBySide);
    EXPECT_DOUBLE_EQ(model.viewerHeight(), fresh.viewerHeight());
    if (c.sideBySide && c.height > 200) {
      EXPECT_NE(model.viewerHeight(), before) << "the viewer follows the page's height";
      EXPECT_EQ(told.count(), 1);
    }
    EXPECT_EQ(model.header(), fresh.header());
    EXPECT_EQ(model.cards(), fresh.cards());
    EXPECT_EQ(model.pages(), fresh.pages());
    EXPECT_EQ(model.slides(), fresh.slides());
    EXPECT_EQ(model.title(), fresh.title());
  }
}

}  // namespace
}  // namespace korvel
