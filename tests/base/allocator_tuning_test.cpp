#include "base/allocator_tuning.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <thread>
#include <vector>

namespace korvel {
namespace {

// Records the thread each item was destroyed on.
struct Item {
  std::vector<std::thread::id>* destroyedOn = nullptr;
  char payload[56] = {};
  ~Item() {
    if (destroyedOn) destroyedOn->push_back(std::this_thread::get_id());
  }
};

// Small lists are freed in place and large ones on a worker; either way the items are destroyed
// on the calling thread and the list is left empty, without storage, and usable.
TEST(ReleaseStorage, DestroysTheItemsHereAndLeavesAnEmptyList) {
  for (const std::size_t count : {std::size_t(0), std::size_t(10), kOwnMappingBytes / sizeof(Item) + 10}) {
    std::vector<std::thread::id> destroyedOn;
    std::vector<Item> items(count);
    for (Item& item : items) item.destroyedOn = &destroyedOn;
    releaseStorage(items);
    EXPECT_TRUE(items.empty()) << count;
    EXPECT_EQ(items.capacity(), 0u) << count;
    ASSERT_EQ(destroyedOn.size(), count);
    for (const std::thread::id& id : destroyedOn) ASSERT_EQ(id, std::this_thread::get_id()) << count;
    items.emplace_back();
    EXPECT_EQ(items.size(), 1u);
  }
}

}  // namespace
}  // namespace korvel
