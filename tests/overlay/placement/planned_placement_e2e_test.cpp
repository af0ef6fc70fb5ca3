// Whole slides through the classic placement as the per-photo job runs it: placement, then the
// placement 2.0 repair and its review check. Real text layout, router and work budget.
#include "overlay/model/callout_layout.h"
#include "overlay/model/callout_painting.h"
#include "overlay/placement/callout_placement.h"
#include "overlay/placement/direct_route_geometry.h"
#include "overlay/solver/feature_rects.h"
#include "support/async.h"
#include "support/placement_repair_fixtures.h"
#include "support/png_output.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace korvel {
namespace {

using placement::betaCaptionBounds;
using placement::flowCaption;

struct Slide {
  const char* name;
  testing::PlannedSlide slide;
  bool last;
  bool first;
  bool strict;
};

// The middle and last_strict slides use the same jar, so a difference between their fits comes
// from the last and strict flags.
std::vector<Slide> slides() {
  return {{"opening", testing::openingBottleSlide(), false, true, false},
          {"middle", testing::cleanJarSlide(), false, false, false},
          {"last_strict", testing::cleanJarSlide(), true, false, true},
          {"crowded_last", testing::crowdedClosingSlide(), true, false, true}};
}

AiCalloutFit placeSlide(const Slide& s) {
  return testing::runTask(fitPlannedCalloutDraftCooperatively(s.slide.callouts, s.last, s.first, s.strict,
                                                              s.slide.protectedRegions, s.slide.targets));
}

// The JSON text lets two layouts be compared in one expectation and makes a mismatch readable.
std::vector<std::string> json(const std::vector<PhotoCallout>& callouts) {
  std::vector<std::string> out;
  for (const PhotoCallout& c : callouts) out.push_back(c.toJson().dump());
  return out;
}

void savePicture(const std::string& name, const std::vector<QRectF>& regions, const std::vector<PhotoCallout>& callouts,
                 const std::optional<std::string>& note) {
  QImage image(540, 960, QImage::Format_ARGB32);
  QPainter painter(&image);
  // A new QImage has uninitialised pixels, so this fill has to cover the whole picture before
  // anything else is drawn.
  painter.fillRect(image.rect(), QColor(90, 110, 125));
  for (const QRectF& r : regions) {
    // Regions are fractions of the frame, so they are scaled to the picture: a left edge of 0.5
    // lands at 270 px.
    painter.fillRect(QRectF(r.left() * 540, r.top() * 960, r.width() * 540, r.height() * 960), QColor(200, 170, 120));
  }
  paintCallouts(painter, QSizeF(540, 960), callouts);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(16);
  painter.setFont(font);
  painter.drawText(QRectF(10, 880, 520, 75), Qt::TextWordWrap, QString::fromStdString(note.value_or("(no review note)")));
  // Painting has to be finished before the image is saved.
  painter.end();
  testing::savePng(image, QString::fromStdString("planned_placement_" + name));
}

TEST(PlannedPlacementSlides, EveryDetailEndsOnThePhotoWithAnArrow) {
  for (const Slide& s : slides()) {
    SCOPED_TRACE(s.name);
    const AiCalloutFit fit = placeSlide(s);
    for (const PhotoCallout& planned : s.slide.callouts) {
      // Placement may break the lines differently from the plan, so captions are matched by their
      // flowed text.
      const auto found = std::find_if(fit.callouts.begin(), fit.callouts.end(), [&](const PhotoCallout& c) {
        return flowCaption(c.text()) == flowCaption(planned.text());
      });
      ASSERT_NE(found, fit.callouts.end()) << planned.text();
      EXPECT_TRUE(found->arrow()) << planned.text();
    }
    if (s.last) {
      EXPECT_EQ(fit.callouts.size(), s.slide.callouts.size() + 1);  // the call to action
    }
    // A fit with a review note may be imperfect, so spacing is checked only without one. A caption
    // has to lie wholly within one of the two safe regions; a box that straddles both fails.
    if (!fit.reviewNote) {
      const auto regions = captionSafeRegions(kPortraitFrame);
      for (std::size_t i = 0; i < fit.callouts.size(); ++i) {
        const QRectF box = betaCaptionBounds(fit.callouts[i]);
        EXPECT_TRUE(feature_solver::liesWithin(box, regions[0]) || feature_solver::liesWithin(box, regions[1]))
            << fit.callouts[i].text();
        // Starting at i + 1 compares each pair once and keeps a box from being tested against
        // itself.
        for (std::size_t j = i + 1; j < fit.callouts.size(); ++j) {
          EXPECT_FALSE(feature_solver::overlaps(box, betaCaptionBounds(fit.callouts[j])));
        }
      }
    }
    EXPECT_EQ(json(placeSlide(s).callouts), json(fit.callouts));  // the same inputs, the same fit

    // The repair is a job of its own on the finished fit and may change callouts but not their
    // number.
    const std::vector<PhotoCallout> repaired =
        testing::runTask(repairBetaCalloutRoutesCooperatively(fit.callouts, s.slide.protectedRegions));
    ASSERT_EQ(repaired.size(), fit.callouts.size());
    const bool review = betaCalloutRoutesNeedReview(repaired, s.slide.protectedRegions);
    std::optional<std::string> shown = fit.reviewNote;
    // The fit's own note takes precedence. The outcome of the review check is written on the
    // picture and not asserted, so a layout that still needs review does not fail the test.
    if (review && !shown) shown = "(repaired layout still needs review)";
    savePicture(s.name, s.slide.protectedRegions, repaired, shown);
    EXPECT_FALSE(isCalloutPlacementActive());
  }
}

}  // namespace
}  // namespace korvel
