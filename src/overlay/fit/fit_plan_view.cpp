/*
 * Lays a replacement for one slide over a shared plan without copying the plan. There are two
 * forms: ownMaps_ stands in for the whole "feature_maps" value, while replacedSlide_ and
 * replacedMap_ override a single entry. The two are never set together, and the reads below rely
 * on that. Deriving a view leaves the one it came from unchanged.
 */
#include "overlay/fit/fit_plan_view.h"

#include "base/json_values.h"

namespace korvel {

namespace {
// A static value, because the readers return references that must outlive the call.
const Json& nullJson() {
  static const Json none;
  return none;
}
}  // namespace

FitPlanView::FitPlanView(std::shared_ptr<const Json> plan) : plan_(std::move(plan)) {
  // A null pointer becomes a null JSON value, so plan_ can be dereferenced everywhere else without
  // a test.
  if (!plan_) plan_ = std::make_shared<const Json>();
}

const Json& FitPlanView::field(std::string_view key) const {
  if (key == "warnings") return warnings();
  if (key == "feature_maps" && ownMaps_) return *ownMaps_;
  // A replaced entry cannot be handed out inside the plan's own map; readers of one slide use featureMap().
  return korvel::field(*plan_, key);
}

bool FitPlanView::hasFeatureMaps() const {
  if (ownMaps_ || replacedSlide_) return true;
  return korvel::field(*plan_, "feature_maps").is_object();
}

const Json& FitPlanView::featureMap(std::string_view slideId) const {
  // Comes before the shape test below, so a replacement is found even when the plan has no usable
  // map.
  if (replacedSlide_ && *replacedSlide_ == slideId) return *replacedMap_;
  const Json& maps = ownMaps_ ? *ownMaps_ : korvel::field(*plan_, "feature_maps");
  if (!maps.is_object()) return nullJson();
  return korvel::field(maps, slideId);
}

const Json* FitPlanView::openingFeatureMap() const {
  const Json& maps = ownMaps_ ? *ownMaps_ : korvel::field(*plan_, "feature_maps");
  bool replacedSeen = false;
  if (maps.is_object()) {
    for (const auto& entry : maps.items()) {
      // The replacement is judged at the position of the entry it replaces, because the first
      // opening slide wins.
      const bool replaced = replacedSlide_ && entry.key() == *replacedSlide_;
      replacedSeen = replacedSeen || replaced;
      const Json& map = replaced ? *replacedMap_ : entry.value();
      if (map.is_object() && fieldIsTrue(map, "is_opening_slide")) return &map;
    }
  }
  if (replacedSlide_ && !replacedSeen && replacedMap_->is_object() && fieldIsTrue(*replacedMap_, "is_opening_slide"))
    return replacedMap_.get();
  // A pointer returned above leads into data that this view shares; it stays valid only while a
  // view or another owner keeps that data alive.
  return nullptr;
}

const Json& FitPlanView::warnings() const {
  if (dropWarnings_) return nullJson();
  return korvel::field(*plan_, "warnings");
}

FitPlanView FitPlanView::withFeatureMap(std::string slideId, std::shared_ptr<const Json> featureMap) const {
  FitPlanView view = *this;
  if (!featureMap) featureMap = std::make_shared<const Json>();
  if (view.ownMaps_) {
    // A single-slide view: its one map is simply this one when the ids match.
    Json maps = *view.ownMaps_;
    maps[slideId] = *featureMap;
    view.ownMaps_ = std::make_shared<const Json>(std::move(maps));
    return view;
  }
  view.replacedSlide_ = std::move(slideId);
  view.replacedMap_ = std::move(featureMap);
  return view;
}

FitPlanView FitPlanView::withOnlySlide(std::string slideId, std::shared_ptr<const Json> featureMap) const {
  // Starts from the bare plan, so a replacement held by this view is dropped. The caller passes
  // the map it wants kept.
  FitPlanView view(plan_);
  Json maps = Json::object();
  maps[slideId] = featureMap ? *featureMap : Json();
  view.ownMaps_ = std::make_shared<const Json>(std::move(maps));
  view.dropWarnings_ = true;
  return view;
}

}  // namespace korvel
