/*
 * Rebuilds the scene settings from a draft's JSON, checking each value before it is used. The
 * order matters: scene, count and the hands setting are settled first, because the shots are
 * checked against the count and, if rejected, generated from all three.
 */
#include "creation/draft_settings.h"

#include "base/json_values.h"
#include "base/text_units.h"
#include "creation/creation_setup.h"
#include "creation/scene_table.h"
#include "device_backend/scene_spec.h"
#include "device_backend/shot_lookups.h"

namespace korvel {

namespace {

bool textWithin(const Json& value, std::size_t limit, bool nonBlank) {
  if (!value.is_string()) return false;
  const auto& s = value.get_ref<const std::string&>();
  if (nonBlank && trimText(s).empty()) return false;
  // The length is that of the untrimmed text in UTF-16 units, so outer spaces count and a
  // character outside the basic plane counts as two.
  return utf16Length(s) <= limit;
}

// The shots when they are exactly `count` usable {title, prompt} maps.
std::optional<Json> usableShots(const Json& shots, int count) {
  // Acceptance is all or nothing: one bad shot, or four shots for a count of five, rejects the
  // whole list. Accepted shots keep only title and prompt.
  if (!shots.is_array() || shots.size() != std::size_t(count)) return std::nullopt;
  Json out = Json::array();
  for (const Json& shot : shots) {
    if (!shot.is_object()) return std::nullopt;
    const Json& title = field(shot, "title");
    const Json& prompt = field(shot, "prompt");
    if (!textWithin(title, kShotTitleLimit, true) || !textWithin(prompt, kShotPromptLimit, true)) return std::nullopt;
    out.push_back(Json{{"title", title}, {"prompt", prompt}});
  }
  return out;
}

}  // namespace

DraftSettings DraftSettings::restore(const Json& decoded) {
  const Json map = decoded.is_object() ? decoded : Json::object();
  DraftSettings d;
  const std::int64_t profiles = std::int64_t(field(phoneSceneSpec(), "profiles").size());
  if (auto scene = strictInteger(field(map, "scene")); scene && *scene >= 0 && *scene < profiles) d.scene = int(*scene);
  // Out-of-range numbers are not clamped: a count of 8 gives the default 5, not 7.
  if (auto count = strictInteger(field(map, "count")); count && *count >= 3 && *count <= 7) d.count = int(*count);
  // Custom text that is too long is cut to the limit, whereas a style that is too long is dropped
  // for the default.
  if (const Json& custom = field(map, "custom"); custom.is_string())
    d.custom = qtext(firstUtf16Units(custom.get_ref<const std::string&>(), kCustomSceneLimit));
  const Json& style = field(map, "style");
  d.style = textWithin(style, kStyleLimit, false) ? qtext(effectivePhotoStyle(style)) : kDefaultPhotoStyle;
  d.allowHands = fieldIsTrue(map, "allow_hands");
  if (auto shots = usableShots(field(map, "shots"), d.count)) {
    d.shots = std::move(*shots);
  } else {
    d.shots = shotIdeas(d.count, utf8(sceneLabel(d.scene)), d.allowHands);
  }
  return d;
}

}  // namespace korvel
