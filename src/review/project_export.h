#pragma once
// The review's export: the choice of photos and destination, one PNG per chosen photo written into
// a new folder in project order, delivery to the folder, the share sheet or the photo library, the
// copy kept in the export library and the account's ledger, marking the slideshow complete, and the
// post text shown at the end. Also the export of a batch project from the dashboard.

#include "base/json.h"
#include "base/task.h"
#include "export/export_choice.h"
#include "library/export_copy.h"
#include "photos/approved_photo_selection.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class BackgroundLeaseSource;
class ExportPreparer;
class FolderChooser;
class KorvelApi;
class ReviewActionsHost;
class ShareSheet;

// Photos rendered at once during an export, ahead of the one being written: one for each core the
// UI thread leaves, at least 2 and at most 8 (each holds one full-size photo, painted in place,
// and its PNG, some 12 MB, while it renders), so a slideshow of seven renders in one round.
std::size_t defaultExportReadAhead();
inline constexpr const char* kExportBusyLabel = "Preparing selected images for export\u2026";
inline constexpr const char* kExportPausedKept =
    "Export paused because background execution ended. Images already saved are kept. Reopen export to continue.";
inline constexpr const char* kExportPaused =
    "Export paused because background execution ended. Reopen export to continue.";
inline constexpr const char* kExportCopyNotKept =
    " The in-app export copy could not be kept. Your saved photos are still available at their export destination.";
inline constexpr const char* kExportNotMarked =
    " The slideshow could not be marked complete yet. You can mark it complete in Processing.";
inline constexpr const char* kPostTextSectionTitle = "Post title, description & hashtags";
inline constexpr const char* kPostTextSectionText =
    "Review your post text and hashtags. After export, copy them along with your on-screen text.";

// The account's cloud export ledger.
class ExportLedgerPort {
 public:
  virtual ~ExportLedgerPort() = default;
  virtual Task<> record(std::string destination, std::string exportId, bool includeOverlays, Json project,
                        std::vector<std::string> slideIds) = 0;
};

// The platform pieces and stand-ins the export calls; null members fall back as noted.
struct ProjectExportServices {
  FolderChooser* folderChooser = nullptr;  // null: no folder is chosen
  ShareSheet* shareSheet = nullptr;        // null: the share sheet is unavailable
  // The photo library's save (PhotoAlbum::save); null fails as a missing handler does.
  std::function<Task<AlbumSaveResult>(std::vector<QString> paths)> saveToAlbum;
  // The account's ledger now, or null.
  std::function<std::shared_ptr<ExportLedgerPort>()> ledger;
  // Where share and photo-library exports are staged. Null: exportStagingFolder().
  std::function<QString()> temporaryFolder;
  // Null: the process's background coordinator.
  std::shared_ptr<BackgroundLeaseSource> leases;
  // The post copy sheet for a project: its latest record, or none. Null answers none.
  std::function<Task<std::optional<Json>>(std::shared_ptr<KorvelApi> api, Json project)> captionSheet;
  // The post text dialog: the copy, the result line first when given; completes when it closed.
  std::function<Task<>(ExportCopy copy, std::optional<QString> message, std::shared_ptr<KorvelApi> api,
                       std::string projectId)>
      showExportCopy;
  // Writes one new file; fails with the sentence to show. Null: writeExportImageFile.
  std::function<void(const QString& path, const QByteArray& bytes)> writeFile;
  // Photos rendered at once, ahead of the one being written.
  std::size_t readAhead = defaultExportReadAhead();
  // Marks the project's tasks complete (null: the server's task-completion route).
  std::function<Task<Json>(std::shared_ptr<KorvelApi> api, std::string projectId, Json project)> markComplete;
};

// The "Edit title & description" button: an outlined button with the edit-note icon, at least 48
// high, aligned to the start of its line; pressing it runs its action.
class PostCopyEditAction : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString label READ label CONSTANT)
  Q_PROPERTY(QString key READ key CONSTANT)
  Q_PROPERTY(int minimumHeight READ minimumHeight CONSTANT)

 public:
  explicit PostCopyEditAction(std::function<void()> action, QObject* parent = nullptr)
      : QObject(parent), action_(std::move(action)) {}
  QString label() const { return QStringLiteral("Edit title & description"); }
  QString key() const { return QStringLiteral("edit-post-copy"); }
  int minimumHeight() const { return 48; }
  Q_INVOKABLE void press() {
    if (action_) action_();
  }

 private:
  std::function<void()> action_;
};

// The post text section at the top of the export choice, with its edit button.
class PostTextSection : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString text READ text CONSTANT)
  Q_PROPERTY(QObject* editAction READ editAction CONSTANT)

 public:
  explicit PostTextSection(std::function<void()> edit, QObject* parent = nullptr)
      : QObject(parent), edit_(std::move(edit)) {}
  QString title() const { return QString::fromUtf8(kPostTextSectionTitle); }
  QString text() const { return QString::fromUtf8(kPostTextSectionText); }
  PostCopyEditAction* editAction() { return &edit_; }

 private:
  PostCopyEditAction edit_;
};

struct ExportOptions {
  std::optional<Json> projectSnapshot;  // none: the open project record
  std::optional<ApprovedPhotoSelection> selection;
  std::shared_ptr<ExportPreparer> preparedExports;
  bool batchSheet = false;
};

class ProjectExport : public std::enable_shared_from_this<ProjectExport> {
 public:
  ProjectExport(std::shared_ptr<ReviewActionsHost> host, ProjectExportServices services);

  // True when the export ran: false while another step or export runs, without a project, or when
  // the approval writes could not be confirmed. Failures of its steps become the visible error;
  // only a failure of the post text dialog or of closing the choice reaches the caller.
  Task<bool> export_(ExportOptions options = {});
  // Records one export in the ledger (when given) and the export library, side by side; fails with
  // the first failure after both ended.
  Task<> rememberExport(Json snapshot, std::vector<QString> files, std::vector<std::string> slideIds,
                        ExportChoice choice, std::shared_ptr<ExportLedgerPort> ledger, bool partial = false);
  // A batch project's export from the dashboard, after a fresh read.
  Task<> exportBatchProject(Json project);

  const ProjectExportServices& services() const { return services_; }

 private:
  struct Outcome;
  struct Run;
  static Task<bool> exportOn(std::shared_ptr<ProjectExport> self, ExportOptions options);
  static Task<> body(std::shared_ptr<ProjectExport> self, ExportOptions options, std::shared_ptr<Json> snapshot,
                     std::shared_ptr<Outcome> outcome);
  static Task<> deliver(std::shared_ptr<ProjectExport> self, std::shared_ptr<Run> run);
  static Task<> deliverSteps(std::shared_ptr<ProjectExport> self, std::shared_ptr<Run> run);
  static Task<> editPostText(std::shared_ptr<ProjectExport> self, std::shared_ptr<Json> snapshot);
  static Task<> rememberOn(std::shared_ptr<ProjectExport> self, Json snapshot, std::vector<QString> files,
                           std::vector<std::string> slideIds, ExportChoice choice,
                           std::shared_ptr<ExportLedgerPort> ledger, bool partial);
  static Task<> exportBatchOn(std::shared_ptr<ProjectExport> self, Json project);

  std::shared_ptr<ReviewActionsHost> host_;
  ProjectExportServices services_;
};

// The export folder's name: [DEMO-]Slideshow-<microseconds>.
QString exportFolderName(bool demo, std::int64_t micros);

// Writes a new export image under a temporary name in the same folder, flushed to disk, then renamed
// onto `path`: a run killed midway never leaves a cut image under its final name. ApiException with
// the sentence to show when it cannot (also when `path` exists already).
void writeExportImageFile(const QString& path, const QByteArray& bytes);
// The private folder (this user's only, 0700) under the cache folder where share and photo-library
// exports are staged; ApiException when it cannot be made private.
QString exportStagingFolder();

}  // namespace korvel
