/*
 * Checks how an AI shot plan is fingerprinted, requested, decoded and accepted, on hand-built JSON
 * and without a network. The fingerprint tests compare the text with a second, simpler builder
 * kept here, then its hash, and show when a stored plan goes stale. The request and reply tests
 * follow slide and component ids out through ScenarioWireAliases as short names and back again.
 * The parse tests start from a matching pair made by projectOf and replyOf, spoil one thing at a
 * time and read the refusal through failureOf. The last tests cover the changes parse makes
 * itself, to repeated compositions and to monotonous runs of a sealed package.
 */
#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/format_exception.h"
#include "base/json_values.h"
#include "base/text_units.h"
#include "device_backend/bundle_coverage.h"
#include "device_backend/scenario_planning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace korvel {
namespace {

// Gives the message of an ApiException, or an empty text when the action ran through, so comparing
// with a real message also proves that it threw. Other exception types are not caught and fail the
// test.
std::string failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ApiException& e) {
    return e.message();
  }
  return "";
}

// ---- Fingerprint ----

Json pinnedProject() {
  // Made to be awkward on purpose: the slide ids are out of order and mix upper and lower case,
  // the second reference has no view record, and the third one's record sits at index 1. Changing
  // a planning input here changes the pinned hash below.
  return Json{{"id", "p1"},
              {"auto_scenarios", true},
              {"product", {{"title", "Crème Duo 50/50 “Glow”"}}},
              {"variant", {{"name", "Lavender"}}},
              {"scene", "Skincare / vanity"},
              {"style", "Natural phone photography"},
              {"allow_hands", true},
              {"slides", Json::array({{{"id", "s-b"}}, {{"id", "s-a"}}, {{"id", "S-c"}}})},
              {"references", Json::array({"assets/p1/r1.png", "assets/p1/r2.png", "assets/p1/r3.png"})},
              {"reference_views",
               Json::array({{{"path", "assets/p1/r1.png"},
                             {"role", "identity"},
                             {"view", "front"},
                             {"description", "Front label"},
                             {"url", "https://img.example/1.jpg"}},
                            // not at its index: found by path
                            {{"path", "assets/p1/r3.png"}, {"role", "back"}, {"view", "back"}}})}};
}

// The version is the one part of the spec that enters the fingerprint, so these tests need no
// instructions or schema.
const Json kFixtureSpec = Json{{"version", "fixture-v1"}};

TEST(ScenarioFingerprint, IsPinnedAndFollowsOnlyThePlanningInputs) {
  Json project = pinnedProject();
  // Reads as one flat list: version, title, variant name, product facts (absent here, so an empty
  // text), scene, style, hands, sorted slide ids and one entry per reference. "S-c" leads because
  // capital S sorts before small s. The second reference has no view record and becomes "extra"
  // with three empty texts.
  EXPECT_EQ(ScenarioPlanning::fingerprintText(project, kFixtureSpec),
            "[\"fixture-v1\",\"Crème Duo 50/50 “Glow”\",\"Lavender\",\"\",\"Skincare / vanity\",\"Natural phone "
            "photography\",true,[\"S-c\",\"s-a\",\"s-b\"],[[\"identity\",\"front\",\"Front "
            "label\",\"https://img.example/1.jpg\"],[\"extra\",\"\",\"\",\"\"],[\"back\",\"back\",\"\",\"\"]]]");
  // The SHA-256 of the text above, written out so that an accidental change of format is noticed.
  // Stored plans carry such a hash, and markStale compares against it, so another format would
  // turn complete plans stale.
  const std::string pinned = "7087872421e9214601e4568163697eae546e3155f6b482841da11cbb275c07e6";
  EXPECT_EQ(ScenarioPlanning::fingerprint(project, kFixtureSpec), pinned);

  struct Case {
    const char* name;
    std::function<void(Json&)> edit;
    bool changes;
  };
  // Slide order, titles and prompts must not matter, since ids are sorted and the rest is left
  // out. Paths are left out as well: replacing the identity photo counts because the new path no
  // longer finds its view record, so view, description and url drop out of the text.
  const std::vector<Case> cases = {
      {"slides reordered", [](Json& p) { std::swap(p["slides"][0], p["slides"][2]); }, false},
      {"titles and prompts edited",
       [](Json& p) {
         p["slides"][0]["title"] = "New";
         p["slides"][1]["prompt"] = "Other";
       },
       false},
      {"a new url on reference 1", [](Json& p) { p["reference_views"][0]["url"] = "https://img.example/9.jpg"; }, true},
      {"a scene constraint", [](Json& p) { p["scene_constraints"] = "Fairy lights"; }, true},
      {"an empty scene constraint", [](Json& p) { p["scene_constraints"] = ""; }, false},
      {"hands off", [](Json& p) { p["allow_hands"] = false; }, true},
      {"a slide added", [](Json& p) { p["slides"].push_back({{"id", "s-d"}}); }, true},
      {"the identity photo replaced", [](Json& p) { p["references"][0] = "assets/p1/r9.png"; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each edit starts from a fresh project, so a change made by one entry can't hide or cause a
    // difference in the next.
    Json edited = pinnedProject();
    c.edit(edited);
    EXPECT_EQ(ScenarioPlanning::fingerprint(edited, kFixtureSpec) != pinned, c.changes);
  }
  EXPECT_NE(ScenarioPlanning::fingerprint(project, Json{{"version", "fixture-v2"}}), pinned);

  // Ids sort in UTF-16 order, which puts a surrogate pair before U+FF21 (bytes would not).
  project["slides"] = Json::array({{{"id", "\uFF21"}}, {{"id", "\U0001F600"}}, {{"id", "z"}}});
  // U+1F600 starts with the UTF-16 unit 0xD83D, which is below 0xFF21, while its first UTF-8 byte
  // 0xF0 is above the 0xEF of U+FF21. A plain byte sort would swap the last two ids.
  EXPECT_NE(ScenarioPlanning::fingerprintText(project, kFixtureSpec).find("[\"z\",\"\U0001F600\",\"\uFF21\"]"),
            std::string::npos);
}

// One component leaves the fingerprint as it was, even with match and confidence set; from two on,
// the inventory is appended and the hash changes. A project with a single product thus keeps its
// fingerprint when its views gain these fields.
TEST(ScenarioFingerprint, ABundleOfTwoComponentsJoinsTheFingerprint) {
  Json project = pinnedProject();
  project["reference_views"][0]["match"] = "same";
  project["reference_views"][0]["confidence"] = "high";
  project["reference_views"][0]["components"] = Json::array({"Shampoo"});
  const std::string one = ScenarioPlanning::fingerprint(project, kFixtureSpec);
  EXPECT_EQ(one, ScenarioPlanning::fingerprint(pinnedProject(), kFixtureSpec));
  project["reference_views"][0]["components"].push_back("Conditioner");
  const std::string text = ScenarioPlanning::fingerprintText(project, kFixtureSpec);
  EXPECT_NE(text.find("\"name\":\"Conditioner\""), std::string::npos);
  EXPECT_NE(ScenarioPlanning::fingerprint(project, kFixtureSpec), one);
}

// The plan list built as a value and written whole, as the fingerprint was first made: the text the
// fingerprint must keep giving, whatever writes it.
std::string listedFingerprintText(const Json& project, const Json& spec) {
  std::vector<std::string> ids;
  for (const Json& slide : arr(field(project, "slides"))) ids.push_back(text(slide, "id"));
  // For pure ASCII, byte order and UTF-16 order agree, so the ids can be sorted as they are.
  const bool ascii = std::all_of(ids.begin(), ids.end(), [](const std::string& id) {
    return std::all_of(id.begin(), id.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  });
  if (ascii) {
    std::sort(ids.begin(), ids.end());
  } else {
    // A single non-ASCII id sends the whole list through QString, whose compare goes by UTF-16
    // units. The ids are then written back from the converted form, so whatever the conversion
    // does to malformed bytes shows up in the text too.
    std::vector<QString> wide;
    for (const std::string& id : ids) wide.push_back(qtext(id));
    std::sort(wide.begin(), wide.end(), [](const QString& a, const QString& b) { return QString::compare(a, b) < 0; });
    ids.clear();
    for (const QString& id : wide) ids.push_back(utf8(id));
  }
  Json slideIds = Json::array();
  for (std::string& id : ids) slideIds.push_back(std::move(id));
  // These nine items are written for every project, with empty texts or lists where a field is
  // missing, so a later item can't slide into an earlier one's place.
  Json list = Json::array({cloneKorvelValue(field(spec, "version")), text(field(project, "product"), "title"),
                           text(field(project, "variant"), "name"), text(project, "product_facts"),
                           text(project, "scene"), text(project, "style"), fieldIsTrue(project, "allow_hands"),
                           std::move(slideIds), ScenarioPlanning::referenceMetadata(project)});
  // The two optional items are appended without a placeholder, which leaves the text of a project
  // that has neither untouched. They can't be confused with each other: the constraint is a text
  // and the inventory a list.
  const std::string constraints = text(project, "scene_constraints");
  if (!constraints.empty()) list.push_back(constraints);
  Json inventory = BundleCoverage::inventory(project);
  if (inventory.size() >= 2) list.push_back(std::move(inventory));
  return canonicalJsonText(list);
}

// A bundle view of the pinned project's first reference naming `components`.
Json bundleProject(Json components) {
  Json project = pinnedProject();
  Json& view = project["reference_views"][0];
  view["match"] = "same";
  view["confidence"] = "high";
  view["components"] = std::move(components);
  return project;
}

// Holds the real writer to the plain builder above on unusual input. The expected text is
// computed, not pinned, so these entries ask for the same bytes from both, whatever those bytes
// are.
TEST(ScenarioFingerprint, TheTextMatchesTheListWrittenWhole) {
  struct Case {
    const char* name;
    std::function<void(Json&)> edit;
    // Most entries edit the project only; those about the version give a spec of their own
    // instead.
    Json spec = kFixtureSpec;
  };
  const std::vector<Case> cases = {
      {"the pinned project", [](Json&) {}},
      {"an empty project", [](Json& p) { p = Json::object(); }},
      {"not a map at all", [](Json& p) { p = Json::array({1, 2}); }},
      {"fields of another type",
       [](Json& p) {
         // Every field here has a type the planner does not expect. None of it may throw; each
         // value has to turn into the same text as in the plain builder.
         p["product"] = "Crème";
         p["variant"] = Json::array({"Lavender"});
         p["product_facts"] = 12;
         p["scene"] = nullptr;
         p["style"] = 2.5;
         p["allow_hands"] = "true";
         p["slides"] = Json{{"id", "s1"}};
         p["scene_constraints"] = Json::array({"x"});
       }},
      {"slides and references of another type",
       [](Json& p) {
         // List entries that are bare texts, numbers or maps without a usable id. They test that
         // both writers agree on which entries count and what an unusable one becomes.
         p["slides"] = Json::array({"s-x", 7, Json{{"id", 7}}, Json{{"title", "no id"}}, Json{{"id", ""}}});
         p["references"] = Json::array({nullptr, 3, Json::object(), "assets/p1/r1.png"});
         p["reference_views"].push_back(Json{{"role", "no path"}});
         p["reference_views"].push_back("not a view");
       }},
      {"views of another type",
       [](Json& p) {
         // A map in place of the list of views, although it looks like a single view record.
         p["reference_views"] = Json{{"path", "assets/p1/r1.png"}};
       }},
      {"view fields of another type",
       [](Json& p) {
         p["reference_views"][0]["role"] = 1;
         p["reference_views"][0]["view"] = Json::array();
         p["reference_views"][0]["description"] = nullptr;
         p["reference_views"][0]["url"] = false;
       }},
      {"text needing escapes",
       [](Json& p) {
         // Puts a tab, quotes, a backslash, a line break, two control characters and 0x7F into one
         // text, so that each escaping rule of the writer is met.
         p["product"]["title"] = std::string("Tab\there \"quoted\" \\ new\nline \x01\x1f \x7f");
         // The length is given because the text contains a NUL; without it the string would end
         // after "nul". The ten bytes are three letters, the NUL and six more letters.
         p["scene"] = std::string("nul\0inside", 10);
       }},
      {"unicode beyond the basic plane and broken bytes",
       [](Json& p) {
         p["product"]["title"] = "Glow \U0001F600 \u00e9\u0301 \u2028";
         // Malformed UTF-8 of two kinds: a three-byte sequence cut after its second byte, and
         // 0xFF, which can't occur in UTF-8.
         p["variant"]["name"] = std::string("half \xE2\x82 byte \xFF");
         // These three bytes encode half of a surrogate pair, which UTF-8 does not allow even
         // though the bytes have the right shape.
         p["reference_views"][0]["description"] = std::string("surrogate \xED\xA0\x80 alone");
       }},
      {"non-ASCII slide ids, one of them broken",
       [](Json& p) {
         // Mixes ids that sort differently by bytes and by UTF-16 units with two malformed ones.
         // The last two look alike, one as a single character and one as "e" with a combining
         // accent, and would merge if the writer normalised text.
         p["slides"] = Json::array({Json{{"id", "\uFF21"}}, Json{{"id", "\U0001F600"}}, Json{{"id", "z"}},
                                    Json{{"id", std::string("bad\xFF")}}, Json{{"id", std::string("\xED\xA0\x80")}},
                                    Json{{"id", "\u00e9"}}, Json{{"id", "e\u0301"}}});
       }},
      {"ASCII slide ids sorting by bytes",
       [](Json& p) {
         // Sorted by bytes this gives B, a, a, a-1, a_1, b, ~. The id "a" occurs twice and has to
         // stay twice, since the list is sorted and not reduced to a set.
         p["slides"] = Json::array({Json{{"id", "b"}}, Json{{"id", "B"}}, Json{{"id", "a-1"}}, Json{{"id", "a"}},
                                    Json{{"id", "a_1"}}, Json{{"id", "~"}}, Json{{"id", "a"}}});
       }},
      {"a scene constraint", [](Json& p) { p["scene_constraints"] = "Warm \"evening\" light"; }},
      {"an integer version", [](Json&) {}, Json{{"version", 3}}},
      {"a real version", [](Json&) {}, Json{{"version", 2.0}}},
      {"a small real version", [](Json&) {}, Json{{"version", 1.5e-7}}},
      {"a large unsigned version", [](Json&) {}, Json{{"version", std::numeric_limits<std::uint64_t>::max()}}},
      {"a negative version", [](Json&) {}, Json{{"version", -42}}},
      {"a version map, its keys unsorted", [](Json&) {},
       Json{{"version", Json{{"b", 1}, {"a", Json::array({true, nullptr})}, {"\U0001F600", 1}, {"\uFFFD", 2}}}}},
      {"no version", [](Json&) {}, Json::object()},
      {"a spec that is not a map", [](Json&) {}, Json::array({"fixture-v1"})},
      {"one component: no inventory",
       [](Json& p) { p = bundleProject(Json::array({"Shampoo"})); }},
      {"a bundle of components",
       [](Json& p) {
         // Names with stray spacing, the same name in other case, a number, an empty text and bare
         // dashes: the inventory has to clean these up before anything is written.
         p = bundleProject(Json::array({"Shampoo", "  Conditioner\t bar ", "shampoo", 7, "", "---", "Crème 🌸 mask"}));
         // The second view is a copy of the first under another path, with "Shampoo" named again,
         // so the inventory is gathered over two views. It takes the place of the record for the
         // third reference.
         p["reference_views"][1] = p["reference_views"][0];
         p["reference_views"][1]["path"] = "assets/p1/r2.png";
         p["reference_views"][1]["components"] = Json::array({"Hair oil", "Shampoo", "Comb"});
       }},
      {"more components than the inventory keeps",
       [](Json& p) {
         Json names = Json::array();
         // Thirty names are more than the inventory holds, so the fingerprint has to be cut at the
         // same name in both writers.
         for (int i = 0; i < 30; ++i) names.push_back("Item " + std::to_string(i));
         p = bundleProject(std::move(names));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json project = pinnedProject();
    c.edit(project);
    const std::string expected = listedFingerprintText(project, c.spec);
    EXPECT_EQ(ScenarioPlanning::fingerprintText(project, c.spec), expected);
    // The hash is checked on its own as well as the text, so both public calls are tied to the
    // same bytes even if they build them separately.
    EXPECT_EQ(ScenarioPlanning::fingerprint(project, c.spec), sha256Hex(expected));
  }
  // A version without a JSON form still fails rather than hashing something else.
  EXPECT_THROW(ScenarioPlanning::fingerprint(pinnedProject(), Json{{"version", std::nan("")}}), FormatException);
}

// markStale answers true only when it changes the plan, so a caller can use the answer to decide
// whether to save.
TEST(ScenarioStale, AChangedStyleMarksTheCompletePlanStaleOnce) {
  Json project = pinnedProject();
  // The plan carries the fingerprint of the project as it is now, which is what makes the first
  // call find nothing to do.
  project["scenario_plan"] = Json{{"status", "complete"},
                                  {"fingerprint", ScenarioPlanning::fingerprint(project, kFixtureSpec)},
                                  {"shots", Json::array({{{"slide_id", "s-b"}}})}};
  EXPECT_FALSE(ScenarioPlanning::markStale(project, kFixtureSpec));
  project["style"] = "Film look";
  EXPECT_TRUE(ScenarioPlanning::markStale(project, kFixtureSpec));
  EXPECT_EQ(project["scenario_plan"]["status"], "stale");
  EXPECT_EQ(project["scenario_plan"]["error"], scenario_text::kStale);
  // Going stale sets the status and the error but keeps the shots, so the old plan stays readable.
  EXPECT_EQ(project["scenario_plan"]["shots"].size(), 1u);
  // The fingerprint still differs, but the plan is no longer "complete", so there is nothing more
  // to mark.
  EXPECT_FALSE(ScenarioPlanning::markStale(project, kFixtureSpec));

  // The stored fingerprint "x" can't match, yet the plan is left alone: without automatic
  // scenarios it isn't tied to the planning inputs.
  Json manual = pinnedProject();
  manual["auto_scenarios"] = false;
  manual["scenario_plan"] = Json{{"status", "complete"}, {"fingerprint", "x"}};
  EXPECT_FALSE(ScenarioPlanning::markStale(manual, kFixtureSpec));
}

// ---- Request pieces ----

TEST(ScenarioRequest, ReferenceRolesAndTheListingCut) {
  Json project = pinnedProject();
  project["references"].push_back("assets/p1/r4.png");
  project["reference_views"].push_back({{"path", "assets/p1/r4.png"}, {"role", ""}, {"view", "side"}});
  const Json metadata = ScenarioPlanning::referenceMetadata(project);
  ASSERT_EQ(metadata.size(), 4u);
  // A reference without a view record is "extra" unless it comes first. A record with an empty
  // role is treated differently: the fourth reference below becomes "identity" in spite of its
  // position.
  EXPECT_EQ(metadata[1], Json::array({"extra", "", "", ""}));
  EXPECT_EQ(metadata[3], Json::array({"identity", "side", "", ""}));  // a record without a role
  Json bare = Json{{"references", Json::array({"a.png"})}};
  // The first reference is taken as the identity photo even when the project has no view records.
  EXPECT_EQ(ScenarioPlanning::referenceMetadata(bare)[0][0], "identity");

  // 1,499 units and an emoji that would end at 1,501: the cut leaves the pair out whole.
  project["product"]["description"] = std::string(1'499, 'a') + "\U0001F600" + "tail";
  // The limit is 1,500 UTF-16 units, of which an emoji takes two. Cutting at exactly 1,500 would
  // leave half a pair, so the result is one unit shorter.
  const std::string listing = ScenarioPlanning::context(project)["listing_context"];
  EXPECT_EQ(listing, std::string(1'499, 'a'));
  project["product"]["description"] = std::string(1'498, 'a') + "\U0001F600" + "tail";
  // Here 1,498 letters and the two units of the emoji make exactly 1,500, so the pair stays and
  // only "tail" is cut.
  EXPECT_EQ(utf16Length(ScenarioPlanning::context(project)["listing_context"].get<std::string>()), 1'500u);
}

// Slides go out as s0, s1, s2 and components as c0, c1, so the model never sees the stored ids and
// has less to miscopy. The test builds the context and schema with real ids first and then passes
// both through the aliases.
TEST(ScenarioRequest, InstructionsSchemaAndAliasesCarryNoRealIdentity) {
  Json project = pinnedProject();
  project["slides"] = Json::array({{{"id", "1735000000000-a1b2c3"}, {"title", "One"}, {"prompt", "First"}},
                                   {{"id", "1735000000001-d4e5f6"}, {"title", "Two"}, {"prompt", "Second"}},
                                   {{"id", "1735000000002-a7b8c9"}, {"title", "Three"}, {"prompt", "Third"}}});
  project["reference_views"][0]["match"] = "same";
  project["reference_views"][0]["confidence"] = "high";
  project["reference_views"][0]["components"] = Json::array({"Shampoo", "Conditioner"});
  project["scene_constraints"] = "Fairy \"lights\"";
  // A small planning spec with just the keys used here. The schema declares only slide_id and
  // reference_images, so whatever else appears in the result was added by responseSchema.
  const Json spec = {{"version", "v"},
                     {"instructions", "PLAN."},
                     {"hands_policy", {{"occasional", "HANDS OK"}, {"none", "NO HANDS"}}},
                     {"scene_recipes", {{"Skincare / vanity", {{"zone", "vanity"}}}}},
                     {"schema",
                      {{"type", "object"},
                       {"properties",
                        {{"shots",
                          {{"type", "array"},
                           {"items",
                            {{"type", "object"},
                             {"properties",
                              {{"slide_id", {{"type", "string"}}},
                               {"reference_images", {{"type", "array"}, {"items", {{"type", "integer"}}}}}}},
                             {"required", Json::array({"slide_id", "reference_images"})}}}}}}}}}};
  // The aliases are numbered from the project's own slide order and inventory, so they must be
  // built from the same project as the context and schema they translate.
  ScenarioWireAliases aliases(project);
  const Json context = aliases.context(ScenarioPlanning::context(project));
  const Json schema = aliases.schema(ScenarioPlanning::responseSchema(project, spec));
  // Both pieces are searched as one text, which finds a real id wherever it sits, also in places
  // this test does not name.
  const std::string wire = context.dump() + schema.dump();
  for (const Json& slide : project["slides"]) EXPECT_EQ(wire.find(slide["id"].get<std::string>()), std::string::npos);
  for (const Json& component : BundleCoverage::inventory(project))
    EXPECT_EQ(wire.find(component["id"].get<std::string>()), std::string::npos);
  EXPECT_EQ(context["slide_ids"], Json::array({"s0", "s1", "s2"}));
  EXPECT_EQ(context["draft_shots"][1]["id"], "s1");
  // The third slot has to show both components, and they appear under their aliases even this deep
  // in the context.
  EXPECT_EQ(context["bundle_coverage"]["slots"][2]["component_ids"], Json::array({"c0", "c1"}));
  // Images are numbered from 1. The entry is compared whole, which shows that the url, though part
  // of the fingerprint, is not sent.
  EXPECT_EQ(context["references"][0], Json({{"image", 1}, {"role", "identity"}, {"view", "front"}, {"description", "Front label"}}));
  const Json& items = schema["properties"]["shots"]["items"];
  EXPECT_EQ(items["properties"]["slide_id"]["enum"], Json::array({"s0", "s1", "s2"}));
  // The spec's schema has no component_ids; the field is added, made required and limited to the
  // known aliases because this project is a bundle of two.
  EXPECT_EQ(items["properties"]["component_ids"]["items"]["enum"], Json::array({"c0", "c1"}));
  EXPECT_EQ(items["required"].back(), "component_ids");
  // Three references allow the numbers 1 to 3, and the same count limits the length of the list.
  EXPECT_EQ(items["properties"]["reference_images"]["items"]["enum"], Json::array({1, 2, 3}));
  EXPECT_EQ(items["properties"]["reference_images"]["maxItems"], 3);
  // One shot per slide is required by the schema itself, besides the sentence in the instructions.
  EXPECT_EQ(schema["properties"]["shots"]["minItems"], 3);
  // The planning asset's own schema is left as it was.
  EXPECT_FALSE(spec["schema"]["properties"]["shots"].contains("minItems"));

  const std::string instructions = ScenarioPlanning::requestInstructions(project, spec);
  // The constraint is inserted as a JSON text, quotes escaped, so the user's words stay inside
  // their own quotation. The hands limit of 1 comes from the quota for three shots.
  EXPECT_EQ(instructions,
            "PLAN.\nSCENE CONSTRAINTS: Refine the selected base scene with these decorations or environmental details. "
            "Preserve that location and exact product identity; these are not product facts: \"Fairy \\\"lights\\\"\""
            "\nHANDS OK\nMaximum include_hands=true shots in this batch: 1. The establishing frame must have "
            "include_hands=false.\n\nSELECTED LOCATION RECIPE (adapt to this actual product): {\"zone\":\"vanity\"}"
            "\n\nThis request requires exactly 3 shots, one for each of the 3 slide_ids in the supplied order. Return "
            "every requested slide ID exactly once. Do not stop after a subset or add optional roles beyond "
            "required_shot_count.");
  // Turning hands off swaps the policy text and brings the quota down to 0; the instructions read
  // the project at each call.
  project["allow_hands"] = false;
  EXPECT_NE(ScenarioPlanning::requestInstructions(project, spec).find("NO HANDS\nMaximum include_hands=true shots in "
                                                                      "this batch: 0."),
            std::string::npos);
  EXPECT_NE(ScenarioPlanning::requestInstructions(project, spec).find("RECIPE (adapt to this actual product): []"),
            std::string::npos);
}

// An alias must lead back to exactly one slide. Two slides with the id "a", an empty id, or the
// number 7 in place of a text would make the way back ambiguous or impossible, so construction
// fails before a request is built.
TEST(ScenarioRequest, AliasesRefuseDuplicateOrEmptySlideIds) {
  for (const Json& slides : {Json::array({{{"id", "a"}}, {{"id", "a"}}}), Json::array({{{"id", ""}}}),
                             Json::array({{{"id", 7}}})}) {
    Json project{{"slides", slides}};
    // The braces matter: with parentheses, the statement would declare a variable called project
    // instead of building an alias object from the existing one.
    EXPECT_EQ(failureOf([&] { ScenarioWireAliases{project}; }), scenario_text::kSlideIdentities) << slides.dump();
  }
}

// The reply must name each slide alias once and in the order sent; only then are the real ids put
// back.
TEST(ScenarioReply, RestoreMapsAliasesBackStrictly) {
  Json project = pinnedProject();
  project["reference_views"][0]["match"] = "same";
  project["reference_views"][0]["confidence"] = "high";
  project["reference_views"][0]["components"] = Json::array({"Shampoo", "Conditioner"});
  ScenarioWireAliases aliases(project);
  const Json inventory = BundleCoverage::inventory(project);
  // Builds a reply with the given slide aliases, each shot showing component c1.
  auto shots = [](std::vector<const char*> ids) {
    Json list = Json::array();
    for (const char* id : ids) list.push_back({{"slide_id", id}, {"component_ids", Json::array({"c1"})}});
    return Json{{"shots", list}};
  };
  const Json restored = aliases.restore(shots({"s0", "s1", "s2"}));
  // s2 leads to "S-c", the third slide in project order; the sorted order used by the fingerprint
  // plays no part here.
  EXPECT_EQ(restored["shots"][2]["slide_id"], "S-c");
  EXPECT_EQ(restored["shots"][0]["component_ids"][0], inventory[1]["id"]);

  // In turn: two slides swapped, one missing, one too many, a shots value that is no list, and no
  // shots at all.
  std::vector<Json> bad = {shots({"s1", "s0", "s2"}), shots({"s0", "s1"}), shots({"s0", "s1", "s2", "s3"}),
                           Json{{"shots", "none"}}, Json::object()};
  Json unknown = shots({"s0", "s1", "s2"});
  // The bundle has two components, c0 and c1, so c2 is an alias that was never handed out.
  unknown["shots"][1]["component_ids"] = Json::array({"c2"});
  bad.push_back(unknown);
  Json twice = shots({"s0", "s1", "s2"});
  twice["shots"][1]["component_ids"] = Json::array({"c0", "c0"});
  bad.push_back(twice);
  Json real = shots({"s0", "s1", "s2"});
  // A real component id is refused as well: it was not in the request, so only aliases count as an
  // answer.
  real["shots"][1]["component_ids"] = Json::array({inventory[0]["id"]});
  bad.push_back(real);
  for (const Json& reply : bad)
    EXPECT_EQ(failureOf([&] { aliases.restore(reply); }), scenario_text::kWireIdentities) << reply.dump();
}

TEST(ScenarioReply, ARefusalIsNoUsablePlanAndItsDiagnosticsHaveNoCount) {
  const Json project{{"slides", Json::array({{{"id", "a"}}, {{"id", "b"}}, {{"id", "c"}}})}};
  // The response is marked completed, yet its content is a refusal. The status alone must not be
  // taken as a usable plan.
  const Json refusal{{"status", "completed"},
                     {"id", "resp_abc-1"},
                     {"usage", {{"input_tokens", 12}, {"output_tokens", -1}, {"total_tokens", 3.5}}},
                     {"output", Json::array({{{"type", "message"},
                                              {"content", Json::array({{{"type", "refusal"}, {"refusal", "No."}}})}}})}};
  EXPECT_EQ(failureOf([&] { ScenarioPlanning::response(refusal); }), scenario_text::kUnusable);
  const Json diagnostics = ScenarioPlanning::responseDiagnostics(refusal, project);
  // Of the three usage figures only 12 is kept; -1 and 3.5 can't be token counts and are left out.
  // The received count is null because no decoded plan was given.
  EXPECT_EQ(diagnostics, Json({{"expected_count", 3},
                               {"received_count", nullptr},
                               {"usage", {{"input_tokens", 12}}},
                               {"response_id", "resp_abc-1"}}));

  auto replyOf = [](Json content) {
    return Json{{"status", "completed"}, {"output", Json::array({{{"type", "message"}, {"content", content}}})}};
  };
  // Text that isn't complete JSON ends in the same failure as a refusal, so callers have one case
  // to handle.
  EXPECT_EQ(failureOf([&] { ScenarioPlanning::response(replyOf(Json::array({{{"type", "output_text"}, {"text", "{"}}}))); }),
            scenario_text::kUnusable);
  EXPECT_EQ(failureOf([&] { ScenarioPlanning::response(replyOf(Json::array({"text"}))); }), scenario_text::kUnusable);
  // Valid JSON that is not an object does not throw here; it becomes an empty object.
  EXPECT_EQ(ScenarioPlanning::response(replyOf(Json::array({{{"type", "output_text"}, {"text", "[1]"}}}))), Json::object());
  // The plan is split over two text parts, neither of which is valid JSON alone, so the parts have
  // to be joined before decoding.
  const Json split = replyOf(Json::array({{{"type", "output_text"}, {"text", "{\"shots\":"}},
                                          {{"type", "output_text"}, {"text", "[1,2]}"}}}));
  const Json decoded = ScenarioPlanning::response(split);
  // The count is taken from the decoded plan passed by pointer, so decoded has to live until the
  // call returns.
  EXPECT_EQ(ScenarioPlanning::responseDiagnostics(split, project, &decoded)["received_count"], 2);
  // An id that is nothing but the prefix is not reported.
  EXPECT_FALSE(ScenarioPlanning::responseDiagnostics(Json{{"id", "resp_"}}, project).contains("response_id"));
}

// ---- Parse ----

const char* const kAngles[] = {"Eye level",  "From above", "Low angle",  "Side on",
                               "Three-quarter", "Overhead",   "Close level"};
// Picked by shot index modulo 7, like the angles. Framings repeat, for example "close" at 1 and 5,
// but the angles at those places differ, so no two shots count as the same composition.
const char* const kFramingOrder[] = {"wide", "close", "medium", "detail", "medium", "close", "wide"};

// A shot that passes the checks for slide i. Only shot 0 has the establishing role, no shot shows
// hands, and each uses image 1, so the project needs at least one reference.
Json shotFor(std::size_t i) {
  return Json{{"slide_id", "slide-" + std::to_string(i)},
              {"title", "Shot " + std::to_string(i)},
              {"direction", "Direction " + std::to_string(i)},
              {"subject", "The serum bottle " + std::to_string(i)},
              {"action", "Standing on a shelf"},
              {"angle", kAngles[i % 7]},
              {"setting", "Bathroom shelf " + std::to_string(i)},
              {"evidence_note", "Front label from image 1"},
              {"role", i == 0 ? "establish" : "use"},
              {"framing", kFramingOrder[i % 7]},
              {"reference_images", Json::array({1})},
              {"include_hands", false}};
}

// Goes with shotFor: slide ids use the same "slide-" numbering. Hands are off and there are three
// references by default, so image 4 is the first number out of range.
Json projectOf(std::size_t slides, std::size_t references = 3) {
  Json project{{"id", "p"}, {"scene", "Skincare / vanity"}, {"allow_hands", false}};
  project["slides"] = Json::array();
  for (std::size_t i = 0; i < slides; ++i) project["slides"].push_back({{"id", "slide-" + std::to_string(i)}});
  project["references"] = Json::array();
  for (std::size_t k = 0; k < references; ++k) project["references"].push_back("assets/p/r" + std::to_string(k) + ".png");
  return project;
}

// Valid against projectOf with the same number; edits then break one rule at a time.
Json replyOf(std::size_t shots) {
  Json list = Json::array();
  for (std::size_t i = 0; i < shots; ++i) list.push_back(shotFor(i));
  return Json{{"shots", list}};
}

// The failure text is compared as well as the refusal, so an entry that fails on the wrong rule is
// noticed.
TEST(ScenarioParse, ChecksEveryShotStrictly) {
  struct Case {
    const char* name;
    std::size_t slides;
    // The project is edited as well, since some rules depend on it: saved plans, additional
    // batches, hands and the number of references.
    std::function<void(Json& reply, Json& project)> edit;
    std::string failure;  // empty: accepted
  };
  const std::string invalid = scenario_text::kInvalidShot;
  const std::string reference = scenario_text::kUnavailableReference;
  const std::string hands = scenario_text::kHands;
  auto hand = [](Json& shot) { shot["include_hands"] = true; };
  // The count of shots is checked with the numbers in the message; fewer than three slides pass
  // only for an additional batch. An unlisted key such as "mood" is refused, while component_ids
  // may be there or not. A title may have 120 units with its leading space counted and kept; 121
  // units or only blanks are refused.
  const std::vector<Case> cases = {
      {"a plain plan", 4, [](Json&, Json&) {}, ""},
      {"2 slides, 2 shots", 2, [](Json&, Json&) {},
       "AI scenario plan was incomplete: expected 2 shots, received 2. No image generation was started."},
      {"a 1-slide additional batch", 1, [](Json&, Json& p) { p["additional_batch"] = true; }, ""},
      {"too few shots", 4, [](Json& r, Json&) { r["shots"].erase(3); },
       "AI scenario plan was incomplete: expected 4 shots, received 3. No image generation was started."},
      {"no shots list", 4, [](Json& r, Json&) { r["shots"] = "x"; },
       "AI scenario plan was incomplete: expected 4 shots, received no valid shots array. No image generation was "
       "started."},
      {"a 14th key", 4, [](Json& r, Json&) { r["shots"][1]["mood"] = "calm"; }, invalid},
      {"component_ids is not counted", 4, [](Json& r, Json&) { r["shots"][1]["component_ids"] = Json::array(); }, ""},
      {"include_hands missing", 4, [](Json& r, Json&) { r["shots"][1].erase("include_hands"); }, invalid},
      {"include_hands missing from a saved plan", 4,
       [](Json& r, Json& p) {
         // A plan read back from storage may lack include_hands, the one key excused. The flag is
         // on the project, not on the reply.
         p["saved_plan"] = true;
         for (Json& s : r["shots"]) s.erase("include_hands");
       },
       ""},
      {"a saved plan missing another key", 4,
       [](Json& r, Json& p) {
         p["saved_plan"] = true;
         // The excuse covers include_hands only; another missing key still refuses a saved plan.
         r["shots"][2].erase("setting");
       },
       invalid},
      {"include_hands as text", 4, [](Json& r, Json&) { r["shots"][1]["include_hands"] = "no"; }, invalid},
      {"the wrong slide", 4, [](Json& r, Json&) { r["shots"][1]["slide_id"] = "slide-2"; }, invalid},
      {"an unknown role", 4, [](Json& r, Json&) { r["shots"][1]["role"] = "hero"; }, invalid},
      {"an unknown framing", 4, [](Json& r, Json&) { r["shots"][1]["framing"] = "Wide"; }, invalid},
      {"a blank title", 4, [](Json& r, Json&) { r["shots"][1]["title"] = " \t"; }, invalid},
      {"a title of 121 units", 4, [](Json& r, Json&) { r["shots"][1]["title"] = std::string(121, 't'); }, invalid},
      {"a title of 120 units kept as sent", 4, [](Json& r, Json&) { r["shots"][1]["title"] = " " + std::string(119, 't'); }, ""},
      {"a number for a text", 4, [](Json& r, Json&) { r["shots"][1]["angle"] = 3; }, invalid},
      {"reference_images not a list", 4, [](Json& r, Json&) { r["shots"][1]["reference_images"] = 1; }, invalid},
      {"reference_images [1, 1]", 4, [](Json& r, Json&) { r["shots"][1]["reference_images"] = {1, 1}; }, reference},
      {"reference_images [4] of 3", 4, [](Json& r, Json&) { r["shots"][1]["reference_images"] = {4}; }, reference},
      {"reference_images []", 4, [](Json& r, Json&) { r["shots"][1]["reference_images"] = Json::array(); }, reference},
      {"reference_images [1.0]", 4, [](Json& r, Json&) { r["shots"][1]["reference_images"] = {1.0}; }, reference},
      {"13 distinct reference_images", 4,
       [](Json& r, Json& p) {
         // Ten more references make thirteen, so each number from 1 to 13 points to a real image
         // and none repeats. What is refused is the length of the list.
         for (int k = 3; k < 13; ++k) p["references"].push_back("assets/p/x" + std::to_string(k) + ".png");
         Json list = Json::array();
         for (int k = 1; k <= 13; ++k) list.push_back(k);
         r["shots"][1]["reference_images"] = list;
       },
       reference},
      {"a component id of 81 code points", 4,
       [](Json& r, Json&) { r["shots"][1]["component_ids"] = {std::string(81, 'c')}; },
       scenario_text::kInvalidComponents},
      {"hands off, include_hands true", 4, [&](Json& r, Json&) { hand(r["shots"][2]); }, hands},
      {"hands off, a handheld shot", 4, [](Json& r, Json&) { r["shots"][2]["role"] = "handheld"; }, hands},
      {"hands on, 7 shots, 2 with hands", 7,
       [&](Json& r, Json& p) {
         // Seven shots allow two with hands, and this uses both. A handheld shot has to set
         // include_hands as well.
         p["allow_hands"] = true;
         hand(r["shots"][2]);
         r["shots"][4]["role"] = "handheld";
         hand(r["shots"][4]);
       },
       ""},
      {"hands on, 7 shots, 3 with hands", 7,
       [&](Json& r, Json& p) {
         // Three shots with hands exceed the quota of two for seven shots.
         p["allow_hands"] = true;
         hand(r["shots"][2]);
         hand(r["shots"][4]);
         hand(r["shots"][5]);
       },
       hands},
      {"hands on, the establishing shot with hands", 7,
       [&](Json& r, Json& p) {
         // One shot is within the quota, but the establishing shot may not be the one with hands.
         p["allow_hands"] = true;
         hand(r["shots"][0]);
       },
       hands},
      {"hands on, a handheld shot without hands", 7,
       [](Json& r, Json& p) {
         // The role and the flag contradict each other; the shot is refused even though it would
         // not use up the quota.
         p["allow_hands"] = true;
         r["shots"][3]["role"] = "handheld";
       },
       hands},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json project = projectOf(c.slides);
    Json reply = replyOf(c.slides);
    c.edit(reply, project);
    // The parsed shots are dropped; only the outcome matters here, and an empty text means the
    // plan was accepted.
    const std::string failure = failureOf([&] { ScenarioPlanning::parse(reply, project); });
    EXPECT_EQ(failure, c.failure);
  }
}

// In a regular plan these values fit one shot with hands per three, rounded down: 7 gives 2, 3
// gives 1 and 1 gives 0. An additional batch still gets one for a single shot, but none for zero
// shots, and without allow_hands the quota is 0.
TEST(ScenarioParse, HandsQuota) {
  struct Case {
    bool hands;
    bool additional;
    std::int64_t count;
    std::int64_t quota;
  };
  for (const Case& c : std::vector<Case>{{false, false, 7, 0}, {true, false, 7, 2}, {true, false, 3, 1},
                                         {true, false, 1, 0}, {true, true, 1, 1}, {true, true, 0, 0}}) {
    Json project{{"allow_hands", c.hands}, {"additional_batch", c.additional}};
    EXPECT_EQ(ScenarioPlanning::handsQuota_(project, c.count), c.quota) << c.hands << c.additional << c.count;
  }
}

// Two shots are the same composition when subject, action, setting, framing and angle agree after
// case and spacing are evened out. The later one gets a new framing and angle instead of the plan
// being refused.
TEST(ScenarioParse, ARepeatedCompositionTakesTheNextFreeRefinement) {
  Json reply = replyOf(4);
  Json& shots = reply["shots"];
  shots[3]["subject"] = "  THE SERUM   bottle 1";
  shots[3]["action"] = shots[1]["action"];
  shots[3]["framing"] = shots[1]["framing"];
  shots[3]["angle"] = "close  LEVEL";  // differs from shot 1 only in case and spacing
  // shotFor gave shot 1 the angle "From above"; both need the same words before shot 3 counts as a
  // repeat.
  shots[1]["angle"] = "Close level";
  shots[3]["setting"] = "bathroom shelf 1";
  const Json parsed = ScenarioPlanning::parse(reply, projectOf(4));
  // The search starts at the shot's own index, so shot 3 tries refinement 3 first, finds it free
  // and takes its medium framing and its angle.
  EXPECT_EQ(parsed[3]["framing"], "medium");
  EXPECT_EQ(parsed[3]["angle"],
            "Slightly above the verified front, with the supporting surface and practical placement visible");
  // The direction is put together again from the shot's parts so that it agrees with the new
  // camera. The subject goes in as sent, odd spacing included; the evened-out form serves only for
  // comparing.
  EXPECT_EQ(parsed[3]["direction"],
            "Subject:   THE SERUM   bottle 1. Action/arrangement: Standing on a shelf. Setting: bathroom shelf 1. "
            "Camera: Slightly above the verified front, with the supporting surface and practical placement visible; "
            "medium framing. " +
                std::string(bundle_text::kDirectionSuffix));
  // The earlier shot of the pair keeps its own angle, and the rest stay exactly as they came.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(parsed[i], i == 1 ? shots[1] : shotFor(i)) << i;

  // With all seven refinements taken, the last one tried stays and the direction is rewritten.
  Json many = Json::array();
  // The refinements in the order they are tried, with the framings below at the same index. Both
  // lists must be kept in step with the planner's own.
  const char* const refinementAngles[] = {
      "Straight-on at product height, with the complete selected subject and generous setting context",
      "Head-on at label height, sensor parallel to the verified front, with the recognizable subject filling most of "
      "the frame",
      "Level with a useful verified front feature, framed tightly enough to explain it while retaining recognizable "
      "product context; never an anonymous corner crop",
      "Slightly above the verified front, with the supporting surface and practical placement visible",
      "From a modestly lower viewpoint facing the verified front, with the full subject and its surrounding storage or "
      "use space visible",
      "A gentle oblique front view, no more than 15 degrees off head-on, showing only surfaces established by the "
      "references",
      "At product height with the subject slightly off-center and balanced negative space revealing where it belongs "
      "in this setting"};
  const char* const refinementFramings[] = {"wide", "close", "detail", "medium", "wide", "close", "medium"};
  // Seven copies of one shot that differ only in framing and angle, so each refinement is already
  // in use for this subject, action and setting.
  for (int k = 0; k < 7; ++k) {
    Json shot = shotFor(1);
    shot["framing"] = refinementFramings[k];
    shot["angle"] = refinementAngles[k];
    many.push_back(shot);
  }
  // The eighth shot repeats the first. It starts at 7 mod 7 = 0, finds each refinement taken and
  // stops after the seventh try, so the search ends even when no free one exists.
  many.push_back(many[0]);
  const Json refined = ScenarioPlanning::refineRepeatedCompositions(many);
  EXPECT_EQ(refined[7]["angle"], refinementAngles[6]);  // (7 + 6) mod 7
  EXPECT_EQ(refined[7]["framing"], "medium");
  EXPECT_NE(refined[7]["direction"].get<std::string>().find(bundle_text::kDirectionSuffix), std::string::npos);
  // The seven earlier shots are left alone although the eighth still matches one of them.
  for (int k = 0; k < 7; ++k) EXPECT_EQ(refined[k], many[k]);
}

// Six hands-free shots of one sealed jar standing about, "use" at 2 and 5, one front reference.
Json sealedJarReply() {
  Json reply = replyOf(6);
  const char* const roles[] = {"establish", "closeup", "use", "detail", "material", "use"};
  const char* const actions[] = {"Standing upright on the counter", "Resting beside a towel",
                                 "Placed on the vanity tray", "Standing by the mirror", "Sitting on a marble shelf",
                                 "Standing next to a plant"};
  for (std::size_t i = 0; i < 6; ++i) {
    // Shot 3 writes the subject with other case and spacing and must still count as the same jar.
    reply["shots"][i]["subject"] = i == 3 ? "1  sealed JAR of night cream" : "1 sealed jar of night cream";
    // Each action describes a package that just stands or lies about, in different words, so the
    // sequence counts as monotonous although no two actions are equal.
    reply["shots"][i]["action"] = actions[i];
    reply["shots"][i]["role"] = roles[i];
  }
  return reply;
}

Json sealedJarProject(std::size_t slides = 6) {
  // projectOf already turns hands off; one reference with a front view adds the remaining
  // conditions for the rewrite.
  Json project = projectOf(slides, 1);
  project["reference_views"] = Json::array({{{"path", "assets/p/r0.png"}, {"role", "identity"}, {"view", "front"}}});
  return project;
}

TEST(ScenarioParse, ASealedJarSequenceGetsAFlatLayAndAStorageShot) {
  const Json reply = sealedJarReply();
  const Json parsed = ScenarioPlanning::parse(reply, sealedJarProject());
  // The two "use" shots, 2 and 5, are the ones replaced: the first becomes a flat lay and the
  // second a storage shot, with new roles. The establishing, close-up, detail and material shots
  // keep their task.
  EXPECT_EQ(parsed[2]["title"], "Face-up flat lay");
  EXPECT_EQ(parsed[2]["role"], "pov");
  EXPECT_EQ(parsed[2]["setting"],
            "The selected location with a clean flat supporting surface and folded towel; no change of room category");
  EXPECT_EQ(parsed[5]["title"], "Packed and ready");
  EXPECT_EQ(parsed[5]["role"], "context");
  EXPECT_EQ(parsed[5]["setting"], "Inside an open vanity organizer in the selected setting");
  EXPECT_NE(parsed[5]["direction"].get<std::string>().find("Keep the container closed, the same count and label"),
            std::string::npos);
  // Nothing outside the two replaced shots may change, not even the odd spacing in the subject of
  // shot 3.
  for (std::size_t i : {0u, 1u, 3u, 4u}) EXPECT_EQ(parsed[i], reply["shots"][i]) << i;

  Json other = sealedJarProject();
  // The storage place follows the scene: a vanity gets a vanity organizer, while this scene gets
  // wording that fits whatever location was chosen.
  other["scene"] = "Desk / tech";
  EXPECT_EQ(ScenarioPlanning::parse(reply, other)[5]["setting"],
            "Inside an open clean storage organizer appropriate to the selected location, with the front of the "
            "product visible");

  struct Case {
    const char* name;
    std::function<void(Json& reply, Json& project)> edit;
  };
  // Each entry breaks a single condition of the rewrite, and the shots must then come back
  // unchanged.
  const std::vector<Case> unchanged = {
      {"hands allowed", [](Json&, Json& p) { p["allow_hands"] = true; }},
      {"two references",
       [](Json&, Json& p) {
         p["references"].push_back("assets/p/r1.png");
       }},
      {"a back view", [](Json&, Json& p) { p["reference_views"][0]["view"] = "back"; }},
      {"a 'Standings' word is no static word", [](Json& r, Json&) {
         // Words are matched whole, so "Standings" doesn't count as "Standing". That leaves only
         // shots 0, 2 and 5 as static ones, too few to act on.
         for (std::size_t i : {1u, 3u, 4u}) r["shots"][i]["action"] = "Standings";
       }},
  };
  for (const Case& c : unchanged) {
    SCOPED_TRACE(c.name);
    Json r = sealedJarReply();
    Json p = sealedJarProject();
    c.edit(r, p);
    // Calls this one step instead of parse, so the result can't be affected by the other checks
    // and refinements.
    const Json shots = ScenarioPlanning::refineStaticPackageSequence(r["shots"], p);
    EXPECT_EQ(shots, r["shots"]);
  }
  Json four = sealedJarReply();
  // The higher index goes first, because erasing shot 4 would move shot 5 down to its place. The
  // four shots that remain are too short a sequence to be rewritten.
  four["shots"].erase(5);
  four["shots"].erase(4);
  EXPECT_EQ(ScenarioPlanning::refineStaticPackageSequence(four["shots"], sealedJarProject(4)), four["shots"]);

  // A flat lay already planned: only the storage kind is left, for the first candidate.
  Json flat = sealedJarReply();
  // This shot now lies face-up, which counts as the flat lay, so a second one must not be added.
  flat["shots"][1]["action"] = "Lying face-up on a towel";
  Json flatAndStanding = ScenarioPlanning::refineStaticPackageSequence(flat["shots"], sealedJarProject());
  // shot 1 left the group (it lies), which still has 5 shots
  EXPECT_EQ(flatAndStanding[2]["title"], "Packed and ready");
  // The storage shot went to the first candidate, shot 2, and each kind is used once at most, so
  // the second "use" shot stays as sent.
  EXPECT_EQ(flatAndStanding[5], flat["shots"][5]);
}

}  // namespace
}  // namespace korvel
