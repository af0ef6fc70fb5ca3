// The lighting and proportion repairs of one photo, and the saved image request's recovery.
#include "review/generation_recovery.h"
#include "review/proportion_repair.h"

#include "review/follow_up_fake_home.h"
#include "support/async.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::FollowUpFakeHome;
using testing::runTask;

// The facts carry spaces and a line break at their ends so that the tests can tell the raw text,
// which the dialog gets, from the trimmed text, which the request gets. The single finished slide
// is the one being repaired.
Json openProject() {
  return Json{{"id", "p1"},
              {"demo", true},
              {"product_facts", "  1 mug, 350 ml \n"},
              {"slides", {Json{{"id", "s1"}, {"asset", "assets/a.png"}, {"status", "complete"}}}}};
}

// Both kinds of repair run through the same function; the table shows where they part: the kind
// and precision in the correction, whose facts are sent, and whether the notes are remembered.
TEST(ProportionRepair, EachKindQueuesOneCorrectedRequestOfTheSlide) {
  struct Case {
    const char* name;
    bool lighting;
    QString notes, facts;
    std::string correction, productFacts;
    std::vector<std::pair<QString, QString>> remembered;
  };
  // In the lighting case the facts typed in the dialog are dropped and the project's own are sent.
  // In the proportions case the edited " 2 mugs " goes out as "2 mugs", and with empty notes
  // nothing is remembered.
  const std::vector<Case> cases{
      {"lighting keeps the project's facts", true, QStringLiteral(" Too dark "), QStringLiteral("ignored"),
       R"({"notes":"Too dark","precision":false,"kind":"lighting"})", "1 mug, 350 ml",
       {{QStringLiteral("repair_notes"), QStringLiteral("Too dark")}}},
      {"proportions send the edited facts", false, QString(), QStringLiteral(" 2 mugs "),
       R"({"notes":"","precision":true,"kind":"proportions"})", "2 mugs", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FollowUpFakeHome home;
    home.record = openProject();
    // The case is captured by value, and the result is formed from the dialog the step really
    // opened, so its lighting flag also reaches the result.
    home.repairAnswer = [c](const ProportionRepairDialog& d) { return repairResult(d, c.notes, c.facts); };
    runTask(fixProportions(home, home.record["slides"][0], c.lighting));
    ASSERT_EQ(home.repairDialogs.size(), 1u);
    EXPECT_EQ(home.repairDialogs[0].lighting, c.lighting);
    // The dialog shows the facts untouched; trimming happens on the way to the queue, where the
    // lighting case expects "1 mug, 350 ml".
    EXPECT_EQ(home.repairDialogs[0].productFacts, QStringLiteral("  1 mug, 350 ml \n"));
    ASSERT_EQ(home.queued.size(), 1u);
    EXPECT_EQ(home.queued[0].slideIds, std::vector<std::string>{"s1"});
    ASSERT_TRUE(home.queued[0].correction);
    EXPECT_EQ(home.queued[0].correction->dump(), c.correction);  // key order as sent
    EXPECT_EQ(home.queued[0].productFacts, QString::fromStdString(c.productFacts));
    EXPECT_EQ(home.remembered, c.remembered);
  }
}

TEST(ProportionRepair, TheDemoDialogNamesItsLocalIllustrationAndCancelSendsNothing) {
  FollowUpFakeHome home;
  home.record = openProject();
  // No repair answer is set on this home, which stands for a cancelled dialog. The dialog is still
  // recorded, so its texts can be checked below.
  runTask(fixProportions(home, home.record["slides"][0], true));
  EXPECT_TRUE(home.queued.empty());
  const ProportionRepairDialog& d = home.repairDialogs.at(0);
  EXPECT_TRUE(d.demo);
  EXPECT_EQ(repairConfirmLabel(d), QStringLiteral("Fix demo image"));
  EXPECT_EQ(repairFooter(d), QStringLiteral("Demo uses a local illustration; it does not test AI proportions."));
  EXPECT_EQ(repairTitle(d), QStringLiteral("Match lighting & center"));
  // With both flags off the button has its ordinary label, which shows that the demo wording above
  // depends on the flag.
  EXPECT_EQ(repairConfirmLabel({QString(), false, false}), QStringLiteral("Generate corrected image"));
}

TEST(GenerationRecovery, NothingSavedSaysSoAndSendsNothing) {
  FollowUpFakeHome home;
  home.record = openProject();
  runTask(recoverGeneration(home));
  EXPECT_EQ(home.error, QStringLiteral("No pending image request is saved for this project."));
  EXPECT_TRUE(home.sent.empty());
  // The label appears even when there is nothing to recover: the saved request is looked up inside
  // the step, not before it starts.
  EXPECT_EQ(home.labels, std::vector<QString>{QStringLiteral("Recovering saved image request…")});
}

TEST(GenerationRecovery, TheSavedRequestIsSentAsSavedAndItsReplyShown) {
  FollowUpFakeHome home;
  home.record = openProject();
  const Json saved{{"request_id", "r-7"}, {"slide_ids", {"s1"}}};
  // The ledger is keyed by project id, so the entry must stand under the id of the open record to
  // be found.
  home.ledger[QStringLiteral("p1")] = saved;
  home.replies.push_back(Json{{"id", "p1"}, {"name", "recovered"}});
  runTask(recoverGeneration(home));
  ASSERT_EQ(home.sent.size(), 1u);
  EXPECT_EQ(home.sent[0].path, "/projects/p1/generate");
  // The whole body is compared with the saved one. The request id has to be r-7 again, because a
  // new id would make this a second request instead of a repeat of the first.
  EXPECT_EQ(home.sent[0].body, saved);
  EXPECT_EQ(home.record["name"], "recovered");
}

TEST(GenerationRecovery, AReplyAfterAnotherProjectOpenedLeavesThatProject) {
  FollowUpFakeHome home;
  home.record = openProject();
  home.ledger[QStringLiteral("p1")] = Json{{"request_id", "r-7"}};
  home.replies.push_back(Json{{"id", "p1"}, {"name", "recovered"}});
  // The hook runs while the request is out, so by the time the p1 reply is handled the open record
  // is already p2.
  home.onSend = [&home] { home.record = Json{{"id", "p2"}}; };  // another project opens meanwhile
  runTask(recoverGeneration(home));
  EXPECT_EQ(home.record, (Json{{"id", "p2"}}));
  // The reply is not shown, but it did answer the request. The entry is therefore removed; a later
  // recovery of p1 would otherwise send it once more.
  EXPECT_TRUE(home.ledger.empty());
}

// Runs the same question twice on one home, first keeping and then clearing, so the second half
// also shows that the first left the entry usable.
TEST(GenerationRecovery, KeepRecoveryChangesNothingAndClearRecoveryForgets) {
  FollowUpFakeHome home;
  home.record = openProject();
  home.ledger[QStringLiteral("p1")] = Json{{"request_id", "r-7"}};
  home.questionAnswer = 0;  // "Keep recovery"
  runTask(forgetGeneration(home));
  EXPECT_EQ(home.questions, std::vector<QString>{QStringLiteral("Clear saved request recovery?")});
  EXPECT_EQ(home.ledger.size(), 1u);
  // No label yet means that the question comes before the step: keeping the recovery never starts
  // one.
  EXPECT_TRUE(home.labels.empty());
  home.questionAnswer = 1;
  runTask(forgetGeneration(home));
  EXPECT_TRUE(home.ledger.empty());
  EXPECT_EQ(home.labels, std::vector<QString>{QStringLiteral("Updating saved request…")});
}

}  // namespace
}  // namespace korvel
