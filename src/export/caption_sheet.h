#pragma once
// Opening the post copy sheet: its bottom-sheet route and the wait for what it closes with.

#include "base/json.h"
#include "base/task.h"
#include "export/export_navigation.h"
#include "views/korvel_action_label.h"

#include <memory>
#include <optional>

namespace korvel {

class CaptionDialog;
class KorvelApi;

inline constexpr const char* kCaptionSheetRouteName = "/title-description";
inline constexpr const char* kCaptionSheetComponent = "CaptionSheet.qml";

// The sheet's route: the common bottom sheet (transparent, "Dismiss", at most 680 wide, not closed
// by a tap outside, scroll-controlled, immersive) named "/title-description". A pop the sheet may
// not take yet is refused and asks its closing questions once.
ExportRouteRequest KorvelCaptionSheetRoute(std::shared_ptr<CaptionDialog> sheet);

// Shows the sheet for `project` and completes, after its closing transition, with the sheet's
// latest project snapshot; none when the sheet could not be shown. `destination` names where the
// generate request's job would run.
Task<std::optional<Json>> showCaptionSheet(ExportNavigator* navigator, std::shared_ptr<KorvelApi> api, Json project,
                                           bool generateIfMissing = false, ActionDestinationResolver destination = {});

}  // namespace korvel
