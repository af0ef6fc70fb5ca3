/*
 * Checks how a whole photo reply becomes a plan, with a feature map for each selected slide
 * holding its regions, at most four ranked landmarks and an optional brief, plus warnings by slide
 * id. Small builders make valid rows and landmarks that a test then spoils in one respect, while
 * other tests start from a stored reply. The common rule is that bad content only shrinks the
 * plan, and an exception is kept for a slide or brief list of the wrong shape. The final test
 * holds this rule against randomly damaged input and also checks that the input is left unchanged.
 */
#include "overlay/landmarks/landmark_normalizer.h"

#include "base/canonical_json.h"
#include "base/format_exception.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace korvel {
namespace {

using landmark_detail::matchingMeasures;

// A file that can't be opened reaches the parser as empty text, so a wrong path shows up at the
// parse and not at the open.
Json readFixture(const char* name) {
  std::ifstream in(std::filesystem::path(KORVEL_TEST_SOURCE_DIR) / "overlay" / "landmarks" / name);
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());
}

// Order matters: the first id is the opening slide, which needs a verified name, and the last is
// the final slide. Tests select a subset of these, so position is judged in the full list and not
// in the selection.
const std::vector<std::string> kAllIds{"s1", "s2", "s3", "s4", "s5"};
const std::string kTitle = "Acme Glow Serum 30 ml";

// The slides are built from kAllIds, so the project record and the id list passed beside it name
// the same slides in the same order.
Json project() {
  Json slides = Json::array();
  for (const std::string& id : kAllIds) slides.push_back(Json{{"id", id}, {"asset", id + ".jpg"}});
  return Json{{"product", {{"title", kTitle}, {"brand", "Acme"}, {"variants", Json::array({Json{{"name", "Rose"}}})}}},
              {"variant", {{"name", "Rose"}}},
              {"slides", slides}};
}

Json facts() {
  return Json::array({Json{{"id", "fact_pack"}, {"text", "Acme Glow Serum, 2-Pack"}, {"category", "identity"},
                           {"source", "product_title"}, {"scope", "listing_verify_variant"}}});
}

// Fixes the facts, title and project, so a test varies only the reply, the selected slides and the
// product names.
Json normalize(const Json& reply, const std::vector<std::string>& selected, const std::vector<std::string>& names = {}) {
  return normalizeOverlayLandmarks(reply, selected, kAllIds, names, facts(), kTitle, project());
}

TEST(LandmarkNormalizer, TheFixtureReplyGivesTheHandWrittenPlan) {
  const Json reply = readFixture("landmark_reply_fixture.json");
  // Kept to show after the call that normalizing did not alter the reply it was given.
  const Json before = reply;
  const Json plan = normalize(reply, {"s1", "s3", "s4", "s5"});
  EXPECT_EQ(orderedJsonText(plan), orderedJsonText(readFixture("landmark_plan_golden.json")));
  EXPECT_EQ(orderedJsonText(reply), orderedJsonText(before));
}

// Reply and selection are those of the fixture test; only the product names are added. With
// "Serum" among them, s3 keeps that single word as its second landmark and gets no warning.
TEST(LandmarkNormalizer, ACoverWordAloneStaysWhenItIsAProductName) {
  const Json plan = normalize(readFixture("landmark_reply_fixture.json"), {"s1", "s3", "s4", "s5"}, {"Rose", "Serum"});
  const Json& s3 = plan["feature_maps"]["s3"]["v3_landmarks"];
  // Stops the test here if the count is wrong, because the next lines index the second landmark.
  ASSERT_EQ(s3.size(), 2u);
  EXPECT_EQ(s3[1]["caption"], "Serum");
  EXPECT_EQ(s3[1]["fact_key"], "print:serum");
  EXPECT_FALSE(plan["warnings"].contains("s3"));
}

// A slide row with one body over most of the photo and the given landmarks.
Json row(const std::string& id, Json landmarks) {
  // The body covers 0.2 to 0.8 on both axes. There is no "outlines" key at all, which is accepted,
  // unlike an empty outline list.
  return Json{{"slide_id", id}, {"ink", Json::array()}, {"bodies", Json::array({Json::array({200, 200, 800, 800})})},
              {"landmarks", std::move(landmarks)}};
}

// A surface detail whose caption is its own fact, with one valid contact unless `contacts` is false.
Json detail(const std::string& caption, bool contacts = true, const char* slot = nullptr) {
  // Owner 0 is the single body that row() makes, and the box, pocket and contact coordinates all
  // lie between 200 and 800, within that body. A test that changes either builder must keep the
  // two in step.
  Json lm{{"role", "detail"}, {"kind", "surface"}, {"scope", "landmark"}, {"owner_index", 0}, {"caption", caption},
          {"evidence", "seen on the bottle"}, {"box", Json::array({400, 300, 450, 500})}, {"pocket", Json::array({250, 300})},
          {"contacts", contacts ? Json::array({Json{{"tip", {500, 400}}, {"aim", {430, 400}}}}) : Json::array()}};
  // Without a slot the key is left out, not set to null.
  if (slot) lm["brief_slot"] = slot;
  return lm;
}

// Keeps the plan's order, so comparisons with this list check the ranking as well as the
// selection.
std::vector<std::string> captions(const Json& plan, const char* id) {
  std::vector<std::string> out;
  for (const Json& r : plan["feature_maps"][id]["v3_landmarks"]) out.push_back(r["caption"].get<std::string>());
  return out;
}

// All five landmarks are details, so none can supply the cover name. Four are kept, which is the
// cap, and the warning still appears: it depends on the name and not on how many landmarks remain.
// With no briefs in the reply, the slide gets no brief either.
TEST(LandmarkNormalizer, TheOpeningSlideWithoutANameIsWarnedWhateverElseItKeeps) {
  const Json reply{{"slides", Json::array({row("s1", Json::array({detail("Alpha"), detail("Beta"), detail("Gamma"),
                                                                  detail("Delta"), detail("Epsilon")}))})}};
  const Json plan = normalize(reply, {"s1"});
  EXPECT_EQ(plan["feature_maps"]["s1"]["v3_landmarks"].size(), 4u);
  EXPECT_EQ(plan["warnings"]["s1"], "The photographed cover name could not be verified.");
  EXPECT_EQ(plan["opening_identity"], "");
  EXPECT_FALSE(plan["feature_maps"]["s1"].contains("editorial_brief"));
}

// The lowest score wins. From the scores listed below, lacking a contact costs 2 and not being in
// the brief costs 1, which puts Delta and Zeta at 7 and outside the four places. Gamma and Epsilon
// tie and stay in reply order. Alpha then passes both because it is briefed, but stays behind
// Beta, which scored better.
TEST(LandmarkNormalizer, RanksContactsFirstThenBriefedCaptions) {
  const Json reply{
      {"briefs", Json::array({Json{{"slide_id", "s2"}, {"first", "Alpha"}, {"second", "Beta"}}})},
      {"slides", Json::array({row("s2", Json::array({detail("Alpha", false, "first"), detail("Gamma", true, "alternate"),
                                                     detail("Delta", false, "alternate"), detail("Beta", true, "second"),
                                                     detail("Epsilon", true, "alternate"),
                                                     detail("Zeta", false, "alternate")}))})}};
  const Json plan = normalize(reply, {"s2"});
  // Kept by score: Beta 4, Gamma 5, Epsilon 5, Alpha 6; then the two first choices move to the front.
  EXPECT_EQ(captions(plan, "s2"), (std::vector<std::string>{"Beta", "Alpha", "Gamma", "Epsilon"}));
  EXPECT_FALSE(plan["warnings"].contains("s2"));
}

// Entries count toward the eight even when they are unusable: seven are plain numbers, Alpha is
// the fourth, and Beta, the ninth, is never read. One landmark draws the warning, whereas s3 with
// two in the product name test above has none.
TEST(LandmarkNormalizer, ReadsAtMostEightLandmarks) {
  Json landmarks = Json::array();
  for (int i = 0; i < 8; ++i) landmarks.push_back(i == 3 ? detail("Alpha") : Json(i));
  landmarks.push_back(detail("Beta"));
  const Json plan = normalize(Json{{"slides", Json::array({row("s2", landmarks)})}}, {"s2"});
  EXPECT_EQ(captions(plan, "s2"), (std::vector<std::string>{"Alpha"}));
  EXPECT_EQ(plan["warnings"]["s2"], "Too few visible landmarks could be verified on this photo.");
}

// Captions and briefs are both limited to 80 but measured differently. Captions count code points,
// so 79 letters plus the emoji fit and a leading "b" makes 81 and is dropped. Briefs count UTF-16
// units, where the emoji takes two, so the same text is 81 and refused.
TEST(LandmarkNormalizer, CaptionAndBriefLimits) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  const std::string eighty = std::string(79, 'a') + emoji;  // 80 code points, 81 UTF-16 units
  const Json reply{{"slides", Json::array({row("s2", Json::array({detail(eighty), detail("b" + eighty)}))})}};
  EXPECT_EQ(captions(normalize(reply, {"s2"}), "s2"), (std::vector<std::string>{eighty}));

  // The row has no landmarks, so the brief is tested on its own. The lambda returns the brief by
  // value, which matters because the plan it comes from is a temporary.
  const auto briefOf = [&](const std::string& first) {
    const Json r{{"briefs", Json::array({Json{{"slide_id", "s2"}, {"first", first}, {"second", "Beta"}}})},
                 {"slides", Json::array({row("s2", Json::array())})}};
    return normalize(r, {"s2"})["feature_maps"]["s2"]["editorial_brief"];
  };
  EXPECT_EQ(briefOf(std::string(80, 'a'))["first"], std::string(80, 'a'));
  // One bad choice empties the whole brief, although "Beta" is valid.
  EXPECT_TRUE(briefOf(std::string(81, 'a')).empty());
  EXPECT_TRUE(briefOf(std::string(79, 'a') + emoji).empty());
  // The two choices are compared without case or punctuation, so "beta!" equals "Beta".
  EXPECT_TRUE(briefOf("beta!").empty());  // the same words as the second
  EXPECT_TRUE(briefOf("   ").empty());
}

// Three rows with the same good landmarks differ only in their observations. Too much ink costs s2
// its regions and landmarks. An empty outline list beside one body costs s3 its landmarks, but the
// region stays. With no outline key, s5 loses nothing.
TEST(LandmarkNormalizer, UnusableObservationsKeepEmptyRegions) {
  Json inks = Json::array();
  // 25 boxes is one over the limit of 24. Each is valid and they are all alike, so the count alone
  // is at fault.
  for (int i = 0; i < 25; ++i) inks.push_back(Json::array({10, 10, 20, 20}));
  Json tooMuchInk = row("s2", Json::array({detail("Alpha"), detail("Beta")}));
  tooMuchInk["ink"] = inks;
  Json badOutlines = row("s3", Json::array({detail("Alpha"), detail("Beta")}));
  badOutlines["outlines"] = Json::array();
  Json noOutlines = row("s5", Json::array({detail("Alpha"), detail("Beta")}));
  const Json plan = normalize(Json{{"slides", Json::array({tooMuchInk, badOutlines, noOutlines})}}, {"s2", "s3", "s5"});
  EXPECT_TRUE(plan["feature_maps"]["s2"]["product_regions"].empty());
  EXPECT_TRUE(plan["feature_maps"]["s2"]["v3_landmarks"].empty());
  EXPECT_EQ(plan["feature_maps"]["s3"]["product_regions"].size(), 1u);
  EXPECT_FALSE(plan["feature_maps"]["s3"].contains("product_outlines"));
  EXPECT_TRUE(plan["feature_maps"]["s3"]["v3_landmarks"].empty());
  EXPECT_EQ(captions(plan, "s5"), (std::vector<std::string>{"Alpha", "Beta"}));
  // s5 is the last entry of kAllIds.
  EXPECT_TRUE(plan["feature_maps"]["s5"]["is_final_slide"].get<bool>());
}

// A missing "briefs" key is fine, as other tests show, but an explicit null is an error. In the
// case named "project without slides" the project record still has its slides; the empty id list
// is what triggers the exception.
TEST(LandmarkNormalizer, OnlyTheTwoFormatErrorsThrow) {
  const struct {
    const char* name;
    Json reply;
    std::vector<std::string> allIds;
    const char* message;
  } cases[] = {
      {"slides a map", Json{{"slides", Json::object()}}, kAllIds, "Invalid landmark photo list."},
      {"no slides", Json{{"briefs", Json::array()}}, kAllIds, "Invalid landmark photo list."},
      {"reply not a map", Json::array(), kAllIds, "Invalid landmark photo list."},
      {"project without slides", Json{{"slides", Json::array()}}, {}, "Invalid landmark photo list."},
      {"briefs null", Json{{"slides", Json::array()}, {"briefs", nullptr}}, kAllIds, "Invalid photo briefs."},
      {"briefs a text", Json{{"slides", Json::array()}, {"briefs", "x"}}, kAllIds, "Invalid photo briefs."},
  };
  for (const auto& c : cases) {
    try {
      normalizeOverlayLandmarks(c.reply, {"s1"}, c.allIds, {}, facts(), kTitle, project());
      // Reached only if nothing was thrown; it records the failure and lets the remaining cases
      // run.
      ADD_FAILURE() << c.name << " passed";
    } catch (const FormatException& error) {
      EXPECT_EQ(error.message(), c.message) << c.name;
    }
  }
}

// A measure is a number tied to a unit, and both must belong together in the evidence: "12 g and
// oz" does not support 12 oz. Case, plurals, "ounces" for "oz" and the order in "servings: 5" make
// no difference. A caption without a measure passes with any evidence, and "x12 oz" counts as one
// because its number is joined to a letter.
TEST(LandmarkMeasures, EveryCaptionMeasureIsWitnessed) {
  const struct {
    const char* caption;
    const char* evidence;
    bool witnessed;
  } cases[] = {
      {"16 oz", "NET WT 12 OZ", false},  {"12 oz", "NET WT 12 OZ", true},   {"12 oz", "Net wt 12 fl. oz", true},
      {"12 oz", "12 g and oz", false},   {"12 ounces", "12 OZ", true},      {"2-pack", "2 packs", true},
      {"Soft touch", "nothing", true},   {"5 servings", "servings: 5", true}, {"12.5 oz", "12.5 fl oz", false},
      {"x12 oz", "nothing", true},
  };
  for (const auto& c : cases) EXPECT_EQ(matchingMeasures(c.caption, c.evidence), c.witnessed) << c.caption << " / " << c.evidence;
}

// Changes one value somewhere in the tree: a type swap, a number out of range, a list cut or lengthened.
void mutate(Json& node, std::mt19937& random) {
  // Goes one level deeper three times out of four, so damage lands at all depths, including the
  // root itself. A value with nothing inside is always changed on the spot.
  if ((node.is_object() || node.is_array()) && !node.empty() && random() % 4 != 0) {
    auto it = node.begin();
    std::advance(it, random() % node.size());
    mutate(*it, random);
    return;
  }
  // "500" and 500.0 look like good coordinates but have the wrong type, while 1001 and -1 have the
  // right type and are just out of range.
  switch (random() % 8) {
    case 0: node = "500"; break;
    case 1: node = 1001; break;
    case 2: node = -1; break;
    case 3: node = 500.0; break;
    case 4: node = nullptr; break;
    case 5:
      if (node.is_array() && !node.empty()) node.erase(node.size() - 1);
      else node = Json::array();
      break;
    case 6:
      if (node.is_array() && !node.empty()) {
        const Json copy = node.back();
        // Twelve copies take even a list of one to 13, past limits such as the eight landmarks
        // read.
        for (int i = 0; i < 12; ++i) node.push_back(copy);
      } else {
        node = Json::object();
      }
      break;
    // Wraps the value twice in a list, so a sound value turns up one level too deep.
    default: node = Json::array({node, node}); break;
  }
}

TEST(LandmarkNormalizer, MutatedRepliesNeverCrashOrThrowAnythingElse) {
  const Json fixture = readFixture("landmark_reply_fixture.json");
  const Json baseProject = project();
  // The fixed seed, with plain remainders instead of library distributions, gives the same
  // sequence on every platform, so a reported round can be run again.
  std::mt19937 random(20260101);
  for (int round = 0; round < 400; ++round) {
    Json reply = fixture;
    Json projectRecord = baseProject;
    // One to four changes per round, each with a one in five chance of hitting the project record
    // instead of the reply. Several changes can hit the same place.
    for (unsigned n = random() % 4 + 1; n > 0; --n) mutate(random() % 5 == 0 ? projectRecord : reply, random);
    // Taken after the damage and before the call, so a difference later can only come from the
    // normalizer.
    const Json replyBefore = reply;
    const Json projectBefore = projectRecord;
    try {
      // The plan itself is not examined, since damaged input has no fixed right answer.
      normalizeOverlayLandmarks(reply, {"s1", "s3", "s4", "s5"}, kAllIds, {"Serum"}, facts(), kTitle, projectRecord);
    } catch (const FormatException& error) {
      const std::string message = error.message();
      EXPECT_TRUE(message == "Invalid landmark photo list." || message == "Invalid photo briefs.") << message;
    } catch (const std::exception& error) {
      // Any other exception fails the round but not the loop, and the reply is printed so the case
      // can be rebuilt.
      ADD_FAILURE() << "round " << round << ": " << error.what() << "\n" << orderedJsonText(reply);
    }
    // Placed after the handlers so that rounds ending in an exception are checked for changed
    // input too.
    EXPECT_EQ(orderedJsonText(reply), orderedJsonText(replyBefore));
    EXPECT_EQ(orderedJsonText(projectRecord), orderedJsonText(projectBefore));
  }
}

}  // namespace
}  // namespace korvel
