/*
 * Decides what becomes of a photo's fit and carries the decision out. The judge works from the run
 * state without changing it; the saver then records the findings on the task and counts the photo,
 * queues its draft or posts it at once. In batch mode the drafts gather in the run state, so the
 * batch writer has to run after the photos of the fit list were judged. Review and kept-edit
 * counts add up in the run state, while saved photos are counted on the task.
 */
#include "overlay_tasks/overlay_fit_judge.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/korvel_path.h"
#include "base/text_units.h"
#include "overlay/fit/feature_map_pairs.h"
#include "overlay/fit/feature_map_plan.h"
#include "overlay/fit/opening_identity.h"
#include "overlay/model/callout_artwork.h"
#include "overlay/model/slide_overlay.h"
#include "overlay/placement/callout_placement.h"
#include "overlay_tasks/overlay_task.h"
#include "overlay_tasks/overlay_tasks.h"

#include <QString>

#include <algorithm>

namespace korvel {

namespace {

std::string normalized(const std::string& value) { return QString::fromStdString(value).simplified().toLower().toStdString(); }

// The photo that closes the slideshow and carries the call to action as its third pair.
std::optional<std::string> finalPhoto(const OverlayRunState& state) {
  const Json& order = field(*state.plan, "photo_order");
  auto lastOfOrder = [&]() -> std::optional<std::string> {
    if (!order.is_array() || order.empty() || !order.back().is_string()) return std::nullopt;
    return order.back().get<std::string>();
  };
  // A cloud-seeded run goes by the plan's order even when project slides were read.
  if (state.modes.cloudSeeded) return lastOfOrder();
  if (!state.projectSlides.empty()) {
    // A last slide without a text id names no photo; the plan's order is not tried in its place.
    const Json& id = field(state.projectSlides.back(), "id");
    if (id.is_string()) return id.get<std::string>();
    return std::nullopt;
  }
  // No project slide was read (direct quality outside the seeded layout): the plan's own order
  // still names the last photo, so its call to action is judged as a third pair.
  return lastOfOrder();
}

Json calloutsJson(const std::vector<PhotoCallout>& callouts) {
  Json layers = Json::array();
  for (const PhotoCallout& callout : callouts) layers.push_back(callout.toJson());
  return layers;
}

}  // namespace

// Gives the title only when it is known and absent. None covers every other case: the title is
// there, the photo is not the opening one, or the plan yields no usable name. The match is exact
// after trimming the caption, and the callout must have an arrow, so a bare title still counts as
// missing.
std::optional<std::string> missingPlannedCoverTitle(const Json& plan, const std::string& slideId,
                                                    const std::vector<PhotoCallout>& callouts) {
  const Json& map = field(field(plan, "feature_maps"), slideId);
  if (!map.is_object() || field(map, "is_opening_slide") != true) return std::nullopt;
  std::optional<std::string> name;
  try {
    name = effectiveOpeningIdentity(plan);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!name || name->empty()) return std::nullopt;
  for (const PhotoCallout& callout : callouts) {
    if (callout.arrow() && trimText(callout.text()) == *name) return std::nullopt;
  }
  return name;
}

OverlayFitVerdict judgeOverlayFit(const OverlayRunState& state, const std::string& slideId, const Json& slide,
                                  const std::optional<AiCalloutFit>& fit) {
  // A missing fit still gets a verdict: nothing judged, nothing applied, and existing edits are
  // kept or not by the same rule.
  const Json& plan = *state.plan;
  const OverlayRunModes& m = state.modes;
  OverlayFitVerdict v;

  const std::optional<std::string> last = finalPhoto(state);
  const bool final = last && *last == slideId;
  // The closing photo needs its call to action on top of the usual two pairs.
  const std::int64_t expected = final ? 3 : 2;
  const Json& ctaValue = field(field(field(plan, "feature_maps"), slideId), "cta_text");
  // A blank text counts as none, and the default closing callout takes its place.
  const std::string cta =
      ctaValue.is_string() && !trimText(ctaValue.get<std::string>()).empty() ? ctaValue.get<std::string>()
                                                                              : std::string(kDefaultClosingCallout);

  if (fit) {
    if (m.pairValidation) v.judged = validatedFeatureMapPairs(fit->callouts);
    else v.judged = fit->callouts;  // a copy in every mode: reordering below never touches the fit
  }
  if (m.directNotes && final) {
    const std::string wanted = QString::fromStdString(cta).toLower().toStdString();
    auto found = std::find_if(v.judged.begin(), v.judged.end(),
                              [&](const PhotoCallout& callout) { return normalized(callout.text()) == wanted; });
    // A call to action that is already last is left as it is.
    if (found != v.judged.end() && std::next(found) != v.judged.end()) {
      // Copied out before the erase, which invalidates the iterator.
      PhotoCallout moved = *found;
      v.judged.erase(found);
      v.judged.push_back(std::move(moved));
    }
  }

  // Checked on the reordered list, the same one that is later written to the draft.
  const bool completePairs = hasCompleteFeatureMapPairs(v.judged, cta, expected);
  const std::optional<std::string> missingCover = missingPlannedCoverTitle(plan, slideId, v.judged);
  const bool warning = completedPhotoPlanHasWarning(plan, slideId);
  // Direct quality lets a plan warning pass here, but the warning still marks an applied draft for
  // review below.
  v.clean = completePairs && !missingCover && fit && fit->requirementsMet && (m.directQuality || !warning);

  if (fit) {
    v.fitted = true;
    // Diagnostics are given only when there is something to tell: a layout conflict, omitted copy
    // or a compact fact.
    if (!(fit->detectedLayoutConflicts < 1 && fit->layoutConflicts < 1 && fit->omittedCopy.empty() &&
          !fit->usedCompactFact))
      v.diagnostics = CalloutFitDiagnostics::fromFit(*fit);
    // Ordered runs measure against the expected number: with 3 expected and 1 usable arrow, 2 are
    // missing, and a surplus gives 0. Before a cloud fit an arrow outside the safe zone is not
    // usable. Other runs count the fit's own callouts without an arrow.
    if (m.ordered) {
      std::int64_t arrowed = 0;
      for (const PhotoCallout& callout : v.judged) {
        if (callout.arrow() && (!m.preCloudFit || generatedCalloutFitsSafeZone(callout))) ++arrowed;
      }
      v.missingArrows = std::clamp<std::int64_t>(expected - arrowed, 0, 3);
    } else {
      v.missingArrows = std::count_if(fit->callouts.begin(), fit->callouts.end(),
                                      [](const PhotoCallout& callout) { return !callout.arrow(); });
    }
    std::string note;
    // A missing cover title outranks the other notes. The count of checked pairs appears only when
    // pairs are validated and incomplete.
    if (missingCover) {
      note = "The cover needs a paired product name: " + *missingCover + ".";
    } else if (!m.pairValidation || completePairs) {
      note = fit->reviewNote.value_or("");
    } else {
      note = "Checked " + std::to_string(v.judged.size()) + " of " + std::to_string(expected) + " connected pairs. " +
             (fit->reviewNote && !fit->reviewNote->empty() ? *fit->reviewNote : std::string(kCheckPairsNote));
    }
    if (!note.empty()) v.reviewNote = clippedFitReviewNote(note);
  }

  // Only the pair-validating and direct-notes modes protect what the photo already has, and only
  // from a result that is not clean.
  if ((!m.pairValidation && !m.directNotes) || v.clean) v.keepExisting = false;
  else v.keepExisting = !field(slide, "overlay_draft").is_null() || !field(slide, "overlay").is_null();

  // Landmark runs need a clean result. Pair-validating runs need one too, unless the sequence
  // contract holds; then an imperfect fit may be applied and is marked for review below.
  v.applied = fit && !v.judged.empty() && !v.keepExisting && (!m.landmark || v.clean) &&
              (!m.pairValidation || m.sequenceContract || v.clean);

  if (v.applied) {
    const RecoveredPhotoPlan* photoPlan = nullptr;
    if (auto found = state.photoPlans.find(slideId); found != state.photoPlans.end()) photoPlan = &found->second;
    // An applied draft is still written when it is not fine; the flag only adds it to the review
    // count.
    bool fine = fit->requirementsMet && !missingCover && fit->omittedCopy.empty() && !warning;
    if ((m.sequenceContract || m.directNotes) && !completePairs) fine = false;
    // The route check measures caption boxes against whole product boxes and its own arrow's start,
    // as the classic placement lays them out; a feature-map fit is checked on its caption ink by
    // its pair validation, and its captions may lie partly over a product box by design.
    if (fine && state.task->placementVersion == 2 && !usesFeatureMapPlacement(plan) &&
        betaCalloutRoutesNeedReview(fit->callouts, photoPlan ? photoPlan->protectedRects() : std::vector<QRectF>{}))
      fine = false;
    if (!usesFeatureMapPlacement(plan) && photoPlan && photoPlan->incomplete()) fine = false;
    if (!fine) v.review = 1;
  } else {
    // A fit that was not applied asks for review; a photo that got no fit adds nothing to that
    // count.
    if (fit) v.review = 1;
    if (v.keepExisting) v.keptEdits = 1;
  }
  return v;
}

// Version and algorithm marks are copied from the plan only in the modes that have them. The draft
// repair reads fields of these names to decide which drafts it may touch.
Json overlayRunDraftEntry(const OverlayRunState& state, const Json& slide, const std::vector<PhotoCallout>& callouts) {
  const Json& plan = *state.plan;
  Json entry = overlayDraftInput(slide, calloutsJson(callouts));
  entry["placement_version"] = state.task->placementVersion;
  if (state.modes.directQuality) entry["direct_quality_verified"] = true;
  if (state.modes.landmark) entry["overlay_engine_version"] = field(plan, "overlay_engine_version");
  if (usesFeatureMapPlacement(plan)) entry["placement_algorithm"] = field(plan, "placement_algorithm");
  return entry;
}

namespace {

std::string draftsPath(const OverlayTask& task) { return korvelPath({"projects", task.projectId, "overlays", "drafts"}); }

// Throws when the run is no longer the host's current one or the workspace has changed, so a late
// write does not reach the wrong place.
void requireScope(const OverlayRunState& state) {
  if (!state.host->current() || state.host->workspace() != state.task->workspace)
    throw ApiException(overlay_task_texts::kScopeGuard);
}

}  // namespace

Task<> judgeAndSaveOverlayFit(std::shared_ptr<OverlayRunState> state, OverlayPhotoVisit photo,
                              std::optional<AiCalloutFit> fit) {
  OverlayTask& task = *state->task;
  const Json& plan = *state->plan;
  const OverlayRunModes& m = state->modes;
  const std::string id = photo.slideId;
  OverlayFitVerdict verdict = judgeOverlayFit(*state, id, photo.slide, fit);
  // Each finding is set or erased, so a repeated fit leaves no stale note behind. Without a fit
  // the earlier findings stay.
  if (verdict.fitted) {
    if (verdict.diagnostics) task.fitLayoutDiagnostics.set(id, *verdict.diagnostics);
    else task.fitLayoutDiagnostics.erase(id);
    task.missingArrowCounts.set(id, verdict.missingArrows);
    if (verdict.reviewNote) task.fitReviewNotes.set(id, *verdict.reviewNote);
    else task.fitReviewNotes.erase(id);
  }

  // Nothing is written to the server, but the changed findings are saved locally and announced.
  if (!verdict.applied) {
    state->reviewCount += verdict.review;
    state->keptEditsCount += verdict.keptEdits;
    auto saving = state->host->save();
    co_await std::move(saving);
    state->host->changed();
    co_return;
  }
  state->reviewCount += verdict.review;
  Json entry = overlayRunDraftEntry(*state, photo.slide, verdict.judged);
  // Returns before the status changes: in batch mode the saving phase starts with the shared post.
  if (m.batchSave) {
    state->batch.push_back(std::move(entry));
    co_return;
  }

  task.status = "saving";
  task.phase = OverlayPlanningPhase::saving;
  state->host->changed();
  Json body = Json::object();
  body["request_id"] = overlayDraftRequestId(task.requestId.value_or(""), id);
  if (m.ordered && field(plan, "photo_order").is_array()) body["expected_photo_order"] = field(plan, "photo_order");
  if (m.seededJob) {
    body["layout_job"] = field(plan, "layout_seed");
    body["apply_photo_draft"] = true;
  }
  body["drafts"] = Json::array({std::move(entry)});
  bool newerLayout = false;
  try {
    auto writing = state->host->api()->write("POST", draftsPath(task), std::move(body));
    co_await std::move(writing);
  } catch (const ApiException& error) {
    // In a seeded layout job the server keeps a newer layout of the photo: not a failure.
    if (!(m.seededJob && error.statusCode() == 409)) throw;
    newerLayout = true;
  }
  // The photo's newer layout stands, so it counts as kept edits and for review, not as saved.
  if (newerLayout) {
    ++state->reviewCount;
    ++state->keptEditsCount;
  } else {
    // A photo fitted more than once is listed once.
    if (std::find(task.appliedSlideIds.begin(), task.appliedSlideIds.end(), id) == task.appliedSlideIds.end())
      task.appliedSlideIds.push_back(id);
    ++task.saved;
  }
  auto saving = state->host->save();
  co_await std::move(saving);
  state->host->changed();
}

// Posts the gathered drafts in one request, all or none.
Task<> writeOverlayRunBatch(std::shared_ptr<OverlayRunState> state) {
  const OverlayRunModes& m = state->modes;
  if (!m.batchSave || state->batch.empty()) co_return;
  OverlayTask& task = *state->task;
  const Json& plan = *state->plan;
  const std::int64_t entries = std::int64_t(state->batch.size());
  const std::int64_t photos = std::int64_t(state->fitList.size());
  if (entries < photos) {
    // Part of a slideshow's layout is no layout: nothing is written.
    if (state->reviewCount == 0) state->reviewCount = std::max<std::int64_t>(0, photos - entries - task.saved);
    co_return;
  }
  if (entries != photos) co_return;
  // Checked right before the post, because the workspace may have changed while the photos were
  // being fitted.
  requireScope(*state);
  task.status = "saving";
  task.phase = OverlayPlanningPhase::saving;
  state->host->changed();
  Json body = Json::object();
  body["request_id"] = state->batchId;
  if (field(plan, "photo_order").is_array()) body["expected_photo_order"] = field(plan, "photo_order");
  if (state->host->api()->korvelCloud() && field(plan, "layout_seed").is_string())
    body["layout_job"] = field(plan, "layout_seed");
  body["drafts"] = state->batch;
  auto posting = state->host->api()->post(draftsPath(task), std::move(body));
  co_await std::move(posting);
  // The counts are equal here, so every photo of the fit list is marked as applied. This is
  // reached only after the post succeeded; a failed one throws and marks none.
  for (const std::string& id : state->fitList) {
    if (std::find(task.appliedSlideIds.begin(), task.appliedSlideIds.end(), id) == task.appliedSlideIds.end())
      task.appliedSlideIds.push_back(id);
  }
  task.saved += entries;
}

}  // namespace korvel
