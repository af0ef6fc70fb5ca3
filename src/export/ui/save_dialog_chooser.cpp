/*
 * Puts a save request to the user as a QML file dialog and hands back the chosen local path, or
 * none. chooseSaveFile opens the question, and the dialog settles it later through chosen or
 * cancelled. A request made while a question is open leaves that question and its proposal as they
 * are.
 */
#include "export/ui/save_dialog_chooser.h"

#include "export/ui/folder_browser.h"

#include <QDir>

namespace korvel {

SaveDialogChooser::SaveDialogChooser(QQmlEngine* engine, QWindow* window, QObject* parent)
    : QObject(parent), question_(engine, window, std::nullopt) {}

SaveDialogChooser::~SaveDialogChooser() = default;

Task<std::optional<QString>> SaveDialogChooser::chooseSaveFile(QString suggestedName, QString mimeType) {
  if (question_.open()) return question_.ask({}, {}, this);  // answers none at once
  proposal_ = QUrl::fromLocalFile(QDir(FolderBrowser::picturesFolder()).filePath(suggestedName));
  const QString filter = mimeType == QLatin1String("application/zip") ? QStringLiteral("ZIP archive (*.zip)")
                                                                       : QStringLiteral("All files (*)");
  return question_.ask(QStringLiteral("/qt/qml/Korvel/SaveFileDialog.qml"),
                       QVariantMap{{QStringLiteral("selectedFile"), proposal_},
                                   {QStringLiteral("nameFilters"), QStringList{filter}}},
                       this);
}

void SaveDialogChooser::chosen(const QUrl& file) {
  if (!question_.open()) return;
  // A URL that is not a local file has no path to return, so it ends the question with no file.
  if (!file.isLocalFile()) {
    question_.finish(std::nullopt);
    return;
  }
  question_.finish(file.toLocalFile());
}

void SaveDialogChooser::cancelled() { question_.cancel(); }

}  // namespace korvel
