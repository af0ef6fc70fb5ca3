#pragma once
// The observable service that owns every Text & Arrows task of the signed-in account on this
// device: it checks a request before any AI work is sent, keeps one task per project and workspace,
// saves them all to one account preference in call order, restores them once after a restart, and
// refuses to act for another workspace or account than the one it was made for.

#include "base/clock.h"
#include "base/json.h"
#include "base/task.h"
#include "cloud/preference_scope.h"
#include "overlay_tasks/overlay_task.h"
#include "overlay_tasks/overlay_task_run.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class KorvelApi;
class OverlayRequestClient;

namespace overlay_task_texts {
inline constexpr const char* kWorkspaceChangedBeforeSend =
    "The workspace changed before the text request was sent. Reopen the intended slideshow; no AI request was made.";
inline constexpr const char* kPhotoCount =
    "Choose between 1 and 20 distinct photos for each text plan. No AI request was made.";
inline constexpr const char* kStillProcessing =
    "This text plan is still processing. Check its saved result before replacing it.";
inline constexpr const char* kUseRecover =
    "Use Recover saved text plan to apply this existing result. No new AI request was made.";
inline constexpr const char* kOtherSelection =
    "A saved text plan has a different photo selection. Recover it or explicitly start a new AI plan.";
inline constexpr const char* kTooManyTasks = "Resolve some saved text tasks before adding another.";
inline constexpr const char* kSlideshowChanged = "The selected slideshow changed. No AI request was sent.";
inline constexpr const char* kAccountChanged = "The Korvel account changed. Reopen this slideshow.";
inline constexpr const char* kNeedsCloud = "Text & Arrows 1.1 and 1.2 need Korvel Cloud. No AI request was made.";
inline constexpr const char* kNotesRule =
    "Placement notes require Text & Arrows 1.1 or 1.2 and must be 650 characters or fewer. No AI request was made.";
inline constexpr const char* kRecoverExplicitly = "Recover the saved text plan explicitly before applying it.";
inline constexpr const char* kScopeGuard =
    "The workspace changed. Reopen the intended slideshow to recover its saved plan; no new AI request was made.";
inline constexpr const char* kSaveFailed =
    "Could not save text-plan recovery. Check device storage before starting another request.";
inline constexpr const char* kRestoreFailed =
    "Saved text tasks could not be read. Existing photos and drafts are kept; new AI plans are paused to avoid "
    "repeating an unconfirmed request.";
inline constexpr const char* kTooManyPhotosDetail =
    "This older selection contains more than 20 photos. Start a new plan with up to 20 photos; existing request IDs "
    "and drafts are kept.";
inline constexpr const char* kRecoveringDetail = "Recovering the saved request from its original korvel.";
inline constexpr const char* kRecoverExplicitlyDetail =
    "Recover this saved plan explicitly to apply missing drafts. Existing edits are kept.";
inline constexpr const char* kNoSavedTask = "No saved text task is available for this slideshow.";
inline constexpr const char* kOlderSelectionTooLarge =
    "This older selection exceeds 20 photos. Choose Start a new AI plan and select up to 20 photos. Saved drafts are "
    "kept.";
inline constexpr const char* kNoCloudMatchDetail = "Your photos and edits are kept. You can start a new AI plan.";
inline constexpr const char* kOneCloudMatch =
    "A saved plan may match these photos. Check the saved plan before starting another.";
inline constexpr const char* kSeveralCloudMatches = "Several saved plans match this selection. Their results are kept.";
inline constexpr const char* kReviewOptionsDetail = "Open the slideshow to review your options.";
inline constexpr const char* kStartNewPlanDetail = "Start a new AI plan to plan these photos.";
inline constexpr const char* kNotVerified =
    "The saved text plan could not be verified. Existing edits are kept; no new AI request was made.";
inline constexpr const char* kOtherRequestFirst =
    "A different saved text request needs recovery first. No new AI request was made.";
inline constexpr const char* kNoVerifiedRequestId =
    "This saved text plan has no verified request ID. Existing edits are kept; no new AI request was made.";
inline constexpr const char* kObservedSavedDetail =
    "Text edits are already saved on this device. No drafts were reapplied.";
inline constexpr const char* kObservedPendingDetail =
    "The original korvel is processing this saved plan. Results and edits sync without applying the plan again.";
inline constexpr const char* kObservedRecoverDetail =
    "Recover this saved plan to apply missing drafts. Existing edits are kept; no new AI plan is started.";
// The offline demo has no Text & Arrows engine; its refusal points at a sample that shows callouts.
inline constexpr const char* kDemoPlansNoText = "The offline demo plans no text and arrows. No AI request was made.";
}  // namespace overlay_task_texts

// Why a plan for `project` is refused before anything is sent, or none. `library` is the project
// list the back end holds; a demo project is refused with a pointer to a sample whose photos all
// carry saved callouts.
std::optional<std::string> demoPlanRefusal(const Json& project, const Json& library);

inline constexpr const char* kOverlayTasksKey = "overlay_tasks_v1";
inline constexpr std::size_t kMaxOverlayTasks = 1000;

class OverlayTasks final : public QObject {
  Q_OBJECT

 public:
  struct State;
  // One run of a task (passive, recover-only). It records its own failures in the task.
  using Run = std::function<Task<>(std::shared_ptr<OverlayTask> task, bool passive, bool recoverOnly)>;

  struct Options {
    // Defaults: captureKorvelPreferences at construction, the account's engine setting, the
    // storage worker's encoder, and the task run with `hooks`.
    KorvelPreferencesOpener preferences;
    std::function<Task<int>()> captureEngine;
    std::function<std::string(int engine)> modelFor;
    // Builds the saved map with `build` (on another thread if it likes) and encodes it.
    std::function<Task<QString>(std::function<Json()> build)> encode;
    // Lets go of a saved text off the UI thread (default: the storage worker's release).
    std::function<void(QString text)> release;
    Run run;
    OverlayRunHooks hooks;
  };

  explicit OverlayTasks(std::shared_ptr<KorvelApi> api, Options options = {});
  ~OverlayTasks() override;

  std::string workspace() const;
  // The client the service sends its requests through.
  std::shared_ptr<KorvelApi> api() const;
  std::shared_ptr<OverlayTask> taskFor(const std::string& projectId) const;
  std::vector<std::shared_ptr<OverlayTask>> tasks() const;

  Task<> start(std::string projectId, std::vector<std::string> slideIds, std::optional<std::string> notes);
  Task<> replan(std::string projectId, std::vector<std::string> slideIds, std::optional<std::string> notes);
  // Why a plan of the project would be refused before anything is sent (the demo), or none.
  Task<std::optional<std::string>> planRefusal(std::string projectId);
  Task<> scheduleStart(std::string projectId, std::vector<std::string> slideIds, std::optional<std::string> notes,
                       bool replan, std::optional<Json> verifiedProject = std::nullopt);
  // Recovers a project's saved task and begins its run again, never sending a second AI request.
  // One recovery per task key: a second call joins the first; during a replan, the replan.
  Task<> queueRecovery(std::string projectId, bool passive = false);
  Task<> recover(std::string projectId) { return queueRecovery(std::move(projectId), false); }
  // Retries the tasks waiting for their processor (each after its back-off), then discovers.
  // Nothing retries on a timer: each attempt needs a later call.
  void resume();
  // Looks at the processor's task list for tasks another device started, at most once per 30 s
  // unless forced; only shows them.
  Task<> discover(bool force = false);

  Task<> restore();
  void changed();
  void dispose();

  // The restore error's slot: while set, no plan starts or recovers.
  std::optional<std::string> pauseReason() const;
  void setPauseReason(std::string reason);

  // The request client of a task key, made on first use.
  std::shared_ptr<OverlayRequestClient> clientFor(const std::string& projectId);

  // The service is current while not disposed and the account is the one it was made for.
  bool current() const;

 Q_SIGNALS:
  // At most once per 16 ms of changes.
  void notified();

 private:
  std::shared_ptr<State> state_;
};

}  // namespace korvel
