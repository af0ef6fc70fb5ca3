/*
 * Checks the rules that tie a feature to evidence in the photo before a contact or a printed box
 * is used for it. The functions under test compare rectangles, owners and normalized words, and
 * they give no result as soon as one link fails. Each fixture struct holds a complete example that
 * succeeds; a case copies or builds it afresh, changes a little and runs it again, so cases cannot
 * affect one another. Boxes are written as left, top, right and bottom edges, while nrect takes x,
 * y, width and height, and several fixtures state the same area in both forms.
 */
#include "overlay/planning/feature_checks.h"
#include "overlay/planning/feature_checks_internal.h"
#include "planning_fixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace korvel::planning {
namespace {

using testing::boxNear;
using testing::nrect;
using testing::rectNear;

// Builds an important region of kind print; an empty or symbol-only text is possible and is one of
// the refused cases.
Json print(Json rect, const char* text) { return Json{{"kind", "print"}, {"rect", std::move(rect)}, {"printed_text", text}}; }

// ---- Printable landmarks ----

const OwnerBoxes kLabelOwner = {{"a", {0.1, 0.3, 0.6, 0.8}}};

// The target spans 0.2 to 0.4 by 0.5 to 0.6, well inside the owner's box. No contact_patch is set,
// because a feature that already has a contact is refused.
Json printedFeature(Json captions) {
  return Json{{"id", "weight"},        {"visible", true},         {"feature_kind", "printed"},
              {"approach_mode", "beside_detail"}, {"owner_id", "a"},  {"target", nrect(0.2, 0.5, 0.2, 0.1)},
              {"captions", std::move(captions)}};
}

// Caption and print are compared by their letterDigitKey: "Net Wt. 12 OZ" and "NET WT 12 oz" both
// become "net wt 12 oz". Exactly one caption may match, and the result is the print's box in
// edges.
TEST(PrintableLandmark, OnePrintWhoseTextACaptionRepeats) {
  const Json feature = printedFeature(Json::array({"Net Wt. 12 OZ", "Great taste"}));
  const Json matching = print(nrect(0.2, 0.5, 0.2, 0.1), "NET WT 12 oz");
  const std::optional<Box> box = printableLandmark(feature, Json::array({matching}), kLabelOwner);
  ASSERT_TRUE(box);
  EXPECT_TRUE(boxNear(*box, {0.2, 0.5, 0.4, 0.6}));

  struct Case {
    const char* name;
    std::function<void(Json&, Json&)> change;  // feature, regions
  };
  // The second print in the first row shares 0.195 of its 0.2 width with the target. It blocks the
  // result even though its text matches no caption, so prints are counted by place and not by
  // wording.
  const Case refused[] = {
      {"two prints at 0.8 or more", [&](Json&, Json& r) { r.push_back(print(nrect(0.205, 0.5, 0.2, 0.1), "Other")); }},
      {"the print partly outside the owner",
       [&](Json& f, Json& r) {
         // The target ends exactly on the owner's edge at 0.6, but the print reaches 0.61. They
         // share 0.14 of a joint width of 0.16, or 0.875, so the overlap is high enough and the
         // owner's edge decides.
         f["target"] = nrect(0.45, 0.5, 0.15, 0.1);
         r = Json::array({print(nrect(0.46, 0.5, 0.15, 0.1), "NET WT 12 oz")});
       }},
      {"the target partly outside the owner", [&](Json& f, Json&) { f["target"] = nrect(0.05, 0.5, 0.2, 0.1); }},
      {"two captions with the print's key",
       [&](Json& f, Json&) { f["captions"] = Json::array({"Net Wt. 12 OZ", "net wt 12 oz!"}); }},
      {"no caption repeats the print", [&](Json& f, Json&) { f["captions"] = Json::array({"12 ounces"}); }},
      {"a print without text", [&](Json&, Json& r) { r[0]["printed_text"] = " - "; }},
      {"a contact already", [&](Json& f, Json&) { f["contact_patch"] = nrect(0.45, 0.5, 0.02, 0.02); }},
      {"no owner box", [&](Json& f, Json&) { f["owner_id"] = "b"; }},
      {"a surface feature", [&](Json& f, Json&) { f["feature_kind"] = "surface"; }},
  };
  for (const Case& c : refused) {
    // Fresh copies for each case keep one change from leaking into the next.
    Json f = feature;
    Json regions = Json::array({matching});
    c.change(f, regions);
    EXPECT_EQ(printableLandmark(f, regions, kLabelOwner), std::nullopt) << c.name;
  }
  // A null contact is no contact.
  Json nullContact = feature;
  nullContact["contact_patch"] = nullptr;
  EXPECT_TRUE(printableLandmark(nullContact, Json::array({matching}), kLabelOwner));
}

TEST(PrintKey, LowercaseIsTheFullMapping) {
  // A run of other characters, here the point and the blank, shrinks to a single space.
  EXPECT_EQ(detail::letterDigitKey("Net Wt. 12 OZ"), "net wt 12 oz");
  EXPECT_EQ(detail::letterDigitKey("NET WT 12 oz"), "net wt 12 oz");
  // The full mapping turns the dotted capital into two code points, i and a combining dot, whose
  // UTF-8 bytes are CC 87. A mapping from one character to one character could not give this
  // result.
  EXPECT_EQ(detail::lowerText("İstanbul"), "i\xCC\x87stanbul");
  // The combining dot is neither a letter nor a number.
  EXPECT_EQ(detail::letterDigitKey("İstanbul"), "i stanbul");
  // Accented letters and digits of other scripts are kept, so only the dash turns into a space.
  EXPECT_EQ(detail::letterDigitKey("Crème—brûlée ٣"), "crème brûlée ٣");
}

// ---- Cover member identity contacts ----

struct CoverPhoto {
  // owners and ownerRect describe the same unit, once as edges and once as a rectangle. A case
  // that moves the unit has to change both, as the partly reachable contact does.
  OwnerBoxes owners = {{"a", {0.1, 0.4, 0.4, 0.7}}};
  Json ownerRect = nrect(0.1, 0.4, 0.3, 0.3);
  // The target equals the owner's rectangle, which is the simple case: the caption then needs no
  // pack count. The id matches the title fact below.
  Json feature = Json{{"id", "fact_title"},
                      {"visible", true},
                      {"feature_kind", "surface"},
                      {"approach_mode", "general_product"},
                      {"owner_id", "a"},
                      {"target", nrect(0.1, 0.4, 0.3, 0.3)},
                      {"captions", Json::array({"Vanilla Protein 2 Pack"})}};
  // The contact spans 0.2 to 0.24 by 0.45 to 0.49, inside the owner. On success it is returned as
  // it stands.
  Json alternate = Json{{"owner_id", "a"}, {"contact_patch", nrect(0.2, 0.45, 0.04, 0.04)}};
  Json facts = Json::array({Json{{"id", "fact_title"},
                                 {"text", "Vanilla Protein Powder, 2 Pack"},
                                 {"source", "product_title"},
                                 {"category", "identity"}}});
  Json important = Json::array();

  // Computes from the current fields on each call, so a test may change them right up to the call.
  std::optional<Json> run() const {
    return coverMemberIdentityContact(feature, alternate, ownerRect, owners, important, facts);
  }
};

TEST(CoverMemberIdentityContact, OnTheOwnerOrOneCountedMember) {
  CoverPhoto same;
  ASSERT_TRUE(same.run());
  EXPECT_EQ(*same.run(), same.alternate["contact_patch"]);

  // A target around two packs, the owner's among them.
  CoverPhoto two;
  // The target now spans 0.08 to 0.78 and holds the boxes of a and b. Two boxes agree with the 2
  // in the caption's "2 Pack", which allows a target wider than the owner.
  two.owners.push_back({"b", {0.45, 0.4, 0.75, 0.7}});
  two.feature["target"] = nrect(0.08, 0.38, 0.7, 0.34);
  EXPECT_TRUE(two.run());

  CoverPhoto three = two;
  // The narrow box from 0.41 to 0.44 also lies inside the target, making three boxes against a
  // caption that says 2.
  three.owners.push_back({"c", {0.41, 0.4, 0.44, 0.7}});
  EXPECT_FALSE(three.run());

  // Two boxes inside the target, one nested in the other.
  CoverPhoto nested;
  // Again two boxes lie in the target, so the count agrees, but c sits within a and is not a
  // second pack beside it.
  nested.owners.push_back({"c", {0.15, 0.5, 0.25, 0.6}});
  nested.feature["target"] = nrect(0.08, 0.38, 0.4, 0.34);
  EXPECT_FALSE(nested.run());

  // The owner outside the target.
  CoverPhoto outside = two;
  // The target starts at 0.3 while the owner starts at 0.1, so the target no longer covers the
  // unit the contact belongs to.
  outside.feature["target"] = nrect(0.3, 0.38, 0.46, 0.34);
  EXPECT_FALSE(outside.run());
}

TEST(CoverMemberIdentityContact, CaptionWords) {
  struct Case {
    const char* caption;
    const char* title;
    bool member;  // the target covers two packs
    bool moves;
  };
  // The caption must begin with the title's first word and use words of the title, though it may
  // leave some out. "2 Pack" does not count as naming: "Vanilla 2 Pack" has one naming word left
  // and is refused. With two packs in the target, the caption needs exactly one count, and it must
  // be 2; counts of 1 and 13 fail, and so does repeating "2 Pack".
  const Case cases[] = {
      {"Vanilla Protein", "Vanilla Protein Powder", false, true},
      {"Vanilla", "Vanilla Protein Powder", false, false},                      // one word
      {"Vanilla Protein Powder Tub Big Jar Extra Fresh", "Vanilla Protein Powder Tub Big Jar Extra Fresh", false,
       false},                                                                  // eight words
      {"Protein Vanilla", "Vanilla Protein Powder", false, false},              // another first word
      {"Vanilla Whey", "Vanilla Protein Powder", false, false},                 // a word not in the title
      {"Vanilla 2 Pack", "Vanilla Protein 2 Pack", false, false},               // one naming word
      {"İstanbul Tea", "istanbul tea set", false, false},                       // İ lowercases to i + dot
      {"İstanbul Tea", "İSTANBUL TEA SET", false, true},
      {"Vanilla Protein 2 Pack", "Vanilla Protein Powder, 2 Pack", true, true},
      {"Vanilla Protein 1 Pack", "Vanilla Protein 1 Pack", true, false},
      {"Vanilla Protein 13 Pack", "Vanilla Protein 13 Pack", true, false},
      {"Vanilla Protein 2 Pack 2 Pack", "Vanilla Protein 2 Pack", true, false},  // two counts
      {"Vanilla Protein Powder", "Vanilla Protein Powder", true, false},         // no count for a wider target
  };
  for (const Case& c : cases) {
    CoverPhoto photo;
    photo.feature["captions"] = Json::array({c.caption});
    photo.facts[0]["text"] = c.title;
    if (c.member) {
      // Same second pack and wider target as in the test above, so the caption's count decides
      // these rows.
      photo.owners.push_back({"b", {0.45, 0.4, 0.75, 0.7}});
      photo.feature["target"] = nrect(0.08, 0.38, 0.7, 0.34);
    }
    EXPECT_EQ(photo.run().has_value(), c.moves) << c.caption << " / " << c.title;
  }
}

TEST(CoverMemberIdentityContact, FeatureFactAndReach) {
  struct Case {
    const char* name;
    std::function<void(CoverPhoto&)> change;
  };
  // The first caption, the lack of an existing contact, the owner, the feature kind and a single
  // identity fact from the title are all required. The later rows keep these intact and spoil the
  // geometry instead.
  const Case refused[] = {
      {"a first caption that is not a text", [](CoverPhoto& p) { p.feature["captions"] = Json::array({7}); }},
      {"no captions", [](CoverPhoto& p) { p.feature["captions"] = Json::array(); }},
      {"a contact already", [](CoverPhoto& p) { p.feature["contact_patch"] = nrect(0.2, 0.5, 0.02, 0.02); }},
      {"another owner", [](CoverPhoto& p) { p.alternate["owner_id"] = "b"; }},
      {"a printed feature", [](CoverPhoto& p) { p.feature["feature_kind"] = "printed"; }},
      {"two title facts", [](CoverPhoto& p) { p.facts.push_back(p.facts[0]); }},
      {"a variant fact", [](CoverPhoto& p) { p.facts[0]["category"] = "variant"; }},
      {"a malformed owner rectangle", [](CoverPhoto& p) { p.ownerRect = Json("a"); }},
      {"a malformed contact", [](CoverPhoto& p) { p.alternate["contact_patch"] = nrect(0.2, 0.45, 0, 0.04); }},
      {"a contact only partly reachable",
       [](CoverPhoto& p) {
         // Box, owner rectangle and target move together to 0.5 to 0.9, so they still agree. The
         // contact runs from 0.75 to 0.79 and is refused although its left part is within reach.
         p.owners = {{"a", {0.5, 0.4, 0.9, 0.7}}};
         p.ownerRect = p.feature["target"] = nrect(0.5, 0.4, 0.4, 0.3);
         p.alternate["contact_patch"] = nrect(0.75, 0.45, 0.04, 0.04);  // past the lower field's edge at 0.77
       }},
      {"a contact under a print",
       [](CoverPhoto& p) { p.important.push_back(print(nrect(0.21, 0.46, 0.01, 0.01), "Vanilla")); }},
  };
  for (const Case& c : refused) {
    CoverPhoto photo;
    c.change(photo);
    EXPECT_EQ(photo.run(), std::nullopt) << c.name;
  }
}

// ---- Corroborated heading patches ----

// A printed ingredients panel that cannot be reached now (no contact of its own), with a saved map
// whose feature had a contact beside the panel, and the user's saved callout pointing at it.
struct HeadingPhoto {
  // The current unit is cur_a and the saved one old_a, but both cover 0.1 to 0.7 by 0.3 to 0.8.
  // The ids differ, so the two can only be linked by where they lie.
  OwnerBoxes owners = {{"cur_a", {0.1, 0.3, 0.7, 0.8}}};
  Json important = Json::array({print(nrect(0.2, 0.5, 0.2, 0.1), "Ingredients: water, sugar")});
  Json feature = Json{{"id", "ingredients"},
                      {"visible", true},
                      {"feature_kind", "printed"},
                      {"approach_mode", "beside_detail"},
                      {"owner_id", "cur_a"},
                      {"target", nrect(0.2, 0.5, 0.2, 0.1)},
                      {"evidence", "The ingredients panel on the side"},
                      {"captions", Json::array({"Ingredients listed"})},
                      {"contact_patch", nullptr},
                      {"alternate_contact_patches", Json::array()}};
  // The reply's target is still in thousandths: 200, 500, 200, 100 is the same area as the
  // feature's 0.2, 0.5, 0.2, 0.1.
  Json replyFeatures = Json::array({Json{{"id", "ingredients"},
                                         {"visible", true},
                                         {"feature_kind", "printed"},
                                         {"owner_id", "cur_a"},
                                         {"target", {{"x", 200}, {"y", 500}, {"width", 200}, {"height", 100}}}}});
  // The saved contact spans 0.42 to 0.46 by 0.54 to 0.58, just right of the panel, which ends at
  // 0.4. This is the piece the search should return.
  Json saved = Json{{"id", "old"},
                    {"visible", true},
                    {"feature_kind", "printed"},
                    {"approach_mode", "beside_detail"},
                    {"owner_id", "old_a"},
                    {"target", nrect(0.2, 0.5, 0.2, 0.1)},
                    {"evidence", "INGREDIENTS printed on the side"},
                    {"captions", Json::array({"Ingredients listed", "Great"})},
                    {"contact_patch", nrect(0.42, 0.54, 0.04, 0.04)},
                    {"alternate_contact_patches", Json::array()}};
  // The end at 0.44, 0.563 lies inside the saved contact, and this is what singles out the piece.
  Json arrow = Json{{"sx", 0.8}, {"sy", 0.2}, {"cx", 0.6}, {"cy", 0.3}, {"ex", 0.44}, {"ey", 0.563}};
  Json slide = Json{{"id", "s1"},
                    {"asset", "asset-1"},
                    {"overlay", {{"source_asset", "asset-1"}, {"revision", 3}, {"layers", Json::array()}}}};
  Json units = Json::array({Json{{"id", "old_a"}, {"rect", nrect(0.1, 0.3, 0.6, 0.5)}}});

  // Assembles the slide record only when called, so changes to saved, units and arrow take effect
  // wherever a case makes them.
  std::optional<Json> run() const {
    Json record = slide;
    record["feature_suggestions"] = {{"source_asset", "asset-1"},
                                     {"feature_map", {{"features", Json::array({saved})}, {"product_units", units}}}};
    // Layers set by a test are left alone. Otherwise one layer is added whose text repeats the
    // shared caption and whose arrow is the current one; a test that sets its own layers has to
    // put the arrow in itself.
    if (record["overlay"]["layers"].empty()) {
      record["overlay"]["layers"] = Json::array({Json{{"text", "Ingredients listed"}, {"arrow", arrow}}});
    }
    return corroboratedHeadingPatch(record, feature, owners, important, replyFeatures);
  }
};

TEST(CorroboratedHeadingPatch, FindsTheSavedContactUnderTheSavedArrow) {
  HeadingPhoto photo;
  const std::optional<Json> found = photo.run();
  ASSERT_TRUE(found);
  EXPECT_TRUE(rectNear(*found, 0.42, 0.54, 0.04, 0.04));

  // The end on the piece's border counts.
  HeadingPhoto border;
  // Written as a sum so that it equals x + width to the last bit, which the literal 0.46 might
  // not.
  border.arrow["ex"] = 0.42 + 0.04;
  EXPECT_TRUE(border.run());

  // A current draft on the overlay's revision serves instead of the overlay.
  HeadingPhoto draft;
  // The overlay now has no matching layer, so success can only come from the draft below. Its
  // base_revision of 3.0 counts as equal to the overlay's integer 3, and its text matches despite
  // other capitals and the exclamation mark.
  draft.slide["overlay"]["layers"] = Json::array({Json{{"text", "Other"}}});
  draft.slide["overlay_draft"] = {{"source_asset", "asset-1"}, {"base_revision", 3.0},
                                  {"layers", Json::array({Json{{"text", "ingredients LISTED!"}, {"arrow", draft.arrow}}})}};
  EXPECT_TRUE(draft.run());

  // Nutrition facts: the heading is the print's text before its colon.
  HeadingPhoto nutrition;
  // Only "Nutrition Facts", the part before the colon, has to turn up in the evidence. Case and
  // the hyphen in "Nutrition-Facts" make no difference.
  nutrition.important[0]["printed_text"] = "Nutrition Facts: Serving size 2 scoops";
  nutrition.feature["evidence"] = "nutrition facts panel";
  nutrition.feature["captions"] = Json::array({"Nutrition facts inside"});
  nutrition.saved["evidence"] = "Nutrition-Facts";
  nutrition.saved["captions"] = Json::array({"Nutrition facts inside"});
  nutrition.slide["overlay"]["layers"] = Json::array({Json{{"text", "Nutrition facts inside"}, {"arrow", nutrition.arrow}}});
  EXPECT_TRUE(nutrition.run());
}

TEST(CorroboratedHeadingPatch, EveryLinkMustHold) {
  struct Case {
    const char* name;
    std::function<void(HeadingPhoto&)> change;
  };
  // Doubt leads to refusal, not to a guess: when the alternate piece from 0.43 to 0.47 by 0.55 to
  // 0.59 also holds the arrow's end, neither piece is chosen. The same goes for two prints, two
  // reply features or two layers that fit equally well.
  const Case refused[] = {
      {"the print names no heading", [](HeadingPhoto& p) { p.important[0]["printed_text"] = "Details: made here"; }},
      {"a last leg of 0.001",
       [](HeadingPhoto& p) {
         // Puts the control values directly above the end: 0.563 - 0.562 leaves a last leg of
         // 0.001, too short to give a direction.
         p.arrow["cx"] = 0.44;
         p.arrow["cy"] = 0.562;
       }},
      {"the end inside two pieces",
       [](HeadingPhoto& p) { p.saved["alternate_contact_patches"] = Json::array({nrect(0.43, 0.55, 0.04, 0.04)}); }},
      {"the end outside every piece", [](HeadingPhoto& p) { p.arrow["ex"] = 0.5; }},
      {"an arrow value outside the frame", [](HeadingPhoto& p) { p.arrow["sx"] = 1.2; }},
      {"a draft on another base revision",
       [](HeadingPhoto& p) {
         // run still fills the overlay with a matching layer, yet the result is empty. A draft on
         // revision 2 against the overlay's 3 therefore stops the search; there is no falling back
         // to the overlay.
         p.slide["overlay_draft"] = {{"source_asset", "asset-1"}, {"base_revision", 2},
                                     {"layers", Json::array({Json{{"text", "Ingredients listed"}, {"arrow", p.arrow}}})}};
       }},
      {"an overlay of another photo", [](HeadingPhoto& p) { p.slide["overlay"]["source_asset"] = "asset-0"; }},
      {"no slide record", [](HeadingPhoto& p) { p.slide = Json(); }},
      {"the feature can be reached now",
       [](HeadingPhoto& p) { p.feature["contact_patch"] = nrect(0.42, 0.54, 0.04, 0.04); }},
      {"the evidence does not mention the heading", [](HeadingPhoto& p) { p.feature["evidence"] = "a panel"; }},
      {"the heading inside a longer word", [](HeadingPhoto& p) { p.feature["evidence"] = "noningredients panel"; }},
      {"two reply features on the same target",
       [](HeadingPhoto& p) { p.replyFeatures.push_back(p.replyFeatures[0]); }},
      {"a second print on the target",
       [](HeadingPhoto& p) { p.important.push_back(print(nrect(0.2, 0.5, 0.2, 0.1), "Ingredients: more")); }},
      {"the saved unit is elsewhere",
       [](HeadingPhoto& p) { p.units = Json::array({Json{{"id", "old_a"}, {"rect", nrect(0.5, 0.1, 0.4, 0.2)}}}); }},
      {"the saved feature belongs to another unit", [](HeadingPhoto& p) { p.saved["owner_id"] = "old_b"; }},
      {"two layers with the heading caption",
       [](HeadingPhoto& p) {
         // The layers are identical, so even two callouts that agree on the same place are
         // refused.
         const Json layer = Json{{"text", "Ingredients listed"}, {"arrow", p.arrow}};
         p.slide["overlay"]["layers"] = Json::array({layer, layer});
       }},
      {"the saved contact under a current print",
       [](HeadingPhoto& p) { p.important.push_back(print(nrect(0.41, 0.53, 0.06, 0.06), "Logo")); }},
  };
  for (const Case& c : refused) {
    HeadingPhoto photo;
    c.change(photo);
    EXPECT_EQ(photo.run(), std::nullopt) << c.name;
  }
}

// ---- Printed weight contacts ----

struct WeightPhoto {
  // The contact starts at 0.43, which is 0.03 right of the printed weight. The evidence is spaced
  // and punctuated unevenly, so the words "net wt" must be recognised after normalizing.
  Json feature = Json{{"id", "net_weight"},
                      {"visible", true},
                      {"feature_kind", "printed"},
                      {"approach_mode", "beside_detail"},
                      {"target", nrect(0.2, 0.5, 0.2, 0.1)},
                      {"evidence", "NET   WT. printed on the front"},
                      {"captions", Json::array({"12 oz", "340 g"})},
                      {"contact_patch", nrect(0.43, 0.52, 0.03, 0.03)},
                      {"alternate_contact_patches", Json::array()}};
  // Shows both caption amounts in one text, with no blank between 340 and g.
  Json important = Json::array({print(nrect(0.2, 0.5, 0.2, 0.1), "NET WT 12 OZ (340g)")});

  // The answer has two parts: applies says whether the feature is a net weight claim that this
  // check governs, and print holds the located box, which may be absent even when applies is true.
  WeightContact run() const { return printedWeightContact(feature, important); }
};

TEST(PrintedWeightContact, LocatesTheOnePrintShowingEveryAmount) {
  WeightPhoto photo;
  WeightContact located = photo.run();
  EXPECT_TRUE(located.applies);
  ASSERT_TRUE(located.print);
  EXPECT_TRUE(boxNear(*located.print, {0.2, 0.5, 0.4, 0.6}));

  struct Case {
    const char* name;
    std::function<void(WeightPhoto&)> change;
    bool applies;
    bool located;
  };
  // Visibility, the id, the evidence and the captions settle applies. The feature kind, the target
  // and the geometry affect only whether a print is found, so a surface feature still gives
  // applies true. In the overlap row, print and target share 0.1 of a joint width of 0.3, about a
  // third.
  const Case cases[] = {
      {"the print shows only 12 oz", [](WeightPhoto& p) { p.important[0]["printed_text"] = "NET WT 12 OZ"; }, true, false},
      {"16 ounces against 16.0 oz",
       [](WeightPhoto& p) {
         // Amounts are compared by value and unit, not by spelling: 16 equals 16.0, and Ounces
         // equals oz.
         p.feature["captions"] = Json::array({"16 Ounces"});
         p.important[0]["printed_text"] = "Net weight 16.0 oz";
       },
       true, true},
      {"16.5 oz is not 16 oz",
       [](WeightPhoto& p) {
         // The fraction has to be read as part of the number; stopping at the point would make
         // 16.5 match 16.
         p.feature["captions"] = Json::array({"16.5 oz"});
         p.important[0]["printed_text"] = "Net weight 16 oz";
       },
       true, false},
      {"pounds and lbs",
       [](WeightPhoto& p) {
         // Singular, plural and short forms name one unit, and the number may stand directly
         // against it.
         p.feature["captions"] = Json::array({"2 pounds"});
         p.important[0]["printed_text"] = "NET WT 2LBS";
       },
       true, true},
      {"a caption without an amount", [](WeightPhoto& p) { p.feature["captions"].push_back("Tasty"); }, false, false},
      {"the opening identity", [](WeightPhoto& p) { p.feature["id"] = kOpeningIdentityId; }, false, false},
      {"no net weight in the evidence", [](WeightPhoto& p) { p.feature["evidence"] = "the weight"; }, false, false},
      {"not visible", [](WeightPhoto& p) { p.feature["visible"] = false; }, false, false},
      {"a surface feature", [](WeightPhoto& p) { p.feature["feature_kind"] = "surface"; }, true, false},
      {"no target", [](WeightPhoto& p) { p.feature["target"] = nullptr; }, true, false},
      {"the print overlaps the target by less than half",
       [](WeightPhoto& p) { p.important[0]["rect"] = nrect(0.3, 0.5, 0.2, 0.1); }, true, false},
      {"no reachable piece near the print",
       [](WeightPhoto& p) { p.feature["contact_patch"] = nrect(0.6, 0.7, 0.03, 0.03); }, true, false},
      {"two prints show the amounts",
       [](WeightPhoto& p) { p.important.push_back(print(nrect(0.21, 0.5, 0.2, 0.1), "12 oz / 340 g")); }, true, false},
  };
  for (const Case& c : cases) {
    WeightPhoto p;
    c.change(p);
    const WeightContact answer = p.run();
    // Both parts are checked for each row, so a case that fails for the wrong reason, such as not
    // applying at all, is noticed.
    EXPECT_EQ(answer.applies, c.applies) << c.name;
    EXPECT_EQ(answer.print.has_value(), c.located) << c.name;
  }
}

}  // namespace
}  // namespace korvel::planning
