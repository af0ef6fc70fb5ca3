/*
 * Fits the callouts of one feature-map photo and, separately, re-attaches the arrows of callouts
 * that already exist. A fit derives the product's features, may put the opening name first, ranks
 * them with the caption plan and runs one solver step. If that step lost captions to conflicts, a
 * second step may run with a few compact facts added. The plan's warnings are turned into the
 * review note last, so they apply to whichever layout was kept. A budget that runs out in the
 * first step yields a fixed search-limit result, while in the second step it leaves the first
 * layout standing.
 */
#include "overlay/fit/feature_map_fit.h"

#include "base/canonical_json.h"
#include "base/format_exception.h"
#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "base/text_units.h"
#include "overlay/fit/feature_map_plan.h"
#include "overlay/fit/opening_identity.h"
#include "overlay/fit/product_owned_features.h"
#include "overlay/model/caption_fact_keys.h"
#include "overlay/model/general_product_facts.h"
#include "overlay/model/photo_callout.h"
#include "overlay/model/slide_feature_ranking.h"
#include "overlay/placement/callout_placement.h"
#include "overlay/solver/feature_layout_cpu_budget.h"

#include <algorithm>
#include <set>
#include <utility>

namespace korvel {

namespace {

constexpr double kOpeningPreferencePenalty = 5000;
// A ranking with 0 or 1 features brings the few-facts note; 2 are enough to avoid it.
constexpr std::size_t kFewestRankedFeatures = 2;
constexpr std::size_t kMostCompactOptions = 2;
constexpr std::size_t kFewestCompactCallouts = 2;

const std::string kDefaultCta = "Get yours here";

// Everything the solver step needs of one call.
struct FitCall {
  // The struct holds references, so their targets must stay alive while a solver step is
  // suspended. The fit coroutine ensures this for the plan view, slide id and options by taking
  // them by value; the solvers are the caller's to keep.
  const FitPlanView& plan;
  const std::string& slideId;
  const Json& featureMap;
  const FeatureMapFitOptions& options;
  const FeatureLayoutSolvers& solvers;
  bool featureMapV2 = false;
  bool conflictAware = false;  // the middle-slide subset flag
};

// Penalties and the variant are matched by this text, so an id that is not a string still needs a
// stable text form to serve as a map key.
std::string idText(const Json& feature) {
  const Json& id = field(feature, "id");
  return id.is_string() ? id.get<std::string>() : textForm(id);
}

// Entries that are not objects, or that have no rect object, are dropped rather than failing the
// photo.
Json rectsOfRegions(const Json& regions, bool occludersOnly) {
  Json rects = Json::array();
  for (const Json& region : arr(regions)) {
    if (!region.is_object() || !field(region, "rect").is_object()) continue;
    if (occludersOnly && !fieldIsText(region, "kind", "occluder")) continue;
    rects.push_back(field(region, "rect"));
  }
  return rects;
}

// A value without usable captions still leaves its key in the result with an empty list; only a
// map that is not an object gives an empty result.
std::map<std::string, std::vector<std::string>> captionMap(const Json& map) {
  std::map<std::string, std::vector<std::string>> out;
  if (!map.is_object()) return out;
  for (const auto& entry : map.items()) {
    std::vector<std::string> captions;
    for (const Json& caption : arr(entry.value()))
      if (caption.is_string()) captions.push_back(caption.get<std::string>());
    out[entry.key()] = std::move(captions);
  }
  return out;
}

// Builds the solver's inputs from the plan, the slide and the options, and runs the solver.
Task<AiCalloutFit> solverStep(const FitCall& call, Json features, std::optional<CaptionFeatureSelection> ranking,
                              bool subset) {
  const Json& fm = call.featureMap;
  const FeatureMapFitOptions& options = call.options;

  const std::vector<QRectF> arrowProtected = parseProtectedRegions(field(fm, "arrow_protected_regions"));
  const std::vector<QRectF> products = parseProtectedRegions(field(fm, "product_regions"));
  const Json& important = field(fm, "important_regions");
  const std::vector<QRectF> importantRects = parseProtectedRegions(rectsOfRegions(important, false));
  // An occluder is in both lists, because the pass above takes regions of every kind.
  const std::vector<QRectF> occluders = parseProtectedRegions(rectsOfRegions(important, true));
  const Json& planProtected = call.plan.field("protected_regions");
  // The choice depends on the plan's object alone. Once the plan has one, the feature map's own
  // regions are not consulted, even if the plan's object has no entry for this slide.
  const std::vector<QRectF> protectedRects = parseProtectedRegions(
      planProtected.is_object() ? field(planProtected, call.slideId) : field(fm, "protected_regions"));

  // The reduced branch passes on no seed, draft flag, occluders or budget, so the first three each
  // force the current solver. For example, a pre-cloud plan without seed or draft flag takes the
  // reduced solver, but a single occluder on the slide switches it to the current one.
  const bool reduced = usesPreCloudOverlayFit(call.plan.plan()) && !options.incrementalDraftFit &&
                       !options.layoutSeed && occluders.empty();

  // The ranking's features win over the passed list, so a caller that narrows the features must
  // narrow both. The general captions below are looked up for this same list, which keeps their
  // ids in step with what the solver gets.
  const Json solverFeatures = ranking && ranking->features ? *ranking->features : features;
  std::map<std::string, double> penalties = ranking ? ranking->penalties : std::map<std::string, double>{};
  std::map<std::string, std::vector<std::string>> general;
  if (options.copyPlan) general = captionMap(options.copyPlan->generalProductCaptions(solverFeatures));

  const Json& cta = field(fm, "cta_text");
  // The default stands in only when the field is missing or not a string; an empty string is
  // passed on as it is.
  const std::string ctaText = cta.is_string() ? cta.get<std::string>() : kDefaultCta;
  const bool opening = fieldIsTrue(fm, "is_opening_slide");
  const bool finalSlide = fieldIsTrue(fm, "is_final_slide");
  std::vector<Json> featureList;
  for (const Json& f : arr(solverFeatures)) featureList.push_back(f);

  if (reduced) {
    reduced_solver::FeatureLayoutInputs in;
    in.features = std::move(featureList);
    in.featureCosts = std::move(penalties);
    in.generalProductCaptions = std::move(general);
    in.ctaText = ctaText;
    // Plans of another placement algorithm get only the protected regions; the solver is not told
    // of the product, important and arrow regions.
    if (call.featureMapV2) {
      in.productRegions = products;
      in.importantRegions = importantRects;
      in.arrowProtectedRegions = arrowProtected;
    }
    in.protectedRegions = protectedRects;
    in.featureMapV2 = call.featureMapV2;
    in.openingSlide = opening;
    in.finalSlide = finalSlide;
    in.conflictAware = call.conflictAware;
    in.subset = subset;
    co_return co_await call.solvers.solveReduced(std::move(in));
  }

  // Assignment replaces, it does not append: if a feature has three general captions and one
  // verified exterior caption, only the exterior one remains. This happens after the reduced
  // branch has returned, so that solver never receives them.
  for (const auto& [id, captions] : options.verifiedExteriorCaptions) general[id] = captions;
  FeatureLayoutInputs in;
  in.features = std::move(featureList);
  in.featureCosts = std::move(penalties);
  in.generalProductCaptions = std::move(general);
  in.ctaText = ctaText;
  if (call.featureMapV2) {
    in.productRegions = products;
    in.importantRegions = importantRects;
    in.occluderRegions = occluders;
    in.arrowProtectedRegions = arrowProtected;
  }
  in.protectedRegions = protectedRects;
  in.featureMapV2 = call.featureMapV2;
  in.openingSlide = opening;
  in.finalSlide = finalSlide;
  in.layoutSeed = options.layoutSeed;
  in.incrementalDraftFit = options.incrementalDraftFit;
  in.closeupUpperSpace = options.closeupUpperSpace;
  in.compactSafeRecovery = options.compactSafeRecovery;
  in.strictExterior = options.strictExterior;
  in.lowerCtaOnly = options.lowerCtaOnly;
  in.quickSearch = options.quickSearch;
  in.fitBudget = options.fitBudget;
  in.conflictAware = call.conflictAware;
  in.subset = subset;
  // FeatureFitBudgetReached is let through here; the two call sites catch it because they treat it
  // differently.
  co_return co_await call.solvers.solve(std::move(in));
}

// Step 5: the opening name first in place of the feature it came from, and the variant as a caption.
// Returns the variant feature's id when one took the variant.
std::optional<std::string> applyOpeningBlock(const FitPlanView& plan, const Json& fm, const CaptionSequencePlan& copyPlan,
                                             Json& features) {
  // A missing or blank name leaves the feature order alone, but the variant below is still
  // handled.
  const std::optional<std::string> name = effectiveOpeningIdentity(plan);
  if (name && !trimText(*name).empty()) {
    const std::string nameKey = captionFactKey(*name);
    std::optional<std::size_t> source;
    for (std::size_t i = 0; i < features.size() && !source; ++i)
      if (fieldIsText(features[i], "id", kOpeningIdentityFeatureId)) source = i;
    // Searched only if no feature carries the opening id yet. The first feature that the caption
    // plan takes for the identity, or that has a caption with the name's fact key, becomes the
    // source.
    for (std::size_t i = 0; i < features.size() && !source; ++i) {
      const Json& f = features[i];
      bool named = copyPlan.identityFeature(f);
      for (const Json& caption : arr(field(f, "captions")))
        named = named || (caption.is_string() && captionFactKey(caption.get_ref<const std::string&>()) == nameKey);
      if (named) source = i;
    }
    Json rebuilt = Json::array();
    // The source is read here and then skipped in the loop, so the name is not offered twice. With
    // features a, b, c and b as the source, the result is opening, a, c. Without a source a null
    // feature is passed and a, b, c all stay behind the opening one.
    rebuilt.push_back(openingProductFeature(fm, source ? features[*source] : Json(), *name));
    for (std::size_t i = 0; i < features.size(); ++i) {
      if (source && i == *source) continue;
      if (fieldIsText(features[i], "id", kOpeningIdentityFeatureId)) continue;
      rebuilt.push_back(std::move(features[i]));
    }
    features = std::move(rebuilt);
  }

  const Json& variantValue = plan.field("opening_variant");
  const std::string variantRaw =
      variantValue.is_string() ? variantValue.get<std::string>() : variantValue.is_null() ? std::string() : textForm(variantValue);
  // Leading colons and white space are cut off, so ": Mint" becomes "Mint"; a variant made of
  // nothing else counts as absent.
  const std::string variant = korvelPattern<"^[:\\s]+">().replaceFirst(variantRaw, "");
  if (trimText(variant).empty()) return std::nullopt;
  const std::string key = captionFactKey(variant);
  const std::string flavorKey = key + " flavor";
  for (Json& f : features) {
    if (fieldIsText(f, "id", kOpeningIdentityFeatureId)) continue;
    for (const Json& caption : arr(field(f, "captions"))) {
      if (!caption.is_string()) continue;
      const std::string k = captionFactKey(caption.get_ref<const std::string&>());
      // The keys must be equal as a whole, so a caption that merely contains the variant among
      // other words does not match.
      if (k != key && k != flavorKey) continue;
      // The feature's other captions are discarded, which leaves the solver no wording but the
      // variant. The return has to follow at once, since this assignment replaces the very list
      // the inner loop is walking; it also means that only the first matching feature is changed.
      f["captions"] = Json::array({variant});
      return idText(f);
    }
  }
  return std::nullopt;
}

// Feature id and caption together identify an omission, so the same wording left out for two
// features counts twice.
bool hasOmission(const std::vector<CaptionOmission>& list, const CaptionOmission& o) {
  return std::any_of(list.begin(), list.end(), [&](const CaptionOmission& x) {
    return x.featureId() == o.featureId() && x.caption() == o.caption();
  });
}

// Step 11 c to e: the retry's layout with the first run's conflict count and both runs' omissions.
AiCalloutFit mergeCompactRetry(const AiCalloutFit& first, AiCalloutFit retry,
                               const std::vector<VerifiedGeneralFactOption>& offered) {
  std::vector<CaptionOmission> omissions = first.omittedCopy;
  for (const CaptionOmission& o : retry.omittedCopy)
    if (!hasOmission(omissions, o)) omissions.push_back(o);
  // The combined list is checked against the retry's placed copy because the first run's layout is
  // given up; a caption it omitted may have found a place since.
  omissions = actualCaptionOmissions(omissions, retry.placedCopy);

  bool usedOption = false;
  // An option counts as used when a placed callout has exactly its text, whichever feature that
  // callout belongs to.
  for (const PhotoCallout& c : retry.callouts)
    for (const VerifiedGeneralFactOption& option : offered) usedOption = usedOption || c.text() == option.caption();

  std::optional<std::string> note = retry.reviewNote;
  if (!omissions.empty()) {
    // Decides how omissions are reported. With three omissions, a used option and two callouts,
    // the compact-fact note is given; with only one callout it reads "Review omitted copy: 3
    // selected captions could not fit safely." Without omissions the retry's own note stays
    // untouched.
    const std::string prefix =
        usedOption && retry.callouts.size() >= kFewestCompactCallouts
            ? std::string(kCompactFactNote)
            : "Review omitted copy: " + std::to_string(omissions.size()) + " selected captions could not fit safely.";
    // Trimming removes the joining space when the retry had no note of its own.
    note = trimText(prefix + " " + retry.reviewNote.value_or(""));
  }
  retry.detectedLayoutConflicts = first.detectedLayoutConflicts;
  retry.omittedCopy = std::move(omissions);
  retry.reviewNote = std::move(note);
  retry.usedCompactFact = usedOption;
  return retry;
}

// The first non-blank text of a warning: the text itself, or a list's first non-blank text entry.
std::optional<std::string> warningText(const Json& warning) {
  if (warning.is_string()) {
    if (trimText(warning.get_ref<const std::string&>()).empty()) return std::nullopt;
    return warning.get<std::string>();
  }
  for (const Json& entry : warning.is_array() ? warning : Json::array())
    if (entry.is_string() && !trimText(entry.get_ref<const std::string&>()).empty()) return entry.get<std::string>();
  return std::nullopt;
}

std::optional<std::string> diagnosticNote(const FitPlanView& plan, const std::string& slideId) {
  const Json& diagnostics = plan.field("diagnostics");
  if (!diagnostics.is_object()) return std::nullopt;
  const Json& entry = field(diagnostics, slideId);
  if (!entry.is_array()) return std::nullopt;
  std::set<std::string> codes;
  for (const Json& d : entry) {
    const Json& code = field(d, "code");
    if (code.is_string()) codes.insert(code.get<std::string>());
  }
  // The codes are collected first so that their order in the plan does not matter: an owner
  // mismatch outranks the contact codes even when it is listed after them.
  if (codes.count("invalid_product_owner")) return std::string(kUnmatchedOwnerNote);
  if (codes.count("insufficient_verified_contacts") || codes.count("contact_unavailable"))
    return std::string(kUnconfirmedTargetsNote);
  return std::nullopt;
}

// Step 12: plan warnings, doubtful targets, missing protection data and too few facts become the note.
AiCalloutFit withReviewNote(const FitCall& call, AiCalloutFit result, const std::optional<CaptionFeatureSelection>& ranking) {
  // Without a caption plan there is no ranking, and so no few-facts note however few features the
  // photo has.
  const std::optional<std::string> factNote =
      ranking && ranking->features && arr(*ranking->features).size() < kFewestRankedFeatures
          ? std::optional<std::string>(kFewFactsNote)
          : std::nullopt;
  const Json& warnings = call.plan.warnings();
  const Json& warning = warnings.is_object() ? field(warnings, call.slideId) : warnings;
  const bool warned = warnings.is_object() && photoPlanWarningCounts(warning);
  const Json& fm = call.featureMap;
  // An empty array counts as present data, meaning nothing to protect; only a missing list or one
  // of another type makes the protection incomplete.
  const bool incomplete = call.featureMapV2 && !(field(fm, "product_regions").is_array() &&
                                                 field(fm, "important_regions").is_array() &&
                                                 field(fm, "arrow_protected_regions").is_array());
  // With none of the three reasons, the solver's note and its requirementsMet pass through
  // unchanged.
  if (!warned && !incomplete && !factNote) return result;

  std::string note;
  const std::optional<std::string> text = warned ? warningText(warning) : std::nullopt;
  // The order sets the priority: warning text, few facts, incomplete protection, then the general
  // mark. A known diagnostic code replaces the warning's text but is looked up only if there is
  // such text. So a counted warning with blank text on a photo with one ranked feature gives the
  // few-facts note, and the last branch is left for a counted warning without text or other
  // reason.
  if (text) {
    note = diagnosticNote(call.plan, call.slideId).value_or(*text);
  } else if (factNote) {
    note = *factNote;
  } else if (incomplete) {
    note = kIncompleteProtectionNote;
  } else {
    note = kMarkedForReviewNote;
  }

  // The solver's own note is normally replaced. It is appended only if a callout lacks its arrow
  // or the note holds one of these three phrases, so rewording them where they are produced would
  // silently lose those notes here.
  if (result.reviewNote) {
    const std::string& own = *result.reviewNote;
    const bool arrowless = std::any_of(result.callouts.begin(), result.callouts.end(),
                                       [](const PhotoCallout& c) { return !c.arrow(); });
    if (arrowless || own.find("Review caption collision:") != std::string::npos ||
        own.find("Review product-fact pointer:") != std::string::npos ||
        own.find("Review derived exterior contact:") != std::string::npos)
      note += " " + own;
  }
  result.reviewNote = std::move(note);
  // Any of the reasons above marks the photo as not meeting the requirements, even if the solver
  // was satisfied with its layout.
  result.requirementsMet = false;
  return result;
}

}  // namespace

// One constant serves the whole process; a fit that runs out of budget returns a copy, which its
// caller may change freely.
const AiCalloutFit& featureFitSearchLimitResult() {
  static const AiCalloutFit result({}, AiCalloutFitOptions{.requirementsMet = false, .reviewNote = kSearchLimitNote});
  return result;
}

Task<AiCalloutFit> fitFeatureMapPhoto(FitPlanView plan, std::string slideId, FeatureMapFitOptions options,
                                      const FeatureLayoutSolvers& solvers) {
  // This check comes before the budget check, so an unsupported plan throws even when the budget
  // is spent. The test for saved features comes after it, so with a spent budget that case gives
  // the search-limit result instead of an exception.
  if (!usesFeatureMapPlacement(plan.plan())) throw FormatException("Unsupported feature-map receipt.");
  if (options.fitBudget && options.fitBudget->expired()) co_return featureFitSearchLimitResult();
  // The photo's preparation runs in the solver's slices too: a pass may start late in one.
  co_await FeatureLayoutCpuBudget::shared().tick();
  const Json& fm = plan.featureMap(slideId);
  if (!fm.is_object() || !field(fm, "features").is_array())
    throw FormatException("This photo has no saved feature analysis.");

  Json features = productOwnedFeatures(fm, plan.field("fact_inventory"), options.expandOwnedOptions);
  const CaptionSequencePlan* copyPlan = options.copyPlan.get();
  // A caption plan that is present but disabled still ranks the features, supplies general
  // captions and allows the compact retry. It does not bring in the opening block, nor does it
  // switch on conflict awareness by itself.
  const bool activeCopyPlan = copyPlan && copyPlan->enabled;
  const bool opening = fieldIsTrue(fm, "is_opening_slide");
  const bool finalSlide = fieldIsTrue(fm, "is_final_slide");

  std::optional<std::string> variantId;
  if (opening && options.layoutSeed && activeCopyPlan) variantId = applyOpeningBlock(plan, fm, *copyPlan, features);

  std::optional<CaptionFeatureSelection> ranking;
  // Ranking works on a copy of the features, so it must follow the opening block; otherwise the
  // ranked list, which the solver prefers, would lack the name feature and the reduced variant
  // captions.
  if (copyPlan) ranking = copyPlan->rankFeatures(std::make_shared<const Json>(features), opening);

  const bool hasOpeningFeature = std::any_of(features.begin(), features.end(), [](const Json& f) {
    return fieldIsText(f, "id", kOpeningIdentityFeatureId);
  });
  // The preference needs both a matched variant and an opening feature; with only one of them the
  // ranking keeps its penalties.
  if (ranking && variantId && hasOpeningFeature) {
    CaptionFeatureSelection preferred = *ranking;
    for (const Json& f : arr(*ranking->features)) {
      const std::string id = idText(f);
      if (id == kOpeningIdentityFeatureId || id == *variantId) continue;
      double& penalty = preferred.penalties[id];
      // The constant is a floor, not a surcharge: a feature without a penalty goes to 5000, while
      // one at 7000 stays there. The name and the variant are skipped above and keep their own
      // values.
      penalty = std::max(penalty, kOpeningPreferencePenalty);
    }
    ranking = std::move(preferred);
  }

  const bool featureMapV2 = fieldIsText(plan.plan(), "placement_algorithm", "feature_map_v2");
  const bool middle = !opening && !finalSlide;
  // The flag needs an enabled caption plan or a layout seed, and also the v2 algorithm and a slide
  // that is neither the opening nor the final one. An enabled plan on the opening slide therefore
  // still gives false.
  FitCall call{plan, slideId, fm, options, solvers, featureMapV2,
               (activeCopyPlan || options.layoutSeed) && featureMapV2 && middle};

  Json stepFeatures = features;
  std::optional<CaptionFeatureSelection> stepRanking = ranking;
  if (ranking && options.freshOnly) {
    Json fresh = Json::array();
    std::map<std::string, double> freshPenalties;
    for (const Json& f : arr(*ranking->features)) {
      const std::string id = idText(f);
      const auto it = ranking->penalties.find(id);
      // Fresh means no penalty entry or a penalty of exactly zero.
      if (it != ranking->penalties.end() && it->second != 0) continue;
      fresh.push_back(f);
      if (it != ranking->penalties.end()) freshPenalties[id] = it->second;
    }
    // With a at 0, b at 300 and c without an entry, a and c go to the solver. If c were penalised
    // too, only a would be left, and the restriction is dropped in favour of the full ranking.
    if (fresh.size() >= 2) {
      CaptionFeatureSelection restricted;
      restricted.features = std::make_shared<const Json>(fresh);
      restricted.penalties = std::move(freshPenalties);
      restricted.planKeys = ranking->planKeys;
      // The list may be moved only now, as the restricted ranking above has already copied it.
      stepFeatures = std::move(fresh);
      stepRanking = std::move(restricted);
    }
  }

  co_await FeatureLayoutCpuBudget::shared().tick();
  std::optional<AiCalloutFit> first;
  try {
    // The conflict-aware flag also serves as the subset argument in this first run.
    first.emplace(co_await solverStep(call, stepFeatures, stepRanking, call.conflictAware));
  } catch (const FeatureFitBudgetReached&) {
  }
  if (!first) co_return featureFitSearchLimitResult();

  AiCalloutFit result = std::move(*first);
  // A retry has to have something to win back. Two detected conflicts that were resolved with no
  // caption omitted do not cause one; two with an omitted caption do. The last term also guards
  // the use of the caption plan below, and a spent budget or a draft fit rules the retry out.
  const bool retryAllowed = !(options.fitBudget && options.fitBudget->expired()) && !options.incrementalDraftFit &&
                            result.detectedLayoutConflicts > 0 &&
                            (!result.omittedCopy.empty() || result.layoutConflicts > 0) && featureMapV2 && middle &&
                            copyPlan;
  if (retryAllowed) {
    std::vector<VerifiedGeneralFactOption> offered =
        copyPlan->compactGeneralFactOptions(features, parseProtectedRegions(field(fm, "product_regions")));
    if (!offered.empty()) {
      // If five options are offered, the first two in the plan's order are kept.
      if (offered.size() > kMostCompactOptions) offered.erase(offered.begin() + kMostCompactOptions, offered.end());
      // The retry starts from all of the photo's features, not from the fresh-only list of the
      // first run, and is ranked anew so that the added options are ranked as well. The opening
      // preference need not be applied again, because only middle slides get here.
      Json retryFeatures = features;
      for (const VerifiedGeneralFactOption& option : offered) retryFeatures.push_back(option.toSolverFeature());
      CaptionFeatureSelection retryRanking = copyPlan->rankFeatures(std::make_shared<const Json>(retryFeatures));
      co_await FeatureLayoutCpuBudget::shared().tick();
      std::optional<AiCalloutFit> retry;
      try {
        // Subset is passed as true here even where the first run had it false, as with a disabled
        // caption plan and no layout seed.
        retry.emplace(co_await solverStep(call, retryFeatures, retryRanking, true));
      } catch (const FeatureFitBudgetReached&) {
        // The first run's layout stands; its notes are still due below.
      }
      // A retry that finishes replaces the first layout without a comparison, even if it has fewer
      // callouts.
      if (retry) result = mergeCompactRetry(result, std::move(*retry), offered);
    }
  }
  // The full ranking is passed, not the restricted one, so the few-facts note depends on what the
  // photo offers rather than on the fresh-only choice.
  co_return withReviewNote(call, std::move(result), ranking);
}

namespace {

CalloutAttachmentRefiner savedCalloutRefiner(const std::vector<PhotoCallout>& callouts, const Json& featureMap,
                                             std::int64_t photoIndex, std::int64_t seed) {
  Json important = Json::array();
  // Regions of every kind are taken, occluders included.
  for (const Json& region : arr(field(featureMap, "important_regions")))
    if (region.is_object() && field(region, "rect").is_object()) important.push_back(field(region, "rect"));
  Json printed = Json::array();
  for (const Json& feature : arr(field(featureMap, "features"))) {
    if (!feature.is_object() || !fieldIsText(feature, "feature_kind", "printed")) continue;
    const Json& visible = field(feature, "visible");
    // Only an explicit false hides a printed feature; a missing or non-boolean value leaves its
    // target in the list.
    if (visible.is_boolean() && !visible.get<bool>()) continue;
    if (field(feature, "target").is_object()) printed.push_back(field(feature, "target"));
  }
  return CalloutAttachmentRefiner(callouts, parseProtectedRegions(field(featureMap, "arrow_protected_regions")),
                                  parseProtectedRegions(important), photoIndex, parseProtectedRegions(printed), seed);
}

// Keeps the callouts in their order and drops whatever else the refiner recorded with each
// attachment.
std::vector<PhotoCallout> calloutsOf(std::vector<RefinedCalloutAttachment> refined) {
  std::vector<PhotoCallout> out;
  out.reserve(refined.size());
  for (RefinedCalloutAttachment& r : refined) out.push_back(std::move(r.callout));
  return out;
}

// The refiner is taken by value so that the coroutine owns its progress across the suspensions
// between steps.
Task<std::vector<PhotoCallout>> refineInSlices(CalloutAttachmentRefiner refiner) {
  while (!refiner.done()) {
    refiner.next();
    // After the last step too: what the caller then checks of the callouts is work of its own.
    co_await FeatureLayoutCpuBudget::shared().tick();
  }
  co_return calloutsOf(refiner.take());
}

}  // namespace

// Runs every step in one go on the calling thread and keeps the full attachment records; the
// variant in slices does the same steps but gives way after each.
std::vector<RefinedCalloutAttachment> refineAndroidSavedCalloutAttachments(const std::vector<PhotoCallout>& callouts,
                                                                          const Json& featureMap,
                                                                          std::int64_t photoIndex, std::int64_t seed) {
  CalloutAttachmentRefiner refiner = savedCalloutRefiner(callouts, featureMap, photoIndex, seed);
  while (!refiner.done()) refiner.next();
  return refiner.take();
}

std::vector<PhotoCallout> refineAndroidSavedCalloutGeometry(const std::vector<PhotoCallout>& callouts,
                                                            const Json& featureMap, std::int64_t photoIndex,
                                                            std::int64_t seed) {
  return calloutsOf(refineAndroidSavedCalloutAttachments(callouts, featureMap, photoIndex, seed));
}

Task<std::vector<PhotoCallout>> refineAndroidSavedCalloutGeometryInSlices(const std::vector<PhotoCallout>& callouts,
                                                                          const Json& featureMap,
                                                                          std::int64_t photoIndex, std::int64_t seed) {
  // This function is not a coroutine itself, so the refiner is built during the call and then
  // moved into the task.
  return refineInSlices(savedCalloutRefiner(callouts, featureMap, photoIndex, seed));
}

}  // namespace korvel
