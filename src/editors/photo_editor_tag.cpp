#include "editors/photo_editor_tag.h"

namespace korvel {

std::string PhotoEditorTag::key() const {
  // Compact JSON keeps the four fields apart whatever characters they hold.
  return writeJson(Json::array({kind, projectId, slideId, asset}));
}

PhotoEditorTag reviewPhotoEditorTag(const std::string& projectId, const Json& slide) {
  return PhotoEditorTag{"review-photo-editor", projectId, text(slide, "id"), text(slide, "asset")};
}

}  // namespace korvel
