/*
 * Covers the ways a creation begins or begins again. beginCreation waits for the restored draft,
 * asks when a setup is in progress, and then either continues it or resets it; resetCreationSetup
 * fills a fresh setup from a scene name, a shared product and account defaults; resetWorkflow
 * leaves a project or goes one stage back. All act on the one setup in FakeCreationHost, whose
 * answer and restored completers let a test stop a start halfway and change things before it goes
 * on.
 */
#include "creation/creation_starts.h"

#include "base/text_units.h"
#include "cloud/preference_scope.h"
#include "creation/scene_table.h"
#include "device_backend/shot_lookups.h"
#include "fake_creation_host.h"
#include "support/async.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::FakeCreationHost;
using testing::PendingTask;

TEST(CreationStarts, BeginAsksOnlyWhenASetupIsInProgress) {
  // With the layout off and no kept workflow the stage decides: stage 0 does not ask although
  // started is true, and stage 1 asks although it is false. With the layout on, or a kept
  // workflow, started decides, so an untouched stage 1 passes without a question. An open project
  // overrides both.
  struct Case {
    const char* name;
    bool layout;
    int stage;
    bool started;
    bool kept;
    bool project;
    bool asks;
  } cases[] = {
      {"layout off, untouched stage 0", false, 0, true, false, false, false},
      {"layout off, stage 1", false, 1, false, false, false, true},
      {"layout off but the workflow kept: started counts", false, 0, true, true, false, true},
      {"layout on, never started", true, 1, false, false, false, false},
      {"layout on, started", true, 1, true, false, false, true},
      {"an open project resets without asking", false, 4, true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCreationHost host;
    host.layout = c.layout;
    host.s.stage = c.stage;
    host.s.started = c.started;
    host.s.workflowDraftKept = c.kept;
    if (c.project) host.s.project = Json{{"id", "proj"}};
    // A marker for the outcome: a reset empties it, while a dismissed question leaves it as it is.
    host.s.searchText = QStringLiteral("kept search");
    PendingTask<void> starting(host.starts.beginCreation(std::nullopt));
    // Must stop the test on a mismatch, because the checks below read questions[0].
    ASSERT_EQ(host.questions.size(), c.asks ? 1u : 0u);
    if (!c.asks) {
      EXPECT_TRUE(starting.done());
      EXPECT_TRUE(host.s.searchText.isEmpty());  // fresh
      EXPECT_TRUE(host.s.project.is_null());
      EXPECT_FALSE(host.h.place.dashboard);
      continue;
    }
    EXPECT_EQ(host.questions[0].title, QStringLiteral("Continue your setup?"));
    EXPECT_EQ(host.questions[0].buttons, (QStringList{QStringLiteral("Start fresh"), QStringLiteral("Continue setup")}));
    host.answer.complete(std::nullopt);  // closed without a button: nothing changes
    EXPECT_TRUE(starting.done());
    EXPECT_EQ(host.s.searchText, QStringLiteral("kept search"));
    EXPECT_TRUE(host.h.place.dashboard);
  }
}

TEST(CreationStarts, TheAnswerContinuesOrStartsFresh) {
  // The answer is the index of the button: 0 is "Start fresh" and 1 is "Continue setup".
  for (int answer : {0, 1}) {
    FakeCreationHost host;
    host.s.stage = 1;
    host.s.product = Json{{"id", "p"}, {"title", "Mug"}};
    host.s.searchText = QStringLiteral("mug");
    PendingTask<void> starting(host.starts.beginCreation(std::nullopt));
    host.answer.complete(answer);
    ASSERT_TRUE(starting.done());
    EXPECT_FALSE(host.h.place.dashboard);
    if (answer == 1) {  // "Continue setup" keeps stage, product and search
      EXPECT_EQ(host.s.stage, 1);
      EXPECT_EQ(host.s.product["id"], "p");
      EXPECT_EQ(host.s.searchText, QStringLiteral("mug"));
    } else {
      EXPECT_EQ(host.s.stage, 0);
      EXPECT_TRUE(host.s.product.is_null());
      EXPECT_TRUE(host.s.searchText.isEmpty());
    }
  }
}

TEST(CreationStarts, OfTwoOverlappingStartsOnlyTheLaterActs) {
  FakeCreationHost host;
  // With the restore still open, both starts wait at the same point, and completing it lets both
  // go on.
  host.restored = Completer<bool>();
  PendingTask<void> first(host.starts.beginCreation(QStringLiteral("Outdoors")));
  PendingTask<void> second(host.starts.beginCreation(QStringLiteral("Coffee bar")));
  host.restored.complete(true);
  EXPECT_TRUE(first.done() && second.done());
  EXPECT_EQ(host.s.scene, 14);
  // The scene alone would also be right if both had acted in turn; a single scroll reset shows
  // that the first start did nothing.
  EXPECT_EQ(host.scrollResets, 1);
}

TEST(CreationStarts, ResetNamesTheSceneOnlyForATableName) {
  struct Case {
    QString name;
    int scene;
    bool chosen;
  } cases[] = {{QStringLiteral("Custom"), 6, true}, {QStringLiteral("Moon base"), 2, false}};
  for (const Case& c : cases) {
    FakeCreationHost host;
    // Scene 2 is the value to fall back on: "Custom" is in the table and gives 6, while "Moon
    // base" is not and leaves 2 in place, not marked as chosen.
    host.s.scene = 2;
    host.starts.resetCreationSetup({c.name, Json(), std::nullopt});
    EXPECT_EQ(host.s.scene, c.scene);
    EXPECT_EQ(host.s.sceneChosen, c.chosen);
    // Ideas are made for the scene that results, not for the name passed in, so an unknown name
    // still gets shots that fit scene 2.
    EXPECT_EQ(host.s.shots, shotIdeas(host.s.count, utf8(sceneLabel(c.scene)), false));
    EXPECT_TRUE(host.s.started);
    EXPECT_EQ(host.s.createId, QStringLiteral("fresh-1"));
  }
}

TEST(CreationStarts, ASharedProductStartsProductFirstOnItsStage) {
  FakeCreationHost host;
  host.s.customScene = QStringLiteral("kept");
  // The product has a single variant, so there is nothing to choose and the reset selects it by
  // itself.
  const Json product{{"id", "p"}, {"title", "Lamp"}, {"variants", Json::array({Json{{"id", "only"}}})}};
  host.starts.resetCreationSetup({std::nullopt, product, QStringLiteral("https://shop.example/p")});
  EXPECT_EQ(host.s.stage, 2);
  EXPECT_TRUE(host.s.fromSharedProduct);
  EXPECT_TRUE(host.s.workflowDraftKept);
  EXPECT_EQ(host.s.variant, QStringLiteral("only"));
  EXPECT_EQ(host.s.route, QStringLiteral("Product link"));
  EXPECT_EQ(host.s.searchText, QStringLiteral("https://shop.example/p"));
  EXPECT_EQ(host.s.customScene, QStringLiteral("kept"));
  // Nothing is flushed first, so this also shows that the draft did not rest like an ordinary
  // save.
  EXPECT_TRUE(host.storedDraft().contains("workflow_v1"));  // saved through the ordered path
}

TEST(CreationStarts, AccountDefaultsApplyOnlyInAnAccountWorkspace) {
  for (bool account : {true, false}) {
    FakeCreationHost host;
    if (!account) host.workspaceIdValue.reset();
    // The preference is set in both rounds, so the workspace is the one difference: with an
    // account the count goes from 6 to 4, without one it stays 6.
    testing::runTask(host.prefs->setInt(QString::fromLatin1(kDefaultPhotoCountKey), 4));
    host.s.count = 6;
    host.starts.resetCreationSetup();
    EXPECT_EQ(host.s.count, account ? 4 : 6);
    // The shots have to be made after the default count is applied, or their number would not
    // match it.
    EXPECT_EQ(host.s.shots.size(), std::size_t(host.s.count));
  }
}

TEST(CreationStarts, NewProjectWhileBusyOnlySaysWait) {
  FakeCreationHost host;
  host.s.stage = 4;
  host.s.project = Json{{"id", "proj"}};
  host.h.busy = true;
  host.h.busyLabel = QStringLiteral("Saving…");
  host.starts.resetWorkflow();
  // The notice is built from the busy label, and the project stays open because the reset returns
  // before it touches the setup.
  EXPECT_EQ(host.notices, std::vector<QString>{QStringLiteral("Saving… Please wait.")});
  EXPECT_EQ(host.s.project["id"], "proj");
}

TEST(CreationStarts, NewProjectFromASharedSetupStartsOnProductSearch) {
  for (bool layout : {false, true}) {
    FakeCreationHost host;
    host.layout = layout;
    host.s.stage = 4;
    host.s.fromSharedProduct = true;
    host.s.project = Json{{"id", "proj"}};
    host.s.product = Json{{"id", "p"}, {"title", "Lamp"}};
    host.s.searchText = QStringLiteral("lamp");
    host.starts.resetWorkflow();
    EXPECT_EQ(host.s.stage, 1);
    EXPECT_FALSE(host.s.fromSharedProduct);
    EXPECT_TRUE(host.s.project.is_null() && host.s.product.is_null());
    EXPECT_EQ(host.s.workflowDraftKept, layout);
    // With the layout off, "lamp" stays in the search field for the new project, although the
    // product itself is gone in both rounds.
    EXPECT_EQ(host.s.searchText.isEmpty(), layout);  // only the layout clears the search
  }
}

TEST(CreationStarts, ResetWorkflowStepsBackAndStopsAtTheFirstStage) {
  FakeCreationHost host;
  host.layout = true;
  // The step back follows the layout's order, not the stage number. Stage 0 is third in that
  // order, so the one before it is stage 2; stage 1 is first and has nothing before it.
  host.s.stage = 0;  // product-first: [1, 2, 0, 3, 4]
  host.starts.resetWorkflow();
  EXPECT_EQ(host.s.stage, 2);
  host.s.stage = 1;
  host.starts.resetWorkflow();
  EXPECT_EQ(host.s.stage, 1);
}

}  // namespace
}  // namespace korvel
