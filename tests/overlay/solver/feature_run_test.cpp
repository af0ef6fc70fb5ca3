/*
 * Checks how layout inputs, given as fractions of a 1080 × 1920 photo, become pixel regions,
 * searched features, per-feature values, candidate requests and finally caption candidates. The
 * tests follow the order in which the steps depend on each other: runRegions needs the inputs
 * alone, featureValues needs those regions and one searched feature, and candidateRequest and
 * featureCandidateLists take the results of both. Helpers write rects as pixel edges, turn them
 * into the fractional input and compare results in pixels within a small tolerance. The last test
 * alone runs coroutines, under a time budget whose clock stands still.
 */
#include "overlay/solver/feature_run.h"

#include "base/format_exception.h"
#include "overlay/solver/feature_rects.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace korvel {
namespace {

using feature_solver::Budget;
using feature_solver::Candidate;
using feature_solver::FeatureValues;
using feature_solver::RunRegions;
using feature_solver::grown;
using feature_solver::rectFromEdges;

// Finishes at once without waiting on anything, so a check that does pause resumes without an
// event loop.
Task<> noPause() { co_return; }

// A run whose slice never ends, so the checks never wait.
struct SolverRun {
  // The first function returns 0 each time and the last returns 2^40, so no time ever passes
  // against a very distant bound.
  FeatureLayoutCpuBudget slicer{[] { return std::int64_t(0); }, [] { return noPause(); },
                                [] { return std::int64_t(1) << 40; }};
  // Built from slicer, so it must stay declared after it: members are initialised in declaration
  // order.
  Budget budget{Budget::Inputs{}, slicer};
};

QRectF px(double left, double top, double right, double bottom) { return rectFromEdges(left, top, right, bottom); }
// Divides x by 1080 and y by 1920. For example px(270, 480, 540, 960) becomes the edges 0.25,
// 0.25, 0.5, 0.5.
QRectF unit(const QRectF& p) { return px(p.left() / 1080, p.top() / 1920, p.right() / 1080, p.bottom() / 1920); }
// Writes a pixel rect in the input's form, which holds a size and not the far edges: px(270, 480,
// 540, 960) gives x 0.25, y 0.25, width 0.25 and height 0.25.
Json rectJson(const QRectF& p) {
  const QRectF u = unit(p);
  return {{"x", u.left()}, {"y", u.top()}, {"width", u.width()}, {"height", u.height()}};
}

// Prints edges, not sizes, so a failure message can be compared directly with the px(...) calls in
// the tests.
std::string show(const std::vector<QRectF>& rects) {
  std::ostringstream out;
  for (const QRectF& r : rects) out << "(" << r.left() << "," << r.top() << ")-(" << r.right() << "," << r.bottom() << ") ";
  return out.str();
}

// Expected rects are written in pixels while actual ones have been divided into fractions and
// scaled back, which need not give the same doubles. Each edge may therefore differ by less than
// 1e-6 px. An edge that is NaN matches nothing, since the comparison is then false.
bool near(const QRectF& a, const QRectF& b) {
  return std::abs(a.left() - b.left()) < 1e-6 && std::abs(a.top() - b.top()) < 1e-6 &&
         std::abs(a.right() - b.right()) < 1e-6 && std::abs(a.bottom() - b.bottom()) < 1e-6;
}

::testing::AssertionResult sameRects(const std::vector<QRectF>& actual, const std::vector<QRectF>& expected) {
  // Order counts: rects are compared position by position. The size check comes first and also
  // guards the loop, because `same` is already false when one list is shorter and no index past
  // its end is read.
  bool same = actual.size() == expected.size();
  for (std::size_t i = 0; same && i < actual.size(); ++i) same = near(actual[i], expected[i]);
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << show(actual) << "\nwanted " << show(expected);
}

::testing::AssertionResult sameRect(const std::optional<QRectF>& actual, const std::optional<QRectF>& expected) {
  // A rect on one side only is a failure of its own. Handling it first means that both sides hold
  // a value, or neither does, when the last line dereferences them.
  if (actual.has_value() != expected.has_value()) {
    return ::testing::AssertionFailure() << (actual ? "got " + show({*actual}) : std::string("got none")) << ", wanted "
                                         << (expected ? show({*expected}) : std::string("none"));
  }
  // Two absent rects count as equal.
  return actual ? sameRects({*actual}, {*expected}) : ::testing::AssertionSuccess();
}

// Builds one feature in the input's form. A rect that is not given leaves its key out altogether
// instead of writing null, so tests can tell a missing target or patch from a malformed one.
Json feature(std::string id, std::string kind, std::string mode, std::optional<QRectF> target,
             std::optional<QRectF> patch = std::nullopt, std::vector<std::string> captions = {"A caption"}) {
  // Visible is stated as true here; tests about hidden or unstated visibility overwrite or erase
  // the key afterwards.
  Json f = {{"id", id}, {"visible", true}, {"feature_kind", kind}, {"approach_mode", mode}, {"captions", captions}};
  if (target) f["target"] = rectJson(*target);
  if (patch) f["contact_patch"] = rectJson(*patch);
  return f;
}

std::vector<QRectF> units(const std::vector<QRectF>& pixelRects) {
  std::vector<QRectF> out;
  for (const QRectF& r : pixelRects) out.push_back(unit(r));
  return out;
}

// Goes straight from a feature's index to its values, without searchedFeatures, so the limits on
// searched features and captions play no part. The regions are computed anew on each call, so a
// test may change its inputs between two calls and see the effect. The caption is fixed, whatever
// the feature itself lists.
FeatureValues valuesOf(const FeatureLayoutInputs& inputs, std::size_t index) {
  const RunRegions regions = feature_solver::runRegions(inputs);
  feature_solver::SearchedFeature searched{index, {"A caption"}};
  return feature_solver::featureValues(inputs, regions, searched);
}

// ---------------------------------------------------------------------------------------------
// Run regions

TEST(FeatureRunRegions, CompactCloseupNeedsOneWideTallProductAcrossBothBands) {
  // The first case satisfies all the conditions; each later one changes a single condition, apart
  // from the printed case, which swaps the important region for a printed target. The bounds are
  // strict: a width of 676 - 135 = 541 passes and 540 does not, a top of 479 passes and 480 does
  // not, a bottom of 1441 passes and 1440 does not.
  struct Case {
    const char* name;
    QRectF product;
    bool important;
    bool printedTarget;
    // `closeup` is the input flag for upper close-up space; `compact` is the expected result.
    bool closeup;
    bool compact;
  };
  // x 135 and 675 are exact in pixels, so the 540 px row sits on the bound.
  const Case cases[] = {
      {"541 wide, 479 to 1441", px(135, 479, 676, 1441), true, false, true, true},
      {"exactly 540 wide", px(135, 479, 675, 1441), true, false, true, false},
      {"top at 480", px(135, 480, 676, 1441), true, false, true, false},
      {"bottom at 1440", px(135, 479, 676, 1440), true, false, true, false},
      {"nothing important or protected", px(135, 479, 676, 1441), false, false, true, false},
      {"a printed target protects", px(135, 479, 676, 1441), false, true, true, true},
      {"no upper close-up space", px(135, 479, 676, 1441), true, false, false, false},
  };
  // Both this region and the printed target lie inside every product above, so only the flags of a
  // case decide whether they take part.
  const QRectF important = px(300, 900, 500, 1000);
  const QRectF print = px(320, 1100, 480, 1160);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FeatureLayoutInputs in;
    in.featureMapV2 = true;
    in.closeupUpperSpace = c.closeup;
    in.productRegions = {unit(c.product)};
    if (c.important) in.importantRegions = {unit(important)};
    if (c.printedTarget) in.features = {feature("label", "printed", "beside_detail", print)};
    const RunRegions r = feature_solver::runRegions(in);
    // None of these inputs yields a label band, which would replace the body regions in another
    // way, as the next test shows.
    EXPECT_FALSE(r.closeupLabelRegion);
    EXPECT_EQ(r.compactCloseup, c.compact);
    // In a compact close-up the body shrinks from the whole product to what must stay clear:
    // important regions first, then printed targets, each grown by 4 px instead of the 12 px used
    // for caption obstacles.
    std::vector<QRectF> body;
    if (c.compact) {
      if (c.important) body.push_back(grown(important, 4));
      if (c.printedTarget) body.push_back(grown(print, 4));
    } else {
      // Otherwise the body is simply the solver regions, so the function's own result serves as
      // the expected value.
      body = r.solverRegions;
    }
    EXPECT_TRUE(sameRects(r.bodyRegions, body));
  }
}

TEST(FeatureRunRegions, LabelBandIsTheBodyAndACaptionObstacle) {
  FeatureLayoutInputs in;
  in.featureMapV2 = true;
  in.closeupUpperSpace = true;
  // This product is 1080 px wide and runs from 240 to 1800, so with the important regions below it
  // also meets the conditions of a compact close-up. The label band takes precedence.
  const QRectF product = px(0, 240, 1080, 1800);
  in.productRegions = {unit(product)};
  in.importantRegions = units({px(200, 1400, 500, 1500), px(600, 1450, 900, 1550)});
  in.arrowProtectedRegions = units({px(40, 300, 140, 400)});
  const RunRegions r = feature_solver::runRegions(in);
  // The band spans the product's full width and ends at its bottom, 1800. Its top, 1304, lies 96
  // px above the higher of the two important regions, which starts at 1400.
  const QRectF band = px(0, 1304, 1080, 1800);
  ASSERT_TRUE(sameRect(r.closeupLabelRegion, band));
  EXPECT_FALSE(r.compactCloseup);
  EXPECT_TRUE(sameRects(r.bodyRegions, {band}));
  // The order is part of the result: important regions grown by 12 px, then the band at its own
  // size, then arrow-protected regions grown by 12 px.
  EXPECT_TRUE(sameRects(r.captionObstacles, {grown(px(200, 1400, 500, 1500), 12), grown(px(600, 1450, 900, 1550), 12),
                                             band, grown(px(40, 300, 140, 400), 12)}));
}

// A printed feature not marked hidden, a hidden one, a surface feature whose visibility is
// unstated, and a feature without a target map.
FeatureLayoutInputs mixedVisibility() {
  FeatureLayoutInputs in;
  Json hidden = feature("hidden", "printed", "beside_detail", px(100, 100, 200, 200));
  hidden["visible"] = false;
  Json unstated = feature("grip", "surface", "general_product", px(300, 1200, 500, 1400));
  unstated.erase("visible");
  in.features = {feature("label", "printed", "beside_detail", px(400, 700, 600, 800)), hidden, unstated,
                 feature("none", "surface", "general_product", std::nullopt)};
  in.protectedRegions = units({px(250, 500, 850, 1600)});
  in.importantRegions = units({px(420, 900, 560, 980)});
  in.arrowProtectedRegions = units({px(700, 300, 800, 400)});
  return in;
}

TEST(FeatureRunRegions, WithoutTheV2MapTargetsJoinTheRegionsAndNothingIsProtected) {
  const FeatureLayoutInputs in = mixedVisibility();
  const RunRegions r = feature_solver::runRegions(in);
  // The protected region comes first, then the targets in feature order. The grip's target is
  // included although its visibility is unstated; only the target marked hidden is left out, and
  // the feature without a target adds nothing.
  const std::vector<QRectF> solver = {px(250, 500, 850, 1600), px(400, 700, 600, 800), px(300, 1200, 500, 1400)};
  EXPECT_TRUE(sameRects(r.solverRegions, solver));
  EXPECT_TRUE(sameRects(r.bodyRegions, solver));
  // Both stay empty although the inputs do list important and arrow-protected regions: without the
  // v2 map these lists are not filled from them.
  EXPECT_TRUE(r.protectedRects.empty());
  EXPECT_TRUE(r.arrowProtectedRects.empty());
  EXPECT_TRUE(sameRects(r.printedTargets, {grown(px(400, 700, 600, 800), 12)}));
  // Without the v2 map the printed target, grown by 12 px, is the one caption obstacle. The
  // important region is still reported below, at its own size.
  EXPECT_TRUE(sameRects(r.captionObstacles, r.printedTargets));
  EXPECT_TRUE(sameRects(r.importantRects, {px(420, 900, 560, 980)}));
}

TEST(FeatureRunRegions, UnderTheV2MapImportantAndPrintedTargetsAreProtected) {
  FeatureLayoutInputs in = mixedVisibility();
  in.featureMapV2 = true;
  for (bool withProducts : {true, false}) {
    SCOPED_TRACE(withProducts ? "product regions" : "no product regions");
    // Product regions, when given, take the place of the protected regions as solver regions. With
    // none given, the protected region is used, so the two rounds expect different rects.
    in.productRegions = withProducts ? units({px(280, 560, 820, 1560)}) : std::vector<QRectF>{};
    const RunRegions r = feature_solver::runRegions(in);
    const QRectF solver = withProducts ? px(280, 560, 820, 1560) : px(250, 500, 850, 1600);
    EXPECT_TRUE(sameRects(r.solverRegions, {solver}));
    EXPECT_TRUE(sameRects(r.bodyRegions, {solver}));
    // Important regions come before printed targets, each grown by 12 px. The hidden printed
    // feature adds no rect here.
    const std::vector<QRectF> guarded = {grown(px(420, 900, 560, 980), 12), grown(px(400, 700, 600, 800), 12)};
    EXPECT_TRUE(sameRects(r.protectedRects, guarded));
    // Under the v2 map printedTargets holds the important region too, not just the printed
    // feature's target.
    EXPECT_TRUE(sameRects(r.printedTargets, guarded));
    // Arrow-protected regions keep their own size in this list and are grown by 12 px only as
    // caption obstacles.
    EXPECT_TRUE(sameRects(r.arrowProtectedRects, {px(700, 300, 800, 400)}));
    EXPECT_TRUE(sameRects(r.captionObstacles, {guarded[0], guarded[1], grown(px(700, 300, 800, 400), 12)}));
    EXPECT_TRUE(r.identityContacts.empty());
  }
}

TEST(FeatureRunRegions, MalformedTargetEndsTheRun) {
  FeatureLayoutInputs in;
  // The width of 0 is what makes the target malformed. The whole call throws; the feature is not
  // skipped the way one without any target is.
  in.features = {{{"id", "x"}, {"target", {{"x", 0.2}, {"y", 0.2}, {"width", 0}, {"height", 0.1}}}}};
  EXPECT_THROW(feature_solver::runRegions(in), FormatException);
}

TEST(FeatureRunSearch, BlankCallToActionReadsAsTheDefault) {
  struct Case {
    const char* given;
    const char* effective;
  };
  // Text made only of spaces, tabs or line breaks counts as blank. Other text is returned
  // unchanged, including its outer spaces, so blankness is tested on the text without trimming the
  // result.
  for (const Case& c : {Case{"   ", "Get yours here"}, Case{"", "Get yours here"}, Case{"\t\n", "Get yours here"},
                        Case{" Shop the set ", " Shop the set "}}) {
    FeatureLayoutInputs in;
    in.ctaText = c.given;
    EXPECT_EQ(feature_solver::effectiveCtaText(in), c.effective) << "given \"" << c.given << "\"";
  }
}

TEST(FeatureRunSearch, FeaturesAndCaptionsKeptForNarrowAndWideSearches) {
  FeatureLayoutInputs base;
  Json mixed = feature("mixed", "surface", "general_product", std::nullopt);
  // Blank and non-text entries are dropped before the limit of four is applied. The list therefore
  // yields a, b, c, d; counting the blank, the 7 and the null first would have left only a and b.
  mixed["captions"] = Json::array({" ", 7, "a", "b", nullptr, "c", "d", "e"});
  Json blank = feature("blank", "surface", "general_product", std::nullopt, std::nullopt, {"  ", "\t"});
  Json noList = feature("nolist", "surface", "general_product", std::nullopt);
  // Captions that are not a list leave the feature without usable text, so it is passed over like
  // the blank one and nothing is thrown.
  noList["captions"] = "not a list";
  base.features = {feature("print", "printed", "beside_detail", std::nullopt, std::nullopt, {"P1", "P2", "P3"}),
                   mixed, blank, noList};
  // The four features above hold indexes 0 to 3, so each name here matches its index: f4 stands at
  // 4 and f9 at 9.
  for (int i = 4; i < 10; ++i) base.features.push_back(feature("f" + std::to_string(i), "edge", "other", std::nullopt));

  struct Case {
    const char* name;
    void (*widen)(FeatureLayoutInputs&);
    bool wide;
  };
  // One setting is changed at a time, which shows that each of the five widens the search alone. A
  // seed of 0 widens as well: what counts is that a seed is present, not its value.
  const Case cases[] = {
      {"plain", [](FeatureLayoutInputs&) {}, false},
      {"quick search does not widen", [](FeatureLayoutInputs& in) { in.quickSearch = true; }, false},
      {"seed", [](FeatureLayoutInputs& in) { in.layoutSeed = 0; }, true},
      {"compact safe recovery", [](FeatureLayoutInputs& in) { in.compactSafeRecovery = true; }, true},
      {"upper close-up space", [](FeatureLayoutInputs& in) { in.closeupUpperSpace = true; }, true},
      {"strict exterior", [](FeatureLayoutInputs& in) { in.strictExterior = true; }, true},
      {"incremental draft fit", [](FeatureLayoutInputs& in) { in.incrementalDraftFit = true; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FeatureLayoutInputs in = base;
    c.widen(in);
    EXPECT_EQ(feature_solver::wideSearch(in), c.wide);
    const auto searched = feature_solver::searchedFeatures(in);
    std::vector<std::size_t> indexes;
    for (const auto& s : searched) indexes.push_back(s.index);
    // Features 2 and 3 have no usable caption and do not use up a place. Of the eight that remain,
    // the wide search keeps the first six and the narrow one the first two. Indexes still refer to
    // the full input list.
    EXPECT_EQ(indexes, c.wide ? std::vector<std::size_t>({0, 1, 4, 5, 6, 7}) : std::vector<std::size_t>({0, 1}));
    // Guards the two element accesses below, which would read past the end of a shorter list.
    ASSERT_GE(searched.size(), 2u);
    // A printed feature keeps one caption in a narrow search and two in a wide one, while the
    // surface feature below keeps up to four in both.
    EXPECT_EQ(searched[0].captions, c.wide ? std::vector<std::string>({"P1", "P2"}) : std::vector<std::string>({"P1"}));
    EXPECT_EQ(searched[1].captions, std::vector<std::string>({"a", "b", "c", "d"}));
  }
}

// ---------------------------------------------------------------------------------------------
// Per-feature values

TEST(FeatureRunValues, ContactPatchAndTargetFollowTheMapVersion) {
  const QRectF target = px(300, 600, 700, 1000);
  const QRectF patch = px(300, 700, 340, 760);
  struct Case {
    const char* name;
    bool v2;
    std::optional<bool> visible;  // none: the key is missing
    const char* kind;
    bool withPatch;
    std::optional<QRectF> contact;
    std::optional<QRectF> target;
    std::optional<QRectF> visibleTarget;
  };
  const QRectF edge = px(100, 200, 900, 1600);
  // The contact and the visible target follow different rules under the v2 map. A missing
  // visibility key keeps the contact patch but gives no visible target, whereas a stated false
  // removes both. The plain target stays in either case. Without the v2 map both target values are
  // empty and the target itself serves as the contact, except for the edge feature, whose broad
  // rect is not used as one.
  const Case cases[] = {
      {"v2 uses the contact patch", true, true, "surface", true, patch, target, target},
      {"v2 without a patch has none", true, true, "surface", false, std::nullopt, target, target},
      {"v2 hidden", true, false, "surface", true, std::nullopt, target, std::nullopt},
      {"v2 unstated visibility keeps its patch", true, std::nullopt, "surface", true, patch, target, std::nullopt},
      {"without v2 the target is the patch", false, true, "surface", true, target, std::nullopt, std::nullopt},
      {"without v2 an uncertain edge has none", false, true, "edge", false, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool isEdge = std::string(c.kind) == "edge";
    Json f = feature("f", c.kind, "general_product", isEdge ? edge : target, c.withPatch ? std::optional(patch) : std::nullopt);
    // No value means that the key is absent, which the v2 cases above treat differently from
    // false.
    if (c.visible) f["visible"] = *c.visible; else f.erase("visible");
    FeatureLayoutInputs in;
    in.featureMapV2 = c.v2;
    in.features = {f};
    const FeatureValues v = valuesOf(in, 0);
    std::optional<QRectF> contact;
    if (!v.contactRects.empty()) contact = v.contactRects.front();
    // At most one contact is expected, so comparing only the first rect covers the whole list.
    EXPECT_LE(v.contactRects.size(), 1u);
    EXPECT_TRUE(sameRect(contact, c.contact));
    EXPECT_EQ(v.contactPatches.size(), v.contactRects.size());
    EXPECT_TRUE(sameRect(v.target, c.target));
    EXPECT_TRUE(sameRect(v.visibleTarget, c.visibleTarget));
  }
}

// A seeded general-product feature and its neighbours on one product.
struct SharedFixture {
  QRectF product = px(100, 400, 900, 1600);
  QRectF target = px(200, 600, 800, 1400);
  QRectF shared = px(400, 800, 440, 840);
  QRectF sameOwner = px(500, 1000, 540, 1040);
  FeatureLayoutInputs in;

  SharedFixture() {
    in.featureMapV2 = true;
    in.layoutSeed = 7;
    // Each neighbour tests one rule against this product, 100 to 900 by 400 to 1600, and the
    // body's target, 200 to 800 by 600 to 1400.
    in.productRegions = {unit(product)};
    Json own = feature("body", "surface", "general_product", target, px(200, 900, 230, 960));
    // The text takes the second place in the list. It is skipped as a contact but still counts
    // towards the first three entries, so groundedContacts takes the rects at y 700 and 900 and
    // not the one at 1100.
    own["alternate_contact_patches"] = Json::array({rectJson(px(770, 700, 800, 760)), "not a map",
                                                     rectJson(px(770, 900, 800, 960)), rectJson(px(770, 1100, 800, 1160))});
    Json other = feature("cap", "surface", "close_surface", px(380, 780, 460, 860), shared);
    other["owner_id"] = "p1";
    Json twin = other;  // the same contact again
    Json hidden = feature("hidden", "surface", "close_surface", px(600, 700, 700, 800), px(620, 720, 660, 760));
    hidden["visible"] = false;
    // This neighbour lies on the product but beyond the body's own target, as does its patch, and
    // is not shared.
    Json outside = feature("far", "surface", "close_surface", px(820, 1420, 880, 1480), px(830, 1430, 870, 1470));
    // The reverse case: the patch lies within the body's target, but the neighbour's own target at
    // y 1700 is below the product's bottom edge at 1600, so it is not shared.
    Json offProduct = feature("off", "surface", "close_surface", px(920, 1700, 1000, 1780), px(600, 1200, 640, 1240));
    Json owned = feature("knob", "surface", "close_surface", px(480, 980, 560, 1060), sameOwner);
    owned["owner_id"] = "p2";
    in.features = {own, other, twin, hidden, outside, offProduct, owned};
  }
};

TEST(FeatureRunValues, SharedContactsComeFromVisibleNeighboursOnTheSameProduct) {
  SharedFixture fx;
  FeatureValues v = valuesOf(fx.in, 0);
  // The body has no owning product yet, so neighbours of p1 and p2 both share. The twin repeats
  // the cap's contact, which is listed once.
  EXPECT_TRUE(sameRects(v.sharedContacts, {fx.shared, fx.sameOwner}));
  // Own patch, shared contacts, then the first three alternate entries (the text among them is skipped).
  EXPECT_TRUE(sameRects(v.groundedContacts, {px(200, 900, 230, 960), fx.shared, fx.sameOwner, px(770, 700, 800, 760),
                                             px(770, 900, 800, 960)}));
  // Holds the feature's own patch and all its readable alternates, including the one at y 1100
  // that the limit above cut off, but no neighbour's contact.
  EXPECT_TRUE(sameRects(v.allContacts, {px(200, 900, 230, 960), px(770, 700, 800, 760), px(770, 900, 800, 960),
                                        px(770, 1100, 800, 1160)}));

  // With an owning product only neighbours of the same owner share.
  fx.in.features[0]["bound_product_rect"] = rectJson(fx.product);
  fx.in.features[0]["owner_id"] = "p2";
  v = valuesOf(fx.in, 0);
  EXPECT_TRUE(sameRects(v.sharedContacts, {fx.sameOwner}));

  // Sharing depends on a seed: with the same neighbours and owner but no seed, the list is empty.
  fx.in.layoutSeed.reset();
  EXPECT_TRUE(valuesOf(fx.in, 0).sharedContacts.empty());
}

TEST(FeatureRunValues, ObstaclesInOrderWithTheirExceptions) {
  const QRectF own = px(100, 400, 700, 1600);
  const QRectF otherProduct = px(750, 400, 1000, 1600);
  const QRectF target = px(200, 600, 600, 1000);
  const QRectF important = px(300, 1400, 600, 1500);
  const QRectF print = px(300, 1200, 500, 1300);
  const QRectF aroundTarget = px(150, 550, 650, 1050);  // holds the target: never an obstacle
  const QRectF onContact = px(190, 690, 250, 770);      // near the target, holding the own contact
  // Lies inside the target but clear of the contact patch, so it remains an obstacle with or
  // without a seed.
  const QRectF inTarget = px(400, 800, 500, 900);
  const QRectF elsewhere = px(800, 1700, 900, 1800);

  FeatureLayoutInputs in;
  in.featureMapV2 = true;
  in.productRegions = units({own, otherProduct});
  in.importantRegions = {unit(important)};
  in.arrowProtectedRegions = units({aroundTarget, onContact, inTarget, elsewhere});
  Json body = feature("body", "surface", "general_product", target, px(200, 700, 240, 760));
  // Binds the feature to the first product, which is why only the other product appears among its
  // obstacles.
  body["bound_product_rect"] = rectJson(own);
  in.features = {body, feature("label", "printed", "beside_detail", print)};

  // Obstacles that do not depend on the seed, in their expected order: the other product at its
  // own size, then the important region and the printed target, each grown by 12 px.
  const std::vector<QRectF> head = {otherProduct, grown(important, 12), grown(print, 12)};
  // The unseeded round must come first: the inputs are shared by both rounds and the seed, once
  // set, is not cleared.
  for (bool seeded : {false, true}) {
    SCOPED_TRACE(seeded ? "seeded" : "unseeded");
    if (seeded) in.layoutSeed = 3;
    std::vector<QRectF> expected = head;
    // The region around the feature's own contact, 190 to 250 by 690 to 770, blocks only unseeded
    // runs. With a seed it is dropped, so the patch inside it can be reached.
    if (!seeded) expected.push_back(grown(onContact, 12));
    expected.push_back(grown(inTarget, 12));
    expected.push_back(grown(elsewhere, 12));
    const FeatureValues v = valuesOf(in, 0);
    EXPECT_TRUE(sameRects(v.featureObstacles, expected));
    // No product region lies inside the target, so the target stands for the body.
    EXPECT_TRUE(sameRects(v.generalBodyExclusions, {grown(target, 12)}));
    EXPECT_TRUE(sameRects(v.owningRegions, {own}));
  }
}

TEST(FeatureRunValues, GeneralBodyExclusions) {
  const QRectF product = px(300, 600, 700, 1200);
  struct Case {
    const char* name;
    QRectF target;
    const char* mode;
    bool v2;
    std::vector<QRectF> expected;
  };
  // In the first case the target encloses the product by 1 px on every side, so the product region
  // is the exclusion. In the second the target lies within the product, no region fits inside it,
  // and the target itself is used. Either rect is grown by 12 px. The last two show that both the
  // general-product approach and the v2 map are required.
  const Case cases[] = {
      {"product regions inside the target", px(299, 599, 701, 1201), "general_product", true, {grown(product, 12)}},
      {"none inside: the target itself", px(350, 700, 650, 1100), "general_product", true,
       {grown(px(350, 700, 650, 1100), 12)}},
      {"other approach", px(299, 599, 701, 1201), "beside_detail", true, {}},
      {"without v2", px(299, 599, 701, 1201), "general_product", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FeatureLayoutInputs in;
    in.featureMapV2 = c.v2;
    in.productRegions = {unit(product)};
    in.protectedRegions = {unit(product)};
    in.features = {feature("f", "surface", c.mode, c.target)};
    EXPECT_TRUE(sameRects(valuesOf(in, 0).generalBodyExclusions, c.expected));
  }
}

// ---------------------------------------------------------------------------------------------
// Candidate requests

TEST(FeatureRunRequest, ContactTraceNames) {
  struct Case {
    const char* name;
    Json feature;
    const char* trace;
  };
  // The name comes from the id or, where there is none, from the feature key, and is the word
  // feature if both are missing. The printed kind puts a prefix before it.
  const Case cases[] = {
      {"printed id", {{"id", "cap"}, {"feature_kind", "printed"}}, "printed:cap"},
      {"surface id", {{"id", "cap"}, {"feature_kind", "surface"}}, "cap"},
      {"feature key", {{"feature", "lid"}, {"feature_kind", "surface"}}, "lid"},
      {"printed feature key", {{"feature", "lid"}, {"feature_kind", "printed"}}, "printed:lid"},
      {"neither", {{"feature_kind", "edge"}}, "feature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FeatureLayoutInputs in;
    in.features = {c.feature};
    const auto request =
        feature_solver::candidateRequest(in, feature_solver::runRegions(in), valuesOf(in, 0), {});
    EXPECT_EQ(request.options.contactTraceName, std::optional<std::string>(c.trace));
  }
}

TEST(FeatureRunRequest, PrintedContactWithAndWithoutTheV2Map) {
  const QRectF target = px(400, 700, 600, 800);
  const QRectF patch = px(400, 730, 430, 770);
  const QRectF landmark = px(420, 720, 500, 780);
  Json printed = feature("label", "printed", "beside_detail", target, patch);
  for (bool v2 : {false, true}) {
    SCOPED_TRACE(v2 ? "v2" : "without v2");
    FeatureLayoutInputs in;
    in.featureMapV2 = v2;
    in.productRegions = units({px(300, 500, 800, 1500)});
    in.protectedRegions = in.productRegions;
    in.features = {printed};
    const RunRegions regions = feature_solver::runRegions(in);
    const auto r = feature_solver::candidateRequest(in, regions, valuesOf(in, 0), {});
    // Without the v2 map the supplied patch is ignored and the contact is the whole target grown
    // by 24 px: 376 to 624 by 676 to 824. Under the map it is the patch at its own size.
    EXPECT_TRUE(sameRect(r.contactRect, v2 ? patch : grown(target, 24)));
    // The printed target is passed on in one of two ways, never both: as printedBounds without the
    // v2 map, and as printedProjection and featureRegion with it.
    EXPECT_TRUE(sameRect(r.options.printedBounds, v2 ? std::nullopt : std::optional(target)));
    EXPECT_TRUE(sameRect(r.options.printedProjection, v2 ? std::optional(target) : std::nullopt));
    EXPECT_TRUE(sameRect(r.options.featureRegion, v2 ? std::optional(target) : std::nullopt));
    EXPECT_FALSE(r.options.surfaceTarget);
    EXPECT_TRUE(sameRects(r.productRects, regions.bodyRegions));
    EXPECT_TRUE(sameRects(r.protectedRects, regions.protectedRects));
  }
  // A landmark narrower than the target replaces it as the projection, while the target itself
  // stays unchanged in the feature.
  printed["quantity_landmark"] = rectJson(landmark);
  FeatureLayoutInputs in;
  in.featureMapV2 = true;
  in.features = {printed};
  EXPECT_TRUE(sameRect(feature_solver::candidateRequest(in, feature_solver::runRegions(in), valuesOf(in, 0), {})
                           .options.printedProjection,
                       landmark));
}

TEST(FeatureRunRequest, OwnedSurfaceFeatureOptions) {
  const QRectF own = px(100, 400, 700, 1600);
  const QRectF inside = px(250, 650, 350, 750);  // a product region inside the target
  const QRectF target = px(200, 600, 600, 1000);
  const QRectF patch = px(200, 700, 240, 760);
  const QRectF derived = px(560, 800, 600, 860);
  FeatureLayoutInputs in;
  in.featureMapV2 = true;
  in.layoutSeed = 1;
  in.productRegions = units({own, inside});
  Json body = feature("body", "surface", "general_product", target, patch);
  body["bound_product_rect"] = rectJson(own);
  // Lies at the target's right edge, opposite the feature's own patch at the left, so it can be
  // told apart from both the patch and the derived contact.
  body["alternate_contact_patches"] = Json::array({rectJson(px(580, 700, 600, 740))});
  in.features = {body};
  const RunRegions regions = feature_solver::runRegions(in);
  const FeatureValues v = valuesOf(in, 0);

  // The last argument is left at its default, so these are the options of an ordinary request; the
  // call further down passes true for derived contacts only.
  const auto plain = feature_solver::candidateRequest(in, regions, v, {derived});
  EXPECT_TRUE(plain.options.samplePatchInterior);
  ASSERT_TRUE(plain.options.acceptsTip);
  EXPECT_TRUE(plain.options.acceptsTip(QPointF(210, 720)));   // on the patch
  EXPECT_FALSE(plain.options.acceptsTip(QPointF(400, 800)));  // on the product, off every contact
  // The exclusions do exist in the feature values, as the derived-only request shows; this request
  // leaves them out.
  EXPECT_TRUE(plain.options.generalBodyExclusions.empty());   // seeded, with its own patch
  EXPECT_TRUE(plain.options.allowDerivedWithoutTarget);
  EXPECT_FALSE(plain.options.exteriorPocketGrid);
  EXPECT_FALSE(plain.options.surfaceTarget);
  EXPECT_EQ(plain.options.approachMode, std::optional<std::string>("general_product"));
  // The region inside the target is no exclusion for derived arrows; the owning one is.
  EXPECT_TRUE(sameRects(plain.options.derivedArrowExclusions, {grown(own, 12)}));
  EXPECT_TRUE(sameRects(plain.options.alternateContacts, {px(580, 700, 600, 740)}));
  EXPECT_TRUE(sameRects(plain.options.derivedContacts, {derived}));

  // With derived contacts only, the feature's own patch no longer counts: its interior is not
  // sampled and the body exclusions come back, although the seed and the patch are unchanged.
  const auto derivedOnly = feature_solver::candidateRequest(in, regions, v, {derived}, true);
  EXPECT_FALSE(derivedOnly.options.samplePatchInterior);
  EXPECT_TRUE(derivedOnly.options.derivedOnly);
  EXPECT_TRUE(sameRects(derivedOnly.options.generalBodyExclusions, v.generalBodyExclusions));
  EXPECT_FALSE(derivedOnly.options.generalBodyExclusions.empty());

  // Hiding the feature removes its contact patch and alternates, so only the derived contacts
  // passed in remain. The regions computed earlier are used again; just the feature values are
  // rebuilt.
  in.features[0]["visible"] = false;
  const auto hidden = feature_solver::candidateRequest(in, regions, valuesOf(in, 0), {derived});
  EXPECT_TRUE(hidden.options.alternateContacts.empty());
  EXPECT_FALSE(hidden.options.allowDerivedWithoutTarget);
  EXPECT_TRUE(hidden.options.exteriorPocketGrid);  // no patch of its own, derived contacts given
}

TEST(FeatureRunRequest, FactCaptionsAddSpacedHyphenForms) {
  FeatureLayoutInputs in;
  // Filled by hand, since the captions depend only on the feature's id and its own caption list.
  FeatureValues v;
  v.id = "lid";
  v.captions = {"Own caption"};
  // With no entry for the id, the feature's own captions are used. Once there is an entry, it
  // replaces them.
  EXPECT_EQ(feature_solver::factCaptions(in, v), std::vector<std::string>({"Own caption"}));
  // Only one form is added, at the end. Leak-proof would give Leak proof, which is already listed,
  // and 3-pack gets no spaced form.
  in.generalProductCaptions["lid"] = {"Snap-on lid", "3-pack", "Leak proof", "Leak-proof"};
  EXPECT_EQ(feature_solver::factCaptions(in, v),
            std::vector<std::string>({"Snap-on lid", "3-pack", "Leak proof", "Leak-proof", "Snap on lid"}));
}

// ---------------------------------------------------------------------------------------------
// Candidates on a bottle standing in the middle of the photo

struct BottleMap {
  FeatureLayoutInputs in;
  BottleMap() {
    in.featureMapV2 = true;
    in.finalSlide = true;
    // Blank on purpose: the call-to-action candidates must then carry the default text, which the
    // last check of the test reads back.
    in.ctaText = "   ";
    const QRectF bottle = px(420, 420, 700, 1560);
    in.productRegions = {unit(bottle)};
    in.protectedRegions = {unit(bottle)};
    // Encloses the label's target and ends at y 1000, exactly where the band's target begins.
    // Grown by 12 px for protection it reaches 1012 and covers the top of the band.
    in.importantRegions = {unit(px(440, 820, 680, 1000))};
    // The patch ends at x 700, the bottle's right edge, so an arrow can reach it from the free
    // space beside the bottle.
    Json body = feature("body", "surface", "general_product", bottle, px(670, 1250, 700, 1330),
                        {"Double-wall steel body"});
    Json label = feature("label", "printed", "beside_detail", px(450, 860, 670, 960), px(450, 890, 480, 930),
                         {"BPA-free"});
    // A textured band just below the protected label: its arrows stand beside it.
    Json band = feature("band", "surface", "close_surface", px(450, 1000, 670, 1100), px(540, 1030, 580, 1070),
                        {"Grippy band"});
    in.features = {body, label, band};
    // Only the body has an entry here, and its text differs from the body's own caption, so fact
    // candidates can be recognised by their text.
    in.generalProductCaptions["body"] = {"Keeps drinks cold"};
  }
};

// A candidate need not have a trace. The first test skips those without one, so the second never
// dereferences an empty value.
bool hasTracePrefix(const std::vector<Candidate>& list, const std::string& prefix) {
  return std::any_of(list.begin(), list.end(), [&](const Candidate& c) {
    return c.derivedContactTrace() && c.derivedContactTrace()->starts_with(prefix);
  });
}

bool anyArrow(const std::vector<Candidate>& list) {
  return std::any_of(list.begin(), list.end(), [](const Candidate& c) { return c.callout().arrow().has_value(); });
}

TEST(FeatureRunCandidates, EachFeatureAndTheCallToActionGetCandidates) {
  BottleMap map;
  // One budget serves all the searches below, which run one after another.
  SolverRun run;
  const RunRegions regions = feature_solver::runRegions(map.in);
  const auto searched = feature_solver::searchedFeatures(map.in);
  // Stops the test here if a feature was left out, because the three entries are then read by
  // index.
  ASSERT_EQ(searched.size(), 3u);

  const FeatureValues body = feature_solver::featureValues(map.in, regions, searched[0]);
  // Checks the contacts before the search, so an empty candidate list below cannot be blamed on
  // missing input. The label and band do the same with their own contacts.
  ASSERT_FALSE(body.factContacts.empty());
  const auto bodyLists = testing::runTask(feature_solver::featureCandidateLists(map.in, regions, body, run.budget));
  EXPECT_TRUE(anyArrow(bodyLists.base));
  EXPECT_TRUE(bodyLists.printedExtra.empty());
  // Also shows that the fact list is not empty; without that, the loop below would pass without
  // checking anything.
  EXPECT_TRUE(hasTracePrefix(bodyLists.fact, "verified_product_fact:body"));
  for (const Candidate& c : bodyLists.fact) EXPECT_EQ(c.callout().text(), "Keeps drinks cold");

  const FeatureValues label = feature_solver::featureValues(map.in, regions, searched[1]);
  ASSERT_FALSE(label.derivedExterior.empty());
  const auto labelLists = testing::runTask(feature_solver::featureCandidateLists(map.in, regions, label, run.budget));
  EXPECT_FALSE(labelLists.base.empty());
  EXPECT_TRUE(hasTracePrefix(labelLists.printedExtra, "printed:label"));
  EXPECT_TRUE(labelLists.fact.empty());

  const FeatureValues band = feature_solver::featureValues(map.in, regions, searched[2]);
  ASSERT_FALSE(band.detailContacts.empty());
  const auto bandLists = testing::runTask(feature_solver::featureCandidateLists(map.in, regions, band, run.budget));
  EXPECT_TRUE(hasTracePrefix(bandLists.detail, "visible_detail:band"));

  const auto cta = testing::runTask(feature_solver::ctaCandidates(map.in, regions, run.budget));
  // An empty list would let the loop below pass unnoticed.
  ASSERT_FALSE(cta.empty());
  for (const Candidate& c : cta) EXPECT_EQ(c.callout().text(), "Get yours here");
}

}  // namespace
}  // namespace korvel
