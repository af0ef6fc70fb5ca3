// The two account-wide settings that travel between devices beside the projects: the caption
// settings (universal hashtags and presets) and the creator profile.

#include "device_backend/sync_routes.h"

#include "base/api_exception.h"
#include "base/clock.h"
#include "base/json_values.h"
#include "device_backend/caption_rules.h"
#include "device_backend/device_state.h"
#include "device_backend/mobile_korvel.h"

#include <algorithm>

namespace korvel::device_routes {

namespace {

DeviceCreatorProfileSource& profileSeam() {
  static DeviceCreatorProfileSource seam;
  return seam;
}

Json currentSettings(const MobileKorvel& library) {
  const Json& stored = field(library.state, device_section::kCaptionSettings);
  if (stored.is_object()) return cloneKorvelValue(stored);
  return Json{{"custom_tags", Json::array()}, {"updated", 0}};
}

bool hasPresets(const Json& settings) { return !arr(field(settings, "tag_bank")).empty(); }

Task<Json> store(std::shared_ptr<MobileKorvel> library, Json settings) {
  library->state[device_section::kCaptionSettings] = settings;
  Task<> committing = library->persist();
  co_await std::move(committing);
  co_return settings;
}

}  // namespace

void setDeviceCreatorProfile(DeviceCreatorProfileSource source) { profileSeam() = std::move(source); }

Task<Json> captionSettings(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  if (call.method == "GET") co_return currentSettings(*library);
  const bool local = call.method == "PATCH";
  const Json& sentUpdated = field(call.body, "updated");
  // Stored as sent, a text or a real would break the next edit's "+ 1" and the order of settings.
  std::int64_t updated = 0;
  if (!local && !sentUpdated.is_null()) {
    const std::optional<std::int64_t> value = strictInteger(sentUpdated);
    if (!value || *value < 0)
      throw ApiException(sync_text::kCaptionSettings, {.statusCode = 422, .transportFailure = std::nullopt});
    updated = *value;
  }

  Task<Json> normalizingTags = CaptionRules::normalizeTags(cloneKorvelValue(field(call.body, "custom_tags")));
  Json tags = co_await std::move(normalizingTags);
  const bool sentPresets = call.body.contains("tag_bank");
  Json presets;
  if (sentPresets) {
    Task<Json> normalizingPresets = CaptionRules::normalizeTagBank(cloneKorvelValue(call.body["tag_bank"]));
    presets = co_await std::move(normalizingPresets);
  }

  // Read again: the normalisation may have waited, and a write must rest on the value it saw.
  const Json current = currentSettings(*library);
  Json next = Json::object();
  next["custom_tags"] = std::move(tags);
  if (sentPresets)
    next["tag_bank"] = std::move(presets);
  else if (current.contains("tag_bank"))
    next["tag_bank"] = current["tag_bank"];

  const std::int64_t currentUpdated = integer(current, "updated", 0);
  if (local) {
    next["updated"] = std::max(appClock().epochMillis(), currentUpdated + 1);
    Task<Json> storing = store(library, std::move(next));
    co_return co_await std::move(storing);
  }

  next["updated"] = updated;
  if (!sentPresets && hasPresets(current)) {
    // The sender has no presets: these are kept, but kept under the sender's time the merged value
    // would order below the sender's and never travel back. Stamped one later, it does.
    Json asSent = Json{{"custom_tags", next["custom_tags"]}, {"updated", updated}};
    if (CaptionRules::compareSettings(asSent, current) <= 0) co_return current;
    next["updated"] = std::max(updated, currentUpdated) + 1;
    Task<Json> storing = store(library, std::move(next));
    co_return co_await std::move(storing);
  }
  if (CaptionRules::compareSettings(next, current) <= 0) co_return current;
  Task<Json> storing = store(library, std::move(next));
  co_return co_await std::move(storing);
}

Task<Json> creatorProfile(std::shared_ptr<MobileKorvel>, DeviceRouteCall call) {
  const DeviceCreatorProfileSource& source = profileSeam();
  std::shared_ptr<DeviceCreatorProfile> profile = source ? source() : nullptr;
  if (!profile) throw ApiException(device_text::kUnsupported);
  Task<> loading = profile->load();
  co_await std::move(loading);
  if (call.method == "POST") {
    Task<> merging = profile->merge(cloneKorvelValue(call.body));
    co_await std::move(merging);
  } else if (call.method == "GET" && call.queryValue("summary") == "1") {
    co_return profile->summary();
  }
  co_return profile->envelope();
}

}  // namespace korvel::device_routes
