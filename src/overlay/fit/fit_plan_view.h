#pragma once
// A text plan as one photo fit reads it. The plan is shared, never copied: a recovery pass stands
// one slide's feature map in for the planned one, and a fit of one slide out of a sequence sees
// only that slide's feature map and no warnings. Every other key reads the plan itself.

#include "base/json.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

class FitPlanView {
 public:
  // Shares the plan; it must not change while a view of it is in use.
  explicit FitPlanView(std::shared_ptr<const Json> plan);
  // A private copy of the plan (tests and one-off callers).
  explicit FitPlanView(const Json& plan) : FitPlanView(std::make_shared<const Json>(plan)) {}

  const Json& plan() const { return *plan_; }
  // The plan's member; "feature_maps" and "warnings" as this view holds them.
  const Json& field(std::string_view key) const;

  // "feature_maps" is a map.
  bool hasFeatureMaps() const;
  // The slide's entry of "feature_maps", or a null value.
  const Json& featureMap(std::string_view slideId) const;
  // The first entry of "feature_maps", in plan order, that is a map with "is_opening_slide" true; or null.
  const Json* openingFeatureMap() const;
  // The "warnings" value (null when absent).
  const Json& warnings() const;

  // The same plan with the slide's feature map replaced (in its place; added last when the slide had none).
  FitPlanView withFeatureMap(std::string slideId, std::shared_ptr<const Json> featureMap) const;
  // The same plan whose "feature_maps" holds this slide's map alone and that has no "warnings".
  FitPlanView withOnlySlide(std::string slideId, std::shared_ptr<const Json> featureMap) const;

 private:
  std::shared_ptr<const Json> plan_;
  // Set: "feature_maps" is this single-entry map in place of the plan's.
  std::shared_ptr<const Json> ownMaps_;
  // Set: this slide's entry reads `replacedMap_`.
  std::optional<std::string> replacedSlide_;
  std::shared_ptr<const Json> replacedMap_;
  bool dropWarnings_ = false;
};

}  // namespace korvel
