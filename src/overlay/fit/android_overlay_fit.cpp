#include "overlay/fit/android_overlay_fit.h"

#include "base/json_values.h"
#include "base/text_units.h"
#include "overlay/fit/feature_map_fit.h"
#include "overlay/fit/feature_map_pairs.h"
#include "overlay/fit/feature_map_plan.h"
#include "overlay/fit/feature_rect_checks.h"
#include "overlay/fit/opening_identity.h"
#include "overlay/fit/product_owned_features.h"
#include "overlay/fit/single_unit_standoffs.h"
#include "overlay/landmarks/engine_gate.h"
#include "overlay/landmarks/landmark_callout_fit.h"
#include "overlay/model/general_product_facts.h"
#include "overlay/model/photo_callout.h"
#include "overlay/model/slide_feature_ranking.h"
#include "overlay/solver/feature_conflicts.h"
#include "overlay/solver/feature_layout_cpu_budget.h"
#include "overlay/solver/feature_rects.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>
#include <vector>

namespace korvel {

namespace {

using fit_detail::sameEdges;
using fit_detail::validFeatureRect;
using Fit = std::shared_ptr<const AiCalloutFit>;

constexpr Duration kStuckRefinementWindow = std::chrono::seconds(15);

struct PassOptions {
  bool incrementalDraftFit = false;
  bool strictExterior = false;
  bool closeupUpperSpace = false;
  bool compactSafeRecovery = false;
  bool freshOnly = false;
  bool quickSearch = false;
  std::shared_ptr<const Json> recoveryMap = nullptr;
};

// What one result's callouts amount to, worked out once per result.
struct Scored {
  std::vector<PhotoCallout> pairs;
  int score = 0;
};

std::string idText(const Json& feature) {
  const Json& id = field(feature, "id");
  return id.is_string() ? id.get<std::string>() : std::string();
}

class PassSchedule {
 public:
  PassSchedule(FitPlanView plan, std::string slideId, std::shared_ptr<const CaptionSequencePlan> copyPlan,
               FeatureFitBudget budget, std::int64_t photoIndex, bool sequenceBudgetSpent,
               const std::optional<std::string>& requestId, const FeatureLayoutSolvers& solvers)
      : plan_(std::move(plan)),
        slideId_(std::move(slideId)),
        copyPlan_(std::move(copyPlan)),
        budget_(std::move(budget)),
        photoIndex_(photoIndex),
        sequenceBudgetSpent_(sequenceBudgetSpent),
        solvers_(solvers),
        fm_(plan_.featureMap(slideId_)) {
    const bool mapped = fm_.is_object();
    n_ = mapped && fieldIsTrue(fm_, "is_final_slide") ? 3 : 2;
    closing_ = featureMapClosingCallout(mapped ? fm_ : Json());
    if (mapped && fieldIsTrue(fm_, "is_opening_slide")) {
      const std::optional<std::string> identity = effectiveOpeningIdentity(plan_);
      if (identity && !trimText(*identity).empty()) openingTitle_ = identity;
    }
    passSeed_ = overlayLayoutSeed(slideId_);
    reattachSeed_ = overlayLayoutSeed(requestId ? *requestId : slideId_);
    freshOnly_ = freshOnlyFlag();
  }

  Task<Fit> run();

 private:
  bool freshOnlyFlag() const {
    if (!copyPlan_ || !copyPlan_->enabled || !fm_.is_object() || !field(fm_, "features").is_array()) return true;
    Json features = Json::array();
    for (const Json& f : field(fm_, "features"))
      if (f.is_object()) features.push_back(f);
    const CaptionFeatureSelection ranked =
        copyPlan_->rankFeatures(std::make_shared<const Json>(std::move(features)), fieldIsTrue(fm_, "is_opening_slide"));
    int fresh = 0;
    for (const Json& f : arr(*ranked.features)) {
      const auto it = ranked.penalties.find(idText(f));
      if (it == ranked.penalties.end() || it->second == 0) ++fresh;
    }
    return fresh >= 2;
  }

  bool carriesTitle(const std::vector<PhotoCallout>& callouts) const {
    if (!openingTitle_) return true;
    return std::any_of(callouts.begin(), callouts.end(),
                       [&](const PhotoCallout& c) { return c.text() == *openingTitle_ && c.arrow(); });
  }

  int scoreOf(const std::vector<PhotoCallout>& pairs) const {
    const int k = static_cast<int>(pairs.size());
    if (k == n_ && (!carriesTitle(pairs) || !hasCompleteFeatureMapPairs(pairs, closing_, n_))) return k - 1;
    return k;
  }

  const Scored& scored(const Fit& r) {
    auto it = memo_.find(r);
    if (it != memo_.end()) return it->second;
    Scored s;
    s.pairs = validatedFeatureMapPairs(r->callouts);
    s.score = scoreOf(s.pairs);
    return memo_.emplace(r, std::move(s)).first->second;
  }
  int score(const Fit& r) { return scored(r).score; }

  int duplicateCount(const Fit& r) const {
    if (!copyPlan_) return 0;
    return static_cast<int>(std::count_if(r->callouts.begin(), r->callouts.end(),
                                          [&](const PhotoCallout& c) { return copyPlan_->usedCaption(c.text()); }));
  }

  bool hasOpeningTitle(const Fit& r) { return carriesTitle(scored(r).pairs); }

  bool isBetter(const Fit& a, const Fit& b) {
    if (score(a) != score(b)) return score(a) > score(b);
    if (openingTitle_ && hasOpeningTitle(a) != hasOpeningTitle(b)) return hasOpeningTitle(a);
    if (a->requirementsMet != b->requirementsMet) return a->requirementsMet;
    return duplicateCount(a) < duplicateCount(b);
  }

  bool fullScore(const Fit& s) { return score(s) == n_ && (!freshOnly_ || duplicateCount(s) == 0); }
  bool duplicateFree(const Fit& s) { return score(s) == n_ && duplicateCount(s) == 0; }
  bool plain(const Fit& s) { return score(s) == n_; }

  void keepBetter(Fit& best, const Fit& candidate) {
    if (isBetter(candidate, best)) best = candidate;
  }

  // `callouts`: the run's callouts with their arrows re-attached.
  Fit refine(const Fit& r, std::vector<PhotoCallout> callouts) {
    std::vector<PhotoCallout> pairs = validatedFeatureMapPairs(callouts);
    if (static_cast<int>(pairs.size()) < n_) {
      std::vector<PhotoCallout> own = validatedFeatureMapPairs(r->callouts);
      if (own.size() > pairs.size() ||
          (own.size() == pairs.size() && openingTitle_ && carriesTitle(own) && !carriesTitle(pairs))) {
        callouts = r->callouts;
        pairs = std::move(own);
      }
    }
    const bool titleOk = carriesTitle(pairs);
    const bool complete = titleOk && hasCompleteFeatureMapPairs(pairs, closing_, n_);
    AiCalloutFit refined = *r;
    refined.callouts = std::move(callouts);
    refined.requirementsMet = r->requirementsMet && complete;
    if (!titleOk) {
      refined.reviewNote = kOpeningTitleNote;
    } else if (!r->reviewNote && !complete) {
      refined.reviewNote = std::to_string(pairs.size()) + " of " + std::to_string(n_) + " text and arrow pairs are ready.";
    }
    Fit result = std::make_shared<const AiCalloutFit>(std::move(refined));
    Scored s;
    s.score = scoreOf(pairs);
    s.pairs = std::move(pairs);
    memo_.emplace(result, std::move(s));
    return result;
  }

  Task<Fit> runPass(PassOptions pass) {
    FitPlanView view = pass.recoveryMap ? plan_.withFeatureMap(slideId_, pass.recoveryMap) : plan_;
    FeatureMapFitOptions options;
    options.copyPlan = copyPlan_;
    options.incrementalDraftFit = pass.incrementalDraftFit;
    options.strictExterior = pass.strictExterior;
    options.closeupUpperSpace = pass.closeupUpperSpace;
    options.compactSafeRecovery = pass.compactSafeRecovery;
    options.freshOnly = pass.freshOnly;
    options.quickSearch = pass.quickSearch;
    options.layoutSeed = passSeed_;
    options.lowerCtaOnly = true;
    options.fitBudget = budget_;
    AiCalloutFit fit = co_await fitFeatureMapPhoto(std::move(view), slideId_, std::move(options), solvers_);
    // The run may end late in a slice; the refinement and the next pass's preparation follow.
    co_await FeatureLayoutCpuBudget::shared().tick();
    const Fit run = std::make_shared<const AiCalloutFit>(std::move(fit));
    if (!fm_.is_object() || run->callouts.empty()) co_return run;
    auto reattaching = refineAndroidSavedCalloutGeometryInSlices(run->callouts, fm_, photoIndex_, reattachSeed_);
    std::vector<PhotoCallout> reattached = co_await std::move(reattaching);
    co_return refine(run, std::move(reattached));
  }

  bool singleUnitPhoto() const {
    if (!fm_.is_object()) return false;
    const Json& units = field(fm_, "product_units");
    if (!units.is_array() || units.empty()) return false;
    const Json& owned = ownedFeatures();
    if (owned.empty()) return false;
    return std::all_of(owned.begin(), owned.end(),
                       [](const Json& f) { return field(f, "bound_product_rect").is_object(); });
  }

  // The photo's owned features, the same for every pass: found once (a busy photo takes a
  // fifth of a millisecond, and the stages between two passes asked for them up to three times).
  const Json& ownedFeatures() const {
    if (!owned_) owned_ = productOwnedFeatures(fm_, plan_.field("fact_inventory"));
    return *owned_;
  }

  Task<Fit> singleUnitStage(Fit p1);
  std::optional<Fit> oneDetailResult(const Fit& p1);
  bool generalCaptionShortcut(const Fit& s);

  FitPlanView plan_;
  std::string slideId_;
  std::shared_ptr<const CaptionSequencePlan> copyPlan_;
  FeatureFitBudget budget_;
  std::int64_t photoIndex_;
  bool sequenceBudgetSpent_;
  const FeatureLayoutSolvers& solvers_;
  const Json& fm_;
  int n_ = 2;
  std::string closing_;
  std::optional<std::string> openingTitle_;
  std::int64_t passSeed_ = 0;
  std::int64_t reattachSeed_ = 0;
  bool freshOnly_ = true;
  std::map<Fit, Scored> memo_;
  mutable std::optional<Json> owned_;
};

Task<Fit> PassSchedule::singleUnitStage(Fit p1) {
  const Json& warnings = plan_.warnings();
  if (warnings.is_object() && field(warnings, slideId_).is_string() && duplicateFree(p1)) co_return p1;
  Fit s = p1;
  for (const bool compact : {false, true}) {
    const PassOptions closeup{.incrementalDraftFit = true, .strictExterior = false, .closeupUpperSpace = true,
                              .compactSafeRecovery = compact, .quickSearch = true};
    Fit r = co_await runPass(closeup);
    keepBetter(s, r);
    if (duplicateFree(s)) break;
  }
  if (score(s) < n_ && !budget_.expired()) {
    // A "warnings" that is not a map holds no entry for the slide.
    if (warnings.is_object() && !field(warnings, slideId_).is_null()) co_return s;
    if (std::optional<Json> recovery = fit_detail::singleUnitStandoffs(fm_)) {
      const PassOptions recoveryPass{.incrementalDraftFit = true, .strictExterior = false, .closeupUpperSpace = true,
                                .compactSafeRecovery = true, .quickSearch = true,
                                .recoveryMap = std::make_shared<const Json>(std::move(*recovery))};
      Fit r = co_await runPass(recoveryPass);
      if (r->requirementsMet && score(r) == n_) co_return r;
    }
  }
  co_return s;
}

std::optional<Fit> PassSchedule::oneDetailResult(const Fit& p1) {
  if (!fieldIsText(plan_.plan(), "placement_algorithm", "feature_map_v2") || !fm_.is_object() ||
      fieldIsTrue(fm_, "is_opening_slide"))
    return std::nullopt;
  const Json& features = field(fm_, "features");
  if (!features.is_array() || features.size() != 1 || score(p1) != n_ - 1) return std::nullopt;
  const Json& owned = ownedFeatures();
  const std::vector<PhotoCallout>& pairs = scored(p1).pairs;
  const bool finalSlide = fieldIsTrue(fm_, "is_final_slide");
  const bool oneDetail = finalSlide ? pairs.size() == 2 && pairs[1].text() == closing_ && pairs[0].text() != closing_
                                    : pairs.size() == 1 && pairs[0].text() != closing_;
  std::vector<VerifiedGeneralFactOption> options;
  if (!finalSlide && copyPlan_)
    options = copyPlan_->compactGeneralFactOptions(owned, parseProtectedRegions(field(fm_, "product_regions")));
  if (owned.size() != 1 || !oneDetail || !options.empty()) return std::nullopt;
  AiCalloutFit one = *p1;
  one.callouts = pairs;
  one.requirementsMet = false;
  one.reviewNote = kOneDetailNote;
  return std::make_shared<const AiCalloutFit>(std::move(one));
}

bool PassSchedule::generalCaptionShortcut(const Fit& s) {
  if (n_ != 2 || openingTitle_ || !fm_.is_object() || fieldIsTrue(fm_, "is_opening_slide") ||
      !fieldIsText(plan_.plan(), "placement_algorithm", "feature_map_v2") || !copyPlan_ || !copyPlan_->enabled ||
      score(s) != 1)
    return false;
  const Json& owned = ownedFeatures();
  const CaptionFeatureSelection ranking = copyPlan_->rankFeatures(std::make_shared<const Json>(owned));
  const Json& ranked = arr(*ranking.features);
  const Json general = copyPlan_->generalProductCaptions(ranked);
  std::vector<const Json*> usable;
  for (const Json& f : ranked) {
    const Json& captions = field(general, idText(f));
    if (!printedDetailBlockedByActionRail(f, fm_) || (captions.is_array() && !captions.empty())) usable.push_back(&f);
  }
  if (!(usable.size() < ranked.size() && usable.size() == 1)) return false;
  if (!copyPlan_->compactGeneralFactOptions(owned, parseProtectedRegions(field(fm_, "product_regions"))).empty())
    return false;
  const Json& captions = field(*usable.front(), "captions");
  const std::vector<PhotoCallout>& pairs = scored(s).pairs;
  if (!captions.is_array() || pairs.size() != 1) return false;
  return std::any_of(captions.begin(), captions.end(),
                     [&](const Json& c) { return c.is_string() && c.get_ref<const std::string&>() == pairs[0].text(); });
}

Task<Fit> PassSchedule::run() {
  const PassOptions quick{.incrementalDraftFit = true, .strictExterior = true, .freshOnly = freshOnly_, .quickSearch = true};
  const Fit p1 = co_await runPass(quick);
  if (p1->requirementsMet && fullScore(p1)) co_return p1;
  Fit s = p1;

  if (singleUnitPhoto()) co_return co_await singleUnitStage(p1);

  if (std::optional<Fit> one = oneDetailResult(p1)) co_return *one;

  if (score(p1) == n_) budget_.limitRefinement();
  const PassOptions strict{.incrementalDraftFit = true, .strictExterior = true, .freshOnly = freshOnly_};
  const Fit p2 = co_await runPass(strict);
  // The newer result wins a full tie here, and only here.
  s = isBetter(p1, p2) ? p1 : p2;

  if (generalCaptionShortcut(s)) co_return s;

  if (score(s) == n_) {
    budget_.limitRefinement();
    if (fullScore(s)) co_return s;
  }

  if (n_ == 2 && score(p1) == 1 && score(s) == 1) {
    for (const bool compact : {false, true}) {
      const PassOptions closeup{.incrementalDraftFit = true, .strictExterior = false, .closeupUpperSpace = true,
                                .compactSafeRecovery = compact, .freshOnly = freshOnly_, .quickSearch = true};
      Fit r = co_await runPass(closeup);
      keepBetter(s, r);
      if (fullScore(s)) co_return s;
    }
    if (score(s) == 1) {
      if (sequenceBudgetSpent_ && openingTitle_ && !hasOpeningTitle(s)) co_return s;
      budget_.limitRefinement(kStuckRefinementWindow);
    }
  }

  enum class Acceptance { fullScore, duplicateFree, plain };
  struct Remaining {
    PassOptions options;
    Acceptance acceptance;
  };
  std::vector<Remaining> remaining = {
      {{.incrementalDraftFit = true, .strictExterior = true, .closeupUpperSpace = true, .freshOnly = freshOnly_},
       Acceptance::fullScore},
      {{.incrementalDraftFit = true, .strictExterior = false, .freshOnly = freshOnly_}, Acceptance::fullScore},
      {{.incrementalDraftFit = true, .strictExterior = false, .closeupUpperSpace = true, .freshOnly = freshOnly_},
       Acceptance::fullScore},
  };
  if (freshOnly_) {
    remaining.push_back({{.incrementalDraftFit = false, .strictExterior = false, .closeupUpperSpace = true, .freshOnly = true},
                         Acceptance::duplicateFree});
    remaining.push_back({{.incrementalDraftFit = true, .strictExterior = false, .closeupUpperSpace = true,
                          .compactSafeRecovery = true, .freshOnly = true},
                         Acceptance::duplicateFree});
    remaining.push_back({{.incrementalDraftFit = false, .strictExterior = false, .closeupUpperSpace = true,
                          .compactSafeRecovery = true, .freshOnly = true},
                         Acceptance::duplicateFree});
    remaining.push_back({{.incrementalDraftFit = true, .strictExterior = false, .closeupUpperSpace = true}, Acceptance::plain});
  }
  remaining.push_back({{.incrementalDraftFit = false, .strictExterior = false, .closeupUpperSpace = true}, Acceptance::plain});
  remaining.push_back({{.incrementalDraftFit = true, .strictExterior = false, .closeupUpperSpace = true,
                        .compactSafeRecovery = true},
                       Acceptance::plain});
  for (const Remaining& step : remaining) {
    Fit r = co_await runPass(step.options);
    keepBetter(s, r);
    const bool accepted = step.acceptance == Acceptance::fullScore       ? fullScore(s)
                          : step.acceptance == Acceptance::duplicateFree ? duplicateFree(s)
                                                                         : plain(s);
    if (accepted) co_return s;
  }
  const PassOptions lastPass{.incrementalDraftFit = false, .strictExterior = false, .closeupUpperSpace = true,
                               .compactSafeRecovery = true};
  Fit last = co_await runPass(lastPass);
  keepBetter(s, last);
  co_return s;
}

Task<Fit> landmarkFit(const LandmarkCalloutFitter& fitter, Json featureMap, std::int64_t photoIndex, std::int64_t seed,
                      std::optional<std::string> identity, UsedCaptionTest used, bool directStyle) {
  AiCalloutFit fit = co_await fitter(std::move(featureMap), photoIndex, seed, std::move(identity), std::move(used), directStyle);
  co_return std::make_shared<const AiCalloutFit>(std::move(fit));
}

Task<AiCalloutFit> landmarkCallouts(Json featureMap, std::int64_t photoIndex, std::int64_t seed,
                                    std::optional<std::string> identity, UsedCaptionTest used, bool directStyle) {
  co_return co_await fitLandmarkCallouts(std::move(featureMap), photoIndex, seed, std::move(identity), std::move(used),
                                         LandmarkFitOptions{.directStyle = directStyle});
}

}  // namespace

const AiCalloutFit& landmarkDataMissingResult() {
  static const AiCalloutFit result({}, AiCalloutFitOptions{.requirementsMet = false, .reviewNote = kLandmarkDataMissingNote});
  return result;
}

LandmarkCalloutFitter defaultLandmarkCalloutFitter() { return landmarkCallouts; }

Task<std::shared_ptr<const AiCalloutFit>> fitAndroidOverlayPhoto(FitPlanView plan, std::string slideId,
                                                                 std::shared_ptr<const CaptionSequencePlan> copyPlan,
                                                                 FeatureFitBudget budget, std::int64_t photoIndex,
                                                                 bool sequenceBudgetSpent,
                                                                 std::optional<std::string> requestId,
                                                                 AndroidOverlayFitSeams seams) {
  const Json& engine = plan.field("overlay_engine_version");
  if (usesLandmarkOverlayEngine(engine)) {
    const Json& fm = plan.featureMap(slideId);
    if (!fm.is_object() || !field(fm, "v3_landmarks").is_array())
      co_return std::make_shared<const AiCalloutFit>(landmarkDataMissingResult());
    const Json& planSeed = plan.field("layout_seed");
    const std::string seedText = planSeed.is_string() && !planSeed.get_ref<const std::string&>().empty()
                                     ? planSeed.get<std::string>()
                                     : requestId ? *requestId : slideId;
    UsedCaptionTest used;
    if (copyPlan) used = [copyPlan](std::string_view caption) { return copyPlan->usedCaption(caption); };
    const bool directStyle = strictInteger(engine) == 4;
    co_return co_await landmarkFit(seams.landmarks, fm, photoIndex, overlayLayoutSeed(seedText),
                                   effectiveOpeningIdentity(plan), std::move(used), directStyle);
  }
  PassSchedule schedule(std::move(plan), std::move(slideId), std::move(copyPlan), std::move(budget), photoIndex,
                        sequenceBudgetSpent, requestId, *seams.solvers);
  co_return co_await schedule.run();
}

bool printedDetailBlockedByActionRail(const Json& feature, const Json& featureMap) {
  if (!fieldIsTrue(feature, "visible") || !fieldIsText(feature, "feature_kind", "printed") ||
      !fieldIsText(feature, "approach_mode", "beside_detail"))
    return false;
  if (!field(feature, "bound_product_rect").is_null() || !field(feature, "quantity_landmark").is_null()) return false;
  const auto target = validFeatureRect(field(feature, "target"));
  const auto contact = validFeatureRect(field(feature, "contact_patch"));
  const Json& regions = field(featureMap, "important_regions");
  if (!target || !contact || !regions.is_array()) return false;
  for (const Json& region : regions) {
    if (!region.is_object() || !fieldIsText(region, "kind", "print")) continue;
    const auto rect = validFeatureRect(field(region, "rect"));
    if (!rect) continue;
    if (sameEdges(*rect, *target)) return false;
    const Json& printed = field(region, "printed_text");
    if (feature_solver::overlaps(*rect, *target) && printed.is_string() &&
        !trimText(printed.get_ref<const std::string&>()).empty())
      return false;
  }
  std::vector<QRectF> approaches{*contact};
  const Json& alternates = field(feature, "alternate_contact_patches");
  if (!alternates.is_null()) {
    if (!alternates.is_array()) return false;
    for (const Json& a : alternates) {
      const auto r = validFeatureRect(a);
      if (!r) return false;
      approaches.push_back(*r);
    }
  }
  return allMeasuredPrintApproachesBehindRail(*target, approaches);
}

}  // namespace korvel
