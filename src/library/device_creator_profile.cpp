/*
 * Adapts CreatorProfileStore to the profile interface of the device routes and registers a factory
 * for it. Each factory call asks `stores` again rather than keeping one store, and gives null when
 * there is none.
 */
#include "library/device_creator_profile.h"

#include "device_backend/sync_routes.h"

namespace korvel {

namespace {

class StoreProfile final : public device_routes::DeviceCreatorProfile {
 public:
  explicit StoreProfile(std::shared_ptr<CreatorProfileStore> store) : store_(std::move(store)) {}
  Task<> load() override { return store_->load(); }
  Task<> merge(Json received) override { return store_->merge(std::move(received)); }
  Json envelope() const override { return store_->envelope(); }
  Json summary() const override { return store_->summary(); }

 private:
  std::shared_ptr<CreatorProfileStore> store_;
};

}  // namespace

void installDeviceCreatorProfile(std::function<std::shared_ptr<CreatorProfileStore>()> stores) {
  // Filled in before the capture below, because calling an empty std::function throws.
  if (!stores) stores = [] { return CreatorProfileStore::instance(); };
  device_routes::setDeviceCreatorProfile([stores]() -> std::shared_ptr<device_routes::DeviceCreatorProfile> {
    std::shared_ptr<CreatorProfileStore> store = stores();
    if (!store) return nullptr;
    return std::make_shared<StoreProfile>(std::move(store));
  });
}

}  // namespace korvel
