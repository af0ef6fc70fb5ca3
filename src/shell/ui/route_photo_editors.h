#pragma once
// The photo editor route of the App: the classic editor (OverlayEditor.qml over an
// OverlayEditorView) pushed as a page route on the root view's stack, its view replaced when the
// visit steps to another photo, completing with true after a save and none otherwise.

#include "review/photo_text_editing.h"

#include <QPointer>

namespace korvel {

class KorvelRootState;

class RoutePhotoEditors final : public PhotoEditorRoutes {
 public:
  explicit RoutePhotoEditors(KorvelRootState* root);
  // Fails with "Could not open this photo. Refresh it and try again." when the editor's screen
  // cannot be made; none when the window went.
  Task<std::optional<bool>> show(std::shared_ptr<PhotoEditorVisit> visit) override;

 private:
  static Task<std::optional<bool>> showOn(QPointer<KorvelRootState> root, std::shared_ptr<PhotoEditorVisit> visit);
  QPointer<KorvelRootState> root_;
};

}  // namespace korvel
