/*
 * Builds the parts of an overlay planning request from the rules asset and a project: instruction
 * text, reply schema, example names and reference photo paths. The algorithm name selects both the
 * instructions and the schema, so a caller must pass the same one to both for them to agree. The
 * schema is made by cloning the asset, limiting the slide ids, extending it for "feature_map_v2"
 * and finally stripping the bounds. An asset that lacks a text, map or default list it needs
 * raises std::logic_error.
 */
#include "overlay/planning/overlay_context.h"

#include "base/json_values.h"
#include "overlay/planning/feature_checks_internal.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <stdexcept>
#include <string_view>

namespace korvel::planning {

namespace {

// The reference points into spec, so it must not outlive it; the callers here copy the text into
// their own string.
const std::string& specText(const Json& spec, std::string_view key) {
  const Json& value = field(spec, key);
  if (!value.is_string()) throw std::logic_error("The overlay rules have no text " + std::string(key) + ".");
  return value.get_ref<const std::string&>();
}

// The map at `path` below `node`; an asset without it is defective.
Json& at(Json& node, std::initializer_list<std::string_view> path) {
  Json* here = &node;
  std::string walked;
  for (std::string_view key : path) {
    walked += "/" + std::string(key);
    // The key is looked up before it is indexed, because indexing a non-const object would add a
    // missing key. For {"properties", "slides", "items"} without slides, the error names
    // "/properties/slides".
    if (!here->is_object() || !here->contains(key) || !(*here)[std::string(key)].is_object()) {
      throw std::logic_error("The overlay rules' schema has no map at " + walked + ".");
    }
    here = &(*here)[std::string(key)];
  }
  return *here;
}

// Never creates the list: a property added to a schema is also pushed here, and without that the
// model could omit it.
Json& requiredList(Json& node) {
  if (!node.contains("required") || !node["required"].is_array()) {
    throw std::logic_error("The overlay rules' schema lacks a required list.");
  }
  return node["required"];
}

// Used for properties that are also required, so the model has to write null explicitly when it
// has no value.
Json nullableText() { return Json{{"anyOf", Json::array({Json{{"type", "string"}}, Json{{"type", "null"}}})}}; }

constexpr const char* kImportantRegionsDescription =
    "Outline only the pixels that block an arrow. For a product inside a bowl, tray or drawer, identify each exposed "
    "foreground rim segment separately. If one box encloses visible food, a wrapper, or an exposed contact together "
    "with the rim, split the obstruction and keep the actual print, faces, and artwork guarded.";
constexpr const char* kPrintedTextDescription =
    "For separate, readable numeric claims, include the exact number alone in a tight print box (for example 48 on the "
    "wipe count), and separately box the neighboring dimensions, dosage or serving count. Give the literal visible "
    "print in printed_text. Use null for unlabelled or unreadable regions. Keep the full lettering and artwork "
    "protection. These are observations on this TARGET photo only.";
constexpr const char* kContactDescription =
    "Use visible material of the declared unit. Check the original photo: a drawer, shadow, nearby item or artwork is "
    "not a contact.";
constexpr const char* kAlternateDescription = "A different exposed edge for the exact selected variant, or null.";

// Extends the slide schema in place. The names are pushed onto the required lists without looking
// for duplicates, so it must run once per cloned schema; a second run would list them twice.
void patchFeatureMapV2(Json& slide) {
  Json& properties = at(slide, {"properties"});

  Json& important = at(properties, {"important_regions"});
  important["description"] = kImportantRegionsDescription;
  Json& importantItems = at(important, {"items"});
  Json printed = nullableText();
  printed["description"] = kPrintedTextDescription;
  at(importantItems, {"properties"})["printed_text"] = std::move(printed);
  requiredList(importantItems).push_back("printed_text");

  Json& features = at(properties, {"features", "items"});
  Json& featureProperties = at(features, {"properties"});
  featureProperties["owner_id"] = nullableText();
  requiredList(features).push_back("owner_id");

  Json& regions = at(properties, {"product_regions", "items"});
  at(regions, {"properties"})["owner_id"] = nullableText();
  requiredList(regions).push_back("owner_id");

  Json& contact = at(featureProperties, {"contact_patch"});
  // The first alternative is taken as the rectangle by position, not searched for, so the order of
  // anyOf in the asset matters.
  if (!contact.contains("anyOf") || !contact["anyOf"].is_array() || contact["anyOf"].empty() ||
      !contact["anyOf"][0].is_object()) {
    throw std::logic_error("The overlay rules' contact_patch has no rectangle alternative.");
  }
  Json& patch = contact["anyOf"][0];
  // Set before the rectangle is copied into the alternate below, so both contact patches carry the
  // same description.
  patch["description"] = kContactDescription;

  // The copied contact_patch is the rectangle alone, without the null choice. An alternate is
  // therefore either complete, with all four fields, or null as a whole.
  Json alternate = Json{{"type", "object"},
                        {"properties",
                         {{"owner_id", {{"type", "string"}}},
                          {"fact_id", {{"type", "string"}}},
                          {"caption", {{"type", "string"}}},
                          {"contact_patch", patch}}},
                        {"required", Json::array({"owner_id", "fact_id", "caption", "contact_patch"})},
                        {"additionalProperties", false}};
  featureProperties["alternate_product_contact"] =
      Json{{"description", kAlternateDescription}, {"anyOf", Json::array({std::move(alternate), Json{{"type", "null"}}})}};
  requiredList(features).push_back("alternate_product_contact");
}

bool boundKey(const std::string& key) {
  static constexpr std::array<std::string_view, 6> kBounds = {"minimum",   "maximum",  "minLength",
                                                              "maxLength", "minItems", "maxItems"};
  return std::find(kBounds.begin(), kBounds.end(), key) != kBounds.end();
}

}  // namespace

namespace detail {

// Rebuilds the schema without its size and range limits, at any depth:
// {"type":"number","minimum":0} becomes {"type":"number"}. The model is then no longer held to
// those limits by the schema, so code reading the reply cannot rely on them.
Json lightweight(const Json& node) {
  if (node.is_object()) {
    Json out = Json::object();
    for (auto it = node.begin(); it != node.end(); ++it) {
      // The match is on the key name alone, so a schema property must not itself be called, say,
      // "maximum", or it would vanish from its properties map. Texts inside lists, such as enum or
      // required, are kept.
      if (boundKey(it.key())) continue;
      out[it.key()] = lightweight(it.value());
    }
    return out;
  }
  if (node.is_array()) {
    Json out = Json::array();
    for (const Json& item : node) out.push_back(lightweight(item));
    return out;
  }
  return node;
}

}  // namespace detail

// The placement version matters just for the plain instructions: version 2 with no algorithm adds
// the addendum, while version 2 with "feature_map_v1" returns the v1 text unchanged. An absent or
// unknown algorithm falls through to the plain text.
std::string overlayPlanningInstructions(const Json& spec, const Json& project, const std::optional<std::string>& algorithm,
                                        int placementVersion) {
  if (algorithm == "feature_map_v2") {
    std::string out = specText(spec, "instructions_feature_map_v2");
    if (fieldIsText(project, "photo_source", "imported")) {
      out += "\n\n" + specText(spec, "instructions_own_photo_feature_map_v2");
    }
    return out;
  }
  if (algorithm == "feature_map_v1") return specText(spec, "instructions_feature_map_v1");
  std::string out = specText(spec, "instructions");
  // Joined without a separator, unlike the own-photo text above, so any break between the two has
  // to come from the asset.
  if (placementVersion == 2) out += specText(spec, "instructions_v2_addendum");
  return out;
}

Json overlaySuggestionSchema(const Json& spec, const std::vector<std::string>& slideIds,
                             const std::optional<std::string>& algorithm) {
  // Chosen by the same names as in overlayPlanningInstructions, with the plain schema as the
  // fallback.
  const char* key = algorithm == "feature_map_v2"   ? "feature_map_schema_v2"
                    : algorithm == "feature_map_v1" ? "feature_map_schema"
                                                    : "schema";
  const Json& source = field(spec, key);
  if (!source.is_object()) throw std::logic_error("The overlay rules have no schema " + std::string(key) + ".");
  // A detached copy: nothing below may reach back into the asset.
  Json schema = cloneKorvelValue(source);
  Json& slide = at(schema, {"properties", "slides", "items"});
  Json ids = Json::array();
  for (const std::string& id : slideIds) ids.push_back(id);
  // Replaces any enum already there, so the schema admits just the ids passed in: "a" and "b" give
  // ["a","b"].
  at(slide, {"properties", "slide_id"})["enum"] = std::move(ids);
  if (algorithm == "feature_map_v2") patchFeatureMapV2(slide);
  // Stripping comes last so that it also covers what the patch has added.
  return detail::lightweight(schema);
}

// The first group with a matching keyword wins, in the order of the rules; later groups are not
// merged in, so specific groups have to stand before general ones.
std::vector<std::string> selectOverlayExamples(const Json& spec, const Json& project) {
  // The space keeps the last word of the title apart from the first of the scene. Keywords match
  // as substrings, so "cup" also hits "cupboard".
  const std::string match =
      detail::lowerText(text(field(project, "product"), "title")) + " " + detail::lowerText(text(project, "scene"));
  for (const Json& group : arr(field(spec, "example_groups"))) {
    bool hit = false;
    for (const Json& keyword : arr(field(group, "keywords"))) {
      if (keyword.is_string() && match.find(detail::lowerText(keyword.get_ref<const std::string&>())) != std::string::npos) {
        hit = true;
        break;
      }
    }
    if (!hit) continue;
    std::vector<std::string> names;
    for (const Json& name : arr(field(group, "examples"))) {
      if (name.is_string()) names.push_back(name.get<std::string>());
    }
    // Returned even when the group lists no examples; the defaults below serve the case where no
    // group matched.
    return names;
  }
  const Json& defaults = field(spec, "examples");
  if (!defaults.is_array()) throw std::logic_error("The overlay rules have no examples list.");
  std::vector<std::string> names;
  for (const Json& name : defaults) {
    if (name.is_string()) names.push_back(name.get<std::string>());
  }
  return names;
}

std::vector<std::string> overlayEvidenceReferences(const Json& project) {
  std::vector<std::string> taken;
  const Json& views = field(project, "reference_views");
  for (const Json& entry : arr(field(project, "references"))) {
    // The limit counts accepted paths, so skipped entries use up no place. With a, a, b, c, d and
    // b marked "different", the result is a, c, d.
    if (taken.size() == 3) break;
    if (!entry.is_string()) continue;
    const std::string& path = entry.get_ref<const std::string&>();
    if (std::find(taken.begin(), taken.end(), path) != taken.end()) continue;
    // One view marked "different" is enough to exclude a path. A path with no entry among the
    // views is kept.
    bool different = false;
    for (const Json& view : arr(views)) {
      if (view.is_object() && fieldIsText(view, "path", path) && fieldIsText(view, "match", "different")) {
        different = true;
        break;
      }
    }
    if (!different) taken.push_back(path);
  }
  return taken;
}

}  // namespace korvel::planning
