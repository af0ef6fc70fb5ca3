/*
 * Checks generateQuality(), which sends a project's finished photos to Gemini in batches and
 * merges the answers into one review. The fixture builds a project with real image files and a few
 * slides that must be skipped. A fake Gemini answers each batch through a handler that reads the
 * slide ids from the request. The tests then look at the bodies sent, the merged review, and the
 * error when one batch breaks the rules.
 */
#include "base/api_exception.h"
#include "base/format_exception.h"
#include "base/text_units.h"
#include "device_backend/mobile_korvel.h"

#include "device_backend/worker_fixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace korvel {
namespace {

using testing::FakeGemini;
using testing::inlineImageSize;
using testing::PendingTask;
using testing::runTask;

constexpr const char* kIncomplete = "Quality review was incomplete. Existing photos were kept.";

class QualityReviewTest : public testing::WorkerTest {
 protected:
  // `finished` complete photos s1…, plus one photo still generating and one without an asset.
  Json project(int finished, int references = 2) {
    Json slides = Json::array();
    for (int i = 1; i <= finished; ++i) {
      const std::string id = "s" + std::to_string(i);
      slides.push_back(Json{{"id", id},
                            {"title", "Photo " + std::to_string(i)},
                            {"asset", storePhoto("assets/p1/" + id + ".png", 1080, 1920)},
                            {"status", "complete"}});
      // Both extra slides sit between s2 and s3, so a review that took slides by position would
      // pick them up. With fewer than two finished photos they are left out.
      if (i == 2) {
        slides.push_back(Json{{"id", "busy"}, {"asset", storePhoto("assets/p1/busy.png", 64, 64)}, {"status", "running"}});
        slides.push_back(Json{{"id", "bare"}, {"status", "complete"}});
      }
    }
    Json refs = Json::array();
    for (int i = 1; i <= references; ++i) {
      refs.push_back(storePhoto("assets/p1/reference-" + std::to_string(i) + ".png", 2048, 1536));
    }
    // No file is stored under this path, so an attempt to load it would find nothing.
    if (references >= 2) refs.push_back("assets/p1/never-sent.png");  // a third is never read
    return Json{{"id", "p1"},
                {"slides", slides},
                {"references", refs},
                {"product", {{"title", "Sage Bottle"}}},
                {"variant", {{"name", "Sage"}}}};
  }

  // The slide ids of the request, from its context.
  static Json orderOf(const Json& body) {
    // The context is JSON written as text inside the first part, so it needs a second parse.
    const Json context = Json::parse(body["contents"][0]["parts"][0]["text"].get<std::string>());
    Json ids = Json::array();
    for (const Json& entry : context["slides_in_order"]) ids.push_back(entry["slide_id"]);
    return ids;
  }
};

TEST_F(QualityReviewTest, FifteenPhotosGoInBatchesOfSevenBesideTheSameTwoReferences) {
  // Summaries of 800 units with an emoji across the cut at 500, and in the last one across 1,200.
  const std::string pairAt500 = std::string(499, 's') + "\U0001F600" + std::string(299, 't');
  // An emoji is two UTF-16 units, so this too has 800. Cut to 500 it keeps 199 letters, the emoji
  // and 299 more. In the joined text it starts after 499 + 1 + 499 + 1 = 1,000 units, so the cut
  // at 1,200 falls between the emoji's two halves.
  const std::string pairAt1200 = std::string(199, 'u') + "\U0001F600" + std::string(599, 'u');
  gemini.answer(FakeGemini::Kind::quality, [&](const Json& body) {
    // Of the five issues only the first may survive. The others name a slide of another batch, an
    // unknown category, an explanation that is not text, and a slide that was not reviewed. They
    // are dropped one by one and do not fail the batch.
    const Json ids = orderOf(body);
    const std::string first = ids[0].get<std::string>();
    return Json{{"summary", first == "s15" ? pairAt1200 : pairAt500},
                {"issues",
                 {{{"slide_id", first}, {"category", "lighting"}, {"explanation", "Too dark."}},
                  {{"slide_id", first == "s1" ? "s8" : "s1"}, {"category", "lighting"}, {"explanation", "Other batch."}},
                  {{"slide_id", first}, {"category", "colour"}, {"explanation", "Unknown category."}},
                  {{"slide_id", first}, {"category", "packaging"}, {"explanation", 3}},
                  {{"slide_id", "busy"}, {"category", "proportion"}, {"explanation", "Not reviewed."}}}}};
  });
  const Json review = runTask(library->generateQuality(project(15)));

  ASSERT_EQ(gemini.posts(), 3);
  const std::vector<Json> bodies = gemini.bodies(FakeGemini::Kind::quality);
  const std::vector<std::size_t> batchSizes = {7, 7, 1};
  for (std::size_t b = 0; b < 3; ++b) {
    SCOPED_TRACE(b);
    const Json& body = bodies[b];
    EXPECT_EQ(body["generationConfig"]["maxOutputTokens"], 3000);
    const Json& parts = body["contents"][0]["parts"];
    // One text part, the photos of the batch and two references: 10, 10 and 4 parts.
    ASSERT_EQ(parts.size(), 1 + batchSizes[b] + 2);
    EXPECT_EQ(orderOf(body).size(), batchSizes[b]);
    // Photos go out reduced to 640 on the longer side with their shape kept: 1080 by 1920 becomes
    // 360 by 640, and a reference of 2048 by 1536 becomes 640 by 480.
    for (std::size_t i = 1; i <= batchSizes[b]; ++i) EXPECT_EQ(inlineImageSize(parts[i]), QSize(360, 640));
    // The references close every batch.
    EXPECT_EQ(inlineImageSize(parts[batchSizes[b] + 1]), QSize(640, 480));
    EXPECT_EQ(inlineImageSize(parts[batchSizes[b] + 2]), QSize(640, 480));
    const Json context = Json::parse(parts[0]["text"].get<std::string>());
    EXPECT_EQ(context["product"], "Sage Bottle");
    EXPECT_EQ(context["note"], "The next images correspond to slides_in_order, then original references.");
  }
  EXPECT_EQ(orderOf(bodies[2]), Json::array({"s15"}));

  Json ids = Json::array();
  for (int i = 1; i <= 15; ++i) ids.push_back("s" + std::to_string(i));
  EXPECT_EQ(review["checked_ids"], ids) << "photos generating or without an asset are not reviewed";
  EXPECT_EQ(review["status"], "complete");
  EXPECT_EQ(review["model"], "gemini-3.8-flash");
  const std::string joined = review["summary"].get<std::string>();
  // Each cut that would split an emoji drops it whole, leaving 499 letters instead of 500, and 199
  // at the end. The result is 1,199 units long.
  EXPECT_EQ(joined, std::string(499, 's') + " " + std::string(499, 's') + " " + std::string(199, 'u'));
  EXPECT_EQ(review["issues"], (Json{{{"slide_id", "s1"}, {"category", "lighting"}, {"explanation", "Too dark."}},
                                    {{"slide_id", "s8"}, {"category", "lighting"}, {"explanation", "Too dark."}},
                                    {{"slide_id", "s15"}, {"category", "lighting"}, {"explanation", "Too dark."}}}));
}

TEST_F(QualityReviewTest, OneReferenceGivesOneReferenceImagePerBatch) {
  runTask(library->generateQuality(project(3, 1)));
  ASSERT_EQ(gemini.posts(), 1);
  // The context, three photos and one reference; the missing second reference is not made up for.
  EXPECT_EQ(gemini.bodies(FakeGemini::Kind::quality)[0]["contents"][0]["parts"].size(), 1u + 3u + 1u);
}

// Nine photos make batches of seven and two. The first is answered properly, so the failure comes
// from the second alone, and the good half is not returned as a partial review.
TEST_F(QualityReviewTest, ABatchOutsideTheRulesFailsTheWholeReview) {
  struct Case {
    const char* name;
    Json secondBatch;
    std::string message;  // empty: not an ApiException
  };
  // A wrong type at the top level gives the incomplete message. An entry in issues that is not a
  // map ends in a FormatException instead, unlike a map with bad fields, which is just dropped.
  const std::vector<Case> cases = {
      {"issues missing", {{"summary", "Fine."}}, kIncomplete},
      {"summary not text", {{"summary", 5}, {"issues", Json::array()}}, kIncomplete},
      {"an issue that is not a map", {{"summary", "Fine."}, {"issues", {"s8 is dark"}}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = gemini.posts();
    gemini.answer(FakeGemini::Kind::quality, [&](const Json& body) {
      if (orderOf(body)[0] == "s1") return Json{{"summary", "Batch one."}, {"issues", Json::array()}};
      return c.secondBatch;
    });
    // Holds the error after the call ends, so its type can be asked for more than once.
    PendingTask<Json> review(library->generateQuality(project(9)));
    ASSERT_TRUE(review.waitDone(20000));
    ASSERT_TRUE(review.failed());
    // The posts of earlier cases are subtracted, so 2 means one post for each batch.
    EXPECT_EQ(gemini.posts() - before, 2) << "no retry";
    if (c.message.empty()) {
      EXPECT_FALSE(review.errorAs<ApiException>());
      EXPECT_TRUE(review.errorAs<FormatException>());
    } else {
      ASSERT_TRUE(review.errorAs<ApiException>());
      EXPECT_EQ(review.errorAs<ApiException>()->message(), c.message);
    }
  }
}

// A demo project gets a ready-made review with the usual fields. Its checked_ids still leave out
// the running slide and the one without an asset.
TEST_F(QualityReviewTest, ADemoReviewSendsNothing) {
  Json p = project(3);
  p["demo"] = true;
  const Json review = runTask(library->generateQuality(p));
  EXPECT_EQ(gemini.posts(), 0);
  EXPECT_EQ(review["model"], "Local demo");
  EXPECT_EQ(review["summary"], "Demo illustrations are ready for your review.");
  EXPECT_EQ(review["issues"], Json::array());
  EXPECT_EQ(review["checked_ids"], Json::array({"s1", "s2", "s3"}));
  // The time has to be stored as a floating-point number; an integer would fail here.
  EXPECT_TRUE(review["created"].is_number_float());
}

}  // namespace
}  // namespace korvel
