/*
 * Picks the preview by trying sources in a fixed order: a current draft, a display image that
 * differs from the photo, then the saved overlay's layers, with the plain photo as fallback. A
 * current draft ends the search even when it has no layers.
 */
#include "overlay/model/saved_photo_preview.h"

#include "base/format_exception.h"
#include "overlay/model/photo_callout.h"
#include "overlay/model/slide_overlay.h"

namespace korvel {

SavedPreviewChoice savedPreviewChoice(const Json& slide) {
  const std::string asset = text(slide, "asset");
  // A current draft is read (and its callouts checked) without copying the record.
  if (currentOverlayDraftCallouts(slide)) {
    const Json& layers = field(field(slide, "overlay_draft"), "layers");
    if (layers.is_array() && !layers.empty()) return {SavedPreviewKind::callouts, asset, layers};
    return {SavedPreviewKind::plain, asset, Json::array()};
  }
  const std::string display = displayAsset(slide).value_or(asset);
  if (display != asset) return {SavedPreviewKind::rendered, display, Json::array()};

  const Json& overlay = field(slide, "overlay");
  if (overlay.is_object() && !asset.empty() && text(overlay, "source_asset") == asset) {
    const Json& layers = field(overlay, "layers");
    if (layers.is_array() && !layers.empty()) {
      // The parse only tests whether the layers can be read, blank texts allowed; the original
      // JSON is what gets returned.
      try {
        (void)parseCallouts(layers, true);
        return {SavedPreviewKind::callouts, asset, layers};
      } catch (const FormatException&) {
        // Unreadable layers show the plain photo.
      }
    }
  }
  return {SavedPreviewKind::plain, asset, Json::array()};
}

}  // namespace korvel
