/*
 * Builds small projects in memory, turns them into field checkpoints and checks how three
 * checkpoints merge. Data runs from a project and its asset digests through fieldCheckpoint to
 * mergeSyncFields, which gives an array of merged groups or null, and then to applySyncFields,
 * which writes those groups into a project. The checkpoint and merge tests start from project(),
 * whose drafts are valid, and then edit it, so that helper must keep giving a project that can
 * merge. The photo work tests use photoProject instead, to compare how far two copies of a project
 * have come.
 */
#include "sync/field_checkpoint.h"

#include "base/canonical_json.h"
#include "base/json_values.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

Json callout(const std::string& id, int rotation = 0) {
  return Json{{"callout_id", id}, {"text", "Soft"}, {"x", 0.5}, {"y", 0.5}, {"width", 0.25}, {"size", 0.05},
              {"rotation", rotation}};
}

std::string digestOf(const std::string& path) { return sha256Hex("content of " + path); }

// A complete slide with a saved overlay (revision 2) and a draft made on the same photo from it.
Json slide(const std::string& id, const std::string& folder = "a/") {
  // The draft's source_asset must equal the slide's photo, and its base_revision must equal the
  // overlay's revision, 2 here; DraftsThatCannotTakePart breaks these one at a time. For s1 the
  // callout id comes out as callout-s11.
  const std::string asset = folder + id + ".png";
  return Json{{"id", id},
              {"status", "complete"},
              {"asset", asset},
              {"title", "Title " + id},
              {"prompt", "Prompt " + id},
              {"approved", true},
              {"overlay", Json{{"revision", 2}, {"source_asset", asset}, {"rendered_asset", folder + id + "-r.png"},
                               {"layers", Json::array({Json{{"callout_id", "callout-" + id + "1"}}})}}},
              {"overlay_draft", Json{{"version", 1}, {"revision", 3}, {"base_revision", 2}, {"source_asset", asset},
                                     {"request_id", "r1"},
                                     {"layers", Json::array({callout("callout-" + id + "1", 1)})}}}};
}

Json project(const std::string& folder = "a/") {
  return Json{{"id", "p1"},
              {"name", "Trip"},
              {"style", "clean"},
              {"allow_hands", false},
              {"caption", "Hello"},
              {"references", Json::array({folder + "ref.png"})},
              {"slides", Json::array({slide("s1", folder), slide("s2", folder), slide("s3", folder)})}};
}

// Digests keyed by this copy's paths, naming content that does not depend on where it is stored.
AssetPathMap digests(const Json& p, const std::string& folder = "a/") {
  AssetPathMap map;
  // Cutting off the folder lets a/s1.png and elsewhere/b/s1.png share the digest of "content of
  // s1.png". The folder must be the one the project was built with: substr cuts by length without
  // comparing, and throws if a path is shorter than the folder.
  for (const std::string& path : projectAssets(p)) map[path] = digestOf(path.substr(folder.size()));
  return map;
}

// Takes the digests with the default folder, so it fits only projects whose asset paths start with
// a/.
Json checkpoint(const Json& p, const std::string& revision = "base") { return fieldCheckpoint(p, revision, digests(p)); }

TEST(FieldCheckpoint, GroupsAndSlideIds) {
  const Json cp = checkpoint(project());
  EXPECT_EQ(cp["schema"], 4);
  EXPECT_EQ(cp["drafts_valid"], true);
  EXPECT_EQ(cp["slide_ids"], Json::array({"s1", "s2", "s3"}));
  EXPECT_EQ(cp["revision"], "base");
  // Five project-level groups come first, then a metadata and a draft group for each slide in
  // order: 5 + 2 * 3 = 11. Index 5 is therefore the metadata of s1 and index 6 its draft, which
  // later tests rely on.
  ASSERT_EQ(cp["groups"].size(), 11u);
  EXPECT_EQ(cp["groups"][0], Json({{"name", "Trip"}}));
  EXPECT_EQ(cp["groups"][1], Json::object()) << "absent keys stay absent";
  EXPECT_EQ(cp["groups"][4], Json({{"caption", "Hello"}}));
  EXPECT_EQ(cp["groups"][5]["kind"], "metadata");
  EXPECT_EQ(cp["groups"][5]["values"], Json({{"title", "Title s1"}, {"prompt", "Prompt s1"}, {"approved", true}}));
  EXPECT_EQ(cp["groups"][6]["kind"], "draft");
  EXPECT_EQ(cp["groups"][6]["values"]["overlay_draft"]["source_asset"], "sha256:" + digestOf("s1.png"));

  struct Case {
    const char* name;
    void (*change)(Json&);
  };
  // Slide groups are tied to slides by id, so one missing, empty or repeated id leaves slide_ids
  // null and only the five project groups.
  const Case unusable[] = {
      {"a slide without id", [](Json& p) { p["slides"][1].erase("id"); }},
      {"an empty id", [](Json& p) { p["slides"][1]["id"] = ""; }},
      {"a repeated id", [](Json& p) { p["slides"][2]["id"] = "s1"; }},
  };
  for (const auto& c : unusable) {
    SCOPED_TRACE(c.name);
    Json p = project();
    c.change(p);
    const Json bad = checkpoint(p);
    EXPECT_TRUE(bad["slide_ids"].is_null());
    EXPECT_EQ(bad["groups"].size(), 5u);
  }
  Json plain = project();
  // With no callout ids in overlays or drafts the checkpoint is schema 3 instead of 4. The comma
  // keeps both edits inside the loop, so both run for each slide.
  for (Json& s : plain["slides"]) s.erase("overlay_draft"), s["overlay"]["layers"] = Json::array();
  const Json noIds = checkpoint(plain);
  EXPECT_EQ(noIds["schema"], 3);
  EXPECT_EQ(noIds["groups"][6]["values"], Json::object());
}

TEST(FieldCheckpoint, SameContentUnderOtherPathsAgrees) {
  const Json here = project("a/"), there = project("elsewhere/b/");
  const Json a = fieldCheckpoint(here, "x", digests(here, "a/"));
  const Json b = fieldCheckpoint(there, "x", digests(there, "elsewhere/b/"));
  EXPECT_EQ(a["rest"], b["rest"]);
  EXPECT_TRUE(korvelValuesEqual(a["groups"], b["groups"]));

  // The value in rest ignores bookkeeping that may differ between copies: project id, updated,
  // task_completion and the network origin leave it alone, while the status of a slide changes it.
  Json annotated = here;
  annotated["id"] = "other";
  annotated["updated"] = 99.5;
  annotated["task_completion"] = Json{{"work_ids", Json::array({"w1", "w2"})}};
  annotated["_network_origin"] = "mac:p1";
  EXPECT_EQ(fieldCheckpoint(annotated, "x", digests(annotated))["rest"], a["rest"]);
  annotated["slides"][0]["status"] = "failed";
  EXPECT_NE(fieldCheckpoint(annotated, "x", digests(annotated))["rest"], a["rest"]);
}

TEST(FieldCheckpoint, DraftsThatCannotTakePart) {
  struct Case {
    const char* name;
    void (*change)(Json&);
  };
  const Case cases[] = {
      {"draft on another photo", [](Json& p) { p["slides"][0]["overlay_draft"]["source_asset"] = "a/other.png"; }},
      {"slide not complete", [](Json& p) { p["slides"][1]["status"] = "draft"; }},
      {"draft from another overlay revision", [](Json& p) { p["slides"][2]["overlay"]["revision"] = 5; }},
      {"null draft", [](Json& p) { p["slides"][0]["overlay_draft"] = nullptr; }},
      {"invalid draft", [](Json& p) { p["slides"][0]["overlay_draft"]["version"] = 2; }},
      {"a callout the parser refuses", [](Json& p) { p["slides"][0]["overlay_draft"]["layers"][0]["x"] = 3; }},
      {"Text & Arrows plan running", [](Json& p) { p["overlay_plan"] = Json{{"status", "running"}}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json p = project();
    c.change(p);
    const Json cp = checkpoint(p);
    EXPECT_EQ(cp["drafts_valid"], false);
    // A checkpoint merged with itself has no conflicting edits, and its revision is the one asked
    // for, so null here comes from the unusable draft. One such draft blocks the merge of the
    // whole project.
    EXPECT_TRUE(mergeSyncFields(cp, cp, cp, "base").is_null());
  }
  Json noOverlay = project();
  noOverlay["slides"][0].erase("overlay");
  noOverlay["slides"][0]["overlay_draft"]["base_revision"] = 0;
  EXPECT_EQ(checkpoint(noOverlay)["drafts_valid"], true) << "a slide without overlay counts as revision 0";
}

TEST(MergeSyncFields, ThreeWayMerge) {
  // The checkpoint is filed under the revision "base", which the fourth argument of
  // mergeSyncFields has to name. The revisions "l" and "n" of the two sides differ from it without
  // hindering the merge.
  const Json base = checkpoint(project(), "base");
  struct Case {
    const char* name;
    void (*local)(Json&);
    void (*incoming)(Json&);
    bool merges;
  };
  // Edits merge when they are equal or fall in separate units. Title is a unit of its own, while
  // prompt and approved form one: title against prompt and approved merges, prompt against
  // approved does not. In the callout case one side adds a layer and the other changes the draft's
  // request_id, and that pair is refused. A changed slide status or an added slide blocks the
  // merge even though the other side changed nothing.
  const Case cases[] = {
      {"name here, style there", [](Json& p) { p["name"] = "Local"; }, [](Json& p) { p["style"] = "bold"; }, true},
      {"name changed differently", [](Json& p) { p["name"] = "Local"; }, [](Json& p) { p["name"] = "Remote"; }, false},
      {"name changed alike", [](Json& p) { p["name"] = "Same"; }, [](Json& p) { p["name"] = "Same"; }, true},
      {"title here, prompt and approval there", [](Json& p) { p["slides"][0]["title"] = "New"; },
       [](Json& p) { p["slides"][0]["prompt"] = "Other", p["slides"][0]["approved"] = false; }, true},
      {"prompt here, approval there", [](Json& p) { p["slides"][0]["prompt"] = "New"; },
       [](Json& p) { p["slides"][0]["approved"] = false; }, false},
      {"different callouts of one draft",
       [](Json& p) { p["slides"][1]["overlay_draft"]["layers"].push_back(callout("callout-extra")); },
       [](Json& p) { p["slides"][1]["overlay_draft"]["request_id"] = "r2"; }, false},
      {"something outside the groups", [](Json& p) { p["slides"][0]["status"] = "failed"; }, [](Json&) {}, false},
      {"a slide added", [](Json& p) { p["slides"].push_back(slide("s4")); }, [](Json&) {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json local = project(), incoming = project();
    c.local(local);
    c.incoming(incoming);
    const Json merged = mergeSyncFields(base, checkpoint(local, "l"), checkpoint(incoming, "n"), "base");
    EXPECT_EQ(merged.is_array(), c.merges);
  }

  Json local = project(), incoming = project();
  local["name"] = "Local";
  local["slides"][0]["title"] = "New";
  incoming["style"] = "bold";
  incoming["slides"][0]["prompt"] = "Other";
  const Json merged = mergeSyncFields(base, checkpoint(local, "l"), checkpoint(incoming, "n"), "base");
  ASSERT_TRUE(merged.is_array());
  applySyncFields(incoming, merged);
  EXPECT_EQ(incoming["name"], "Local");
  EXPECT_EQ(incoming["style"], "bold");
  EXPECT_EQ(incoming["slides"][0]["title"], "New");
  EXPECT_EQ(incoming["slides"][0]["prompt"], "Other");
  // The merged draft names its photo by digest, so applying it has to put back the path that this
  // copy uses, or the draft would no longer match the slide's photo.
  EXPECT_EQ(incoming["slides"][0]["overlay_draft"]["source_asset"], "a/s1.png") << "the canonical path is replaced";
  Json expected = project();
  expected["name"] = "Local";
  expected["style"] = "bold";
  expected["slides"][0]["title"] = "New";
  expected["slides"][0]["prompt"] = "Other";
  EXPECT_EQ(projectRevision(incoming), projectRevision(expected));
}

TEST(MergeSyncFields, CheckpointsThatDoNotFit) {
  const Json base = checkpoint(project(), "base");
  const Json same = checkpoint(project(), "x");
  EXPECT_TRUE(mergeSyncFields(base, same, same, "other").is_null()) << "base filed under another revision";
  EXPECT_TRUE(mergeSyncFields(nullptr, same, same, "base").is_null());

  Json noIds = project();
  for (Json& s : noIds["slides"]) s["overlay"]["layers"] = Json::array(), s["overlay_draft"]["layers"] = Json::array();
  const Json schema3 = checkpoint(noIds, "base");
  ASSERT_EQ(schema3["schema"], 3);
  // Only the schema number is altered and the sides equal the base in content, so the two results
  // below depend on the schemas alone.
  Json base4 = schema3;
  base4["schema"] = 4;
  EXPECT_TRUE(mergeSyncFields(base4, schema3, schema3, "base").is_null()) << "a schema-4 base needs schema-4 sides";
  Json side4 = schema3;
  side4["schema"] = 4;
  EXPECT_TRUE(mergeSyncFields(schema3, side4, side4, "base").is_array()) << "a schema-3 base takes schema-4 sides";

  // Conflicting drafts merge only callout by callout, which needs a schema-4 base.
  Json local = project(), incoming = project();
  // The base below has callout-s11 at rotation 1 and callout-s1b at 0. Local turns the first to 2,
  // incoming turns the second to 3, and the merged draft must hold 2 and 3.
  local["slides"][0]["overlay_draft"]["layers"][0]["rotation"] = 2;
  local["slides"][0]["overlay_draft"]["layers"].push_back(callout("callout-s1b", 0));
  incoming["slides"][0]["overlay_draft"]["layers"].push_back(callout("callout-s1b", 3));
  Json withTwo = project();
  withTwo["slides"][0]["overlay_draft"]["layers"].push_back(callout("callout-s1b", 0));
  const Json base2 = checkpoint(withTwo, "base");
  const Json lcp = checkpoint(local, "l"), ncp = checkpoint(incoming, "n");
  const Json merged = mergeSyncFields(base2, lcp, ncp, "base");
  ASSERT_TRUE(merged.is_array());
  const Json& layers = merged[6]["values"]["overlay_draft"]["layers"];
  EXPECT_EQ(layers[0]["rotation"], 2);
  EXPECT_EQ(layers[1]["rotation"], 3);
  Json base2as3 = base2;
  // The same three checkpoints no longer merge once the base says schema 3, because the two drafts
  // then conflict as a whole.
  base2as3["schema"] = 3;
  EXPECT_TRUE(mergeSyncFields(base2as3, lcp, ncp, "base").is_null());
}

TEST(ApplySyncFields, WritesExactlyTheMergedGroups) {
  Json p = project();
  p["scene_constraints"] = "dusk";
  p["caption_status"] = "complete";
  const Json slidesBefore = p["slides"];
  const Json groups = Json::array({Json{{"name", "N"}}, Json::object(), Json{{"allow_hands", true}}, Json{{"style", "s"}},
                                   Json{{"caption", "C"}}});
  applySyncFields(p, groups);
  EXPECT_EQ(p["name"], "N");
  EXPECT_FALSE(p.contains("scene_constraints")) << "a key the merged group lacks is removed";
  EXPECT_FALSE(p.contains("caption_status"));
  EXPECT_EQ(p["caption"], "C");
  EXPECT_EQ(p["slides"], slidesBefore) << "five groups leave the slides alone";

  Json slideGroups = groups;
  // These groups sit at indexes 5 and 6 but name s2, so the slide is picked by slide_id and not by
  // position. Keys that the values lack are removed, here prompt and overlay_draft, and s1 has to
  // stay as it was.
  slideGroups.push_back(Json{{"slide_id", "s2"}, {"kind", "metadata"}, {"values", Json{{"title", "T"}}}});
  slideGroups.push_back(Json{{"slide_id", "s2"}, {"kind", "draft"}, {"values", Json::object()}});
  applySyncFields(p, slideGroups);
  EXPECT_EQ(p["slides"][1]["title"], "T");
  EXPECT_FALSE(p["slides"][1].contains("prompt"));
  EXPECT_FALSE(p["slides"][1].contains("overlay_draft"));
  EXPECT_EQ(p["slides"][0], slidesBefore[0]);
}

// The two texts are the slide statuses, and asset1 gives the first slide a photo. Both copies
// share the work id w1 unless a test changes it.
Json photoProject(const char* s1, const char* s2, bool asset1 = false) {
  Json p{{"id", "p"}, {"task_completion", Json{{"work_ids", Json::array({"w1"})}}},
         {"slides", Json::array({Json{{"id", "s1"}, {"status", s1}}, Json{{"id", "s2"}, {"status", s2}, {"prompt", "x"}}})}};
  if (asset1) p["slides"][0]["asset"] = "a.png";
  return p;
}

TEST(PhotoWork, AdvancesAcceptedPhotoWork) {
  // The first argument is the earlier copy, the second the later one. A step from draft or queued
  // to running counts as an advance; the way back, a slide that already has a photo, or a changed
  // prompt does not.
  EXPECT_TRUE(advancesAcceptedPhotoWork(photoProject("draft", "complete"), photoProject("running", "complete")));
  EXPECT_TRUE(advancesAcceptedPhotoWork(photoProject("queued", "complete"), photoProject("running", "complete")));
  EXPECT_FALSE(advancesAcceptedPhotoWork(photoProject("running", "complete"), photoProject("queued", "complete")));
  EXPECT_FALSE(advancesAcceptedPhotoWork(photoProject("draft", "complete", true), photoProject("running", "complete", true)));
  EXPECT_FALSE(advancesAcceptedPhotoWork(photoProject("draft", "complete"), photoProject("draft", "complete")))
      << "nothing moved";
  Json otherPrompt = photoProject("running", "complete");
  otherPrompt["slides"][1]["prompt"] = "y";
  EXPECT_FALSE(advancesAcceptedPhotoWork(photoProject("draft", "complete"), otherPrompt));
  Json noWork = photoProject("draft", "complete");
  // Both copies get the same empty work list, so they agree with each other, yet the advance is
  // refused: it needs an accepted work id, and the same one on both sides.
  noWork["task_completion"]["work_ids"] = Json::array();
  Json noWorkRunning = photoProject("running", "complete");
  noWorkRunning["task_completion"]["work_ids"] = Json::array();
  EXPECT_FALSE(advancesAcceptedPhotoWork(noWork, noWorkRunning));
  Json otherWork = photoProject("running", "complete");
  otherWork["task_completion"]["work_ids"] = Json::array({"w2"});
  EXPECT_FALSE(advancesAcceptedPhotoWork(photoProject("draft", "complete"), otherWork));
}

TEST(PhotoWork, SupersedesPhotoProgress) {
  // Here the first argument is the copy that is ahead: its s1 is complete with a photo while the
  // other copy still has s1 running. The remaining content has to agree.
  EXPECT_TRUE(supersedesPhotoProgress(photoProject("complete", "complete", true), photoProject("running", "complete")));
  EXPECT_FALSE(supersedesPhotoProgress(photoProject("complete", "complete"), photoProject("running", "complete")))
      << "a finished slide without a photo";
  Json otherPrompt = photoProject("running", "complete");
  otherPrompt["slides"][1]["prompt"] = "y";
  EXPECT_FALSE(supersedesPhotoProgress(photoProject("complete", "complete", true), otherPrompt));
  const Json local = photoProject("complete", "complete", true);
  supersedesPhotoProgress(local, photoProject("queued", "complete"));
  EXPECT_EQ(local, photoProject("complete", "complete", true)) << "works on copies";
}

}  // namespace
}  // namespace korvel
