/*
 * Turns a project's inspected reference views into a list of distinct components, assigns those
 * components to slides, and rewrites planned shots that do not show what they were assigned. Data
 * flows one way: components() feeds inventory(), inventory() feeds plan() and generationContext(),
 * and plan() feeds apply(). Shots and slides are paired by position alone, so both lists must be
 * in the same order. The one piece of state is the per-thread memo in named_(), which saves work
 * but does not change results.
 */
#include "device_backend/bundle_coverage.h"

#include "base/canonical_json.h"
#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "base/text_units.h"

#include <QString>

#include <algorithm>
#include <set>
#include <unordered_map>
#include <vector>

namespace korvel {

namespace {

constexpr std::size_t kInventoryReferences = 12;
constexpr std::size_t kNamedMemoSize = 4096;
constexpr std::size_t kComponentNameMaxCodePoints = 80;
constexpr std::size_t kSubjectMaxUnits = 500;
constexpr std::size_t kTitleMaxUnits = 120;
constexpr std::size_t kShotReferenceMax = 12;
constexpr const char* kAction = "Naturally arranged with each selected item clearly visible";

// Any other confidence value keeps the view, and so its component names, out of the inventory.
bool confident(const Json& view) {
  return fieldIsText(view, "confidence", "high") || fieldIsText(view, "confidence", "medium");
}

std::string collapsedName(const std::string& text) {
  // Names are almost always ASCII, where white space is exactly tab to carriage return and the
  // blank: collapsed directly, since the plan fingerprint reads the inventory on every check.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    // A run of blanks is only noted, then written as one blank before the next character, so
    // leading and trailing runs vanish: " Red\t\tcup " becomes "Red cup".
    std::string out;
    out.reserve(text.size());
    bool blank = false;
    for (char c : text) {
      if (c == ' ' || (c >= '\t' && c <= '\r')) {
        blank = true;
        continue;
      }
      if (blank && !out.empty()) out.push_back(' ');
      blank = false;
      out.push_back(c);
    }
    return out;
  }
  static const KorvelRegex& blanks = korvelPattern<R"(\s+)">();
  return blanks.replaceAll(trimText(text), " ");
}

bool contains(const Json& list, const Json& value) {
  return std::any_of(list.begin(), list.end(), [&](const Json& v) { return korvelValuesEqual(v, value); });
}

}  // namespace

std::string BundleCoverage::key_(std::string_view name) {
  // Two spellings with the same key are one component: "USB-C Cable" and "usb c cable" both give
  // "usb c cable". Characters outside a-z and 0-9 end a run, so a name written wholly in another
  // script gives an empty key.
  const QString lower = qtext(name).toLower();
  std::string key;
  std::string run;
  auto flush = [&] {
    if (run.empty()) return;
    if (!key.empty()) key.push_back(' ');
    key += run;
    run.clear();
  };
  for (QChar c : lower) {
    const char16_t u = c.unicode();
    if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) {
      run.push_back(char(u));
    } else {
      flush();
    }
  }
  flush();
  return key;
}

const BundleCoverage::Named& BundleCoverage::named_(const std::string& raw) {
  // Per thread, so no lock; bounded, since names come from outside. Cleared rather than aged: a
  // fingerprint check reads the same few dozen names again and refills it at once.
  thread_local std::unordered_map<std::string, Named> known;
  if (auto hit = known.find(raw); hit != known.end()) return hit->second;
  // Clearing destroys the stored entries, so a reference returned by an earlier call is good only
  // until the next call on this thread. Callers copy what they need before asking for another
  // name.
  if (known.size() >= kNamedMemoSize) known.clear();
  Named named;
  std::string name = collapsedName(raw);
  // The length is measured after collapsing, so padding does not count against it. A rejected name
  // is stored too, with an empty id, which saves testing it again.
  if (!name.empty() && codePointLength(name) <= kComponentNameMaxCodePoints) {
    const std::string key = key_(name);
    if (!key.empty()) {
      named.id = "component_" + sha256Hex(key).substr(0, 16);
      named.name = std::move(name);
    }
  }
  return known.emplace(raw, std::move(named)).first->second;
}

std::vector<BundleCoverage::Component> BundleCoverage::components(const Json& project) {
  std::vector<Component> components;
  const Json& references = arr(field(project, "references"));
  const Json& views = arr(field(project, "reference_views"));
  for (std::size_t k = 0; k < references.size() && k < kInventoryReferences; ++k) {
    const Json* view = nullptr;
    for (const Json& candidate : views) {
      // The first view with the path wins. The null test keeps a null reference from pairing with
      // a view whose path is null as well.
      if (field(candidate, "path") == references[k] && !references[k].is_null()) {
        view = &candidate;
        break;
      }
    }
    if (!view) continue;
    // Only the first reference gets this exception: an uncertain match still counts when the view
    // is the identity photo and its components were judged the same. The confidence test applies
    // either way.
    const bool identityUncertain = k == 0 && fieldIsText(*view, "role", "identity") &&
                                   fieldIsText(*view, "match", "uncertain") &&
                                   fieldIsText(*view, "component_match", "same");
    if (!(fieldIsText(*view, "match", "same") || identityUncertain) || !confident(*view)) continue;
    const Json& names = arr(field(*view, "components"));
    const auto index = std::int64_t(k + 1);
    // The limit is on positions read, so entries that are not strings use up places too.
    for (std::size_t i = 0; i < names.size() && i < kBundleMaxComponents; ++i) {
      if (!names[i].is_string()) continue;
      const Named& named = named_(names[i].get_ref<const std::string&>());
      if (named.id.empty()) continue;
      auto found = std::find_if(components.begin(), components.end(), [&](const Component& c) { return c.id == named.id; });
      if (found == components.end()) {
        // A full list refuses new components, but the loop goes on, because later names may still
        // add image numbers to components already listed.
        if (components.size() >= kBundleMaxComponents) continue;
        components.push_back({named.id, named.name, {}});
        // push_back may have moved the elements, so the iterator is taken afresh before it is used
        // below.
        found = components.end() - 1;
      }
      std::vector<std::int64_t>& images = found->referenceImages;
      // The same item named twice in one view, or under two spellings, records that image number
      // once.
      if (std::find(images.begin(), images.end(), index) == images.end()) images.push_back(index);
    }
  }
  return components;
}

Json BundleCoverage::inventory(const Json& project) {
  Json inventory = Json::array();
  for (Component& component : components(project)) {
    Json entry = Json::object();
    auto& members = entry.get_ref<Json::object_t&>();
    members.reserve(3);
    members.emplace_back("id", std::move(component.id));
    members.emplace_back("name", std::move(component.name));
    members.emplace_back("reference_images", Json(component.referenceImages));
    inventory.push_back(std::move(entry));
  }
  return inventory;
}

Json BundleCoverage::plan(const Json& project) {
  if (fieldIsTrue(project, "saved_plan") || fieldIsTrue(project, "additional_batch")) return Json::object();
  Json components = inventory(project);
  const Json& slides = arr(field(project, "slides"));
  const std::size_t n = slides.size();
  const std::size_t count = components.size();
  if (count < 2 || n < 2) return Json::object();
  // The first and last slides carry everything, so the rotation has n - 2 slides to fill. With two
  // slides there are none, and 1 avoids a division by zero.
  const std::size_t d = n > 2 ? n - 2 : 1;
  // Rounded up so that the middle slides together cover each component at least once.
  const std::size_t share = (count + d - 1) / d;
  Json slots = Json::array();
  for (std::size_t i = 0; i < n; ++i) {
    Json ids = Json::array();
    if (i == 0 || i == n - 1) {
      for (const Json& c : components) ids.push_back(c["id"]);
    } else {
      // With 5 components and 4 slides, d is 2 and share is 3: slide 1 gets components 0, 1, 2 and
      // slide 2 gets 3, 4, 0. As share never exceeds count, one slot never holds a component
      // twice, which the duplicate test in apply() relies on.
      for (std::size_t j = 0; j < share; ++j) ids.push_back(components[(share * (i - 1) + j) % count]["id"]);
    }
    slots.push_back(Json{{"slide_id", field(slides[i], "id")}, {"component_ids", std::move(ids)}});
  }
  return Json{{"inventory", std::move(components)}, {"slots", std::move(slots)}};
}

Json BundleCoverage::apply(const Json& shots, const Json& project, Json* diagnostics) {
  const Json coverage = plan(project);
  if (coverage.empty()) return shots;
  const Json& components = coverage["inventory"];
  const Json& slots = coverage["slots"];
  auto component = [&](const Json& id) -> const Json* {
    for (const Json& c : components) {
      if (c["id"] == id) return &c;
    }
    return nullptr;
  };

  const Json& list = arr(shots);
  Json result = Json::array();
  Json repaired = Json::array();
  for (std::size_t i = 0; i < list.size(); ++i) {
    Json shot = list[i];
    const bool first = i == 0;
    const bool last = i + 1 == list.size();
    const Json required = i < slots.size() ? slots[i]["component_ids"] : Json::array();
    const Json refs = arr(field(shot, "reference_images"));

    // Refers into `shot`, so it is read only before the repair below adds keys to it.
    const Json& given = field(shot, "component_ids");
    // Equal size, no repeats and membership in `required` together mean the same set of ids, in
    // whatever order.
    bool accepted = given.is_array() && given.size() == required.size();
    if (accepted) {
      std::set<std::string> seen;
      for (const Json& id : given) {
        if (!id.is_string() || !seen.insert(id.get<std::string>()).second || !contains(required, id)) accepted = false;
      }
    }
    // Naming the component is not enough: at least one of the images that show it must be among
    // the shot's references.
    for (const Json& id : required) {
      const Json* c = component(id);
      static const Json none = Json::array();
      const Json& images = c ? (*c)["reference_images"] : none;
      if (!std::any_of(images.begin(), images.end(), [&](const Json& k) { return contains(refs, k); })) accepted = false;
    }
    if (last && !fieldIsText(shot, "framing", "wide")) accepted = false;

    if (!accepted) {
      std::string subject;
      for (const Json& id : required) {
        const Json* c = component(id);
        if (!c) continue;
        subject += (subject.empty() ? "" : " + ") + (*c)["name"].get<std::string>();
      }
      // Counted in UTF-16 units, as the saved-plan check of a linked device counts them.
      if (utf16Length(subject) > kSubjectMaxUnits) {
        subject = first ? "Complete selected bundle" : "Assigned verified bundle components";
      }
      shot["subject"] = subject;
      shot["action"] = kAction;
      shot["title"] = first ? std::string("Complete bundle") : firstUtf16Units(subject, kTitleMaxUnits);
      if (first || last) {
        shot["framing"] = "wide";
        shot["role"] = first ? "establish" : "context";
        shot["include_hands"] = false;
      } else if (required.size() >= 2) {
        shot["framing"] = "medium";
      }
      // Image 1 is put into each repaired shot, followed by the first image of each required
      // component without repeats: first images 1, 3, 3 give [1, 3].
      Json images = Json::array({1});
      for (const Json& id : required) {
        if (images.size() >= kShotReferenceMax) break;
        const Json* c = component(id);
        if (!c || (*c)["reference_images"].empty()) continue;
        const Json& firstImage = (*c)["reference_images"][0];
        if (!contains(images, firstImage)) images.push_back(firstImage);
      }
      shot["reference_images"] = std::move(images);
      // Built after the framing is set above, so that the text names the new framing. Setting and
      // angle come from the shot as planned.
      shot["direction"] = "Subject: " + subject + ". Action/arrangement: " + kAction +
                          ". Setting: " + text(shot, "setting") + ". Camera: " + text(shot, "angle") + "; " +
                          text(shot, "framing") + " framing. " + bundle_text::kDirectionSuffix;
      repaired.push_back(field(shot, "slide_id"));
    }
    // Accepted shots get the list as well, which puts their ids into plan order.
    shot["component_ids"] = required;
    result.push_back(std::move(shot));
  }
  if (diagnostics) {
    (*diagnostics)["inventory"] = components;
    (*diagnostics)["slots"] = slots;
    (*diagnostics)["repaired_slide_ids"] = std::move(repaired);
  }
  return result;
}

Json BundleCoverage::generationContext(const Json& project, const Json* shot) {
  Json components = inventory(project);
  static const Json none = Json::array();
  // Without a shot the id list is empty and so is the result. The inventory is read directly
  // rather than through plan(), so saved plans and additional batches get a context too.
  const Json& ids = shot ? arr(field(*shot, "component_ids")) : none;
  if (components.size() < 2 || ids.empty()) return Json::object();
  Json thisPhoto = Json::array();
  for (const Json& c : components) {
    if (contains(ids, c["id"])) thisPhoto.push_back(c);
  }
  if (thisPhoto.empty()) return Json::object();
  return Json{{"inventory", std::move(components)}, {"this_photo", std::move(thisPhoto)}};
}

}  // namespace korvel
