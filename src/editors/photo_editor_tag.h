#pragma once
// The tag that pairs a photo shown on a review screen with the same photo in the editor, so
// that the photo flies between them. A new asset of the same slide gives a new tag.

#include "base/json.h"

#include <string>

namespace korvel {

struct PhotoEditorTag {
  std::string kind;  // "review-photo-editor"
  std::string projectId;
  std::string slideId;
  std::string asset;

  bool operator==(const PhotoEditorTag&) const = default;
  // One text for the whole tag, for registries keyed by text.
  std::string key() const;
};

// The tag of `slide` (its "id" and "asset") in the project.
PhotoEditorTag reviewPhotoEditorTag(const std::string& projectId, const Json& slide);

}  // namespace korvel
