/*
 * Collects the post text of an export from the project's caption and the callouts on the chosen
 * slides. Each slide yields at most one overlay, whose callouts are cleaned, closed as sentences
 * and joined in slide order. Caption fields of the wrong type count as empty, and an overlay that
 * cannot be parsed is passed over.
 */
#include "export/export_copy.h"

#include "base/format_exception.h"
#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "base/text_units.h"
#include "overlay/model/export_images.h"
#include "overlay/model/photo_callout.h"
#include "overlay/model/slide_overlay.h"

namespace korvel {

namespace {

// The overlay whose callouts stand on the exported photo: the current draft, else a saved overlay
// made for this very photo (rendered or not: the export paints unrendered callouts itself).
Json onScreenOverlay(const Json& slide) {
  // A draft wins even when a saved overlay also matches the photo, so the latest edits are the
  // ones copied.
  Json draft = currentOverlayDraft(slide);
  if (draft.is_object()) return draft;
  const Json& overlay = field(slide, "overlay");
  if (overlay.is_object() && korvelValuesEqual(field(overlay, "source_asset"), field(slide, "asset"))) return overlay;
  return nullptr;
}

// Line breaks inside a callout become spaces too: "Day 1\n\nRome" gives "Day 1 Rome".
std::string collapsedSpaces(const std::string& text) {
  static const KorvelRegex& spaces = korvelPattern<R"(\s+)">();
  return spaces.replaceAll(std::string_view(text), std::string_view(" "));
}

bool endsSentence(const std::string& text) {
  return text.ends_with(".") || text.ends_with("!") || text.ends_with("?") || text.ends_with("\u2026");
}

std::string captionText(const Json& caption, const char* key) {
  const Json& value = field(caption, key);
  return value.is_string() ? trimText(value.get<std::string>()) : std::string();
}

}  // namespace

ExportCopy buildExportCopy(const Json& project, const std::optional<std::vector<std::string>>& slideIds,
                           bool includeOverlays) {
  // Stays outside the `try` below, so a bad choice of ids reaches the caller.
  const std::vector<Json> slides = exportSlides(field(project, "slides"), slideIds);
  std::vector<std::string> texts;
  if (includeOverlays) {
    for (const Json& slide : slides) {
      const Json overlay = onScreenOverlay(slide);
      if (!overlay.is_object()) continue;
      std::vector<PhotoCallout> callouts;
      try {
        callouts = parseCallouts(field(overlay, "layers"), /*allowEmptyText=*/true);
      } catch (const FormatException&) {
        // Skips this slide's texts only; the slide still counts in `photoCount`.
        continue;
      } catch (const Json::type_error&) {
        continue;
      }
      for (const PhotoCallout& callout : callouts) {
        std::string text = trimText(collapsedSpaces(callout.text()));
        if (text.empty()) continue;
        // Keeps callouts apart once they are joined: "Look up" and "Wow!" become "Look up. Wow!".
        if (!endsSentence(text)) text += ".";
        texts.push_back(std::move(text));
      }
    }
  }
  ExportCopy copy;
  const Json& caption = field(project, "caption");
  if (caption.is_object()) {
    copy.title = captionText(caption, "title");
    copy.description = captionText(caption, "description");
  }
  for (const std::string& text : texts) {
    if (!copy.text.empty()) copy.text += ' ';
    copy.text += text;
  }
  copy.photoCount = int(slides.size());
  return copy;
}

}  // namespace korvel
