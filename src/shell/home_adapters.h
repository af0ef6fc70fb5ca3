#pragma once
// The home's ports over the neighbours already in the code base: the overlay model and
// placement settings, the photo approval writes, the live slideshow progress and the screen-awake
// setting, and the batch queue for the home and the dashboard. Each adapter holds its real object and forwards what the port asks.

#include "dashboard/dashboard_ports.h"
#include "editors/tiktok_editor_setting.h"
#include "shell/home_seams.h"

#include <QMetaObject>

#include <memory>

namespace korvel {

class BatchQueue;
class GenerationSubmissions;
class KorvelApi;
class LiveSlideshowProgress;
class OverlayModelSetting;
class OverlayPlacementSetting;
class OverlayTasks;
class PhotoApprovalWrites;
class ProductFirstLayoutSetting;
class ScreenAwake;
struct ApprovalConnection;

// The connection record a write carries, in the form the home compares. The local-handling switch
// is on unless the client keeps its requests off the in-process handler.
ConnectionRecord connectionRecordOf(const ApprovalConnection& connection);
ConnectionRecord connectionRecordOf(const KorvelApi& api);

std::shared_ptr<OverlayModelSettingPort> overlayModelSettingPort(std::shared_ptr<OverlayModelSetting> setting);
std::shared_ptr<OverlayPlacementSettingPort> overlayPlacementSettingPort(
    std::shared_ptr<OverlayPlacementSetting> setting);
std::shared_ptr<ScreenAwakePort> screenAwakePort(std::shared_ptr<ScreenAwake> awake);
std::shared_ptr<ProductFirstLayoutSettingPort> productFirstLayoutPort(std::shared_ptr<ProductFirstLayoutSetting> setting);
// Loads the active account's editor choice through `current` (TiktokEditorSetting::instance in the App).
std::shared_ptr<TiktokEditorSettingPort> tiktokEditorSettingPort(
    std::function<std::shared_ptr<TiktokEditorSetting>()> current);
// `api` gives the home's client when the workspace is detached; none: nothing to detach.
std::shared_ptr<LiveProgressPort> liveProgressPort(LiveSlideshowProgress& progress,
                                                   std::function<std::shared_ptr<KorvelApi>()> api);

// The home's Text & Arrows task service behind its port.
std::shared_ptr<OverlayTasksPort> overlayTasksPort(std::shared_ptr<OverlayTasks> tasks);

// The home's generation ledger behind its port.
std::shared_ptr<GenerationSubmissionsPort> generationSubmissionsPort(std::shared_ptr<GenerationSubmissions> ledger);

// The home's batch queue behind its port, and the dashboard's view of the same queue (none when the
// port holds no queue).
std::shared_ptr<BatchQueuePort> batchQueuePort(std::shared_ptr<BatchQueue> queue);
std::shared_ptr<DashboardBatchQueue> dashboardBatchQueue(const BatchQueuePort* port);

// The writes over `api`; a reply that shows another photo reaches `failed` as a changed photo.
class PhotoApprovalWritesAdapter final : public PhotoApprovalWritesPort {
 public:
  PhotoApprovalWritesAdapter(std::shared_ptr<KorvelApi> api, std::function<void(ApprovalFailed)> failed,
                             std::function<void(ApprovalSaved)> saved);
  void dispose() override;
  bool pendingFor(const QString& projectId) const override;
  std::int64_t revision() const override;
  void setChangeListener(std::function<void()> listener) override;
  bool value(const QString& projectId, const Json& slide) const override;
  void toggle(QString projectId, Json slide) override;
  Task<bool> flush(QString projectId) override;
  const std::shared_ptr<PhotoApprovalWrites>& writes() const { return writes_; }

 private:
  std::shared_ptr<PhotoApprovalWrites> writes_;
  QMetaObject::Connection listening_;
};

}  // namespace korvel
