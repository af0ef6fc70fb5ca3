#pragma once
// The "Manage slideshows" page: the active library and the archive of whichever server the home's
// client reaches, moving a slideshow to the archive after a confirmation and restoring one. In the
// account's cloud workspace both are requests on the project that carry its revision, allowed only
// where the server checks versions; elsewhere a move is a removal that syncs to connected devices
// and leaves a recoverable entry in that server's own archive. Every action holds `busy` for its
// whole run and ends with a fresh load; failures show only in the error line.

#include "base/json.h"
#include "base/task.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class KorvelApi;

namespace project_archive_texts {
inline constexpr const char* kTitle = "Manage slideshows";
inline constexpr const char* kIntro =
    "Archiving is separate from marking work complete. Restoring keeps your photos and edits without restarting AI "
    "requests.";
inline constexpr const char* kUpdating = "Updating saved slideshows\u2026";
inline constexpr const char* kNeedsVersions =
    "Archiving and restoring require a Korvel connection that supports version checks.";
inline constexpr const char* kNoRevision = "Korvel could not confirm this slideshow version. Refresh and try again.";
inline constexpr const char* kWrongShape = "The korvel sent an unexpected archive reply. Your slideshows are unchanged.";
inline constexpr const char* kMoveTitle = "Move slideshow to archive?";
inline constexpr const char* kMoveCloud =
    "This moves the slideshow out of your account library on signed-in devices. You can restore it here. Your "
    "account storage policy also applies to archived slideshows.";
inline constexpr const char* kMoveDevice =
    "This removes the slideshow from your library and syncs the removal to connected devices. Photos and edits "
    "remain recoverable here. Newer edits or active work on another device are kept. Exported photos are unchanged.";
inline constexpr const char* kMoveConfirm = "Move to archive";
}  // namespace project_archive_texts

struct ArchiveQuestion {
  QString title, text, confirm;
  QString confirmKey;
};

struct ProjectArchiveContext {
  std::shared_ptr<KorvelApi> api;
  // The address of the built-in demo back end, which always checks versions.
  std::string demoBase;
  // "Cancel" and the confirming button; true only for the latter.
  std::function<Task<bool>(ArchiveQuestion question)> confirm;
  // `KorvelNavigationHost.floatingBarHeightOnly`.
  double floatingBarHeight = 0;
};

// 32 lowercase hexadecimal digits of 16 bytes from the system's secure random source.
std::string archiveRequestId();
// Side and top margin of the page's column for a width.
double archivePageMargin(double width);

class ProjectArchiveScreen final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString intro READ intro CONSTANT)
  Q_PROPERTY(QString updating READ updating CONSTANT)
  Q_PROPERTY(bool cloud READ cloud CONSTANT)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool canEdit READ canEdit NOTIFY changed)
  Q_PROPERTY(QString error READ errorText NOTIFY changed)
  Q_PROPERTY(QString versionNotice READ versionNotice NOTIFY changed)
  Q_PROPERTY(QVariantList activeRows READ activeRows NOTIFY changed)
  Q_PROPERTY(QVariantList archivedRows READ archivedRows NOTIFY changed)
  Q_PROPERTY(QString archivedTitle READ archivedTitle CONSTANT)
  Q_PROPERTY(double floatingBarHeight READ floatingBarHeight CONSTANT)

 public:
  explicit ProjectArchiveScreen(ProjectArchiveContext context, QObject* parent = nullptr);
  ~ProjectArchiveScreen() override;

  QString title() const { return QString::fromUtf8(project_archive_texts::kTitle); }
  QString intro() const { return QString::fromUtf8(project_archive_texts::kIntro); }
  QString updating() const { return QString::fromUtf8(project_archive_texts::kUpdating); }
  bool cloud() const { return cloud_; }
  bool busy() const { return busy_; }
  bool canEdit() const { return !busy_ && (!cloud_ || revisionSupported_); }
  bool revisionSupported() const { return revisionSupported_; }
  QString errorText() const { return error_ ? QString::fromStdString(*error_) : QString(); }
  QString versionNotice() const;
  QVariantList activeRows() const;
  QVariantList archivedRows() const;
  QString archivedTitle() const;
  double floatingBarHeight() const { return context_.floatingBarHeight; }
  const std::vector<Json>& active() const { return active_; }
  const std::vector<Json>& archived() const { return archived_; }
  const std::map<std::string, std::string>& conflicts() const { return conflicts_; }

  Q_INVOKABLE double margin(double width) const { return archivePageMargin(width); }
  Q_INVOKABLE void reload();
  Q_INVOKABLE void moveToArchive(int row);
  Q_INVOKABLE void restoreEntry(int row);
  Q_INVOKABLE void close() { Q_EMIT closeRequested(); }

  Task<> load();
  Task<> remove(Json project);
  Task<> restore(Json entry);

 Q_SIGNALS:
  void changed();
  void closeRequested();

 private:
  static Task<> loadOn(QPointer<ProjectArchiveScreen> self);
  static Task<> loadBody(QPointer<ProjectArchiveScreen> self);
  static Task<> removeOn(QPointer<ProjectArchiveScreen> self, Json project);
  static Task<> restoreOn(QPointer<ProjectArchiveScreen> self, Json entry);
  void setBusy(bool busy);

  ProjectArchiveContext context_;
  bool cloud_ = false;
  std::vector<Json> active_, archived_;
  bool busy_ = false;
  bool revisionSupported_ = false;
  std::optional<std::string> error_;
  std::map<std::string, std::string> conflicts_;
};

}  // namespace korvel
