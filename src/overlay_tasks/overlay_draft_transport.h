#pragma once
// The draft writer's transport over the Korvel API client.

#include "overlay/model/overlay_draft_writer.h"

#include <memory>

namespace korvel {

class KorvelApi;

// Drafts posted through a Korvel API client, which the writer keeps alive.
OverlayDraftTransport overlayDraftTransport(std::shared_ptr<KorvelApi> api);

}  // namespace korvel
