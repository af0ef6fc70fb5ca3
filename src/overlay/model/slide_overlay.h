#pragma once
// A slide's two callout records: the saved `overlay` that exports show, and the editable
// `overlay_draft`. Decides whether a draft is current for the slide's photo, which image to
// show, which callouts to preview, and how callouts get their stable identities.

#include "base/json.h"
#include "overlay/model/photo_callout.h"

#include <optional>
#include <string>
#include <vector>

namespace korvel {

// Null or a valid record passes; anything else throws FormatException with the record's sentence
// ("Invalid saved text overlay.", "Invalid text overlay revision.", "Invalid text preview path.",
// "Invalid saved text draft.", or the callout parser's own).
void validateSavedOverlay(const Json& overlay);
void validateOverlayDraft(const Json& draft);

// A copy of the slide's draft when it was made on the current photo against the saved revision
// and is well formed; null otherwise.
Json currentOverlayDraft(const Json& slide);
// The callouts of that draft, parsed once, without copying the record; nullopt where there is none.
std::optional<std::vector<PhotoCallout>> currentOverlayDraftCallouts(const Json& slide);

// The saved callouts when the overlay belongs to the current photo, has a rendered image, and
// some caption no longer sits where today's placement rules put it (the image is stale and the
// callouts must be shown live); nullopt otherwise.
std::optional<std::vector<PhotoCallout>> savedCalloutsNeedingSafeZoneUpdate(const Json& slide);

// The callouts shown live over the slide's photo: the current draft's, else the stale saved ones.
std::optional<std::vector<PhotoCallout>> currentPreviewCallouts(const Json& slide);

// The image to show for a slide: the rendered overlay when it belongs to the current photo and
// has callouts (unless `originals`), else the photo; nullopt when the slide has no photo.
std::optional<std::string> displayAsset(const Json& slide, bool originals = false);

// One entry of a draft write for `slide` with these callout maps.
Json overlayDraftInput(const Json& slide, Json layers);

// Gives each callout without an id a new 48-hex identity, distinct from every id in the list.
void identifyEditedCallouts(std::vector<PhotoCallout>& callouts);

// The layer maps with every missing `callout_id` derived from the save request, so that every
// device computes the same ids for one save.
Json savedCalloutLayers(const std::vector<PhotoCallout>& callouts, const std::string& requestId,
                        const std::string& slideId);

// "draft-<microseconds since the epoch>-<secure random 0..2^30-1>".
std::string newDraftRequestId();

}  // namespace korvel
