#pragma once
// Judging one photo's fit in a task run and saving the accepted drafts: whether the fit is
// applied, what it adds to the run's counters and the task's per-photo notes, and the draft
// writes to the project, one per photo or one for the whole slideshow.

#include "base/json.h"
#include "base/task.h"
#include "overlay/model/callout_fit.h"
#include "overlay/model/photo_callout.h"
#include "overlay_tasks/overlay_run_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

inline constexpr const char* kCheckPairsNote = "Review the arrow attachment and safe areas.";

// The opening slide's paired product name when no callout with an arrow carries it (texts
// trimmed), else none. Plan values of the wrong kind give none.
std::optional<std::string> missingPlannedCoverTitle(const Json& plan, const std::string& slideId,
                                                    const std::vector<PhotoCallout>& callouts);

struct OverlayFitVerdict {
  bool applied = false;
  bool keepExisting = false;
  bool clean = false;
  std::int64_t review = 0;     // 0 or 1
  std::int64_t keptEdits = 0;  // 0 or 1
  // Set only when a fit exists: the task's three per-photo entries (none removes the entry).
  bool fitted = false;
  std::optional<std::string> reviewNote;
  std::int64_t missingArrows = 0;
  std::optional<CalloutFitDiagnostics> diagnostics;
  // The callouts the draft is made of.
  std::vector<PhotoCallout> judged;
};

// Touches no network and no task: the run writes the verdict.
OverlayFitVerdict judgeOverlayFit(const OverlayRunState& state, const std::string& slideId, const Json& slide,
                                  const std::optional<AiCalloutFit>& fit);

// The draft entry of an applied photo.
Json overlayRunDraftEntry(const OverlayRunState& state, const Json& slide, const std::vector<PhotoCallout>& callouts);

// The run's judge and batch write.
Task<> judgeAndSaveOverlayFit(std::shared_ptr<OverlayRunState> state, OverlayPhotoVisit photo,
                              std::optional<AiCalloutFit> fit);
Task<> writeOverlayRunBatch(std::shared_ptr<OverlayRunState> state);

}  // namespace korvel
