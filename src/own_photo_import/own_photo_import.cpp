/*
 * Turns a request to import the user's own photos into a stored project in two steps.
 * validatePhotoImport throws at the first rule broken and otherwise returns a copy cut down to the
 * known keys. ownPhotoProject builds on that copy without testing it again, so validation has to
 * come first.
 */
#include "own_photo_import/own_photo_import.h"

#include "base/api_exception.h"
#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "base/text_units.h"

#include <algorithm>
#include <set>

namespace korvel {

namespace {

// Both bounds are inclusive and count UTF-16 units, not bytes.
struct TextRule {
  const char* key;
  std::size_t min;
  std::size_t max;
};

// A minimum of 0 lets an empty string through, but the value must still be a string: null or a
// number fails.
constexpr TextRule kTextRules[] = {
    {"request_id", 8, 100}, {"product_id", 1, 200},        {"variant_id", 0, 200},
    {"scene", 1, 500},      {"scene_constraints", 0, 500}, {"style", 1, 100},
};

// The type test comes first because get_ref throws on a value that is not a string. A character
// outside the basic plane counts as two units, so a title of 61 such emoji measures 122 and breaks
// a limit of 120.
bool textOfLength(const Json& value, std::size_t min, std::size_t max) {
  if (!value.is_string()) return false;
  const std::size_t units = utf16Length(value.get_ref<const std::string&>());
  return units >= min && units <= max;
}

// Accepts ASCII only, so each byte of an accented letter in UTF-8 fails. An empty id would pass
// here; the minimum of 8 in kTextRules rules it out beforehand.
bool requestIdCharacters(const std::string& id) {
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

}  // namespace

Json validatePhotoImport(const Json& body) {
  if (!body.is_object()) throw ApiException(photo_import_text::kInvalid);
  // Has to run before the request_id characters are read below, since that read relies on the
  // value being a string.
  for (const TextRule& rule : kTextRules)
    if (!textOfLength(field(body, rule.key), rule.min, rule.max)) throw ApiException(photo_import_text::kDetails);

  const Json& photos = field(body, "photos");
  if (!requestIdCharacters(body.at("request_id").get_ref<const std::string&>()) || !photos.is_array() ||
      photos.empty() || photos.size() > kMaxImportPhotos)
    throw ApiException(photo_import_text::kPhotoCount);
  // Leaving the key out is fine, but an explicit null is rejected.
  if (body.contains("batch_mode") && !body.at("batch_mode").is_boolean()) throw ApiException(photo_import_text::kBatch);

  static const KorvelRegex& assetPattern = korvelPattern<R"(^assets/network/[a-f0-9]{64}\.png$)">();
  std::set<std::string> assets;
  for (const Json& photo : photos) {
    const Json& asset = field(photo, "asset");
    // The insert stands last so that only a well-formed asset reaches the set; it reports false
    // for a path already seen, which rejects the same photo listed twice.
    if (!photo.is_object() || !asset.is_string() || !assetPattern.test(std::string_view(asset.get_ref<const std::string&>())) ||
        !textOfLength(field(photo, "title"), 1, 120) || !assets.insert(asset.get<std::string>()).second)
      throw ApiException(photo_import_text::kPhotos);
  }

  // Unknown top-level keys are dropped here, while each photo is copied whole, extra keys
  // included. A batch_mode of false is left out, and ownPhotoProject reads its absence as false.
  Json clean = Json::object();
  if (fieldIsTrue(body, "batch_mode")) clean["batch_mode"] = true;
  for (const char* key : {"request_id", "product_id", "variant_id", "scene", "scene_constraints", "style", "photos"})
    clean[key] = cloneKorvelValue(body.at(key));
  return clean;
}

Json ownPhotoProject(const Json& import, const Json& product, const Json& variant, const Json& projectHome,
                     const std::function<std::string()>& newId, double created) {
  const Json& photos = arr(field(import, "photos"));
  Json references = Json::array();
  Json views = Json::array();
  // Only the leading photos serve as references, yet every photo becomes a slide: 7 photos give 5
  // references, the first with the role "identity", and 7 slides.
  for (std::size_t i = 0; i < photos.size() && i < kImportReferences; ++i) {
    const Json& asset = field(photos[i], "asset");
    references.push_back(asset);
    views.push_back(Json{{"path", asset}, {"role", i == 0 ? "identity" : "extra"}, {"source", "own-photo"}});
  }

  Json project = Json::object();
  project["id"] = field(import, "request_id");
  project["name"] = field(product, "title");
  project["product"] = cloneKorvelValue(product);
  project["variant"] = cloneKorvelValue(variant);
  project["project_home"] = cloneKorvelValue(projectHome);
  project["photo_source"] = "imported";
  project["photo_import"] = cloneKorvelValue(import);
  project["scene"] = field(import, "scene");
  project["scene_constraints"] = field(import, "scene_constraints");
  project["style"] = field(import, "style");
  project["image_provider"] = "gemini";
  project["max_image_requests"] = nullptr;
  for (const char* flag : {"scene_first", "allow_hands", "demo", "auto_caption", "auto_scenarios", "auto_reference_views"})
    project[flag] = false;
  project["batch_mode"] = fieldIsTrue(import, "batch_mode");
  project["references"] = std::move(references);
  project["reference_failures"] = 0;
  project["supporting_references"] = Json::array();
  project["reference_views"] = std::move(views);
  project["phone_owned"] = true;
  project["created"] = created;
  project["updated"] = created;
  Json slides = Json::array();
  for (const Json& photo : photos) {
    Json slide = Json::object();
    slide["id"] = newId();
    slide["title"] = field(photo, "title");
    slide["prompt"] = kOwnPhotoPrompt;
    slide["asset"] = field(photo, "asset");
    // The slide counts as finished but not approved, so ApprovedPhotoSelection takes it under
    // allFinished and skips it when approval is required.
    slide["status"] = "complete";
    slide["approved"] = false;
    slide["error"] = nullptr;
    slide["photo_source"] = "imported";
    slides.push_back(std::move(slide));
  }
  project["slides"] = std::move(slides);
  return project;
}

}  // namespace korvel
