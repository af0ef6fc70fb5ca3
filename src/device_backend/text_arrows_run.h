#pragma once
// The Text & Arrows request run of the device (MobileKorvel::suggestPhotoCallouts): its fixed texts
// and the pieces of it that other code and tests reach.

#include "base/json.h"
#include "base/task.h"

#include <QByteArray>

#include <string>

namespace korvel {

namespace text_arrows_text {
inline constexpr const char* kUnsupportedPlacement = "Unsupported text placement algorithm. No AI request was made.";
inline constexpr const char* kChoosePhotos = "Choose between 1 and 20 different finished photos.";
inline constexpr const char* kUnfinishedPhotos =
    "Some selected photos are not finished. Refresh the project and try again.";
inline constexpr const char* kPhotosChanged = "Photos changed while planning. Existing drafts were kept.";
inline constexpr const char* kExampleMissing = "A Text & Arrows style example is missing from the application.";
}  // namespace text_arrows_text

// The instructions of landmark runs (Text & Arrows V3 and V4): seven paragraphs, one blank line apart.
std::string landmarkInstructions();

// One image part of the request: the JPEG as a Base64 data URL with the `media_resolution` that the
// overlay rules' `vision_upload` gives its kind ("target", "guide", "reference" or "example").
Task<Json> imageBlock(Json upload, QByteArray jpeg, std::string kind);

}  // namespace korvel
