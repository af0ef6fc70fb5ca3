#pragma once
// The saved state of one Text & Arrows text plan: one project, one workspace, up to 20 photos.
// One mutable object per task under shared ownership; runs and discovery change it in place.

#include "base/json.h"
#include "overlay/model/callout_fit.h"

#include <QDateTime>

#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvel {

enum class OverlayPlanningPhase { waiting, fitting, saving };

std::string_view memberName(OverlayPlanningPhase phase);

// A small map that keeps its entries in the order they were first set. Its entries are never
// changed in place: a change puts in a new list, so a copy of the map (a saved snapshot read
// on the storage worker) shares the entries and stays as it was.
template <typename T>
class OverlayTaskMap {
 public:
  using Entry = std::pair<std::string, T>;

  OverlayTaskMap() = default;
  // Entries with distinct keys, in order.
  explicit OverlayTaskMap(std::vector<Entry> entries)
      : entries_(entries.empty() ? nullptr : std::make_shared<const std::vector<Entry>>(std::move(entries))) {}

  // Sets `key` in a plain list the way `set` does on a map.
  static void setIn(std::vector<Entry>& entries, const std::string& key, T value) {
    for (Entry& entry : entries) {
      if (entry.first == key) {
        entry.second = std::move(value);
        return;
      }
    }
    entries.emplace_back(key, std::move(value));
  }

  void set(const std::string& key, T value) {
    std::vector<Entry> next = list();
    setIn(next, key, std::move(value));
    *this = OverlayTaskMap(std::move(next));
  }
  void erase(const std::string& key) {
    if (!find(key)) return;
    std::vector<Entry> next = list();
    std::erase_if(next, [&](const Entry& entry) { return entry.first == key; });
    *this = OverlayTaskMap(std::move(next));
  }
  const T* find(const std::string& key) const {
    for (const Entry& entry : entries()) {
      if (entry.first == key) return &entry.second;
    }
    return nullptr;
  }
  std::size_t size() const { return entries().size(); }
  bool empty() const { return entries().empty(); }
  auto begin() const { return entries().begin(); }
  auto end() const { return entries().end(); }

 private:
  const std::vector<Entry>& entries() const {
    static const std::vector<Entry> none;
    return entries_ ? *entries_ : none;
  }
  std::vector<Entry> list() const { return entries_ ? *entries_ : std::vector<Entry>(); }

  std::shared_ptr<const std::vector<Entry>> entries_;
};

inline constexpr std::size_t kMaxOverlayTaskMapEntries = 20;
inline constexpr std::size_t kMaxFitReviewNoteUnits = 800;  // UTF-16 units
inline constexpr std::int64_t kMaxMissingArrowCount = 256;

class OverlayTask {
 public:
  struct Options {
    std::optional<std::string> placementNotes;
    std::optional<QDateTime> createdAt;  // now when absent
    std::string status = "preparing";
    std::string executionTarget = "This device";
    std::optional<std::string> executionKind;
    std::string detail;
    std::optional<std::string> requestId;
    std::optional<std::string> error;
    bool runsRemotely = false;
    bool automaticApplication = false;
    std::vector<std::string> appliedSlideIds;
    OverlayTaskMap<std::string> fitReviewNotes;
    OverlayTaskMap<CalloutFitDiagnostics> fitLayoutDiagnostics;
    OverlayTaskMap<std::int64_t> missingArrowCounts;
    std::int64_t completed = 0;
    std::int64_t saved = 0;
    OverlayPlanningPhase phase = OverlayPlanningPhase::waiting;
  };

  OverlayTask(std::string projectId, std::string workspace, std::vector<std::string> slideIds,
              std::int64_t placementVersion, std::optional<std::string> overlayModel,
              std::optional<std::int64_t> overlayEngineVersion, std::string projectTitle, Options options);
  OverlayTask(std::string projectId, std::string workspace, std::vector<std::string> slideIds,
              std::int64_t placementVersion, std::optional<std::string> overlayModel,
              std::optional<std::int64_t> overlayEngineVersion, std::string projectTitle);

  // Throws FormatException (RecordTypeError for a value of the wrong kind) with a sentence.
  static OverlayTask fromJson(const Json& map);
  // Reads only the task; a copy of a task (its maps share their entries) may be written on
  // another thread while the original changes.
  Json toJson() const;

  bool active() const;
  bool needsAttention() const;
  std::string statusLabel() const;

  // Fixed at construction.
  const std::string projectId;
  const std::string workspace;
  const std::vector<std::string> slideIds;
  const std::optional<std::string> overlayModel;
  const std::optional<std::int64_t> overlayEngineVersion;
  const std::optional<std::string> placementNotes;
  const std::string projectTitle;
  const QDateTime createdAt;  // an instant, held in UTC
  const std::int64_t total;

  // Changed by the run, recovery and discovery.
  std::int64_t placementVersion;
  std::string status;
  std::string executionTarget;
  std::optional<std::string> executionKind;
  std::string detail;
  std::optional<std::string> requestId;
  std::optional<std::string> error;
  bool runsRemotely;
  bool automaticApplication;
  std::vector<std::string> appliedSlideIds;  // distinct, in the order they were added
  OverlayTaskMap<std::string> fitReviewNotes;
  OverlayTaskMap<CalloutFitDiagnostics> fitLayoutDiagnostics;
  OverlayTaskMap<std::int64_t> missingArrowCounts;
  std::int64_t completed;
  std::int64_t saved;
  OverlayPlanningPhase phase;
  std::optional<std::string> currentPhotoTitle;  // never saved
};

bool overlayTaskStatusActive(std::string_view status);
bool overlayTaskStatusNeedsAttention(std::string_view status);
std::string overlayTaskStatusLabel(std::string_view status);

// How many drafts to show as saved, given the project's JSON map: a completed plan that another
// device applied shows the captioned layouts already on the project.
std::int64_t overlayTaskDisplaySavedCount(const OverlayTask& task, const Json& project);

// The saved map of tasks under their keys, in order; the keys are distinct.
template <typename Range, typename TaskOf>
Json overlayTasksJson(const Range& keyed, TaskOf taskOf) {
  Json::object_t members;
  members.reserve(std::size(keyed));
  for (const auto& [key, held] : keyed) members.emplace_back(key, taskOf(held).toJson());
  return Json(std::move(members));
}

// A review note cut to its first 800 UTF-16 units, never inside a surrogate pair.
std::string clippedFitReviewNote(std::string_view note);

// ISO-8601 with its offset ("…Z"); zone-less texts read as local time; nullopt when unparsable.
std::string overlayTaskTimeText(const QDateTime& instant);
std::optional<QDateTime> parseOverlayTaskTime(std::string_view text);

}  // namespace korvel
