/*
 * Turns a project into the pieces of a model request for a shot plan, and turns the model's reply
 * back into checked shots. On the way out, context, requestInstructions and responseSchema
 * describe the job with the project's own ids, and ScenarioWireAliases swaps those ids for short
 * positional ones. On the way back, response extracts the JSON, restore returns the real ids, and
 * parse validates the shots, varies repeated compositions and applies bundle coverage. The
 * fingerprint functions work apart from that path: they hash the inputs a plan depends on, so that
 * a finished plan can be marked stale when one of them changes. Apart from the cached spec, the
 * planning functions keep no state between calls.
 */
#include "device_backend/scenario_planning.h"

#include "base/api_exception.h"
#include "base/assets.h"
#include "base/canonical_json.h"
#include "base/canonical_json_writer.h"
#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "base/text_units.h"
#include "device_backend/bundle_coverage.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

namespace korvel {

namespace {

// ---- The composition table, compiled in ----

struct Refinement {
  const char* framing;
  const char* angle;
};

// Replacement views for shots that repeat an earlier composition. They are written after parse has
// checked framing and angle, and nothing in parse checks those two fields again, so a new row must
// use a word from kFramings and stay within the angle limit in kTextFields. The angles must also
// differ from each other, since refineRepeatedCompositions relies on each row giving a new
// signature.
const std::array<Refinement, 7> kRefinements = {{
    {"wide", "Straight-on at product height, with the complete selected subject and generous setting context"},
    {"close",
     "Head-on at label height, sensor parallel to the verified front, with the recognizable subject filling most of "
     "the frame"},
    {"detail",
     "Level with a useful verified front feature, framed tightly enough to explain it while retaining recognizable "
     "product context; never an anonymous corner crop"},
    {"medium", "Slightly above the verified front, with the supporting surface and practical placement visible"},
    {"wide",
     "From a modestly lower viewpoint facing the verified front, with the full subject and its surrounding storage or "
     "use space visible"},
    {"close",
     "A gentle oblique front view, no more than 15 degrees off head-on, showing only surfaces established by the "
     "references"},
    {"medium",
     "At product height with the subject slightly off-center and balanced negative space revealing where it belongs "
     "in this setting"},
}};

// Matched against the lower-cased subject and anchored at its start, so it accepts one plain
// package. "1 sealed jar of cream" matches; "two jars" does not, nor does "one red jar", because
// only closed, sealed or intact may stand between the count and the noun.
constexpr const char* kSubjectPattern =
    R"(^(?:1|one|single) (?:closed |sealed |intact )?(?:jar|tub|can|bottle|box|carton)\b)";
constexpr const char* kStaticPattern = R"(\b(standing|upright|resting|stationary|placed|supported|sitting)\b)";
// Vetoes a shot that kStaticPattern accepted. "Standing in an open drawer" is static by its first
// word but is ruled out here by "open". The \w* endings are broad: hand\w* also takes "handle".
constexpr const char* kActivePattern =
    R"(\b(pour\w*|open\w*|held|holding|hand\w*|lying|laying|flat.?lay|nested|inside|squeez\w*|dispens\w*)\b)";

// The fields refineStaticPackageSequence overwrites on a shot. The setting is kept apart because
// for storage it depends on the project's scene.
struct PackageTemplate {
  const char* title;
  const char* role;
  const char* framing;
  const char* angle;
  const char* action;
};

// The words "lying face-up" in the action matter: they are one of the phrases
// refineStaticPackageSequence searches for, so a list that already holds this shot does not get a
// second one. The same holds for "nested inside" in kStorage.
const PackageTemplate kFlat{
    "Face-up flat lay", "pov", "medium",
    "True perpendicular overhead, camera sensor parallel to the verified front face of the lying product; not a view "
    "down onto an upright lid",
    "Intact closed product lying face-up on a clean folded towel that supports it and prevents rolling; the verified "
    "front faces the overhead camera"};
const PackageTemplate kStorage{
    "Packed and ready", "context", "medium",
    "Distinctly elevated 45-degree view into the open storage, with the verified front oriented toward the lens and "
    "the supporting compartment visible",
    "Intact closed product nested inside the open storage, supported at a natural incline by its compartment with the "
    "verified front facing out; not standing beside storage"};
constexpr const char* kFlatSetting =
    "The selected location with a clean flat supporting surface and folded towel; no change of room category";
constexpr const char* kStorageDefault =
    "Inside an open clean storage organizer appropriate to the selected location, with the front of the product "
    "visible";
constexpr const char* kPackageSuffix =
    "Only the visible verified front and established exterior define the product. Keep the container closed, the same "
    "count and label, and no hands. Do not reveal or invent unseen back printing, contents or accessories.";

// Matches the scene name exactly, case included; a scene outside the table gets the general
// organizer wording.
const char* storageSetting(const std::string& scene) {
  static const std::array<std::pair<const char*, const char*>, 4> settings = {{
      {"Gym / fitness", "Inside an open clean gym bag supported on the locker-room bench in the selected gym"},
      {"Bathroom / cleaning", "Inside a shallow open vanity drawer with a clean organizer in the selected bathroom"},
      {"Skincare / vanity", "Inside an open vanity organizer in the selected setting"},
      {"Kitchen / food", "Inside a shallow open pantry drawer with a clean divider in the selected kitchen"},
  }};
  for (const auto& [name, setting] : settings)
    if (scene == name) return setting;
  return kStorageDefault;
}

// ---- The shot record ----

struct TextField {
  const char* key;
  // Inclusive: a title of 120 units passes and one of 121 is refused.
  std::size_t limit;  // UTF-16 units
};

const std::array<TextField, 8> kTextFields = {{{"slide_id", 200},
                                               {"title", 120},
                                               {"direction", 2'000},
                                               {"subject", 500},
                                               {"action", 500},
                                               {"angle", 300},
                                               {"setting", 500},
                                               {"evidence_note", 600}}};
const std::array<const char*, 8> kRoles = {"establish", "handheld", "closeup", "detail",
                                           "use",       "context",  "material", "pov"};
const std::array<const char*, 4> kFramings = {"wide", "medium", "close", "detail"};
// The twelve keys of a full shot, then component_ids, which parse counts separately. Adding a key
// here also means changing the key counts in parse.
const std::array<const char*, 13> kShotKeys = {"slide_id", "title",    "direction",        "subject",       "action",
                                               "angle",    "setting",  "evidence_note",    "role",          "framing",
                                               "reference_images", "include_hands", "component_ids"};
// Measured in code points, unlike the limits in kTextFields, so a character outside the basic
// plane counts once here and twice there.
constexpr std::size_t kComponentIdCodePoints = 80;

template <std::size_t N>
bool oneOf(const Json& value, const std::array<const char*, N>& set) {
  return value.is_string() &&
         std::any_of(set.begin(), set.end(), [&](const char* v) { return value.get_ref<const std::string&>() == v; });
}

bool isSavedPlan(const Json& project) { return fieldIsTrue(project, "saved_plan"); }
bool isAdditionalBatch(const Json& project) { return fieldIsTrue(project, "additional_batch"); }

const Json& slidesOf(const Json& project) { return arr(field(project, "slides")); }

// Lower-cased, trimmed, white-space runs (Unicode white space) as one blank.
std::string collapsed(const std::string& value) {
  // Case is left alone here; signature and the package grouping pass in text that lowered has
  // already handled.
  static const KorvelRegex& runs = korvelPattern<R"(\s+)">();
  return trimText(runs.replaceAll(value, " "));
}

std::string lowered(const std::string& value) { return utf8(qtext(value).toLower()); }

// Identity of a composition: two shots with equal signatures would look the same. Title, role and
// direction do not count, and case and spacing are evened out, so "One  Jar" equals "one jar".
// Writing the parts as a JSON list keeps the field borders, so text moved from subject to action
// gives another signature.
std::string signature(const Json& shot) {
  Json parts = Json::array();
  for (const char* key : {"subject", "action", "framing", "angle", "setting"})
    parts.push_back(collapsed(lowered(text(shot, key))));
  return orderedJsonText(parts);
}

[[noreturn]] void fail(const char* message) { throw ApiException(message); }

// A member's text as held, or empty when it is absent or of another type.
std::string_view textOf(const Json& map, std::string_view key) {
  // The result points into the string held by the map, so it is valid only while that value lives
  // and stays unchanged.
  const Json& value = field(map, key);
  return value.is_string() ? std::string_view(value.get_ref<const std::string&>()) : std::string_view();
}

// Role, view, description and url of each reference photo, read from its view record: the one at
// the photo's own index when its path matches, else the first whose path does.
std::vector<std::array<std::string_view, 4>> referenceRows(const Json& project) {
  static const Json none = Json::object();
  const Json& views = arr(field(project, "reference_views"));
  // The rows hold views into the project's own strings, so the project must outlive them and must
  // not be edited while they are in use. referenceMetadata makes owned copies.
  std::vector<std::array<std::string_view, 4>> rows;
  std::size_t k = 0;
  for (const Json& path : arr(field(project, "references"))) {
    const Json* record = nullptr;
    // Trying the photo's own index first lets two photos with the same path keep their separate
    // records; the search below would give both the first one.
    if (k < views.size() && views[k].is_object() && field(views[k], "path") == path) {
      record = &views[k];
    } else {
      for (const Json& view : views)
        if (view.is_object() && field(view, "path") == path) {
          record = &view;
          break;
        }
    }
    const Json& view = record ? *record : none;
    std::string_view role = textOf(view, "role");
    // Default role by case: the first photo is "identity" even with no record, a later photo with
    // no record is "extra", and a later photo whose record merely lacks a role is "identity".
    if (role.empty()) role = view.empty() && k > 0 ? "extra" : "identity";
    rows.push_back({role, textOf(view, "view"), textOf(view, "description"), textOf(view, "url")});
    ++k;
  }
  return rows;
}

}  // namespace

// ---- Aliases ----

ScenarioWireAliases::ScenarioWireAliases(const Json& project) {
  // An alias is a position in this list: the first slide is s0, the second s1. Ids must be
  // non-empty text and unique, because a duplicate would give one id two aliases and make the way
  // back ambiguous.
  for (const Json& slide : slidesOf(project)) {
    const Json& id = field(slide, "id");
    if (!id.is_string() || id.get_ref<const std::string&>().empty()) fail(scenario_text::kSlideIdentities);
    const std::string& value = id.get_ref<const std::string&>();
    if (!slideIndex_.emplace(value, slides_.size()).second) fail(scenario_text::kSlideIdentities);
    slides_.push_back(value);
  }
  // Components come from the coverage plan, not from the raw project, so their order matches the
  // inventory that context sends. With an empty plan no component aliases exist.
  const Json coverage = BundleCoverage::plan(project);
  for (const Json& component : arr(field(coverage, "inventory"))) {
    const std::string id = text(component, "id");
    if (!componentIndex_.emplace(id, components_.size()).second) fail(scenario_text::kComponentIdentities);
    components_.push_back(id);
  }
}

// Throws on an id the constructor did not see, so an unknown id stops the request instead of going
// out unaliased.
std::string ScenarioWireAliases::slideAlias_(const Json& id) const {
  auto found = id.is_string() ? slideIndex_.find(id.get<std::string>()) : slideIndex_.end();
  if (found == slideIndex_.end()) throw ApiException(scenario_text::kSlideIdentities);
  return "s" + std::to_string(found->second);
}

std::string ScenarioWireAliases::componentAlias_(const Json& id) const {
  auto found = id.is_string() ? componentIndex_.find(id.get<std::string>()) : componentIndex_.end();
  if (found == componentIndex_.end()) throw ApiException(scenario_text::kComponentIdentities);
  return "c" + std::to_string(found->second);
}

// Works on a copy and replaces ids in each place ScenarioPlanning::context writes them: slide_ids,
// draft_shots, and the inventory and slots of bundle_coverage. A new id field in that context
// needs a matching step here, or the real id would be sent while the reply is expected to use
// aliases. The input must hold real ids, since each one is looked up as such.
Json ScenarioWireAliases::context(const Json& context) const {
  Json copy = cloneKorvelValue(context);
  if (copy.contains("slide_ids") && copy["slide_ids"].is_array())
    for (Json& id : copy["slide_ids"]) id = slideAlias_(id);
  if (copy.contains("draft_shots") && copy["draft_shots"].is_array())
    for (Json& draft : copy["draft_shots"])
      if (draft.is_object()) draft["id"] = slideAlias_(field(draft, "id"));
  if (copy.contains("bundle_coverage") && copy["bundle_coverage"].is_object()) {
    Json& coverage = copy["bundle_coverage"];
    if (coverage.contains("inventory") && coverage["inventory"].is_array())
      for (Json& entry : coverage["inventory"])
        if (entry.is_object()) entry["id"] = componentAlias_(field(entry, "id"));
    if (coverage.contains("slots") && coverage["slots"].is_array())
      for (Json& slot : coverage["slots"]) {
        if (!slot.is_object()) continue;
        slot["slide_id"] = slideAlias_(field(slot, "slide_id"));
        if (slot.contains("component_ids") && slot["component_ids"].is_array())
          for (Json& id : slot["component_ids"]) id = componentAlias_(id);
      }
  }
  return copy;
}

// Overwrites the enums that responseSchema filled with real ids, at the same places in the schema.
// With two slides the slide_id enum becomes s0 and s1.
Json ScenarioWireAliases::schema(const Json& schema) const {
  Json copy = cloneKorvelValue(schema);
  Json& items = copy["properties"]["shots"]["items"];
  Json slideEnum = Json::array();
  for (std::size_t i = 0; i < slides_.size(); ++i) slideEnum.push_back("s" + std::to_string(i));
  items["properties"]["slide_id"]["enum"] = std::move(slideEnum);
  // Touched only if the schema already has the property, so a project without a bundle does not
  // gain a component field.
  if (items["properties"].contains("component_ids")) {
    Json componentEnum = Json::array();
    for (std::size_t i = 0; i < components_.size(); ++i) componentEnum.push_back("c" + std::to_string(i));
    items["properties"]["component_ids"]["items"]["enum"] = std::move(componentEnum);
  }
  return copy;
}

// The reverse of context and schema, and strict about it: one shot per slide, in the order sent.
// It must run before parse, which compares slide_id with the project's real ids.
Json ScenarioWireAliases::restore(const Json& reply) const {
  Json copy = cloneKorvelValue(reply);
  if (!copy.is_object() || !copy.contains("shots") || !copy["shots"].is_array() ||
      copy["shots"].size() != slides_.size())
    fail(scenario_text::kWireIdentities);
  std::size_t i = 0;
  for (Json& shot : copy["shots"]) {
    // The alias must match the position, not just be a known one. For three slides s0, s1, s2
    // passes, while s1, s0, s2 fails although no slide is missing.
    if (!shot.is_object() || !fieldIsText(shot, "slide_id", "s" + std::to_string(i))) fail(scenario_text::kWireIdentities);
    shot["slide_id"] = slides_[i];
    if (shot.contains("component_ids")) {
      Json& ids = shot["component_ids"];
      if (!ids.is_array()) fail(scenario_text::kWireIdentities);
      std::set<std::size_t> seen;
      for (Json& id : ids) {
        if (!id.is_string()) fail(scenario_text::kWireIdentities);
        const std::string& alias = id.get_ref<const std::string&>();
        std::optional<std::size_t> index;
        // Accepts only the exact spelling that componentAlias_ writes. "c0" and "c10" pass; "c",
        // "c01" and "c00" do not, so one component cannot appear under two spellings. The length
        // cap leaves at most six digits, which keeps std::stoul from overflowing.
        if (alias.size() > 1 && alias[0] == 'c' && alias.size() < 8 &&
            std::all_of(alias.begin() + 1, alias.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
            (alias.size() == 2 || alias[1] != '0'))
          index = std::stoul(alias.substr(1));
        // Also refuses an index past the inventory and a component listed twice in the same shot.
        if (!index || *index >= components_.size() || !seen.insert(*index).second) fail(scenario_text::kWireIdentities);
        id = components_[*index];
      }
    }
    ++i;
  }
  return copy;
}

// ---- The request ----

namespace {

// The value stays empty until a read succeeds, so a failed load is tried again on the next call.
struct SpecCache {
  std::mutex lock;
  std::optional<Json> value;
};

}  // namespace

// Reads the asset once under the lock. The returned reference outlives the lock, which holds up
// because the value is never replaced after it is set; any future reload would have to change
// that.
const Json& ScenarioPlanning::spec() {
  static SpecCache cache;
  std::lock_guard<std::mutex> guard(cache.lock);
  if (!cache.value) {
    QFile file(assetPath("scenario_spec.json"));
    if (!file.open(QIODevice::ReadOnly)) fail(scenario_text::kSpecUnreadable);
    std::optional<Json> decoded = parseJson(file.readAll().toStdString());
    if (!decoded || !decoded->is_object() || !field(*decoded, "schema").is_object()) fail(scenario_text::kSpecUnreadable);
    cache.value = std::move(*decoded);
  }
  return *cache.value;
}

// One list per photo in the order role, view, description, url. Callers read these by index, for
// example entry[1] for the view, so the order is part of the contract.
Json ScenarioPlanning::referenceMetadata(const Json& project) {
  Json result = Json::array();
  for (const auto& row : referenceRows(project)) {
    Json entry = Json::array();
    for (std::string_view part : row) entry.push_back(std::string(part));
    result.push_back(std::move(entry));
  }
  return result;
}

Json ScenarioPlanning::bundleCoverage(const Json& project) { return BundleCoverage::plan(project); }

Json ScenarioPlanning::context(const Json& project) {
  const Json& product = field(project, "product");
  const Json& description = field(product, "description");
  Json context = Json::object();
  context["product"] = cloneKorvelValue(field(product, "title"));
  context["selected_variant"] = cloneKorvelValue(field(field(project, "variant"), "name"));
  // The description may be text, null or another JSON type: null becomes empty text and other
  // types are written out as text before the cut, which counts UTF-16 units.
  context["listing_context"] = firstUtf16Units(description.is_string() ? description.get<std::string>()
                                                   : description.is_null() ? std::string()
                                                                           : textForm(description),
                                               kScenarioListingUnits);
  context["confirmed_inventory_dimensions"] = text(project, "product_facts");
  context["scene"] = cloneKorvelValue(field(project, "scene"));
  // Optional parts such as this one and bundle_coverage are left out when empty instead of being
  // sent blank.
  if (!text(project, "scene_constraints").empty()) context["scene_constraints"] = text(project, "scene_constraints");
  context["style"] = cloneKorvelValue(field(project, "style"));
  context["allow_hands"] = fieldIsTrue(project, "allow_hands");
  context["additional_request"] = cloneKorvelValue(field(project, "additional_prompt"));
  const Json& existing = field(project, "existing_scenes");
  context["existing_scenes"] = existing.is_null() ? Json::array() : cloneKorvelValue(existing);
  Json coverage = BundleCoverage::plan(project);
  if (!coverage.empty()) context["bundle_coverage"] = std::move(coverage);
  const Json& slides = slidesOf(project);
  context["required_shot_count"] = slides.size();
  Json ids = Json::array();
  Json drafts = Json::array();
  for (const Json& slide : slides) {
    ids.push_back(cloneKorvelValue(field(slide, "id")));
    drafts.push_back(Json{{"id", cloneKorvelValue(field(slide, "id"))},
                          {"title", cloneKorvelValue(field(slide, "title"))},
                          {"prompt", cloneKorvelValue(field(slide, "prompt"))}});
  }
  context["slide_ids"] = std::move(ids);
  context["draft_shots"] = std::move(drafts);
  Json references = Json::array();
  std::size_t k = 0;
  for (const Json& entry : referenceMetadata(project)) {
    // Photos are numbered from 1, the numbering that responseSchema offers and parse accepts in
    // reference_images. The url in entry[3] is not passed on.
    references.push_back(Json{{"image", ++k}, {"role", entry[0]}, {"view", entry[1]}, {"description", entry[2]}});
  }
  context["references"] = std::move(references);
  return context;
}

// Builds the prompt text by appending to the spec's base instructions. Later parts refer to
// earlier ones, as when the additional batch overrides the default role order, so the sequence
// matters.
std::string ScenarioPlanning::requestInstructions(const Json& project, const Json& spec) {
  const std::size_t n = slidesOf(project).size();
  const bool hands = fieldIsTrue(project, "allow_hands");
  std::string out = text(spec, "instructions");
  const std::string constraints = text(project, "scene_constraints");
  // The constraints go in as a JSON string, so quotation marks and line breaks in them are escaped
  // and the end of the quoted text stays clear.
  if (!constraints.empty()) {
    out += "\nSCENE CONSTRAINTS: Refine the selected base scene with these decorations or environmental details. "
           "Preserve that location and exact product identity; these are not product facts: " +
           writeJson(Json(constraints));
  }
  out += "\n" + text(field(spec, "hands_policy"), hands ? "occasional" : "none");
  // Takes the number from handsQuota_, which parse also enforces, so the limit the model is told
  // and the limit it is held to cannot drift apart.
  out += "\nMaximum include_hands=true shots in this batch: " + std::to_string(handsQuota_(project, std::int64_t(n))) +
         ". The establishing frame must have include_hands=false.\n";
  if (isAdditionalBatch(project)) {
    const Json& existing = field(project, "existing_scenes");
    out += "ADDITIONAL BATCH: Override the default opening role order and framing quotas. A single added photo may "
           "include hands when hands are enabled. Use any valid roles and framings to meet this request without "
           "repeating existing scenes. Requested photos: " +
           text(project, "additional_prompt") + ". Existing scene directions (context only): " +
           writeJson(existing.is_null() ? Json::array() : existing);
  }
  const Json& recipes = field(spec, hands ? "scene_recipes" : "hands_free_scene_recipes");
  const Json& recipe = field(recipes, text(project, "scene"));
  // A scene with no recipe is written as an empty list, so the heading still has a value after it.
  out += "\nSELECTED LOCATION RECIPE (adapt to this actual product): " +
         writeJson(recipes.is_object() && recipes.contains(text(project, "scene")) ? recipe : Json::array());
  out += "\n\nThis request requires exactly " + std::to_string(n) + " shots, one for each of the " + std::to_string(n) +
         " slide_ids in the supplied order. Return every requested slide ID exactly once. Do not stop after a subset "
         "or add optional roles beyond required_shot_count.";
  return out;
}

// Narrows the spec's general schema to this project: exactly one shot per slide, the project's
// slide ids, and the photo numbers it really has. The spec itself is cloned first, because it is
// the shared cached value.
Json ScenarioPlanning::responseSchema(const Json& project, const Json& spec) {
  Json schema = cloneKorvelValue(field(spec, "schema"));
  const Json& slides = slidesOf(project);
  Json& shots = schema["properties"]["shots"];
  shots["minItems"] = slides.size();
  shots["maxItems"] = slides.size();
  Json& items = shots["items"];
  Json ids = Json::array();
  for (const Json& slide : slides) ids.push_back(cloneKorvelValue(field(slide, "id")));
  items["properties"]["slide_id"]["enum"] = std::move(ids);
  const std::size_t references = arr(field(project, "references")).size();
  Json& images = items["properties"]["reference_images"];
  images["minItems"] = 1;
  images["maxItems"] = std::min(references, kScenarioMaxReferences);
  Json numbers = Json::array();
  for (std::size_t k = 1; k <= references; ++k) numbers.push_back(k);
  images["items"]["enum"] = std::move(numbers);
  const Json coverage = BundleCoverage::plan(project);
  // component_ids exists, and is required, only when there is a bundle plan. It is added to the
  // required list as well as the properties, since a property alone would be optional.
  if (!coverage.empty()) {
    Json componentIds = Json::array();
    for (const Json& component : arr(field(coverage, "inventory"))) componentIds.push_back(field(component, "id"));
    items["properties"]["component_ids"] =
        Json{{"type", "array"}, {"items", {{"type", "string"}, {"enum", std::move(componentIds)}}}};
    if (!items["required"].is_array()) items["required"] = Json::array();
    items["required"].push_back("component_ids");
  }
  return schema;
}

// ---- The reply ----

Json ScenarioPlanning::response(const Json& reply) {
  // The JSON may be split over several output_text parts, so these are joined in order before
  // parsing; one part by itself need not be valid JSON. Items without content are skipped, while a
  // refusal anywhere rejects the whole reply.
  std::string joined;
  const Json& output = field(reply, "output");
  if (!output.is_array()) fail(scenario_text::kUnusable);
  for (const Json& item : output) {
    if (!item.is_object()) fail(scenario_text::kUnusable);
    const Json& content = field(item, "content");
    if (content.is_null()) continue;
    if (!content.is_array()) fail(scenario_text::kUnusable);
    for (const Json& part : content) {
      if (!part.is_object() || fieldIsText(part, "type", "refusal")) fail(scenario_text::kUnusable);
      if (fieldIsText(part, "type", "output_text")) {
        if (!field(part, "text").is_string()) fail(scenario_text::kUnusable);
        joined += part["text"].get_ref<const std::string&>();
      }
    }
  }
  std::optional<Json> decoded = parseJson(joined);
  if (!decoded) fail(scenario_text::kUnusable);
  // Valid JSON that is not a map becomes an empty map, which parse then rejects with its message
  // about an incomplete plan.
  return decoded->is_object() ? std::move(*decoded) : Json::object();
}

// Collects counts, token usage and the response id, without any of the reply's wording. It does
// not throw on a malformed reply: a value of the wrong type is left out, and received_count is
// null when there is no shots array or no restored reply.
Json ScenarioPlanning::responseDiagnostics(const Json& reply, const Json& project, const Json* restored) {
  Json diagnostics = Json::object();
  diagnostics["expected_count"] = slidesOf(project).size();
  const Json& shots = restored ? field(*restored, "shots") : Json();
  diagnostics["received_count"] = shots.is_array() ? Json(shots.size()) : Json();
  const Json& usage = field(reply, "usage");
  if (usage.is_object()) {
    Json copied = Json::object();
    for (const char* key : {"input_tokens", "output_tokens", "total_tokens"}) {
      const std::optional<std::int64_t> count = strictInteger(field(usage, key));
      if (count && *count >= 0) copied[key] = *count;
    }
    diagnostics["usage"] = std::move(copied);
  }
  // Keeps the id only if it has the expected form and length, so arbitrary text from the reply
  // cannot end up in the diagnostics.
  static const KorvelRegex& responseId = korvelPattern<"^resp_[A-Za-z0-9_-]{1,200}$">();
  const Json& id = field(reply, "id");
  if (id.is_string() && responseId.test(id.get_ref<const std::string&>())) diagnostics["response_id"] = id;
  return diagnostics;
}

// Half the shots, rounded down and at most two, or zero when hands are off. Three shots allow one
// and eight allow two. A single shot would allow none, but in an additional batch the lower bound
// raises that to one.
std::int64_t ScenarioPlanning::handsQuota_(const Json& project, std::int64_t count) {
  if (!fieldIsTrue(project, "allow_hands")) return 0;
  const std::int64_t lower = isAdditionalBatch(project) && count > 0 ? 1 : 0;
  return std::clamp<std::int64_t>(count / 2, lower, 2);
}

// Checks each shot in full before anything is changed, then refines, applies coverage and finally
// counts hands. One bad shot rejects the whole plan. Saved plans get looser counts, may lack
// include_hands, and skip the refinement and the hands rules, though coverage is still applied to
// them.
Json ScenarioPlanning::parse(const Json& reply, const Json& project, Json* coverageDiagnostics) {
  const Json& shots = field(reply, "shots");
  const Json& slides = slidesOf(project);
  const bool saved = isSavedPlan(project);
  const std::size_t minimum = saved || isAdditionalBatch(project) ? 1 : 3;
  const std::size_t maximum = saved ? slides.size() : kScenarioChunkSlides;
  if (!shots.is_array() || shots.size() != slides.size() || shots.size() < minimum || shots.size() > maximum) {
    throw ApiException("AI scenario plan was incomplete: expected " + std::to_string(slides.size()) +
                       " shots, received " + (shots.is_array() ? std::to_string(shots.size()) : "no valid shots array") +
                       ". No image generation was started.");
  }
  const std::size_t references = arr(field(project, "references")).size();
  Json result = Json::array();
  for (std::size_t i = 0; i < shots.size(); ++i) {
    const Json& shot = shots[i];
    if (!shot.is_object()) fail(scenario_text::kInvalidShot);
    // component_ids is taken out of the count because it is optional here. Together with the list
    // of allowed keys below, a count of twelve proves that each required key is present, as a JSON
    // map cannot repeat one. Eleven is accepted for a saved plan when the absent key is
    // include_hands.
    const std::size_t keys = shot.size() - (shot.contains("component_ids") ? 1 : 0);
    const bool hasHands = shot.contains("include_hands");
    if (!(keys == 12 || (saved && keys == 11 && !hasHands))) fail(scenario_text::kInvalidShot);
    if (hasHands ? !shot["include_hands"].is_boolean() : !saved) fail(scenario_text::kInvalidShot);
    for (auto it = shot.begin(); it != shot.end(); ++it)
      if (std::find(kShotKeys.begin(), kShotKeys.end(), it.key()) == kShotKeys.end()) fail(scenario_text::kInvalidShot);
    // Compared by position, so shots in another order than the project's slides are refused, not
    // rearranged.
    if (field(shot, "slide_id") != field(slides[i], "id") || !field(shot, "slide_id").is_string())
      fail(scenario_text::kInvalidShot);
    if (!oneOf(field(shot, "role"), kRoles) || !oneOf(field(shot, "framing"), kFramings)) fail(scenario_text::kInvalidShot);
    for (const TextField& f : kTextFields) {
      const Json& value = field(shot, f.key);
      if (!value.is_string()) fail(scenario_text::kInvalidShot);
      const std::string& s = value.get_ref<const std::string&>();
      // Text of nothing but white space counts as missing, though the stored value is not trimmed.
      if (trimText(s).empty() || utf16Length(s) > f.limit) fail(scenario_text::kInvalidShot);
    }
    const Json& images = field(shot, "reference_images");
    if (!images.is_array()) fail(scenario_text::kInvalidShot);
    if (images.empty() || images.size() > kScenarioMaxReferences) fail(scenario_text::kUnavailableReference);
    std::set<std::int64_t> seen;
    for (const Json& image : images) {
      const std::optional<std::int64_t> k = strictInteger(image);
      // The number must be a whole one, in range and not repeated. With three photos [1, 3]
      // passes, while [0], [4] and [1, 1] fail. The test for values below 1 comes first, so the
      // cast to unsigned never sees a negative number.
      if (!k || *k < 1 || std::uint64_t(*k) > references || !seen.insert(*k).second)
        fail(scenario_text::kUnavailableReference);
    }
    if (shot.contains("component_ids")) {
      const Json& ids = shot["component_ids"];
      if (!ids.is_array()) fail(scenario_text::kInvalidComponents);
      for (const Json& id : ids)
        if (!id.is_string() || codePointLength(id.get_ref<const std::string&>()) > kComponentIdCodePoints)
          fail(scenario_text::kInvalidComponents);
    }
    result.push_back(cloneKorvelValue(shot));
  }
  // The package step runs second because it replaces whole shots, including any framing, angle and
  // direction the first step has just written.
  if (!saved) result = refineStaticPackageSequence(refineRepeatedCompositions(result), project);
  result = BundleCoverage::apply(result, project, coverageDiagnostics);
  if (saved) return result;
  // Counted on the final shots, after coverage has been applied, so the rules hold for what is
  // returned and not merely for what the model sent.
  const std::int64_t quota = handsQuota_(project, std::int64_t(result.size()));
  std::int64_t withHands = 0;
  for (const Json& shot : result) {
    const bool hands = fieldIsTrue(shot, "include_hands");
    withHands += hands ? 1 : 0;
    // The role and the flag must agree: a handheld shot needs hands, and an establishing shot must
    // have none even when the quota has room.
    if ((fieldIsText(shot, "role", "handheld") && !hands) || (fieldIsText(shot, "role", "establish") && hands))
      fail(scenario_text::kHands);
  }
  if (withHands > quota) fail(scenario_text::kHands);
  return result;
}

// Builds the direction from the shot's current fields, so callers must set subject, action,
// setting, angle and framing before calling it.
std::string ScenarioPlanning::rewrittenDirection(const Json& shot, const std::string& suffix) {
  return "Subject: " + text(shot, "subject") + ". Action/arrangement: " + text(shot, "action") +
         ". Setting: " + text(shot, "setting") + ". Camera: " + text(shot, "angle") + "; " + text(shot, "framing") +
         " framing. " + suffix;
}

// Leaves the first use of a composition as it is and gives each repeat a new framing and angle.
// Subject, action and setting stay, so the content the model chose is kept.
Json ScenarioPlanning::refineRepeatedCompositions(const Json& shots) {
  std::set<std::string> seen;
  Json result = Json::array();
  std::size_t i = 0;
  for (const Json& original : arr(shots)) {
    Json shot = original.is_object() ? cloneKorvelValue(original) : Json::object();
    std::string sig = signature(shot);
    if (seen.count(sig)) {
      for (std::size_t j = 0; j < kRefinements.size(); ++j) {
        // Starting at the shot's own position spreads repeats over the table. If shots 0, 1 and 2
        // are identical, shot 1 takes row 1 and shot 2 takes row 2. If all seven rows are already
        // used for this subject, action and setting, the last one tried stays.
        const Refinement& r = kRefinements[(i + j) % kRefinements.size()];
        shot["framing"] = r.framing;
        shot["angle"] = r.angle;
        sig = signature(shot);
        if (!seen.count(sig)) break;
      }
      // The old direction still describes the replaced camera view, so it is rewritten once the
      // loop has settled on a row.
      shot["direction"] = rewrittenDirection(shot, bundle_text::kDirectionSuffix);
    }
    seen.insert(sig);
    result.push_back(std::move(shot));
    ++i;
  }
  return result;
}

// Breaks up a run of near-identical upright package shots by turning up to two of them into a flat
// lay and a storage view. It applies to a first batch of five or more shots, without hands, and
// returns the shots unchanged whenever a condition fails.
Json ScenarioPlanning::refineStaticPackageSequence(const Json& shots, const Json& project) {
  const Json& list = arr(shots);
  if (isSavedPlan(project) || isAdditionalBatch(project) || list.size() < 5 || fieldIsTrue(project, "allow_hands") ||
      arr(field(project, "references")).size() != 1)
    return shots;
  const Json metadata = referenceMetadata(project);
  // The one photo must show the front: both templates face the verified front to the camera and
  // would have nothing to rest on with another view.
  if (metadata.size() != 1 || metadata[0][1] != "front") return shots;

  static const KorvelRegex subjectPattern(kSubjectPattern);
  static const KorvelRegex staticPattern(kStaticPattern);
  static const KorvelRegex activePattern(kActivePattern);
  // Shots are grouped by their evened-out subject. "1 sealed jar" and "one sealed jar" form
  // separate groups, since the wording is compared and not the meaning.
  std::vector<std::pair<std::string, std::vector<std::size_t>>> groups;  // in order of forming
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& shot = list[i];
    if (fieldIsTrue(shot, "include_hands")) continue;
    const std::string s = lowered(text(shot, "subject"));
    const std::string a = lowered(text(shot, "action"));
    if (!subjectPattern.test(s) || !staticPattern.test(a) || activePattern.test(a)) continue;
    const std::string key = collapsed(s);
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
    if (group == groups.end()) {
      groups.push_back({key, {i}});
    } else {
      group->second.push_back(i);
    }
  }
  const std::vector<std::size_t>* largest = nullptr;
  for (const auto& group : groups)
    if (!largest || group.second.size() > largest->size()) largest = &group.second;
  // The largest group must hold four shots before the sequence counts as repetitive. On a tie the
  // group formed first wins, because the comparison above is strict.
  if (!largest || largest->size() < 4) return shots;
  std::vector<std::size_t> candidates;
  // The opening shot is never replaced, and of the others only the use and context roles are open
  // to it, so close-ups and details stay.
  for (std::size_t i : *largest)
    if (i >= 1 && (fieldIsText(list[i], "role", "use") || fieldIsText(list[i], "role", "context")))
      candidates.push_back(i);
  if (candidates.empty()) return shots;

  auto anyAction = [&](std::initializer_list<const char*> words) {
    return std::any_of(list.begin(), list.end(), [&](const Json& shot) {
      const std::string a = lowered(text(shot, "action"));
      return std::any_of(words.begin(), words.end(), [&](const char* w) { return a.find(w) != std::string::npos; });
    });
  };
  std::vector<const PackageTemplate*> kinds;
  // Looks at the actions of the whole list, not just the group, so a view that some other shot
  // already provides is not added again.
  if (!anyAction({"lying face-up", "flat lay"})) kinds.push_back(&kFlat);
  if (!anyAction({"nested inside"})) kinds.push_back(&kStorage);
  // The first and last candidates put the two new views as far apart as possible. With candidates
  // 2, 3 and 5, shot 2 becomes the flat lay and shot 5 the storage view. If a flat lay already
  // exists, shot 2 gets the storage view and shot 5 stays.
  std::vector<std::size_t> targets = {candidates.front()};
  if (candidates.size() > 1) targets.push_back(candidates.back());

  Json result = cloneKorvelValue(list);
  for (std::size_t p = 0; p < std::min(kinds.size(), targets.size()); ++p) {
    const PackageTemplate& kind = *kinds[p];
    Json& shot = result[targets[p]];
    shot["title"] = kind.title;
    shot["role"] = kind.role;
    shot["framing"] = kind.framing;
    shot["angle"] = kind.angle;
    shot["action"] = kind.action;
    // The template is recognised by its address, so kinds must point at the constants themselves
    // and not at copies.
    shot["setting"] = &kind == &kFlat ? kFlatSetting : storageSetting(text(project, "scene"));
    // Must come last, since it reads the fields replaced above. The subject, photos and evidence
    // note remain the model's.
    shot["direction"] = rewrittenDirection(shot, kPackageSuffix);
  }
  return result;
}

// ---- Fingerprint and staleness ----

std::string ScenarioPlanning::fingerprintText(const Json& project, const Json& spec) {
  // Written straight from the project: the bytes of the list [version, title, variant, facts, scene,
  // style, hands, sorted slide ids, reference rows, constraints?, inventory?] written whole.
  CanonicalJsonWriter out;
  // The order and form of these entries are fixed: any change alters the hash, and markStale would
  // then mark finished plans stale although their projects did not change. Inputs not written
  // here, such as the listing description, additional_prompt and the slides' titles and prompts,
  // can be edited without that effect.
  out.beginList();
  out.value(field(spec, "version"));
  out.text(textOf(field(project, "product"), "title"));
  out.text(textOf(field(project, "variant"), "name"));
  out.text(textOf(project, "product_facts"));
  out.text(textOf(project, "scene"));
  out.text(textOf(project, "style"));
  out.boolean(fieldIsTrue(project, "allow_hands"));

  std::vector<std::string_view> ids;
  // The ids are sorted below, so moving slides around keeps the fingerprint, while adding or
  // removing one changes it. The reference rows further down are not sorted, so reordering photos
  // does change it.
  for (const Json& slide : slidesOf(project)) ids.push_back(textOf(slide, "id"));
  const bool ascii = std::all_of(ids.begin(), ids.end(), [](std::string_view id) {
    return std::all_of(id.begin(), id.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  });
  out.beginList();
  if (ascii) {
    std::sort(ids.begin(), ids.end());  // byte order is UTF-16 order for ASCII
    for (std::string_view id : ids) out.text(id);
  } else {
    // Through QString, so a broken byte sequence is hashed as QString decodes it: stored
    // fingerprints depend on that.
    std::vector<QString> wide;
    for (std::string_view id : ids) wide.push_back(qtext(id));
    std::sort(wide.begin(), wide.end(), [](const QString& a, const QString& b) { return QString::compare(a, b) < 0; });
    for (const QString& id : wide) out.text(utf8(id));
  }
  out.endList();

  out.beginList();
  for (const auto& row : referenceRows(project)) {
    out.beginList();
    for (std::string_view part : row) out.text(part);
    out.endList();
  }
  out.endList();

  const std::string_view constraints = textOf(project, "scene_constraints");
  // Added only when present, so a project without constraints keeps the text it would have if the
  // field did not exist.
  if (!constraints.empty()) out.text(constraints);
  const std::vector<BundleCoverage::Component> components = BundleCoverage::components(project);
  // An inventory counts from two components up; a project with just one is hashed as if it had
  // none.
  if (components.size() >= 2) {
    // Keys in ascending order, as linked devices write these maps.
    out.beginList();
    for (const BundleCoverage::Component& component : components) {
      out.beginMap();
      out.key("id");
      out.text(component.id);
      out.key("name");
      out.text(component.name);
      out.key("reference_images");
      out.beginList();
      for (std::int64_t image : component.referenceImages) out.integer(image);
      out.endList();
      out.endMap();
    }
    out.endList();
  }
  out.endList();
  return out.take();
}

std::string ScenarioPlanning::fingerprint(const Json& project, const Json& spec) {
  return sha256Hex(fingerprintText(project, spec));
}

// Returns true only when it has changed the project, so the caller can tell whether there is
// something to save. Projects without automatic scenarios and plans that are not complete are left
// alone, and the hash is computed only after those tests. A second call returns false, because the
// status is no longer complete.
bool ScenarioPlanning::markStale(Json& project, const Json& spec) {
  if (!fieldIsTrue(project, "auto_scenarios")) return false;
  const Json& plan = field(project, "scenario_plan");
  if (!fieldIsText(plan, "status", "complete")) return false;
  if (fieldIsText(plan, "fingerprint", fingerprint(project, spec))) return false;
  // A copy is edited and then assigned, because plan refers into the project that is being
  // changed. Everything but status and error is carried over, including the shots and the old
  // fingerprint.
  Json stale = cloneKorvelValue(plan);
  stale["status"] = "stale";
  stale["error"] = scenario_text::kStale;
  project["scenario_plan"] = std::move(stale);
  return true;
}

}  // namespace korvel
