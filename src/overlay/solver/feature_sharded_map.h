#pragma once
// A hash map spread over shards, so that growing it rehashes one shard at a time. A single
// map of tens of thousands of entries took milliseconds to grow, between two check points.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace korvel::feature_solver {

template <class Key, class Value, class Hash, std::size_t Shards = 64>
class FeatureShardedMap {
  static_assert(std::has_single_bit(Shards) && Shards > 1);

 public:
  const Value* find(const Key& key) const {
    const Shard& s = shards_[shardOf(key)];
    auto it = s.find(key);
    return it == s.end() ? nullptr : &it->second;
  }
  // The value for `key`, made with Value{} when absent.
  Value& operator[](const Key& key) {
    auto [it, added] = shards_[shardOf(key)].try_emplace(key);
    if (added) ++size_;
    return it->second;
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Removes one entry, any one: for letting go of the map in pieces.
  void pop_back() {
    while (shards_[last_].empty()) --last_;
    Shard& s = shards_[last_];
    s.erase(s.begin());
    --size_;
    if (size_ == 0) last_ = Shards - 1;
  }

 private:
  using Shard = std::unordered_map<Key, Value, Hash>;
  static constexpr int kShardBits = std::countr_zero(Shards);
  // The hash's high bits after a multiplicative mix pick the shard; each shard buckets by the
  // hash itself, so the two choices stay independent.
  static std::size_t shardOf(const Key& key) {
    return std::size_t((std::uint64_t(Hash()(key)) * 0x9E3779B97F4A7C15ull) >> (64 - kShardBits));
  }

  std::array<Shard, Shards> shards_{};
  std::size_t size_ = 0;
  std::size_t last_ = Shards - 1;
};

}  // namespace korvel::feature_solver
