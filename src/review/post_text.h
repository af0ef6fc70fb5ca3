#pragma once
// The review's ways to the post text: the post text of the Text & Arrows screen's photos, ready to
// copy, and the post copy sheet of the open project.

#include "base/json.h"
#include "base/task.h"
#include "library/export_copy.h"
#include "photos/approved_photo_selection.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace korvel {

class KorvelApi;
class ReviewActionsHost;

struct PostTextDialogs {
  // The post text dialog; without a message it is titled "Copy post text".
  std::function<Task<>(ExportCopy copy, std::optional<QString> message, std::shared_ptr<KorvelApi> api,
                       std::string projectId)>
      showExportCopy;
  // The post copy sheet: its latest project record, or none.
  std::function<Task<std::optional<Json>>(std::shared_ptr<KorvelApi> api, Json project)> captionSheet;
};

class PostText : public std::enable_shared_from_this<PostText> {
 public:
  PostText(std::shared_ptr<ReviewActionsHost> host, PostTextDialogs dialogs);

  // Re-reads the project and shows the post text of the selection's exportable photos; shows nothing
  // when there are none or the open project changed meanwhile. A failed read fails the call.
  Task<> copyPostText(ApprovedPhotoSelection selection);
  // The post copy sheet of the open project, then the record brought up to date; the re-read after
  // the sheet never fails the call (the sheet's caption fields stand in for it).
  Task<> openCaption();

 private:
  static Task<> copyOn(std::shared_ptr<PostText> self, ApprovedPhotoSelection selection);
  static Task<> captionOn(std::shared_ptr<PostText> self);
  std::shared_ptr<ReviewActionsHost> host_;
  PostTextDialogs dialogs_;
};

}  // namespace korvel
