#pragma once
// The scene table compiled into the application: every fixed text of the image prompt, one light
// profile and seven setting zones per scene (in the order saved drafts index), the default and
// scene-specific shot beats, the beat order for a number of photos and the product adaptations.

#include "base/json.h"

namespace korvel {

inline constexpr const char* kPhoneSceneSpecVersion = "scene-hands-value-v1";

// One immutable map: `version`; the texts `layout`, `inventory`, `light`, `finish`, `capture`,
// `diversity`, `final`, `repair`, `useful_detail`, `hands_allowed`, `hands_none`,
// `cap_detail_composition`, `callout_composition_v2`, `detail_composition_v2` and the map
// `framing`; `profiles`; `beats`, `hands_free_beats`, `scene_beats`, `hands_free_scene_beats`;
// `sequence_slots`, `scene_sequence_slots`; `adaptations` ({keywords, unit, use}) and
// `default_adaptation`.
const Json& phoneSceneSpec();

}  // namespace korvel
