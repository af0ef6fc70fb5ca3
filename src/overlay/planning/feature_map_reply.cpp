// Feature-map reply normalisation: the slide-level steps (photos, product regions and owners, important
// regions, the feature map) and the reading of one photo's feature entries.

#include "overlay/planning/feature_map_reply.h"

#include "base/format_exception.h"
#include "base/korvel_regex.h"
#include "base/text_units.h"
#include "overlay/planning/feature_checks.h"
#include "overlay/planning/feature_checks_internal.h"

#include <QString>

#include <algorithm>
#include <map>
#include <set>

namespace korvel::planning {
namespace {

using detail::ownerMap;
using detail::ownerRect;
using detail::textIs;

// Both messages abort the whole reply. Faults below that level cost a single contact, region or
// feature and mark its photo for review instead.
constexpr const char* kBadVersion = "Invalid feature-map version or photos.";
constexpr const char* kBadPhotos = "Photo feature identities do not match.";
constexpr double kPointSlack = 0.002;

// The message stays empty because FeatureReader::read catches the exception, drops the entry and
// marks the photo for review.
[[noreturn]] void reject() { throw FormatException(""); }

// Counts a surrogate pair as one code point, so the cut cannot split a character. With count 2,
// "a", an emoji and "b" take 1 + 2 = 3 UTF-16 units, and "b" is cut off. A lone surrogate counts
// as one.
std::string firstCodePoints(const std::string& text, std::size_t count) {
  const QString q = qtext(text);
  qsizetype units = 0;
  for (std::size_t seen = 0; units < q.size() && seen < count; ++seen) {
    units += (q.at(units).isHighSurrogate() && units + 1 < q.size() && q.at(units + 1).isLowSurrogate()) ? 2 : 1;
  }
  return utf8(q.left(units));
}

// The number tokens of a text: 12, 3.5 and 1,000, but not digits right after a letter, "_" or ".".
std::set<std::string> numbers(const std::string& text) {
  // The group before the digits consumes one character, so the token is group 1 and not the whole
  // match. "12 cans, 3.5 oz, B12" gives {12, 3.5}. Tokens are compared as text, so "1,000" and
  // "1000" differ.
  static const KorvelRegex& token = korvelPattern<"(?:^|[^\\w.])(\\d+(?:[.,]\\d+)*)">();
  std::set<std::string> found;
  for (const RegexMatch& match : token.allMatches(text)) found.insert(match.group(1));
  return found;
}

// One photo while it is read.
struct Photo {
  // Photo is filled by position, so the members from here to slideRecord must keep this order. The
  // references and the pointer borrow from the caller's JSON, which has to outlive the Photo.
  const Json& entry;
  int version;
  // False when the reply names another coordinate space. No region is then read, and features are
  // recorded as hidden, without a target.
  bool usable;
  std::string id;
  bool opening;
  const Json& facts;
  const Json* slideRecord;  // the project's record of this photo, or null
  // After its starting value is set for the photo, this flag is raised but not lowered again.
  bool review = false;
  Json diagnostics = Json::array();

  // Regions in reply order, in the form rect returns. productBoxes is later filled from this list,
  // one box per region.
  Json productRegions = Json::array();
  OwnerBoxes owners;
  Json arrowProtected = Json::array();
  Json important = Json::array();
  std::vector<Box> occluderBoxes;
  std::vector<Box> productBoxes;
  std::vector<Box> importantBoxes;

  // For diagnostics about one feature. Those about a region or the whole photo are pushed
  // directly, without a feature_id.
  void note(const std::string& featureId, const char* code) {
    diagnostics.push_back(Json{{"feature_id", featureId}, {"code", code}});
  }
};

// ---- Regions ----

void readProductRegions(Photo& p) {
  const Json& value = field(p.entry, p.version == 2 ? "product_regions" : "protected_regions");
  // A missing list also marks the photo for review, since field then yields no array.
  if (!value.is_array()) p.review = true;
  if (!p.usable || !value.is_array()) return;
  // Entries beyond the limit are ignored without a diagnostic or a review mark.
  const std::size_t limit = p.version == 2 ? 20 : 12;
  std::set<std::string> seen;
  for (std::size_t i = 0; i < value.size() && i < limit; ++i) {
    const Json& element = value[i];
    const bool v2Object = p.version == 2 && element.is_object();
    static const Json kNoOwner;
    const Json& raw = v2Object ? field(element, "owner_id") : kNoOwner;
    std::optional<std::string> owner;
    if (raw.is_string()) {
      const std::string& text = raw.get_ref<const std::string&>();
      const std::size_t length = codePointLength(text);
      // An id with outer spaces is refused rather than trimmed. The region itself stays, but
      // without an owner.
      if (length >= 1 && length <= 60 && trimText(text) == text) owner = text;
    }
    bool isNew = false;
    if (owner && !seen.contains(*owner)) {
      isNew = true;
      seen.insert(*owner);
    }
    // A repeated id becomes ambiguous, so the first region loses it too. It stays in seen: with
    // three regions naming "a", the first adds the owner, the second removes it and the third
    // cannot bring it back. A null owner is allowed and changes nothing.
    if (!raw.is_null() && !isNew) {
      p.review = true;
      if (owner) std::erase_if(p.owners, [&](const auto& entry) { return entry.first == *owner; });
    }
    // The two product keys come off a copy, so rect gets the rectangle by itself and the reply
    // stays unchanged.
    Json bare = element;
    if (v2Object) {
      bare.erase("owner_id");
      bare.erase("arrow_protection");
    }
    Json read;
    try {
      read = rect(bare);
    } catch (const FormatException&) {
      // Only this region is lost. Its id remains in seen, so a later region using the same id
      // counts as a repeat.
      p.review = true;
      continue;
    }
    p.productRegions.push_back(read);
    if (isNew) p.owners.emplace_back(*owner, *ownerRect(read));
    if (p.version == 2) {
      // A value other than the two known ones keeps the region but leaves it out of arrowProtected
      // and asks for review.
      const Json& protection = field(element, "arrow_protection");
      if (textIs(protection, "whole_region")) {
        p.arrowProtected.push_back(read);
      } else if (!textIs(protection, "important_only")) {
        p.review = true;
      }
    }
  }
}

// An owner id given to two regions with one box names no unit.
void dropSharedOwnerBoxes(Photo& p) {
  // Positions are collected first and removed afterwards, so owners are compared against the full
  // list. With A and B on one box and C on another, both A and B go and C stays. Their regions
  // remain in productRegions; just the link to an owner is lost.
  std::vector<std::size_t> shared;
  for (std::size_t i = 0; i < p.owners.size(); ++i) {
    for (std::size_t j = 0; j < p.owners.size(); ++j) {
      if (i != j && p.owners[i].second == p.owners[j].second) {
        shared.push_back(i);
        break;
      }
    }
  }
  if (shared.empty()) return;
  p.review = true;
  OwnerBoxes kept;
  for (std::size_t i = 0; i < p.owners.size(); ++i) {
    if (std::find(shared.begin(), shared.end(), i) == shared.end()) kept.push_back(p.owners[i]);
  }
  p.owners = std::move(kept);
}

// Reads up to 32 regions. An element needs known keys, a known kind and a valid rectangle;
// otherwise it is dropped with a diagnostic and the photo is marked for review.
void readImportantRegions(Photo& p) {
  const Json& value = field(p.entry, "important_regions");
  if (!value.is_array()) p.review = true;
  if (!p.usable || !value.is_array()) return;
  for (std::size_t i = 0; i < value.size() && i < 32; ++i) {
    const Json& element = value[i];
    std::optional<Json> region;
    if (element.is_object()) {
      bool keysOk = true;
      for (auto it = element.begin(); it != element.end(); ++it) {
        // One unknown key refuses the whole element, not just that key.
        keysOk = keysOk && (it.key() == "kind" || it.key() == "rect" || it.key() == "printed_text");
      }
      const Json& kind = field(element, "kind");
      const bool kindOk = textIs(kind, "print") || textIs(kind, "artwork") || textIs(kind, "face") ||
                          textIs(kind, "occluder");
      if (keysOk && kindOk) {
        try {
          region = Json{{"kind", kind}, {"rect", rect(field(element, "rect"))}};
        } catch (const FormatException&) {
        }
      }
    }
    if (!region) {
      p.diagnostics.push_back(Json{{"code", "invalid_important_region"}});
      p.review = true;
      continue;
    }
    const Json& printed = field(element, "printed_text");
    // Text is kept for print regions alone, trimmed, at 1 to 96 code points. Longer text is left
    // out while the region stays, without a review mark.
    if (textIs(field(element, "kind"), "print") && printed.is_string()) {
      const std::string trimmed = trimText(printed.get_ref<const std::string&>());
      const std::size_t length = codePointLength(trimmed);
      if (length > 0 && length <= 96) (*region)["printed_text"] = trimmed;
    }
    p.important.push_back(std::move(*region));
  }
}

// Must run after the regions are read and before the first feature, because the contact checks use
// these box lists. An occluder lands in both importantBoxes and occluderBoxes. For version 1 the
// important regions are empty, so both of those lists are too.
void deriveBoxes(Photo& p) {
  for (const Json& region : p.productRegions) p.productBoxes.push_back(*ownerRect(region));
  for (const Json& region : p.important) {
    const Box box = *ownerRect(region["rect"]);
    p.importantBoxes.push_back(box);
    if (textIs(region["kind"], "occluder")) p.occluderBoxes.push_back(box);
  }
}

// ---- One feature ----

const char* const kV1Keys[] = {"id", "feature", "evidence", "visible", "feature_kind", "target", "captions"};
// Accepted for version 2 only; a version 1 feature carrying one of these keys is rejected as a
// whole.
const char* const kV2Keys[] = {"contact_patch", "approach_mode", "owner_id", "alternate_contact_patches",
                               "alternate_product_contact"};

bool knownKey(const std::string& key, int version) {
  for (const char* k : kV1Keys) {
    if (key == k) return true;
  }
  if (version == 2) {
    for (const char* k : kV2Keys) {
      if (key == k) return true;
    }
  }
  return false;
}

// The limit is measured on the raw text, so outer spaces count towards it, although the returned
// text is trimmed. Text made of nothing but spaces is rejected.
std::string boundedText(const Json& value, std::size_t limit) {
  if (!value.is_string()) reject();
  const std::string& raw = value.get_ref<const std::string&>();
  std::string trimmed = trimText(raw);
  if (trimmed.empty() || codePointLength(raw) > limit) reject();
  return trimmed;
}

// Reads a photo's entries one after another. read catches rejections, readOne builds the record,
// and versionTwoSteps settles owner and contacts in between, working on the copy in work. The id
// sets last for the whole photo and feed choosePhotoFeatures.
struct FeatureReader {
  Photo& p;
  // Ids of recorded features. A feature dropped by versionTwoSteps does not reach this set, so a
  // later entry may still use its id.
  std::set<std::string> seen;
  // Features whose target was narrowed from a stack of packs to one pack. Together with the
  // opening identity on another owner, such a feature can make a sufficient pair.
  std::set<std::string> packMembers;
  // Visible features left without a usable contact. An id leaves the set again when a cover member
  // contact is verified for it.
  std::set<std::string> unavailable;
  Json features = Json::array();

  // The state of the feature being read.
  Json work;
  std::string id;
  // Null when the feature names no known owner. It comes from findOwner on p.owners, so that list
  // must not change while features are read.
  const Box* ownerBox = nullptr;
  std::optional<Box> targetBox;
  // The tightest product box at the target's centre, or none. It is worked out after a possible
  // narrowing of the target.
  std::optional<Box> tightest;

  // One contact of the feature: the contact, a part of it on the owner, or none. A contact that is not a
  // reply rectangle raises.
  std::optional<Json> checkedContact(const Json& raw) {
    // Uses the target in work, not the one in the reply, so a target narrowed to its owner pack
    // applies to contacts tried afterwards.
    const Json& target = field(work, "target");
    if (target.is_null()) return std::nullopt;
    Json contact = rect(raw);
    const Box box = *ownerRect(contact);
    // Any overlap with an occluder refuses the contact outright; it is not trimmed to the free
    // part.
    for (const Box& occluder : p.occluderBoxes) {
      if (overlaps(box, occluder)) return std::nullopt;
    }
    if (ownerBox) {
      // targetBox can be dereferenced here because versionTwoSteps drops an owned feature without
      // a target before it tries the first contact.
      const std::optional<Box> verified =
          detail::verifiedOwnerPatch(box, *targetBox, *ownerBox, tightest, p.productBoxes, p.importantBoxes);
      if (!verified) return std::nullopt;
      // The contact is rebuilt only if verification changed the box; otherwise it keeps the values
      // rect returned. The final validContact check then sees the contact that would be stored.
      if (*verified != box) contact = ownerMap(*verified);
    }
    if (!validContact(contact, target, work, p.entry)) return std::nullopt;
    return contact;
  }

  // Turns a malformed contact into "none", so it costs that contact and not the whole feature.
  std::optional<Json> tryContact(const Json& raw) {
    try {
      return checkedContact(raw);
    } catch (const FormatException&) {
      return std::nullopt;
    }
  }

  // A rejected entry marks the photo for review and reading goes on with the next one. A feature
  // dropped by an empty result has its own diagnostic and does not raise review here.
  void read(const Json& entry) {
    try {
      if (std::optional<Json> record = readOne(entry)) features.push_back(std::move(*record));
    } catch (const FormatException&) {
      p.review = true;
    }
  }

  // The record, or none when the feature is dropped with a diagnostic.
  std::optional<Json> readOne(const Json& entry) {
    if (!entry.is_object()) reject();
    // Repairs are made on a copy, since the reply must stay unchanged. The state below is reset so
    // that nothing carries over from the previous feature.
    work = entry;
    ownerBox = nullptr;
    targetBox.reset();
    tightest.reset();
    // Without usable coordinates the feature is hidden and its target cleared, but its texts are
    // still checked.
    if (!p.usable) {
      work["visible"] = false;
      work["target"] = nullptr;
    }
    for (auto it = work.begin(); it != work.end(); ++it) {
      if (!knownKey(it.key(), p.version)) reject();
    }
    // Read before the owner and contact steps because their diagnostics carry this id.
    id = boundedText(field(work, "id"), 80);
    const std::string featureName = boundedText(field(work, "feature"), 120);
    const std::string evidence = boundedText(field(work, "evidence"), 2000);

    // Target.
    Json target;
    if (!field(work, "target").is_null() && field(work, "visible") != false) {
      try {
        // An unreadable target hides the feature instead of rejecting it. The target of a feature
        // already marked hidden is not even parsed.
        target = rect(field(work, "target"));
      } catch (const FormatException&) {
        work["visible"] = false;
        p.review = true;
      }
    }
    if (field(work, "visible") == true && target.is_null()) {
      work["visible"] = false;
      p.review = true;
    }
    if (field(work, "visible") == false) target = nullptr;
    // From here a feature with visible true has a target and one with visible false has none. A
    // visible that is not a boolean is rejected further down.
    work["target"] = target;

    Json ownerId, productContact;
    Json alternates = Json::array();
    if (p.version == 2) {
      // Runs before the kind and caption checks because it can replace the captions, the target
      // and the approach mode; the checks must see the final values.
      if (!versionTwoSteps(ownerId, productContact, alternates)) return std::nullopt;
    }

    // Fields and captions.
    const Json& visible = field(work, "visible");
    const Json& kind = field(work, "feature_kind");
    if (!visible.is_boolean() || !(textIs(kind, "printed") || textIs(kind, "surface") || textIs(kind, "edge"))) {
      reject();
    }
    if ((visible == true) != !field(work, "target").is_null()) reject();
    const Json& captionsValue = field(work, "captions");
    // One to four captions are required, and a single bad caption rejects the feature.
    if (!captionsValue.is_array() || captionsValue.empty() || captionsValue.size() > 4) reject();
    std::vector<std::string> captions;
    for (const Json& caption : captionsValue) captions.push_back(boundedText(caption, 180));

    if (p.version == 2 && textIs(kind, "surface") && textIs(field(work, "approach_mode"), "general_product")) {
      // Alternative captions may quote only numbers found in the feature name or the first
      // caption. If those hold just 12, "Fits 24 cans" is dropped, while a caption without numbers
      // stays because the empty set is always included. std::includes needs sorted ranges, which
      // std::set provides.
      const std::set<std::string> allowed = numbers(featureName + " " + captions.front());
      const std::size_t before = captions.size();
      std::vector<std::string> kept = {captions.front()};
      for (std::size_t i = 1; i < captions.size(); ++i) {
        const std::set<std::string> quoted = numbers(captions[i]);
        if (std::includes(allowed.begin(), allowed.end(), quoted.begin(), quoted.end())) kept.push_back(captions[i]);
      }
      if (kept.size() != before) p.note(id, "unsupported_caption_alternative");
      captions = std::move(kept);
    }
    // For a repeated id the earlier feature stays and this one is rejected.
    if (seen.contains(id)) reject();
    seen.insert(id);

    Json unique = Json::array();
    std::set<std::string> distinct;
    for (const std::string& caption : captions) {
      // Exact repeats go, and the order is kept, so the first caption stays first.
      if (distinct.insert(caption).second) unique.push_back(caption);
    }
    Json record = Json::object();
    record["id"] = id;
    record["feature"] = featureName;
    record["evidence"] = evidence;
    record["visible"] = visible;
    record["feature_kind"] = kind;
    record["target"] = field(work, "target");
    record["captions"] = std::move(unique);
    if (p.version == 2) {
      record["contact_patch"] = field(work, "contact_patch");
      record["alternate_contact_patches"] = alternates;
      record["approach_mode"] = field(work, "approach_mode");
      // Owner and product contact are left out of the record when null, and choosePhotoFeatures
      // tests for owner_id by its presence.
      if (!ownerId.is_null()) record["owner_id"] = ownerId;
      if (!productContact.is_null()) record["alternate_product_contact"] = productContact;
    }
    if (record["visible"] != true) p.review = true;
    return record;
  }

  // Steps of a version 2 feature before its fields are checked; false when the feature is dropped.
  bool versionTwoSteps(Json& keptOwner, Json& keptProductContact, Json& keptAlternates) {
    // Copies, not references, because the erase calls below remove both values from work. The
    // contact checks then run on work without them.
    const Json rawOwner = field(work, "owner_id");
    const Json rawProductContact = field(work, "alternate_product_contact");
    work.erase("owner_id");
    work.erase("alternate_product_contact");
    const std::string ownerText = rawOwner.is_string() ? rawOwner.get<std::string>() : std::string();
    ownerBox = rawOwner.is_string() ? findOwner(p.owners, ownerText) : nullptr;
    if (!field(work, "target").is_null()) targetBox = ownerRect(field(work, "target"));

    // A target drawn around a stack of packs, narrowed to the owner pack.
    if (p.opening && ownerBox && targetBox &&
        !detail::ownerContainsPoint(*ownerBox, targetBox->centreX(), targetBox->centreY())) {
      std::vector<std::string> captions = detail::observedPackMember(
          work, ownerText, *ownerBox, *targetBox, p.owners, p.productBoxes, p.importantBoxes, p.facts);
      if (!captions.empty()) {
        // Target, targetBox and captions change together. With the target now equal to the owner
        // box, its centre lies inside the owner and the owner check below can pass.
        work["target"] = ownerMap(*ownerBox);
        targetBox = *ownerBox;
        work["captions"] = captions;
        packMembers.insert(id);
        p.note(id, "pack_count_member_observed");
      }
    }

    if (!rawOwner.is_null()) {
      // A named owner has to be known, and the feature visible with its target centred on that
      // owner. Ids removed earlier, as repeated or sharing a box, fail here too, so their features
      // are dropped.
      if (!ownerBox || field(work, "visible") != true || !targetBox ||
          !detail::ownerContainsPoint(*ownerBox, targetBox->centreX(), targetBox->centreY())) {
        p.note(id, "invalid_product_owner");
        return false;
      }
    }
    if (targetBox) tightest = detail::tightestOwner(targetBox->centreX(), targetBox->centreY(), p.productBoxes);

    // A printed feature with this mode is repaired to beside_detail and reviewed, rather than
    // rejected.
    if (textIs(field(work, "feature_kind"), "printed") && textIs(field(work, "approach_mode"), "close_surface")) {
      work["approach_mode"] = "beside_detail";
      p.review = true;
    }
    const Json& mode = field(work, "approach_mode");
    if (!(textIs(mode, "general_product") || textIs(mode, "beside_detail") || textIs(mode, "close_fabric") ||
          textIs(mode, "close_surface"))) {
      reject();
    }

    const bool visible = field(work, "visible") == true;
    // A hidden feature gets a null contact without any attempt.
    Json primary = visible ? tryContact(field(work, "contact_patch")).value_or(Json()) : Json();
    work["contact_patch"] = primary;

    const Json& rawAlternates = field(work, "alternate_contact_patches");
    const Json alternateList = rawAlternates.is_null() ? Json::array() : rawAlternates;
    // Starts with the alternates beyond the first three: a list of five gives 2. A value that is
    // neither null nor a list counts as 1.
    std::size_t discarded = alternateList.is_array() ? (alternateList.size() > 3 ? alternateList.size() - 3 : 0) : 1;
    Json alternates = Json::array();
    if (visible && alternateList.is_array()) {
      for (std::size_t i = 0; i < alternateList.size() && i < 3; ++i) {
        std::optional<Json> contact = tryContact(alternateList[i]);
        if (!contact) {
          ++discarded;
          continue;
        }
        const std::string text = contact->dump();
        // Repeats are found by comparing the serialised contacts and are not counted as discarded.
        // If, of five alternates, the first is refused and the second equals the primary,
        // discarded is 2 + 1 = 3 and at most one alternate remains.
        bool repeated = !primary.is_null() && primary.dump() == text;
        for (const Json& kept : alternates) repeated = repeated || kept.dump() == text;
        if (!repeated) alternates.push_back(std::move(*contact));
      }
    }

    // The evidence checks see the owner and the alternates read so far (on the working copy itself,
    // the owner taken out again after).
    if (!rawOwner.is_null()) work["owner_id"] = rawOwner;
    work["alternate_contact_patches"] = alternates;
    const WeightContact weight = printedWeightContact(work, p.important, p.owners);
    // A feature to which the weight check applies is dropped when no matching print region is
    // found, whatever contacts it has.
    if (weight.applies && !weight.print) {
      p.note(id, "unlocalized_printed_weight");
      return false;
    }
    static const Json kNoRecord;
    const std::optional<Json> saved =
        corroboratedHeadingPatch(p.slideRecord ? *p.slideRecord : kNoRecord, work, p.owners, p.important,
                                 arr(field(p.entry, "features")));
    // Taken out before the saved contact is tried, so that it is checked on the same kind of
    // working copy as the earlier contacts.
    work.erase("owner_id");
    if (saved) {
      Json scaled = Json::object();
      // The saved patch is multiplied up to the reply's scale of thousandths before going through
      // the usual checks: 0.25 becomes 250.
      for (const char* key : {"x", "y", "width", "height"}) scaled[key] = (*saved)[key].get<double>() * 1000;
      if (std::optional<Json> contact = tryContact(scaled)) {
        // The saved contact takes first place and the old primary P heads the alternates. The
        // limit of three still holds, so [a, b, c] becomes [P, a, b].
        if (!primary.is_null()) {
          alternates.insert(alternates.begin(), primary);
          if (alternates.size() > 3) alternates.erase(alternates.size() - 1);
        }
        primary = std::move(*contact);
        work["contact_patch"] = primary;
        p.note(id, "saved_print_contact_corroborated");
      }
    }

    if (visible && primary.is_null()) {
      if (alternates.empty()) {
        p.note(id, "contact_unavailable");
        // The feature stays for now; choosePhotoFeatures decides later. Without an owner the photo
        // is marked for review at once.
        unavailable.insert(id);
        if (!ownerBox) p.review = true;
      } else {
        // The first alternate is copied and then erased, so it is not listed twice. Review follows
        // if there is no owner or if any alternate was discarded.
        primary = alternates[0];
        alternates.erase(0);
        work["contact_patch"] = primary;
        if (!ownerBox || discarded > 0) p.review = true;
        p.note(id, "primary_contact_recovered");
      }
    }
    if (discarded > 0) {
      p.diagnostics.push_back(Json{{"feature_id", id}, {"code", "alternate_contact_discarded"}, {"count", discarded}});
    }
    work["alternate_contact_patches"] = alternates;

    if (!rawProductContact.is_null()) {
      std::optional<Json> verified;
      if (ownerBox) {
        std::vector<Box> ownersBoxes;
        for (const auto& [key, box] : p.owners) ownersBoxes.push_back(box);
        // The check gets every contact held at this point, primary first, so this step has to
        // follow the recovery above.
        Json contacts = Json::array();
        if (!primary.is_null()) contacts.push_back(primary);
        for (const Json& alternate : alternates) contacts.push_back(alternate);
        verified = detail::verifiedVariantContact(rawProductContact, ownerText, *ownerBox, p.productBoxes, ownersBoxes,
                                                  p.importantBoxes, contacts, p.facts);
      }
      if (!verified) {
        // A refused product contact is merely noted; the feature goes on without it.
        p.note(id, "invalid_product_alternative");
      } else {
        keptProductContact = *verified;
        if (p.opening) {
          // work no longer holds the owner, so the check gets a copy with it put back.
          Json withOwner = work;
          withOwner["owner_id"] = rawOwner;
          const Json ownerRectangle = ownerMap(*ownerBox);
          const std::optional<Json> member = coverMemberIdentityContact(withOwner, *verified, ownerRectangle,
                                                                        p.owners, p.important, p.facts);
          if (member && validContact(*member, ownerRectangle, work, p.entry)) {
            // The whole owner pack becomes the target and the verified member contact the primary.
            // The id also leaves unavailable, or the feature could still be dropped later as
            // having no contact.
            work["target"] = ownerRectangle;
            targetBox = *ownerBox;
            primary = *member;
            work["contact_patch"] = primary;
            unavailable.erase(id);
            p.note(id, "cover_identity_member_contact_verified");
          }
        }
      }
    }

    if (ownerBox && primary.is_null()) {
      // An owned feature without a contact survives only if the tightest box at its target is the
      // owner's own and no overlap with another product is reported. This comes last because the
      // steps above may still supply a contact.
      if (!(tightest && *tightest == *ownerBox) ||
          detail::overlappingOwnerTarget(*targetBox, *ownerBox, p.productBoxes)) {
        p.note(id, "invalid_product_owner");
        return false;
      }
    }
    if (ownerBox) keptOwner = rawOwner;
    keptAlternates = alternates;
    return true;
  }
};

// ---- The photo's features ----

void choosePhotoFeatures(Photo& p, FeatureReader& reader) {
  // Weighs the photo's features against each other: finds which are reachable or backed by print,
  // drops those without a contact when enough others remain, then limits the list to four.
  Json& features = reader.features;
  // Whether each feature can be reached, worked out once: swapping in a reachable primary keeps a feature
  // reachable, so the answers hold through the steps below.
  const std::vector<detail::Guard> regions = detail::regionGuards(p.important);
  std::vector<char> reach;
  for (const Json& feature : features) reach.push_back(!detail::reachableWithGuards(feature, regions, p.owners).empty());
  // Filters features and reach together so their positions keep matching. Features are moved out,
  // so a position listed twice would yield a null the second time.
  const auto keepOnly = [&](const std::vector<std::size_t>& positions) {
    Json kept = Json::array();
    std::vector<char> keptReach;
    for (std::size_t i : positions) {
      kept.push_back(std::move(features[i]));
      keptReach.push_back(reach[i]);
    }
    features = std::move(kept);
    reach = std::move(keptReach);
  };

  std::vector<Box> printBoxes;
  std::set<std::string> printable;
  for (const Json& feature : features) {
    const std::string id = feature["id"].get<std::string>();
    if (!reader.unavailable.contains(id)) continue;
    const std::optional<Box> box = printableLandmark(feature, p.important, p.owners);
    // Two features on the same print box count once, since they would offer only one place to
    // point at.
    if (!box || std::find(printBoxes.begin(), printBoxes.end(), *box) != printBoxes.end()) continue;
    printBoxes.push_back(*box);
    printable.insert(id);
  }
  std::size_t reachableCount = 0;
  bool identityReady = false;
  for (std::size_t i = 0; i < features.size(); ++i) {
    reachableCount += reach[i] ? 1 : 0;
    if (textIs(features[i]["id"], kOpeningIdentityId) && (reach[i] || printable.contains(kOpeningIdentityId))) {
      identityReady = true;
    }
  }
  // One distinct print box and one reachable feature make 2, which is enough; two features on one
  // print box with nothing reachable make 1, which is not. An opening photo also needs its
  // identity feature reachable or printable.
  const bool printFallback =
      !printable.empty() && printBoxes.size() + reachableCount >= 2 && (!p.opening || identityReady);

  if (!reader.unavailable.empty()) {
    // Points into features, so the list must not be used after keepOnly has moved the entries.
    std::vector<const Json*> owned;
    for (std::size_t i = 0; i < features.size(); ++i) {
      if (features[i].contains("owner_id") && reach[i]) owned.push_back(&features[i]);
    }
    bool packPair = false;
    for (const Json* member : owned) {
      if (!reader.packMembers.contains((*member)["id"].get<std::string>())) continue;
      // Looks for a pack member and the opening identity on different owners, both reachable.
      for (const Json* other : owned) {
        if (other != member && textIs((*other)["id"], kOpeningIdentityId) &&
            (*other)["owner_id"] != (*member)["owner_id"]) {
          packPair = true;
        }
      }
    }
    std::vector<std::size_t> positions;
    // With a sufficient pair, features without a contact can go. Failing that, the print fallback
    // keeps the printable and reachable ones. If neither holds, everything stays and the photo is
    // marked for review.
    if (packPair || independentReachablePair(owned, p.opening, p.important, p.owners)) {
      for (std::size_t i = 0; i < features.size(); ++i) {
        if (!reader.unavailable.contains(features[i]["id"].get<std::string>())) positions.push_back(i);
      }
      keepOnly(positions);
    } else if (printFallback) {
      for (std::size_t i = 0; i < features.size(); ++i) {
        if (printable.contains(features[i]["id"].get<std::string>()) || reach[i]) positions.push_back(i);
      }
      keepOnly(positions);
      p.diagnostics.push_back(Json{{"code", "independently_localized_print_pending_fit"}});
    } else {
      p.review = true;
    }
  }

  preferReachablePrimary(features, p.important, p.owners);
  if (features.size() > 4) keepOnly(detail::boundedFeatureChoices(features, p.opening, p.facts, p.important, p.owners));

  // Counted again because filtering may have removed features. Fewer than two reachable ones
  // always gives a diagnostic, but review follows only if contacts are also short and the print
  // fallback does not apply.
  std::size_t reachableNow = 0, withContact = 0;
  for (std::size_t i = 0; i < features.size(); ++i) {
    reachableNow += reach[i] ? 1 : 0;
    withContact += features[i]["visible"] == true && !field(features[i], "contact_patch").is_null() ? 1 : 0;
  }
  if (reachableNow < 2) {
    p.diagnostics.push_back(Json{{"code", "insufficient_verified_contacts"}, {"count", reachableNow}});
    if (withContact < 2 && !printFallback) p.review = true;
  }
}

}  // namespace

// Checks the whole reply first, then builds the plan photo by photo. For each photo the order is
// fixed: regions, shared owners, boxes, features, choice among features, map.
Json normalizeFeatureMapReply(const Json& reply, const std::vector<std::string>& requestedIds,
                              const std::optional<std::string>& lastPhotoId, const std::string& model,
                              const Json& facts, const std::optional<std::string>& firstPhotoId,
                              const std::string& algorithm, const Json& slideRecords) {
  int version = 0;
  if (algorithm == "feature_map_v2") version = 2;
  if (algorithm == "feature_map_v1") version = 1;
  const Json& given = field(reply, "feature_map_version");
  const Json& slides = field(reply, "slides");
  // The algorithm sets the version and the reply must state the same one. The comparison is
  // numeric, so 2.0 passes for 2.
  if (version == 0 || !given.is_number() || given.get<double>() != version || !slides.is_array()) {
    throw FormatException(kBadVersion);
  }
  // Another coordinate space is not an error: the photos are still returned, marked for review and
  // without rectangles.
  const bool usable = textIs(field(reply, "coordinate_space"), "normalized_1000");

  std::map<std::string, const Json*> entries;
  for (const Json& entry : slides) {
    const Json& id = field(entry, "slide_id");
    if (!entry.is_object() || !id.is_string() ||
        std::find(requestedIds.begin(), requestedIds.end(), id.get_ref<const std::string&>()) == requestedIds.end() ||
        entries.contains(id.get_ref<const std::string&>())) {
      throw FormatException(kBadPhotos);
    }
    entries.emplace(id.get<std::string>(), &entry);
  }

  Json slideLists = Json::object(), maps = Json::object(), protectedRegions = Json::object();
  Json warnings = Json::object(), diagnostics = Json::object();
  // Stands in for a requested photo absent from the reply. It is declared outside the loop because
  // Photo keeps a reference to it.
  const Json missing = Json::object();
  for (const std::string& id : requestedIds) {
    const auto found = entries.find(id);
    const Json* record = nullptr;
    for (const Json& slide : arr(slideRecords)) {
      if (textIs(field(slide, "id"), id)) {
        record = &slide;
        break;
      }
    }
    Photo p{found == entries.end() ? missing : *found->second, version, usable, id,
            firstPhotoId && *firstPhotoId == id, facts, record};
    p.review = found == entries.end() || !usable;

    readProductRegions(p);
    if (version == 2) {
      dropSharedOwnerBoxes(p);
      readImportantRegions(p);
    }
    deriveBoxes(p);

    FeatureReader reader{p};
    const Json& entriesList = arr(field(p.entry, "features"));
    // Version 2 reads up to 12 entries, which choosePhotoFeatures narrows to four; version 1 reads
    // four at most and skips that step.
    const std::size_t limit = version == 2 ? 12 : 4;
    for (std::size_t i = 0; i < entriesList.size() && i < limit; ++i) reader.read(entriesList[i]);
    if (version == 2) choosePhotoFeatures(p, reader);

    const Json& summary = field(p.entry, "visual_summary");
    if (!summary.is_string()) p.review = true;

    Json map = Json::object();
    map["features"] = std::move(reader.features);
    map["visual_summary"] = summary.is_string() ? firstCodePoints(summary.get<std::string>(), 2000) : std::string();
    map["is_final_slide"] = lastPhotoId && *lastPhotoId == id;
    map["is_opening_slide"] = p.opening;
    map["cta_text"] = "Get yours here";
    if (version == 2) {
      if (!p.owners.empty()) {
        Json units = Json::array();
        for (const auto& [owner, box] : p.owners) {
          Json unitRect;
          // Finds the region an owner came from by comparing boxes. Shared owner boxes were
          // dropped earlier, so two units cannot end up with the same box.
          for (const Json& region : p.productRegions) {
            if (*ownerRect(region) == box) {
              unitRect = region;
              break;
            }
          }
          units.push_back(Json{{"id", owner}, {"rect", unitRect}});
        }
        map["product_units"] = std::move(units);
      }
      map["product_regions"] = p.productRegions;
      map["arrow_protected_regions"] = p.arrowProtected;
      map["important_regions"] = p.important;
      if (p.productRegions.empty()) p.review = true;
    }
    // Taken before map is moved away. Fewer than two features give a warning even if nothing else
    // raised review.
    const std::size_t featureCount = map["features"].size();
    slideLists[id] = Json::array();
    maps[id] = std::move(map);
    // Moved last, as the product units and regions above still read from it.
    protectedRegions[id] = std::move(p.productRegions);
    if (p.review || featureCount < 2) warnings[id] = kFeatureReviewWarning;
    if (!p.diagnostics.empty()) diagnostics[id] = std::move(p.diagnostics);
  }

  return Json{{"slides", std::move(slideLists)},
              {"feature_maps", std::move(maps)},
              {"protected_regions", std::move(protectedRegions)},
              {"targets", Json::object()},
              {"warnings", std::move(warnings)},
              {"diagnostics", std::move(diagnostics)},
              {"model", model},
              {"placement_version", 2},
              {"placement_algorithm", algorithm},
              {"feature_map_version", version}};
}

}  // namespace korvel::planning
