#pragma once
// The image prompt of one slide, built only from the project, the slide, its planned shot, the
// bundle context and the scene table. Pure: each builder reads its arguments and changes nothing.
// JSON inside the prompt is compact and keeps insertion order, so equal inputs give equal prompts.

#include "base/json.h"
#include "device_backend/scene_spec.h"

#include <cstddef>
#include <string>

namespace korvel {

// 0-based position of the first slide with the slide's id; 0 when there is none.
std::size_t frameIndex(const Json& project, const Json& slide);
// The planned shots of the project's slides, in slide order; slides without one are skipped.
Json orderedShots(const Json& project);
// {frame, story, setting_zone, sequence} from the planned shot, or from the scene table's beats
// (with the product adaptation) when the slide has none.
Json storyPlan(const Json& project, const Json& slide, const Json& spec = phoneSceneSpec());
// The camera plan of the frame; `offset` is added to every image number it prints.
std::string shotCameraBrief(const Json& project, const Json& slide, int offset, const Json& spec = phoneSceneSpec());
// The scene's profile without its zones: {source, environment, bounce}.
Json lightingBrief(const Json& project, const Json& spec = phoneSceneSpec());
bool handsAllowed(const Json& project, const Json& slide);
std::string handsBrief(const Json& project, const Json& slide, const Json& spec = phoneSceneSpec());
// The descriptive context of the shot as JSON text.
std::string sceneData(const Json& project, const Json& slide);
std::string composition(const Json& project, const Json& slide, const Json& spec = phoneSceneSpec());
// The whole prompt; `correction` is null for a new photo, else {kind, notes}: "lighting" is the
// lighting edit, any other kind a proportion repair.
std::string phonePrompt(const Json& project, const Json& slide, const Json& correction,
                        const Json& spec = phoneSceneSpec());

}  // namespace korvel
