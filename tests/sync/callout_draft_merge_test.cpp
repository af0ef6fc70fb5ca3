/*
 * Tests the three-way merge of callout drafts and the hash behind its request ids. The helpers
 * nest callouts in a draft and the draft in a slide's group, and Fixture combines them into a
 * base, a local and an incoming side that merge cleanly. Each test edits a fresh Fixture and
 * checks either the merged group or the null that stands for a refused merge. The last test calls
 * the hash directly.
 */
#include "sync/callout_draft_merge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace korvel {
namespace {

const std::string kSource = "sha256:" + std::string(64, 'd');

// A null `updated` leaves the key out of the draft instead of storing a null.
Json draft(int revision, const char* requestId, Json layers, Json updated = nullptr) {
  Json d{{"version", 1}, {"revision", revision}, {"base_revision", 2}, {"source_asset", kSource},
         {"request_id", requestId}, {"layers", std::move(layers)}};
  if (!updated.is_null()) d["updated"] = std::move(updated);
  return d;
}

// Slide and kind are fixed, so the three sides agree on them unless a test changes one.
Json group(Json overlayDraft) {
  return Json{{"slide_id", "s1"}, {"kind", "draft"}, {"values", Json{{"overlay_draft", std::move(overlayDraft)}}}};
}

// A valid callout; the tests change its rotation.
Json callout(const char* id, int rotation, const char* text) {
  // The fractions are powers of two, which doubles hold exactly, so their bit patterns can be
  // worked out by hand.
  return Json{{"callout_id", id}, {"text", text},  {"x", 0.5},          {"y", 0.5},
              {"width", 0.25},    {"size", 0.0625}, {"rotation", rotation}};
}

// Local turns callout A from 1 to 5 and incoming changes B's text to "B2", so no callout is
// changed on both sides. Revisions and times differ on every side, which shows where a merged
// value came from.
struct Fixture {
  Json base = group(draft(3, "r-base", Json::array({callout("callout-a", 1, "A"), callout("callout-b", 2, "B")}), 10));
  Json local = group(draft(4, "r-local", Json::array({callout("callout-a", 5, "A"), callout("callout-b", 2, "B")}), 12.5));
  Json incoming = group(draft(5, "r-in", Json::array({callout("callout-a", 1, "A"), callout("callout-b", 2, "B2")}), 11));
};

TEST(CalloutDraftMerge, EachSideKeepsTheCalloutItChanged) {
  Fixture f;
  const Json merged = mergeCalloutDraft(f.base, f.local, f.incoming);
  ASSERT_TRUE(merged.is_object());
  const Json& d = merged["values"]["overlay_draft"];
  EXPECT_EQ(merged["slide_id"], "s1");
  EXPECT_EQ(d["layers"], Json::array({callout("callout-a", 5, "A"), callout("callout-b", 2, "B2")}));
  EXPECT_EQ(d["revision"], 6) << "one more than the larger side";
  // The latest of 10, 12.5 and 11; it comes from local although incoming has the higher revision.
  EXPECT_EQ(d["updated"], 12.5);
  // Worked out by hand: "merge-" and the SHA-256 of the frame, layers and revision with numbers normalised
  // (rotations as integers; 0.5, 0.25 and 0.0625 by their bit patterns).
  EXPECT_EQ(d["request_id"], "merge-56c0fcd8568e05abd4b6988b7955c2b18bd0cb1224b3eac217486a38f7d4f977");
  std::vector<std::string> keys;
  for (auto it = d.begin(); it != d.end(); ++it) keys.push_back(it.key());
  // Comparing vectors also checks the order of the keys, not just which ones are there.
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "base_revision", "source_asset", "layers", "revision",
                                            "request_id", "updated"}));

  // Another endpoint that read the same numbers as doubles stores the same request id.
  Fixture g;
  // The merge takes A from local and B from incoming, so both rotations reach the hash as doubles,
  // 5.0 and 2.0. The id must still equal the one made from 5 and 2.
  g.local["values"]["overlay_draft"]["layers"][0]["rotation"] = 5.0;
  g.incoming["values"]["overlay_draft"]["base_revision"] = 2;
  g.base["values"]["overlay_draft"]["layers"][1]["rotation"] = 2.0;
  g.local["values"]["overlay_draft"]["layers"][1]["rotation"] = 2.0;
  g.incoming["values"]["overlay_draft"]["layers"][1]["rotation"] = 2.0;
  const Json other = mergeCalloutDraft(g.base, g.local, g.incoming);
  ASSERT_TRUE(other.is_object());
  EXPECT_EQ(other["values"]["overlay_draft"]["request_id"], d["request_id"]);
  EXPECT_TRUE(isIdentityToken(d["request_id"]));
}

TEST(CalloutDraftMerge, UpdatedTimes) {
  Fixture f;
  for (Json* g : {&f.base, &f.local, &f.incoming}) (*g)["values"]["overlay_draft"].erase("updated");
  EXPECT_EQ(mergeCalloutDraft(f.base, f.local, f.incoming)["values"]["overlay_draft"]["updated"], 0);
  // Times missing on all sides gave 0, but one that is present and not a number refuses the whole
  // merge.
  f.local["values"]["overlay_draft"]["updated"] = "soon";
  EXPECT_TRUE(mergeCalloutDraft(f.base, f.local, f.incoming).is_null());
}

TEST(CalloutDraftMerge, SameChangeOnBothSidesIsNoConflict) {
  Fixture f;
  // Incoming now has A at 5 as local does, and B is back to its base text, so the identical change
  // is the only one left.
  f.incoming["values"]["overlay_draft"]["layers"] = f.local["values"]["overlay_draft"]["layers"];
  const Json merged = mergeCalloutDraft(f.base, f.local, f.incoming);
  ASSERT_TRUE(merged.is_object());
  EXPECT_EQ(merged["values"]["overlay_draft"]["layers"][0]["rotation"], 5);
}

TEST(CalloutDraftMerge, DraftsThatCannotMerge) {
  struct Case {
    const char* name;
    void (*change)(Fixture&);
  };
  // Each case spoils the mergeable Fixture in one respect, so a null result can be put down to it.
  // The largest signed 64-bit revision is refused because the merge must store one more than the
  // larger side; 2^63, held as unsigned, is already one past that range.
  static const Case cases[] = {
      {"both changed callout A", [](Fixture& f) { f.incoming["values"]["overlay_draft"]["layers"][0]["rotation"] = 9; }},
      {"a callout added", [](Fixture& f) { f.incoming["values"]["overlay_draft"]["layers"].push_back(callout("callout-c", 1, "C")); }},
      {"a callout removed", [](Fixture& f) { f.incoming["values"]["overlay_draft"]["layers"].erase(0); }},
      {"callouts reordered",
       [](Fixture& f) {
         Json& layers = f.local["values"]["overlay_draft"]["layers"];
         // The new array copies both callouts before the assignment replaces the one they are read
         // from.
         layers = Json::array({layers[1], layers[0]});
       }},
      {"an extra draft key", [](Fixture& f) { f.local["values"]["overlay_draft"]["note"] = "x"; }},
      {"a second value", [](Fixture& f) { f.local["values"]["title"] = "x"; }},
      {"a layer without id", [](Fixture& f) {
         // The id goes from all three sides, so the refusal comes from its absence and not from a
         // difference between them.
         for (Json* g : {&f.base, &f.local, &f.incoming}) (*g)["values"]["overlay_draft"]["layers"][1].erase("callout_id");
       }},
      {"a seven-character id", [](Fixture& f) {
         for (Json* g : {&f.base, &f.local, &f.incoming}) (*g)["values"]["overlay_draft"]["layers"][1]["callout_id"] = "callout";
       }},
      {"another photo", [](Fixture& f) { f.incoming["values"]["overlay_draft"]["source_asset"] = "sha256:" + std::string(64, 'e'); }},
      {"another saved overlay", [](Fixture& f) { f.local["values"]["overlay_draft"]["base_revision"] = 3; }},
      {"another slide", [](Fixture& f) { f.incoming["slide_id"] = "s2"; }},
      {"a metadata group", [](Fixture& f) { f.base["kind"] = "metadata"; }},
      {"an invalid draft", [](Fixture& f) { f.local["values"]["overlay_draft"]["revision"] = 0; }},
      {"a revision with no successor",
       [](Fixture& f) { f.incoming["values"]["overlay_draft"]["revision"] = std::numeric_limits<std::int64_t>::max(); }},
      {"a revision beyond the signed range",
       [](Fixture& f) { f.local["values"]["overlay_draft"]["revision"] = std::uint64_t(1) << 63; }},
      {"a repeated callout id", [](Fixture& f) {
         // B takes A's id on every side, so the id lists still match and only the repetition is
         // wrong.
         for (Json* g : {&f.base, &f.local, &f.incoming}) (*g)["values"]["overlay_draft"]["layers"][1]["callout_id"] = "callout-a";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Fixture for each case keeps one case's edit out of the next.
    Fixture f;
    c.change(f);
    EXPECT_TRUE(mergeCalloutDraft(f.base, f.local, f.incoming).is_null());
  }
  // Arguments that are not groups at all must give null too, not an exception.
  EXPECT_TRUE(mergeCalloutDraft(nullptr, Json::array(), "x").is_null());
}

TEST(CalloutDraftMerge, HashDependsOnValuesNotNumberKinds) {
  // Worked out by hand: 0.5 is 3fe0000000000000, 2.0 and -0.0 are integers.
  EXPECT_EQ(calloutMergeHash(Json::parse(R"({"z":-0.0,"y":0.5,"x":2.0,"version":1})")),
            "efbdb4bf8b1234f40dce00f24205437a114ff3c80759ae2983b1cd0c50ecef94");
  // 1e15 parses as a double and 1000000000000000 as an integer; the pair also shows that numbers
  // are normalised inside nested arrays and objects.
  EXPECT_EQ(calloutMergeHash(Json::parse(R"({"a":[2,{"b":1e15}]})")), calloutMergeHash(Json::parse(R"({"a":[2.0,{"b":1000000000000000}]})")));
  // These differ by about 1e-16 but are distinct doubles, so a hash over shortened decimals would
  // wrongly make them equal.
  EXPECT_NE(calloutMergeHash(Json::parse(R"({"a":0.1})")), calloutMergeHash(Json::parse(R"({"a":0.1000000000000001})")));
  // A number and a string of the same digits must hash differently, so the kind of value has to
  // count.
  EXPECT_NE(calloutMergeHash(Json::parse(R"({"a":2})")), calloutMergeHash(Json::parse(R"({"a":"2"})")));
}

}  // namespace
}  // namespace korvel
