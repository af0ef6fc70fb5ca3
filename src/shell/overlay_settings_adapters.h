#pragma once
// What the Text & Arrows rows need from the shell: the account session read from CloudSession and
// their error toast over the process's toast.

#include "overlay_tasks/overlay_setting_tiles.h"

#include <memory>

namespace korvel {

class CloudSession;

// Token present, account id and cloud configuration, as the model row sees them.
OverlayModelSession overlayModelSessionOf(const CloudSession& session);

// The rows' error toast: the error style, the message, its detail, the full text and its seconds.
std::shared_ptr<OverlaySettingsToastPort> overlaySettingsToastPort();

// The two rows over the account's current model setting, the process's session and toast.
std::unique_ptr<OverlayModelSettingTile> makeOverlayModelSettingTile();
std::unique_ptr<OverlayEngineSettingTile> makeOverlayEngineSettingTile();

}  // namespace korvel
