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

void savePicture(const testing::DirectV4Slide& slide, const AiCalloutFit& fit) {
  QImage image(540, 960, QImage::Format_ARGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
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
  painter.end();
  testing::savePng(image, QString::fromStdString("direct_v4_" + slide.name + ".png"));
}

TEST(FitQualityDirectV4Slides, EveryFactArrowEndsInsideItsMeasuredEvidence) {
  for (const testing::DirectV4Slide& slide : testing::directV4Slides()) {
    SCOPED_TRACE(slide.name);
    AiCalloutFit fit = testing::runTask(fitQualityDirectV4(slide.plan, slide.final, slide.cover, slide.evidence));
    savePicture(slide, fit);
    EXPECT_TRUE(fit.requirementsMet);
    EXPECT_FALSE(fit.reviewNote);
    ASSERT_EQ(fit.callouts.size(), slide.final ? 3u : 2u);
    EXPECT_EQ(validatedFeatureMapPairs(fit.callouts).size(), fit.callouts.size());
    for (std::size_t i = 0; i < 2; ++i) {
      const PhotoCallout& c = fit.callouts[i];
      ASSERT_TRUE(c.arrow());
      // Each fact callout is one of the plan's, pointing at that callout's own target.
      std::optional<CalloutTarget> target;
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
      EXPECT_GT(cta.arrow()->end.y(), cta.arrow()->start.y());
    }
  }
}

}  // namespace
}  // namespace korvel

#endif
