// More photos and a fresh copy: the request ids that make a retry safe, the planning reply's
// batch, and the generate request that follows.
#include "review/project_growth.h"

#include "review/project_edits.h"

#include "review/follow_up_fake_home.h"
#include "support/async.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::FollowUpFakeHome;
using testing::runTask;

// Builds six finished slides whose ids are the prefix and a number from 1: "c" gives c1 to c6. The
// number matters outside this helper, because the fresh-copy test expects a preparation for 6
// photos, a text about "all 6 shot directions" and all six ids in the generate request.
Json sixSlides(const std::string& prefix) {
  Json slides = Json::array();
  for (int i = 1; i <= 6; ++i) slides.push_back(Json{{"id", prefix + std::to_string(i)}, {"status", "complete"}});
  return slides;
}

// The batch sits under its request id, so a test has to pass the id it expects the step to have
// used. The slides stay s1 to s6 and do not include n1 and n2, so the ids seen in a generate
// request can only have been read from the batch.
Json planned(const std::string& requestId, const std::string& status, Json slideIds = Json::array({"n1", "n2"})) {
  Json batch{{"status", status}, {"slide_ids", slideIds}};
  // Only a failed batch carries an error, and that sentence is the one the step has to show as it
  // stands.
  if (status == "failed") batch["error"] = "The planner could not read the listing.";
  return Json{{"id", "p1"}, {"slides", sixSlides("s")}, {"additional_batches", {{requestId, batch}}}};
}

class GrowthTest : public ::testing::Test {
 public:
  FollowUpFakeHome home;
  // One object serves every growProject call of a test. It carries the request id from one call to
  // the next, which is what lets a retry repeat the id.
  std::shared_ptr<GrowthRequest> growth = std::make_shared<GrowthRequest>();
  void SetUp() override {
    home.record = Json{{"id", "p1"}, {"slides", sixSlides("s")}, {"scene", "Kitchen"}, {"allow_hands", true}};
    // The spaces around the prompt are deliberate: the sent body and the remembered text are both
    // expected without them.
    home.growthAnswer = GrowthAnswer{2, QStringLiteral("  A close-up of the lid ")};
  }
  // Reading a request that was never sent throws, while a request without an id gives an empty
  // string, so the two mistakes look different in a failing test.
  std::string sentId(std::size_t i) const { return home.sent.at(i).body.value("request_id", std::string()); }
};

TEST_F(GrowthTest, MorePhotosPlanThenGenerateTheNewSlides) {
  // Replies are used up in the order of the requests: the first answers the planning, the second
  // the generation.
  home.replies = {planned("id1", "complete"), Json{{"id", "p1"}, {"name", "generated"}}};
  runTask(growProject(home, growth, false));
  EXPECT_EQ(home.error, QString());
  ASSERT_EQ(home.sent.size(), 2u);
  EXPECT_EQ(home.sent[0].path, "/projects/p1/additional-photos");
  EXPECT_EQ(home.sent[0].body, (Json{{"request_id", "id1"}, {"count", 2}, {"prompt", "A close-up of the lid"}}));
  EXPECT_EQ(home.sent[1].path, "/projects/p1/generate");
  // The second id is the first with "growth-" in front. One kept id is therefore enough to repeat
  // both requests of a step exactly.
  EXPECT_EQ(home.sent[1].body, (Json{{"request_id", "growth-id1"}, {"slide_ids", {"n1", "n2"}}}));
  EXPECT_EQ(home.remembered, (std::vector<std::pair<QString, QString>>{
                                 {QStringLiteral("extra_scenes"), QStringLiteral("A close-up of the lid")}}));
  EXPECT_EQ(home.record["name"], "generated");
  EXPECT_EQ(home.preparations.at(0), (std::pair<std::int64_t, std::string>{2, "Plan additional photos"}));
  EXPECT_EQ(home.readiness, std::vector<bool>{true});
  EXPECT_EQ(home.generationIdsCleared, 1);
  EXPECT_EQ(home.notices.back(), QStringLiteral("Generating your additional photos. You can add more after they finish."));
  EXPECT_EQ(home.growthDialogs.at(0).ideas.size(), 3u);
}

TEST_F(GrowthTest, ARetryAfterATransportFailureReusesItsIdsAndAnyChangeGetsANewOne) {
  // Planned, then the generate request is lost: both calls are sent again with the same ids.
  home.replies = {planned("id1", "complete"), QStringLiteral("Cannot reach the korvel.")};
  // The planning succeeds and only the generation is lost, yet the retry starts again at the
  // planning. That is why the next replies begin with the same planned batch.
  runTask(growProject(home, growth, false));
  EXPECT_EQ(home.error, QStringLiteral("Cannot reach the korvel."));
  home.replies = {planned("id1", "complete"), Json{{"id", "p1"}}};
  runTask(growProject(home, growth, false));
  EXPECT_EQ(home.error, QString());
  ASSERT_EQ(home.sent.size(), 4u);
  // Requests 0 and 1 belong to the first run, so 2 and 3 are the retry's planning and generation.
  EXPECT_EQ(sentId(2), "id1");
  EXPECT_EQ(sentId(3), "growth-id1");
  EXPECT_EQ(home.leasesHeld, 0);

  // The same request after a success is a new request.
  home.replies = {planned("id2", "complete"), Json{{"id", "p1"}}};
  runTask(growProject(home, growth, false));
  // The third run sends requests 4 and 5; the planning lost after it is therefore request 6.
  EXPECT_EQ(sentId(4), "id2");

  // A planning request lost in transport, then another count: a new id.
  home.replies = {QStringLiteral("Cannot reach the korvel.")};
  runTask(growProject(home, growth, false));
  EXPECT_EQ(sentId(6), "id3");
  EXPECT_EQ(home.leasesHeld, 0);
  // Request id3 is still unanswered here. Changing the count from 2 to 3 makes it another request,
  // which must not travel under the old id.
  home.growthAnswer->count = 3;
  home.replies = {QStringLiteral("Cannot reach the korvel.")};
  runTask(growProject(home, growth, false));
  EXPECT_EQ(sentId(7), "id4");
  EXPECT_EQ(home.sent[7].body["count"], 3);
}

TEST_F(GrowthTest, AFailedOrUnfinishedBatchEndsTheStepWithItsSentence) {
  home.replies = {planned("id1", "running")};
  runTask(growProject(home, growth, false));
  EXPECT_EQ(home.error, kGrowthStillPlanning);
  EXPECT_EQ(growth->id, QStringLiteral("id1"));  // still being planned: the same request may be asked again

  // The batch is keyed by id1 again because the run that found it still planning kept that id.
  home.replies = {planned("id1", "failed")};
  runTask(growProject(home, growth, false));
  EXPECT_EQ(home.error, QStringLiteral("The planner could not read the listing."));
  // A failed batch drops the id. The next run sends id2 although the dialog's answer has not
  // changed.
  EXPECT_FALSE(growth->id);
  home.replies = {QStringLiteral("Cannot reach the korvel.")};
  runTask(growProject(home, growth, false));
  EXPECT_EQ(sentId(2), "id2");
  EXPECT_EQ(home.sent.size(), 3u);  // nothing was generated
}

TEST_F(GrowthTest, AFreshCopyGeneratesEveryPhotoOfTheCopy) {
  // The copy has its own project id and slide ids. The generate path and body must follow p9 and
  // c1 to c6, not the p1 record that was open when the step began.
  home.replies = {Json{{"id", "p9"}, {"slides", sixSlides("c")}}, Json{{"id", "p9"}, {"name", "copy"}}};
  runTask(growProject(home, growth, true));
  ASSERT_EQ(home.sent.size(), 2u);
  EXPECT_EQ(home.sent[0].path, "/projects/p1/regenerate-copy");
  EXPECT_EQ(home.sent[0].body, (Json{{"request_id", "id1"}}));
  EXPECT_EQ(home.sent[1].path, "/projects/p9/generate");
  EXPECT_EQ(home.sent[1].body,
            (Json{{"request_id", "growth-id1"}, {"slide_ids", {"c1", "c2", "c3", "c4", "c5", "c6"}}}));
  EXPECT_EQ(home.record["name"], "copy");
  EXPECT_TRUE(home.remembered.empty());
  EXPECT_EQ(home.preparations.at(0), (std::pair<std::int64_t, std::string>{6, "Prepare fresh slideshow"}));
  EXPECT_TRUE(growthExplanation(home.growthDialogs.at(0)).contains(QStringLiteral("all 6 shot directions")));
  // For a fresh copy the count and prompt play no part in the fingerprint: 5 and "x" come out as 2
  // and an empty text. Left-over dialog values therefore cannot turn a retry into a new request.
  EXPECT_EQ(growthFingerprint("p1", true, 5, QStringLiteral("x")), R"(["p1",true,2,""])");
}

TEST_F(GrowthTest, AnAcknowledgementInPlaceOfTheCopyEndsTheStepAndKeepsTheSource) {
  // This reply is valid JSON but holds no project, so the open record must not be replaced by it
  // and no generation may follow.
  home.replies = {Json{{"ok", true}}};
  runTask(growProject(home, growth, true));
  EXPECT_EQ(home.error, kUnexpectedReply);
  EXPECT_EQ(home.record["id"], "p1");
  EXPECT_EQ(home.sent.size(), 1u);
}

TEST_F(GrowthTest, ACancelledOrEmptyDialogSendsAndRemembersNothing) {
  // No answer stands for a cancelled dialog; the second run confirms with a prompt of spaces only.
  // Both have to end before anything is sent or remembered.
  home.growthAnswer.reset();
  runTask(growProject(home, growth, false));
  home.growthAnswer = GrowthAnswer{2, QStringLiteral("   ")};
  runTask(growProject(home, growth, false));
  EXPECT_TRUE(home.sent.empty());
  EXPECT_TRUE(home.remembered.empty());
  // Index 1 is the dialog of the second run, since the cancelled run opened one as well.
  EXPECT_EQ(growthConfirmReason(home.growthDialogs.at(1), QStringLiteral(" ")), kGrowthPromptReason);
}

}  // namespace
}  // namespace korvel
