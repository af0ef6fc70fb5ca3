#pragma once
// The progress of a batch project, derived each time from its record: its phase, whether its
// photos are ready and approved, how many carry text drafts, and the label of the next step.
// Pure functions over copies; nothing here changes a project.

#include "base/json.h"

#include <string>

namespace korvel {

struct BatchPhase {
  std::string key;  // "paused", "attention", "queued", "generating", "draft", "review", "text", "text_review"
  std::string label;
  std::string detail;
};

BatchPhase batchPhase(const Json& project);
// At least one slide, and every slide "complete" with a non-empty asset.
bool batchPhotosReady(const Json& project);
// [[slide id, asset or ""], ...] in slide order: what an approval records in `batch_review`.
Json batchPhotoStamp(const Json& project);
bool batchPhotosApproved(const Json& project);
// Slides whose current layer record holds a callout with text or an arrow.
int savedTextDraftCount(const Json& project);
std::string batchReviewActionLabel(const Json& project);
// The compact photo-first layout of the batch screens (the shipped macOS design).
bool usesPhotoFirstBatch();

}  // namespace korvel
