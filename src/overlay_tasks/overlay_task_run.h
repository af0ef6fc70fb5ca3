#pragma once
// One run of a Text & Arrows task: it obtains the text plan through the task's request client,
// decides from the plan how the photos are fitted, visits the photos one at a time on the shared
// fit queue, hands every fit to the judge, and ends with a status and a one-line summary. Every
// failure becomes a task status; only a failure of that handling itself reaches the caller.

#include "base/task.h"
#include "overlay_tasks/overlay_run_state.h"

#include <memory>
#include <string>
#include <utility>

namespace korvel {

class BackgroundCoordinator;
class OverlayFitScheduler;

namespace overlay_run_texts {
inline constexpr const char* kRemoteDetail =
    "You can use other screens. The korvel keeps the AI request running; reopen the app to retrieve saved results.";
inline constexpr const char* kLocalDetail =
    "Processing on this device. You can use other screens; keep the app open and the screen awake until it finishes.";
inline constexpr const char* kInvalidPlan = "Invalid AI layout response.";
inline constexpr const char* kIncompleteLandmarkPlan = "The saved Text & Arrows landmark receipt is incomplete.";
inline constexpr const char* kOtherSlideshow = "A text-plan reply belongs to another slideshow. No drafts were changed.";
inline constexpr const char* kPhotoOrderChanged =
    "The photo order changed during Text & Arrows. Current drafts were kept.";
inline constexpr const char* kFitPausedDetail =
    "Photo fitting paused when the workspace changed. Return to the original library to recover its saved result; "
    "no new AI request was made.";
inline constexpr const char* kPausedStatusNotSaved = "Could not save the paused photo-fitting status.";
inline constexpr const char* kStatusNotSaved = " Recovery status could not be saved; check device storage.";
inline constexpr const char* kNotAppliedTail = " The new plan was not applied to any photo.";
}  // namespace overlay_run_texts

struct OverlayRunHooks {
  // None: the per-photo fit job with the real fitters.
  OverlayPhotoJob fitPhoto;
  // None: judgeAndSaveOverlayFit and writeOverlayRunBatch.
  OverlayFitJudge judge;
  OverlayBatchWrite writeBatch;
  // None: the process's coordinator and the shared fit queue.
  std::shared_ptr<BackgroundCoordinator> leases;
  OverlayFitScheduler* fits = nullptr;
};

Task<> runOverlayTask(std::shared_ptr<OverlayRunHost> host, OverlayRunHooks hooks, std::shared_ptr<OverlayTask> task,
                      bool passive, bool recoverOnly);

// The status and detail a run ends with, from its counters and the task's maps.
std::pair<std::string, std::string> overlayRunSummary(const OverlayRunState& state);

}  // namespace korvel
