#pragma once
// What one Text & Arrows task run holds while it visits the photos, and the seams between the
// run, the per-photo fit job and the judging and saving of each fit. Shared by the run, the
// fit job and the judge, so each can be built and tested on its own.

#include "base/json.h"
#include "base/task.h"
#include "overlay/fit/overlay_sequence_layout.h"
#include "overlay/fit/recovered_photo_plan.h"
#include "overlay/model/callout_fit.h"
#include "overlay/model/caption_sequence_plan.h"
#include "overlay_tasks/overlay_task.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvel {

class KorvelApi;
class OverlayRequestClient;

// How a run fits, judges and saves, decided once from the plan.
struct OverlayRunModes {
  bool directNotes = false;
  bool directQuality = false;
  bool landmark = false;
  bool preCloudFit = false;
  bool sequenceCaptions = false;
  bool cloudSeeded = false;
  bool sequenceContract = false;
  bool seededJob = false;
  bool ordered = false;
  bool pairValidation = false;
  bool batchSave = false;
  // A whole-slideshow layout is built (shared sequence outside landmark mode and the contract).
  bool sharedLayout = false;

  bool operator==(const OverlayRunModes&) const = default;
};

// `engine`: the plan's `overlay_engine_version` as it stands; `version`: the task's placement
// version after the reply; `appliedEmpty`: the task has no applied photo yet.
OverlayRunModes overlayRunModes(const Json& plan, std::int64_t version, bool cloud, bool appliedEmpty);

// "draft-" + lowercase hex SHA-256 of "<requestId>|<slideId>" (the batch uses "sequence").
std::string overlayDraftRequestId(const std::string& requestId, const std::string& slideId);

// What the service lends a run: its API, scope tests, notification and the ordered save.
class OverlayRunHost {
 public:
  virtual ~OverlayRunHost() = default;
  virtual std::shared_ptr<KorvelApi> api() const = 0;
  // Not disposed and the account is the one the service was made for.
  virtual bool current() const = 0;
  virtual std::string workspace() const = 0;
  virtual void changed() = 0;
  // Saves all tasks after every earlier save.
  virtual Task<> save() = 0;
  // Sets the restore error when none is set, and notifies.
  virtual void pause(std::string reason) = 0;
  virtual std::shared_ptr<OverlayRequestClient> client(const OverlayTask& task) = 0;
  // Drops the task from the service (a plan refused before anything was sent leaves nothing to
  // recover). The task is dropped only while it is still the one saved under its key.
  virtual void forget(const OverlayTask&) {}
};

struct OverlayRunState {
  std::shared_ptr<OverlayRunHost> host;
  std::shared_ptr<OverlayTask> task;
  std::shared_ptr<OverlayRequestClient> client;
  bool passive = false;
  bool recoverOnly = false;

  std::shared_ptr<const Json> plan = std::make_shared<const Json>(Json::object());
  OverlayRunModes modes;
  std::string batchId;

  std::int64_t reviewCount = 0;
  std::int64_t keptAppliedCount = 0;
  std::int64_t keptEditsCount = 0;
  std::int64_t changedPhotoCount = 0;

  std::set<std::string> taskSet;
  std::vector<std::string> processed;  // in visiting order
  Json projectSlides = Json::array();  // read once when a mode needs them
  std::vector<std::string> fitList;
  std::optional<OverlaySequenceLayout> layout;
  Json batch = Json::array();  // draft entries held back for one write
  std::map<std::string, RecoveredPhotoPlan> photoPlans;  // left by the fit job

  bool wasProcessed(const std::string& id) const;
  bool applied(const std::string& id) const;
};

// One photo as the run hands it to the fit job.
struct OverlayPhotoVisit {
  std::string slideId;
  Json slide;    // the project's record of the photo, read just before
  Json project;  // that read of the project
  std::int64_t photoIndex = 0;
  std::optional<CaptionSequencePlan> captionPlan;
};

// A fit job: places the photo's callouts, or none when the photo cannot be fitted. It may leave
// the photo's plan in the state's `photoPlans`. Runs inside a turn of the shared fit queue.
using OverlayPhotoJob = std::function<Task<std::optional<AiCalloutFit>>(std::shared_ptr<OverlayRunState> state,
                                                                         OverlayPhotoVisit visit)>;

// Judges one visited photo's fit (or none) and saves or holds back its draft, writing the task's
// counters and per-photo maps. A failure ends the run through its failure handling.
using OverlayFitJudge = std::function<Task<>(std::shared_ptr<OverlayRunState> state, OverlayPhotoVisit visit,
                                             std::optional<AiCalloutFit> fit)>;

// After the last photo: writes the held-back batch, if any. May end the run with a failure.
using OverlayBatchWrite = std::function<Task<>(std::shared_ptr<OverlayRunState> state)>;

}  // namespace korvel
