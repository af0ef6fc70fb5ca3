#pragma once
// Building the post text of an export from a project and the exported slides.

#include "base/json.h"
#include "library/export_copy.h"

#include <optional>
#include <string>
#include <vector>

namespace korvel {

// The title and description of the project's caption and, with overlays, the callout texts of the
// exported photos as one paragraph. Fails as `exportSlides` does for a bad choice of ids (none: every
// exportable slide); a damaged overlay only adds no text.
ExportCopy buildExportCopy(const Json& project, const std::optional<std::vector<std::string>>& slideIds,
                           bool includeOverlays = true);

}  // namespace korvel
