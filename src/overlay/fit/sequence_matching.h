#pragma once
// Facts matched to callout slots across a slideshow so that no fact is said twice: each free slot,
// in the given order, claims one of its slide's option keys by augmenting paths, moving earlier claims
// where that frees a key and never moving a locked slot. Plain data, no plans: the sequence layout
// builds the table. Not a public interface.

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvel::fit_detail {

struct SlotMatching {
  // Per slot, the keys of its options in preference order.
  std::vector<std::vector<std::string>> optionKeys;
  // Slots fixed before the matching, with the option each holds.
  std::map<std::size_t, std::size_t> lockedOption;

  // Per slot, the option it holds.
  std::map<std::size_t, std::size_t> assignment;
  // Key -> the slot holding an option with that key. A displaced key is taken over by the slot
  // that displaced it, so the map is never cleaned.
  std::map<std::string, std::size_t> slotByKey;

  // Gives every locked slot its option.
  void lockAll();
  // One augmenting-path search for the slot; false leaves everything as it was. Iterative: a chain
  // of displacements as long as the number of keys needs no deeper stack.
  bool claim(std::size_t slot);
  // lockAll, then claim for every free slot in `order`.
  void match(const std::vector<std::size_t>& order);

  bool locked(std::size_t slot) const { return lockedOption.count(slot) > 0; }
  void assign(std::size_t slot, std::size_t option);
};

}  // namespace korvel::fit_detail
