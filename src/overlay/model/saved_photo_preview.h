#pragma once
// Which image and which callouts the review shows for a saved slide: the rendered overlay image,
// the photo with the current draft's or the saved overlay's callouts, or the plain photo.

#include "base/json.h"

#include <string>

namespace korvel {

enum class SavedPreviewKind {
  rendered,  // the overlay's rendered image, through the display-image view
  callouts,  // the photo with callouts painted over it
  plain,     // the photo alone, through the display-image view
};

struct SavedPreviewChoice {
  SavedPreviewKind kind = SavedPreviewKind::plain;
  std::string path;   // the image to show; empty when the slide has no photo
  Json layers = Json::array();  // the callouts' `layers` list (callouts only)
};

// Never fails on malformed layers: they give the plain photo.
SavedPreviewChoice savedPreviewChoice(const Json& slide);

}  // namespace korvel
