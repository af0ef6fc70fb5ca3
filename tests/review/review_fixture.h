/*
 * Runs review and export actions against in-memory fakes and logs what happens in public fields
 * that a test reads afterwards. The host gives its back end to the client as localStore, and
 * open() hands both sides equal copies of one record. From then on draft saves and task completion
 * change the back end's copy, while replaceProject changes the host's. Actions share one busy
 * flag, and pages pushed on the host's navigator can be answered by a hook before push returns.
 * Several replies come from coroutines that hold their fake by raw pointer, so the fake must
 * outlive those tasks.
 */
#pragma once
// A home for the review's actions: an in-memory host over a real client whose in-process back end
// keeps one project, a navigator whose routes end their transitions at once, and in-memory platform
// pieces (folder chooser, share sheet, ledger, leases).

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/completer.h"
#include "base/json_values.h"
#include "export/choose_export.h"
#include "export/export_dialog.h"
#include "export/export_navigation.h"
#include "export/folder_chooser.h"
#include "export/share_sheet.h"
#include "library/export_history.h"
#include "overlay/model/photo_callout.h"
#include "review/project_export.h"
#include "review/review_actions_host.h"
#include "support/async.h"
#include "views/live_progress.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace korvel::testing {

// Encodes a single-colour image in memory. The default 54 by 96 pixels is a small 9:16 portrait.
inline QByteArray photoBytes(QColor colour, const char* format = "PNG", QSize size = QSize(54, 96)) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

// The layer goes through PhotoCallout's own toJson, so its shape follows that class instead of a
// hand-written copy.
inline Json calloutLayer(const char* text) {
  PhotoCalloutOptions options;
  options.x = 0.5;
  options.y = 0.4;
  return PhotoCallout(text, options).toJson();
}

// The asset path and title follow from the id: "s1" gives "assets/s1.png" and "Photo s1". There is
// no "overlay_draft" key until a draft save adds one.
inline Json photoSlide(const std::string& id, bool approved = true, const char* status = "complete") {
  return Json{{"id", id}, {"asset", "assets/" + id + ".png"}, {"title", "Photo " + id}, {"status", status},
              {"approved", approved}};
}

// A project of `n` finished photos s1..sn.
inline Json projectOf(int n, const std::string& id = "p1") {
  // Starting from an array keeps "slides" a list when n is 0; a default Json would be null.
  Json slides = Json::array();
  for (int i = 1; i <= n; ++i) slides.push_back(photoSlide("s" + std::to_string(i)));
  return Json{{"id", id}, {"title", "Bottle"}, {"slides", slides},
              {"caption", {{"title", "My bottle"}, {"description", "Cold all day #bottle"}}}};
}

// The in-process back end: GET /projects/<id>, GET /config, draft saves, task completion, and the
// photo bytes of every asset path.
class FakeBackend final : public LocalImageStore {
 public:
  // Accepts every path, so one that answer() does not know ends in its "Unexpected" exception.
  bool handles(const std::string&) const override { return true; }
  // A plain function, not a coroutine: the log entry and the hook happen at the call itself,
  // whenever the returned task is awaited.
  Task<Json> request(std::string method, std::string path, Body body, std::optional<KorvelQuery>) override {
    calls.push_back(method + " " + path);
    // The hook runs after the call is logged and before the answer is built, so a change it makes
    // to the project or the failure flags shows in this reply.
    if (beforeRequest) beforeRequest(method + " " + path);
    // A body of another kind than Json is recorded as null.
    const Json json = std::holds_alternative<Json>(body) ? std::get<Json>(body) : Json();
    bodies[method + " " + path] = json;
    return answer(this, method, path, json);
  }
  Task<QByteArray> bytes(std::string path) override {
    calls.push_back("BYTES " + path);
    return answerBytes(this, path);
  }

  Json project;
  // Keyed by the bare id, such as "p2" for "/projects/p2". These records can only be read; the
  // POST routes match the main project alone.
  std::map<std::string, Json> otherProjects;
  std::vector<std::string> calls;
  std::map<std::string, Json> bodies;  // the last body of each call
  bool failReads = false;
  std::optional<Json> config = Json{{"callout_identity_version", 1}};  // none: "/config" fails
  std::optional<Json> completionReply;                               // none: the project record
  bool failCompletion = false;
  // Checked before assetBytes, so a path in both fails.
  std::set<std::string> failingAssets;
  std::map<std::string, QByteArray> assetBytes;
  // Runs before a bytes answer (a test regenerates a photo meanwhile).
  std::function<void(const std::string& path)> beforeBytes;
  std::function<void(const std::string& call)> beforeRequest;
  int draftRevision = 0;

  // Matches the whole logged text, for example "GET /config" or "BYTES assets/s1.png".
  int count(const std::string& call) const {
    int n = 0;
    for (const auto& c : calls) n += c == call ? 1 : 0;
    return n;
  }

 private:
  static Task<Json> answer(FakeBackend* self, std::string method, std::string path, Json body) {
    // Built afresh for each request, so it follows the project's current id.
    const std::string projectPath = "/projects/" + text(self->project, "id");
    if (method == "GET" && path == "/config") {
      if (!self->config) throw ApiException("Cannot reach the backend.");
      Json reply = *self->config;
      co_return reply;
    }
    if (method == "GET" && path.starts_with("/projects/")) {
      // Affects project reads only; "/config" has its own switch, and photo bytes use
      // failingAssets.
      if (self->failReads) throw ApiException("Cannot reach the backend.");
      if (path == projectPath) {
        // The caller gets a copy, so later saves do not alter a record already handed out.
        Json reply = self->project;
        co_return reply;
      }
      // "/projects/" is 10 characters long, so "/projects/p2" leaves "p2".
      auto other = self->otherProjects.find(path.substr(10));
      if (other != self->otherProjects.end()) {
        Json reply = other->second;
        co_return reply;
      }
      throw ApiException("Not found.");
    }
    if (method == "POST" && path == projectPath + "/overlays/drafts") {
      // A draft whose slide_id matches no slide changes nothing and raises no error.
      for (const Json& draft : arr(field(body, "drafts"))) {
        for (Json& slide : self->project["slides"]) {
          if (slide["id"] != draft["slide_id"]) continue;
          // Replaces the slide's whole draft without merging layers. The revision counter is
          // shared by all slides: saving s1 and s2 in one call gives 1 and 2, and saving s1 again
          // gives 3.
          slide["overlay_draft"] = {{"version", 1}, {"revision", ++self->draftRevision}, {"base_revision", 0},
                                    {"request_id", "r"}, {"source_asset", draft["source_asset"]},
                                    {"layers", draft["layers"]}};
        }
      }
      Json reply = self->project;
      co_return reply;
    }
    if (method == "POST" && path == projectPath + "/task-completion") {
      // Thrown before the record is touched, so a failed completion leaves the project as it was.
      if (self->failCompletion) throw ApiException("Cannot reach the backend.");
      self->project["task_completion"] = {{"work_ids", Json::array()}, {"completed_work_ids", Json::array({"initial"})}};
      // completionReply changes only what the caller sees; the stored project is marked complete
      // either way.
      Json reply = self->completionReply ? *self->completionReply : self->project;
      co_return reply;
    }
    throw ApiException("Unexpected " + method + " " + path + " (project " + projectPath + ")");
  }
  static Task<QByteArray> answerBytes(FakeBackend* self, std::string path) {
    // Runs before the lookups below, so the hook can replace or fail the very photo being read.
    if (self->beforeBytes) self->beforeBytes(path);
    if (self->failingAssets.count(path)) throw ApiException("The photo could not be read.");
    auto it = self->assetBytes.find(path);
    if (it != self->assetBytes.end()) {
      QByteArray bytes = it->second;
      co_return bytes;
    }
    // The red value depends only on the path's length and stays within 40 to 239. "assets/s1.png"
    // has 13 characters: 13 * 7 = 91, so red is 131. s1 and s2 therefore look alike, and photos
    // that must differ need entries in assetBytes.
    co_return photoBytes(QColor(40 + int(path.size() * 7 % 200), 120, 180));
  }
};

// Routes that end their closing transitions at once.
class QuickRoute final : public ExportRoute {
 public:
  explicit QuickRoute(ExportRouteRequest r) : request(std::move(r)) {}
  bool inNavigator() const override { return present; }
  void pop() override { leave(); }
  void remove() override { leave(); }
  // completed() and closed() wait on the same completer, so there is no gap between leaving and
  // the end of the transition.
  Task<> completed() override { return completion.wait(); }
  Task<> closed() override { return completion.wait(); }
  ExportRouteRequest request;
  bool present = true;
  Completer<void> completion;

 private:
  void leave() {
    // Makes a second pop or remove harmless: the completer is completed once.
    if (!present) return;
    // Cleared before completing, so whatever the completion resumes already sees inNavigator() as
    // false.
    present = false;
    completion.complete();
  }
};

class QuickNavigator final : public ExportNavigator {
 public:
  std::shared_ptr<ExportRoute> push(ExportRouteRequest request) override {
    // Thrown before anything is recorded, so a failed push leaves no route behind.
    if (failPush) throw ApiException("The page could not open.");
    auto route = std::make_shared<QuickRoute>(std::move(request));
    if (auto* progress = dynamic_cast<ExportProgress*>(route->request.model.get())) {
      // Logs changes made after the push, not the status the model arrived with. The model is the
      // connection's context, so the connection ends with it, but the navigator must outlive any
      // signal it still sends.
      QObject::connect(progress, &ExportProgress::statusChanged, progress,
                       [this, progress] { statuses.push_back(progress->status().toStdString()); });
    }
    routes.push_back(route);
    // Called last, when the route is listed and its statuses are being logged, so the hook can use
    // shown(). The hook may close the route, in which case push returns one that has already left.
    if (onPush) onPush(*route);
    return route;
  }
  bool hasSettledCreationDock() const override { return false; }
  Task<> endOfFrame() override { return frame(); }

  // The last route still shown whose model is a T.
  template <typename T>
  T* shown() const {
    // Goes from newest to oldest, skipping routes that have left, since those stay in the list.
    // The result is null when nothing matches.
    for (auto it = routes.rbegin(); it != routes.rend(); ++it)
      if ((*it)->present)
        if (auto* model = dynamic_cast<T*>((*it)->request.model.get())) return model;
    return nullptr;
  }

  std::vector<std::shared_ptr<QuickRoute>> routes;
  std::vector<std::string> statuses;
  std::function<void(QuickRoute&)> onPush;
  bool failPush = false;

 private:
  static Task<> frame() { co_return; }
};

class FakeFolderChooser final : public FolderChooser {
 public:
  Task<std::optional<QString>> chooseFolder(QString acceptLabel) override {
    labels.push_back(acceptLabel.toStdString());
    return answer(folder);
  }
  // Without a value until a test sets one, so the default answer is that no folder was chosen.
  std::optional<QString> folder;
  std::vector<std::string> labels;

 private:
  static Task<std::optional<QString>> answer(std::optional<QString> value) { co_return value; }
};

class FakeShareSheet final : public ShareSheet {
 public:
  Task<ShareOutcome> share(QString title, std::vector<SharedFile> files) override {
    titles.push_back(title.toStdString());
    // Keeps the files of the last share only, while titles gathers one entry per call.
    shared = std::move(files);
    return answer(outcome);
  }
  ShareOutcome outcome = ShareOutcome::success;
  std::vector<std::string> titles;
  std::vector<SharedFile> shared;

 private:
  static Task<ShareOutcome> answer(ShareOutcome value) { co_return value; }
};

class FakeLedger final : public ExportLedgerPort {
 public:
  Task<> record(std::string destination, std::string, bool, Json, std::vector<std::string> slideIds) override {
    // Recorded before the failure is raised, so a failed attempt is listed too. Only the
    // destination and slide ids are kept.
    records.push_back({destination, slideIds});
    return finish(fail);
  }
  std::vector<std::pair<std::string, std::vector<std::string>>> records;
  bool fail = false;

 private:
  static Task<> finish(bool fail) {
    if (fail) throw ApiException("The ledger could not be reached.");
    co_return;
  }
};

class CountingLeases final : public BackgroundLeaseSource {
 public:
  class Held final : public Lease {
   public:
    explicit Held(CountingLeases* owner) : owner_(owner) {}
    Task<> release() override {
      // Counts each lease once however often it is released. A lease dropped without release() is
      // not counted, so released stays below acquired.
      if (!released_) ++owner_->released;
      released_ = true;
      return done();
    }

   private:
    static Task<> done() { co_return; }
    // Not owned: the lease source must outlive a release of its leases.
    CountingLeases* owner_;
    bool released_ = false;
  };
  Task<std::shared_ptr<Lease>> acquire() override {
    ++acquired;
    return give(std::make_shared<Held>(this));
  }
  int acquired = 0;
  int released = 0;

 private:
  static Task<std::shared_ptr<Lease>> give(std::shared_ptr<Lease> lease) { co_return lease; }
};

class FakeReviewActionsHost final : public ReviewActionsHost {
 public:
  FakeReviewActionsHost() : api_(KorvelApi::create()) {
    backend = std::make_shared<FakeBackend>();
    api_->localStore = backend;
  }

  const Json& project() const override { return project_; }
  // Changes the host's copy only; the back end keeps its own record.
  void replaceProject(Json record) override {
    ++replacements;
    project_ = std::move(record);
  }
  void recordProjectMilestones(const Json&) override { ++milestones; }
  void requestNetworkSync() override { ++syncs; }
  bool mounted() const override { return mounted_; }
  bool busy() const override { return busy_; }
  QString visibleError() const override { return error; }
  bool exporting() const override { return exporting_; }
  void setExporting(bool on) override { exporting_ = on; }
  ReviewEntryContext entryContext() const override { return context; }
  ReviewDashboardView dashboardView() const override { return dashboard; }
  Task<> action(QString label, std::function<Task<>()> body) override { return run(this, label, std::move(body), false, {}); }
  Task<> exportAction(QString label, std::function<Task<>()> body, std::function<bool()> goesOn) override {
    return run(this, label, std::move(body), true, std::move(goesOn));
  }
  void notice(const QString& message) override { notices.push_back(message.toStdString()); }
  std::shared_ptr<KorvelApi> api() const override { return api_; }
  QString draftWorkspace() const override { return workspace; }
  // Counts direct calls only. run() reads flushOk itself and does not come through here.
  Task<bool> flushApprovals(std::string) override {
    ++flushes;
    return answer(flushOk);
  }
  OverlayTasks* overlayTasks() const override { return nullptr; }
  bool overlayTaskActive(const std::string&) const override { return taskActive; }
  QString photoView(const std::string& asset) const override { return QString::fromStdString("image://photo/" + asset); }
  bool tiktokEditor() const override { return tiktok; }
  // The getter is const but callers need a navigator they can push on. The cast is valid as long
  // as the host object itself is not const.
  ExportNavigator* navigator() const override { return const_cast<QuickNavigator*>(&navigator_); }
  Task<std::shared_ptr<ExportHistory>> exportLibrary() override { return library(this); }

  // Opens the project: the host's record and the back end's are the same.
  void open(Json record) {
    // The copy must come before the move below, which empties the record.
    backend->project = record;
    project_ = std::move(record);
  }

  std::shared_ptr<FakeBackend> backend;
  QuickNavigator& nav() { return navigator_; }
  bool mounted_ = true;
  bool busy_ = false;
  bool exporting_ = false;
  bool flushOk = true;
  bool taskActive = false;
  bool tiktok = false;
  bool libraryFails = false;
  QString error;
  QString workspace = QStringLiteral("ws-1");
  ReviewEntryContext context;
  ReviewDashboardView dashboard;
  std::vector<std::string> labels;
  std::vector<std::string> notices;
  int replacements = 0, milestones = 0, syncs = 0, flushes = 0;
  QTemporaryDir libraryFolder;
  // Declared after libraryFolder, so the host lets go of the history before the temporary folder
  // is deleted.
  std::shared_ptr<ExportHistory> history;
  // Runs inside every action body, before it (a test changes the home meanwhile).
  std::function<void()> duringAction;

 private:
  static Task<bool> answer(bool value) { co_return value; }
  static Task<> run(FakeReviewActionsHost* self, QString label, std::function<Task<>()> body, bool exporting,
                    std::function<bool()> goesOn) {
    // A call made while another action runs is dropped without a label or an error.
    if (self->busy_) co_return;
    self->busy_ = true;
    if (exporting) self->exporting_ = true;
    self->labels.push_back(label.toStdString());
    // Clearing here means visibleError() speaks only of the latest action that started.
    self->error.clear();
    // With the flush failing, the label is logged but the body never runs, goesOn is not asked and
    // the error stays empty.
    if (!self->flushOk) {
      self->busy_ = false;
      if (exporting) self->exporting_ = false;
      co_return;
    }
    try {
      // The body is a by-value parameter held in the coroutine frame, so a lambda's captures stay
      // alive until its task ends.
      Task<> running = body();
      co_await std::move(running);
    } catch (const std::exception& failure) {
      self->error = QString::fromUtf8(failure.what());
    }
    self->busy_ = false;
    // Reached after success and after a caught failure. If goesOn returns true, exporting_ stays
    // set after the action and must be cleared through setExporting(false); an empty goesOn ends
    // the export here.
    if (exporting && !(goesOn && goesOn())) self->exporting_ = false;
  }
  static Task<std::shared_ptr<ExportHistory>> library(FakeReviewActionsHost* self) {
    // Tested on each call, so the library can start failing even after it has been opened.
    if (self->libraryFails) throw ApiException("Export history could not be read.");
    // Opened on first use and then shared, so later calls get the same history.
    if (!self->history) self->history = ExportHistory::openAt(self->libraryFolder.path());
    std::shared_ptr<ExportHistory> kept = self->history;
    co_return kept;
  }

  std::shared_ptr<KorvelApi> api_;
  Json project_;
  QuickNavigator navigator_;
};

// Answers the export choice as the user would: the ids, the destination and the overlay switch.
inline void chooseOnPush(QuickNavigator& navigator, std::vector<std::string> ids,
                         ExportDestination destination = ExportDestination::folder, bool overlays = true) {
  // Captures by value because the hook outlives this call. It stays installed for later pushes and
  // ignores pages that are not an ExportDialog.
  navigator.onPush = [ids, destination, overlays](QuickRoute& route) {
    auto* dialog = dynamic_cast<ExportDialog*>(route.request.model.get());
    if (!dialog) return;
    // Clearing first makes the choice rest on ids, not on what the dialog had preselected.
    dialog->clearSelection();
    for (const auto& id : ids) dialog->toggle(QString::fromStdString(id));
    dialog->setIncludeOverlays(overlays);
    dialog->finish(destination);
  };
}

}  // namespace korvel::testing
