#pragma once
// The order in which option pairs of two candidate layers are tried: layer pairs in order, and
// within one pair the options in rising order of the sum of their two indices.

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace korvel {

// (first layer, second layer, index in the first, index in the second).
using FeaturePairStep = std::array<int, 4>;

class FeaturePairRecoverySchedule {
 public:
  static constexpr int kLayerLimit = 4;
  static constexpr int kOptionLimit = 96;
  static constexpr int kPairLimit = 32'768;

  // Only the first 4 counts are read, each clamped to 0…96; with preserveFirstFeature only
  // pairs with the first layer are produced.
  explicit FeaturePairRecoverySchedule(const std::vector<int>& optionCounts, bool preserveFirstFeature = false);

  // The next pair, or none when the schedule is done.
  std::optional<FeaturePairStep> next();

 private:
  std::vector<int> counts_;
  std::vector<std::pair<int, int>> layerPairs_;
  int perPairQuota_ = 0;
  int produced_ = 0;
  std::size_t pair_ = 0;
  int producedInPair_ = 0;
  int sum_ = 0;
  int m_ = 0;
  bool started_ = false;
};

// Every step of the schedule, in order.
std::vector<FeaturePairStep> featurePairRecoverySchedule(const std::vector<int>& optionCounts,
                                                         bool preserveFirstFeature = false);

}  // namespace korvel
