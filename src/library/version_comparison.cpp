/*
 * Compares two saved versions of a project and words the result for the user, once per photo and
 * once per field. Both comparisons take their slides from projectSlides, test them with
 * hasStableIds and then walk the same idUnion, so photos come in the order of the other version,
 * followed by those that only the selected one has. Without usable ids nothing is matched:
 * versionPhotoPairs lists each photo alone, and projectVersionDifferences describes both slide
 * lists whole. The describe functions supply texts that are shown and, for callouts, also
 * compared.
 */
#include "library/version_comparison.h"

#include "base/canonical_json.h"
#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "base/text_units.h"
#include "library/library_text.h"
#include "library/project_slides.h"

#include <QString>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

namespace korvel {

namespace {

// Reduces an asset path to what identifies its picture: when it ends in 64 lowercase hex digits
// and .png, just the digits, so the same name with and without network/ in front is one source.
// Another text stands for itself. A value that is not a text gives none, and two of these count as
// equal.
std::optional<std::string> sourceIdentity(const Json& asset) {
  if (!asset.is_string()) return std::nullopt;
  // Compiled once per thread, so threads share no pattern object.
  thread_local const KorvelRegex contentAddressed("(?:network/)?([a-f0-9]{64})\\.png$");
  const std::string& path = asset.get_ref<const std::string&>();
  if (auto match = contentAddressed.firstMatch(std::string_view(path))) return match->group(1);
  return path;
}

// The callout layers the user edits: the draft's when there is a draft, else the saved overlay's.
const Json& calloutLayers(const Json& slide) {
  const Json& draft = field(slide, "overlay_draft");
  // A draft that is present hides the saved overlay even when the draft has no layers of its own.
  if (isPresent(draft)) return field(draft, "layers");
  return field(field(slide, "overlay"), "layers");
}

// Equality is that of the two serialized texts, so nested lists and maps are compared in one step.
bool sameText(const Json& a, const Json& b) { return orderedJsonText(a) == orderedJsonText(b); }

// Slides with a non-blank text id each, no two alike: the only case in which versions match by id.
bool hasStableIds(const Json& slides) {
  // An empty list passes, so a version without photos can still be matched against one that has
  // some.
  std::unordered_set<std::string> seen;
  for (const Json& slide : slides) {
    const Json& id = field(slide, "id");
    if (!id.is_string() || trimText(id.get_ref<const std::string&>()).empty()) return false;
    // The id is kept untrimmed, here and in the matching: "a" and " a" are two different photos.
    if (!seen.insert(id.get<std::string>()).second) return false;
  }
  return true;
}

// Call it only on slides that passed hasStableIds, since get<std::string>() throws on an id that
// is not a text.
std::vector<std::string> idsOf(const Json& slides) {
  std::vector<std::string> ids;
  for (const Json& slide : slides) ids.push_back(field(slide, "id").get<std::string>());
  return ids;
}

// The ids of a, then those of b that a lacks, and where each sits in a and b.
struct IdUnion {
  std::vector<std::string> ids;
  std::unordered_map<std::string, std::size_t> inA, inB;
};

// For a = [x, y] and b = [y, z] the ids are x, y, z; y is at 1 in inA and at 0 in inB, and z is
// missing from inA.
IdUnion idUnion(const Json& a, const Json& b) {
  IdUnion u;
  const auto ida = idsOf(a), idb = idsOf(b);
  for (std::size_t i = 0; i < ida.size(); ++i)
    if (u.inA.try_emplace(ida[i], i).second) u.ids.push_back(ida[i]);
  for (std::size_t i = 0; i < idb.size(); ++i) {
    u.inB.try_emplace(idb[i], i);
    // inA answers for the ids taken from a; the search through ids only stops a repeat within b.
    // Lists that passed hasStableIds have no repeats, so the first position kept is also the only
    // one.
    if (!u.inA.count(idb[i]) && std::find(u.ids.begin(), u.ids.end(), idb[i]) == u.ids.end()) u.ids.push_back(idb[i]);
  }
  return u;
}

std::optional<std::size_t> positionIn(const std::unordered_map<std::string, std::size_t>& index, const std::string& id) {
  const auto hit = index.find(id);
  if (hit == index.end()) return std::nullopt;
  return hit->second;
}

// Takes a fraction and shows one decimal: 0.256 gives "25.6%". A missing value or one that is not
// a number gives "?".
std::string pct(const Json& value) {
  if (!value.is_number()) return "?";
  return utf8(QString::number(value.get<double>() * 100.0, 'f', 1)) + "%";
}

// A missing value and an empty text get different words, so the user can tell a value that was
// never saved from a blank one.
std::string shownValue(const Json& value) {
  if (value.is_null()) return "Not saved";
  if (value.is_string()) {
    const auto& s = value.get_ref<const std::string&>();
    return s.empty() ? "(empty)" : s;
  }
  // The replace handler puts a substitute character in place of invalid UTF-8, where the strict
  // default would throw and lose the whole comparison.
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

class Differences {
 public:
  void add(const std::string& label, const Json& other, const Json& selected) {
    // The raw values are compared, not their shown texts, and equal ones leave no entry.
    if (sameText(other, selected)) return;
    always(label, shownValue(other), shownValue(selected));
  }
  void always(const std::string& label, std::string other, std::string selected) {
    entries_.push_back({label, std::move(other), std::move(selected)});
  }
  bool empty() const { return entries_.empty(); }
  // Moves the entries out, so it has to be the last call on the object.
  std::vector<ProjectVersionDifference> take() { return std::move(entries_); }

 private:
  std::vector<ProjectVersionDifference> entries_;
};

// The callout description of an overlay record, or null when it is not a map.
Json overlayDescription(const Json& overlay) {
  // The null later reads "Not saved" through shownValue, while a map without layers reads "No
  // callouts".
  if (!overlay.is_object()) return nullptr;
  return describeCallouts(field(overlay, "layers"));
}

}  // namespace

std::string VersionPhotoPair::label() const {
  if (otherNumber && selectedNumber && *otherNumber == *selectedNumber) return "Photo " + std::to_string(*otherNumber);
  // From here on at least one number is missing. versionPhotoPairs sets one or both, so the
  // fallback 0 is not reached for its pairs.
  if (!otherNumber) return "Selected photo " + std::to_string(selectedNumber.value_or(0));
  if (!selectedNumber) return "Other photo " + std::to_string(*otherNumber);
  return "Other photo " + std::to_string(*otherNumber) + " → selected photo " + std::to_string(*selectedNumber);
}

std::vector<VersionPhotoPair> versionPhotoPairs(const Json& other, const Json& selected) {
  const Json& a = projectSlides(other);
  const Json& b = projectSlides(selected);
  std::vector<VersionPhotoPair> pairs;
  // One missing, blank or repeated id on either side gives up matching for both. Versions with 2
  // and 3 photos then yield 5 pairs, the other version's first, each with one side empty.
  if (!hasStableIds(a) || !hasStableIds(b)) {
    for (std::size_t i = 0; i < a.size(); ++i) pairs.push_back({a[i], std::nullopt, {"Unmatched photo"}, int(i + 1), std::nullopt});
    for (std::size_t i = 0; i < b.size(); ++i) pairs.push_back({std::nullopt, b[i], {"Unmatched photo"}, std::nullopt, int(i + 1)});
    return pairs;
  }
  const IdUnion u = idUnion(a, b);
  for (const std::string& id : u.ids) {
    const auto pa = positionIn(u.inA, id);
    const auto pb = positionIn(u.inB, id);
    VersionPhotoPair pair;
    if (pa) {
      pair.other = a[*pa];
      pair.otherNumber = int(*pa + 1);
    }
    if (pb) {
      pair.selected = b[*pb];
      pair.selectedNumber = int(*pb + 1);
    }
    if (pa && pb) {
      const Json& o = a[*pa];
      const Json& s = b[*pb];
      // Compares the reduced identities, whereas projectVersionDifferences compares the asset
      // values themselves. A path that only gained network/ is therefore listed there but gets no
      // label here.
      if (sourceIdentity(field(o, "asset")) != sourceIdentity(field(s, "asset")))
        pair.differences.push_back("Photo source differs");
      // Positions are absolute: with ids x, y, z against y, z, both y (1 to 0) and z (2 to 1) get
      // this label although only x was removed.
      if (*pa != *pb) pair.differences.push_back("Order changed");
      if (!korvelValuesEqual(field(o, "title"), field(s, "title"))) pair.differences.push_back("Title changed");
      if (!korvelValuesEqual(field(o, "prompt"), field(s, "prompt"))) pair.differences.push_back("Prompt changed");
      if (!korvelValuesEqual(field(o, "approved"), field(s, "approved"))) pair.differences.push_back("Approval changed");
      // Each side supplies its own layers, so a draft on one side may be held against the saved
      // overlay on the other; equal layers then give no label.
      if (!sameText(calloutLayers(o), calloutLayers(s))) pair.differences.push_back("Text or arrows changed");
    } else if (pa) {
      pair.differences.push_back("Only in other version");
    } else {
      pair.differences.push_back("Added photo");
    }
    pairs.push_back(std::move(pair));
  }
  return pairs;
}

std::vector<ProjectVersionDifference> projectVersionDifferences(const Json& other, const Json& selected) {
  Differences out;
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kFields = {{
      {"name", "Slideshow name"},
      {"scene", "Scene"},
      {"scene_constraints", "Scene constraints"},
      {"allow_hands", "Hands preference"},
      {"style", "Style"},
      {"caption", "Post copy"},
  }};
  // Top-level fields come first and are reported even when the photos cannot be matched below.
  for (const auto& [key, label] : kFields) out.add(std::string(label), field(other, key), field(selected, key));

  const Json& a = projectSlides(other);
  const Json& b = projectSlides(selected);
  if (!hasStableIds(a) || !hasStableIds(b)) {
    // Uses always, not add: the photos could not be matched, so the user must be told even if both
    // descriptions read alike.
    out.always("Photos need individual review", describeSlides(a), describeSlides(b));
    return out.take();
  }
  // Compares the lists in order, so an added, a removed and a moved photo all cause this entry. An
  // added or removed one also gets its own presence entry below.
  if (idsOf(a) != idsOf(b))
    out.always("Photo order or selection", "Saved photo order or selection differs.",
               "Review the selected version’s photos before continuing.");
  const IdUnion u = idUnion(a, b);
  static const Json saved = "Saved";
  for (const std::string& id : u.ids) {
    const auto pa = positionIn(u.inA, id);
    const auto pb = positionIn(u.inB, id);
    // The number is the place in the selected version, and the place in the other one only for a
    // photo missing there. With x, y, z against x, z, the removed y and the remaining z are both
    // headed "Photo 2".
    const std::string prefix = "Photo " + std::to_string((pb ? *pb : *pa) + 1);
    if (!pa || !pb) {
      // Just one side is null here, so add finds a difference and shows "Saved" against "Not
      // saved".
      out.add(prefix + " presence", pa ? saved : Json(), pb ? saved : Json());
      continue;
    }
    const Json& o = a[*pa];
    const Json& s = b[*pb];
    out.add(prefix + " title", field(o, "title"), field(s, "title"));
    out.add(prefix + " prompt", field(o, "prompt"), field(s, "prompt"));
    out.add(prefix + " approval", field(o, "approved"), field(s, "approved"));
    if (!korvelValuesEqual(field(o, "asset"), field(s, "asset")))
      out.always(prefix + " source photo", "Saved source reference differs", "Review this version’s photo before continuing");
    // Unlike in versionPhotoPairs, draft and saved overlay are compared apart, and by their
    // descriptions. Positions of 0.2561 and 0.2564 both read "25.6%" and so make no entry.
    out.add(prefix + " editable draft", overlayDescription(field(o, "overlay_draft")),
            overlayDescription(field(s, "overlay_draft")));
    out.add(prefix + " saved callouts", overlayDescription(field(o, "overlay")), overlayDescription(field(s, "overlay")));
  }
  if (out.empty())
    out.always("Review", "No differences in the fields shown here.",
               "Versions may differ in photos, history or other saved settings. Open a version to review it; both "
               "remain saved.");
  return out.take();
}

// projectVersionDifferences compares these texts as well as showing them, so a property left out
// of the wording does not count as a difference there.
std::string describeCallouts(const Json& layers) {
  const Json& list = arr(layers);
  if (list.empty()) return "No callouts";
  std::string out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& c = list[i];
    if (i) out += "\n\n";
    const Json& rotation = field(c, "rotation");
    out += "Callout " + std::to_string(i + 1) + ": " + korvelTextForm(field(c, "text"));
    // Places and sizes are saved as fractions and go through pct; rotation is written as saved,
    // with 0 for a missing one.
    out += "\nPosition: " + pct(field(c, "x")) + ", " + pct(field(c, "y")) + "; width " + pct(field(c, "width")) +
           "; text size " + pct(field(c, "size")) + "; rotation " + (isPresent(rotation) ? korvelTextForm(rotation) : "0") +
           "°; arrow thickness " + pct(field(c, "arrowWidth")) + "; " +
           (truth(c, "manualPlacement") ? "manual placement" : "guided placement") + "; " +
           (truth(c, "preserveFontSize") ? "fixed text size" : "automatic text fitting");
    const Json& arrow = field(c, "arrow");
    if (arrow.is_object()) {
      out += "\nArrow: " + pct(field(arrow, "sx")) + ", " + pct(field(arrow, "sy")) + " → " + pct(field(arrow, "ex")) +
             ", " + pct(field(arrow, "ey")) + "; curve " + pct(field(arrow, "cx")) + ", " + pct(field(arrow, "cy"));
    } else {
      out += "\nNo arrow";
    }
  }
  return out;
}

std::string describeSlides(const Json& slides) {
  const Json& list = arr(slides);
  if (list.empty()) return "No saved photos";
  std::string out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& s = list[i];
    if (i) out += "\n\n";
    const Json& title = field(s, "title");
    const Json& prompt = field(s, "prompt");
    const Json& draft = field(s, "overlay_draft");
    const Json& overlay = field(s, "overlay");
    out += "Saved photo " + std::to_string(i + 1) + ": " + (isPresent(title) ? korvelTextForm(title) : "Untitled");
    out += "\nPrompt: " + (isPresent(prompt) ? korvelTextForm(prompt) : std::string("Not saved"));
    out += std::string("\nPhoto: ") + (isPresent(field(s, "asset")) ? "Saved" : "Not saved");
    // Only a map counts as a saved draft. One without layers reads "No callouts", which keeps an
    // emptied draft apart from none.
    out += "\nDraft: " + (draft.is_object() ? describeCallouts(field(draft, "layers")) : std::string("Not saved"));
    out += "\nCallouts: " + (overlay.is_object() ? describeCallouts(field(overlay, "layers")) : std::string("Not saved"));
  }
  return out;
}

}  // namespace korvel
