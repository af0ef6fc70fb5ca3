/*
 * Pins how a batch project's JSON turns into a phase, a detail sentence, an action label and a
 * layout choice. Small builders make the slides and wrap them in a project. Approval is a stamp of
 * slide ids and assets kept in batch_review, so approvedOf has to be applied once the slides are
 * final: changing an asset afterwards brings the review phase back, while adding text drafts does
 * not.
 */
#include "batches/batch_workflow.h"

#include "base/target_platform.h"
#include "overlay/model/photo_callout.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// The asset is a Json, so that a photo that is not ready can carry null as well as a path.
Json photo(const char* id, const char* status, Json asset) {
  return {{"id", id}, {"status", status}, {"asset", std::move(asset)}};
}
Json finished(const char* id, const char* asset) { return photo(id, "complete", asset); }

Json project(Json slides, Json extra = Json::object()) {
  Json p = {{"id", "p1"}, {"slides", std::move(slides)}};
  // The extra keys are written last and would replace id or slides if they had the same name.
  for (auto& [k, v] : extra.items()) p[k] = v;
  return p;
}

// A draft of the slide's current photo with the given layers.
Json withDraft(Json slide, Json layers) {
  slide["overlay_draft"] = {{"version", 1}, {"revision", 1}, {"request_id", "r1"}, {"source_asset", slide["asset"]},
                            {"rendered_asset", nullptr}, {"base_revision", 0}, {"layers", std::move(layers)}};
  return slide;
}
Json callout(const char* text) { return PhotoCallout(text).toJson(); }

// Stamps a copy and leaves p as it was. A stamp is added even when photos are unfinished, which
// the BatchPhotoStamp test uses to show that a stamp alone is not approval.
Json approvedOf(const Json& p) {
  Json copy = p;
  copy["batch_review"] = batchPhotoStamp(p);
  return copy;
}

TEST(BatchPhase, TheFirstRuleThatAppliesDecides) {
  const Json two = Json::array({finished("s1", "a1"), finished("s2", "a2")});
  const Json approved = approvedOf(project(two));
  Json regenerated = approved;
  // The stamp still holds "a2" for this slide, so it no longer matches and the project falls back
  // to review.
  regenerated["slides"][1]["asset"] = "a2-new";
  struct Case {
    const char* name;
    Json project;
    const char* key;
    // Null leaves the detail unchecked for that case.
    const char* detail;
  };
  // Several projects fit more than one rule, and the expected key shows which wins: a paused queue
  // comes before a failed photo, and a running photo beside a queued one gives "generating", not
  // "queued".
  const Case cases[] = {
      {"paused beats failed", project(Json::array({photo("s1", "failed", nullptr)}), {{"queue_paused", true}}), "paused",
       "Your place in the queue is saved."},
      {"paused with its reason", project(two, {{"queue_paused", true}, {"background_pause_reason", "Paused on battery."}}),
       "paused", "Paused on battery."},
      {"a failed photo", project(Json::array({finished("s1", "a1"), photo("s2", "failed", nullptr)})), "attention",
       "1 of 2 photos ready. Open the slideshow to review the problem."},
      {"a stale photo plan", project(two, {{"scenario_plan", {{"status", "stale"}}}}), "attention",
       "2 of 2 photos ready. Open the slideshow to review the problem."},
      {"failed reference analysis", project(two, {{"reference_analysis", {{"status", "failed"}}}}), "attention", nullptr},
      {"queued only", project(Json::array({finished("s1", "a1"), photo("s2", "queued", nullptr)})), "queued",
       "1 of 2 ready \u00b7 your setup is saved in the processing queue."},
      {"queued and running", project(Json::array({photo("s1", "running", nullptr), photo("s2", "queued", nullptr)})),
       "generating", "0 of 2 ready \u00b7 you can set up another slideshow."},
      {"no slides", project(Json::array()), "draft", "Open this slideshow to finish setting it up."},
      {"a complete photo without its asset", project(Json::array({finished("s1", "a1"), finished("s2", "")})), "draft",
       nullptr},
      {"not approved", project(two), "review", "Check the photos, then approve them before planning on-screen text."},
      {"regenerated after approval", regenerated, "review", nullptr},
      {"approved, no drafts", approved, "text", "Images approved. Plan your callouts when you\u2019re ready."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BatchPhase phase = batchPhase(c.project);
    EXPECT_EQ(phase.key, c.key);
    if (c.detail) EXPECT_EQ(phase.detail, c.detail);
  }
}

// Of five approved slides, 0 to 2 get a real callout, slide 3 a blank one and slide 4 layers that
// cannot be read. That makes 3 of 5, so the action is still to plan text; text review starts once
// all five have drafts.
TEST(BatchPhase, TextDraftsMoveTheProjectToTextReview) {
  Json slides = Json::array();
  for (int i = 0; i < 5; ++i) {
    const std::string id = "s" + std::to_string(i);
    const std::string asset = "a" + std::to_string(i);
    Json slide = finished(id.c_str(), asset.c_str());
    if (i < 3) slide = withDraft(slide, Json::array({callout("Crunchy")}));
    slides.push_back(slide);
  }
  slides[3] = withDraft(slides[3], Json::array({callout("   ")}));   // blank, no arrow: no draft
  slides[4] = withDraft(slides[4], Json::array({{{"text", 5}}}));    // unreadable layers: no draft
  const Json p = approvedOf(project(slides));
  EXPECT_EQ(savedTextDraftCount(p), 3);
  EXPECT_EQ(batchPhase(p).detail, "3 of 5 photos have text drafts.");
  EXPECT_EQ(batchReviewActionLabel(p), "Plan text & arrows");

  // Slides 3 and 4 are rebuilt with the same ids and assets, so the stamp copied from p still
  // matches.
  Json all = p;
  all["slides"][3] = withDraft(finished("s3", "a3"), Json::array({callout("Soft")}));
  all["slides"][4] = withDraft(finished("s4", "a4"), Json::array({callout("Warm")}));
  EXPECT_EQ(batchPhase(all).key, "text_review");
  EXPECT_EQ(batchReviewActionLabel(all), "Review text & arrows");
  // The same drafted slides without a stamp ask for image approval first.
  EXPECT_EQ(batchReviewActionLabel(project(all["slides"])), "Approve reviewed images");
}

TEST(BatchPhotoStamp, IsTheIdsAndAssetsInSlideOrder) {
  const Json p = project(Json::array({finished("s1", "a1"), photo("s2", "queued", nullptr)}));
  // The null asset of the queued photo is stamped as an empty string, so the slide keeps its place
  // in the list.
  EXPECT_EQ(batchPhotoStamp(p).dump(), R"([["s1","a1"],["s2",""]])");
  EXPECT_FALSE(batchPhotosApproved(approvedOf(p))) << "photos that are not ready are never approved";
}

TEST(BatchLayout, ThePhotoFirstLayoutFollowsTheTargetPlatform) {
  EXPECT_TRUE(usesPhotoFirstBatch()) << "the shipped macOS design on every build";
  setTargetPlatform(TargetPlatform::linux);
  EXPECT_FALSE(usesPhotoFirstBatch());
  // The target platform is shared state; it is put back so that tests running later see macOS
  // again.
  setTargetPlatform(TargetPlatform::macOS);
}

}  // namespace
}  // namespace korvel
