#pragma once
// Whether an older scene-first photo job used the scene plate, which cost two image requests.
// Until the job queue's shot lookups decide it, every job counts as one that did not.

#include "base/json.h"

#include <functional>

namespace korvel {

bool legacyPhoneUsedScenePlate(const Json& project, const Json& slide);

// Replaces the check (tests); null restores the default.
void setLegacyPhoneUsedScenePlate(std::function<bool(const Json& project, const Json& slide)> check);

}  // namespace korvel
