/*
 * Turns a slide's feature map into the feature records that planning uses, in stages that each
 * pass on a shorter or longer list. Features off the product are dropped, captions are checked
 * against the facts, prints are bound, owned records are tied to their unit, and a unit may gain
 * an extra feature at a second contact. The order matters: the extra features copy the unit
 * rectangle that the owner stage wrote. When the input of a later stage is unusable, the records
 * are returned as they stand after the stage before.
 */
#include "overlay/fit/product_owned_features.h"

#include "base/canonical_json.h"
#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "base/text_tokens.h"
#include "base/text_units.h"
#include "overlay/fit/feature_rect_checks.h"
#include "overlay/fit/grounded_copy.h"
#include "overlay/model/callout_layout.h"
#include "overlay/model/photo_callout.h"
#include "overlay/solver/feature_rects.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace korvel {

namespace fit_detail {

namespace {

using feature_solver::containsPoint;
using feature_solver::grown;
using feature_solver::liesWithin;
using feature_solver::overlaps;

// The lengths are in the units of the feature map's rectangles, while the two caption limits count
// UTF-16 units.
constexpr double kLargestContact = 0.1;
constexpr double kEdgeReach = 0.04;
constexpr double kEndReach = 0.06;
constexpr double kNewContactGap = 0.01;
constexpr std::size_t kShortestVariantCaption = 2;
constexpr std::size_t kLongestVariantCaption = 40;

// Ids are non-empty and unique within a list, since readUnits refuses anything else, so a lookup
// by id has at most one answer.
struct Unit {
  std::string id;
  QRectF rect;
};

// The result points into the list and holds only while the list is unchanged. An owner that is no
// string, or that names no unit, gives null.
const Unit* unitFor(const std::vector<Unit>& units, const Json& owner) {
  if (!owner.is_string()) return nullptr;
  for (const Unit& u : units)
    if (u.id == owner.get_ref<const std::string&>()) return &u;
  return nullptr;
}

// Step 7: every unit a map with a new non-empty id and a rectangle equal to a product region; none
// when one is not.
std::optional<std::vector<Unit>> readUnits(const Json& productUnits, const std::vector<QRectF>& regions) {
  // One bad entry discards the whole list. An empty input gives an empty list instead of none, and
  // bindOwner then refuses each record that has an owner.
  std::vector<Unit> units;
  for (const Json& entry : productUnits) {
    const Json& id = field(entry, "id");
    if (!entry.is_object() || !id.is_string() || id.get_ref<const std::string&>().empty()) return std::nullopt;
    if (unitFor(units, id)) return std::nullopt;
    const auto rect = validFeatureRect(field(entry, "rect"));
    // With no product regions none_of is true, so a single unit entry is enough to give none.
    if (!rect || std::none_of(regions.begin(), regions.end(), [&](const QRectF& r) { return sameEdges(r, *rect); }))
      return std::nullopt;
    units.push_back({id.get<std::string>(), *rect});
  }
  return units;
}

// Step 8. False: the record does not lie on its unit.
bool bindOwner(Json& record, const std::vector<Unit>& units) {
  const Json& owner = field(record, "owner_id");
  if (owner.is_null()) return true;
  const Unit* unit = unitFor(units, owner);
  const auto target = validFeatureRect(field(record, "target"));
  // The centre of the target decides, so a target may reach over the border of its unit.
  if (!unit || !target || !containsPoint(unit->rect, centreOf(*target))) return false;
  const Json& alternates = field(record, "alternate_contact_patches");
  // A record without a first contact gets one from its alternates. If A lies off the unit and B
  // and C on it, B becomes the contact and C the only alternate left. If none lies on the unit,
  // the alternates stay as they were.
  if (field(record, "contact_patch").is_null() && alternates.is_array()) {
    Json onUnit = Json::array();
    for (const Json& a : alternates) {
      const auto r = validFeatureRect(a);
      if (r && containsPoint(unit->rect, centreOf(*r))) onUnit.push_back(a);
    }
    if (!onUnit.empty()) {
      // The record is written only after the alternates have been copied out, because the loop
      // reads them by reference from that same record.
      Json first = onUnit[0];
      onUnit.erase(onUnit.begin());
      record["contact_patch"] = std::move(first);
      record["alternate_contact_patches"] = std::move(onUnit);
    }
  }
  record["bound_product_rect"] = rectMap(unit->rect);
  return true;
}

// At a unit edge, or near an end of a long unit.
bool atUnitEdge(const QRectF& patch, const QRectF& unit) {
  // The distances run from the patch centre to the nearer side. On a unit 0.7 wide and 0.2 high, a
  // centre 0.05 from the left end passes: that is over 0.04, but the unit is long and the limit
  // there is min(0.07, 0.06) = 0.06. The caller has already checked that the patch lies within the
  // unit; a centre outside would give a negative distance and pass.
  const QPointF c = centreOf(patch);
  const double dx = std::min(c.x() - unit.left(), unit.right() - c.x());
  const double dy = std::min(c.y() - unit.top(), unit.bottom() - c.y());
  const double w = unit.width(), h = unit.height();
  return dx <= kEdgeReach || dy <= kEdgeReach || (w >= 3 * h && dx <= std::min(0.1 * w, kEndReach)) ||
         (h >= 3 * w && dy <= std::min(0.1 * h, kEndReach));
}

// Holds references only, so it must not outlive the lists in productOwnedFeatures that it was
// built from.
struct SlideUnits {
  const Json& productUnits;
  const std::vector<Unit>& units;
  const std::vector<QRectF>& regions;
  const std::vector<QRectF>& regionRects;  // every important region's rectangle
};

// Whether the rectangle overlaps any product unit (every map entry counts) other than `owner`.
bool overlapsOtherUnit(const QRectF& r, const Json& productUnits, const Json& owner) {
  for (const Json& u : productUnits) {
    if (!u.is_object() || fieldEquals(u, "id", owner)) continue;
    const auto rect = validFeatureRect(field(u, "rect"));
    if (rect && overlaps(r, *rect)) return true;
  }
  return false;
}

// The id must occur exactly once in the inventory. Two facts with the same id give null even if
// one of them would pass the field tests, because it is then unclear which one the contact means.
const Json* variantFact(const Json& factInventory, const Json& factId) {
  const Json* found = nullptr;
  int count = 0;
  for (const Json& fact : factInventory) {
    if (fact.is_object() && fieldEquals(fact, "id", factId)) {
      found = &fact;
      ++count;
    }
  }
  if (count != 1) return nullptr;
  if (!fieldIsText(*found, "scope", "selected_variant") || !fieldIsText(*found, "source", "selected_variant") ||
      !fieldIsText(*found, "category", "variant") || !field(*found, "text").is_string())
    return nullptr;
  return found;
}

// Steps 9.1 to 9.15 for one record; the new feature or none.
std::optional<Json> alternateContactFeature(const Json& record, const Json& featureMap, const Json& factInventory,
                                            const SlideUnits& slide, std::vector<Json>& takenIds) {
  static const KorvelRegex& mixWords =
      korvelPattern<"\\d|\\b(bundle|kit|set|count|packs?|multipack|assorted|variety|and|plus)\\b">();
  static const KorvelRegex& label =
      korvelPattern<"^\\s*(scent|flavou?r|colou?r|style|variant)\\s*:+\\s*", RegexFlag::CaseInsensitive>();

  const Json& contact = field(record, "alternate_product_contact");
  const Json& owner = field(record, "owner_id");
  if (!fieldIsTrue(record, "visible") || !contact.is_object() || !fieldEquals(contact, "owner_id", owner))
    return std::nullopt;
  const Unit* unit = unitFor(slide.units, field(contact, "owner_id"));
  const auto patch = validFeatureRect(field(contact, "contact_patch"));
  const auto target = validFeatureRect(field(record, "target"));
  if (!unit || !patch || !target) return std::nullopt;
  const QRectF& u = unit->rect;
  if (!containsPoint(u, centreOf(*target))) return std::nullopt;
  // From here on the patch has to prove itself a small, free spot of its own unit: within it, at
  // most 0.1 on each side, clear of important regions and other products, and near an edge.
  if (!liesWithin(*patch, u) || patch->width() > kLargestContact || patch->height() > kLargestContact) return std::nullopt;
  if (!calloutArrowPointIsSafe(centreOf(*patch))) return std::nullopt;
  for (const QRectF& r : slide.regionRects)
    if (overlaps(*patch, r)) return std::nullopt;
  // The unit's own region is recognised by equal edges, which works because readUnits accepted
  // only units that match a product region.
  for (const QRectF& r : slide.regions)
    if (!sameEdges(r, u) && overlaps(*patch, r)) return std::nullopt;
  if (overlapsOtherUnit(*patch, slide.productUnits, owner)) return std::nullopt;
  if (!atUnitEdge(*patch, u)) return std::nullopt;
  // The patch must also keep 0.01 away from the contacts the record already has, otherwise it
  // would be the same contact again. A null or invalid contact is passed over.
  std::vector<const Json*> ownContacts{&field(record, "contact_patch")};
  for (const Json& a : arr(field(record, "alternate_contact_patches"))) ownContacts.push_back(&a);
  for (const Json* c : ownContacts) {
    const auto r = validFeatureRect(*c);
    if (r && overlaps(grown(*r, kNewContactGap), *patch)) return std::nullopt;
  }

  const Json& factId = field(contact, "fact_id");
  const Json& caption = field(contact, "caption");
  if (!factId.is_string() || !caption.is_string()) return std::nullopt;
  const std::string& captionText = caption.get_ref<const std::string&>();
  // The lower limit is measured on the trimmed text, the upper one on the text as written, outer
  // blanks included.
  if (utf16Length(trimText(captionText)) < kShortestVariantCaption || utf16Length(captionText) > kLongestVariantCaption)
    return std::nullopt;
  const Json* fact = variantFact(factInventory, factId);
  if (!fact) return std::nullopt;
  const std::string key = wordKey(captionText);
  // An empty key is refused, since otherwise a caption and a fact that both lack words would count
  // as equal.
  if (key.empty() || mixWords.test(key)) return std::nullopt;
  // A leading label is cut from the fact, so "Scent: Lavender" is compared as "lavender". The
  // caption has to match the value alone.
  const QString factText = label.replaceFirst(qtext(field(*fact, "text").get<std::string>()), QString()).toLower();
  if (wordKey(utf8(factText)) != key) return std::nullopt;
  // The id joins fact and owner, so one fact can give a feature on each of several units but not
  // two on the same unit.
  const Json id = factId.get<std::string>() + "__owner_" + textForm(owner);
  if (std::any_of(takenIds.begin(), takenIds.end(), [&](const Json& t) { return korvelValuesEqual(t, id); }))
    return std::nullopt;
  // Nothing below returns none, so an id is taken only when its feature is really made.
  takenIds.push_back(id);

  // A print counts when its word key equals the caption's and it lies on this unit alone. Two or
  // more matches are treated like no match, as the arrow needs one definite print; the pointer is
  // therefore read only when the count is 1.
  const Json* print = nullptr;
  int prints = 0;
  for (const Json& region : arr(field(featureMap, "important_regions"))) {
    if (!region.is_object() || !fieldIsText(region, "kind", "print")) continue;
    const Json& printed = field(region, "printed_text");
    if (!printed.is_string() || wordKey(printed.get<std::string>()) != key) continue;
    const auto r = validFeatureRect(field(region, "rect"));
    if (!r || !liesWithin(*r, u) || overlapsOtherUnit(*r, slide.productUnits, owner)) continue;
    print = &region;
    ++prints;
  }
  Json feature = Json::object();
  feature["id"] = id;
  feature["feature"] = caption;
  feature["captions"] = Json::array({caption});
  feature["visible"] = true;
  feature["claim_kind"] = "verified_subclaim";
  feature["feature_kind"] = prints == 1 ? "printed" : "surface";
  feature["bound_product_rect"] = field(record, "bound_product_rect");
  feature["approach_mode"] = prints == 1 ? "beside_detail" : "close_surface";
  feature["owner_id"] = owner;
  // A printed feature aims at the print and gets no contact patch. A surface feature uses the
  // observed patch as both target and contact.
  if (prints == 1) {
    feature["target"] = field(*print, "rect");
    feature["evidence"] = "Printed on this unit: \u201C" + field(*print, "printed_text").get<std::string>() + "\u201D.";
  } else {
    feature["target"] = field(contact, "contact_patch");
    feature["contact_patch"] = field(contact, "contact_patch");
    feature["evidence"] = field(*fact, "text");
  }
  return feature;
}

}  // namespace

Json productOwnedFeatures(const Json& featureMap, const Json& factInventory, bool expandOptions,
                          const PrintedWeightCheck& weight) {
  const std::vector<QRectF> regions = parseProtectedRegions(field(featureMap, "product_regions"));

  std::vector<Json> records;
  for (const Json& entry : arr(field(featureMap, "features"))) {
    if (!entry.is_object()) continue;
    const Json& target = field(entry, "target");
    // A feature that is not visible, or has no target, passes without a position test. A visible
    // one needs a valid target, and one with a product owner if the slide has product regions.
    bool kept = !fieldIsTrue(entry, "visible") || target.is_null();
    if (!kept) {
      const auto t = validFeatureRect(target);
      kept = t && (regions.empty() || hasProductOwner(*t, regions));
    }
    if (!kept) continue;
    Json record = groundedReceiptCopy(entry, factInventory);
    const Json& captions = field(record, "captions");
    // An empty caption list drops the feature, while a record whose "captions" is no list goes on.
    if (captions.is_array() && captions.empty()) continue;
    records.push_back(std::move(record));
  }

  const Json& important = field(featureMap, "important_regions");
  const Json& productUnits = field(featureMap, "product_units");
  const std::vector<PrintedText> printed = important.is_array() ? printedTexts(important) : std::vector<PrintedText>{};
  std::vector<Json> bound;
  for (Json& record : records)
    if (bindPrint(record, printed, important, productUnits, weight)) bound.push_back(std::move(record));
  records = std::move(bound);

  // Moves the items out, so the list it is given must not be read afterwards.
  const auto asList = [](std::vector<Json>& items) {
    Json list = Json::array();
    for (Json& item : items) list.push_back(std::move(item));
    return list;
  };
  if (!productUnits.is_array()) return asList(records);
  const auto units = readUnits(productUnits, regions);
  // Unusable units switch the owner stage off: records with an owner_id are kept unbound, not
  // dropped.
  if (!units) return asList(records);

  std::vector<Json> owned;
  for (Json& record : records)
    if (bindOwner(record, *units)) owned.push_back(std::move(record));
  records = std::move(owned);

  if (!expandOptions || !factInventory.is_array() || !important.is_array()) return asList(records);
  std::vector<QRectF> regionRects;
  for (const Json& entry : important) {
    const auto r = entry.is_object() ? validFeatureRect(field(entry, "rect")) : std::nullopt;
    // One region without a valid rectangle rules out all extra features, since no patch could then
    // be shown to be clear of it.
    if (!r) return asList(records);
    regionRects.push_back(*r);
  }
  // Starts with the ids of the surviving records and grows with each feature made, so a new id
  // clashes with neither.
  std::vector<Json> takenIds;
  for (const Json& record : records) takenIds.push_back(field(record, "id"));
  const SlideUnits slide{productUnits, *units, regions, regionRects};
  // New features are collected apart because the loop holds references into the records, which
  // growing that list could invalidate. It also keeps new features from being searched for
  // contacts themselves.
  std::vector<Json> added;
  for (const Json& record : records)
    if (auto feature = alternateContactFeature(record, featureMap, factInventory, slide, takenIds))
      added.push_back(std::move(*feature));
  for (Json& feature : added) records.push_back(std::move(feature));
  return asList(records);
}

}  // namespace fit_detail

Json productOwnedFeatures(const Json& featureMap, const Json& factInventory, bool expandOptions) {
  return fit_detail::productOwnedFeatures(featureMap, factInventory, expandOptions,
                                          fit_detail::planningPrintedWeightContact());
}

}  // namespace korvel
