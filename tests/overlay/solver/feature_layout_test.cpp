/*
 * Exercises the caption layout search stage by stage: building layers, narrowing them, growing and
 * pruning the beam, selecting a state and turning it into a fit. Sketches in pixels become
 * Candidates, a Search puts them into the layers of one SearchRun, and a test then calls a single
 * stage or runs the search through searchLayers. The last two tests start from raw feature JSON
 * through solveFeatureLayout instead. Flags such as finalSlide must be set before layers() is
 * called, because that method reads them to decide which layer belongs to the call to action.
 */
#include "overlay/solver/feature_layout.h"
#include "overlay/solver/feature_rects.h"
#include "overlay/solver/feature_search_state.h"

#include "base/format_exception.h"
#include "support/async.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

// Cases name only the fields they set; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <algorithm>

namespace korvel::feature_solver {
namespace {

using testing::runTask;

// Notes are compared as whole strings. This one also follows the "needs an arrow" sentence in the
// arrowless cases, so a change of wording affects both forms.
const std::string kPlacementNote =
    "Review placement: the available photo space could not satisfy every caption and arrow constraint.";
// Expected whenever the full selection collides, whether or not the fallback then drops a caption
// and whether or not conflictAware turns the counters on.
const std::string kCollisionNote =
    "Review caption collision: the selected copy has no conflict-free full-size placement. Conflicting copy was "
    "omitted where safe-subset fallback was enabled; fewer than two captions may remain.";

// A hand-made candidate: a 200 × 100 px caption centred at (x, y), with an arrow (whose tip is
// `tip`, or 150 px below the caption) unless `arrow` is false. Arrow outlines are left empty, so
// only caption boxes closer than 10 px conflict.
struct Sketch {
  // The field order matters: many cases set text, x, y, arrow and score by position, as in {"A",
  // 300, 300, true, 5}, and designated initialisers must also follow the declaration order. Add
  // new fields at the end.
  std::string text;
  double x = 300;
  double y = 300;
  bool arrow = true;
  double score = 0;
  double productOverlap = 0;
  bool reviewNeeded = false;
  std::optional<std::string> trace = std::nullopt;
  // In pixels like x and y; candidate() turns it into a fraction of the 1080 × 1920 photo.
  std::optional<QPointF> tip = std::nullopt;
  double rotation = 0;
  int contactIndex = 0;
};

// Callout options take fractions of the photo while the candidate's box stays in pixels, so both
// forms are made from the same sketch. For example x = 540 becomes 0.5 in the options, and the box
// runs from 440 to 640.
Candidate candidate(const Sketch& s) {
  PhotoCalloutOptions options;
  options.x = s.x / 1080;
  options.y = s.y / 1920;
  options.rotation = s.rotation;
  if (s.arrow) {
    // The default tip is measured from the centre: with y = 300 the box ends at 350, the arrow's
    // points lie at 350 and 400, and the tip at 500, which is 150 px below the box.
    const QPointF tip = s.tip.value_or(QPointF(s.x, s.y + 200));
    options.arrow = CalloutArrow{QPointF(s.x / 1080, (s.y + 50) / 1920), QPointF(s.x / 1080, (s.y + 100) / 1920),
                                 QPointF(tip.x() / 1080, tip.y() / 1920)};
  }
  CandidateDetails details;
  details.productOverlap = s.productOverlap;
  details.reviewNeeded = s.reviewNeeded;
  details.derivedContactTrace = s.trace;
  details.contactIndex = s.contactIndex;
  // The box ignores the rotation, so a tilted sketch collides exactly where an upright one would.
  return Candidate(PhotoCallout(s.text, options), rectFromEdges(s.x - 100, s.y - 50, s.x + 100, s.y + 50),
                   std::make_shared<FeatureOutline>(QPainterPath(), std::nullopt, true), s.score, details);
}

// The caption just repeats the id. Tests that fill layers by hand take the placed text from their
// sketches, so "f0" can end up showing "A".
Json feature(const std::string& id) { return Json{{"id", id}, {"captions", Json::array({id})}}; }

// The inverse of what the solver does with a feature's rectangles: a product from 100 to 900 px
// across gets x = 100 / 1080 and width = 800 / 1080.
Json unitRect(const QRectF& px) {
  return {{"x", px.left() / 1080}, {"y", px.top() / 1920}, {"width", px.width() / 1080},
          {"height", px.height() / 1920}};
}

// One run's context with a slicer that never pauses. Features are named "f0", "f1", …
struct Search {
  // Members are initialised in declaration order and run is built from the ones above it, so it
  // has to stay last. Tests change inputs after construction and the search still sees the new
  // values through run.
  FeatureLayoutInputs inputs;
  RunRegions regions;
  // Constant callbacks and a task with nothing to wait for keep the results independent of how
  // fast the machine is.
  FeatureLayoutCpuBudget slicer{[] { return std::int64_t(0); }, [] { return Task<>(); },
                                [] { return std::int64_t(2'000); }};
  Budget budget{Budget::Inputs{}, slicer};
  FeatureConflicts conflicts{budget};
  SearchRun run{inputs, regions, budget, conflicts, {}, std::nullopt, kDefaultCtaText, 0};

  explicit Search(std::size_t featureCount = 2) {
    // layers() builds the same names for featureOf, which ties each candidate to its feature's
    // JSON.
    for (std::size_t i = 0; i < featureCount; ++i) inputs.features.push_back(feature("f" + std::to_string(i)));
  }

  // The call to action's layer first on the final slide, then one layer per feature, in order.
  void layers(const std::vector<std::vector<Sketch>>& sketches, std::vector<double> costs = {}) {
    // On the final slide sketches[0] is the call to action, so sketches[1] belongs to feature 0;
    // on other slides sketches[0] does. The costs use the same index as the sketches, and layers
    // without a cost get 0.
    for (std::size_t i = 0; i < sketches.size(); ++i) {
      Layer layer;
      const bool cta = inputs.finalSlide && i == 0;
      layer.cta = cta;
      if (!cta) layer.featureIndex = i - (inputs.finalSlide ? 1 : 0);
      layer.cost = i < costs.size() ? costs[i] : 0;
      for (const Sketch& s : sketches[i]) {
        // The call to action has no owning feature, and an empty featureOf is what tells its
        // candidates apart from the others.
        std::optional<std::string> of;
        if (!cta) of = "f" + std::to_string(*layer.featureIndex);
        layer.candidates.push_back(searchItem(candidate(s), of));
      }
      run.layers.push_back(std::move(layer));
    }
  }

  // Can follow searchBeam on the same Search, as the shortcut test does, because the layers stay
  // in run.
  AiCalloutFit result() { return runTask(searchLayers(run)); }
};

std::vector<std::string> texts(const std::vector<PhotoCallout>& callouts) {
  std::vector<std::string> out;
  for (const auto& c : callouts) out.push_back(c.text());
  return out;
}

// Lists the candidates in the order the state took them, so the call to action comes first here,
// whereas the callouts of a finished fit show it last.
std::vector<std::string> texts(const State& state) {
  std::vector<std::string> out;
  for (const auto& c : state.candidates()) out.push_back(c->candidate.callout().text());
  return out;
}

TEST(FeatureSearchResult, CalloutsRequirementsAndNotes) {
  // In the score row neither candidate reaches 1,000,000 alone, but 999,999 + 1 does, and this
  // total is enough to leave the requirements unmet although both captions are shown. In the trace
  // row both candidates carry the same trace, and the note names it once and replaces the
  // placement note.
  struct Case {
    const char* name;
    std::size_t features;
    bool finalSlide;
    std::vector<std::vector<Sketch>> layers;
    std::vector<std::string> callouts;
    bool met;
    std::optional<std::string> note;
  } cases[] = {
      {"no layers", 2, false, {}, {}, false, kPlacementNote},
      {"two arrowed captions", 2, false, {{{"A", 300, 300}}, {{"B", 300, 900}}}, {"A", "B"}, true, std::nullopt},
      {"the call to action is shown last", 2, true,
       {{{"Get yours here", 700, 1500}}, {{"A", 300, 300}}, {{"B", 300, 900}}}, {"A", "B", "Get yours here"}, true,
       std::nullopt},
      {"a final slide with one feature needs 3 callouts", 1, true,
       {{{"Get yours here", 700, 1500}}, {{"A", 300, 300}}}, {"A", "Get yours here"}, false, kPlacementNote},
      {"one feature of two placed", 2, false, {{{"A", 300, 300}}, {}}, {"A"}, false, kPlacementNote},
      {"one arrowless caption", 2, false, {{{"A", 300, 300}}, {{.text = "B", .y = 900, .arrow = false}}},
       {"A", "B"}, false, "1 caption needs an arrow. " + kPlacementNote},
      {"two arrowless captions", 2, false,
       {{{.text = "A", .arrow = false}}, {{.text = "B", .y = 900, .arrow = false}}}, {"A", "B"}, false,
       "2 captions need an arrow. " + kPlacementNote},
      {"a caption that needs review", 2, false, {{{"A", 300, 300}}, {{.text = "B", .y = 900, .reviewNeeded = true}}},
       {"A", "B"}, false, kPlacementNote},
      {"a score of 1,000,000", 2, false, {{{"A", 300, 300, true, 999'999}}, {{"B", 300, 900, true, 1}}}, {"A", "B"},
       false, kPlacementNote},
      {"a derived trace in the note once", 2, false,
       {{{.text = "A", .reviewNeeded = true, .trace = "a:shared_outer_edge"}},
        {{.text = "B", .y = 900, .trace = "a:shared_outer_edge"}}},
       {"A", "B"}, false,
       "Review derived exterior contact: a:shared_outer_edge. Supplied feature evidence identifies the target; the "
       "owning product edge supplies only the exterior approach geometry."},
  };
  for (const auto& c : cases) {
    Search search(c.features);
    // Must come before layers(), which would otherwise treat the call to action as the first
    // feature.
    search.inputs.finalSlide = c.finalSlide;
    search.layers(c.layers);
    const AiCalloutFit fit = search.result();
    EXPECT_EQ(texts(fit.callouts), c.callouts) << c.name;
    EXPECT_EQ(fit.requirementsMet, c.met) << c.name;
    EXPECT_EQ(fit.reviewNote, c.note) << c.name;
    // No case turns the subset option on, and a feature whose layer is empty is not reported as
    // omitted copy either.
    EXPECT_TRUE(fit.omittedCopy.empty()) << c.name;
    EXPECT_FALSE(fit.placedCopy.contains("Get yours here")) << c.name;
  }
}

TEST(FeatureSearchResult, PlacedCopyAndConflictCounters) {
  // Each layer has one candidate and neither of two features may be left out, so the search has no
  // way round the collision. The boxes span 200 to 400 and 220 to 420 px across, 250 to 350 and
  // 270 to 370 px down.
  Search search;
  search.inputs.conflictAware = true;
  // Every pair collides: the two caption boxes overlap.
  search.layers({{{"A", 300, 300}}, {{"B", 320, 320}}});
  const AiCalloutFit fit = search.result();
  EXPECT_EQ(texts(fit.callouts), (std::vector<std::string>{"A", "B"}));
  // One colliding pair counts as one kHardConflict. Both counters agree because nothing was
  // dropped after the collision was found.
  EXPECT_EQ(fit.detectedLayoutConflicts, kHardConflict);
  EXPECT_EQ(fit.layoutConflicts, kHardConflict);
  EXPECT_EQ(fit.placedCopy, (std::map<std::string, std::string>{{"f0", "A"}, {"f1", "B"}}));
  EXPECT_EQ(fit.reviewNote, kCollisionNote);
  EXPECT_FALSE(fit.requirementsMet);

  // Same layers with conflictAware left at its default: the counters stay at 0, while the
  // selection and the note do not depend on it.
  Search unaware;
  unaware.layers({{{"A", 300, 300}}, {{"B", 320, 320}}});
  const AiCalloutFit quiet = unaware.result();
  EXPECT_EQ(quiet.detectedLayoutConflicts, 0);
  EXPECT_EQ(quiet.layoutConflicts, 0);
  EXPECT_EQ(quiet.reviewNote, kCollisionNote) << "the note still tells of the collision";
}

TEST(FeatureSearchResult, SafeSubsetFallback) {
  // a1 collides with both captions of the second feature. The best usable single candidate is
  // a1: b1 is cheaper by itself but its layer costs 10, and b2 covers the product.
  const std::vector<std::vector<Sketch>> layers = {
      {{"A", 300, 300, true, 5}},
      {{"B", 320, 320, true, 1}, {.text = "B2", .x = 300, .y = 280, .score = -20, .productOverlap = 3}},
  };
  // With the costs {0, 10}, A with B totals 5 + 1 + 10 = 16 and A with B2 totals 5 - 20 + 10 = -5,
  // so the colliding selection is A with B2. Among single candidates B2 at -10 is ruled out by its
  // product overlap, and A at 5 beats B at 11.
  struct Case {
    const char* name;
    bool subset;
    bool finalSlide;
    std::vector<std::string> callouts;
    std::vector<std::pair<std::string, std::string>> omitted;
    std::int64_t layoutConflicts;
  } cases[] = {
      {"the best usable single candidate", true, false, {"A"}, {{"f1", "B2"}}, 0},
      {"without the option the collision stays", false, false, {"A", "B2"}, {}, kHardConflict},
  };
  for (const auto& c : cases) {
    Search search;
    search.inputs.subset = c.subset;
    search.inputs.conflictAware = true;
    search.layers(layers, {0, 10});
    const AiCalloutFit fit = search.result();
    EXPECT_EQ(texts(fit.callouts), c.callouts) << c.name;
    std::vector<std::pair<std::string, std::string>> omitted;
    // The omitted caption is B2, the one in the colliding selection, and not B, the other
    // candidate of the same feature.
    for (const auto& o : fit.omittedCopy) omitted.emplace_back(o.featureId(), o.caption());
    EXPECT_EQ(omitted, c.omitted) << c.name;
    // The detected count describes the selection before the fallback and the other count what is
    // shown, so they differ just when a caption was dropped: kHardConflict against 0.
    EXPECT_EQ(fit.detectedLayoutConflicts, kHardConflict) << c.name;
    EXPECT_EQ(fit.layoutConflicts, c.layoutConflicts) << c.name;
    EXPECT_EQ(fit.reviewNote, kCollisionNote) << c.name << ": the note tells of the collision";
    EXPECT_FALSE(fit.requirementsMet) << c.name;
  }
}

TEST(FeatureSearchResult, OwnerFilterDropsArrowsOffTheProduct) {
  Search search;
  // The first tip, (600, 1500), lies inside this product but outside the patch, and its caption is
  // still dropped. With a contact patch given, ending somewhere on the product is not enough.
  const QRectF product = rectFromEdges(100, 1000, 900, 1800);
  const QRectF patch = rectFromEdges(400, 1100, 500, 1200);
  // Only the second feature gets an owner. A's tip at (300, 500) is off the product too, yet A
  // stays because its feature names no product.
  search.inputs.features[1]["bound_product_rect"] = unitRect(product);
  search.inputs.features[1]["contact_patch"] = unitRect(patch);
  search.layers({{{"A", 300, 300}}, {{.text = "B", .y = 700, .tip = QPointF(600, 1500)}}});
  const AiCalloutFit fit = search.result();
  EXPECT_EQ(texts(fit.callouts), (std::vector<std::string>{"A"}));
  EXPECT_FALSE(fit.placedCopy.contains("f1"));

  Search onPatch;
  // Reuses the same product and patch, so the tip, now at the patch's centre, is the one
  // difference between the two runs.
  onPatch.inputs.features = search.inputs.features;
  onPatch.layers({{{"A", 300, 300}}, {{.text = "B", .y = 700, .tip = QPointF(450, 1150)}}});
  EXPECT_EQ(texts(onPatch.result().callouts), (std::vector<std::string>{"A", "B"}));
}

TEST(FeatureBeam, WhichLayersMayBeLeftOut) {
  // Only a1 and b1 collide.
  const std::vector<std::vector<Sketch>> two = {
      {{"a1", 300, 300, true, 1}, {"a2", 800, 300, true, 2}},
      {{"b1", 320, 320, true, 1}, {"b2", 800, 900, true, 9}},
  };
  // The two "hold" columns ask whether every kept state has the feature. False therefore means
  // that at least one kept state lacks it, not that all of them do.
  struct Case {
    const char* name;
    std::size_t features;
    bool openingV2;
    bool allHoldBoth;
    bool allHoldFirst;
  } cases[] = {
      {"exactly two features: none left out", 2, false, true, true},
      {"three features: a feature may be left out", 3, false, false, false},
      {"the opening slide's first feature is mandatory", 3, true, false, true},
  };
  for (const auto& c : cases) {
    // With three features there are still two layers, so the third feature has no candidates; its
    // presence alone changes whether the others may be left out.
    Search search(c.features);
    search.inputs.featureMapV2 = c.openingV2;
    search.inputs.openingSlide = c.openingV2;
    search.layers(two);
    const std::vector<State> beam = runTask(searchBeam(search.run));
    // std::all_of is true for an empty range, so without this check an empty beam would pass the
    // rows that expect true.
    ASSERT_FALSE(beam.empty()) << c.name;
    auto holds = [](const State& s, const std::string& feature) {
      return std::any_of(s.candidates().begin(), s.candidates().end(),
                         [&](const SearchItem& i) { return i->featureOf == feature; });
    };
    EXPECT_EQ(std::all_of(beam.begin(), beam.end(), [&](const State& s) { return holds(s, "f0") && holds(s, "f1"); }),
              c.allHoldBoth)
        << c.name;
    EXPECT_EQ(std::all_of(beam.begin(), beam.end(), [&](const State& s) { return holds(s, "f0"); }), c.allHoldFirst)
        << c.name;
  }
}

TEST(FeatureBeam, PruningKeys) {
  // The same three points give both cell results. With 100 × 130 px cells, 650, 700 and 710 all
  // fall in row 5 and the third state goes. With 40 px rows, 650 / 40 = 16.25 is in another row
  // than 17.5 and 17.75, so no cell holds more than two and all three stay.
  struct Case {
    const char* name;
    bool v2;
    bool incremental;
    std::vector<Sketch> states;  // one candidate per state
    std::size_t kept;
  } cases[] = {
      {"at most two states per position", false, false, {{"a", 300, 300}, {"b", 300, 300}, {"c", 300, 300}}, 2},
      {"one 100 × 130 px cell is one position", false, false, {{"a", 300, 650}, {"b", 320, 700}, {"c", 340, 710}}, 2},
      {"v2 cells are 60 × 40 px", true, false, {{"a", 300, 650}, {"b", 320, 700}, {"c", 340, 710}}, 3},
      {"v2 positions include the tilt", true, false,
       {{"a", 300, 300}, {"b", 300, 300}, {.text = "c", .x = 300, .y = 300, .rotation = -5}}, 3},
      {"v2 shapes include missing arrows", true, false,
       {{"a", 300, 300}, {"b", 300, 300}, {.text = "c", .x = 300, .y = 300, .arrow = false}}, 3},
  };
  for (const auto& c : cases) {
    Search search;
    search.inputs.featureMapV2 = c.v2;
    search.inputs.incrementalDraftFit = c.incremental;
    std::vector<State> states;
    // All states score 0 with no conflicts, so the position and shape keys alone decide what is
    // kept.
    for (const Sketch& s : c.states) states.emplace_back(std::vector<SearchItem>{searchItem(candidate(s), "f0")}, 0);
    EXPECT_EQ(runTask(pruneBeam(search.run, states)).size(), c.kept) << c.name;
  }

  // 30 states of one shape at distinct positions: 48, 24 or 12 of a shape are kept, in order.
  struct Limit {
    // Thirty states stay below the first limit of 48, so that row shows that the lower limits do
    // not apply there, not where the cut falls.
    bool v2;
    bool incremental;
    std::size_t kept;
  } limits[] = {{false, false, 30}, {true, false, 24}, {true, true, 12}};
  for (const auto& l : limits) {
    Search search;
    search.inputs.featureMapV2 = l.v2;
    search.inputs.incrementalDraftFit = l.incremental;
    std::vector<State> states;
    // Steps of 140 px exceed both cell heights, 130 and 40, so each state has its own cell and the
    // limit of two per position never takes effect. The score equals the index, which lets the
    // check below read off which states survived.
    for (int i = 0; i < 30; ++i) {
      states.emplace_back(std::vector<SearchItem>{searchItem(candidate({"s" + std::to_string(i), 100, 140.0 * i}), "f0")},
                          i);
    }
    const auto kept = runTask(pruneBeam(search.run, states));
    ASSERT_EQ(kept.size(), l.kept);
    // Twenty-four kept states must end with score 23: the cut takes the tail and leaves the
    // incoming order as it was.
    EXPECT_EQ(kept.back().score(), double(l.kept - 1)) << "the first ones are kept";
  }
}

TEST(FeatureOrders, BeamOrder) {
  // The state's score and conflicts are passed in directly and not summed from the sketches, so a
  // row can change one criterion at a time.
  auto state = [](std::vector<Sketch> sketches, double score, int conflicts = 0) {
    std::vector<SearchItem> items;
    for (const Sketch& s : sketches) items.push_back(searchItem(candidate(s), "f0"));
    return State(std::move(items), score, conflicts);
  };
  // The score pairs mark a threshold: 0 against 999 is left to the covered area, where 40 px² goes
  // before 50, but 0 against 1,000 is settled by the score. Missing arrows, derived arrows and,
  // with a seed, tilt also outrank small score differences.
  struct Case {
    const char* name;
    bool v2;
    std::optional<std::int64_t> seed;
    State a;
    State b;
    bool aFirst;
  } cases[] = {
      {"fewer conflicts first", true, {}, state({{"x"}}, 100), state({{"x"}}, 0, 1), true},
      {"v1 ignores missing arrows", false, {}, state({{.text = "x", .arrow = false}}, 1), state({{"x"}}, 2), true},
      {"v2 puts arrowed states first", true, {}, state({{.text = "x", .arrow = false}}, 1), state({{"x"}}, 2), false},
      {"a score 999 lower waits for the covered area", true, {},
       state({{.text = "x", .productOverlap = 50}}, 0), state({{.text = "x", .productOverlap = 40}}, 999), false},
      {"a score 1,000 lower wins", true, {},
       state({{.text = "x", .productOverlap = 50}}, 0), state({{.text = "x", .productOverlap = 40}}, 1000), true},
      {"fewer derived arrows", true, {}, state({{.text = "x", .trace = "t"}}, 0), state({{"x"}}, 10), false},
      {"with a seed more tilted callouts", true, 7, state({{.text = "x", .rotation = 5}}, 20), state({{"x"}}, 10),
       true},
      {"without a seed the tilt does not count", true, {}, state({{.text = "x", .rotation = 5}}, 20),
       state({{"x"}}, 10), false},
  };
  for (const auto& c : cases) {
    FeatureLayoutInputs inputs;
    inputs.featureMapV2 = c.v2;
    inputs.layoutSeed = c.seed;
    EXPECT_EQ(comesBeforeInBeam(inputs, c.a, c.b), c.aFirst) << c.name;
    // A comparator used for sorting must not place an element before itself, or std::sort has
    // undefined behaviour.
    EXPECT_FALSE(comesBeforeInBeam(inputs, c.a, c.a)) << c.name;
  }
}

// The beam grows each state from its parent; that must hold the same candidates and counters
// as counting them all at once, also past the three candidates a state keeps in place.
TEST(FeatureStates, AGrownStateCountsAsAStateMadeWhole) {
  // Each sketch moves a different counter, "tilted" moves two and "plain" none, so a counter that
  // is not carried over from the parent shows up at a definite step. Steps four and five go past
  // the in-place storage.
  const std::vector<Sketch> sketches = {
      {.text = "covered", .productOverlap = 40.5},
      {.text = "arrowless", .arrow = false, .productOverlap = 0.25},
      {.text = "derived", .trace = "printed:logo"},
      {.text = "tilted", .productOverlap = 7, .rotation = 4},
      {.text = "plain"},
  };
  std::vector<SearchItem> items;
  for (const Sketch& s : sketches) items.push_back(searchItem(candidate(s), "f0"));

  State grown;
  for (std::size_t n = 1; n <= items.size(); ++n) {
    // The parent is also the assignment's target, so the new state must be complete before it
    // replaces the old one.
    grown = State(grown, items[n - 1], double(n), int(n) - 1);
    const State whole(std::span<const SearchItem>(items.data(), n), double(n), int(n) - 1);
    EXPECT_EQ(grown.candidateList(), whole.candidateList()) << n;
    EXPECT_EQ(grown.size(), n);
    EXPECT_EQ(grown.score(), whole.score()) << n;
    EXPECT_EQ(grown.conflicts(), whole.conflicts()) << n;
    EXPECT_EQ(grown.coveredCaptions(), whole.coveredCaptions()) << n;
    EXPECT_EQ(grown.missingArrows(), whole.missingArrows()) << n;
    EXPECT_EQ(grown.derivedArrows(), whole.derivedArrows()) << n;
    // Exact comparison works because 40.5, 0.25 and 7 have exact binary forms and so do their
    // sums; values such as 0.1 could differ with the order of addition.
    EXPECT_EQ(grown.productCoveredArea(), whole.productCoveredArea()) << n;
    EXPECT_EQ(grown.tiltedCallouts(), whole.tiltedCallouts()) << n;
  }
  EXPECT_EQ(grown.coveredCaptions(), 3);
  EXPECT_EQ(grown.missingArrows(), 1);
  EXPECT_EQ(grown.derivedArrows(), 1);
  EXPECT_EQ(grown.productCoveredArea(), 47.75);
  EXPECT_EQ(grown.tiltedCallouts(), 1);
}

TEST(FeatureSelection, SeededAndPlainSelection) {
  const Sketch arrowed{"x", 300, 300};
  const Sketch arrowless{.text = "y", .y = 900, .arrow = false};
  auto state = [](std::vector<Sketch> sketches, double score, int conflicts, std::optional<std::string> of = "f0") {
    std::vector<SearchItem> items;
    for (const Sketch& s : sketches) items.push_back(searchItem(candidate(s), of));
    return State(std::move(items), score, conflicts);
  };
  // The scores 0 to 3 double as names: each row below tells from the selected score which state
  // won.
  const State single = state({arrowed}, 0, 0);
  const State missingArrow = state({arrowed, arrowless}, 1, 0);
  const State colliding = state({arrowed, {"z", 300, 900}}, 2, 5);
  const State clean = state({arrowed, {"z", 300, 900}}, 3, 0);
  // A state is full with two candidates. Seeded selection looks through the whole beam, while the
  // plain one takes the first full state even if it lacks an arrow. Where three states hold one
  // candidate each, the arrowless one loses despite its score of -5, and -1 then beats 0.
  struct Case {
    const char* name;
    bool seeded;
    std::vector<State> beam;
    double selectedScore;
  } cases[] = {
      {"seeded: full, arrowed and conflict-free", true, {single, missingArrow, colliding, clean}, 3},
      {"seeded: full and arrowed before conflict-free", true, {single, missingArrow, colliding}, 2},
      {"seeded: full before arrowed", true, {single, missingArrow}, 1},
      {"seeded: more candidates first", true, {single, state({arrowed}, -1, 0), state({arrowless}, -5, 9)}, -1},
      {"plain: the first full state in beam order", false, {single, missingArrow, clean}, 1},
      {"plain: else the last state", false, {single, state({arrowed}, 7, 0)}, 7},
      {"an empty beam", false, {}, 0},
  };
  for (const auto& c : cases) {
    Search search;
    // Set by hand because selectState is called directly here, without the earlier stages of the
    // search.
    search.run.targetCount = 2;
    if (c.seeded) search.inputs.layoutSeed = 3;
    std::vector<State> beam = c.beam;
    EXPECT_EQ(testing::runTask(selectState(search.run, beam)).score(), c.selectedScore) << c.name;
  }

  // What a state misses: the call to action on the final slide, the first feature on the opening slide.
  FeatureLayoutInputs inputs;
  inputs.features = {feature("lead"), feature("other")};
  inputs.finalSlide = true;
  // An empty featureOf makes this candidate count as the call to action. The scores favour the
  // other state, 1 against 9, so the expected order can come only from the required item.
  const State withCta = state({arrowed}, 9, 0, std::nullopt);
  const State withoutCta = state({arrowed}, 1, 0, "lead");
  EXPECT_TRUE(comesBeforeSeeded(inputs, withCta, withoutCta));
  // The same two states swap places: on the opening slide the first feature, "lead", is the
  // required item, and the state with the call to action lacks it.
  inputs.finalSlide = false;
  inputs.openingSlide = true;
  EXPECT_FALSE(comesBeforeSeeded(inputs, withCta, withoutCta));
  EXPECT_TRUE(comesBeforeSeeded(inputs, state({arrowed}, 9, 0, "lead"), state({arrowed}, 1, 0, "other")));
}

TEST(FeatureBeam, CallToActionShortcut) {
  Search search;
  search.inputs.finalSlide = true;
  // This flag makes the search build one state by taking the first acceptable candidate of each
  // layer. "Shop now" is passed over for its text and the first "Get yours here" for its missing
  // arrow, although both score lower than the one taken.
  search.inputs.incrementalDraftFit = true;
  // A blank text counts as not set, and the search then looks for "Get yours here".
  search.inputs.ctaText = "   ";
  search.layers({{{"Shop now", 300, 1700}, {.text = "Get yours here", .x = 700, .y = 1500, .arrow = false},
                  {"Get yours here", 700, 1500, true, 4}},
                 {{"a1", 690, 1490, true, 0}, {"a2", 300, 300, true, 1}},
                 {{"a2", 300, 900, true, 0}, {"b2", 300, 1200, true, 2}}},
                {0, 10, 20});
  const std::vector<State> beam = runTask(searchBeam(search.run));
  ASSERT_EQ(beam.size(), 1u);
  EXPECT_EQ(texts(beam.front()), (std::vector<std::string>{"Get yours here", "a2", "b2"}))
      << "the collision with the call to action and the repeated text are skipped";
  // The candidates' scores 4, 1 and 2 plus the layer costs 0, 10 and 20 make 37.
  EXPECT_EQ(beam.front().score(), 4 + 1 + 2 + 10 + 20);

  const AiCalloutFit fit = search.result();
  EXPECT_EQ(texts(fit.callouts), (std::vector<std::string>{"a2", "b2", "Get yours here"}));
  EXPECT_TRUE(fit.requirementsMet);
}

TEST(FeatureLayers, AssemblyOfAFeatureLayer) {
  Search search;
  const QRectF product = rectFromEdges(100, 1000, 900, 1800);
  const QRectF patch = rectFromEdges(400, 1100, 500, 1200);
  // Costs are looked up by feature id and become the layer's cost; they are not added to the
  // candidates' own scores here.
  search.inputs.featureCosts = {{"f1", 2.5}};
  FeatureValues values;
  values.index = 1;
  values.id = "f1";
  FeatureCandidateLists lists;
  lists.base = {candidate({"base", 300, 300}), candidate({.text = "bare", .arrow = false}),
                candidate({.text = "off", .tip = QPointF(600, 1500)}), candidate({.text = "on", .tip = QPointF(450, 1150)})};
  // The trace's prefix decides what gets in: "printed:x" is accepted from this list and "o:x" is
  // not.
  lists.printedExtra = {candidate({.text = "printed", .trace = "printed:x"}), candidate({.text = "other", .trace = "o:x"})};
  lists.detail = {candidate({.text = "detail", .trace = "visible_detail:x"})};
  lists.fact = {candidate({.text = "fact", .productOverlap = 4, .trace = "verified_product_fact:x"})};
  auto names = [](const Layer& layer) {
    std::vector<std::string> out;
    for (const auto& c : layer.candidates) out.push_back(c->candidate.callout().text());
    return out;
  };

  const Layer plain = featureLayer(search.run, values, lists);
  EXPECT_EQ(names(plain), (std::vector<std::string>{"base", "bare", "off", "on", "printed", "detail", "fact"}));
  EXPECT_EQ(plain.cost, 2.5);
  EXPECT_EQ(plain.featureIndex, 1u);
  EXPECT_EQ(plain.candidates.front()->featureOf, "f1");

  // An arrowed fact candidate clear of the product, even one of another trace, keeps the layer clear of it.
  lists.fact.push_back(candidate({.text = "clear fact", .trace = "elsewhere"}));
  // Both covering candidates now go, "base" with an overlap of 1 and "fact" with 4. "clear fact"
  // brings this about but stays out of the layer itself, since its trace lacks the prefix for
  // facts.
  lists.base[0] = candidate({.text = "base", .productOverlap = 1});
  EXPECT_EQ(names(featureLayer(search.run, values, lists)),
            (std::vector<std::string>{"bare", "off", "on", "printed", "detail"}));

  // An owning product keeps arrows ending on it and notes the contact each one stands on.
  search.inputs.features[1]["bound_product_rect"] = unitRect(product);
  search.inputs.features[1]["contact_patch"] = unitRect(patch);
  values.boundProductRect = product;
  // The first contact does not contain the tip (450, 1150), so the match below has to come from
  // testing the contacts and not from taking the first one.
  values.allContacts = {rectFromEdges(0, 0, 10, 10), patch};
  const Layer owned = featureLayer(search.run, values, lists);
  ASSERT_EQ(names(owned), (std::vector<std::string>{"on"}));
  // The contact is stored in the conflicts object under the candidate's conflict entry, so it must
  // be read from the same Search that built the layer.
  EXPECT_EQ(search.conflicts.matchedContact(owned.candidates[0]->conflict), patch);
}

TEST(FeatureLayers, IncrementalNarrowing) {
  std::vector<Layer> layers(2);
  auto add = [&](Layer& layer, const Sketch& s) { layer.candidates.push_back(searchItem(candidate(s), "f0")); };
  // Added ahead of "first" on purpose: of two candidates with the same key the lower score wins, 1
  // against 9, whatever their order.
  add(layers[0], {"late", 300, 300, true, 9});
  add(layers[0], {"first", 300, 300, true, 1});                        // same cell, contact and side as "late"
  add(layers[0], {.text = "arrowless", .x = 700, .arrow = false});
  // Leaves for its score, as "arrowless" and "covering" leave for their flaws, because the layer
  // has candidates without any of these.
  add(layers[0], {"unusable", 700, 900, true, 1'000'000});
  add(layers[0], {.text = "covering", .x = 700, .y = 1500, .productOverlap = 2});
  // Same place as "first" but another contact index, so it has its own key and stays.
  add(layers[0], {.text = "other contact", .x = 300, .y = 300, .score = 5, .contactIndex = 1});
  // No clean candidate here: all of them cover the product.
  add(layers[1], {.text = "covering", .x = 700, .y = 1500, .productOverlap = 2});
  // Ten columns 90 px apart and five rows 80 px apart give, with "covering", 51 candidates, enough
  // to exceed the limit of 40.
  for (int i = 0; i < 50; ++i) {
    add(layers[1], {.text = "n" + std::to_string(i), .x = 100.0 + 90 * (i % 10), .y = 100.0 + 80 * (i / 10),
                    .productOverlap = 1});
  }
  narrowLayers(layers);
  std::vector<std::string> first;
  for (const auto& c : layers[0].candidates) first.push_back(c->candidate.callout().text());
  EXPECT_EQ(first, (std::vector<std::string>{"first", "other contact"}));
  ASSERT_EQ(layers[1].candidates.size(), 40u);
  // All scores here are 0, so the incoming order stands: "covering" remains first although its
  // overlap of 2 is larger than the others' 1.
  EXPECT_EQ(layers[1].candidates[0]->candidate.callout().text(), "covering");
}

TEST(FeatureLayoutRun, NothingToPlace) {
  // Features without a usable caption get no layer; the result still carries a note.
  FeatureLayoutInputs inputs;
  // Blank captions, captions that are not strings and a missing list are passed over without an
  // exception, unlike the malformed target in the next test.
  inputs.features = {Json{{"id", "a"}, {"captions", Json::array({"   ", 7})}}, Json{{"id", "b"}}};
  const AiCalloutFit fit = runTask(solveFeatureLayout(inputs));
  EXPECT_TRUE(fit.callouts.empty());
  EXPECT_FALSE(fit.requirementsMet);
  EXPECT_EQ(fit.reviewNote, kPlacementNote);
  EXPECT_TRUE(fit.placedCopy.empty());
}

TEST(FeatureLayoutRun, FailuresEndTheRun) {
  testing::FakeClock clock;
  FeatureLayoutInputs spent;
  spent.finalSlide = true;
  spent.fitBudget.emplace(clock);
  // Reaching the limit exactly already ends the run. The budget is created before the clock moves,
  // so the full limit counts as spent, and this holds even with no features to place.
  clock.advance(FeatureFitBudget::kLimit);
  EXPECT_THROW(runTask(solveFeatureLayout(spent)), FeatureFitBudgetReached);

  FeatureLayoutInputs malformed;
  // An x of 2 lies outside the photo, whose coordinates run from 0 to 1. Such a target stops the
  // whole run with an exception and does not merely drop the feature.
  malformed.features = {Json{{"id", "a"}, {"feature_kind", "printed"}, {"target", {{"x", 2}, {"y", 0}, {"width", 1}, {"height", 1}}}}};
  EXPECT_THROW(runTask(solveFeatureLayout(malformed)), FormatException);
}

}  // namespace
}  // namespace korvel::feature_solver
