/*
 * Covers what surrounds the creation stages: the step bar, the trimming of a product for the
 * draft, the scene table and the stored layout choice. Most step bar checks call plain functions
 * with values, while the pill test goes through FakeCreationHost to see the stage and the saved
 * draft change. The layout setting gets its store from a callback, and a GatedPreferenceStore lets
 * the tests refuse or delay its writes.
 */
#include "creation/creation_workflow.h"

#include "base/canonical_json.h"
#include "creation/product_first_layout_setting.h"
#include "creation/scene_table.h"
#include "device_backend/scene_spec.h"
#include "fake_creation_host.h"
#include "support/async.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::GatedPreferenceStore;
using testing::PendingTask;

TEST(CreationWorkflow, StepLabelsFollowTheLayout) {
  EXPECT_EQ(creationScreenLabels(false),
            (QStringList{"Set scene", "Find product", "Confirm product", "Plan photos", "Review photos", "Text & arrows",
                         "Export & post"}));
  const CreationSteps steps = creationSteps(true, kProductStage, false, true);
  EXPECT_EQ(steps.labels, (QStringList{"Find product", "Confirm product", "Set scene", "Plan photos", "Review photos",
                                       "Text & arrows", "Export & post"}));
  // The current step is a zero-based position in the reordered labels, not the stage constant
  // passed in.
  EXPECT_EQ(steps.current, 1);  // "2 of 7" on the product page
}

TEST(CreationWorkflow, OnlyEarlierPillsAreTappableAndTheProductPillNeedsAProduct) {
  // The sets hold positions in the bar, not stage numbers. In the product-first case stage 0 sits
  // at position 2 behind "Find product" and "Confirm product"; without a product the second is
  // out, which leaves {0}.
  struct Case {
    const char* name;
    bool productFirst;
    int stage;
    bool busy;
    bool product;
    std::set<int> tappable;
  } cases[] = {
      {"scene-first plan stage with a product", false, 3, false, true, {0, 1, 2}},
      {"scene-first plan stage without one", false, 3, false, false, {0, 1}},
      {"product-first scene stage without one", true, 0, false, false, {0}},
      {"busy freezes the bar", false, 3, true, true, {}},
      {"the review stage has none", false, 4, false, true, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(creationSteps(c.productFirst, c.stage, c.busy, c.product).tappable, c.tappable) << c.name;
}

TEST(CreationWorkflow, TappingAPillGoesBackAndSavesOnlyAKeptWorkflow) {
  for (bool kept : {false, true}) {
    testing::FakeCreationHost host;
    host.s.stage = 3;
    host.s.workflowDraftKept = kept;
    // An accepted tap has to clear this text, so that an error from the stage being left does not
    // stay on the next one.
    host.h.error = QStringLiteral("old error");
    host.starts.tapStep(2);  // the product pill, without a product: refused
    EXPECT_EQ(host.s.stage, 3);
    host.starts.tapStep(0);
    EXPECT_EQ(host.s.stage, 0);
    EXPECT_TRUE(host.h.error.isEmpty());
    // Sends a save that may be resting. Without it the draft would be missing for a kept workflow
    // too, and the check could not tell the two rounds apart.
    host.draft.flush();
    EXPECT_EQ(host.prefs->values.contains("draft"), kept);
  }
}

TEST(CreationWorkflow, PillTextsSayWhereEachStepIs) {
  const QStringList labels = creationScreenLabels(false);
  // Arguments are zero-based while the texts count from one, so index 0 reads "Step 1". The state
  // comes from comparing the index with the current step: 0 is before 2, 2 equals it and 5 is
  // after it.
  const StepPillTexts done = stepPillTexts(labels, 0, 2);
  EXPECT_EQ(done.tooltip, QStringLiteral("Step 1: Set scene (Complete)"));
  EXPECT_EQ(done.accessibleName, QStringLiteral("Step 1 of 7: Set scene"));
  EXPECT_EQ(done.explanation, QStringLiteral("Use Back to return without changing your saved project."));
  EXPECT_EQ(stepPillTexts(labels, 2, 2).tooltip, QStringLiteral("Step 3: Confirm product (Current)"));
  EXPECT_EQ(stepPillTexts(labels, 5, 2).accessibleValue, QStringLiteral("Upcoming"));
  EXPECT_EQ(stepCounter(1, 7), QStringLiteral("2 of 7"));
}

TEST(CreationWorkflow, DraftProductKeepsOnlyWhatADraftMayHold) {
  // The result is an optional, and this input must pass. The seller is dropped, as is the image
  // because true is not text; the variant id 3.5 becomes "3.5", the stock stays a number, and the
  // missing references become an empty array.
  const Json kept = *draftProduct(Json{{"id", "p"},
                                       {"title", "Mug"},
                                       {"demo", true},
                                       {"seller", Json{{"name", "x"}}},
                                       {"variants", Json::array({Json{{"id", 3.5}, {"stock", 2}, {"image", true}}})}});
  EXPECT_EQ(orderedJsonText(kept),
            R"({"id":"p","title":"Mug","demo":true,"references":[],"variants":[{"id":"3.5","stock":2}]})");
  // Any one of these gives no product at all, unlike a bad optional field, which is only left out.
  // In the last case the description alone is as long as the limit, so the other fields push the
  // text over it.
  struct Case {
    const char* name;
    Json product;
  } refused[] = {
      {"not a map", Json::array()},
      {"a numeric id", Json{{"id", 1}, {"title", "Mug"}}},
      {"an empty title", Json{{"id", "p"}, {"title", ""}}},
      {"an id of 201 units", Json{{"id", std::string(201, 'i')}, {"title", "Mug"}}},
      {"a text over 1 MiB", Json{{"id", "p"}, {"title", "Mug"}, {"description", std::string(kDraftProductLimit, 'd')}}},
  };
  for (const Case& c : refused) EXPECT_EQ(draftProduct(c.product), std::nullopt) << c.name;
}

TEST(CreationWorkflow, TheSceneTableMatchesTheCompiledSceneProfiles) {
  const Json& profiles = field(phoneSceneSpec(), "profiles");
  // Checked first, so that the loop below does not ask for labels beyond the table.
  ASSERT_EQ(profiles.size(), std::size_t(kSceneCount));
  int i = 0;
  // Names are compared by position because a draft stores its scene as an index. A profile
  // inserted or moved on one side alone would make saved numbers point to another scene.
  for (const auto& [name, profile] : profiles.items()) EXPECT_EQ(sceneLabel(i++).toStdString(), name);
  EXPECT_EQ(sceneLabel(kCustomScene), QStringLiteral("Custom"));
}

TEST(ProductFirstLayoutSetting, ARefusedWriteKeepsTheOldValueAndWritesItBack) {
  auto store = std::make_shared<GatedPreferenceStore>();
  ProductFirstLayoutSetting setting([store] { return store; });
  // The store now refuses writes, so choose has to fail with the text shown to the user, return to
  // the old value and stop saving. A saving flag left on would make the retry below be ignored.
  store->answer = false;
  PendingTask<void> choosing(setting.choose(true));
  ASSERT_TRUE(choosing.done());
  ASSERT_TRUE(choosing.failed());
  EXPECT_EQ(choosing.errorAs<ApiException>()->what(), kLayoutNotSavedText.toStdString());
  EXPECT_FALSE(setting.value());
  EXPECT_FALSE(setting.saving());
  store->answer = true;  // a second try works
  testing::runTask(setting.choose(true));
  EXPECT_TRUE(setting.value());
  EXPECT_EQ(store->values.value(kProductFirstLayoutKey), QVariant(true));
}

TEST(ProductFirstLayoutSetting, ASecondTurnWhileSavingIsIgnoredAndAChooseBeatsALoad) {
  auto store = std::make_shared<GatedPreferenceStore>();
  ProductFirstLayoutSetting setting([store] { return store; });
  // Keeps the first write open, so that the second choose and the load both happen while it is
  // being saved.
  store->hold();
  PendingTask<void> first(setting.choose(true));
  EXPECT_TRUE(setting.saving());
  PendingTask<void> second(setting.choose(false));
  EXPECT_TRUE(second.done());  // ignored
  // Put straight into the stored values, so it does not count as a write, and the load finds a
  // false that contradicts the choice being saved.
  store->values.insert(kProductFirstLayoutKey, false);
  testing::runTask(setting.load(store));  // a load that ends meanwhile does not win
  store->release();
  EXPECT_TRUE(first.done() && !first.failed());
  EXPECT_TRUE(setting.value());
  // The single write belongs to the first choice: the ignored one never reached the store.
  EXPECT_EQ(store->writes.size(), 1u);
}

}  // namespace
}  // namespace korvel
