#pragma once
// Editing one photo's text & arrows from the review: the host of the full-screen editor. It loads
// the photo, learns whether the processor keeps callout ids, saves every draft through one draft
// writer, schedules the export pre-render of the edited photo, lets the user step to the neighbouring
// photos without leaving the editor, and says what was kept when the editor closes.

#include "base/json.h"
#include "base/task.h"
#include "editors/callout_editor.h"
#include "editors/photo_editor_tag.h"
#include "editors/tiktok_overlay_editor.h"
#include "overlay/model/overlay_draft_writer.h"
#include "overlay/model/photo_callout.h"
#include "photos/approved_photo_selection.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class KorvelApi;
class ReviewActionsHost;

inline constexpr const char* kPhotoOpenFailed = "Could not open this photo. Refresh it and try again.";
inline constexpr const char* kPhotoUnavailable = "That photo is no longer available.";
inline constexpr const char* kPhotoReopenProject = "Reopen the project to edit this photo.";
inline constexpr const char* kPhotoChanged = "That photo changed. Reopen it to continue.";
inline constexpr const char* kEditorSavedFinal = "Text and arrows saved. Your original photo is kept.";
inline constexpr const char* kEditorSavedDrafts =
    "Text and arrows saved. Continue editing anytime; exports use your latest edits.";
inline constexpr const char* kReviewPhotoEditorRoute = "review-photo-editor";

// True when the processor's "/config" is a map whose `callout_identity_version` is 1. A failed
// request (ApiException) counts as false; other failures pass on.
Task<bool> supportsIdentity(std::shared_ptr<KorvelApi> api);

// What one editor view is built with.
struct PhotoEditorView {
  Json slide;
  QByteArray photo;
  std::string sourceAsset;
  std::optional<PhotoEditorTag> transitionTag;  // from photo review only
  bool fromPhotoReview = false;
  std::vector<PhotoCallout> layers;
  bool photoChangedWarning = false;  // classic editor only
  bool keepCalloutIds = false;
  std::optional<std::string> position;  // "Photo 2 of 5"
  std::optional<std::string> previousTitle, nextTitle;
  bool tiktok = false;
  Json photos = Json::array();  // TikTok editor: the available photos
  int activeIndex = 0;
  std::string viewKey;
  Json lastDraftRevision = 0;
  // Another view of the visit has another token: the editor tells a new photo by it.
  std::uint64_t token = 0;
};

struct EditOptions {
  bool fromPhotoReview = false;
  std::optional<ApprovedPhotoSelection> selection;
  std::optional<Json> suggestedLayers;
};

// One editing visit: the operations the editor route calls.
class PhotoEditorVisit : public std::enable_shared_from_this<PhotoEditorVisit> {
 public:
  const PhotoEditorView& view() const { return *view_; }
  // The signed distance of the last move between photos (the next view's slide-in offset).
  int step() const { return step_; }
  bool draftSaved() const { return draftSaved_; }
  bool fromPhotoReview() const { return options_.fromPhotoReview; }

  // Saves the current photo's draft; fails when the save fails.
  Task<> onDraft(std::vector<PhotoCallout> callouts);
  // Saves the draft of the photo that `view` shows, also after the visit moved on to another.
  Task<> onDraftOf(std::shared_ptr<PhotoEditorView> view, std::vector<PhotoCallout> callouts);
  std::shared_ptr<PhotoEditorView> currentView() const { return view_; }
  // The TikTok editor's strip: what the preview of the exportable photo at `index` is made from.
  QVariantMap thumbnailFor(int index) const;
  Task<> onSave(std::vector<PhotoCallout> callouts) { return onDraft(std::move(callouts)); }
  Task<> onPhotoStep(int delta);
  // The TikTok editor's photo dock.
  Task<> selectPhoto(int index);

  // Set by the route: told after the view was replaced, and whether its builder is still shown.
  std::function<void()> refreshed;
  std::function<bool()> builderMounted = [] { return true; };

 private:
  friend class PhotoTextEditing;
  PhotoEditorVisit(std::shared_ptr<ReviewActionsHost> host, EditOptions options, std::string projectId,
                   QString workspace, QString entryRoute);

  Json availablePhotos() const;
  bool sameEditorEntry(const Json& slide) const;
  bool stillHere() const;
  std::shared_ptr<PhotoEditorView> editorFor(const Json& slide, QByteArray bytes,
                                             const std::optional<Json>& suggested) const;
  static Task<> draftOn(std::shared_ptr<PhotoEditorVisit> self, std::shared_ptr<PhotoEditorView> view,
                        std::vector<PhotoCallout> callouts);
  static Task<> stepOn(std::shared_ptr<PhotoEditorVisit> self, int delta);
  static Task<> selectOn(std::shared_ptr<PhotoEditorVisit> self, int index);

  std::shared_ptr<ReviewActionsHost> host_;
  EditOptions options_;
  std::string projectId_;
  QString workspace_;
  QString entryRoute_;
  bool keepIds_ = false;
  bool draftSaved_ = false;
  int step_ = 1;
  std::optional<OverlayDraftWriter> writer_;
  std::shared_ptr<PhotoEditorView> view_;
  mutable std::uint64_t tokens_ = 0;
};

// The editor route: shows the visit's view (and each replacement) and completes with its result,
// true after a save, false after the changes were discarded.
class PhotoEditorRoutes {
 public:
  virtual ~PhotoEditorRoutes() = default;
  virtual Task<std::optional<bool>> show(std::shared_ptr<PhotoEditorVisit> visit) = 0;
};

// The editor's inputs for the visit's current view. The editor may outlive its visit by a last
// draft, so it never keeps the visit alive: after the visit, its saves fail with
// kPhotoReopenProject. The caller adds the surroundings.
CalloutEditorInputs calloutEditorInputsFor(const std::shared_ptr<PhotoEditorVisit>& visit);
// The TikTok-style editor's inputs for the visit's current view; its photo switch is the visit's.
TiktokEditorInputs tiktokEditorInputsFor(const std::shared_ptr<PhotoEditorVisit>& visit);

class PhotoTextEditing : public std::enable_shared_from_this<PhotoTextEditing> {
 public:
  PhotoTextEditing(std::shared_ptr<ReviewActionsHost> host, std::shared_ptr<PhotoEditorRoutes> routes);

  // Completes when the editor closed, or when nothing opened. From photo review it fails with
  // "Could not open this photo. Refresh it and try again." or the read's failure.
  Task<> editPhotoText(Json slide, EditOptions options = {});

 private:
  static Task<> editOn(std::shared_ptr<PhotoTextEditing> self, Json slide, EditOptions options);
  std::shared_ptr<ReviewActionsHost> host_;
  std::shared_ptr<PhotoEditorRoutes> routes_;
};

}  // namespace korvel
