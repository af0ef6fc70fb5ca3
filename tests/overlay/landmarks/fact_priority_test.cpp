/*
 * These tests pin how a record gets its fact key and how preferDistinctFacts reorders a slide's
 * v3_landmarks in place. record and slide build the input, and summary flattens a slide to
 * strings, so that one comparison covers both order and rank. At most two records with different
 * facts get priority 0 and move to the front; the rest follow with 1. Facts chosen on one slide
 * count as claimed on slides taken after it, which is why several cases hold two slides.
 */
#include "overlay/landmarks/fact_priority.h"

#include "base/canonical_json.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using landmark_detail::landmarkFactKey;
using landmark_detail::preferDistinctFacts;

// A surface landmark whose caption is its fact; `contacts` false leaves its contact list empty.
Json record(const std::string& caption, bool contacts = true, const char* slot = "first") {
  Json contactList = Json::array();
  if (contacts) contactList.push_back(Json{{"tip", {0.5, 0.5}}, {"aim", {0.6, 0.6}}});
  return Json{{"brief_slot", slot}, {"contacts", contactList}, {"kind", "surface"}, {"role", "detail"},
              {"caption", caption}, {"evidence", "seen"}};
}

Json slide(Json records, bool opening = false) {
  return Json{{"is_opening_slide", opening}, {"is_final_slide", false}, {"v3_landmarks", std::move(records)}};
}

// "caption:priority" of a slide's records, in list order.
std::vector<std::string> summary(const Json& featureMap) {
  std::vector<std::string> out;
  for (const Json& r : featureMap["v3_landmarks"]) {
    out.push_back(textForm(field(r, "caption")) + ":" + textForm(field(r, "selection_priority")));
  }
  return out;
}

TEST(LandmarkFactKey, NamesTheFactByScope) {
  // The first JSON text takes the j delimiter because its evidence holds )", which would close a
  // plain raw string early. A print is keyed by its evidence and a surface by its caption, both
  // lower-cased and without punctuation. A set is keyed by its member count, and a null scope
  // reads like no scope at all.
  const struct {
    const char* json;
    const char* key;
  } cases[] = {
      {R"j({"kind":"print","caption":"12 oz","evidence":"NET WT 12 OZ (340g)"})j", "print:net wt 12 oz 340g"},
      {R"({"scope":"landmark","kind":"surface","caption":"Soft, matte!","evidence":"x"})", "surface:soft matte"},
      {R"({"scope":"visible_set","kind":"surface","caption":"Three jars","member_indices":[0,1,2]})", "set:3"},
      {R"({"scope":"panel_guide","kind":"print","caption":"Check ingredients here","evidence":"x"})",
       "panel:check ingredients here"},
      {R"({"scope":"whole_product","kind":"surface","caption":"For adults","evidence":"x"})", "listing:for adults"},
      {R"({"scope":null,"kind":"print","caption":"x","evidence":"Zinc"})", "print:zinc"},
  };
  for (const auto& c : cases) EXPECT_EQ(landmarkFactKey(Json::parse(c.json)), c.key) << c.json;
}

TEST(LandmarkFactPriority, TwoDistinctFactsComeFirstInTheirEarlierOrder) {
  Json maps{{"s0", slide(Json::array({record("A"), record("A"), record("B")}))},
            {"s1", slide(Json::array({record("C"), record("D"), record("E")}))}};
  preferDistinctFacts(maps, Json::array({"s0", "s1"}));
  // The second A repeats a chosen fact, so B passes it although B stands later in the list.
  EXPECT_EQ(summary(maps["s0"]), (std::vector<std::string>{"A:0", "B:0", "A:1"}));
  EXPECT_EQ(summary(maps["s1"]), (std::vector<std::string>{"C:0", "D:0", "E:1"}));
  // fact_key and selection_priority are appended after the record's own fields. The text compared
  // is ordered, so a new position for either would fail here.
  EXPECT_EQ(orderedJsonText(maps["s0"]["v3_landmarks"][2]),
            R"({"brief_slot":"first","contacts":[{"tip":[0.5,0.5],"aim":[0.6,0.6]}],"kind":"surface","role":"detail",)"
            R"("caption":"A","evidence":"seen","fact_key":"surface:a","selection_priority":1})");
}

TEST(LandmarkFactPriority, RankFollowsClaimsAlternatesSpreadAndContacts) {
  const struct {
    const char* name;
    Json maps;
    std::vector<std::string> expected;  // of slide "s2"
  } cases[] = {
      {"a fact claimed on the opening slide yields to unclaimed ones without contacts",
       Json{{"s1", slide(Json::array({record("A"), record("Z")}), true)},
            {"s2", slide(Json::array({record("A"), record("B", false), record("C", false)}))}},
       {"B:0", "C:0", "A:1"}},
      {"alternates rank behind briefed captions",
       Json{{"s2", slide(Json::array({record("A", true, "alternate"), record("B", false), record("C", false)}))}},
       {"B:0", "C:0", "A:1"}},
      {"the fact on fewer slides wins",
       Json{{"s3", slide(Json::array({record("A"), record("Q"), record("R"), record("S")}))},
            {"s2", slide(Json::array({record("A"), record("B"), record("C")}))}},
       {"B:0", "C:0", "A:1"}},
      {"a record with contacts wins a tie",
       Json{{"s2", slide(Json::array({record("A", false), record("B"), record("C")}))}},
       {"B:0", "C:0", "A:1"}},
      {"the opening slide's identity ranks first",
       Json{{"s2", [] {
               Json s = slide(Json::array({record("A"), record("B"), record("C", false)}), true);
               // C has no contacts and stands last, yet its role lifts it into the chosen two; A
               // takes the other place over B by standing earlier. The chosen pair still comes out
               // in list order, hence A before C.
               s["v3_landmarks"][2]["role"] = "identity";
               return s;
             }()}},
       {"A:0", "C:0", "B:1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The call rewrites its argument and the cases are const, so each works on a copy. Some cases
    // lack s1 or s3, and ids without a slide are passed over.
    Json maps = c.maps;
    preferDistinctFacts(maps, Json::array({"s1", "s2", "s3"}));
    EXPECT_EQ(summary(maps["s2"]), c.expected);
  }
}

TEST(LandmarkFactPriority, SlidesAreTakenOpeningFirstThenByFewestFacts) {
  // s1 has fewer distinct facts than s0, so it claims A first and s0 must pick B and C.
  Json maps{{"s0", slide(Json::array({record("A"), record("B"), record("C")}))},
            {"s1", slide(Json::array({record("A")}))}};
  preferDistinctFacts(maps, Json::array({"s0", "s1"}));
  // Two is an upper limit: a slide with one fact has one record at 0.
  EXPECT_EQ(summary(maps["s1"]), (std::vector<std::string>{"A:0"}));
  EXPECT_EQ(summary(maps["s0"]), (std::vector<std::string>{"B:0", "C:0", "A:1"}));
}

TEST(LandmarkFactPriority, LeavesEmptyAndMistypedSlidesAsTheyWere) {
  Json maps{{"empty", slide(Json::array())},
            {"none", Json{{"is_opening_slide", true}}},
            {"text", "slide"},
            {"list", slide(Json("x"))},
            {"mixed", slide(Json::array({3, record("A"), Json::array(), record("B"), record("C")}))},
            {"odd", slide(Json::array({Json{{"scope", 4}, {"kind", 2}, {"caption", Json::array()},
                                            {"member_indices", "x"}, {"contacts", 1}, {"brief_slot", 0}}}))}};
  const Json before = maps;
  preferDistinctFacts(maps, Json::array({"empty", "none", 5, "text", "list", "missing", "mixed", "mixed", "odd"}));
  for (const char* id : {"empty", "none", "text", "list"}) EXPECT_EQ(orderedJsonText(maps[id]), orderedJsonText(before[id]));
  // 3 and the empty list carry no fact. They stay in order with C behind the chosen pair, and
  // summary prints null for the fields they lack. The id is listed twice, and the repeat must
  // leave this order alone.
  EXPECT_EQ(summary(maps["mixed"]), (std::vector<std::string>{"A:0", "B:0", "null:null", "null:null", "C:1"}));
  // The numeric kind is written as text, while a caption that is a list counts as empty, which
  // leaves "2:".
  EXPECT_EQ(maps["odd"]["v3_landmarks"][0]["fact_key"], "2:");
  Json notAMap = Json::array({1});
  EXPECT_NO_THROW(preferDistinctFacts(notAMap, Json::array({"0"})));
  EXPECT_NO_THROW(preferDistinctFacts(maps, Json("s0")));
}

}  // namespace
}  // namespace korvel
