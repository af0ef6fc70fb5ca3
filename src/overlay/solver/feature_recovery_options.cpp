/*
 * Sorts one layer's arrowed options by score and, when more than 96 remain, deals them out of
 * (trace, photo cell) buckets in rounds, so that each bucket gives its best option before any
 * gives its second.
 */
#include "overlay/solver/feature_recovery_options.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace korvel::feature_solver {

Task<std::vector<std::size_t>> recoveryOptionIndices(std::vector<RecoveryOption> layer, Budget& budget) {
  std::vector<std::size_t> arrowed;
  for (std::size_t i = 0; i < layer.size(); ++i) {
    if (layer[i].hasArrow) arrowed.push_back(i);
  }
  std::stable_sort(arrowed.begin(), arrowed.end(),
                   [&](std::size_t a, std::size_t b) { return layer[a].score < layer[b].score; });
  if (arrowed.size() <= kRecoveryOptionLimit) co_return arrowed;

  using BucketKey = std::tuple<std::string, long long, long long>;
  std::map<BucketKey, std::size_t> bucketOf;
  std::vector<std::vector<std::size_t>> buckets;  // in order of first use
  for (std::size_t index : arrowed) {
    co_await budget.tick();
    const RecoveryOption& option = layer[index];
    // Rounding down keeps negative coordinates out of cell 0: x = -10 falls in column -1 and x =
    // 370 in column 1.
    const BucketKey key(option.derivedContactTrace.value_or("supplied"),
                        static_cast<long long>(std::floor(option.captionCentre.x() / 360)),
                        static_cast<long long>(std::floor(option.captionCentre.y() / 320)));
    auto [it, inserted] = bucketOf.try_emplace(key, buckets.size());
    if (inserted) buckets.emplace_back();
    buckets[it->second].push_back(index);
  }
  std::vector<std::size_t> taken;
  // With buckets of 100 and 1 options, round 0 takes two and rounds 1 to 94 one each, 96 in all.
  // The result is ordered by round, not by score throughout.
  for (std::size_t round = 0; taken.size() < kRecoveryOptionLimit; ++round) {
    bool any = false;
    for (const auto& bucket : buckets) {
      if (round >= bucket.size()) continue;
      any = true;
      taken.push_back(bucket[round]);
      if (taken.size() == kRecoveryOptionLimit) break;
    }
    if (!any) break;
  }
  co_return taken;
}

}  // namespace korvel::feature_solver
