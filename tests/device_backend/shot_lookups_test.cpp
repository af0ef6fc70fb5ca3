/*
 * Pins down lookups that work on plain JSON: the shot ideas for a photo count, the shot that
 * applies to a slide, whether a slide's photo used the scene plate, and the effective photo style.
 * Most tests run a table of cases that differ in one respect, so a failure points at the rule that
 * broke. Ideas are compared by title, and plan() supplies a one-shot plan for slide "s1". The
 * tests share no state and can run in any order.
 */
#include "device_backend/shot_lookups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel {
namespace {

// A title that is missing or not text throws here, so a malformed idea fails the test instead of
// being passed over.
std::vector<std::string> titles(const Json& ideas) {
  std::vector<std::string> out;
  for (const Json& idea : ideas) out.push_back(idea["title"].get<std::string>());
  return out;
}

TEST(ShotIdeasTest, CountsTakeTheirSlotRowAndCountsWithoutOneTakeRowFive) {
  const std::vector<std::string> five = {"Hero view", "One unit / what is inside", "In the routine", "Another side",
                                         "Ready to go"};
  // The count is not a limit on the result: 2 and 8 have no row of their own, so both return all
  // five ideas of row five.
  EXPECT_EQ(titles(shotIdeas(2)), five);
  EXPECT_EQ(titles(shotIdeas(8)), five);
  EXPECT_EQ(titles(shotIdeas(5, std::nullopt, true)), five);
  // Beats 0, 1, 2, 3, 5, 6, 4: "Ready to go" closes the sequence.
  EXPECT_EQ(titles(shotIdeas(7, std::nullopt, true)),
            (std::vector<std::string>{"Hero view", "One unit / what is inside", "In the routine", "Another side",
                                      "Material and form", "A different moment", "Ready to go"}));
  // A count with its own row returns as many ideas as asked for, here three.
  const Json ideas = shotIdeas(3);
  ASSERT_EQ(ideas.size(), 3u);
  EXPECT_EQ(ideas[0],
            (Json{{"title", "Hero view"},
                  {"prompt", "Establish the selected product or complete bundle on a natural surface, with a clean "
                             "front view and a clearly recognizable setting."}}));
}

TEST(ShotIdeasTest, SceneBeatsAndSceneSlotsFallBackSeparately) {
  // Each title names its list and its index, so "beach 4" proves both which beats were used and
  // which slot picked it. Seven beats cover indexes 0 to 6, the highest slot below.
  auto beats = [](const char* prefix) {
    Json list = Json::array();
    for (int i = 0; i < 7; ++i) list.push_back(Json{{"title", std::string(prefix) + std::to_string(i)}, {"prompt", "p"}});
    return list;
  };
  // The rows are chosen to show their source: 0, 2, 4 is not simply the first three beats, and
  // Garage's 6, 5, 4 also shows that the row's order is kept. Beach has beats but no slots, Garage
  // slots but no beats.
  const Json spec{{"beats", beats("hands ")},
                  {"hands_free_beats", beats("free ")},
                  {"scene_beats", {{"Beach", beats("beach ")}}},
                  {"hands_free_scene_beats", Json::object()},
                  {"sequence_slots", {{"3", {0, 2, 4}}, {"5", {0, 1, 2, 3, 4}}}},
                  {"scene_sequence_slots", {{"Garage", {{"3", {6, 5, 4}}}}}}};
  struct Case {
    const char* name;
    int count;
    std::optional<std::string> scene;
    bool hands;
    std::vector<std::string> expected;
  };
  // Beats and slots are looked up on their own. Beach with hands takes its own beats through the
  // general row "3". Garage with 4 finds no row "4" in its own slots or the general ones, so it
  // ends at the general row "5" and returns five ideas.
  const Case cases[] = {
      {"scene beats, general slots", 3, "Beach", true, {"beach 0", "beach 2", "beach 4"}},
      {"scene slots, general beats", 3, "Garage", true, {"hands 6", "hands 5", "hands 4"}},
      {"scene without hands-free beats", 3, "Beach", false, {"free 0", "free 2", "free 4"}},
      {"scene slots without the count", 4, "Garage", true, {"hands 0", "hands 1", "hands 2", "hands 3", "hands 4"}},
      {"unknown scene", 3, "Moon", false, {"free 0", "free 2", "free 4"}},
  };
  for (const Case& c : cases) EXPECT_EQ(titles(shotIdeas(c.count, c.scene, c.hands, spec)), c.expected) << c.name;
}

// The status is the only thing that varies, so a difference in the result comes from the status
// and not from the shot.
Json plan(const char* status) {
  return Json{{"status", status},
              {"shots", Json::array({Json{{"slide_id", "s1"}, {"title", "Planned"}, {"direction", "Pour it"},
                                          {"user_edited", false}, {"framing", "wide"}, {"role", "hero"}}})}};
}

TEST(PlannedShotTest, UserShotsOnlyWhenPlanningIsExplicitlyOff) {
  // The spaces around the prompt are deliberate: the direction must keep them, although a prompt
  // of nothing but blanks counts as none.
  const Json slide{{"id", "s1"}, {"prompt", "  On the desk  "}};
  const Json off{{"auto_scenarios", false}, {"scene", "Desk / tech"}, {"references", {"a", "b"}}};
  const std::optional<Json> own = plannedShot(off, slide);
  ASSERT_TRUE(own);
  // The slide has no title, so "Photo" fills in, and the project's scene becomes the setting. The
  // two references turn into the positions 1 and 2, counted from one, not their names.
  EXPECT_EQ(*own, (Json{{"slide_id", "s1"},
                         {"title", "Photo"},
                         {"direction", "  On the desk  "},
                         {"user_edited", true},
                         {"setting", "Desk / tech"},
                         {"evidence_note", kUserShotEvidenceNote},
                         {"reference_images", {1, 2}}}));

  struct Case {
    const char* name;
    Json project;
    Json slide;
  };
  // Planning must be set to false outright; an absent flag is not enough. A complete plan also
  // takes precedence over the slide's own prompt, so slide "s9", which it lacks, gets no shot. A
  // running plan is not used even though it already lists "s1".
  const Case none[] = {
      {"auto_scenarios absent", Json{{"scene", "Desk / tech"}}, slide},
      {"auto_scenarios true", Json{{"auto_scenarios", true}}, slide},
      {"a demo", Json{{"auto_scenarios", false}, {"demo", true}}, slide},
      {"a blank prompt", Json{{"auto_scenarios", false}}, Json{{"id", "s1"}, {"prompt", " \t"}}},
      {"a complete plan without the slide", Json{{"auto_scenarios", false}, {"scenario_plan", plan("complete")}},
       Json{{"id", "s9"}, {"prompt", "Mine"}}},
      {"a running plan", Json{{"auto_scenarios", true}, {"scenario_plan", plan("running")}}, slide},
  };
  for (const Case& c : none) EXPECT_FALSE(plannedShot(c.project, c.slide)) << c.name;
}

TEST(PlannedShotTest, PlannedShotTakesTheSlidesLaterPromptAndTitle) {
  // A stale plan still supplies its shots, exactly as a complete one does.
  for (const char* status : {"complete", "stale"}) {
    const Json project{{"auto_scenarios", true}, {"scenario_plan", plan(status)}};
    // The prompt equals the planned direction, so the shot does not count as edited, and the
    // planned title stays because the slide has none.
    const std::optional<Json> same = plannedShot(project, Json{{"id", "s1"}, {"prompt", "Pour it"}});
    ASSERT_TRUE(same) << status;
    EXPECT_EQ((*same)["user_edited"], false) << status;
    EXPECT_EQ((*same)["title"], "Planned") << status;

    // A differing prompt replaces the direction and marks the shot as edited, and the slide's
    // title wins. Fields the slide does not mention, such as the framing, still come from the
    // plan.
    const std::optional<Json> edited = plannedShot(project, Json{{"id", "s1"}, {"prompt", "Shake it"}, {"title", "Mine"}});
    ASSERT_TRUE(edited) << status;
    EXPECT_EQ((*edited)["direction"], "Shake it");
    EXPECT_EQ((*edited)["user_edited"], true);
    EXPECT_EQ((*edited)["title"], "Mine");
    EXPECT_EQ((*edited)["framing"], "wide");
  }
  // The plan itself is not changed.
  const Json project{{"scenario_plan", plan("complete")}};
  (void)plannedShot(project, Json{{"id", "s1"}, {"prompt", "Other"}});
  EXPECT_EQ(project["scenario_plan"], plan("complete"));
}

TEST(ScenePlateTest, OnlyWideUnplannedOrOrdinaryShotsOfSceneFirstProjectsUsedThePlate) {
  auto withShot = [](Json changes) {
    // The base is a wide hero shot, which did use the plate. update() overwrites or adds only the
    // given keys, so each false case below comes down to that one change.
    Json shot{{"slide_id", "s1"}, {"direction", "Pour it"}, {"framing", "wide"}, {"role", "hero"}};
    shot.update(changes);
    return Json{{"scene_first", true}, {"scenario_plan", {{"status", "complete"}, {"shots", {shot}}}}};
  };
  const Json slide{{"id", "s1"}};
  struct Case {
    const char* name;
    Json project;
    bool expected;
  };
  // The project must be scene-first, whatever its shots say. After that the plate is assumed
  // unless a shot rules it out, so a missing plan or a plan without this slide still gives true.
  const Case cases[] = {
      {"not scene-first", Json{{"scenario_plan", plan("complete")}}, false},
      {"no shot for the slide", Json{{"scene_first", true}, {"scenario_plan", {{"status", "complete"}, {"shots", Json::array()}}}},
       true},
      {"no plan at all", Json{{"scene_first", true}}, true},
      {"a wide hero", withShot(Json::object()), true},
      {"user edited", withShot(Json{{"user_edited", true}}), false},
      {"close framing", withShot(Json{{"framing", "close"}}), false},
      {"detail framing", withShot(Json{{"framing", "detail"}}), false},
      {"handheld role", withShot(Json{{"role", "handheld"}}), false},
      {"pov role", withShot(Json{{"role", "pov"}}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(legacyPhoneUsedScenePlate(c.project, slide), c.expected) << c.name;
}

TEST(PhotoStyleTest, DefaultStylesReadAsNaturalRealisticPhotography) {
  // Null, empty text and the phone style all read as the same default, while another style passes
  // through unchanged.
  EXPECT_EQ(effectivePhotoStyle(Json()), "Natural realistic photography");
  EXPECT_EQ(effectivePhotoStyle(""), "Natural realistic photography");
  EXPECT_EQ(effectivePhotoStyle("Natural phone photography"), "Natural realistic photography");
  EXPECT_EQ(effectivePhotoStyle("Studio catalog"), "Studio catalog");
}

}  // namespace
}  // namespace korvel
