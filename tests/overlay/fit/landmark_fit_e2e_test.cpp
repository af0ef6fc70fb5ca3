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

#include <iostream>
#include <memory>

namespace korvel {
namespace {

Json slideshowPlan(int engine) {
  Json plan = testing::landmarkSlideshowPlan();
  // The keys the device worker adds before fitting.
  plan["overlay_engine_version"] = engine;
  plan["layout_contract"] = 1;
  plan["layout_seed"] = "landmark-seed";
  Json order = Json::array();
  for (const std::string& id : testing::landmarkSlideshowIds()) order.push_back(id);
  plan["photo_order"] = order;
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
          paint("landmark_fit_e" + std::to_string(engine) + "_" + slide + ".png", fit->callouts, fm);
        }
        fits.push_back({{"callouts", calloutsJson(fit->callouts)}, {"met", fit->requirementsMet}});
      }
      rounds.push_back(fits);
    }
    EXPECT_EQ(rounds[0].dump(), rounds[1].dump());
  }
}

}  // namespace
}  // namespace korvel
