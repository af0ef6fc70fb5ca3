/*
 * Tests two steps that follow each other: validatePhotoImport turns a JSON request into a clean
 * copy or throws an ApiException, and ownPhotoProject builds a project from that copy. Both tests
 * start from the same valid body and change it, then look at the message or at the result. Ids and
 * the time are handed in by the test, so the values in the project are fixed and can be compared
 * exactly.
 */
#include "own_photo_import/own_photo_import.h"

#include "base/api_exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace korvel {
namespace {

// One repeated character fills the 64 places of the digest, so asset('a') and asset('b') are two
// different valid paths, while asset('A') is refused for its upper case.
std::string asset(char digit) { return "assets/network/" + std::string(64, digit) + ".png"; }

// Passes as it stands, even with variant_id and scene_constraints empty. The top-level name and
// the photo's note are there to show what validation drops and what it keeps.
Json request() {
  return Json{{"name", "dropped"},
              {"request_id", "import-01"},
              {"product_id", "p1"},
              {"variant_id", ""},
              {"scene", "Kitchen"},
              {"scene_constraints", ""},
              {"style", "Bright"},
              {"photos", {{{"asset", asset('a')}, {"title", "Front"}, {"note", "kept"}}}}};
}

// Gives "" for an accepted body and the exception's message for a refused one, so one table can
// hold both. Only ApiException is caught; another type escapes and fails the test.
std::string refusal(const Json& body) {
  try {
    validatePhotoImport(body);
    return "";
  } catch (const ApiException& e) {
    // A refusal carries no status code. This has to be an EXPECT, since a fatal ASSERT returns
    // without a value and does not compile in a function returning a string.
    EXPECT_FALSE(e.statusCode().has_value());
    return e.message();
  }
}

TEST(OwnPhotoImport, Validation) {
  using namespace photo_import_text;
  // Four bytes in UTF-8, so the emoji titles show which unit the limit of 120 counts: 60 emoji are
  // 240 bytes but 120 units and pass, 61 are 122 units and are refused.
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  struct Case {
    const char* why;
    std::function<void(Json&)> change;
    const char* message;  // "" passes
  };
  const Case cases[] = {
      {"not a map", [](Json& r) { r = Json::array(); }, kInvalid},
      {"request id of 7", [](Json& r) { r["request_id"] = "import1"; }, kDetails},
      {"request id of 8 with a dot", [](Json& r) { r["request_id"] = "import.1"; }, kPhotoCount},
      {"request id of 100", [](Json& r) { r["request_id"] = std::string(100, 'r'); }, ""},
      {"request id of 101", [](Json& r) { r["request_id"] = std::string(101, 'r'); }, kDetails},
      {"product id missing", [](Json& r) { r.erase("product_id"); }, kDetails},
      {"empty scene", [](Json& r) { r["scene"] = ""; }, kDetails},
      {"empty style", [](Json& r) { r["style"] = ""; }, kDetails},
      {"constraints of 501", [](Json& r) { r["scene_constraints"] = std::string(501, 'c'); }, kDetails},
      {"variant id a number", [](Json& r) { r["variant_id"] = 3; }, kDetails},
      {"no photos", [](Json& r) { r["photos"] = Json::array(); }, kPhotoCount},
      {"photos a map", [](Json& r) { r["photos"] = Json::object(); }, kPhotoCount},
      {"batch false", [](Json& r) { r["batch_mode"] = false; }, ""},
      {"batch null", [](Json& r) { r["batch_mode"] = nullptr; }, kBatch},
      {"batch text", [](Json& r) { r["batch_mode"] = "true"; }, kBatch},
      {"21 photos before the batch setting",
       [](Json& r) {
         // Two faults at once fix the order of the checks: the photo already in the request and
         // these 20 make 21, and the count is reported rather than the bad batch_mode.
         r["batch_mode"] = "true";
         for (int i = 0; i < 20; ++i) r["photos"].push_back(Json{{"asset", asset('b')}, {"title", "x"}});
       },
       kPhotoCount},
      {"uppercase digest", [](Json& r) { r["photos"][0]["asset"] = asset('A'); }, kPhotos},
      {"jpg", [](Json& r) { r["photos"][0]["asset"] = "assets/network/" + std::string(64, 'a') + ".jpg"; }, kPhotos},
      {"outside network", [](Json& r) { r["photos"][0]["asset"] = "assets/p/" + std::string(64, 'a') + ".png"; }, kPhotos},
      {"photo not a map", [](Json& r) { r["photos"][0] = asset('a'); }, kPhotos},
      {"empty title", [](Json& r) { r["photos"][0]["title"] = ""; }, kPhotos},
      {"title of 120", [](Json& r) { r["photos"][0]["title"] = std::string(120, 't'); }, ""},
      {"title of 121", [](Json& r) { r["photos"][0]["title"] = std::string(121, 't'); }, kPhotos},
      {"title of 60 emoji", [&](Json& r) { r["photos"][0]["title"] = [&] { std::string t; for (int i = 0; i < 60; ++i) t += emoji; return t; }(); }, ""},
      {"title of 61 emoji", [&](Json& r) { r["photos"][0]["title"] = [&] { std::string t; for (int i = 0; i < 61; ++i) t += emoji; return t; }(); }, kPhotos},
      {"same asset twice", [](Json& r) { r["photos"].push_back(Json{{"asset", asset('a')}, {"title", "Back"}}); }, kPhotos},
      {"same title twice", [](Json& r) { r["photos"].push_back(Json{{"asset", asset('b')}, {"title", "Front"}}); }, ""},
  };
  for (const Case& c : cases) {
    // Each row needs a fresh body, because change() edits it in place and the first row even
    // replaces the object with an array.
    Json body = request();
    c.change(body);
    EXPECT_EQ(refusal(body), c.message) << c.why;
  }
}

TEST(OwnPhotoImport, CleanRequestAndProject) {
  Json body = request();
  body["batch_mode"] = true;
  const Json clean = validatePhotoImport(body);
  // Json keeps insertion order, as the project's key list below shows. batch_mode was added last
  // to the body, so coming first here means validation sets its own order.
  EXPECT_EQ(clean.begin().key(), "batch_mode");
  EXPECT_FALSE(clean.contains("name"));
  EXPECT_EQ(clean["photos"][0]["note"], "kept");
  // false is accepted but left out of the clean copy, which then looks as if the setting had never
  // been sent.
  body["batch_mode"] = false;
  EXPECT_FALSE(validatePhotoImport(body).contains("batch_mode"));

  Json seven = request();
  // Six more photos join the one with asset('a'), seven in all. Looping over a std::string and not
  // over the literal keeps the terminating null from adding an eighth.
  for (char d : std::string("bcdef0")) seven["photos"].push_back(Json{{"asset", asset(d)}, {"title", std::string(1, d)}});
  int ids = 0;
  // Counts up from slide-0, so an id tells how many were handed out before it.
  const std::function<std::string()> newId = [&ids] { return "slide-" + std::to_string(ids++); };
  const Json import = validatePhotoImport(seven);
  const Json product{{"id", "p1"}, {"title", "Lamp"}};
  const Json variant{{"id", ""}, {"name", "As pictured in the selected listing"}, {"image", nullptr}};
  const Json home{{"id", "src"}, {"name", "Mac korvel"}, {"kind", "pc"}};
  const Json project = ownPhotoProject(import, product, variant, home, newId, 12.5);

  // Compares the order of the keys as well as their presence, so adding, removing or moving a
  // project field fails here.
  std::vector<std::string> keys;
  for (auto it = project.begin(); it != project.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "id", "name", "product", "variant", "project_home", "photo_source", "photo_import", "scene",
                      "scene_constraints", "style", "image_provider", "max_image_requests", "scene_first",
                      "allow_hands", "demo", "auto_caption", "auto_scenarios", "auto_reference_views", "batch_mode",
                      "references", "reference_failures", "supporting_references", "reference_views",
                      "phone_owned", "created", "updated", "slides"}));
  EXPECT_EQ(project["id"], "import-01");
  EXPECT_EQ(project["name"], "Lamp");
  EXPECT_EQ(project["photo_import"], import);
  // The clean request has no batch_mode, yet the project states it as false.
  EXPECT_EQ(project["batch_mode"], false);
  // Only five of the seven photos become references, while all seven become slides.
  EXPECT_EQ(project["references"].size(), 5u);
  EXPECT_EQ(project["reference_views"][0], (Json{{"path", asset('a')}, {"role", "identity"}, {"source", "own-photo"}}));
  EXPECT_EQ(project["reference_views"][4]["role"], "extra");
  EXPECT_EQ(project["created"], 12.5);
  EXPECT_EQ(project["updated"], 12.5);
  ASSERT_EQ(project["slides"].size(), 7u);
  // Six ids went out before this one, so the last photo is the seventh slide. An imported photo
  // starts out complete but not approved.
  EXPECT_EQ(project["slides"][6],
            (Json{{"id", "slide-6"}, {"title", "0"}, {"prompt", kOwnPhotoPrompt}, {"asset", asset('0')},
                  {"status", "complete"}, {"approved", false}, {"error", nullptr}, {"photo_source", "imported"}}));

  // With a single photo the lists are not padded to five, and the only view has the identity role.
  const Json one = ownPhotoProject(validatePhotoImport(request()), product, variant, home, newId, 1.0);
  EXPECT_EQ(one["references"], Json::array({asset('a')}));
  EXPECT_EQ(one["reference_views"].size(), 1u);
  EXPECT_EQ(one["reference_views"][0]["role"], "identity");
}

}  // namespace
}  // namespace korvel
