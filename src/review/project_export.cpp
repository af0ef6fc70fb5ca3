#include "review/project_export.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/clock.h"
#include "base/event_loop.h"
#include "base/json_values.h"
#include "base/korvel_path.h"
#include "base/platform/platform_plugins.h"
#include "base/platform/standard_folders.h"
#include "base/text_units.h"
#include "device_backend/background_leases.h"
#include "creation/product_first_layout_setting.h"
#include "device_backend/task_completion.h"
#include "export/choose_export.h"
#include "export/export_copy.h"
#include "export/export_preparer.h"
#include "export/folder_chooser.h"
#include "export/share_sheet.h"
#include "library/export_history.h"
#include "overlay/model/export_border_repair.h"
#include "overlay/model/export_images.h"
#include "review/review_actions_host.h"
#include "runtime/short_lived_worker.h"
#include "views/live_progress.h"

#include <QDir>
#include <QImage>
#include <QThread>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <exception>

#include <unistd.h>

namespace korvel {

namespace {

constexpr const char* kNoAlbumHandler = "Install the updated mobile app to save to Photos. You can also use Share images.";

std::string destinationLabel(ExportDestination destination) {
  switch (destination) {
    case ExportDestination::photos:
      return "Save to Photos";
    case ExportDestination::share:
      return "Share images";
    case ExportDestination::folder:
      break;
  }
  return "Save to folder";
}

std::string plural(std::size_t n) { return n == 1 ? "" : "s"; }

Task<> noDialog() { co_return; }

// A photo's file is written off the UI thread; a file it could not finish is removed. Every file is
// a PNG: a photo stored in another format (a JPEG exported without text & arrows) is encoded anew.
Task<> writeInWorker(std::function<void(const QString&, const QByteArray&)> write, QString path, QByteArray bytes) {
  std::function<void()> work = [write, path, bytes] {
    QByteArray png = bytes;
    if (!png.startsWith("\x89PNG\r\n\x1a\n")) {
      const QImage image = QImage::fromData(bytes);
      if (image.isNull()) throw ApiException("The photo could not be read.");
      png = encodeExportPng(image);
      if (png.isEmpty()) throw ApiException("Could not encode the exported photo.");
    }
    try {
      write(path, png);
    } catch (...) {
      QFile::remove(path);
      throw;
    }
  };
  Task<> writing = runInShortLivedWorker<void>(QStringLiteral("Write export image"), work);
  co_await std::move(writing);
}
Task<std::optional<Json>> noSheet() { co_return std::nullopt; }

}  // namespace

std::size_t defaultExportReadAhead() {
  const int cores = QThread::idealThreadCount();
  return std::clamp<std::size_t>(cores > 1 ? std::size_t(cores - 1) : 1, 2, 8);
}

void writeExportImageFile(const QString& path, const QByteArray& bytes) {
  const QFileInfo target(path);
  const std::string failed = "Could not write " + target.fileName().toStdString() + ". Check the folder and try again.";
  if (target.exists() || target.isSymLink()) throw ApiException(failed);
  const QString temporary =
      target.dir().filePath(QStringLiteral(".") + target.fileName() + QStringLiteral(".%1.part").arg(
                                QRandomGenerator::system()->generate64(), 0, 16));
  QFile file(temporary);
  bool written = file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && file.write(bytes) == bytes.size() &&
                 file.flush() && ::fsync(file.handle()) == 0;
  file.close();
  // A rename never replaces an existing file, so an image that appeared meanwhile is left alone.
  written = written && QFile::rename(temporary, path);
  if (!written) {
    QFile::remove(temporary);
    throw ApiException(failed);
  }
}

QString exportStagingFolder() {
  QString cache = PlatformPlugins::instance().folders()->cache();
  if (cache.isEmpty()) cache = QDir::homePath() + QStringLiteral("/.cache");
  const QString root = QDir(cache).filePath(QString::fromLatin1(kExportStagingFolder));
  try {
    ensurePrivateExportFolder(root);
  } catch (const std::runtime_error&) {
    throw ApiException("Could not create the export folder. Check the folder and try again.");
  }
  return root;
}

QString exportFolderName(bool demo, std::int64_t micros) {
  return QString::fromLatin1(demo ? "DEMO-" : "") + QStringLiteral("Slideshow-") + QString::number(micros);
}

struct ProjectExport::Outcome {
  bool ran = false;
  std::optional<ExportChoice> choice;
  std::optional<ExportCopy> copy;
  std::optional<std::string> message;
  std::string projectId;
  // The choice's header; it stays up, locked, until the choice's page closes.
  std::shared_ptr<QObject> header;
};

struct ProjectExport::Run {
  std::shared_ptr<Json> snapshot;
  std::string projectId;
  ExportChoice choice;
  std::optional<QString> chosenFolder;
  std::shared_ptr<ExportLedgerPort> ledger;
  std::shared_ptr<ExportPreparer> preparer;
  std::shared_ptr<ExportProgress> progress;
  std::shared_ptr<Outcome> outcome;

  QString folder;
  bool folderMade = false;
  std::string operation;
  std::vector<QString> written;
  std::int64_t delivered = 0;
  std::string stage;
  std::string label;

  std::size_t total() const { return choice.slideIds.size(); }
  void status(const std::string& line) {
    if (progress) progress->setStatus(QString::fromStdString(line));
  }
  Task<> publish(bool active = true, bool successful = false) {
    LiveProgressPublication publication;
    publication.active = active;
    publication.deviceLabel = "This device";
    publication.operation = operation;
    publication.progress = SlideshowPipelineProgress::export_(active, delivered, label, stage,
                                                              std::int64_t(written.size()), successful,
                                                              std::int64_t(total()));
    publication.projectId = projectId;
    publication.kind = "export";
    publication.photoCount = std::int64_t(total());
    return LiveSlideshowProgress::instance().publish(std::move(publication));
  }
};

ProjectExport::ProjectExport(std::shared_ptr<ReviewActionsHost> host, ProjectExportServices services)
    : host_(std::move(host)), services_(std::move(services)) {
  if (!services_.leases) services_.leases = coordinatorLeases();
  if (!services_.writeFile) services_.writeFile = writeExportImageFile;
  if (!services_.markComplete) {
    services_.markComplete = [](std::shared_ptr<KorvelApi> api, std::string projectId, Json project) {
      return setProjectTasksComplete(std::move(api), std::move(projectId), std::move(project), "export");
    };
  }
  if (!services_.temporaryFolder) {
    services_.temporaryFolder = [] { return exportStagingFolder(); };
  }
  if (!services_.captionSheet) {
    services_.captionSheet = [](std::shared_ptr<KorvelApi>, Json) { return noSheet(); };
  }
  if (!services_.showExportCopy) {
    services_.showExportCopy = [](ExportCopy, std::optional<QString>, std::shared_ptr<KorvelApi>, std::string) {
      return noDialog();
    };
  }
}

Task<bool> ProjectExport::export_(ExportOptions options) { return exportOn(shared_from_this(), std::move(options)); }

Task<bool> ProjectExport::exportOn(std::shared_ptr<ProjectExport> self, ExportOptions options) {
  ReviewActionsHost& host = *self->host_;
  if (host.busy() || host.exporting()) co_return false;
  if (!(options.projectSnapshot ? *options.projectSnapshot : host.project()).is_object()) co_return false;
  // Every step reads this one copy; the post text edited during the choice lands here only.
  auto snapshot = options.projectSnapshot ? std::make_shared<Json>(std::move(*options.projectSnapshot))
                                          : std::make_shared<Json>(host.project());
  options.projectSnapshot.reset();
  auto outcome = std::make_shared<Outcome>();
  std::function<Task<>()> work = [self, options, snapshot, outcome]() { return body(self, options, snapshot, outcome); };
  // Exporting starts and, unless a choice was made, ends with the action's busy state.
  std::function<bool()> goesOn = [outcome] { return outcome->choice.has_value(); };
  Task<> acting = host.exportAction(QString::fromUtf8(kExportBusyLabel), work, goesOn);
  co_await std::move(acting);
  if (!outcome->choice) co_return outcome->ran;

  // The post text, then the choice's page closes and the export ends, also when either fails.
  std::exception_ptr failure;
  try {
    if (host.mounted() && outcome->message && outcome->copy) {
      Task<> showing = self->services_.showExportCopy(*outcome->copy, QString::fromStdString(*outcome->message),
                                                      host.api(), outcome->projectId);
      co_await std::move(showing);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    if (outcome->choice->closePage) {
      Task<> closing = outcome->choice->closePage();
      co_await std::move(closing);
    }
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  self->host_->setExporting(false);
  if (failure) std::rethrow_exception(failure);
  co_return true;
}

Task<> ProjectExport::body(std::shared_ptr<ProjectExport> self, ExportOptions options, std::shared_ptr<Json> snapshot,
                           std::shared_ptr<Outcome> outcome) {
  ReviewActionsHost& host = *self->host_;
  outcome->ran = true;
  outcome->projectId = text(*snapshot, "id");

  auto section = std::make_shared<PostTextSection>([self, snapshot] { editPostText(self, snapshot); });
  ExportDialogConfig config;
  config.slides = options.selection ? options.selection->filter(field(*snapshot, "slides"))
                                    : cloneKorvelValue(field(*snapshot, "slides"));
  config.headerComponent = QStringLiteral("ExportPostTextSection.qml");
  config.stepLabels = creationScreenLabels(ProductFirstLayoutSetting::current()->value());
  config.headerModel = section.get();
  outcome->header = section;
  config.sheet = options.batchSheet;
  std::weak_ptr<ReviewActionsHost> weakHost = self->host_;
  config.imageBuilder = [weakHost](const std::string& asset) {
    auto host = weakHost.lock();
    return host ? host->photoView(asset) : QString();
  };
  // The home's busy notice is made in this turn and the chooser's page in the next: made together
  // they held the turn past a frame.
  Task<> turn = yieldToEventLoop();
  co_await std::move(turn);
  if (!host.mounted()) co_return;
  std::optional<ExportChoice> choice;
  Task<std::optional<ExportChoice>> choosing = chooseExport(host.navigator(), std::move(config));
  choice = co_await std::move(choosing);
  if (!choice) co_return;
  outcome->choice = *choice;
  if (choice->slideIds.empty()) co_return;

  std::optional<QString> folder;
  if (choice->destination == ExportDestination::folder) {
    if (!self->services_.folderChooser) co_return;
    Task<std::optional<QString>> asking = self->services_.folderChooser->chooseFolder(QString::fromLatin1(kExportFolderAcceptLabel));
    folder = co_await std::move(asking);
    if (!folder) co_return;
  }
  if (!host.mounted()) co_return;

  outcome->copy = buildExportCopy(*snapshot, choice->slideIds, choice->includeOverlays);
  auto run = std::make_shared<Run>();
  run->snapshot = snapshot;
  run->projectId = outcome->projectId;
  run->choice = *choice;
  run->chosenFolder = folder;
  run->ledger = self->services_.ledger ? self->services_.ledger() : nullptr;
  run->preparer = options.preparedExports;
  run->outcome = outcome;
  run->label = destinationLabel(choice->destination);
  std::function<Task<>(std::shared_ptr<ExportProgress>)> delivery = [self, run](std::shared_ptr<ExportProgress> progress) {
    run->progress = std::move(progress);
    return deliver(self, run);
  };
  Task<> delivering = withExportProgress<void>(host.navigator(), delivery);
  co_await std::move(delivering);
}

Task<> ProjectExport::deliver(std::shared_ptr<ProjectExport> self, std::shared_ptr<Run> run) {
  Task<std::shared_ptr<BackgroundLeaseSource::Lease>> acquiring = self->services_.leases->acquire();
  std::shared_ptr<BackgroundLeaseSource::Lease> lease = co_await std::move(acquiring);
  std::exception_ptr failure;
  try {
    Task<> steps = deliverSteps(self, run);
    co_await std::move(steps);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    run->stage = "Export needs attention";
    try {
      Task<> publishing = run->publish(false, false);
      co_await std::move(publishing);
    } catch (...) {
    }
    bool paused = false;
    try {
      std::rethrow_exception(failure);
    } catch (const BackgroundUnavailable&) {
      paused = true;
    } catch (...) {
    }
    // Only what this run made goes: a paused folder export keeps the images it saved.
    const bool keep = paused && run->choice.destination == ExportDestination::folder;
    if (run->folderMade) {
      if (keep) {
        QDir().rmdir(run->folder);  // only when nothing was written
      } else if (run->choice.destination == ExportDestination::folder) {
        for (const QString& file : run->written) QFile::remove(file);
        QDir().rmdir(run->folder);
      } else {
        QDir(run->folder).removeRecursively();
      }
    }
    if (paused) {
      run->outcome->message.reset();
      failure = std::make_exception_ptr(ApiException(keep ? kExportPausedKept : kExportPaused));
    }
  }
  try {
    Task<> releasing = lease->release();
    co_await std::move(releasing);
  } catch (...) {
  }
  if (failure) std::rethrow_exception(failure);
}

Task<> ProjectExport::deliverSteps(std::shared_ptr<ProjectExport> self, std::shared_ptr<Run> run) {
  ReviewActionsHost& host = *self->host_;
  const Json& snapshot = *run->snapshot;
  const bool demo = field(snapshot, "demo").is_boolean() && field(snapshot, "demo").get<bool>();
  const std::size_t n = run->total();

  const QString parent = run->chosenFolder ? *run->chosenFolder : self->services_.temporaryFolder();
  run->operation = LiveSlideshowProgress::instance().newOperation();
  run->delivered = 0;
  run->stage = "Preparing selected images";
  {
    Task<> publishing = run->publish();
    co_await std::move(publishing);
  }

  // A folder of this run only: a taken name gets a later timestamp.
  if (!QDir().mkpath(parent)) throw ApiException("Could not create the export folder. Check the folder and try again.");
  std::int64_t micros = appClock().epochMicros();
  for (int attempt = 0;; ++attempt) {
    const QString candidate = QDir(parent).filePath(exportFolderName(demo, micros));
    if (QDir(parent).mkdir(QFileInfo(candidate).fileName())) {
      run->folder = candidate;
      run->folderMade = true;
      break;
    }
    if (attempt >= 100 || !QFileInfo(parent).isDir())
      throw ApiException("Could not create the export folder. Check the folder and try again.");
    micros = std::max(micros + 1, appClock().epochMicros());
  }
  run->status("Preparing photo 1 of " + std::to_string(n) + "\u2026");

  std::weak_ptr<ReviewActionsHost> weakHost = self->host_;
  std::shared_ptr<KorvelApi> api = host.api();
  ExportAssetReader read = [api](std::string asset) { return api->bytes("/" + asset); };
  PreparedExportReader prepared = run->preparer ? run->preparer->reader() : PreparedExportReader();
  ExportImageStream stream = exportImageStream(cloneKorvelValue(field(snapshot, "slides")), run->choice.slideIds, demo,
                                               run->choice.includeOverlays, read, prepared);
  // Later photos render while earlier ones are written; the files still go in project order.
  stream.readAhead(self->services_.readAhead);
  while (true) {
    Task<std::optional<ExportImage>> producing = stream.next();
    std::optional<ExportImage> image = co_await std::move(producing);
    if (!image) break;
    const QString path = QDir(run->folder).filePath(QString::fromStdString(image->fileName));
    std::exception_ptr writeFailure;
    try {
      Task<> writing = writeInWorker(self->services_.writeFile, path, std::move(image->bytes));
      co_await std::move(writing);
    } catch (...) {
      writeFailure = std::current_exception();
    }
    if (writeFailure) {
      Task<> closing = stream.close();
      co_await std::move(closing);
      std::rethrow_exception(writeFailure);
    }
    run->written.push_back(path);
    const std::size_t k = run->written.size();
    if (run->choice.destination == ExportDestination::folder) run->delivered = std::int64_t(k);
    run->stage = "Preparing images for " + run->label;
    if (!(run->choice.destination == ExportDestination::folder && k == n)) {
      Task<> publishing = run->publish();
      co_await std::move(publishing);
    }
    if (k < n) {
      run->status(std::to_string(k) + " of " + std::to_string(n) + " ready. Preparing photo " + std::to_string(k + 1) +
                  "\u2026");
    } else {
      run->status(countOf(k, "photo") + " ready. Finishing export\u2026");
    }
  }
  const std::size_t written = run->written.size();
  std::optional<std::string>& message = run->outcome->message;

  switch (run->choice.destination) {
    case ExportDestination::folder:
      message = "Exported " + std::to_string(written) + " image" + plural(written) + " to " + run->folder.toStdString();
      break;
    case ExportDestination::share: {
      run->status("Opening the share sheet\u2026");
      run->stage = "Waiting for share result";
      {
        Task<> publishing = run->publish();
        co_await std::move(publishing);
      }
      ShareOutcome shared = ShareOutcome::unavailable;
      if (self->services_.shareSheet) {
        std::vector<SharedFile> files;
        for (const QString& file : run->written) files.push_back(SharedFile{file});
        Task<ShareOutcome> sharing = self->services_.shareSheet->share(QString::fromLatin1(kShareSheetTitle), files);
        shared = co_await std::move(sharing);
      }
      if (shared == ShareOutcome::success) {
        run->delivered = std::int64_t(written);
        message = "Shared " + std::to_string(written) + " image" + plural(written) + ".";
      }
      break;
    }
    case ExportDestination::photos: {
      run->status("Saving " + countOf(written, "photo") + " to the Korvel album\u2026");
      run->stage = "Saving images to Photos";
      {
        Task<> publishing = run->publish();
        co_await std::move(publishing);
      }
      if (!self->services_.saveToAlbum) throw ApiException(kNoAlbumHandler);
      Task<AlbumSaveResult> saving = self->services_.saveToAlbum(run->written);
      AlbumSaveResult result = co_await std::move(saving);
      run->delivered = std::int64_t(result.saved.size());
      if (!result.failed.empty()) {
        std::vector<QString> savedFiles;
        std::vector<std::string> savedIds;
        for (std::size_t i = 0; i < run->written.size() && i < run->choice.slideIds.size(); ++i) {
          const std::string name = QFileInfo(run->written[i]).fileName().toStdString();
          if (std::find(result.saved.begin(), result.saved.end(), name) == result.saved.end()) continue;
          savedFiles.push_back(run->written[i]);
          savedIds.push_back(run->choice.slideIds[i]);
        }
        if (!savedFiles.empty()) {
          try {
            Task<> recording = self->rememberExport(snapshot, savedFiles, savedIds, run->choice, run->ledger, true);
            co_await std::move(recording);
          } catch (...) {
          }
        }
        std::string failed;
        for (const std::string& name : result.failed) failed += (failed.empty() ? "" : ", ") + name;
        throw ApiException("Saved " + std::to_string(result.saved.size()) + " of " + std::to_string(written) +
                           " images to the Korvel album. Could not save " + failed +
                           ". Retry only those images, or use Share images.");
      }
      message = "Saved " + std::to_string(written) + " image" + plural(written) +
                " to the Korvel album in Photos / Gallery.";
      break;
    }
  }

  if (message) {
    run->status("Adding finished photos to your export library\u2026");
    try {
      Task<> recording = self->rememberExport(snapshot, run->written, run->choice.slideIds, run->choice, run->ledger);
      co_await std::move(recording);
    } catch (...) {
      *message += kExportCopyNotKept;
    }
  }

  if (message && run->choice.destination != ExportDestination::share) {
    Json ids = Json::array();
    for (const std::string& id : run->choice.slideIds) ids.push_back(id);
    if (exportedWholeSlideshow(snapshot, ids) && !host.overlayTaskActive(run->projectId)) {
      bool marked = false;
      Json reply;
      try {
        Task<Json> marking = self->services_.markComplete(api, run->projectId, snapshot);
        reply = co_await std::move(marking);
        marked = true;
      } catch (...) {
        *message += kExportNotMarked;
      }
      if (marked) {
        auto live = weakHost.lock();
        const auto sameProject = [&] {
          return live && live->mounted() && text(live->project(), "id") == run->projectId;
        };
        if (sameProject()) {
          if (reply.is_object() && text(reply, "id") == run->projectId) {
            live->replaceProject(std::move(reply));
          } else {
            // The reply is not the project record (the demo answers {"ok": true}): read it again.
            try {
              Task<Json> reading = api->get(korvelPath({"projects", run->projectId}));
              Json fresh = co_await std::move(reading);
              if (sameProject() && fresh.is_object() && text(fresh, "id") == run->projectId)
                live->replaceProject(std::move(fresh));
            } catch (...) {
            }
          }
        }
        if (live) live->requestNetworkSync();
      }
    }
  }

  if (run->choice.destination == ExportDestination::share) {
    run->stage = message ? "Images shared" : "Share closed without a confirmed result";
  } else {
    run->stage = "Selected images exported";
  }
  {
    Task<> publishing = run->publish(false, message.has_value());
    co_await std::move(publishing);
  }
  if (run->choice.destination == ExportDestination::photos) QDir(run->folder).removeRecursively();
}

Task<> ProjectExport::editPostText(std::shared_ptr<ProjectExport> self, std::shared_ptr<Json> snapshot) {
  auto api = self->host_->api();
  Task<std::optional<Json>> asking = self->services_.captionSheet(api, *snapshot);
  std::optional<Json> result = co_await std::move(asking);
  if (!result || !result->is_object() || text(*result, "id") != text(*snapshot, "id")) co_return;
  for (const char* key : {"caption", "caption_settings", "caption_error", "caption_status"}) {
    if (result->contains(key)) (*snapshot)[key] = cloneKorvelValue((*result)[key]);
  }
}

Task<> ProjectExport::rememberExport(Json snapshot, std::vector<QString> files, std::vector<std::string> slideIds,
                                     ExportChoice choice, std::shared_ptr<ExportLedgerPort> ledger, bool partial) {
  return rememberOn(shared_from_this(), std::move(snapshot), std::move(files), std::move(slideIds), std::move(choice),
                    std::move(ledger), partial);
}

namespace {

Task<> retainInLibrary(std::shared_ptr<ReviewActionsHost> host, ExportCopy copy, std::string destination,
                       std::string id, bool overlays, Json snapshot, std::vector<std::string> slideIds,
                       std::vector<QString> files) {
  Task<std::shared_ptr<ExportHistory>> opening = host->exportLibrary();
  std::shared_ptr<ExportHistory> library = co_await std::move(opening);
  Task<ExportRecord> retaining = library->retain(std::move(copy), std::move(destination), std::move(id), overlays,
                                                 std::move(snapshot), std::move(slideIds), std::move(files));
  co_await std::move(retaining);
}

Task<> settle(Task<> task, std::shared_ptr<std::exception_ptr> failure) {
  try {
    co_await std::move(task);
  } catch (...) {
    *failure = std::current_exception();
  }
}

}  // namespace

Task<> ProjectExport::rememberOn(std::shared_ptr<ProjectExport> self, Json snapshot, std::vector<QString> files,
                                 std::vector<std::string> slideIds, ExportChoice choice,
                                 std::shared_ptr<ExportLedgerPort> ledger, bool partial) {
  const std::string id = ExportHistory::newId();
  const std::string destination = partial ? std::string(kPartialPhotosDestination) : destinationName(choice.destination);
  auto ledgerFailure = std::make_shared<std::exception_ptr>();
  auto libraryFailure = std::make_shared<std::exception_ptr>();
  // Both start before either is awaited.
  std::optional<Task<>> ledgerRecord;
  if (ledger) {
    ledgerRecord.emplace(settle(ledger->record(destination, id, choice.includeOverlays, snapshot, slideIds), ledgerFailure));
  }
  ExportCopy copy;
  std::optional<Task<>> libraryRecord;
  try {
    copy = buildExportCopy(snapshot, slideIds, choice.includeOverlays);
    libraryRecord.emplace(settle(retainInLibrary(self->host_, copy, destination, id, choice.includeOverlays, snapshot,
                                                 slideIds, files),
                                 libraryFailure));
  } catch (...) {
    *libraryFailure = std::current_exception();
  }
  if (ledgerRecord) co_await std::move(*ledgerRecord);
  if (libraryRecord) co_await std::move(*libraryRecord);
  if (*ledgerFailure) std::rethrow_exception(*ledgerFailure);
  if (*libraryFailure) std::rethrow_exception(*libraryFailure);
}

Task<> ProjectExport::exportBatchProject(Json project) { return exportBatchOn(shared_from_this(), std::move(project)); }

Task<> ProjectExport::exportBatchOn(std::shared_ptr<ProjectExport> self, Json project) {
  ReviewActionsHost& host = *self->host_;
  if (host.busy() || host.exporting()) co_return;
  const QString workspace = host.draftWorkspace();
  const ReviewDashboardView view = host.dashboardView();
  const std::string id = text(project, "id");
  auto api = host.api();
  Task<Json> reading = api->get(korvelPath({"projects", id}));
  Json fresh = co_await std::move(reading);
  if (!host.mounted() || host.draftWorkspace() != workspace || !(host.dashboardView() == view) ||
      text(fresh, "id") != id || !host.dashboardView().showing)
    co_return;
  ExportOptions options;
  options.projectSnapshot = std::move(fresh);
  options.batchSheet = true;
  Task<bool> exporting = self->export_(std::move(options));
  co_await std::move(exporting);
  host.requestNetworkSync();
}

}  // namespace korvel
