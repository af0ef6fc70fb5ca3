#pragma once
// The two failures of the overlay task protocol that callers tell apart by type.

#include "base/api_exception.h"

#include <string>

namespace korvel {

// A processor's statement that a text-plan request was certainly not submitted and may be sent again.
class OverlayTaskNotSubmitted : public ApiException {
 public:
  using ApiException::ApiException;
};

inline constexpr const char* kMissingCloudTextPlan = "Korvel Cloud has no matching saved text plan for these photos.";

// The account's cloud has no record of the saved request.
class MissingCloudTextPlan : public ApiException {
 public:
  MissingCloudTextPlan() : ApiException(kMissingCloudTextPlan, {.statusCode = 404, .transportFailure = std::nullopt}) {}
};

}  // namespace korvel
