#pragma once
// The import-photos request and the project it creates, one copy for both sides of the exchange:
// the client checks a request with it before sending, the library that stores the project checks
// it again on receipt and builds the project. Pure, and built on base alone so that any layer can
// link it.

#include "base/json.h"

#include <functional>
#include <string>

namespace korvel {

namespace photo_import_text {
inline constexpr const char* kInvalid = "Invalid photo import.";
inline constexpr const char* kDetails = "Invalid photo import details.";
inline constexpr const char* kPhotoCount = "Choose 1–20 photos for this slideshow.";
inline constexpr const char* kBatch = "Invalid batch setting.";
inline constexpr const char* kPhotos = "Choose valid, different photos with short titles.";
}  // namespace photo_import_text

inline constexpr const char* kOwnPhotoPrompt =
    "Your own photo. Use the selected product and variant as context for text and arrows.";
inline constexpr std::size_t kMaxImportPhotos = 20;
inline constexpr std::size_t kImportReferences = 5;

// The clean request: `batch_mode` true first when the body says true, then deep copies of the
// seven request keys; ApiException (no status) with the first rule the body breaks.
Json validatePhotoImport(const Json& body);

// The project of a clean request; calls `newId` once per photo in slide order. Checks nothing.
Json ownPhotoProject(const Json& import, const Json& product, const Json& variant, const Json& projectHome,
                     const std::function<std::string()>& newId, double created);

}  // namespace korvel
