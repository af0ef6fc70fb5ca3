#include "creation/photo_ideas.h"

#include "device_backend/scene_spec.h"

namespace korvel {

Json additionalPhotoIdeas(const std::optional<std::string>& sceneLabel, bool allowHands) {
  const Json& scenes = phoneSceneSpec();
  const Json& general = arr(field(scenes, allowHands ? "beats" : "hands_free_beats"));
  const Json* beats = &general;
  if (sceneLabel) {
    const Json& own = field(field(scenes, allowHands ? "scene_beats" : "hands_free_scene_beats"), *sceneLabel);
    if (own.is_array() && !own.empty()) beats = &own;
  }
  Json ideas = Json::array();
  for (std::size_t position : {3u, 2u, 6u}) {
    const Json& beat = position < beats->size() ? (*beats)[position]
                       : position < general.size() ? general[position]
                                                   : Json();
    ideas.push_back(Json{{"title", text(beat, "title")},
                         {"prompt", "Add a fresh view of the same selected product: " + text(beat, "prompt") +
                                        " Adapt to the verified product references and avoid repeating the existing "
                                        "shots."}});
  }
  return ideas;
}

}  // namespace korvel
