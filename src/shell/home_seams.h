#pragma once
// What the home asks of the neighbours it creates or calls, each as a narrow interface, so the
// composition root can be built and tested over fakes. The App gives every neighbour; a home
// missing one does not start (missingHomeNeighbours). A seam over a named
// neighbour ends in Port: the App links every floor whole, and two classes of one name in one
// namespace there would be one class with two layouts.

#include "base/json.h"
#include "base/platform/preference_store.h"
#include "base/task.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace korvel {

class BatchQueue;
class GenerationSubmissions;
class OverlayTask;
class OverlayTasks;

enum class HomeSessionKind { none, demo, cloud };

struct HomeSession {
  HomeSessionKind kind = HomeSessionKind::none;
  QString token;
  std::optional<QString> accountId;
};

// Base, fingerprint, in-process handler, workspace id and its local-handling switch: a write
// made on another record belongs to a back end the home has left.
struct ConnectionRecord {
  QString base, fingerprint, handler, workspaceId;
  bool handlesLocally = false;
  bool operator==(const ConnectionRecord&) const = default;
};

// The connection controller (back-end choice, health, tick and lifecycle).
class HomeConnection {
 public:
  virtual ~HomeConnection() = default;
  virtual void pointAtDemo() = 0;
  virtual Task<> chooseBackEnd() = 0;
  virtual bool hasHandlerOrToken() const = 0;
  virtual Task<> silentConnectionCheck() = 0;
  virtual void requestNetworkSync() = 0;
  virtual ConnectionRecord record() const = 0;
  virtual void registerLifecycle() = 0;
  virtual void unregisterLifecycle() = 0;
  virtual void tick() = 0;
  virtual void closeApi() = 0;
  virtual void disposeLinked() = 0;
  virtual void stopDiscovery() = 0;
  virtual void disposeCloudServices() = 0;  // cloud timer, peer link, workspace watch, export ledger
  virtual void disposeMediaCache() = 0;
  // The text shown for a failure, and whether it means the back end is unreachable.
  virtual QString visibleError(const QString& text) const { return text; }
  virtual bool connectivityFailure(const QString&) const { return false; }
  // The linked library's routing status, cleared when a user step starts.
  virtual void clearRoutingStatus() {}
};

// A remembered NAS as the batch queue's connection scopes name it.
struct NasScopeValues {
  QString id, base;
  std::optional<QString> fingerprint;
};

class BatchQueuePort {
 public:
  virtual ~BatchQueuePort() = default;
  virtual Task<> restore() = 0;
  virtual void dispose() = 0;
  virtual void run() {}
  virtual bool running() const { return false; }
  // Queues one batch request under its display name; refusals fail with their text.
  virtual Task<> add(Json request, QString name) = 0;
  // Moves the saved requests of the old direct connection (and of the remembered NAS) into the
  // linked library; `targetName` names the old back end there.
  virtual Task<> migrateToLibrary(QString /*oldBase*/, std::optional<QString> /*oldFingerprint*/,
                                  QString /*targetName*/, std::optional<NasScopeValues> /*nas*/) {
    co_return;
  }
  // The queue itself, for the dashboard; none for a fake.
  virtual std::shared_ptr<BatchQueue> queue() const { return nullptr; }
};

struct ApprovalSaved {
  QString projectId, slideId, assetId;
  ConnectionRecord record;
  bool approved = false;
};
struct ApprovalFailed {
  bool photoChanged = false;  // the server's reply did not show the same photo with the approval
  ConnectionRecord record;
};

class PhotoApprovalWritesPort {
 public:
  virtual ~PhotoApprovalWritesPort() = default;
  virtual void dispose() = 0;
  // False when not every approval of the project was saved on the present connection.
  virtual Task<bool> flush(QString /*projectId*/) { co_return true; }
  // A write of the project is in flight.
  virtual bool pendingFor(const QString& /*projectId*/) const { return false; }
  // Grows with every change of the writes.
  virtual std::int64_t revision() const { return 0; }
  // Told after every change of the writes; an empty function stops telling.
  virtual void setChangeListener(std::function<void()> /*listener*/) {}
  // The shown approval of a slide: the pending intent's while a write is pending.
  virtual bool value(const QString& /*projectId*/, const Json& slide) const {
    const Json& approved = slide.is_object() && slide.contains("approved") ? slide["approved"] : Json();
    return approved.is_boolean() && approved.get<bool>();
  }
  // Flips the shown approval at once and saves it in the background.
  virtual void toggle(QString /*projectId*/, Json /*slide*/) {}
};

// The home's view of the Text & Arrows task service; the shell adapts OverlayTasks to it.
class OverlayTasksPort {
 public:
  virtual ~OverlayTasksPort() = default;
  virtual Task<> restore() = 0;
  virtual void dispose() = 0;
  virtual void resume() {}
  // A task of the current workspace is running.
  virtual bool anyActive() const { return false; }
  // New AI work stays paused with this reason unless one is set already.
  virtual void pauseNewWork(const QString&) {}
  // The project's task in the current workspace; none when it has none.
  virtual std::shared_ptr<const OverlayTask> taskFor(const QString& /*projectId*/) const { return nullptr; }
  // Told after the tasks change; an empty function stops telling.
  virtual void setChangeListener(std::function<void()> /*listener*/) {}
  // A saved image request of the project awaits confirmation.
  virtual bool pending(const QString& /*projectId*/) const { return false; }
  // The service itself, for the Text & Arrows screen; none for a fake.
  virtual OverlayTasks* service() const { return nullptr; }
};

class OverlayModelSettingPort {
 public:
  virtual ~OverlayModelSettingPort() = default;
  virtual Task<> load() = 0;
};

class OverlayPlacementSettingPort {
 public:
  virtual ~OverlayPlacementSettingPort() = default;
  virtual Task<> load() = 0;
  virtual Task<bool> setEnabled(bool enabled) = 0;
};

class GenerationSubmissionsPort {
 public:
  virtual ~GenerationSubmissionsPort() = default;
  virtual Task<> ensureRestored() = 0;
  virtual void dispose() = 0;
  virtual void pauseNewWork(const QString&) {}
  // Told after the saved generation requests change; an empty function stops telling.
  virtual void setChangeListener(std::function<void()> /*listener*/) {}
  // A saved image request of the project awaits confirmation.
  virtual bool pending(const QString& /*projectId*/) const { return false; }
  // The saved requests held in memory, by entry key.
  virtual Json entries() const { return Json::object(); }
  // The ledger itself, for the queue step; none for a fake.
  virtual GenerationSubmissions* ledger() { return nullptr; }
};

class ProductShareInboxPort {
 public:
  virtual ~ProductShareInboxPort() = default;
  virtual void start() = 0;
  virtual void dispose() = 0;
};

class ProductFirstLayoutSettingPort {
 public:
  virtual ~ProductFirstLayoutSettingPort() = default;
  virtual Task<> load(std::shared_ptr<PreferenceStore> preferences) = 0;
  virtual bool enabled() const = 0;
};

class TiktokEditorSettingPort {
 public:
  virtual ~TiktokEditorSettingPort() = default;
  virtual Task<> load(std::shared_ptr<PreferenceStore> preferences) = 0;
};

class LiveProgressPort {
 public:
  virtual ~LiveProgressPort() = default;
  virtual void ensure() = 0;
  virtual void openPending() = 0;
  virtual void detachWorkspace() = 0;
};

class ScreenAwakePort {
 public:
  virtual ~ScreenAwakePort() = default;
  virtual Task<> restore() = 0;
};

// The draft and presets steps of the creation setup.
class CreationDraftSteps {
 public:
  virtual ~CreationDraftSteps() = default;
  virtual void applyPresets(const QString& presetsJson) = 0;
  virtual void applyFreshAccountDefaults() = 0;
  // The saved setup, step by step; a failed step ends the restore quietly.
  virtual void restoreDraft(const QString& draftJson) = 0;
  virtual void disposeInputs() = 0;  // the three text inputs and the scroll position
  // Saves the current setup (a change of the layout setting on the workflow page).
  virtual void saveDraft() {}
};

// Who makes the services the home owns; each maker is called at most once per home.
struct HomeNeighbours {
  std::shared_ptr<HomeConnection> connection;
  std::function<std::shared_ptr<BatchQueuePort>(std::optional<QString> accountId)> makeBatchQueue;
  std::function<std::shared_ptr<PhotoApprovalWritesPort>(std::function<void(ApprovalFailed)> failed,
                                                     std::function<void(ApprovalSaved)> saved)>
      makeApprovalWrites;
  std::function<std::shared_ptr<OverlayTasksPort>()> makeOverlayTasks;
  std::function<std::shared_ptr<GenerationSubmissionsPort>()> makeGenerationSubmissions;
  std::shared_ptr<ProductShareInboxPort> shareInbox;
  std::shared_ptr<OverlayModelSettingPort> modelSetting;
  std::shared_ptr<OverlayPlacementSettingPort> placementSetting;
  std::shared_ptr<ProductFirstLayoutSettingPort> layoutSetting;
  std::shared_ptr<TiktokEditorSettingPort> tiktokSetting;
  std::shared_ptr<LiveProgressPort> liveProgress;
  std::shared_ptr<ScreenAwakePort> screenAwake;
  std::shared_ptr<CreationDraftSteps> draft;
  std::function<void(bool)> setWorkBudgetForeground;
  std::function<void(const QString& message, bool warning)> toast;
  // A toast with a detail line and a duration in milliseconds; none shows the application's notice toast.
  std::function<void(const QString& message, const QString& detail, int durationMs)> notice;
  std::function<void(const QString& line)> log;  // the diagnostics log
};

// The names of the neighbours a home cannot start without that `n` leaves out, comma-separated;
// empty when none is missing. The toasts, the log and the batch queue are optional.
QString missingHomeNeighbours(const HomeNeighbours& n);

}  // namespace korvel
