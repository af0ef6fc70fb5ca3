#pragma once
// Saved Text & Arrows tasks: the one record that the task POST writes, the background runner reads and
// the envelope answers from. Its keys, in the order the POST writes them, the compact snapshot a
// finished task keeps, and the texts of the protocol.

#include "base/json.h"

#include <array>
#include <cstddef>

namespace korvel {

namespace layout_task_key {
inline constexpr const char* kRequestId = "request_id";
inline constexpr const char* kAiProvider = "ai_provider";
inline constexpr const char* kOverlayModel = "overlay_model";
inline constexpr const char* kEngineVersion = "overlay_engine_version";
inline constexpr const char* kPlacementVersion = "placement_version";
inline constexpr const char* kPlacementAlgorithm = "placement_algorithm";
inline constexpr const char* kFeatureMapVersion = "feature_map_version";
inline constexpr const char* kProjectId = "project_id";
inline constexpr const char* kSlideIds = "slide_ids";
inline constexpr const char* kSourceAssets = "source_assets";
inline constexpr const char* kSourceDigests = "source_digests";
inline constexpr const char* kStatus = "status";
inline constexpr const char* kDetail = "detail";
inline constexpr const char* kSnapshot = "snapshot";
inline constexpr const char* kBaselineRevisions = "baseline_revisions";
}  // namespace layout_task_key

// The task's keys an envelope copies, in the envelope's order.
inline constexpr std::array<const char*, 13> kLayoutEnvelopeKeys = {
    layout_task_key::kRequestId,          layout_task_key::kProjectId,        layout_task_key::kStatus,
    layout_task_key::kSlideIds,           layout_task_key::kSourceAssets,     layout_task_key::kSourceDigests,
    layout_task_key::kPlacementVersion,   layout_task_key::kPlacementAlgorithm, layout_task_key::kEngineVersion,
    layout_task_key::kOverlayModel,       layout_task_key::kFeatureMapVersion, layout_task_key::kBaselineRevisions,
    layout_task_key::kDetail,
};

inline constexpr std::size_t kLayoutTaskListLimit = 100;
inline constexpr std::size_t kLayoutTasksAtOnce = 2;
inline constexpr std::size_t kLayoutTaskPhotoLimit = 20;
inline constexpr const char* kLayoutExecutionTarget = "Mac korvel";

namespace layout_task_text {
inline constexpr const char* kInvalidId = "Invalid text-plan task ID.";
inline constexpr const char* kNotFound = "Text task not found (404).";
inline constexpr const char* kChoosePhotos = "Choose distinct finished photos for the text plan.";
inline constexpr const char* kApprovePhotos = "Review and approve this slideshow’s photos before planning text.";
inline constexpr const char* kConfigureKey =
    "Configure the selected Text & Arrows provider key. No AI request was made.";
inline constexpr const char* kInProgress =
    "This slideshow already has a saved text task in progress. Recover its existing request.";
inline constexpr const char* kDifferentTask =
    "This text task belongs to different photos or another project. No new AI request was made.";
inline constexpr const char* kUnsupportedVersion = "Unsupported saved text placement version. No AI request was made.";
inline constexpr const char* kUnsupportedAlgorithm =
    "Unsupported saved text placement algorithm. No AI request was made.";
inline constexpr const char* kUncertain =
    "The device did not confirm this saved text-plan result. It may have been billed. Existing drafts are kept. ";
inline constexpr const char* kQueuedAgain =
    "This saved text plan is queued on the device. Open the app to resume; no AI request was sent.";
// The suggest route's own batch check.
inline constexpr const char* kApproveBeforeSuggest =
    "Review and approve this slideshow’s photos before planning on-screen text.";
}  // namespace layout_task_text

// {id, slides: [{id, asset, status "complete"}]} for the task's slide ids in order; reads only
// `project_id`, `slide_ids` and `source_assets`.
Json compactLayoutSnapshot(const Json& task);

// The plan request a task's run sends: `request_id`, `slide_ids`, `placement_version` (absent: 1) and
// the model, engine and algorithm when the task has them.
Json layoutTaskPlan(const Json& task);

// The envelope's copied fields and its two fixed ones, without `result`; `status` reads "completed"
// when the request recorded under the task's id is complete. `requests` is the library's section.
Json layoutEnvelopeFields(const Json& task, const Json& requests);

// The task's request id has a complete request record while the task itself is not "completed".
bool layoutFinishedElsewhere(const Json& task, const Json& requests);

}  // namespace korvel
