#pragma once
// The record one solver run hands to every step: its photo's search tick, the slicer, the
// regions candidate generation reads, and the run's geometry cache.

#include "overlay/solver/feature_geometry_intersections.h"
#include "overlay/solver/feature_layout_cpu_budget.h"

#include <QRectF>

#include <cstddef>
#include <functional>
#include <vector>

namespace korvel::feature_solver {

class Budget {
 public:
  struct Inputs {
    // From FeatureFitBudget::forSearch; empty when the run has no fit budget.
    std::function<void()> searchTick;
    std::vector<QRectF> occluders;       // canvas pixels
    std::vector<QRectF> productRegions;  // canvas pixels
    bool quickSearch = false;
    bool finalSlide = false;
    // The rules of the run's outline cache.
    FeatureGeometryRules geometry = FeatureGeometryRules::current;
  };

  explicit Budget(Inputs inputs, FeatureLayoutCpuBudget& slicer = FeatureLayoutCpuBudget::shared())
      : inputs_(std::move(inputs)), slicer_(&slicer), intersections_(inputs_.geometry) {}
  Budget(const Budget&) = delete;
  Budget& operator=(const Budget&) = delete;

  // A check point: throws FeatureFitBudgetReached when the photo's budget is spent (checked
  // whether or not a pause is due), then null or the pause to wait for.
  FeaturePause pauseIfNeeded(std::source_location site = std::source_location::current()) {
    if (inputs_.searchTick) inputs_.searchTick();
    return slicer_->pauseIfNeeded(site);
  }
  // A check point before work that grows with `weight` (see FeatureLayoutCpuBudget).
  FeaturePause pauseIfNeeded(std::int64_t weight, std::source_location site = std::source_location::current()) {
    if (inputs_.searchTick) inputs_.searchTick();
    return slicer_->pauseIfNeeded(weight, site);
  }
  // The same check point, waiting for the pause when there is one.
  Task<> tick(std::source_location site = std::source_location::current());
  // A check point of the slicer alone, for work after the result is settled: the photo's
  // budget no longer ends the run there.
  FeaturePause pauseOnlyIfNeeded(std::source_location site = std::source_location::current()) {
    return slicer_->pauseIfNeeded(site);
  }

  const std::vector<QRectF>& occluders() const { return inputs_.occluders; }
  const std::vector<QRectF>& productRegions() const { return inputs_.productRegions; }
  bool quickSearch() const { return inputs_.quickSearch; }
  bool finalSlide() const { return inputs_.finalSlide; }
  bool hasFitBudget() const { return bool(inputs_.searchTick); }
  // The run's outline cache, empty at the start of the run.
  FeatureGeometryIntersections& intersections() { return intersections_; }

 private:
  Inputs inputs_;
  FeatureLayoutCpuBudget* slicer_;
  FeatureGeometryIntersections intersections_;
};

// Empties `items` (a list from its back, a table from its front) behind the run's check points,
// one every `piece` items: thousands of entries freed at once hold the thread for milliseconds.
// `items` and `budget` must outlive the task.
template <typename Items>
Task<> dropInPieces(Items& items, Budget& budget, std::size_t piece,
                    std::source_location site = std::source_location::current()) {
  std::size_t dropped = 0;
  while (!items.empty()) {
    if constexpr (requires { items.pop_back(); }) {
      items.pop_back();
    } else {
      items.erase(items.begin());
    }
    if (++dropped % piece != 0) continue;
    FeaturePause pause = budget.pauseIfNeeded(site);
    if (pause) co_await pause->wait();
  }
}

}  // namespace korvel::feature_solver
