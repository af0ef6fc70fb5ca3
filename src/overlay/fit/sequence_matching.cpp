/*
 * Finds each free slot an option by searching depth first for a key that nobody holds. Nothing is
 * written until one is found; success then travels back up the path, each slot taking the key that
 * the slot below has just left. Locked slots are assigned first, so the search meets their keys as
 * owned and passes on.
 */
#include "overlay/fit/sequence_matching.h"

namespace korvel::fit_detail {

void SlotMatching::assign(std::size_t slot, std::size_t option) {
  assignment[slot] = option;
  slotByKey[optionKeys[slot][option]] = slot;
}

void SlotMatching::lockAll() {
  for (const auto& [slot, option] : lockedOption) assign(slot, option);
}

bool SlotMatching::claim(std::size_t start) {
  // One frame per slot on the path: the next option to try, and the option waiting for its owner to move.
  struct Frame {
    std::size_t slot;
    std::size_t next = 0;
    std::optional<std::size_t> waiting = std::nullopt;
  };
  std::set<std::string> visited;
  std::vector<Frame> path{Frame{start, 0, std::nullopt}};
  std::optional<bool> returned;  // the answer of the frame just left
  while (!path.empty()) {
    Frame& frame = path.back();
    if (returned) {
      const bool moved = *returned;
      returned.reset();
      // Slot 0 holds A and could use B, slot 1 wants A: slot 0 moves to B, then slot 1 takes A
      // here.
      if (moved) {
        assign(frame.slot, *frame.waiting);
        path.pop_back();
        returned = true;
        continue;
      }
      frame.waiting.reset();
    }
    const std::vector<std::string>& keys = optionKeys[frame.slot];
    bool descended = false;
    while (frame.next < keys.size()) {
      const std::size_t option = frame.next++;
      const std::string& key = keys[option];
      // Visited keys are spent for the whole search, not per frame, which stops slots from
      // displacing each other in a circle.
      if (!visited.insert(key).second) continue;
      const auto owner = slotByKey.find(key);
      if (owner == slotByKey.end()) {
        assign(frame.slot, option);
        path.pop_back();
        returned = true;
        descended = true;
        break;
      }
      if (!locked(owner->second)) {
        frame.waiting = option;
        const std::size_t ownerSlot = owner->second;
        path.push_back(Frame{ownerSlot, 0, std::nullopt});
        descended = true;
        break;
      }
    }
    if (descended) continue;
    path.pop_back();
    returned = false;
  }
  return returned.value_or(false);
}

void SlotMatching::match(const std::vector<std::size_t>& order) {
  lockAll();
  for (const std::size_t slot : order)
    if (!locked(slot)) claim(slot);
}

}  // namespace korvel::fit_detail
