/*
 * Feeds JSON replies to `normalizeFeatureMapReply` and checks the plan that comes back.
 * Coordinates go in as thousandths of the photo and come out as fractions from 0 to 1. Faults in
 * the reply as a whole throw a `FormatException`, while faults inside one photo repair or drop a
 * record and may leave a warning or a diagnostic. The two fixture tests and some later checks
 * compare dumped text, so they pin key order and number format as well as values. Most version 2
 * tests copy one two-jar reply, change a single thing and look at photo "s1" of the result.
 */
#include "overlay/planning/feature_map_reply.h"

#include "base/format_exception.h"

#include <gtest/gtest.h>

#include <functional>

namespace korvel::planning {
namespace {

Json parse(const char* text) { return Json::parse(text); }

// An empty string means the reply was accepted. Other exception types are not caught here and fail
// the test by themselves. The default id matches the photo in the version 2 fixture.
std::string errorOf(const Json& reply, const char* algorithm, std::vector<std::string> ids = {"s1"}) {
  try {
    normalizeFeatureMapReply(reply, ids, std::nullopt, "m", Json::array(), std::nullopt, algorithm, Json::array());
  } catch (const FormatException& error) {
    return error.message();
  }
  return "";
}

// The reply carries small flaws on purpose: a region of zero width, an id with blanks around it
// and two captions that differ just in blanks. The region disappears, the id becomes "f2" and the
// captions merge into one.
TEST(FeatureMapReply, VersionOneFixture) {
  const Json reply = parse(R"({
    "feature_map_version": 1, "coordinate_space": "normalized_1000",
    "slides": [{"slide_id": "s1", "visual_summary": "A jar",
      "protected_regions": [{"x": 100, "y": 200, "width": 500, "height": 600}, {"x": 0, "y": 0, "width": 0, "height": 5}],
      "features": [
        {"id": "f1", "feature": "Label", "evidence": "Printed label", "visible": true, "feature_kind": "printed",
         "target": {"x": 200, "y": 300, "width": 100, "height": 100}, "captions": [" Net wt 12 oz ", "Net wt 12 oz"]},
        {"id": " f2 ", "feature": "Lid", "evidence": "A lid", "visible": false, "feature_kind": "surface",
         "target": null, "captions": ["Smooth"]}]}]})");
  // The third argument names the final photo and the sixth the opening one. "s2" is asked for but
  // absent from the reply, so it gets an empty map and a warning instead of an error.
  const Json plan = normalizeFeatureMapReply(reply, {"s1", "s2"}, std::string("s2"), "m", Json::array(),
                                             std::string("s1"), "feature_map_v1", Json::array());
  const char* expected = R"({"slides":{"s1":[],"s2":[]},"feature_maps":{"s1":{"features":[{"id":"f1","feature":"Label","evidence":"Printed label","visible":true,"feature_kind":"printed","target":{"x":0.2,"y":0.3,"width":0.1,"height":0.1},"captions":["Net wt 12 oz"]},{"id":"f2","feature":"Lid","evidence":"A lid","visible":false,"feature_kind":"surface","target":null,"captions":["Smooth"]}],"visual_summary":"A jar","is_final_slide":false,"is_opening_slide":true,"cta_text":"Get yours here"},"s2":{"features":[],"visual_summary":"","is_final_slide":true,"is_opening_slide":false,"cta_text":"Get yours here"}},"protected_regions":{"s1":[{"x":0.1,"y":0.2,"width":0.5,"height":0.6}],"s2":[]},"targets":{},"warnings":{"s1":"Feature evidence needs review. No uncertain feature pointer was invented.","s2":"Feature evidence needs review. No uncertain feature pointer was invented."},"diagnostics":{},"model":"m","placement_version":2,"placement_algorithm":"feature_map_v1","feature_map_version":1})";
  EXPECT_EQ(plan.dump(), expected);
}

// Two jars side by side, each its own unit, each with one reachable feature.
Json versionTwoReply() {
  // The version is written as 2.0 to show that a whole number in real form is accepted; the plan
  // reports it as 2. One feature has null alternates and the other leaves the key out, and both
  // end up with an empty list. The two arrow protections differ so that just jar a lands in
  // `arrow_protected_regions`.
  return parse(R"({
    "feature_map_version": 2.0, "coordinate_space": "normalized_1000",
    "slides": [{"slide_id": "s1", "visual_summary": "Two jars",
      "product_regions": [
        {"x": 100, "y": 400, "width": 300, "height": 400, "owner_id": "a", "arrow_protection": "whole_region"},
        {"x": 500, "y": 400, "width": 250, "height": 400, "owner_id": "b", "arrow_protection": "important_only"}],
      "important_regions": [{"kind": "print", "rect": {"x": 150, "y": 450, "width": 100, "height": 50}, "printed_text": "  Vanilla  "}],
      "features": [
        {"id": "fa", "feature": "Cap", "evidence": "The cap", "visible": true, "feature_kind": "surface",
         "approach_mode": "general_product", "owner_id": "a", "target": {"x": 150, "y": 600, "width": 100, "height": 100},
         "contact_patch": {"x": 200, "y": 620, "width": 30, "height": 30}, "alternate_contact_patches": null,
         "captions": ["Soft cap"]},
        {"id": "fb", "feature": "Base", "evidence": "The base", "visible": true, "feature_kind": "surface",
         "approach_mode": "general_product", "owner_id": "b", "target": {"x": 550, "y": 600, "width": 100, "height": 100},
         "contact_patch": {"x": 600, "y": 620, "width": 30, "height": 30}, "captions": ["Smooth base"]}]}]})");
}

// "s0" is requested but the fixture has no such photo, so every plan made here also holds an empty
// opening photo with its own warning. Tests that go through `photoOf` ignore it and read "s1".
Json normalizeTwo(const Json& reply, const char* algorithm = "feature_map_v2") {
  return normalizeFeatureMapReply(reply, {"s0", "s1"}, std::string("s1"), "m", Json::array(), std::string("s0"),
                                  algorithm, Json::array());
}

// The photo in the reply comes out with neither a warning nor a diagnostic, which makes it a clean
// starting point for the edits in the later tests. The empty "s0" reports
// `insufficient_verified_contacts` with a count of 0.
TEST(FeatureMapReply, VersionTwoFixture) {
  const Json plan = normalizeTwo(versionTwoReply());
  const char* expected = R"({"slides":{"s0":[],"s1":[]},"feature_maps":{"s0":{"features":[],"visual_summary":"","is_final_slide":false,"is_opening_slide":true,"cta_text":"Get yours here","product_regions":[],"arrow_protected_regions":[],"important_regions":[]},"s1":{"features":[{"id":"fa","feature":"Cap","evidence":"The cap","visible":true,"feature_kind":"surface","target":{"x":0.15,"y":0.6,"width":0.1,"height":0.1},"captions":["Soft cap"],"contact_patch":{"x":0.2,"y":0.62,"width":0.03,"height":0.03},"alternate_contact_patches":[],"approach_mode":"general_product","owner_id":"a"},{"id":"fb","feature":"Base","evidence":"The base","visible":true,"feature_kind":"surface","target":{"x":0.55,"y":0.6,"width":0.1,"height":0.1},"captions":["Smooth base"],"contact_patch":{"x":0.6,"y":0.62,"width":0.03,"height":0.03},"alternate_contact_patches":[],"approach_mode":"general_product","owner_id":"b"}],"visual_summary":"Two jars","is_final_slide":true,"is_opening_slide":false,"cta_text":"Get yours here","product_units":[{"id":"a","rect":{"x":0.1,"y":0.4,"width":0.3,"height":0.4}},{"id":"b","rect":{"x":0.5,"y":0.4,"width":0.25,"height":0.4}}],"product_regions":[{"x":0.1,"y":0.4,"width":0.3,"height":0.4},{"x":0.5,"y":0.4,"width":0.25,"height":0.4}],"arrow_protected_regions":[{"x":0.1,"y":0.4,"width":0.3,"height":0.4}],"important_regions":[{"kind":"print","rect":{"x":0.15,"y":0.45,"width":0.1,"height":0.05},"printed_text":"Vanilla"}]}},"protected_regions":{"s0":[],"s1":[{"x":0.1,"y":0.4,"width":0.3,"height":0.4},{"x":0.5,"y":0.4,"width":0.25,"height":0.4}]},"targets":{},"warnings":{"s0":"Feature evidence needs review. No uncertain feature pointer was invented."},"diagnostics":{"s0":[{"code":"insufficient_verified_contacts","count":0}]},"model":"m","placement_version":2,"placement_algorithm":"feature_map_v2","feature_map_version":2})";
  EXPECT_EQ(plan.dump(), expected);
}

TEST(FeatureMapReply, WholeReplyErrors) {
  const char* version = "Invalid feature-map version or photos.";
  const char* photos = "Photo feature identities do not match.";
  Json v2 = versionTwoReply();
  // A version 2 reply is refused under the version 1 algorithm as well as under an unknown one:
  // the version and the algorithm have to agree.
  EXPECT_EQ(errorOf(v2, "feature_map_v1"), version);
  EXPECT_EQ(errorOf(v2, "classic"), version);
  Json noSlides = v2;
  noSlides["slides"] = Json::object();
  EXPECT_EQ(errorOf(noSlides, "feature_map_v2"), version);
  // The reply describes "s1", which was not asked for. The opposite case, a requested photo that
  // the reply lacks, is accepted, as "s0" shows in the fixture test.
  EXPECT_EQ(errorOf(v2, "feature_map_v2", {"s2"}), photos);
  Json repeated = v2;
  repeated["slides"].push_back(v2["slides"][0]);
  EXPECT_EQ(errorOf(repeated, "feature_map_v2"), photos);
  // The unchanged reply passes, so the errors above come from the edits and arguments and not from
  // the fixture.
  EXPECT_EQ(errorOf(v2, "feature_map_v2"), "");
}

// What the plan says about "s1", held by value so that it outlives the plan it was taken from.
struct PhotoResult {
  Json map;
  Json diagnostics;
  bool warned;
};

PhotoResult photoOf(const Json& reply) {
  const Json plan = normalizeTwo(reply);
  // A photo without diagnostics has no entry in the plan, hence the empty array as the default.
  return {plan["feature_maps"]["s1"], plan["diagnostics"].value("s1", Json::array()),
          plan["warnings"].contains("s1")};
}

TEST(FeatureMapReply, RegionRules) {
  Json noSpace = versionTwoReply();
  // Leaving out the coordinate space does not throw. It costs the photo its regions and raises the
  // warning.
  noSpace.erase("coordinate_space");
  PhotoResult r = photoOf(noSpace);
  EXPECT_TRUE(r.warned);
  EXPECT_EQ(r.map["product_regions"], Json::array());
  EXPECT_EQ(r.map["features"].size(), 0u);  // both name owners, which no longer exist

  Json many = versionTwoReply();
  Json& regions = many["slides"][0]["product_regions"];
  // With the fixture's two regions this makes 25, and the plan keeps 20 without warning. The added
  // boxes lie near the top edge, well clear of the jars, and have no `owner_id`, which is allowed.
  for (int i = 0; i < 23; ++i) {
    regions.push_back({{"x", 10 * i}, {"y", 10}, {"width", 5}, {"height", 5}, {"arrow_protection", "important_only"}});
  }
  r = photoOf(many);
  EXPECT_EQ(r.map["product_regions"].size(), 20u);
  EXPECT_FALSE(r.warned);

  Json sameOwner = versionTwoReply();
  // Two regions claiming one owner leave neither as a unit, because the id no longer points at a
  // single box. The boxes themselves stay as product regions.
  sameOwner["slides"][0]["product_regions"][1]["owner_id"] = "a";
  r = photoOf(sameOwner);
  EXPECT_TRUE(r.warned);
  EXPECT_EQ(r.map["product_regions"].size(), 2u);
  EXPECT_FALSE(r.map.contains("product_units"));
  EXPECT_EQ(r.map["features"].size(), 0u);  // fa names the repeated owner, fb names none that exists now

  Json identical = versionTwoReply();
  identical["slides"][0]["product_regions"][1] = identical["slides"][0]["product_regions"][0];
  // The copied region also brought owner "a" along. Renaming it leaves the identical rectangles as
  // the one thing wrong, and that too removes both units.
  identical["slides"][0]["product_regions"][1]["owner_id"] = "b";
  r = photoOf(identical);
  EXPECT_TRUE(r.warned);
  EXPECT_FALSE(r.map.contains("product_units"));

  Json blank = versionTwoReply();
  // Owner ids are not trimmed the way feature ids are: a leading blank makes the id unusable. The
  // region loses its unit but keeps its place in `product_regions`.
  blank["slides"][0]["product_regions"][1]["owner_id"] = " b";
  r = photoOf(blank);
  EXPECT_TRUE(r.warned);
  EXPECT_EQ(r.map["product_units"].size(), 1u);
  EXPECT_EQ(r.map["product_regions"].size(), 2u);

  Json unprotected = versionTwoReply();
  // A region without a protection setting is not taken as `whole_region`: the protected list still
  // holds jar a alone, and the photo is warned.
  unprotected["slides"][0]["product_regions"][1].erase("arrow_protection");
  r = photoOf(unprotected);
  EXPECT_TRUE(r.warned);
  EXPECT_EQ(r.map["product_regions"].size(), 2u);
  EXPECT_EQ(r.map["arrow_protected_regions"].size(), 1u);

  Json longPrint = versionTwoReply();
  // Text of 97 characters is dropped while the box it belongs to stays, so the print still counts
  // as a region. The added region of kind "logo" disappears entirely.
  longPrint["slides"][0]["important_regions"][0]["printed_text"] = std::string(97, 'p');
  longPrint["slides"][0]["important_regions"].push_back({{"kind", "logo"}, {"rect", {{"x", 1}, {"y", 1}, {"width", 1}, {"height", 1}}}});
  r = photoOf(longPrint);
  EXPECT_EQ(r.map["important_regions"].dump(), R"([{"kind":"print","rect":{"x":0.15,"y":0.45,"width":0.1,"height":0.05}}])");
  EXPECT_EQ(r.diagnostics, Json::array({Json{{"code", "invalid_important_region"}}}));

  Json summary = versionTwoReply();
  // A long summary is cut to its first 2000 characters, not refused.
  summary["slides"][0]["visual_summary"] = std::string(2500, 's');
  EXPECT_EQ(photoOf(summary).map["visual_summary"], std::string(2000, 's'));
}

// One photo's feature records: each row edits the first feature (fa, on owner a) of the fixture.
TEST(FeatureMapReply, FeatureRecords) {
  // `change` edits the raw reply before it is normalized, and `check` sees the result for the
  // photo. `fa` is the first element of `features`, so a row that grows the list can leave that
  // reference dangling.
  struct Case {
    const char* name;
    std::function<void(Json& fa, Json& features)> change;
    std::function<void(const PhotoResult&)> check;
  };
  // The ids keep the plan's order, so comparing them checks the order of the features as well as
  // which ones survived.
  const auto ids = [](const PhotoResult& r) {
    std::vector<std::string> out;
    for (const Json& f : r.map["features"]) out.push_back(f["id"].get<std::string>());
    return out;
  };
  const auto codes = [](const PhotoResult& r) {
    std::vector<std::string> out;
    for (const Json& d : r.diagnostics) out.push_back(d["code"].get<std::string>());
    return out;
  };
  // A contact of 20 by 20 thousandths, which the plan shows as 0.02 by 0.02.
  const auto contact = [](int x, int y) { return Json{{"x", x}, {"y", y}, {"width", 20}, {"height", 20}}; };
  const Case cases[] = {
      {"an id of 81 characters", [](Json& fa, Json&) { fa["id"] = std::string(81, 'x'); },
       [&](const PhotoResult& r) {
         // A bad id costs just the feature that has it. The other feature stays and the photo is
         // warned.
         EXPECT_EQ(ids(r), std::vector<std::string>{"fb"});
         EXPECT_TRUE(r.warned);
       }},
      {"an id of 80 characters with blanks", [](Json& fa, Json&) { fa["id"] = " " + std::string(78, 'x') + " "; },
       [&](const PhotoResult& r) {
         // The 80 characters include a blank at each end, so 78 are left after trimming.
         EXPECT_EQ(ids(r).front(), std::string(78, 'x'));
         EXPECT_FALSE(r.warned);
       }},
      {"printed close surface", [](Json& fa, Json&) {
         fa["feature_kind"] = "printed";
         fa["approach_mode"] = "close_surface";
       },
       [&](const PhotoResult& r) {
         // This pairing is repaired instead of dropped: the approach becomes `beside_detail`, and
         // the warning records that the reply was changed.
         EXPECT_EQ(r.map["features"][0]["approach_mode"], "beside_detail");
         EXPECT_TRUE(r.warned);
       }},
      {"five alternates", [&](Json& fa, Json&) {
         fa["alternate_contact_patches"] = Json::array({contact(160, 660), contact(180, 660), contact(200, 660),
                                                        contact(220, 660), contact(160, 640)});
       },
       [&](const PhotoResult& r) {
         // Three of the five are kept, and the other two are counted in one diagnostic instead of
         // one each.
         EXPECT_EQ(r.map["features"][0]["alternate_contact_patches"].size(), 3u);
         EXPECT_EQ(r.diagnostics.dump(), R"([{"feature_id":"fa","code":"alternate_contact_discarded","count":2}])");
       }},
      {"an alternate equal to the primary", [](Json& fa, Json&) {
         fa["alternate_contact_patches"] = Json::array({fa["contact_patch"]});
       },
       [&](const PhotoResult& r) {
         // An alternate that repeats the primary adds no choice, so it goes without a diagnostic.
         EXPECT_EQ(r.map["features"][0]["alternate_contact_patches"], Json::array());
         EXPECT_EQ(r.diagnostics, Json::array());
       }},
      {"a recovered primary with an owner", [&](Json& fa, Json&) {
         fa.erase("contact_patch");
         fa["alternate_contact_patches"] = Json::array({contact(160, 660)});
       },
       [&](const PhotoResult& r) {
         // The alternate is promoted to primary and leaves the alternates list, so the same box is
         // not offered twice. With a declared owner this needs a diagnostic but no warning.
         EXPECT_EQ(r.map["features"][0]["contact_patch"].dump(), R"({"x":0.16,"y":0.66,"width":0.02,"height":0.02})");
         EXPECT_EQ(r.map["features"][0]["alternate_contact_patches"], Json::array());
         EXPECT_EQ(codes(r), std::vector<std::string>{"primary_contact_recovered"});
         EXPECT_FALSE(r.warned);
       }},
      {"a recovered primary without an owner", [&](Json& fa, Json&) {
         fa.erase("contact_patch");
         fa.erase("owner_id");
         fa["alternate_contact_patches"] = Json::array({contact(160, 660)});
       },
       [&](const PhotoResult& r) {
         // The recovery is the same as in the row above, but without an owner the photo is also
         // warned. The plan leaves `owner_id` out instead of picking an owner for the feature.
         EXPECT_EQ(codes(r), std::vector<std::string>{"primary_contact_recovered"});
         EXPECT_FALSE(r.map["features"][0].contains("owner_id"));
         EXPECT_TRUE(r.warned);
       }},
      {"an undeclared owner", [](Json& fa, Json&) { fa["owner_id"] = "zzz"; },
       [&](const PhotoResult& r) {
         // Two diagnostics follow from one fault: the first names the dropped feature, and the
         // second belongs to the photo and counts the single contact left.
         EXPECT_EQ(ids(r), std::vector<std::string>{"fb"});
         EXPECT_EQ(r.diagnostics.dump(),
                   R"([{"feature_id":"fa","code":"invalid_product_owner"},{"code":"insufficient_verified_contacts","count":1}])");
       }},
      {"caption numbers", [](Json& fa, Json&) {
         fa["feature"] = "Cap 12";
         fa["captions"] = Json::array({"Holds 16 oz", "Now 24 oz", "12 or 16"});
       },
       [&](const PhotoResult& r) {
         // The number 24 appears in neither the feature's name nor the first caption, so that
         // caption goes. "12 or 16" stays, with 12 found in the name and 16 in the first caption.
         EXPECT_EQ(r.map["features"][0]["captions"], Json::array({"Holds 16 oz", "12 or 16"}));
         EXPECT_EQ(codes(r), std::vector<std::string>{"unsupported_caption_alternative"});
       }},
      {"padded duplicate captions", [](Json& fa, Json&) { fa["captions"] = Json::array({" Soft cap", "Soft cap "}); },
       [&](const PhotoResult& r) { EXPECT_EQ(r.map["features"][0]["captions"], Json::array({"Soft cap"})); }},
      {"five captions", [](Json& fa, Json&) { fa["captions"] = Json::array({"a1", "a2", "a3", "a4", "a5"}); },
       [&](const PhotoResult& r) {
         // Too many captions drop the whole feature, unlike too many alternates, which are cut
         // down to the allowed number.
         EXPECT_EQ(ids(r), std::vector<std::string>{"fb"});
         EXPECT_TRUE(r.warned);
       }},
      {"padded duplicate ids", [](Json&, Json& features) { features[1]["id"] = " fa "; },
       [&](const PhotoResult& r) {
         // Ids are compared after trimming, so " fa " clashes with "fa". The earlier record wins.
         EXPECT_EQ(ids(r), std::vector<std::string>{"fa"});
         EXPECT_TRUE(r.warned);
       }},
      {"an unknown key", [](Json& fa, Json&) { fa["note"] = "x"; },
       [&](const PhotoResult& r) { EXPECT_EQ(ids(r), std::vector<std::string>{"fb"}); }},
      {"six features bounded to four", [&](Json& fa, Json& features) {
         const Json base = fa;  // fa lives in the list that grows
         for (int i = 0; i < 4; ++i) {
           Json extra = base;
           // Each extra gets its own id, caption and contact, so that none is dropped as a
           // duplicate and the limit on features alone decides. The contacts start at x 160, 180,
           // 200 and 220 and are 20 wide, so they touch without overlapping.
           extra["id"] = "extra" + std::to_string(i);
           extra["captions"] = Json::array({"Extra " + std::to_string(i)});
           extra["contact_patch"] = contact(160 + 20 * i, 700);
           features.push_back(extra);
         }
       },
       [&](const PhotoResult& r) {
         // The first four in reply order survive, which keeps both fixture features ahead of the
         // extras.
         EXPECT_EQ(ids(r), (std::vector<std::string>{"fa", "fb", "extra0", "extra1"}));
       }},
  };
  for (const Case& c : cases) {
    // A fresh reply for each row keeps one row's edit out of the next. The trace names the row in
    // failure messages, since all rows share the same checking code.
    Json reply = versionTwoReply();
    Json& features = reply["slides"][0]["features"];
    c.change(features[0], features);
    SCOPED_TRACE(c.name);
    c.check(photoOf(reply));
  }

  // Version 1 accepts none of the version 2 keys.
  Json v1 = parse(R"({"feature_map_version": 1, "coordinate_space": "normalized_1000", "slides": [{"slide_id": "s1",
    "visual_summary": "x", "protected_regions": [], "features": [{"id": "f1", "feature": "Label", "evidence": "E",
    "visible": true, "feature_kind": "printed", "target": {"x": 200, "y": 300, "width": 100, "height": 100},
    "captions": ["Hi"], "approach_mode": "beside_detail"}]}]})");
  const Json plan = normalizeFeatureMapReply(v1, {"s1"}, std::nullopt, "m", Json::array(), std::nullopt,
                                             "feature_map_v1", Json::array());
  // The extra key costs the record and not the reply: nothing is thrown, and the photo keeps an
  // empty feature list.
  EXPECT_EQ(plan["feature_maps"]["s1"]["features"], Json::array());
}

// An opening, a middle and a final photo: a verified variant contact and a recovered primary on the
// opening photo; a located net weight, an occluded contact with too many alternates and an undeclared
// owner in the middle; a heading contact found again from the final photo's saved feature map.
TEST(FeatureMapReply, ThreePhotos) {
  // The contacts are placed to take different paths. On p1 the cap's contact starts at x 600 while
  // its owner ends at 400, so the alternate has to step in. On p2 the weight's contact lies just
  // right of its print, which ends at x 300, and still on the jar, while the lid's contact falls
  // inside the occluder that spans 700 to 740 both ways. On p3 the ingredients feature gives no
  // contact at all, which leaves the saved map as its source.
  const Json reply = parse(R"({"feature_map_version": 2, "coordinate_space": "normalized_1000", "slides": [
    {"slide_id": "p1", "visual_summary": "The serum",
     "product_regions": [{"x": 100, "y": 400, "width": 300, "height": 400, "owner_id": "a", "arrow_protection": "whole_region"}],
     "important_regions": [],
     "features": [
       {"id": "korvel_opening_identity", "feature": "Bottle", "evidence": "The bottle", "visible": true,
        "feature_kind": "surface", "approach_mode": "general_product", "owner_id": "a",
        "target": {"x": 150, "y": 450, "width": 200, "height": 300}, "contact_patch": {"x": 200, "y": 600, "width": 30, "height": 30},
        "captions": ["Glow Serum"],
        "alternate_product_contact": {"owner_id": "a", "fact_id": "fact_v", "caption": " Vanilla Bean ",
                                      "contact_patch": {"x": 105, "y": 500, "width": 30, "height": 30}}},
       {"id": "cap", "feature": "Cap", "evidence": "The cap", "visible": true, "feature_kind": "surface",
        "approach_mode": "general_product", "owner_id": "a", "target": {"x": 150, "y": 420, "width": 100, "height": 60},
        "contact_patch": {"x": 600, "y": 430, "width": 20, "height": 20},
        "alternate_contact_patches": [{"x": 160, "y": 430, "width": 20, "height": 20}], "captions": ["Dropper cap"]}]},
    {"slide_id": "p2", "visual_summary": "Two jars",
     "product_regions": [
       {"x": 100, "y": 300, "width": 350, "height": 500, "owner_id": "a", "arrow_protection": "whole_region"},
       {"x": 500, "y": 300, "width": 250, "height": 500, "owner_id": "b", "arrow_protection": "important_only"}],
     "important_regions": [
       {"kind": "print", "rect": {"x": 150, "y": 400, "width": 150, "height": 60}, "printed_text": "Net Wt 12 oz"},
       {"kind": "occluder", "rect": {"x": 700, "y": 700, "width": 40, "height": 40}}],
     "features": [
       {"id": "weight", "feature": "Weight", "evidence": "Net weight on the label", "visible": true,
        "feature_kind": "printed", "approach_mode": "beside_detail", "owner_id": "a",
        "target": {"x": 150, "y": 400, "width": 150, "height": 60}, "contact_patch": {"x": 320, "y": 410, "width": 20, "height": 20},
        "captions": ["12 oz"]},
       {"id": "lid", "feature": "Lid", "evidence": "The lid", "visible": true, "feature_kind": "surface",
        "approach_mode": "general_product", "owner_id": "b", "target": {"x": 550, "y": 350, "width": 100, "height": 100},
        "contact_patch": {"x": 720, "y": 710, "width": 20, "height": 20},
        "alternate_contact_patches": [{"x": 560, "y": 360, "width": 20, "height": 20}, {"x": 720, "y": 710, "width": 20, "height": 20},
          {"x": 580, "y": 360, "width": 20, "height": 20}, {"x": 600, "y": 360, "width": 20, "height": 20},
          {"x": 620, "y": 360, "width": 20, "height": 20}],
        "captions": ["Twist lid"]},
       {"id": "ghost", "feature": "Ghost", "evidence": "Nothing", "visible": true, "feature_kind": "surface",
        "approach_mode": "general_product", "owner_id": "zzz", "target": {"x": 150, "y": 500, "width": 50, "height": 50},
        "captions": ["Boo"]}]},
    {"slide_id": "p3", "visual_summary": "The back label",
     "product_regions": [{"x": 100, "y": 300, "width": 600, "height": 500, "owner_id": "a", "arrow_protection": "whole_region"}],
     "important_regions": [{"kind": "print", "rect": {"x": 200, "y": 500, "width": 200, "height": 100}, "printed_text": "Ingredients: water"}],
     "features": [
       {"id": "ingredients", "feature": "Ingredients", "evidence": "The ingredients panel", "visible": true,
        "feature_kind": "printed", "approach_mode": "beside_detail", "owner_id": "a",
        "target": {"x": 200, "y": 500, "width": 200, "height": 100}, "captions": ["Ingredients listed"]},
       {"id": "band", "feature": "Band", "evidence": "A band", "visible": true, "feature_kind": "surface",
        "approach_mode": "general_product", "owner_id": "a", "target": {"x": 450, "y": 350, "width": 100, "height": 100},
        "contact_patch": {"x": 470, "y": 360, "width": 20, "height": 20}, "captions": ["Gold band"]}]}]})");
  // The variant caption on p1 reads " Vanilla Bean " and the fact says "Vanilla-Bean". The contact
  // is kept all the same, so blanks at the ends and the hyphen do not break the match.
  const Json facts = parse(R"([
    {"id": "fact_title", "text": "Glow Serum 2 Pack", "category": "identity", "source": "product_title", "scope": "listing_verify_variant"},
    {"id": "fact_v", "text": "Scent: Vanilla-Bean", "category": "variant", "source": "selected_variant", "scope": "selected_variant"}])");
  // Saved maps already use fractions, unlike the reply. The target and the product box equal those
  // of p3 in the reply, though the owner has another id, and the asset is "img3" in all three
  // places. The saved arrow ends at (0.44, 0.563), inside the saved contact, which spans 0.42 to
  // 0.46 by 0.54 to 0.58, and its layer has the same text as the caption.
  const Json slides = parse(R"([{"id": "p3", "asset": "img3",
    "feature_suggestions": {"source_asset": "img3", "feature_map": {
      "features": [{"id": "old", "visible": true, "feature_kind": "printed", "approach_mode": "beside_detail",
                    "owner_id": "old_a", "target": {"x": 0.2, "y": 0.5, "width": 0.2, "height": 0.1},
                    "evidence": "ingredients", "captions": ["Ingredients listed"],
                    "contact_patch": {"x": 0.42, "y": 0.54, "width": 0.04, "height": 0.04}, "alternate_contact_patches": []}],
      "product_units": [{"id": "old_a", "rect": {"x": 0.1, "y": 0.3, "width": 0.6, "height": 0.5}}]}},
    "overlay": {"source_asset": "img3", "revision": 1, "layers": [{"text": "Ingredients listed",
      "arrow": {"sx": 0.8, "sy": 0.2, "cx": 0.6, "cy": 0.3, "ex": 0.44, "ey": 0.563}}]}}])");
  // The copy lets the check after the call show that normalizing left the caller's reply as it
  // was.
  const Json input = reply;
  const Json plan = normalizeFeatureMapReply(reply, {"p1", "p2", "p3"}, std::string("p3"), "m", facts,
                                             std::string("p1"), "feature_map_v2", slides);
  EXPECT_EQ(reply, input);

  // Adjacent literals join into one string, so the pieces must not gain spaces or lose commas.
  // Within a photo the entries follow the order of the features in the reply.
  EXPECT_EQ(plan["diagnostics"].dump(),
            R"({"p1":[{"feature_id":"cap","code":"primary_contact_recovered"}],)"
            R"("p2":[{"feature_id":"lid","code":"primary_contact_recovered"},{"feature_id":"lid","code":"alternate_contact_discarded","count":3},{"feature_id":"ghost","code":"invalid_product_owner"}],)"
            R"("p3":[{"feature_id":"ingredients","code":"saved_print_contact_corroborated"}]})");
  // Recovered contacts on p1 and p3 raise no warning. Photo p2 has one, and it is also the photo
  // that loses a feature.
  EXPECT_EQ(plan["warnings"].dump(),
            R"({"p2":"Feature evidence needs review. No uncertain feature pointer was invented."})");

  const Json& opening = plan["feature_maps"]["p1"];
  EXPECT_EQ(opening["is_opening_slide"], true);
  // The variant contact starts at x 105, left of the feature's target at 150 but on the owner, and
  // it is accepted there.
  EXPECT_EQ(opening["features"][0]["alternate_product_contact"].dump(),
            R"({"owner_id":"a","fact_id":"fact_v","caption":"Vanilla Bean","contact_patch":{"x":0.105,"y":0.5,"width":0.03,"height":0.03}})");
  EXPECT_EQ(opening["features"][1]["contact_patch"].dump(), R"({"x":0.16,"y":0.43,"width":0.02,"height":0.02})");
  EXPECT_EQ(opening["features"][1]["alternate_contact_patches"], Json::array());

  const Json& middle = plan["feature_maps"]["p2"];
  // An assertion that stops the test, because the lines below index the second feature.
  ASSERT_EQ(middle["features"].size(), 2u);
  EXPECT_EQ(middle["features"][0]["id"], "weight");
  // The limit of three alternates applies before reachability is checked. Of the five, the last
  // two (x 600 and 620) fall to the limit and the one at 720 to the occluder, which makes the
  // discarded count of 3. The one at 560 becomes the primary, and 580 is left as the single
  // alternate.
  EXPECT_EQ(middle["features"][1]["contact_patch"].dump(), R"({"x":0.56,"y":0.36,"width":0.02,"height":0.02})");
  EXPECT_EQ(middle["features"][1]["alternate_contact_patches"].dump(), R"([{"x":0.58,"y":0.36,"width":0.02,"height":0.02}])");
  // A region that came without printed text gets no `printed_text` key, not an empty one.
  EXPECT_EQ(middle["important_regions"][1].dump(), R"({"kind":"occluder","rect":{"x":0.7,"y":0.7,"width":0.04,"height":0.04}})");

  const Json& last = plan["feature_maps"]["p3"];
  EXPECT_EQ(last["is_final_slide"], true);
  const Json& found = last["features"][0]["contact_patch"];
  // The target and product boxes match the saved ones, so the saved position carries over
  // unchanged. The comparison allows a tiny difference, as this contact does not come straight
  // from the reply's thousandths.
  EXPECT_NEAR(found["x"].get<double>(), 0.42, 1e-12);
  EXPECT_NEAR(found["y"].get<double>(), 0.54, 1e-12);
  EXPECT_NEAR(found["width"].get<double>(), 0.04, 1e-12);
  EXPECT_EQ(last["features"][0]["alternate_contact_patches"], Json::array());
  // The unit keeps the id from the new reply. The saved "old_a" helps to find the contact but does
  // not reach the plan.
  EXPECT_EQ(last["product_units"].dump(), R"([{"id":"a","rect":{"x":0.1,"y":0.3,"width":0.6,"height":0.5}}])");
}

}  // namespace
}  // namespace korvel::planning
