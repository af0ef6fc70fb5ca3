#pragma once
// The inbox's activity feed over the dashboard's projects, the Text & Arrows tasks and the saved
// exports; the failure summary and the working step of a project; and the library's photo list.
// Every failure text comes from the safe texts, never from a raw message. Pure functions.

#include "base/json.h"
#include "library/export_record.h"
#include "library/project_list.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvel {

enum class KorvelEventStage { photos, text, copy };

struct KorvelActivityIssue {
  std::string title;
  std::string detail;
  std::optional<std::string> focus;  // "__post_copy__" for a failed post copy
};

struct KorvelActivity {
  KorvelEventStage stage = KorvelEventStage::photos;
  bool current = false;  // the finished state of its project (ready to review, drafts saved)
  std::string id;        // stable: the inbox keeps its read state by it
  std::string title;
  std::string detail;
  std::optional<std::string> focus;  // a slide id, "__batch_text__" or "__post_copy__"
  double time = 0;                   // seconds since the epoch
  ProjectRef project;
  std::optional<ExportRecord> export_;
  bool attention = false;
  bool running = false;
};

// What the feed reads of a Text & Arrows task; the task records fill it in.
struct ActivityTask {
  struct FitDiagnostics {
    int layoutConflicts = 0;
    int omittedCaptions = 0;
  };

  std::string projectId;
  std::vector<std::string> slideIds;
  std::string status;
  std::string statusLabel;  // the status as user text
  std::optional<std::string> requestId;
  std::int64_t createdAtMs = 0;
  int saved = 0;
  int displaySavedCount = 0;  // the saved count to show for this task and its project
  Json error;                 // text or none
  std::vector<std::pair<std::string, int>> missingArrowCounts;
  std::vector<std::pair<std::string, FitDiagnostics>> fitDiagnostics;
  std::vector<std::pair<std::string, std::string>> fitReviewNotes;
  int photoCount = 0;  // slide ids when the task was made

  // "preparing", "queued", "running", "fitting" or "saving".
  bool active() const;
  // "waiting_connection", "recovery_available", "uncertain", "failed" or "review".
  bool needsAttention() const;
};

// The phase of a batch project as the feed reads it: its key and its label.
struct ActivityBatchPhase {
  std::string key;
  std::string label;
};
using BatchPhaseReader = std::function<ActivityBatchPhase(const Json& project)>;

// Newest first, activities of one time in the order they stand. The times are sorted and each
// record moved once: a record is large, and a sort moves what it sorts many times over.
void sortNewestFirst(std::vector<KorvelActivity>& activities);

// The feed, newest first (equal times keep the order of the passes: projects, tasks, exports).
std::vector<KorvelActivity> korvelActivities(const ProjectList& projects, const std::vector<ExportRecord>& exports,
                                             const std::vector<ActivityTask>& tasks,
                                             const BatchPhaseReader& batchPhase = {});

std::optional<KorvelActivityIssue> korvelActivityIssue(const Json& project);
std::optional<std::string> korvelActivityWorkingStep(const Json& project);

// The slide is read in place: the project record it lies in is immutable and held by `project`.
struct LibraryPhoto {
  ProjectRef project;
  const Json* record = nullptr;
  const Json& slide() const { return *record; }
};
// Every exportable photo, in project and slide order, whose name, title and scene hold the query.
std::vector<LibraryPhoto> libraryPhotos(const ProjectList& projects, const std::string& query);

}  // namespace korvel
