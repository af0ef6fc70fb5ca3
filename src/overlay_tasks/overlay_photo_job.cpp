/*
 * Produces the fitted callouts for one slide by choosing from the function table in
 * OverlayPhotoFitters, which the wrappers at the top adapt to the real fitters. In runJob the
 * first matching case wins: slideshow layout, seeded sequence, feature map, direct quality, plain
 * planned fit. The recovered plan enters the shared run state before a fitter runs, and finishing
 * and route repair then rework the chosen fit. An empty result means the photo was added to
 * reviewCount.
 */
#include "overlay_tasks/overlay_photo_job.h"

#include "base/api_exception.h"
#include "base/clock.h"
#include "base/format_exception.h"
#include "overlay/fit/android_overlay_fit.h"
#include "overlay/fit/feature_map_pairs.h"
#include "overlay/fit/feature_map_plan.h"
#include "overlay/fit/overlay_fit_scheduler.h"
#include "overlay/fit/quality_direct_v4.h"
#include "overlay/model/callout_artwork.h"
#include "overlay/placement/callout_placement.h"
#include "overlay_tasks/overlay_fit_judge.h"
#include "overlay_tasks/overlay_tasks.h"
#include "views/scroll_activity.h"

#include <algorithm>

namespace korvel {

namespace {

Task<AiCalloutFit> fitOnLayout(OverlaySequenceLayout& layout, std::string slideId) {
  auto fitting = layout.fit(std::move(slideId));
  co_return co_await std::move(fitting);
}

// The layout is a local of this coroutine, so the frame keeps it alive until the awaited fit is
// done; handing out layout.fit's task unawaited would let it outlive its layout.
Task<AiCalloutFit> fitCoverOnce(std::shared_ptr<const Json> plan, std::vector<std::string> slideIds, Json standing,
                                std::string slideId, FeatureFitBudget budget) {
  OverlaySequenceLayout layout(std::move(plan), std::move(slideIds), standing);
  auto fitting = layout.fit(std::move(slideId), budget);
  co_return co_await std::move(fitting);
}

Task<AiCalloutFit> fitByPasses(FitPlanView plan, std::string slideId, std::shared_ptr<const CaptionSequencePlan> copyPlan,
                               FeatureFitBudget budget, std::int64_t photoIndex, bool budgetSpent,
                               std::optional<std::string> requestId) {
  auto fitting = fitAndroidOverlayPhoto(plan, std::move(slideId), copyPlan, budget, photoIndex, budgetSpent,
                                        std::move(requestId));
  std::shared_ptr<const AiCalloutFit> fit = co_await std::move(fitting);
  co_return *fit;
}

Task<AiCalloutFit> fitByFeatureMap(FitPlanView plan, std::string slideId, FeatureMapFitOptions options) {
  auto fitting = fitFeatureMapPhoto(plan, std::move(slideId), std::move(options));
  co_return co_await std::move(fitting);
}

Task<AiCalloutFit> fitDirectQuality(RecoveredPhotoPlan plan, bool final, bool cover, std::vector<QRectF> evidence) {
  return fitQualityDirectV4(std::move(plan), final, cover, std::move(evidence));
}

// The kind is tested first because get_ref throws on a value that is no string; a number in an
// order just matches nothing.
bool isText(const Json& value, const std::string& id) { return value.is_string() && value.get_ref<const std::string&>() == id; }

// Whether the id stands first or last in a list of ids.
bool firstOf(const Json& order, const std::string& id) { return order.is_array() && !order.empty() && isText(order.front(), id); }
// In an order of one id firstOf and lastOf both hold, so a lone photo is fitted as cover and final
// slide at once.
bool lastOf(const Json& order, const std::string& id) { return order.is_array() && !order.empty() && isText(order.back(), id); }

// Decides whether the sequence attempt is good enough to skip the pass schedule: exactly two
// callouts, each with an arrow and inside the safe zone, and the planned title carried. Three good
// callouts still go to the comparison.
bool returnsAtOnce(const Json& plan, const std::string& id, const AiCalloutFit& attempt) {
  if (!attempt.requirementsMet || attempt.callouts.size() != 2) return false;
  if (missingPlannedCoverTitle(plan, id, attempt.callouts)) return false;
  return std::all_of(attempt.callouts.begin(), attempt.callouts.end(), [](const PhotoCallout& callout) {
    return callout.arrow().has_value() && generatedCalloutFitsSafeZone(callout);
  });
}

void checkScope(const OverlayRunState& state) {
  if (!state.host->current() || state.host->workspace() != state.task->workspace)
    throw ApiException(overlay_task_texts::kScopeGuard);
}

// Row 2: a one-off sequence attempt for the cover of a shared sequence, then the pass schedule on
// the same budget; the better of the two.
Task<AiCalloutFit> seededSequenceFit(const OverlayPhotoFitters& fitters, std::shared_ptr<OverlayRunState> state,
                                     const OverlayPhotoVisit& visit,
                                     std::shared_ptr<const CaptionSequencePlan> copyPlan) {
  // The by-value state keeps the plan alive across the awaits. fitters and visit are references,
  // so the caller must hold them until this task ends; runJob does so with its own parameters.
  const Json& plan = *state->plan;
  const std::string& id = visit.slideId;
  FeatureFitBudget budget;
  std::optional<AiCalloutFit> attempt;
  bool spent = false;
  const Json& map = field(field(plan, "feature_maps"), id);
  if (map.is_object() && !state->modes.landmark && field(map, "is_opening_slide") == true &&
      usesSharedOverlaySequence(plan)) {
    std::vector<std::string> ids = state->fitList.empty() ? std::vector<std::string>{id} : state->fitList;
    Json standing = Json::array();
    for (const Json& slide : state->projectSlides) {
      // Slides outside the task stay as they are and are laid out around. With slides a, b, c, d,
      // a task of a and b and cover a, standing holds c and d.
      const std::string other = text(slide, "id");
      if (other != id && !state->taskSet.contains(other)) standing.push_back(slide);
    }
    auto attempting = fitters.coverAttempt(state->plan, std::move(ids), std::move(standing), id, budget);
    attempt.emplace(co_await std::move(attempting));
    spent = budget.expired();
    if (returnsAtOnce(plan, id, *attempt)) co_return std::move(*attempt);
  }
  auto scheduling = fitters.passSchedule(FitPlanView(state->plan), id, copyPlan, budget, visit.photoIndex, spent,
                                         state->task->requestId);
  AiCalloutFit scheduled = co_await std::move(scheduling);
  if (attempt) {
    // Validated pairs serve the comparison alone; the winner is returned with its full callouts.
    // An attempt that lacks the title loses at once. Otherwise 2 pairs against 1 picks the
    // attempt, 1 against 2 the schedule, and 2 against 2 the schedule unless it lacks the title.
    const std::vector<PhotoCallout> attemptPairs = validatedFeatureMapPairs(attempt->callouts);
    if (!missingPlannedCoverTitle(plan, id, attemptPairs)) {
      const std::vector<PhotoCallout> scheduledPairs = validatedFeatureMapPairs(scheduled.callouts);
      if (attemptPairs.size() > scheduledPairs.size() ||
          (attemptPairs.size() == scheduledPairs.size() && missingPlannedCoverTitle(plan, id, scheduledPairs)))
        co_return std::move(*attempt);
    }
  }
  co_return scheduled;
}

Task<std::optional<AiCalloutFit>> runJob(OverlayPhotoFitters fitters, std::shared_ptr<OverlayRunState> state,
                                         OverlayPhotoVisit visit) {
  {
    auto waiting = waitForQuietScrolling(state);
    co_await std::move(waiting);
  }
  const Json& plan = *state->plan;
  const OverlayRunModes& m = state->modes;
  const OverlayTask& task = *state->task;
  const std::string& id = visit.slideId;

  const Json& planned = field(field(plan, "slides"), id);
  const Json& targetsMap = field(plan, "targets");
  const Json& regionsMap = field(plan, "protected_regions");
  const Json targets = targetsMap.is_object() ? field(targetsMap, id) : Json();
  const Json regions = regionsMap.is_object() ? field(regionsMap, id) : Json();
  const RecoveredPhotoPlan photoPlan =
      recoverCompletedPhotoPlan(planned, verifiedOverlayFallbackTexts(visit.project), regions, targets);
  // Stored before fitting, so the plan is there even when the fit fails; a repeated visit replaces
  // the earlier entry.
  state->photoPlans.insert_or_assign(id, photoPlan);

  std::shared_ptr<const CaptionSequencePlan> copyPlan;
  if (visit.captionPlan) copyPlan = std::make_shared<const CaptionSequencePlan>(*visit.captionPlan);
  const bool featureMaps = usesFeatureMapPlacement(plan);

  std::optional<AiCalloutFit> fit;
  try {
    if (state->layout &&
        std::find(state->layout->slideOrder().begin(), state->layout->slideOrder().end(), id) !=
            state->layout->slideOrder().end()) {
      auto fitting = fitters.slideshowLayout(*state->layout, id);
      fit.emplace(co_await std::move(fitting));
    } else if (featureMaps && (m.sequenceContract || m.preCloudFit || m.landmark)) {
      auto fitting = seededSequenceFit(fitters, state, visit, copyPlan);
      fit.emplace(co_await std::move(fitting));
    } else if (featureMaps) {
      FeatureMapFitOptions options;
      options.copyPlan = copyPlan;
      auto fitting = fitters.featureMap(FitPlanView(state->plan), id, std::move(options));
      fit.emplace(co_await std::move(fitting));
    } else if (m.directQuality) {
      const Json& order = field(plan, "photo_order");
      const Json& productRegions = field(field(plan, "product_regions"), id);
      std::vector<QRectF> evidence = parseProtectedRegions(productRegions.is_null() ? Json::array() : productRegions);
      auto fitting = fitters.directQuality(photoPlan, lastOf(order, id), firstOf(order, id), std::move(evidence));
      fit.emplace(co_await std::move(fitting));
    } else {
      Json order = Json::array();
      // First and last depend on which order is used. With plan order a, b, c and a task of b and
      // c, b is the first photo under the task's order but a middle one under the plan's.
      if (m.cloudSeeded) order = field(plan, "photo_order");
      else
        for (const std::string& slideId : task.slideIds) order.push_back(slideId);
      const bool strict = m.directNotes || task.placementVersion == 2;
      auto fitting = fitters.planned(photoPlan.callouts(), lastOf(order, id), firstOf(order, id), strict,
                                     photoPlan.protectedRects(), photoPlan.targets());
      fit.emplace(co_await std::move(fitting));
    }
  } catch (const FormatException&) {
    // Malformed plan data for this photo: it needs review, the run goes on.
    ++state->reviewCount;
    co_return std::nullopt;
  } catch (const Json::type_error&) {
    // A JSON value of the wrong kind costs the photo just as malformed text does; exceptions of
    // unrelated types leave the job.
    ++state->reviewCount;
    co_return std::nullopt;
  }

  if (m.directNotes) {
    const bool balanced = field(plan, "overlay_engine_version") == 12;
    auto finishing = fitters.finishDirect(std::move(*fit), photoPlan.protectedRects(), photoPlan.callouts(),
                                          photoPlan.targets(), balanced);
    fit.emplace(co_await std::move(finishing));
  }
  // Runs after the direct finishing so that it repairs the finished callouts. It replaces the
  // callouts alone and leaves the fit's other fields as they were.
  if (task.placementVersion == 2 && !featureMaps) {
    auto repairing = fitters.repairRoutes(fit->callouts, photoPlan.protectedRects());
    fit->callouts = co_await std::move(repairing);
  }
  co_return fit;
}

}  // namespace

const OverlayPhotoFitters& realOverlayPhotoFitters() {
  static const OverlayPhotoFitters fitters{
      .slideshowLayout = &fitOnLayout,
      .coverAttempt = &fitCoverOnce,
      .passSchedule = &fitByPasses,
      .featureMap = &fitByFeatureMap,
      .directQuality = &fitDirectQuality,
      .planned = &fitPlannedCalloutDraftCooperatively,
      .finishDirect = &finishTargetedDirectPlacement,
      .repairRoutes = &repairBetaCalloutRoutesCooperatively,
  };
  return fitters;
}

OverlayPhotoJob overlayPhotoJob(OverlayPhotoFitters fitters) {
  // The lambda is no coroutine: it copies the table into runJob's by-value parameter, so a running
  // job does not depend on the lambda still existing.
  return [fitters = std::move(fitters)](std::shared_ptr<OverlayRunState> state, OverlayPhotoVisit visit) {
    return runJob(fitters, std::move(state), std::move(visit));
  };
}

Task<> waitForQuietScrolling(std::shared_ptr<OverlayRunState> state) {
  checkScope(*state);
  ScrollActivityClock& scroll = KorvelScrollActivity::clock();
  const std::int64_t quietMs = kOverlayFitQuietPeriod.count();
  // With the last event at 1000 ms and the clock at 1100, 100 is below 180, so it sleeps 80 ms; at
  // 1180 the difference is 180 and the loop ends. A new event in between starts the count again.
  while (state->host->current() && scroll.nowMs() - scroll.lastEvent() < quietMs) {
    auto sleeping = appClock().sleep(kOverlayFitQuietPoll);
    co_await std::move(sleeping);
  }
  // Tested ahead of checkScope, which would report the same state as an ApiException with the
  // scope text, and callers could not tell it from a changed workspace.
  if (!state->host->current()) throw OverlayFitCancelled();
  checkScope(*state);
}

}  // namespace korvel
