/*
 * Exercises the two ways a feature search is rescued: finding a conflict-free pair of arrowed
 * captions across layers, and giving an arrow to a caption that has none in an existing state.
 * Each case lays out caption boxes in pixels on a 1080 by 1920 photo, wraps them as search items
 * and layers, and runs the recovery task to its end through a fixture. The fixture's budget,
 * conflict cache, inputs and regions feed each run, so a test changes them before it starts one.
 * Expected states are compared item by item, with the very items that went into the layers.
 * Repairs that make a new arrow are checked by their properties instead, since no input item
 * equals them.
 */
#include "overlay/solver/feature_search_state.h"

#include "base/clock.h"
#include "overlay/model/callout_layout.h"
#include "overlay/solver/feature_contacts.h"
#include "overlay/solver/feature_rects.h"
#include "overlay/solver/reduced_feature_layout.h"
#include "support/async.h"

#include <gtest/gtest.h>

// Cases name only the fields they set; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <algorithm>
#include <limits>

namespace korvel {
namespace {

using namespace feature_solver;

// Turns a pixel position into the fractions of photo width and height that callouts store: (540,
// 480) becomes (0.5, 0.25).
QPointF unit(QPointF p) { return QPointF(p.x() / 1080, p.y() / 1920); }
Json unitRect(double x, double y, double w, double h) { return {{"x", x}, {"y", y}, {"width", w}, {"height", h}}; }

Task<> noPause() { co_return; }

// One run's context. A pausing fixture makes every check point wait for a turn of the event
// loop, so the waiting paths are taken too.
struct Fixture {
  explicit Fixture(bool pausing = false)
      : slicer([] { return std::int64_t(0); },
               [pausing] { return pausing ? appClock().sleep(Duration(0)) : noPause(); },
               [pausing] { return pausing ? std::int64_t(0) : std::int64_t(1) << 40; }) {}

  // The order of these members matters: the budget is constructed from the slicer and the
  // conflicts from the budget, and members are initialised in declaration order.
  FeatureLayoutCpuBudget slicer;
  Budget budget{Budget::Inputs{}, slicer};
  FeatureConflicts conflicts{budget};
  FeatureLayoutInputs inputs{.featureMapV2 = true};
  RunRegions regions;
  std::optional<QRectF> productBounds;

  // A caption box with an arrow from its nearest edge to `tip`, or none.
  SearchItem item(const std::string& text, QRectF box, std::optional<QPointF> tip, double score,
                  std::optional<std::string> feature, double productOverlap = 0) {
    PhotoCalloutOptions options;
    options.x = box.center().x() / 1080;
    options.y = box.center().y() / 1920;
    options.rotation = 0;
    // Without a tip the item still carries an outline object, but one around an empty path, and
    // its options have no arrow.
    FeaturePath path = std::make_shared<FeatureOutline>(QPainterPath(), std::nullopt, true);
    if (tip) {
      // Clamping the tip to the box gives the box point nearest to it: for a box from (100, 200)
      // to (400, 300) and a tip at (250, 600) the arrow starts at (250, 300). A tip inside the box
      // would give an arrow of no length, so cases keep each tip outside its own caption.
      const QPointF start(std::clamp(tip->x(), box.left(), box.right()), std::clamp(tip->y(), box.top(), box.bottom()));
      // The middle point is halfway between the ends, so the arrow is straight and a case can tell
      // from the coordinates alone which boxes it crosses.
      options.arrow = CalloutArrow{unit(start), unit((start + *tip) / 2), unit(*tip)};
      path = budget.intersections().arrow(*options.arrow, 0.013)->path;
    }
    return searchItem(Candidate(PhotoCallout(text, options), box, path, score,
                                CandidateDetails{.productOverlap = productOverlap}),
                      std::move(feature));
  }

  // Built anew for each recovery from the fixture's current inputs and regions, while the budget
  // and conflict cache carry over between runs of one fixture.
  SearchRun run(std::vector<Layer> layers) {
    return SearchRun{inputs, regions, budget, conflicts, std::move(layers), productBounds, "", 2};
  }
  std::optional<State> recover(std::vector<Layer> layers) {
    // The context is a named local, so it is still alive while the task runs; the task has
    // finished before this function returns.
    SearchRun context = run(std::move(layers));
    return testing::runTask(recoverPair(context));
  }
  std::optional<State> repair(std::vector<Layer> layers, const State& current) {
    SearchRun context = run(std::move(layers));
    return testing::runTask(repairArrows(context, current));
  }
};

Layer layer(std::vector<SearchItem> candidates, double cost = 0) { return Layer{std::move(candidates), cost}; }

// A missing state becomes an empty list, so a failed recovery shows up as an ordinary mismatch and
// no empty optional is dereferenced.
std::vector<SearchItem> itemsOf(const std::optional<State>& state) {
  return state ? state->candidateList() : std::vector<SearchItem>{};
}

TEST(FeaturePairRecovery, KeepsTheConflictFreePairThatComesFirstInRecoveryOrder) {
  struct Case {
    const char* name;
    double extraScore;  // of the pair whose caption covers less of the product
    bool lessCoveredWins;
  } cases[] = {
      {"scores 999 apart: less covered product area first", 999, true},
      {"scores 1,000 apart: the lower score first", 1000, false},
  };
  // Both kinds of fixture must choose the same pair: waiting at check points may not change the
  // result.
  for (bool pausing : {false, true}) {
    for (const auto& c : cases) {
      Fixture f(pausing);
      // Its arrow drops from (250, 300) to (250, 600), clear of the "Grip" boxes, so any conflict
      // comes from the second item.
      auto a = f.item("Logo", rectFromEdges(100, 200, 400, 300), QPointF(250, 600), 10, "logo");
      auto moreCovered = f.item("Grip", rectFromEdges(600, 1200, 900, 1300), QPointF(750, 900), 20, "grip", 50);
      // Covers 10 of the product against 50 for its rival. With 999 extra it scores 1,019 against
      // 20 and still wins; with 1,000 extra the score gap decides and the rival wins.
      auto lessCovered =
          f.item("Grip", rectFromEdges(600, 1500, 900, 1600), QPointF(750, 1000), 20 + c.extraScore, "grip", 10);
      // Best by every counter, but its arrow runs through the first caption.
      auto crossing = f.item("Grip", rectFromEdges(600, 250, 900, 350), QPointF(50, 250), -5000, "grip");
      // Has the lowest score of all, so it would win if pair recovery accepted captions without an
      // arrow.
      auto arrowless = f.item("Grip", rectFromEdges(600, 1700, 900, 1800), std::nullopt, -9000, "grip");

      // The preferred candidates sit between the crossing and the arrowless one, so taking the
      // first or the last of the layer would fail.
      const auto recovered = f.recover({layer({a}, 3), layer({crossing, moreCovered, arrowless, lessCovered}, 4)});
      const auto& expected = c.lessCoveredWins ? lessCovered : moreCovered;
      ASSERT_TRUE(recovered) << c.name;
      EXPECT_EQ(recovered->candidateList(), (std::vector<SearchItem>{a, expected})) << c.name << " pausing " << pausing;
      // Layer costs count once each: the total is 3 + 4 + 10 + 1,019 = 1,036 in the first case and
      // 3 + 4 + 10 + 20 = 37 in the second.
      EXPECT_DOUBLE_EQ(recovered->score(), 3 + 4 + 10 + expected->candidate.score()) << "costs and both scores";
      EXPECT_EQ(recovered->conflicts(), 0);
    }
  }
}

TEST(FeaturePairRecovery, CaptionSpacingAndPairsThatNeverFit) {
  const QRectF first = rectFromEdges(100, 200, 400, 300);
  struct Case {
    const char* name;
    QRectF secondBox;
    std::optional<QPointF> secondTip;
    bool found;
    // How many pairs reach the conflict cache. It separates pairs turned away by the cheaper
    // checks, which leave it at 0, from pairs whose conflicts were worked out and found to rule
    // them out.
    std::size_t countedPairs;
  } cases[] = {
      {"boxes 9 px apart are passed over uncounted", rectFromEdges(409, 200, 700, 300), QPointF(555, 100), false, 0},
      {"boxes 10 px apart are counted and fit", rectFromEdges(410, 200, 700, 300), QPointF(555, 100), true, 1},
      {"an arrow through the other caption", rectFromEdges(600, 600, 900, 700), QPointF(250, 250), false, 1},
      {"only arrowless options", rectFromEdges(600, 600, 900, 700), std::nullopt, false, 0},
  };
  for (const auto& c : cases) {
    // A new fixture for each case keeps the cached pair count from adding up across cases.
    Fixture f;
    // The caption ends at x 400, so a second box starting at 409 leaves a gap of 9 px and one
    // starting at 410 leaves 10. Both arrows point up from their boxes, which leaves spacing as
    // the only difference between those two cases.
    auto a = f.item("Logo", first, QPointF(250, 100), 0, "logo");
    auto b = f.item("Grip", c.secondBox, c.secondTip, 0, "grip");
    const auto recovered = f.recover({layer({a}), layer({b})});
    EXPECT_EQ(recovered.has_value(), c.found) << c.name;
    EXPECT_EQ(f.conflicts.cachedPairs(), c.countedPairs) << c.name;
  }
}

TEST(FeaturePairRecovery, TheOpeningSlideKeepsItsFirstFeature) {
  for (bool opening : {false, true}) {
    Fixture f;
    f.inputs.openingSlide = opening;
    // Its score of 100 makes every pair with it worse than "Grip" and "Cap" together, which score
    // 1. Only the opening slide's rule can bring it into the result, and there "Grip" at 0 beats
    // "Cap" at 1 as its partner.
    auto identity = f.item("Brand", rectFromEdges(100, 200, 400, 300), QPointF(250, 500), 100, "brand");
    auto grip = f.item("Grip", rectFromEdges(600, 800, 900, 900), QPointF(750, 1100), 0, "grip");
    auto cap = f.item("Cap", rectFromEdges(100, 1400, 400, 1500), QPointF(250, 1200), 1, "cap");
    const auto recovered = f.recover({layer({identity}), layer({grip}), layer({cap})});
    const std::vector<SearchItem> expected = opening ? std::vector<SearchItem>{identity, grip}
                                                     : std::vector<SearchItem>{grip, cap};
    EXPECT_EQ(itemsOf(recovered), expected) << "opening " << opening;
  }
}

// The reduced solver runs this recovery with its own order, in which no score gap outranks the
// covered area, and under outline rules that can fail to intersect a pair.
TEST(FeaturePairRecovery, TheOrderAndOutlineRulesAreTheCallers) {
  Fixture f;
  auto a = f.item("Logo", rectFromEdges(100, 200, 400, 300), QPointF(250, 600), 10, "logo");
  auto moreCovered = f.item("Grip", rectFromEdges(600, 1200, 900, 1300), QPointF(750, 900), 20, "grip", 50);
  // The gap of 5,000 is well past the 1,000 at which the current order lets the score decide, so
  // the two orders must disagree on this layer.
  auto lessCovered = f.item("Grip", rectFromEdges(600, 1500, 900, 1600), QPointF(750, 1000), 5020, "grip", 10);
  const std::vector<Layer> layers{layer({a}), layer({moreCovered, lessCovered})};
  struct Case {
    const char* name;
    StateOrder order;
    const SearchItem& expected;
  } cases[] = {
      {"current order: scores 5,000 apart decide", comesBeforeRecovered, moreCovered},
      {"reduced order: less covered product area first", reduced_solver::comesBeforeRecovered, lessCovered},
  };
  for (const Case& c : cases) {
    Task<std::optional<State>> recovery = recoverPair(layers, f.budget, f.conflicts, false, std::nullopt, c.order);
    const auto recovered = testing::runTask(std::move(recovery));
    EXPECT_EQ(itemsOf(recovered), (std::vector<SearchItem>{a, c.expected})) << c.name;
  }

  // Under the reduced rules a pair whose outlines cannot be intersected is passed over.
  FeatureLayoutCpuBudget slicer([] { return std::int64_t(0); }, [] { return noPause(); },
                                [] { return std::int64_t(1) << 40; });
  Budget reduced(Budget::Inputs{.geometry = FeatureGeometryRules::reduced}, slicer);
  FeatureConflicts conflicts(reduced);
  // Unlike the fixture's helper, this takes the arrow's start from the caller and fixes the
  // caption's position. An undefined box edge therefore reaches only the caption rectangle, and
  // the arrow stays finite.
  auto made = [&](const char* text, QRectF box, QPointF start, QPointF tip) {
    PhotoCalloutOptions options;
    options.x = 0.3;
    options.y = 0.1;
    options.rotation = 0;
    options.arrow = CalloutArrow{unit(start), unit((start + tip) / 2), unit(tip)};
    FeaturePath path = reduced.intersections().arrow(*options.arrow, 0.013)->path;
    return searchItem(Candidate(PhotoCallout(text, options), box, path, 0, CandidateDetails{}), std::string(text));
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto grip = made("Grip", rectFromEdges(600, 1200, 900, 1300), QPointF(750, 1200), QPointF(750, 900));
  // The finite run is the control: it shows that the same pair fits, so the miss in the other run
  // is due to the undefined left edge alone.
  for (bool undefinedBox : {false, true}) {
    auto logo = made("Logo", rectFromEdges(undefinedBox ? nan : 100, 200, 400, 300), QPointF(250, 300),
                     QPointF(250, 600));
    const std::vector<Layer> pair{layer({logo}), layer({grip})};
    Task<std::optional<State>> recovery =
        recoverPair(pair, reduced, conflicts, false, std::nullopt, comesBeforeRecovered);
    EXPECT_EQ(testing::runTask(std::move(recovery)).has_value(), !undefinedBox) << "undefined box " << undefinedBox;
  }
}

TEST(FeatureArrowRepair, FillsArrowlessPositionsFromArrowedCopiesOfTheSameCaption) {
  // The caption that needs an arrow stands here. An arrow to the clear tip leaves its top edge at
  // (750, 1200) and goes straight up, far from the first caption.
  const QRectF box = rectFromEdges(600, 1200, 900, 1300);
  const QPointF clearTip(750, 900);
  const QPointF throughLogo(250, 250);  // the arrow crosses the first caption
  struct Option {
    std::string text;
    std::string feature;
    QRectF box;
    std::optional<QPointF> tip;
    double score;
  };
  struct Case {
    const char* name;
    std::vector<Option> sameLayer;
    std::vector<Option> laterLayer;
    // Positions run on from one list into the next: with two entries in sameLayer, 2 is the first
    // entry of laterLayer. The arrowless item is not counted.
    int expected;  // index into sameLayer + laterLayer, −1 for none
  } cases[] = {
      {"a copy from a later layer; other features and texts are no options",
       {{"Soft grip", "cap", box, clearTip, 0}, {"Grip", "grip", box, clearTip, 0}},
       {{"Soft grip", "grip", box, clearTip, 5}},
       2},
      {"the lowest-scoring copy that fits", {{"Soft grip", "grip", box, throughLogo, 1}, {"Soft grip", "grip", box, clearTip, 5}},
       {}, 1},
      {"no copy fits: the state stays", {{"Soft grip", "grip", box, throughLogo, 1}}, {}, -1},
      {"copies in one 40 px cell with one tail side are tried once, in layer order",
       {{"Soft grip", "grip", box, clearTip, 10}, {"Soft grip", "grip", box.translated(5, 0), clearTip + QPointF(5, 0), 1}},
       {}, 0},
      {"a copy one cell over is its own option",
       {{"Soft grip", "grip", box, clearTip, 10}, {"Soft grip", "grip", box.translated(30, 0), clearTip + QPointF(30, 0), 1}},
       {}, 1},
  };
  for (const auto& c : cases) {
    Fixture f;
    // Already has an arrow, so a repair must hand it back untouched.
    auto logo = f.item("Logo", rectFromEdges(100, 200, 400, 300), QPointF(250, 600), 7, "logo");
    auto arrowless = f.item("Soft grip", box, std::nullopt, 3, "grip");
    // The position's own layer starts with the arrowless item itself, which must not be picked as
    // its own replacement.
    std::vector<SearchItem> options, same{arrowless}, later;
    // The item goes into both the options and the layer, so the comparison below looks for this
    // very item and not a lookalike. The reference from emplace_back is copied at once, before the
    // vector can grow again.
    for (const Option& o : c.sameLayer) same.push_back(options.emplace_back(f.item(o.text, o.box, o.tip, o.score, o.feature)));
    for (const Option& o : c.laterLayer) later.push_back(options.emplace_back(f.item(o.text, o.box, o.tip, o.score, o.feature)));

    // The state scores 10, from 7 and 3. In the 40 px cell case the first copy wins with 10
    // although the second, shifted by 5 px, scores 1; shifted by 30 px the second is an option too
    // and wins.
    const auto repaired = f.repair({layer({logo}), layer(same), layer(later)}, State({logo, arrowless}, 10));
    if (c.expected < 0) {
      EXPECT_FALSE(repaired) << c.name;
      continue;
    }
    const SearchItem& chosen = options[c.expected];
    EXPECT_EQ(itemsOf(repaired), (std::vector<SearchItem>{logo, chosen})) << c.name;
    if (repaired) {
      // The chosen copy's score replaces the arrowless one's 3 and is not added to it: a copy
      // scoring 5 gives 7 + 5 = 12.
      EXPECT_DOUBLE_EQ(repaired->score(), 7 + chosen->candidate.score()) << c.name;
    }
  }
}

TEST(FeatureArrowRepair, OnlyTheFirst40CopiesAreOptions) {
  Fixture f;
  const QRectF box = rectFromEdges(600, 1200, 900, 1300);
  auto logo = f.item("Logo", rectFromEdges(100, 200, 400, 300), QPointF(250, 600), 0, "logo");
  auto arrowless = f.item("Soft grip", box, std::nullopt, 0, "grip");
  std::vector<SearchItem> copies{arrowless};
  // Each of these arrows ends inside the first caption, so none can fit. They differ only in
  // score, yet each uses up one of the 40 places.
  for (int i = 0; i < 40; ++i) copies.push_back(f.item("Soft grip", box, QPointF(250, 250), i, "grip"));
  auto fits = f.item("Soft grip", box, QPointF(750, 900), 0, "grip");
  copies.push_back(fits);
  EXPECT_FALSE(f.repair({layer({logo}), layer(copies)}, State({logo, arrowless}, 0)));
  // Position 0 holds the arrowless item, so this removes one blocked copy and moves the fitting
  // one from 41st to 40th, just within the limit.
  copies.erase(copies.begin() + 1);
  EXPECT_EQ(itemsOf(f.repair({layer({logo}), layer(copies)}, State({logo, arrowless}, 0))),
            (std::vector<SearchItem>{logo, fits}));
}

// A product in the middle of the photo with a label printed on it and a cap on its top edge.
struct FeatureMap : Fixture {
  // Regions are in pixels and inputs in photo fractions. The same numbers recur in the constructor
  // and in the cases below, so they have to be changed together.
  const QRectF product = pixels(QRectF(0.3, 0.35, 0.4, 0.4));
  const QRectF label = pixels(QRectF(0.4, 0.5, 0.2, 0.1));

  FeatureMap() {
    inputs.productRegions = {QRectF(0.3, 0.35, 0.4, 0.4)};
    inputs.importantRegions = {QRectF(0.4, 0.5, 0.2, 0.1)};
    regions.solverRegions = {product};
    regions.importantRects = {label};
    // The label grown by 12 px serves as protected area, printed target and caption obstacle at
    // once, while the important region keeps its exact size.
    regions.protectedRects = {grown(label, 12)};
    regions.printedTargets = {grown(label, 12)};
    regions.captionObstacles = regions.printedTargets;
  }
};

TEST(FeatureArrowRepair, NewArrowsTowardsTheFeatureMarkThePhotoForReview) {
  const Json cap = {{"id", "cap"},
                    {"feature_kind", "surface"},
                    {"approach_mode", "general_product"},
                    {"visible", true},
                    {"target", unitRect(0.3, 0.35, 0.4, 0.1)},
                    {"contact_patch", unitRect(0.45, 0.35, 0.1, 0.03)}};
  const Json print = {{"id", "print"},
                      {"feature_kind", "printed"},
                      {"approach_mode", "beside_detail"},
                      {"visible", true},
                      {"target", unitRect(0.4, 0.5, 0.2, 0.1)},
                      {"contact_patch", unitRect(0.4, 0.53, 0.02, 0.04)}};
  Json hidden = cap;
  hidden["visible"] = false;
  Json farContact = print;
  // Moves the contact to the lower left corner of the photo, outside both the label and the
  // product.
  farContact["contact_patch"] = unitRect(0.05, 0.9, 0.02, 0.02);
  Json importantPrint = print;  // no contacts, but its print is a region of its own
  importantPrint.erase("contact_patch");
  Json unmarkedPrint = importantPrint;
  // Starts 0.01 further right but ends at the same 0.6, so it lies inside the important region
  // without being the same rectangle. That alone costs it the arrow the previous feature gets.
  unmarkedPrint["target"] = unitRect(0.41, 0.5, 0.19, 0.1);
  struct Case {
    const char* name;
    Json feature;
    std::optional<std::string> trace;
    // The margin differs by kind: 12 px around the whole product, 2 px around a printed detail.
    // Cases without a trace leave it empty, since they stop before it is used.
    QRectF guarded;  // (grown) what the new arrow keeps clear of
  } cases[] = {
      {"a general product feature: its product's outer edge", cap, "cap:shared_outer_edge",
       pixels(QRectF(0.3, 0.35, 0.4, 0.4)).adjusted(-12, -12, 12, 12)},
      {"a printed detail", print, "visible_detail:print", pixels(QRectF(0.4, 0.5, 0.2, 0.1)).adjusted(-2, -2, 2, 2)},
      {"a printed detail without contacts on an important region", importantPrint, "visible_detail:print",
       pixels(QRectF(0.4, 0.5, 0.2, 0.1)).adjusted(-2, -2, 2, 2)},
      {"a printed detail without contacts or a region of its own", unmarkedPrint, std::nullopt},
      {"a hidden feature gets no new arrow", hidden, std::nullopt},
      {"a printed detail whose contact is far from its print", farContact, std::nullopt},
  };
  for (const auto& c : cases) {
    FeatureMap f;
    const std::string id = c.feature["id"];
    f.inputs.features = {c.feature};
    auto other = f.item("Logo", rectFromEdges(60, 1700, 300, 1780), QPointF(340, 1500), 4, "logo");
    // The only item in its layer, so there is no arrowed copy to borrow and a repair has to make a
    // new arrow from the feature map.
    auto arrowless = f.item("Ventilated cap", rectFromEdges(100, 250, 500, 330), std::nullopt, 2, id);
    const auto repaired = f.repair({layer({other}), layer({arrowless})}, State({other, arrowless}, 6));
    if (!c.trace) {
      EXPECT_FALSE(repaired) << c.name;
      continue;
    }
    ASSERT_TRUE(repaired) << c.name;
    ASSERT_EQ(repaired->size(), 2u);
    EXPECT_EQ(repaired->candidates()[0], other);
    const SearchCandidate& made = *repaired->candidates()[1];
    EXPECT_EQ(made.featureOf, id);
    // The text must survive, but the box is not compared with the original: the caption may move
    // as long as it stays off the product.
    EXPECT_EQ(made.candidate.callout().text(), "Ventilated cap");
    ASSERT_TRUE(made.hasArrow()) << c.name;
    EXPECT_TRUE(made.candidate.reviewNeeded());
    EXPECT_TRUE(made.candidate.enforceArrowGap());
    EXPECT_EQ(made.candidate.derivedContactTrace(), c.trace) << c.name;
    // The arrow's end is stored as photo fractions and has to be converted to pixels before its
    // distance to the product is measured.
    const QPointF tip = photoPoint(made.candidate.callout().arrow()->end, kPortraitFrame);
    EXPECT_LE(contactDistance(tip, f.product), 75) << c.name;
    EXPECT_FALSE(overlaps(made.candidate.captionRect(), f.product)) << "captions stay off the product";
    // Tests the arrow's whole outline, not just its tip, against the guarded area.
    EXPECT_FALSE(intersects(*made.candidate.arrowPath(), *f.budget.intersections().rectangle(c.guarded))) << c.name;
    EXPECT_EQ(repaired->missingArrows(), 0);
  }
}

TEST(FeatureArrowRepair, TheFinalSlidesCallToActionGetsAnArrowOfItsOwn) {
  FeatureMap f;
  f.inputs.finalSlide = true;
  // Replaces the product with a higher one, from y 288 to 1152, so that there is room below it.
  // The fixture's own product rectangle keeps the old values, which is why the check below reads
  // the region list.
  f.regions.solverRegions = {pixels(QRectF(0.3, 0.15, 0.4, 0.45))};
  // Having no feature is what makes this item the call to action. The map lists no features
  // either, so its new arrow cannot come from one.
  auto cta = f.item("Get yours here", rectFromEdges(300, 1500, 780, 1580), std::nullopt, 0, std::nullopt);
  auto logo = f.item("Logo", rectFromEdges(700, 1700, 1000, 1780), QPointF(740, 1180), 4, "logo");
  auto cap = f.item("Cap", rectFromEdges(100, 250, 400, 330), QPointF(400, 640), 2, "cap");
  const auto repaired = f.repair({layer({cta}), layer({logo}), layer({cap})}, State({cta, logo, cap}, 6));
  ASSERT_TRUE(repaired);
  ASSERT_EQ(repaired->size(), 3u);
  const SearchCandidate& made = *repaired->candidates()[0];
  EXPECT_TRUE(made.isCta());
  EXPECT_TRUE(made.hasArrow());
  EXPECT_EQ(made.candidate.callout().text(), "Get yours here");
  // Unlike the arrows made from the feature map in the previous test, this one does not mark the
  // photo for review.
  EXPECT_FALSE(made.candidate.reviewNeeded());
  EXPECT_FALSE(overlaps(made.candidate.captionRect(), f.regions.solverRegions[0])) << "an exterior caption";
  // The other two already have arrows and must keep both their items and their positions.
  EXPECT_EQ(repaired->candidates()[1], logo);
  EXPECT_EQ(repaired->candidates()[2], cap);
}

}  // namespace
}  // namespace korvel
