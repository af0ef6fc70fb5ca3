/*
 * Validates a slide's saved overlay and draft, picks the callouts and image to show, and fills in
 * callout ids. A draft is tied to the photo by `source_asset` and to the saved overlay by
 * `base_revision`, so changing either stops it being current without touching the record. A live
 * preview tries the draft first and then falls back to saved callouts that today's layout would
 * move or resize. The two validators throw on a malformed record, while the readers turn a
 * FormatException from the callout parser into "nothing to show". All state lives in the slide
 * passed in.
 */
#include "overlay/model/slide_overlay.h"

#include "base/canonical_json.h"
#include "base/clock.h"
#include "base/format_exception.h"
#include "base/json_values.h"
#include "overlay/model/callout_layout.h"
#include "base/text_units.h"

#include <QRandomGenerator>

#include <cmath>
#include <cstdint>
#include <unordered_set>

namespace korvel {

namespace {

// Parsed text holds every non-negative integer as unsigned, so a parsed 0 must be compared too.
bool integerAtLeast(const Json& value, std::int64_t minimum) {
  // A minimum of 0 or less is answered before the cast, because a negative one such as -1 would
  // turn into a huge unsigned number and refuse every value.
  if (value.is_number_unsigned())
    return minimum <= 0 || value.get<std::uint64_t>() >= static_cast<std::uint64_t>(minimum);
  return value.is_number_integer() && value.get<std::int64_t>() >= minimum;
}

bool isVersionOne(const Json& value) { return value.is_number_integer() && value.get<std::int64_t>() == 1; }

bool optionalPath(const Json& map, std::string_view key) {
  const Json& value = field(map, key);
  return value.is_null() || value.is_string();
}

// The saved revision a draft must be based on: 0 without an overlay or revision.
Json savedRevision(const Json& slide) {
  // The 0 lets a draft begun before the first save, with `base_revision` 0, compare equal.
  const Json& revision = field(field(slide, "overlay"), "revision");
  return revision.is_null() ? Json(0) : revision;
}

bool overlayBelongsToPhoto(const Json& slide, const Json& overlay) {
  return overlay.is_object() && korvelValuesEqual(field(overlay, "source_asset"), field(slide, "asset"));
}

}  // namespace

// The checks run from version to paths, so a record with several faults reports the first. Unlike
// a draft, a saved overlay may not hold a callout with empty text.
void validateSavedOverlay(const Json& overlay) {
  if (overlay.is_null()) return;
  if (!overlay.is_object() || !isVersionOne(field(overlay, "version")))
    throw FormatException("Invalid saved text overlay.");
  if (!integerAtLeast(field(overlay, "revision"), 0) || !field(overlay, "request_id").is_string())
    throw FormatException("Invalid text overlay revision.");
  // Called only for its exception; the parsed callouts are dropped.
  parseCallouts(field(overlay, "layers"), /*allowEmptyText=*/false);
  if (!optionalPath(overlay, "source_asset") || !optionalPath(overlay, "rendered_asset"))
    throw FormatException("Invalid text preview path.");
}

namespace {

// The draft's fields apart from its layers.
bool draftFieldsValid(const Json& draft) {
  // A draft's own revision starts at 1, but its base may be 0, which stands for no saved overlay.
  return draft.is_object() && isVersionOne(field(draft, "version")) && integerAtLeast(field(draft, "revision"), 1) &&
         integerAtLeast(field(draft, "base_revision"), 0) && field(draft, "source_asset").is_string() &&
         field(draft, "request_id").is_string();
}

}  // namespace

void validateOverlayDraft(const Json& draft) {
  if (draft.is_null()) return;
  if (!draftFieldsValid(draft)) throw FormatException("Invalid saved text draft.");
  parseCallouts(field(draft, "layers"), /*allowEmptyText=*/true);
}

std::optional<std::vector<PhotoCallout>> currentOverlayDraftCallouts(const Json& slide) {
  const Json& draft = field(slide, "overlay_draft");
  if (!draft.is_object() || !korvelValuesEqual(field(draft, "source_asset"), field(slide, "asset"))) return std::nullopt;
  // Saving moves the overlay on and so retires older drafts: one based on revision 2 is no longer
  // current once the saved revision is 3.
  if (!korvelValuesEqual(field(draft, "base_revision"), savedRevision(slide))) return std::nullopt;
  if (!draftFieldsValid(draft)) return std::nullopt;
  // Layers that cannot be parsed count as no draft, so showing a slide does not fail on them.
  try {
    return parseCallouts(field(draft, "layers"), /*allowEmptyText=*/true);
  } catch (const FormatException&) {
    return std::nullopt;
  }
}

Json currentOverlayDraft(const Json& slide) {
  if (!currentOverlayDraftCallouts(slide)) return nullptr;
  return cloneKorvelValue(field(slide, "overlay_draft"));
}

std::optional<std::vector<PhotoCallout>> savedCalloutsNeedingSafeZoneUpdate(const Json& slide) {
  const Json& overlay = field(slide, "overlay");
  if (!overlayBelongsToPhoto(slide, overlay) || !field(overlay, "rendered_asset").is_string()) return std::nullopt;
  std::vector<PhotoCallout> callouts;
  try {
    // Empty captions are accepted here because the loop skips them: they have no text to measure.
    callouts = parseCallouts(field(overlay, "layers"), /*allowEmptyText=*/true);
  } catch (const FormatException&) {
    return std::nullopt;
  }
  const QSizeF frame = kPortraitFrame;
  for (const PhotoCallout& callout : callouts) {
    if (trimText(callout.text()).empty()) continue;
    const CalloutLayout layout = calloutLayout(callout, frame);
    // Saved positions are fractions of the frame, so they are scaled to pixels before the
    // comparison. On a frame 1080 wide, a saved x of 0.5 is 540; a layout centre at 541 has moved
    // by 1 and makes the image stale.
    const QPointF saved(callout.x() * frame.width(), callout.y() * frame.height());
    const double moved = std::hypot(layout.center.x() - saved.x(), layout.center.y() - saved.y());
    const double resized = std::abs(layout.fontSize - callout.size() * kReferenceCanvasWidth);
    // Half a pixel of tolerance keeps rounding from marking an image stale. One changed caption
    // returns the whole list, since the rendered image holds them all.
    if (moved > 0.5 || resized > 0.5) return callouts;
  }
  return std::nullopt;
}

std::optional<std::vector<PhotoCallout>> currentPreviewCallouts(const Json& slide) {
  const Json draft = currentOverlayDraft(slide);
  // These layers already passed the same parse inside currentOverlayDraft, with empty text allowed
  // there too.
  if (draft.is_object()) return parseCallouts(field(draft, "layers"), /*allowEmptyText=*/true);
  return savedCalloutsNeedingSafeZoneUpdate(slide);
}

std::optional<std::string> displayAsset(const Json& slide, bool originals) {
  const Json& overlay = field(slide, "overlay");
  if (!originals && overlayBelongsToPhoto(slide, overlay) && field(overlay, "layers").is_array() &&
      !field(overlay, "layers").empty() && field(overlay, "rendered_asset").is_string()) {
    return field(overlay, "rendered_asset").get<std::string>();
  }
  return optionalText(slide, "asset");
}

Json overlayDraftInput(const Json& slide, Json layers) {
  const Json& revision = field(field(slide, "overlay"), "revision");
  const Json& draftRevision = field(field(slide, "overlay_draft"), "revision");
  Json input = Json::object();
  input["slide_id"] = cloneKorvelValue(field(slide, "id"));
  input["source_asset"] = cloneKorvelValue(field(slide, "asset"));
  // Both expected revisions are read from the slide as it is now, with 0 for a missing record, so
  // build the input from the same slide the layers were edited on.
  input["expected_revision"] = revision.is_null() ? Json(0) : cloneKorvelValue(revision);
  input["expected_draft_revision"] = draftRevision.is_null() ? Json(0) : cloneKorvelValue(draftRevision);
  input["layers"] = std::move(layers);
  return input;
}

void identifyEditedCallouts(std::vector<PhotoCallout>& callouts) {
  std::unordered_set<std::string> used;
  // Existing ids are gathered in a pass of their own, so a new id cannot repeat one that stands
  // later in the list.
  for (const PhotoCallout& callout : callouts)
    if (callout.calloutId()) used.insert(*callout.calloutId());
  static constexpr char kHex[] = "0123456789abcdef";
  for (PhotoCallout& callout : callouts) {
    if (callout.calloutId()) continue;
    std::string id;
    do {
      id.clear();
      for (int i = 0; i < 24; ++i) {
        const auto byte = QRandomGenerator::system()->bounded(256u);
        // The high half of the byte comes first: 167 is 0xA7 and adds "a7". 24 bytes make the 48
        // digits.
        id += kHex[byte >> 4];
        id += kHex[byte & 0xF];
      }
    } while (used.count(id));
    used.insert(id);
    callout.setCalloutId(id);
  }
}

Json savedCalloutLayers(const std::vector<PhotoCallout>& callouts, const std::string& requestId,
                        const std::string& slideId) {
  std::unordered_set<std::string> used;
  for (const PhotoCallout& callout : callouts)
    if (callout.calloutId()) used.insert(*callout.calloutId());
  Json layers = Json::array();
  for (std::size_t i = 0; i < callouts.size(); ++i) {
    if (callouts[i].calloutId()) {
      layers.push_back(callouts[i].toJson());
      continue;
    }
    std::string id;
    for (std::int64_t attempt = 0;; ++attempt) {
      // The id depends only on the request, slide, position and attempt, so no random or clock
      // value may enter here. The attempt rises above 0 only when the hash is already taken in
      // this list, and then changes the hash input.
      id = sha256Hex(writeJson(Json::array({requestId, slideId, std::int64_t(i), attempt})));
      if (!used.count(id)) break;
    }
    used.insert(id);
    // The id goes on a copy; the caller's callouts stay without one.
    PhotoCallout identified = callouts[i];
    identified.setCalloutId(id);
    layers.push_back(identified.toJson());
  }
  return layers;
}

std::string newDraftRequestId() {
  // The upper bound is exclusive. The random part tells apart ids made within the same
  // microsecond.
  const auto random = QRandomGenerator::system()->bounded(1'073'741'824u);
  return "draft-" + std::to_string(appClock().epochMicros()) + "-" + std::to_string(random);
}

}  // namespace korvel
