// The direct V4 fitter on hand-written slides through the real placement and the real text layout.
// Slow under the sanitizers: built into the -O2 fixture program only.

#include "overlay/fit/quality_direct_v4.h"

#include "overlay/fit/feature_map_pairs.h"
#include "overlay/model/callout_painting.h"
#include "support/async.h"
#include "support/direct_v4_fixtures.h"
#include "support/png_output.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#if defined(KORVEL_SLOW_FIXTURES_ONLY)

namespace korvel {
namespace {

// Draws the result for a person to look at; nothing is asserted on it. Rectangles are fractions of
// the photo, so each is scaled by 540 and 960. Evidence goes first, then targets, then callouts,
// so that the smaller areas stay visible on top.
void savePicture(const testing::DirectV4Slide& slide, const AiCalloutFit& fit) {
  QImage image(540, 960, QImage::Format_ARGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // Must come before other drawing: a new QImage holds uninitialised pixels.
  painter.fillRect(image.rect(), QColor(90, 110, 125));
  for (const QRectF& r : slide.evidence)
    painter.fillRect(QRectF(r.left() * 540, r.top() * 960, r.width() * 540, r.height() * 960), QColor(200, 170, 120));
  for (const auto& t : slide.plan.targets())
    if (t)
      painter.fillRect(QRectF(t->rect.left() * 540, t->rect.top() * 960, t->rect.width() * 540, t->rect.height() * 960),
                       QColor(150, 90, 60));
  paintCallouts(painter, QSizeF(540, 960), fit.callouts);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(16);
  painter.setFont(font);
  painter.drawText(QRectF(10, 880, 520, 75), Qt::TextWordWrap,
                   QString::fromStdString(fit.reviewNote.value_or("(no review note)")));
  // The painter has to finish with the image before it is saved.
  painter.end();
  testing::savePng(image, QString::fromStdString("direct_v4_" + slide.name + ".png"));
}

TEST(FitQualityDirectV4Slides, EveryFactArrowEndsInsideItsMeasuredEvidence) {
  for (const testing::DirectV4Slide& slide : testing::directV4Slides()) {
    SCOPED_TRACE(slide.name);
    AiCalloutFit fit = testing::runTask(fitQualityDirectV4(slide.plan, slide.final, slide.cover, slide.evidence));
    // Saved before the checks, so a slide that fails an ASSERT below still leaves its picture.
    savePicture(slide, fit);
    EXPECT_TRUE(fit.requirementsMet);
    EXPECT_FALSE(fit.reviewNote);
    // Two fact callouts, plus a call to action on a final slide. The loop and the index 2 below
    // depend on this count, hence ASSERT.
    ASSERT_EQ(fit.callouts.size(), slide.final ? 3u : 2u);
    EXPECT_EQ(validatedFeatureMapPairs(fit.callouts).size(), fit.callouts.size());
    for (std::size_t i = 0; i < 2; ++i) {
      const PhotoCallout& c = fit.callouts[i];
      ASSERT_TRUE(c.arrow());
      // Each fact callout is one of the plan's, pointing at that callout's own target.
      std::optional<CalloutTarget> target;
      // Callouts and targets of the plan are parallel lists, so the index of the matching text
      // finds the target. Matching by text is needed because the fitter may choose any pair of the
      // planned callouts.
      for (std::size_t j = 0; j < slide.plan.callouts().size(); ++j)
        if (slide.plan.callouts()[j].text() == c.text()) target = slide.plan.targets()[j];
      ASSERT_TRUE(target) << c.text();
      EXPECT_TRUE(directV4TargetReached(*c.arrow(), *target, slide.evidence)) << c.text();
    }
    if (slide.cover) EXPECT_EQ(fit.callouts[0].text(), slide.plan.callouts()[0].text());
    if (slide.final) {
      const PhotoCallout& cta = fit.callouts[2];
      EXPECT_EQ(cta.text(), "Get yours here");
      ASSERT_TRUE(cta.arrow());
      EXPECT_DOUBLE_EQ(cta.arrow()->end.y(), 0.82);
      // y grows downwards, so an end below the start means that the arrow points down.
      EXPECT_GT(cta.arrow()->end.y(), cta.arrow()->start.y());
    }
  }
}

// Placement that hands the pair back as planned, without a call to action.
class PassThroughPlacement final : public DirectV4Placement {
 public:
  // Leaving the callouts untouched means that a call to action can come from the fitter alone,
  // which the test below relies on.
  Task<AiCalloutFit> fitPlanned(std::vector<PhotoCallout> callouts, bool, bool, bool, std::vector<QRectF>,
                                std::vector<std::optional<CalloutTarget>>) const override {
    co_return AiCalloutFit(std::move(callouts));
  }
  bool routesNeedReview(const std::vector<PhotoCallout>&, const std::vector<QRectF>&) const override { return false; }
  Task<std::vector<PhotoCallout>> repairRoutes(std::vector<PhotoCallout> callouts, std::vector<QRectF>) const override {
    co_return callouts;
  }
};

// Every read of the time moves it on by 300 µs; timers are the system's.
class SteppingClock final : public Clock {
 public:
  Duration sinceEpoch() const override { return systemClock().sinceEpoch(); }
  // Time advances by reads and not by the machine's speed, so the first read gives 300 µs, the
  // sixth 1800 µs, and the pauses come out the same on every run.
  Duration monotonic() const override { return now_ += Duration(300); }
  std::unique_ptr<Timer> createTimer() override { return systemClock().createTimer(); }

 private:
  // Mutable because monotonic() is const yet must advance the time.
  mutable Duration now_{0};
};

TEST(FitQualityDirectV4Slides, FinalWithoutPlacedCallToActionGetsTheFixedOneAndTheSearchPauses) {
  const testing::DirectV4Slide slide = testing::directFinalSlide();
  SteppingClock clock;
  // The counters are shared by the whole program; without the reset, pauses of an earlier test
  // would be counted here.
  directV4Counters() = DirectV4Counters{};
  AiCalloutFit fit =
      testing::runTask(fitQualityDirectV4(slide.plan, true, false, slide.evidence, PassThroughPlacement(), &clock));
  savePicture(testing::DirectV4Slide{"final_fixed_cta", slide.plan, slide.evidence, true, false}, fit);
  ASSERT_TRUE(fit.requirementsMet) << fit.reviewNote.value_or("");
  ASSERT_EQ(fit.callouts.size(), 3u);
  const PhotoCallout& cta = fit.callouts[2];
  EXPECT_EQ(cta.text(), "Get yours here");
  EXPECT_DOUBLE_EQ(cta.size(), 0.062);
  ASSERT_TRUE(cta.arrow());
  EXPECT_DOUBLE_EQ(cta.arrow()->end.y(), 0.82);
  // Equal x at both ends makes the fixed arrow exactly vertical.
  EXPECT_DOUBLE_EQ(cta.arrow()->end.x(), cta.arrow()->start.x());
  // A pause once 1800 µs have passed, checked before each caption option and each candidate tried.
  EXPECT_GT(directV4Counters().pauses, 0);
  // Up to three more reads of 300 µs may fall between reaching the limit and the pause, which
  // allows 2700 µs in all.
  EXPECT_LE(directV4Counters().longestStretchMicros, 1800 + 3 * 300);
}

}  // namespace
}  // namespace korvel

#endif
