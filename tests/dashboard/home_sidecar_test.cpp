// The processing card's body: the rail height from the measured footer sample, the tracker's
// columns, where the buttons go, and the story cover's cycle on a fake clock.
#include "dashboard/home_sidecar.h"

#include "dashboard_fixture.h"

#include "base/platform/app_lifecycle.h"
#include "dashboard/dashboard_view.h"
#include "dashboard/korvel_home_details.h"
#include "support/fake_clock.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;

// Samples up to 120 times the scale give 248 and wider ones 336; a width under 300 adds 12, and
// scale 1.2 adds 66. At scale 1.2 the limit is 144, so a sample of 130 at width 280 stays short:
// 248 + 12 + 66 = 326, while 145 starts from 336.
TEST(HomeSidecarRail, HeightFollowsTheMeasuredSampleWidthAndScale) {
  struct Case {
    const char* name;
    double scale, width, sample, height;
  } cases[] = {
      {"narrow_sample", 1, 320, 100, 248},
      {"wide_sample", 1, 320, 125, 336},
      {"scaled_not_wider_than_144", 1.2, 280, 130, 326},
      {"scaled_wider_than_144", 1.2, 280, 145, 336 + 12 + 66},
      {"exactly_120_is_not_wider", 1, 320, 120, 248},
      {"width_299", 1, 299, 100, 260},
      {"width_300", 1, 300, 100, 248},
      {"scale_below_1_adds_nothing", 0.8, 320, 90, 248},
  };
  for (const Case& c : cases) {
    std::vector<std::tuple<QString, double, double, double>> asked;
    // Stands in for the font: it returns the case's sample width and records its arguments, so the
    // heights don't depend on installed fonts.
    TextWidthMeasurer measure = [&](const QString& text, double size, double lineHeight, double scale) {
      asked.emplace_back(text, size, lineHeight, scale);
      return c.sample;
    };
    EXPECT_DOUBLE_EQ(HomeSidecar::railHeight(c.scale, c.width, measure), c.height) << c.name;
    // The height takes exactly one measurement. The assertion stops the test before asked[0] is
    // read from an empty list.
    ASSERT_EQ(asked.size(), 1u) << c.name;
    EXPECT_EQ(std::get<0>(asked[0]), "Updated 12:59 PM") << c.name;
    EXPECT_EQ(std::get<1>(asked[0]), 11) << c.name;
    EXPECT_EQ(std::get<2>(asked[0]), 1.3) << c.name;
    // The scale is handed to the measurer as it is, not multiplied into the size, which stays 11.
    EXPECT_EQ(std::get<3>(asked[0]), c.scale) << c.name;
  }
}

TEST(HomeSidecarRail, InterSampleFitsTheShortFooterAtScaleOne) {
  // The real font gives the common rail height; a missing font must not make it the tall one.
  EXPECT_GT(interTextWidth(QString::fromUtf8(kSidecarSampleText), 11, 1.3, 1), 40);
  // The lower bound of 40 above is needed because a measurer that returned 0 would give 248 as
  // well.
  EXPECT_DOUBLE_EQ(HomeSidecar::railHeight(1, 320, interTextWidth), 248);
}

TEST(HomeSidecarTracker, StatesChecksAndLines) {
  // The argument is a zero-based index: steps before it are completed, the one at it is current
  // and later ones are upcoming.
  const auto step1 = HomeSidecar::tracker(1);
  ASSERT_EQ(step1.size(), 3u);
  EXPECT_EQ(step1[0].label, "✓ Photos");
  EXPECT_EQ(step1[0].state, TrackerState::Completed);
  EXPECT_EQ(step1[1].label, "Text & Arrows");
  EXPECT_EQ(step1[1].accessibleLabel, "Text & Arrows, current");
  EXPECT_EQ(step1[2].accessibleLabel, "Export, upcoming");
  // Photos has no left half, Export no right half; accent up to the current step.
  EXPECT_FALSE(step1[0].leftLine);
  // Neighbouring halves must agree or the line changes colour midway: Photos' right and the middle
  // step's left are both accented, the middle step's right and Export's left are both plain.
  EXPECT_TRUE(step1[0].rightAccent);
  EXPECT_TRUE(step1[1].leftAccent);
  EXPECT_FALSE(step1[1].rightAccent);
  EXPECT_FALSE(step1[2].leftAccent);
  EXPECT_FALSE(step1[2].rightLine);

  // Three lies past the last index, so no step is current and even Export gets its check mark.
  for (const TrackerStep& s : HomeSidecar::tracker(3)) {
    EXPECT_EQ(s.state, TrackerState::Completed) << s.name.toStdString();
    EXPECT_TRUE(s.label.startsWith("✓ ")) << s.name.toStdString();
  }
  const auto step0 = HomeSidecar::tracker(0);
  EXPECT_EQ(step0[0].state, TrackerState::Current);
  EXPECT_FALSE(step0[0].rightAccent);
  EXPECT_EQ(step0[0].label, "Photos");
}

// Scale 1.5 stacks the buttons with or without versions, while 1.4 does not. The window's width
// counts once there are versions: 580 still fits a row and 579 does not, yet without versions 400
// keeps the row.
TEST(HomeSidecarFooter, ButtonsByVersionsWindowAndScale) {
  struct Case {
    bool versions;
    double window, scale;
    SidecarFooter footer;
  } cases[] = {
      {false, 1000, 1, SidecarFooter::Row},     {false, 400, 1.4, SidecarFooter::Row},
      {false, 1000, 1.5, SidecarFooter::Stacked}, {true, 1000, 1, SidecarFooter::VersionsRow},
      {true, 579, 1, SidecarFooter::VersionsStacked}, {true, 580, 1, SidecarFooter::VersionsRow},
      {true, 1000, 1.5, SidecarFooter::VersionsStacked},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HomeSidecar::footer(c.versions, c.window, c.scale), c.footer)
        << c.versions << " " << c.window << " " << c.scale;
  // The first flag wins when both are set; the second one's colour shows only without it.
  EXPECT_EQ(HomeSidecar::statusColor(true, true), QColor::fromRgba(0xFF993A3D));
  EXPECT_EQ(HomeSidecar::statusColor(false, true), QColor::fromRgba(0xFF77511E));
  EXPECT_EQ(HomeSidecar::statusColor(false, false), QColor::fromRgba(0xFF6A45E8));
}

// Drives a StoryCover by the fake clock, so a photo's three seconds pass at once. Tests change
// onScreen between advances, and the cover asks for it again through the callback.
class StoryCoverCycle : public ::testing::Test {
 protected:
  // Both singletons outlive the test, so they are put back here, which also happens when an ASSERT
  // leaves the test early.
  ~StoryCoverCycle() override {
    ReducedAnimations::instance().setRequested(false);
    AppLifecycle::instance().setState(AppLifecycleState::resumed);
  }
  testing::FakeClock clock;
  bool onScreen = true;
  std::unique_ptr<StoryCover> make(int count) {
    auto cover = std::make_unique<StoryCover>(clock);
    // The callback holds this fixture's pointer, so a cover must not outlive the test body. It is
    // set before the count, which is what lets the timer run.
    cover->setOnScreen([this] { return onScreen; });
    cover->setCount(count);
    return cover;
  }
  // Writes each layer as "number:role" in the cover's own order, with the front photo last.
  static QStringList roles(const StoryCover& cover) {
    QStringList shown;
    for (const QVariant& layer : cover.layers()) {
      const QVariantMap m = layer.toMap();
      shown << QStringLiteral("%1:%2").arg(m.value("number").toInt()).arg(m.value("role").toString());
    }
    return shown;
  }
};

TEST_F(StoryCoverCycle, ThreePhotosCycleEveryThreeSecondsWhileOnScreen) {
  auto cover = make(3);
  QSignalSpy fades(cover.get(), &StoryCover::fadeStarted);
  EXPECT_TRUE(cover->timerRunning());
  EXPECT_EQ(cover->textRightInset(), 42);
  clock.advance(2999ms);
  EXPECT_EQ(cover->index(), 0);
  std::vector<int> seen;
  for (int i = 0; i < 3; ++i) {
    // The first step adds only the millisecond missing after 2999, so the change falls at exactly
    // 3000 ms; the later steps are whole periods.
    clock.advance(i == 0 ? 1ms : 3000ms);
    seen.push_back(cover->index());
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(fades.count(), 3);
  EXPECT_EQ(cover->previous(), 2);
  EXPECT_TRUE(cover->fading());
  // The previous photo under the front one, the third built but invisible.
  EXPECT_EQ(roles(*cover), (QStringList{"1:hidden", "2:previous", "0:front"}));
  cover->endFade();
  EXPECT_FALSE(cover->fading());

  // Scrolled off screen the timer keeps running but the cover stays on its photo.
  onScreen = false;
  // Nine seconds cover three periods, and none of them changes the photo or starts a fade.
  clock.advance(9s);
  EXPECT_TRUE(cover->timerRunning());
  EXPECT_EQ(cover->index(), 0);
  EXPECT_EQ(fades.count(), 3);
  onScreen = true;
  // The cover moves one photo on, from 0 to 1: the periods spent off screen are not made up.
  clock.advance(3s);
  EXPECT_EQ(cover->index(), 1);
}

TEST_F(StoryCoverCycle, FewerPhotosBelowTheFrontOneResetWithoutAFade) {
  auto cover = make(3);
  clock.advance(6s);
  ASSERT_EQ(cover->index(), 2);
  ASSERT_TRUE(cover->fading());
  // The spy is attached after the first two fades, so its count concerns the smaller photo count
  // alone.
  QSignalSpy fades(cover.get(), &StoryCover::fadeStarted);
  // Photo 2 no longer exists with a count of 2, so both the front and the previous index return to
  // 0.
  cover->setCount(2);
  EXPECT_EQ(cover->index(), 0);
  EXPECT_EQ(cover->previous(), 0);
  EXPECT_FALSE(cover->fading());
  EXPECT_EQ(fades.count(), 0);
  EXPECT_EQ(roles(*cover), (QStringList{"1:hidden", "0:front"}));
  // Two photos still cycle.
  clock.advance(3s);
  EXPECT_EQ(cover->index(), 1);

  // A count that keeps both photos changes neither.
  auto kept = make(3);
  clock.advance(3s);
  ASSERT_EQ(kept->index(), 1);
  // Front 1 and previous 0 are both below the new count of 2.
  kept->setCount(2);
  EXPECT_EQ(kept->index(), 1);
  EXPECT_EQ(kept->previous(), 0);
}

TEST_F(StoryCoverCycle, NoCycleForOnePhotoReducedMotionCoveredRouteOrBackground) {
  // Even a count of 0 yields one front layer numbered 0, and the text inset is 11 instead of the
  // 42 of a cycling cover.
  for (int count : {0, 1}) {
    auto cover = make(count);
    EXPECT_FALSE(cover->timerRunning()) << count;
    EXPECT_FALSE(cover->canCycle()) << count;
    EXPECT_EQ(cover->textRightInset(), 11) << count;
    EXPECT_EQ(roles(*cover), (QStringList{"0:front"})) << count;
    clock.advance(6s);
    EXPECT_EQ(cover->index(), 0) << count;
  }

  auto cover = make(3);
  clock.advance(3s);
  ASSERT_TRUE(cover->fading());
  // The cover is not called here; it has to follow the shared setting by itself.
  ReducedAnimations::instance().setRequested(true);
  EXPECT_FALSE(cover->timerRunning());
  EXPECT_FALSE(cover->fading());  // a running fade ends at once
  EXPECT_EQ(cover->textRightInset(), 11);
  clock.advance(6s);
  // The index was already 1 when the fade began, so ending the fade early does not take the photo
  // back.
  EXPECT_EQ(cover->index(), 1);
  ReducedAnimations::instance().setRequested(false);
  EXPECT_TRUE(cover->timerRunning());

  cover->setTicking(false);
  EXPECT_FALSE(cover->timerRunning());
  cover->setTicking(true);
  EXPECT_TRUE(cover->timerRunning());

  // The app's state alone stops the timer, and resuming starts it without a call on the cover.
  AppLifecycle::instance().setState(AppLifecycleState::paused);
  EXPECT_FALSE(cover->timerRunning());
  AppLifecycle::instance().setState(AppLifecycleState::resumed);
  EXPECT_TRUE(cover->timerRunning());
}

class SidecarDetails : public testing::DashboardFixture {
 protected:
  // The home over one slideshow "p" of two photos, refreshed once.
  Json startWithOne() {
    // The project is returned so a test can edit it, put it into reply and refresh again.
    Json p = testing::project("p", 2000, 2);
    p["updated"] = 1800000000;
    reply = Json::array({p});
    start();
    testing::runTask(model->refresh());
    return p;
  }
};

TEST_F(SidecarDetails, RailAndPageCardsShareTheCompactFooterUntilBothAreGone) {
  Json p = startWithOne();
  DashboardView view(model.get());
  const QVariantList cards = view.processingSummary().value("cards").toList();
  ASSERT_EQ(cards.size(), 1);
  EXPECT_EQ(cards[0].toMap().value("statusColor").value<QColor>(), HomeSidecar::statusColor(false, false));

  // A QPointer becomes null when its object is deleted, which is how the checks below see the
  // release.
  QPointer<QObject> rail = view.processingDetails("p");
  ASSERT_TRUE(rail);
  auto* details = qobject_cast<KorvelHomeProjectDetails*>(rail.data());
  ASSERT_TRUE(details);
  EXPECT_TRUE(details->compact());
  EXPECT_TRUE(details->compactText().startsWith(model->processingLocation(p, nullptr) + " \u00b7 "))
      << details->compactText().toStdString();
  EXPECT_TRUE(details->updatedText().startsWith("Updated "));

  // A second request for the same id returns the same object, and each request needs its own
  // release.
  QPointer<QObject> page = view.processingDetails("p");
  EXPECT_EQ(page, rail);
  view.releaseProcessingDetails("p");
  // Deferred deletion happens only once its event is delivered. Without this line the next check
  // would pass even if the first release had already scheduled the deletion.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(page) << "the other card still shows it";
  view.releaseProcessingDetails("p");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(page);
  EXPECT_EQ(view.processingDetails("unknown"), nullptr);
}

// Held details follow a change of their slideshow while the home shows them, and catch up with one
// made while another page showed, as the home opens again.
TEST_F(SidecarDetails, HeldDetailsShowAChangeMadeWhileAnotherPageShowed) {
  Json p = startWithOne();
  DashboardView view(model.get());
  auto* details = qobject_cast<KorvelHomeProjectDetails*>(view.processingDetails("p"));
  ASSERT_TRUE(details);
  const QString first = details->updatedText();

  // The times used are 0, 90 and 270 minutes after the first, so each text can be told from both
  // others.
  p["updated"] = 1800000000 + 90 * 60;
  reply = Json::array({p});
  testing::runTask(model->refresh());
  const QString second = details->updatedText();
  EXPECT_NE(second, first) << "the home shows the held details";

  // The refresh below runs while tab 1 shows; the text is read only after returning to tab 0.
  model->selectTab(1);
  p["updated"] = 1800000000 + 3 * 90 * 60;
  reply = Json::array({p});
  testing::runTask(model->refresh());
  model->selectTab(0);
  EXPECT_NE(details->updatedText(), second) << "back on the home the details show the later change";
  EXPECT_NE(details->updatedText(), first);
  view.releaseProcessingDetails("p");
}

}  // namespace
}  // namespace korvel
