/*
 * Records what a home does to its neighbours, so a test can check the calls and their order in one
 * list. The fakes share a HomeCallLog by reference: plain calls append a name at once, while
 * awaited ones mostly go through its step(), which can wait or throw under that name.
 * FakeHomeNeighbours owns the log and hands the fakes out, some made up front and others when a
 * factory is called. What a home reads back comes from public fields the test sets, and change
 * listeners are stored for the test to fire. A hold has to be placed before the call it should
 * stop.
 */
#pragma once
// Every neighbour of the home as a fake writing to one shared call log. A step can be held
// (the test releases it later) or made to fail.

#include "base/completer.h"
#include "base/state_exception.h"
#include "shell/home_seams.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace korvel::testing {

// Holds and failures are keyed by the exact logged text, arguments included, so a hold on
// "placementSetting.setEnabled true" leaves the false call alone.
struct HomeCallLog {
  std::vector<std::string> calls;
  std::map<std::string, Completer<void>> held;
  std::set<std::string> failing;

  void add(const std::string& call) { calls.push_back(call); }
  // Logs the call, waits while the test holds it, then fails if asked to.
  Task<> step(std::string call) {
    // Logged before the wait, so a test can see that a held step was reached.
    add(call);
    if (auto it = held.find(call); it != held.end()) {
      // Copied out of the map, so the wait does not depend on the map entry while the test changes
      // holds during the suspension.
      auto gate = it->second;
      // The failure is looked up after this wait, so a test can still decide the outcome while the
      // step is held.
      co_await gate.wait();
    }
    // A service of Korvel's own fails with a sentence, which the home shows.
    if (failing.count(call)) throw StateException(call + " failed");
  }
  // An existing entry is kept, and release() leaves its completed gate in the map, so a second
  // hold on the same name does not install a new gate.
  void hold(const std::string& call) { held.emplace(call, Completer<void>()); }
  // Throws std::out_of_range for a name that was not held, which exposes a misspelt step name.
  void release(const std::string& call) { held.at(call).complete(); }
  // The calls from the first one with `prefix`, only those with it.
  std::vector<std::string> only(const std::string& prefix) const {
    std::vector<std::string> out;
    // Searching backwards from position 0 is a starts-with test: the prefix "draft." keeps
    // "draft.restore" but not "log draft.". An empty prefix keeps the whole log.
    for (const auto& c : calls)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
};

struct FakeConnection final : HomeConnection {
  explicit FakeConnection(HomeCallLog& log) : log(log) {}
  // A reference, so the log has to outlive the fake, even when a home still holds the fake through
  // a shared pointer.
  HomeCallLog& log;
  // Handed out by value from record(), so a change made here shows in the next call and not in
  // records already taken.
  ConnectionRecord current{"http://127.0.0.1:8787", "", "", "", false};
  bool handlerOrToken = true;
  void pointAtDemo() override { log.add("connection.pointAtDemo"); }
  Task<> chooseBackEnd() override { return log.step("connection.chooseBackEnd"); }
  bool hasHandlerOrToken() const override { return handlerOrToken; }
  Task<> silentConnectionCheck() override { return log.step("connection.silentCheck"); }
  void requestNetworkSync() override { log.add("connection.requestNetworkSync"); }
  ConnectionRecord record() const override { return current; }
  void registerLifecycle() override { log.add("lifecycle.register"); }
  void unregisterLifecycle() override { log.add("lifecycle.unregister"); }
  void tick() override { log.add("connection.tick"); }
  void closeApi() override { log.add("api.close"); }
  void disposeLinked() override { log.add("linked.dispose"); }
  void stopDiscovery() override { log.add("discovery.stop"); }
  void disposeCloudServices() override { log.add("cloud.dispose"); }
  void disposeMediaCache() override { log.add("mediaCache.dispose"); }
};

struct FakeBatchQueue final : BatchQueuePort {
  explicit FakeBatchQueue(HomeCallLog& log) : log(log) {}
  HomeCallLog& log;
  Task<> restore() override { return log.step("batchQueue.restore"); }
  void dispose() override { log.add("batchQueue.dispose"); }
  bool busy = false;
  void run() override { log.add("batchQueue.run"); }
  bool running() const override { return busy; }
  // Queued requests are kept here and not in the shared log, so a test finds them in this list
  // with their arguments.
  std::vector<std::pair<Json, QString>> added;
  Task<> add(Json request, QString name) override {
    added.emplace_back(std::move(request), std::move(name));
    co_return;
  }
  // "<old base> <old pin or null> <target> <nas id base pin, or none>", as last asked.
  QString migrated;
  Task<> migrateToLibrary(QString oldBase, std::optional<QString> oldPin, QString target,
                          std::optional<NasScopeValues> nas) override {
    migrated = oldBase + " " + oldPin.value_or("null") + " " + target + " " +
               (nas ? nas->id + " " + nas->base + " " + nas->fingerprint.value_or("null") : QStringLiteral("none"));
    return log.step("batchQueue.migrate");
  }
};
struct FakeApprovalWrites final : PhotoApprovalWritesPort {
  explicit FakeApprovalWrites(HomeCallLog& log) : log(log) {}
  HomeCallLog& log;
  // Filled in by makeApprovalWrites with the home's own callbacks, so a test can also call them
  // directly to report a result.
  std::function<void(ApprovalFailed)> failed;
  std::function<void(ApprovalSaved)> saved;
  void dispose() override { log.add("approvalWrites.dispose"); }
  bool allSaved = true;
  Task<bool> flush(QString) override {
    // A failure asked for under this name throws here, before a warning or a result. For a flush
    // that ends normally with unsaved work, set allSaved to false instead.
    co_await log.step("approvalWrites.flush");
    // The callback runs before the flush returns, so the home hears the warning first and gets
    // false afterwards. While allSaved is true, warnWith has no effect.
    if (!allSaved && warnWith && failed) failed(ApprovalFailed{false, *warnWith});
    co_return allSaved;
  }
  // A failed write reports its warning on this connection during the flush.
  std::optional<ConnectionRecord> warnWith;
  // Changing this set neither raises rev nor calls the listener; a test does both itself when the
  // home should notice.
  std::set<QString> pending;
  std::int64_t rev = 0;
  bool pendingFor(const QString& projectId) const override { return pending.count(projectId) > 0; }
  std::int64_t revision() const override { return rev; }
  std::function<void()> listener;
  void setChangeListener(std::function<void()> l) override { listener = std::move(l); }
};
struct FakeOverlayTasks final : OverlayTasksPort {
  explicit FakeOverlayTasks(HomeCallLog& log) : log(log) {}
  HomeCallLog& log;
  Task<> restore() override { return log.step("overlayTasks.restore"); }
  void dispose() override { log.add("overlayTasks.dispose"); }
  bool active = false;
  void resume() override { log.add("overlayTasks.resume"); }
  bool anyActive() const override { return active; }
  // The reason becomes part of the logged name: pausing with "busy" logs "overlayTasks.pause
  // busy".
  void pauseNewWork(const QString& reason) override { log.add("overlayTasks.pause " + reason.toStdString()); }
  std::shared_ptr<const OverlayTask> task;  // the open project's
  // The id is ignored, so whichever project is asked for gets the same task, or null while the
  // test has set none.
  std::shared_ptr<const OverlayTask> taskFor(const QString&) const override { return task; }
  std::function<void()> listener;
  void setChangeListener(std::function<void()> l) override { listener = std::move(l); }
};
struct FakeGenerationSubmissions final : GenerationSubmissionsPort {
  explicit FakeGenerationSubmissions(HomeCallLog& log) : log(log) {}
  HomeCallLog& log;
  Task<> ensureRestored() override { return log.step("generations.ensureRestored"); }
  void dispose() override { log.add("generations.dispose"); }
  void pauseNewWork(const QString& reason) override { log.add("generations.pause " + reason.toStdString()); }
  std::function<void()> listener;
  void setChangeListener(std::function<void()> l) override { listener = std::move(l); }
};
struct FakeShareInbox final : ProductShareInboxPort {
  explicit FakeShareInbox(HomeCallLog& log) : log(log) {}
  HomeCallLog& log;
  void start() override { log.add("inbox.start"); }
  void dispose() override { log.add("inbox.dispose"); }
};
struct FakeModelSetting final : OverlayModelSettingPort {
  explicit FakeModelSetting(HomeCallLog& log) : log(log) {}
  HomeCallLog& log;
  Task<> load() override { return log.step("modelSetting.load"); }
};
struct FakePlacementSetting final : OverlayPlacementSettingPort {
  explicit FakePlacementSetting(HomeCallLog& log) : log(log) {}
  HomeCallLog& log;
  // Makes setEnabled finish with false after the call is logged. Listing the call in the log's
  // failing set makes it throw instead.
  bool refuse = false;
  Task<> load() override { return log.step("placementSetting.load"); }
  Task<bool> setEnabled(bool enabled) override { return set(enabled); }
  Task<bool> set(bool enabled) {
    co_await log.step(enabled ? "placementSetting.setEnabled true" : "placementSetting.setEnabled false");
    co_return !refuse;
  }
};
struct FakeLayoutSetting final : ProductFirstLayoutSettingPort {
  explicit FakeLayoutSetting(HomeCallLog& log) : log(log) {}
  HomeCallLog& log;
  // load() leaves this untouched, so the test sets the value the home will find.
  bool on = false;
  Task<> load(std::shared_ptr<PreferenceStore>) override { return log.step("layoutSetting.load"); }
  bool enabled() const override { return on; }
};
struct FakeTiktokSetting final : TiktokEditorSettingPort {
  explicit FakeTiktokSetting(HomeCallLog& log) : log(log) {}
  HomeCallLog& log;
  Task<> load(std::shared_ptr<PreferenceStore>) override { return log.step("tiktokSetting.load"); }
};
struct FakeLiveProgress final : LiveProgressPort {
  explicit FakeLiveProgress(HomeCallLog& log) : log(log) {}
  HomeCallLog& log;
  void ensure() override { log.add("liveProgress.ensure"); }
  void openPending() override { log.add("liveProgress.openPending"); }
  void detachWorkspace() override { log.add("liveProgress.detachWorkspace"); }
};
struct FakeScreenAwake final : ScreenAwakePort {
  explicit FakeScreenAwake(HomeCallLog& log) : log(log) {}
  HomeCallLog& log;
  Task<> restore() override { return log.step("screenAwake.restore"); }
};
struct FakeDraftSteps final : CreationDraftSteps {
  explicit FakeDraftSteps(HomeCallLog& log) : log(log) {}
  HomeCallLog& log;
  void applyPresets(const QString&) override { log.add("draft.applyPresets"); }
  void applyFreshAccountDefaults() override { log.add("draft.freshDefaults"); }
  void restoreDraft(const QString&) override { log.add("draft.restore"); }
  void disposeInputs() override { log.add("draft.disposeInputs"); }
};

// One set of fakes over one log; `neighbours()` hands them to a home.
struct FakeHomeNeighbours {
  // Declared first because the initialisers below bind references to it; it is therefore also
  // destroyed after them.
  HomeCallLog log;
  std::shared_ptr<FakeConnection> connection = std::make_shared<FakeConnection>(log);
  std::shared_ptr<FakePlacementSetting> placement = std::make_shared<FakePlacementSetting>(log);
  std::shared_ptr<FakeLayoutSetting> layout = std::make_shared<FakeLayoutSetting>(log);
  // This and the next three stay null until the home calls the matching factory, and a further
  // call replaces them, so read them after the creation of interest.
  std::shared_ptr<FakeApprovalWrites> approvals;
  std::shared_ptr<FakeBatchQueue> batchQueue;
  std::shared_ptr<FakeOverlayTasks> overlayTasks;
  std::shared_ptr<FakeGenerationSubmissions> generations;
  std::vector<std::string> toasts;

  // The closures capture this object, so it must stay in place and outlive their use. A second
  // call shares connection, placement and layout with the first but makes new fakes for the other
  // ready-made ports.
  HomeNeighbours neighbours() {
    HomeNeighbours n;
    n.connection = connection;
    // Creation is logged before the fake exists, so it precedes whatever the fake logs itself. The
    // argument is dropped.
    n.makeBatchQueue = [this](std::optional<QString>) {
      log.add("batchQueue.create");
      batchQueue = std::make_shared<FakeBatchQueue>(log);
      return batchQueue;
    };
    n.makeApprovalWrites = [this](std::function<void(ApprovalFailed)> failed, std::function<void(ApprovalSaved)> saved) {
      log.add("approvalWrites.create");
      approvals = std::make_shared<FakeApprovalWrites>(log);
      approvals->failed = std::move(failed);
      approvals->saved = std::move(saved);
      return approvals;
    };
    n.makeOverlayTasks = [this] {
      log.add("overlayTasks.create");
      overlayTasks = std::make_shared<FakeOverlayTasks>(log);
      return overlayTasks;
    };
    n.makeGenerationSubmissions = [this] {
      log.add("generations.create");
      generations = std::make_shared<FakeGenerationSubmissions>(log);
      return generations;
    };
    n.shareInbox = std::make_shared<FakeShareInbox>(log);
    n.modelSetting = std::make_shared<FakeModelSetting>(log);
    n.placementSetting = placement;
    n.layoutSetting = layout;
    n.tiktokSetting = std::make_shared<FakeTiktokSetting>(log);
    n.liveProgress = std::make_shared<FakeLiveProgress>(log);
    n.screenAwake = std::make_shared<FakeScreenAwake>(log);
    n.draft = std::make_shared<FakeDraftSteps>(log);
    n.setWorkBudgetForeground = [this](bool on) { log.add(on ? "workBudget.foreground true" : "workBudget.foreground false"); };
    // Toasts and notices share one list in order of arrival. Their other arguments are dropped and
    // the call log is not touched.
    n.toast = [this](const QString& message, bool) { toasts.push_back(message.toStdString()); };
    n.notice = [this](const QString& message, const QString&, int) { toasts.push_back(message.toStdString()); };
    // The "log " prefix keeps these lines out of only() searches for a neighbour's name.
    n.log = [this](const QString& line) { log.add("log " + line.toStdString()); };
    return n;
  }
};

}  // namespace korvel::testing
