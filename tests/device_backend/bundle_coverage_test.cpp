/*
 * Checks how the components seen in reference photos are spread over a project's slides. Names
 * from the inspected views are merged into an inventory, a plan assigns inventory ids to slides,
 * and planned shots that miss their assignment are rewritten. A last step gives the generator the
 * components meant for one photo. The tests build small JSON projects and follow the ids through
 * these steps, with particular care for the limits on counts and on text length in UTF-16 units.
 */
#include "device_backend/bundle_coverage.h"

#include "base/text_units.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel {
namespace {

// One inspected reference photo. The defaults describe a trusted extra view, so a test states only
// what departs from that.
struct View {
  std::vector<std::string> components;
  std::string match = "same";
  std::string confidence = "high";
  std::string role = "extra";
  std::string componentMatch = "none";
};

// references r1… with one inspected view each, and `slides` slides s1….
Json project(const std::vector<View>& views, int slides = 5) {
  Json references = Json::array();
  Json stored = Json::array();
  for (std::size_t i = 0; i < views.size(); ++i) {
    const std::string path = "assets/p1/reference-" + std::to_string(i + 1) + ".png";
    references.push_back(path);
    Json names = Json::array();
    for (const auto& n : views[i].components) names.push_back(n);
    // The first view gets the role identity whatever its View says; the role field matters from
    // the second one on.
    stored.push_back(Json{{"path", path}, {"role", i == 0 ? std::string("identity") : views[i].role},
                          {"match", views[i].match}, {"confidence", views[i].confidence},
                          {"component_match", views[i].componentMatch}, {"components", names}});
  }
  Json list = Json::array();
  for (int i = 1; i <= slides; ++i) list.push_back(Json{{"id", "s" + std::to_string(i)}});
  return Json{{"id", "p1"}, {"references", references}, {"reference_views", stored}, {"slides", list}};
}

std::vector<std::string> names(const Json& inventory) {
  std::vector<std::string> out;
  for (const Json& c : inventory) out.push_back(c["name"].get<std::string>());
  return out;
}

// Spellings that differ in case, spacing or punctuation share one key, and the first spelling,
// with its spaces tidied, becomes the name.
TEST(BundleCoverage, InventoryMergesNamesByKeyAndReadsOnlyTrustedViews) {
  const Json inv = BundleCoverage::inventory(
      project({{{"  Lavender  Soap ", "Towel"}}, {{"lavender soap!", "Brush"}}, {{"Towel", "Lavender Soap"}}}));
  ASSERT_EQ(inv.size(), 3u);
  // The id is spelled out so that a change in how ids are derived shows up here. Reference numbers
  // count from 1.
  EXPECT_EQ(inv[0], (Json{{"id", "component_d824ccad7eb755eb"}, {"name", "Lavender Soap"},
                          {"reference_images", {1, 2, 3}}}));
  EXPECT_EQ(inv[1]["reference_images"], Json::array({1, 3}));
  // Components stand in the order of their first appearance, not alphabetically.
  EXPECT_EQ(names(inv), (std::vector<std::string>{"Lavender Soap", "Towel", "Brush"}));

  struct Case {
    const char* name;
    std::vector<View> views;
    std::vector<std::string> expected;
  };
  // Values follow the order of View's fields: components, match, confidence, role, component
  // match. In the third row B has matching components and is still left out, because the allowance
  // for an uncertain match covers the first reference alone.
  const std::vector<Case> cases = {
      {"uncertain identity with matching components counts",
       {{{"A", "B"}, "uncertain", "high", "identity", "same"}}, {"A", "B"}},
      {"uncertain identity without matching components does not",
       {{{"A", "B"}, "uncertain", "high", "identity", "uncertain"}}, {}},
      {"uncertain counts only for the first reference",
       {{{"A"}}, {{"B"}, "uncertain", "high", "extra", "same"}}, {"A"}},
      {"low confidence never counts", {{{"A", "B"}, "same", "low"}}, {}},
      {"different never counts", {{{"A"}}, {{"B"}, "different"}}, {"A"}},
      {"blank, symbol-only and over-80 names skipped", {{{"  ", "!!!", std::string(81, 'x'), "Ok"}}}, {"Ok"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names(BundleCoverage::inventory(project(c.views))), c.expected);
  }
}

TEST(BundleCoverage, InventoryStopsAtTwelveReferencesAndTwentyFourComponents) {
  std::vector<View> views;
  for (int i = 0; i < 12; ++i) views.push_back({{"Item " + std::to_string(i)}});
  // The 13th view brings a new name and a known one, so it would show both as an extra component
  // and as an extra index on Item 0.
  views.push_back({{"Thirteenth", "Item 0"}});
  const Json twelve = BundleCoverage::inventory(project(views));
  EXPECT_EQ(twelve.size(), 12u) << "the 13th reference adds nothing";
  EXPECT_EQ(twelve[0]["reference_images"], Json::array({1}));

  std::vector<View> full;
  View many;
  for (int i = 0; i < 24; ++i) many.components.push_back("Piece " + std::to_string(i));
  full.push_back(many);
  // The inventory is already full at 24: Piece 25 finds no room, while Piece 3 is known and only
  // gains reference 2.
  full.push_back({{"Piece 25", "Piece 3"}});
  const Json inv = BundleCoverage::inventory(project(full));
  ASSERT_EQ(inv.size(), 24u);
  EXPECT_EQ(inv[23]["name"], "Piece 23");
  EXPECT_EQ(inv[3]["reference_images"], Json::array({1, 2})) << "a known component still gains the index";
}

TEST(BundleCoverage, NamesReadBeforeGiveTheSameInventoryHoweverManyOthersCameBetween) {
  const Json fixture = project({{{"  Lavender  Soap ", "Towel"}}, {{"lavender soap!", "!!!"}}});
  const Json first = BundleCoverage::inventory(fixture);
  for (int round = 0; round < 3; ++round) {
    for (int k = 0; k < 8; ++k) {  // 288 new names each time, thousands in all
      std::vector<View> others;
      for (int i = 0; i < 12; ++i) {
        View view;
        // The batch number runs from 0 to 23 and the second number from 0 to 287, so 24 * 288 =
        // 6912 differently spelled names pass between the first reading and the last.
        for (int j = 0; j < 24; ++j)
          view.components.push_back("Other " + std::to_string(round * 8 + k) + "-" + std::to_string(i * 24 + j));
        others.push_back(view);
      }
      BundleCoverage::inventory(project(others));
    }
    // Compares the whole inventory, so ids, names and reference numbers must all be unaffected by
    // the calls in between.
    EXPECT_EQ(BundleCoverage::inventory(fixture), first);
  }
  EXPECT_EQ(names(first), (std::vector<std::string>{"Lavender Soap", "Towel"}));
}

TEST(BundleCoverage, PlanSpreadsComponentsOverTheSlidesBetweenFirstAndLast) {
  struct Case {
    int components;
    int slides;
    std::vector<std::vector<int>> middle;  // component numbers from 1 of each slide between
  };
  // The share per slide is rounded up: 12 components over the 3 middle slides of 5 gives 4 each.
  // With fewer components than middle slides the list starts over, so 3 components over 5 middle
  // slides run 1, 2, 3, 1, 2. Two slides leave no middle at all.
  const std::vector<Case> cases = {
      {5, 7, {{1}, {2}, {3}, {4}, {5}}},
      {12, 5, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}},
      {3, 7, {{1}, {2}, {3}, {1}, {2}}},
      {2, 2, {}},
      {3, 3, {{1, 2, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.components) + " over " + std::to_string(c.slides));
    View view;
    for (int i = 1; i <= c.components; ++i) view.components.push_back("Part " + std::to_string(i));
    const Json plan = BundleCoverage::plan(project({view}, c.slides));
    const Json& inv = plan["inventory"];
    ASSERT_EQ(plan["slots"].size(), std::size_t(c.slides));
    Json all = Json::array();
    for (const Json& comp : inv) all.push_back(comp["id"]);
    // The first and the last slide show every component, whatever the share of the slides between.
    EXPECT_EQ(plan["slots"][0], (Json{{"slide_id", "s1"}, {"component_ids", all}}));
    EXPECT_EQ(plan["slots"][c.slides - 1]["component_ids"], all);
    for (std::size_t i = 0; i < c.middle.size(); ++i) {
      Json ids = Json::array();
      for (int k : c.middle[i]) ids.push_back(inv[k - 1]["id"]);
      // Slot 0 is the first slide, so entry i of the middle list belongs to slot i + 1.
      EXPECT_EQ(plan["slots"][i + 1]["component_ids"], ids) << "slide " << i + 2;
    }
  }
  // A plan needs at least two components and at least two slides; otherwise it is empty.
  EXPECT_TRUE(BundleCoverage::plan(project({{{"Only"}}})).empty()) << "one component";
  EXPECT_TRUE(BundleCoverage::plan(project({{{"A", "B"}}}, 1)).empty()) << "one slide";
  Json saved = project({{{"A", "B"}}});
  saved["saved_plan"] = true;
  EXPECT_TRUE(BundleCoverage::plan(saved).empty());
  // Removed so that the next check shows additional_batch switching the plan off by itself.
  saved.erase("saved_plan");
  saved["additional_batch"] = true;
  EXPECT_TRUE(BundleCoverage::plan(saved).empty());
}

// Builds a planned shot whose texts and hands setting differ from those a repair writes, so a
// rewritten shot is easy to tell from one left alone.
Json shot(const std::string& slide, Json ids, Json refs, const std::string& framing = "medium") {
  return Json{{"slide_id", slide}, {"title", "Shot " + slide}, {"subject", "Bottle"}, {"action", "Standing"},
              {"setting", "Kitchen"}, {"angle", "eye level"}, {"framing", framing}, {"role", "detail"},
              {"include_hands", true}, {"reference_images", std::move(refs)}, {"component_ids", std::move(ids)},
              {"direction", "As planned."}};
}

TEST(BundleCoverage, ApplyRepairsShotsThatMissTheirAssignment) {
  // With two components and three slides, all three slots are assigned both components, the middle
  // one included.
  const Json p = project({{{"Shampoo", "Conditioner"}}, {{"Conditioner"}}}, 3);
  const Json inv = BundleCoverage::inventory(p);
  const Json shampoo = inv[0]["id"];
  const Json conditioner = inv[1]["id"];
  const Json both = Json::array({shampoo, conditioner});
  // Each shot tests one rule: s1 lacks a component, s2 has both in another order, and s3 has both
  // but is not framed wide.
  const Json shots = Json::array({shot("s1", Json::array({shampoo}), {1}),  // misses conditioner
                                  shot("s2", Json::array({conditioner, shampoo}), {1}, "close"),  // accepted, any order
                                  shot("s3", both, {1, 2}, "medium")});  // right components, not wide
  Json diagnostics = Json::object();
  const Json result = BundleCoverage::apply(shots, p, &diagnostics);
  ASSERT_EQ(result.size(), 3u);

  // The repair replaces subject, title, framing, role and hands; the setting and the camera angle
  // survive inside the new direction text.
  const Json& first = result[0];
  EXPECT_EQ(first["subject"], "Shampoo + Conditioner");
  EXPECT_EQ(first["title"], "Complete bundle");
  EXPECT_EQ(first["framing"], "wide");
  EXPECT_EQ(first["role"], "establish");
  EXPECT_EQ(first["include_hands"], false);
  EXPECT_EQ(first["reference_images"], Json::array({1}));
  EXPECT_EQ(first["component_ids"], both);
  EXPECT_EQ(first["direction"],
            std::string("Subject: Shampoo + Conditioner. Action/arrangement: Naturally arranged with each selected "
                        "item clearly visible. Setting: Kitchen. Camera: eye level; wide framing. ") +
                bundle_text::kDirectionSuffix);

  // The middle slide may stay "close", since wide framing is asked of the last slide but not of
  // this one. Only the order of the ids changes.
  EXPECT_EQ(result[1], [&] {
    Json s = shots[1];
    s["component_ids"] = both;  // slot order
    return s;
  }()) << "an accepted shot keeps its framing and text";

  const Json& last = result[2];
  EXPECT_EQ(last["framing"], "wide");
  // The closing slide gets another role than the opening one, and its title lists the components
  // instead of "Complete bundle".
  EXPECT_EQ(last["role"], "context");
  EXPECT_EQ(last["include_hands"], false);
  EXPECT_EQ(last["title"], "Shampoo + Conditioner");
  EXPECT_NE(last["direction"], "As planned.");

  // s2 is absent because sorting its ids does not count as a repair.
  EXPECT_EQ(diagnostics["repaired_slide_ids"], Json::array({"s1", "s3"}));
  EXPECT_EQ(diagnostics["inventory"], inv);
  EXPECT_EQ(diagnostics["slots"].size(), 3u);

  // One component: no plan, no repair, diagnostics untouched.
  const Json single = project({{{"Shampoo"}}}, 3);
  Json untouched = Json::object();
  // Without a plan the shots come back as they were, even though their ids do not fit this
  // project.
  EXPECT_EQ(BundleCoverage::apply(shots, single, &untouched), shots);
  EXPECT_TRUE(untouched.empty());
}

TEST(BundleCoverage, RepairedTextsStayWithinTheirLimitsInUtf16Units) {
  // Names with emoji beyond the basic plane: 31 code points but 56 units each.
  std::vector<std::string> long_names;
  // The letter keeps the nine names apart, and each name stays below the 80 limit that would drop
  // it from the inventory.
  for (int i = 0; i < 9; ++i) long_names.push_back(std::string("Set ") + char('a' + i) + " " + [] {
    std::string s;
    for (int k = 0; k < 25; ++k) s += "\U0001F9FC";
    return s;
  }());
  const Json p = project({{long_names}}, 3);
  const Json inv = BundleCoverage::inventory(p);
  ASSERT_EQ(inv.size(), 9u);
  // None of the shots lists a component, so all three are repaired, s3 too although it is already
  // wide.
  const Json result = BundleCoverage::apply(Json::array({shot("s1", Json::array(), {1}), shot("s2", Json::array(), {1}),
                                                         shot("s3", Json::array(), {1}, "wide")}),
                                            p);
  // Nine names joined: 9 × 31 + 8 × 3 = 303 code points, 528 units: over 500 units.
  EXPECT_EQ(result[0]["subject"], "Complete selected bundle");
  // A middle slide falls back to a different text, since it stands for its assigned components and
  // not the whole bundle. Counting code points would have kept the joined names, as 303 is under
  // 500.
  EXPECT_EQ(result[1]["subject"], "Assigned verified bundle components");
  for (const Json& s : result) {
    EXPECT_LE(utf16Length(s["title"].get<std::string>()), 120u);
    EXPECT_LE(utf16Length(s["subject"].get<std::string>()), 500u);
  }
}

TEST(BundleCoverage, TheTitleOfARepairedShotIsCutWithoutSplittingAnEmoji) {
  const std::string emoji = "\U0001F9F4";
  const Json p = project({{{std::string(59, 'a') + emoji + "tail", "Soap"}}}, 3);
  // Only the middle shot is looked at for its title: the opening one gets a fixed title that
  // contains no component name.
  const Json result = BundleCoverage::apply(Json::array({shot("s1", Json::array(), {1}), shot("s2", Json::array(), {1}),
                                                         shot("s3", Json::array(), {1}, "wide")}),
                                            p);
  // "a…a🧴tail + Soap": 59 + 2 + 4 + 3 + 4 = 72 units: kept whole; a longer one is cut below.
  EXPECT_EQ(result[1]["title"], std::string(59, 'a') + emoji + "tail + Soap");

  // The emoji takes two UTF-16 units and would fill units 120 and 121, so a plain cut at 120 would
  // leave half of a surrogate pair.
  const Json q = project({{{std::string(70, 'a'), std::string(46, 'b') + emoji}}}, 3);
  const Json cut = BundleCoverage::apply(Json::array({shot("s1", Json::array(), {1}), shot("s2", Json::array(), {1}),
                                                      shot("s3", Json::array(), {1}, "wide")}),
                                         q);
  // 70 + 3 + 46 = 119 units before the emoji, which would end at 121.
  EXPECT_EQ(cut[1]["title"], std::string(70, 'a') + " + " + std::string(46, 'b'))
      << "the pair across 120 units is dropped whole";
}

TEST(BundleCoverage, GenerationContextNamesThePhotosComponentsInInventoryOrder) {
  const Json p = project({{{"A", "B", "C"}}});
  const Json inv = BundleCoverage::inventory(p);
  // The ids are listed as C, A and one the inventory does not know; the result puts A before C and
  // drops the unknown one.
  const Json planned{{"component_ids", {inv[2]["id"], inv[0]["id"], "component_unknown"}}};
  EXPECT_EQ(BundleCoverage::generationContext(p, &planned),
            (Json{{"inventory", inv}, {"this_photo", {inv[0], inv[2]}}}));
  // With no planned shot there is no photo to describe, so the context is empty.
  EXPECT_TRUE(BundleCoverage::generationContext(p).empty());
  const Json none{{"component_ids", {"component_unknown"}}};
  // A shot whose ids are all unknown also yields nothing, not an inventory with an empty photo
  // list.
  EXPECT_TRUE(BundleCoverage::generationContext(p, &none).empty());
  const Json one = project({{{"A"}}});
  // The id is valid here, so the empty answer comes from the project having a single component.
  const Json single{{"component_ids", {BundleCoverage::inventory(one)[0]["id"]}}};
  EXPECT_TRUE(BundleCoverage::generationContext(one, &single).empty());
}

}  // namespace
}  // namespace korvel
