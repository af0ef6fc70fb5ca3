/*
 * Checks how slots are matched to keys that several of them want: by hand-written cases, by random
 * inputs compared with a recursive search, and by one very long chain. SlotMatching carries the
 * state: optionKeys lists a slot's keys in order of preference, assignment maps a slot to an
 * option index, and slotByKey maps a key back to its slot. Option lists and locks are filled in
 * first, then slots are matched or claimed, and the outcome is read from assignment.
 */
#include "overlay/fit/sequence_matching.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace korvel {
namespace {

using fit_detail::SlotMatching;

// The plain recursive search, for comparison.
struct RecursiveMatching {
  SlotMatching& m;
  // Takes the first key that is free or whose unlocked owner can move. The owner moves before the
  // assign, and cannot take the contested key back because it is already in visited. One visited
  // set serves the whole recursion, so cycles of owners end.
  bool claim(std::size_t slot, std::set<std::string>& visited) {
    const auto& keys = m.optionKeys[slot];
    for (std::size_t option = 0; option < keys.size(); ++option) {
      if (!visited.insert(keys[option]).second) continue;
      const auto owner = m.slotByKey.find(keys[option]);
      if (owner == m.slotByKey.end() || (!m.locked(owner->second) && claim(owner->second, visited))) {
        m.assign(slot, option);
        return true;
      }
    }
    return false;
  }
};

std::vector<std::size_t> allSlots(const SlotMatching& m) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < m.optionKeys.size(); ++i) order.push_back(i);
  return order;
}

// No two slots share a key, and every assigned key maps back to its slot.
void expectConsistent(const SlotMatching& m) {
  std::set<std::string> keys;
  for (const auto& [slot, option] : m.assignment) {
    const std::string& key = m.optionKeys[slot][option];
    EXPECT_TRUE(keys.insert(key).second) << key;
    ASSERT_TRUE(m.slotByKey.count(key));
    EXPECT_EQ(m.slotByKey.at(key), slot);
  }
}

TEST(SequenceMatching, DisplacesAnEarlierClaimOnlyWhenItCanMove) {
  const struct {
    const char* name;
    std::vector<std::vector<std::string>> keys;
    // Maps a slot to an option index, while expected maps it to the key text. In the chain case
    // slot 2 wants K1 from slot 0, so slot 1 goes to K3, slot 0 to K2, and slot 2 gets K1.
    std::map<std::size_t, std::size_t> locked;
    std::map<std::size_t, std::string> expected;
  } cases[] = {
      {"A has a free alternative: B takes K", {{"K", "A2"}, {"K"}}, {}, {{0, "A2"}, {1, "K"}}},
      {"A has none: B goes without", {{"K"}, {"K"}}, {}, {{0, "K"}}},
      {"A chain of moves", {{"K1", "K2"}, {"K2", "K3"}, {"K1"}}, {}, {{0, "K2"}, {1, "K3"}, {2, "K1"}}},
      {"a locked key goes nowhere else", {{"L"}, {"L", "M"}}, {{0, 0}}, {{0, "L"}, {1, "M"}}},
      {"a locked slot is never moved", {{"L"}, {"L"}}, {{0, 0}}, {{0, "L"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SlotMatching m;
    m.optionKeys = c.keys;
    m.lockedOption = c.locked;
    m.match(allSlots(m));
    std::map<std::size_t, std::string> got;
    for (const auto& [slot, option] : m.assignment) got[slot] = m.optionKeys[slot][option];
    EXPECT_EQ(got, c.expected);
    expectConsistent(m);
  }
}

TEST(SequenceMatching, SameAssignmentAsTheRecursiveSearch) {
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    SlotMatching a;
    const std::size_t slots = 1 + random() % 7;
    for (std::size_t s = 0; s < slots; ++s) {
      std::vector<std::string> keys;
      const std::size_t n = random() % 4;
      // Six possible keys for up to seven slots make conflicts common; a list may repeat a key or
      // stay empty.
      for (std::size_t k = 0; k < n; ++k) keys.push_back("k" + std::to_string(random() % 6));
      // The layout locks at most one slot to a key.
      if (!keys.empty() && random() % 5 == 0) {
        const std::string lockKey = "locked" + std::to_string(s);
        keys.push_back(lockKey);
        a.lockedOption[s] = keys.size() - 1;
      }
      a.optionKeys.push_back(keys);
    }
    SlotMatching b = a;
    a.match(allSlots(a));
    // Locks go in first, then the other slots claim in the same ascending order that a was given,
    // since the order can change the assignment.
    b.lockAll();
    RecursiveMatching recursive{b};
    for (const std::size_t s : allSlots(b)) {
      if (b.locked(s)) continue;
      std::set<std::string> visited;
      recursive.claim(s, visited);
    }
    EXPECT_EQ(a.assignment, b.assignment) << "round " << round;
    EXPECT_EQ(a.slotByKey, b.slotByKey) << "round " << round;
    expectConsistent(a);
  }
}

TEST(SequenceMatching, LongDisplacementChainsNeedNoDeepStack) {
  // Slot i prefers key i, then key i + 1; claimed from the last slot down, every new claim moves the
  // whole chain one key on.
  constexpr std::size_t kSlots = 200'000;
  SlotMatching m;
  for (std::size_t i = 0; i < kSlots; ++i) m.optionKeys.push_back({std::to_string(i), std::to_string(i + 1)});
  std::vector<std::size_t> order;
  for (std::size_t i = kSlots; i-- > 0;) order.push_back(i);
  // Every slot first takes its own key; then one more slot wanting key 0 pushes the whole chain along.
  m.match(order);
  m.optionKeys.push_back({"0"});
  // Slot 0 gives up key 0 for key 1, and so on until slot 199,999 takes key 200,000, the one still
  // free.
  EXPECT_TRUE(m.claim(kSlots));
  EXPECT_EQ(m.assignment.size(), kSlots + 1);
  EXPECT_EQ(m.optionKeys[0][m.assignment.at(0)], "1");
  EXPECT_EQ(m.optionKeys[kSlots - 1][m.assignment.at(kSlots - 1)], std::to_string(kSlots));
}

}  // namespace
}  // namespace korvel
