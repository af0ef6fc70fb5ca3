#pragma once
// The scene table compiled into the application: the shot beats and the order in which they are
// used for a number of photos. The image prompt texts, scene profiles and scene-specific beats
// join this table with the prompt builder; everything here keeps the table's shape.

#include "base/json.h"

namespace korvel {

inline constexpr const char* kPhoneSceneSpecVersion = "scene-hands-value-v1";

// One immutable map: `version`, `beats`, `hands_free_beats`, `scene_beats`,
// `hands_free_scene_beats`, `sequence_slots` and `scene_sequence_slots`.
const Json& phoneSceneSpec();

}  // namespace korvel
