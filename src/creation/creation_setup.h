#pragma once
// The creation setup: the fields of one slideshow being set up, held by the home with its other
// fields and changed only through the home's state change, so a page snapshot copies them.

#include "base/json.h"

#include <QString>
#include <optional>

namespace korvel {

inline const QString kDefaultPhotoStyle = QStringLiteral("Natural realistic photography");

// The stages of the workflow.
inline constexpr int kSceneStage = 0;
inline constexpr int kSearchStage = 1;
inline constexpr int kProductStage = 2;
inline constexpr int kPlanStage = 3;
inline constexpr int kReviewStage = 4;

// Shot ideas for the default setup (5 photos of the first scene, hands-free).
Json defaultShots();

struct CreationSetup {
  int stage = kSceneStage;
  int scene = 0;
  int count = 5;
  QString customScene;
  QString style = kDefaultPhotoStyle;
  bool allowHands = false;
  Json shots = defaultShots();  // list of {title, prompt}
  Json product;                 // the chosen product record, null for none
  std::optional<QString> variant;
  bool confirmed = false;
  bool sceneChosen = false;
  bool fromSharedProduct = false;
  QString sceneConstraints;
  bool started = false;
  QString searchText;
  QString route = QStringLiteral("Search");
  QString createId;  // the home draws the first one
  std::optional<QString> createScope;
  Json supportingViews = Json::array();
  bool autoReferenceViews = true;
  bool creatingBatch = false;
  bool workflowDraftKept = false;
  Json project;  // the open project record, null for none
  bool shotPlanning = false;
  Json discoverSelection;  // the selected search result, null for none
  bool catalogNoticeVisible = true;
  // Product discovery's results and paging.
  Json discoverResults = Json::array();
  QString discoverSort = QStringLiteral("top");
  int discoverPage = 1;
  QString discoverCursor;
  bool discoverHasMore = false;
  std::optional<QString> discoverSignature;
  // The image request identity of the open project's next generation request.
  std::optional<QString> imageRequestId, imageRequestScope;
  // Ids of more-photos requests not yet answered.
  Json pendingMorePhotos = Json::array();
  // The saved creative presets, in saved order.
  Json creativePresets = Json::array();
  QString imageProvider = QStringLiteral("gemini");
};

// The 14 setup entries of a page snapshot, and their restore (the two flags count only when
// exactly true).
Json pageSetupOf(const CreationSetup& setup);
void applyPageSetup(CreationSetup& setup, const Json& entries);

}  // namespace korvel
