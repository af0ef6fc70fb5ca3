/*
 * Builds the guidance for a new planning round from what earlier rounds left on the slides: drawn
 * arrows, feature maps and drafts. overlayTargetRequests walks the planned slides, and
 * visitUndrafted or visitDrafted sorts what it finds into the lists of one shared Walk. After the
 * walk, attachContactConflicts adds to the incomplete entries what blocked their contacts, and
 * each list that is not empty goes out with its instruction. The first and last slides can also
 * get a request of their own. Saved feature maps are reached through savedMap, which rejects a map
 * made from another image.
 */
#include "overlay/planning/overlay_target_requests.h"

#include "base/json_values.h"
#include "base/text_units.h"
#include "overlay/planning/feature_checks.h"
#include "overlay/planning/feature_checks_internal.h"

#include <QString>

#include <cmath>
#include <utility>
#include <vector>

namespace korvel::planning {

namespace {

// Applies to drafted slides, the cover sides and the contact conflicts. visitUndrafted counts over
// all features instead.
constexpr std::size_t kFeaturesRead = 4;
constexpr std::size_t kGuardsRead = 32;
constexpr std::size_t kPointersPerSlide = 2;
constexpr std::size_t kPointerCaptionUnits = 100;
// Thickness of the strip examined along each edge of an owner's box, as a fraction of the photo
// like the box itself.
constexpr double kStrip = 0.003;
// Smallest owner side, and smallest clear stretch along an edge, worth reporting, in the same
// fractions.
constexpr double kMinimumSide = 0.02;

// The unit and the order named here must match the control and tip arrays that visitDrafted writes
// with thousandths.
constexpr const char* kPointerInstruction =
    "Check each previous pointer on this original photo. Coordinates are x,y in thousandths from the top left. Trace "
    "from control toward tip. If it points past a feature, at scenery, or at another claim, choose a new clearly "
    "visible detail and a reachable contact. A catalog fact alone cannot identify a point. A printed claim needs its "
    "own visible words or symbol. Treat earlier pointers as observations, never as target coordinates.";
constexpr const char* kObservationInstruction =
    "These photos had earlier candidate contacts but no saved overlay or draft. The count describes observations only; "
    "check each photo for clear, independent targets and approach corridors.";
constexpr const char* kReplanInstruction =
    "Re-examine the original of each incomplete photo. Offer four independently grounded choices when supported, with "
    "distinct product facts and reachable contacts on visible material. Recheck important_regions against visible "
    "pixels: protect actual print and decoration; map only the exposed rim of a bowl, tray or drawer that occludes a "
    "product. Never enclose visible food or pack material with the rim. Recheck each contact against those regions and "
    "the safe frame. Verify the actual number or words for printed claims. Keep the final shopping callout separate.";
constexpr const char* kOwnerInstruction =
    "Map each visible sold unit separately. Give it a unique owner_id and bind every feature to the same photographed "
    "unit. Optional alternate_product_contact must identify a separately observed clear edge of this unit with the "
    "exact selected variant fact_id and caption. Use null if uncertain. Two arrows to different sides of one container "
    "do not identify two different details. For each photo first locate two different visible landmarks before "
    "choosing captions. Supply a readable flavor name, product line, count, actual exposed contents or another "
    "identifiable physical detail when visible. At most one proposed whole-item fact per physical owner when a detail "
    "can be localized. Across repeated front views, reuse a genuinely visible feature before selecting a different "
    "invisible ingredient for every arrow. A capsule, nutrient or formulation named only by the listing cannot be "
    "turned into a second local detail by pointing at the same container again. Before returning a photo, match each "
    "non-null feature owner_id verbatim to exactly one product_regions entry on that same photo. For a loose food "
    "piece, measure the particular piece you can see, give it its own owner, and place the contact on its visible "
    "surface. For every rectangle including important_regions use x,y,width,height as extents in thousandths, never "
    "right or bottom coordinates. If edges run from x=530 to x=585, width is 55. Before returning verify x+width and "
    "y+height never exceed 1000; remeasure any offending rectangle. Build product_regions first, then copy each "
    "owner_id from that list. Three individual pieces inside one broad cluster rectangle do not have three declared "
    "owners. Replace the cluster entry with separately measured visible members; if you cannot distinguish the "
    "members, describe one group only. For a printed name or quantity, include an exact short transcription of the "
    "legible print as one caption choice and separately box those same words in important_regions. Only report a "
    "printed serving denominator if each part is legible. Choose a second detail on a different visible part, and "
    "check its own material from both sides. For food in a bowl, mark only any narrow rim segments that physically "
    "hide food. The space inside an open bowl is visible. Prefer a distinct visible texture or ingredient over a "
    "generic serving-size claim when the amount is unreadable.";
constexpr const char* kCoverInstruction =
    "Reserve one visible sold product and accessible exterior contact for this product name. Inspect its top, bottom "
    "and sides inside the safe area and outside adjacent packs. Supply another pixel-confirmed contact on a different "
    "exposed side. Choose the unit and measured side together. For repeated identical packs, inspect the uppermost or "
    "outermost visible copy with empty background on its OUTSIDE so a full title, curved arrow and arrowhead can "
    "approach the side without crossing any package. A bottom seam near the lower safe boundary may be visible yet "
    "leave no room for the caption or arrow below; prefer a visibly clear top or outer edge of another copy when "
    "possible. Do not reuse that same edge for a second fact. A verified pack count can refer to the group while "
    "pointing at one clearly separate sold unit: its feature.target and contact must BOTH belong to that named unit, "
    "never a rectangle around the whole stack assigned to one pack. If grouping cannot be shown this way, select "
    "another independently approachable verified feature. For an individual product\u2019s printed net weight, "
    "dimensions, servings or count, map the literal matching value in an independent tight print region and target it "
    "as printed/beside_detail. A pouch outline cannot locate its net weight. If the value or a safe approach is "
    "unreadable, use a different verified fact with an obvious target. For a sloping or tapered package, inspect the "
    "actual silhouette at the exact selected height. The blank counter between the rectangle edge and package is not "
    "a contact. Prefer a flat exposed top seam when a side narrows. For a long catalog title include a concise "
    "alternative retaining the verified brand and product. Supply a separate second feature and keep arrows clear of "
    "lettering and adjacent objects.";
constexpr const char* kClosingInstruction =
    "Locate two distinct meaningful product facts with verified accessible contacts. Keep the lower-left shopping "
    "arrow lane clear. The client adds the final shopping callout.";
// Travels with inspect_sides, whose ranges come from the edges of the owner's box and not from the
// outline of the product.
constexpr const char* kInspectionNote =
    "These normalized ranges only identify where the old bounding box is clear of previous guards. Reinspect the "
    "original pixels for actual exposed product and an approach. The box perimeter may be background. Never copy "
    "these ranges as contact observations.";

// The saved feature map of the slide's current image, or null.
const Json* savedMap(const Json& slide) {
  // The map's coordinates only mean something on the image they were measured on, so source_asset
  // must equal the slide's present asset. The returned pointer refers into `slide` and lasts only
  // as long as it does.
  const Json& suggestions = field(slide, "feature_suggestions");
  if (!suggestions.is_object()) return nullptr;
  const Json& asset = field(slide, "asset");
  const Json& source = field(suggestions, "source_asset");
  if (!asset.is_string() || !source.is_string() || source != asset) return nullptr;
  const Json& map = field(suggestions, "feature_map");
  return map.is_object() ? &map : nullptr;
}

// Callers vary the guards and owners to learn what stands in the way: first the full set, then
// none at all, then one guard at a time.
bool hasReachableContact(const Json& feature, const Json& importantRegions, const OwnerBoxes& owners) {
  return !reachableFeaturePatches(feature, importantRegions, owners).empty();
}

// Trimmed, lowercased, white-space runs made one blank.
std::string captionKey(const std::string& caption) {
  return detail::lowerText(utf8(qtext(caption).simplified()));
}

// Leaves out the closing shopping callout, which is no product fact and must not count toward the
// two required pairs. The comparison uses the normalized key, so "Get  Yours Here" is left out as
// well.
bool usableCaption(const Json& value) {
  if (!value.is_string()) return false;
  const std::string key = captionKey(value.get_ref<const std::string&>());
  return !key.empty() && key != "get yours here";
}

// Both bounds are included, so a value that passes becomes 0 to 1000 in thousandths. A missing
// coordinate or a NaN fails.
bool unitNumber(const Json& arrow, const char* key) {
  const Json& v = field(arrow, key);
  return v.is_number() && v.get<double>() >= 0 && v.get<double>() <= 1;
}

// Thousandths, halves away from zero.
std::int64_t thousandths(const Json& value) { return static_cast<std::int64_t>(std::round(value.get<double>() * 1000)); }

double threeDecimals(double value) { return std::round(value * 1000) / 1000; }

// Compares by value, so 3 and 3.0 are equal. Two nulls or two equal texts are not, because both
// sides must be numbers.
bool sameNumber(const Json& a, const Json& b) { return a.is_number() && b.is_number() && a.get<double>() == b.get<double>(); }

std::string slideId(const Json& slide) { return detail::textOf(field(slide, "id")); }

// The number of features among the first `limit` (objects only) with a reachable contact.
std::int64_t reachableCount(const Json& map, std::size_t limit) {
  const Json& features = field(map, "features");
  const Json& important = field(map, "important_regions");
  const OwnerBoxes owners = detail::receiptUnits(map);
  std::int64_t count = 0;
  // `limit` counts positions, so an entry that is no object still uses one up.
  for (std::size_t i = 0; i < features.size() && i < limit; ++i) {
    if (features[i].is_object() && hasReachableContact(features[i], important, owners)) ++count;
  }
  return count;
}

// Collects the results of all slides. An undrafted slide lands in unapplied or incomplete, never
// both; a drafted one can add to pointers and incomplete at once.
struct Walk {
  Json pointers = Json::array();
  Json unapplied = Json::array();
  Json incomplete = Json::array();
};

// For a slide that has neither overlay nor draft. Two or more reachable features make it an
// observation worth rechecking, fewer make it incomplete. Without a current map that has
// product_regions and a feature list, nothing is recorded.
void visitUndrafted(const Json& slide, const std::string& id, Walk& walk) {
  const Json* map = savedMap(slide);
  if (!map || !map->contains("product_regions") || !field(*map, "features").is_array()) return;
  // The cast gives the largest size_t, which means no limit.
  const std::int64_t count = reachableCount(*map, static_cast<std::size_t>(-1));
  if (count >= 2) {
    walk.unapplied.push_back(
        Json{{"slide_id", id}, {"prior_features_with_contacts", count}, {"draft_status", "no_saved_draft"}});
  } else {
    walk.incomplete.push_back(Json{{"slide_id", id}, {"prior_features_with_contacts", count}, {"required_product_pairs", 2}});
  }
}

// Reports the arrows of a current draft and decides whether the slide needs replanning. It is
// incomplete with fewer than two distinct captions, or, when the captions suffice, with fewer than
// two reachable features in its map.
void visitDrafted(const Json& slide, const std::string& id, Walk& walk) {
  const Json& overlay = field(slide, "overlay");
  if (!overlay.is_null() && !overlay.is_object()) return;
  const Json& draft = field(slide, "overlay_draft");
  // A draft counts only if it was made for the present image with this algorithm. A slide that has
  // an overlay but no draft also ends here and adds nothing.
  if (!draft.is_object() || field(draft, "source_asset") != field(slide, "asset") ||
      !fieldIsText(draft, "placement_algorithm", "feature_map_v2") || !field(draft, "layers").is_array()) {
    return;
  }
  const Json& revision = field(overlay, "revision");
  // The draft must build on the overlay as it now stands, where a missing overlay or revision
  // counts as 0. With the overlay at revision 3, a draft based on 2 is ignored.
  if (!sameNumber(field(draft, "base_revision"), revision.is_null() ? Json(0) : revision)) return;

  Json pointers = Json::array();
  std::vector<std::string> captions;
  for (const Json& layer : field(draft, "layers")) {
    if (!layer.is_object() || !field(layer, "arrow").is_object()) continue;
    const Json& caption = field(layer, "text");
    if (!usableCaption(caption)) continue;
    const std::string key = captionKey(caption.get_ref<const std::string&>());
    // Counted before the coordinates are checked, so a layer with an unusable arrow still supplies
    // a caption. "Net  Weight" and "net weight" share one key and make one pair.
    if (std::find(captions.begin(), captions.end(), key) == captions.end()) captions.push_back(key);
    const Json& arrow = layer["arrow"];
    // Continues instead of stopping once two pointers are stored, because the captions of later
    // layers must still be counted.
    if (pointers.size() == kPointersPerSlide || !unitNumber(arrow, "cx") || !unitNumber(arrow, "cy") ||
        !unitNumber(arrow, "ex") || !unitNumber(arrow, "ey")) {
      continue;
    }
    pointers.push_back(Json{{"caption", firstUtf16Units(caption.get_ref<const std::string&>(), kPointerCaptionUnits)},
                            {"control", Json::array({thousandths(arrow["cx"]), thousandths(arrow["cy"])})},
                            {"tip", Json::array({thousandths(arrow["ex"]), thousandths(arrow["ey"])})}});
  }
  if (!pointers.empty()) walk.pointers.push_back(Json{{"slide_id", id}, {"pointers", std::move(pointers)}});

  const auto pairs = static_cast<std::int64_t>(captions.size());
  if (pairs < 2) {
    walk.incomplete.push_back(Json{{"slide_id", id}, {"prior_product_pairs", pairs}, {"required_product_pairs", 2}});
    return;
  }
  const Json* map = savedMap(slide);
  // The captions already suffice here, so without a complete map there is no ground to call the
  // slide incomplete.
  if (!map || !field(*map, "features").is_array() || !field(*map, "important_regions").is_array() ||
      !map->contains("product_regions")) {
    return;
  }
  const std::int64_t count = reachableCount(*map, kFeaturesRead);
  if (count >= 2) return;
  walk.incomplete.push_back(Json{{"slide_id", id},
                                 {"prior_product_pairs", pairs},
                                 {"prior_features_with_contacts", count},
                                 {"required_product_pairs", 2}});
}

// The longest clear stretch of the strip along the side, as [start, end], or none.
std::optional<std::pair<double, double>> clearStretch(const Box& strip, bool horizontal, const Json& guards) {
  const Json rect{{"x", strip.left}, {"y", strip.top}, {"width", strip.width()}, {"height", strip.height()}};
  // The longest piece wins, and the first one on a tie. If the pieces run from 0.20 to 0.30 and
  // from 0.45 to 0.60, the result is 0.45 to 0.60.
  std::optional<Box> best;
  for (const Box& piece : detail::reachablePatch(rect, guards)) {
    const double length = horizontal ? piece.width() : piece.height();
    if (!best || length > (horizontal ? best->width() : best->height())) best = piece;
  }
  if (!best) return std::nullopt;
  const double length = horizontal ? best->width() : best->height();
  // Written as a negated comparison so that NaN is refused too.
  if (!(length >= kMinimumSide)) return std::nullopt;
  return horizontal ? std::make_pair(best->left, best->right) : std::make_pair(best->top, best->bottom);
}

}  // namespace

namespace detail {

// Looks for edges of a product that are still clear although its earlier contact was not
// reachable. It takes the first of the leading features that is a visible general_product, has no
// reachable contact, belongs to a large enough owner and has at least one clear edge. The result
// is an empty object if none qualifies, so the caller can merge it without a test.
Json coverSidesToInspect(const Json& slide) {
  const Json& asset = field(slide, "asset");
  if (!asset.is_string() || asset.get_ref<const std::string&>().empty()) return Json::object();
  const Json* map = savedMap(slide);
  if (!map || !field(*map, "features").is_array()) return Json::object();
  const OwnerBoxes owners = receiptUnits(*map);
  const Json& important = field(*map, "important_regions");
  const Json& features = (*map)["features"];
  for (std::size_t i = 0; i < features.size() && i < kFeaturesRead; ++i) {
    const Json& feature = features[i];
    if (!feature.is_object() || !fieldIsText(feature, "approach_mode", "general_product") ||
        field(feature, "visible") != true || hasReachableContact(feature, important, owners)) {
      continue;
    }
    const Json& ownerId = field(feature, "owner_id");
    if (!ownerId.is_string()) continue;
    const Box* owner = findOwner(owners, ownerId.get<std::string>());
    if (!owner || !(owner->width() >= kMinimumSide) || !(owner->height() >= kMinimumSide)) continue;

    // An occluder only cuts an edge here instead of blocking it.
    Json guards = Json::array();
    // Kept in a named value because the loop below runs over a reference obtained from it.
    const Json featureGuards = contactGuards(feature, important, owners);
    for (const Json& guard : arr(featureGuards)) {
      Json copy = guard;
      if (copy.is_object() && fieldIsText(copy, "kind", "occluder")) copy["kind"] = "artwork";
      guards.push_back(std::move(copy));
    }
    // The strips lie just inside the box. For an owner whose top is 0.2, the top strip runs from
    // 0.2 to 0.203 over the full width. Top and bottom give a range along x, left and right one
    // along y.
    const struct {
      const char* side;
      Box strip;
      bool horizontal;
    } sides[] = {
        {"top", Box{owner->left, owner->top, owner->right, owner->top + kStrip}, true},
        {"bottom", Box{owner->left, owner->bottom - kStrip, owner->right, owner->bottom}, true},
        {"left", Box{owner->left, owner->top, owner->left + kStrip, owner->bottom}, false},
        {"right", Box{owner->right - kStrip, owner->top, owner->right, owner->bottom}, false},
    };
    Json found = Json::array();
    for (const auto& side : sides) {
      const auto stretch = clearStretch(side.strip, side.horizontal, guards);
      if (!stretch) continue;
      found.push_back(Json{{"side", side.side},
                           {"axis", side.horizontal ? "x" : "y"},
                           {"range", Json::array({threeDecimals(stretch->first), threeDecimals(stretch->second)})}});
    }
    // With all four edges covered, the search moves on to the next feature; otherwise the first
    // feature with a result ends it.
    if (found.empty()) continue;
    return Json{{"prior_owner", ownerId}, {"inspect_sides", std::move(found)}, {"inspection_note", kInspectionNote}};
  }
  return Json::object();
}

// Explains for each unreachable feature what blocked it, narrowing down in steps: the measurement
// itself, then one guard alone, then several together. The entry is left untouched if the map is
// incomplete or nothing was blocked.
void attachContactConflicts(Json& entry, const Json& slide) {
  const Json* map = savedMap(slide);
  if (!map || !field(*map, "important_regions").is_array() || !field(*map, "features").is_array()) return;
  Json guards = Json::array();
  for (const Json& region : (*map)["important_regions"]) {
    if (guards.size() == kGuardsRead) break;
    guards.push_back(region);
  }
  const OwnerBoxes owners = receiptUnits(*map);
  const Json& features = (*map)["features"];
  Json blocked = Json::array();
  for (std::size_t i = 0; i < features.size() && i < kFeaturesRead; ++i) {
    const Json& feature = features[i];
    if (!feature.is_object() || !field(feature, "id").is_string() || hasReachableContact(feature, guards, owners)) {
      continue;
    }
    const Json& id = feature["id"];
    // Without any guards or owners the contact still fails, so no region is to blame. This is
    // reported only for a visible feature that has a contact_patch; one without either has nothing
    // to explain.
    if (!hasReachableContact(feature, Json::array(), {})) {
      if (field(feature, "visible") == true && field(feature, "contact_patch").is_object()) {
        blocked.push_back(Json{{"feature_id", id}, {"guard_kind", "safe_frame_or_unusable_measurement"}});
      }
      continue;
    }
    bool single = false;
    const Json featureGuards = contactGuards(feature, guards, owners);
    for (const Json& guard : arr(featureGuards)) {
      // Tests each guard by itself, without owners, and names the first that is enough to block
      // the contact.
      if (!guard.is_object() || hasReachableContact(feature, Json::array({guard}), {})) continue;
      blocked.push_back(Json{{"feature_id", id}, {"guard_kind", field(guard, "kind")}, {"guard_rect", field(guard, "rect")}});
      single = true;
      break;
    }
    // Reached when each guard alone leaves some room. If one covers the left half of a patch and
    // another the right half, neither blocks it singly, yet together they do.
    if (!single) blocked.push_back(Json{{"feature_id", id}, {"guard_kind", "combined_regions_and_safe_frame"}});
  }
  if (!blocked.empty()) entry["blocked_by_previous_regions"] = std::move(blocked);
}

}  // namespace detail

// Returns an empty object only when the project has no slides. Otherwise the product owner
// instruction is present even if no slide is planned.
Json overlayTargetRequests(const Json& project, const std::set<std::string>& plannedSlideIds,
                           const std::string& openingIdentity) {
  const Json& slides = field(project, "slides");
  if (!slides.is_array() || slides.empty()) return Json::object();
  const auto planned = [&](const Json& slide) {
    return slide.is_object() && field(slide, "id").is_string() && plannedSlideIds.count(slideId(slide)) > 0;
  };

  Walk walk;
  for (const Json& slide : slides) {
    if (!planned(slide)) continue;
    const Json& asset = field(slide, "asset");
    if (!asset.is_string() || asset.get_ref<const std::string&>().empty()) continue;
    const std::string id = slideId(slide);
    // Tests for the keys, not their values: a slide with "overlay": null goes to visitDrafted,
    // which adds nothing unless it finds a current draft.
    if (!slide.contains("overlay_draft") && !slide.contains("overlay")) {
      visitUndrafted(slide, id, walk);
    } else {
      visitDrafted(slide, id, walk);
    }
  }
  // Entries carry only the slide id, so the slide is looked up again; the first one with that id
  // is used.
  for (Json& entry : walk.incomplete) {
    const std::string id = detail::textOf(entry["slide_id"]);
    for (const Json& slide : slides) {
      if (slide.is_object() && fieldIsText(slide, "id", id)) {
        detail::attachContactConflicts(entry, slide);
        break;
      }
    }
  }

  Json out = Json::object();
  if (!walk.pointers.empty()) {
    out["previous_drawn_pointers"] = std::move(walk.pointers);
    out["previous_pointer_instruction"] = kPointerInstruction;
  }
  if (!walk.unapplied.empty()) {
    out["prior_unapplied_observations"] = std::move(walk.unapplied);
    out["prior_observation_instruction"] = kObservationInstruction;
  }
  if (!walk.incomplete.empty()) {
    out["incomplete_layouts"] = std::move(walk.incomplete);
    out["replan_instruction"] = kReplanInstruction;
  }
  out["product_owner_instruction"] = kOwnerInstruction;
  const Json& first = slides.front();
  // Only the project's first slide can be the cover. If it is not planned, no later slide takes
  // its place.
  if (planned(first) && !openingIdentity.empty()) {
    Json cover{{"slide_id", slideId(first)}, {"id", kOpeningIdentityId}, {"caption", openingIdentity}};
    // Adds the owner, the sides and the note when there are any. The named value keeps the object
    // alive while its iterators are in use.
    const Json sides = detail::coverSidesToInspect(first);
    for (auto it = sides.begin(); it != sides.end(); ++it) cover[it.key()] = it.value();
    cover["instruction"] = kCoverInstruction;
    out["cover_identity_request"] = std::move(cover);
  }
  // In a project with a single slide this is also the first one, so it can receive both the cover
  // and the closing request.
  const Json& last = slides.back();
  if (planned(last)) {
    out["closing_target_request"] = Json{
        {"slide_id", slideId(last)}, {"product_pairs", 2}, {"client_adds_cta", true}, {"instruction", kClosingInstruction}};
  }
  return out;
}

}  // namespace korvel::planning
