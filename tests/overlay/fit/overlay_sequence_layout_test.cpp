// The sequence layout: which facts the constructor gives each slot, and how each slide is then fitted
// from them without repeating a fact. Solver runs go through a scripted seam that places the first
// caption of every feature it is given as a real validated pair, so runs can be counted and scored.

#include "overlay/fit/overlay_sequence_layout.h"

#include "base/format_exception.h"
#include "overlay/fit/feature_map_fit.h"
#include "overlay/fit/feature_map_plan.h"
#include "overlay/fit/fit_fixtures.h"
#include "overlay/fit/opening_identity.h"
#include "overlay/model/caption_fact_keys.h"
#include "support/async.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace korvel {
namespace {

using testing::featurePlan;
using testing::fitOf;
using testing::middleMap;
using testing::readyPairs;
using testing::rect;
using testing::runTask;
using testing::ScriptedSolvers;
using testing::surfaceFeature;

// Opening, two middles and the final slide of one slideshow; "Wide mouth opening" is offered on both
// middles.
Json sequencePlan() {
  // The opening's features are ordinary ones; none of them carries the product name. The name for
  // slot 0 comes from the plan's opening_identity, while the variant in slot 1 has to find support
  // in one of these captions, here "Mango flavor" on the label.
  Json opening = middleMap(Json::array({surfaceFeature("bottle", {"Lumen Glow Serum"}, 0.3, 0.4),
                                        surfaceFeature("label", {"Mango flavor"}, 0.35, 0.55),
                                        surfaceFeature("cap", {"Precise glass dropper"}, 0.32, 0.32)}));
  opening["is_opening_slide"] = true;
  // Slides a and b offer the same words under different feature ids, lid and lid2. A repeat
  // between them can therefore only be noticed through the caption's fact key, so changing either
  // caption would empty the tests on repeated facts of their meaning.
  const Json a = middleMap(Json::array({surfaceFeature("lid", {"Wide mouth opening"}, 0.25, 0.35),
                                        surfaceFeature("base", {"Wide steady base"}, 0.3, 0.6)}));
  const Json b = middleMap(Json::array({surfaceFeature("lid2", {"Wide mouth opening"}, 0.25, 0.35),
                                        surfaceFeature("grip", {"Soft silicone grip"}, 0.3, 0.6),
                                        surfaceFeature("seal", {"Airtight seal"}, 0.45, 0.45)}));
  Json f = middleMap(Json::array({surfaceFeature("strap", {"Adjustable strap"}, 0.25, 0.35),
                                  surfaceFeature("clip", {"Sturdy metal clip"}, 0.3, 0.6)}));
  // The final slide is marked in its own map and carries its call to action there. The Notes test
  // blanks this cta_text to reach the default callout.
  f["is_final_slide"] = true;
  f["cta_text"] = "Shop the serum";
  Json plan = featurePlan({{"o", opening}, {"a", a}, {"b", b}, {"f", f}});
  plan["caption_strategy_version"] = 1;
  plan["layout_contract"] = 1;
  // The seed decides the order of surface captions. Keeping it fixed is what lets two layouts
  // built from this plan be compared callout by callout.
  plan["layout_seed"] = "seq";
  plan["opening_identity"] = "Lumen Glow Serum";
  // The leading colon is deliberate: the constructor test expects the locked caption to be plain
  // "Mango", so the separator must not take part in the match or reach the caption.
  plan["opening_variant"] = ": Mango";
  plan["photo_order"] = {"o", "a", "b", "f"};
  return plan;
}

const std::vector<std::string> kSlides = {"o", "a", "b", "f"};

// Places the first caption of each feature it gets (two at most) and, on a final slide, the call to action.
ScriptedSolvers::Respond placeFirstCaptions(bool requirementsMet = true) {
  // The flag is captured by value because the returned function is called long after this one has
  // ended.
  return [requirementsMet](const ScriptedSolvers::Run& run, std::size_t) {
    std::vector<std::string> texts;
    std::map<std::string, std::string> placed;
    for (const Json& f : run.current.features) {
      // Two feature captions make a complete slide, one for each slot, so a larger group still
      // yields two pairs. The call to action is added after this loop and does not count towards
      // the two.
      if (texts.size() == 2) break;
      const std::string caption = f.at("captions").at(0).get<std::string>();
      texts.push_back(caption);
      // The map goes from feature id to the caption placed on it, and is handed back as
      // placedCopy. The call to action belongs to no feature, so on a final slide it appears among
      // the callouts but not here.
      placed[f.value("id", "")] = caption;
    }
    // As the solver does, a blank call to action reads as the default one.
    if (run.current.finalSlide)
      texts.push_back(run.current.ctaText.find_first_not_of(' ') == std::string::npos ? kDefaultClosingCallout
                                                                                       : run.current.ctaText);
    return fitOf(readyPairs(texts), {.requirementsMet = requirementsMet, .placedCopy = placed});
  };
}

std::vector<std::string> ids(const std::vector<SequenceOption>& options) {
  std::vector<std::string> out;
  for (const SequenceOption& o : options) out.push_back(o.feature->value("id", ""));
  return out;
}

// Assignment and slotByKey are two views of one matching: no fact key may sit in two slots, and
// looking up a slot's key must lead back to that slot. The count check comes before at() because a
// missing key would otherwise throw instead of failing with a message.
void expectMatchingInvariant(const OverlaySequenceLayout& layout) {
  std::set<std::string> keys;
  for (const auto& [slot, option] : layout.assignment()) {
    EXPECT_TRUE(keys.insert(option.key).second) << option.key;
    ASSERT_TRUE(layout.slotByKey().count(option.key));
    EXPECT_EQ(layout.slotByKey().at(option.key), slot);
  }
}

// Construction alone is examined here: no solver is passed and nothing is fitted, so every slot
// seen below comes from the matching in the constructor.
TEST(OverlaySequenceLayout, ConstructorLocksTheOpeningAndMatchesEveryOtherSlot) {
  const auto plan = std::make_shared<const Json>(sequencePlan());
  const OverlaySequenceLayout layout(plan, kSlides, Json::array());
  EXPECT_EQ(layout.slideOrder(), kSlides);
  // A slot is a number, 0 or 1, and a slide id. Slot 0 of the opening holds a feature made from
  // the plan's opening_identity, which is why its id is kOpeningIdentityFeatureId and not bottle,
  // cap or label.
  const SequenceOption& name = layout.assignment().at({0, "o"});
  EXPECT_EQ(name.key, kProductIdentityKey);
  EXPECT_EQ(name.feature->value("id", ""), kOpeningIdentityFeatureId);
  const SequenceOption& variant = layout.assignment().at({1, "o"});
  EXPECT_EQ(variant.feature->value("id", ""), "label");
  // The feature's captions are narrowed to the variant's own words: "Mango flavor" in the plan
  // becomes the single caption "Mango". Offering the full list would let a solver choose wording
  // other than the variant.
  EXPECT_EQ(variant.feature->at("captions"), Json::array({"Mango"}));
  // The whole set is compared, so this also shows that slots on a, b and f are assigned without
  // being locked.
  EXPECT_EQ(layout.lockedSlots(), (std::set<SequenceSlot>{{0, "o"}, {1, "o"}}));
  // The variant option stays among the slide's options, but its key belongs to the locked slot.
  EXPECT_EQ(layout.slotByKey().at(variant.key), (SequenceSlot{1, "o"}));
  // Slide a has two options, so it claims first and keeps both; b goes on to its other options.
  EXPECT_EQ(layout.assignment().at({0, "a"}).feature->value("id", "") == "lid" ||
                layout.assignment().at({1, "a"}).feature->value("id", "") == "lid",
            true);
  // Slide b offers three options and a holds the fact of lid2, which leaves grip and seal for b's
  // two slots. The at() calls also require that both slots are filled.
  for (const int n : {0, 1}) EXPECT_NE(layout.assignment().at({n, "b"}).feature->value("id", ""), "lid2");
  expectMatchingInvariant(layout);
}

TEST(OverlaySequenceLayout, OptionEdgeCases) {
  // Each case builds its layout through this helper, so the one-to-one matching is checked for the
  // odd plans as well as for the regular one. The plan is copied into shared ownership, which lets
  // a case pass a temporary or a local it goes on editing.
  const auto layoutOf = [](const Json& plan, std::vector<std::string> slides = kSlides) {
    OverlaySequenceLayout layout(std::make_shared<const Json>(plan), std::move(slides), Json::array());
    expectMatchingInvariant(layout);
    return layout;
  };
  {
    SCOPED_TRACE("a slide without a feature map");
    const OverlaySequenceLayout layout = layoutOf(sequencePlan(), {"o", "missing"});
    // The slide still has an entry, with an empty list, so callers may use at() for any slide they
    // listed even when the plan has no map for it.
    EXPECT_TRUE(layout.optionsBySlide().at("missing").empty());
    EXPECT_FALSE(layout.assignment().count({0, "missing"}));
  }
  {
    SCOPED_TRACE("a blank identity: slot 0 is matched like any other");
    Json plan = sequencePlan();
    // Two spaces and not an empty string: the identity has to be trimmed before it is judged, or
    // slot 0 would be locked to a caption with nothing to read.
    plan["opening_identity"] = "  ";
    const OverlaySequenceLayout layout = layoutOf(plan);
    EXPECT_FALSE(layout.lockedSlots().count({0, "o"}));
    ASSERT_TRUE(layout.assignment().count({0, "o"}));
    EXPECT_NE(layout.assignment().at({0, "o"}).key, kProductIdentityKey);
  }
  {
    SCOPED_TRACE("an unmatched variant locks nothing");
    Json plan = sequencePlan();
    // No caption on the opening mentions "Peach", so there is no feature to support the variant
    // and slot 1 stays open for matching.
    plan["opening_variant"] = "Peach";
    EXPECT_FALSE(layoutOf(plan).lockedSlots().count({1, "o"}));
  }
  {
    SCOPED_TRACE("printed captions keep the plan's order, others follow the seed; quality before seed");
    Json plan = sequencePlan();
    Json& features = plan["feature_maps"]["a"]["features"];
    // These edits go by index and must come before the insert below, which moves lid to index 1
    // and base to index 2.
    features[0]["captions"] = {"Wide mouth opening", "Easy to fill", "Fits ice cubes"};
    features[1]["feature_kind"] = "printed";
    features[1]["captions"] = {"Wide steady base", "Stable base"};
    Json noContact = surfaceFeature("loop", {"Carry loop"}, 0.5, 0.3);
    noContact.erase("contact_patch");
    // The feature without contact goes in first, so finding it last among the options proves that
    // quality moved it. Appended at the end, it would be last in plan order anyway.
    features.insert(features.begin(), noContact);
    const OverlaySequenceLayout layout = layoutOf(plan);
    const std::vector<SequenceOption>& options = layout.optionsBySlide().at("a");
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options.back().feature->value("id", ""), "loop") << "a feature without contact is least preferred";
    // Another seed may order the surface captions differently, never the printed ones (which keep the
    // order the caption plan's ranking gave them).
    std::set<std::string> surfaceFirsts;
    // For printed captions the whole list is kept as text, so a change anywhere in the order adds
    // a second entry. For surface captions only the first is kept, which is enough to show that
    // the seed has an effect.
    std::set<std::string> printedOrders;
    for (const char* seed : {"s1", "s2", "s3", "s4", "s5", "s6"}) {
      Json seeded = plan;
      seeded["layout_seed"] = seed;
      const OverlaySequenceLayout other = layoutOf(seeded);
      for (const SequenceOption& o : other.optionsBySlide().at("a")) {
        if (o.feature->value("id", "") == "lid") surfaceFirsts.insert(o.feature->at("captions").at(0).get<std::string>());
        if (o.feature->value("id", "") == "base") printedOrders.insert(o.feature->at("captions").dump());
      }
    }
    // Lid has three captions and six seeds are tried; two different first captions among them are
    // enough. If the seeded order is ever changed on purpose and all six seeds happen to agree,
    // choose other seeds here.
    EXPECT_GT(surfaceFirsts.size(), 1u);
    EXPECT_EQ(printedOrders.size(), 1u);
  }
}

TEST(OverlaySequenceLayout, FittingInOrderNeverRepeatsAFact) {
  const auto plan = std::make_shared<const Json>(sequencePlan());
  ScriptedSolvers solvers(placeFirstCaptions());
  // One layout serves all four slides. What a fit places is remembered in it and withheld from
  // later slides, so the slides must be fitted on the same object and in order for this test to
  // mean anything.
  OverlaySequenceLayout layout(plan, kSlides, Json::array(), solvers);
  std::set<std::string> shown;
  for (const std::string& slide : kSlides) {
    SCOPED_TRACE(slide);
    // The solver's list of runs grows across slides; this index marks where the current slide's
    // runs begin.
    const std::size_t before = solvers.runs().size();
    // A copy is needed because the fit's own captions are added to shown before the runs are
    // inspected. Checked against shown itself, each caption this slide placed would look like a
    // repeat of an earlier slide.
    const std::set<std::string> shownBefore = shown;
    // Each slide gets its own clock and budget, so no slide can run short because of the ones
    // before it.
    testing::FakeClock clock;
    const AiCalloutFit fit = runTask(layout.fit(slide, FeatureFitBudget(clock)));
    // Repeats are judged by fact key and not by text, so two wordings with the same key would fail
    // too. The closing callout on the last slide goes through the same check.
    for (const PhotoCallout& c : fit.callouts) EXPECT_TRUE(shown.insert(captionFactKey(c.text())).second) << c.text();
    for (std::size_t r = before; r < solvers.runs().size(); ++r) {
      const std::vector<std::string> offered = solvers.runs()[r].ids();
      if (slide == "o") {
        // Every group on the opening slide holds the name and the variant.
        EXPECT_NE(std::find(offered.begin(), offered.end(), kOpeningIdentityFeatureId), offered.end());
        EXPECT_NE(std::find(offered.begin(), offered.end(), "label"), offered.end());
      }
      // Nothing placed on an earlier slide is offered again.
      for (const Json& f : solvers.runs()[r].current.features)
        for (const Json& c : f.at("captions")) EXPECT_FALSE(shownBefore.count(captionFactKey(c.get<std::string>()))) << c;
    }
  }
  // "Wide mouth opening" went to slide a; slide b, which offers it too, never got it.
  EXPECT_TRUE(shown.count(captionFactKey("Wide mouth opening")));
  // The layout's copy plan must know the caption as used as well, in addition to its absence from
  // later offers.
  EXPECT_TRUE(layout.copyPlan().usedCaption("Wide mouth opening"));
}

// The number of solver runs is the result under test. With four groups and no met run, 20 runs is
// five for each group; when the options are bound to a product unit the total falls to 16, which
// over the same four groups is four each.
TEST(OverlaySequenceLayout, RunsAndTheirLimits) {
  testing::FakeClock clock;
  const struct {
    const char* name;
    bool bound;
    bool met;
    std::size_t runs;
  } cases[] = {
      {"a met run stops", false, true, 1},
      {"four groups, never met", false, false, 20},
      {"bound options: the fast rows only", true, false, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json plan = sequencePlan();
    Json& b = plan["feature_maps"]["b"];
    // With these two, slide b has five features. It is also the only slide in this layout, so
    // slide a claims nothing and "Wide mouth opening" stays available.
    b["features"].push_back(surfaceFeature("cap2", {"Flip top cap"}, 0.45, 0.32));
    b["features"].push_back(surfaceFeature("ring", {"Carry ring"}, 0.5, 0.55));
    if (c.bound) {
      // Binding takes both halves: the unit u1, which covers the slide's first product region, and
      // an owner_id on each feature naming that unit.
      b["product_units"] = Json::array({{{"id", "u1"}, {"rect", b["product_regions"][0]}}});
      for (Json& f : b["features"]) f["owner_id"] = "u1";
    }
    ScriptedSolvers solvers([&](const ScriptedSolvers::Run& run, std::size_t i) {
      // Never a complete pair set unless met: one pair each time.
      AiCalloutFit fit = placeFirstCaptions(c.met)(run, i);
      // Only the first callout is kept, so every run ends at one pair of the two wanted and the
      // search has a reason to go on. Slide b is not final, so no call to action is lost here.
      if (!c.met) fit.callouts.erase(fit.callouts.begin() + 1, fit.callouts.end());
      return fit;
    });
    OverlaySequenceLayout layout(std::make_shared<const Json>(plan), {"b"}, Json::array(), solvers);
    // The clock is not advanced, so time cannot end the search and the counts show the run limits
    // alone.
    runTask(layout.fit("b", FeatureFitBudget(clock)));
    EXPECT_EQ(solvers.runs().size(), c.runs);
  }
}

TEST(OverlaySequenceLayout, CompleteButUnmetRunLeavesThreeSeconds) {
  testing::FakeClock clock;
  // The budget has a name, unlike in the other tests, because the fit changes its limit and the
  // test reads that limit afterwards.
  FeatureFitBudget budget(clock);
  ScriptedSolvers solvers(placeFirstCaptions(false));
  OverlaySequenceLayout layout(std::make_shared<const Json>(sequencePlan()), {"a"}, Json::array(), solvers);
  const AiCalloutFit fit = runTask(layout.fit("a", budget));
  // The run placed both pairs but did not meet its requirements. The search may go on looking for
  // a better fit, now with a limit of three seconds; the complete but unmet fit is still what
  // comes back.
  EXPECT_EQ(budget.currentLimit(), std::chrono::seconds(3));
  EXPECT_EQ(fit.callouts.size(), 2u);
  EXPECT_FALSE(fit.requirementsMet);
}

TEST(OverlaySequenceLayout, TieRulesBetweenRunsOfEqualCount) {
  // One pair, optionally with a second callout in the safe zone whose arrow is a stub too short to read
  // (kept, but no pair).
  const auto run = [](const std::string& text, bool loose, bool met) {
    std::vector<PhotoCallout> callouts = readyPairs({text, "Short arrow"});
    // The arrow is copied, shortened and set back on the callout. Its end lies 0.03 to the right
    // of its start, and the control point goes to the middle so that the stub is straight and does
    // not keep the bend of the longer arrow.
    CalloutArrow stub = *callouts[1].arrow();
    stub.end = stub.start + QPointF(0.03, 0);
    stub.control = (stub.start + stub.end) / 2;
    callouts[1].setArrow(stub);
    // Both kinds of run therefore have one validated pair. A loose run differs in having a second
    // callout without a readable arrow, which is what the table calls unclean.
    if (!loose) callouts.pop_back();
    return fitOf(callouts, {.requirementsMet = met});
  };
  // Each row changes one thing between two runs with equal pair counts. In the third row nothing
  // differs but the text, so the earlier run stays; in the fourth only the met flag differs, and
  // the later run wins.
  const struct {
    const char* name;
    AiCalloutFit first, second;
    std::string kept;
  } cases[] = {
      {"clean stays before unclean", run("First", false, false), run("Second", true, false), "First"},
      {"clean replaces unclean", run("First", true, false), run("Second", false, false), "Second"},
      {"no more callouts and not met: the earlier stays", run("First", false, false), run("Second", false, false), "First"},
      {"its fit met its requirements: the later wins", run("First", false, false), run("Second", false, true), "Second"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Guards the setup: if the stub were long enough to validate, a loose run would have two pairs
    // and win by count, and the rows would no longer test ties.
    ASSERT_EQ(validatedFeatureMapPairs(c.first.callouts).size(), 1u);
    ScriptedSolvers solvers([&](const ScriptedSolvers::Run&, std::size_t index) {
      // The first two runs are the contestants. Later runs return no callouts, so they have no
      // pair with which to displace the winner.
      if (index == 0) return c.first;
      if (index == 1) return c.second;
      return fitOf({});
    });
    OverlaySequenceLayout layout(std::make_shared<const Json>(sequencePlan()), {"a"}, Json::array(), solvers);
    testing::FakeClock clock;
    const AiCalloutFit fit = runTask(layout.fit("a", FeatureFitBudget(clock)));
    ASSERT_FALSE(fit.callouts.empty());
    EXPECT_EQ(fit.callouts[0].text(), c.kept);
  }
}

TEST(OverlaySequenceLayout, SavedCalloutsOfOtherSlidesCountAsShown) {
  PhotoCallout saved = readyPairs({"Wide steady base"})[0];
  // Neither x nor y is in kSlides. The overlay of x was made from the asset the record has now, so
  // its caption counts as shown. The overlay of y names old.jpg while the record has y.jpg, so its
  // caption remains free to use.
  const Json records = Json::array({{{"id", "x"}, {"asset", "x.jpg"},
                                     {"overlay", {{"source_asset", "x.jpg"}, {"layers", Json::array({saved.toJson()})}}}},
                                    {{"id", "y"}, {"asset", "y.jpg"},
                                     {"overlay", {{"source_asset", "old.jpg"}, {"layers", Json::array({readyPairs({"Soft silicone grip"})[0].toJson()})}}}}});
  OverlaySequenceLayout layout(std::make_shared<const Json>(sequencePlan()), kSlides, records);
  EXPECT_TRUE(layout.shownFactKeys().count(captionFactKey("Wide steady base")));
  EXPECT_FALSE(layout.shownFactKeys().count(captionFactKey("Soft silicone grip"))) << "made for another photo";
}

TEST(OverlaySequenceLayout, Notes) {
  testing::FakeClock clock;
  {
    SCOPED_TRACE("one usable option");
    Json plan = sequencePlan();
    // Removes base and leaves lid alone, so one pair is the most this slide can reach. The note
    // must give that count and say that the photo lacks callouts, not that the search fell short.
    plan["feature_maps"]["a"]["features"].erase(1);
    ScriptedSolvers solvers(placeFirstCaptions(false));
    OverlaySequenceLayout layout(std::make_shared<const Json>(plan), {"a"}, Json::array(), solvers);
    const AiCalloutFit fit = runTask(layout.fit("a", FeatureFitBudget(clock)));
    EXPECT_EQ(fit.reviewNote, std::optional<std::string>(
                                  "1 of 2 text and arrow pairs are ready. This photo needs more distinct supported product callouts."));
  }
  {
    SCOPED_TRACE("no group");
    Json plan = sequencePlan();
    // An empty feature list gives no options and so no group to try. The solver must not be called
    // at all, which is why this one has no script.
    plan["feature_maps"]["a"]["features"] = Json::array();
    ScriptedSolvers solvers;
    OverlaySequenceLayout layout(std::make_shared<const Json>(plan), {"a"}, Json::array(), solvers);
    EXPECT_EQ(runTask(layout.fit("a", FeatureFitBudget(clock))).reviewNote, std::optional<std::string>(kNoSupportedFeaturesNote));
    EXPECT_TRUE(solvers.runs().empty());
  }
  {
    SCOPED_TRACE("a spent budget");
    ScriptedSolvers solvers(placeFirstCaptions());
    OverlaySequenceLayout layout(std::make_shared<const Json>(sequencePlan()), {"a"}, Json::array(), solvers);
    testing::FakeClock spentClock;
    FeatureFitBudget spent(spentClock);
    // The time passes before the fit starts, so the budget is already used up on entry and the
    // note names the search limit even though the slide has two good options.
    spentClock.advance(std::chrono::seconds(17));
    EXPECT_EQ(runTask(layout.fit("a", spent)).reviewNote, std::optional<std::string>(kSearchLimitNote));
  }
  {
    SCOPED_TRACE("a final slide without a usable call to action is judged against the default");
    Json plan = sequencePlan();
    // The scripted solver replaces a blank call to action with the default text, so the layout has
    // to judge the result against the same default. Comparing with the two spaces from the plan
    // would leave the requirements unmet.
    plan["feature_maps"]["f"]["cta_text"] = "  ";
    ScriptedSolvers solvers(placeFirstCaptions());
    OverlaySequenceLayout layout(std::make_shared<const Json>(plan), {"f"}, Json::array(), solvers);
    const AiCalloutFit fit = runTask(layout.fit("f", FeatureFitBudget(clock)));
    EXPECT_TRUE(fit.requirementsMet) << fit.reviewNote.value_or("");
    EXPECT_EQ(fit.callouts.back().text(), kDefaultClosingCallout);
  }
  {
    SCOPED_TRACE("a callout outside the safe zone and no product boundary");
    Json plan = sequencePlan();
    // Without product regions there is no boundary to check against, which accounts for the second
    // sentence expected in the note.
    plan["feature_maps"]["a"]["product_regions"] = Json::array();
    ScriptedSolvers solvers([](const ScriptedSolvers::Run& run, std::size_t i) {
      AiCalloutFit fit = placeFirstCaptions(false)(run, i);
      PhotoCallout outside = fit.callouts.back();
      // Moves the last callout up to 0.1, outside the safe zone, which accounts for the first
      // expected sentence. The note is searched and not compared whole, so it may hold other
      // sentences as well.
      outside.setY(0.1);
      fit.callouts.back() = outside;
      return fit;
    });
    OverlaySequenceLayout layout(std::make_shared<const Json>(plan), {"a"}, Json::array(), solvers);
    const std::string note = runTask(layout.fit("a", FeatureFitBudget(clock))).reviewNote.value_or("");
    EXPECT_NE(note.find("A caption or arrow crossed the safe zone."), std::string::npos) << note;
    EXPECT_NE(note.find("The product boundary needs verification."), std::string::npos) << note;
  }
}

// Every round has its own plan, layout and solver, so nothing carries over between them. Comparing
// the callouts as JSON covers all they serialize and not just their text.
TEST(OverlaySequenceLayout, SamePlanSameFits) {
  std::vector<Json> rounds;
  for (int round = 0; round < 2; ++round) {
    ScriptedSolvers solvers(placeFirstCaptions());
    OverlaySequenceLayout layout(std::make_shared<const Json>(sequencePlan()), kSlides, Json::array(), solvers);
    Json fits = Json::array();
    for (const std::string& slide : kSlides) {
      testing::FakeClock clock;
      const AiCalloutFit fit = runTask(layout.fit(slide, FeatureFitBudget(clock)));
      Json callouts = Json::array();
      for (const PhotoCallout& c : fit.callouts) callouts.push_back(c.toJson());
      fits.push_back(callouts);
    }
    rounds.push_back(fits);
  }
  EXPECT_EQ(rounds[0], rounds[1]);
}

TEST(OverlaySequenceLayout, BadInput) {
  testing::FakeClock clock;
  Json mistyped = sequencePlan();
  // Three depths of wrong type: a string where the feature list belongs, numbers as captions
  // inside one feature, and a number in place of a whole map. All are treated as nothing to offer,
  // and fitting the slides must still not throw.
  mistyped["feature_maps"]["a"]["features"] = "none";
  mistyped["feature_maps"]["b"]["features"][0]["captions"] = {1, 2};
  mistyped["feature_maps"]["f"] = 7;
  ScriptedSolvers solvers(placeFirstCaptions());
  OverlaySequenceLayout layout(std::make_shared<const Json>(mistyped), kSlides, Json::array(), solvers);
  EXPECT_TRUE(layout.optionsBySlide().at("a").empty());
  EXPECT_TRUE(layout.optionsBySlide().at("f").empty());
  for (const std::string& slide : kSlides) EXPECT_NO_THROW(runTask(layout.fit(slide, FeatureFitBudget(clock))));
  Json notMaps = sequencePlan();
  notMaps["feature_maps"] = Json::array();
  EXPECT_NO_THROW(OverlaySequenceLayout(std::make_shared<const Json>(notMaps), kSlides, Json::array()));

  Json malformed = sequencePlan();
  // A product region of zero width is different from a wrong type: its fields are readable but it
  // protects nothing, so it is reported as a FormatException. The features are emptied next, so
  // the failure cannot come from them.
  malformed["feature_maps"]["b"]["product_regions"] = Json::array({{{"x", 0.2}, {"y", 0.2}, {"width", 0}, {"height", 0.3}}});
  malformed["feature_maps"]["b"]["features"] = Json::array();
  // Turns the outcome into text, so a call that does not throw shows up as "no failure" in the
  // comparison. Exceptions of other types pass through and fail the test.
  const auto sentence = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const FormatException& e) {
      return e.message();
    }
    return std::string("no failure");
  };
  EXPECT_EQ(sentence([&] { OverlaySequenceLayout(std::make_shared<const Json>(malformed), kSlides, Json::array()); }),
            "Empty protected product region.");
  // Construction succeeds because b is not among the listed slides and its regions are not read
  // yet. The same error then appears when b is fitted, so a caller has to expect it from fit as
  // well as from the constructor.
  OverlaySequenceLayout without(std::make_shared<const Json>(malformed), {"o", "a"}, Json::array(), solvers);
  EXPECT_EQ(sentence([&] { runTask(without.fit("b", FeatureFitBudget(clock))); }), "Empty protected product region.");
}

}  // namespace
}  // namespace korvel
