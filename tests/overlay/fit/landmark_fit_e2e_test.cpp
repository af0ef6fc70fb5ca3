// The landmark engine end to end: a normalised landmark reply fitted photo by photo through the
// pass schedule's landmark dispatch, checked against the runner's own pair checks and drawn.

#include "base/json_values.h"
#include "overlay/fit/android_overlay_fit.h"
#include "overlay/fit/feature_map_pairs.h"
#include "overlay/fit/feature_map_plan.h"
#include "overlay/landmarks/landmark_callout_fit.h"
#include "overlay/model/callout_painting.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/landmark_slideshow_fixture.h"
#include "support/png_output.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <ctime>
#include <iostream>
#include <memory>

namespace korvel {
namespace {

#if defined(KORVEL_SLOW_FIXTURES_ONLY)
// Both test programs run this file; each draws its own pictures.
constexpr const char* kPicturePrefix = "landmark_fit_o2_e";
#else
constexpr const char* kPicturePrefix = "landmark_fit_e";
#endif

Json slideshowPlan(int engine) {
  Json plan = testing::landmarkSlideshowPlan();
  // The keys the device worker adds before fitting.
  plan["overlay_engine_version"] = engine;
  plan["layout_contract"] = 1;
  plan["layout_seed"] = "landmark-seed";
  Json order = Json::array();
  for (const std::string& id : testing::landmarkSlideshowIds()) order.push_back(id);
  plan["photo_order"] = order;
  // A detail grid on the middle photo: busier towards the bottom of the frame.
  Json values = Json::array();
  for (int row = 0; row < 80; ++row)
    for (int column = 0; column < 48; ++column) values.push_back(row * 3);
  plan["feature_maps"]["p4"]["v3_detail_grid"] = Json{{"width", 48}, {"height", 80}, {"values", values}};
  return plan;
}

void paint(const std::string& name, const std::vector<PhotoCallout>& callouts, const Json& featureMap) {
  QImage image(540, 960, QImage::Format_RGB32);
  image.fill(QColor(70, 84, 96));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const auto rect = [](const Json& r) {
    return QRectF(number(r, "x") * 540, number(r, "y") * 960, number(r, "width") * 540, number(r, "height") * 960);
  };
  for (const Json& region : arr(field(featureMap, "product_regions"))) painter.fillRect(rect(region), QColor(150, 170, 150));
  for (const Json& landmark : arr(field(featureMap, "v3_landmarks")))
    painter.fillRect(rect(field(landmark, "target")), QColor(190, 120, 90));
  paintCallouts(painter, QSizeF(540, 960), callouts);
  painter.end();
  testing::savePng(image, QString::fromStdString(name));
}

Json calloutsJson(const std::vector<PhotoCallout>& callouts) {
  Json out = Json::array();
  for (const PhotoCallout& c : callouts) out.push_back(c.toJson());
  return out;
}

TEST(LandmarkFitEndToEnd, SlideshowThroughThePassSchedule) {
  for (const int engine : {3, 4}) {
    SCOPED_TRACE(engine);
    const auto plan = std::make_shared<const Json>(slideshowPlan(engine));
    std::vector<Json> rounds;
    for (int round = 0; round < 2; ++round) {
      Json fits = Json::array();
      for (const std::string& slide : {std::string("p1"), std::string("p4"), std::string("p7")}) {
        SCOPED_TRACE(slide);
        testing::FakeClock clock;
        FeatureFitBudget budget(clock);
        const std::int64_t index = overlayPhotoIndex(*plan, slide, 0);
        const auto fit = testing::runTask(
            fitAndroidOverlayPhoto(FitPlanView(plan), slide, nullptr, budget, index, false, std::string("req-1"), {}));
        const Json& fm = plan->at("feature_maps").at(slide);
        const std::int64_t n = fieldIsTrue(fm, "is_final_slide") ? 3 : 2;
        const std::vector<PhotoCallout> pairs = validatedFeatureMapPairs(fit->callouts);
        const bool complete = hasCompleteFeatureMapPairs(pairs, featureMapClosingCallout(fm), n);
        if (slide == "p4") {
          EXPECT_TRUE(fit->requirementsMet);
          EXPECT_EQ(fit->callouts.size(), 2u);
        }
        EXPECT_EQ(fit->requirementsMet, !fit->reviewNote.has_value());
        if (round == 0) {
          std::cout << "engine " << engine << " " << slide << ": " << fit->callouts.size() << " callouts, met "
                    << fit->requirementsMet << ", runner pairs " << pairs.size() << " complete " << complete
                    << ", note " << fit->reviewNote.value_or("none") << "\n";
          paint(kPicturePrefix + std::to_string(engine) + "_" + slide + ".png", fit->callouts, fm);
        }
        fits.push_back({{"callouts", calloutsJson(fit->callouts)}, {"met", fit->requirementsMet}});
      }
      rounds.push_back(fits);
    }
    EXPECT_EQ(rounds[0].dump(), rounds[1].dump());
  }
}

// The seven photos one after another on a clock that stands still: the CPU a slideshow costs,
// how many fitter calls it makes and how many photos fit clean. Figures only mean something in the optimised fixtures program.
TEST(LandmarkFitEndToEnd, SevenPhotoSlideshowCost) {
  for (const int engine : {3, 4}) {
    const auto plan = std::make_shared<const Json>(slideshowPlan(engine));
    landmark_detail::landmarkFitCalls() = 0;
    int met = 0;
    const std::clock_t start = std::clock();
    for (const std::string& slide : testing::landmarkSlideshowIds()) {
      testing::FakeClock clock;
      FeatureFitBudget budget(clock);
      const auto fit = testing::runTask(fitAndroidOverlayPhoto(FitPlanView(plan), slide, nullptr, budget,
                                                               overlayPhotoIndex(*plan, slide, 0), false,
                                                               std::string("req-1"), {}));
      met += fit->requirementsMet;
    }
    const double ms = 1000.0 * double(std::clock() - start) / CLOCKS_PER_SEC;
    std::cout << "engine " << engine << ": 7 photos " << ms << " ms CPU, " << landmark_detail::landmarkFitCalls()
              << " fitter calls, " << met << " photos met\n";
    // The closing photo's bottle is too tall for a caption below it and its sides are taken, so
    // its "Glass bottle" arrow can only come down across the bottle: that photo goes to review.
    EXPECT_EQ(met, 6);
  }
}

}  // namespace
}  // namespace korvel
