/*
 * Derives the state of a batch project from its slides, approval and plan records, and keeps
 * nothing between calls. Ready photos are the base, approval holds while the stored stamp equals
 * one made from the present slides, and the phase builds on both and on the number of text drafts.
 * The small readers at the top treat a missing member as absent, so an incomplete record still
 * gets a phase.
 */
#include "batches/batch_workflow.h"

#include "base/canonical_json.h"
#include "base/format_exception.h"
#include "base/target_platform.h"
#include "overlay/model/photo_callout.h"
#include "overlay/model/slide_overlay.h"

#include <QString>

namespace korvel {

namespace {

// Returns a reference into the project, or to one shared empty array when there is no slides
// array, so callers can loop without a check. The result must not outlive the project.
const Json& slidesOf(const Json& project) {
  static const Json none = Json::array();
  if (!project.is_object()) return none;
  auto it = project.find("slides");
  return it != project.end() && it->is_array() ? *it : none;
}

// Null means that the key is missing or that map is no object; a key holding JSON null still gives
// a pointer.
const Json* member(const Json& map, const char* key) {
  if (!map.is_object()) return nullptr;
  auto it = map.find(key);
  return it == map.end() ? nullptr : &*it;
}

bool textIs(const Json* value, const char* text) { return value && value->is_string() && *value == text; }

// A value written as text; none is the empty text.
std::string textOf(const Json& value) { return value.is_null() ? std::string() : textForm(value); }

bool nonEmptyAsset(const Json& slide) {
  const Json* asset = member(slide, "asset");
  return asset && asset->is_string() && !asset->get_ref<const std::string&>().empty();
}

// Blank text alone is no draft, but an arrow is enough: two spaces with an arrow count, two spaces
// without one do not.
bool countsAsDraft(const std::vector<PhotoCallout>& callouts) {
  for (const PhotoCallout& callout : callouts)
    if (!QString::fromStdString(callout.text()).trimmed().isEmpty() || callout.arrow()) return true;
  return false;
}

// The callouts of a slide's current draft, else of its saved overlay of this photo.
bool hasDraft(const Json& slide) {
  // Also what makes the dereference of the asset further down valid.
  if (!nonEmptyAsset(slide)) return false;
  // A current draft decides alone, even one without text or arrow; the saved overlay is then not
  // consulted.
  if (auto draft = currentOverlayDraftCallouts(slide)) return countsAsDraft(*draft);
  const Json* overlay = member(slide, "overlay");
  if (!overlay || !overlay->is_object()) return false;
  const Json* source = member(*overlay, "source_asset");
  const Json* layers = member(*overlay, "layers");
  if (!source || *source != *member(slide, "asset") || !layers) return false;
  try {
    return countsAsDraft(parseCallouts(*layers, true));
  } catch (const FormatException&) {
    // Unreadable layers are no draft (a type error is one of these).
    return false;
  }
}

}  // namespace

bool batchPhotosReady(const Json& project) {
  const Json& slides = slidesOf(project);
  if (slides.empty()) return false;
  for (const Json& slide : slides)
    if (!textIs(member(slide, "status"), "complete") || !nonEmptyAsset(slide)) return false;
  return true;
}

// A slide without a photo keeps its place: s1 with a.png and s2 with none give
// [["s1","a.png"],["s2",""]].
Json batchPhotoStamp(const Json& project) {
  Json stamp = Json::array();
  for (const Json& slide : slidesOf(project)) {
    const Json* id = member(slide, "id");
    const Json* asset = member(slide, "asset");
    stamp.push_back(Json::array({id ? textOf(*id) : std::string(), asset ? textOf(*asset) : std::string()}));
  }
  return stamp;
}

// Approval is a comparison and not a flag, so replacing a photo, adding a slide or changing the
// order withdraws it.
bool batchPhotosApproved(const Json& project) {
  if (!batchPhotosReady(project)) return false;
  const Json* review = member(project, "batch_review");
  return review && orderedJsonText(*review) == orderedJsonText(batchPhotoStamp(project));
}

int savedTextDraftCount(const Json& project) {
  int count = 0;
  for (const Json& slide : slidesOf(project)) count += hasDraft(slide) ? 1 : 0;
  return count;
}

// The first match wins, so a paused project with a failed slide is "paused". Five slides with 2
// complete, 1 queued and 2 running give "generating" and "2 of 5 ready".
BatchPhase batchPhase(const Json& project) {
  const Json& slides = slidesOf(project);
  const std::string n = std::to_string(slides.size());
  int ready = 0;
  bool failed = false, queued = false, running = false;
  for (const Json& slide : slides) {
    const Json* status = member(slide, "status");
    const Json* asset = member(slide, "asset");
    if (textIs(status, "complete") && asset && !asset->is_null()) ++ready;
    failed = failed || textIs(status, "failed");
    queued = queued || textIs(status, "queued");
    running = running || textIs(status, "running");
  }
  const std::string r = std::to_string(ready);
  const Json* paused = member(project, "queue_paused");
  if (paused && *paused == true) {
    const Json* reason = member(project, "background_pause_reason");
    return {"paused", "Paused",
            reason && reason->is_string() ? reason->get<std::string>() : "Your place in the queue is saved."};
  }
  const Json* plan = member(project, "scenario_plan");
  const Json* analysis = member(project, "reference_analysis");
  const Json* planStatus = plan ? member(*plan, "status") : nullptr;
  const Json* analysisStatus = analysis ? member(*analysis, "status") : nullptr;
  if (failed || textIs(planStatus, "failed") || textIs(planStatus, "stale") || textIs(analysisStatus, "failed"))
    return {"attention", "Needs attention", r + " of " + n + " photos ready. Open the slideshow to review the problem."};
  if (queued && !running)
    return {"queued", "Queued for photos", r + " of " + n + " ready \u00b7 your setup is saved in the processing queue."};
  if (queued || running)
    return {"generating", "Creating photos", r + " of " + n + " ready \u00b7 you can set up another slideshow."};
  if (!batchPhotosReady(project)) return {"draft", "Saved setup", "Open this slideshow to finish setting it up."};
  if (!batchPhotosApproved(project))
    return {"review", "Ready for image review", "Check the photos, then approve them before planning on-screen text."};
  const int drafts = savedTextDraftCount(project);
  // There is at least one slide here, since batchPhotosReady has passed, so 0 drafts cannot match
  // 0 slides.
  if (drafts == int(slides.size())) return {"text_review", "Review text & export", "Your photos and text drafts are ready to check."};
  return {"text", "Ready for text & arrows",
          drafts > 0 ? std::to_string(drafts) + " of " + n + " photos have text drafts."
                     : "Images approved. Plan your callouts when you\u2019re ready."};
}

// An approved project that is paused or needs attention gets the planning label as well, because
// its key is not "text_review".
std::string batchReviewActionLabel(const Json& project) {
  if (!batchPhotosApproved(project)) return "Approve reviewed images";
  return batchPhase(project).key == "text_review" ? "Review text & arrows" : "Plan text & arrows";
}

bool usesPhotoFirstBatch() {
  const TargetPlatform platform = targetPlatform();
  return platform == TargetPlatform::android || platform == TargetPlatform::macOS;
}

}  // namespace korvel
