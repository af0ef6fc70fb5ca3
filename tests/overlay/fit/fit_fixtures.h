#pragma once
// Shared by the photo-fit tests: text plans around feature maps, callouts that form real validated
// text-and-arrow pairs, and solvers that answer on cue while recording what they were asked.

#include "base/json.h"
#include "base/task.h"
#include "overlay/fit/feature_layout_solvers.h"
#include "overlay/fit/feature_map_pairs.h"
#include "overlay/model/callout_fit.h"
#include "overlay/model/callout_layout.h"
#include "overlay/model/photo_callout.h"
#include "overlay/placement/callout_placement.h"
#include "overlay/solver/feature_fit_budget.h"

#include <QPointF>
#include <QSizeF>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace korvel::testing {

inline Json rect(double x, double y, double width, double height) {
  return Json{{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

// A feature-map plan ("feature_map_v2" unless told) around the given feature maps.
inline Json featurePlan(Json featureMaps, const char* algorithm = "feature_map_v2") {
  const int version = std::string(algorithm) == "feature_map_v1" ? 1 : 2;
  return Json{{"placement_algorithm", algorithm}, {"feature_map_version", version}, {"feature_maps", std::move(featureMaps)}};
}

// One surface feature beside a detail, with a contact patch inside its target.
inline Json surfaceFeature(std::string id, std::vector<std::string> captions, double x = 0.3, double y = 0.5) {
  return Json{{"id", std::move(id)},
              {"feature", captions.front()},
              {"captions", std::move(captions)},
              {"visible", true},
              {"feature_kind", "surface"},
              {"approach_mode", "beside_detail"},
              {"target", rect(x, y, 0.12, 0.06)},
              {"contact_patch", rect(x + 0.01, y + 0.02, 0.02, 0.02)},
              {"alternate_contact_patches", Json::array()}};
}

// A middle slide of one product region with complete protection data.
inline Json middleMap(Json features) {
  return Json{{"is_opening_slide", false},
              {"is_final_slide", false},
              {"product_regions", Json::array({rect(0.2, 0.3, 0.5, 0.5)})},
              {"important_regions", Json::array()},
              {"arrow_protected_regions", Json::array()},
              {"features", std::move(features)}};
}

// A callout at (0.3, y) whose arrow leaves its caption ink 11.5 px to the right and runs right to a
// tip at (0.72, y): a real validated pair when the rows keep apart.
inline PhotoCallout readyPair(std::string text, double y) {
  PhotoCallout callout(std::move(text), {.x = 0.3, .y = y, .width = 0.36, .size = 0.045, .rotation = 0});
  const QSizeF frame(1080, 1920);
  const QPointF tip(0.72, y);
  const LandmarkCaptionInk ink = landmarkCaptionInk(callout, calloutLayout(callout, frame));
  const std::vector<QPointF> anchors = ink.tailAnchors(QPointF(tip.x() * 1080, tip.y() * 1920));
  const QPointF start = anchors.empty() ? QPointF(0.5 * 1080, y * 1920) : anchors.front();
  const QPointF unitStart(start.x() / 1080, start.y() / 1920);
  callout.setArrow(CalloutArrow{unitStart, (unitStart + tip) / 2, tip});
  return callout;
}

// Pairs in rows 0.3, 0.5, 0.7 (then lower) with the given texts.
inline std::vector<PhotoCallout> readyPairs(const std::vector<std::string>& texts) {
  std::vector<PhotoCallout> out;
  for (std::size_t i = 0; i < texts.size(); ++i) out.push_back(readyPair(texts[i], 0.3 + 0.2 * double(i)));
  return out;
}

inline AiCalloutFit fitOf(std::vector<PhotoCallout> callouts, AiCalloutFitOptions options = {}) {
  return AiCalloutFit(std::move(callouts), std::move(options));
}

// Solvers that record every run and answer with `respond` (which may throw FeatureFitBudgetReached).
class ScriptedSolvers final : public FeatureLayoutSolvers {
 public:
  struct Run {
    bool reduced = false;
    FeatureLayoutInputs current;
    reduced_solver::FeatureLayoutInputs reducedInputs;
    // The features' ids, in the order the solver got them.
    std::vector<std::string> ids() const {
      std::vector<std::string> out;
      for (const Json& f : reduced ? reducedInputs.features : current.features) out.push_back(f.value("id", ""));
      return out;
    }
  };
  using Respond = std::function<AiCalloutFit(const Run& run, std::size_t index)>;

  explicit ScriptedSolvers(Respond respond = nullptr) : respond_(std::move(respond)) {}

  Task<AiCalloutFit> solve(FeatureLayoutInputs inputs) const override {
    Run run;
    run.current = std::move(inputs);
    co_return answer(std::move(run));
  }
  Task<AiCalloutFit> solveReduced(reduced_solver::FeatureLayoutInputs inputs) const override {
    Run run;
    run.reduced = true;
    run.reducedInputs = std::move(inputs);
    co_return answer(std::move(run));
  }

  const std::vector<Run>& runs() const { return runs_; }

 private:
  AiCalloutFit answer(Run run) const {
    runs_.push_back(std::move(run));
    if (!respond_) return AiCalloutFit({});
    return respond_(runs_.back(), runs_.size() - 1);
  }

  Respond respond_;
  mutable std::vector<Run> runs_;
};

}  // namespace korvel::testing
