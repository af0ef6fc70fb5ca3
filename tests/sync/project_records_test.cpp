/*
 * Checks what is derived from a project held as JSON: its revision hashes, its network snapshot,
 * whether it has work under way, and which asset paths it uses. The snapshot builds on the
 * revision: networkSnapshot compares the hash of the current content with the one stored on
 * receipt, so keys that the revision leaves out can be added without making a copy look edited.
 * The asset tests share one project text, and the repair test uses the list from projectAssets as
 * the keys of its path map. Malformed projects are expected to throw FormatException, except in
 * projectHasCalloutIds, which finds no ids in them.
 */
#include "sync/project_records.h"

#include "base/canonical_json.h"
#include "base/format_exception.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace korvel {
namespace {

Json parse(const char* text) { return Json::parse(text); }

// Gives a string as long as a SHA-256 in hex. Callers pass letters from a to f, so it looks like a
// revision without anything being hashed.
std::string hexOf(char c) { return std::string(64, c); }

TEST(ProjectRevision, GoldenVectors) {
  std::ifstream in(std::filesystem::path(KORVEL_TEST_SOURCE_DIR) / "sync" / "project_revision_vectors.json");
  std::stringstream buffer;
  buffer << in.rdbuf();
  const auto table = parseJson(buffer.str());
  ASSERT_TRUE(table.has_value());
  // Without this check an empty list would skip the loop and let the test pass with nothing
  // compared.
  ASSERT_FALSE(arr(field(*table, "vectors")).empty());
  for (const Json& row : arr(field(*table, "vectors"))) {
    SCOPED_TRACE(text(row, "name"));
    const Json project = Json::parse(text(row, "input"));
    // Checks the row against itself first, so that a mismatch below points at the canonical text
    // made from the project and not at a wrong hash in the table.
    EXPECT_EQ(sha256Hex(text(row, "canonical")), text(row, "sha256"));
    const std::string revision =
        text(row, "function") == "projectRevision" ? projectRevision(project) : projectContentRevision(project);
    EXPECT_EQ(revision, text(row, "sha256"));
  }
}

TEST(ProjectRevision, WhatChangesTheRevision) {
  const Json base = parse(R"({"id":"p","name":"A","n":2,"slides":[{"id":"s1","x":1},{"id":"s2"}]})");
  struct Case {
    const char* name;
    const char* project;
    bool same;
  };
  // The keys id, updated, phone_owned and those like _network_origin are left out at the top level
  // only; updated or _network_origin inside a slide counts. Object key order is ignored and list
  // order is not, and 2 and 2.0 give different revisions.
  const Case cases[] = {
      {"other id, updated, phone_owned",
       R"({"id":"q","updated":9.5,"phone_owned":true,"name":"A","n":2,"slides":[{"id":"s1","x":1},{"id":"s2"}]})", true},
      {"top-level annotations", R"({"id":"p","_network_origin":"o","_network_conflict":true,"name":"A","n":2,"slides":[{"id":"s1","x":1},{"id":"s2"}]})", true},
      {"key order at every depth", R"({"slides":[{"x":1,"id":"s1"},{"id":"s2"}],"n":2,"name":"A","id":"p"})", true},
      {"annotation inside a slide", R"({"id":"p","name":"A","n":2,"slides":[{"id":"s1","x":1,"_network_origin":"o"},{"id":"s2"}]})", false},
      {"list order", R"({"id":"p","name":"A","n":2,"slides":[{"id":"s2"},{"id":"s1","x":1}]})", false},
      {"2.0 instead of 2", R"({"id":"p","name":"A","n":2.0,"slides":[{"id":"s1","x":1},{"id":"s2"}]})", false},
      {"a key named like an excluded one, nested", R"({"id":"p","name":"A","n":2,"slides":[{"id":"s1","x":1,"updated":1},{"id":"s2"}]})", false},
  };
  const std::string revision = projectRevision(base);
  EXPECT_TRUE(isLowerHex(Json(revision), 64));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(projectRevision(parse(c.project)) == revision, c.same);
  }
  EXPECT_THROW(projectRevision(Json::array()), FormatException);
}

TEST(ProjectRevision, ContentRevisionTreatsAbsentAndEmptyAlike) {
  const std::string plain = projectContentRevision(parse(R"({"id":"p","name":"A","slides":[{"id":"s1"}]})"));
  struct Case {
    const char* name;
    const char* project;
    bool same;
  };
  // Apart from the ledger, which is ignored even when filled, these fields count as absent when
  // they are empty, so a copy that writes them out agrees with one that omits them. references is
  // not treated that way: an empty list gives another revision than no list.
  const Case cases[] = {
      {"task-completion ledger", R"({"id":"p","name":"A","task_completion":{"work_ids":["w"]},"slides":[{"id":"s1"}]})", true},
      {"empty scene details", R"({"id":"p","name":"A","scene_constraints":"","slides":[{"id":"s1"}]})", true},
      {"null scene details", R"({"id":"p","name":"A","scene_constraints":null,"slides":[{"id":"s1"}]})", true},
      {"null reference views", R"({"id":"p","name":"A","reference_views":null,"slides":[{"id":"s1"}]})", true},
      {"empty reference lists", R"({"id":"p","name":"A","reference_views":[],"reference_candidates":[],"slides":[{"id":"s1"}]})", true},
      {"empty slide history", R"({"id":"p","name":"A","slides":[{"id":"s1","history":[]}]})", true},
      {"empty references", R"({"id":"p","name":"A","references":[],"slides":[{"id":"s1"}]})", false},
      {"scene details set", R"({"id":"p","name":"A","scene_constraints":"dusk","slides":[{"id":"s1"}]})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(projectContentRevision(parse(c.project)) == plain, c.same);
  }
  // The plain revision sees the ledger; the content revision must not have changed its argument.
  const Json withLedger = parse(R"({"id":"p","task_completion":{}})");
  EXPECT_NE(projectRevision(withLedger), projectRevision(parse(R"({"id":"p"})")));
  projectContentRevision(withLedger);
  EXPECT_TRUE(withLedger.contains("task_completion"));
}

TEST(NetworkSnapshot, CreatedHereReceivedAndEditedAfterReceipt) {
  const Json created = parse(R"({"id":"p1","name":"A","slides":[]})");
  const Json mine = networkSnapshot(created, "dev", "Phone");
  // Without network keys the origin is the device id joined to the project id, dev:p1, and the
  // revision comes from the content. The whole text is compared, so an added or missing key fails
  // too.
  EXPECT_EQ(writeJson(mine), writeJson(Json{{"network_snapshot_guard_version", 1},
                                            {"origin", "dev:p1"},
                                            {"revision", projectRevision(created)},
                                            {"source_name", "Phone"},
                                            {"base_revision", nullptr},
                                            {"sync_version", 3},
                                            {"execution", nullptr},
                                            {"ancestors", Json::array()}}));

  Json received = created;
  received["_network_origin"] = "mac:p9";
  received["_network_revision"] = hexOf('b');
  received["_network_source"] = "Mac";
  // The hash of created also fits received, because projectRevision leaves out the _network_ keys
  // added here. The match marks the copy as unchanged since receipt, so the snapshot keeps the
  // stored revision and source name.
  received["_network_received_hash"] = projectRevision(created);
  received["_network_ancestors"] = Json::array({hexOf('a')});
  const Json unchanged = networkSnapshot(received, "dev", "Phone");
  EXPECT_EQ(unchanged["origin"], "mac:p9");
  EXPECT_EQ(unchanged["revision"], hexOf('b'));
  EXPECT_EQ(unchanged["source_name"], "Mac");
  EXPECT_EQ(unchanged["base_revision"], hexOf('b'));
  EXPECT_EQ(unchanged["ancestors"], Json::array({hexOf('a'), hexOf('b')}));

  // The new name breaks the match with the received hash: revision now comes from the content and
  // source_name from this device, while base_revision still names the revision that was received.
  received["name"] = "B";
  const Json edited = networkSnapshot(received, "dev", "Phone");
  EXPECT_EQ(edited["revision"], projectRevision(received));
  EXPECT_EQ(edited["source_name"], "Phone");
  EXPECT_EQ(edited["base_revision"], hexOf('b'));

  // A received hash without an origin does not make the copy count as received.
  Json noOrigin = created;
  noOrigin["_network_revision"] = hexOf('c');
  noOrigin["_network_received_hash"] = projectRevision(created);
  EXPECT_EQ(networkSnapshot(noOrigin, "dev", "Phone")["revision"], projectRevision(created));
}

TEST(NetworkSnapshot, ExecutionFollowsBusyWork) {
  // The stored binding to mac shows up only while work is running; a busy project without a
  // binding names this device as its executor.
  Json project = parse(R"({"id":"p","slides":[{"id":"s","status":"complete"}],"_network_execution":{"id":"mac","name":"Mac"}})");
  EXPECT_TRUE(networkSnapshot(project, "dev", "Phone")["execution"].is_null()) << "idle: no executor even when bound";
  project["slides"][0]["status"] = "running";
  EXPECT_EQ(networkSnapshot(project, "dev", "Phone")["execution"], parse(R"({"id":"mac","name":"Mac"})"));
  project.erase("_network_execution");
  EXPECT_EQ(networkSnapshot(project, "dev", "Phone")["execution"], parse(R"({"id":"dev","name":"Phone"})"));
}

TEST(NetworkSnapshot, AncestorsKeepTheLastSixtyFour) {
  Json project = parse(R"({"id":"p"})");
  Json ancestors = Json::array();
  for (int i = 0; i < 70; ++i) ancestors.push_back(sha256Hex(std::to_string(i)));
  project["_network_ancestors"] = ancestors;
  project["_network_revision"] = hexOf('f');
  const Json listed = networkSnapshot(project, "dev", "Phone")["ancestors"];
  ASSERT_EQ(listed.size(), 64u);
  // 70 ancestors and the current revision make 71 entries. Keeping the last 64 drops the first 7,
  // so the list starts at ancestors[7] and ends with the current revision.
  EXPECT_EQ(listed[0], ancestors[7]);
  EXPECT_EQ(listed[62], ancestors[69]);
  EXPECT_EQ(listed[63], hexOf('f'));

  project["_network_revision"] = ancestors[68];
  project["_network_ancestors"].push_back(ancestors[5]);  // a repeat keeps its first place
  const Json again = networkSnapshot(project, "dev", "Phone")["ancestors"];
  ASSERT_EQ(again.size(), 64u);
  // Both additions are repeats, so 70 distinct entries remain and the first 6 are dropped. The
  // current revision is ancestors[68] and keeps its old place, which leaves ancestors[69] last.
  EXPECT_EQ(again[0], ancestors[6]);
  EXPECT_EQ(again[63], ancestors[69]);

  project["_network_ancestors"] = "not a list";
  EXPECT_THROW(networkSnapshot(project, "dev", "Phone"), FormatException);
}

TEST(ProjectExecutionBusy, QueuedOrRunningWork) {
  struct Case {
    const char* name;
    const char* project;
    bool busy;
  };
  // A queued overlay_plan does not count as busy here, although deletionBusy does count it.
  const Case cases[] = {
      {"idle", R"({"slides":[{"status":"complete"}],"caption_status":"complete"})", false},
      {"only the Text & Arrows plan", R"({"overlay_plan":{"status":"queued"}})", false},
      {"a running slide", R"({"slides":[{"status":"complete"},{"status":"running"}]})", true},
      {"queued expansion", R"({"expansion":{"status":"queued"}})", true},
      {"running quality review", R"({"quality_review":{"status":"running"}})", true},
      {"queued captions", R"({"caption_status":"queued"})", true},
      {"failed analysis", R"({"reference_analysis":{"status":"failed"}})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(projectExecutionBusy(parse(c.project)), c.busy);
  }
  EXPECT_THROW(projectExecutionBusy(parse(R"({"slides":[1]})")), FormatException);
}

// shared.png is both a reference and the photo of s1, to show that a path is listed once. The
// overlay of s1 was made from old.png and not from its current photo, while the overlay of s2
// matches p2.png. The history of s1 mixes a plain path with an object.
const char* kAssetProject = R"({
  "references": ["r1.png", "shared.png"],
  "reference_views": [{"path": "v1.png"}],
  "reference_candidates": [{"path": "c1.png"}],
  "slides": [
    {"id": "s1", "asset": "shared.png", "scene_plate": "plate.png",
     "overlay": {"source_asset": "old.png", "rendered_asset": "r-old.png", "layers": []},
     "history": ["h1.png", {"asset": "h2.png", "prompt": "x"}]},
    {"id": "s2", "asset": "p2.png", "overlay_draft": {"source_asset": "p2.png", "layers": []},
     "overlay": {"source_asset": "p2.png", "rendered_asset": "r2.png"}}
  ]})";

TEST(ProjectAssets, FirstUseOrderAndPhotosFirst) {
  const Json project = Json::parse(kAssetProject);
  // References, views and candidates come first, then the slides in turn, where the overlay's
  // paths precede the scene plate and the history. The prioritized list below holds the same 11
  // paths, with the current photos and the render that matches one moved to the front and the rest
  // in their former order.
  EXPECT_EQ(projectAssets(project), (std::vector<std::string>{"r1.png", "shared.png", "v1.png", "c1.png", "old.png",
                                                              "r-old.png", "plate.png", "h1.png", "h2.png", "p2.png",
                                                              "r2.png"}));
  // r-old.png was rendered from another photo than the slide's current one, so it is not brought forward.
  EXPECT_EQ(prioritizedProjectAssets(project),
            (std::vector<std::string>{"shared.png", "p2.png", "r2.png", "r1.png", "v1.png", "c1.png", "old.png",
                                      "r-old.png", "plate.png", "h1.png", "h2.png"}));
  for (const char* bad : {R"({"references":[1]})", R"({"reference_views":[{"url":"x"}]})",
                          R"({"slides":[{"history":[{"asset":3}]}]})", R"({"slides":["s"]})"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(projectAssets(parse(bad)), FormatException);
  }
}

TEST(ProjectAssets, CalloutIds) {
  struct Case {
    const char* project;
    bool has;
  };
  // A callout_id counts only if it has a value and sits in a list of layers. Entries of the wrong
  // kind are passed over, so the number 1 in slides does not hide the id after it, whereas
  // projectAssets throws on a slide that is not a map.
  const Case cases[] = {
      {R"({"slides":[{"overlay":{"layers":[{"callout_id":null}]}},{"overlay_draft":{"layers":[{}]}}]})", false},
      {R"({"slides":[{"overlay":{"layers":{"callout_id":"abcdefgh"}}}]})", false},
      {R"({"slides":"x"})", false},
      {R"({"slides":[1,{"overlay_draft":{"layers":[{"callout_id":"abcdefgh"}]}}]})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.project);
    EXPECT_EQ(projectHasCalloutIds(parse(c.project)), c.has);
  }
}

TEST(ProjectAssets, RepairRewritesPathsFromTheSource) {
  const Json source = Json::parse(kAssetProject);
  Json target = source;
  target["slides"].push_back(parse(R"({"id":"s3","asset":"mine.png"})"));
  target["batch_review"] = parse(R"([["k","x"]])");
  Json sourceWithReview = source;
  sourceWithReview["batch_review"] = parse(R"([["k","shared.png"]])");
  AssetPathMap paths;
  for (const std::string& path : projectAssets(source)) paths[path] = "local/" + path;
  paths.erase("h2.png");

  // Values are rebuilt from the source and then mapped: the target's batch_review holds x, which
  // the map lacks, and still ends up as local/shared.png.
  repairProjectAssetPaths(target, sourceWithReview, paths);
  EXPECT_EQ(target["references"], parse(R"(["local/r1.png","local/shared.png"])"));
  EXPECT_EQ(target["reference_views"][0]["path"], "local/v1.png");
  EXPECT_EQ(target["slides"][0]["overlay"]["rendered_asset"], "local/r-old.png");
  EXPECT_EQ(target["slides"][0]["history"], parse(R"(["local/h1.png",{"asset":null,"prompt":"x"}])"))
      << "a path missing from the map becomes null";
  EXPECT_EQ(target["slides"][1]["overlay_draft"]["source_asset"], "local/p2.png");
  // mine.png is not in the map either, so handling s3 like the other slides would have set its
  // asset to null.
  EXPECT_EQ(target["slides"][2]["asset"], "mine.png") << "a slide the source lacks stays as it is";
  EXPECT_EQ(target["batch_review"], parse(R"([["k","local/shared.png"]])"));
}

}  // namespace
}  // namespace korvel
