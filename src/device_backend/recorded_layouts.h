#pragma once
// Recorded text-plan requests (MobileKorvel::recordedPhotoCallouts): the texts, and the synchronous first
// half that looks the request id up, checks for another running request of the project and inserts the
// new record with no wait in between.

#include "base/json.h"
#include "base/task.h"

#include <memory>
#include <optional>
#include <string>

namespace korvel {

class MobileKorvel;

namespace recorded_layout_text {
inline constexpr const char* kUnsupportedPlacement = "Unsupported text placement algorithm. No AI request was made.";
inline constexpr const char* kUnsupportedPlacementVersion = "Unsupported text placement version. No AI request was made.";
inline constexpr const char* kChooseRequest = "Choose distinct finished photos and a saved text-plan request.";
inline constexpr const char* kAlreadyProcessing = "A text plan is already processing. Recover its existing request.";
inline constexpr const char* kDifferentPhotos =
    "This text-plan request belongs to different photos. Start a new AI plan explicitly.";
inline constexpr const char* kStillProcessing =
    "This saved text plan is still processing. Recover it again shortly; no new AI request was made.";
inline constexpr const char* kNotConfirmed =
    "The previous text-plan reply was not confirmed. It may have been billed. Recover saved drafts or explicitly start "
    "a new AI plan.";
inline constexpr const char* kReceiptUnavailable =
    "The saved text-plan response is unavailable on this device. Existing drafts are kept. No new AI request was made.";
}  // namespace recorded_layout_text

// What the first half decided: answer from the record (`stored`) or run (`run`, the record inserted).
struct RecordedStart {
  enum class Kind { stored, run } kind = Kind::stored;
  std::string requestId;
  std::string projectId;
  Json plan;
  std::optional<Json> result;  // a record's own `result` map
  std::string digest;          // the record's `result_digest`
};

// Steps 1 to 5 of a recorded request, synchronous: throws the refusals; for a new id records it
// "running" and adds the id to the stored project's work ids.
RecordedStart beginRecordedPhotoCallouts(MobileKorvel& library, const Json& project, Json plan);

// A saved task's plan, answered only from the request recorded under its id: the same project, photos,
// model, engine and placement, and the checked receipt. The slideshow order is the one the record holds,
// so a task over part of the slideshow stays answerable after the slides were reordered or compacted
// away. Never sends anything; without a complete record it refuses with the record's text.
Task<Json> recordedLayoutTaskResult(std::shared_ptr<MobileKorvel> library, Json snapshot, Json plan);

}  // namespace korvel
