#pragma once
// What the review screen reaches of the home: the fields it reads, the few it writes (the
// remembered selection, the open project), the busy action, the connection check, reads of the
// API and the steps of other screens it starts. The shell implements it over the home's state;
// nothing here includes the shell.

#include "base/json.h"
#include "base/task.h"
#include "views/korvel_action_label.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvel {

class PageStorage;

// The home's fields the review reads, copied at the start of a build.
struct ReviewHomeFields {
  Json project;  // the open project record, null for none
  int stage = 0;
  bool busy = false;
  QString busyLabel;
  bool connected = false;
  QString error;
  Json config;  // the server configuration, null for none
  bool linkedLibrary = false;     // the API is served by the linked library
  bool cloudAccount = false;      // the API talks to the account's cloud
  bool localHandlingOff = false;  // cloud workspace, offline demo or NAS workspace
  bool productFirstLayout = false;
  bool foreground = true;
  bool dashboardShowing = false;
  bool shotPlanning = false;
  std::optional<std::pair<QString, QString>> selectedReviewPhoto;  // project id, slide id
  std::optional<QString> horizontalReviewProject;  // opened from the dashboard for the horizontal review
  QString draftWorkspace;
  std::string imageCacheScope;  // the client's, for its photos
  double textScale = 1;
  bool handsSwitchOn = false;
  // The saved project's hands switch: whether it may change, why not, and its texts.
  bool handsEnabled = true;
  QString handsReason, handsTooltip, handsSubtitle;
};

// The steps the review starts that other screens own; the host runs them (or logs them while their
// screens are still to come).
enum class ReviewStep {
  rename,
  setQueuePaused,
  retryFailed,
  exportImages,
  planScenarios,
  editProductFacts,
  manageReferencePhotos,
  editReferenceViews,
  toggleHands,
  recoverImageRequest,
  forgetImageRequest,
  addMorePhotos,
  regenerateCopy,
  moveEarlier,
  moveLater,
  editShot,
  generate,
  matchLighting,
  compareVersions,
  fixProportions,
  approveBatchPhotos,
  openBatchText,
  backToBatch,
};

// The batch card of a batch project: its phase, the next batch step and the way back.
struct BatchReviewCardFacts {
  QString label, detail;
  // The step button: shown once the photos are ready; it opens Text & Arrows once they are approved.
  bool photosReady = false;
  bool photosApproved = false;
  QString actionLabel;
};

struct ReviewRequest {
  ReviewStep step = ReviewStep::rename;
  int slideIndex = -1;
  std::vector<std::string> slideIds;
  bool flag = false;  // setQueuePaused: paused; planScenarios: force
};

// The cloud media cache as the review uses it.
class ReviewMediaPort {
 public:
  virtual ~ReviewMediaPort() = default;
  // The derived view the cache serves for a path; none keeps the path.
  virtual std::optional<std::string> reviewPath(const std::string& path) = 0;
  // The review's photos in order (none where a slide has no image), the focused one's index,
  // the check the cache asks before it fetches each neighbour, and the photos the strip shows
  // around the focused one (first and last index) when its layout is known.
  virtual void focusReview(std::vector<std::optional<std::string>> paths, int index,
                           std::function<Task<bool>()> networkCheck, std::optional<std::pair<int, int>> shown) = 0;
  // The photos (by index) the focus fetches ahead, nearest first: past what the strip shows.
  virtual std::vector<int> lookAhead() const { return {}; }
};

class ReviewHost {
 public:
  virtual ~ReviewHost() = default;
  // The host itself, for work that outlives one call (it may be gone when the work resumes).
  virtual std::weak_ptr<ReviewHost> self() = 0;
  virtual ReviewHomeFields fields() const = 0;
  // Shown and not disposed.
  virtual bool mounted() const = 0;
  // Why a workflow control is disabled.
  virtual QString controlReason() const = 0;
  virtual std::optional<KorvelActionDestination> actionDestination(const QString& path) const = 0;
  // A saved image request of the project awaits confirmation.
  virtual bool pendingImageRequest(const QString& projectId) const = 0;
  // The shown approval of a slide, and a tap on its badge.
  virtual bool approvalValue(const QString& projectId, const Json& slide) const = 0;
  virtual void toggleApproval(const QString& projectId, const Json& slide) = 0;
  // Where the review's sections keep their open state (one store per library).
  virtual PageStorage* pageStorage() = 0;
  // Remembers the horizontal review's selection, in one state change.
  virtual void selectReviewPhoto(QString projectId, QString slideId) = 0;
  // The cloud media cache; none without one.
  virtual ReviewMediaPort* media() = 0;
  // Asks "korvel/cover_network" whether neighbours may be fetched ahead.
  virtual Task<bool> coverNetworkAllowed() = 0;
  // The home's busy step.
  virtual Task<> action(QString label, std::function<Task<>()> body) = 0;
  // Reads "/config" again; true when connected.
  virtual Task<bool> connection() = 0;
  virtual Task<Json> get(std::string path) = 0;
  // Replaces the open project record, in one state change.
  virtual void replaceProject(Json project) = 0;
  // An information toast while the home is shown.
  virtual void notice(const QString& /*message*/) {}
  virtual void request(ReviewRequest request) = 0;
  // The batch card of a batch project; none for any other.
  virtual std::optional<BatchReviewCardFacts> batchReviewCard(const Json& /*project*/) const { return std::nullopt; }
  // The full-size preview of a photo.
  virtual void preview(QString path, QString title, Json slide) = 0;
};

}  // namespace korvel
