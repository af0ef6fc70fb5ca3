/*
 * Checks the scene step: the card layout, the choice of a scene, the hands switch, the move to the
 * next stage and the texts around them. The controller under test is the fake host's own member,
 * already attached to the host's setup and draft, so the tests set fields on the host, call the
 * controller and read the same fields back. What was saved is read through storedDraft(), which
 * first flushes a save that is still waiting.
 */
#include "creation/desktop_scene.h"

#include "base/text_units.h"
#include "creation/scene_table.h"
#include "device_backend/shot_lookups.h"
#include "fake_creation_host.h"
#include "support/async.h"
#include "support/memory_platform.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::FakeCreationHost;

TEST(DesktopScene, ColumnsFollowTheWidthAndTheTextScale) {
  // The text scale works against the width: 1000 gives four columns at scale 1 but two at scale 2.
  // The last case shows the upper bound, since even 5000 at half scale stays at four.
  struct Case {
    double width, scale;
    int columns;
  } cases[] = {{1000, 1.0, 4}, {700, 1.0, 2}, {200, 1.0, 1}, {1000, 2.0, 2}, {5000, 0.5, 4}};
  for (const Case& c : cases) EXPECT_EQ(sceneColumns(c.width, c.scale), c.columns) << c.width << " at " << c.scale;
  // Four cards of 238 take 952 of the 1000, which leaves 48 for the three gaps, 16 each.
  EXPECT_DOUBLE_EQ(sceneCardWidth(1000, 4), 238);
}

TEST(DesktopScene, AnotherSceneReplacesEveryShotTheSameSceneNone) {
  FakeCreationHost host;
  host.s.shots[0]["title"] = "edited";
  host.scenes.selectScene(0);  // already selected
  EXPECT_EQ(host.s.shots[0]["title"], "edited");
  // Choosing the selected scene again must not even reach changeState(), or the edited shot could
  // be replaced by a fresh idea.
  EXPECT_EQ(host.changes, 0);
  host.scenes.selectScene(5);
  EXPECT_EQ(host.s.shots, shotIdeas(5, "Outdoors", false));
  EXPECT_EQ(host.storedDraft()["scene"], 5);
  // While an action runs the choice is ignored, so the scene stays at 5.
  host.h.busy = true;
  host.scenes.selectScene(7);
  EXPECT_EQ(host.s.scene, 5);
}

TEST(DesktopScene, AHandsSwitchKeepsEditedShotsAndTheExtraOnes) {
  FakeCreationHost host;
  host.s.scene = 3;
  const Json oldIdeas = shotIdeas(5, "Cozy home", false);
  const Json newIdeas = shotIdeas(5, "Cozy home", true);
  host.s.shots = oldIdeas;
  // An edited shot is known by its difference from the old idea at the same position. Shot 1
  // differs and is kept, shots 0 and 2 are unchanged and get the new ideas, and shot 5 lies beyond
  // the five ideas.
  host.s.shots[1]["prompt"] = "my own prompt";
  host.s.shots.push_back(Json{{"title", "extra"}, {"prompt", "extra"}});
  testing::runTask(host.scenes.setHands(false, true));
  EXPECT_TRUE(host.s.allowHands);
  EXPECT_EQ(host.s.shots[0], newIdeas[0]);
  EXPECT_EQ(host.s.shots[1]["prompt"], "my own prompt");
  EXPECT_EQ(host.s.shots[2], newIdeas[2]);
  EXPECT_EQ(host.s.shots[5]["title"], "extra");
  EXPECT_EQ(host.storedDraft()["allow_hands"], true);
}

TEST(DesktopScene, TheSavedFormWaitsForRunningWorkAndPatchesTheProject) {
  FakeCreationHost host;
  host.s.project = Json{{"id", "proj"}, {"allow_hands", false},
                        {"slides", Json::array({Json{{"status", "running"}}, Json{{"status", "complete"}}})}};
  HandsControl control = host.scenes.handsControl(true);
  EXPECT_FALSE(control.enabled);
  EXPECT_EQ(control.reason, QStringLiteral("Wait for the active photos to finish before changing this setting."));
  EXPECT_EQ(control.tooltip, kHandsTooltip + kHandsSavedTooltipTail);
  // setHands() refuses by itself while a slide is running, so the rule holds even for a caller
  // that ignores the disabled control.
  testing::runTask(host.scenes.setHands(true, true));
  EXPECT_TRUE(host.requests.empty());

  host.s.project["slides"][0]["status"] = "complete";
  host.replies["PATCH /projects/proj"] = Json{{"id", "proj"}, {"allow_hands", true}};
  testing::runTask(host.scenes.setHands(true, true));
  ASSERT_EQ(host.requests.size(), 1u);
  EXPECT_EQ(host.requests[0].body, (Json{{"allow_hands", true}}));
  // One label for two calls: the refused call never started an action.
  EXPECT_EQ(host.labels, std::vector<QString>{QStringLiteral("Saving hands preference…")});
  // The control is a value worked out from the project at the time of the call, so it has to be
  // asked for again after the PATCH.
  control = host.scenes.handsControl(true);
  EXPECT_TRUE(control.value);
  EXPECT_EQ(control.key, QStringLiteral("hands-toggle-true"));
  EXPECT_EQ(control.subtitle, QStringLiteral("Occasional handling shots"));

  host.replies.clear();  // a failed PATCH keeps the project as it was and shows the error
  testing::runTask(host.scenes.setHands(true, false));
  EXPECT_TRUE(host.scenes.handsControl(true).value);
  EXPECT_FALSE(host.h.error.isEmpty());
}

TEST(DesktopScene, NextSceneSearchesTheScenesFirstSuggestionSceneFirst) {
  // The custom text of scene 6 describes the surroundings and does not become the search; the
  // scene's own suggestion does.
  struct Case {
    int scene;
    QString custom;
    QString search;
  } cases[] = {{6, QStringLiteral("a sunny balcony"), QStringLiteral("TikTok Shop finds")},
               {14, {}, QStringLiteral("coffee grinder")}};
  testing::ScopedMemoryPlatform platform;  // the custom text is remembered
  for (const Case& c : cases) {
    FakeCreationHost host;
    host.s.scene = c.scene;
    host.s.customScene = c.custom;
    // An earlier search, its results and page 3 are put in place so that the move can be seen to
    // replace or clear them.
    host.s.searchText = QStringLiteral("earlier search");
    host.s.discoverResults = Json::array({Json{{"id", "r"}}});
    host.s.discoverPage = 3;
    host.scenes.nextScene();
    EXPECT_EQ(host.s.stage, 1);
    EXPECT_TRUE(host.s.sceneChosen);
    EXPECT_EQ(host.s.searchText, c.search);
    EXPECT_TRUE(host.s.discoverResults.empty());
    EXPECT_EQ(host.s.discoverPage, 1);
  }
}

TEST(DesktopScene, NextSceneProductFirstGoesToThePlanOnceAProductIsChosen) {
  for (bool product : {false, true}) {
    FakeCreationHost host;
    // In this layout the search belongs to a product step that may already be done, so its text is
    // kept, and a chosen product leads straight to stage 3 instead of 1.
    host.layout = true;
    host.s.stage = 0;
    host.s.searchText = QStringLiteral("kept");
    if (product) host.s.product = Json{{"id", "p"}, {"title", "Mug"}};
    host.scenes.nextScene();
    EXPECT_EQ(host.s.stage, product ? 3 : 1);
    EXPECT_EQ(host.s.searchText, QStringLiteral("kept"));
    EXPECT_EQ(host.storedDraft()["workflow_v1"]["scene_chosen"], true);  // saved after the move
  }
}

TEST(DesktopScene, ABlankCustomSceneCannotBeLeft) {
  FakeCreationHost host;
  host.s.scene = 6;
  // Text made only of spaces counts as blank. The reason shown and the refusal to move must agree,
  // so both are checked.
  host.s.customScene = QStringLiteral("   ");
  EXPECT_EQ(host.scenes.nextSceneReason(), kDescribeCustomFirst);
  host.scenes.nextScene();
  EXPECT_EQ(host.s.stage, 0);
}

TEST(DesktopScene, SummaryStylesAndFooterText) {
  CreationSetup s;
  s.scene = 6;
  EXPECT_EQ(sceneSummary(s), (QStringList{"Current: Custom Environment", "Describe your custom environment above."}));
  s.scene = 1;
  s.sceneConstraints = QStringLiteral("  winter light ");
  EXPECT_EQ(sceneSummary(s), (QStringList{"Current: Gym / fitness", "Energy in motion", "winter light"}));
  // A style outside the three standard ones is added as a fourth choice, so a saved old value can
  // still be shown as selected. The default is already among the three and is not added twice.
  EXPECT_EQ(photoStyleChoices(QStringLiteral("Old style")).size(), 4);
  EXPECT_EQ(photoStyleChoices(kDefaultPhotoStyle).size(), 3);
  EXPECT_EQ(sceneFooterStatus(true, true, false), QStringLiteral("This computer is ready · Local processing available"));
  EXPECT_EQ(sceneFooterStatus(false, false, true), QStringLiteral("Reconnect to Korvel to continue cloud processing."));
}

}  // namespace
}  // namespace korvel
