/*
 * Holds one process-wide check that a caller may replace; with none installed, or after null
 * restores the empty function, the answer is false.
 */
#include "device_backend/scene_plate.h"

#include <utility>

namespace korvel {

namespace {

std::function<bool(const Json&, const Json&)>& replacement() {
  // Function-local, so it is constructed before its first use.
  static std::function<bool(const Json&, const Json&)> check;
  return check;
}

}  // namespace

bool legacyPhoneUsedScenePlate(const Json& project, const Json& slide) {
  if (replacement()) return replacement()(project, slide);
  return false;
}

void setLegacyPhoneUsedScenePlate(std::function<bool(const Json& project, const Json& slide)> check) {
  replacement() = std::move(check);
}

}  // namespace korvel
