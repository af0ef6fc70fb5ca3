#include "overlay/solver/feature_sharded_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace korvel {
namespace {

using feature_solver::FeatureShardedMap;

// A poor hash on purpose: keys that share their low bits must still spread and be found.
struct LowBitsHash {
  std::size_t operator()(std::uint64_t key) const { return std::size_t(key << 20); }
};

TEST(FeatureShardedMap, KeepsEveryKeyAcrossGrowthAndLetsGoOfThemOneByOne) {
  FeatureShardedMap<std::uint64_t, std::uint64_t, LowBitsHash, 8> map;
  EXPECT_TRUE(map.empty());
  constexpr std::uint64_t kKeys = 20'000;
  for (std::uint64_t k = 0; k < kKeys; ++k) map[k * 3] |= std::uint64_t(1) << (k % 64);
  // A second write to a present key changes it and adds nothing.
  map[3] |= std::uint64_t(1) << 63;
  EXPECT_EQ(map.size(), kKeys);
  for (std::uint64_t k = 0; k < kKeys; ++k) {
    const std::uint64_t* bits = map.find(k * 3);
    ASSERT_NE(bits, nullptr) << k;
    EXPECT_NE(*bits & (std::uint64_t(1) << (k % 64)), 0u) << k;
    EXPECT_EQ(map.find(k * 3 + 1), nullptr) << k;
  }
  EXPECT_EQ(*map.find(3), (std::uint64_t(1) << 1) | (std::uint64_t(1) << 63));

  std::size_t popped = 0;
  while (!map.empty()) {
    map.pop_back();
    ++popped;
  }
  EXPECT_EQ(popped, kKeys);
  EXPECT_EQ(map.find(0), nullptr);
  // Emptied, it fills again from the start.
  map[7] = 1;
  EXPECT_EQ(map.size(), 1u);
  map.pop_back();
  EXPECT_TRUE(map.empty());
}

}  // namespace
}  // namespace korvel
