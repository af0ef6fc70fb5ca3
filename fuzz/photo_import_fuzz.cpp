// validatePhotoImport on an import-photos request, and ownPhotoProject of what it accepts. Only
// ApiException with one of the five sentences may come out; a clean request passes again
// unchanged, holds only the request keys, and its project has one slide per photo and at most
// five references, the first the identity view.

#include "base/api_exception.h"
#include "base/json.h"
#include "base/json_values.h"
#include "own_photo_import/own_photo_import.h"

#include "fuzz_support.h"

#include <set>
#include <string>

// Text that is not JSON is skipped. The rest goes through validatePhotoImport, and only what it
// accepts is turned into a project, so the second half can rely on the checks made in the first.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  const auto body = parseJson(fuzz::asText(data, size));
  if (!body) return 0;
  Json clean;
  try {
    clean = validatePhotoImport(*body);
  } catch (const ApiException& refusal) {
    static const std::set<std::string> sentences = {photo_import_text::kInvalid, photo_import_text::kDetails,
                                                    photo_import_text::kPhotoCount, photo_import_text::kBatch,
                                                    photo_import_text::kPhotos};
    KORVEL_FUZZ_CHECK(sentences.contains(refusal.message()), refusal.message());
    // A known sentence is not enough: the refusal must also carry no status code.
    KORVEL_FUZZ_CHECK(!refusal.statusCode().has_value(), refusal.message());
    return 0;
  } catch (const std::exception& other) {
    fuzz::fail("a request failed with another error than the import sentences", other.what());
  }
  static const std::set<std::string> keys = {"batch_mode", "request_id",        "product_id", "variant_id",
                                             "scene",      "scene_constraints", "style",      "photos"};
  for (auto it = clean.begin(); it != clean.end(); ++it) KORVEL_FUZZ_CHECK(keys.contains(it.key()), it.key());
  // When present, "batch_mode" must be the first key and hold true, so a false value may not stay
  // in the clean request. The contains test has to come first, since operator[] on a non-const
  // object would insert a missing key.
  KORVEL_FUZZ_CHECK(!clean.contains("batch_mode") || (clean.begin().key() == "batch_mode" && clean["batch_mode"] == true),
                    writeJson(clean));
  try {
    // The clean request must be its own clean form. A refusal here is a failure, unlike the quiet
    // return for the raw body above.
    KORVEL_FUZZ_CHECK(korvelJsonValuesEqual(validatePhotoImport(clean), clean), "a clean request changed");
  } catch (const ApiException& refusal) {
    fuzz::fail("a clean request was refused", refusal.message());
  }

  int ids = 0;
  // The counter is captured by reference, so it names the slides and also tells afterwards how
  // often an id was asked for: three photos give "slide-0" to "slide-2" and leave ids at 3.
  const std::function<std::string()> newId = [&ids] { return "slide-" + std::to_string(ids++); };
  const Json project = ownPhotoProject(clean, Json::object(), Json::object(), Json::object(), newId, 1.5);
  const Json& photos = clean.at("photos");
  KORVEL_FUZZ_CHECK(project.at("slides").size() == photos.size() && ids == static_cast<int>(photos.size()),
                    "slides and photos differ");
  const Json& references = project.at("references");
  // This has to pass before the first view is read below: references is not empty and
  // reference_views is as long, so index 0 exists.
  KORVEL_FUZZ_CHECK(!references.empty() && references.size() <= kImportReferences &&
                        references.size() == project.at("reference_views").size(),
                    writeJson(references));
  KORVEL_FUZZ_CHECK(project.at("reference_views")[0].at("role") == "identity", "the first view is no identity");
  KORVEL_FUZZ_CHECK(project.at("id") == clean.at("request_id"), "the project has another id");
  KORVEL_FUZZ_CHECK(korvelJsonValuesEqual(project.at("photo_import"), clean), "the stored import differs");
  return 0;
}
