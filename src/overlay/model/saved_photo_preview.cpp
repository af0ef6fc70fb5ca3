#include "overlay/model/saved_photo_preview.h"

#include "base/format_exception.h"
#include "overlay/model/photo_callout.h"
#include "overlay/model/slide_overlay.h"

namespace korvel {

SavedPreviewChoice savedPreviewChoice(const Json& slide) {
  const std::string asset = text(slide, "asset");
  const Json draft = currentOverlayDraft(slide);
  const std::string display = displayAsset(slide).value_or(asset);

  if (draft.is_null() && display != asset) return {SavedPreviewKind::rendered, display, Json::array()};

  Json layers;
  if (!draft.is_null()) {
    layers = field(draft, "layers");
  } else {
    const Json& overlay = field(slide, "overlay");
    if (overlay.is_object() && text(overlay, "source_asset") == asset && !asset.empty())
      layers = field(overlay, "layers");
  }
  if (layers.is_array() && !layers.empty()) {
    try {
      (void)parseCallouts(layers, true);
      return {SavedPreviewKind::callouts, asset, layers};
    } catch (const FormatException&) {
      // Unreadable layers show the plain photo.
    }
  }
  return {SavedPreviewKind::plain, asset, Json::array()};
}

}  // namespace korvel
