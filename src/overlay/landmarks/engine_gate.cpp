/*
 * Checks whether a request's overlay engine version fits its provider and placement settings, and
 * builds the JSON schema for a landmark reply. The check returns silently when the combination is
 * accepted and throws otherwise. The schema grows from small helpers, from coordinate lists
 * through contacts and landmarks up to slides, with slide ids restricted to those the caller
 * passes in.
 */
#include "overlay/landmarks/engine_gate.h"

#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/json_values.h"

#include <utility>

namespace korvel {

bool usesLandmarkOverlayEngine(const Json& value) {
  const auto version = strictInteger(value);
  return version && (*version == 3 || *version == 4);
}

void validateNativeOverlayEngine(const Json& request, std::string_view provider) {
  const Json& version = field(request, "overlay_engine_version");
  // A null version and version 2 pass whatever the provider and placement are; the conditions
  // below concern versions 3 and 4.
  if (version.is_null()) return;
  if (fieldEquals(request, "overlay_engine_version", 2)) return;
  if (usesLandmarkOverlayEngine(version) && provider == "gemini" && fieldEquals(request, "placement_version", 2) &&
      fieldIsText(request, "placement_algorithm", "feature_map_v2")) {
    return;
  }
  // Reached by versions 3 and 4 when one condition fails, and by other versions, such as 5, even
  // when provider and placement fit.
  throw ApiException("Text & Arrows V" + textForm(version) +
                     " requires a Gemini model and feature-map placement. No AI request was made.");
}

namespace {

// An object whose "required" lists its properties in the order they were added.
Json objectSchema(std::initializer_list<std::pair<const char*, Json>> properties) {
  // Each listed property is also required and extra ones are refused, so adding a property to a
  // schema below makes it mandatory in the reply.
  Json props = Json::object();
  Json required = Json::array();
  for (const auto& [name, schema] : properties) {
    props[name] = schema;
    required.push_back(name);
  }
  return Json{{"type", "object"}, {"properties", std::move(props)}, {"required", std::move(required)},
              {"additionalProperties", false}};
}

Json arrayOf(Json items) { return Json{{"type", "array"}, {"items", std::move(items)}}; }

Json stringSchema() { return Json{{"type", "string"}}; }

Json enumSchema(Json values) { return Json{{"type", "string"}, {"enum", std::move(values)}}; }

}  // namespace

Json overlayLandmarkSchema(const std::vector<std::string>& slideIds) {
  // Counts are the reader's business: no minItems or maxItems on any list.
  const Json coordinates = arrayOf(Json{{"type", "integer"}, {"minimum", 0}, {"maximum", 1000}});
  // Indices run from 0 to 11, so a reply can refer to twelve units at most. Owner and member
  // indices share this range.
  const Json unitIndex = Json{{"type", "integer"}, {"minimum", 0}, {"maximum", 11}};
  Json ids = Json::array();
  for (const std::string& id : slideIds) ids.push_back(id);

  const Json brief = objectSchema({{"slide_id", enumSchema(ids)}, {"first", stringSchema()}, {"second", stringSchema()}});
  const Json contact = objectSchema({{"tip", coordinates}, {"aim", coordinates}});
  const Json landmark = objectSchema({
      {"role", enumSchema(Json::array({"identity", "detail"}))},
      {"kind", enumSchema(Json::array({"print", "surface"}))},
      {"brief_slot", enumSchema(Json::array({"first", "second", "alternate"}))},
      {"scope", enumSchema(Json::array({"landmark", "panel_guide", "whole_product", "visible_set"}))},
      {"fact_id", stringSchema()},
      {"claim_quote", stringSchema()},
      {"owner_index", unitIndex},
      {"member_indices", arrayOf(unitIndex)},
      {"number_mark", stringSchema()},
      {"number_box", coordinates},
      {"caption", stringSchema()},
      {"evidence", stringSchema()},
      {"box", coordinates},
      {"pocket", coordinates},
      {"contacts", arrayOf(contact)},
  });
  // Outlines nest one level deeper than ink and bodies: each outline is itself a list of
  // coordinate lists, and a slide may carry several.
  const Json slide = objectSchema({
      {"slide_id", enumSchema(ids)},
      {"landmarks", arrayOf(landmark)},
      {"ink", arrayOf(coordinates)},
      {"bodies", arrayOf(coordinates)},
      {"outlines", arrayOf(arrayOf(coordinates))},
  });
  return objectSchema({{"briefs", arrayOf(brief)}, {"slides", arrayOf(slide)}});
}

}  // namespace korvel
