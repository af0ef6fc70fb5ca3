/*
 * Fits the app's services, among them overlay settings and tasks, live progress, photo approvals,
 * generation submissions and the batch queue, to the ports the home calls. The adapters forward
 * calls to a service they share, or refer to in the case of live progress, and convert strings and
 * records on the way. Those that pass on changes keep a Qt connection to the service, which has to
 * be cut by hand because the service can outlive the adapter. Connection records are built here in
 * one form from an approval's connection and from the api, so that the two can be compared. The
 * factory functions hide the adapter classes from callers.
 */
#include "shell/home_adapters.h"

#include "batches/batch_queue.h"
#include "creation/generation_submissions.h"

#include "creation/product_first_layout_setting.h"

#include "api/korvel_api.h"
#include "base/state_exception.h"
#include "base/text_units.h"
#include "linking/screen_awake.h"
#include "overlay_tasks/overlay_settings.h"
#include "overlay_tasks/overlay_tasks.h"
#include "photos/photo_approval_writes.h"
#include "views/live_progress.h"

#include <QDebug>

namespace korvel {

namespace {

// Absent and empty both become an empty string, so a record cannot tell them apart and the two
// compare equal.
QString text(const std::optional<std::string>& value) { return value ? QString::fromStdString(*value) : QString(); }
// The in-process handler by identity: equal records point at the very same store. Written as the
// connection controller writes its own record's handler, so a write's record compares equal to it.
QString handlerText(const void* handler) {
  // The address is written as a decimal number, so address 0x10 gives "16" and no handler gives an
  // empty string. It means something only within this process and while the store exists; it must
  // not be saved.
  return handler ? QString::number(reinterpret_cast<quintptr>(handler)) : QString();
}

// Lets a caller start work and drop the returned task: a standard exception ends here as a
// warning, which is then its only trace. Other exception types are not caught. `what` is a bare
// pointer read after the wait, so it must outlive the task; the callers here pass string literals.
Task<> runQuietly(Task<> task, const char* what) {
  try {
    co_await std::move(task);
  } catch (const std::exception& error) {
    qWarning().noquote() << what << error.what();
  }
}

class ModelSettingAdapter final : public OverlayModelSettingPort {
 public:
  explicit ModelSettingAdapter(std::shared_ptr<OverlayModelSetting> setting) : setting_(std::move(setting)) {}
  Task<> load() override {
    // Nothing is awaited, so the port's task is complete as soon as this call returns.
    setting_->load();
    co_return;
  }

 private:
  std::shared_ptr<OverlayModelSetting> setting_;
};

class PlacementSettingAdapter final : public OverlayPlacementSettingPort {
 public:
  explicit PlacementSettingAdapter(std::shared_ptr<OverlayPlacementSetting> setting) : setting_(std::move(setting)) {}
  Task<> load() override {
    setting_->load();
    co_return;
  }
  // The setting only turns on; a refused write is a false, not a failure.
  Task<bool> setEnabled(bool enabled) override {
    // The copy lives in the coroutine's frame and keeps the setting alive through the wait, even
    // if the adapter is destroyed meanwhile.
    auto setting = setting_;
    // A request to turn off changes nothing and only reports whether the setting is off already:
    // true when it is off, false when it is on.
    if (!enabled) co_return !setting->enabled();
    try {
      co_await setting->setEnabled();
    } catch (const StateException&) {
      // Only a `StateException` counts as a refused write; any other exception goes on to the
      // caller.
      co_return false;
    }
    // Read back from the setting instead of assuming the write took effect, so the answer matches
    // what the setting now holds.
    co_return setting->enabled();
  }

 private:
  std::shared_ptr<OverlayPlacementSetting> setting_;
};

class ScreenAwakeAdapter final : public ScreenAwakePort {
 public:
  explicit ScreenAwakeAdapter(std::shared_ptr<ScreenAwake> awake) : awake_(std::move(awake)) {}
  Task<> restore() override {
    // Held by the frame for the same reason as in `setEnabled`: the wait may outlast the adapter.
    auto awake = awake_;
    co_await awake->restore();
  }

 private:
  std::shared_ptr<ScreenAwake> awake_;
};

// `detachWorkspace` takes the api by reference, so this coroutine owns a share of it until the
// detaching is done. The progress is not owned and must outlive the task.
Task<> detach(LiveSlideshowProgress* progress, std::shared_ptr<KorvelApi> api) {
  co_await progress->detachWorkspace(*api);
}

class LiveProgressAdapter final : public LiveProgressPort {
 public:
  LiveProgressAdapter(LiveSlideshowProgress& progress, std::function<std::shared_ptr<KorvelApi>()> api)
      : progress_(progress), api_(std::move(api)) {}
  void ensure() override {}  // the process's progress exists from its first use
  void openPending() override { runQuietly(progress_.openPending(), "Korvel could not open pending progress:"); }
  void detachWorkspace() override {
    // The api is asked for at the moment of detaching, not when the adapter is made, so the
    // workspace detached is the one current at this call. With no getter or no api there is
    // nothing to do.
    auto api = api_ ? api_() : nullptr;
    if (!api) return;
    runQuietly(detach(&progress_, std::move(api)), "Korvel could not detach the live progress:");
  }

 private:
  LiveSlideshowProgress& progress_;
  std::function<std::shared_ptr<KorvelApi>()> api_;
};

// The connection goes through `connectionRecordOf`, so the receiver can compare it with a record
// made from its own api.
ApprovalSaved savedOf(const SavedPhotoApproval& approval) {
  return {QString::fromStdString(approval.projectId), QString::fromStdString(approval.slideId),
          QString::fromStdString(approval.asset), connectionRecordOf(approval.connection), approval.approved};
}

}  // namespace

// Must stay in step with the overload below, field by field: a difference in order or in the
// treatment of absent values would make records of the same connection compare unequal. The last
// field is the negation of `remoteWorkspace`.
ConnectionRecord connectionRecordOf(const ApprovalConnection& c) {
  return {QString::fromStdString(c.base), text(c.fingerprint), handlerText(c.handler), text(c.workspace),
          !c.remoteWorkspace};
}

// The local store serves only as an identity here; the record does not keep it alive. An api with
// no fingerprint, store or workspace and with `remoteWorkspace` false gives its base, three empty
// strings and true.
ConnectionRecord connectionRecordOf(const KorvelApi& api) {
  return {QString::fromStdString(api.base), text(api.fingerprint), handlerText(api.localStore.get()),
          text(api.workspace), !api.remoteWorkspace};
}

std::shared_ptr<OverlayModelSettingPort> overlayModelSettingPort(std::shared_ptr<OverlayModelSetting> setting) {
  return std::make_shared<ModelSettingAdapter>(std::move(setting));
}
std::shared_ptr<OverlayPlacementSettingPort> overlayPlacementSettingPort(
    std::shared_ptr<OverlayPlacementSetting> setting) {
  return std::make_shared<PlacementSettingAdapter>(std::move(setting));
}
std::shared_ptr<ScreenAwakePort> screenAwakePort(std::shared_ptr<ScreenAwake> awake) {
  return std::make_shared<ScreenAwakeAdapter>(std::move(awake));
}
// The port keeps a reference to `progress`, which must therefore outlive it. The getter is stored
// and called again at each detach.
std::shared_ptr<LiveProgressPort> liveProgressPort(LiveSlideshowProgress& progress,
                                                   std::function<std::shared_ptr<KorvelApi>()> api) {
  return std::make_shared<LiveProgressAdapter>(progress, std::move(api));
}

PhotoApprovalWritesAdapter::PhotoApprovalWritesAdapter(std::shared_ptr<KorvelApi> api,
                                                       std::function<void(ApprovalFailed)> failed,
                                                       std::function<void(ApprovalSaved)> saved) {
  // The callbacks are moved into the lambdas rather than reached through `this`. The writes can
  // outlive the adapter, for instance during a `flush`, and a report arriving then does not touch
  // the adapter.
  writes_ = PhotoApprovalWrites::create(
      std::move(api),
      [failed = std::move(failed)](const SavedPhotoApproval& approval, std::exception_ptr error) {
        if (!failed) return;
        ApprovalFailed failure;
        failure.record = connectionRecordOf(approval.connection);
        try {
          // Rethrowing is the standard way to look inside an exception pointer. Whatever is thrown
          // is caught just below, so the failure is reported in every case and only `photoChanged`
          // depends on the type.
          if (error) std::rethrow_exception(error);
        } catch (const StateException& e) {
          // The changed photo is recognised by its message alone, so the writes must throw exactly
          // `kPhotoChanged` for it. Any other message or exception type does not mark the photo as
          // changed.
          failure.photoChanged = e.message() == PhotoApprovalWrites::kPhotoChanged;
        } catch (...) {
        }
        failed(failure);
      },
      [saved = std::move(saved)](const SavedPhotoApproval& approval) {
        if (saved) saved(savedOf(approval));
      });
}

void PhotoApprovalWritesAdapter::dispose() { writes_->dispose(); }
bool PhotoApprovalWritesAdapter::pendingFor(const QString& projectId) const {
  return writes_->pendingFor(projectId.toStdString());
}
std::int64_t PhotoApprovalWritesAdapter::revision() const { return writes_->revision(); }
// Holds one listener at a time: the former is cut before the new one is connected, and an empty
// function only removes it. The connection has no receiver object whose destruction would end it,
// so the handle must be kept.
void PhotoApprovalWritesAdapter::setChangeListener(std::function<void()> listener) {
  QObject::disconnect(listening_);
  listening_ = {};
  if (listener) listening_ = QObject::connect(writes_.get(), &PhotoApprovalWrites::changed, std::move(listener));
}

bool PhotoApprovalWritesAdapter::value(const QString& projectId, const Json& slide) const {
  return writes_->value(projectId.toStdString(), slide);
}

Task<bool> PhotoApprovalWritesAdapter::flush(QString projectId) {
  // Shares ownership for the length of the wait, so a flush under way can finish after the adapter
  // is gone.
  auto writes = writes_;
  const bool saved = co_await writes->flush(projectId.toStdString());
  co_return saved;
}

void PhotoApprovalWritesAdapter::toggle(QString projectId, Json slide) {
  // Runs to its end on its own; its failure reaches the home through `failed`.
  writes_->toggle(projectId.toStdString(), std::move(slide));
}

namespace {
class LayoutSettingAdapter final : public ProductFirstLayoutSettingPort {
 public:
  explicit LayoutSettingAdapter(std::shared_ptr<ProductFirstLayoutSetting> setting) : setting_(std::move(setting)) {}
  // Returns the setting's own task, so its failure reaches whoever awaits it.
  Task<> load(std::shared_ptr<PreferenceStore> preferences) override { return setting_->load(std::move(preferences)); }
  bool enabled() const override { return setting_->value(); }

 private:
  std::shared_ptr<ProductFirstLayoutSetting> setting_;
};
}  // namespace

std::shared_ptr<ProductFirstLayoutSettingPort> productFirstLayoutPort(std::shared_ptr<ProductFirstLayoutSetting> setting) {
  return std::make_shared<LayoutSettingAdapter>(std::move(setting));
}

namespace {
// The setting of whichever account is active when the home loads it.
class TiktokSettingAdapter final : public TiktokEditorSettingPort {
 public:
  explicit TiktokSettingAdapter(std::function<std::shared_ptr<TiktokEditorSetting>()> current)
      : current_(std::move(current)) {}
  // The getter is asked at each load, so after an account switch the next load uses the new
  // account's setting. It must be set and must return a setting, as the result is used without a
  // check.
  Task<> load(std::shared_ptr<PreferenceStore> preferences) override { return current_()->load(std::move(preferences)); }

 private:
  std::function<std::shared_ptr<TiktokEditorSetting>()> current_;
};
}  // namespace

std::shared_ptr<TiktokEditorSettingPort> tiktokEditorSettingPort(
    std::function<std::shared_ptr<TiktokEditorSetting>()> current) {
  return std::make_shared<TiktokSettingAdapter>(std::move(current));
}

namespace {

class LedgerPort final : public GenerationSubmissionsPort {
 public:
  explicit LedgerPort(std::shared_ptr<GenerationSubmissions> ledger) : ledger_(std::move(ledger)) {}
  // The ledger is shared and may live on. Without this cut it would go on calling a listener whose
  // owner may have gone together with the port.
  ~LedgerPort() override { QObject::disconnect(listening_); }
  Task<> ensureRestored() override { return ledger_->ensureRestored(); }
  void dispose() override {
    // Cut before the ledger is disposed, so a change signalled during disposal no longer reaches
    // the listener.
    QObject::disconnect(listening_);
    ledger_->dispose();
  }
  void setChangeListener(std::function<void()> listener) override {
    // Disconnecting an empty or already cut connection does nothing in Qt, so the first call and a
    // call after `dispose` need no check.
    QObject::disconnect(listening_);
    if (listener) listening_ = QObject::connect(ledger_.get(), &GenerationSubmissions::changed, std::move(listener));
  }
  // Only the presence of an entry counts here; its content is dropped.
  bool pending(const QString& projectId) const override { return ledger_->pending(projectId).has_value(); }
  Json entries() const override { return ledger_->entries(); }
  GenerationSubmissions* ledger() override { return ledger_.get(); }

 private:
  std::shared_ptr<GenerationSubmissions> ledger_;
  QMetaObject::Connection listening_;
};

class TasksPort final : public OverlayTasksPort {
 public:
  explicit TasksPort(std::shared_ptr<OverlayTasks> tasks) : tasks_(std::move(tasks)) {}
  ~TasksPort() override { QObject::disconnect(listening_); }
  Task<> restore() override { return tasks_->restore(); }
  void dispose() override {
    // The same order as in the ledger's port: the listener goes first, so it hears nothing of the
    // tasks' disposal.
    QObject::disconnect(listening_);
    tasks_->dispose();
  }
  void resume() override { tasks_->resume(); }
  // Stops at the first active task; an empty list gives false.
  bool anyActive() const override {
    for (const auto& task : tasks_->tasks())
      if (task->active()) return true;
    return false;
  }
  void pauseNewWork(const QString& reason) override { tasks_->setPauseReason(reason.toStdString()); }
  std::shared_ptr<const OverlayTask> taskFor(const QString& projectId) const override {
    return tasks_->taskFor(projectId.toStdString());
  }
  // Replaces the former listener, so a change is never reported twice through this port; an empty
  // function leaves none.
  void setChangeListener(std::function<void()> listener) override {
    QObject::disconnect(listening_);
    listening_ = {};
    if (listener) listening_ = QObject::connect(tasks_.get(), &OverlayTasks::notified, std::move(listener));
  }
  OverlayTasks* service() const override { return tasks_.get(); }

 private:
  std::shared_ptr<OverlayTasks> tasks_;
  QMetaObject::Connection listening_;
};

}  // namespace

std::shared_ptr<OverlayTasksPort> overlayTasksPort(std::shared_ptr<OverlayTasks> tasks) {
  return std::make_shared<TasksPort>(std::move(tasks));
}

std::shared_ptr<GenerationSubmissionsPort> generationSubmissionsPort(std::shared_ptr<GenerationSubmissions> ledger) {
  return std::make_shared<LedgerPort>(std::move(ledger));
}

namespace {

// Unlike `text` above, this keeps absent and empty apart: no value stays no value, and an empty
// string stays an empty string.
std::optional<std::string> utf8Of(const std::optional<QString>& value) {
  return value ? std::optional<std::string>(utf8(*value)) : std::nullopt;
}

class BatchQueueAdapter final : public BatchQueuePort {
 public:
  explicit BatchQueueAdapter(std::shared_ptr<BatchQueue> queue) : queue_(std::move(queue)) {}
  Task<> restore() override { return queue_->restore(); }
  void dispose() override { queue_->dispose(); }
  // Returns without waiting for the queue to be sent; a failure is logged, not reported to the
  // caller. `running` tells whether the queue is still at work.
  void run() override { runQuietly(queue_->run(), "Korvel could not send the batch queue:"); }
  bool running() const override { return queue_->running(); }
  Task<> add(Json request, QString name) override { return queue_->add(std::move(request), utf8(name)); }
  Task<> migrateToLibrary(QString oldBase, std::optional<QString> oldFingerprint, QString targetName,
                          std::optional<NasScopeValues> nas) override {
    // Stays empty when no NAS is given, which the queue can tell from a NAS whose fingerprint
    // alone is absent.
    std::optional<BatchNasRecord> record;
    if (nas) record = BatchNasRecord{utf8(nas->id), utf8(nas->base), utf8Of(nas->fingerprint)};
    return queue_->migrateToLibrary(utf8(oldBase), utf8Of(oldFingerprint), utf8(targetName), std::move(record));
  }
  std::shared_ptr<BatchQueue> queue() const override { return queue_; }

 private:
  std::shared_ptr<BatchQueue> queue_;
};

class DashboardQueueAdapter final : public DashboardBatchQueue {
 public:
  explicit DashboardQueueAdapter(std::shared_ptr<BatchQueue> queue) : queue_(std::move(queue)) {
    // The lambda holds a bare `this`, while the shared queue may outlive the adapter, so the
    // destructor has to cut this connection or a later change would call into a destroyed object.
    listening_ = QObject::connect(queue_.get(), &BatchQueue::changed, [this] { notify(); });
  }
  ~DashboardQueueAdapter() override { QObject::disconnect(listening_); }
  Task<> acknowledge(std::set<std::string> ids) override { return queue_->acknowledge(std::move(ids)); }
  std::shared_ptr<BatchQueue> queue() const override { return queue_; }

 private:
  std::shared_ptr<BatchQueue> queue_;
  QMetaObject::Connection listening_;
};

}  // namespace

std::shared_ptr<BatchQueuePort> batchQueuePort(std::shared_ptr<BatchQueue> queue) {
  return std::make_shared<BatchQueueAdapter>(std::move(queue));
}

// The port is used only during the call; the adapter then shares the queue itself and can outlive
// the port. Each call makes a separate adapter with its own connection. A null port or one without
// a queue gives null, which the caller must expect.
std::shared_ptr<DashboardBatchQueue> dashboardBatchQueue(const BatchQueuePort* port) {
  auto queue = port ? port->queue() : nullptr;
  if (!queue) return nullptr;
  return std::make_shared<DashboardQueueAdapter>(std::move(queue));
}

}  // namespace korvel
