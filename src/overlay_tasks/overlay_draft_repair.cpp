/*
 * Finds photos whose saved callouts are incomplete, unsafe or badly aimed, and makes replacement
 * draft entries from the feature map stored with the photo. A strict run first tries to re-attach
 * loose tails; otherwise the photo is fitted again through the queue, and the fresh callouts are
 * merged into the saved ones caption by caption. The whole fresh set is taken instead when it has
 * more arrows or mends the layout. Nothing is saved here: the entries are returned to the caller.
 */
#include "overlay_tasks/overlay_draft_repair.h"

#include "base/format_exception.h"
#include "base/text_units.h"
#include "overlay/fit/feature_map_plan.h"
#include "overlay/fit/overlay_fit_scheduler.h"
#include "overlay/model/callout_artwork.h"
#include "overlay/model/callout_layout.h"
#include "overlay/model/slide_overlay.h"
#include "overlay/placement/callout_placement.h"
#include "overlay/placement/caption_ink.h"
#include "overlay/solver/feature_conflicts.h"
#include "overlay/solver/feature_geometry.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <set>

namespace korvel {

namespace {

constexpr double kWidth = 1080;
constexpr double kHeight = 1920;
constexpr double kRepairThreshold = 20;  // px of target miss or tail gap that asks for repair
constexpr double kRequiredGain = 12;     // px a fresh arrow must win by
// Pixels come from unit coordinates: a difference a hair under a whole pixel count is that count.
constexpr double kPixelNoise = 1e-6;

// Only whole numbers count: the text "3" or the fraction 3.5 is no landmark engine.
bool landmarkEngine(const Json& value) {
  return value.is_number_integer() && (value.get<std::int64_t>() == 3 || value.get<std::int64_t>() == 4);
}

// A record outside the callout rules is no safe callout.
bool safe(const PhotoCallout& callout) {
  try {
    return generatedCalloutFitsSafeZone(callout);
  } catch (const FormatException&) {
    return false;
  }
}
bool allSafe(const std::vector<PhotoCallout>& callouts) { return std::all_of(callouts.begin(), callouts.end(), safe); }

// An arrow beside a blank caption is not counted, so callers treat such a callout like one without
// an arrow.
std::int64_t arrowCount(const std::vector<PhotoCallout>& callouts) {
  return std::count_if(callouts.begin(), callouts.end(), [](const PhotoCallout& callout) {
    return callout.arrow().has_value() && !trimText(callout.text()).empty();
  });
}

// Only a JSON true gives three; a missing or differently typed flag gives two.
std::size_t expectedCount(const Json& featureMap) { return field(featureMap, "is_final_slide") == true ? 3 : 2; }

// The first rectangle a target reads as; none for a target of another form.
std::optional<QRectF> firstTarget(const Json& target) {
  try {
    if (target.is_object()) return parseProtectedRegion(target);
    const std::vector<QRectF> regions = parseProtectedRegions(target);
    if (!regions.empty()) return regions.front();
  } catch (const FormatException&) {
  }
  return std::nullopt;
}

// A value that is not text becomes its JSON text, so the number 7 gives "7"; null gives an empty
// text.
std::string idText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return std::string();
  return value.dump();
}

QRectF captionBounds(const PhotoCallout& callout) { return calloutLayout(callout, QSizeF(kWidth, kHeight)).bounds(); }

// Rectangles that merely share an edge do not overlap.
bool overlapsStrictly(const QRectF& a, const QRectF& b) {
  return a.left() < b.right() && a.right() > b.left() && a.top() < b.bottom() && a.bottom() > b.top();
}

QRectF grown(const QRectF& r, double by) { return r.adjusted(-by, -by, by, by); }

// The entry carries the algorithm name that savedMap asks of an existing draft.
Json entryFor(const Json& slide, const std::vector<PhotoCallout>& callouts) {
  Json layers = Json::array();
  for (const PhotoCallout& callout : callouts) layers.push_back(callout.toJson());
  Json entry = overlayDraftInput(slide, std::move(layers));
  entry["placement_version"] = 2;
  entry["placement_algorithm"] = "feature_map_v2";
  return entry;
}

// The arguments live in this coroutine's frame, so the plan view stays valid until the inner fit
// has ended.
Task<AiCalloutFit> realFit(FitPlanView plan, std::string slideId, FeatureMapFitOptions options) {
  auto fitting = fitFeatureMapPhoto(plan, std::move(slideId), std::move(options));
  co_return co_await std::move(fitting);
}

}  // namespace

namespace overlay_repair_detail {

// Every check is a reason to leave the photo alone, and the map is returned only when all pass.
// Only an explicit false for "approved" turns a photo away; a missing flag does not. The
// suggestions must belong to the asset the photo has now, because targets found on another picture
// would point at the wrong places.
std::optional<Json> savedMap(const Json& slide) {
  if (field(slide, "approved") == false || !field(slide, "asset").is_string()) return std::nullopt;
  if (!field(slide, "overlay").is_null()) return std::nullopt;
  const Json& suggestions = field(slide, "feature_suggestions");
  if (!suggestions.is_object() || landmarkEngine(field(suggestions, "overlay_engine_version"))) return std::nullopt;
  const Json& draft = field(slide, "overlay_draft");
  if (draft.is_object() && landmarkEngine(field(draft, "overlay_engine_version"))) return std::nullopt;
  if (field(suggestions, "source_asset") != field(slide, "asset")) return std::nullopt;
  // A photo without a draft may pass, and its callouts are then built from nothing. An existing
  // draft must be the current one and come from this placement algorithm.
  if (!draft.is_null()) {
    if (currentOverlayDraft(slide).is_null() || field(draft, "placement_algorithm") != "feature_map_v2")
      return std::nullopt;
  }
  const Json& map = field(suggestions, "feature_map");
  if (!map.is_object() || map.contains("v3_landmarks") || !field(map, "features").is_array()) return std::nullopt;
  return map;
}

std::vector<PhotoCallout> layers(const Json& slide) {
  const Json draft = currentOverlayDraft(slide);
  if (!draft.is_object()) return {};
  return parseCallouts(field(draft, "layers"), /*allowEmptyText=*/true);
}

// Captions are matched by this key, not by their exact text. Each run of bytes other than a-z, 0-9
// or a dot becomes one space, and none is written at either end: "Soft-Touch  Fabric!" gives "soft
// touch fabric" and "2.5 L" gives "2.5 l".
std::string captionKey(const std::string& caption) {
  const std::string lower = QString::fromStdString(caption).toLower().toStdString();
  std::string key;
  bool gap = false;
  for (const char c : lower) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.';
    if (!kept) {
      gap = true;
      continue;
    }
    if (gap && !key.empty()) key += ' ';
    gap = false;
    key += c;
  }
  return key;
}

// The first visible feature that lists the caption and has a readable target decides; later
// features of the same caption are not looked at. Unit coordinates are scaled to canvas pixels
// before measuring, since the canvas is not square and unit distances would differ by direction.
double targetPenalty(const Json& featureMap, const PhotoCallout& callout) {
  if (!callout.arrow()) return 0;
  const std::string key = captionKey(callout.text());
  for (const Json& feature : arr(field(featureMap, "features"))) {
    if (!feature.is_object() || field(feature, "visible") != true) continue;
    const Json& captions = field(feature, "captions");
    if (!captions.is_array()) continue;
    const bool named = std::any_of(captions.begin(), captions.end(), [&](const Json& caption) {
      return caption.is_string() && captionKey(caption.get<std::string>()) == key;
    });
    if (!named) continue;
    // A target that reads as no rectangle is passed over.
    const std::optional<QRectF> unit = firstTarget(field(feature, "target"));
    if (!unit) continue;
    const QRectF target(unit->x() * kWidth, unit->y() * kHeight, unit->width() * kWidth, unit->height() * kHeight);
    const CalloutArrow& arrow = *callout.arrow();
    const QPointF tip(arrow.end.x() * kWidth, arrow.end.y() * kHeight);
    // Clamping the tip into the rectangle gives the target's nearest point; for a tip inside, that
    // is the tip itself and the miss is 0.
    const QPointF nearest(std::clamp(tip.x(), target.left(), target.right()),
                          std::clamp(tip.y(), target.top(), target.bottom()));
    const Json& approach = field(feature, "approach_mode");
    const double allowance = approach == "close_surface" || approach == "close_fabric" ? 45 : 68;
    const double miss = std::hypot(tip.x() - nearest.x(), tip.y() - nearest.y());
    // A tip 100 px away on a close surface costs 100 - 45 = 55, or 79 when the arrow does not face
    // the target. With the wider allowance the same tip costs 32 or 56.
    return std::max(0.0, miss - allowance) + (featureArrowFacesTarget(arrow, target) ? 0 : 24);
  }
  return 0;
}

// Tests both directions against each neighbor: caption against caption with 10 px of room, this
// arrow against the other caption and the other arrow against this caption with 8 px each, and
// last the two arrows against each other. A callout without an arrow passes untested.
bool clearOfNeighbors(const PhotoCallout& callout, const std::vector<PhotoCallout>& others) {
  if (!callout.arrow()) return true;
  const QRectF bounds = captionBounds(callout);
  const FeaturePath arrow = placement::arrowShape(*callout.arrow(), callout.arrowWidth());
  const FeaturePath around = placement::rectangle(grown(bounds, 8));
  for (const PhotoCallout& other : others) {
    const QRectF otherBounds = captionBounds(other);
    if (overlapsStrictly(grown(bounds, 10), otherBounds)) return false;
    if (placement::intersects(arrow, placement::rectangle(grown(otherBounds, 8)))) return false;
    if (other.arrow()) {
      if (placement::intersects(placement::arrowShape(*other.arrow(), other.arrowWidth()), around)) return false;
      if (featureArrowArtworkNeedsGapReview(*callout.arrow(), *other.arrow())) return false;
    }
  }
  return true;
}

}  // namespace overlay_repair_detail

namespace d = overlay_repair_detail;

// Any single defect is enough. A photo without a draft has no saved callouts, so 0 differs from
// the expected 2 or 3 and the repair is offered. The limits are exclusive: a penalty of exactly 20
// px does not ask for repair.
bool canRepairOverlayPlacement(const Json& slide, bool strict) {
  const std::optional<Json> map = d::savedMap(slide);
  if (!map) return false;
  const std::vector<PhotoCallout> saved = d::layers(slide);
  if (saved.size() != expectedCount(*map)) return true;
  if (arrowCount(saved) < std::int64_t(saved.size())) return true;
  if (!allSafe(saved)) return true;
  for (const PhotoCallout& callout : saved) {
    if (d::targetPenalty(*map, callout) > kRepairThreshold) return true;
  }
  // Loose tails count only in a strict run, the one that also knows how to re-attach them without
  // a fit.
  if (strict) {
    for (const PhotoCallout& callout : saved) {
      if (calloutCaptionTailGap(callout) > kRepairThreshold) return true;
    }
  }
  return false;
}

Task<Json> repairOverlayDrafts(Json slides, bool strict, std::function<bool()> isCancelled,
                               OverlayDraftRepairSeams seams) {
  // The slides are taken by value, so the references into them in this loop stay valid while a fit
  // is awaited.
  if (!seams.fit) seams.fit = &realFit;
  OverlayFitScheduler& queue = seams.queue ? *seams.queue : OverlayFitScheduler::shared();
  Json repairs = Json::array();
  std::int64_t index = -1;
  for (const Json& slide : arr(slides)) {
    // Counts skipped photos too: the refining calls below are given the photo's position in the
    // whole list.
    ++index;
    if (!canRepairOverlayPlacement(slide, strict)) continue;
    if (isCancelled && isCancelled()) co_return repairs;

    const std::string id = idText(field(slide, "id"));
    // Safe to dereference, because canRepairOverlayPlacement is true only when savedMap gives a
    // map.
    const Json map = *d::savedMap(slide);
    const std::vector<PhotoCallout> saved = d::layers(slide);
    const Json draft = currentOverlayDraft(slide);
    const std::size_t expected = expectedCount(map);
    // The refining seed comes from the draft's layout job, else its request id, else the photo's
    // id. The fit below is seeded from the photo's id alone.
    std::string seedText = id;
    if (!field(draft, "layout_job").is_null()) seedText = idText(field(draft, "layout_job"));
    else if (!field(draft, "request_id").is_null()) seedText = idText(field(draft, "request_id"));
    const std::int64_t seed = overlayLayoutSeed(seedText);

    // A loose tail alone: re-attach the saved arrows without a fit.
    if (strict && saved.size() == expected && allSafe(saved) &&
        std::any_of(saved.begin(), saved.end(),
                    [](const PhotoCallout& callout) { return calloutCaptionTailGap(callout) > kRepairThreshold; })) {
      const std::vector<RefinedCalloutAttachment> refined = refineAndroidSavedCalloutAttachments(saved, map, index, seed);
      // When no arrow could be refined, the photo goes on to the full fit. Otherwise the entry
      // takes all callouts, the unrefined ones included, since it carries the complete list.
      if (std::any_of(refined.begin(), refined.end(), [](const RefinedCalloutAttachment& r) { return r.refined; })) {
        std::vector<PhotoCallout> result;
        for (const RefinedCalloutAttachment& r : refined) result.push_back(r.callout);
        repairs.push_back(entryFor(slide, result));
        continue;
      }
    }

    // A plan of this one photo. It is shared because the queued job runs later and must keep it
    // alive itself.
    auto plan = std::make_shared<const Json>(Json{{"placement_algorithm", "feature_map_v2"},
                                                  {"feature_map_version", 2},
                                                  {"feature_maps", Json{{id, map}}}});
    FeatureMapFitOptions options;
    options.layoutSeed = overlayLayoutSeed(id);
    options.strictExterior = strict;
    auto fitter = seams.fit;
    std::function<Task<AiCalloutFit>()> job = [fitter, plan, id, options]() {
      return fitter(FitPlanView(plan), id, options);
    };
    auto fitting = queue.run<AiCalloutFit>(std::move(job), isCancelled);
    // Stays empty only when the queue cancels; other exceptions pass through to the caller.
    std::optional<AiCalloutFit> turn;
    try {
      turn = co_await std::move(fitting);
    } catch (const OverlayFitCancelled&) {
      // A stop at the queue is the same stop as before a photo: the repairs made so far are kept.
    }
    if (!turn) co_return repairs;
    AiCalloutFit fit = std::move(*turn);

    std::vector<PhotoCallout> fresh = fit.callouts;
    if (strict && !fresh.empty()) {
      fresh = refineAndroidSavedCalloutGeometry(fresh, map, index, seed);
      fit.callouts = fresh;
    }

    // Per callout: a fresh arrow replaces the saved callout of its caption where it is clearly
    // better and clear of the others.
    std::vector<PhotoCallout> merged = saved;
    std::set<std::size_t> replaced;
    // Each candidate is weighed against the merged list as it stands, so replacements made earlier
    // in this loop count as neighbors for later ones. A candidate whose caption no saved callout
    // has is dropped here and can only enter with the whole fresh set.
    for (const PhotoCallout& candidate : fresh) {
      if (!candidate.arrow()) continue;
      const std::string key = d::captionKey(candidate.text());
      std::size_t k = 0;
      while (k < merged.size() && d::captionKey(merged[k].text()) != key) ++k;
      if (k == merged.size()) continue;
      // Only a saved callout that has an arrow and is safe defends its place. With a saved penalty
      // of 30, a candidate at 18 gains 12 and goes on to the neighbor check, while one at 19 gains
      // 11 and is dropped.
      if (merged[k].arrow() && safe(merged[k]) &&
          d::targetPenalty(map, merged[k]) - d::targetPenalty(map, candidate) + kPixelNoise < kRequiredGain)
        continue;
      std::vector<PhotoCallout> others;
      for (std::size_t j = 0; j < merged.size(); ++j) {
        if (j != k) others.push_back(merged[j]);
      }
      if (!d::clearOfNeighbors(candidate, others)) continue;
      PhotoCallout taken = candidate;
      // The saved id stays with the callout, so only its placement and content change.
      taken.setCalloutId(merged[k].calloutId());
      merged[k] = std::move(taken);
      replaced.insert(k);
    }

    const bool changed = !replaced.empty();
    // Takes the fresh set whole when merging could not bring in its arrows. With two saved
    // callouts and one arrow, a candidate blocked by its neighbor leaves the merged list at one
    // arrow, while a fresh set with two arrows wins.
    const bool better = fresh.size() >= saved.size() && arrowCount(fresh) > arrowCount(merged) &&
                        std::all_of(fresh.begin(), fresh.end(), [](const PhotoCallout& c) { return c.arrow().has_value(); });
    // A wrong number of callouts or an unsafe one cannot be cured by swapping single callouts, so
    // a fit that met its requirements replaces the set.
    const bool fixesLayout = fit.requirementsMet && (saved.size() != expected || !allSafe(saved));
    const std::vector<PhotoCallout>& result = better || fixesLayout ? fresh : merged;
    if (!better && !changed && !fixesLayout) continue;
    const bool gainsArrows = result.size() >= saved.size() && arrowCount(result) > arrowCount(saved);
    // The last gate for every route through the merge: an unsafe list is not written, and a list
    // of another size than expected passes only if it has more arrows than the saved one and no
    // fewer callouts.
    if ((result.size() == expected || gainsArrows) && allSafe(result)) repairs.push_back(entryFor(slide, result));
  }
  co_return repairs;
}

}  // namespace korvel
