/*
 * Builds a set of home neighbours whose calls do nothing, so a home can go through its start, load
 * and disposal without a back end. The tasks complete without waiting and the getters answer with
 * empty or false values, which steer KorvelHome down its shortest path. The classes stay private
 * to this source; callers get them through the interfaces in HomeNeighbours and may replace one
 * pointer at a time.
 */
#include "shell/home_stand_ins.h"


namespace korvel {

namespace {

class InertConnection final : public HomeConnection {
 public:
  void pointAtDemo() override {}
  Task<> chooseBackEnd() override { co_return; }
  // False lets the load end without the silent connection check.
  bool hasHandlerOrToken() const override { return false; }
  Task<> silentConnectionCheck() override { co_return; }
  void requestNetworkSync() override {}
  // The empty workspace id lacks the "cloud:" prefix, so the home's dispose leaves live progress
  // attached.
  ConnectionRecord record() const override { return {}; }
  void registerLifecycle() override {}
  void unregisterLifecycle() override {}
  void tick() override {}
  void closeApi() override {}
  void disposeLinked() override {}
  void stopDiscovery() override {}
  void disposeCloudServices() override {}
  void disposeMediaCache() override {}
};

struct InertModelSetting final : OverlayModelSettingPort {
  Task<> load() override { co_return; }
};
struct InertPlacementSetting final : OverlayPlacementSettingPort {
  Task<> load() override { co_return; }
  // True reports the setting as stored, so load logs no failure for a signed-in account.
  Task<bool> setEnabled(bool) override { co_return true; }
};
struct InertShareInbox final : ProductShareInboxPort {
  void start() override {}
  void dispose() override {}
};
struct InertLayoutSetting final : ProductFirstLayoutSettingPort {
  Task<> load(std::shared_ptr<PreferenceStore>) override { co_return; }
  // False makes the home open at stage 0 instead of 1.
  bool enabled() const override { return false; }
};
struct InertLiveProgress final : LiveProgressPort {
  void ensure() override {}
  void openPending() override {}
  void detachWorkspace() override {}
};
struct InertScreenAwake final : ScreenAwakePort {
  Task<> restore() override { co_return; }
};
struct InertDraftSteps final : CreationDraftSteps {
  void applyPresets(const QString&) override {}
  void applyFreshAccountDefaults() override {}
  void restoreDraft(const QString&) override {}
  void disposeInputs() override {}
};

}  // namespace

// The makers and tiktokSetting stay unset. A caller must give makeApprovalWrites, makeOverlayTasks
// and tiktokSetting before it builds a KorvelHome, whose constructor otherwise ends in qFatal.
HomeNeighbours inertHomeNeighbours() {
  HomeNeighbours n;
  n.connection = std::make_shared<InertConnection>();
  n.shareInbox = std::make_shared<InertShareInbox>();
  n.modelSetting = std::make_shared<InertModelSetting>();
  n.placementSetting = std::make_shared<InertPlacementSetting>();
  n.layoutSetting = std::make_shared<InertLayoutSetting>();
  n.liveProgress = std::make_shared<InertLiveProgress>();
  n.screenAwake = std::make_shared<InertScreenAwake>();
  n.draft = std::make_shared<InertDraftSteps>();
  return n;
}

}  // namespace korvel
