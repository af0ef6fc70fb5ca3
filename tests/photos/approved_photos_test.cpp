/*
 * Tests how finished photos are approved, selected and offered as a choice. Selection works on
 * slide JSON, the sheet's texts and buttons follow from two counts, and the presenter's answer is
 * checked against those counts before it becomes a choice. The approval control is tested with a
 * fake clock that moves only when a test advances it, so its label can be checked to the
 * millisecond without waiting.
 */
#include "photos/approved_photo_selection.h"
#include "photos/photo_approval_control.h"

#include "support/async.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;

Json finished(const char* id, const char* asset, bool approved) {
  return {{"id", id}, {"asset", asset}, {"approved", approved}, {"status", "complete"}};
}

TEST(ApprovedPhotoSelection, TakesFinishedPhotosWithAnAssetAndNoticesRegeneratedOnes) {
  // Each of the middle three slides misses one condition: s2 has no asset, s3 is not approved, s4
  // is still running. allFinished lifts only the approval condition, so s3 comes back and the
  // other two stay out.
  const Json slides = Json::array({finished("s1", "a1", true), finished("s2", "", true), finished("s3", "a3", false),
                                   {{"id", "s4"}, {"asset", "a4"}, {"approved", true}, {"status", "running"}},
                                   finished("s5", "a5", true)});
  const ApprovedPhotoSelection approved(slides);
  EXPECT_EQ(approved.ids(), (std::vector<std::string>{"s1", "s5"})) << "an approved slide with an empty asset is left out";
  EXPECT_EQ(ApprovedPhotoSelection::allFinished(slides).ids(), (std::vector<std::string>{"s1", "s3", "s5"}));

  Json later = slides;
  // The slide at index 4 is s5, still approved and complete. It drops out because the selection
  // compares the asset as well as the id.
  later[4]["asset"] = "a5-regenerated";
  const Json kept = approved.filter(later);
  ASSERT_EQ(kept.size(), 1u) << "the regenerated photo is no longer the one chosen";
  EXPECT_EQ(kept[0]["id"], "s1");
}

TEST(ApprovedPhotoSheet, CountsDecideTextsAndButtons) {
  // The first count is the approved photos, the second the finished ones. A hint is empty once its
  // button is enabled.
  const ApprovedPhotoSheetModel none{0, 3};
  EXPECT_EQ(none.summary(), "0 of 3 finished photos approved");
  EXPECT_FALSE(none.approvedEnabled());
  EXPECT_EQ(none.approvedExplanation(), "Approve a finished photo in Review to enable this option.");
  EXPECT_EQ(none.approvedHint(), "Approve a finished photo in Review to enable Use approved photos.");
  EXPECT_TRUE(none.allEnabled());
  EXPECT_EQ(none.allHint(), "");

  const ApprovedPhotoSheetModel empty{0, 0};
  EXPECT_FALSE(empty.approvedEnabled() || empty.allEnabled());
  EXPECT_EQ(empty.allExplanation(), "Finish generating at least one photo to continue.");
  EXPECT_EQ(empty.detail(), "Finish generating a photo, then choose photos for text, arrows and export.");

  const ApprovedPhotoSheetModel some{2, 5};
  EXPECT_EQ(some.summary(), "2 of 5 finished photos approved");
  EXPECT_TRUE(some.approvedEnabled());
  EXPECT_EQ(some.approvedHint(), "");

  // Both limits must hold: 340 with 18 just fits, 339 is too little even with 14, and 18.5 is too
  // much even with 680.
  EXPECT_TRUE(ApprovedPhotoSheetModel::sideBySide(340, 18));
  EXPECT_FALSE(ApprovedPhotoSheetModel::sideBySide(339, 14));
  EXPECT_FALSE(ApprovedPhotoSheetModel::sideBySide(680, 18.5));
}

class ApprovalControlTest : public ::testing::Test {
 protected:
  // Must be declared before scoped, which is built from it; members are destroyed in reverse
  // order, so the clock also outlives scoped.
  testing::FakeClock clock;
  testing::ScopedAppClock scoped{clock};
  int presses = 0;
};

TEST_F(ApprovalControlTest, ASelectedControlIntroducesItselfOnceForTwoSeconds) {
  // The flags are approved, enabled and selected, in that order, here and in configure.
  PhotoApprovalControl control(false, true, true, [this] { ++presses; });
  control.firstFrame();
  EXPECT_TRUE(control.labelVisible());
  EXPECT_EQ(control.label(), "Mark approved");
  clock.advance(2s);
  EXPECT_FALSE(control.labelVisible());
  control.configure(false, true, true);
  control.firstFrame();
  EXPECT_FALSE(control.labelVisible()) << "a rebuild does not show the hint again";

  PhotoApprovalControl unselected(true, true, false, {});
  unselected.firstFrame();
  EXPECT_FALSE(unselected.labelVisible());
}

TEST_F(ApprovalControlTest, ABurstOfChangesKeepsTheFirstChangesTwoSeconds) {
  PhotoApprovalControl control(false, true, false, {});
  // A change of approval shows the label even on an unselected control and without firstFrame.
  control.configure(true, true, false);
  EXPECT_EQ(control.label(), "Marked approved");
  clock.advance(300ms);
  // Changes the text but not the deadline: 300 + 1699 = 1999 ms still shows the label and 1 ms
  // more hides it. Restarting the timer here would keep it up until 2300 ms.
  control.configure(false, true, false);
  EXPECT_EQ(control.label(), "Approval removed") << "the second text shows";
  clock.advance(1699ms);
  EXPECT_TRUE(control.labelVisible());
  clock.advance(1ms);
  EXPECT_FALSE(control.labelVisible()) << "hidden 2 s after the first change";
  EXPECT_EQ(control.tooltip(), "Mark this photo as reviewed. Export does not require approval.");
  EXPECT_EQ(control.accessibleName(), "Approve image");
}

TEST_F(ApprovalControlTest, ADisabledControlTakesNoTapsAndNoPress) {
  PhotoApprovalControl control(true, false, false, [this] { ++presses; });
  control.setPressed(true);
  control.activate();
  EXPECT_FALSE(control.pressed());
  EXPECT_EQ(presses, 0);
  EXPECT_FALSE(control.enabled());

  control.configure(true, true, false);
  control.setPressed(true);
  EXPECT_TRUE(control.pressed());
  control.configure(true, false, false);
  EXPECT_FALSE(control.pressed()) << "disabling clears the press";
  control.configure(true, true, false);
  // configure takes no callback, so the one from the constructor is called. The count is 1 because
  // activating the disabled control earlier added nothing.
  control.activate();
  EXPECT_EQ(presses, 1);

  // The fifth argument asks for reduced motion, which brings the durations down to 0.
  PhotoApprovalControl still(false, true, false, {}, true);
  EXPECT_EQ(still.markDuration() + still.pressDuration() + still.labelFadeDuration(), 0) << "reduce motion";
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

// Taking answer by value gives the coroutine its own copy, which lasts as long as its frame.
Task<std::optional<std::string>> answerWith(std::optional<std::string> answer, std::string* route) {
  co_return answer;
}

TEST(ApprovedPhotoSheet, AnswersMapToChoicesAndADismissalCancels) {
  struct Case {
    std::optional<std::string> answer;
    int approved;
    ApprovedPhotoChoice choice;
  };
  // The sheet's answer alone does not decide: "approved" with 0 approved photos counts as
  // cancelled, while "allFinished" is valid without an approval.
  const Case cases[] = {{"approved", 2, ApprovedPhotoChoice::approved},
                        {"allFinished", 0, ApprovedPhotoChoice::allFinished},
                        {std::nullopt, 2, ApprovedPhotoChoice::cancelled},
                        {"approved", 0, ApprovedPhotoChoice::cancelled}};
  for (const auto& c : cases) {
    std::string route;
    // A plain lambda and not a coroutine, so route is set as soon as the sheet is requested,
    // before the returned task runs.
    SheetPresenter presenter = [&route, answer = c.answer](std::string name, ApprovedPhotoSheetModel) {
      route = name;
      return answerWith(answer, &route);
    };
    EXPECT_EQ(testing::runTask(showApprovedPhotoSheet(presenter, c.approved, 3)), c.choice);
    EXPECT_EQ(route, "/text-arrows-photos");
  }
}

}  // namespace
}  // namespace korvel
