#pragma once
// The one road from the batch review to Text & Arrows: it re-reads the project from its processor,
// proves that the library, the project, its batch mode and its approval stamp are still the ones the
// user approved, and only then starts, replaces or recovers the plan through the task service.
// Every refusal comes before any request that creates work.

#include "base/json.h"
#include "base/task.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <string>

namespace korvel {

class KorvelApi;
class OverlayTasks;

namespace batch_review_texts {
inline constexpr const char* kApproveFirst = "Review and approve these photos before adding text.";
inline constexpr const char* kChanged =
    "The library or photos changed. Review them again before adding text. No new AI request was made.";
inline constexpr const char* kOtherPhotos =
    "The saved text request uses different photos. Open this slideshow to review its saved selection. No new AI "
    "request was made.";
inline constexpr const char* kNoSavedRequest =
    "There is no saved text request for these photos. Review the slideshow before starting a new plan.";
}  // namespace batch_review_texts

// Fails with an `ApiException`; failures of the read, the recovery and the start pass through.
Task<> planBatchReviewText(std::shared_ptr<KorvelApi> api, QPointer<OverlayTasks> tasks, Json project,
                           std::optional<std::string> placementNotes, bool recoverOnly, bool replace);

}  // namespace korvel
