#pragma once
// The creator profile as the device library's "/creator/profile" route serves it: the profile
// store of the current account, loaded before every answer.

#include "library/creator_profile_store.h"

#include <functional>
#include <memory>

namespace korvel {

// Installs the store that `stores` gives (the current account's by default) behind the route.
void installDeviceCreatorProfile(std::function<std::shared_ptr<CreatorProfileStore>()> stores = {});

}  // namespace korvel
