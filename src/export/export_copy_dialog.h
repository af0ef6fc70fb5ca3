#pragma once
// The post text dialog ("Ready to post" / "Copy post text"): each section to the clipboard, or all
// three at once (on a computer as one text, a blank line between the sections; on a phone one
// after another, for its keyboard's clipboard history), and a round through the post copy sheet
// when the title or the description is missing.

#include "base/json.h"
#include "base/task.h"
#include "library/export_copy.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace korvel {

class ExportNavigator;
class KorvelApi;
class LocalImageStore;

inline constexpr const char* kExportCopyDialogComponent = "ExportCopyDialog.qml";
inline constexpr auto kCopyAllPause = std::chrono::milliseconds(650);

namespace export_copy_text {
inline constexpr const char* kClipboardFailed = "Could not access the clipboard. Try again.";
inline constexpr const char* kReady = "Post text is ready to copy.";
inline constexpr const char* kNotReady =
    "Copy is not ready yet. Open title & description to check progress or try again.";
inline constexpr const char* kReconnect =
    "Could not open this slideshow\u2019s copy. Reconnect to its device and try again. Your exported photos are "
    "saved.";
}  // namespace export_copy_text

// Opens the post copy sheet for a project and completes when it closed (with its snapshot).
using CaptionSheetOpener =
    std::function<Task<std::optional<Json>>(std::shared_ptr<KorvelApi> api, Json project, bool generateIfMissing)>;

class ExportCopyDialog : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString message READ message CONSTANT)
  Q_PROPERTY(bool copyAllEnabled READ copyAllEnabled NOTIFY changed)
  Q_PROPERTY(QString copyAllNote READ copyAllNote CONSTANT)
  Q_PROPERTY(bool generateShown READ generateShown NOTIFY changed)
  Q_PROPERTY(QString generateLabel READ generateLabel NOTIFY changed)
  Q_PROPERTY(bool generateEnabled READ generateEnabled NOTIFY changed)
  Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)
  Q_PROPERTY(QString photoLine READ photoLine NOTIFY changed)
  Q_PROPERTY(QString feedback READ feedback NOTIFY changed)
  Q_PROPERTY(bool copying READ copying NOTIFY changed)
  Q_PROPERTY(bool checkingCopy READ checkingCopy NOTIFY changed)

 public:
  ExportCopyDialog(ExportCopy copy, std::optional<QString> message, std::shared_ptr<KorvelApi> api,
                   std::optional<std::string> projectId, CaptionSheetOpener openSheet = {}, QObject* parent = nullptr);

  // The API still points at the workspace, base address and in-process handler it had on opening.
  bool sameWorkspace() const;
  void copy(const QString& label, const QString& value);
  Task<> copyAll();
  Task<> generateMissingCopy();

  Q_INVOKABLE void pressSection(int index);
  Q_INVOKABLE void pressCopyAll() { copyAllOn(this); }
  Q_INVOKABLE void pressGenerate() { generateOn(this); }
  Q_INVOKABLE void done() {
    if (!checkingCopy_) Q_EMIT closeRequested();
  }

  QString title() const;
  QString message() const { return message_.value_or(QString()); }
  bool copyAllEnabled() const;
  // The line under "Copy all": what it copies, and how.
  QString copyAllNote() const;
  bool generateShown() const;
  QString generateLabel() const;
  bool generateEnabled() const { return !checkingCopy_ && !copying_; }
  // Each shown section: label, button text, value, enabled, reason, icon.
  QVariantList sections() const;
  QString photoLine() const;
  QString feedback() const { return feedback_.value_or(QString()); }
  bool copying() const { return copying_; }
  bool checkingCopy() const { return checkingCopy_; }
  const ExportCopy& currentCopy() const { return currentCopy_; }

 Q_SIGNALS:
  void changed();
  void closeRequested();

 private:
  static Task<> copyAllOn(QPointer<ExportCopyDialog> self);
  static Task<> generateOn(QPointer<ExportCopyDialog> self);
  static Task<> roundOn(QPointer<ExportCopyDialog> self);
  bool canGenerate() const { return api_ && projectId_ && !projectId_->empty(); }

  ExportCopy currentCopy_;
  std::optional<QString> message_;
  std::shared_ptr<KorvelApi> api_;
  std::optional<std::string> projectId_;
  CaptionSheetOpener openSheet_;
  std::optional<std::string> initialWorkspace_;
  std::optional<std::string> initialBase_;
  std::weak_ptr<LocalImageStore> initialLocal_;
  bool hadLocal_ = false;
  std::optional<QString> feedback_;
  bool copying_ = false;
  bool checkingCopy_ = false;
};

// Shows the dialog on the navigator and completes when it closed.
Task<> showExportCopyDialog(ExportNavigator* navigator, ExportCopy copy, std::optional<QString> message,
                            std::shared_ptr<KorvelApi> api, std::optional<std::string> projectId,
                            CaptionSheetOpener openSheet);

}  // namespace korvel
