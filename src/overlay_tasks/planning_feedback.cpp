/*
 * Produces the wording around a text plan: the title and cost line, the user's placement notes,
 * the ready-made notes, and the progress line. Notes pass through `edit`, which cuts them to the
 * limit and stores them, and then `accept`, which returns a trimmed copy. The ready-made notes and
 * the progress line are computed from their inputs alone and keep no state between calls.
 */
#include "overlay_tasks/planning_feedback.h"

#include "base/text_units.h"

#include <QString>

#include <algorithm>

namespace korvel {
namespace {

constexpr std::string_view kBalancedNotes =
    "Plan the two captions together. Prefer one above and one below the product, with a clear gap and short arrows. "
    "If space is tight below, use a short lower label. If that would cover the product or require a long arrow, use "
    "two separate open pockets on the same side. Keep words intact and clear of print. Reserve lower left for "
    "shopping.";

constexpr std::string_view kFoodExtra =
    " Name the food on the cover. Use varied 2-4 word captions. Point beside flavor lettering or to the exact visible "
    "topping, never a seam or prop. Keep targets under 12% wide. Avoid nutrition and ingredient claims. Keep the "
    "final photo focused on the bundle.";

// Engine numbers are not display versions: 4 reads "2.0" and 11 reads "1.1", while an unlisted 3
// reads "3.0".
std::string displayVersion(int engine) {
  if (engine == 4) return "2.0";
  if (engine == 11) return "1.1";
  if (engine == 12) return "1.2";
  return std::to_string(engine) + ".0";
}

}  // namespace

OverlayPlacementNotesState::OverlayPlacementNotesState(int engine, std::int64_t photoCount)
    : engine_(engine), photoCount_(photoCount) {}

std::string OverlayPlacementNotesState::title() const { return "Text & Arrows " + displayVersion(engine_); }

std::string OverlayPlacementNotesState::planLine() const {
  return "Plan " + std::to_string(photoCount_) + (photoCount_ == 1 ? " photo" : " photos") + " for 1 Korvel credit.";
}

const std::string& OverlayPlacementNotesState::edit(std::string_view text) {
  // The cut counts code points, not bytes. Outer spaces stay until `accept`, so a space typed
  // between words survives each edit.
  text_ = firstCodePoints(text, kPlacementNotesLimit);
  return text_;
}

std::string OverlayPlacementNotesState::accept() const { return trimText(text_); }

bool useFoodCalloutNotes(const Json& scene, const std::optional<std::string>& notes) {
  // `get<std::string>` below throws on a non-string value, so a missing or null scene must leave
  // here.
  if (!scene.is_string()) return false;
  // Notes of only whitespace count as none.
  if (notes && !trimText(*notes).empty()) return false;
  return utf8(qtext(trimText(scene.get<std::string>())).toLower()) == "kitchen / food";
}

std::string balancedNotesFor(const Json& scene) {
  // With no notes passed, the scene alone decides; " Kitchen / Food " matches after trimming and
  // lowercasing.
  if (useFoodCalloutNotes(scene, std::nullopt)) return std::string(kBalancedNotes) + std::string(kFoodExtra);
  return std::string(kBalancedNotes);
}

std::string OverlayPlanningFeedback::line() const {
  std::string first;
  switch (phase) {
    case OverlayPlanningPhase::saving:
      first = savesTogether ? "Saving all " + std::to_string(total) + " layouts together"
                            : "Saving photo " + std::to_string(checked) + " of " + std::to_string(total);
      break;
    case OverlayPlanningPhase::fitting: {
      // `checked` counts finished photos, so 2 of 5 shows photo 3, and 5 of 5 stays at 5. The
      // inner max keeps the upper bound at least 1, since `std::clamp` is undefined when the
      // bounds cross.
      const std::int64_t photo = std::clamp<std::int64_t>(checked + 1, 1, std::max<std::int64_t>(total, 1));
      first = "Fitting photo " + std::to_string(photo) + " of " + std::to_string(total);
      break;
    }
    case OverlayPlanningPhase::waiting:
      // Returns early, leaving out the draft count and photo title.
      return "Waiting for AI layouts · " + countOf(total, "photo");
  }
  std::string whole = first + " · " + countOf(saved, "draft") + " saved";
  if (currentPhotoTitle) whole += " · " + *currentPhotoTitle;
  return whole;
}

}  // namespace korvel
