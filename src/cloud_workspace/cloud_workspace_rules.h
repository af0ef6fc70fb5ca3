#pragma once
// The id patterns and limits of the cloud workspace's requests.

#include "base/api_exception.h"
#include "base/korvel_regex.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvel {

inline constexpr std::size_t kRememberedProducts = 64;
inline constexpr std::size_t kMaxCheckedDigests = 20;
inline constexpr std::uint64_t kLargestSafeInteger = 9'007'199'254'740'991ull;  // 2^53 - 1
inline constexpr std::int64_t kAnalysisBudgetBytes = 2'097'152;
inline constexpr std::int64_t kLargestOcclusionCrop = 524'288;
inline constexpr std::size_t kMostReferences = 12;

// A refusal because the slideshow or its photos changed since the caller read them.
inline ApiException conflictError(const char* message) {
  ApiException::Options options;
  options.statusCode = 409;
  return ApiException(message, options);
}

// Cloud ids of projects, assets, jobs and uploads; either case.
inline bool isCloudUuid(std::string_view text) {
  static const KorvelRegex& pattern =
      korvelPattern<"^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$">();
  return pattern.test(text);
}
// SHA-256 photo checksums, lowercase.
inline bool isCloudDigest(std::string_view text) {
  static const KorvelRegex& pattern = korvelPattern<"^[a-f0-9]{64}$">();
  return pattern.test(text);
}
// Saved ids the cloud names its own way: slideshow request ids and Text & Arrows request ids.
inline bool isSavedRequestId(std::string_view text) {
  static const KorvelRegex& pattern = korvelPattern<"^[A-Za-z0-9_-]{1,160}$">();
  return pattern.test(text);
}

}  // namespace korvel
