/*
 * Builds small slideshow projects and checks which requests overlayTargetRequests derives from the
 * saved state of the planned slides, then which edges coverSidesToInspect proposes for a product.
 * A slide starts as plain or drafted, withMap can add a saved feature map to either, and project
 * wraps the list. Drafts supply earlier pointers and caption counts, while maps supply contacts
 * that can or can't be reached. Both are tied to the image they were made for, and the tests also
 * cover data left from an older image.
 */
#include "overlay/planning/overlay_target_requests.h"

#include "planning_fixtures.h"

#include <gtest/gtest.h>

namespace korvel::planning {
namespace {

using testing::nrect;
using testing::region;

// The patch spans x 0.3 to 0.4 and y 0.5 to 0.6. It is reachable only while no region covers it:
// the print region used further down does, and the same feature then counts as blocked.
Json reachable(const char* id) {
  return Json{{"id", id}, {"visible", true}, {"contact_patch", nrect(0.3, 0.5, 0.1, 0.1)}};
}

// Works on its own copy of the slide and marks the map as made for the slide's current asset,
// which is what lets it be read.
Json withMap(Json slide, Json features, Json important = Json::array()) {
  slide["feature_suggestions"] = Json{{"source_asset", slide["asset"]},
                                      {"feature_map", {{"features", std::move(features)},
                                                       {"important_regions", std::move(important)},
                                                       {"product_regions", Json::array()}}}};
  return slide;
}

// The results return cx and cy as "control" and ex and ey as "tip", in thousandths.
Json layer(const std::string& text, double cx = 0.5, double cy = 0.5, double ex = 0.4, double ey = 0.6) {
  return Json{{"text", text}, {"arrow", {{"cx", cx}, {"cy", cy}, {"ex", ex}, {"ey", ey}}}};
}

// Without a source the draft belongs to the slide's current image. Its base_revision equals the
// overlay's revision, so a test that needs an outdated draft passes another source.
Json drafted(const char* id, Json layers, const char* source = nullptr) {
  const std::string asset = std::string("assets/p/") + id + ".png";
  return Json{{"id", id},
              {"asset", asset},
              {"overlay", {{"revision", 3}}},
              {"overlay_draft", {{"source_asset", source ? std::string(source) : asset},
                                 {"placement_algorithm", "feature_map_v2"},
                                 {"base_revision", 3},
                                 {"layers", std::move(layers)}}}};
}

Json plain(const char* id) { return Json{{"id", id}, {"asset", std::string("assets/p/") + id + ".png"}}; }

Json project(Json slides) { return Json{{"slides", std::move(slides)}}; }

TEST(OverlayTargetRequests, FixedRequestsFollowThePlannedEnds) {
  const Json one = project(Json::array({plain("s1")}));
  // A lone slide is both the first and the last, so it gets the cover request and the closing
  // request together.
  const Json single = overlayTargetRequests(one, {"s1"}, "Bright Cola");
  EXPECT_EQ(single["cover_identity_request"]["slide_id"], "s1");
  EXPECT_EQ(single["cover_identity_request"]["caption"], "Bright Cola");
  EXPECT_EQ(single["cover_identity_request"]["id"], "korvel_opening_identity");
  EXPECT_EQ(single["closing_target_request"]["product_pairs"], 2);
  std::vector<std::string> keys;
  for (auto it = single.begin(); it != single.end(); ++it) keys.push_back(it.key());
  // The order of the keys is part of the check; a Json type that sorted its keys would give
  // closing_target_request first.
  EXPECT_EQ(keys, (std::vector<std::string>{"product_owner_instruction", "cover_identity_request", "closing_target_request"}));

  const Json three = project(Json::array({plain("s1"), plain("s2"), plain("s3")}));
  const Json middle = overlayTargetRequests(three, {"s2"}, "Bright Cola");
  EXPECT_FALSE(middle.contains("cover_identity_request"));
  EXPECT_FALSE(middle.contains("closing_target_request"));
  // The first slide is planned here, but an empty product name leaves no caption to ask for.
  EXPECT_FALSE(overlayTargetRequests(three, {"s1"}, "").contains("cover_identity_request"));
  EXPECT_EQ(overlayTargetRequests(project(Json::array()), {"s1"}, "x"), Json::object());
  // A "slides" value that is not a list gives an empty object, just like an empty list, and no
  // exception.
  EXPECT_EQ(overlayTargetRequests(Json{{"slides", "odd"}}, {"s1"}, "x"), Json::object());
}

TEST(OverlayTargetRequests, DraftsGivePointersAndProductPairs) {
  // Two blanks and 148 letters make 150 units, enough to pass the limit of 100 tested at the end.
  const std::string longCaption = "  " + std::string(148, 'c');
  // In s1 the "Get YOURS here" layer has a valid arrow but gives no pointer, despite its odd
  // blanks and capitals. In s2 the two captions differ only in case and blanks and count as one
  // pair. The draft of s3 was made for another image and is ignored, and in s4 only the layer with
  // an arrow counts.
  const Json slides = Json::array({
      drafted("s1", Json::array({layer("Cold brew"), layer("  Get   YOURS here "), layer("Tall can", 1.2),
                                 layer("Zero sugar", 0.0625, 0.5625, 1, 1), layer(longCaption)})),
      drafted("s2", Json::array({layer("Only one"), layer("only  ONE")})),
      drafted("s3", Json::array({layer("Old image")}), "assets/p/old.png"),
      drafted("s4", Json::array({Json{{"text", "No arrow"}}, layer("Bent")})),
  });
  const Json out = overlayTargetRequests(project(slides), {"s1", "s2", "s3", "s4"}, "");

  const Json& pointers = out["previous_drawn_pointers"];
  ASSERT_EQ(pointers.size(), 3u);
  EXPECT_EQ(pointers[0]["slide_id"], "s1");
  // At most two per slide; cx 1.2 is no pointer, halves round away from zero.
  ASSERT_EQ(pointers[0]["pointers"].size(), 2u);
  EXPECT_EQ(pointers[0]["pointers"][0], (Json{{"caption", "Cold brew"}, {"control", {500, 500}}, {"tip", {400, 600}}}));
  // 0.0625 and 0.5625 are exact in binary, so they give true halves, 62.5 and 562.5, which become
  // 63 and 563. The value 1 is still inside the range and gives 1000.
  EXPECT_EQ(pointers[0]["pointers"][1], (Json{{"caption", "Zero sugar"}, {"control", {63, 563}}, {"tip", {1000, 1000}}}));
  EXPECT_TRUE(out.contains("previous_pointer_instruction"));

  const Json& incomplete = out["incomplete_layouts"];
  ASSERT_EQ(incomplete.size(), 2u);
  // s1 counts four distinct pairs but has no feature map: nothing incomplete there.
  EXPECT_EQ(incomplete[0], (Json{{"slide_id", "s2"}, {"prior_product_pairs", 1}, {"required_product_pairs", 2}}));
  EXPECT_EQ(incomplete[1], (Json{{"slide_id", "s4"}, {"prior_product_pairs", 1}, {"required_product_pairs", 2}}));
  EXPECT_TRUE(out.contains("replan_instruction"));

  // A long caption is cut to its first 100 units, blanks included.
  const Json longOne = overlayTargetRequests(project(Json::array({drafted("s9", Json::array({layer(longCaption)}))})), {"s9"}, "");
  // The two leading blanks use up part of the limit, so 98 letters remain.
  EXPECT_EQ(longOne["previous_drawn_pointers"][0]["pointers"][0]["caption"], longCaption.substr(0, 100));
}

TEST(OverlayTargetRequests, SavedFeatureMapsGiveObservationsAndBlockedContacts) {
  // Covers x 0.25 to 0.45 and y 0.45 to 0.65, so the patch made by reachable lies wholly inside
  // it.
  const Json print = region("print", nrect(0.25, 0.45, 0.2, 0.2));
  // No region touches this patch, which reaches x 0.95 and y 0.95. Its block therefore has the
  // frame as its reason and carries no guard_rect.
  const Json outside{{"id", "f-out"}, {"visible", true}, {"contact_patch", nrect(0.85, 0.9, 0.1, 0.05)}};
  const Json slides = Json::array({
      withMap(plain("s1"), Json::array({reachable("a"), reachable("b")})),
      withMap(plain("s2"), Json::array({reachable("a")})),
      withMap(plain("s3"), Json::array({reachable("f-print"), outside,
                                        Json{{"id", "f-hidden"}, {"visible", false}, {"contact_patch", nrect(0.85, 0.9, 0.1, 0.05)}}}),
              Json::array({print})),
      drafted("s4", Json::array({layer("One"), layer("Two")})),
  });
  // s4 now has both a draft and a map. Its draft holds two pairs, but the map offers one reachable
  // contact, so the slide still counts as incomplete.
  Json s4 = withMap(slides[3], Json::array({reachable("a")}));
  Json all = slides;
  all[3] = s4;
  const Json out = overlayTargetRequests(project(all), {"s1", "s2", "s3", "s4"}, "");

  // Only s1 qualifies: it has two reachable contacts and no draft. With a single contact s2 goes
  // to the incomplete layouts instead.
  EXPECT_EQ(out["prior_unapplied_observations"],
            Json::array({Json{{"slide_id", "s1"}, {"prior_features_with_contacts", 2}, {"draft_status", "no_saved_draft"}}}));
  const Json& incomplete = out["incomplete_layouts"];
  ASSERT_EQ(incomplete.size(), 3u);
  EXPECT_EQ(incomplete[0], (Json{{"slide_id", "s2"}, {"prior_features_with_contacts", 1}, {"required_product_pairs", 2}}));
  EXPECT_EQ(incomplete[1]["slide_id"], "s3");
  // f-hidden has the same patch as f-out but is not visible, so it is not listed as blocked.
  EXPECT_EQ(incomplete[1]["blocked_by_previous_regions"],
            Json::array({Json{{"feature_id", "f-print"}, {"guard_kind", "print"}, {"guard_rect", print["rect"]}},
                         Json{{"feature_id", "f-out"}, {"guard_kind", "safe_frame_or_unusable_measurement"}}}));
  EXPECT_EQ(incomplete[2], (Json{{"slide_id", "s4"},
                                 {"prior_product_pairs", 2},
                                 {"prior_features_with_contacts", 1},
                                 {"required_product_pairs", 2}}));

  // A map made for an earlier image of the photo is not read.
  Json stale = withMap(plain("s1"), Json::array({reachable("a"), reachable("b")}));
  stale["feature_suggestions"]["source_asset"] = "assets/p/old.png";
  EXPECT_FALSE(overlayTargetRequests(project(Json::array({stale})), {"s1"}, "").contains("prior_unapplied_observations"));
}

TEST(CoverSidesToInspect, FindsTheClearSidesOfTheUnreachableOwner) {
  // Makes a cover whose one feature is visible but has no contact patch. Its owner u1 spans x from
  // 0.2 to 0.2 + width and y from 0.45 to 0.75.
  const auto cover = [](double width, Json important) {
    Json slide = plain("s1");
    slide["feature_suggestions"] = Json{
        {"source_asset", slide["asset"]},
        {"feature_map",
         {{"features", Json::array({Json{{"id", "name"},
                                         {"approach_mode", "general_product"},
                                         {"visible", true},
                                         {"owner_id", "u1"},
                                         {"contact_patch", nullptr}}})},
          {"important_regions", std::move(important)},
          {"product_units", Json::array({Json{{"id", "u1"}, {"rect", nrect(0.2, 0.45, width, 0.3)}}})}}}};
    return slide;
  };
  // An occluder over the top-left corner only shortens the top and left sides.
  const Json sides =
      detail::coverSidesToInspect(cover(0.4, Json::array({region("occluder", nrect(0.1, 0.45, 0.2, 0.1))})));
  ASSERT_EQ(sides["prior_owner"], "u1");
  const Json& found = sides["inspect_sides"];
  ASSERT_EQ(found.size(), 4u);
  // The top edge runs from 0.2 to 0.6 and the occluder hides it up to 0.3. Equality is exact, and
  // a bare 0.1 + 0.2 in doubles is not 0.3, so the ends must match the literals precisely.
  EXPECT_EQ(found[0], (Json{{"side", "top"}, {"axis", "x"}, {"range", {0.3, 0.6}}}));
  EXPECT_EQ(found[1]["side"], "bottom");
  // The occluder ends at y 0.55, so the left edge keeps 0.55 to 0.75 of its original 0.45 to 0.75.
  EXPECT_EQ(found[2], (Json{{"side", "left"}, {"axis", "y"}, {"range", {0.55, 0.75}}}));
  EXPECT_EQ(found[3]["side"], "right");
  EXPECT_TRUE(sides.contains("inspection_note"));

  // A unit only 0.015 wide gives no sides at all, even though its left and right edges are 0.3
  // long.
  EXPECT_EQ(detail::coverSidesToInspect(cover(0.015, Json::array())), Json::object());
  // Every side under print: no side, so no feature.
  EXPECT_EQ(detail::coverSidesToInspect(cover(0.4, Json::array({region("print", nrect(0.19, 0.44, 0.42, 0.32))}))),
            Json::object());
}

}  // namespace
}  // namespace korvel::planning
