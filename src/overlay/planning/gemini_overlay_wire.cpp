/*
 * Switches a feature-map request from x, y, width, height rectangles to corner rectangles, and
 * converts the reply back. prepareCornerReplan does so only for a version 2 request whose context
 * lists something to inspect again; otherwise the request is returned as it came. The schema, the
 * instructions and the owner instruction inside the context are rewritten together, so that they
 * ask for one format. decodeCornerReply takes the answer to such a request and restores extents
 * and the usual coordinate space name, with a marker object in place of each rectangle that breaks
 * the corner rules.
 */
#include "overlay/planning/gemini_overlay_wire.h"

#include "base/format_exception.h"
#include "base/json_values.h"

#include <array>
#include <utility>
#include <vector>

namespace korvel::planning {

namespace {

constexpr std::array<const char*, 4> kExtentKeys = {"x", "y", "width", "height"};
// cornerRect reads the edges in this order and unpacks them by position.
constexpr std::array<const char*, 4> kCornerKeys = {"min_x", "min_y", "max_x", "max_y"};
// One non-empty list among these is enough to ask for a replan.
constexpr std::array<const char*, 3> kReinspectionLists = {"incomplete_layouts", "previous_drawn_pointers",
                                                           "prior_unapplied_observations"};

bool isExtentKey(const std::string& key) {
  for (const char* k : kExtentKeys) {
    if (key == k) return true;
  }
  return false;
}

// The schema must allow exactly this one value; a list that merely includes it does not count.
bool singleEnum(const Json& properties, const char* name, const Json& value) {
  const Json& list = field(field(properties, name), "enum");
  return list.is_array() && list.size() == 1 && korvelValuesEqual(list[0], value);
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  // The search resumes behind the inserted text, so a replacement containing the searched text is
  // not replaced again. An empty search text would match at every position, hence the early
  // return.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// What one context text item says: whether it asks for re-inspection, and its rewritten text when its
// owner instruction changed.
struct ContextItem {
  bool replan = false;
  std::optional<std::string> text;
};

ContextItem readContext(const Json& item) {
  ContextItem out;
  if (!item.is_object() || !fieldIsText(item, "type", "input_text") || !field(item, "text").is_string()) return out;
  const std::string& text = item["text"].get_ref<const std::string&>();
  const std::size_t first = text.find_first_not_of(" \t\n\r\f\v");
  // A cheap test for a JSON object, which spares ordinary prose a parse.
  if (first == std::string::npos || text[first] != '{') return out;
  std::optional<Json> parsed = parseJson(text);
  if (!parsed || !parsed->is_object() || !parsed->contains("slideshow_copy_context")) return out;
  for (const char* key : kReinspectionLists) {
    const Json& list = field(*parsed, key);
    if (list.is_array() && !list.empty()) out.replan = true;
  }
  const auto owner = parsed->find("product_owner_instruction");
  if (owner != parsed->end() && owner->is_string()) {
    *owner = detail::cornerInstructions(owner->get<std::string>());
    // Set whenever the owner instruction is a string. Otherwise text stays empty and the item
    // keeps its original wording.
    out.text = writeJson(*parsed);
  }
  return out;
}

Json corner() { return Json{{"type", "integer"}, {"minimum", 0}, {"maximum", 1000}}; }

// Walks the whole schema and changes each object whose properties include all four extent keys.
// Other properties, such as owner_id, are carried over behind the corners.
void rewrite(Json& node) {
  if (node.is_array()) {
    for (Json& item : node) rewrite(item);
    return;
  }
  if (!node.is_object()) return;
  const auto found = node.find("properties");
  if (found != node.end() && found->is_object() && found->contains("x") && found->contains("y") &&
      found->contains("width") && found->contains("height")) {
    Json& properties = *found;
    Json next = Json::object();
    for (const char* key : kCornerKeys) next[key] = corner();
    for (auto it = properties.begin(); it != properties.end(); ++it) {
      if (!isExtentKey(it.key())) next[it.key()] = it.value();
    }
    properties = std::move(next);
    Json required = Json::array({"min_x", "min_y", "max_x", "max_y"});
    // The required list has to change along with the properties, or it would still demand extent
    // keys that are gone.
    for (const Json& entry : arr(field(node, "required"))) {
      if (!(entry.is_string() && isExtentKey(entry.get<std::string>()))) required.push_back(entry);
    }
    node["required"] = std::move(required);
  }
  // Descends after the swap. The new corner properties hold no extent keys, so they are not
  // rewritten a second time.
  for (auto it = node.begin(); it != node.end(); ++it) rewrite(it.value());
}

// Takes the place of a bad rectangle, so a list keeps its length and order. It has none of the
// rectangle keys and cannot pass for a position.
Json invalidMarker() { return Json{{"invalid_corner_rect", true}}; }

}  // namespace

namespace detail {

// The limits stated here are the ones cornerRect enforces, so the two must change together.
std::string cornerRuleText() {
  return "Report every rectangle as integer min_x,min_y,max_x,max_y on the full original photo. Read the left and "
         "right edges independently from the horizontal grid, top and bottom independently from the vertical grid. "
         "Zero is the top left, 1000 is the bottom right. A box spanning x=530..585 and y=400..440 is "
         "{\"min_x\":530,\"min_y\":400,\"max_x\":585,\"max_y\":440}. max_x and max_y are edge positions, never a "
         "width or height. Always require 0 <= min_x < max_x <= 1000 and 0 <= min_y < max_y <= 1000. Make a separate "
         "tight print region for each actual line or wordmark. Never span intervening artwork or join a logo on one "
         "part of the product to a flavor name on another. A detail about a flavor should target only the observed "
         "flavor text; choose a caption that matches that actual line. Use this output convention also for every "
         "guard, product owner, alternate and contact. Previous input measurements and crop bounds retain their "
         "explicit input format.";
}

// The long sentences go first: the last replacement changes "x,y,width,height" wherever it is
// left, and they would no longer match after it. A sentence that is not found leaves the text as
// it is.
std::string cornerInstructions(std::string text) {
  replaceAll(text,
             "For every rectangle including important_regions use x,y,width,height as extents in thousandths, never "
             "right or bottom coordinates. If edges run from x=530 to x=585, width is 55. Before returning verify "
             "x+width and y+height never exceed 1000; remeasure any offending rectangle.",
             cornerRuleText());
  replaceAll(text, "coordinate_space=\"normalized_1000\"", "coordinate_space=\"normalized_1000_minmax\"");
  replaceAll(text,
             "x=500 is halfway across the image; width=200 is 20 percent of image width; y=500 is halfway down. Use "
             "x,y,width,height, NOT corner pairs.",
             "Read edge positions independently from the grid.");
  replaceAll(text, "target x/y is the TOP LEFT", "target min_x/min_y is the TOP LEFT");
  replaceAll(text, "x,y,width,height", "min_x,min_y,max_x,max_y");
  return text;
}

// Converts corners to extents: 530, 400, 585, 440 gives x 530, y 400, width 55, height 40. An
// unknown key, a missing or non-integer edge, or a box without width or height gives the marker.
// The owner and protection keys are accepted for product regions alone.
Json cornerRect(const Json& value, bool product) {
  if (!value.is_object()) return invalidMarker();
  for (auto it = value.begin(); it != value.end(); ++it) {
    const std::string& key = it.key();
    bool allowed = false;
    for (const char* k : kCornerKeys) allowed = allowed || key == k;
    if (product && (key == "owner_id" || key == "arrow_protection")) allowed = true;
    if (!allowed) return invalidMarker();
  }
  std::array<std::int64_t, 4> edges{};
  for (std::size_t i = 0; i < kCornerKeys.size(); ++i) {
    const Json& edge = field(value, kCornerKeys[i]);
    // 530.0 is written with a fraction: it is no corner integer.
    if (!edge.is_number_integer()) return invalidMarker();
    // Tested before the signed conversion, where a huge unsigned value could turn negative.
    if (edge.is_number_unsigned() && edge.get<std::uint64_t>() > 1000) return invalidMarker();
    edges[i] = edge.get<std::int64_t>();
  }
  const auto [minX, minY, maxX, maxY] = edges;
  if (!(0 <= minX && minX < maxX && maxX <= 1000 && 0 <= minY && minY < maxY && maxY <= 1000)) return invalidMarker();
  Json out{{"x", minX}, {"y", minY}, {"width", maxX - minX}, {"height", maxY - minY}};
  if (product) {
    if (value.contains("owner_id")) out["owner_id"] = value["owner_id"];
    if (value.contains("arrow_protection")) out["arrow_protection"] = value["arrow_protection"];
  }
  return out;
}

}  // namespace detail

// The returned flag tells whether the request was changed, and so whether the reply will need
// decodeCornerReply.
CornerReplan prepareCornerReplan(Json request) {
  const Json& schema = field(field(field(request, "text"), "format"), "schema");
  const Json& properties = field(schema, "properties");
  if (!singleEnum(properties, "coordinate_space", "normalized_1000") ||
      !singleEnum(properties, "feature_map_version", 2)) {
    return {std::move(request), false};
  }

  // Read first, copy only for a replan: the messages carry every photo of the request.
  bool replan = false;
  // Rewritten texts by message and item position. A row is added even for a message that is not an
  // object, so the indices match the input in the second pass.
  std::vector<std::vector<std::optional<std::string>>> texts;
  for (const Json& message : arr(field(request, "input"))) {
    std::vector<std::optional<std::string>>& row = texts.emplace_back();
    if (!message.is_object()) continue;
    for (const Json& item : arr(field(message, "content"))) {
      ContextItem context = readContext(item);
      replan = replan || context.replan;
      row.push_back(std::move(context.text));
    }
  }
  if (!replan) return {std::move(request), false};

  Json messages = Json::array();
  Json& input = request["input"];
  for (std::size_t m = 0; m < input.size(); ++m) {
    Json& message = input[m];
    if (!message.is_object()) continue;
    Json copy = Json::object();
    // Copies everything but the content, whose items are moved below, so large photo data is not
    // duplicated.
    for (auto it = message.begin(); it != message.end(); ++it) {
      if (it.key() != "content") copy[it.key()] = it.value();
    }
    Json content = Json::array();
    Json& items = message["content"];
    if (items.is_array()) {
      for (std::size_t i = 0; i < items.size(); ++i) {
        Json& item = items[i];
        if (!item.is_object()) continue;
        Json next = std::move(item);
        if (texts[m][i]) next["text"] = *texts[m][i];
        content.push_back(std::move(next));
      }
    }
    copy["content"] = std::move(content);
    messages.push_back(std::move(copy));
  }

  // Cloned while schema still refers into request, whose parts are moved out further down.
  Json replanSchema = cloneKorvelValue(schema);
  // The new name marks the reply as using corners, and decodeCornerReply insists on it.
  replanSchema["properties"]["coordinate_space"]["enum"] = Json::array({"normalized_1000_minmax"});
  rewrite(replanSchema);

  Json out = Json::object();
  for (auto it = request.begin(); it != request.end(); ++it) {
    const std::string& key = it.key();
    if (key == "input") {
      out["input"] = std::move(messages);
    } else if (key == "instructions") {
      // The rule is appended even if a sentence was already replaced by it, so it is present
      // whatever the original wording. A request without instructions gets it after the loop.
      out["instructions"] =
          detail::cornerInstructions(it.value().is_string() ? it.value().get<std::string>() : std::string()) + "\n\n" +
          detail::cornerRuleText();
    } else if (key == "text") {
      Json text = it.value();
      text["format"]["schema"] = replanSchema;
      out["text"] = std::move(text);
    } else {
      out[key] = std::move(it.value());
    }
  }
  if (!out.contains("instructions")) out["instructions"] = detail::cornerInstructions("") + "\n\n" + detail::cornerRuleText();
  return {std::move(out), true};
}

Json decodeCornerReply(const Json& reply) {
  const Json& version = field(reply, "feature_map_version");
  // A reply in the plain format is refused here, since its extents would otherwise be read as
  // corners.
  if (!fieldIsText(reply, "coordinate_space", "normalized_1000_minmax") || !version.is_number() ||
      version.get<double>() != 2) {
    throw FormatException(kUnexpectedCoordinateFormat);
  }
  Json out = cloneKorvelValue(reply);
  // Restores the name normalizeFeatureMapReply expects; under any other it would treat the
  // coordinates as unusable.
  out["coordinate_space"] = "normalized_1000";
  Json& slides = out["slides"];
  if (!slides.is_array()) return out;
  for (Json& slide : slides) {
    if (!slide.is_object()) continue;
    if (slide.contains("product_regions") && slide["product_regions"].is_array()) {
      Json converted = Json::array();
      for (const Json& region : slide["product_regions"]) converted.push_back(detail::cornerRect(region, true));
      slide["product_regions"] = std::move(converted);
    }
    if (slide.contains("important_regions") && slide["important_regions"].is_array()) {
      for (Json& region : slide["important_regions"]) {
        // Only the rect inside the region is converted; kind and printed text stay as they are.
        if (region.is_object() && region.contains("rect")) region["rect"] = detail::cornerRect(region["rect"], false);
      }
    }
    if (!slide.contains("features") || !slide["features"].is_array()) continue;
    for (Json& feature : slide["features"]) {
      if (!feature.is_object()) continue;
      for (const char* key : {"target", "contact_patch"}) {
        // Null means no target or contact and is kept, not turned into a marker.
        if (feature.contains(key) && !feature[key].is_null()) feature[key] = detail::cornerRect(feature[key], false);
      }
      if (feature.contains("alternate_contact_patches") && feature["alternate_contact_patches"].is_array()) {
        Json converted = Json::array();
        for (const Json& patch : feature["alternate_contact_patches"]) converted.push_back(detail::cornerRect(patch, false));
        feature["alternate_contact_patches"] = std::move(converted);
      }
      if (feature.contains("alternate_product_contact") && feature["alternate_product_contact"].is_object()) {
        Json& alternate = feature["alternate_product_contact"];
        // This contact sits one level deeper, inside its own object, so it needs a separate step.
        // The object's other keys are untouched.
        if (alternate.contains("contact_patch") && !alternate["contact_patch"].is_null()) {
          alternate["contact_patch"] = detail::cornerRect(alternate["contact_patch"], false);
        }
      }
    }
  }
  return out;
}

}  // namespace korvel::planning
