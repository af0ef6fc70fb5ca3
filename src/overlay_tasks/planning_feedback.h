#pragma once
// What surrounds a Text & Arrows plan: the placement notes dialog's state, the default notes
// sent when the user gave none, and the one-line progress of a running plan.

#include "base/json.h"
#include "overlay_tasks/overlay_task.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

inline constexpr std::size_t kPlacementNotesLimit = 650;  // code points
inline constexpr const char* kPlanningProgressNoticeKey = "overlay-planning-progress";
inline constexpr int kPlanningProgressNoticeSeconds = 8;

// The notes dialog without its window: the texts it shows and the text typed so far.
class OverlayPlacementNotesState {
 public:
  OverlayPlacementNotesState(int engine, std::int64_t photoCount);

  std::string title() const;       // "Text & Arrows 1.1"
  std::string planLine() const;    // "Plan 3 photos for 1 Korvel credit."
  const std::string& text() const { return text_; }
  // Takes the field's new text, cut to the first 650 code points; returns what was kept.
  const std::string& edit(std::string_view text);
  // "Plan Text & Arrows": the text trimmed of surrounding white space (possibly empty).
  std::string accept() const;

 private:
  int engine_;
  std::int64_t photoCount_;
  std::string text_;
};

bool useFoodCalloutNotes(const Json& scene, const std::optional<std::string>& notes);
std::string balancedNotesFor(const Json& scene);

struct OverlayPlanningFeedback {
  OverlayPlanningPhase phase = OverlayPlanningPhase::waiting;
  std::int64_t total = 0;
  std::int64_t checked = 0;
  std::int64_t saved = 0;
  std::optional<std::string> currentPhotoTitle;
  bool savesTogether = false;

  std::string line() const;
};

}  // namespace korvel
