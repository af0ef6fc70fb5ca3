#include "overlay/landmarks/engine_gate.h"

#include "base/json_values.h"

namespace korvel {

bool usesLandmarkOverlayEngine(const Json& value) {
  const auto version = strictInteger(value);
  return version && (*version == 3 || *version == 4);
}

}  // namespace korvel
