#include "review/post_text.h"

#include "api/korvel_api.h"
#include "base/json_values.h"
#include "base/korvel_path.h"
#include "export/export_copy.h"
#include "overlay/model/export_images.h"
#include "review/review_actions_host.h"

namespace korvel {

PostText::PostText(std::shared_ptr<ReviewActionsHost> host, PostTextDialogs dialogs)
    : host_(std::move(host)), dialogs_(std::move(dialogs)) {}

Task<> PostText::copyPostText(ApprovedPhotoSelection selection) { return copyOn(shared_from_this(), std::move(selection)); }

Task<> PostText::copyOn(std::shared_ptr<PostText> self, ApprovedPhotoSelection selection) {
  ReviewActionsHost& host = *self->host_;
  if (!host.project().is_object() || host.busy()) co_return;
  const std::string id = text(host.project(), "id");
  auto api = host.api();
  Task<Json> reading = api->get(korvelPath({"projects", id}));
  Json reply = co_await std::move(reading);
  if (!host.mounted() || text(host.project(), "id") != id) co_return;
  host.replaceProject(reply);
  host.recordProjectMilestones(reply);
  std::vector<std::string> postIds;
  const Json kept = selection.filter(field(reply, "slides"));
  for (const Json& slide : arr(kept))
    if (canExportSlide(slide)) postIds.push_back(text(slide, "id"));
  if (postIds.empty() || !self->dialogs_.showExportCopy) co_return;
  ExportCopy copy = buildExportCopy(reply, postIds, true);
  Task<> showing = self->dialogs_.showExportCopy(std::move(copy), std::nullopt, api, id);
  co_await std::move(showing);
}

Task<> PostText::openCaption() { return captionOn(shared_from_this()); }

Task<> PostText::captionOn(std::shared_ptr<PostText> self) {
  ReviewActionsHost& host = *self->host_;
  if (!host.project().is_object() || !self->dialogs_.captionSheet) co_return;
  const std::string id = text(host.project(), "id");
  auto api = host.api();
  Task<std::optional<Json>> asking = self->dialogs_.captionSheet(api, cloneKorvelValue(host.project()));
  std::optional<Json> result = co_await std::move(asking);
  if (!result || !host.mounted() || text(host.project(), "id") != id) co_return;
  try {
    Task<Json> reading = api->get(korvelPath({"projects", id}));
    Json fresh = co_await std::move(reading);
    if (host.mounted() && text(host.project(), "id") == id) host.replaceProject(std::move(fresh));
  } catch (...) {
    if (!host.mounted() || text(host.project(), "id") != id) co_return;
    Json record = cloneKorvelValue(host.project());
    for (const char* key : {"caption", "caption_status", "caption_error"})
      if (result->is_object() && result->contains(key)) record[key] = cloneKorvelValue((*result)[key]);
    host.replaceProject(std::move(record));
  }
}

}  // namespace korvel
