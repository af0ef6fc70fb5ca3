#include "library/safe_failure_texts.h"

#include "library/library_text.h"

#include <array>
#include <initializer_list>
#include <string_view>

namespace korvel {

namespace {

constexpr std::string_view kQuota = "provider quota or rate limit";
constexpr std::string_view kUnusable = "AI reply incomplete or unusable";
constexpr std::string_view kUnconfirmed = "result not confirmed";
constexpr std::string_view kKeyNotConfigured = "provider key not configured";
constexpr std::string_view kAccess = "provider access or key";
constexpr std::string_view kStorage = "device storage";
constexpr std::string_view kUnavailable = "model or saved photo unavailable";
constexpr std::string_view kNotSynced = "photos not fully synced";
constexpr std::string_view kNeedsUpdate = "processing korvel needs an update";
constexpr std::string_view kConnection = "korvel connection interrupted";
constexpr std::string_view kHttpPrefix = "AI service returned HTTP ";
constexpr std::string_view kNoCause = "cause not available";

constexpr std::array<std::string_view, 6> kHttpCodes = {"400", "408", "500", "502", "503", "504"};

bool containsAny(const std::string& text, std::initializer_list<std::string_view> needles) {
  for (std::string_view needle : needles)
    if (text.find(needle) != std::string::npos) return true;
  return false;
}

// The rules in order over the lower-case text form; the first that holds names the category.
std::string summaryOfLower(const std::string& t) {
  if (containsAny(t, {"429", "resource_exhausted", "quota"})) return std::string(kQuota);
  if (containsAny(t, {"reply could not be used"})) return std::string(kUnusable);
  if (containsAny(t, {"uncertain", "unconfirmed", "could not be confirmed", "could not confirm",
                      "may have been billed", "billing"}))
    return std::string(kUnconfirmed);
  if (containsAny(t, {"key"}) && containsAny(t, {"configure", "missing", "sync"})) return std::string(kKeyNotConfigured);
  if (containsAny(t, {"401", "403", "access was rejected", "api key", "provider key"})) return std::string(kAccess);
  if (containsAny(t, {"storage", "disk full", "no space", "sqlite_full", "could not save this step"}))
    return std::string(kStorage);
  if (containsAny(t, {"404", "model is unavailable", "unsupported model", "model or a saved photo is unavailable"}))
    return std::string(kUnavailable);
  if (containsAny(t, {"finish syncing", "photos have not finished syncing", "photos are not available",
                      "not available on this korvel"}))
    return std::string(kNotSynced);
  if (containsAny(t, {"update this korvel", "update that korvel", "update the korvel", "update the original processor"}))
    return std::string(kNeedsUpdate);
  if (containsAny(t, {"timeout", "connection", "offline", "original korvel", "original device"}))
    return std::string(kConnection);
  if (containsAny(t, {"incomplete", "invalid text", "structured", "no usable", "blocked"})) return std::string(kUnusable);
  for (std::string_view code : kHttpCodes)
    if (t.find("http " + std::string(code)) != std::string::npos) return std::string(kHttpPrefix) + std::string(code);
  return std::string(kNoCause);
}

}  // namespace

std::string korvelActivitySafeSummary(const Json& value) { return summaryOfLower(korvelLowerTextForm(value)); }

std::string korvelActivitySafeReason(const Json& value) {
  const std::string lower = korvelLowerTextForm(value);
  const std::string category = summaryOfLower(lower);
  if (category == kQuota) return "Provider quota or rate limit reached. Check quota before retrying.";
  if (category == kUnconfirmed)
    return "The result is unconfirmed. Check the original korvel and usage before retrying; billing may have occurred.";
  if (category == kKeyNotConfigured)
    return "The selected provider key is not configured. Connect to a configured processor or update its provider "
           "settings before planning again.";
  if (category == kAccess) return "Provider access was rejected. Check provider settings on the original korvel.";
  if (category == kStorage)
    return "The device could not save this step. Free storage, then recover saved results before starting another "
           "request.";
  if (category == kUnavailable)
    return "The selected model or a saved photo is unavailable. Check the selected processor and finish syncing photos "
           "before retrying.";
  if (category == kNotSynced)
    return "The selected photos have not finished syncing to this processor. Reconnect and finish the photo transfer "
           "before planning again.";
  if (category == kNeedsUpdate)
    return "Update the original processor to support this saved plan. Its request identity and existing edits are "
           "kept.";
  if (category == kUnusable)
    return "The AI reply could not be used. Recover any saved result before explicitly starting a new plan; the "
           "request may have been billed.";
  if (category == kConnection) {
    if (containsAny(lower, {"connection was interrupted"}))
      return "The korvel connection was interrupted. Check the original korvel for a saved result before retrying.";
    if (containsAny(lower, {"stays on its original device", "stays on the original device", "original korvel"}))
      return "This step stays on its original korvel. Reconnect there and check its saved result before starting "
             "another paid request.";
    return "The korvel connection was interrupted. Check the original korvel for a saved result before retrying.";
  }
  if (category.starts_with(kHttpPrefix))
    return "The AI service returned HTTP " + category.substr(kHttpPrefix.size()) +
           ". Check its service/access status and any saved result before explicitly retrying.";
  return "This step did not finish. Open the slideshow to check saved results before retrying.";
}

}  // namespace korvel
