#pragma once
// A map that keeps its entries in the order they were put, for caches that drop the least
// recently used first.

#include <iterator>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace korvel::detail {

// An insertion-ordered map with O(1) lookup, removal and move to the end: the first entry is
// the least recently used.
template <typename V>
class LinkedMap {
 public:
  using Entry = std::pair<std::string, V>;
  bool contains(const std::string& key) const { return index_.count(key) != 0; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const V* find(const std::string& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second->second;
  }
  // Inserts or replaces the key's value at the most recent end.
  void put(const std::string& key, V value) {
    erase(key);
    entries_.emplace_back(key, std::move(value));
    index_[key] = std::prev(entries_.end());
  }
  // Sets the key's value, keeping its place when it is already there.
  void assign(const std::string& key, V value) {
    auto it = index_.find(key);
    if (it == index_.end()) return put(key, std::move(value));
    it->second->second = std::move(value);
  }
  std::optional<V> erase(const std::string& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    V value = std::move(it->second->second);
    entries_.erase(it->second);
    index_.erase(it);
    return value;
  }
  const Entry& front() const { return entries_.front(); }
  void clear() {
    entries_.clear();
    index_.clear();
  }
  const std::list<Entry>& entries() const { return entries_; }

 private:
  std::list<Entry> entries_;
  std::unordered_map<std::string, typename std::list<Entry>::iterator> index_;
};

}  // namespace korvel::detail
