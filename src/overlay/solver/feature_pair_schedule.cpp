/*
 * Lists pairs of options from two different layers, one step per call, under a total limit and an
 * equal quota for each layer pair. The constructor fixes the layer pairs and the quota; next()
 * then walks each pair by rising sum of the two option indices, so early options of both layers
 * meet first. Quota that one pair leaves unused is not passed on to later pairs.
 */
#include "overlay/solver/feature_pair_schedule.h"

#include <algorithm>

namespace korvel {

FeaturePairRecoverySchedule::FeaturePairRecoverySchedule(const std::vector<int>& optionCounts,
                                                         bool preserveFirstFeature) {
  const std::size_t layers = std::min<std::size_t>(optionCounts.size(), kLayerLimit);
  for (std::size_t i = 0; i < layers; ++i) counts_.push_back(std::clamp(optionCounts[i], 0, kOptionLimit));
  for (int a = 0; a < int(counts_.size()); ++a) {
    // Only pairs that include layer 0 remain.
    if (preserveFirstFeature && a != 0) break;
    for (int b = a + 1; b < int(counts_.size()); ++b) {
      if (counts_[std::size_t(a)] > 0 && counts_[std::size_t(b)] > 0) layerPairs_.emplace_back(a, b);
    }
  }
  // The max avoids dividing by zero when no two layers have options.
  perPairQuota_ = kPairLimit / std::max<int>(1, int(layerPairs_.size()));
}

std::optional<FeaturePairStep> FeaturePairRecoverySchedule::next() {
  while (pair_ < layerPairs_.size() && produced_ < kPairLimit) {
    const auto [a, b] = layerPairs_[pair_];
    const int ca = counts_[std::size_t(a)];
    const int cb = counts_[std::size_t(b)];
    if (!started_) {
      started_ = true;
      sum_ = 0;
      m_ = 0;
      producedInPair_ = 0;
    }
    // Advance to the next (sum, m) that lies inside both option lists.
    while (sum_ <= ca + cb - 2 && m_ > std::min(ca - 1, sum_)) {
      ++sum_;
      // Smallest m that keeps n = sum - m below cb. With ca = 2 and cb = 3 the steps (m, n) run
      // (0,0), (0,1), (1,0), (0,2), (1,1), (1,2).
      m_ = std::max(0, sum_ - cb + 1);
    }
    if (sum_ > ca + cb - 2 || producedInPair_ >= perPairQuota_) {
      ++pair_;
      started_ = false;
      continue;
    }
    const FeaturePairStep step{a, b, m_, sum_ - m_};
    ++m_;
    ++producedInPair_;
    ++produced_;
    return step;
  }
  return std::nullopt;
}

std::vector<FeaturePairStep> featurePairRecoverySchedule(const std::vector<int>& optionCounts,
                                                         bool preserveFirstFeature) {
  FeaturePairRecoverySchedule schedule(optionCounts, preserveFirstFeature);
  std::vector<FeaturePairStep> steps;
  while (auto step = schedule.next()) steps.push_back(*step);
  return steps;
}

}  // namespace korvel
