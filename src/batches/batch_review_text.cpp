/*
 * Guards the step from approved photos to a text plan by comparing two photo stamps, one from the
 * project the caller holds and one from a fresh read. Workspace and cache scope are noted before
 * the first wait and compared after the read. A project that passes either meets its saved task or
 * gets a new start.
 */
#include "batches/batch_review_text.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/korvel_path.h"
#include "batches/batch_workflow.h"
#include "overlay_tasks/overlay_tasks.h"

#include <vector>

namespace korvel {

namespace t = batch_review_texts;

namespace {

std::string stampText(const Json& project) { return orderedJsonText(batchPhotoStamp(project)); }

std::string slideIdsText(const std::vector<std::string>& ids) {
  Json list = Json::array();
  for (const auto& id : ids) list.push_back(id);
  return orderedJsonText(list);
}

}  // namespace

Task<> planBatchReviewText(std::shared_ptr<KorvelApi> api, QPointer<OverlayTasks> tasks, Json project,
                           std::optional<std::string> placementNotes, bool recoverOnly, bool replace) {
  if (!api || !tasks) throw ApiException(t::kChanged);
  // Noted before the first wait, because the library can be switched while the restore or the read
  // runs.
  const std::string workspace = tasks->workspace();
  const std::string scope = api->imageCacheScope();
  const Json& idValue = field(project, "id");
  const std::optional<std::string> id =
      idValue.is_null() ? std::nullopt : std::optional<std::string>(textForm(idValue));
  const std::string stamp = stampText(project);
  if (!id || !batchPhotosApproved(project)) throw ApiException(t::kApproveFirst);
  if (!tasks->current()) throw ApiException(t::kChanged);

  auto restoring = tasks->restore();
  co_await std::move(restoring);
  // Checked again before the read: a disposed service must not send anything either.
  if (!tasks || !tasks->current()) throw ApiException(t::kChanged);
  auto reading = api->get(korvelPath({"projects", *id}));
  Json fresh = obj(co_await std::move(reading));

  // The QPointer comes first, as it is empty once the service is gone. The stamp keeps slide
  // order, so the same photos in another order are refused too.
  const bool same = tasks && tasks->current() && tasks->workspace() == workspace && api->imageCacheScope() == scope &&
                    !field(fresh, "id").is_null() && textForm(field(fresh, "id")) == *id &&
                    truth(fresh, "batch_mode") && batchPhotosApproved(fresh) && stampText(fresh) == stamp;
  if (!same) throw ApiException(t::kChanged);

  std::vector<std::string> slideIds;
  const Json freshStamp = batchPhotoStamp(fresh);
  for (const Json& pair : arr(freshStamp))
    if (pair.is_array() && !pair.empty()) slideIds.push_back(textForm(pair[0]));

  bool replacing = false;
  // recoverOnly wins over replace: with both set, the saved task is still looked up and nothing
  // new is started.
  if (!replace || recoverOnly) {
    if (const auto task = tasks->taskFor(*id)) {
      if (slideIdsText(task->slideIds) != slideIdsText(slideIds)) throw ApiException(t::kOtherPhotos);
      // An active or completed task is left as it is; one that stopped in another state is queued
      // for recovery.
      if (!task->active() && task->status != "completed") {
        auto recovering = tasks->queueRecovery(*id);
        co_await std::move(recovering);
      }
      co_return;
    }
    if (recoverOnly) throw ApiException(t::kNoSavedRequest);
  } else {
    replacing = true;
  }
  auto starting = tasks->scheduleStart(*id, std::move(slideIds), std::move(placementNotes), replacing, std::move(fresh));
  co_await std::move(starting);
}

}  // namespace korvel
