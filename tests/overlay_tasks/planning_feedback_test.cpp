/*
 * Checks the texts shown around overlay planning: the progress line of each phase, the default
 * placement notes for a scene, and the notes dialog with its length limit and trimming.
 */
#include "overlay_tasks/planning_feedback.h"

#include "base/text_units.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// The shown photo number is at least 1, so a current photo of 0 reads "photo 1", even with a total
// of 0. The waiting line leaves out the title and the draft count, and its noun follows the total.
TEST(OverlayPlanningFeedback, BuildsTheProgressLineOfEachPhase) {
  using P = OverlayPlanningPhase;
  struct Case {
    OverlayPlanningFeedback feedback;
    const char* line;
  };
  const Case cases[] = {
      {{P::fitting, 5, 0, 0, std::nullopt, false}, "Fitting photo 1 of 5 · 0 drafts saved"},
      {{P::fitting, 5, 5, 4, "Desk lamp", false}, "Fitting photo 5 of 5 · 4 drafts saved · Desk lamp"},
      {{P::fitting, 0, 0, 0, std::nullopt, false}, "Fitting photo 1 of 0 · 0 drafts saved"},
      {{P::saving, 5, 3, 2, "Side view", false}, "Saving photo 3 of 5 · 2 drafts saved · Side view"},
      {{P::saving, 5, 5, 0, std::nullopt, true}, "Saving all 5 layouts together · 0 drafts saved"},
      {{P::waiting, 5, 0, 0, "ignored", false}, "Waiting for AI layouts · 5 photos"},
      {{P::waiting, 1, 0, 0, std::nullopt, false}, "Waiting for AI layouts · 1 photo"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.feedback.line(), c.line);
}

// The scene is compared without regard to case or outer blanks. Blank notes count as none, but
// notes of the user's own turn the food defaults off, and a scene that is not a string never
// matches.
TEST(PlacementNotes, FoodScenesGetTheirOwnDefaultNotes) {
  struct Case {
    Json scene;
    std::optional<std::string> notes;
    bool food;
  };
  const Case cases[] = {
      {"  Kitchen / FOOD ", std::nullopt, true},
      {"kitchen / food", "   ", true},
      {"Kitchen / Food", "Point at the lid.", false},
      {"Kitchen", std::nullopt, false},
      {Json::array({"kitchen / food"}), std::nullopt, false},
      {nullptr, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene.dump());
    EXPECT_EQ(useFoodCalloutNotes(c.scene, c.notes), c.food);
  }
  const std::string balanced = balancedNotesFor(nullptr);
  const std::string food = balancedNotesFor(" KITCHEN / food");
  // The exact byte lengths pin the wording, so an edit to either text must update them.
  EXPECT_EQ(balanced.size(), 336u);
  EXPECT_EQ(food.size(), 591u);
  EXPECT_TRUE(food.starts_with(balanced));
  EXPECT_TRUE(balanced.ends_with("Reserve lower left for shopping."));
  EXPECT_TRUE(food.ends_with("Keep the final photo focused on the bundle."));
  EXPECT_EQ(balancedNotesFor("Studio"), balanced);
}

TEST(PlacementNotes, TheDialogCountsCodePointsAndTrimsWhatItReturns) {
  OverlayPlacementNotesState one(11, 1);
  EXPECT_EQ(one.title(), "Text & Arrows 1.1");
  EXPECT_EQ(one.planLine(), "Plan 1 photo for 1 Korvel credit.");
  EXPECT_EQ(OverlayPlacementNotesState(12, 3).planLine(), "Plan 3 photos for 1 Korvel credit.");
  EXPECT_EQ(OverlayPlacementNotesState(12, 3).title(), "Text & Arrows 1.2");
  EXPECT_EQ(one.accept(), "") << "an untouched field plans with the empty text";

  const std::string pizza = "\xF0\x9F\x8D\x95";
  std::string long_;
  for (int i = 0; i < 649; ++i) long_ += "a";
  // 649 letters and the emoji make 650 code points but 653 bytes, so the cut must fall after the
  // emoji and drop "bc". A limit counted in bytes would split it.
  long_ += pizza + "bc";
  EXPECT_EQ(one.edit(long_), std::string(649, 'a') + pizza) << "an emoji counts one and is kept whole";
  EXPECT_EQ(codePointLength(one.text()), 650u);
  // Trimming is expected from accept(), once editing is over.
  one.edit("  Point at the lid.\n ");
  EXPECT_EQ(one.accept(), "Point at the lid.");
}

}  // namespace
}  // namespace korvel
